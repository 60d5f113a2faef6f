#include "store/map_import.h"

#include "store/line_reader.h"
#include "store/node_file.h"
#include "store/program_directory.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A map file is a few megabytes at most; anything far beyond is not one, and reading it whole
// would only exhaust memory.
constexpr std::size_t kMaxMapSize = std::size_t(256) << 20;

bool ReadBounded(std::istream& in, std::string& content) {
    content.clear();
    // Growing the buffer chunk by chunk costs more than the parsing; take the size when known.
    const std::istream::pos_type start = in.tellg();
    if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
        const std::streamoff size = in.tellg() - start;
        in.seekg(start);
        if (size > static_cast<std::streamoff>(kMaxMapSize)) return false;
        if (size > 0) content.reserve(static_cast<std::size_t>(size));
    }
    in.clear();
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (content.size() > kMaxMapSize) return false;
    }
    return true;
}

std::size_t AsciiLength(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && static_cast<unsigned char>(text[length]) < 0x80) ++length;
    return length;
}

// The lines of a map file, each also in its converted form when the file is UTF-8. Every line
// is converted on its own, but a call of the converter costs far more than a line, so the
// lines are converted a block at a time: joined by LF, which the conversion keeps, and split
// again.
class MapLines {
public:
    explicit MapLines(std::string_view content) : reader_(content) {}

    void ConvertFromUtf8(MapTextConversion converter) { converter_ = converter; }

    bool Next(std::string_view& line) {
        if (++index_ >= raw_.size()) {
            raw_.clear();
            text_.clear();
            converted_ = false;
            index_ = 0;
            std::string_view next;
            while (raw_.size() < kBlockLines && reader_.Next(next)) raw_.push_back(next);
            if (raw_.empty()) return false;
        }
        line = raw_[index_];
        return true;
    }

    // The last line given by Next, converted when the file is UTF-8.
    std::string_view Text() {
        if (!converter_) return raw_[index_];
        if (!converted_) ConvertBlock();
        return text_[index_];
    }

private:
    static constexpr std::size_t kBlockLines = 4096;

    void ConvertBlock() {
        // Only the part from a line's first non-ASCII byte on needs converting.
        std::string joined;
        std::size_t tails = 0;
        for (const std::string_view line : raw_) {
            const std::size_t start = AsciiLength(line);
            if (start == line.size()) continue;
            joined += line.substr(start);
            joined += '\n';
            ++tails;
        }
        std::vector<std::string> converted;
        converted.reserve(tails);
        const std::string all = converter_(joined);
        std::size_t start = 0;
        for (std::size_t end = all.find('\n'); end != std::string::npos; start = end + 1, end = all.find('\n', start))
            converted.push_back(all.substr(start, end - start));
        // Should the conversion ever have merged or split lines, convert them one by one.
        if (converted.size() != tails || start != all.size()) {
            converted.clear();
            for (const std::string_view line : raw_) {
                const std::size_t ascii = AsciiLength(line);
                if (ascii != line.size()) converted.push_back(converter_(line.substr(ascii)));
            }
        }

        // Converted lines go into one buffer; their views are taken once it stops growing.
        buffer_.clear();
        std::vector<std::pair<std::size_t, std::size_t>> spans;   // in buffer_, for converted lines
        auto tail = converted.begin();
        for (const std::string_view line : raw_) {
            const std::size_t ascii = AsciiLength(line);
            if (ascii == line.size()) {
                spans.emplace_back(std::string::npos, 0);
                continue;
            }
            const std::size_t begin = buffer_.size();
            buffer_ += line.substr(0, ascii);
            buffer_ += *tail++;
            spans.emplace_back(begin, buffer_.size() - begin);
        }
        for (std::size_t i = 0; i < raw_.size(); ++i) {
            text_.push_back(spans[i].first == std::string::npos
                                ? raw_[i]
                                : std::string_view(buffer_).substr(spans[i].first, spans[i].second));
        }
        converted_ = true;
    }

    LineReader reader_;
    MapTextConversion converter_ = nullptr;
    std::vector<std::string_view> raw_;
    std::vector<std::string_view> text_;
    std::string buffer_;
    std::size_t index_ = 0;
    bool converted_ = false;
};

std::string Value(std::string_view line) {
    std::string value;
    KeyValue(std::string(line), value);
    return value;
}

bool Contains(std::string_view line, std::string_view key) {
    return line.find(key) != std::string_view::npos;
}

bool BeginsWith(std::string_view line, std::string_view key) {
    return line.substr(0, key.size()) == key;
}

std::optional<MapReadResult> ParseMap(std::string_view content, MapTextConversion fromUtf8) {
    MapLines lines(content);
    std::string_view line;

    // Encoding: UTF-8 only when "[Common]" opens the file and "encode=utf8" follows it before
    // "[AreaNodes]".
    bool utf8 = false;
    bool ended = !lines.Next(line);
    if (!ended && line == "[Common]") {
        for (;;) {
            if (!lines.Next(line)) {
                ended = true;
                break;
            }
            if (line == "encode=utf8") {
                utf8 = true;
                break;
            }
            if (line == "[AreaNodes]") break;
        }
    }
    if (ended) return std::nullopt;
    if (utf8) lines.ConvertFromUtf8(fromUtf8);

    while (line != "[GroupNodes]") {
        if (!lines.Next(line)) return std::nullopt;
    }

    MapReadResult result;
    std::unordered_map<std::string, std::size_t> groupIndex;   // first group of each name
    for (;;) {
        if (!lines.Next(line)) return std::nullopt;
        if (line == "[DevNodes]") break;
        if (Contains(line, "Name[")) {
            GroupParams group;
            group.name = Value(lines.Text());
            groupIndex.emplace(group.name, result.list.groups.size());
            result.list.groups.push_back(std::move(group));
        }
    }

    std::vector<std::unordered_set<std::string>> groupIps(result.list.groups.size());
    while (lines.Next(line)) {
        if (!Contains(line, "IP[")) continue;
        NodeParams node;
        node.ip = Value(line);
        if (!lines.Next(line)) return std::nullopt;
        node.name = Value(lines.Text());
        if (!lines.Next(line)) return std::nullopt;
        node.login = Value(lines.Text());
        if (node.login.empty()) continue;
        if (!lines.Next(line)) return std::nullopt;
        node.password = Value(lines.Text());
        // The flag line is not converted; past the end of the file it reads as empty.
        if (!lines.Next(line)) line = std::string_view();
        if (Value(line) != "1") continue;
        do {
            if (!lines.Next(line)) return std::nullopt;
        } while (!BeginsWith(line, "Parent["));
        const auto group = groupIndex.find(Value(lines.Text()));
        if (group == groupIndex.end()) continue;
        if (!groupIps[group->second].insert(node.ip).second) {
            result.duplicateMet = true;
            continue;
        }
        result.list.groups[group->second].nodes.push_back(std::move(node));
    }
    return result;
}

}  // namespace

bool KeyValue(const std::string& line, std::string& out) {
    const std::size_t bracket = line.find(']');
    if (bracket == std::string::npos) {
        out = line.empty() ? std::string() : line.substr(1);
    } else {
        // The character after "]" is taken to be "=" without looking.
        out = bracket + 2 < line.size() ? line.substr(bracket + 2) : std::string();
    }
    return !out.empty();
}

std::optional<MapReadResult> ReadMap(std::istream& in, MapTextConversion fromUtf8) {
    std::string content;
    if (!ReadBounded(in, content)) return std::nullopt;
    return ParseMap(content, fromUtf8);
}

bool ImportMapFile(const std::string& path, const std::string& nodeFilePath,
                   const std::function<void()>& onDuplicate, MapTextConversion fromUtf8) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) return false;
    const std::optional<MapReadResult> map = ReadMap(in, fromUtf8);
    if (!map) return false;
    if (map->duplicateMet && onDuplicate) onDuplicate();
    WriteNodeFile(nodeFilePath, map->list);
    return true;
}
