#pragma once

#include "platform/sftp/server/SftpServer.h"
#include "platform/sftp/wire/SftpWriter.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <utility>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace tests::sftp {

// Writes a PKCS #12 store with a self-signed certificate for subject and its new key (type
// "rsa", "ec" or "ed25519") using the openssl command; returns the store's path.
QString MakeStore(const QString& folder, const QString& keyType, const QString& subject, const QString& password,
                  bool legacy = false);

// A server listening on a free port with a fresh root folder and an upload journal beside it,
// letting in kUser with kPassword, and recording its events as short lines:
//   "request 127.0.0.1", "connected 1", "auth 1 scanner password accepted|refused",
//   "open 1 /a.txt 42 before|after status", "close 1 /a.txt status", "remove 1 /a.txt before|after status",
//   "error 1 <text>", "disconnected 1".
class RunningServer {
public:
    static inline const QString kUser = QStringLiteral("scanner");
    static inline const QString kPassword = QStringLiteral("Count-2026");
    static inline const QString kStorePassword = QStringLiteral("store-secret");

    // listen false: set up only; the test starts listening.
    explicit RunningServer(bool listen = true);
    ~RunningServer();

    platform::sftp::SftpServer server;
    QString Folder() const { return m_dir.path(); }  // holds root/, the journal and scratch files
    QString Root() const { return m_dir.path() + QStringLiteral("/root"); }
    QString JournalFolder() const { return m_dir.path() + QStringLiteral("/uploads"); }
    int Port() const { return server.LocalPort(); }
    QStringList events;

    // Events without the SSH status lines; waits (turning the event loop) until count lines
    // matching prefix have arrived, up to timeoutMs.
    bool WaitForEvent(const QString& prefix, int count = 1, int timeoutMs = 10000);
    QStringList EventsStartingWith(const QString& prefix) const;
    // Waits (turning the event loop) until fewer than ten of the `started` clients are still
    // logging in: the server refuses connections at random beyond ten that wait for their
    // login.
    bool WaitForLoginRoom(int started);

private:
    QTemporaryDir m_dir;
};

struct SftpRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Starts OpenSSH's sftp with sshpass against 127.0.0.1:port in batch mode (commands on
// stdin, local folder as working directory; sshOptions are extra "-o" options). The caller
// turns the event loop.
QProcess* StartSftp(int port, const QString& user, const QString& password, const QStringList& commands,
                    const QString& localFolder, QObject* parent = nullptr, const QStringList& sshOptions = {});

// Runs StartSftp to its end while the event loop turns.
SftpRun RunSftp(int port, const QString& user, const QString& password, const QStringList& commands,
                const QString& localFolder, int timeoutMs = 60000, const QStringList& sshOptions = {});

// Turns the event loop until done() or timeoutMs; returns done().
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs fn on another thread while this thread turns the event loop (for blocking client
// calls whose server events need this thread).
void RunBesideEventLoop(const std::function<void()>& fn);

// A tmpfs of sizeKb kilobytes mounted on folder while the object lives: a disk that fills up,
// or one whose many folders go at once.
// Mounting needs root; Mounted() tells whether it worked.
class SmallDisk {
public:
    SmallDisk(const QString& folder, int sizeKb);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// A libssh client session, used where a test needs control OpenSSH's sftp does not give:
// many login attempts on one connection, many open files, or a connection cut off in the
// middle of an upload.
class LibsshClient {
public:
    // Connects on a thread beside the event loop, which the server's events need.
    explicit LibsshClient(int port);
    ~LibsshClient();
    LibsshClient(const LibsshClient&) = delete;
    LibsshClient& operator=(const LibsshClient&) = delete;
    bool Connected() const { return m_connected; }
    ssh_session Session() const { return m_session; }
    int Login(const char* user, const char* password) { return ssh_userauth_password(m_session, user, password); }
    // Connected and logged in as RunningServer's user.
    bool LogInAsTestUser() {
        return m_connected && Login(qPrintable(RunningServer::kUser), qPrintable(RunningServer::kPassword)) == SSH_AUTH_SUCCESS;
    }
    sftp_session Sftp();
    // Drops the connection the way a killed client does: no SFTP close, no SSH disconnect.
    void CutOff();
    // Ends the SFTP session and the connection the way a client does when it quits.
    void Disconnect();
    // The last failure, with the server's reason ("SFTP server: ...") for a refused request.
    QString Error() const { return QString::fromUtf8(ssh_get_error(m_session)); }

private:
    ssh_session m_session;
    sftp_session m_sftp = nullptr;
    bool m_connected = false;
};

// A plain TCP connection to the server from 127.0.0.1 that sends only what it is told to.
class RawConnection {
public:
    RawConnection();
    ~RawConnection() { Close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connect(int port);
    void Send(const QByteArray& data);
    void Close();

    // What the server has done so far: nothing yet, greeted (sent its SSH greeting and keeps
    // the connection), or closed the connection without a greeting.
    enum class State { Waiting, Greeted, ClosedSilently };
    State Poll();
    bool ClosedByServer() {
        Poll();
        return m_closed;
    }

private:
    int m_fd;
    bool m_greeted = false;
    bool m_closed = false;
};

QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& data);

// Packets of the request processor, which takes and gives them without their length field.
// The request w holds.
std::string Body(platform::sftp::wire::Writer w);
// Code and message of a STATUS reply; {-1, ""} for another reply.
std::pair<int, QString> StatusOf(const std::string& reply);
// The handle a HANDLE reply gives; empty when it holds none.
std::string HandleOf(const std::string& reply);

}  // namespace tests::sftp
