#pragma once

#include "platform/sftp/server/connection/SftpChannel.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <libssh/libssh.h>

namespace platform::sftp {

class WakeSignal;

// Serves a logged-in connection: the session channels the client opens (each may carry its
// own SFTP session, under the connection's login), the requests on them and the requests for
// the whole connection, until the client leaves, stop is set or a client breaks the SFTP
// protocol. Channel types other than "session" are refused as administratively prohibited,
// global requests (port forwarding and any other) get REQUEST_FAILURE when the client wants a
// reply; libssh itself answers keepalives, with success.
//
// One loop serves every channel and never waits for one of them: libssh runs without
// blocking, each channel writes only what the client's window takes, and the loop waits in one
// place, a poll of the socket and of wake (the channels' request workers notify wake when
// replies are ready, and whoever sets stop notifies it too). A channel counts against
// kMaxChannels until both sides have closed it. The connection is idle, and closed after the
// idle time-out, while no request is taken or answered, no reply is written and no window is
// opened; opening channels does not count. Once the client has ended its last channel, the
// connection waits up to kLinger for the client to close it (or open another), then closes it.
class LoggedInConnection {
public:
    static constexpr int kMaxChannels = 10;  // open session channels per connection
    static constexpr std::chrono::seconds kLinger{5};

    struct Hooks {
        SftpChannel::ProcessorFactory makeProcessor;
        std::function<void(int code, const QString& text)> error;  // a failure worth the program's log
    };

    // writeChunk: the largest chunk of replies a channel writes at once.
    LoggedInConnection(ssh_session session, const WakeSignal& wake, const std::atomic<bool>& stop, Hooks hooks,
                       std::chrono::milliseconds idleTimeout, std::size_t writeChunk);
    // Silences every callback that could reach this object, then frees the channels.
    ~LoggedInConnection();
    LoggedInConnection(const LoggedInConnection&) = delete;
    LoggedInConnection& operator=(const LoggedInConnection&) = delete;

    // Raises what a request worker or a callback raised.
    ConnectionEnd Run();

private:
    static int OnMessage(ssh_session, ssh_message msg, void* self);
    static int OnWake(int fd, int revents, void* self);
    void Message(ssh_message msg);
    SftpChannel* Find(ssh_channel channel);
    int WaitMs(std::chrono::steady_clock::time_point now) const;
    void RaiseCallbackError();

    ssh_session m_session;
    const WakeSignal& m_wake;
    const std::atomic<bool>& m_stop;
    Hooks m_hooks;
    std::chrono::milliseconds m_idleTimeout;
    std::size_t m_writeChunk;
    ssh_event m_event = nullptr;
    bool m_wakeWatched = false;
    std::exception_ptr m_callbackError;
    std::list<std::unique_ptr<SftpChannel>> m_channels;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::chrono::steady_clock::time_point m_lastChannelGone;
    bool m_hadChannel = false;
    // Set whenever the wake signal was cleared, also inside a poll that libssh makes while a
    // channel reads: the loop then looks at its channels again before it waits.
    bool m_woken = false;
};

}  // namespace platform::sftp
