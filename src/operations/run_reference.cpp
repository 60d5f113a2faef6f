#include "operations/run_reference.h"

#include "store/cp1251.h"

#include <utility>

Micros ReferenceClock::Now() const {
    return reference_.Now(Steady());
}

RunReference::RunReference(Servers servers, NtpClient& client, AskComputerClock ask, ComputerClockNote note)
    : servers_(std::move(servers)), client_(client), ask_(std::move(ask)), note_(std::move(note)) {}

bool RunReference::Establish(RunKind kind, std::ostream& log) {
    const NtpServerList servers = servers_();
    for (const std::string& entry : servers.unusable)
        log << Cp1251("Сервер времени «") << entry << Cp1251("» в настройках не понят и не опрашивается") << "\n";
    reference_ = MeasureReference(client_, servers);
    useReference_ = reference_.state == ReferenceState::Established || reference_.state == ReferenceState::LeapSecond;
    if (reference_.state == ReferenceState::ComputerClock) {
        // Without servers the runs are as they always were; only a clock the platform knows to be
        // unsynchronised is worth a line.
        const std::string note = note_ ? note_() : std::string();
        if (!note.empty()) log << note << "\n";
        return true;
    }
    log << ServerNoteLines(reference_) << ReferenceLine(reference_) << "\n";
    const bool reading = kind == RunKind::Check || kind == RunKind::PreciseCheck;
    if (reference_.Trusted()) return true;
    if (reading) {
        // A check compares against the reference it has, and the log says which.
        if (!useReference_) log << Cp1251("Сравнение с часами компьютера") << "\n";
        return true;
    }
    const std::string problem = ReferenceProblem(reference_);
    if (kind == RunKind::Sync && ask_ && ask_(problem)) {
        // A person decided: the boards get the computer's clock.
        useReference_ = false;
        log << Cp1251("Узлы устанавливаются по часам компьютера по решению пользователя") << "\n";
        return true;
    }
    log << Cp1251("Узлы не устанавливаются: ") << problem << "\n";
    return false;
}

const RunClock& RunReference::Clock() const {
    if (useReference_) return clock_;
    return ComputerClock();
}

std::optional<RunReferenceFacts> RunReference::Facts() const {
    if (!useReference_) return std::nullopt;
    RunReferenceFacts facts;
    for (const ServerResult& server : reference_.servers) {
        if (!server.trueChimer) continue;
        if (!facts.servers.empty()) facts.servers += ' ';
        facts.servers += server.address;
    }
    facts.agreeing = reference_.agreeing;
    facts.addresses = reference_.addresses;
    facts.offset = reference_.offset;
    facts.bound = reference_.bound;
    return facts;
}
