#pragma once

#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

// What the server program's tests share: the server's data folder in the temporary HOME, its
// settings, the demo certificate store, free ports and runs of OpenSSH's sftp client.
namespace tests::server {

inline QString DataFolder() { return Home().Documents() + QStringLiteral("/Quorvel/QVSFTPServer"); }
inline QString SettingsPath() { return DataFolder() + QStringLiteral("/QVSFTPServer.ini"); }
inline QString StorePath() { return DataFolder() + QStringLiteral("/QVSFTPServer.pfx"); }

// A port for the server program to listen on, free at this moment. It lies below the system's
// range of ephemeral ports, from which every outgoing connection (an sftp client's, say) and
// every listen on port 0 takes its port, so none of those can take it before the program
// listens; it is drawn at random so that test programs running side by side do not pick the
// same one.
inline int FreePort() {
    int ephemeralFirst = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) ephemeralFirst = range.readAll().simplified().split(' ').value(0).toInt();
    const int first = 10000;
    if (ephemeralFirst <= first + 1000) qFatal("the ephemeral port range starts at %d, too low for the tests", ephemeralFirst);
    for (;;) {
        const int port = int(QRandomGenerator::global()->bounded(first, ephemeralFirst));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, quint16(port))) return port;
    }
}

// Whether something accepts connections on the port of this machine.
inline bool Listening(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

inline void WriteSettings(const QStringList& lines) {
    QDir().mkpath(DataFolder());
    QFile file(SettingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the server settings");
    file.write((QStringList{QStringLiteral("[GENERAL]")} + lines).join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

inline void WritePort(int port) { WriteSettings({QStringLiteral("PortNumber=%1").arg(port)}); }

// The login the tests give the server program.
inline const QString kUser = QStringLiteral("scanner");
inline const QString kPassword = QStringLiteral("Count-2026");

// Settings for port, root and the tests' login.
inline void WriteLoginSettings(int port, const QString& root) {
    WriteSettings({QStringLiteral("PortNumber=%1").arg(port), QStringLiteral("RootDirectory=") + root,
                   QStringLiteral("LoginUsername=") + kUser, QStringLiteral("LoginPassword=") + kPassword});
}

// Starts the server program in process (set up by the caller) and waits until it listens on port.
inline bool StartServerProgram(QProcess& process, int port) {
    process.start(qEnvironmentVariable("TALLYFOX_BIN_DIR") + QStringLiteral("/QVSFTPServer"), {});
    return process.waitForStarted(5000) && QTest::qWaitFor([&] { return Listening(port); }, 15000);
}

// The demo store made by the project's own script, as a user makes it.
inline bool MakeDemoStore() {
    if (QFile::exists(StorePath())) return true;
    const QString script = qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + QStringLiteral("/scripts/make-demo-cert.sh");
    return QProcess::execute(QStringLiteral("bash"), {script}) == 0 && QFile::exists(StorePath());
}

struct SftpRun {
    int exitCode = -1;
    QString output;
};

// Runs OpenSSH's sftp with the batch commands against 127.0.0.1:port while the caller's event
// loop keeps running, so that the in-process server can deliver its events. A password login
// goes through sshpass; pass an empty password and a key file for a public-key attempt.
inline SftpRun RunSftp(int port, const QString& user, const std::optional<QString>& password,
                       const QStringList& commands, const QString& keyFile = {}) {
    const QString batch = Home().Path() + QStringLiteral("/sftp-batch.txt");
    QFile batchFile(batch);
    batchFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    batchFile.write(commands.join(u'\n').toUtf8() + '\n');
    batchFile.close();

    QStringList sftpArgs{QStringLiteral("-F"), QStringLiteral("/dev/null"),
                         QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
                         QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"),
                         QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
                         QStringLiteral("-o"), QStringLiteral("NumberOfPasswordPrompts=1"),
                         QStringLiteral("-P"), QString::number(port)};
    QString program = QStringLiteral("sftp");
    if (password) {
        sftpArgs << QStringLiteral("-o") << QStringLiteral("BatchMode=no") << QStringLiteral("-o")
                 << QStringLiteral("PreferredAuthentications=password") << QStringLiteral("-o")
                 << QStringLiteral("PubkeyAuthentication=no");
        sftpArgs.prepend(QStringLiteral("sftp"));
        sftpArgs = QStringList{QStringLiteral("-p"), *password} + sftpArgs;
        program = QStringLiteral("sshpass");
    } else {
        sftpArgs << QStringLiteral("-o") << QStringLiteral("PreferredAuthentications=publickey") << QStringLiteral("-o")
                 << QStringLiteral("IdentitiesOnly=yes") << QStringLiteral("-i") << keyFile;
    }
    // sftp turns password logins off for -b unless BatchMode=no comes first.
    sftpArgs << QStringLiteral("-b") << batch << user + QStringLiteral("@127.0.0.1");

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, sftpArgs);
    SftpRun run;
    if (!process.waitForStarted(5000)) return run;
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    if (process.state() != QProcess::NotRunning) process.kill();
    process.waitForFinished(2000);
    return run;
}

}  // namespace tests::server
