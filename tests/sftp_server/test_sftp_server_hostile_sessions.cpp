#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/ProcessResources.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <atomic>
#include <fcntl.h>
#include <libssh/sftp.h>
#include <memory>
#include <thread>
#include <vector>

using namespace tests::sftp;
using platform::sftp::SourceLimits;

namespace {

// Starts listening with other client limits and idle time-out.
void Listen(RunningServer& s, const SourceLimits& limits, std::chrono::milliseconds idle = std::chrono::minutes(10)) {
    s.server.SetClientLimits(limits);
    s.server.SetIdleTimeout(idle);
    s.server.SetListening(true);
}

// A put and a get of OpenSSH's sftp from another loopback address than the hostile client's.
bool ScannerMovesAFile(RunningServer& s) {
    QTemporaryDir local;
    WriteFile(local.path() + "/count.txt", "counted 3\r\n");
    const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword,
                                {"put count.txt scanner.txt", "get scanner.txt back.txt"}, local.path(), 30000,
                                {"BindAddress=127.0.0.2"});
    return run.exitCode == 0 && ReadFile(local.path() + "/back.txt") == "counted 3\r\n";
}

}  // namespace

// Hostile logged-in clients and clients that crowd the server: no session spins or outlives
// Stop, nothing a client does ends the program, and one address cannot lock out or starve a
// scanner that comes from another.
class TestSftpServerHostileSessions : public QObject {
    Q_OBJECT
private slots:
    // Data on the channel's stderr stream, then EOF, CLOSE or a dropped connection: the session
    // waits without using the CPU, and Stop ends it at once.
    void stderrThenEndNeitherSpinsNorOutlivesStop_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("EOF") << "eof";
        QTest::newRow("CLOSE") << "close";
        QTest::newRow("dropped connection") << "drop";
    }
    void stderrThenEndNeitherSpinsNorOutlivesStop() {
        QFETCH(QString, end);
        RunningServer s;
        std::atomic<bool> sent{false};
        std::atomic<bool> release{false};
        std::thread client([&] {
            LibsshClient c(s.Port());
            if (c.LogInAsTestUser()) {
                if (sftp_session sftp = c.Sftp()) {
                    ssh_channel channel = sftp->channel;
                    ssh_channel_write_stderr(channel, "noise", 5);
                    if (end == "eof") ssh_channel_send_eof(channel);
                    else if (end == "close") ssh_channel_close(channel);
                    else c.CutOff();
                }
            }
            sent = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        QVERIFY(SpinUntil([&] { return sent.load(); }));
        // A session that spins is runnable the whole time, however busy the machine is; one
        // that waits sleeps nearly all of it.
        const tests::ThreadActivity activity;
        SpinUntil([] { return false; }, 2000);
        const double busiestShare = activity.BusiestShare();
        QElapsedTimer stop;
        stop.start();
        s.server.Shutdown();
        const qint64 stopMs = stop.elapsed();
        release = true;
        client.join();
        QVERIFY2(busiestShare < 0.5, qPrintable(QStringLiteral("a thread was runnable %1 % of the time").arg(busiestShare * 100)));
        // The client holds its end until Shutdown has returned, so a session that waited for
        // its client or for its idle timeout (10 minutes) would keep Shutdown far beyond this.
        QVERIFY2(stopMs < 30000, qPrintable(QString::number(stopMs)));
        QCOMPARE(s.server.ConnectionCount(), 0);
        QVERIFY(s.EventsStartingWith("disconnected 1").size() == 1);
    }

    // A connection whose thread cannot be started (here: no address space left) is refused and
    // logged; the program goes on and serves the next client once there is room again.
    void connectionWithoutAThreadIsRefused() {
        RunningServer s;
        std::vector<std::unique_ptr<RawConnection>> clients;
        {
            tests::SoftLimit addressSpace(RLIMIT_AS, tests::AddressSpaceInUse() + 16 * 1024 * 1024);
            for (int i = 0; i < 8; ++i) {
                clients.push_back(std::make_unique<RawConnection>());
                clients.back()->Connect(s.Port());
            }
            QVERIFY(s.WaitForEvent("error 0 Connection from 127.0.0.1 refused: no session can be started"));
        }
        clients.clear();
        QTemporaryDir local;
        QCOMPARE(RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"pwd"}, local.path()).exitCode, 0);
    }

    // One address keeps many connections open without logging in: beyond its share they are
    // closed at once (logged once), and a scanner from another address logs in every time.
    void waitingConnectionsOfOneAddressLeaveRoom() {
        RunningServer s(false);
        Listen(s, SourceLimits{3, 64, 0});
        std::vector<std::unique_ptr<RawConnection>> flood;
        for (int i = 0; i < 40; ++i) {
            flood.push_back(std::make_unique<RawConnection>());
            QVERIFY(flood.back()->Connect(s.Port()));
        }
        QVERIFY(SpinUntil([&] {
            int closed = 0;
            for (auto& c : flood) closed += c->ClosedByServer() ? 1 : 0;
            return closed == 37;
        }));
        int logins = 0;
        for (int i = 0; i < 10; ++i) logins += ScannerMovesAFile(s) ? 1 : 0;
        QCOMPARE(logins, 10);
        QCOMPARE(s.EventsStartingWith("error 0").size(), 1);
        QVERIFY(s.EventsStartingWith("error 0").first().startsWith(
            "error 0 Connection from 127.0.0.1 refused: 3 connections of this address are waiting for their login"));
    }

    // One address holding open files or idle sessions keeps only its share: another address
    // still logs in and moves a file, and idle sessions are closed after the time-out.
    void oneAddressCannotStarveAnother() {
        RunningServer s(false);
        Listen(s, SourceLimits{10, 3, 20}, std::chrono::seconds(2));
        WriteFile(s.Root() + "/items.txt", "items");
        std::vector<std::unique_ptr<LibsshClient>> idle;
        std::vector<sftp_file> files;
        int held = 0;
        bool fourthRefused = false;
        RunBesideEventLoop([&] {
            for (int i = 0; i < 3; ++i) {
                idle.push_back(std::make_unique<LibsshClient>(s.Port()));
                if (!idle.back()->LogInAsTestUser()) return;
            }
            LibsshClient fourth(s.Port());
            fourthRefused = !fourth.LogInAsTestUser();
            sftp_session sftp = idle.front()->Sftp();
            while (sftp && held < 100) {
                sftp_file file = sftp_open(sftp, "items.txt", O_RDONLY, 0);
                if (!file) break;
                files.push_back(file);
                ++held;
            }
        });
        QCOMPARE(held, 20);
        QVERIFY(fourthRefused);
        QVERIFY(ScannerMovesAFile(s));
        // Idle for the time-out: the sessions are closed with the reason.
        QVERIFY(SpinUntil([&] { return s.server.ConnectionCount() == 0; }));
        QCOMPARE(s.EventsStartingWith("disconnected").size(), 4);
        for (sftp_file file : files) sftp_close(file);
        idle.clear();
    }
};

TALLYFOX_TEST_MAIN(TestSftpServerHostileSessions)
#include "test_sftp_server_hostile_sessions.moc"
