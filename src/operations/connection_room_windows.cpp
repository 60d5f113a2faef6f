#include "operations/connection_room.h"

#include <climits>

// Sockets are kernel handles here, not entries of the C runtime's table of open files, and a
// process has no limit on them short of memory.
int ConnectionsTheOpenFileLimitAllows() {
    return INT_MAX;
}
