/*
 * Reads the run history and replaces the metrics file with figures computed from it, turning
 * history and file errors into log lines.
 */
#include "operations/run_metrics.h"

#include "history/metrics_text.h"
#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/file_replace.h"

void WriteRunMetrics(const std::string& historyPath, const MetricsTarget& target, std::ostream& log) {
    if (target.path.empty() || historyPath.empty()) return;
    try {
        HistoryStore store(historyPath, HistoryStore::Mode::ReadOnly);
        const std::size_t visits = BoardsNeedingVisit(store, target.visits).size();
        // The text is complete before the write begins, so a HistoryError raised while reading
        // leaves the previous metrics file as it was.
        WriteFileAtomically(target.path, MetricsText(store, visits, target.perBoard), FileReaders::Everyone);
    } catch (const HistoryError& error) {
        log << Cp1251("Файл метрик не записан: история запусков не прочитана (") << Utf8ToCp1251Replacing(error.what())
            << ")\n";
    } catch (const FileError& error) {
        log << Cp1251("Файл метрик не записан: ") << Utf8ToCp1251Replacing(error.what()) << "\n";
    }
    log.flush();
}
