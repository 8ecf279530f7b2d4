/*
 * The main window: two command buttons, a menu, and a polling timer that runs the scanner-data
 * processing on each tick. Each command that starts a run holds a TRunScope, so a run never starts
 * while another is under way. The timer is stopped around the re-import and options commands, and
 * TimerRearm starts it again from the settings when they end. Closing the window stops polling,
 * then checks every 50 ms and ends the event loop once no run is under way.
 */
#include "pcapp/FormMain.h"

#include "common/FormAboutQuorvel.h"
#include "common/FormIniFile.h"
#include "common/UnitWindowsFuncs.h"
#include "pcapp/DlogOptions.h"
#include "pcapp/FormImportAndDownloadItemFile.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/FormUploadAndExportPDTFile.h"
#include "pcapp/PollingInterval.h"
#include "pcapp/RunGuard.h"
#include "platform/shell/Paths.h"
#include "platform/ui/Help.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Named.h"
#include "platform/ui/WindowPlacement.h"

#include <QFileInfo>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

TFrmMain* FrmMain = nullptr;

using platform::ui::Named;

// Arms the polling timer again from the setting when a command that stopped it ends, also
// when the command ends in an error.
class TFrmMain::TimerRearm {
public:
    // The window must outlive this object. That holds here because the object is only ever a local
    // inside the window's own handlers.
    explicit TimerRearm(TFrmMain* window) : m_window(window) {}
    // The interval is read again from the settings rather than reused, so a value changed in the
    // meantime takes effect.
    ~TimerRearm() { m_window->StartCheckFTPServerTimer(); }
    TimerRearm(const TimerRearm&) = delete;
    TimerRearm& operator=(const TimerRearm&) = delete;

private:
    TFrmMain* m_window;
};

TFrmMain::TFrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FrmMain"));
    BuildControls();
    BuildMenu();
    resize(460, 340);
    platform::ui::CentreWindow(this);
    FormCreate();
}

void TFrmMain::BuildControls() {
    Panel1 = Named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(palette);
    setCentralWidget(Panel1);

    ImageMemor = Named(new QLabel(QStringLiteral("Tallyfox"), Panel1), "ImageMemor");
    QFont titleFont = ImageMemor->font();
    titleFont.setPointSize(titleFont.pointSize() * 2);
    titleFont.setBold(true);
    ImageMemor->setFont(titleFont);
    ImageMemor->setAlignment(Qt::AlignCenter);
    Image2 = Named(new QLabel(QStringLiteral("Data collection system"), Panel1), "Image2");
    Image2->setAlignment(Qt::AlignCenter);

    BtnDownload = Named(new QPushButton(QStringLiteral("Import Item List"), Panel1), "BtnDownload");
    BtnUploadStockCount = Named(new QPushButton(QStringLiteral("Process Scanner Data"), Panel1), "BtnUploadStockCount");
    for (QPushButton* button : {BtnDownload, BtnUploadStockCount}) button->setMinimumHeight(56);
    setTabOrder(BtnDownload, BtnUploadStockCount);

    auto* layout = new QVBoxLayout(Panel1);
    layout->addWidget(ImageMemor);
    layout->addWidget(Image2);
    layout->addStretch();
    layout->addWidget(BtnDownload);
    layout->addWidget(BtnUploadStockCount);
    layout->addStretch();

    TimerCheckFTPServer = Named(new QTimer(this), "TimerCheckFTPServer");
    // This 5000 ms lasts only until StartCheckFTPServerTimer sets the interval from the settings
    // on the first show. The timer is not started here.
    TimerCheckFTPServer->setInterval(5000);

    connect(BtnDownload, &QPushButton::clicked, this, &TFrmMain::BtnDownloadClick);
    connect(BtnUploadStockCount, &QPushButton::clicked, this, &TFrmMain::BtnUploadStockCountClick);
    connect(TimerCheckFTPServer, &QTimer::timeout, this, &TFrmMain::TimerCheckFTPServerTimer);
}

void TFrmMain::BuildMenu() {
    MenuMain = Named(menuBar(), "MenuMain");
    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TFrmMain::*handler)()) {
        QAction* action = Named(menu->addAction(caption), name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) { return Named(menu->addSeparator(), name); };

    FileMenu = Named(MenuMain->addMenu(QStringLiteral("&File")), "FileMenu");
    ReImportList1 = item(FileMenu, "ReImportList1", QStringLiteral("&Re-Import List"), &TFrmMain::ReImportList1Click);

    Tools1 = Named(MenuMain->addMenu(QStringLiteral("&Tools")), "Tools1");
    MnuOptions = item(Tools1, "MnuOptions", QStringLiteral("&Options"), &TFrmMain::MnuOptionsClick);
    N1 = separator(Tools1, "N1");
    CopyProgramtoScanner1 = item(Tools1, "CopyProgramtoScanner1", QStringLiteral("Copy Scanner Program to FTP Server"),
                                 &TFrmMain::CopyProgramtoScanner1Click);
    N3 = separator(Tools1, "N3");
    Folders1 = Named(Tools1->addMenu(QStringLiteral("Folders")), "Folders1");
    OpenImportFolder1 = item(Folders1, "OpenImportFolder1", QStringLiteral("Open Import Folder"), &TFrmMain::OpenImportFolder1Click);
    OpenExportFolder1 = item(Folders1, "OpenExportFolder1", QStringLiteral("Open Export Folder"), &TFrmMain::OpenExportFolder1Click);
    OpenScannerAppFolder1 = item(Folders1, "OpenScannerAppFolder1", QStringLiteral("Open Scanner App Folder"),
                                 &TFrmMain::OpenScannerAppFolder1Click);
    OpenDataFolder1 = item(Folders1, "OpenDataFolder1", QStringLiteral("Open Data Folder"), &TFrmMain::OpenDataFolder1Click);

    Help1 = Named(MenuMain->addMenu(QStringLiteral("&Help")), "Help1");
    Contents1 = item(Help1, "Contents1", QStringLiteral("Contents"), &TFrmMain::Contents1Click);
    N2 = separator(Help1, "N2");
    MnuHelpAbout = item(Help1, "MnuHelpAbout", QStringLiteral("&About..."), &TFrmMain::MnuHelpAboutClick);
}

void TFrmMain::FormCreate() {
    platform::ui::SetApplicationHelpFile(platform::shell::ProgramFolder() + platform::shell::PathSeparator() +
                                         QStringLiteral("Tallyfox.chm"));
    // The folders are created at construction, so they exist before the first show starts the
    // polling timer.
    TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
}

void TFrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example when the window is restored
    // from minimised. Only the program's own show runs FormShow and starts the timer.
    if (!event->spontaneous()) FormShow();
}

void TFrmMain::FormShow() {
    setWindowTitle(QStringLiteral("Tallyfox V2.0.0"));
    StartCheckFTPServerTimer();
}

void TFrmMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        // F1 is handled here and returns, so the key never reaches QMainWindow.
        platform::ui::ShowHelpContext(kHelpContext);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // When the base handler declines the close, the program keeps running and the timer keeps
    // polling.
    if (!event->isAccepted()) return;
    // A run's own window still on the screen would keep the event loop going with no main
    // window (and the polling timer running). So no tick starts another run, and the program
    // ends as soon as the run under way, if any, has finished.
    TimerCheckFTPServer->stop();
    // A close can arrive through a run's own event pumping, so waiting here would stop that run
    // from finishing. The check is left to a timer on the event loop instead.
    auto* endProgram = new QTimer(this);
    endProgram->setInterval(50);
    connect(endProgram, &QTimer::timeout, this, [endProgram] {
        if (TRunScope::RunUnderWay()) return;
        endProgram->stop();
        QCoreApplication::exit(0);
    });
    endProgram->start();
}

void TFrmMain::StartCheckFTPServerTimer() {
    TimerCheckFTPServer->stop();
    // When PollingIntervalMs gives no value, the timer stays stopped after the stop above.
    if (const auto interval = PollingIntervalMs(TFrmIniFile::IniGetFTPTimerSecs())) {
        TimerCheckFTPServer->setInterval(*interval);
        TimerCheckFTPServer->start();
    }
}

// The commands that start a run hold a TRunScope for the whole run, its boxes included; one
// that finds a run under way starts nothing.

void TFrmMain::BtnDownloadClick() {
    const TRunScope run;
    // A click made while a run pumps events lands here and returns without starting anything.
    if (!run.Started()) return;
    FrmImportAndDownloadItemFile->ImportAndSendItemFile();
}

void TFrmMain::BtnUploadStockCountClick() {
    const TRunScope run;
    if (!run.Started()) return;
    // The button passes true as the last argument and the timer tick passes false; the two calls
    // differ only there.
    FrmUploadAndExportPDTFile->ReceiveStockCountDataAndProcess(true, QString(), true);
}

void TFrmMain::TimerCheckFTPServerTimer() {
    // A tick while a box waits for the user (the failure box of the last tick's run, say)
    // starts nothing, so the boxes never pile up.
    if (platform::ui::IsMessageBoxOpen()) return;
    const TRunScope run;
    if (!run.Started()) return;
    FrmUploadAndExportPDTFile->ReceiveStockCountDataAndProcess(true, QString(), false);
}

void TFrmMain::ReImportList1Click() {
    const TRunScope run;
    if (!run.Started()) return;
    // The timer is stopped only once the run has really started. rearm is destroyed before run, so
    // the timer restarts just before the run scope ends.
    TimerCheckFTPServer->stop();
    const TimerRearm rearm(this);
    FrmUploadAndExportPDTFile->DoReimport();
}

void TFrmMain::MnuOptionsClick() {
    // This command holds no TRunScope. Stopping the timer keeps any tick from starting a run while
    // the dialog is open.
    TimerCheckFTPServer->stop();
    // Re-armed whatever the answer, so a changed interval takes effect at once.
    const TimerRearm rearm(this);
    DlgOptions->exec();
}

void TFrmMain::CopyProgramtoScanner1Click() {
    const TRunScope run;
    if (!run.Started()) return;
    const QString package =
        platform::shell::PathJoin(TFrmIniFile::GetCommonAppDataQuorvAppPath(), QStringLiteral("com.quorvel.tallyfox.apk"));
    // A failed connection has already shown its own box inside SendFileToServer, so the user then
    // sees two boxes.
    if (SendFileToServer(package))
        platform::ui::ShowInformation(QStringLiteral("Scanner Program File copied OK"));
    else
        platform::ui::ShowError(QStringLiteral("Scanner Program File copy FAILED"));
}

bool TFrmMain::SendFileToServer(const QString& LocalFileName) {
    TFrmSFTPClientIPWorks& client = *FrmSFTPClientIPWorks;
    if (!client.Connect(TFrmIniFile::IniGetFTPServerAddr(), TFrmIniFile::IniGetFTPServerPort(),
                        TFrmIniFile::IniGetFTPUsername(), TFrmIniFile::IniGetFTPPassword(),
                        TFrmIniFile::IniGetFTPServerPath(), false)) {
        platform::ui::ShowError(QStringLiteral("Failed to connect to SFTP Server!"));
        return false;
    }
    // Disconnected and hidden again also when the upload ends in an error.
    struct CloseConnection {
        TFrmSFTPClientIPWorks& client;
        ~CloseConnection() {
            client.Disconnect();
            client.hide();
        }
    } closeConnection{client};
    // The window is shown only after the guard exists, so every way out hides it again.
    client.show();
    // The remote file takes the local file's name without its folder.
    return client.SendOneFile(LocalFileName, QFileInfo(LocalFileName).fileName());
}

void TFrmMain::OpenImportFolder1Click() { OpenFolderInExplorer(TFrmIniFile::IniGetImportPath()); }
void TFrmMain::OpenExportFolder1Click() { OpenFolderInExplorer(TFrmIniFile::IniGetExportPath()); }
void TFrmMain::OpenScannerAppFolder1Click() { OpenFolderInExplorer(TFrmIniFile::GetCommonAppDataQuorvAppPath()); }
void TFrmMain::OpenDataFolder1Click() { OpenFolderInExplorer(TFrmIniFile::GetCommonDocumentsQuorvAppPath()); }

void TFrmMain::Contents1Click() { platform::ui::ShowHelpContents(); }

void TFrmMain::MnuHelpAboutClick() { FrmAboutQuorvel->exec(); }
void TFrmMain::About1Click() { FrmAboutQuorvel->exec(); }
