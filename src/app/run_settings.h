#pragma once
// What the runs take from the settings file: the window and the unattended run read it as each
// run starts, into one Settings value, and make the run's parts from it.

#include "history/board_visits.h"
#include "operations/run_metrics.h"
#include "operations/run_reference.h"
#include "settings/settings.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>

// Says the settings' problems in a run's log: a value that cannot be used is said once, and
// again only when it has changed, however many runs and passes read it.
class SettingsProblemLog {
public:
    void Tell(const Settings& settings, std::ostream& log);

private:
    std::string lastTold_;
};

// The rules of the boards that need a visit: the settings' over the defaults, the daily task's
// interval when `taskDays` gives it.
VisitRules VisitRulesOf(const Settings& settings, std::optional<double> taskDays);

// The visit rules of this user: the settings', the registered daily task's interval.
VisitRules VisitRulesOfThisUser(const Settings& settings);

// The metrics file the runs rewrite ("MetricsFile="), with the visit rules of this user's
// settings and daily task; an empty path when the settings name none.
MetricsTarget MetricsOf(const Settings& settings);

// A run's reference for the program: the settings' servers, the program's NTP client, and,
// without servers, the platform's note on the computer's clock. `ask` as for RunReference (null
// for the unattended run).
std::shared_ptr<RunReference> ProgramRunReference(const Settings& settings, RunReference::AskComputerClock ask);
