/*
 * Drives one SFTP client component for the PC program and shows its progress in a small
 * stay-on-top window. Callers start with Connect, which sets the logon settings, logs on, then
 * looks for, creates when missing and enters the working folder. Listings fill FRemoteFilesList
 * and FRemoteDirsList through the component's directory-list event, and the existence checks and
 * ReceiveFiles read those lists afterwards. Other component events move the progress bar and
 * labels or write the log. The server-authentication event checks the host key against the
 * known-hosts file and keeps a refusal text, which Connect reports in place of the component's own
 * message.
 */
#include "pcapp/FormSFTPClientIPWorks.h"

#include "common/FormIniFile.h"
#include "common/FormLogFile.h"
#include "pcapp/FormMain.h"
#include "pcapp/SftpKnownHosts.h"
#include "pcapp/StayOnTopSuspension.h"
#include "platform/shell/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

#include <QKeyEvent>
#include <QVBoxLayout>

using platform::sftp::EiphSFTP;

TFrmSFTPClientIPWorks* FrmSFTPClientIPWorks = nullptr;

namespace {

// The encryption algorithms offered to the server (the server program offers the same list);
// names this build of the SSH library lacks are dropped by the component.
const char* const kEncryptionAlgorithms =
    "aes256-ctr,aes192-ctr,aes128-ctr,aes256-cbc,aes192-cbc,aes128-cbc,3des-ctr,3des-cbc,blowfish-cbc,"
    "arcfour256,arcfour128,arcfour,cast128-cbc,aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
    "chacha20-poly1305@openssh.com";
const char* const kCompressionAlgorithms = "none,zlib";
// Passed to the component's SetTimeout on every Connect, in seconds.
constexpr int kTimeoutSeconds = 15;
// The room the window's name and status lines ask for.
constexpr int kLineCharacters = 60;

// A name from the server's listing may become a local file name only when it names a file in
// the target folder itself.
bool IsUsableLocalName(const QString& name) {
    // Joined to a folder, an empty name, "." or ".." would point at the folder itself or at its
    // parent rather than at a file inside it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // Both separator kinds are refused, and so is a colon, which could name a drive. For example
    // "../x" fails at '/' and "c:x" fails at ':'.
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':') return false;
    return !platform::shell::HasInvalidPathChars(name);
}

}  // namespace

// Qt::Window makes this a top-level window even when it has a parent. The component belongs to the
// unique_ptr, so it is destroyed together with the window, and the lambdas that capture this
// cannot outlive it.
TFrmSFTPClientIPWorks::TFrmSFTPClientIPWorks(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), iphSFTP1(std::make_unique<platform::sftp::TiphSFTP>()) {
    setObjectName(QStringLiteral("FrmSFTPClientIPWorks"));
    setWindowTitle(QStringLiteral("SFTP Client"));
    BuildControls();

    // The algorithm lists are set once, before any logon, and hold for every later Connect.
    iphSFTP1->SetSSHCompressionAlgorithms(QString::fromLatin1(kCompressionAlgorithms));
    iphSFTP1->SetSSHEncryptionAlgorithms(QString::fromLatin1(kEncryptionAlgorithms));
    iphSFTP1->OnDirList = [this](platform::sftp::TDirListEvent& e) { iphSFTP1DirList(e); };
    iphSFTP1->OnError = [this](platform::sftp::TErrorEvent& e) { iphSFTP1Error(e); };
    iphSFTP1->OnLog = [this](platform::sftp::TLogEvent& e) { iphSFTP1Log(e); };
    iphSFTP1->OnSSHServerAuthentication = [this](platform::sftp::TSSHServerAuthenticationEvent& e) {
        iphSFTP1SSHServerAuthentication(e);
    };
    iphSFTP1->OnStartTransfer = [this](platform::sftp::TStartTransferEvent& e) { iphSFTP1StartTransfer(e); };
    iphSFTP1->OnTransfer = [this](platform::sftp::TTransferEvent& e) { iphSFTP1Transfer(e); };
    // Runs after the handlers are bound, so the lists start empty before the first listing.
    FormCreate();
}

TFrmSFTPClientIPWorks::~TFrmSFTPClientIPWorks() = default;

void TFrmSFTPClientIPWorks::BuildControls() {
    // The layouts and widgets are parented to this window, so Qt deletes them with it.
    auto* layout = new QVBoxLayout(this);
    gbProgress = new QGroupBox(QStringLiteral("Progress"), this);
    gbProgress->setObjectName(QStringLiteral("gbProgress"));
    auto* inner = new QVBoxLayout(gbProgress);
    // The lines keep the window's width: a long name is shown shortened, whole in the tool tip.
    lSourceFile = new platform::ui::ElidedLabel(kLineCharacters, gbProgress);
    lSourceFile->setText(QStringLiteral("Source File: "));
    lSourceFile->setObjectName(QStringLiteral("lSourceFile"));
    lDestFile = new platform::ui::ElidedLabel(kLineCharacters, gbProgress);
    lDestFile->setText(QStringLiteral("Destination File: "));
    lDestFile->setObjectName(QStringLiteral("lDestFile"));
    pbProgress = new QProgressBar(gbProgress);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    // The range matches the PercentDone values the transfer event passes to setValue.
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    lProcessed = new platform::ui::ElidedLabel(kLineCharacters, gbProgress);
    lProcessed->setObjectName(QStringLiteral("lProcessed"));
    for (QWidget* w : {static_cast<QWidget*>(lSourceFile), static_cast<QWidget*>(lDestFile),
                       static_cast<QWidget*>(pbProgress), static_cast<QWidget*>(lProcessed)})
        inner->addWidget(w);
    layout->addWidget(gbProgress);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    layout->addWidget(BtnCancel, 0, Qt::AlignHCenter);
    connect(BtnCancel, &QPushButton::clicked, this, &TFrmSFTPClientIPWorks::BtnCancelClick);
    resize(440, 190);
}

// The path is built anew on each call from the upload/download folder setting, so a change of that
// setting moves the file used from the next check on.
QString TFrmSFTPClientIPWorks::KnownHostsFile() {
    return platform::shell::PathJoin(TFrmIniFile::GetUploadDownloadDir(), QString::fromLatin1(kKnownHostsFileName));
}

// ---------------------------------------------------------------- handlers of the form

void TFrmSFTPClientIPWorks::FormCreate() {
    // An existence check made before any listing therefore finds nothing.
    FRemoteFilesList.clear();
    FRemoteDirsList.clear();
}

// Clears the previous run's names and percentage, so each showing starts blank.
void TFrmSFTPClientIPWorks::FormShow() {
    // The window is created with the stay-on-top flag, so showing it puts it above the others.
    lSourceFile->setText(QStringLiteral("Source File: "));
    lDestFile->setText(QStringLiteral("Destination File: "));
    lProcessed->clear();
    pbProgress->setValue(0);
}

void TFrmSFTPClientIPWorks::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centring and resetting happen only when the program calls show; a spontaneous show, such as
    // the window system restoring the window, keeps its position and text.
    if (!event->spontaneous()) {
        // Centres over the main window only while that window is visible; otherwise no reference
        // window is passed.
        platform::ui::CentreWindow(this, FrmMain && FrmMain->isVisible() ? FrmMain : nullptr);
        FormShow();
    }
}

void TFrmSFTPClientIPWorks::keyPressEvent(QKeyEvent* event) {
    // Escape is routed through the button, so it has the same effect as clicking Cancel.
    if (event->key() == Qt::Key_Escape) {
        BtnCancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrmSFTPClientIPWorks::BtnCancelClick() {
    try {
        // Interrupt stops the operation the component is running. If it fails, the failure is
        // reported with a box and becomes ErrMessStr.
        iphSFTP1->Interrupt();
    } catch (const EiphSFTP& e) {
        ReportFailure(QStringLiteral("Error interrupting SFTP Transfer:  ") + e.Message());
    }
}

// ---------------------------------------------------------------- handlers of the component

void TFrmSFTPClientIPWorks::iphSFTP1DirList(platform::sftp::TDirListEvent& e) {
    (e.IsDir ? FRemoteDirsList : FRemoteFilesList).append(e.FileName);
}

void TFrmSFTPClientIPWorks::iphSFTP1Error(platform::sftp::TErrorEvent& e) {
    // Only logged: the failing call also throws, and that exception is what the operations report.
    TFrmLogFile::AddLog(QStringLiteral("onFTPError: ") + QString::number(e.ErrorCode) + QStringLiteral("  ") +
                        e.Description);
}

void TFrmSFTPClientIPWorks::iphSFTP1Log(platform::sftp::TLogEvent&) {}

void TFrmSFTPClientIPWorks::iphSFTP1SSHServerAuthentication(platform::sftp::TSSHServerAuthenticationEvent& e) {
    const QString host = iphSFTP1->SSHHost();
    const int port = iphSFTP1->SSHPort();
    // The file is read anew at each authentication, so edits made by hand take effect at the next
    // logon.
    const TSftpKnownHosts knownHosts(KnownHostsFile());
    QString reason;
    switch (knownHosts.Check(host, port, e.KeyAlgorithm, e.HostKeyBase64, &reason)) {
    // Known is a key that matches the stored one; Stored is a first key that has now been written.
    // Both are accepted.
    case TSftpKnownHosts::TVerdict::Known:
    case TSftpKnownHosts::TVerdict::Stored:
        e.Accept = true;
        break;
    case TSftpKnownHosts::TVerdict::NotStored:
        // Still the first key seen: trusted for this logon, and asked about again next time.
        e.Accept = true;
        TFrmLogFile::AddLog(QStringLiteral("Could not store the host key of %1: %2")
                                .arg(TSftpKnownHosts::HostPattern(host, port), reason));
        break;
    // The refusal makes the logon throw, and Connect's catch reports FHostKeyRefusal instead of
    // the component's message.
    case TSftpKnownHosts::TVerdict::Changed:
        e.Accept = false;
        FHostKeyRefusal =
            QStringLiteral("The host key of %1 has changed: the server now presents the %2 key %3, which is not "
                           "the key stored in %4. If the change was intended, remove the line of %1 from that file.")
                .arg(TSftpKnownHosts::HostPattern(host, port), e.KeyAlgorithm, e.Fingerprint, knownHosts.FileName());
        // Any detail from the check is appended in parentheses, for example " (file not
        // readable)".
        if (!reason.isEmpty()) FHostKeyRefusal += QStringLiteral(" (") + reason + u')';
        break;
    }
}

// Each file's transfer starts the bar again from 0.
void TFrmSFTPClientIPWorks::iphSFTP1StartTransfer(platform::sftp::TStartTransferEvent&) { pbProgress->setValue(0); }

void TFrmSFTPClientIPWorks::iphSFTP1Transfer(platform::sftp::TTransferEvent& e) {
    pbProgress->setValue(e.PercentDone);
    // For example, PercentDone 42 gives "Processed: 42%".
    lProcessed->setText(QStringLiteral("Processed: ") + QString::number(e.PercentDone) + u'%');
}

// ---------------------------------------------------------------- operations

void TFrmSFTPClientIPWorks::ReportFailure(const QString& text, bool showBox) {
    // Overwritten on each failure, so it holds only the latest one.
    ErrMessStr = text;
    if (showBox) {
        // While the window is shown the box belongs to it, so the window stays above the main
        // window with its box, also when the failure comes before the window was ever active.
        QWidget* owner = isVisible() ? this : nullptr;
        if (owner) raise();
        // Held until ShowError returns, so it lasts for the box's whole lifetime.
        const TStayOnTopSuspension boxAboveWindows;
        platform::ui::ShowError(text, owner);
    }
    // Logged whether or not a box was shown.
    TFrmLogFile::AddLog(text);
}

bool TFrmSFTPClientIPWorks::Connect(const QString& ServerAddr, int ServerPort, const QString& UserName,
                                    const QString& Password, const QString& RemotePath) {
    // The short form always shows the box of a failed logon.
    return Connect(ServerAddr, ServerPort, UserName, Password, RemotePath, true);
}

bool TFrmSFTPClientIPWorks::Connect(const QString& ServerAddr, int ServerPort, const QString& UserName,
                                    const QString& Password, const QString& RemotePath, bool ShowErrors) {
    lProcessed->setText(QStringLiteral("Connecting to SFTP Server: ") + ServerAddr);
    // Cleared so that a refusal left from an earlier attempt is not reported for a new failure.
    FHostKeyRefusal.clear();
    try {
        // The path goes back to the root and the file mask is cleared, so the folder steps below
        // start from "/" and never from the previous working folder.
        iphSFTP1->SetRemotePath(QStringLiteral("/"));
        iphSFTP1->SetRemoteFile(QString());
        iphSFTP1->SetSSHHost(ServerAddr);
        iphSFTP1->SetSSHPort(ServerPort);
        iphSFTP1->SetSSHUser(UserName);
        iphSFTP1->SetSSHPassword(Password);
        iphSFTP1->SetSSHAuthMode(platform::sftp::amPassword);
        iphSFTP1->SetTimeout(kTimeoutSeconds);
        // A session still open is reused: SSHLogon is skipped and only the folder steps run.
        if (!iphSFTP1->Connected()) iphSFTP1->SSHLogon(iphSFTP1->SSHHost(), iphSFTP1->SSHPort());
    } catch (const EiphSFTP& e) {
        const QString message = FHostKeyRefusal.isEmpty() ? e.Message() : FHostKeyRefusal;
        ReportFailure(QStringLiteral("Error connecting to SFTP Server:  ") + message, ShowErrors);
        return false;
    }
    // The folder steps report with showBox true whatever ShowErrors says. A failed listing also
    // makes RemoteDirExists false, so a folder creation is attempted next, and it can show a
    // second box.
    if (!RemoteDirExists(RemotePath) && !CreateRemoteDir(RemotePath)) return false;
    return ChangeDir(RemotePath);
}

void TFrmSFTPClientIPWorks::Disconnect() {
    try {
        // A logoff failure is only logged: no box appears and ErrMessStr keeps its earlier text.
        iphSFTP1->SSHLogoff();
    } catch (const EiphSFTP& e) {
        TFrmLogFile::AddLog(QStringLiteral("Error disconnecting from SFTP Server:  ") + e.Message());
    }
}

bool TFrmSFTPClientIPWorks::IsConnected() { return iphSFTP1->Connected(); }

bool TFrmSFTPClientIPWorks::ChangeDir(const QString& DirName) {
    lProcessed->setText(QStringLiteral("Changing Directory: ") + DirName);
    try {
        // Errors from the component arrive as EiphSFTP and are reported here with an FTP wording.
        iphSFTP1->SetRemotePath(DirName);
    } catch (const EiphSFTP& e) {
        ReportFailure(QStringLiteral("Error changing directory on FTP Server:  ") + e.Message());
        return false;
    }
    return true;
}

bool TFrmSFTPClientIPWorks::GetFileList(const QString& Mask) {
    // The mask goes in as the remote file name and limits the listing to matching names.
    iphSFTP1->SetRemoteFile(Mask);
    // Both lists are cleared first so they hold only this listing. A failed listing can leave the
    // entries that arrived before the failure.
    FRemoteFilesList.clear();
    FRemoteDirsList.clear();
    try {
        lProcessed->setText(QStringLiteral("Getting file list"));
        iphSFTP1->ListDirectory();
    } catch (const EiphSFTP& e) {
        try {
            // Ends whatever the failed listing left running. A failure of this interrupt is
            // ignored so that the listing's own error is the one reported.
            iphSFTP1->Interrupt();
        } catch (const EiphSFTP&) {
        }
        ReportFailure(QStringLiteral("Error getting file list from FTP Server:  ") + e.Message());
        return false;
    }
    return true;
}

bool TFrmSFTPClientIPWorks::RemoteDirExists(const QString& DirName) {
    lProcessed->setText(QStringLiteral("Check for remote dir: ") + DirName);
    // DirName doubles as the listing mask, and the match is exact and case-sensitive: for DirName
    // "data", a listed folder "Data" does not count.
    return GetFileList(DirName) && FRemoteDirsList.contains(DirName, Qt::CaseSensitive);
}

bool TFrmSFTPClientIPWorks::CreateRemoteDir(const QString& RemoteDirName) {
    lProcessed->setText(QStringLiteral("Creating remote dir: ") + RemoteDirName);
    try {
        iphSFTP1->MakeDirectory(RemoteDirName);
    } catch (const EiphSFTP& e) {
        ReportFailure(QStringLiteral("Error creating remote dir:  ") + RemoteDirName + QStringLiteral("  ") + e.Message());
        return false;
    }
    return true;
}

bool TFrmSFTPClientIPWorks::RemoteFileExists(const QString& FName) {
    lProcessed->setText(QStringLiteral("Check for remote file: ") + FName);
    return GetFileList(FName) && FRemoteFilesList.contains(FName, Qt::CaseSensitive);
}

bool TFrmSFTPClientIPWorks::RemoteFilesExist(const QString& FNameMask) {
    lProcessed->setText(QStringLiteral("Check for remote files: ") + FNameMask);
    // True when the mask matches at least one plain file; matching folders alone give false.
    return GetFileList(FNameMask) && !FRemoteFilesList.isEmpty();
}

bool TFrmSFTPClientIPWorks::DeleteOneRemoteFile(const QString& RemoteFilename) {
    lProcessed->setText(QStringLiteral("Deleting remote file: ") + RemoteFilename);
    try {
        iphSFTP1->DeleteFile(RemoteFilename);
    } catch (const EiphSFTP& e) {
        ReportFailure(QStringLiteral("Error deleting remote file:  ") + RemoteFilename + QStringLiteral("  ") + e.Message());
        return false;
    }
    return true;
}

bool TFrmSFTPClientIPWorks::SendOneFile(const QString& LocalFilename, const QString& RemoteFilename) {
    iphSFTP1->SetLocalFile(LocalFilename);
    iphSFTP1->SetRemoteFile(RemoteFilename);
    // An existing remote file of that name is replaced.
    iphSFTP1->SetOverwrite(true);
    lSourceFile->setText(QStringLiteral("Source File: ") + LocalFilename);
    lDestFile->setText(QStringLiteral("Destination File: ") + RemoteFilename);
    lProcessed->setText(QStringLiteral("Processed:"));
    try {
        iphSFTP1->Upload();
    } catch (const EiphSFTP& e) {
        ReportFailure(QStringLiteral("Error sending file:  ") + LocalFilename + QStringLiteral(" to ") + RemoteFilename +
                      QStringLiteral("  ") + e.Message());
        return false;
    }
    return true;
}

bool TFrmSFTPClientIPWorks::ReceiveOneFile(const QString& RemoteFilename, const QString& LocalFilename) {
    iphSFTP1->SetLocalFile(LocalFilename);
    iphSFTP1->SetRemoteFile(RemoteFilename);
    // An existing local file of that name is replaced.
    iphSFTP1->SetOverwrite(true);
    lSourceFile->setText(QStringLiteral("Source File: ") + RemoteFilename);
    lDestFile->setText(QStringLiteral("Destination File: ") + LocalFilename);
    lProcessed->setText(QStringLiteral("Processed:"));
    try {
        iphSFTP1->Download();
    } catch (const EiphSFTP& e) {
        ReportFailure(QStringLiteral("Error receiving file:  ") + RemoteFilename + QStringLiteral(" to ") + LocalFilename +
                      QStringLiteral("  ") + e.Message());
        return false;
    }
    return true;
}

bool TFrmSFTPClientIPWorks::ReceiveFiles(const QString& FileMask, const QString& LocalFileDir,
                                         bool DeleteRemoteFilesIfSuccessful) {
    if (!RemoteFilesExist(FileMask)) return false;
    // A copy, so the loop keeps its names even if a later call lists again and refills
    // FRemoteFilesList.
    const QStringList names = FRemoteFilesList;
    for (const QString& name : names) {
        // The whole run stops at such a name. Files handled before it stay downloaded, and stay
        // deleted when deletion was asked for.
        if (!IsUsableLocalName(name)) {
            ReportFailure(QStringLiteral("Error receiving file:  ") + name + QStringLiteral(" to ") + LocalFileDir +
                          QStringLiteral("  ") +
                          QStringLiteral("The remote name cannot be used as a local file name; the file stays on the server"));
            return false;
        }
        const QString localName = platform::shell::PathJoin(LocalFileDir, name);
        if (!ReceiveOneFile(name, localName)) return false;
        // A remote file is deleted only after its own download succeeded. A failed deletion stops
        // the run with that file left both locally and on the server.
        if (DeleteRemoteFilesIfSuccessful && !DeleteOneRemoteFile(name)) return false;
    }
    // Reached only after at least one file, since RemoteFilesExist returns false on an empty
    // match.
    return true;
}
