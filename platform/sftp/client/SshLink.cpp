#include "platform/sftp/client/SshLink.h"

#include "platform/sftp/client/CallRunner.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sftp::client {

namespace {

QString Endpoint(const LinkSettings& s) { return QStringLiteral("%1:%2").arg(s.host).arg(s.port); }

[[noreturn]] void Fail(int code, const QString& message) { throw EiphSFTP(code, message); }

// libssh bounds each blocking call by its own clock, which starts after the call's idle clock
// and may be coarser. Given this much more than the call's time limit, a libssh call that gives
// up for lack of an answer has always outlasted the call's limit too, so the call's clock
// decides, and the failure is told as the time-out it is.
constexpr long kLibraryTimeoutMarginUsec = 100000;

// Connects one address without blocking, so that Interrupt and the time limit are heard.
// Returns the connected socket, or -1 with errno set.
int ConnectAddress(const addrinfo* ai, CallRunner& runner) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc < 0 && errno != EINPROGRESS) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    while (rc < 0) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                ::close(fd);
                errno = err;
                return -1;
            }
            break;
        }
        try {
            runner.ThrowIfAborted();
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Without this every small SFTP request waits for the peer's delayed acknowledgement.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Whether descriptor a is open on the socket that the open descriptor b names. A descriptor
// that libssh closed, or whose number has since been given to another file, is not.
bool SameSocket(int a, int b) {
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

SshLink::~SshLink() { Free(); }

QString SshLink::LastError() const {
    return m_session ? QString::fromUtf8(ssh_get_error(m_session)) : QString();
}

void SshLink::CutSocket() {
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

int SshLink::ConnectSocket(const LinkSettings& s, CallRunner& runner) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray host = s.host.toUtf8();
    const QByteArray port = QByteArray::number(s.port);
    const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &list);
    if (rc != 0)
        Fail(ErrorCodes::kConnectFailed,
             QStringLiteral("Could not find the host \"%1\": %2").arg(s.host, QString::fromUtf8(gai_strerror(rc))));
    int fd = -1;
    int lastErrno = 0;
    try {
        for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
            fd = ConnectAddress(ai, runner);
            if (fd < 0) lastErrno = errno;
        }
    } catch (...) {
        freeaddrinfo(list);
        throw;
    }
    freeaddrinfo(list);
    if (fd < 0)
        Fail(ErrorCodes::kConnectFailed, QStringLiteral("Could not connect to %1: %2")
                                             .arg(Endpoint(s), QString::fromLocal8Bit(strerror(lastErrno))));
    return fd;
}

void SshLink::Open(const LinkSettings& s, CallRunner& runner,
                   const std::function<void(TSSHServerAuthenticationEvent&)>& hostKeyCheck,
                   const std::function<void(const QString&)>& log) {
    Free();
    if (s.host.isEmpty()) Fail(ErrorCodes::kBadArgument, QStringLiteral("No host name was given"));
    if (s.port <= 0 || s.port > 65535)
        Fail(ErrorCodes::kBadArgument, QStringLiteral("Invalid port number %1").arg(s.port));
    try {
        log(QStringLiteral("Connecting to %1").arg(Endpoint(s)));
        const int fd = ConnectSocket(s, runner);
        {
            std::lock_guard lock(m_fdMutex);
            m_fd = fd;
        }
        // libssh gets a descriptor of its own for the socket (see Free).
        m_sessionFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (m_sessionFd < 0)
            Fail(ErrorCodes::kConnectFailed,
                 QStringLiteral("Could not connect to %1: %2").arg(Endpoint(s), QString::fromLocal8Bit(strerror(errno))));
        m_session = ssh_new();
        if (!m_session) Fail(ErrorCodes::kConnectFailed, QStringLiteral("Out of memory"));
        const QByteArray host = s.host.toUtf8();
        const QByteArray user = s.user.toUtf8();
        const unsigned int port = unsigned(s.port);
        const long timeout = s.timeoutSeconds;
        const int no = 0;
        const int one = 1;
        socket_t sock = m_sessionFd;
        ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData());
        ssh_options_set(m_session, SSH_OPTIONS_NODELAY, &one);
        if (timeout > 0) {
            const long margin = kLibraryTimeoutMarginUsec;
            ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
            ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT_USEC, &margin);
        }
        auto setList = [&](ssh_options_e a, ssh_options_e b, const QString& list, const char* what) {
            if (list.trimmed().isEmpty()) return;
            const QByteArray text = list.toUtf8();
            if (ssh_options_set(m_session, a, text.constData()) < 0 ||
                ssh_options_set(m_session, b, text.constData()) < 0)
                Fail(ErrorCodes::kBadArgument,
                     QStringLiteral("None of the %1 \"%2\" is supported").arg(QString::fromLatin1(what), list));
        };
        setList(SSH_OPTIONS_CIPHERS_C_S, SSH_OPTIONS_CIPHERS_S_C, s.ciphers, "encryption algorithms");
        setList(SSH_OPTIONS_COMPRESSION_C_S, SSH_OPTIONS_COMPRESSION_S_C, s.compression, "compression algorithms");
        ssh_options_set(m_session, SSH_OPTIONS_FD, &sock);

        if (ssh_connect(m_session) != SSH_OK) {
            runner.ThrowIfAborted();
            Fail(ErrorCodes::kConnectFailed,
                 QStringLiteral("SSH connection to %1 failed: %2").arg(Endpoint(s), LastError()));
        }
        runner.Touch();
        log(QStringLiteral("Encryption %1, MAC %2")
                .arg(QString::fromLatin1(ssh_get_cipher_out(m_session)), QString::fromLatin1(ssh_get_hmac_out(m_session))));

        TSSHServerAuthenticationEvent keyEvent;
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(m_session, &key) != SSH_OK)
            Fail(ErrorCodes::kConnectFailed, QStringLiteral("The server sent no host key"));
        unsigned char* hash = nullptr;
        size_t hashLen = 0;
        char* base64 = nullptr;
        if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) == SSH_OK) {
            char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen);
            keyEvent.Fingerprint = QString::fromLatin1(fp);
            ssh_string_free_char(fp);
            ssh_clean_pubkey_hash(&hash);
        }
        if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK) {
            keyEvent.HostKeyBase64 = QString::fromLatin1(base64);
            keyEvent.HostKey = QByteArray::fromBase64(QByteArray(base64));
            ssh_string_free_char(base64);
        }
        keyEvent.KeyAlgorithm = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
        ssh_key_free(key);
        log(QStringLiteral("Server host key %1 %2").arg(keyEvent.KeyAlgorithm, keyEvent.Fingerprint));
        runner.Call([&] {
            if (hostKeyCheck) hostKeyCheck(keyEvent);
        });
        runner.ThrowIfAborted();
        if (!keyEvent.Accept)
            Fail(ErrorCodes::kHostKeyRejected, QStringLiteral("The host key of %1 (%2 %3) was not accepted")
                                                   .arg(Endpoint(s), keyEvent.KeyAlgorithm, keyEvent.Fingerprint));

        Authenticate(s, runner);
        runner.Touch();
        log(QStringLiteral("Logged on as %1").arg(s.user));

        m_channel = ssh_channel_new(m_session);
        if (!m_channel || ssh_channel_open_session(m_channel) != SSH_OK ||
            ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK) {
            runner.ThrowIfAborted();
            Fail(ErrorCodes::kConnectFailed, QStringLiteral("The server did not start its SFTP service: %1").arg(LastError()));
        }
        runner.Touch();
    } catch (...) {
        Free();
        throw;
    }
}

void SshLink::Authenticate(const LinkSettings& s, CallRunner& runner) {
    int rc = SSH_AUTH_ERROR;
    if (s.authMode == amPassword) {
        const QByteArray password = s.password.toUtf8();
        rc = ssh_userauth_password(m_session, nullptr, password.constData());
    } else if (s.authMode == amPublicKey) {
        ssh_key key = nullptr;
        const QByteArray file = s.privateKeyFile.toLocal8Bit();
        if (ssh_pki_import_privkey_file(file.constData(), nullptr, nullptr, nullptr, &key) != SSH_OK)
            Fail(ErrorCodes::kBadArgument, QStringLiteral("Could not read the private key file \"%1\"").arg(s.privateKeyFile));
        rc = ssh_userauth_publickey(m_session, nullptr, key);
        ssh_key_free(key);
    } else {
        Fail(ErrorCodes::kBadArgument, QStringLiteral("Authentication mode %1 is not supported").arg(int(s.authMode)));
    }
    if (rc == SSH_AUTH_SUCCESS) return;
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL)
        Fail(ErrorCodes::kAuthFailed,
             QStringLiteral("Authentication failed: the server refused the login of user \"%1\"").arg(s.user));
    runner.ThrowIfAborted();
    Fail(ErrorCodes::kConnectFailed, QStringLiteral("Authentication failed: %1").arg(LastError()));
}

bool SshLink::Close() {
    bool ok = true;
    if (m_channel) {
        if (ssh_channel_is_open(m_channel) && ssh_channel_close(m_channel) != SSH_OK) ok = false;
    }
    if (m_session && ssh_is_connected(m_session) == 0) ok = false;
    Free();
    return ok;
}

// Closes what Open opened, on every path: after a logoff, a failed logon, an interrupt or a
// time-out. libssh (0.10 as 0.11) closes the descriptor it was given only when the connection
// breaks under it, never in ssh_disconnect or ssh_free. So it works on a duplicate: its copy
// is closed here when it is still the same socket, and the connection's own descriptor, which
// CutSocket may use from the calling thread until this moment, is closed by this class alone.
void SshLink::Free() {
    if (m_channel) {
        ssh_channel_free(m_channel);
        m_channel = nullptr;
    }
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
    std::lock_guard lock(m_fdMutex);
    if (m_sessionFd >= 0 && m_fd >= 0 && SameSocket(m_sessionFd, m_fd)) ::close(m_sessionFd);
    m_sessionFd = -1;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform::sftp::client
