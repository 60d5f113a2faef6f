#pragma once
// A private folder for one fuzzing process: the password key and the files a target writes go
// there, never into the user's own config.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzScratch {
public:
    FuzzScratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "horolan-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    }
    ~FuzzScratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The one scratch folder of the process, made on first use.
inline const FuzzScratch& Scratch() {
    static const FuzzScratch scratch;
    return scratch;
}

// Stops the run so that libFuzzer keeps the input that broke an invariant.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort(); \
        } \
    } while (0)
