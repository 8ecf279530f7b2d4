#pragma once

#include <QtGlobal>
#include <sys/resource.h>
#include <map>
#include <vector>

namespace tests {

// Threads this process runs now.
int Threads();

// CPU seconds (user and system) this process has used so far, all threads together.
double ProcessCpuSeconds();

// Watches how long each other thread of this process is runnable: on a processor or waiting in
// its run queue (/proc/self/task/<id>/schedstat). A thread that sleeps gathers almost nothing;
// one that spins gathers the wall-clock time, however busy the machine is, so the share tells a
// waiting thread from a spinning one on any machine. The threads are those that run at its
// creation, whose files it keeps open, so it reads them even when no descriptor is left.
class ThreadActivity {
public:
    ThreadActivity();
    ~ThreadActivity();
    ThreadActivity(const ThreadActivity&) = delete;
    ThreadActivity& operator=(const ThreadActivity&) = delete;
    // Starts the watch again from now.
    void Restart();
    // The largest share (0 to about 1) of the time since the start that one thread was runnable.
    double BusiestShare() const;

private:
    std::vector<qint64> RunnableNs() const;
    std::vector<int> m_files;
    std::vector<qint64> m_startRunnableNs;
    qint64 m_startNs = 0;
};

// A field of /proc/self/status given in KiB ("VmSize:", "VmRSS:", "VmHWM:"...); -1 when it
// cannot be read.
qint64 ProcessStatusKiB(const char* field);

// Bytes of address space this process has mapped now (its VmSize).
rlim_t AddressSpaceInUse();

// How many descriptors process pid (0: this process) holds open (the entries of
// /proc/<pid>/fd); more than any bound when not even the listing can be opened.
int OpenDescriptorCount(qint64 pid = 0);

// Lowers (or raises) this process's soft limit on resource (RLIMIT_NOFILE, RLIMIT_FSIZE...)
// for its lifetime.
class SoftLimit {
public:
    SoftLimit(int resource, rlim_t soft);
    ~SoftLimit();
    SoftLimit(const SoftLimit&) = delete;
    SoftLimit& operator=(const SoftLimit&) = delete;

private:
    int m_resource;
    rlim_t m_previous;
};

// Lowers (or raises) this process's soft limit on open descriptors for its lifetime.
class OpenFileLimit : public SoftLimit {
public:
    explicit OpenFileLimit(long soft) : SoftLimit(RLIMIT_NOFILE, static_cast<rlim_t>(soft)) {}
};

// Takes every descriptor the process may still open, until it is destroyed or Release()d.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp();
    ~DescriptorsUsedUp() { Release(); }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;
    void Release();  // closes them again
    int Count() const { return static_cast<int>(m_taken.size()); }

private:
    std::vector<int> m_taken;
};

}  // namespace tests
