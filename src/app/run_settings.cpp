#include "app/run_settings.h"

#include "operations/board_loop.h"
#include "operations/runs.h"
#include "reference/clock_sync_state.h"
#include "reference/ntp_client.h"
#include "schedule/scheduled_task.h"
#include "schedule/settings_file.h"

#include <string>
#include <utility>

static_assert(kParallelSettingLimit == kMaxParallel, "the setting's bound is the engine's");

int ParallelFromSettings(std::ostream& log) {
    const ParallelSetting setting = ReadParallel(SettingsFilePath(), kDefaultParallel);
    // Every pass of every run reads the setting: a value that cannot be used is told once, and
    // again only when it has changed.
    static std::string lastTold;
    if (!setting.problem.empty() && setting.problem != lastTold) log << setting.problem;
    lastTold = setting.problem;
    return setting.boards;
}

bool MeasureBeforeSyncFromSettings() {
    return ReadMeasureBeforeSync(SettingsFilePath());
}

VisitRules VisitRulesFromSettings(const std::string& settingsPath, std::optional<double> taskDays) {
    VisitRules rules;
    const VisitSettings read = ReadVisitSettings(settingsPath, VisitSettings{rules.driftTolerance, rules.driftRatePpm});
    rules.driftTolerance = read.driftTolerance;
    rules.driftRatePpm = read.driftRatePpm;
    if (taskDays) rules.intervalDays = *taskDays;
    return rules;
}

VisitRules VisitRulesOfThisUser() {
    std::optional<double> taskDays;
    if (const std::optional<TaskSchedule> task = RegisteredTaskSchedule()) taskDays = task->dayInterval;
    return VisitRulesFromSettings(SettingsFilePath(), taskDays);
}

MetricsTarget MetricsFromSettings() {
    MetricsTarget target;
    target.path = ReadMetricsFile(SettingsFilePath());
    // The task is asked only when there is a file to write.
    if (!target.path.empty()) target.visits = VisitRulesOfThisUser();
    target.perBoard = ReadMetricsPerBoard(SettingsFilePath());
    return target;
}

NtpServerList NtpServersFromSettings() {
    return ParseNtpServers(ReadNtpServers(SettingsFilePath()));
}

std::shared_ptr<RunReference> ProgramRunReference(RunReference::AskComputerClock ask) {
    return std::make_shared<RunReference>(NtpServersFromSettings, ProgramNtpClient(), std::move(ask),
                                          UnsynchronisedClockNote);
}
