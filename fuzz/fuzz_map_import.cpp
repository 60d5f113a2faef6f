// Map file import from arbitrary bytes. Besides not crashing, whatever the reader accepts must
// be a board list the rest of the program can rely on, and must survive the trip through the
// node file that the import writes and the tree then reloads.

#include "store/map_import.h"
#include "store/map_text.h"
#include "store/node_file.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "fuzz_support.h"

namespace {

bool HasLineBreak(const std::string& text) {
    return text.find('\n') != std::string::npos;
}

// What the node file reader gives back for a written list: groups without boards are dropped
// unless last, and a file without groups reads as one nameless group.
NodeList AsReloaded(NodeList list) {
    NodeList reloaded;
    for (std::size_t i = 0; i < list.groups.size(); ++i) {
        if (!list.groups[i].nodes.empty() || i + 1 == list.groups.size())
            reloaded.groups.push_back(std::move(list.groups[i]));
    }
    if (reloaded.groups.empty()) reloaded.groups.emplace_back();
    return reloaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Scratch();  // the node file protects passwords with a key of its own
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const std::optional<MapReadResult> result = ReadMap(in, MapTextFromUtf8);
    if (!result) return 0;

    bool headerIp = false;
    bool anyBoard = false;
    for (const GroupParams& group : result->list.groups) {
        FUZZ_CHECK(!HasLineBreak(group.name));
        std::set<std::string> ips;
        for (const NodeParams& node : group.nodes) {
            // Devices without a login are never imported, and only the first of an ip per group.
            FUZZ_CHECK(!node.login.empty());
            FUZZ_CHECK(ips.insert(node.ip).second);
            FUZZ_CHECK(!HasLineBreak(node.ip) && !HasLineBreak(node.name) &&
                       !HasLineBreak(node.login) && !HasLineBreak(node.password));
            FUZZ_CHECK(node.boardTime.empty() && node.checkTime.empty() && node.difference.empty());
            headerIp = headerIp || node.ip == "[GroupNode]";
            anyBoard = true;
        }
    }
    // A duplicate is only reported when the board it repeats was kept.
    if (result->duplicateMet) FUZZ_CHECK(anyBoard);

    // An ip line that reads "[GroupNode]" is taken for a group header on reload, by design.
    if (headerIp) return 0;
    std::istringstream written(FormatNodeFile(result->list));
    FUZZ_CHECK(ReadNodeFile(written) == AsReloaded(result->list));
    return 0;
}
