/*
 * Shared helpers for the SFTP server tests. RunningServer runs the server on a temporary root with
 * a certificate store that openssl makes once, and its callbacks append one text line per event to
 * events, which tests search by prefix. Those events arrive through the Qt event loop, so waits go
 * through SpinUntil, and blocking client calls run in RunBesideEventLoop so the in-process server
 * keeps answering. The other helpers start the OpenSSH sftp program through sshpass, libssh
 * sessions and raw sockets, mount a small tmpfs, and pick fields out of raw SFTP replies.
 */
#include "tests/sftp_server/ServerFixture.h"

#include "platform/sftp/server/base/DescriptorBudget.h"
#include "platform/sftp/wire/SftpReader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <sys/mount.h>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace tests::sftp {

using namespace platform::sftp;

namespace {

// Any failure, or a run longer than 60 seconds, ends the whole test process through qFatal with
// openssl's stderr in the message.
void RunOpenssl(const QStringList& arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(arguments.join(' ')), openssl.readAllStandardError().constData());
}

// The static path makes the store once per process; later calls return that first path whatever
// folder they pass.
QString StoreForTests(const QString& folder) {
    static QString path;
    if (path.isEmpty()) path = MakeStore(folder, QStringLiteral("ed25519"), QStringLiteral("QVSFTPServer"),
                                         RunningServer::kStorePassword);
    return path;
}

}  // namespace

QString MakeStore(const QString& folder, const QString& keyType, const QString& subject, const QString& password,
                  bool legacy) {
    // For folder "/tmp/s", keyType "ec" and legacy true, the files become /tmp/s/ec-legacy.key,
    // .crt and .pfx.
    const QString base = folder + QStringLiteral("/") + keyType + (legacy ? QStringLiteral("-legacy") : QString());
    QStringList keyArguments{QStringLiteral("-newkey")};
    // rsa gets a 2048-bit key and ec a P-256 curve; any other type, such as ed25519, goes to
    // -newkey as an algorithm name.
    if (keyType == QLatin1String("rsa")) keyArguments << QStringLiteral("rsa:2048");
    else if (keyType == QLatin1String("ec")) keyArguments << QStringLiteral("ec") << QStringLiteral("-pkeyopt") << QStringLiteral("ec_paramgen_curve:prime256v1");
    else keyArguments << keyType;
    // -nodes writes the private key unencrypted, so the pkcs12 export below can read it without a
    // passphrase.
    RunOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + keyArguments +
               QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"), base + QStringLiteral(".key"),
                           QStringLiteral("-out"), base + QStringLiteral(".crt"), QStringLiteral("-days"),
                           QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/O=Quorvel/CN=") + subject});
    QStringList export_{QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-inkey"),
                        base + QStringLiteral(".key"), QStringLiteral("-in"), base + QStringLiteral(".crt"),
                        QStringLiteral("-out"), base + QStringLiteral(".pfx"), QStringLiteral("-passout"),
                        QStringLiteral("pass:") + password};
    // -legacy has openssl protect the PKCS#12 file with its older algorithms.
    if (legacy) export_ << QStringLiteral("-legacy");
    RunOpenssl(export_);
    return base + QStringLiteral(".pfx");
}

RunningServer::RunningServer(bool listen) {
    QDir().mkpath(Root());
    // Static so the store folder outlives every RunningServer, matching the path StoreForTests
    // keeps for the whole process.
    static QTemporaryDir storeFolder;
    server.SetSSHCertStore(StoreForTests(storeFolder.path()));
    server.SetSSHCertStorePassword(kStorePassword);
    server.SetSSHCertSubject(QStringLiteral("QVSFTPServer"));
    server.SetRootDirectory(Root());
    server.SetUploadJournalFolder(JournalFolder());
    server.SetLocalPort(0);
    server.OnConnectionRequest = [this](ConnectionRequestEvent& e) { events << QStringLiteral("request ") + e.Address; };
    server.OnConnected = [this](ConnectedEvent& e) { events << QStringLiteral("connected %1").arg(e.ConnectionId); };
    // Only kUser with kPassword is accepted; each attempt is logged as "auth <connection> <user>
    // <method> accepted" or "refused".
    server.OnSSHUserAuthRequest = [this](SSHUserAuthRequestEvent& e) {
        e.Accept = e.User == kUser && e.AuthParam == kPassword;
        events << QStringLiteral("auth %1 %2 %3 %4")
                      .arg(e.ConnectionId)
                      .arg(e.User, e.AuthMethod, e.Accept ? QStringLiteral("accepted") : QStringLiteral("refused"));
    };
    // The line records whether the event came before or after the operation ran, and ends with its
    // status code.
    server.OnFileOpen = [this](FileOpenEvent& e) {
        events << QStringLiteral("open %1 %2 %3 %4 %5")
                      .arg(e.ConnectionId)
                      .arg(e.Path)
                      .arg(e.Flags)
                      .arg(e.BeforeExec ? QStringLiteral("before") : QStringLiteral("after"))
                      .arg(e.StatusCode);
    };
    server.OnFileClose = [this](FileCloseEvent& e) {
        events << QStringLiteral("close %1 %2 %3").arg(e.ConnectionId).arg(e.Path).arg(e.StatusCode);
    };
    server.OnFileRemove = [this](FileRemoveEvent& e) {
        events << QStringLiteral("remove %1 %2 %3 %4")
                      .arg(e.ConnectionId)
                      .arg(e.Path, e.BeforeExec ? QStringLiteral("before") : QStringLiteral("after"))
                      .arg(e.StatusCode);
    };
    server.OnError = [this](ErrorEvent& e) { events << QStringLiteral("error %1 %2").arg(e.ConnectionId).arg(e.Description); };
    server.OnDisconnected = [this](DisconnectedEvent& e) { events << QStringLiteral("disconnected %1").arg(e.ConnectionId); };
    // With listen false the server is configured but left for the test to start.
    if (listen) server.SetListening(true);
}

RunningServer::~RunningServer() { server.Shutdown(); }

// Matches are returned in arrival order; prefix "open" matches the open lines of every connection.
QStringList RunningServer::EventsStartingWith(const QString& prefix) const {
    QStringList matching;
    for (const QString& line : events) {
        if (line.startsWith(prefix)) matching << line;
    }
    return matching;
}

bool RunningServer::WaitForEvent(const QString& prefix, int count, int timeoutMs) {
    return SpinUntil([&] { return EventsStartingWith(prefix).size() >= count; }, timeoutMs);
}

// waiting counts connections accepted but not yet logged in plus connections the test started that
// no "request" line shows yet: 2 not logged in, 5 started and 3 requests give 2 + 5 - 3 = 4. Waits
// up to a minute for that to drop below the start value of a default StartupLimit.
bool RunningServer::WaitForLoginRoom(int started) {
    return SpinUntil([&] {
        // Connected and waiting for their login, or not yet taken in by the server.
        const int waiting = DescriptorBudget::Process().NotLoggedIn() + started - int(EventsStartingWith("request").size());
        return waiting < StartupLimit{}.start;
    }, 60000);
}

// sshpass answers sftp's password prompt; -F /dev/null ignores any ssh configuration on the
// machine, -b - reads batch commands from stdin, and the fixed options accept any host key without
// recording it. parent owns the process; with null the caller must delete it.
QProcess* StartSftp(int port, const QString& user, const QString& password, const QStringList& commands,
                    const QString& localFolder, QObject* parent, const QStringList& sshOptions) {
    auto* process = new QProcess(parent);
    process->setWorkingDirectory(localFolder);
    QStringList options;
    for (const QString& option : sshOptions) options << QStringLiteral("-o") << option;
    // ssh takes the first value given for an option, so the caller's options come first.
    process->start(QStringLiteral("sshpass"),
                   QStringList{QStringLiteral("-p"), password, QStringLiteral("sftp"), QStringLiteral("-F"), QStringLiteral("/dev/null")} +
                       options + QStringList{
                    QStringLiteral("-o"), QStringLiteral("BatchMode=no"), QStringLiteral("-o"),
                    QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                    QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                    QStringLiteral("PubkeyAuthentication=no"), QStringLiteral("-o"),
                    QStringLiteral("PreferredAuthentications=password"), QStringLiteral("-o"),
                    QStringLiteral("NumberOfPasswordPrompts=1"), QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
                    QStringLiteral("-P"), QString::number(port), QStringLiteral("-b"), QStringLiteral("-"),
                    user + QStringLiteral("@127.0.0.1")});
    // One command per line; closing stdin ends the batch, so sftp exits after the last command.
    process->write((commands.join(u'\n') + u'\n').toUtf8());
    process->closeWriteChannel();
    return process;
}

SftpRun RunSftp(int port, const QString& user, const QString& password, const QStringList& commands,
                const QString& localFolder, int timeoutMs, const QStringList& sshOptions) {
    QProcess* process = StartSftp(port, user, password, commands, localFolder, nullptr, sshOptions);
    SftpRun run;
    // A process still running at the deadline is killed, and a killed or crashed run reports exit
    // code -1.
    if (!SpinUntil([&] { return process->state() == QProcess::NotRunning; }, timeoutMs)) {
        process->kill();
        process->waitForFinished();
    }
    run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.output = QString::fromUtf8(process->readAllStandardOutput());
    run.errors = QString::fromUtf8(process->readAllStandardError());
    delete process;
    return run;
}

// done is checked before the deadline, so a condition already true succeeds even with a zero
// timeout; each pass handles events for up to 20 ms, then sleeps 2 ms.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// fn runs on a worker thread while this thread keeps delivering events, so a blocking call against
// the in-process server can complete. join waits for fn even when the two-minute spin gives up,
// which keeps the by-reference captures valid.
void RunBesideEventLoop(const std::function<void()>& fn) {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        fn();
        finished = true;
    });
    SpinUntil([&] { return finished.load(); }, 120000);
    worker.join();
}

SmallDisk::SmallDisk(const QString& folder, int sizeKb) : m_folder(QFile::encodeName(folder)) {
    const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k";
    // Mounting tmpfs needs privileges; when it fails m_mounted stays false and the folder stays an
    // ordinary folder.
    m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH detaches the mount even while files in it are still open.
    if (m_mounted) ::umount2(m_folder.constData(), MNT_DETACH);
}

LibsshClient::LibsshClient(int port) : m_session(ssh_new()) {
    const bool no = false;
    // Stops libssh from reading the user's and the system's ssh configuration files.
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(m_session, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    // ssh_connect blocks until the handshake ends, and the in-process server needs the event loop
    // to take part, hence the worker thread.
    RunBesideEventLoop([this] { m_connected = ssh_connect(m_session) == SSH_OK; });
}

LibsshClient::~LibsshClient() {
    if (m_sftp) sftp_free(m_sftp);
    ssh_free(m_session);
}

// A failed sftp_init returns null but leaves m_sftp set, so Disconnect or the destructor still
// frees it.
sftp_session LibsshClient::Sftp() {
    m_sftp = sftp_new(m_session);
    return m_sftp && sftp_init(m_sftp) == SSH_OK ? m_sftp : nullptr;
}

void LibsshClient::Disconnect() {
    if (m_sftp) sftp_free(m_sftp);
    m_sftp = nullptr;
    // The SFTP session is freed first because it runs over this SSH session.
    ssh_disconnect(m_session);
}

// Closes the socket under libssh, so the server sees the connection end without an SSH disconnect
// message.
void LibsshClient::CutOff() { ::shutdown(ssh_get_fd(m_session), SHUT_RDWR); }

// SOCK_CLOEXEC keeps the socket out of programs the tests start.
RawConnection::RawConnection() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

bool RawConnection::Connect(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // connect runs blocking; only afterwards is the socket made non-blocking so that Poll returns
    // at once.
    const bool connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    return connected;
}

void RawConnection::Send(const QByteArray& data) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE; the
    // result is ignored.
    [[maybe_unused]] auto n = ::send(m_fd, data.constData(), data.size(), MSG_NOSIGNAL);
}

void RawConnection::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Greeted is sticky: once any byte has arrived it wins even over a later close. EAGAIN or
// EWOULDBLOCK means nothing yet (Waiting); end of stream or any other error before a byte gives
// ClosedSilently.
RawConnection::State RawConnection::Poll() {
    char buffer[256];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n > 0) m_greeted = true;
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) m_closed = true;
    if (m_greeted) return State::Greeted;
    return m_closed ? State::ClosedSilently : State::Waiting;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    // QVERIFY2 fails the current test with the path and returns from this function.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

// Drops the four-byte length that opens every SFTP packet, leaving the type byte and the fields.
std::string Body(wire::Writer w) { return w.Finish().substr(4); }

// After the length come the type byte, request id, status code and message. Returns -1 with empty
// text when the reply is not a status, and code 99 when the code field is missing.
std::pair<int, QString> StatusOf(const std::string& reply) {
    wire::Reader r(std::string_view(reply).substr(4));
    if (r.U8() != wire::FxpStatus) return {-1, {}};
    r.U32();
    const int code = static_cast<int>(r.U32().value_or(99));
    return {code, QString::fromStdString(std::string(r.String().value_or("")))};
}

std::string HandleOf(const std::string& reply) {
    // Offset 9 skips the length (4), type (1) and request id (4) of a handle reply, leaving the
    // handle string; empty when it cannot be read.
    return std::string(wire::Reader(std::string_view(reply).substr(9)).String().value_or(""));
}

}  // namespace tests::sftp
