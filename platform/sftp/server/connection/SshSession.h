#pragma once

#include "platform/sftp/server/connection/DescriptorBudget.h"
#include "platform/sftp/server/connection/SendBuffer.h"
#include "platform/sftp/server/SessionEvents.h"
#include "platform/sftp/server/files/UploadJournal.h"
#include "platform/sftp/server/WakeSignal.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <libssh/server.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::sftp {

// What every session of one listening period shares: the key and algorithms (in the bind),
// the real root folder, the protected files, the upload journal and the login settings.
struct SessionSettings {
    ssh_bind bind = nullptr;  // owned; accepting on it is serialised by bindMutex
    std::mutex bindMutex;
    std::string realRoot;
    std::vector<std::string> protectedPaths;  // as RootedFileSystem::ProtectedPath gives them
    std::unique_ptr<UploadJournal> uploadJournal;  // null: uploads are not recorded
    int authMethods = 0;        // SSH_AUTH_METHOD_* bits
    QString authMethodsText;    // as the program set them
    std::string compression;    // libssh compression list
    std::chrono::seconds loginGrace{120};  // from the connection's start to its login
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(10)};  // a logged-in session without requests
    SourceLimits sourceLimits;
    ~SessionSettings();
};

// One client connection on its own thread: SSH handshake, login through the program, the
// "sftp" subsystem, then the SFTP requests until the client leaves or the server stops. The
// connection must log in within the login grace time, counted from its construction.
class SshSession {
public:
    SshSession(std::shared_ptr<SessionSettings> settings, SessionEvents& events, int fd, QString address, int port,
               int connectionId, DescriptorBudget::Connection admitted);
    ~SshSession();

    void Run();           // on the session's thread
    void Interrupt();     // from any thread: makes Run end soon (closes the connection)
    bool Finished() const { return m_finished.load(); }

private:
    bool Handshake();
    bool Authenticate();
    void Serve(DisconnectedEvent& disconnected, bool& connected);
    void ServeConnection(DisconnectedEvent& disconnected);
    void ReleaseSocket();
    bool LimitToLoginTime();
    bool LoginTimeUp() const;
    QString FailureText() const;
    void Status(const QString& message);
    void Error(int code, const QString& description);

    std::shared_ptr<SessionSettings> m_settings;
    SessionEvents& m_events;
    ssh_session m_session = nullptr;
    std::mutex m_fdMutex;
    int m_fd;
    QString m_address;
    int m_port;
    int m_id;
    QString m_user;
    std::string m_home = "/";
    std::size_t m_writePiece = kWholeWrites;  // the largest reply write, set to the path
    DescriptorBudget::Connection m_admitted;
    std::unique_ptr<WakeSignal> m_wake;  // wakes the logged-in connection's wait for Interrupt; under m_fdMutex
    std::chrono::steady_clock::time_point m_loginDeadline;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_finished{false};
};

}  // namespace platform::sftp
