#include "app/diagnostics.h"

#include "store/program_directory.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// A program that asserts in a loop stops writing here, so that the data folder is never filled.
constexpr std::uintmax_t kMaxLogBytes = 1024 * 1024;

}  // namespace

void WriteDiagnosticLine(const std::string& line) {
    static std::mutex writing;
    const std::lock_guard<std::mutex> lock(writing);
    const std::string directory = DataDirectory();
    std::error_code error;
    std::filesystem::create_directories(PathOf(directory), error);
    const std::filesystem::path path = PathOf(JoinPath(directory, "horolan.log"));
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size >= kMaxLogBytes) return;
    std::FILE* file = _wfopen(path.c_str(), L"ab");
    if (!file) return;  // nowhere to say it: the program goes on as it would without the line
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}
