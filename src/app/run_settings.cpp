#include "app/run_settings.h"

#include "operations/board_loop.h"
#include "operations/runs.h"
#include "schedule/settings_file.h"

#include <string>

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
