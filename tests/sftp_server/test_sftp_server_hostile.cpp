#include "platform/sftp/server/base/DescriptorBudget.h"
#include "platform/sftp/server/files/RootedFileSystem.h"
#include "platform/sftp/server/files/SftpRequestProcessor.h"
#include "platform/sftp/wire/SftpReader.h"
#include "platform/sftp/wire/SftpWriter.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/ProcessResources.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

using namespace tests::sftp;
using platform::sftp::DescriptorBudget;

namespace {

// Restarts listening with a login grace time of a few seconds.
void ListenWithLoginGrace(RunningServer& s, int seconds) {
    s.server.SetLoginGraceTime(seconds);
    s.server.SetListening(true);
}

// Logs in to the server on port, opens an SFTP channel, writes packets to it in one write and
// reads what comes back until the server ends the channel or stays silent for 5 s. Gives
// whether every byte was written; received counts the bytes read.
bool SendOnSftpChannel(int port, const std::string& packets, qint64& received) {
    LibsshClient client(port);
    bool sent = false;
    RunBesideEventLoop([&] {
        if (!client.LogInAsTestUser()) return;
        ssh_channel channel = ssh_channel_new(client.Session());
        if (ssh_channel_open_session(channel) == SSH_OK && ssh_channel_request_subsystem(channel, "sftp") == SSH_OK) {
            sent = ssh_channel_write(channel, packets.data(), std::uint32_t(packets.size())) == int(packets.size());
            std::vector<char> reply(65536);
            int n;
            while ((n = ssh_channel_read_timeout(channel, reply.data(), std::uint32_t(reply.size()), 0, 5000)) > 0) received += n;
        }
        ssh_channel_free(channel);
    });
    return sent;
}

}  // namespace

// Clients that never log in, linger, greet wrongly or hold many files: the server stays
// within its descriptors, closes what it refuses at once and keeps room for a real login.
class TestSftpServerHostile : public QObject {
    Q_OBJECT
private slots:
    void notAnSshGreeting_data() {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QString>("error");
        QTest::newRow("web request") << QByteArray("GET / HTTP/1.0\r\n\r\n")
                                     << R"(Protocol mismatch: the client sent "GET / HTTP/1.0" instead of an SSH version 2 greeting)";
        QTest::newRow("SSH version 1") << QByteArray("SSH-1.5-Old\r\n")
                                       << R"(Protocol mismatch: the client sent "SSH-1.5-Old" instead of an SSH version 2 greeting)";
    }
    void notAnSshGreeting() {
        QFETCH(QByteArray, greeting);
        QFETCH(QString, error);
        RunningServer s;
        RawConnection client;
        QVERIFY(client.Connect(s.Port()));
        client.Send(greeting);
        QVERIFY(s.WaitForEvent("disconnected 1"));
        QCOMPARE(s.EventsStartingWith("error"), QStringList{"error 1 " + error});
    }

    // More connections than the server lets wait for their login: the ones beyond the bound
    // are closed at once without an event or a thread, the descriptors stay bounded, and a
    // client logs in as soon as the flood has gone.
    void connectionsThatNeverLogInAreBounded() {
        constexpr int kFlood = 150;
        tests::OpenFileLimit limit(512);
        RunningServer s;
        QTemporaryDir local;
        const int descriptorsBefore = tests::OpenDescriptorCount();
        const int threadsBefore = tests::Threads();

        std::vector<std::unique_ptr<RawConnection>> flood;
        for (int i = 0; i < kFlood; ++i) {
            flood.push_back(std::make_unique<RawConnection>());
            QVERIFY(flood.back()->Connect(s.Port()));
        }
        int greeted = 0;
        int refused = 0;
        QVERIFY(SpinUntil([&] {
            greeted = refused = 0;
            for (auto& c : flood) {
                const RawConnection::State state = c->Poll();
                greeted += state == RawConnection::State::Greeted;
                refused += state == RawConnection::State::ClosedSilently;
            }
            return greeted + refused == kFlood;
        }));
        QVERIFY2(greeted >= 10 && greeted <= 100, qPrintable(QString::number(greeted)));
        QCOMPARE(s.EventsStartingWith("request").size(), greeted);
        QCOMPARE(DescriptorBudget::Process().NotLoggedIn(), greeted);
        QVERIFY(tests::OpenDescriptorCount() <= descriptorsBefore + kFlood + DescriptorBudget::kPerConnection * greeted + 4);
        QVERIFY(tests::Threads() <= threadsBefore + greeted + 2);

        flood.clear();
        QVERIFY(SpinUntil([&] { return s.server.ConnectionCount() == 0; }));
        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"pwd"}, local.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY(tests::OpenDescriptorCount() <= descriptorsBefore + 2);
    }

    // The login grace time runs from the connection's start: neither silence nor a stream of
    // login requests that never log in keeps the connection beyond it.
    void loginGraceCountsFromConnectionStart_data() {
        QTest::addColumn<bool>("keepsAsking");
        QTest::newRow("silent client") << false;
        QTest::newRow("login request every 100 ms") << true;
    }
    void loginGraceCountsFromConnectionStart() {
        QFETCH(bool, keepsAsking);
        RunningServer s(false);
        ListenWithLoginGrace(s, 2);
        QElapsedTimer connected;
        int answered = 0;
        qint64 longestSilenceMs = 0;
        bool closed = false;
        if (keepsAsking) {
            RunBesideEventLoop([&] {
                LibsshClient client(s.Port());
                connected.start();
                const long timeout = 1;
                ssh_options_set(client.Session(), SSH_OPTIONS_TIMEOUT, &timeout);
                qint64 lastAnswerMs = 0;
                while (ssh_is_connected(client.Session()) && connected.elapsed() < 20000) {
                    if (ssh_userauth_none(client.Session(), nullptr) == SSH_AUTH_DENIED) {
                        ++answered;
                        longestSilenceMs = std::max(longestSilenceMs, connected.elapsed() - lastAnswerMs);
                        lastAnswerMs = connected.elapsed();
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                closed = !ssh_is_connected(client.Session());
            });
            // The requests came closer together than the grace time all along, so a grace
            // time that each request started anew would never have run out.
            QVERIFY(answered >= 1);
            QVERIFY2(longestSilenceMs < 2000, qPrintable(QStringLiteral("%1 ms without an answered request").arg(longestSilenceMs)));
        } else {
            RawConnection client;
            QVERIFY(client.Connect(s.Port()));
            connected.start();
            closed = SpinUntil([&] { return client.ClosedByServer(); }, 20000);
        }
        QVERIFY(closed);
        QVERIFY2(connected.elapsed() < 10000, qPrintable(QString::number(connected.elapsed())));
        QVERIFY(s.WaitForEvent("disconnected 1"));
        QCOMPARE(s.EventsStartingWith("error"), QStringList{"error 1 Timeout before login: not logged in within 2 seconds"});
    }

    // Open files of all sessions share the descriptors the limit leaves; one session alone
    // stops at its own cap. A refused open fails with the reason, and another client can still
    // log in while the files are held.
    void openFilesStayWithinTheBudget_data() {
        QTest::addColumn<long>("openFileLimit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("shared budget") << 256L << "SFTP server: Too many open files on the server";
        QTest::newRow("cap of one session") << 2048L << "SFTP server: Failure";
    }
    void openFilesStayWithinTheBudget() {
        QFETCH(long, openFileLimit);
        QFETCH(QString, reason);
        tests::OpenFileLimit limit(openFileLimit);
        RunningServer s;
        WriteFile(s.Root() + "/items.txt", "items");
        QTemporaryDir local;
        LibsshClient client(s.Port());
        sftp_session sftp = nullptr;
        std::vector<sftp_file> files;
        int error = 0;
        QString message;
        RunBesideEventLoop([&] {
            if (!client.LogInAsTestUser()) return;
            sftp = client.Sftp();
            while (sftp && files.size() < 1000) {
                sftp_file file = sftp_open(sftp, "items.txt", O_RDONLY, 0);
                if (!file) {
                    error = sftp_get_error(sftp);
                    message = QString::fromUtf8(ssh_get_error(client.Session()));
                    break;
                }
                files.push_back(file);
            }
        });
        QCOMPARE(error, SSH_FX_FAILURE);
        QCOMPARE(message, reason);
        QVERIFY(files.size() <= platform::sftp::SftpRequestProcessor::kMaxHandles);
        QVERIFY(tests::OpenDescriptorCount() <= openFileLimit - 32);

        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"pwd"}, local.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

        // A closed file gives its share back.
        bool reopened = false;
        RunBesideEventLoop([&] {
            sftp_close(files.back());
            files.pop_back();
            sftp_file file = sftp_open(sftp, "items.txt", O_RDONLY, 0);
            reopened = file != nullptr;
            if (file) files.push_back(file);
            for (sftp_file f : files) sftp_close(f);
        });
        QVERIFY(reopened);
    }

    // A request that cannot get a descriptor answers failure with that reason: the file is
    // there, so "no such file" would be a wrong answer.
    void lackOfDescriptorsIsNoMissingFile_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("flags");
        QTest::newRow("stat") << int(platform::sftp::wire::FxpStat) << 0;
        QTest::newRow("lstat") << int(platform::sftp::wire::FxpLstat) << 0;
        QTest::newRow("open for reading") << int(platform::sftp::wire::FxpOpen) << int(platform::sftp::wire::FxfRead);
        QTest::newRow("open for writing in place") << int(platform::sftp::wire::FxpOpen) << int(platform::sftp::wire::FxfWrite);
        QTest::newRow("open for replacing")
            << int(platform::sftp::wire::FxpOpen)
            << int(platform::sftp::wire::FxfWrite | platform::sftp::wire::FxfCreat | platform::sftp::wire::FxfTrunc);
        QTest::newRow("remove") << int(platform::sftp::wire::FxpRemove) << 0;
        QTest::newRow("rename") << int(platform::sftp::wire::FxpRename) << 0;
    }
    void lackOfDescriptorsIsNoMissingFile() {
        namespace wire = platform::sftp::wire;
        QFETCH(int, type);
        QFETCH(int, flags);
        QTemporaryDir root;
        WriteFile(root.path() + "/count.txt", "count");
        platform::sftp::SftpRequestProcessor processor(
            platform::sftp::RootedFileSystem(QDir(root.path()).canonicalPath().toStdString()), "/", nullptr, 1, "u");
        processor.Handle(Body(std::move(wire::Writer(wire::FxpInit).U32(3))));
        wire::Writer request(static_cast<std::uint8_t>(type));
        request.U32(7).String("/count.txt");
        if (type == wire::FxpOpen) request.U32(static_cast<std::uint32_t>(flags)).Attrs(wire::Attributes{});
        if (type == wire::FxpRename) request.String("/renamed.txt");

        std::pair<int, QString> status;
        {
            tests::OpenFileLimit limit(tests::OpenDescriptorCount() + 200);
            tests::DescriptorsUsedUp usedUp;
            status = StatusOf(processor.Handle(Body(std::move(request))).reply);
        }
        QCOMPARE(status, std::make_pair(int(platform::sftp::SftpFailure), QStringLiteral("Too many open files on the server")));
        QCOMPARE(ReadFile(root.path() + "/count.txt"), QByteArray("count"));
    }

    // Accepting that fails for lack of descriptors is tried again after a pause, not at once
    // in a loop; the waiting client is served once descriptors are free again.
    void acceptBacksOffWhenDescriptorsRunOut() {
        tests::OpenFileLimit limit(256);
        RunningServer s;
        RawConnection client;
        // A listener that tries again at once is runnable the whole time, on a processor or
        // waiting for one, however busy the machine is; one that pauses sleeps nearly all of it.
        tests::ThreadActivity activity;
        tests::DescriptorsUsedUp usedUp;
        QVERIFY(client.Connect(s.Port()));
        activity.Restart();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double busiestShare = activity.BusiestShare();
        usedUp.Release();
        QVERIFY2(busiestShare < 0.5, qPrintable(QStringLiteral("a thread was runnable %1 % of the time").arg(busiestShare * 100)));
        QVERIFY(SpinUntil([&] { return client.Poll() == RawConnection::State::Greeted; }));
    }

    // A request that breaks the protocol ends the session: a request sent behind it, already
    // on its way, is not carried out, and the session's threads end.
    void nothingBehindABrokenRequestIsCarriedOut() {
        using namespace platform::sftp::wire;
        RunningServer s;
        WriteFile(s.Root() + "/items.txt", "items");
        const int threadsBefore = tests::Threads();
        std::string packets = Writer(FxpInit).U32(3).Finish();
        packets += std::string("\0\0\0\x01\x0d", 5);  // a REMOVE without its request id
        packets += Writer(FxpRemove).U32(7).String("items.txt").Finish();
        qint64 received = 0;
        QVERIFY(SendOnSftpChannel(s.Port(), packets, received));
        QVERIFY(SpinUntil([&] { return !s.EventsStartingWith("error").isEmpty(); }));
        QVERIFY(s.EventsStartingWith("error").first().endsWith("SFTP protocol violation"));
        QVERIFY(s.EventsStartingWith("remove").isEmpty());
        QVERIFY(QFileInfo::exists(s.Root() + "/items.txt"));
        QVERIFY(SpinUntil([&] { return tests::Threads() <= threadsBefore; }));
    }

    // Requests already on their way when the session must end (here: a packet length no
    // request may have) are answered first, more replies than are held back at once, and the
    // session then ends. (The tail of the replies may be lost: the connection is closed while
    // the client still reads.)
    void readsBeforeABadLengthAreAnswered() {
        using namespace platform::sftp::wire;
        constexpr std::uint32_t kBlock = 261120;
        constexpr std::uint32_t kReads = 24;
        RunningServer s;
        WriteFile(s.Root() + "/big.bin", QByteArray(kReads * kBlock, 'x'));
        const int threadsBefore = tests::Threads();
        std::string packets = Writer(FxpInit).U32(3).Finish();
        packets += Writer(FxpOpen).U32(2).String("big.bin").U32(FxfRead).U32(0).Finish();
        // The server names its first handle "1".
        for (std::uint32_t i = 0; i < kReads; ++i)
            packets += Writer(FxpRead).U32(10 + i).String("1").U64(std::uint64_t(i) * kBlock).U32(kBlock).Finish();
        packets += std::string("\x00\x10\x00\x00\x05", 5);
        qint64 received = 0;
        QVERIFY(SendOnSftpChannel(s.Port(), packets, received));
        QVERIFY(SpinUntil([&] { return !s.EventsStartingWith("error").isEmpty(); }));
        QVERIFY(s.EventsStartingWith("error").first().contains("Bad SFTP packet length"));
        QVERIFY2(received > 4 * kBlock, qPrintable(QString::number(received)));
        QVERIFY(SpinUntil([&] { return tests::Threads() <= threadsBefore; }));
    }
};

TALLYFOX_TEST_MAIN(TestSftpServerHostile)
#include "test_sftp_server_hostile.moc"
