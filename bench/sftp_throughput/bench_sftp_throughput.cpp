// Upload and download of one large file over loopback: our SFTP client against our SFTP
// server, and OpenSSH's sftp against OpenSSH's sshd (internal-sftp), with the same cipher and
// MAC. Prints MB/s for each and, last, "ratio: R" = our throughput / OpenSSH's, taking the
// lower of upload and download on each side. Usage: bench_sftp_throughput [megabytes] [rounds]

#include "platform/sftp/client/SftpClient.h"
#include "tests/sftp_client/OpenSshServer.h"
#include "tests/sftp_server/ServerFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char* const kCipher = "aes256-ctr";
const char* const kMac = "hmac-sha2-256-etm@openssh.com";

void WriteRandomFile(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    QRandomGenerator gen(42);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        f.write(block.constData(), std::min<qint64>(left, block.size()));
    }
}

QByteArray Sha256(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

double MBps(qint64 bytes, qint64 ms) { return ms > 0 ? bytes / 1e6 / (ms / 1000.0) : 0; }

struct Result {
    double up = 0;
    double down = 0;
};

Result RunOurs(const QString& file, qint64 size, int rounds) {
    tests::sftp::RunningServer server;
    platform::sftp::TiphSFTP client;
    client.SetSSHUser(tests::sftp::RunningServer::kUser);
    client.SetSSHPassword(tests::sftp::RunningServer::kPassword);
    client.SetSSHAuthMode(platform::sftp::amPassword);
    client.SetSSHEncryptionAlgorithms(QString::fromLatin1(kCipher));
    client.OnSSHServerAuthentication = [](platform::sftp::TSSHServerAuthenticationEvent& e) { e.Accept = true; };
    client.OnLog = [](platform::sftp::TLogEvent& e) {
        if (e.Message.startsWith(QLatin1String("Encryption "))) std::printf("our pair: %s\n", qPrintable(e.Message));
    };
    client.SSHLogon(QStringLiteral("127.0.0.1"), server.Port());
    client.SetOverwrite(true);
    Result best;
    const QString back = file + QStringLiteral(".back");
    for (int i = 0; i < rounds; ++i) {
        client.SetLocalFile(file);
        client.SetRemoteFile(QStringLiteral("bench.bin"));
        QElapsedTimer t;
        t.start();
        client.Upload();
        best.up = std::max(best.up, MBps(size, t.elapsed()));
        client.SetLocalFile(back);
        t.restart();
        client.Download();
        best.down = std::max(best.down, MBps(size, t.elapsed()));
    }
    client.SSHLogoff();
    if (Sha256(back) != Sha256(file)) qFatal("our pair: the file came back different");
    QFile::remove(back);
    return best;
}

qint64 RunSftp(const tests::OpenSshServer& sshd, const QString& folder, const QString& command) {
    QProcess p;
    p.setWorkingDirectory(folder);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sftp"),
            {"-q", "-F", "/dev/null", "-b", "-", "-P", QString::number(sshd.Port()), "-i", sshd.ClientKeyFile(), "-o",
             "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-c",
             QString::fromLatin1(kCipher), "-o", QStringLiteral("MACs=") + QString::fromLatin1(kMac), "-o",
             "Compression=no", sshd.User() + QStringLiteral("@127.0.0.1")});
    p.write(command.toUtf8() + '\n');
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0) qFatal("sftp failed: %s", p.readAllStandardError().constData());
    return t.elapsed();
}

Result RunOpenSsh(const QString& file, qint64 size, int rounds, bool* ran) {
    tests::OpenSshServer sshd;
    if (!sshd.Start()) {
        std::printf("OpenSSH pair skipped: %s\n", qPrintable(sshd.SkipReason()));
        *ran = false;
        return {};
    }
    *ran = true;
    QTemporaryDir remote(QDir::tempPath() + QStringLiteral("/bench-sshd-XXXXXX"));
    const QString folder = QFileInfo(file).absolutePath();
    const QString remoteFile = remote.filePath(QStringLiteral("bench.bin"));
    // Logon and session set-up, measured alone and taken off the transfer times.
    qint64 setup = LLONG_MAX;
    for (int i = 0; i < 3; ++i) setup = std::min(setup, RunSftp(sshd, folder, QStringLiteral("pwd")));
    Result best;
    for (int i = 0; i < rounds; ++i) {
        const qint64 up = RunSftp(sshd, folder, QStringLiteral("put %1 %2").arg(file, remoteFile)) - setup;
        best.up = std::max(best.up, MBps(size, up));
        const qint64 down = RunSftp(sshd, folder, QStringLiteral("get %1 %2").arg(remoteFile, file + ".back")) - setup;
        best.down = std::max(best.down, MBps(size, down));
    }
    if (Sha256(file + ".back") != Sha256(file)) qFatal("OpenSSH pair: the file came back different");
    QFile::remove(file + ".back");
    std::printf("OpenSSH session set-up taken off each transfer: %lld ms\n", setup);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const qint64 size = megabytes * 1024 * 1024;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-sftp-XXXXXX"));
    const QString file = work.filePath(QStringLiteral("payload.bin"));
    WriteRandomFile(file, size);
    std::printf("file: %lld MB, cipher %s, MAC %s, best of %d rounds\n", megabytes, kCipher, kMac, rounds);

    const Result ours = RunOurs(file, size, rounds);
    std::printf("our client -> our server:   upload %.1f MB/s, download %.1f MB/s\n", ours.up, ours.down);
    bool ran = false;
    const Result openssh = RunOpenSsh(file, size, rounds, &ran);
    if (!ran) return 0;
    std::printf("OpenSSH sftp -> OpenSSH sshd: upload %.1f MB/s, download %.1f MB/s\n", openssh.up, openssh.down);
    std::printf("ratio: %.2f\n", std::min(ours.up, ours.down) / std::min(openssh.up, openssh.down));
    return 0;
}
