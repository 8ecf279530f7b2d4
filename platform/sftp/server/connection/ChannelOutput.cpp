#include "platform/sftp/server/connection/ChannelOutput.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>

namespace platform::sftp {

namespace {

// Holds back partial TCP segments while it lives. The connection's socket has TCP_NODELAY, so
// each SSH packet libssh sends would otherwise leave as a segment of its own and wake the
// client once per packet; corked, a chunk of replies leaves in full-size segments.
class CorkedSocket {
public:
    explicit CorkedSocket(ssh_channel channel) {
        const int fd = ssh_get_fd(ssh_channel_get_session(channel));
        const int on = 1;
        if (fd >= 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0) m_fd = fd;
    }
    ~CorkedSocket() {
        const int off = 0;
        if (m_fd >= 0) ::setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    }
    CorkedSocket(const CorkedSocket&) = delete;
    CorkedSocket& operator=(const CorkedSocket&) = delete;

private:
    int m_fd = -1;
};

constexpr std::size_t kWorthCorking = 64 * 1024;  // more than one SSH packet

}  // namespace

ChannelOutput::ChannelOutput(ssh_channel channel, std::size_t writeChunk)
    : m_channel(channel), m_writeChunk(writeChunk), m_window(ssh_channel_window_size(channel)) {}

void ChannelOutput::Drop() {
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_sent = 0;
}

ChannelOutput::Write ChannelOutput::WriteChunk() {
    if (Empty()) return Write::Nothing;
    const std::size_t chunk = std::min<std::size_t>({m_pending.size() - m_sent, ssh_channel_window_size(m_channel), m_writeChunk});
    if (chunk == 0) return Write::Nothing;
    int n;
    {
        // A corked chunk fits the window whole, so its tail never waits for a window
        // adjustment, which the client sends only once it has received it.
        std::optional<CorkedSocket> corked;
        if (chunk >= kWorthCorking) corked.emplace(m_channel);
        n = ssh_channel_write(m_channel, m_pending.data() + m_sent, static_cast<std::uint32_t>(chunk));
    }
    m_window = ssh_channel_window_size(m_channel);
    if (n < 0) return Write::Failed;
    m_sent += static_cast<std::size_t>(n);
    if (Empty()) {
        m_pending.clear();  // keeps its room for the next replies
        m_sent = 0;
    }
    return n > 0 ? Write::Wrote : Write::Nothing;
}

bool ChannelOutput::WindowGrew() {
    const std::uint32_t window = ssh_channel_window_size(m_channel);
    const bool grew = window > m_window;
    m_window = window;
    return grew;
}

}  // namespace platform::sftp
