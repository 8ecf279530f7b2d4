#pragma once

#include "platform/base/Exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

// The SFTP client component of the PC program: one SSH connection with one SFTP session,
// driven from the main thread. Every call blocks its caller until it is done, but the window
// stays alive meanwhile: the network work runs on a worker thread while the calling thread
// keeps processing window messages, and the component's events are delivered on the calling
// thread, inside the call that causes them. A failing call throws EiphSFTP.
namespace platform::sftp {

// The authentication modes, with the values the PC program's settings use.
enum TiphSSHAuthModes {
    amNone = 0,
    amMultiFactor = 1,
    amPassword = 2,
    amPublicKey = 3,
    amKeyboardInteractive = 4,
    amGSSAPIWithMic = 5,
    amCustom = 6,
};

// Codes carried by EiphSFTP. A status answer of the server is reported as
// kServerStatusBase + the SFTP status code (2 no such file, 3 permission denied, 4 failure...).
namespace ErrorCodes {
constexpr int kBusy = 1;                // another call of the component is under way
constexpr int kNotConnected = 2;        // the call needs a connection
constexpr int kAlreadyConnected = 3;    // SSHLogon while connected
constexpr int kBadArgument = 4;         // a setting or argument the call cannot use
constexpr int kConnectFailed = 10;      // host not found, connection refused, key exchange failed
constexpr int kHostKeyRejected = 11;    // SSHServerAuthentication left Accept false
constexpr int kAuthFailed = 12;         // the server refused the login
constexpr int kTimeout = 13;            // no answer within Timeout seconds
constexpr int kInterrupted = 14;        // Interrupt aborted the call
constexpr int kConnectionLost = 15;     // the connection broke during the call
constexpr int kProtocol = 16;           // the server's answer made no sense
constexpr int kLocalFile = 17;          // a local file could not be read, written or replaced
constexpr int kFileExists = 18;         // Overwrite is false and the target exists
constexpr int kServerStatusBase = 100;  // + the SFTP status code of the server's answer
}  // namespace ErrorCodes

// The component's exception: a message meant for people and a code from ErrorCodes.
class EiphSFTP : public platform::Exception {
public:
    EiphSFTP(int code, QString message) : platform::Exception(std::move(message)), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

// One entry of a listing.
struct TDirListEvent {
    QString DirEntry;   // the server's long listing line ("ls -l" style)
    QString FileName;   // the bare name
    bool IsDir = false;
    qint64 FileSize = 0;
    QDateTime FileTime;  // last modification, invalid when the server did not report it
    bool IsSymlink = false;
};

struct TErrorEvent {
    int ErrorCode = 0;
    QString Description;
    QString LocalFile;
    QString RemoteFile;
};

struct TLogEvent {
    int LogLevel = 1;  // 1 information, 2 detail
    QString Message;
    QString LogType;  // "Info", "SSH", "SFTP"
};

// The server presents its host key during SSHLogon. The logon goes on only when the handler
// sets Accept to true; without a handler, or with Accept left false, SSHLogon fails.
struct TSSHServerAuthenticationEvent {
    QByteArray HostKey;     // the public key blob as the server sent it
    QString Fingerprint;    // "SHA256:" + unpadded base64 of the SHA-256 hash of HostKey
    QString KeyAlgorithm;   // for example "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
    QString HostKeyBase64;  // HostKey in base64, as known_hosts files hold it
    bool Accept = false;
};

enum class TTransferDirection { Upload = 0, Download = 1 };

struct TStartTransferEvent {
    TTransferDirection Direction = TTransferDirection::Upload;
    QString LocalFile;
    QString RemoteFile;
};

struct TTransferEvent {
    TTransferDirection Direction = TTransferDirection::Upload;
    QString LocalFile;
    QString RemoteFile;
    qint64 BytesTransferred = 0;
    int PercentDone = 0;
    bool Cancel = false;  // set to true to abort the transfer, like Interrupt
};

class TiphSFTP {
public:
    TiphSFTP();
    ~TiphSFTP();  // logs off when still connected
    TiphSFTP(const TiphSFTP&) = delete;
    TiphSFTP& operator=(const TiphSFTP&) = delete;

    // ---- Settings. Take effect at the next call that needs them.
    QString SSHHost() const;
    void SetSSHHost(const QString& host);
    int SSHPort() const;  // default 22
    void SetSSHPort(int port);
    QString SSHUser() const;
    void SetSSHUser(const QString& user);
    QString SSHPassword() const;
    void SetSSHPassword(const QString& password);
    TiphSSHAuthModes SSHAuthMode() const;  // default amPassword; amPassword and amPublicKey work
    void SetSSHAuthMode(TiphSSHAuthModes mode);
    // The private key file (OpenSSH format, no passphrase) for amPublicKey.
    QString SSHPrivateKeyFile() const;
    void SetSSHPrivateKeyFile(const QString& path);
    // Comma-separated algorithm lists offered to the server; names this build does not know
    // are dropped. Empty: the library's defaults.
    QString SSHEncryptionAlgorithms() const;
    void SetSSHEncryptionAlgorithms(const QString& list);
    QString SSHCompressionAlgorithms() const;  // default "none"
    void SetSSHCompressionAlgorithms(const QString& list);
    // Seconds a call may wait for the server without any answer (idle time, not the length
    // of the whole call); 0 waits for ever. Default 60.
    int Timeout() const;
    void SetTimeout(int seconds);

    // The working folder. Relative names are taken from the current working folder. While
    // connected, setting it asks the server for the folder and throws when it is not a
    // folder the server lets us use; the folder then holds the resolved absolute path.
    QString RemotePath() const;
    void SetRemotePath(const QString& path);
    // The remote file of Upload and Download, or the mask ("*" and "?" wildcards) of
    // ListDirectory; relative to RemotePath unless it begins with "/". Empty mask: everything.
    QString RemoteFile() const;
    void SetRemoteFile(const QString& name);
    // The local file of Upload and Download (full path).
    QString LocalFile() const;
    void SetLocalFile(const QString& path);
    // True: Upload and Download replace an existing target. Default false.
    bool Overwrite() const;
    void SetOverwrite(bool overwrite);

    // ---- State.
    bool Connected() const;

    // ---- Calls. Each throws EiphSFTP on failure.
    // Connects to host:port, reports the host key through OnSSHServerAuthentication, logs on
    // and opens the SFTP session. The working folder is RemotePath, or the server's start
    // folder when RemotePath is empty.
    void SSHLogon(const QString& host, int port);
    // Closes the session. Does nothing when not connected. The connection is gone afterwards
    // even when this throws (the server could not be told).
    void SSHLogoff();
    // Reports every entry of RemotePath whose name matches the mask in RemoteFile through
    // OnDirList ("." and ".." left out), before it returns.
    void ListDirectory();
    // Sends LocalFile to RemoteFile; reports OnStartTransfer, then OnTransfer while it runs.
    void Upload();
    // Fetches RemoteFile into LocalFile. The data goes to a temporary file in LocalFile's
    // folder, which replaces LocalFile only when the whole file has arrived, so a failed or
    // interrupted download leaves LocalFile as it was and no partial file behind.
    void Download();
    void DeleteFile(const QString& name);
    void MakeDirectory(const QString& name);
    // Aborts the call under way (called from an event handler or from a window event while a
    // call waits). A transfer that is aborted keeps the connection; a logon, or a call whose
    // server does not answer, loses it. Does nothing when no call runs.
    void Interrupt();

    // ---- Events, delivered on the calling thread inside the call that causes them.
    // OnError reports failures that no call throws (a clean-up step after a failed transfer);
    // a failing call throws EiphSFTP and does not fire OnError.
    std::function<void(TDirListEvent&)> OnDirList;
    std::function<void(TErrorEvent&)> OnError;
    std::function<void(TLogEvent&)> OnLog;
    std::function<void(TSSHServerAuthenticationEvent&)> OnSSHServerAuthentication;
    std::function<void(TStartTransferEvent&)> OnStartTransfer;
    std::function<void(TTransferEvent&)> OnTransfer;

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace platform::sftp
