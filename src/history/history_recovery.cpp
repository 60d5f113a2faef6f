/*
 * Stores one run in the history and turns failures on the way into text for the caller's log. The
 * RunRecord overload packs the log and makes views of the boards, then hands both to the other
 * overload. That one makes the folder, finishes the log and records the run. Only a HistoryError
 * marked as damaged leads on to renaming the file and a second attempt, which starts a new history
 * under the old path.
 */
#include "history/history_recovery.h"

#include "board/local_time.h"
#include "history/history_store.h"
#include "store/cp1251.h"
#include "store/program_directory.h"

#include <ctime>
#include <filesystem>

// The program holds no other connection to the file while a run is recorded (the history
// window opens it only while it reads). A WAL left under the old name would be taken into the
// new history, hence all or none.
std::string SetAsideDamagedHistory(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string stamp = FormatLocalTime(std::time(nullptr), "%Y%m%d-%H%M%S");
    const fs::path original = PathOf(path);
    const std::string stem = PathText(original.stem()) + "-damaged-" + stamp;
    const std::string extension = PathText(original.extension());
    const char* const companions[] = {"-wal", "-shm"};
    // A name also counts as taken when only its -wal or -shm file exists: a leftover log must not
    // end up beside the renamed database.
    const auto taken = [&](const fs::path& target) {
        bool found = fs::exists(target);
        for (const char* suffix : companions) found = found || fs::exists(PathOf(PathText(target) + suffix));
        return found;
    };
    fs::path target = original.parent_path() / PathOf(stem + extension);
    // The first choice has no number, so the second file within the same second ends in -2, the
    // third in -3.
    for (int n = 2; taken(target); ++n)
        target = original.parent_path() / PathOf(stem + "-" + std::to_string(n) + extension);
    std::vector<std::pair<fs::path, fs::path>> moved;
    try {
        fs::rename(original, target);
        moved.emplace_back(original, target);
        for (const char* suffix : companions) {
            const fs::path companion = PathOf(path + suffix);
            if (!fs::exists(companion)) continue;
            const fs::path companionTarget = PathOf(PathText(target) + suffix);
            fs::rename(companion, companionTarget);
            moved.emplace_back(companion, companionTarget);
        }
    } catch (...) {
        // Renames are undone last first. Their errors go into a discarded code, so the caller gets
        // the exception that stopped the move.
        std::error_code ignored;
        for (auto back = moved.rbegin(); back != moved.rend(); ++back) fs::rename(back->second, back->first, ignored);
        throw;
    }
    return PathText(target.filename());
}

namespace {

std::string NotWrittenLine(const std::string& reason) {
    return Cp1251("История запусков не записана: " + reason + "\n");
}

}  // namespace

std::string RecordRunInHistory(const std::string& path, const RunRecord& run) {
    try {
        LogPacker log;
        log.Add(run.log.data(), run.log.size());
        // The views point into run.boards, which outlives this call.
        return RecordRunInHistory(path, run, log, ViewsOf(run.boards));
    } catch (const std::exception& error) {
        return NotWrittenLine(error.what());
    }
}

std::string RecordRunInHistory(const std::string& path, const RunFacts& run, LogPacker& log,
                               const std::vector<BoardRunView>& boards) {
    try {
        try {
            EnsureDirectory(DirectoryOf(path));
        } catch (const std::exception&) {
            return NotWrittenLine("не удалось создать папку data");
        }
        // Declared outside the first attempt because the log is finished once and the second
        // attempt records the same packed bytes.
        PackedLog packed;
        try {
            packed = log.Finish();
            HistoryStore store(path, HistoryStore::Mode::ReadWrite);
            store.Record(run, packed, boards);
            return std::string();
        } catch (const HistoryError& error) {
            // An undamaged file, such as one from a newer program version, stays in place and is
            // only reported. Unwinding has already destroyed the store here, so it is gone before
            // the rename below.
            if (!error.damaged()) return NotWrittenLine(error.what());
        }
        std::string asideName;
        try {
            asideName = SetAsideDamagedHistory(path);
        } catch (const std::exception&) {
            return NotWrittenLine(std::string(DamagedHistoryError().what()) + ", и его не удалось переименовать");
        }
        // The file name is the program's own, ASCII apart from the folder it is not part of.
        const std::string aside = Cp1251("История запусков была повреждена: файл сохранён как ") + asideName +
                                  Cp1251(", начата новая история\n");
        try {
            HistoryStore store(path, HistoryStore::Mode::ReadWrite);
            store.Record(run, packed, boards);
            return aside;
        } catch (const HistoryError& error) {
            // The damaged file has already been renamed, so its line is kept ahead of the
            // failure's.
            return aside + NotWrittenLine(error.what());
        }
    } catch (const std::exception& error) {
        // Whatever else goes wrong (memory, the file system) must not cost the run either.
        return NotWrittenLine(error.what());
    }
}
