#include "tests/support/ProcessResources.h"

#include <QDir>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tests {

namespace {

void SetSoftLimit(long soft) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(soft);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int Threads() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

OpenFileLimit::OpenFileLimit(long soft) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    m_previous = static_cast<long>(limit.rlim_cur);
    SetSoftLimit(soft);
}

OpenFileLimit::~OpenFileLimit() { SetSoftLimit(m_previous); }

DescriptorsUsedUp::DescriptorsUsedUp() {
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_taken.push_back(fd);
}

void DescriptorsUsedUp::Release() {
    for (int fd : m_taken) ::close(fd);
    m_taken.clear();
}

}  // namespace tests
