// Node file reader on arbitrary bytes. Whatever it reads must be written back so that the next
// load gives the same list, with no password left in the clear.

#include "store/node_file.h"
#include "store/password_protection.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

// The lines of written node file content; every line must end with CR LF.
std::vector<std::string> SplitCrLf(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos);
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Scratch();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const NodeList list = ReadNodeFile(in);
    FUZZ_CHECK(!list.groups.empty());

    const std::string content = FormatNodeFile(list);
    std::istringstream written(content);
    FUZZ_CHECK(ReadNodeFile(written) == list);

    // Walk the written lines by position to reach each password line.
    const std::vector<std::string> lines = SplitCrLf(content);
    std::size_t at = 0;
    for (const GroupParams& group : list.groups) {
        FUZZ_CHECK(at + 2 <= lines.size() && lines[at] == "[GroupNode]" && lines[at + 1] == group.name);
        at += 2;
        for (const NodeParams& node : group.nodes) {
            FUZZ_CHECK(at + 8 <= lines.size());
            const std::string& stored = lines[at + 3];
            if (node.password.empty()) {
                FUZZ_CHECK(stored.empty());
            } else if (node.passwordSealed) {
                // A protected line this account cannot open is kept as it came.
                FUZZ_CHECK(stored == node.password);
            } else {
                FUZZ_CHECK(stored != node.password && RevealPassword(stored) == node.password);
            }
            FUZZ_CHECK(lines[at + 7].empty());
            at += 8;
        }
    }
    FUZZ_CHECK(at == lines.size());
    return 0;
}
