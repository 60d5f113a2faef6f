#include "operations/worker_room.h"

#include <climits>

// Sockets are kernel handles here, not entries of the C runtime's table of open files, and a
// process has no limit on them short of memory.
int WorkersTheOpenFileLimitAllows() {
    return INT_MAX;
}
