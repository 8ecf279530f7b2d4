#pragma once

#include "platform/sftp/client/SftpClient.h"
#include "platform/ui/ElidedLabel.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <memory>

// The PC program's only road to the SFTP server, and the small progress window "SFTP Client"
// that the transfer tasks show while they work.
//
// It wraps one SFTP client component, iphSFTP1, and keeps no settings of its own: callers pass
// the connection settings to Connect. Every failure the component reports becomes one text (a
// fixed prefix ending in two blanks, the names involved for folder creation, deletion and the
// transfers, two blanks, and the component's message); it is kept in ErrMessStr, shown in an
// error box (Connect: only when asked; Disconnect: never) and appended to the log, and the
// operation returns false.
//
// Host keys are trusted on first use: the first key a host and port present is stored in the
// known-hosts file of the data folder, and a later logon that presents another key is refused
// like any failed connect.
class TFrmSFTPClientIPWorks : public QWidget {
    Q_OBJECT

public:
    explicit TFrmSFTPClientIPWorks(QWidget* parent = nullptr);
    ~TFrmSFTPClientIPWorks() override;

    std::unique_ptr<platform::sftp::TiphSFTP> iphSFTP1;

    QGroupBox* gbProgress;
    platform::ui::ElidedLabel* lSourceFile;
    platform::ui::ElidedLabel* lDestFile;
    QProgressBar* pbProgress;
    platform::ui::ElidedLabel* lProcessed;
    QPushButton* BtnCancel;

    // Names of the plain files and of the folders of the last listing, in the server's order.
    QStringList FRemoteFilesList;
    QStringList FRemoteDirsList;
    // Text of the last failure an operation reported; never cleared.
    QString ErrMessStr;

    static constexpr const char* kKnownHostsFileName = "known_hosts";
    // The known-hosts file: in the data folder.
    static QString KnownHostsFile();

    // Logs on with a password (unless still connected), then finds, creates when missing and
    // enters the working folder RemotePath below the server's root. ShowErrors governs only the
    // box of a failed logon; the folder steps show their boxes in any case.
    bool Connect(const QString& ServerAddr, int ServerPort, const QString& UserName, const QString& Password,
                 const QString& RemotePath, bool ShowErrors);
    bool Connect(const QString& ServerAddr, int ServerPort, const QString& UserName, const QString& Password,
                 const QString& RemotePath);
    void Disconnect();
    bool IsConnected();
    bool ChangeDir(const QString& DirName);
    bool GetFileList(const QString& Mask);
    bool RemoteDirExists(const QString& DirName);
    bool CreateRemoteDir(const QString& RemoteDirName);
    bool RemoteFileExists(const QString& FName);
    bool RemoteFilesExist(const QString& FNameMask);
    bool DeleteOneRemoteFile(const QString& RemoteFilename);
    bool SendOneFile(const QString& LocalFilename, const QString& RemoteFilename);
    bool ReceiveOneFile(const QString& RemoteFilename, const QString& LocalFilename);
    // Fetches every plain file matching FileMask into LocalFileDir, deleting each remote copy
    // after its own download when asked; stops at the first failure. A listed name that cannot
    // be a local file name (path separators, "..", characters paths may not hold) is reported
    // as a receive failure and left on the server.
    bool ReceiveFiles(const QString& FileMask, const QString& LocalFileDir, bool DeleteRemoteFilesIfSuccessful);

public slots:
    void BtnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void BuildControls();

    void iphSFTP1DirList(platform::sftp::TDirListEvent& e);
    void iphSFTP1Error(platform::sftp::TErrorEvent& e);
    void iphSFTP1Log(platform::sftp::TLogEvent& e);
    void iphSFTP1SSHServerAuthentication(platform::sftp::TSSHServerAuthenticationEvent& e);
    void iphSFTP1StartTransfer(platform::sftp::TStartTransferEvent& e);
    void iphSFTP1Transfer(platform::sftp::TTransferEvent& e);

    // Keeps text in ErrMessStr, shows it when showBox and appends it to the log.
    void ReportFailure(const QString& text, bool showBox = true);

    // Why the last host key was refused (empty when it was not).
    QString FHostKeyRefusal;
};

extern TFrmSFTPClientIPWorks* FrmSFTPClientIPWorks;
