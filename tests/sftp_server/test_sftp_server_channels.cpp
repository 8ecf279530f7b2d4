#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/ProcessResources.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

using namespace tests::sftp;

namespace {

// What a client may send on a logged-in connection besides its SFTP channel.
enum class Extra { ExecOnSecondChannel, ShellOnSecondChannel, SecondSftpChannel, PortForwardChannel, GlobalRequest };

// Sends extra on a connection whose SFTP session is open; true when the server answered it as
// expected: a refusal, or for a second SFTP channel, a working second session.
bool SendExtra(LibsshClient& client, Extra extra, QString& detail) {
    ssh_session session = client.Session();
    if (extra == Extra::GlobalRequest) {
        int bound = 0;
        return ssh_channel_listen_forward(session, "127.0.0.1", 0, &bound) == SSH_ERROR;
    }
    if (extra == Extra::SecondSftpChannel) {
        sftp_session second = sftp_new(session);
        const bool works = second && sftp_init(second) == SSH_OK && sftp_mkdir(second, "/second", 0755) == SSH_OK;
        if (second) sftp_free(second);
        return works;
    }
    ssh_channel channel = ssh_channel_new(session);
    bool answered = false;
    if (extra == Extra::PortForwardChannel) {
        answered = ssh_channel_open_forward(channel, "127.0.0.1", 22, "127.0.0.1", 5555) == SSH_ERROR;
        detail = client.Error();
    } else if (ssh_channel_open_session(channel) == SSH_OK) {
        if (extra == Extra::ExecOnSecondChannel) {
            answered = ssh_channel_request_exec(channel, "echo $SHELL") == SSH_ERROR;
        } else {
            answered = ssh_channel_request_env(channel, "LANG", "C") == SSH_ERROR &&
                       ssh_channel_request_pty(channel) == SSH_ERROR && ssh_channel_request_shell(channel) == SSH_ERROR;
        }
        ssh_channel_close(channel);
    }
    ssh_channel_free(channel);
    return answered;
}

// The descriptors this process holds now.
std::set<int> OpenDescriptors() {
    std::set<int> fds;
    for (const QString& name : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System))
        fds.insert(name.toInt());
    return fds;
}

// The port at one end of a TCP socket (local or peer); 0 for anything else.
int SocketPort(int fd, bool peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return 0;
}

// Writes all of data through sftp_write, which takes one block at a time.
bool WriteAll(sftp_file file, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = sftp_write(file, data, static_cast<size_t>(size));
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// Asks for `count` blocks of the file at once, before any reply is read.
std::vector<sftp_aio> BeginReads(sftp_file file, int count, std::size_t block) {
    std::vector<sftp_aio> reads;
    for (int i = 0; i < count; ++i) {
        sftp_aio aio = nullptr;
        if (sftp_aio_begin_read(file, block, &aio) < 0) break;
        reads.push_back(aio);
    }
    return reads;
}

// Takes the replies of BeginReads in order, pausing pauseMs before each: a reader that opens
// its window only as it consumes.
QByteArray WaitReads(std::vector<sftp_aio>& reads, std::size_t block, int pauseMs) {
    QByteArray got;
    std::vector<char> buffer(block);
    for (sftp_aio& aio : reads) {
        if (pauseMs > 0) QThread::msleep(static_cast<unsigned long>(pauseMs));
        const ssize_t n = sftp_aio_wait_read(&aio, buffer.data(), buffer.size());
        if (n > 0) got.append(buffer.data(), n);
    }
    return got;
}

}  // namespace

// The channels and requests a connection may carry besides its SFTP channel, and the way a
// session ends: each is answered as the SSH protocol says, and the SFTP session goes on.
class TestSftpServerChannels : public QObject {
    Q_OBJECT
private slots:
    void requestsBesidesSftpAreAnswered_data() {
        QTest::addColumn<Extra>("extra");
        QTest::addColumn<QString>("detail");
        QTest::newRow("exec on a second channel") << Extra::ExecOnSecondChannel << QString();
        QTest::newRow("env, pty and shell on a second channel") << Extra::ShellOnSecondChannel << QString();
        QTest::newRow("second SFTP channel") << Extra::SecondSftpChannel << QString();
        // Reason 1 is SSH_OPEN_ADMINISTRATIVELY_PROHIBITED.
        QTest::newRow("port forwarding channel") << Extra::PortForwardChannel << QString("error (1)");
        QTest::newRow("tcpip-forward global request") << Extra::GlobalRequest << QString();
    }
    void requestsBesidesSftpAreAnswered() {
        QFETCH(Extra, extra);
        QFETCH(QString, detail);
        RunningServer s;
        bool answered = false;
        bool sftpGoesOn = false;
        QString seen;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            if (!client.LogInAsTestUser()) return;
            sftp_session sftp = client.Sftp();
            if (!sftp) return;
            answered = SendExtra(client, extra, seen);
            sftpGoesOn = sftp_mkdir(sftp, "/after", 0755) == SSH_OK;
        });
        QVERIFY(answered);
        QVERIFY2(seen.contains(detail), qPrintable(seen));
        QVERIFY(sftpGoesOn);
        QVERIFY(QFileInfo(s.Root() + "/after").isDir());
        QVERIFY(s.WaitForEvent("disconnected 1"));
        QCOMPARE(s.EventsStartingWith("error"), QStringList());
    }

    // A client that breaks SFTP on one channel while its other channels are busy (SFTP requests
    // on three, "env" requests wanting no reply on a plain one): its connection ends, the
    // server goes on, and what the connections held is given back.
    void aBrokenChannelEndsItsConnectionOnly() {
        RunningServer s;
        const int descriptorsBefore = tests::OpenDescriptorCount();
        const int threadsBefore = tests::Threads();
        constexpr int kRounds = 10;
        QProcess client;
        client.start("/usr/bin/python3", {qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + "/tests/sftp_server/paramiko_channels.py",
                                          "broken-length", QString::number(s.Port()), RunningServer::kUser,
                                          RunningServer::kPassword, QString::number(kRounds)});
        QVERIFY(SpinUntil([&] { return client.state() == QProcess::NotRunning; }, 300000));
        const QString output = QString::fromUtf8(client.readAllStandardOutput()).trimmed();
        QVERIFY2(output == QStringList(kRounds, "ended").join('\n'), qPrintable(output + client.readAllStandardError()));
        QVERIFY(s.WaitForEvent("disconnected", kRounds));
        QCOMPARE(s.EventsStartingWith("error").size(), kRounds);
        QVERIFY2(s.EventsStartingWith("error").filter("Bad SFTP packet length 1048576").size() == kRounds,
                 qPrintable(s.EventsStartingWith("error").join('\n')));
        bool served = false;
        RunBesideEventLoop([&] {
            LibsshClient after(s.Port());
            sftp_session sftp = after.LogInAsTestUser() ? after.Sftp() : nullptr;
            served = sftp && sftp_mkdir(sftp, "/after", 0755) == SSH_OK;
            after.Disconnect();
        });
        QVERIFY(served);
        QVERIFY(SpinUntil([&] { return s.server.ConnectionCount() == 0; }));
        QVERIFY(SpinUntil([&] { return tests::Threads() <= threadsBefore && tests::OpenDescriptorCount() <= descriptorsBefore; }));
    }

    // Two SFTP channels of one connection: channel A asks for more data than its window takes
    // and does not read it. Channel B is answered meanwhile; when A's client reads at last, A's
    // replies arrive whole. Closing A in the middle of its replies ends A alone: B's upload
    // completes.
    void oneChannelNeverHoldsUpAnother_data() {
        QTest::addColumn<bool>("closeA");
        QTest::newRow("A's window stays closed") << false;
        QTest::newRow("A closed in the middle of its replies") << true;
    }
    void oneChannelNeverHoldsUpAnother() {
        QFETCH(bool, closeA);
        RunningServer s;
        QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 / 13);
        WriteFile(s.Root() + "/big.bin", big);
        const QByteArray upload(3 * 1024 * 1024, 'u');
        bool statAnswered = false;
        qint64 statMs = -1;
        bool readWhole = false;
        bool uploaded = false;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            if (!client.LogInAsTestUser()) return;
            sftp_session a = client.Sftp();
            sftp_session b = sftp_new(client.Session());
            if (!a || !b || sftp_init(b) != SSH_OK) return;
            sftp_file bigFile = sftp_open(a, "/big.bin", O_RDONLY, 0);
            if (!bigFile) return;
            std::vector<sftp_aio> reads = BeginReads(bigFile, 64, 128 * 1024);
            QThread::msleep(300);  // the server fills A's window
            QElapsedTimer clock;
            clock.start();
            sftp_attributes attributes = sftp_stat(b, "/big.bin");
            statMs = clock.elapsed();
            statAnswered = attributes && attributes->size == quint64(big.size());
            sftp_attributes_free(attributes);
            sftp_file out = sftp_open(b, "/upload.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (!out) return;
            const qsizetype half = upload.size() / 2;
            bool written = WriteAll(out, upload.constData(), half);
            if (closeA) {
                for (sftp_aio& aio : reads) sftp_aio_free(aio);
                ssh_channel_close(a->channel);
            }
            written = written && WriteAll(out, upload.constData() + half, upload.size() - half);
            uploaded = written && sftp_close(out) == SSH_OK;
            if (closeA) sftp_close(bigFile);  // its channel is closed: only frees it
            if (!closeA) {
                readWhole = WaitReads(reads, 128 * 1024, 0) == big;
                sftp_close(bigFile);
            }
            sftp_free(b);
            client.Disconnect();
        });
        QVERIFY2(statAnswered, qPrintable(s.events.join('\n')));
        QVERIFY2(statMs < 10000, qPrintable(QString::number(statMs)));
        QVERIFY2(uploaded, qPrintable(s.events.join('\n')));
        QCOMPARE(ReadFile(s.Root() + "/upload.bin"), upload);
        if (!closeA) QVERIFY(readWhole);
        QVERIFY(s.WaitForEvent("disconnected 1"));
        QCOMPARE(s.EventsStartingWith("error"), QStringList());
    }

    // Channels the client ends with EOF but never closes count against the connection's
    // channels until it does: the eleventh open is refused. Such a connection, opening channels
    // it never uses, is idle and closed after the idle time-out.
    void channelsNeverClosedCountUntilIdle() {
        RunningServer s(false);
        s.server.SetIdleTimeout(std::chrono::milliseconds(2000));
        s.server.SetListening(true);
        int opened = 0;
        bool eleventhRefused = false;
        bool closedForIdleness = false;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            if (!client.LogInAsTestUser()) return;
            std::vector<ssh_channel> channels;
            for (int i = 0; i < 10; ++i) {
                ssh_channel channel = ssh_channel_new(client.Session());
                if (ssh_channel_open_session(channel) != SSH_OK) break;
                ssh_channel_send_eof(channel);
                channels.push_back(channel);
                ++opened;
            }
            ssh_channel extra = ssh_channel_new(client.Session());
            eleventhRefused = ssh_channel_open_session(extra) != SSH_OK;
            ssh_channel_free(extra);
            // Keeps asking for channels, never using one.
            for (int i = 0; i < 100 && ssh_is_connected(client.Session()); ++i) {
                ssh_channel more = ssh_channel_new(client.Session());
                ssh_channel_open_session(more);
                ssh_channel_free(more);
                QThread::msleep(100);
            }
            closedForIdleness = !ssh_is_connected(client.Session());
        });
        QCOMPARE(opened, 10);
        QVERIFY(eleventhRefused);
        QVERIFY(closedForIdleness);
        QVERIFY(s.WaitForEvent("disconnected 1"));
    }

    // A reader that takes its data slowly, opening its window a little at a time, stays
    // connected for many times the idle time-out and gets every byte.
    void slowReaderStaysConnected() {
        RunningServer s(false);
        s.server.SetIdleTimeout(std::chrono::milliseconds(1500));
        s.server.SetListening(true);
        QByteArray data(4 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
        WriteFile(s.Root() + "/slow.bin", data);
        bool whole = false;
        qint64 tookMs = 0;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            sftp_session sftp = client.LogInAsTestUser() ? client.Sftp() : nullptr;
            sftp_file file = sftp ? sftp_open(sftp, "/slow.bin", O_RDONLY, 0) : nullptr;
            if (!file) return;
            QElapsedTimer clock;
            clock.start();
            std::vector<sftp_aio> reads = BeginReads(file, int(data.size() / (64 * 1024)), 64 * 1024);
            whole = WaitReads(reads, 64 * 1024, 80) == data;
            tookMs = clock.elapsed();
            sftp_close(file);
            client.Disconnect();
        });
        QVERIFY(whole);
        QVERIFY2(tookMs > 3 * 1500, qPrintable(QString::number(tookMs)));
        QVERIFY(s.WaitForEvent("disconnected 1"));
        QCOMPARE(s.events.filter("without a request"), QStringList());
    }

    // Every descriptor the server makes for its clients (their sockets, waiting or logged in,
    // wake signals, open and uploading files) is closed in programs the server starts.
    void serverDescriptorsAreNotInherited() {
        const std::set<int> before = OpenDescriptors();
        RunningServer s;
        RawConnection waiting;
        QVERIFY(waiting.Connect(s.Port()));
        std::set<int> uninherited;
        std::set<int> inherited;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            sftp_session sftp = client.LogInAsTestUser() ? client.Sftp() : nullptr;
            sftp_file out = sftp ? sftp_open(sftp, "/count.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644) : nullptr;
            if (!out) return;
            for (int fd : OpenDescriptors()) {
                if (before.count(fd) || SocketPort(fd, true) == s.Port()) continue;  // the clients' own ends
                (::fcntl(fd, F_GETFD) & FD_CLOEXEC ? uninherited : inherited).insert(fd);
            }
            sftp_close(out);
            client.Disconnect();
        });
        QVERIFY2(inherited.empty(), qPrintable(QString::number(*inherited.begin())));
        QVERIFY(uninherited.size() >= 5);  // listening socket, two client sockets, wake signal, upload
    }

    // The client ends its SFTP channel with EOF: the server sends exit-status 0, EOF and CLOSE
    // on the channel and leaves the connection to the client.
    void sessionEndsInOrder() {
        RunningServer s;
        int exitStatus = -1;
        bool closedByServer = false;
        bool connectedAfterClose = false;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            if (!client.LogInAsTestUser()) return;
            sftp_session sftp = client.Sftp();
            if (!sftp) return;
            ssh_channel channel = sftp->channel;
            ssh_channel_send_eof(channel);
            char buffer[64];
            while (ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 5000) > 0) {}
            uint32_t status = 0;
            if (ssh_channel_get_exit_state(channel, &status, nullptr, nullptr) == SSH_OK) exitStatus = int(status);
            // Reads what else arrives (the server's CLOSE) without sending anything.
            ssh_event event = ssh_event_new();
            ssh_event_add_session(event, client.Session());
            for (int i = 0; i < 50 && !ssh_channel_is_closed(channel); ++i) ssh_event_dopoll(event, 100);
            closedByServer = ssh_channel_is_closed(channel);
            ssh_event_dopoll(event, 500);
            connectedAfterClose = ssh_is_connected(client.Session());
            ssh_event_remove_session(event, client.Session());
            ssh_event_free(event);
            client.Disconnect();
        });
        QCOMPARE(exitStatus, 0);
        QVERIFY(closedByServer);
        QVERIFY(connectedAfterClose);
        QVERIFY(s.WaitForEvent("disconnected 1"));
        QCOMPARE(s.EventsStartingWith("error"), QStringList());
    }
};

TALLYFOX_TEST_MAIN(TestSftpServerChannels)
#include "test_sftp_server_channels.moc"
