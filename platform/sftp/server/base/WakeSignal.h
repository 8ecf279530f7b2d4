#pragma once

#include "platform/sftp/server/base/UniqueFd.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::sftp {

// A descriptor that becomes readable when any thread calls Notify, so that a thread waiting in
// poll for its socket also wakes for work handed to it or a request to stop. Clear makes it
// unreadable again.
class WakeSignal {
public:
    WakeSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    bool Valid() const { return m_fd.Valid(); }
    int Fd() const { return m_fd.Get(); }
    void Notify() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_fd.Get(), &one, sizeof one);
    }
    void Clear() const {
        std::uint64_t count;
        [[maybe_unused]] ssize_t read = ::read(m_fd.Get(), &count, sizeof count);
    }

private:
    UniqueFd m_fd;
};

}  // namespace platform::sftp
