#ifdef _WIN32
// Windows data protection binds the stored passwords to the user account. Link with -lcrypt32.
#include "store/password_protection.h"

#include "store/file_error.h"

#include <string>
#include <windows.h>
#include <wincrypt.h>

namespace {

const std::string kMarker = "$hp1$";

bool HasMarker(const std::string& value) { return value.compare(0, kMarker.size(), kMarker) == 0; }

std::string ToBase64(const BYTE* data, DWORD size) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    if (!CryptBinaryToStringA(data, size, flags, nullptr, &length)) return std::string();
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(data, size, flags, text.data(), &length)) return std::string();
    text.resize(length);
    return text;
}

bool FromBase64(const std::string& text, std::string& bytes) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              nullptr, &size, nullptr, nullptr))
        return false;
    bytes.assign(size, '\0');
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
        return false;
    bytes.resize(size);
    return true;
}

// Opens a protected line; false when it is damaged or belongs to another account.
bool Open(const std::string& line, std::string& password) {
    std::string blob;
    if (!FromBase64(line.substr(kMarker.size()), blob) || blob.empty()) return false;
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(blob.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    password.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

}  // namespace

std::string ProtectPassword(const std::string& password) {
    if (password.empty()) return password;
    DATA_BLOB in{static_cast<DWORD>(password.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"horolan", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw FileError("protect_password", "CryptProtectData", "error " + std::to_string(GetLastError()));
    std::string line = kMarker + ToBase64(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return line;
}

bool RevealPassword(const std::string& storedLine, std::string& password) {
    if (HasMarker(storedLine) && Open(storedLine, password)) return true;
    password = storedLine;
    return !HasMarker(storedLine);
}

std::string RevealPassword(const std::string& storedLine) {
    std::string password;
    RevealPassword(storedLine, password);
    return password;
}

bool IsSealedPassword(const std::string& value) {
    if (!HasMarker(value)) return false;
    std::string password;
    return !Open(value, password);
}
#endif
