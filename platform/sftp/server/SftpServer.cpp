#include "platform/sftp/server/SftpServer.h"

#include "platform/sftp/server/connection/DescriptorBudget.h"
#include "platform/sftp/server/connection/HostKeyStore.h"
#include "platform/sftp/server/connection/ListenSocket.h"
#include "platform/sftp/server/MainThreadCalls.h"
#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/connection/SshSession.h"
#include "platform/sftp/server/files/UploadFiles.h"
#include "platform/sftp/server/WakeSignal.h"

#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <poll.h>
#include <thread>

namespace platform::sftp {

namespace {

[[noreturn]] void InvalidSetting(const QString& message) {
    throw SftpServerError(message, SftpServerError::CodeInvalidSetting);
}

QStringList KnownNames(const QString& list, const QStringList& known) {
    QStringList names;
    for (const QString& raw : list.split(u',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        if (known.contains(name) && !names.contains(name)) names << name;
    }
    return names;
}

// How long the listener waits after accepting failed for lack of descriptors.
constexpr int kAcceptBackOffMs = 100;

const QStringList kAuthMethodNames = {QStringLiteral("password"), QStringLiteral("publickey")};
const QStringList kCompressionNames = {QStringLiteral("none"), QStringLiteral("zlib"), QStringLiteral("zlib@openssh.com")};

// The key exchanges, host key signatures and MACs the server offers: libssh's own choice
// first, then the SHA-1 based ones that older clients (Java's JSch, libssh2 before 1.11,
// handhelds' firmware) still need. The client's order decides: a client that lists a modern
// one first gets it, while one that lists an older one first gets that (Ruby's net-ssh 7.0.1
// puts ssh-rsa before the SHA-2 signatures). Not offered: the 1024-bit group1 exchange and DSA.
constexpr const char* kKeyExchanges =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1";
constexpr const char* kHostKeySignatures =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256,ssh-rsa";
constexpr const char* kMacs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512,"
    "hmac-sha1-etm@openssh.com,hmac-sha1";

bool SetAlgorithms(ssh_bind bind) {
    return ssh_bind_options_set(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, kKeyExchanges) == SSH_OK &&
           ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kHostKeySignatures) == SSH_OK &&
           ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HMAC_C_S, kMacs) == SSH_OK &&
           ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HMAC_S_C, kMacs) == SSH_OK;
}

// Sets the cipher list on a bind; libssh leaves out the names it does not implement.
bool SetCiphers(ssh_bind bind, const QString& ciphers) {
    if (ciphers.trimmed().isEmpty()) return true;
    const QByteArray list = ciphers.toLatin1();
    return ssh_bind_options_set(bind, SSH_BIND_OPTIONS_CIPHERS_C_S, list.constData()) == SSH_OK &&
           ssh_bind_options_set(bind, SSH_BIND_OPTIONS_CIPHERS_S_C, list.constData()) == SSH_OK;
}

}  // namespace

class SftpServer::Impl : public SessionEvents {
public:
    explicit Impl(SftpServer& owner) : q(owner) {}

    SftpServer& q;
    MainThreadCalls calls;
    std::atomic<bool> silent{false};  // events are no longer passed to the program

    int port = 22;
    QString root;
    QStringList protectedFiles;
    QString journalFolder;
    // Journals already swept: each upload of this server removes its own hidden file, so only a
    // run that has ended can have left files behind.
    QStringList sweptJournals;
    int storeType = 99;
    QString store;
    QString storePassword;
    QString subject;
    QString authMethods = QStringLiteral("password,publickey");
    QString ciphers;
    QString compression = QStringLiteral("none");
    int loginGraceSeconds = 120;
    SourceLimits sourceLimits;
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(10)};

    bool listening = false;
    int boundPort = 0;
    std::shared_ptr<SessionSettings> active;
    UniqueFd listenFd;
    std::unique_ptr<WakeSignal> wake;
    std::thread listener;
    std::atomic<bool> stopListening{false};

    struct Slot {
        std::unique_ptr<SshSession> session;
        std::thread thread;
    };
    mutable std::mutex sessionsMutex;
    std::list<Slot> sessions;
    std::atomic<int> lastConnectionId{0};
    std::map<QString, std::chrono::steady_clock::time_point> lastRefusalLogged;  // listener thread only

    void StartListening();
    void StopListening();
    void ShutdownSessions();
    void ListenLoop();
    bool AcceptOne();
    void Refused(const QString& address, const QString& reason);
    void ReapFinished();

    // An error of the listener: posted, so the listener never waits for the program (which may
    // be waiting for the listener to stop).
    void PostError(int connectionId, int code, const QString& text) {
        if (silent) return;
        QMetaObject::invokeMethod(&calls, [this, connectionId, code, text] {
            ErrorEvent e{connectionId, code, text};
            if (!silent && q.OnError) q.OnError(e);
        }, Qt::QueuedConnection);
    }

    template <typename Event>
    void Deliver(Event& e, std::function<void(Event&)> SftpServer::*handler) {
        if (silent) return;
        calls.Call([&] {
            if (!silent && q.*handler) (q.*handler)(e);
        });
    }

    void ConnectionRequest(ConnectionRequestEvent& e) override { Deliver(e, &SftpServer::OnConnectionRequest); }
    void Connected(ConnectedEvent& e) override { Deliver(e, &SftpServer::OnConnected); }
    void UserAuthRequest(SSHUserAuthRequestEvent& e) override { Deliver(e, &SftpServer::OnSSHUserAuthRequest); }
    void FileOpen(FileOpenEvent& e) override { Deliver(e, &SftpServer::OnFileOpen); }
    void FileClose(FileCloseEvent& e) override { Deliver(e, &SftpServer::OnFileClose); }
    void FileRemove(FileRemoveEvent& e) override { Deliver(e, &SftpServer::OnFileRemove); }
    void Error(ErrorEvent& e) override { Deliver(e, &SftpServer::OnError); }
    void Disconnected(DisconnectedEvent& e) override { Deliver(e, &SftpServer::OnDisconnected); }
    void Status(SSHStatusEvent& e) override { Deliver(e, &SftpServer::OnSSHStatus); }
};

void SftpServer::Impl::StartListening() {
    if (listening) return;
    char realRoot[PATH_MAX];
    if (root.isEmpty() || !::realpath(QFile::encodeName(root).constData(), realRoot) || !QFileInfo(root).isDir())
        throw SftpServerError(QStringLiteral("Root directory not found: %1").arg(root), ENOENT);

    auto settings = std::make_shared<SessionSettings>();
    settings->realRoot = realRoot;
    for (const QString& file : protectedFiles) {
        for (std::string& path : RootedFileSystem::ProtectedPath(QFile::encodeName(file).toStdString()))
            settings->protectedPaths.push_back(std::move(path));
    }
    if (!journalFolder.isEmpty()) {
        const std::string folder = QFile::encodeName(journalFolder).toStdString();
        settings->uploadJournal = std::make_unique<UploadJournal>(folder);
        if (const int error = errno; !settings->uploadJournal->Valid()) {
            throw SftpServerError(QStringLiteral("Cannot use the upload journal folder %1: %2")
                                      .arg(journalFolder, QString::fromLocal8Bit(std::strerror(error))),
                                  error);
        }
        for (std::string& path : RootedFileSystem::ProtectedPath(folder))
            settings->protectedPaths.push_back(std::move(path));
    }
    settings->authMethodsText = authMethods;
    for (const QString& name : KnownNames(authMethods, kAuthMethodNames))
        settings->authMethods |= name == QLatin1String("password") ? SSH_AUTH_METHOD_PASSWORD : SSH_AUTH_METHOD_PUBLICKEY;
    settings->compression = KnownNames(compression, kCompressionNames).join(u',').toStdString();
    settings->loginGrace = std::chrono::seconds(loginGraceSeconds);
    settings->sourceLimits = sourceLimits;
    settings->idleTimeout = idleTimeout;
    settings->bind = ssh_bind_new();
    if (!settings->bind) throw SftpServerError(QStringLiteral("Out of memory"), ENOMEM);
    const bool processConfig = false;
    ssh_bind_options_set(settings->bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &processConfig);
    if (!SetAlgorithms(settings->bind))
        throw SftpServerError(QStringLiteral("The SSH library refuses the server's algorithm lists"),
                              SftpServerError::CodeNoAlgorithm);
    if (!SetCiphers(settings->bind, ciphers))
        throw SftpServerError(QStringLiteral("None of the encryption algorithms is supported: %1").arg(ciphers),
                              SftpServerError::CodeNoAlgorithm);

    ssh_key key = LoadHostKey(store, storePassword, subject);
    if (ssh_bind_options_set(settings->bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        ssh_key_free(key);
        throw SftpServerError(QStringLiteral("The host key in the certificate store %1 cannot be used").arg(store),
                              SftpServerError::CodeUnsupportedKey);
    }

    UniqueFd socket = ListenOnAllAddresses(port);
    auto signal = std::make_unique<WakeSignal>();
    if (!signal->Valid()) throw SftpServerError(QStringLiteral("Cannot start listening: out of resources"), errno);
    boundPort = BoundPort(socket.Get());
    listenFd = std::move(socket);
    wake = std::move(signal);
    active = std::move(settings);
    stopListening = false;
    // Hidden upload files an earlier run left when it ended without closing them.
    const bool sweep = active->uploadJournal && !sweptJournals.contains(journalFolder);
    listener = std::thread([this, sweep, settings = active] {
        if (sweep) {
            RemoveStaleUploads(*settings->uploadJournal,
                               RootedFileSystem(settings->realRoot, settings->protectedPaths));
        }
        ListenLoop();
    });
    if (sweep) sweptJournals << journalFolder;
    listening = true;
}

void SftpServer::Impl::StopListening() {
    if (!listening) return;
    stopListening = true;
    wake->Notify();
    listener.join();
    listenFd.Reset();
    wake.reset();
    listening = false;
}

void SftpServer::Impl::ListenLoop() {
    pollfd fds[2] = {{listenFd.Get(), POLLIN, 0}, {wake->Fd(), POLLIN, 0}};
    bool backOff = false;
    while (!stopListening) {
        // A connection that could not be accepted for lack of descriptors stays queued and the
        // socket stays ready: wait a moment before trying again instead of spinning on it.
        fds[0].revents = 0;
        const int ready = backOff ? ::poll(fds + 1, 1, kAcceptBackOffMs) : ::poll(fds, 2, 1000);
        if (stopListening) break;
        backOff = ready > 0 && (fds[0].revents & POLLIN) && !AcceptOne();
        ReapFinished();
    }
}

// Accepts one waiting connection and starts its session, or closes it at once when the
// budget refuses it or no thread can be started for it; false when accepting failed for lack of
// resources.
bool SftpServer::Impl::AcceptOne() {
    AcceptedClient client = AcceptClient(listenFd.Get());
    if (!client.fd.Valid()) {
        return client.error != EMFILE && client.error != ENFILE && client.error != ENOBUFS && client.error != ENOMEM;
    }
    DescriptorBudget::Refusal why = DescriptorBudget::Refusal::None;
    DescriptorBudget::Connection admitted =
        DescriptorBudget::Process().Admit(client.address.toStdString(), active->sourceLimits, &why);
    if (!admitted) {
        if (why == DescriptorBudget::Refusal::SourceWaiting)
            Refused(client.address, QStringLiteral("%1 connections of this address are waiting for their login").arg(active->sourceLimits.waiting));
        else if (why == DescriptorBudget::Refusal::SourceSessions)
            Refused(client.address, QStringLiteral("this address holds %1 connections").arg(active->sourceLimits.sessions));
        return true;
    }
    const int id = ++lastConnectionId;
    try {
        auto session = std::make_unique<SshSession>(active, *this, client.fd.Release(), client.address, client.port, id,
                                                    std::move(admitted));
        SshSession* raw = session.get();
        std::thread thread([raw] { raw->Run(); });
        std::lock_guard lock(sessionsMutex);
        sessions.push_back(Slot{std::move(session), std::move(thread)});
    } catch (const std::exception& e) {
        // The session (and with it the connection) is gone again; the program goes on.
        Refused(client.address, QStringLiteral("no session can be started (%1)").arg(QString::fromLocal8Bit(e.what())));
    }
    return true;
}

// Logs a refused connection, once a minute per address: a client that keeps connecting must not
// flood the log.
void SftpServer::Impl::Refused(const QString& address, const QString& reason) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = lastRefusalLogged.begin(); it != lastRefusalLogged.end();)
        it = now - it->second >= std::chrono::minutes(1) ? lastRefusalLogged.erase(it) : std::next(it);
    if (!lastRefusalLogged.emplace(address, now).second) return;
    PostError(0, ECONNREFUSED,
              QStringLiteral("Connection from %1 refused: %2 (further refusals of this address are not logged for a minute)")
                  .arg(address, reason));
}

void SftpServer::Impl::ReapFinished() {
    std::list<Slot> finished;
    {
        std::lock_guard lock(sessionsMutex);
        for (auto it = sessions.begin(); it != sessions.end();) {
            auto next = std::next(it);
            if (it->session->Finished()) finished.splice(finished.end(), sessions, it);
            it = next;
        }
    }
    for (Slot& slot : finished) slot.thread.join();
}

void SftpServer::Impl::ShutdownSessions() {
    {
        std::lock_guard lock(sessionsMutex);
        for (Slot& slot : sessions) slot.session->Interrupt();
    }
    // Called from a nested event loop of a handler: the session waiting for that handler
    // cannot end before it returns, so the sessions end on their own and are collected later.
    if (calls.InsideCall()) return;
    // Sessions may be waiting for the program to answer an event: keep answering until all
    // of them have ended.
    calls.RunUntil([this] {
        std::lock_guard lock(sessionsMutex);
        for (const Slot& slot : sessions) {
            if (!slot.session->Finished()) return false;
        }
        return true;
    });
    ReapFinished();
}

SftpServer::SftpServer(QObject* parent) : QObject(parent), m_impl(std::make_unique<Impl>(*this)) {}

SftpServer::~SftpServer() {
    // The program's handlers may already be half torn down: sessions end without events.
    m_impl->silent = true;
    Shutdown();
}

void SftpServer::SetLocalPort(int port) {
    if (port < 0 || port > 65535) InvalidSetting(QStringLiteral("Invalid port number: %1").arg(port));
    m_impl->port = port;
}

int SftpServer::LocalPort() const { return m_impl->listening ? m_impl->boundPort : m_impl->port; }

void SftpServer::SetRootDirectory(const QString& folder) { m_impl->root = folder; }
QString SftpServer::RootDirectory() const { return m_impl->root; }

void SftpServer::SetProtectedFiles(const QStringList& files) {
    for (const QString& file : files) {
        if (!QFileInfo(file).isAbsolute() || file.contains(QChar(0)))
            InvalidSetting(QStringLiteral("Protected file is not a full path: %1").arg(file));
    }
    m_impl->protectedFiles = files;
}
QStringList SftpServer::ProtectedFiles() const { return m_impl->protectedFiles; }

void SftpServer::SetUploadJournalFolder(const QString& folder) {
    if (!folder.isEmpty() && (!QFileInfo(folder).isAbsolute() || folder.contains(QChar(0))))
        InvalidSetting(QStringLiteral("Upload journal folder is not a full path: %1").arg(folder));
    m_impl->journalFolder = folder;
}
QString SftpServer::UploadJournalFolder() const { return m_impl->journalFolder; }

void SftpServer::SetSSHCertStoreType(int type) {
    if (type != 99 && type != 2) InvalidSetting(QStringLiteral("Unsupported certificate store type: %1").arg(type));
    m_impl->storeType = type;
}
int SftpServer::SSHCertStoreType() const { return m_impl->storeType; }

void SftpServer::SetSSHCertStore(const QString& file) { m_impl->store = file; }
QString SftpServer::SSHCertStore() const { return m_impl->store; }
void SftpServer::SetSSHCertStorePassword(const QString& password) { m_impl->storePassword = password; }
void SftpServer::SetSSHCertSubject(const QString& subject) { m_impl->subject = subject; }
QString SftpServer::SSHCertSubject() const { return m_impl->subject; }

void SftpServer::SetDefaultAuthMethods(const QString& methods) {
    if (KnownNames(methods, kAuthMethodNames).isEmpty())
        InvalidSetting(QStringLiteral("No supported authentication method in \"%1\"").arg(methods));
    m_impl->authMethods = methods;
}
QString SftpServer::DefaultAuthMethods() const { return m_impl->authMethods; }

void SftpServer::SetSSHEncryptionAlgorithms(const QString& ciphers) {
    ssh_bind probe = ssh_bind_new();
    const bool supported = SetCiphers(probe, ciphers);
    ssh_bind_free(probe);
    if (!supported) InvalidSetting(QStringLiteral("None of the encryption algorithms is supported: %1").arg(ciphers));
    m_impl->ciphers = ciphers;
}
QString SftpServer::SSHEncryptionAlgorithms() const { return m_impl->ciphers; }

void SftpServer::SetSSHCompressionAlgorithms(const QString& methods) {
    if (KnownNames(methods, kCompressionNames).isEmpty())
        InvalidSetting(QStringLiteral("No supported compression algorithm in \"%1\"").arg(methods));
    m_impl->compression = methods;
}
QString SftpServer::SSHCompressionAlgorithms() const { return m_impl->compression; }

void SftpServer::SetLoginGraceTime(int seconds) {
    if (seconds < 1) InvalidSetting(QStringLiteral("Invalid login grace time: %1 seconds").arg(seconds));
    m_impl->loginGraceSeconds = seconds;
}
int SftpServer::LoginGraceTime() const { return m_impl->loginGraceSeconds; }

void SftpServer::SetClientLimits(const SourceLimits& limits) {
    if (limits.waiting < 1 || limits.sessions < 1 || limits.files < 0)
        InvalidSetting(QStringLiteral("Invalid client limits: %1 waiting, %2 connections, %3 files")
                           .arg(limits.waiting).arg(limits.sessions).arg(limits.files));
    m_impl->sourceLimits = limits;
}
SourceLimits SftpServer::ClientLimits() const { return m_impl->sourceLimits; }

void SftpServer::SetIdleTimeout(std::chrono::milliseconds timeout) {
    if (timeout.count() < 1) InvalidSetting(QStringLiteral("Invalid idle time-out: %1 ms").arg(timeout.count()));
    m_impl->idleTimeout = timeout;
}
std::chrono::milliseconds SftpServer::IdleTimeout() const { return m_impl->idleTimeout; }

void SftpServer::SetListening(bool listening) {
    if (listening) m_impl->StartListening();
    else m_impl->StopListening();
}

bool SftpServer::Listening() const { return m_impl->listening; }

void SftpServer::Shutdown() {
    m_impl->StopListening();
    m_impl->ShutdownSessions();
}

int SftpServer::ConnectionCount() const {
    std::lock_guard lock(m_impl->sessionsMutex);
    int count = 0;
    for (const auto& slot : m_impl->sessions) count += slot.session->Finished() ? 0 : 1;
    return count;
}

}  // namespace platform::sftp
