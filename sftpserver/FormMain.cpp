#include "sftpserver/FormMain.h"

#include "common/FormAboutQuorvel.h"
#include "platform/shell/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/Help.h"
#include "platform/ui/MessageBox.h"
#include "sftpserver/DlogOptions.h"
#include "sftpserver/FormIniFile.h"
#include "sftpserver/FormNetworkInfo.h"
#include "sftpserver/LoginCheck.h"
#include "sftpserver/StatusImages.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qvsftp {

TFrmMain* FrmMain = nullptr;

namespace {

const QString kCaption = QStringLiteral("QV SFTP Server  V1.1.0");
const QString kHelpFileName = QStringLiteral("QVSFTPServer.chm");
const QString kCertificateStoreFileName = QStringLiteral("QVSFTPServer.pfx");
const QString kCertificateSubject = QStringLiteral("QVSFTPServer");
constexpr int kCertificateStoreTypeAuto = 99;
const QString kEncryptionAlgorithms = QStringLiteral(
    "aes256-ctr,aes192-ctr,aes128-ctr,aes256-cbc,aes192-cbc,aes128-cbc,3des-ctr,3des-cbc,blowfish-cbc,"
    "arcfour256,arcfour128,arcfour,cast128-cbc,aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
    "chacha20-poly1305@openssh.com");

constexpr int kPictureStopped = 1;
constexpr int kPictureRunning = 2;

std::optional<bool>& TrayOverride() {
    static std::optional<bool> available;
    return available;
}

// Runs a command; an exception it raises goes to the default handler, which shows its
// message, and the program keeps running.
template <typename Command>
void RunCommand(Command&& command) {
    try {
        command();
    } catch (...) {
        platform::ui::ShowExceptionMessage(std::current_exception());
    }
}

template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

void TFrmMain::SetTrayAvailableOverride(std::optional<bool> available) { TrayOverride() = available; }

bool TFrmMain::TrayAvailable() { return TrayOverride().value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("QV SFTP Server V"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(520, 360);
    BuildControls();
    BuildMenus();
    BuildServer();
    RunCommand([this] { FormCreate(); });
}

void TFrmMain::BuildControls() {
    ImageList1 = MakeStatusImages();
    setWindowIcon(QIcon(ImageList1[0]));
    auto* central = new QWidget(this);
    central->setAutoFillBackground(true);
    QPalette white = central->palette();
    white.setColor(QPalette::Window, Qt::white);
    central->setPalette(white);
    ImageOnOffIcon = Named(new QLabel(central), "ImageOnOffIcon");
    ImageOnOffIcon->setFixedSize(16, 16);
    MemoEventLog = Named(new QPlainTextEdit(central), "MemoEventLog");
    MemoEventLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoEventLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(ImageOnOffIcon);
    layout->addWidget(MemoEventLog, 1);
    setCentralWidget(central);

    TrayIcon1 = Named(new QSystemTrayIcon(QIcon(ImageList1[0]), this), "TrayIcon1");
}

QAction* TFrmMain::AddCommand(QMenu* menu, const QString& name, const QString& caption,
                              void (TFrmMain::*handler)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
    return action;
}

void TFrmMain::BuildMenus() {
    MenuMain = Named(new QMenuBar(this), "MenuMain");
    setMenuBar(MenuMain);

    FileMenu = Named(MenuMain->addMenu(QStringLiteral("&File")), "FileMenu");
    StopStart2 = AddCommand(FileMenu, QStringLiteral("StopStart2"), QStringLiteral("StopStart"), &TFrmMain::StopStart1Click);
    N1 = FileMenu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Hide1 = AddCommand(FileMenu, QStringLiteral("Hide1"), QStringLiteral("&Hide"), &TFrmMain::Hide1Click);
    Exit2 = AddCommand(FileMenu, QStringLiteral("Exit2"), QStringLiteral("E&xit"), &TFrmMain::Exit1Click);

    Tools1 = Named(MenuMain->addMenu(QStringLiteral("&Tools")), "Tools1");
    MnuOptions = AddCommand(Tools1, QStringLiteral("MnuOptions"), QStringLiteral("&Options"), &TFrmMain::MnuOptionsClick);

    Help1 = Named(MenuMain->addMenu(QStringLiteral("&Help")), "Help1");
    Contents1 = AddCommand(Help1, QStringLiteral("Contents1"), QStringLiteral("Contents"), &TFrmMain::Contents1Click);
    NetworkInformation1 = AddCommand(Help1, QStringLiteral("NetworkInformation1"), QStringLiteral("Network Information"),
                                     &TFrmMain::NetworkInformation1Click);
    N2 = Help1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    MnuHelpAbout = AddCommand(Help1, QStringLiteral("MnuHelpAbout"), QStringLiteral("&About..."), &TFrmMain::MnuHelpAboutClick);

    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    Show1 = AddCommand(PopupMenu1, QStringLiteral("Show1"), QStringLiteral("&Show"), &TFrmMain::Show1Click);
    StopStart1 = AddCommand(PopupMenu1, QStringLiteral("StopStart1"), QStringLiteral("StopStart"), &TFrmMain::StopStart1Click);
    Exit1 = AddCommand(PopupMenu1, QStringLiteral("Exit1"), QStringLiteral("&Exit"), &TFrmMain::Exit1Click);
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { RunCommand([this] { PopupMenu1Popup(); }); });
    TrayIcon1->setContextMenu(PopupMenu1);
}

void TFrmMain::BuildServer() {
    iphSFTPServer1 = Named(new platform::sftp::SftpServer(this), "iphSFTPServer1");
    iphSFTPServer1->SetDefaultAuthMethods(QStringLiteral("password,publickey"));
    iphSFTPServer1->SetSSHCompressionAlgorithms(QStringLiteral("none,zlib"));
    iphSFTPServer1->SetSSHEncryptionAlgorithms(kEncryptionAlgorithms);
    iphSFTPServer1->SetSSHCertStore(QStringLiteral("MY"));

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

// ---- start-up, tray and window ----

void TFrmMain::FormCreate() {
    TrayIcon1->setToolTip(QStringLiteral("QVSFTPServer"));
    if (TrayAvailable()) TrayIcon1->show();
    platform::ui::SetApplicationHelpFile(platform::shell::ProgramFolder() + platform::shell::PathSeparator() + kHelpFileName);
    TFrmIniFile::CreateCommonDocumentsQuorvAppPath();
    StartSFTPServer();
}

void TFrmMain::FormShow() { setWindowTitle(kCaption); }

void TFrmMain::FormCloseQuery(bool& CanClose) {
    CanClose = !isVisible();
    if (!CanClose) HideToTray();
}

void TFrmMain::ShowFromTray() {
    TrayIcon1->hide();
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TFrmMain::HideToTray() {
    if (!TrayAvailable()) {
        showMinimized();
        return;
    }
    hide();
    TrayIcon1->show();
}

void TFrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    }
    RunCommand([this] { FormShow(); });
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    RunCommand([&] { FormCloseQuery(canClose); });
    event->setAccepted(canClose);
}

void TFrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    const bool isMinimized = windowState() & Qt::WindowMinimized;
    // Hiding while the window system is still minimising the window confuses it: do it next.
    if (isMinimized && !wasMinimized)
        QTimer::singleShot(0, this, [this] { RunCommand([this] { ApplicationEvents1Minimize(); }); });
    else if (wasMinimized && !isMinimized && !isHidden())
        RunCommand([this] { ApplicationEvents1Restore(); });
}

void TFrmMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        platform::ui::ShowHelpContext(kHelpContext);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TFrmMain::ApplicationEvents1Minimize() {
    if (TrayAvailable() && (windowState() & Qt::WindowMinimized)) HideToTray();
}

void TFrmMain::ApplicationEvents1Restore() { ShowFromTray(); }

void TFrmMain::Hide1Click() { close(); }

void TFrmMain::Show1Click() { ShowFromTray(); }

void TFrmMain::Contents1Click() { platform::ui::ShowHelpContents(); }

void TFrmMain::MnuHelpAboutClick() {
    if (FrmAboutQuorvel) FrmAboutQuorvel->exec();
}

void TFrmMain::About1Click() { MnuHelpAboutClick(); }

void TFrmMain::NetworkInformation1Click() {
    if (FrmNetworkInfo) FrmNetworkInfo->exec();
}

// ---- the SFTP server ----

void TFrmMain::StartSFTPServer() {
    ClearEventLog();
    iphSFTPServer1->SetSSHCertStoreType(kCertificateStoreTypeAuto);
    iphSFTPServer1->SetSSHCertStore(
        platform::shell::PathJoin(TFrmIniFile::GetCommonDocumentsQuorvAppPath(), kCertificateStoreFileName));
    iphSFTPServer1->SetSSHCertStorePassword(TFrmIniFile::IniGetPassword());
    iphSFTPServer1->SetSSHCertSubject(kCertificateSubject);
    iphSFTPServer1->SetLocalPort(TFrmIniFile::IniGetPortNumber());
    iphSFTPServer1->SetRootDirectory(TFrmIniFile::IniGetRootDirectory());
    try {
        iphSFTPServer1->SetListening(true);
        AddToEventLog(QStringLiteral("Server is now listening on port ") + QString::number(iphSFTPServer1->LocalPort()));
    } catch (const platform::sftp::SftpServerError& error) {
        platform::ui::ShowPlain(error.Message());
    }
    FServerRunning = true;
    UpdateServerStatus();
}

void TFrmMain::StopSFTPServer() {
    iphSFTPServer1->Shutdown();
    AddToEventLog(QStringLiteral("Server is no longer listening"));
    FServerRunning = false;
    UpdateServerStatus();
}

void TFrmMain::ClearEventLog() { MemoEventLog->clear(); }

void TFrmMain::AddToEventLog(const QString& text) { MemoEventLog->appendPlainText(text); }

void TFrmMain::UpdateServerStatus() {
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
    StopStart1->setText(FServerRunning ? QStringLiteral("Stop Server") : QStringLiteral("Start Server"));
}

void TFrmMain::Exit1Click() {
    if (FServerRunning) {
        const platform::ui::Answer answer = platform::ui::ShowMessage(
            {platform::ui::Icon::Warning, platform::ui::Buttons::YesNo,
             QStringLiteral("This will stop the FTP Server and you will not be able to exchange data with your scanner"
                            "\n\rAre you sure this is what you want to do?"),
             {}});
        if (answer == platform::ui::Answer::No) return;
        StopSFTPServer();
    }
    emit TerminateRequested();
}

void TFrmMain::MnuOptionsClick() {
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
    event.Accept = false;
    if (!IsServerLogin(event.User, event.AuthParam)) return;
    event.Accept = true;
    AddToEventLog(u'[' + QString::number(event.ConnectionId) + QStringLiteral("] has successfully authenticated."));
}

void TFrmMain::iphSFTPServer1FileOpen(platform::sftp::FileOpenEvent& event) {
    if (event.BeforeExec) return;
    QString action = QStringLiteral("transferring");
    if (event.Flags == 1) action = QStringLiteral("downloading.");
    if (event.Flags == 42) action = QStringLiteral("uploading");
    AddToEventLog(event.User + QStringLiteral(" started ") + action + u' ' + event.Path);
}

void TFrmMain::iphSFTPServer1FileClose(platform::sftp::FileCloseEvent& event) {
    AddToEventLog(event.User + QStringLiteral(" transferred ") + event.Path);
}

void TFrmMain::iphSFTPServer1FileRemove(platform::sftp::FileRemoveEvent& event) {
    if (event.BeforeExec) return;
    AddToEventLog(event.User + QStringLiteral(" deleted a file: ") + event.Path);
}

void TFrmMain::iphSFTPServer1Error(platform::sftp::ErrorEvent& event) {
    AddToEventLog(u'[' + QString::number(event.ConnectionId) + QStringLiteral("] Error: ") + event.Description);
}

void TFrmMain::iphSFTPServer1Disconnected(platform::sftp::DisconnectedEvent& event) {
    AddToEventLog(u'[' + QString::number(event.ConnectionId) + QStringLiteral("] has disconnected."));
}

void TFrmMain::iphSFTPServer1SSHStatus(platform::sftp::SSHStatusEvent&) {}

}  // namespace qvsftp
