/*
 * Measures the time servers, settles on one reference time and puts the outcome into words in
 * Windows-1251. MeasureReference passes the usable results to SelectReference, marks in the
 * servers' list which of them counted, and derives the state from the combined offset and the leap
 * announcements. The text functions read only that finished Reference or one of its results, so
 * they belong after the measurement. Later times come from the anchor, the pair of clock readings
 * stored with the offset.
 */
#include "reference/reference.h"

#include "reference/time_selection.h"
#include "store/cp1251.h"

#include <cstdlib>

namespace {

// Within the minute around a leap second at the end of a UTC day, a board set would be a second
// off on one side or the other of it.
bool NearEndOfUtcDay(Micros time) {
    constexpr Micros kDay = 86400 * kMicrosPerSecond;
    // The remainder of a negative time is negative in C++, so a day is added before the second
    // remainder: 10 s before the epoch gives 86390 s into the day, which counts as near its end.
    const Micros intoDay = ((time % kDay) + kDay) % kDay;
    return intoDay < 30 * kMicrosPerSecond || kDay - intoDay < 30 * kMicrosPerSecond;
}

std::string Milliseconds(Micros micros) { return std::to_string(RoundedToWhole(micros, kMicrosPerMillisecond)); }
// Rounds up, so that the printed bound is never tighter than the real one: 2001 microseconds reads
// as 3 ms, 2000 as 2 ms.
std::string BoundMilliseconds(Micros micros) { return std::to_string((micros + 999) / 1000); }

}  // namespace

Micros Reference::Now(std::chrono::steady_clock::time_point steadyNow) const {
    return computerAt + offset + std::chrono::duration_cast<std::chrono::microseconds>(steadyNow - steadyAt).count();
}

Reference MeasureReference(NtpClient& client, const NtpServerList& servers, bool askAgain) {
    Reference reference;
    // Entries that are all unusable do not count as "none configured": the run goes on and,
    // without a usable result, ends as Missing instead of quietly taking the computer's clock.
    if (servers.servers.empty() && servers.unusable.empty()) {
        reference.steadyAt = std::chrono::steady_clock::now();
        reference.computerAt = MicrosOf(std::chrono::system_clock::now());
        return reference;
    }
    reference.servers = client.Measure(servers.servers, askAgain);
    // Both clocks are read back to back once the exchanges are over; time passing between the two
    // readings would shift every later result of Now by as much.
    reference.steadyAt = std::chrono::steady_clock::now();
    reference.computerAt = MicrosOf(std::chrono::system_clock::now());
    reference.addresses = static_cast<int>(reference.servers.size());
    std::vector<ServerOffset> usable;
    // Maps a position in `usable` back to its place in reference.servers: with servers 0 and 2
    // usable it holds {0, 2}, so trueChimers[1] belongs to server 2.
    std::vector<std::size_t> usableIndex;
    for (std::size_t i = 0; i < reference.servers.size(); ++i) {
        const ServerResult& result = reference.servers[i];
        if (!result.Usable()) continue;
        usable.push_back({result.offset, result.bound});
        usableIndex.push_back(i);
    }
    const Selection selection = SelectReference(usable);
    // Stored before the verdict is looked at, because ReferenceProblem reports the count for a
    // failed agreement too. The majority is taken among usable results only: 2 agreeing of 3
    // usable are enough even when 5 addresses were asked.
    reference.agreeing = selection.agreeing;
    if (selection.verdict != SelectionVerdict::Agreed) {
        reference.state = ReferenceState::Missing;
        return reference;
    }
    for (std::size_t k = 0; k < usable.size(); ++k) {
        ServerResult& result = reference.servers[usableIndex[k]];
        result.trueChimer = selection.trueChimers[k];
        // One true-chimer's announcement is enough, and a server outvoted on the time has no say
        // here. Should true-chimers announce different values, the last in the list stays.
        if (result.trueChimer && (result.leap == 1 || result.leap == 2)) reference.leap = result.leap;
    }
    reference.offset = selection.offset;
    reference.bound = selection.bound;
    // Distance is tested first, so TooFar wins over a leap second; exactly 1000 s still passes.
    // Offset and bound are already stored, which lets the message tell how far off the clock is.
    // The leap test uses the corrected time, and the state holds for the moment of measurement
    // only.
    if (std::llabs(reference.offset) > kPanicThreshold)
        reference.state = ReferenceState::TooFar;
    else if (reference.leap != 0 && NearEndOfUtcDay(reference.computerAt + reference.offset))
        reference.state = ReferenceState::LeapSecond;
    else
        reference.state = ReferenceState::Established;
    return reference;
}

std::string OffsetText(Micros offset, Micros bound) {
    return (offset >= 0 ? "+" : "") + Milliseconds(offset) + Cp1251(" мс ± ") + BoundMilliseconds(bound) + Cp1251(" мс");
}

std::string ReferenceLine(const Reference& reference) {
    const std::string servers = std::to_string(reference.agreeing) + Cp1251(" из ") +
                                std::to_string(reference.addresses) + Cp1251(" серверов");
    switch (reference.state) {
    case ReferenceState::ComputerClock: return Cp1251("Эталон: часы компьютера (серверы времени не заданы)");
    case ReferenceState::Established:
    case ReferenceState::LeapSecond: {
        // Positive offset: the reference is ahead, the computer's clock behind.
        const Micros ms = RoundedToWhole(reference.offset, kMicrosPerMillisecond);
        std::string line = Cp1251("Эталон: ") + servers + Cp1251("; часы компьютера ");
        // Decided on the rounded value, so a difference that rounds to nothing is not reported as
        // 0 ms ahead or behind.
        if (ms == 0)
            line += Cp1251("совпадают с эталоном");
        else
            line += Cp1251(ms > 0 ? "отстают на " : "спешат на ") + std::to_string(std::llabs(ms)) + Cp1251(" мс");
        return line + Cp1251(" ± ") + BoundMilliseconds(reference.bound) + Cp1251(" мс");
    }
    case ReferenceState::Missing:
    case ReferenceState::TooFar: return Cp1251("Эталон не установлен: ") + ReferenceProblem(reference);
    }
    // Reached only by a value outside the enumeration, since each state returns above.
    return std::string();
}

std::string ReferenceProblem(const Reference& reference) {
    switch (reference.state) {
    case ReferenceState::Missing: {
        int answered = 0;
        // Counts the same results MeasureReference handed to the selection. Zero tells "nobody
        // answered" from "they disagree", as both are stored as Missing; with 4 usable and 2
        // agreeing the text says 2 of 4.
        for (const ServerResult& result : reference.servers) answered += result.Usable() ? 1 : 0;
        if (answered == 0)
            return Cp1251("ни один из ") + std::to_string(reference.addresses) +
                   Cp1251(" серверов времени не дал пригодного ответа");
        return Cp1251("серверы времени не согласны между собой (согласны ") + std::to_string(reference.agreeing) +
               Cp1251(" из ") + std::to_string(answered) + Cp1251(" ответивших)");
    }
    case ReferenceState::TooFar:
        return Cp1251("часы компьютера расходятся с серверами времени на ") +
               std::to_string(std::llabs(reference.offset) / kMicrosPerSecond) + Cp1251(" с, больше допустимых ") +
               std::to_string(kPanicThreshold / kMicrosPerSecond) + Cp1251(" с");
    case ReferenceState::LeapSecond: return Cp1251("идёт минута вокруг дополнительной секунды");
    // The two states Trusted() accepts leave nothing to explain, hence the empty text.
    case ReferenceState::ComputerClock:
    case ReferenceState::Established: break;
    }
    return std::string();
}

std::string ServerVerdictText(const ServerResult& result, bool selected) {
    if (result.Usable()) {
        std::string text = result.verdict == ServerVerdict::Answered
                               ? Cp1251("ответил")
                               : Cp1251("прежний ответ, ") + std::to_string(result.age / kMicrosPerSecond) + Cp1251(" с назад");
        // The true-chimer mark is set only after an agreement, so without `selected` a false mark
        // must not be read as an outvoted server.
        if (selected) text += result.trueChimer ? Cp1251("; учтён") : Cp1251("; отброшен: не согласен с большинством");
        return text;
    }
    switch (result.verdict) {
    // An answer that is not usable despite these verdicts is explained by its rejection below,
    // just like a rejected one.
    case ServerVerdict::Answered:
    case ServerVerdict::Kept: break;
    case ServerVerdict::Silent: return Cp1251("не ответил");
    case ServerVerdict::BackingOff: return Cp1251("просит реже обращаться (RATE): временно не опрашивается");
    case ServerVerdict::Refused: return Cp1251("отказал в обслуживании") + (result.kissCode.empty() ? std::string() : " (" + result.kissCode + ")") + Cp1251(": больше не опрашивается");
    case ServerVerdict::TooSoon: return Cp1251("опрошен менее 2 с назад");
    case ServerVerdict::Unresolved: return Cp1251("имя не разрешено");
    case ServerVerdict::Rejected: break;
    }
    switch (result.rejection) {
    case NtpRejection::Malformed: return Cp1251("ответ не по протоколу");
    case NtpRejection::WrongOrigin: return Cp1251("ответ не на наш запрос");
    case NtpRejection::Kiss: return Cp1251("код отказа ") + result.kissCode;
    case NtpRejection::Unsynchronised: return Cp1251("сам не синхронизирован");
    case NtpRejection::BadStratum: return Cp1251("слой ") + std::to_string(result.stratum) + Cp1251(": не синхронизирован");
    case NtpRejection::ZeroTime: return Cp1251("нулевое время в ответе");
    case NtpRejection::None: break;
    }
    return std::string();
}

std::string ServerNoteLines(const Reference& reference) {
    std::string lines;
    for (const ServerResult& result : reference.servers) {
        const bool worthANote = result.verdict == ServerVerdict::Refused || result.verdict == ServerVerdict::BackingOff;
        if (worthANote) lines += Cp1251("Сервер времени ") + result.name + ": " + ServerVerdictText(result, false) + "\n";
    }
    // The leap value is filled only from an agreed selection, but whatever the time of day, so
    // this note can appear long before the state becomes LeapSecond.
    if (reference.leap != 0)
        lines += Cp1251("Серверы времени объявили дополнительную секунду в конце суток: в минуту вокруг неё узлы не устанавливаются\n");
    return lines;
}
