/*
 * Waits for a data folder's run lock by polling RunLock::TryTake: one immediate try, then a log
 * line, then further tries up to a time limit.
 */
#include "app/single_copy.h"

#include "store/cp1251.h"

#include <string>

std::unique_ptr<RunLock> WaitForRunLock(const std::string& dataDirectory, std::chrono::steady_clock::duration bound,
                                        const std::function<void()>& between) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (std::unique_ptr<RunLock> lock = RunLock::TryTake(dataDirectory)) return lock;
        // Looked at only after a failed try, so a zero bound still gets one try, and a pause that
        // runs past the deadline is followed by one last try.
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        between();
    }
}

std::unique_ptr<RunLock> TakeRunLockForUnattendedRun(const std::string& dataDirectory, std::ostream& log,
                                                     const std::function<void()>& between) {
    if (std::unique_ptr<RunLock> lock = RunLock::TryTake(dataDirectory)) return lock;
    // Flushed before the wait, which can last minutes; a buffered line would show up only
    // afterwards.
    log << WaitingForOtherRunLine() << std::flush;
    return WaitForRunLock(dataDirectory, kUnattendedRunWait, between);
}

std::string WaitingForOtherRunLine() {
    return Cp1251("Другая копия программы опрашивает узлы этого списка: ожидание её завершения (не дольше " +
                  std::to_string(kUnattendedRunWait.count()) + " мин)\n");
}

std::string OtherRunNotEndedLine() {
    return Cp1251("Другая копия программы не закончила опрос узлов за " + std::to_string(kUnattendedRunWait.count()) +
                  " мин: синхронизация не выполнена\n");
}
