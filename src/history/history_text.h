#pragma once
// The texts the history window and its CSV files show, UTF-8, each made in one place.

#include "history/board_visits.h"
#include "history/run_record.h"

#include <cstdint>
#include <optional>
#include <string>

// "Проверка", "Синхронизация", "Автоматический запуск".
std::string RunKindText(RunKind kind);
// "3 из 5" for a synchronisation; "проверено 4, с ошибкой 1" for a check; "не выполнен" for an
// unattended run that failed before its boards.
std::string RunResultText(const RunSummary& run);
// The reference a run used: "10.0.0.5:123 10.0.0.6:123 (2 из 3): часы компьютера отстают на
// 2000 мс ± 3 мс" (the servers that agreed, of the addresses measured), or "часы компьютера".
std::string RunReferenceText(const std::optional<RunReferenceFacts>& reference);
// "16.12.2026 03:00:05" in the computer's local time, as a Russian spreadsheet reads a date.
std::string DateTimeText(std::int64_t epochSeconds);
// "Время установлено", "Блок недоступен (HTTP 401)", ...
std::string OutcomeText(const BoardResult& result);
// True for a board whose synchronisation or check did not fully succeed, or that its run never
// reached; not for one a stop left untouched.
bool BoardFailed(const BoardRunRecord& board);
// The difference of a successful check as the tree shows it ("-00:00:05"), else empty.
std::string DifferenceText(const std::optional<BoardResult>& check);
// A drift as the board list shows it, seconds per day with one decimal and a decimal comma,
// "+1,5 ± 0,4" (runs fast) / "-0,3 ± 0,1" (runs slow); empty without a figure.
std::string DriftText(const std::optional<Drift>& drift);
// The drift line of a board: "уход часов: +24,0 ± 2,0 с/сутки (спешат; по проверкам после
// синхронизации)", or why there is no figure.
std::string DriftDescription(const std::optional<Drift>& drift);
// The line for the log pane when the last unattended run did not set every board or failed
// before its boards (Windows-1251, with its line end), or empty.
std::string LastUnattendedRunNotice(const std::optional<RunSummary>& run);

// Why a board needs a visit: "сбой в последних запусках подряд: 3", "сброс часов", "уход часов
// слишком быстрый", joined by "; " when there are several.
std::string VisitReasonText(const BoardVisit& visit);
// The evidence for each reason, in the same order: "последний 18.12.2026 03:00:05: Блок
// недоступен", "найден раз за 31 день: 2, последний 17.12.2026 09:00:01: на блоке 01.01.1970 03:00:00",
// "+30,0 ± 1,0 с/сутки".
std::string VisitEvidenceText(const BoardVisit& visit);

// A file name offered for a CSV file: "Запуск 16.12.2026 03-00-05.csv" for a run, the board's
// name for a board; characters a file name cannot hold become "_", and a long name is cut to
// what every file system takes.
std::string RunCsvFileName(const RunSummary& run);
std::string BoardCsvFileName(const BoardIdentity& board);

// CSV files for a spreadsheet: UTF-8 with a byte-order mark, ';' between fields, CR LF line ends.
// A group, name or address that a spreadsheet would take for a formula (starting with '=', '+',
// '-', '@', a tab or a carriage return) is written after a "'", which makes it text.
std::string RunCsv(const RunSummary& run, const std::vector<BoardRunRecord>& boards);
std::string BoardCsv(const BoardIdentity& board, const std::vector<BoardHistoryEntry>& history);
// The boards that need a visit, in the list's order.
inline constexpr char kVisitsCsvFileName[] = "Требуют выезда.csv";
std::string VisitsCsv(const std::vector<BoardVisit>& visits);
