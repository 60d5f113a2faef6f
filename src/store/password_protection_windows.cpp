/*
 * Seals a password with the Windows data protection calls and stores the resulting blob as Base64
 * after the marker; opening takes the same steps backwards. Windows allocates each output blob, so
 * both directions must release it with LocalFree.
 */
#ifdef _WIN32
// Windows data protection binds the stored passwords to the user account. Link with -lcrypt32.
#include "store/password_seal.h"

#include "store/file_error.h"

#include <string>
#include <windows.h>
#include <wincrypt.h>

namespace {

std::string ToBase64(const BYTE* data, DWORD size) {
    // The node file is read line by line, so the Base64 text must not contain line breaks.
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    // Without a buffer the call only reports the length, terminating null included; the second
    // call reports it without the null, which the resize then cuts off.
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

}  // namespace

bool OpenSealedPassword(const std::string& line, std::string& password) {
    std::string blob;
    // The line must begin with the marker, as substr throws on a shorter one.
    if (!FromBase64(line.substr(kProtectedLineMarker.size()), blob) || blob.empty()) return false;
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(blob.data())};
    DATA_BLOB out{};
    // With prompts forbidden, a blob that would need one fails instead of blocking the program.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    password.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // Wiped before release, since LocalFree does not clear the plain password from memory.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

std::string SealPassword(const std::string& password) {
    // DATA_BLOB has no const form; the input is only read.
    DATA_BLOB in{static_cast<DWORD>(password.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"horolan", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw FileError("protect_password", "CryptProtectData", "error " + std::to_string(GetLastError()));
    std::string line = kProtectedLineMarker + ToBase64(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return line;
}

#endif
