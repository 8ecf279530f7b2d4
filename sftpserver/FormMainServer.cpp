// The SFTP server control of the main window: the server's settings, start and stop, the
// status display, the commands that depend on the server's state, the login check and the
// event log.
#include "sftpserver/FormMain.h"

#include "platform/sftp/server/connection/SshLibraryVersion.h"
#include "platform/shell/Paths.h"
#include "platform/ui/MessageBox.h"
#include "sftpserver/DlogOptions.h"
#include "sftpserver/FormIniFile.h"
#include "sftpserver/LoginCheck.h"

#include <QDebug>

namespace qvsftp {

namespace {

// The certificate store file lives in the data folder, next to the settings and the upload
// journal.
const QString kCertificateStoreFileName = QStringLiteral("QVSFTPServer.pfx");
const QString kCertificateSubject = QStringLiteral("QVSFTPServer");
const QString kUploadJournalFolderName = QStringLiteral("UploadJournal");
constexpr int kCertificateStoreTypeAuto = 99;
// This comma-separated list is passed to the server as it is.
const QString kEncryptionAlgorithms = QStringLiteral(
    "aes256-ctr,aes192-ctr,aes128-ctr,aes256-cbc,aes192-cbc,aes128-cbc,3des-ctr,3des-cbc,blowfish-cbc,"
    "arcfour256,arcfour128,arcfour,cast128-cbc,aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
    "chacha20-poly1305@openssh.com");

// These are indexes into ImageList1 for the stopped and running states.
constexpr int kPictureStopped = 1;
constexpr int kPictureRunning = 2;

}  // namespace

void TFrmMain::BuildServer() {
    iphSFTPServer1 = new platform::sftp::SftpServer(this);
    iphSFTPServer1->setObjectName(QStringLiteral("iphSFTPServer1"));
    iphSFTPServer1->SetDefaultAuthMethods(QStringLiteral("password,publickey"));
    iphSFTPServer1->SetSSHCompressionAlgorithms(QStringLiteral("none,zlib"));
    iphSFTPServer1->SetSSHEncryptionAlgorithms(kEncryptionAlgorithms);
    // This store name holds only until the first start, because StartSFTPServer sets the
    // certificate file path in its place.
    iphSFTPServer1->SetSSHCertStore(QStringLiteral("MY"));

    // Each handler forwards to the member function of the same event, which does the logging and
    // the accept decisions.
    iphSFTPServer1->OnConnectionRequest = [this](auto& event) { iphSFTPServer1ConnectionRequest(event); };
    iphSFTPServer1->OnConnected = [this](auto& event) { iphSFTPServer1Connected(event); };
    iphSFTPServer1->OnSSHUserAuthRequest = [this](auto& event) { iphSFTPServer1SSHUserAuthRequest(event); };
    iphSFTPServer1->OnFileOpen = [this](auto& event) { iphSFTPServer1FileOpen(event); };
    iphSFTPServer1->OnFileClose = [this](auto& event) { iphSFTPServer1FileClose(event); };
    iphSFTPServer1->OnFileRemove = [this](auto& event) { iphSFTPServer1FileRemove(event); };
    iphSFTPServer1->OnError = [this](auto& event) { iphSFTPServer1Error(event); };
    iphSFTPServer1->OnDisconnected = [this](auto& event) { iphSFTPServer1Disconnected(event); };
    iphSFTPServer1->OnSSHStatus = [this](auto& event) { iphSFTPServer1SSHStatus(event); };
}

void TFrmMain::StartSFTPServer() {
    // The log is cleared at every start, so each restart, for example after Options, begins a
    // fresh log.
    ClearEventLog();
    const QString dataFolder = TFrmIniFile::GetCommonDocumentsQuorvAppPath();
    const QString certificateStore = platform::shell::PathJoin(dataFolder, kCertificateStoreFileName);
    // Every setting is read again at every start, so changes saved from Options take effect at the
    // restart that follows.
    iphSFTPServer1->SetSSHCertStoreType(kCertificateStoreTypeAuto);
    iphSFTPServer1->SetSSHCertStore(certificateStore);
    iphSFTPServer1->SetSSHCertStorePassword(TFrmIniFile::IniGetPassword());
    iphSFTPServer1->SetSSHCertSubject(kCertificateSubject);
    iphSFTPServer1->SetLocalPort(TFrmIniFile::IniGetPortNumber());
    iphSFTPServer1->SetRootDirectory(TFrmIniFile::IniGetRootDirectory());
    // The default root is the data folder itself: the settings (with the login) and the host
    // key must stay out of the scanners' reach.
    iphSFTPServer1->SetProtectedFiles({TFrmIniFile::Scheme().IniFilePath(), certificateStore});
    // Where the server records its uploads in flight, so that what a crash leaves behind goes at
    // the next start; the server keeps it out of the scanners' reach too.
    iphSFTPServer1->SetUploadJournalFolder(platform::shell::PathJoin(dataFolder, kUploadJournalFolderName));
    try {
        // A refused listen raises SftpServerError, which is shown as a plain message instead of
        // being logged.
        iphSFTPServer1->SetListening(true);
        const QString listening = QStringLiteral("Server is now listening on port ") + QString::number(iphSFTPServer1->LocalPort());
        AddToEventLog(listening);
        // The program's own log on standard error names the SSH library it carries as well.
        qInfo().noquote() << listening << "with libssh" << platform::sftp::SshLibraryVersion();
    } catch (const platform::sftp::SftpServerError& error) {
        platform::ui::ShowPlain(error.Message());
    }
    FServerRunning = true;
    UpdateServerStatus();
}

void TFrmMain::StopSFTPServer() {
    // The stopped status and captions are shown only after Shutdown returns.
    iphSFTPServer1->Shutdown();
    AddToEventLog(QStringLiteral("Server is no longer listening"));
    FServerRunning = false;
    UpdateServerStatus();
}

void TFrmMain::ClearEventLog() { MemoEventLog->clear(); }

void TFrmMain::AddToEventLog(const QString& text) { MemoEventLog->appendPlainText(text); }

void TFrmMain::UpdateServerStatus() {
    // The status picks images and captions together: running shows image 2 and the caption "Stop
    // Server", and stopped shows image 1 and "Start Server".
    const int picture = FServerRunning ? kPictureRunning : kPictureStopped;
    const QString command = FServerRunning ? QStringLiteral("Stop Server") : QStringLiteral("Start Server");
    TrayIcon1->setToolTip(FServerRunning ? QStringLiteral("QV SFTP Server Running") : QStringLiteral("QV SFTP Server Stopped"));
    TrayIcon1->setIcon(QIcon(ImageList1[picture]));
    ImageOnOffIcon->clear();
    ImageOnOffIcon->setPixmap(ImageList1[picture]);
    StopStart1->setText(command);
    StopStart2->setText(command);
}

void TFrmMain::StopStart1Click() {
    if (FServerRunning)
        StopSFTPServer();
    else
        StartSFTPServer();
}

void TFrmMain::PopupMenu1Popup() {
    // Only the tray menu's item is refreshed here; UpdateServerStatus already keeps both items in
    // line.
    StopStart1->setText(FServerRunning ? QStringLiteral("Stop Server") : QStringLiteral("Start Server"));
}

void TFrmMain::Exit1Click() {
    // Confirmation is asked only while the server runs; a stopped server exits straight away.
    if (FServerRunning) {
        const platform::ui::Answer answer = platform::ui::ShowMessage(
            {platform::ui::Icon::Warning, platform::ui::Buttons::YesNo,
             QStringLiteral("This will stop the FTP Server and you will not be able to exchange data with your scanner"
                            "\n\rAre you sure this is what you want to do?"),
             {}});
        // Answering No keeps the server running and the program open.
        if (answer == platform::ui::Answer::No) return;
        StopSFTPServer();
    }
    // Emitted after the stop, so the queued exit ends the loop with the server already shut down.
    emit TerminateRequested();
}

void TFrmMain::MnuOptionsClick() {
    // The server is stopped while the dialog is open and restarted afterwards, even after Cancel,
    // so a changed port or root applies at once.
    StopSFTPServer();
    if (DlgOptions) DlgOptions->exec();
    StartSFTPServer();
}

// ---- events of the SFTP server ----

void TFrmMain::iphSFTPServer1ConnectionRequest(platform::sftp::ConnectionRequestEvent& event) {
    AddToEventLog(event.Address + u':' + QString::number(event.Port) + QStringLiteral(" is attempting to connect."));
    event.Accept = true;
}

void TFrmMain::iphSFTPServer1Connected(platform::sftp::ConnectedEvent& event) {
    AddToEventLog(u'[' + QString::number(event.ConnectionId) + QStringLiteral("] has connected."));
}

void TFrmMain::iphSFTPServer1SSHUserAuthRequest(platform::sftp::SSHUserAuthRequestEvent& event) {
    // The default is to refuse. Only a login accepted by IsServerLogin sets Accept and is logged;
    // failed logins leave no log entry.
    event.Accept = false;
    if (!IsServerLogin(event.User, event.AuthParam)) return;
    event.Accept = true;
    AddToEventLog(u'[' + QString::number(event.ConnectionId) + QStringLiteral("] has successfully authenticated."));
}

void TFrmMain::iphSFTPServer1FileOpen(platform::sftp::FileOpenEvent& event) {
    // Events raised before the open runs are skipped, so each open is logged only once.
    if (event.BeforeExec) return;
    QString action = QStringLiteral("transferring");
    // A Flags value of 1 is logged as a download and 42 as an upload; any other value is logged as
    // a transfer.
    if (event.Flags == 1) action = QStringLiteral("downloading.");
    if (event.Flags == 42) action = QStringLiteral("uploading");
    AddToEventLog(event.User + QStringLiteral(" started ") + action + u' ' + event.Path);
}

void TFrmMain::iphSFTPServer1FileClose(platform::sftp::FileCloseEvent& event) {
    AddToEventLog(event.User + QStringLiteral(" transferred ") + event.Path);
}

void TFrmMain::iphSFTPServer1FileRemove(platform::sftp::FileRemoveEvent& event) {
    // As with opening, only the event raised after the removal is logged.
    if (event.BeforeExec) return;
    AddToEventLog(event.User + QStringLiteral(" deleted a file: ") + event.Path);
}

void TFrmMain::iphSFTPServer1Error(platform::sftp::ErrorEvent& event) {
    AddToEventLog(u'[' + QString::number(event.ConnectionId) + QStringLiteral("] Error: ") + event.Description);
}

void TFrmMain::iphSFTPServer1Disconnected(platform::sftp::DisconnectedEvent& event) {
    AddToEventLog(u'[' + QString::number(event.ConnectionId) + QStringLiteral("] has disconnected."));
}

// SSH status events are received but ignored.
void TFrmMain::iphSFTPServer1SSHStatus(platform::sftp::SSHStatusEvent&) {}

}  // namespace qvsftp
