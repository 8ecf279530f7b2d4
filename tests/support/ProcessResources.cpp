/*
 * Measures the test process through /proc and POSIX calls: open descriptors, thread count, CPU
 * time, fields of /proc/self/status, and per-thread scheduler time through ThreadActivity. Two
 * types change resources for a scope. SoftLimit lowers a soft rlimit and puts the earlier value
 * back on destruction. DescriptorsUsedUp opens /dev/null until open fails and holds those
 * descriptors until Release closes them.
 */
#include "tests/support/ProcessResources.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace tests {

namespace {

// The current limits are read first, so only the soft value changes and the hard limit stays as it
// was.
void SetSoftLimit(int resource, rlim_t soft) {
    rlimit limit{};
    ::getrlimit(resource, &limit);
    limit.rlim_cur = soft;
    ::setrlimit(resource, &limit);
}

}  // namespace

int OpenDescriptorCount(qint64 pid) {
    // A pid of 0 means the calling process; the fd folder holds one entry per open descriptor.
    const QString folder = pid == 0 ? QStringLiteral("/proc/self/fd") : QStringLiteral("/proc/%1/fd").arg(pid);
    const auto count = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    // No entry at all: the listing itself found no descriptor left to open.
    return count > 0 ? int(count) : std::numeric_limits<int>::max() / 2;
}

int Threads() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Adds nanoseconds as a fraction, e.g. 2 s and 500000000 ns give 2.5.
    return t.tv_sec + t.tv_nsec / 1e9;
}

namespace {

qint64 MonotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// Opens each other thread's schedstat file once and keeps it open for later rereads with pread.
// The constructing thread itself is left out.
ThreadActivity::ThreadActivity() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QString self = QString::number(::gettid());
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (id == self) continue;
        const int fd = ::open(QFile::encodeName(tasks.filePath(id) + QStringLiteral("/schedstat")).constData(),
                              O_RDONLY | O_CLOEXEC);
        if (fd >= 0) m_files.push_back(fd);  // not when the thread has ended meanwhile
    }
    Restart();
}

ThreadActivity::~ThreadActivity() {
    for (int fd : m_files) ::close(fd);
}

void ThreadActivity::Restart() {
    m_startRunnableNs = RunnableNs();
    m_startNs = MonotonicNs();
}

// Per watched thread: time on a processor plus time waiting for one, the first two fields.
std::vector<qint64> ThreadActivity::RunnableNs() const {
    std::vector<qint64> runnable;
    for (int fd : m_files) {
        char text[128] = {};
        // Reading at offset 0 gives fresh values from the same open file; a failed read leaves no
        // fields, which count as 0.
        const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        const QList<QByteArray> fields = QByteArray(text, got > 0 ? got : 0).simplified().split(' ');
        runnable.push_back(fields.value(0).toLongLong() + fields.value(1).toLongLong());
    }
    return runnable;
}

double ThreadActivity::BusiestShare() const {
    // At least 1 ns, so the share never divides by zero.
    const qint64 elapsedNs = std::max<qint64>(1, MonotonicNs() - m_startNs);
    const std::vector<qint64> now = RunnableNs();
    qint64 busiestNs = 0;
    // Entries are paired by index with the values from Restart, which holds because m_files is
    // filled only in the constructor. Example: 0.3 s of extra runnable time over 1 s elapsed gives
    // 0.3.
    for (size_t i = 0; i < now.size(); ++i) busiestNs = std::max(busiestNs, now[i] - m_startRunnableNs[i]);
    return double(busiestNs) / double(elapsedNs);
}

qint64 ProcessStatusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray name(field);
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmSize:   123456 kB" yields 123456. The result is -1 when the file or
        // the field is missing.
        if (line.startsWith(name)) return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A missing field (-1) becomes 0, and KiB times 1024 gives bytes.
rlim_t AddressSpaceInUse() { return rlim_t(std::max<qint64>(0, ProcessStatusKiB("VmSize:"))) * 1024; }

SoftLimit::SoftLimit(int resource, rlim_t soft) : m_resource(resource) {
    rlimit limit{};
    ::getrlimit(resource, &limit);
    // The earlier soft value is saved so the destructor can restore it.
    m_previous = limit.rlim_cur;
    SetSoftLimit(resource, soft);
}

SoftLimit::~SoftLimit() { SetSoftLimit(m_resource, m_previous); }

DescriptorsUsedUp::DescriptorsUsedUp() {
    // Keeps every descriptor it gets until open fails.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_taken.push_back(fd);
}

void DescriptorsUsedUp::Release() {
    // Closes all held descriptors and empties the list, so calling Release again does nothing.
    for (int fd : m_taken) ::close(fd);
    m_taken.clear();
}

}  // namespace tests
