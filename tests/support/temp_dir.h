/*
 * Gives a test a folder of its own and reads and writes whole files byte for byte. TempDir tries
 * random names under the system's temporary folder until it has made one, and deletes that folder
 * by its stored path. The path is kept as a string and goes back through u8path before it reaches
 * the disk, so non-ASCII names survive on Windows.
 */
#pragma once
// A temporary folder removed with everything in it when the object goes. Paths are the
// program's path strings (UTF-8 on Windows).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

class TempDir {
public:
    TempDir() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; path_.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("horolan-test-" + std::to_string(random()));
            std::error_code ec;
            // A name already taken gives false without an error, so an existing folder is never
            // adopted; the 101st failure throws.
            if (std::filesystem::create_directory(candidate, ec)) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
                path_ = candidate.u8string();
            } else if (attempt >= 100) {
                throw std::runtime_error("cannot create a temporary folder in " + base.u8string());
            }
        }
    }
    ~TempDir() {
        const std::filesystem::path path = std::filesystem::u8path(path_);
        std::error_code ec;
        // A test may have taken rights from the folder, and removal needs them. The error_code
        // keeps the destructor from throwing.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // `name` (which may hold '/') inside the folder, with the system's separators.
    std::string operator/(const std::string& name) const {
        return (std::filesystem::u8path(path_) / std::filesystem::u8path(name)).make_preferred().u8string();
    }

private:
    std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << content;
}
