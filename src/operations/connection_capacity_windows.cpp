#include "operations/connection_capacity.h"

#include <climits>

// Sockets are kernel handles here, not entries of the C runtime's table of open files, and a
// process has no limit on them short of memory.
int ConnectionCapacity() {
    return INT_MAX;
}
