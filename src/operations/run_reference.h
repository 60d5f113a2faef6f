#pragma once
// A run's reference: measured once as the run starts, its line written before the boards (with
// servers configured; without them, only a note when the computer's clock is known to be
// unsynchronised), and the clock every pass of the run reads. With servers configured but no trustworthy reference,
// boards are not set unattended, and the window asks before it sets them to the computer's clock.

#include "history/run_record.h"
#include "operations/run_clock.h"
#include "reference/reference.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

class RunReference;

// The computer's clock plus the reference's offset, run on from the steady clock: a step of the
// computer's clock during the run changes nothing of what boards are set to. As it is read, a
// step is found and a reference grown old is measured again (RunReference).
class ReferenceClock : public RunClock {
public:
    explicit ReferenceClock(RunReference& owner) : owner_(owner) {}
    Micros Now() const override;

private:
    RunReference& owner_;
};

class RunReference {
public:
    // The servers as the settings name them, read as a run starts.
    using Servers = std::function<NtpServerList()>;
    // Asks whether boards may be set to the computer's clock, `problem` (Windows-1251) saying why
    // there is no reference; null: nobody to ask (the unattended run), the answer is no.
    using AskComputerClock = std::function<bool(const std::string& problem)>;
    // A line when the computer's clock itself says it is not synchronised (Windows-1251, without
    // its line end), or empty; null: nothing to say.
    using ComputerClockNote = std::function<std::string()>;

    // The computer's clock as the reference reads it to find a step; tests pass one that steps.
    using ComputerClockReading = std::function<Micros()>;

    // A run longer than this has its reference measured again, aside, while its passes go on.
    static constexpr std::chrono::minutes kMeasureAgainAfter{5};
    // The computer's clock moved this much more or less than the steady clock: it was stepped
    // (NTP steps a clock beyond 128 ms and slews it below).
    static constexpr Micros kClockStep = 128 * 1000;

    RunReference(Servers servers, NtpClient& client, AskComputerClock ask, ComputerClockNote note = nullptr,
                 ComputerClockReading computerClock = nullptr);
    ~RunReference();
    RunReference(const RunReference&) = delete;
    RunReference& operator=(const RunReference&) = delete;

    // Measures the reference and writes its lines to `log`. Returns whether the run goes on: a
    // check always does (against the computer's clock when there is no reference, and says so);
    // a synchronisation only with a trusted reference, or by hand when the window's question is
    // answered yes.
    bool Establish(RunKind kind, std::ostream& log);

    // The clock the run's passes read: the reference's, or the computer's when there is none.
    const RunClock& Clock() const;
    // The reference as measured last.
    Reference Current() const;
    // What the history keeps of the reference the run used; empty when it used the computer's clock.
    std::optional<RunReferenceFacts> Facts() const;
    // Writes to `log` what became of the reference while the run's passes read it (a step of the
    // computer's clock, a measurement again), after the measurement under way, if any, is done.
    void WriteChanges(std::ostream& log);

private:
    friend class ReferenceClock;
    // The reference now; finds a step of the computer's clock and starts a measurement again when
    // one is due.
    Micros Now(std::chrono::steady_clock::time_point steadyNow);
    // With mutex_ held.
    void MeasureAgain(std::chrono::steady_clock::time_point steadyNow);
    void JoinMeasurement();

    Servers servers_;
    NtpClient& client_;
    AskComputerClock ask_;
    ComputerClockNote note_;
    ComputerClockReading computerClock_;
    NtpServerList measured_;  // the servers the run measures
    mutable std::mutex mutex_;
    Reference reference_;
    ReferenceClock clock_{*this};
    bool useReference_ = false;
    std::chrono::steady_clock::time_point nextMeasurement_;
    std::thread measurement_;
    bool measuring_ = false;
    std::string changes_;  // lines for the log, Windows-1251
};
