#pragma once
// Environment for the store tests: the password key lives in a temporary config folder.

#include "store/password_protection.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
// windows.h maps ReplaceFile to the system's ReplaceFileA; the tests mean the store's.
#undef ReplaceFile
#endif

// Points XDG_CONFIG_HOME elsewhere for one scope, as if another account were running.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& path) : home_("XDG_CONFIG_HOME", path) {}

private:
    ScopedEnvironment home_;
};

#ifndef _WIN32
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `write` with no power over permissions beyond a user's: as it is for a user, and in a
// child process that drops to the account "nobody" for root (which passes every permission
// check), after giving that account the folders in `owned`. Returns whether `write` threw.
template <typename Error>
bool ThrowsAsUser(const std::function<void()>& write, const std::vector<std::string>& owned) {
    const auto throws = [&] {
        try {
            write();
        } catch (const Error&) {
            return true;
        }
        return false;
    };
    if (geteuid() != 0) return throws();
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return false;
    for (const std::string& folder : owned) {
        if (chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
                             setuid(nobody->pw_uid) == 0;
        _exit(!dropped ? 2 : throws() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// A protected line of `password` as another account saved it: this account cannot open it.
inline std::string ForeignProtectedPassword(const std::string& password) {
#ifdef _WIN32
    // Protected with secondary entropy the program never passes, the system refuses to open it
    // for the program, as it refuses a line of another account.
    DATA_BLOB in{static_cast<DWORD>(password.size()), reinterpret_cast<BYTE*>(const_cast<char*>(password.data()))};
    char other[] = "another account";
    DATA_BLOB entropy{sizeof other, reinterpret_cast<BYTE*>(other)};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"other", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return "";
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD length = 0;
    CryptBinaryToStringA(out.pbData, out.cbData, flags, nullptr, &length);
    std::string text(length, '\0');
    CryptBinaryToStringA(out.pbData, out.cbData, flags, text.data(), &length);
    text.resize(length);
    LocalFree(out.pbData);
    return "$hp1$" + text;
#else
    TempDir other;
    ScopedConfigHome otherAccount(other.path());
    return ProtectPassword(password);
#endif
}
