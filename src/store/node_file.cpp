/*
 * Converts between the positional lines of the node file and a NodeList, and moves that text to
 * and from disk. Both readers end in ParseNodeFile; the writers reduce their input to
 * GroupRecords, which only point at the caller's boards, and share one FormatNodeFile. Nothing in
 * the file names a field, so the parser and the formatter must keep the same order of seven fields
 * and a separator.
 */
#include "store/node_file.h"

#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/file_read.h"
#include "store/file_replace.h"
#include "store/line_reader.h"
#include "store/password_protection.h"
#include "store/program_directory.h"

#include <iterator>
#include <sstream>
#include <string_view>

namespace {

// Compared with a whole line, so a header with trailing spaces is not recognised.
const std::string_view kGroupHeader = "[GroupNode]";

// A header counts only where a board's ip is expected; elsewhere the same text is taken as a
// field. No other line is checked, so one extra or missing line shifts the fields of the boards
// after it.
NodeList ParseNodeFile(std::string_view content) {
    NodeList list;
    LineReader reader(content);
    reader.NextOrEmpty();  // the first line is taken to be a group header, unseen
    GroupParams current;
    current.name = reader.NextOrEmpty();

    std::string_view line;
    while (reader.Next(line)) {
        if (line == kGroupHeader) {
            // An earlier group without boards is dropped when the next header arrives.
            if (!current.nodes.empty()) {
                // The list lives as long as the window: without the spare room of a grown vector.
                current.nodes.shrink_to_fit();
                list.groups.push_back(std::move(current));
            }
            current = GroupParams();
            current.name = reader.NextOrEmpty();
            continue;
        }
        NodeParams node;
        node.ip = line;
        node.name = reader.NextOrEmpty();
        node.login = reader.NextOrEmpty();
        // A line that cannot be opened stays in `password` as it is, and the flag keeps it from
        // being protected a second time on saving.
        node.passwordSealed = !RevealPassword(std::string(reader.NextOrEmpty()), node.password);
        std::string_view boardTime;
        // Content that ends right after the password still yields its board, with the three check
        // fields empty.
        if (!reader.Next(boardTime)) {
            current.nodes.push_back(std::move(node));
            break;
        }
        node.boardTime = boardTime;
        node.checkTime = reader.NextOrEmpty();
        node.difference = reader.NextOrEmpty();
        reader.NextOrEmpty();  // separator, whatever it holds
        current.nodes.push_back(std::move(node));
    }
    current.nodes.shrink_to_fit();
    // The last group is kept even without boards, so content with no lines gives one empty group,
    // not an empty list.
    list.groups.push_back(std::move(current));
    return list;
}

void AppendLine(std::string& out, const std::string& field) {
    out += field;
    out += "\r\n";
}

}  // namespace

std::string NodeFilePath() {
    return JoinPath(DataDirectory(), "data.ini");
}

// Reading into a separate list first leaves `list` untouched when ReadNodeFile throws.
void LoadNodeFile(NodeList& list) {
    NodeList read = ReadNodeFile(NodeFilePath());
    list.groups.insert(list.groups.end(), std::make_move_iterator(read.groups.begin()),
                       std::make_move_iterator(read.groups.end()));
}

NodeList ReadNodeFile(std::istream& in) {
    std::ostringstream content;
    content << in.rdbuf();
    // The temporary string lives until the call returns, and the parser copies each field it
    // keeps, so no view into it survives.
    return ParseNodeFile(content.str());
}

NodeList ReadNodeFile(const std::string& path) {
    std::string content;
    if (!ReadExistingFile(path, content)) return NodeList();
    return ParseNodeFile(content);
}

std::string UnreadableNodeFileLine(const FileError& error) {
    return Cp1251("Не удалось прочитать файл узлов ") + Utf8ToCp1251Replacing(error.path()) + ": " +
           Utf8ToCp1251Replacing(error.reason()) + "\n";
}

namespace {

// The result points into `list`, which must stay alive and unchanged while the records are in use.
std::vector<GroupRecords> RecordsOf(const NodeList& list) {
    std::vector<GroupRecords> groups;
    groups.reserve(list.groups.size());
    for (const GroupParams& group : list.groups) {
        GroupRecords records{&group.name, {}};
        records.nodes.reserve(group.nodes.size());
        for (const NodeParams& node : group.nodes) records.nodes.push_back(&node);
        groups.push_back(std::move(records));
    }
    return groups;
}

}  // namespace

std::string FormatNodeFile(const NodeList& list) {
    return FormatNodeFile(RecordsOf(list));
}

std::string FormatNodeFile(const std::vector<GroupRecords>& groups) {
    std::size_t size = 0;
    for (const GroupRecords& group : groups) {
        // The 4 stands for the CR LF of the header and of the name; the 16 below for a board's
        // eight line ends. The sum only sets the reserve: too low an estimate costs a
        // reallocation, not text.
        size += kGroupHeader.size() + group.name->size() + 4;
        for (const NodeParams* record : group.nodes) {
            const NodeParams& node = *record;
            // A protected password is several times longer than the plain one.
            size += node.ip.size() + node.name.size() + node.login.size() + 3 * node.password.size() +
                    64 + node.boardTime.size() + node.checkTime.size() + node.difference.size() + 16;
        }
    }
    std::string out;
    out.reserve(size);
    for (const GroupRecords& group : groups) {
        out += kGroupHeader;
        out += "\r\n";
        AppendLine(out, *group.name);
        for (const NodeParams* record : group.nodes) {
            const NodeParams& node = *record;
            AppendLine(out, node.ip);
            AppendLine(out, node.name);
            AppendLine(out, node.login);
            // A sealed line goes back verbatim; protecting it again would make the line itself the
            // password.
            AppendLine(out, node.passwordSealed ? node.password : ProtectPassword(node.password));
            AppendLine(out, node.boardTime);
            AppendLine(out, node.checkTime);
            AppendLine(out, node.difference);
            out += "\r\n";
        }
    }
    return out;
}

void WriteNodeFile(const std::string& path, const std::vector<GroupRecords>& groups) {
    // Formatting comes first because protecting a password can throw, and then nothing on disk has
    // been touched.
    const std::string content = FormatNodeFile(groups);
    EnsureDirectory(DirectoryOf(path));
    // Boards that could not be read would be lost unseen: such a file is never replaced.
    CheckReadableIfPresent(path);
    WriteFileAtomically(path, content);
}

void WriteNodeFile(const std::string& path, const NodeList& list) {
    WriteNodeFile(path, RecordsOf(list));
}
