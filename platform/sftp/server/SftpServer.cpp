#include "platform/sftp/server/SftpServer.h"

#include "platform/sftp/server/ConnectionEvents.h"
#include "platform/sftp/server/MainThreadCalls.h"
#include "platform/sftp/server/connection/ConnectionRegistry.h"
#include "platform/sftp/server/connection/HostKeyStore.h"
#include "platform/sftp/server/connection/ListenSocket.h"
#include "platform/sftp/server/connection/Listener.h"
#include "platform/sftp/server/connection/ListeningPeriod.h"
#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/files/UploadFiles.h"

#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

const QStringList kAuthMethodNames = {QStringLiteral("password"), QStringLiteral("publickey")};
const QStringList kCompressionNames = {QStringLiteral("none"), QStringLiteral("zlib"), QStringLiteral("zlib@openssh.com")};

// The compression list offered to clients. "zlib" is offered as "zlib@openssh.com", which starts
// compressing after the login: plain zlib would compress from the first encrypted packet, so
// that anyone who connects could make the server inflate data before logging in (OpenSSH's
// server has not offered it since 7.4). Clients that know only plain zlib get "none".
std::string OfferedCompression(const QString& list) {
    QStringList offered;
    for (QString name : KnownNames(list, kCompressionNames)) {
        if (name == QLatin1String("zlib")) name = QStringLiteral("zlib@openssh.com");
        if (!offered.contains(name)) offered << name;
    }
    return offered.join(u',').toStdString();
}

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

class SftpServer::Impl : public ConnectionEvents {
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
    std::atomic<int> lastConnectionId{0};
    // Joined as soon as they end: each connection's last act posts a reap to this thread.
    ConnectionRegistry connections{[this] {
        QMetaObject::invokeMethod(&calls, [this] { connections.ReapFinished(); }, Qt::QueuedConnection);
    }};
    std::unique_ptr<Listener> listener;

    void StartListening();
    void StopListening();
    void ShutdownConnections();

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

    auto settings = std::make_shared<ListeningPeriod>();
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
    settings->compression = OfferedCompression(compression);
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
    boundPort = BoundPort(socket.Get());
    // Hidden upload files an earlier run left when it ended without closing them.
    const bool sweep = settings->uploadJournal && !sweptJournals.contains(journalFolder);
    std::function<void()> beforeFirstClient;
    if (sweep) {
        beforeFirstClient = [period = settings.get()] {
            RemoveStaleUploads(*period->uploadJournal, RootedFileSystem(period->realRoot, period->protectedPaths));
        };
    }
    listener = std::make_unique<Listener>(
        std::move(socket), std::move(settings),
        Listener::Hooks{*this, connections, lastConnectionId,
                        [this](int code, const QString& text) { PostError(0, code, text); }, std::move(beforeFirstClient)});
    if (sweep) sweptJournals << journalFolder;
    listening = true;
}

void SftpServer::Impl::StopListening() {
    if (!listening) return;
    listener.reset();
    connections.ReapFinished();
    listening = false;
}

void SftpServer::Impl::ShutdownConnections() {
    connections.InterruptAll();
    // Called from a nested event loop of a handler: the session waiting for that handler
    // cannot end before it returns, so the sessions end on their own and are collected later.
    if (calls.InsideCall()) return;
    // Sessions may be waiting for the program to answer an event: keep answering until all
    // of them have ended.
    calls.RunUntil([this] { return connections.AllFinished(); });
    connections.ReapFinished();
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
    m_impl->ShutdownConnections();
}

int SftpServer::ConnectionCount() const { return m_impl->connections.Running(); }

}  // namespace platform::sftp
