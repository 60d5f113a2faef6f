#pragma once
// Environment for the store tests: the password key lives in a temporary config folder.

#include <cstdlib>
#include <string>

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
