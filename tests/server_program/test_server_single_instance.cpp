#include "sftpserver/SingleInstanceCheck.h"
#include "tests/server_program/ServerFixture.h"
#include "tests/support/Recorders.h"

using platform::os::SingleInstanceLock;
using namespace tests::server;

// One copy of the server per session: the real program holds the lock, a second start is
// refused, and a start after the first copy has gone (also when it was killed) succeeds.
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
        first.start(qEnvironmentVariable("TALLYFOX_BIN_DIR") + QStringLiteral("/QVSFTPServer"), {});
        QVERIFY(first.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(Listening(m_port), 15000);

        tests::MessageRecorder messages;
        QVERIFY(!qvsftp::ClaimSingleInstance());
        QCOMPARE(messages.Messages().size(), 1);
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Information);
        QCOMPARE(messages.Messages()[0].text,
                 QStringLiteral("The QV SFTP Server is already running\r\n(see the Icon in the Windows Task Tray)"));
        QCOMPARE(first.state(), QProcess::Running);

        if (kill)
            first.kill();
        else
            first.terminate();
        QVERIFY(first.waitForFinished(10000));

        const auto lock = qvsftp::ClaimSingleInstance();
        QVERIFY(lock);
        QCOMPARE(lock->State(), SingleInstanceLock::TState::Acquired);
        QCOMPARE(messages.Messages().size(), 1);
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
