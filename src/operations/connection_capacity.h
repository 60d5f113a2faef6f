#pragma once

// How many board connections the process can have open at once. Each counts against the
// process's open-file limit on Linux, whose soft value (1,024 on most desktops) is first raised
// to the hard one.
int ConnectionCapacity();
