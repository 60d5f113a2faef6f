#include "operations/fine_sleeps.h"

// Sleeps wake on time here already (high-resolution timers).
FineSleeps::FineSleeps() = default;
FineSleeps::~FineSleeps() = default;
