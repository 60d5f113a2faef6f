// The node file of a large site (load plus save, passwords protected) and the import of a large
// map file in both of its encodings. The UTF-8 map is converted as the program converts it:
// through the module horolan-maptext, loaded by the first UTF-8 import.

#include "bench_util.h"

#include "store/map_import.h"
#include "store/map_text.h"
#include "store/node_file.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <dlfcn.h>

namespace {

// 10,000 boards over 50 groups gives 200 per group. NodeFileRow divides the two in integers, so
// kBoards has to stay a multiple of kGroups. The row titles spell these sizes out as text and do
// not follow a change here.
constexpr int kGroups = 50;
constexpr int kBoards = 10000;
constexpr int kRepeats = 7;

std::string MapTextThroughModule(std::string_view utf8) {
    // The static's initialiser runs on the first call only, and later calls reuse the pointer. If
    // loading throws, the static stays unset and the next call tries again. The module is never
    // closed, since the pointer is valid only while it stays loaded.
    static const auto convert = [] {
        void* module = dlopen(HOROLAN_MAPTEXT_MODULE, RTLD_NOW);
        if (!module) throw std::runtime_error(dlerror());
        void* function = dlsym(module, kMapTextFunctionName);
        if (!function) throw std::runtime_error(dlerror());
        return reinterpret_cast<MapTextFromUtf8Function>(function);
    }();
    std::string text;
    convert(utf8.data(), utf8.size(), &text);
    return text;
}

// Builds the text in UTF-8 and converts it as a whole at the end if Windows-1251 is wanted, so
// both variants describe the same boards.
std::string MapFile(bool utf8) {
    std::string map = "[Common]\r\nVersion=3\r\n";
    if (utf8) map += "encode=utf8\r\n";
    map += "[AreaNodes]\r\nName[1]=Район\r\n[GroupNodes]\r\n";
    for (int g = 1; g <= kGroups; ++g) map += "Name[" + std::to_string(g) + "]=Подстанция " + std::to_string(g) + "\r\n";
    map += "[DevNodes]\r\n";
    for (int d = 1; d <= kBoards; ++d) {
        const std::string key = "[" + std::to_string(d) + "]=";
        map += "IP" + key + SiteAddress(d) + "\r\n";
        map += "Name" + key + "Шкаф управления " + std::to_string(d) + "\r\n";
        map += "Login" + key + "admin\r\n";
        map += "Password" + key + "пароль-" + std::to_string(d * 7919 % 100000) + "\r\n";
        map += "Import" + key + "1\r\n";
        map += "Type" + key + "controller\r\n";
        // Deals the boards to the groups in turn: board 50 goes to group 50, board 51 to (51 - 1)
        // % 50 + 1 = 1.
        map += "Parent" + key + "Подстанция " + std::to_string((d - 1) % kGroups + 1) + "\r\n";
    }
    if (utf8) return map;
    std::string cp1251;
    Require(Utf8ToCp1251(map, cp1251), "map text in Windows-1251");
    return cp1251;
}

void NodeFileRow(const TempDir& dir) {
    const std::string path = dir / "data/data.ini";
    const NodeList site = MakeSite(kGroups, kBoards / kGroups, SiteAddress);
    // Written before the clock starts, so that the first pass has a file to load. Each later pass
    // loads what the previous one saved, so the comparison with the site checks those saves too.
    WriteNodeFile(path, site);

    std::vector<double> load, save, total, format, cpu;
    for (int i = 0; i < kRepeats; ++i) {
        const double cpuStart = CpuSeconds();
        const auto start = BenchClock::now();
        const NodeList list = ReadNodeFile(path);
        load.push_back(SecondsSince(start));
        const auto saveStart = BenchClock::now();
        WriteNodeFile(path, list);
        save.push_back(SecondsSince(saveStart));
        // Both totals are taken before the comparison and the separate formatting below, which
        // therefore cost the figure nothing.
        total.push_back(SecondsSince(start));
        cpu.push_back(CpuSeconds() - cpuStart);
        Require(list == site, "node file read back");

        // The file's content alone, without writing it: what the save costs before the disk.
        const auto formatStart = BenchClock::now();
        const std::string content = FormatNodeFile(list);
        format.push_back(SecondsSince(formatStart));
        Require(!content.empty(), "node file content");
    }
    const double figure = Median(total);
    // An estimate from two medians: a save of 20 ms with 8 ms of formatting leaves 12 ms for the
    // disk. With a total of 22 ms that is over half, and the note says so.
    const double disk = Median(save) - Median(format);
    PrintRow("Node file, 10,000 boards in 50 groups: load + save", Ms(figure), figure, "<= 30 ms", 0.030,
             "CPU " + Ms(Median(cpu)) + "; load " + Ms(Median(load)) + ", save " + Ms(Median(save)) + " = content with protected passwords " +
                 Ms(Median(format)) + " + write, fsync, rename " + Ms(disk) +
                 (disk > figure / 2 ? " (fsync dominates)" : ""));
}

void MapRow(const TempDir& dir, bool utf8) {
    const std::string mapPath = dir / (utf8 ? "map-utf8.ini" : "map-cp1251.ini");
    const std::string nodePath = dir / "data/imported.ini";
    WriteWholeFile(mapPath, MapFile(utf8));

    const auto import = [&] { Require(ImportMapFile(mapPath, nodePath, [] {}, MapTextThroughModule), "map import"); };
    // Timed apart and kept out of the median, because in the UTF-8 row this import also pays for
    // loading the module.
    const auto first = BenchClock::now();
    import();
    const double firstImport = SecondsSince(first);
    std::vector<double> times, cpu;
    for (int i = 0; i < kRepeats; ++i) {
        const double cpuStart = CpuSeconds();
        const auto start = BenchClock::now();
        import();
        times.push_back(SecondsSince(start));
        cpu.push_back(CpuSeconds() - cpuStart);
    }
    const double figure = Median(times);
    const NodeList imported = ReadNodeFile(nodePath);
    // Every import targets the same node file, so the exact counts also show that repeated imports
    // do not pile up boards.
    Require(imported.groups.size() == kGroups && CountBoards(imported) == kBoards, "imported boards");
    const std::string encoding = utf8 ? "UTF-8" : "Windows-1251";
    PrintRow("Map import, 10,000 devices, " + encoding, Ms(figure), figure, "<= 50 ms", 0.050,
             "CPU " + Ms(Median(cpu)) + "; into a temporary node file, fsync and password protection included; the first import " +
                 Ms(firstImport) + (utf8 ? " (loads the conversion module)" : ""));
}

}  // namespace

int main() {
    try {
        TempDir dir;
        // Must precede the first node file write, which needs the password key kept under this
        // directory.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        Say("node file and map import");
        NodeFileRow(dir);
        MapRow(dir, false);
        MapRow(dir, true);
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-store: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
