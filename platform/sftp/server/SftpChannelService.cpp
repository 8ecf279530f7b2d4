#include "platform/sftp/server/SftpChannelService.h"

#include "platform/sftp/server/RequestWorker.h"
#include "platform/sftp/wire/PacketAssembler.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace platform::sftp {

namespace {

// The SFTP packets arriving on a channel.
class IncomingPackets {
public:
    explicit IncomingPackets(ssh_channel channel) : m_channel(channel) {}

    // Gives the next whole packet (without its length field) in packet. With wait it blocks
    // until one has arrived; false when none is there yet, at the channel's end (Ended) or
    // after a length no request may have (RefusedLength).
    bool Next(bool wait, std::string& packet) {
        return !m_ended && m_packets.Next([&](char* data, std::size_t size) { return Read(data, size, wait); }, packet);
    }

    bool Ended() const { return m_ended; }
    const std::optional<std::uint32_t>& RefusedLength() const { return m_packets.RefusedLength(); }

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
    wire::PacketAssembler m_packets{1, SftpRequestProcessor::kMaxPacket};
    bool m_ended = false;
};

// Holds back partial TCP segments while it lives. The session's socket has TCP_NODELAY, so each
// SSH packet libssh sends would otherwise leave as a segment of its own and wake the client
// once per packet; corked, the replies leave in full-size segments.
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

// Writes data to channel, corked in pieces the client's window takes whole: a corked tail must
// never wait for a window adjustment, which the client sends only once it has received it.
bool WriteAll(ssh_channel channel, const std::string& data) {
    constexpr std::size_t kWorthCorking = 64 * 1024;  // more than one SSH packet
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t piece = std::min<std::size_t>(data.size() - done, ssh_channel_window_size(channel));
        std::optional<CorkedSocket> corked;
        if (piece >= kWorthCorking) corked.emplace(channel);
        // With the window closed this waits for the client to open it.
        const std::size_t size = piece > 0 ? piece : data.size() - done;
        const int n = ssh_channel_write(channel, data.data() + done, static_cast<std::uint32_t>(size));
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
    RequestWorker worker(processor);
    std::string packet;
    std::string replies;
    while (!interrupted) {
        // Every request that has arrived goes to the worker; the session waits for one only
        // when the worker has nothing to answer.
        while (!worker.Full() && incoming.Next(!worker.Busy(), packet)) worker.Submit(std::move(packet));
        // The replies answered so far go out together while the worker answers the next
        // requests; at the channel's end every request still queued is answered first, a
        // load of replies at a time.
        const bool ended = incoming.Ended() || incoming.RefusedLength();
        const bool close = worker.Collect(replies, ended);
        if (!replies.empty() && !WriteAll(channel, replies)) return end;
        if (close) {
            end.reason = SftpChannelEnd::ProtocolViolation;
            return end;
        }
        if (ended && worker.Busy()) continue;  // more replies to send before the end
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
