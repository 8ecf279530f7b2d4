#pragma once

#include "platform/sftp/client/SftpClient.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tests {

// A real SFTP server the client tests run against.
class SftpPeer {
public:
    virtual ~SftpPeer() = default;
    // Starts the server; false with the reason in skipReason when it cannot run here.
    virtual bool Start(QString* skipReason) = 0;
    // Sets host, port and login on a client.
    virtual void Configure(platform::sftp::TiphSFTP& client) = 0;
    // The server's host key fingerprint ("SHA256:...") and key type.
    virtual QString HostKeyFingerprint() const = 0;
    virtual QString HostKeyAlgorithm() const = 0;
    // A folder the tests may use: as the client names it, and on this machine's disk.
    virtual QString RemoteFolder() const = 0;
    virtual QString DiskFolder() const = 0;
};

// Writes size pseudo-random bytes (the same for the same seed) to path.
void WriteRandomFile(const QString& path, qint64 size, quint32 seed);
QByteArray FileSha256(const QString& path);
QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& data);

// The behaviour of the client component, run against one peer.
class ClientCases : public QObject {
    Q_OBJECT
public:
    explicit ClientCases(std::unique_ptr<SftpPeer> peer);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostKeyIsShownOnTheCallingThread();
    void hostKeyNotAcceptedFailsTheLogon();
    void interruptDuringLogon();
    void refusedLogin();
    void listingWithMasks_data();
    void listingWithMasks();
    void uploadAndDownloadKeepEveryByte();
    void transfersReplaceExistingFiles();
    void noOverwriteKeepsTarget();
    void deleteAndMakeDirectory();
    void changingTheWorkingFolder();
    void failuresNameThePath_data();
    void failuresNameThePath();
    void interruptedDownloadLeavesTargetUntouched();
    void downloadThatCannotBeWrittenKeepsTarget();
    void interruptedUploadLeavesNoPartialFile();
    void interruptAtTheStartIsNoSuccess();
    void windowStaysAliveDuringCalls();
    void largeFileIntegrity();
    void connectionRefused();
    void timeoutAgainstSilentPort();
    void connectionsReleaseTheirDescriptors();

protected:
    // A client logged on with its working folder set to this test's own remote folder.
    std::unique_ptr<platform::sftp::TiphSFTP> Logon();
    QString Disk(const QString& name = QString()) const;  // this test's folder on disk
    QString Local(const QString& name) const;              // a local folder outside the server's

    std::unique_ptr<SftpPeer> m_peer;
    QString m_skip;
    QString m_testFolder;
    QString m_localFolder;
    QTemporaryDir m_localRoot;
};

}  // namespace tests
