/*
 * Makes a run's parts from one Settings value: the problem line for the log, the visit rules, the
 * metrics target and the time reference. Optional visit values that are absent leave the defaults
 * of VisitRules in place.
 */
#include "app/run_settings.h"

#include "reference/clock_sync_state.h"
#include "reference/ntp_client.h"
#include "reference/server_list.h"
#include "schedule/scheduled_task.h"

#include <string>
#include <utility>

// An empty problem is remembered too, so one that goes away and comes back is told again: A, A,
// none, A logs A twice.
void SettingsProblemLog::Tell(const Settings& settings, std::ostream& log) {
    if (!settings.parallelProblem.empty() && settings.parallelProblem != lastTold_) log << settings.parallelProblem;
    lastTold_ = settings.parallelProblem;
}

VisitRules VisitRulesOf(const Settings& settings, std::optional<double> taskDays) {
    VisitRules rules;
    if (settings.visitDriftTolerance) rules.driftTolerance = *settings.visitDriftTolerance;
    if (settings.visitDriftRatePpm) rules.driftRatePpm = *settings.visitDriftRatePpm;
    if (taskDays) rules.intervalDays = *taskDays;
    return rules;
}

VisitRules VisitRulesOfThisUser(const Settings& settings) {
    std::optional<double> taskDays;
    // Without a registered task taskDays stays empty and the default interval holds.
    if (const std::optional<TaskSchedule> task = RegisteredTaskSchedule()) taskDays = task->dayInterval;
    return VisitRulesOf(settings, taskDays);
}

MetricsTarget MetricsOf(const Settings& settings) {
    MetricsTarget target;
    target.path = settings.metricsFile;
    // The task is asked only when there is a file to write.
    if (!target.path.empty()) target.visits = VisitRulesOfThisUser(settings);
    target.perBoard = settings.metricsPerBoard;
    return target;
}

std::shared_ptr<RunReference> ProgramRunReference(const Settings& settings, RunReference::AskComputerClock ask) {
    // The lambda owns a copy of the server text, so the reference may outlive `settings`.
    return std::make_shared<RunReference>([servers = settings.ntpServers] { return ParseNtpServers(servers); },
                                          ProgramNtpClient(), std::move(ask), UnsynchronisedClockNote);
}
