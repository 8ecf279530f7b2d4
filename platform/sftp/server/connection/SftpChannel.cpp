#include "platform/sftp/server/connection/SftpChannel.h"

#include "platform/sftp/server/base/WakeSignal.h"

#include <libssh/server.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <system_error>

// The message-based server calls are marked deprecated in favour of callbacks; they remain
// supported and answer a request where it is handled.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform::sftp {

namespace {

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

// Writes data to channel in pieces of at most maxPiece, corked in pieces the client's window
// takes whole: a corked tail must never wait for a window adjustment, which the client sends
// only once it has received it.
bool WriteAll(ssh_channel channel, const std::string& data, std::size_t maxPiece) {
    constexpr std::size_t kWorthCorking = 64 * 1024;  // more than one SSH packet
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t piece = std::min<std::size_t>({data.size() - done, ssh_channel_window_size(channel), maxPiece});
        std::optional<CorkedSocket> corked;
        if (piece >= kWorthCorking) corked.emplace(channel);
        // With the window closed this waits for the client to open it.
        const std::size_t size = piece > 0 ? piece : std::min(data.size() - done, maxPiece);
        const int n = ssh_channel_write(channel, data.data() + done, static_cast<std::uint32_t>(size));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

SftpChannel::SftpChannel(ssh_channel channel, const WakeSignal& wake, std::size_t writePiece)
    : m_channel(channel), m_wake(wake), m_writePiece(writePiece) {
    m_callbacks.userdata = this;
    m_callbacks.channel_data_function = &SftpChannel::OnData;
    m_callbacks.channel_eof_function = &SftpChannel::OnEof;
    m_callbacks.channel_close_function = &SftpChannel::OnClose;
    ssh_callbacks_init(&m_callbacks);
    ssh_add_channel_callbacks(m_channel, &m_callbacks);
}

SftpChannel::~SftpChannel() {
    m_worker.reset();  // before the processor it uses
    ssh_remove_channel_callbacks(m_channel, &m_callbacks);
    ssh_channel_free(m_channel);
}

// Takes stderr data as it arrives and drops it; SFTP data stays in libssh's buffer until the
// worker has room for it.
int SftpChannel::OnData(ssh_session, ssh_channel, void*, std::uint32_t len, int isStderr, void*) {
    return isStderr ? static_cast<int>(len) : 0;
}

void SftpChannel::OnEof(ssh_session, ssh_channel, void* self) {
    static_cast<SftpChannel*>(self)->m_clientEof = true;
}

void SftpChannel::OnClose(ssh_session, ssh_channel, void* self) {
    auto* channel = static_cast<SftpChannel*>(self);
    channel->m_clientEof = true;
    channel->m_clientClosed = true;
}

void SftpChannel::Request(ssh_message msg, const ProcessorFactory& makeProcessor, QString& failure) {
    const bool sftp = ssh_message_subtype(msg) == SSH_CHANNEL_REQUEST_SUBSYSTEM &&
                      QString::fromUtf8(ssh_message_channel_request_subsystem(msg)) == QLatin1String("sftp");
    if (!sftp || m_subsystemAsked || m_clientEof) {
        ssh_message_reply_default(msg);
        return;
    }
    m_subsystemAsked = true;
    try {
        m_processor = makeProcessor();
        m_worker = std::make_unique<RequestWorker>(*m_processor, m_wake);
    } catch (const std::system_error& e) {
        m_processor.reset();
        failure = QStringLiteral("Cannot start an SFTP session: %1").arg(QString::fromLocal8Bit(e.what()));
        ssh_message_reply_default(msg);
        return;
    }
    ssh_message_channel_request_reply_success(msg);
}

// Reads up to size bytes of SFTP data; 0 when none has arrived, or at the end of the client's
// data (m_inputEnded).
std::size_t SftpChannel::Read(char* data, std::size_t size) {
    const int n = ssh_channel_read_nonblocking(m_channel, data, static_cast<std::uint32_t>(size), 0);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 || m_clientEof) m_inputEnded = true;
    return 0;
}

SftpChannel::Progress SftpChannel::Pump() {
    Progress progress;
    if (m_closeSent) return progress;
    if (!m_worker) {
        // Nothing is served here: the channel waits for the client to end it.
        if (m_clientEof) Finish();
        return progress;
    }
    std::string packet;
    while (!m_clientClosed && !m_worker->Full() &&
           m_packets.Next([&](char* data, std::size_t size) { return Read(data, size); }, packet)) {
        m_worker->Submit(std::move(packet));
        progress.moved = true;
    }
    const bool violation = m_worker->Collect(m_replies);
    if (!m_replies.empty()) {
        progress.moved = true;
        // Replies to a client that has closed the channel are dropped: it takes no more data.
        if (!m_clientClosed && !WriteAll(m_channel, m_replies, m_writePiece)) {
            progress.end = ConnectionEnd{};
            return progress;
        }
        m_replies.clear();
    }
    if (violation) {
        progress.end = ConnectionEnd{ConnectionEnd::ProtocolViolation};
        return progress;
    }
    const bool ended = m_inputEnded || m_clientClosed || m_packets.RefusedLength();
    if (!ended || m_worker->Busy()) return progress;
    if (m_packets.RefusedLength()) {
        progress.end = ConnectionEnd{ConnectionEnd::BadLength, *m_packets.RefusedLength()};
        return progress;
    }
    Finish();
    return progress;
}

void SftpChannel::Finish() {
    if (m_worker && !m_clientClosed) ssh_channel_request_send_exit_status(m_channel, 0);
    ssh_channel_close(m_channel);  // sends EOF first
    m_closeSent = true;
    m_closeSentAt = std::chrono::steady_clock::now();
}

bool SftpChannel::Closed() const {
    return m_closeSent && (m_clientClosed || std::chrono::steady_clock::now() - m_closeSentAt >= kCloseWait);
}

}  // namespace platform::sftp
