/*
 * Raises the open-file limit as far as allowed, then turns it into a connection count from 1 to
 * INT_MAX.
 */
#include "operations/connection_capacity.h"

#include <sys/resource.h>

#include <climits>

namespace {
// The program's own files, its display connection and the run's event-loop wake-up sockets.
constexpr rlim_t kFilesKeptFree = 64;
}  // namespace

int ConnectionCapacity() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return INT_MAX;
    // The subtraction below is unsigned and would wrap for a small limit: 1,024 gives 960
    // connections, 65 or less gives 1.
    if (limit.rlim_cur <= kFilesKeptFree + 1) return 1;
    const rlim_t connections = limit.rlim_cur - kFilesKeptFree;
    return connections > static_cast<rlim_t>(INT_MAX) ? INT_MAX : static_cast<int>(connections);
}
