// The settings file from arbitrary bytes: read at start, then rewritten with a new start time.
// The writer must keep every other line in its place and the reader must then find the new time.

#include "settings/settings.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    FUZZ_CHECK(out.good());
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines as a text reader sees them: LF or CR LF ends a line, a last line may lack its end.
std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = next;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dataDirectory = Scratch().path() + "/data";
    const std::string path = dataDirectory + "/config.ini";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::filesystem::create_directories(dataDirectory);
    WriteBytes(path, bytes);

    const std::vector<std::string> before = Lines(bytes);
    std::string expectedTime = "none";
    for (const std::string& line : before) {
        const std::size_t at = line.find("Time=");
        if (at != std::string::npos) expectedTime = line.substr(at + 5);
    }
    FUZZ_CHECK(ReadSettings(path).startTime.value_or("none") == expectedTime);

    WriteSettingIn(dataDirectory, "Time=", "07:30:00");
    std::string expected;
    bool found = false;
    for (const std::string& line : before) {
        const bool key = line.find("Time=") != std::string::npos;
        expected += (key ? std::string("Time=07:30:00") : line) + "\r\n";
        found = found || key;
    }
    if (!found) expected += "Time=07:30:00\r\n";
    FUZZ_CHECK(ReadBytes(path) == expected);
    FUZZ_CHECK(ReadSettings(path).startTime.value_or("none") == "07:30:00");
    return 0;
}
