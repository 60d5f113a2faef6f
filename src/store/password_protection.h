#pragma once
// Passwords in the node file are stored in a protected, reversible form bound to the user
// account. A protected line starts with a fixed marker; any other line is a plain password.

#include <string>

// The line to store for a password. An empty password stays empty. A value that is itself a
// protected line this account cannot open is returned unchanged, so it survives a save.
std::string ProtectPassword(const std::string& password);

// The password for a stored line: a plain line is the password itself; a protected line is
// opened; a protected line that cannot be opened is kept as it is (see IsSealedPassword).
std::string RevealPassword(const std::string& storedLine);

// True for a value that is a protected line this account cannot open (a node file copied from
// another account, or a damaged line). No password can be sent for such a board.
bool IsSealedPassword(const std::string& value);
