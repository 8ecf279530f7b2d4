/*
 * Reads and raises this process's soft limit on open descriptors through getrlimit and setrlimit.
 */
#include "platform/os/OpenFileLimit.h"

#include <sys/resource.h>

namespace platform::os {

long OpenFileLimit() {
    rlimit limit{};
    // A failed query reports 1024, the soft limit desktops often start programs with.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return static_cast<long>(limit.rlim_cur);
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace platform::os
