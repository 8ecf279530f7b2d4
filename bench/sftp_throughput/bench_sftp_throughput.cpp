// Upload and download of one large file over loopback in five pairings, with the same cipher and
// MAC (curl, which cannot be told them, with its own choice on both servers): our SFTP client
// against our SFTP server, OpenSSH's sftp against our server and against OpenSSH's sshd
// (internal-sftp), and curl (libssh2) against our server and against sshd. Each transfer has a
// connection of its own (as a scanner makes one) and is timed up to its file being synced: our
// server syncs uploads and our client downloads before renaming them into place, the other files
// are synced by the benchmark. Our client's and OpenSSH's transfers are timed without the login;
// curl's include it (on both servers alike). The files lie in memory (/dev/shm) where there is
// one, so the disk does not set the pace. The pairings take their rounds in turn. Prints MB/s for
// each pairing (best, median and worst round), then for each client the ratio our server / sshd
// per round (median and worst), ours / OpenSSH's pair for each direction (best rounds, then
// medians) and, last, "ratio: R", the lower of the two directions of our pair against OpenSSH's
// (best rounds).
// Usage: bench_sftp_throughput [megabytes] [rounds, default 5]
//                              [pairings: any of ours,cross,openssh,curl] [directions: up,down]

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
#include <algorithm>
#include <cstdio>
#include <vector>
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

// MB/s of each round of one direction.
struct Rounds {
    std::vector<double> mbps;
    void Add(double value) { mbps.push_back(value); }
    double Best() const { return mbps.empty() ? 0 : *std::max_element(mbps.begin(), mbps.end()); }
    double Worst() const { return mbps.empty() ? 0 : *std::min_element(mbps.begin(), mbps.end()); }
    double Median() const { return MedianOf(mbps); }
    static double MedianOf(std::vector<double> values) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    QString Text() const {
        return QStringLiteral("%1 MB/s (median %2, worst %3)").arg(Best(), 0, 'f', 1).arg(Median(), 0, 'f', 1).arg(Worst(), 0, 'f', 1);
    }
};

// Directions to time; a download that is not timed still needs the file uploaded once.
bool g_up = true;
bool g_down = true;

// One pairing of client and server. The pairings take their rounds in turn, so that a slow
// spell of the machine weighs on each of them alike; each keeps the figures of every round.
class Pairing {
public:
    virtual ~Pairing() = default;
    void Round(int round) {
        if (g_up || round == 0) {
            const double upload = MBps(m_size, TimeUpload());
            if (g_up) up.Add(upload);
        }
        if (g_down) down.Add(MBps(m_size, TimeDownload()));
    }
    // Prints the figures of every round under label; stops the program when the file did not
    // come back as it was sent (sentSha256: the hash of the file sent).
    void Report(const char* label, const QByteArray& sentSha256) const {
        if (g_down && Sha256(m_back) != sentSha256) qFatal("%s: the file came back different", m_name);
        QFile::remove(m_back);
        QStringList figures;
        if (g_up) figures << QStringLiteral("upload ") + up.Text();
        if (g_down) figures << QStringLiteral("download ") + down.Text();
        std::printf("%-30s %s\n", label, qPrintable(figures.join(QStringLiteral(", "))));
    }
    Rounds up;
    Rounds down;

protected:
    // name says who is paired; each pairing downloads to a file of its own, named by tag.
    Pairing(const char* name, const char* tag, const QString& file, qint64 size)
        : m_name(name), m_file(file), m_back(file + u'.' + QLatin1String(tag) + QStringLiteral(".back")), m_size(size) {}
    // Milliseconds each transfer took.
    virtual qint64 TimeUpload() = 0;
    virtual qint64 TimeDownload() = 0;

    const char* const m_name;
    const QString m_file;
    const QString m_back;
    const qint64 m_size;
};

// Our client against our server.
class OurPair final : public Pairing {
public:
    OurPair(const QString& file, qint64 size) : Pairing("our pair", "ours", file, size) {
        m_client.SetSSHUser(tests::sftp::RunningServer::kUser);
        m_client.SetSSHPassword(tests::sftp::RunningServer::kPassword);
        m_client.SetSSHAuthMode(platform::sftp::amPassword);
        m_client.SetSSHEncryptionAlgorithms(QString::fromLatin1(kCipher));
        m_client.OnSSHServerAuthentication = [](platform::sftp::TSSHServerAuthenticationEvent& e) { e.Accept = true; };
        m_client.OnLog = [this](platform::sftp::TLogEvent& e) {
            if (m_told || !e.Message.startsWith(QLatin1String("Encryption "))) return;
            std::printf("our pair: %s\n", qPrintable(e.Message));
            m_told = true;
        };
        m_client.SetOverwrite(true);
        m_client.SetRemoteFile(QStringLiteral("bench.bin"));
    }

private:
    qint64 TimeUpload() override {
        m_client.SetLocalFile(m_file);
        return Time(&platform::sftp::TiphSFTP::Upload);
    }
    qint64 TimeDownload() override {
        m_client.SetLocalFile(m_back);
        return Time(&platform::sftp::TiphSFTP::Download);
    }
    // A transfer on a connection of its own, as a scanner makes one, timed without the login.
    qint64 Time(void (platform::sftp::TiphSFTP::*transfer)()) {
        m_client.SSHLogon(QStringLiteral("127.0.0.1"), m_server.Port());
        QElapsedTimer t;
        t.start();
        (m_client.*transfer)();
        const qint64 elapsed = t.elapsed();
        m_client.SSHLogoff();
        return elapsed;
    }

    tests::sftp::RunningServer m_server;
    platform::sftp::TiphSFTP m_client;
    bool m_told = false;
};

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

// A client that logs in with the client key of OpenSSH's test server, against a server on port.
// remoteFile is the name the client uses, remoteOnDisk where that file lies here.
class KeyClientPair : public Pairing {
public:
    KeyClientPair(const char* name, const char* tag, const QString& file, qint64 size, const QString& user,
                  const QString& keyFile)
        : Pairing(name, tag, file, size), m_user(user), m_keyFile(keyFile) {}

protected:
    void SetServer(int port, const QString& remoteFile, const QString& remoteOnDisk) {
        m_port = port;
        m_remoteFile = remoteFile;
        m_remoteOnDisk = remoteOnDisk;
    }

    const QString m_user;
    const QString m_keyFile;
    int m_port = 0;
    QString m_remoteFile;
    QString m_remoteOnDisk;
};

// OpenSSH's sftp.
class OpenSshClientPair : public KeyClientPair {
public:
    using KeyClientPair::KeyClientPair;

private:
    qint64 TimeUpload() override { return Time(QStringLiteral("put %1 %2").arg(m_file, m_remoteFile), m_remoteOnDisk); }
    qint64 TimeDownload() override { return Time(QStringLiteral("get %1 %2").arg(m_remoteFile, m_back), m_back); }
    // A transfer on a connection of its own that ends with its file on the disk, as with our
    // server and client, which sync before they rename the file into place.
    qint64 Time(const QString& command, const QString& written) {
        OpenSshSftp sftp(m_port, m_user, m_keyFile, QFileInfo(m_file).absolutePath());
        QElapsedTimer t;
        t.start();
        sftp.Time(command);
        SyncToDisk(written);
        return t.elapsed();
    }
};

// A server that lets in the key of OpenSSH's test server: ours.
class KeyServer {
public:
    explicit KeyServer(const tests::OpenSshServer& sshd) {
        const QString publicKey = QString::fromUtf8(tests::sftp::ReadFile(sshd.ClientKeyFile() + ".pub")).section(u' ', 1, 1);
        server.server.OnSSHUserAuthRequest = [publicKey](platform::sftp::SSHUserAuthRequestEvent& e) {
            e.Accept = e.AuthMethod == QLatin1String("publickey") && e.AuthParam == publicKey;
        };
    }
    tests::sftp::RunningServer server;
};

// curl (libssh2), one process per transfer.
class CurlPair : public KeyClientPair {
public:
    using KeyClientPair::KeyClientPair;

private:
    qint64 TimeUpload() override { return Time({"-T", m_file, Url()}, m_remoteOnDisk); }
    qint64 TimeDownload() override { return Time({"-o", m_back, Url()}, m_back); }
    QString Url() const { return QStringLiteral("sftp://127.0.0.1:%1%2").arg(m_port).arg(m_remoteFile); }
    qint64 Time(const QStringList& transfer, const QString& written) {
        QProcess curl;
        QElapsedTimer t;
        t.start();
        curl.start(QStringLiteral("curl"), QStringList{"-sS", "--insecure", "--key", m_keyFile, "--pubkey",
                                                       m_keyFile + QStringLiteral(".pub"), "-u", m_user + u':'} +
                                               transfer);
        tests::sftp::SpinUntil([&] { return curl.state() == QProcess::NotRunning; }, 600000);
        if (curl.exitCode() != 0) qFatal("curl %s failed: %s", qPrintable(transfer.join(u' ')), curl.readAllStandardError().constData());
        SyncToDisk(written);
        return t.elapsed();
    }
};

// A client's pairing against our server, which lets in the key of OpenSSH's test server.
template <typename ClientPair>
class AgainstOurServer final : public ClientPair {
public:
    AgainstOurServer(const char* name, const char* tag, const tests::OpenSshServer& sshd, const QString& file,
                     qint64 size, const QString& remoteName)
        : ClientPair(name, tag, file, size, tests::sftp::RunningServer::kUser, sshd.ClientKeyFile()), m_server(sshd) {
        this->SetServer(m_server.server.Port(), remoteName, m_server.server.Root() + QStringLiteral("/bench.bin"));
    }

private:
    KeyServer m_server;
};

// A client's pairing against OpenSSH's sshd.
template <typename ClientPair>
class AgainstSshd final : public ClientPair {
public:
    AgainstSshd(const char* name, const char* tag, const tests::OpenSshServer& sshd, const QString& file, qint64 size)
        : ClientPair(name, tag, file, size, sshd.User(), sshd.ClientKeyFile()),
          m_remote(QDir::tempPath() + QStringLiteral("/bench-sshd-XXXXXX")) {
        const QString remoteFile = m_remote.filePath(QStringLiteral("bench.bin"));
        this->SetServer(sshd.Port(), remoteFile, remoteFile);
    }

private:
    QTemporaryDir m_remote;
};

double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; }

// One client against our server and against sshd, round by round: the median and the worst of
// the per-round ratios of each direction.
void ReportAgainstSshd(const char* client, const Pairing& ours, const Pairing& sshd) {
    const auto print = [&](const char* direction, const Rounds& a, const Rounds& b) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < std::min(a.mbps.size(), b.mbps.size()); ++i) ratios.push_back(Ratio(a.mbps[i], b.mbps[i]));
        if (ratios.empty()) return;
        std::printf("%s, our server / sshd, %s: median %.2f, worst round %.2f\n", client, direction,
                    Rounds::MedianOf(ratios), *std::min_element(ratios.begin(), ratios.end()));
    };
    if (g_up) print("upload", ours.up, sshd.up);
    if (g_down) print("download", ours.down, sshd.down);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    const QList<QByteArray> pairings = (argc > 3 ? QByteArray(argv[3]) : QByteArray("ours,cross,openssh,curl")).split(',');
    const QList<QByteArray> directions = (argc > 4 ? QByteArray(argv[4]) : QByteArray("up,down")).split(',');
    g_up = directions.contains("up");
    g_down = directions.contains("down");
    const qint64 size = megabytes * 1024 * 1024;
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) qputenv("TMPDIR", "/dev/shm");
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-sftp-XXXXXX"));
    const QString file = work.filePath(QStringLiteral("payload.bin"));
    WriteRandomFile(file, size);
    std::printf("file: %lld MB in %s, cipher %s, MAC %s, %d rounds\n", megabytes, qPrintable(QDir::tempPath()),
                kCipher, kMac, rounds);

    std::unique_ptr<OurPair> ours;
    std::unique_ptr<Pairing> cross;
    std::unique_ptr<Pairing> openssh;
    std::unique_ptr<Pairing> curlOurs;
    std::unique_ptr<Pairing> curlSshd;
    if (pairings.contains("ours")) ours = std::make_unique<OurPair>(file, size);
    tests::OpenSshServer sshd;
    const bool withSshd = pairings.contains("cross") || pairings.contains("openssh") || pairings.contains("curl");
    const bool sshdRuns = withSshd && sshd.Start();
    if (withSshd && !sshdRuns) std::printf("the pairings with sshd skipped: %s\n", qPrintable(sshd.SkipReason()));
    if (sshdRuns) {
        if (pairings.contains("cross"))
            cross = std::make_unique<AgainstOurServer<OpenSshClientPair>>("OpenSSH sftp against our server", "cross", sshd,
                                                                          file, size, QStringLiteral("bench.bin"));
        if (pairings.contains("openssh"))
            openssh = std::make_unique<AgainstSshd<OpenSshClientPair>>("OpenSSH sftp against sshd", "openssh", sshd, file, size);
        if (pairings.contains("curl")) {
            curlOurs = std::make_unique<AgainstOurServer<CurlPair>>("curl against our server", "curl-ours", sshd, file, size,
                                                                    QStringLiteral("/bench.bin"));
            curlSshd = std::make_unique<AgainstSshd<CurlPair>>("curl against sshd", "curl-sshd", sshd, file, size);
        }
    }
    const std::initializer_list<Pairing*> all{ours.get(), cross.get(), openssh.get(), curlOurs.get(), curlSshd.get()};
    for (int i = 0; i < rounds; ++i) {
        for (Pairing* pairing : all)
            if (pairing) pairing->Round(i);
    }
    const QByteArray sent = Sha256(file);
    if (ours) ours->Report("our client -> our server:", sent);
    if (cross) cross->Report("OpenSSH sftp -> our server:", sent);
    if (openssh) openssh->Report("OpenSSH sftp -> OpenSSH sshd:", sent);
    if (curlOurs) curlOurs->Report("curl -> our server:", sent);
    if (curlSshd) curlSshd->Report("curl -> OpenSSH sshd:", sent);
    if (cross && openssh) ReportAgainstSshd("OpenSSH sftp", *cross, *openssh);
    if (curlOurs && curlSshd) ReportAgainstSshd("curl", *curlOurs, *curlSshd);
    if (!ours || !openssh) return 0;
    const double up = Ratio(ours->up.Best(), openssh->up.Best());
    const double down = Ratio(ours->down.Best(), openssh->down.Best());
    std::printf("our pair / OpenSSH pair: upload %.2f, download %.2f (medians: upload %.2f, download %.2f)\n", up, down,
                Ratio(ours->up.Median(), openssh->up.Median()), Ratio(ours->down.Median(), openssh->down.Median()));
    std::printf("ratio: %.2f\n", g_up && g_down ? std::min(up, down) : (g_up ? up : down));
    return 0;
}
