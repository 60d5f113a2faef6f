#pragma once
// Import of a monitoring product's map file (INI-style, Windows-1251 or UTF-8) into a board list.

#include "store/node_list.h"

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

// Value of a key line: the text two characters after the first ']'. True when non-empty.
bool KeyValue(const std::string& line, std::string& out);

struct MapReadResult {
    NodeList list;
    bool duplicateMet = false;   // a device with an ip already in its group was dropped
};

// Turns the UTF-8 text of a map file's line into Windows-1251 (MapTextFromUtf8 in
// store/map_text.h, or the same function loaded from its module). Called only for UTF-8 maps.
using MapTextConversion = std::string (*)(std::string_view utf8);

// Parses map content; nullopt when the import gives up (no groups or devices section, a file
// that ends inside a device record).
std::optional<MapReadResult> ReadMap(std::istream& in, MapTextConversion fromUtf8);

// Reads the map file at `path` and, unless it gives up, writes the node file at
// `nodeFilePath` crash-safely. `onDuplicate` runs once, before the write, when a duplicate
// was met. Returns whether the node file was written. Throws FileError when writing fails.
bool ImportMapFile(const std::string& path, const std::string& nodeFilePath,
                   const std::function<void()>& onDuplicate, MapTextConversion fromUtf8);
