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
#include <optional>
#include <ostream>
#include <string>

// The computer's clock plus the reference's offset, run on from the steady clock: a step of the
// computer's clock during the run changes nothing of what boards are set to.
class ReferenceClock : public RunClock {
public:
    explicit ReferenceClock(const Reference& reference) : reference_(reference) {}
    Micros Now() const override;

private:
    const Reference& reference_;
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

    RunReference(Servers servers, NtpClient& client, AskComputerClock ask, ComputerClockNote note = nullptr);

    // Measures the reference and writes its lines to `log`. Returns whether the run goes on: a
    // check always does (against the computer's clock when there is no reference, and says so);
    // a synchronisation only with a trusted reference, or by hand when the window's question is
    // answered yes.
    bool Establish(RunKind kind, std::ostream& log);

    // The clock the run's passes read: the reference's, or the computer's when there is none.
    const RunClock& Clock() const;
    const Reference& Current() const { return reference_; }
    // What the history keeps of the reference the run used; empty when it used the computer's clock.
    std::optional<RunReferenceFacts> Facts() const;

private:
    Servers servers_;
    NtpClient& client_;
    AskComputerClock ask_;
    ComputerClockNote note_;
    Reference reference_;
    ReferenceClock clock_{reference_};
    bool useReference_ = false;
};
