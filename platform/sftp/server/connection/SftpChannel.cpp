#include "platform/sftp/server/connection/SftpChannel.h"

#include "platform/sftp/server/base/WakeSignal.h"
#include "platform/sftp/server/connection/CallbackGuard.h"

#include <libssh/server.h>

// The message-based server calls are marked deprecated in favour of callbacks; they remain
// supported and answer a request where it is handled.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform::sftp {

SftpChannel::SftpChannel(ssh_channel channel, const WakeSignal& wake, std::size_t writeChunk,
                         std::exception_ptr& callbackError)
    : m_channel(channel), m_wake(wake), m_callbackError(callbackError), m_output(channel, writeChunk) {
    m_callbacks.userdata = this;
    m_callbacks.channel_data_function = &SftpChannel::OnData;
    m_callbacks.channel_eof_function = &SftpChannel::OnEof;
    m_callbacks.channel_close_function = &SftpChannel::OnClose;
    ssh_callbacks_init(&m_callbacks);
    ssh_add_channel_callbacks(m_channel, &m_callbacks);
}

SftpChannel::~SftpChannel() {
    Silence();
    m_worker.reset();  // before the processor it uses
    m_processor.reset();
    ssh_channel_free(m_channel);
}

void SftpChannel::Silence() {
    if (m_silenced) return;
    ssh_remove_channel_callbacks(m_channel, &m_callbacks);
    m_silenced = true;
}

// SFTP data stays in libssh's buffer until the worker has room for it (which keeps the client's
// window closed meanwhile); whatever the channel will not read is taken and dropped.
int SftpChannel::OnData(ssh_session, ssh_channel, void*, std::uint32_t len, int isStderr, void* self) {
    auto* channel = static_cast<SftpChannel*>(self);
    return GuardedCallback(channel->m_callbackError, 0, [&] {
        const bool unread = isStderr || !channel->m_worker || channel->m_inputEnded || channel->m_clientClosed ||
                            channel->m_closeSent || channel->m_packets.RefusedLength();
        return unread ? static_cast<int>(len) : 0;
    });
}

void SftpChannel::OnEof(ssh_session, ssh_channel, void* self) {
    auto* channel = static_cast<SftpChannel*>(self);
    GuardedCallback(channel->m_callbackError, [&] { channel->m_clientEof = true; });
}

void SftpChannel::OnClose(ssh_session, ssh_channel, void* self) {
    auto* channel = static_cast<SftpChannel*>(self);
    GuardedCallback(channel->m_callbackError, [&] {
        channel->m_clientEof = true;
        channel->m_clientClosed = true;
    });
}

void SftpChannel::Request(ssh_message msg, const ProcessorFactory& makeProcessor, QString& failure) {
    const bool sftp = ssh_message_subtype(msg) == SSH_CHANNEL_REQUEST_SUBSYSTEM &&
                      QString::fromUtf8(ssh_message_channel_request_subsystem(msg)) == QLatin1String("sftp");
    if (!sftp || m_subsystemAsked || m_clientEof || m_closeSent) {
        ssh_message_reply_default(msg);
        return;
    }
    m_subsystemAsked = true;
    try {
        m_processor = makeProcessor();
        m_worker = std::make_unique<RequestWorker>(*m_processor, m_wake);
    } catch (const std::exception& e) {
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

SftpChannel::Progress SftpChannel::Pump(const std::function<bool()>& canWrite) {
    Progress progress;
    if (m_clientClosed) {
        ClientClosed();
        return progress;
    }
    if (m_closeSent) return progress;  // waits for the client's CLOSE
    if (!m_worker) {
        // Nothing is served here: the channel waits for the client to end it.
        if (m_clientEof) SendClose(false);
        return progress;
    }
    std::string packet;
    while (!m_violation && !m_worker->Full() &&
           m_packets.Next([&](char* data, std::size_t size) { return Read(data, size); }, packet)) {
        m_worker->Submit(std::move(packet));
        progress.moved = true;
    }
    if (m_clientClosed) {  // came in while reading
        ClientClosed();
        return progress;
    }
    if (m_output.Empty() && m_worker->Collect(m_output.Refill())) m_violation = true;
    if (canWrite()) {
        switch (m_output.WriteChunk()) {
        case ChannelOutput::Write::Wrote: progress.moved = true; break;
        case ChannelOutput::Write::Failed: ClientClosed(); return progress;
        case ChannelOutput::Write::Nothing: break;
        }
    }
    if (!m_output.Empty()) return progress;
    if (m_violation) {
        progress.end = ConnectionEnd{ConnectionEnd::ProtocolViolation};
        return progress;
    }
    if (!m_worker->Drained()) return progress;
    if (m_packets.RefusedLength()) {
        progress.end = ConnectionEnd{ConnectionEnd::BadLength, *m_packets.RefusedLength()};
        return progress;
    }
    if (m_inputEnded) SendClose(true);
    return progress;
}

// The client closed the channel: what it has not received yet goes nowhere, and the requests it
// sent are no longer answered.
void SftpChannel::ClientClosed() {
    if (m_worker) m_worker->Abandon();
    m_output.Drop();
    if (!m_closeSent) SendClose(false);
}

void SftpChannel::SendClose(bool withExitStatus) {
    if (withExitStatus && !m_clientClosed) ssh_channel_request_send_exit_status(m_channel, 0);
    ssh_channel_close(m_channel);  // sends EOF first
    m_closeSent = true;
}

bool SftpChannel::Ended() const {
    return m_closeSent && m_clientClosed && (!m_worker || !m_worker->Answering());
}

bool SftpChannel::WantsToWrite() const { return !m_output.Empty() && m_output.WindowOpen(); }

bool SftpChannel::Active() {
    const bool windowGrew = m_output.WindowGrew();
    return windowGrew || (m_worker && m_worker->Answering());
}

}  // namespace platform::sftp
