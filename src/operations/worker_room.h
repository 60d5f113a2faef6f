#pragma once

// How many run workers the process can hold open at once. Each holds its board's connection
// and its HTTP client's own pair of wake-up sockets; on Linux they count against the process's
// open-file limit, whose soft value (1,024 on most desktops) is first raised to the hard one.
int WorkersTheOpenFileLimitAllows();
