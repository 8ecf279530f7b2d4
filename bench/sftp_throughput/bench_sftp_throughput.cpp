// Upload and download of one large file over loopback with the same cipher and MAC in three
// pairings: our SFTP client against our SFTP server, OpenSSH's sftp against our server (the
// server measured on its own), and OpenSSH's sftp against OpenSSH's sshd (internal-sftp).
// Each transfer has a connection of its own (as a scanner makes one) and is timed without the
// login, up to its file being synced: our server syncs uploads and our client downloads before
// renaming them into place, OpenSSH's files are synced by the benchmark. The files lie in
// memory (/dev/shm) where there is one, so the disk does not set the pace. Prints MB/s for each, ours / OpenSSH's for each direction and, last,
// "ratio: R", the lower of the two directions of our pair against OpenSSH's.
// Usage: bench_sftp_throughput [megabytes] [rounds] [pairings: any of ours,cross,openssh] [directions: up,down]

#include "platform/sftp/client/SftpClient.h"
#include "tests/sftp_client/OpenSshServer.h"
#include "tests/sftp_server/ServerFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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

// Milliseconds of transfer, on a connection of its own as a scanner makes one.
qint64 TimeOurTransfer(platform::sftp::TiphSFTP& client, int port, void (platform::sftp::TiphSFTP::*transfer)()) {
    client.SSHLogon(QStringLiteral("127.0.0.1"), port);
    QElapsedTimer t;
    t.start();
    (client.*transfer)();
    const qint64 elapsed = t.elapsed();
    client.SSHLogoff();
    return elapsed;
}

// Directions to time; a download that is not timed still needs the file uploaded once.
bool g_up = true;
bool g_down = true;

Result RunOurs(const QString& file, qint64 size, int rounds) {
    tests::sftp::RunningServer server;
    platform::sftp::TiphSFTP client;
    client.SetSSHUser(tests::sftp::RunningServer::kUser);
    client.SetSSHPassword(tests::sftp::RunningServer::kPassword);
    client.SetSSHAuthMode(platform::sftp::amPassword);
    client.SetSSHEncryptionAlgorithms(QString::fromLatin1(kCipher));
    client.OnSSHServerAuthentication = [](platform::sftp::TSSHServerAuthenticationEvent& e) { e.Accept = true; };
    bool told = false;
    client.OnLog = [&](platform::sftp::TLogEvent& e) {
        if (!told && e.Message.startsWith(QLatin1String("Encryption "))) std::printf("our pair: %s\n", qPrintable(e.Message));
        told = told || e.Message.startsWith(QLatin1String("Encryption "));
    };
    client.SetOverwrite(true);
    client.SetRemoteFile(QStringLiteral("bench.bin"));
    Result best;
    const QString back = file + QStringLiteral(".back");
    for (int i = 0; i < rounds; ++i) {
        client.SetLocalFile(file);
        if (g_up || i == 0)
            best.up = std::max(best.up, MBps(size, TimeOurTransfer(client, server.Port(), &platform::sftp::TiphSFTP::Upload)));
        if (!g_down) continue;
        client.SetLocalFile(back);
        best.down = std::max(best.down, MBps(size, TimeOurTransfer(client, server.Port(), &platform::sftp::TiphSFTP::Download)));
    }
    if (g_down && Sha256(back) != Sha256(file)) qFatal("our pair: the file came back different");
    QFile::remove(back);
    return best;
}

// OpenSSH's sftp in batch mode, logged in with a key and fed one command at a time. Each
// command is followed by "pwd", whose answer marks its end, so a transfer is timed on its own,
// without the login. The event loop turns while it waits, for our server's events.
class OpenSshSftp {
public:
    OpenSshSftp(int port, const QString& user, const QString& keyFile, const QString& folder) {
        m_process.setWorkingDirectory(folder);
        m_process.start(QStringLiteral("sftp"),
                        {"-q", "-F", "/dev/null", "-b", "-", "-P", QString::number(port), "-i", keyFile, "-o",
                         "IdentitiesOnly=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                         "-o", "LogLevel=ERROR", "-c", QString::fromLatin1(kCipher), "-o",
                         QStringLiteral("MACs=") + QString::fromLatin1(kMac), "-o", "Compression=no",
                         user + QStringLiteral("@127.0.0.1")});
        Time(QString());  // the login
    }
    ~OpenSshSftp() {
        m_process.closeWriteChannel();
        tests::sftp::SpinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 60000);
    }

    // Milliseconds command took; the program stops when it fails.
    qint64 Time(const QString& command) {
        QElapsedTimer t;
        t.start();
        m_process.write((command.isEmpty() ? QString() : command + u'\n').toUtf8() + "pwd\n");
        const int marks = ++m_marks;
        tests::sftp::SpinUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.count("Remote working directory") >= marks || m_process.state() == QProcess::NotRunning;
            },
            600000);
        if (m_output.count("Remote working directory") < marks)
            qFatal("sftp %s failed: %s", qPrintable(command), m_process.readAllStandardError().constData());
        return t.elapsed();
    }

private:
    QProcess m_process;
    QByteArray m_output;
    int m_marks = 0;
};

// Writes what the page cache holds of path to the disk.
void SyncToDisk(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0) qFatal("cannot sync %s", qPrintable(path));
    ::close(fd);
}

// remoteFile is the name sftp uses, remoteOnDisk where that file lies here. Each transfer has
// a connection of its own, as a scanner makes one.
Result RunOpenSshSftp(int port, const QString& user, const QString& keyFile, const QString& file, const QString& remoteFile,
                      const QString& remoteOnDisk, qint64 size, int rounds) {
    const QString back = file + QStringLiteral(".back");
    // A transfer ends with its file on the disk, as with our server and client, which sync
    // before they rename the file into place.
    const auto time = [&](const QString& command, const QString& written) {
        OpenSshSftp sftp(port, user, keyFile, QFileInfo(file).absolutePath());
        QElapsedTimer t;
        t.start();
        sftp.Time(command);
        SyncToDisk(written);
        return t.elapsed();
    };
    Result best;
    for (int i = 0; i < rounds; ++i) {
        if (g_up || i == 0)
            best.up = std::max(best.up, MBps(size, time(QStringLiteral("put %1 %2").arg(file, remoteFile), remoteOnDisk)));
        if (g_down) best.down = std::max(best.down, MBps(size, time(QStringLiteral("get %1 %2").arg(remoteFile, back), back)));
    }
    if (g_down && Sha256(back) != Sha256(file)) qFatal("OpenSSH sftp: the file came back different");
    QFile::remove(back);
    return best;
}

// OpenSSH's sftp against our server, which lets in the key of OpenSSH's test server.
Result RunCross(const tests::OpenSshServer& sshd, const QString& file, qint64 size, int rounds) {
    tests::sftp::RunningServer server;
    const QString publicKey = QString::fromUtf8(tests::sftp::ReadFile(sshd.ClientKeyFile() + ".pub")).section(u' ', 1, 1);
    server.server.OnSSHUserAuthRequest = [&](platform::sftp::SSHUserAuthRequestEvent& e) {
        e.Accept = e.AuthMethod == QLatin1String("publickey") && e.AuthParam == publicKey;
    };
    return RunOpenSshSftp(server.Port(), tests::sftp::RunningServer::kUser, sshd.ClientKeyFile(), file,
                          QStringLiteral("bench.bin"), server.Root() + QStringLiteral("/bench.bin"), size, rounds);
}

Result RunOpenSsh(const tests::OpenSshServer& sshd, const QString& file, qint64 size, int rounds) {
    QTemporaryDir remote(QDir::tempPath() + QStringLiteral("/bench-sshd-XXXXXX"));
    const QString remoteFile = remote.filePath(QStringLiteral("bench.bin"));
    return RunOpenSshSftp(sshd.Port(), sshd.User(), sshd.ClientKeyFile(), file, remoteFile, remoteFile, size, rounds);
}

double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const QList<QByteArray> pairings = (argc > 3 ? QByteArray(argv[3]) : QByteArray("ours,cross,openssh")).split(',');
    const QList<QByteArray> directions = (argc > 4 ? QByteArray(argv[4]) : QByteArray("up,down")).split(',');
    g_up = directions.contains("up");
    g_down = directions.contains("down");
    const qint64 size = megabytes * 1024 * 1024;
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) qputenv("TMPDIR", "/dev/shm");
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-sftp-XXXXXX"));
    const QString file = work.filePath(QStringLiteral("payload.bin"));
    WriteRandomFile(file, size);
    std::printf("file: %lld MB in %s, cipher %s, MAC %s, best of %d rounds\n", megabytes, qPrintable(QDir::tempPath()),
                kCipher, kMac, rounds);

    Result ours, cross, openssh;
    if (pairings.contains("ours")) {
        ours = RunOurs(file, size, rounds);
        std::printf("our client -> our server:       upload %.1f MB/s, download %.1f MB/s\n", ours.up, ours.down);
    }
    tests::OpenSshServer sshd;
    if (!sshd.Start()) {
        std::printf("OpenSSH's sftp and sshd skipped: %s\n", qPrintable(sshd.SkipReason()));
        return 0;
    }
    if (pairings.contains("cross")) {
        cross = RunCross(sshd, file, size, rounds);
        std::printf("OpenSSH sftp -> our server:     upload %.1f MB/s, download %.1f MB/s\n", cross.up, cross.down);
    }
    if (!pairings.contains("openssh")) return 0;
    openssh = RunOpenSsh(sshd, file, size, rounds);
    std::printf("OpenSSH sftp -> OpenSSH sshd:   upload %.1f MB/s, download %.1f MB/s\n", openssh.up, openssh.down);
    if (cross.up > 0)
        std::printf("our server / OpenSSH sshd, both with OpenSSH sftp: upload %.2f, download %.2f\n",
                    Ratio(cross.up, openssh.up), Ratio(cross.down, openssh.down));
    if (ours.up <= 0) return 0;
    const double up = Ratio(ours.up, openssh.up);
    const double down = Ratio(ours.down, openssh.down);
    std::printf("our pair / OpenSSH pair: upload %.2f, download %.2f\n", up, down);
    std::printf("ratio: %.2f\n", std::min(up, down));
    return 0;
}
