#include "platform/sftp/server/connection/LoggedInConnection.h"

#include "platform/sftp/server/base/WakeSignal.h"

#include <algorithm>
#include <libssh/server.h>
#include <poll.h>

// The message-based server calls are marked deprecated in favour of callbacks; they remain
// supported and answer a request where it is handled.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform::sftp {

namespace {

// The longest single wait; a session also looks at its clocks this often.
constexpr std::chrono::milliseconds kLongestWait{1000};

}  // namespace

LoggedInConnection::LoggedInConnection(ssh_session session, const WakeSignal& wake, const std::atomic<bool>& stop,
                                       Hooks hooks, std::chrono::milliseconds idleTimeout, std::size_t writePiece)
    : m_session(session), m_wake(wake), m_stop(stop), m_hooks(std::move(hooks)), m_idleTimeout(idleTimeout),
      m_writePiece(writePiece),
      m_lastActivity(std::chrono::steady_clock::now()) {
    ssh_set_message_callback(m_session, &LoggedInConnection::OnMessage, this);
    m_event = ssh_event_new();
    if (m_event) {
        ssh_event_add_session(m_event, m_session);
        ssh_event_add_fd(m_event, m_wake.Fd(), POLLIN, &LoggedInConnection::OnWake, this);
    }
}

LoggedInConnection::~LoggedInConnection() {
    m_channels.clear();
    if (m_event) {
        ssh_event_remove_fd(m_event, m_wake.Fd());
        ssh_event_remove_session(m_event, m_session);
        ssh_event_free(m_event);
    }
    ssh_set_message_callback(m_session, nullptr, nullptr);
}

int LoggedInConnection::OnMessage(ssh_session, ssh_message msg, void* self) {
    static_cast<LoggedInConnection*>(self)->Message(msg);
    return 0;  // answered; libssh frees the message
}

int LoggedInConnection::OnWake(int, int, void* self) {
    static_cast<LoggedInConnection*>(self)->m_wake.Clear();
    return 0;
}

SftpChannel* LoggedInConnection::Find(ssh_channel channel) {
    for (const auto& c : m_channels) {
        if (c->Channel() == channel) return c.get();
    }
    return nullptr;
}

// Answers a request of the client. libssh calls this while it reads, also from inside a write
// that waits for the client's window, so it only answers and adds channels: the channels are
// served and removed by Run's loop alone.
void LoggedInConnection::Message(ssh_message msg) {
    m_lastActivity = std::chrono::steady_clock::now();
    const int type = ssh_message_type(msg);
    if (type == SSH_REQUEST_CHANNEL_OPEN && ssh_message_subtype(msg) == SSH_CHANNEL_SESSION &&
        static_cast<int>(m_channels.size()) < kMaxChannels) {
        if (ssh_channel channel = ssh_message_channel_request_open_reply_accept(msg)) {
            m_channels.push_back(std::make_unique<SftpChannel>(channel, m_wake, m_writePiece));
            m_hadChannel = true;
        }
        return;
    }
    if (type == SSH_REQUEST_CHANNEL) {
        if (SftpChannel* channel = Find(ssh_message_channel_request_channel(msg))) {
            QString failure;
            channel->Request(msg, m_hooks.makeProcessor, failure);
            if (!failure.isEmpty() && m_hooks.error) m_hooks.error(0, failure);
            return;
        }
    }
    // Other channel types, channels beyond the limit, global requests: the protocol's refusal.
    ssh_message_reply_default(msg);
}

int LoggedInConnection::WaitMs(std::chrono::steady_clock::time_point now) const {
    using namespace std::chrono;
    auto wait = kLongestWait;
    const auto idleLeft = duration_cast<milliseconds>(m_lastActivity + m_idleTimeout - now);
    wait = std::min(wait, std::max(idleLeft, milliseconds(0)) + milliseconds(1));
    return static_cast<int>(wait.count());
}

ConnectionEnd LoggedInConnection::Run() {
    ConnectionEnd end;
    if (!m_event) return end;
    for (;;) {
        if (m_stop) {
            end.reason = ConnectionEnd::Stopped;
            return end;
        }
        bool moved = false;
        bool answering = false;
        for (auto it = m_channels.begin(); it != m_channels.end();) {
            const SftpChannel::Progress progress = (*it)->Pump();
            if (progress.end) return *progress.end;
            moved = moved || progress.moved;
            answering = answering || (*it)->Busy();
            if ((*it)->Closed()) {
                it = m_channels.erase(it);
                m_lastChannelGone = std::chrono::steady_clock::now();
            } else {
                ++it;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // A client waiting for its answers is not idle; the worker wakes this wait when they are ready.
        if (moved || answering) m_lastActivity = now;
        if (!ssh_is_connected(m_session)) return end;
        if (m_channels.empty() && m_hadChannel && now - m_lastChannelGone >= kLinger) return end;
        if (now - m_lastActivity >= m_idleTimeout) {
            end.reason = ConnectionEnd::Idle;
            return end;
        }
        if (ssh_event_dopoll(m_event, moved ? 0 : WaitMs(now)) == SSH_ERROR && !ssh_is_connected(m_session)) return end;
    }
}

}  // namespace platform::sftp
