/*
 * Builds the main window and its menus and runs its life cycle around the tray icon. The
 * constructor builds the widgets, then the menus, then the server, and then runs FormCreate, which
 * shows the tray icon, sets the help file, creates the data folder and starts the server. Every
 * menu command and several window hooks run inside RunCommand, so an exception is shown as a
 * message instead of escaping the event handler. Closing, hiding and minimising lead to
 * HideToTray, and Show in the tray menu leads back through ShowFromTray. TrayAvailable decides
 * which of these paths is taken, and tests can override it.
 */
#include "sftpserver/FormMain.h"

#include "common/FormAboutQuorvel.h"
#include "platform/shell/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/Help.h"
#include "platform/ui/Named.h"
#include "platform/ui/WindowPlacement.h"
#include "sftpserver/FormIniFile.h"
#include "sftpserver/FormNetworkInfo.h"
#include "sftpserver/StatusImages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace qvsftp {

TFrmMain* FrmMain = nullptr;

using platform::ui::Named;

namespace {

// This caption is set at every showing and replaces the shorter title given in the constructor.
const QString kCaption = QStringLiteral("QV SFTP Server  V1.1.0");
const QString kHelpFileName = QStringLiteral("QVSFTPServer.chm");
// A function-local static, so an override can be set before any window exists; an empty value
// means the desktop is asked.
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

}  // namespace

void TFrmMain::SetTrayAvailableOverride(std::optional<bool> available) { TrayOverride() = available; }

// value_or evaluates its argument, so the desktop is asked on every call, even when an override is
// set.
bool TFrmMain::TrayAvailable() { return TrayOverride().value_or(QSystemTrayIcon::isSystemTrayAvailable()); }

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("QV SFTP Server V"));
    // CustomizeWindowHint keeps only the listed buttons, so the title bar has maximise and close
    // but no minimise button; showMinimized or the window system can still minimise the window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(520, 360);
    BuildControls();
    BuildMenus();
    BuildServer();
    // FormCreate runs last because it uses the tray icon and the server built above. If it fails,
    // the error is shown and the window is still constructed.
    RunCommand([this] { FormCreate(); });
}

void TFrmMain::BuildControls() {
    // Image 0 serves as the window and initial tray icon; UpdateServerStatus uses images 1 and 2.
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

    // The tray icon is created hidden; FormCreate shows it only where a tray exists.
    TrayIcon1 = Named(new QSystemTrayIcon(QIcon(ImageList1[0]), this), "TrayIcon1");
}

QAction* TFrmMain::AddCommand(QMenu* menu, const QString& name, const QString& caption,
                              void (TFrmMain::*handler)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    // The handler is called through a member-function pointer inside RunCommand, so every menu
    // command gets the same error handling.
    connect(action, &QAction::triggered, this, [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
    return action;
}

void TFrmMain::BuildMenus() {
    MenuMain = Named(new QMenuBar(this), "MenuMain");
    setMenuBar(MenuMain);

    FileMenu = Named(MenuMain->addMenu(QStringLiteral("&File")), "FileMenu");
    // Both StopStart items run StopStart1Click. The placeholder caption is replaced by
    // UpdateServerStatus when FormCreate starts the server.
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
    // The start/stop caption is refreshed just before the tray menu opens.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { RunCommand([this] { PopupMenu1Popup(); }); });
    TrayIcon1->setContextMenu(PopupMenu1);
}

// ---- start-up, tray and window ----

void TFrmMain::FormCreate() {
    TrayIcon1->setToolTip(QStringLiteral("QVSFTPServer"));
    if (TrayAvailable()) TrayIcon1->show();
    platform::ui::SetApplicationHelpFile(platform::shell::ProgramFolder() + platform::shell::PathSeparator() + kHelpFileName);
    // The data folder must exist before StartSFTPServer, which puts the certificate store and the
    // upload journal in it.
    TFrmIniFile::CreateCommonDocumentsQuorvAppPath();
    StartSFTPServer();
}

void TFrmMain::FormShow() { setWindowTitle(kCaption); }

void TFrmMain::FormCloseQuery(bool& CanClose) {
    // A visible window refuses to close and hides instead; a close is accepted only while the
    // window is already hidden.
    CanClose = !isVisible();
    if (!CanClose) HideToTray();
}

void TFrmMain::ShowFromTray() {
    // The tray icon is hidden while the window is showing, so only one way back is offered at a
    // time.
    TrayIcon1->hide();
    show();
    // Clears a minimised state left over from showMinimized, so the window comes back at its
    // normal size.
    setWindowState(Qt::WindowNoState);
    raise();
    activateWindow();
}

bool TFrmMain::BringForwardForLaterStart() {
    if (TrayAvailable()) return false;
    ShowFromTray();
    return true;
}

void TFrmMain::HideToTray() {
    if (!TrayAvailable()) {
        // Without a tray, hiding would leave no way back, so the window is only minimised.
        showMinimized();
        return;
    }
    hide();
    TrayIcon1->show();
}

void TFrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The window is centred only at its first showing; later showings keep the place the user left
    // it.
    if (!m_placed) {
        m_placed = true;
        platform::ui::CentreWindow(this);
    }
    RunCommand([this] { FormShow(); });
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    // FormCloseQuery decides through the reference, and the close event is accepted only when
    // canClose is still true afterwards.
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
    // F1 opens the main help topic; other keys go to QMainWindow.
    if (event->key() == Qt::Key_F1) {
        platform::ui::ShowHelpContext(kHelpContext);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TFrmMain::ApplicationEvents1Minimize() {
    // The state is checked again because this call is queued, and the window may have been
    // restored before it runs.
    if (TrayAvailable() && (windowState() & Qt::WindowMinimized)) HideToTray();
}

void TFrmMain::ApplicationEvents1Restore() { ShowFromTray(); }

// Hide goes through close, so it follows the close-query path: a visible window hides to the tray.
void TFrmMain::Hide1Click() { close(); }

void TFrmMain::Show1Click() { ShowFromTray(); }

void TFrmMain::Contents1Click() { platform::ui::ShowHelpContents(); }

void TFrmMain::MnuHelpAboutClick() {
    // The About dialog runs modally only when its global instance exists; otherwise nothing
    // happens.
    if (FrmAboutQuorvel) FrmAboutQuorvel->exec();
}

void TFrmMain::About1Click() { MnuHelpAboutClick(); }

void TFrmMain::NetworkInformation1Click() {
    if (FrmNetworkInfo) FrmNetworkInfo->exec();
}

void EndProgramOnTerminate(TFrmMain* window) {
    // The queued connection ends the loop only after the emitting handler, such as Exit1Click, has
    // returned.
    QObject::connect(window, &TFrmMain::TerminateRequested, QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
}

}  // namespace qvsftp
