/*
 * Turns the records of the run history into Russian text and into CSV files. Small formatters for
 * one outcome, one time or one drift figure are joined into run summaries, visit reasons and CSV
 * rows, so a change of wording in one of them shows in each text built from it. Board and server
 * texts arrive in CP1251 and are converted where they enter; results are UTF-8, except the notice
 * about the last unattended run, which is passed through Cp1251. Nothing is kept between calls, so
 * no order of calls is needed.
 */
#include "history/history_text.h"

#include "board/board_api.h"
#include "board/local_time.h"
#include "board/time_difference.h"
#include "store/cp1251.h"

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

// The switch has no default, which lets a compiler warn when a new kind is added without a name; a
// value outside the enumeration falls through to "?".
std::string RunKindText(RunKind kind) {
    switch (kind) {
    case RunKind::Check: return "Проверка";
    case RunKind::Sync: return "Синхронизация";
    case RunKind::Unattended: return "Автоматический запуск";
    case RunKind::PreciseCheck: return "Точная проверка";
    }
    return "?";
}

// Both kinds of check count boards read and boards failed, while the synchronising kinds give
// boards set out of boards tried. A missing exit status counts as zero, so such a run with no
// board tried reads "0 из 0" and not "не выполнен".
std::string RunResultText(const RunSummary& run) {
    if (run.kind == RunKind::PreciseCheck)
        return "измерено " + std::to_string(run.checked) + ", с ошибкой " + std::to_string(run.checkFailed);
    if (run.kind == RunKind::Check)
        return "проверено " + std::to_string(run.checked) + ", с ошибкой " + std::to_string(run.checkFailed);
    // A run that failed without a board tried never reached its boards.
    if (run.exitStatus.value_or(0) != 0 && run.tried == 0) return "не выполнен";
    return std::to_string(run.set) + " из " + std::to_string(run.tried);
}

// The offset is rounded to the nearest millisecond, halves away from zero: division truncates
// towards zero, so 500 is added with the offset's own sign. An offset of -1500 becomes -2000 /
// 1000 = -2, shown as "спешат на 2 мс"; 499 becomes 999 / 1000 = 0, shown as agreement.
std::string RunReferenceText(const std::optional<RunReferenceFacts>& reference) {
    if (!reference) return "часы компьютера";
    // Positive offset: the reference is ahead, the computer's clock behind.
    const std::int64_t ms = (reference->offset + (reference->offset < 0 ? -500 : 500)) / 1000;
    // The bound is rounded up, never to nearest, so that the text does not promise more accuracy
    // than was measured: 1001 gives 2 ms, and 1 gives 1 ms.
    const std::int64_t bound = (reference->bound + 999) / 1000;
    std::string text = Cp1251ToUtf8(reference->servers) + " (" + std::to_string(reference->agreeing) + " из " +
                       std::to_string(reference->addresses) + "): часы компьютера ";
    if (ms == 0) text += "совпадают с эталоном";
    else text += std::string(ms > 0 ? "отстают на " : "спешат на ") + std::to_string(ms > 0 ? ms : -ms) + " мс";
    return text + " ± " + std::to_string(bound) + " мс";
}

std::string DateTimeText(std::int64_t epochSeconds) {
    return FormatLocalTime(static_cast<std::time_t>(epochSeconds), "%d.%m.%Y %H:%M:%S");
}

std::string OutcomeText(const BoardResult& result) {
    std::string text;
    switch (result.outcome) {
    case BoardOutcome::RtcWritten: text = "Время установлено"; break;
    case BoardOutcome::RtcNotWritten: text = "Время отправлено, RTC не записан"; break;
    case BoardOutcome::Checked: text = "Время получено"; break;
    case BoardOutcome::Unreachable: text = "Блок недоступен"; break;
    case BoardOutcome::TimeNotSent: text = "Не удалось отправить время"; break;
    case BoardOutcome::WrongBoardType: text = "Неверный тип платы"; break;
    case BoardOutcome::BadTimeValue: text = "Неверное значение времени"; break;
    case BoardOutcome::ReadingFailed: text = "Не удалось получить время"; break;
    case BoardOutcome::TimeSent: text = "Время отправлено"; break;
    case BoardOutcome::Measured: text = "Разница измерена"; break;
    case BoardOutcome::Stopped: text = "Опрос остановлен"; break;
    }
    // Status 0 stands for no HTTP answer to report, so the suffix is left off.
    if (result.httpStatus != 0) text += " (HTTP " + std::to_string(result.httpStatus) + ")";
    return text;
}

// Either step failing is enough: a board that was set but could not be checked afterwards counts
// as failed.
bool BoardFailed(const BoardRunRecord& board) {
    // A board a stop left untouched did not fail.
    const auto failed = [](const std::optional<BoardResult>& result) {
        // The list names the outcomes that are not failures, so RtcNotWritten and TimeSent count
        // as failed, and so will a new outcome until it is added here.
        return result && result->outcome != BoardOutcome::RtcWritten && result->outcome != BoardOutcome::Checked &&
               result->outcome != BoardOutcome::Measured && result->outcome != BoardOutcome::Stopped;
    };
    // A board kept without any outcome is one an unattended run never reached.
    return failed(board.sync) || failed(board.check) || (!board.sync && !board.check);
}

// A precise measurement is shown from its microseconds with its uncertainty, a plain check from
// whole seconds. Other outcomes give an empty text, as does a Measured result that carries no
// precise figure.
std::string DifferenceText(const std::optional<BoardResult>& check) {
    if (check && check->outcome == BoardOutcome::Measured && check->precise)
        return Cp1251ToUtf8(PreciseDifferenceText(check->precise->micros, check->precise->uncertaintyMicros));
    if (!check || check->outcome != BoardOutcome::Checked) return std::string();
    // Computer minus board: a positive difference means the board's clock is behind. Drift has the
    // opposite sense, a positive figure there being a clock that gains.
    const auto seconds = static_cast<std::int32_t>(check->computerTime - check->boardTime);
    return Cp1251ToUtf8(FormatTimeDifference(seconds));
}

namespace {

// `decimals` decimals and a decimal comma; "+" on request, and never a minus before a zero.
std::string Decimal(double value, bool withSign, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, withSign ? "%+.*f" : "%.*f", decimals, value);
    std::string result = text;
    // A small negative value can round to zero: -0.04 prints as "-0.0", which holds nothing but
    // these characters, and becomes "+0,0". This must run before the point is replaced, because
    // the search looks for a point and not a comma.
    if (result.find_first_not_of("-0.") == std::string::npos && result[0] == '-') result[0] = '+';
    for (char& c : result)
        if (c == '.') c = ',';
    return result;
}

}  // namespace

// Gives no unit, so callers add "с/сутки" themselves. Without a figure the text is empty.
std::string DriftText(const std::optional<Drift>& drift) {
    if (!drift) return std::string();
    // A figure from measurements below the second keeps its milliseconds.
    const int decimals = drift->precise ? 3 : 1;
    return Decimal(drift->perDay, true, decimals) + " ± " + Decimal(drift->uncertainty, false, decimals);
}

// The clock is called fast or slow only when the drift exceeds its own uncertainty; a drift equal
// to it is still within the error.
std::string DriftDescription(const std::optional<Drift>& drift) {
    if (!drift) return "уход часов: проверок после синхронизации пока мало для оценки";
    const char* sense = drift->perDay > drift->uncertainty    ? "спешат"
                        : drift->perDay < -drift->uncertainty ? "отстают"
                                                              : "в пределах погрешности";
    if (drift->precise) {
        // Milliseconds a day, and the same as a rate: parts per million of the time elapsed.
        const double ppm = drift->perDay / 86400.0 * 1e6;
        return "уход часов: " + Decimal(drift->perDay * 1000, true) + " ± " + Decimal(drift->uncertainty * 1000, false) +
               " мс/сутки (" + Decimal(ppm, true, 2) + " ppm; " + sense + "; по точным измерениям после синхронизации)";
    }
    return "уход часов: " + DriftText(drift) + " с/сутки (" + sense + "; по проверкам после синхронизации)";
}

namespace {

// Each reason a visit has, with its evidence.
std::vector<std::pair<std::string, std::string>> VisitReasons(const BoardVisit& visit) {
    std::vector<std::pair<std::string, std::string>> reasons;
    if (visit.Failing()) {
        std::string evidence = "последний " + DateTimeText(visit.lastFailureAt);
        if (visit.lastFailure) evidence += ": " + OutcomeText(*visit.lastFailure);
        reasons.emplace_back("сбой в последних запусках подряд: " + std::to_string(visit.failedRuns), evidence);
    }
    if (visit.clockResets > 0)
        reasons.emplace_back("сброс часов", "найден раз за 31 день: " + std::to_string(visit.clockResets) + ", последний " +
                                                DateTimeText(visit.lastResetAt) + ": на блоке " +
                                                DateTimeText(visit.lastResetBoardTime));
    if (visit.fastDrift) reasons.emplace_back("уход часов слишком быстрый", DriftText(visit.fastDrift) + " с/сутки");
    return reasons;
}

// Testing the text for emptiness is enough to place the separators, since no reason or evidence is
// ever an empty string.
std::string Joined(const std::vector<std::pair<std::string, std::string>>& reasons, bool evidence) {
    std::string text;
    for (const auto& reason : reasons) {
        if (!text.empty()) text += "; ";
        text += evidence ? reason.second : reason.first;
    }
    return text;
}

}  // namespace

std::string VisitReasonText(const BoardVisit& visit) {
    return Joined(VisitReasons(visit), false);
}

std::string VisitEvidenceText(const BoardVisit& visit) {
    return Joined(VisitReasons(visit), true);
}

// Empty when there is no run, or when it set every board it tried and ended with status zero or
// none. A run with nothing left unset but a nonzero status, such as 0 of 0, is reported as not
// carried out; otherwise the counts are given.
std::string LastUnattendedRunNotice(const std::optional<RunSummary>& run) {
    if (!run || (run->set >= run->tried && run->exitStatus.value_or(0) == 0)) return std::string();
    const std::string outcome = run->set >= run->tried
                                    ? " не выполнен"
                                    : ": синхронизировано " + std::to_string(run->set) + " из " +
                                          std::to_string(run->tried) + " узлов";
    return Cp1251("Автоматический запуск " + DateTimeText(run->started) + outcome +
                  ". Подробности: меню «Файл», «История запусков…»\n");
}

namespace {

// A field quoted when it holds the separator, a quotation mark or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// A text from the board list, which a spreadsheet must not evaluate.
std::string CsvText(const std::string& record) {
    const std::string text = Cp1251ToUtf8(record);
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) return "'" + text;
    return text;
}

void CsvLine(std::string& out, std::initializer_list<std::string> fields) {
    // A flag is needed because neither text could tell: `out` already holds the mark and earlier
    // lines, and an empty first field must still be followed by its separator.
    bool first = true;
    for (const std::string& field : fields) {
        if (!first) out += ';';
        out += CsvField(field);
        first = false;
    }
    out += "\r\n";
}

std::string Outcome(const std::optional<BoardResult>& result) {
    return result ? OutcomeText(*result) : std::string();
}

// A check that read the board's time, or measured it (its board time the nearest second).
bool ReadTheBoard(const BoardResult& check) {
    return check.outcome == BoardOutcome::Checked || check.outcome == BoardOutcome::Measured;
}

// A computer time of 0 means that no time was recorded and leaves the cell empty, instead of
// printing the start of 1970. The board's time is given only when the check really read it.
std::string TimeOf(const std::optional<BoardResult>& result, bool board) {
    if (!result || result->computerTime == 0) return std::string();
    if (board) return ReadTheBoard(*result) ? DateTimeText(result->boardTime) : std::string();
    return DateTimeText(result->computerTime);
}

// Signed whole seconds, computer minus board: 1000 against 1003 gives -3. The cell is left empty
// when the board was not read, since 0 would look like perfect agreement.
std::string DifferenceSeconds(const std::optional<BoardResult>& check) {
    if (!check || !ReadTheBoard(*check)) return std::string();
    return std::to_string(check->computerTime - check->boardTime);
}

// The UTF-8 byte order mark, by which spreadsheet programs such as Excel recognise the encoding;
// it has to be the very first bytes of the file.
const char* const kByteOrderMark = "\xEF\xBB\xBF";

// File systems take names of up to 255 bytes (Linux) or 255 UTF-16 units (Windows): a UTF-8
// name cut to this many bytes, at a character's start, fits both with room to spare.
constexpr std::size_t kFileNameBytes = 120;

std::string FileName(std::string name) {
    for (char& c : name) {
        // Works byte by byte, yet cannot damage a Cyrillic letter: in UTF-8 each byte of a
        // multibyte character is 0x80 or above, and the cast keeps such bytes from comparing as
        // negative.
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    if (name.size() > kFileNameBytes) {
        // `name[cut]` is the first byte to be dropped. While it is a continuation byte (10xxxxxx)
        // the cut would split a character, so it moves back: one Latin letter followed by two-byte
        // Cyrillic ones is cut at 119, not 120. The extension is added afterwards and so always
        // survives.
        std::size_t cut = kFileNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name + ".csv";
}

}  // namespace

std::string RunCsvFileName(const RunSummary& run) {
    std::string time = DateTimeText(run.started);
    // Done before FileName, which would turn the colons into underscores: 12:30:05 becomes
    // 12-30-05.
    for (char& c : time)
        if (c == ':') c = '-';
    return FileName("Запуск " + time);
}

std::string BoardCsvFileName(const BoardIdentity& board) {
    return FileName(Cp1251ToUtf8(board.name));
}

// A line summing up the run comes first, then the column titles, then one row per record in the
// order given. The cells are matched to the titles by position alone, so a column must be added or
// moved in both lists.
std::string RunCsv(const RunSummary& run, const std::vector<BoardRunRecord>& boards) {
    std::string csv = kByteOrderMark;
    CsvLine(csv, {RunKindText(run.kind), DateTimeText(run.started), RunResultText(run)});
    CsvLine(csv, {"Группа", "Узел", "Адрес", "Синхронизация", "Время отправки", "Проверка", "Время компьютера",
                  "Время на блоке", "Разница, с"});
    for (const BoardRunRecord& board : boards) {
        CsvLine(csv, {CsvText(board.group), CsvText(board.name), CsvText(board.ip), Outcome(board.sync),
                      TimeOf(board.sync, false), Outcome(board.check), TimeOf(board.check, false),
                      TimeOf(board.check, true), DifferenceSeconds(board.check)});
    }
    return csv;
}

// The board is named once in the first line, so the rows carry the run's start and kind instead.
// They keep the order of `history`.
std::string BoardCsv(const BoardIdentity& board, const std::vector<BoardHistoryEntry>& history) {
    std::string csv = kByteOrderMark;
    CsvLine(csv, {CsvText(board.group), CsvText(board.name), CsvText(board.ip)});
    CsvLine(csv, {"Начало запуска", "Вид запуска", "Синхронизация", "Время отправки", "Проверка", "Время компьютера",
                  "Время на блоке", "Разница, с"});
    for (const BoardHistoryEntry& entry : history) {
        CsvLine(csv, {DateTimeText(entry.runStarted), RunKindText(entry.kind), Outcome(entry.sync),
                      TimeOf(entry.sync, false), Outcome(entry.check), TimeOf(entry.check, false),
                      TimeOf(entry.check, true), DifferenceSeconds(entry.check)});
    }
    return csv;
}

// Has no summing-up line: the titles come first, and each board takes one row, with several
// reasons joined in a single cell. That cell then holds the separator and is quoted by CsvField.
std::string VisitsCsv(const std::vector<BoardVisit>& visits) {
    std::string csv = kByteOrderMark;
    CsvLine(csv, {"Группа", "Узел", "Адрес", "Причина", "Подробности"});
    for (const BoardVisit& visit : visits) {
        CsvLine(csv, {CsvText(visit.board.group), CsvText(visit.board.name), CsvText(visit.board.ip),
                      VisitReasonText(visit), VisitEvidenceText(visit)});
    }
    return csv;
}
