#pragma once

#include "platform/sftp/server/base/SftpServerError.h"
#include "platform/sftp/server/SftpServerEvents.h"
#include "platform/sftp/server/base/SourceLimits.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

namespace platform::sftp {

// The SFTP server component: listens on LocalPort on all addresses, takes its host key from
// a password-protected PKCS #12 store, and serves SFTP version 3 below RootDirectory to the
// clients the program lets in through SSHUserAuthRequest.
//
// Sessions run on worker threads (one per client). Every event is delivered on the thread
// that owns this object (the main thread), one at a time; the worker waits until the handler
// returns and then takes its answers. A handler left empty gets the default answers. That
// thread must keep its event loop turning for clients to be served.
//
// The client sees RootDirectory as "/" and can reach nothing outside it. A file uploaded with
// create or truncate is written under a hidden name and appears under its own name, whole,
// when the client closes it; an upload whose writing failed never takes the name, and the
// hidden files of a server that ended without closing them are removed at the next start
// (see SetUploadJournalFolder).
// The protected files (the program's own settings and key store) are out of the clients'
// reach even when they lie below the root: they answer as missing ones do. The attributes of
// the root folder and of folders holding protected files cannot be changed.
//
// Hostile clients are held within bounds: connections that have not logged in yet are
// limited (OpenSSH's MaxStartups rule 10:30:100, whose random refusal falls only on addresses
// that already have a connection waiting; a refused one is closed at once; when all 100 places
// are taken, a connection from an address that holds none or far fewer takes the place of the
// oldest one of the address that holds the most), each must log in within the login grace
// time, one address may hold only its share of connections and open files (ClientLimits), a
// logged-in session without requests is closed after the idle time-out, and the connections
// and open files of all sessions share one budget of the process's descriptors that keeps a
// reserve for the program, room for new logins and a part for addresses that hold little (an
// open beyond it waits a few seconds for other files to close, then fails with SSH_FX_FAILURE
// and the reason). A connection for which no thread can be started is refused and logged; an
// exception inside a session ends that session with an Error event. The program should raise
// its open-file limit to the hard limit at start.
//
// Settings take effect at the next SetListening(true).
class SftpServer : public QObject {
    Q_OBJECT
public:
    explicit SftpServer(QObject* parent = nullptr);
    ~SftpServer() override;  // shuts the server down; sessions end without further events

    // Settings. A value the component cannot use raises SftpServerError with
    // CodeInvalidSetting.
    void SetLocalPort(int port);  // 0..65535; 0 picks a free port
    int LocalPort() const;        // after listening has started: the port actually listened on
    void SetRootDirectory(const QString& folder);
    QString RootDirectory() const;
    // Full paths of files no client may see, read, write, replace, rename or remove; a name
    // "<file name>.<anything>" beside one of them is covered too (its temporary save files).
    void SetProtectedFiles(const QStringList& files);
    QStringList ProtectedFiles() const;
    // The folder where the server records the uploads in flight (made when missing, and out of
    // the clients' reach like the protected files), so that the hidden files of a run that
    // ended without closing them (a crash, a kill) are found without searching the root. At
    // the first start with this folder they are removed, on the listening thread before the
    // first client is taken in. Empty (the default): uploads are not recorded and nothing is
    // removed. One server at a time per folder.
    void SetUploadJournalFolder(const QString& folder);  // a full path, or empty
    QString UploadJournalFolder() const;
    void SetSSHCertStoreType(int type);  // 99 (automatic) or 2 (PKCS #12 file): both read a file
    int SSHCertStoreType() const;
    void SetSSHCertStore(const QString& file);
    QString SSHCertStore() const;
    void SetSSHCertStorePassword(const QString& password);
    void SetSSHCertSubject(const QString& subject);  // CN or full subject; "*" takes any
    QString SSHCertSubject() const;
    void SetDefaultAuthMethods(const QString& methods);  // e.g. "password,publickey"
    QString DefaultAuthMethods() const;
    void SetSSHEncryptionAlgorithms(const QString& ciphers);  // names libssh lacks are dropped
    QString SSHEncryptionAlgorithms() const;
    // "none", "zlib"; "zlib" is offered as "zlib@openssh.com" (compression from the login on),
    // so that nothing is inflated for a client that has not logged in.
    void SetSSHCompressionAlgorithms(const QString& methods);
    QString SSHCompressionAlgorithms() const;
    // Seconds a client has from the moment it connects until it has logged in; nothing the
    // client sends extends it. Default 120.
    void SetLoginGraceTime(int seconds);  // 1 or more
    int LoginGraceTime() const;
    // What one client address may hold: connections waiting for their login, connections in
    // all, open files. Beyond them its new connections are closed at once (logged once a minute
    // per address) and its opens fail, so that other addresses always find room.
    void SetClientLimits(const SourceLimits& limits);
    SourceLimits ClientLimits() const;
    // A logged-in session that sends no request for this long is closed. Default 10 minutes.
    void SetIdleTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds IdleTimeout() const;

    // true: loads the host key and starts listening; raises SftpServerError with a clear
    // message when that fails (port in use, store missing, wrong store password, no
    // certificate with the subject). false: stops accepting new clients; running sessions go on.
    void SetListening(bool listening);
    bool Listening() const;

    // Stops listening and closes every session; returns once all sessions have ended (events
    // they raise meanwhile are delivered). Called from inside an event handler, it returns at
    // once and the sessions end as soon as that handler has returned.
    void Shutdown();

    // Number of client sessions currently running.
    int ConnectionCount() const;

    std::function<void(ConnectionRequestEvent&)> OnConnectionRequest;
    std::function<void(ConnectedEvent&)> OnConnected;
    std::function<void(SSHUserAuthRequestEvent&)> OnSSHUserAuthRequest;
    std::function<void(FileOpenEvent&)> OnFileOpen;
    std::function<void(FileCloseEvent&)> OnFileClose;
    std::function<void(FileRemoveEvent&)> OnFileRemove;
    std::function<void(ErrorEvent&)> OnError;
    std::function<void(DisconnectedEvent&)> OnDisconnected;
    std::function<void(SSHStatusEvent&)> OnSSHStatus;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::sftp
