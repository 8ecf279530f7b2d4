/*
 * Drives the main window's menus, buttons and check timer end to end. It uses form objects created
 * once for the whole case and an SFTP test server or a closed port. Recorders capture message
 * boxes, file dialogs, shell requests and help requests. Each test starts with the settings file
 * removed, the server set to a port nobody listens on, and empty data and export folders. The
 * tests pin down how the timer interval comes from the seconds setting, and how a run in progress
 * (TRunScope) keeps ticks, buttons and menu commands from starting another. They also cover how
 * the scanner program package is copied and which folder or help topic each command opens.
 */
#include "common/FormAboutQuorvel.h"
#include "common/FormIniFile.h"
#include "pcapp/DlogOptions.h"
#include "pcapp/FormMain.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "pcapp/FormUploadAndExportPDTFile.h"
#include "pcapp/RunGuard.h"
#include "platform/shell/Paths.h"
#include "platform/text/TextCodec.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/FileHelpers.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>

using platform::shell::PathJoin;
using platform::ui::Icon;
using tests::ReadBytes;
using tests::WriteBytes;

namespace {

// Builds one fixed-width count record of 133 characters: the barcode right-aligned in 50, the
// quantity in 11, then a blank 50 and two blank 11 columns. For example, CountLine("123", "4") has
// 47 blanks before 123 and 10 before 4.
QString CountLine(const QString& barcode, const QString& quantity) {
    return barcode.rightJustified(50) + quantity.rightJustified(11) + QString().leftJustified(50) +
           QString().rightJustified(11) + QString().rightJustified(11);
}

// A count file as a scanner leaves it in the data folder.
QString PlaceCountFile(const QString& name, const QStringList& lines) {
    // The file goes into the upload/download folder that init empties, so a run sees only this
    // test's files.
    const QString path = PathJoin(TFrmIniFile::GetUploadDownloadDir(), name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The lines are joined with CRLF and converted to the ANSI code page before writing.
    file.write(platform::text::UnicodeToAnsi(platform::text::JoinLinesCrLf(lines)));
    return path;
}

const QString kFailedToConnect = QStringLiteral("Failed to connect to SFTP Server!");
const QString kPackage = QStringLiteral("com.quorvel.tallyfox.apk");
// A port nobody listens on.
constexpr int kClosedPort = 1;

// Points the SFTP settings at localhost with the test server's account. With kClosedPort, every
// connection attempt fails and produces the kFailedToConnect box.
void UseServer(int port) {
    TFrmIniFile::IniSetFTPServerAddr(QStringLiteral("127.0.0.1"));
    TFrmIniFile::IniSetFTPServerPort(port);
    TFrmIniFile::IniSetFTPUsername(tests::sftp::RunningServer::kUser);
    TFrmIniFile::IniSetFTPPassword(tests::sftp::RunningServer::kPassword);
}

// Plain file names in the export folder; a run that processes a count file leaves one here.
QStringList ExportFiles() { return QDir(TFrmIniFile::GetExportDir()).entryList(QDir::Files); }

// Removes plain files only; subfolders and their contents stay.
void Clear(const QString& folder) {
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) dir.remove(name);
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    tests::PauseRecorder pauses;

private slots:
    void initTestCase() {
        // The forms are assigned to the global pointers the application reaches them through. The
        // About form is given FrmMain as its parent, so deleting FrmMain in cleanupTestCase
        // deletes it too.
        FrmMain = new TFrmMain;
        FrmAboutQuorvel = new TFrmAboutQuorvel(TFrmAboutQuorvel::TProgram::TallyfoxPC, FrmMain);
        DlgOptions = new TDlgOptions;
        FrmUploadAndExportPDTFile = new TFrmUploadAndExportPDTFile;
        FrmSFTPClientIPWorks = new TFrmSFTPClientIPWorks;
        FrmMain->show();
    }
    void cleanupTestCase() { delete FrmMain; }

    void init() {
        // Removing the settings file keeps values written by an earlier test from carrying over.
        QFile::remove(TFrmIniFile::Scheme().IniFilePath());
        UseServer(kClosedPort);
        Clear(TFrmIniFile::GetUploadDownloadDir());
        Clear(TFrmIniFile::GetExportDir());
    }

    void showingArmsTheTimerFromTheSetting() {
        TFrmIniFile::IniSetFTPTimerSecs(60);
        // A fresh window, separate from FrmMain, shows that the timer is armed when the window is
        // shown, not when it is constructed.
        TFrmMain window;
        QVERIFY(!window.TimerCheckFTPServer->isActive());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Tallyfox V2.0.0"));
        QVERIFY(window.TimerCheckFTPServer->isActive());
        QCOMPARE(window.TimerCheckFTPServer->interval(), 60000);
    }

    void timerArming_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("interval");  // 0: the timer stays stopped
        QTest::newRow("off") << 0 << 0;
        QTest::newRow("30 seconds") << 30 << 30000;
        QTest::newRow("six digits") << 999999 << 999999000;
        QTest::newRow("negative") << -5 << 0;
        // 999999 seconds still fits an int of milliseconds (999999000). 2147484 seconds is
        // 2147484000 ms, just above the int maximum of 2147483647, so the timer stays stopped, as
        // it does for zero or negative values.
        QTest::newRow("too large for the timer") << 2147484 << 0;
    }
    void timerArming() {
        QFETCH(int, seconds);
        QFETCH(int, interval);
        TFrmIniFile::IniSetFTPTimerSecs(seconds);
        // Called directly on the shared window, so each row re-arms the timer from that row's
        // setting.
        FrmMain->StartCheckFTPServerTimer();
        QCOMPARE(FrmMain->TimerCheckFTPServer->isActive(), interval != 0);
        if (interval != 0) QCOMPARE(FrmMain->TimerCheckFTPServer->interval(), interval);
    }

    // The timer is stopped while the options dialog is open and armed afresh from the setting
    // after it, whatever the answer.
    void optionsStopsAndRearmsTheTimer_data() {
        QTest::addColumn<int>("storedSeconds");
        QTest::addColumn<QString>("typedSeconds");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("interval");
        // The expected interval is the stored value when cancelled and the typed value when
        // confirmed. A value of 0 from either source leaves the timer stopped.
        QTest::newRow("30 confirmed") << 0 << "30" << true << 30000;
        QTest::newRow("cancelled") << 45 << "10" << false << 45000;
        QTest::newRow("0 confirmed") << 45 << "0" << true << 0;
        QTest::newRow("off and cancelled") << 0 << "30" << false << 0;
    }
    void optionsStopsAndRearmsTheTimer() {
        QFETCH(int, storedSeconds);
        QFETCH(QString, typedSeconds);
        QFETCH(bool, ok);
        QFETCH(int, interval);
        TFrmIniFile::IniSetFTPTimerSecs(storedSeconds);
        FrmMain->StartCheckFTPServerTimer();
        bool stoppedWhileOpen = false;
        // Queued before the modal dialog opens, so it runs inside the dialog's event loop. It
        // records the timer state while the dialog is visible, types the seconds and closes the
        // dialog with OK or Cancel, which lets trigger return.
        QTimer::singleShot(0, [&] {
            stoppedWhileOpen = DlgOptions->isVisible() && !FrmMain->TimerCheckFTPServer->isActive();
            DlgOptions->EditFTPTimerSecs->setText(typedSeconds);
            (ok ? DlgOptions->BtnOK : DlgOptions->BtnCancel)->click();
        });
        FrmMain->MnuOptions->trigger();

        QVERIFY(stoppedWhileOpen);
        QCOMPARE(FrmMain->TimerCheckFTPServer->isActive(), interval != 0);
        if (interval != 0) {
            QCOMPARE(FrmMain->TimerCheckFTPServer->interval(), interval);
            // A remaining time close to the full interval shows the timer was restarted after the
            // dialog rather than left running; 2000 ms allows for elapsed time.
            QVERIFY(FrmMain->TimerCheckFTPServer->remainingTime() > interval - 2000);
        }
    }

    // A tick or a run command that arrives while a run is under way starts nothing; the next
    // tick after the run starts the next run.
    void nothingStartsWhileARunIsUnderWay() {
        tests::MessageRecorder boxes;
        tests::FileDialogRecorder dialogs;
        // One valid record, barcode 123 with quantity 4. A finished run moves it out of the data
        // folder and turns it into one export file.
        const QString countFile = PlaceCountFile(QStringLiteral("Tallyfox_Upload_1.txt"), {CountLine("123", "4")});
        {
            // While otherRun is alive, RunUnderWay is true, so none of the triggers below may
            // touch files or show boxes or dialogs.
            const TRunScope otherRun;
            QVERIFY(otherRun.Started());
            FrmMain->TimerCheckFTPServerTimer();
            FrmMain->BtnUploadStockCount->click();
            FrmMain->BtnDownload->click();
            FrmMain->ReImportList1->trigger();
            FrmMain->CopyProgramtoScanner1->trigger();
            QVERIFY(QFile::exists(countFile));
            QVERIFY(ExportFiles().isEmpty());
            QVERIFY(boxes.Messages().isEmpty());
            QVERIFY(dialogs.Requests().isEmpty());
        }
        // With otherRun destroyed, the tick starts a real run. The connection to kClosedPort
        // fails, yet the count file is still processed into one export.
        FrmMain->TimerCheckFTPServerTimer();
        QCOMPARE(boxes.Texts(), QStringList{kFailedToConnect});
        QVERIFY(!QFile::exists(countFile));
        QCOMPARE(ExportFiles().size(), 1);
        QVERIFY(!TRunScope::RunUnderWay());
    }

    // While a box of a timer run waits for the user, further ticks and the button start
    // nothing, so boxes do not pile up; the next tick after the run starts the next run.
    void nothingStartsWhileATimerRunsBoxWaits() {
        tests::MessageRecorder boxes;
        // The quantity "four" is not a number, which produces the Invalid Quantity box while the
        // run is still under way.
        PlaceCountFile(QStringLiteral("Tallyfox_Upload_1.txt"), {CountLine("123", "four"), CountLine("456", "1")});
        // Runs each time a box is open. The extra ticks and the click must start nothing, so only
        // the two boxes of the first run appear.
        boxes.whileOpen = [&](const platform::ui::MessageRequest&) {
            FrmMain->TimerCheckFTPServerTimer();
            FrmMain->TimerCheckFTPServerTimer();
            FrmMain->BtnUploadStockCount->click();
        };
        FrmMain->TimerCheckFTPServerTimer();

        QCOMPARE(boxes.Texts().size(), 2);
        QCOMPARE(boxes.Texts()[0], kFailedToConnect);
        QVERIFY(boxes.Texts()[1].startsWith(QStringLiteral("Invalid Quantity in record ")));
        QCOMPARE(ExportFiles().size(), 1);

        // Once the run is over, a tick starts a new one. With no count file left, it shows only
        // the connection box.
        FrmMain->TimerCheckFTPServerTimer();
        QCOMPARE(boxes.Texts().size(), 3);
        QCOMPARE(boxes.Texts()[2], kFailedToConnect);
    }

    void buttonRunRefusesTheTick() {
        tests::MessageRecorder boxes;
        // A tick during a button run's box is refused, so the only boxes are the button run's own.
        boxes.whileOpen = [&](const platform::ui::MessageRequest&) { FrmMain->TimerCheckFTPServerTimer(); };
        FrmMain->BtnUploadStockCount->click();
        // With no count file, the button run reports Nothing to process after the connection
        // failure, unlike the final timer run in the previous test.
        QCOMPARE(boxes.Texts(), (QStringList{kFailedToConnect, "Nothing to process"}));
        QVERIFY(!TRunScope::RunUnderWay());
    }

    // The scanner program package goes into the server's working folder under its own name.
    void copyScannerProgram_data() {
        QTest::addColumn<bool>("packagePresent");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QStringList>("texts");  // a text ending in "*" is a prefix
        QTest::addColumn<QStringList>("owners");  // the window each box belongs to
        const QString package = PathJoin(TFrmIniFile::GetCommonAppDataQuorvAppPath(), kPackage);
        QTest::newRow("copied, replacing the old copy")
            << true << true << QStringList{"Scanner Program File copied OK"} << QStringList{""};
        // The SFTP client's window stays above the main window while its box is up.
        QTest::newRow("package missing")
            << false << true
            << QStringList{"Error sending file:  " + package + " to " + kPackage + "  *", "Scanner Program File copy FAILED"}
            << QStringList{"FrmSFTPClientIPWorks", ""};
        // With the server down, the copy stops at the connection box, and no box has a visible
        // owner.
        QTest::newRow("server down") << true << false << QStringList{kFailedToConnect, "Scanner Program File copy FAILED"}
                                     << QStringList{"", ""};
    }
    void copyScannerProgram() {
        QFETCH(bool, packagePresent);
        QFETCH(bool, serverUp);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, owners);
        tests::sftp::RunningServer server;
        UseServer(serverUp ? server.Port() : kClosedPort);
        QDir().mkpath(server.Root() + QStringLiteral("/Tallyfox"));
        // An old copy on the server lets the test see whether the command replaced it.
        WriteBytes(server.Root() + QStringLiteral("/Tallyfox/") + kPackage, "old package");
        const QString package = PathJoin(TFrmIniFile::GetCommonAppDataQuorvAppPath(), kPackage);
        QFile::remove(package);
        if (packagePresent) {
            QDir().mkpath(TFrmIniFile::GetCommonAppDataQuorvAppPath());
            // Some 300 KB ending in a distinctive tail, so a partial upload would not compare
            // equal below.
            WriteBytes(package, QByteArray(300000, 'A') + "end of package");
        }
        tests::MessageRecorder boxes;
        QStringList shownOwners;
        boxes.whileOpen = [&](const platform::ui::MessageRequest& box) {
            // Records the owner's object name only if that owner is visible while the box is up,
            // and an empty string otherwise.
            shownOwners << (box.owner && box.owner->isVisible() ? box.owner->objectName() : QString());
        };
        FrmMain->CopyProgramtoScanner1->trigger();
        // The server's sessions end on their own threads; the files are read once they have.
        QTRY_COMPARE(server.server.ConnectionCount(), 0);

        QCOMPARE(boxes.Texts().size(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            // A pattern ending in * is matched as a prefix once the * is chopped off.
            if (texts[i].endsWith(u'*')) QVERIFY2(boxes.Texts()[i].startsWith(texts[i].chopped(1)), qPrintable(boxes.Texts()[i]));
            else QCOMPARE(boxes.Texts()[i], texts[i]);
        }
        QCOMPARE(shownOwners, owners);
        const bool copied = packagePresent && serverUp;
        // Only the last box's icon is checked: Information on success, Error otherwise.
        QCOMPARE(boxes.Messages().last().icon, copied ? Icon::Information : Icon::Error);
        QCOMPARE(ReadBytes(server.Root() + QStringLiteral("/Tallyfox/") + kPackage),
                 copied ? ReadBytes(package) : QByteArray("old package"));
        // The SFTP client window must be hidden again after the command, whatever the outcome.
        QVERIFY(!FrmSFTPClientIPWorks->isVisible());
        QVERIFY(!TRunScope::RunUnderWay());
    }

    void folderCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("folder");
        const QString items = tests::Home().Path() + QStringLiteral("/shop items");
        // The directories are created before the rows read the folder paths.
        TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
        QTest::newRow("import") << "OpenImportFolder1" << items;
        QTest::newRow("export") << "OpenExportFolder1" << TFrmIniFile::GetExportDir();
        QTest::newRow("scanner app") << "OpenScannerAppFolder1" << TFrmIniFile::GetCommonAppDataQuorvAppPath();
        QTest::newRow("data") << "OpenDataFolder1" << TFrmIniFile::GetCommonDocumentsQuorvAppPath();
    }
    void folderCommands() {
        QFETCH(QString, command);
        QFETCH(QString, folder);
        // The import folder comes from the setting, which init resets by removing the settings
        // file, so it is set again for every row.
        TFrmIniFile::IniSetImportPath(tests::Home().Path() + QStringLiteral("/shop items"));
        tests::ShellRecorder shell;
        FrmMain->findChild<QAction*>(command)->trigger();
        QCOMPARE(shell.Requests().size(), 1);
        // Every folder command asks the shell to select the folder, with the exact path taken from
        // the settings.
        QCOMPARE(shell.Requests().first().action, platform::shell::ShellAction::SelectInFolder);
        QCOMPARE(shell.Requests().first().path, folder);
    }

    void helpContentsAndF1() {
        tests::HelpRecorder help;
        FrmMain->Contents1->trigger();
        // F1 on the main window must give a Context request, while the Contents item gives a
        // Contents request.
        QTest::keyClick(FrmMain, Qt::Key_F1);
        QCOMPARE(help.Requests().size(), 2);
        QCOMPARE(help.Requests()[0].command, platform::ui::HelpCommand::Contents);
        QCOMPARE(help.Requests()[1].command, platform::ui::HelpCommand::Context);
        QCOMPARE(help.Requests()[1].context, 10070);
        QVERIFY(help.Requests()[0].helpFile.endsWith(QStringLiteral("/Tallyfox.chm")));
    }

    void aboutIsShownModally() {
        QWidget* shown = nullptr;
        // Runs inside the About form's modal loop. It records which widget is modal, then closes
        // the form so trigger returns.
        QTimer::singleShot(0, [&] {
            shown = QApplication::activeModalWidget();
            FrmAboutQuorvel->close();
        });
        FrmMain->MnuHelpAbout->trigger();
        QCOMPARE(shown, FrmAboutQuorvel);
        QVERIFY(!FrmAboutQuorvel->isVisible());
    }
};

TALLYFOX_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
