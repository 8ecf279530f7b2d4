#pragma once

#include "platform/sftp/client/SftpClient.h"

#include <libssh/libssh.h>
#include <mutex>

namespace platform::sftp::client {

class CallRunner;

struct LinkSettings {
    QString host;
    int port = 22;
    QString user;
    QString password;
    TiphSSHAuthModes authMode = amPassword;
    QString privateKeyFile;
    QString ciphers;
    QString compression;
    int timeoutSeconds = 0;
};

// One SSH connection with a channel running the "sftp" subsystem. Used on the worker thread,
// except CutSocket, which any thread may call to break a call that hangs in the library.
class SshLink {
public:
    SshLink() = default;
    ~SshLink();
    SshLink(const SshLink&) = delete;
    SshLink& operator=(const SshLink&) = delete;

    // Connects, shows the host key to hostKeyCheck (which sets Accept), logs on and opens the
    // channel. Throws EiphSFTP; the link is closed again on failure.
    void Open(const LinkSettings& settings, CallRunner& runner,
              const std::function<void(TSSHServerAuthenticationEvent&)>& hostKeyCheck,
              const std::function<void(const QString&)>& log);
    // Ends the session politely; false when the server could not be told. Frees everything.
    bool Close();
    bool IsOpen() const { return m_channel != nullptr; }
    ssh_channel Channel() const { return m_channel; }
    QString LastError() const;
    void CutSocket();

private:
    int ConnectSocket(const LinkSettings& settings, CallRunner& runner);
    void Authenticate(const LinkSettings& settings, CallRunner& runner);
    void Free();

    ssh_session m_session = nullptr;
    ssh_channel m_channel = nullptr;
    std::mutex m_fdMutex;
    int m_fd = -1;         // the connection's socket; -1 when gone
    int m_sessionFd = -1;  // libssh's descriptor for the same socket
};

}  // namespace platform::sftp::client
