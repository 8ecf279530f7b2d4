/*
 * Builds the server's main window in the test process, one window per test through NewWindow, and
 * checks start-up, the tray and hidden window, the event log, stop and start, the exit question,
 * the options dialog, and help and about. init forces a tray and installs a fresh message recorder
 * before each test, and cleanup destroys the window and deletes the settings, so each test writes
 * its own port before building. VerifyStatus checks that the running flag, tray tooltip, both
 * stop/start commands and the status image agree. Dialogs are answered by zero-delay timers queued
 * before the command that opens them; these fire inside the dialog's own event loop while it is
 * shown.
 */
#include "common/FormAboutQuorvel.h"
#include "sftpserver/DlogOptions.h"
#include "sftpserver/FormMain.h"
#include "sftpserver/FormNetworkInfo.h"
#include "tests/server_program/ServerFixture.h"
#include "tests/support/Recorders.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

using qvsftp::TFrmMain;
using namespace tests::server;
using platform::ui::Answer;

// The server's main window: start-up, tray, status display and the commands around the server.
class TestServerWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<tests::MessageRecorder> m_messages;
    // Holds at most one window; NewWindow destroys the old one before building the next.
    std::unique_ptr<TFrmMain> m_window;

    TFrmMain& NewWindow() {
        m_window.reset();
        m_window = std::make_unique<TFrmMain>();
        return *m_window;
    }
    // MultilineOption lets ^ and $ match at each line, so the version line may sit anywhere in the
    // file; with no match captured(1) is empty.
    static QString PinnedLibsshVersion() {
        QFile pin(qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + QStringLiteral("/scripts/libssh.pin"));
        if (!pin.open(QIODevice::ReadOnly)) return {};
        const auto version = QRegularExpression(QStringLiteral("^version=(.+)$"), QRegularExpression::MultilineOption)
                                 .match(QString::fromUtf8(pin.readAll()));
        return version.captured(1);
    }
    QStringList Log() const { return m_window->MemoEventLog->toPlainText().split(u'\n', Qt::SkipEmptyParts); }

    // All displays must follow the flag; the status image is entry 2 of the image list when
    // running and 1 when stopped.
    void VerifyStatus(bool running) {
        TFrmMain& w = *m_window;
        QCOMPARE(w.FServerRunning, running);
        QCOMPARE(w.TrayIcon1->toolTip(), running ? QStringLiteral("QV SFTP Server Running") : QStringLiteral("QV SFTP Server Stopped"));
        const QString command = running ? QStringLiteral("Stop Server") : QStringLiteral("Start Server");
        QCOMPARE(w.StopStart1->text(), command);
        QCOMPARE(w.StopStart2->text(), command);
        // Pixmaps are converted to images so their pixels can be compared.
        QCOMPARE(w.ImageOnOffIcon->pixmap().toImage(), w.ImageList1[running ? 2 : 1].toImage());
    }

private slots:
    void init() {
        // Each test starts with a tray; the tests that need none turn it off themselves.
        TFrmMain::SetTrayAvailableOverride(true);
        m_messages = std::make_unique<tests::MessageRecorder>();
    }
    void cleanup() {
        m_window.reset();
        m_messages.reset();
        // Deleted so each test must write its own port before building a window.
        QFile::remove(SettingsPath());
    }

    // Runs first: the temporary HOME has no data folder, settings or certificate store yet.
    void startWithoutDataFolderOrStore() {
        // Relies on a fresh HOME; the tests after this one need the store it makes at its end.
        QVERIFY(!QFileInfo::exists(DataFolder()));
        TFrmMain& w = NewWindow();
        QVERIFY(QFileInfo(DataFolder()).isDir());
        // The missing store gives one message with no icon and no log line, yet the flag and
        // displays still report running.
        QCOMPARE(m_messages->Messages().size(), 1);
        QCOMPARE(m_messages->Messages()[0].icon, platform::ui::Icon::None);
        QVERIFY(!m_messages->Messages()[0].text.isEmpty());
        QCOMPARE(Log(), QStringList());
        VerifyStatus(true);
        // The window does not create the store, so MakeDemoStore below makes it for the later
        // tests.
        QVERIFY(!QFile::exists(StorePath()));
        w.StopStart1Click();
        QCOMPARE(Log(), QStringList{QStringLiteral("Server is no longer listening")});
        VerifyStatus(false);
        QVERIFY(MakeDemoStore());
    }

    void startsHiddenBehindTray() {
        WritePort(FreePort());
        TFrmMain& w = NewWindow();
        QVERIFY(!w.isVisible());
        QVERIFY(w.TrayIcon1->isVisible());
        // Before the window is first shown its title stops at V; trayShowAndHide sees the version
        // once it is shown.
        QCOMPARE(w.windowTitle(), QStringLiteral("QV SFTP Server V"));
        QCOMPARE(m_messages->Messages().size(), 0);
        VerifyStatus(true);
    }

    void stopThenStartEmptiesLog() {
        const int port = FreePort();
        WritePort(port);
        // Standard error names the libssh the program carries: the version the build pins.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Server is now listening on port %1 with libssh %2/")
                                                               .arg(port)
                                                               .arg(QRegularExpression::escape(PinnedLibsshVersion()))));
        // Built after ignoreMessage is set up, because the window writes that line while starting.
        TFrmMain& w = NewWindow();
        const QStringList listening{QStringLiteral("Server is now listening on port %1").arg(port)};
        QCOMPARE(Log(), listening);
        // A stop appends a line; the next start wipes the log and writes only the listening line.
        w.StopStart2->trigger();
        QCOMPARE(Log(), listening + QStringList{QStringLiteral("Server is no longer listening")});
        VerifyStatus(false);
        w.StopStart2->trigger();
        QCOMPARE(Log(), listening);
        VerifyStatus(true);
    }

    void portInUse() {
        QTcpServer occupant;
        // Port 0 takes any free port and keeps it, so the window finds it taken.
        QVERIFY(occupant.listen(QHostAddress::Any, 0));
        WritePort(occupant.serverPort());
        TFrmMain& w = NewWindow();
        // The taken port gives one message with no icon and no log line, yet the window reports
        // running, and a stop writes the usual line.
        QCOMPARE(m_messages->Messages().size(), 1);
        QCOMPARE(m_messages->Messages()[0].icon, platform::ui::Icon::None);
        QCOMPARE(Log(), QStringList());
        VerifyStatus(true);
        w.StopStart1->trigger();
        QCOMPARE(Log(), QStringList{QStringLiteral("Server is no longer listening")});
        VerifyStatus(false);
    }

    // A value the server refuses ends the start before listening: the flag and display stay.
    void refusedPortReachesDefaultHandler() {
        WritePort(FreePort());
        TFrmMain& w = NewWindow();
        // Stopped first, so the second trigger is a start that reads the new setting.
        w.StopStart1->trigger();
        // 99999 is above the highest TCP port, 65535.
        WriteSettings({QStringLiteral("PortNumber=99999")});
        w.StopStart1->trigger();
        QCOMPARE(m_messages->Messages().size(), 1);
        QCOMPARE(m_messages->Messages()[0].icon, platform::ui::Icon::Error);
        VerifyStatus(false);
    }

    // -1 queues no answer, since no question is expected when the server is stopped.
    void exitCommand_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("running, No") << true << int(Answer::No) << false;
        QTest::newRow("running, Yes") << true << int(Answer::Yes) << true;
        QTest::newRow("stopped") << false << -1 << true;
    }
    void exitCommand() {
        QFETCH(bool, running);
        QFETCH(int, answer);
        QFETCH(bool, ends);
        WritePort(FreePort());
        TFrmMain& w = NewWindow();
        if (!running) w.StopSFTPServer();
        if (answer >= 0) m_messages->QueueAnswer(static_cast<Answer>(answer));
        // Counts the signal through which Exit asks for the program to end.
        QSignalSpy terminated(&w, &TFrmMain::TerminateRequested);
        w.Exit2->trigger();
        QCOMPARE(terminated.size(), ends ? 1 : 0);
        if (running) {
            QCOMPARE(m_messages->Messages().size(), 1);
            const platform::ui::MessageRequest& question = m_messages->Messages()[0];
            QCOMPARE(question.icon, platform::ui::Icon::Warning);
            QCOMPARE(question.buttons, platform::ui::Buttons::YesNo);
            QCOMPARE(question.text, QStringLiteral("This will stop the FTP Server and you will not be able to exchange "
                                                   "data with your scanner\n\rAre you sure this is what you want to do?"));
        } else {
            QCOMPARE(m_messages->Messages().size(), 0);
        }
        // After Yes the server has stopped listening; after No both the flag and the server stay
        // running.
        QCOMPARE(w.FServerRunning, running && !ends);
        QCOMPARE(w.iphSFTPServer1->Listening(), running && !ends);
    }

    void optionsRestartsServer_data() {
        QTest::addColumn<bool>("runningBefore");
        QTest::addColumn<bool>("pressOk");
        QTest::newRow("stopped, Cancel") << false << false;
        QTest::newRow("running, Cancel") << true << false;
        QTest::newRow("running, OK with new port") << true << true;
    }
    // The server must be stopped while the dialog is shown, and running afterwards whether OK or
    // Cancel was pressed, even when it was stopped before.
    void optionsRestartsServer() {
        QFETCH(bool, runningBefore);
        QFETCH(bool, pressOk);
        const int oldPort = FreePort();
        WritePort(oldPort);
        TFrmMain& w = NewWindow();
        qvsftp::TDlgOptions dialog(&w);
        // The window opens the dialog through this global pointer, which is cleared afterwards so
        // that no later code reaches the destroyed dialog.
        qvsftp::DlgOptions = &dialog;
        if (!runningBefore) w.StopSFTPServer();
        const int newPort = pressOk ? FreePort() : oldPort;
        bool serverStoppedWhileShown = false;
        QTimer::singleShot(0, &dialog, [&] {
            serverStoppedWhileShown = dialog.isVisible() && !w.FServerRunning;
            dialog.EdFTPServerPort->setText(QString::number(newPort));
            (pressOk ? dialog.BtnOK : dialog.BtnCancel)->click();
        });
        // Returns only once the timer above has closed the dialog.
        w.MnuOptions->trigger();
        qvsftp::DlgOptions = nullptr;
        QVERIFY(serverStoppedWhileShown);
        // The restart empties the log, leaving one listening line on the entered port, or on the
        // old port after Cancel.
        QCOMPARE(Log(), QStringList{QStringLiteral("Server is now listening on port %1").arg(newPort)});
        VerifyStatus(true);
    }

    void trayShowAndHide() {
        WritePort(FreePort());
        TFrmMain& w = NewWindow();
        w.Show1->trigger();
        QVERIFY(w.isVisible());
        QVERIFY(!w.TrayIcon1->isVisible());
        // Once shown, the title carries the version after two spaces.
        QCOMPARE(w.windowTitle(), QStringLiteral("QV SFTP Server  V1.1.0"));
        // Closing hides the window to the tray and leaves the server running.
        w.close();
        QVERIFY(!w.isVisible());
        QVERIFY(w.TrayIcon1->isVisible());
        QVERIFY(w.FServerRunning);
        w.Show1->trigger();
        w.Hide1->trigger();
        QVERIFY(!w.isVisible());
        QVERIFY(w.TrayIcon1->isVisible());
        w.Show1->trigger();
        w.setWindowState(Qt::WindowMaximized);
        w.Hide1->trigger();
        w.Show1->trigger();
        // A maximised window comes back from the tray in its normal state.
        QCOMPARE(w.windowState(), Qt::WindowNoState);
        w.setWindowState(Qt::WindowMinimized);
        // Minimising also hides to the tray; QTRY because the change takes effect through events.
        QTRY_VERIFY(!w.isVisible());
        QVERIFY(w.TrayIcon1->isVisible());
        w.Show1->trigger();
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowState(), Qt::WindowNoState);
    }

    // Without a tray, Hide and close minimise the window instead of hiding it, so it stays
    // visible.
    void withoutTrayClosingMinimises() {
        TFrmMain::SetTrayAvailableOverride(false);
        WritePort(FreePort());
        TFrmMain& w = NewWindow();
        QVERIFY(!w.TrayIcon1->isVisible());
        w.show();
        w.Hide1->trigger();
        QVERIFY(w.isVisible());
        QVERIFY(w.windowState() & Qt::WindowMinimized);
        w.close();
        QVERIFY(w.isVisible());
    }

    // Exit ends the event loop without asking the shown window to close, which would only
    // minimise it here and keep the program running.
    void exitEndsTheProgramWithTheWindowShown() {
        TFrmMain::SetTrayAvailableOverride(false);
        WritePort(FreePort());
        TFrmMain& w = NewWindow();
        w.StopSFTPServer();
        w.show();
        // Connects the window's end request to the end of the event loop.
        qvsftp::EndProgramOnTerminate(&w);
        QTimer guard;
        guard.setSingleShot(true);
        // Ends the loop with 1 after five seconds, so a missing exit fails the comparison below
        // instead of hanging.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        // Exit is triggered from inside the running loop.
        QTimer::singleShot(0, &w, [&] { w.Exit1->trigger(); });
        QCOMPARE(QCoreApplication::exec(), 0);
        // The window was never closed, so it is still shown and not minimised.
        QVERIFY(w.isVisible());
        QVERIFY(!(w.windowState() & Qt::WindowMinimized));
    }

    void trayMenuShowsCurrentState() {
        WritePort(FreePort());
        TFrmMain& w = NewWindow();
        // The stale text proves that showing the menu rewrites the command from the running state.
        w.StopStart1->setText(QStringLiteral("stale"));
        emit w.PopupMenu1->aboutToShow();
        QCOMPARE(w.StopStart1->text(), QStringLiteral("Stop Server"));
        w.StopSFTPServer();
        w.StopStart1->setText(QStringLiteral("stale"));
        emit w.PopupMenu1->aboutToShow();
        QCOMPARE(w.StopStart1->text(), QStringLiteral("Start Server"));
    }

    void helpAndAbout() {
        WritePort(FreePort());
        // Built before the window so every help request is captured.
        tests::HelpRecorder help;
        TFrmMain& w = NewWindow();
        w.Contents1->trigger();
        w.Show1->trigger();
        // F1 on the shown window gives the second request, a context one.
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(help.Requests().size(), 2);
        QCOMPARE(help.Requests()[0].command, platform::ui::HelpCommand::Contents);
        QVERIFY(help.Requests()[0].helpFile.endsWith(QStringLiteral("/QVSFTPServer.chm")));
        QCOMPARE(help.Requests()[1].command, platform::ui::HelpCommand::Context);
        QCOMPARE(help.Requests()[1].context, 10070);

        TFrmAboutQuorvel about(TFrmAboutQuorvel::TProgram::QVSFTPServer, &w);
        // Same global-pointer and timer pattern as the options dialog.
        FrmAboutQuorvel = &about;
        QString shownVersion;
        QTimer::singleShot(0, &about, [&] {
            shownVersion = about.LblAppVer->text();
            about.accept();
        });
        w.MnuHelpAbout->trigger();
        FrmAboutQuorvel = nullptr;
        QCOMPARE(shownVersion, QStringLiteral("QVSFTPServer Ver 1.1.0"));

        qvsftp::TFrmNetworkInfo networkInfo(&w);
        qvsftp::FrmNetworkInfo = &networkInfo;
        QString shownText;
        QTimer::singleShot(0, &networkInfo, [&] {
            shownText = networkInfo.Memo1->toPlainText();
            networkInfo.BitBtn1->click();
        });
        w.NetworkInformation1->trigger();
        qvsftp::FrmNetworkInfo = nullptr;
        // The network information text must hold a LocalHost entry.
        QVERIFY2(shownText.contains(QStringLiteral("  LocalHost: ")), qPrintable(shownText));
    }
};

TALLYFOX_TEST_MAIN(TestServerWindow)
#include "test_server_window.moc"
