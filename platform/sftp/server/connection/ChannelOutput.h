#pragma once

#include <cstddef>
#include <cstdint>
#include <libssh/libssh.h>
#include <string>

namespace platform::sftp {

// The replies of one channel on their way to the client. They are written as far as the
// client's window allows and never further, so a write never waits for the client: what does
// not fit stays here until the client adjusts its window. The caller writes only while
// libssh's own output buffer is empty, so that holds at most one chunk per channel.
class ChannelOutput {
public:
    // writeChunk: the largest chunk written at once.
    ChannelOutput(ssh_channel channel, std::size_t writeChunk);

    bool Empty() const { return m_sent == m_pending.size(); }
    // Where the next replies go; only while Empty(). (The worker swaps its replies in, so the
    // two buffers take turns and keep their room.)
    std::string& Refill() {
        m_sent = 0;
        return m_pending;
    }
    // Drops what has not been sent (the client closed the channel and takes no more data).
    void Drop();

    enum class Write { Nothing, Wrote, Failed };
    // Writes one chunk within the client's window; Failed when libssh refuses the channel
    // (closed by the client meanwhile, or the connection is broken).
    Write WriteChunk();
    // Whether the client has opened its window since the last call: a reader that is slow but
    // alive.
    bool WindowGrew();
    bool WindowOpen() const { return ssh_channel_window_size(m_channel) > 0; }

private:
    ssh_channel m_channel;
    std::size_t m_writeChunk;
    std::string m_pending;
    std::size_t m_sent = 0;
    std::uint32_t m_window = 0;  // the client's window as last seen
};

}  // namespace platform::sftp
