#pragma once
// Environment for the store tests: the password key lives in a temporary config folder.

#include <cstdlib>
#include <string>
#include <vector>

// Points XDG_CONFIG_HOME elsewhere for one scope, as if another account were running.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& path) {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        old_ = old ? old : "";
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ScopedConfigHome() { setenv("XDG_CONFIG_HOME", old_.c_str(), 1); }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

private:
    std::string old_;
};

#include <functional>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <grp.h>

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
