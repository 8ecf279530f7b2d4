#include "platform/os/OpenFileLimit.h"

#include <QFile>
#include <sys/resource.h>

namespace platform::os {

namespace {

// The most descriptors the kernel gives one process, whatever its limits say.
rlim_t KernelMaximum() {
    QFile file(QStringLiteral("/proc/sys/fs/nr_open"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    const qulonglong value = file.readAll().trimmed().toULongLong(&ok);
    return ok ? static_cast<rlim_t>(value) : 0;
}

}  // namespace

long OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur == RLIM_INFINITY) {
        const rlim_t maximum = KernelMaximum();
        return maximum > 0 ? static_cast<long>(maximum) : 1048576;
    }
    return static_cast<long>(limit.rlim_cur);
}

long RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        // An unlimited hard limit cannot be the soft one: the kernel's maximum is.
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
            raised.rlim_cur = KernelMaximum();
            if (raised.rlim_cur > limit.rlim_cur) ::setrlimit(RLIMIT_NOFILE, &raised);
        }
    }
    return OpenFileLimit();
}

}  // namespace platform::os
