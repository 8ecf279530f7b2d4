/*
 * Checks how the main window starts up. Constructing it on an empty documents tree must create the
 * archive and export folders without writing the settings file or showing a box. Its buttons and
 * menus must carry the expected texts, and it must open centred. The FTP polling timer must be
 * armed from the FTPTimerSecs setting only when the window is shown, and F1 must ask for one help
 * topic. SetTimerSecs writes the settings file that several tests read, and each of those tests
 * removes the file again so later tests start from defaults.
 */
#include "common/FormIniFile.h"
#include "pcapp/FormMain.h"
#include "pcapp/PollingInterval.h"
#include "pcapp/RunGuard.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <memory>

namespace {

// Replaces the whole settings file with a single GENERAL section holding FTPTimerSecs, so any
// other setting left by an earlier test is dropped.
void SetTimerSecs(const QByteArray& value) {
    // The first test removes the whole documents tree, so the upload/download folder is made again
    // before the write.
    QDir().mkpath(TFrmIniFile::GetUploadDownloadDir());
    QFile file(TFrmIniFile::Scheme().IniFilePath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("[GENERAL]\r\nFTPTimerSecs=" + value + "\r\n");
}

}  // namespace

class TestPcStartup : public QObject {
    Q_OBJECT
private slots:
    // Starts from a removed documents tree. Constructing the window alone must create the folders,
    // and even after show the timer stays off because no setting exists.
    void firstStartCreatesFoldersAndLeavesTimerOff() {
        QDir(TFrmIniFile::GetCommonDocumentsQuorvPath()).removeRecursively();
        tests::MessageRecorder boxes;
        TFrmMain window;
        QVERIFY(QFileInfo(TFrmIniFile::GetArchiveDir()).isDir());
        QVERIFY(QFileInfo(TFrmIniFile::GetExportDir()).isDir());
        // Before show the timer is off whatever the settings say; arming happens only at show
        // time.
        QVERIFY(!window.TimerCheckFTPServer->isActive());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Tallyfox V2.0.0"));
        QVERIFY(!window.TimerCheckFTPServer->isActive());
        QVERIFY(boxes.Messages().isEmpty());
        // Start-up reads defaults without writing them back, so the settings file is still absent.
        QVERIFY(!QFileInfo::exists(TFrmIniFile::Scheme().IniFilePath()));
    }

    // Checks button captions, the tab order from the download button to the processing button, and
    // the Tools menu layout.
    void controlsAndMenu() {
        TFrmMain window;
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("BtnDownload"))->text(), QStringLiteral("Import Item List"));
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("BtnUploadStockCount"))->text(),
                 QStringLiteral("Process Scanner Data"));
        QCOMPARE(window.BtnDownload->nextInFocusChain(), window.BtnUploadStockCount);
        const QStringList tools = [&] {
            QStringList texts;
            // Separators are collected as "-" so the expected list shows where they sit among the
            // action texts.
            for (QAction* a : window.Tools1->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return texts;
        }();
        QCOMPARE(tools, (QStringList{"&Options", "-", "Copy Scanner Program to FTP Server", "-", "Folders"}));
        // The Folders submenu is only counted, not compared by text.
        QCOMPARE(window.Folders1->actions().size(), 4);
        QCOMPARE(window.findChild<QAction*>(QStringLiteral("MnuHelpAbout"))->text(), QStringLiteral("&About..."));
        QCOMPARE(window.findChild<QAction*>(QStringLiteral("ReImportList1"))->text(), QStringLiteral("&Re-Import List"));
    }

    void placedInTheCentreOfTheScreen() {
        TFrmMain window;
        window.show();
        // The offset is frame centre minus available-screen centre. A Manhattan length up to 40
        // passes: for example, an offset of (12, 20) gives 32.
        const QPoint offset = window.frameGeometry().center() - window.screen()->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 40, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    // FTPTimerSecs=60 gives an interval of 60 × 1000 = 60000 ms, but only after show. Rewriting
    // the setting to 0 and calling StartCheckFTPServerTimer again must stop the timer, so the call
    // rereads the setting each time.
    void timerArmedFromSettingAtShow() {
        SetTimerSecs("60");
        TFrmMain window;
        QVERIFY(!window.TimerCheckFTPServer->isActive());
        window.show();
        QVERIFY(window.TimerCheckFTPServer->isActive());
        QCOMPARE(window.TimerCheckFTPServer->interval(), 60000);
        SetTimerSecs("0");
        window.StartCheckFTPServerTimer();
        QVERIFY(!window.TimerCheckFTPServer->isActive());
        // Removes the settings file so the following tests see defaults.
        QFile::remove(TFrmIniFile::Scheme().IniFilePath());
    }

    // Rows sit on the edges of PollingIntervalMs. Zero and negative give no interval. 2147483 ×
    // 1000 = 2147483000 still fits in an int, while 2147484 × 1000 = 2147484000 exceeds 2147483647
    // and must be refused.
    void pollingInterval_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("expectedMs");  // -1: timer off
        QTest::newRow("off") << 0 << -1;
        QTest::newRow("one second") << 1 << 1000;
        QTest::newRow("negative") << -5 << -1;
        QTest::newRow("largest that fits") << 2147483 << 2147483000;
        QTest::newRow("too large") << 2147484 << -1;
    }
    void pollingInterval() {
        QFETCH(int, seconds);
        QFETCH(int, expectedMs);
        // An empty optional maps to -1, so every row compares as a plain int.
        QCOMPARE(PollingIntervalMs(seconds).value_or(-1), expectedMs);
    }

    void f1OpensMainTopic() {
        tests::HelpRecorder help;
        TFrmMain window;
        window.show();
        QTest::keyClick(&window, Qt::Key_F1);
        QCOMPARE(help.Requests().size(), 1);
        // Exactly one request is expected, for context 10070 in a help file whose path ends with
        // the expected .chm name.
        QCOMPARE(help.Requests().front().context, 10070);
        QVERIFY(help.Requests().front().helpFile.endsWith(QStringLiteral("/Tallyfox.chm")));
    }

    // Last: it ends the event processing of this test program. A run's window still on the
    // screen does not keep the program going once the main window is closed; the run under way
    // finishes first, and no tick starts another.
    void closingTheMainWindowEndsTheProgramAfterTheRun() {
        // A one-second interval makes the timer active at show, so the check after close shows
        // that closing stopped it.
        SetTimerSecs("1");
        TFrmMain window;
        window.show();
        QWidget runWindow;
        runWindow.show();
        // A live TRunScope and a second visible top-level window stand for a run under way when
        // the main window closes.
        auto run = std::make_unique<TRunScope>();
        window.close();
        QVERIFY(!window.TimerCheckFTPServer->isActive());

        bool runEnded = false;
        QEventLoop loop;
        // Ends the run after 300 ms. The loop is expected to end with 0 only through the program
        // quitting once this scope is gone.
        QTimer::singleShot(300, &loop, [&] {
            runEnded = true;
            run.reset();
        });
        // A 10-second guard exits the loop with 7, so a program that never quits fails the
        // comparison instead of hanging.
        QTimer::singleShot(10000, &loop, [&] { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);
        // Confirms the quit came after the run ended, not at the moment the window closed.
        QVERIFY(runEnded);
        QFile::remove(TFrmIniFile::Scheme().IniFilePath());
    }
};

TALLYFOX_TEST_MAIN(TestPcStartup)
#include "test_pc_startup.moc"
