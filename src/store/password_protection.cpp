/*
 * Tells plain from protected lines by their marker and leaves the sealing itself to the platform's
 * half.
 */
#include "store/password_protection.h"

#include "store/password_seal.h"

namespace {

bool HasMarker(const std::string& value) {
    return value.compare(0, kProtectedLineMarker.size(), kProtectedLineMarker) == 0;
}

}  // namespace

std::string ProtectPassword(const std::string& password) {
    if (password.empty()) return password;
    return SealPassword(password);
}

bool RevealPassword(const std::string& storedLine, std::string& password) {
    if (HasMarker(storedLine) && OpenSealedPassword(storedLine, password)) return true;
    // Set even after a failed opening, which may already have overwritten `password`.
    password = storedLine;
    return !HasMarker(storedLine);
}

std::string RevealPassword(const std::string& storedLine) {
    std::string password;
    RevealPassword(storedLine, password);
    return password;
}

bool IsSealedPassword(const std::string& value) {
    // The marker must be checked first: OpenSealedPassword cuts off its length without looking.
    if (!HasMarker(value)) return false;
    std::string password;
    return !OpenSealedPassword(value, password);
}
