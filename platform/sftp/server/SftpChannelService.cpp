#include "platform/sftp/server/SftpChannelService.h"

#include "platform/sftp/wire/SftpReader.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace platform::sftp {

namespace {

// Replies held back for one channel write at most (a little more when the last one is large).
constexpr std::size_t kMaxBatchBytes = 256 * 1024;

// Assembles the length-prefixed SFTP packets arriving on a channel.
class IncomingPackets {
public:
    explicit IncomingPackets(ssh_channel channel) : m_channel(channel) {}

    // Gives the next whole packet (without its length field) in packet. With wait it blocks
    // until one has arrived; false when none is there yet, at the channel's end (Ended) or
    // after a length no request may have (RefusedLength).
    bool Next(bool wait, std::string& packet) {
        while (!m_ended && !m_refusedLength) {
            if (m_headerDone < sizeof m_header) {
                const std::size_t n = Read(m_header + m_headerDone, sizeof m_header - m_headerDone, wait);
                if (n == 0) return false;
                m_headerDone += n;
                if (m_headerDone < sizeof m_header) continue;
                const std::uint32_t length = wire::Reader(std::string_view(m_header, sizeof m_header)).U32().value_or(0);
                if (length == 0 || length > SftpRequestProcessor::kMaxPacket) {
                    m_refusedLength = length;
                    return false;
                }
                m_body.resize(length);
                m_bodyDone = 0;
            }
            const std::size_t n = Read(m_body.data() + m_bodyDone, m_body.size() - m_bodyDone, wait);
            if (n == 0) return false;
            m_bodyDone += n;
            if (m_bodyDone == m_body.size()) {
                packet = std::move(m_body);
                m_body = std::string();
                m_headerDone = 0;
                return true;
            }
        }
        return false;
    }

    bool Ended() const { return m_ended; }
    const std::optional<std::uint32_t>& RefusedLength() const { return m_refusedLength; }

private:
    // Reads up to size bytes into data; 0 when nothing came (without wait) or the channel ended.
    std::size_t Read(char* data, std::size_t size, bool wait) {
        for (;;) {
            const int n = wait ? ssh_channel_read_timeout(m_channel, data, static_cast<std::uint32_t>(size), 0, -1)
                               : ssh_channel_read_nonblocking(m_channel, data, static_cast<std::uint32_t>(size), 0);
            if (n > 0) return static_cast<std::size_t>(n);
            if (n < 0 || ssh_channel_is_eof(m_channel) || ssh_channel_is_closed(m_channel) ||
                !ssh_is_connected(ssh_channel_get_session(m_channel))) {
                m_ended = true;
                return 0;
            }
            if (!wait) return 0;
        }
    }

    ssh_channel m_channel;
    char m_header[4] = {};
    std::size_t m_headerDone = 0;
    std::string m_body;
    std::size_t m_bodyDone = 0;
    bool m_ended = false;
    std::optional<std::uint32_t> m_refusedLength;
};

// Holds back partial TCP segments while it lives. The session's socket has TCP_NODELAY, so each
// SSH packet libssh sends would otherwise leave as a segment of its own and wake the client
// once per packet; corked, the replies leave in full-size segments. Only used when the
// client's window takes everything to be written: a corked tail must never wait for a window
// adjustment, which the client sends only once it has received it.
class CorkedSocket {
public:
    CorkedSocket(ssh_channel channel, std::size_t bytes) {
        if (bytes < kWorthCorking || ssh_channel_window_size(channel) < bytes) return;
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
    static constexpr std::size_t kWorthCorking = 64 * 1024;  // more than one SSH packet
    int m_fd = -1;
};

bool WriteAll(ssh_channel channel, const std::string& data) {
    CorkedSocket corked(channel, data.size());
    std::size_t done = 0;
    while (done < data.size()) {
        const int n = ssh_channel_write(channel, data.data() + done, static_cast<std::uint32_t>(data.size() - done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

SftpChannelEnd ServeSftpChannel(ssh_channel channel, SftpRequestProcessor& processor,
                                const std::atomic<bool>& interrupted) {
    SftpChannelEnd end;
    IncomingPackets incoming(channel);
    std::string packet;
    std::string replies;
    while (!interrupted) {
        // Every request that has arrived is answered (the first one waited for), then their
        // replies go out together.
        bool answered = false;
        while (replies.size() < kMaxBatchBytes && incoming.Next(!answered, packet)) {
            answered = true;
            const SftpRequestProcessor::Result result = processor.Handle(packet);
            replies += result.reply;
            if (result.close) {
                WriteAll(channel, replies);
                end.reason = SftpChannelEnd::ProtocolViolation;
                return end;
            }
        }
        if (!replies.empty() && !WriteAll(channel, replies)) return end;
        replies.clear();
        if (incoming.Ended()) return end;
        if (incoming.RefusedLength()) {
            end.reason = SftpChannelEnd::BadLength;
            end.badLength = *incoming.RefusedLength();
            return end;
        }
    }
    end.reason = SftpChannelEnd::Interrupted;
    return end;
}

}  // namespace platform::sftp
