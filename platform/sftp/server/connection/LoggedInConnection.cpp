#include "platform/sftp/server/connection/LoggedInConnection.h"

#include "platform/sftp/server/base/WakeSignal.h"
#include "platform/sftp/server/connection/CallbackGuard.h"

#include <algorithm>
#include <libssh/server.h>
#include <poll.h>

// The message-based server calls are marked deprecated in favour of callbacks; they remain
// supported and answer a request where it is handled.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform::sftp {

namespace {

// The longest single wait; a connection also looks at its clocks this often.
constexpr std::chrono::milliseconds kLongestWait{1000};
// How long the end of a connection waits for what libssh still has to send (exit-status, EOF
// and CLOSE of its channels) to leave, unless the server is stopping.
constexpr int kGoodbyeFlushMs = 2000;

// The message callback while a connection ends: libssh answers every request with the
// protocol's refusal, and nothing reaches the connection's objects.
int RefuseEverything(ssh_session, ssh_message, void*) { return 1; }

}  // namespace

LoggedInConnection::LoggedInConnection(ssh_session session, const WakeSignal& wake, const std::atomic<bool>& stop,
                                       Hooks hooks, std::chrono::milliseconds idleTimeout, std::size_t writeChunk)
    : m_session(session), m_wake(wake), m_stop(stop), m_hooks(std::move(hooks)), m_idleTimeout(idleTimeout),
      m_writeChunk(writeChunk),
      m_lastActivity(std::chrono::steady_clock::now()) {
    m_event = ssh_event_new();
    if (!m_event) return;
    if (ssh_event_add_session(m_event, m_session) != SSH_OK) return;
    m_wakeWatched = ssh_event_add_fd(m_event, m_wake.Fd(), POLLIN, &LoggedInConnection::OnWake, this) == SSH_OK;
    ssh_set_message_callback(m_session, &LoggedInConnection::OnMessage, this);
    ssh_set_blocking(m_session, 0);
}

LoggedInConnection::~LoggedInConnection() {
    // First nothing may reach this object any more: requests get libssh's refusal, the wake
    // signal is no longer watched and no channel takes callbacks. Only then are the channels
    // freed, which may send CLOSE and read what the client has sent meanwhile.
    ssh_set_message_callback(m_session, &RefuseEverything, nullptr);
    if (m_event) {
        if (m_wakeWatched) ssh_event_remove_fd(m_event, m_wake.Fd());
        ssh_event_remove_session(m_event, m_session);
        ssh_event_free(m_event);
    }
    for (const auto& channel : m_channels) channel->Silence();
    m_channels.clear();
    if (ssh_is_connected(m_session)) ssh_blocking_flush(m_session, m_stop ? 0 : kGoodbyeFlushMs);
    ssh_set_blocking(m_session, 1);
    ssh_set_message_callback(m_session, nullptr, nullptr);
}

int LoggedInConnection::OnMessage(ssh_session, ssh_message msg, void* self) {
    auto* connection = static_cast<LoggedInConnection*>(self);
    // 0: answered, libssh frees the message; 1: libssh answers it with the protocol's refusal.
    return GuardedCallback(connection->m_callbackError, 1, [&] {
        connection->Message(msg);
        return 0;
    });
}

int LoggedInConnection::OnWake(int, int, void* self) {
    auto* connection = static_cast<LoggedInConnection*>(self);
    connection->m_wake.Clear();
    connection->m_woken = true;
    return 0;
}

SftpChannel* LoggedInConnection::Find(ssh_channel channel) {
    for (const auto& c : m_channels) {
        if (c->Channel() == channel) return c.get();
    }
    return nullptr;
}

// Answers a request of the client. libssh calls this while it reads, also from inside a
// channel's read, so it only answers and adds channels: the channels are served and removed
// by Run's loop alone.
void LoggedInConnection::Message(ssh_message msg) {
    const int type = ssh_message_type(msg);
    if (type == SSH_REQUEST_CHANNEL_OPEN && ssh_message_subtype(msg) == SSH_CHANNEL_SESSION &&
        static_cast<int>(m_channels.size()) < kMaxChannels) {
        ssh_channel channel = ssh_message_channel_request_open_reply_accept(msg);
        if (!channel) {
            ssh_message_reply_default(msg);
            return;
        }
        try {
            m_channels.push_back(std::make_unique<SftpChannel>(channel, m_wake, m_writeChunk, m_callbackError));
        } catch (...) {
            // The open is answered already: the channel is closed again, and the failure ends
            // the connection once libssh has returned.
            ssh_channel_close(channel);
            ssh_channel_free(channel);
            if (!m_callbackError) m_callbackError = std::current_exception();
            return;
        }
        m_hadChannel = true;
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

void LoggedInConnection::RaiseCallbackError() {
    if (m_callbackError) std::rethrow_exception(std::exchange(m_callbackError, nullptr));
}

ConnectionEnd LoggedInConnection::Run() {
    ConnectionEnd end;
    if (!m_event || !m_wakeWatched) return end;
    for (;;) {
        if (m_stop) {
            end.reason = ConnectionEnd::Stopped;
            return end;
        }
        m_woken = false;
        // A new chunk of replies is written only once libssh has sent what it holds, so libssh
        // holds at most one chunk. It is asked just before each write: a poll libssh makes
        // while a channel reads may have sent it meanwhile.
        const auto canWrite = [this] { return (ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING) == 0; };
        bool moved = false;
        bool active = false;
        for (auto it = m_channels.begin(); it != m_channels.end();) {
            const SftpChannel::Progress progress = (*it)->Pump(canWrite);
            RaiseCallbackError();
            if (progress.end) return *progress.end;
            moved = moved || progress.moved;
            active = (*it)->Active() || active;
            if ((*it)->Ended()) {
                it = m_channels.erase(it);
                m_lastChannelGone = std::chrono::steady_clock::now();
            } else {
                ++it;
            }
        }
        // The channels take turns at writing first.
        if (m_channels.size() > 1) m_channels.splice(m_channels.end(), m_channels, m_channels.begin());
        // Replies that could go out now that libssh's output has left (perhaps inside a poll
        // of this pass) must not wait for the next event.
        bool writable = false;
        if (canWrite()) {
            for (const auto& channel : m_channels) writable = writable || channel->WantsToWrite();
        }
        const auto now = std::chrono::steady_clock::now();
        if (moved || active) m_lastActivity = now;
        if (!ssh_is_connected(m_session)) return end;
        if (m_channels.empty() && m_hadChannel && now - m_lastChannelGone >= kLinger) return end;
        if (now - m_lastActivity >= m_idleTimeout) {
            end.reason = ConnectionEnd::Idle;
            return end;
        }
        const int rc = ssh_event_dopoll(m_event, moved || m_woken || writable ? 0 : WaitMs(now));
        RaiseCallbackError();
        if (rc == SSH_ERROR && !ssh_is_connected(m_session)) return end;
    }
}

}  // namespace platform::sftp
