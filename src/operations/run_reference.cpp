#include "operations/run_reference.h"

#include "store/cp1251.h"

#include <cstdlib>
#include <utility>

Micros ReferenceClock::Now() const {
    return owner_.Now(Steady());
}

RunReference::RunReference(Servers servers, NtpClient& client, AskComputerClock ask, ComputerClockNote note,
                           ComputerClockReading computerClock)
    : servers_(std::move(servers)),
      client_(client),
      ask_(std::move(ask)),
      note_(std::move(note)),
      computerClock_(computerClock ? std::move(computerClock)
                                   : ComputerClockReading([] { return MicrosOf(std::chrono::system_clock::now()); })) {}

RunReference::~RunReference() {
    JoinMeasurement();
}

bool RunReference::Establish(RunKind kind, std::ostream& log) {
    JoinMeasurement();
    const NtpServerList servers = servers_();
    for (const std::string& entry : servers.unusable)
        log << Cp1251("Сервер времени «") << entry << Cp1251("» в настройках не понят и не опрашивается") << "\n";
    {
        const Reference measured = MeasureReference(client_, servers);
        const std::lock_guard<std::mutex> lock(mutex_);
        measured_ = servers;
        reference_ = measured;
        changes_.clear();
        nextMeasurement_ = reference_.steadyAt + kMeasureAgainAfter;
    }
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

Micros RunReference::Now(std::chrono::steady_clock::time_point steadyNow) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!measuring_) {
        // The reference runs on from the steady clock whatever the computer's clock does; a step
        // of that clock moves the anchor with it, so that it is told once, and the reference is
        // measured again against the clock as it now is.
        const Micros expected =
            reference_.computerAt + std::chrono::duration_cast<std::chrono::microseconds>(steadyNow - reference_.steadyAt).count();
        const Micros step = computerClock_() - expected;
        if (std::llabs(step) > kClockStep) {
            reference_.computerAt += step;
            reference_.offset -= step;
            changes_ += Cp1251("Часы компьютера переведены во время запуска на ") + (step > 0 ? "+" : "-") +
                        std::to_string((std::llabs(step) + 500) / 1000) + Cp1251(" мс; узлы по-прежнему получают время эталона") + "\n";
            MeasureAgain(steadyNow);
        } else if (steadyNow >= nextMeasurement_) {
            MeasureAgain(steadyNow);
        }
    }
    return reference_.Now(steadyNow);
}

void RunReference::MeasureAgain(std::chrono::steady_clock::time_point steadyNow) {
    // The last measurement's thread has ended its work: measuring_ was cleared as its last step.
    if (measurement_.joinable()) measurement_.join();
    measuring_ = true;
    nextMeasurement_ = steadyNow + kMeasureAgainAfter;
    measurement_ = std::thread([this] {
        Reference fresh = MeasureReference(client_, measured_, true);
        // Anchored to the computer's clock as this reference reads it.
        const Micros shift = computerClock_() - MicrosOf(std::chrono::system_clock::now());
        fresh.computerAt += shift;
        fresh.offset -= shift;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (fresh.state == ReferenceState::Established) {
            reference_ = fresh;
            // The run's line without its "Эталон: ".
            const std::string line = ReferenceLine(fresh);
            changes_ += Cp1251("Эталон измерен заново: ") + line.substr(line.find(' ') + 1) + "\n";
        } else {
            changes_ += Cp1251("Эталон не измерен заново (") + ReferenceProblem(fresh) +
                        Cp1251("); узлы получают время прежнего эталона") + "\n";
        }
        measuring_ = false;
    });
}

void RunReference::JoinMeasurement() {
    if (measurement_.joinable()) measurement_.join();
}

void RunReference::WriteChanges(std::ostream& log) {
    JoinMeasurement();
    const std::lock_guard<std::mutex> lock(mutex_);
    log << changes_;
    changes_.clear();
}

Reference RunReference::Current() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reference_;
}

const RunClock& RunReference::Clock() const {
    if (useReference_) return clock_;
    return ComputerClock();
}

std::optional<RunReferenceFacts> RunReference::Facts() const {
    if (!useReference_) return std::nullopt;
    const std::lock_guard<std::mutex> lock(mutex_);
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
