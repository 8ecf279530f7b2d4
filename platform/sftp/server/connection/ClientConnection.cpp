#include "platform/sftp/server/connection/ClientConnection.h"

#include "platform/sftp/server/connection/LoggedInConnection.h"
#include "platform/sftp/server/connection/SendBuffer.h"
#include "platform/sftp/server/files/SftpRequestProcessor.h"

#include <QStringList>
#include <cerrno>
#include <optional>
#include <string_view>
#include <libssh/libssh.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The message-based server calls are marked deprecated in libssh 0.11 in favour of callbacks;
// they remain supported, and the blocking handshake and login read best with them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform::sftp {

namespace {

constexpr int kMaxAuthFailures = 6;

QString Text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// The start of a client's text for a log line: printable ASCII only.
QString Printable(const char* s) {
    QString text;
    for (; *s && text.size() < 64; ++s) text += (*s >= 0x20 && *s < 0x7f) ? QChar(*s) : QChar(u'?');
    return *s ? text + QStringLiteral("...") : text;
}

bool IsSsh2Greeting(const char* greeting) {
    const std::string_view text(greeting);
    return text.substr(0, 8) == "SSH-2.0-" || text.substr(0, 9) == "SSH-1.99-";
}

int AuthMethodBits(const QString& text) {
    int bits = 0;
    for (const QString& raw : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        if (name == QLatin1String("password")) bits |= SSH_AUTH_METHOD_PASSWORD;
        else if (name == QLatin1String("publickey")) bits |= SSH_AUTH_METHOD_PUBLICKEY;
    }
    return bits;
}

// Forwards the file events of the SFTP requests to the program.
class FileEventsToProgram : public SftpFileEvents {
public:
    explicit FileEventsToProgram(ConnectionEvents& events) : m_events(events) {}
    void FileOpen(FileOpenEvent& e) override { m_events.FileOpen(e); }
    void FileClose(FileCloseEvent& e) override { m_events.FileClose(e); }
    void FileRemove(FileRemoveEvent& e) override { m_events.FileRemove(e); }

private:
    ConnectionEvents& m_events;
};

struct MessageDeleter {
    void operator()(ssh_message m) const { ssh_message_free(m); }
};
using Message = std::unique_ptr<std::remove_pointer_t<ssh_message>, MessageDeleter>;

}  // namespace

ClientConnection::ClientConnection(std::shared_ptr<ListeningPeriod> settings, ConnectionEvents& events, UniqueFd socket, QString address,
                       int port, int connectionId, DescriptorBudget::Connection admitted)
    : m_settings(std::move(settings)), m_events(events), m_fd(socket.Release()), m_address(std::move(address)), m_port(port),
      m_id(connectionId), m_admitted(std::move(admitted)),
      m_loginDeadline(std::chrono::steady_clock::now() + m_settings->loginGrace) {
    // A connection still waiting for its login may have its place taken by one from an address
    // that holds fewer: it then ends as on a stop.
    m_admitted.OnDisplaced([this] { Interrupt(); });
}

ClientConnection::~ClientConnection() {
    m_admitted = {};  // first: nothing may interrupt the connection while it goes
    ReleaseSocket();
    if (m_session) ssh_free(m_session);
}

void ClientConnection::Interrupt() {
    m_interrupted = true;
    std::lock_guard lock(m_fdMutex);
    // Before the login, the blocking libssh call in progress ends when the socket is shut
    // down; after it, the logged-in connection's poll wakes and sees the stop.
    if (m_wake) m_wake->Notify();
    else if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

// The descriptors stop being ours to interrupt before they are closed, so Interrupt never
// touches a number the system may already have given to another file.
void ClientConnection::ReleaseSocket() {
    std::lock_guard lock(m_fdMutex);
    m_wake.reset();
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

// Gives the next blocking libssh call only what is left of the login grace time, so that
// nothing the client sends before its login extends it; false once the time is up.
bool ClientConnection::LimitToLoginTime() {
    using namespace std::chrono;
    // Rounded up to whole milliseconds, libssh's unit, so that a call never ends early.
    const long left = static_cast<long>(ceil<milliseconds>(m_loginDeadline - steady_clock::now()).count());
    if (left <= 0) return false;
    const long seconds = left / 1000;
    const long micros = left % 1000 * 1000;
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
    return true;
}

bool ClientConnection::LoginTimeUp() const {
    return std::chrono::steady_clock::now() >= m_loginDeadline;
}

// What ended a connection before its login, in words.
QString ClientConnection::FailureText() const {
    if (LoginTimeUp())
        return QStringLiteral("Timeout before login: not logged in within %1 seconds").arg(m_settings->loginGrace.count());
    // libssh reports a greeting that is not SSH version 2 as "Socket error: Success".
    const char* greeting = m_session ? ssh_get_clientbanner(m_session) : nullptr;
    if (greeting && !IsSsh2Greeting(greeting))
        return QStringLiteral("Protocol mismatch: the client sent \"%1\" instead of an SSH version 2 greeting").arg(Printable(greeting));
    return Text(ssh_get_error(m_session));
}

void ClientConnection::Status(const QString& message) {
    SSHStatusEvent e{m_id, message};
    m_events.Status(e);
}

void ClientConnection::Error(int code, const QString& description) {
    ErrorEvent e{m_id, code, description};
    m_events.Error(e);
}

void ClientConnection::Run() {
    DisconnectedEvent disconnected{m_id, 0, QStringLiteral("Disconnected")};
    bool connected = false;
    try {
        Converse(disconnected, connected);
    } catch (const std::exception& e) {
        // Whatever went wrong ends this session only.
        disconnected.StatusCode = SSH_FATAL;
        disconnected.Description = QStringLiteral("The session failed: %1").arg(QString::fromLocal8Bit(e.what()));
        if (connected) Error(SSH_FATAL, disconnected.Description);
    }
    if (m_interrupted && connected) disconnected.Description = QStringLiteral("The server shut down");
    // Released before libssh closes the socket, so neither this code nor Interrupt touches the
    // number once the system may have given it to another file.
    ReleaseSocket();
    if (m_session && ssh_is_connected(m_session)) ssh_disconnect(m_session);
    if (m_session) ssh_free(m_session);
    m_session = nullptr;
    m_admitted = {};
    if (connected) m_events.Disconnected(disconnected);
    m_finished = true;
}

// The session's work from the program's first event on; connected tells whether the program
// has been told of the connection (and so must be told of its end).
void ClientConnection::Converse(DisconnectedEvent& disconnected, bool& connected) {
    ConnectionRequestEvent request{m_address, m_port, true};
    m_events.ConnectionRequest(request);
    if (!request.Accept || m_interrupted) return;

    ConnectedEvent connectedEvent{m_id, 0, QStringLiteral("Connected")};
    m_events.Connected(connectedEvent);
    connected = true;

    if (Handshake() && Authenticate()) {
        ServeLoggedIn(disconnected);
    } else if (!m_interrupted && m_session) {
        disconnected.StatusCode = ssh_get_error_code(m_session) != SSH_NO_ERROR ? ssh_get_error_code(m_session) : SSH_REQUEST_DENIED;
        disconnected.Description = FailureText();
    }
}

bool ClientConnection::Handshake() {
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_session = ssh_new();
    if (!m_session) return false;
    // libssh gets a descriptor of its own for the socket and may close it whenever the
    // connection fails; m_fd stays ours until the login (or ReleaseSocket), so Interrupt can
    // shut the socket down through it and nothing is closed twice. Like every descriptor the
    // server makes, it is not inherited by programs the server starts.
    const int libsshFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (libsshFd < 0) return false;
    int rc;
    {
        std::lock_guard lock(m_settings->bindMutex);
        rc = ssh_bind_accept_fd(m_settings->bind, m_session, libsshFd);
    }
    if (rc != SSH_OK && ssh_get_fd(m_session) != libsshFd) ::close(libsshFd);
    if (rc != SSH_OK) {
        Error(ssh_get_error_code(m_settings->bind), Text(ssh_get_error(m_settings->bind)));
        return false;
    }
    ssh_options_set(m_session, SSH_OPTIONS_COMPRESSION_C_S, m_settings->compression.c_str());
    ssh_options_set(m_session, SSH_OPTIONS_COMPRESSION_S_C, m_settings->compression.c_str());
    if (!LimitToLoginTime() || ssh_handle_key_exchange(m_session) != SSH_OK) {
        if (!m_interrupted) Error(LoginTimeUp() ? ETIMEDOUT : ssh_get_error_code(m_session), FailureText());
        return false;
    }
    m_writeChunk = SizeSendBufferToPath(m_fd);
    Status(QStringLiteral("Key exchange completed: %1, cipher %2").arg(Text(ssh_get_kex_algo(m_session)),
                                                                        Text(ssh_get_cipher_in(m_session))));
    return true;
}

bool ClientConnection::Authenticate() {
    const int offered = m_settings->authMethods;
    ssh_set_auth_methods(m_session, offered);
    int failures = 0;
    // A key the program accepted when the client asked whether it would do: the signed
    // request with that key that follows is answered the same way without asking again.
    std::optional<SSHUserAuthRequestEvent> acceptedKey;
    while (failures < kMaxAuthFailures && !m_interrupted) {
        Message msg(LimitToLoginTime() ? ssh_message_get(m_session) : nullptr);
        if (!msg) {
            if (LoginTimeUp() && !m_interrupted) Error(ETIMEDOUT, FailureText());
            return false;
        }
        if (ssh_message_type(msg.get()) != SSH_REQUEST_AUTH) {
            ssh_message_reply_default(msg.get());
            continue;
        }
        const int method = ssh_message_subtype(msg.get());
        SSHUserAuthRequestEvent e;
        e.ConnectionId = m_id;
        e.User = Text(ssh_message_auth_user(msg.get()));
        e.Service = QStringLiteral("ssh-connection");
        e.AvailableMethods = m_settings->authMethodsText;
        e.HomeDir = QStringLiteral("/");
        bool probe = false;
        if (method == SSH_AUTH_METHOD_PASSWORD && (offered & SSH_AUTH_METHOD_PASSWORD)) {
            // libssh refuses a request whose texts hold a NUL byte (scripts/libssh-patches), so
            // the C strings it hands over are the texts as sent.
            e.AuthMethod = QStringLiteral("password");
            e.AuthParam = Text(ssh_message_auth_password(msg.get()));
        } else if (method == SSH_AUTH_METHOD_PUBLICKEY && (offered & SSH_AUTH_METHOD_PUBLICKEY)) {
            const int state = ssh_message_auth_publickey_state(msg.get());
            if (state != SSH_PUBLICKEY_STATE_NONE && state != SSH_PUBLICKEY_STATE_VALID) {
                ++failures;
                ssh_message_reply_default(msg.get());
                continue;
            }
            probe = state == SSH_PUBLICKEY_STATE_NONE;
            ssh_key key = ssh_message_auth_pubkey(msg.get());
            char* base64 = nullptr;
            if (key && ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK) e.AuthParam = Text(base64);
            ssh_string_free_char(base64);
            e.AuthMethod = QStringLiteral("publickey");
            e.KeyAlgorithm = key ? Text(ssh_key_type_to_char(ssh_key_type(key))) : QString();
        } else {
            // Tell the client what it may use. "none" only asks that and is no failure; a method
            // not offered is, and so is a request libssh could not read or check (a bad
            // signature: it hands those over with an unknown method), as in OpenSSH's count.
            if (method != SSH_AUTH_METHOD_NONE) ++failures;
            ssh_message_auth_set_methods(msg.get(), offered);
            ssh_message_reply_default(msg.get());
            continue;
        }
        if (!probe && acceptedKey && e.AuthMethod == QLatin1String("publickey") && acceptedKey->User == e.User &&
            acceptedKey->AuthParam == e.AuthParam) {
            e = *acceptedKey;
        } else {
            m_events.UserAuthRequest(e);
        }
        if (e.Accept && probe) {
            acceptedKey = e;
            ssh_message_auth_reply_pk_ok_simple(msg.get());
            continue;
        }
        if (e.Accept) {
            ssh_message_auth_reply_success(msg.get(), 0);
            m_admitted.LoggedIn();
            m_user = e.User;
            m_home = e.HomeDir.isEmpty() ? std::string("/") : e.HomeDir.toStdString();
            Status(QStringLiteral("User %1 authenticated with %2").arg(e.User, e.AuthMethod));
            return true;
        }
        const int next = AuthMethodBits(e.AvailableMethods);
        ssh_message_auth_set_methods(msg.get(), next ? next : offered);
        if (e.PartialSuccess) {
            ssh_message_auth_reply_success(msg.get(), 1);
        } else {
            ++failures;
            ssh_message_reply_default(msg.get());
        }
    }
    if (failures >= kMaxAuthFailures) {
        Error(SSH_REQUEST_DENIED, QStringLiteral("Too many authentication failures"));
        ssh_disconnect(m_session);
    }
    return false;
}

// Serves the channels of the logged-in connection; their SFTP sessions share its login.
void ClientConnection::ServeLoggedIn(DisconnectedEvent& disconnected) {
    {
        // From here on the connection waits in one poll, which a wake signal interrupts: the
        // copy of the socket kept for interrupting the login gives its descriptor to it, so a
        // logged-in connection holds two descriptors, its socket and its wake signal.
        std::lock_guard lock(m_fdMutex);
        ::close(m_fd);
        m_fd = -1;
        m_wake = std::make_unique<WakeSignal>();
    }
    if (!m_wake->Valid()) {
        Error(EMFILE, QStringLiteral("Cannot serve the session: out of descriptors"));
        return;
    }
    FileEventsToProgram fileEvents(m_events);
    // The uploads in flight of this connection, seen by all its channels.
    auto uploads = std::make_shared<ConnectionUploads>(m_settings->uploadJournal.get(),
                                                       [this](int code, const QString& text) { Error(code, text); });
    uploads->SetFileBudget([this](int count) { return m_admitted.TakeFiles(count); });
    LoggedInConnection::Hooks hooks;
    hooks.makeProcessor = [&] {
        auto processor = std::make_unique<SftpRequestProcessor>(
            RootedFileSystem(m_settings->realRoot, m_settings->protectedPaths), m_home, &fileEvents, m_id, m_user,
            uploads);
        processor->SetFileBudget([this](int count) { return m_admitted.TakeFiles(count); });
        return processor;
    };
    hooks.error = [this](int code, const QString& text) { Error(code, text); };
    LoggedInConnection connection(m_session, *m_wake, m_interrupted, std::move(hooks), m_settings->idleTimeout,
                                  m_writeChunk);
    const ConnectionEnd end = connection.Run();
    if (end.reason == ConnectionEnd::BadLength)
        Error(SftpBadMessage, QStringLiteral("Bad SFTP packet length %1").arg(end.badLength));
    else if (end.reason == ConnectionEnd::ProtocolViolation)
        Error(SftpBadMessage, QStringLiteral("SFTP protocol violation"));
    else if (end.reason == ConnectionEnd::Idle)
        disconnected.Description = QStringLiteral("Closed after %1 seconds without a request")
                                       .arg(std::chrono::duration_cast<std::chrono::seconds>(m_settings->idleTimeout).count());
}

}  // namespace platform::sftp
