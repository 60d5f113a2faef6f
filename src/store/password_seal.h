#pragma once
// The platform's half of password protection (password_protection.h): sealing a password into a
// protected line and opening the line again, with the key of the user account.

#include <string>

// What starts every protected line of the node file.
inline const std::string kProtectedLineMarker = "$hp1$";

// The protected line for a non-empty password. Throws FileError when the platform refuses.
std::string SealPassword(const std::string& password);
// Opens a protected line, its marker included; false when it is damaged or was sealed for
// another account.
bool OpenSealedPassword(const std::string& line, std::string& password);
