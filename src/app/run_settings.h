#pragma once
// What the runs take from the settings file: the program reads it for every pass of a run, in
// the window and in the unattended run alike.

#include "operations/run_metrics.h"
#include "operations/run_reference.h"
#include "reference/server_list.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>

// The number of boards to talk to at once: the line "Parallel=" of the settings file,
// kDefaultParallel when it does not say. A value that cannot be used is said in `log` (once
// while it stays the same).
int ParallelFromSettings(std::ostream& log);

// Whether the unattended run measures its boards precisely before it sets them.
bool MeasureBeforeSyncFromSettings();

// The rules of the boards that need a visit: the settings file's at `settingsPath` over the
// defaults, the daily task's interval when `taskDays` gives it.
VisitRules VisitRulesFromSettings(const std::string& settingsPath, std::optional<double> taskDays);

// The visit rules of this user: the settings file's, the registered daily task's interval.
VisitRules VisitRulesOfThisUser();

// The metrics file the runs rewrite ("MetricsFile="), with the visit rules of this user's
// settings and daily task; an empty path when the settings name none.
MetricsTarget MetricsFromSettings();
// The site's NTP servers: the line "NtpServers=" of the settings file.
NtpServerList NtpServersFromSettings();

// A run's reference for the program: the servers read from the settings as the run starts, the
// program's NTP client, and, without servers, the platform's note on the computer's clock.
// `ask` as for RunReference (null for the unattended run).
std::shared_ptr<RunReference> ProgramRunReference(RunReference::AskComputerClock ask);
