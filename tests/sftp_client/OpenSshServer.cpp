/*
 * Runs a private OpenSSH sshd for the client tests. Start makes the host and client keys with
 * ssh-keygen in the temporary folder and records the host key fingerprint. It writes a
 * configuration for key-only logins on a loopback port, launches sshd and polls until the port
 * accepts connections. Each failure inside Start goes through Fail, so SkipReason explains it.
 */
#include "tests/sftp_client/OpenSshServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

namespace tests {

// The probe server closes when it leaves scope, so the port the system picked is released again
// before sshd is told to bind it.
int FreeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Output merges stdout and stderr; a program still running after 30 seconds yields false and
// leaves output unset, and a crash counts as failure.
bool RunProgram(const QString& program, const QStringList& arguments, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(30000)) return false;
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Asks sshd to terminate and waits up to five seconds; nothing happens when it was never started
// or has already exited.
OpenSshServer::~OpenSshServer() {
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        m_sshd.waitForFinished(5000);
    }
}

// Empty when the effective user has no password database entry.
QString OpenSshServer::User() const {
    const passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

bool OpenSshServer::Fail(const QString& reason) {
    m_skipReason = reason;
    return false;
}

bool OpenSshServer::Start() {
    const QString sshd = QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")) ? QStringLiteral("/usr/sbin/sshd")
                                                                             : QStandardPaths::findExecutable(QStringLiteral("sshd"));
    if (sshd.isEmpty()) return Fail(QStringLiteral("sshd is not installed"));
    if (!m_dir.isValid()) return Fail(QStringLiteral("no temporary folder"));
    // sshd insists on its privilege separation folder.
    if (geteuid() == 0 && !QDir().mkpath(QStringLiteral("/run/sshd"))) return Fail(QStringLiteral("cannot create /run/sshd"));

    const QString hostKey = m_dir.filePath(QStringLiteral("host_key"));
    if (!RunProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", hostKey}) ||
        !RunProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", ClientKeyFile()}))
        return Fail(QStringLiteral("ssh-keygen failed"));
    QString print;
    RunProgram(QStringLiteral("ssh-keygen"), {"-l", "-E", "sha256", "-f", hostKey + ".pub"}, &print);
    // ssh-keygen -l prints "bits fingerprint comment (type)", so "256 SHA256:abc user@host
    // (ED25519)" gives "SHA256:abc".
    m_fingerprint = print.section(u' ', 1, 1);
    // The client's public key becomes the only authorized key, which lets a client log in with
    // ClientKeyFile.
    QFile::copy(ClientKeyFile() + ".pub", m_dir.filePath(QStringLiteral("authorized_keys")));

    m_port = FreeLoopbackPort();
    const QString config = m_dir.filePath(QStringLiteral("sshd_config"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return Fail(QStringLiteral("cannot write the sshd configuration"));
    // StrictModes no keeps sshd from rejecting files in the temporary folder over their ownership
    // or permissions; with password and keyboard-interactive logins off, only the key works.
    f.write(QStringLiteral("Port %1\n"
                           "ListenAddress 127.0.0.1\n"
                           "HostKey %2\n"
                           "PidFile %3\n"
                           "AuthorizedKeysFile %4\n"
                           "StrictModes no\n"
                           "UsePAM no\n"
                           "PasswordAuthentication no\n"
                           "KbdInteractiveAuthentication no\n"
                           "PubkeyAuthentication yes\n"
                           "PermitRootLogin prohibit-password\n"
                           "Subsystem sftp internal-sftp\n"
                           "LogLevel ERROR\n")
                .arg(m_port)
                .arg(hostKey, m_dir.filePath(QStringLiteral("sshd.pid")), m_dir.filePath(QStringLiteral("authorized_keys")))
                .toUtf8());
    f.close();

    m_sshd.setProcessChannelMode(QProcess::MergedChannels);
    // -D keeps sshd in the foreground so this QProcess tracks it, and -e sends its log to stderr,
    // which the merged channel makes readable for the failure reason below.
    m_sshd.start(sshd, {"-D", "-e", "-f", config});
    if (!m_sshd.waitForStarted(5000)) return Fail(QStringLiteral("sshd does not start"));
    // Up to 100 tries, each a connect of at most 100 ms plus a 50 ms pause, about 15 seconds in
    // all; an sshd that exits meanwhile is reported with its own output.
    for (int i = 0; i < 100; ++i) {
        if (m_sshd.state() == QProcess::NotRunning)
            return Fail(QStringLiteral("sshd stopped: ") + QString::fromLocal8Bit(m_sshd.readAll()).trimmed());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(100)) return true;
        QThread::msleep(50);
    }
    return Fail(QStringLiteral("sshd does not listen on port %1").arg(m_port));
}

}  // namespace tests
