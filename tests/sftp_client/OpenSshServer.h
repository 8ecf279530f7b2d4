#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tests {

// OpenSSH's sshd on a loopback port with its own configuration, host key and client key,
// serving SFTP with internal-sftp. Logins use the client key for the user running the tests.
class OpenSshServer {
public:
    OpenSshServer() = default;
    ~OpenSshServer();

    // Starts sshd; false with SkipReason() when it cannot run here.
    bool Start();
    QString SkipReason() const { return m_skipReason; }

    int Port() const { return m_port; }
    QString User() const;
    QString ClientKeyFile() const { return m_dir.filePath(QStringLiteral("client_key")); }
    // "SHA256:..." of the host key, as ssh-keygen prints it.
    QString HostKeyFingerprint() const { return m_fingerprint; }

private:
    bool Fail(const QString& reason);

    QTemporaryDir m_dir;
    QProcess m_sshd;
    int m_port = 0;
    QString m_fingerprint;
    QString m_skipReason;
};

// A free TCP port on 127.0.0.1 (free when asked; good enough for tests).
int FreeLoopbackPort();

// Runs a program to its end; true when it exited with 0.
bool RunProgram(const QString& program, const QStringList& arguments, QString* output = nullptr);

}  // namespace tests
