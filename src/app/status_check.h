#pragma once
// "horolan --status": the monitoring check, run before the toolkit starts, without a window or
// a display and without any board contacted.

#include "history/monitor_status.h"

#include <cstdint>

// The check for the command line (which holds "--status") at `now`, epoch seconds.
StatusReport RunStatusCheck(int argc, const char* const* argv, std::int64_t now);
