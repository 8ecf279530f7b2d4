// The server program under a flood of connections that never log in, with a desktop's
// open-file limit of 1024 (soft and hard): the program QVSFTPServer runs in a temporary HOME;
// the flood holds its connections open (default 40 s, past the time Qt lets idle pooled
// threads expire), then ends; a scanner logs in with OpenSSH's sftp; then many sessions log
// in, each from an address of its own as scanners come, wait until all are logged in, and each
// uploads its own file at once and then downloads a shared one.
// Prints the program's CPU use and descriptors during the flood, the login time after it, the
// uploads and downloads that completed whole, the program's peak memory (VmHWM), and last
// "ratio: R" = login time after the flood / login time before.
// Run it under xvfb-run to give the program the window system it has on a desktop.
// Usage: bench_server_flood [flood connections at once=620] [hold seconds=40] [sessions=256]
//                           [upload KiB=256]
// (0 flood connections: only the sessions; uploads of some MiB keep all of them open at once)

#include "tests/server_program/ServerFixture.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/ProcessResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using tests::OpenDescriptorCount;
using tests::server::FreePort;
using tests::server::Listening;
using tests::sftp::SpinUntil;

namespace {

const QString kUser = QStringLiteral("Harborvision");
const QString kPassword = QStringLiteral("Hollowbright5816");
constexpr rlim_t kDesktopLimit = 1024;

void Write(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) qFatal("cannot write %s", qPrintable(path));
}

QByteArray RandomBytes(int size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// CPU seconds a process has used so far.
double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// The program in its own HOME, limited to a desktop's 1024 descriptors.
class ServerProgram {
public:
    ServerProgram() : m_port(FreePort()) {
        const QString data = m_home.path() + QStringLiteral("/Documents/Quorvel/QVSFTPServer");
        QDir().mkpath(data);
        QDir().mkpath(m_home.path() + QStringLiteral("/run"));
        QFile::setPermissions(m_home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Write(data + QStringLiteral("/QVSFTPServer.ini"), QStringLiteral("[GENERAL]\r\nPortNumber=%1\r\n").arg(m_port).toLatin1());
        if (QProcess::execute(QStringLiteral("bash"), {QStringLiteral(TALLYFOX_SOURCE_DIR "/scripts/make-demo-cert.sh"), data}) != 0)
            qFatal("cannot make the demo certificate store");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
        // On the display when there is one (run under xvfb-run for a desktop's window system).
        if (!env.contains(QStringLiteral("DISPLAY"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] {
            const rlimit desktop{kDesktopLimit, kDesktopLimit};
            ::setrlimit(RLIMIT_NOFILE, &desktop);
        });
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/QVSFTPServer"), {});
        if (!m_process.waitForStarted(5000) || !SpinUntil([&] { return Listening(m_port); }, 15000))
            qFatal("the server program did not start listening");
        m_root = data;
    }
    ~ServerProgram() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
    }
    int Port() const { return m_port; }
    qint64 Pid() const { return m_process.processId(); }
    bool Running() const { return m_process.state() == QProcess::Running; }
    QString Root() const { return m_root; }
    QString Scratch() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    int m_port;
    QString m_root;
    QProcess m_process;
};

// Milliseconds until a scanner's sftp session logs in and runs "pwd", trying again after
// each refusal; -1 when it has not managed within timeoutMs.
qint64 LoginTime(const ServerProgram& server, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const tests::sftp::SftpRun run =
            tests::sftp::RunSftp(server.Port(), kUser, kPassword, {QStringLiteral("pwd")}, server.Scratch(), timeoutMs);
        if (run.exitCode == 0) return t.elapsed();
    }
    return -1;
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

struct FloodFigures {
    int connected = 0;
    double cpuPercent = 0;
    int mostDescriptors = 0;
    bool survived = false;
};

// Opens the connections and holds them without a word, adding one more every half second
// (so that one always waits to be accepted when the program's descriptors have run out);
// samples the program, and closes them all at the end.
FloodFigures Flood(const ServerProgram& server, int connections, int holdSeconds) {
    FloodFigures figures;
    std::vector<int> flood;
    for (int i = 0; i < connections; ++i) {
        const int fd = Connect(server.Port());
        if (fd >= 0) flood.push_back(fd);
    }
    QElapsedTimer held;
    held.start();
    // CPU use while the connections are held, after the program has taken them in.
    double cpuBefore = 0;
    qint64 sampledFrom = 0;
    while (held.elapsed() < holdSeconds * 1000 && server.Running()) {
        SpinUntil([] { return false; }, 500);
        if (const int fd = Connect(server.Port()); fd >= 0) flood.push_back(fd);
        figures.mostDescriptors = std::max(figures.mostDescriptors, OpenDescriptorCount(server.Pid()));
        if (!sampledFrom && held.elapsed() >= 2000) {
            sampledFrom = held.elapsed();
            cpuBefore = CpuSeconds(server.Pid());
        }
    }
    if (sampledFrom) figures.cpuPercent = 100 * (CpuSeconds(server.Pid()) - cpuBefore) / ((held.elapsed() - sampledFrom) / 1000.0);
    figures.survived = server.Running();
    figures.connected = static_cast<int>(flood.size());
    for (int fd : flood) ::close(fd);
    return figures;
}

// A field of /proc/<pid>/status in KiB ("VmHWM:"); -1 when it cannot be read.
qint64 StatusKiB(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The loopback address of session i, one per session as each scanner has its own.
QString SessionAddress(int i) { return QStringLiteral("127.1.%1.%2").arg(i / 250).arg(2 + i % 250); }

struct SessionFigures {
    int loggedIn = 0;
    int whole = 0;
    int uploadsWhole = 0;
    int downloadsWhole = 0;
    qint64 peakKiB = -1;
    int mostDescriptors = 0;
    qint64 ms = 0;
};

// Sessions that log in (never more than a few logins at a time), wait until all are logged
// in, then each uploads its own file and downloads the shared one.
SessionFigures ManySessions(const ServerProgram& server, int sessions, int uploadKiB) {
    SessionFigures figures;
    QTemporaryDir local;
    const QByteArray shared = RandomBytes(1 << 20, 1);
    Write(server.Root() + QStringLiteral("/items.bin"), shared);
    // Held by this side until every session has logged in; the sessions wait for it.
    const QString gate = local.filePath(QStringLiteral("gate"));
    const int gateFd = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (gateFd < 0 || ::flock(gateFd, LOCK_EX) != 0) qFatal("cannot hold the gate");
    QList<QProcess*> clients;
    QList<QByteArray> uploads;
    auto ready = [&](int i) { return QFile::exists(local.filePath(QStringLiteral("ready%1").arg(i))); };
    // Sessions still logging in.
    auto loggingIn = [&] {
        int count = 0;
        for (int i = 0; i < clients.size(); ++i) count += !ready(i) && clients[i]->state() != QProcess::NotRunning;
        return count;
    };
    for (int i = 0; i < sessions; ++i) {
        const QString folder = local.filePath(QStringLiteral("client%1").arg(i));
        QDir().mkpath(folder);
        uploads << RandomBytes(uploadKiB * 1024, 100 + i);
        Write(folder + QStringLiteral("/up.bin"), uploads.last());
        // sftp runs the "!" line locally once logged in: it reports the login and waits.
        const QString wait = QStringLiteral("!touch %1/ready%2; flock -s %3 true").arg(local.path()).arg(i).arg(gate);
        SpinUntil([&] { return loggingIn() < 8; }, 60000);
        clients << tests::sftp::StartSftp(server.Port(), kUser, kPassword,
                                          {wait, QStringLiteral("put up.bin up%1.bin").arg(i), QStringLiteral("get items.bin")},
                                          folder, nullptr, {QStringLiteral("BindAddress=") + SessionAddress(i)});
    }
    SpinUntil([&] { return loggingIn() == 0; }, 120000);
    for (int i = 0; i < sessions; ++i) figures.loggedIn += ready(i);
    QElapsedTimer t;
    t.start();
    ::close(gateFd);
    SpinUntil([&] {
        figures.mostDescriptors = std::max(figures.mostDescriptors, OpenDescriptorCount(server.Pid()));
        return std::all_of(clients.begin(), clients.end(), [](QProcess* p) { return p->state() == QProcess::NotRunning; });
    }, 600000);
    figures.ms = t.elapsed();
    figures.peakKiB = StatusKiB(server.Pid(), "VmHWM:");
    for (int i = 0; i < sessions; ++i) {
        const QString folder = local.filePath(QStringLiteral("client%1").arg(i));
        QFile up(server.Root() + QStringLiteral("/up%1.bin").arg(i));
        QFile down(folder + QStringLiteral("/items.bin"));
        const bool upWhole = up.open(QIODevice::ReadOnly) && up.readAll() == uploads[i];
        const bool downWhole = down.open(QIODevice::ReadOnly) && down.readAll() == shared;
        figures.uploadsWhole += upWhole;
        figures.downloadsWhole += downWhole;
        const bool whole = clients[i]->exitCode() == 0 && upWhole && downWhole;
        if (whole) ++figures.whole;
        else std::printf("session %d: %s\n", i, clients[i]->readAllStandardError().trimmed().constData());
        delete clients[i];
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int connections = argc > 1 ? QByteArray(argv[1]).toInt() : 620;
    const int holdSeconds = argc > 2 ? QByteArray(argv[2]).toInt() : 40;
    const int sessions = argc > 3 ? QByteArray(argv[3]).toInt() : 256;
    const int uploadKiB = argc > 4 ? QByteArray(argv[4]).toInt() : 256;
    // This side holds the flood's sockets and the sessions' processes.
    const rlimit plenty{65536, 65536};
    ::setrlimit(RLIMIT_NOFILE, &plenty);

    ServerProgram server;
    std::printf("server program: open-file limit %d, %d descriptors at rest\n", int(kDesktopLimit), OpenDescriptorCount(server.Pid()));
    const qint64 before = LoginTime(server, 30000);
    std::printf("login before the flood: %lld ms\n", before);

    qint64 after = before;
    if (connections > 0) {
        const FloodFigures flood = Flood(server, connections, holdSeconds);
        std::printf("flood: %d connections held %d s; program %s, CPU while held %.1f %%, at most %d descriptors\n",
                    flood.connected, holdSeconds, flood.survived ? "running" : "GONE", flood.cpuPercent, flood.mostDescriptors);
        if (!flood.survived) return 1;
        after = LoginTime(server, 60000);
        std::printf("login after the flood ended: %lld ms\n", after);
    }

    const SessionFigures many = ManySessions(server, sessions, uploadKiB);
    std::printf("%d sessions logged in at once; %d of %d moved both files whole in %lld ms; at most %d descriptors; program %s\n",
                many.loggedIn, many.whole, sessions, many.ms, many.mostDescriptors, server.Running() ? "running" : "GONE");
    std::printf("uploads at once: %d of %d whole; downloads: %d of %d whole; program's peak memory (VmHWM) %.0f MB\n",
                many.uploadsWhole, sessions, many.downloadsWhole, sessions, many.peakKiB / 1024.0);
    std::printf("ratio: %.2f\n", before > 0 && after >= 0 ? double(after) / before : -1.0);
    return 0;
}
