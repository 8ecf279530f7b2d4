#include "sftpserver/FormMain.h"
#include "sftpserver/SingleInstanceCheck.h"
#include "tests/server_program/ServerFixture.h"
#include "tests/support/Recorders.h"

using platform::os::SingleInstanceLock;
using namespace tests::server;

// One copy of the server per session: the real program holds the lock, a second start is
// refused (the running copy's window comes forward where no tray icon leads to it), and a start
// after the first copy has gone (also when it was killed) succeeds.
class TestServerSingleInstance : public QObject {
    Q_OBJECT

    int m_port = 0;

private slots:
    void initTestCase() {
        QVERIFY(MakeDemoStore());
        m_port = FreePort();
        WritePort(m_port);
    }

    void secondStartRefusedUntilFirstEnds_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("first copy ends") << false;
        QTest::newRow("first copy killed") << true;
    }
    void secondStartRefusedUntilFirstEnds() {
        QFETCH(bool, kill);
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QVERIFY(StartServerProgram(first, m_port));

        // The test's display has no tray: the running copy brings its window forward, and the
        // second start ends without a word.
        tests::MessageRecorder messages;
        QVERIFY(!qvsftp::ClaimSingleInstance());
        QCOMPARE(messages.Messages().size(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        if (kill)
            first.kill();
        else
            first.terminate();
        QVERIFY(first.waitForFinished(10000));

        const auto lock = qvsftp::ClaimSingleInstance();
        QVERIFY(lock);
        QCOMPARE(lock->State(), SingleInstanceLock::TState::Acquired);
        QVERIFY(messages.Messages().isEmpty());
    }

    // A second start, played in this process against a window of this process that holds the
    // lock: where no tray exists the window comes forward from wherever it was and nothing is
    // said; where a tray exists the window stays behind it and the second start says so.
    void secondStartBringsTheWindowForward_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray") << false;
        QTest::newRow("tray") << true;
    }
    void secondStartBringsTheWindowForward() {
        QFETCH(bool, tray);
        qvsftp::TFrmMain::SetTrayAvailableOverride(tray);
        WritePort(FreePort());
        const auto lock = qvsftp::ClaimSingleInstance();
        QVERIFY(lock);
        qvsftp::TFrmMain window;
        window.StopSFTPServer();
        qvsftp::AnswerLaterStarts(&window, [&] { return window.BringForwardForLaterStart(); });
        if (!tray) {
            window.show();
            window.Hide1->trigger();  // minimised, as closing leaves it without a tray
            QVERIFY(window.windowState() & Qt::WindowMinimized);
        }

        tests::MessageRecorder messages;
        QVERIFY(!qvsftp::ClaimSingleInstance());
        if (tray) {
            QCOMPARE(messages.Texts(),
                     QStringList{"The QV SFTP Server is already running\r\n(see the Icon in the Windows Task Tray)"});
            QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Information);
            QVERIFY(!window.isVisible());
        } else {
            QVERIFY(messages.Messages().isEmpty());
            QVERIFY(window.isVisible());
            QCOMPARE(window.windowState(), Qt::WindowNoState);
            QTRY_VERIFY(window.isActiveWindow());
        }
        qvsftp::TFrmMain::SetTrayAvailableOverride(std::nullopt);
    }

    void lockIsPerName() {
        SingleInstanceLock held(QStringLiteral("tallyfox-test-lock"));
        QCOMPARE(held.State(), SingleInstanceLock::TState::Acquired);
        QCOMPARE(SingleInstanceLock(QStringLiteral("tallyfox-test-lock")).State(), SingleInstanceLock::TState::AlreadyHeld);
        QCOMPARE(SingleInstanceLock(QStringLiteral("tallyfox-other-lock")).State(), SingleInstanceLock::TState::Acquired);
    }
};

TALLYFOX_TEST_MAIN(TestServerSingleInstance)
#include "test_server_single_instance.moc"
