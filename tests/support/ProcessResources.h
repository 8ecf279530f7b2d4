#pragma once

#include <vector>

namespace tests {

// Threads this process runs now.
int Threads();

// Lowers (or raises) this process's soft limit on open descriptors for its lifetime.
class OpenFileLimit {
public:
    explicit OpenFileLimit(long soft);
    ~OpenFileLimit();
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    long m_previous;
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
