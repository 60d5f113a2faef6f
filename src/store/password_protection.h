#pragma once
// Passwords in the node file are stored in a protected, reversible form bound to the user
// account. A protected line starts with a fixed marker; any other line is a plain password.

#include <string>

// The line to store for a password: always the protected form, whatever the password's text
// (an empty password stays empty).
std::string ProtectPassword(const std::string& password);

// The password for a stored line: a plain line is the password itself; a protected line is
// opened. False for a protected line this account cannot open (see IsSealedPassword):
// `password` then holds the line as it is, so that it can be written back unchanged.
bool RevealPassword(const std::string& storedLine, std::string& password);
std::string RevealPassword(const std::string& storedLine);

// True for a value that is a protected line this account cannot open (a node file copied from
// another account, or a damaged line). No password can be sent for such a board.
bool IsSealedPassword(const std::string& value);
