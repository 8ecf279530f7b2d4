#pragma once

#include "platform/sftp/server/base/DescriptorBudget.h"
#include "platform/sftp/server/connection/SendBuffer.h"
#include "platform/sftp/server/ConnectionEvents.h"
#include "platform/sftp/server/connection/ListeningPeriod.h"
#include "platform/sftp/server/base/UniqueFd.h"
#include "platform/sftp/server/base/WakeSignal.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <libssh/server.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::sftp {

// One client connection on its own thread: SSH handshake, login through the program, the
// "sftp" subsystem, then the SFTP requests until the client leaves or the server stops. The
// connection must log in within the login grace time, counted from its construction.
class ClientConnection {
public:
    ClientConnection(std::shared_ptr<ListeningPeriod> settings, ConnectionEvents& events, UniqueFd socket, QString address, int port,
               int connectionId, DescriptorBudget::Connection admitted);
    ~ClientConnection();

    void Run();           // on the session's thread
    void Interrupt();     // from any thread: makes Run end soon (closes the connection)
    bool Finished() const { return m_finished.load(); }

private:
    bool Handshake();
    bool Authenticate();
    void Converse(DisconnectedEvent& disconnected, bool& connected);
    void ServeLoggedIn(DisconnectedEvent& disconnected);
    void ReleaseSocket();
    bool LimitToLoginTime();
    bool LoginTimeUp() const;
    QString FailureText() const;
    void Status(const QString& message);
    void Error(int code, const QString& description);

    std::shared_ptr<ListeningPeriod> m_settings;
    ConnectionEvents& m_events;
    ssh_session m_session = nullptr;
    std::mutex m_fdMutex;
    int m_fd;
    QString m_address;
    int m_port;
    int m_id;
    QString m_user;
    std::string m_home = "/";
    std::size_t m_writeChunk = kWholeWrites;  // the largest reply write, set to the path
    DescriptorBudget::Connection m_admitted;
    std::unique_ptr<WakeSignal> m_wake;  // made at the login; wakes the logged-in connection's wait; under m_fdMutex
    std::chrono::steady_clock::time_point m_loginDeadline;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_finished{false};
};

}  // namespace platform::sftp
