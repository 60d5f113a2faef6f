#pragma once
// The texts the history window and its CSV files show, UTF-8, each made in one place.

#include "history/run_record.h"

#include <cstdint>
#include <optional>
#include <string>

// "Проверка", "Синхронизация", "Автоматический запуск".
std::string RunKindText(RunKind kind);
// "3 из 5" for a synchronisation; "проверено 4, с ошибкой 1" for a check; "не выполнен" for an
// unattended run that failed before its boards.
std::string RunResultText(const RunSummary& run);
// "16.12.2026 03:00:05" in the computer's local time, as a Russian spreadsheet reads a date.
std::string DateTimeText(std::int64_t epochSeconds);
// "Время установлено", "Блок недоступен (HTTP 401)", ...
std::string OutcomeText(const BoardResult& result);
// True for a board whose synchronisation or check did not fully succeed.
bool BoardFailed(const BoardRunRecord& board);
// The difference of a successful check as the tree shows it ("-00:00:05"), else empty.
std::string DifferenceText(const std::optional<BoardResult>& check);
// Seconds per day with one decimal and a decimal comma, "+1,5" / "-0,3"; empty without a value.
std::string DriftText(const std::optional<double>& secondsPerDay);
// The line for the log pane when the last unattended run did not set every board or failed
// before its boards (Windows-1251, with its line end), or empty.
std::string LastUnattendedRunNotice(const std::optional<RunSummary>& run);

// A file name offered for a CSV file: "Запуск 16.12.2026 03-00-05.csv" for a run, the board's
// name for a board; characters a file name cannot hold become "_".
std::string RunCsvFileName(const RunSummary& run);
std::string BoardCsvFileName(const BoardIdentity& board);

// CSV files for a spreadsheet: UTF-8 with a byte-order mark, ';' between fields, CR LF line ends.
std::string RunCsv(const RunSummary& run, const std::vector<BoardRunRecord>& boards);
std::string BoardCsv(const BoardIdentity& board, const std::vector<BoardHistoryEntry>& history);
