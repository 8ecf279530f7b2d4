#include "platform/sftp/server/base/DescriptorBudget.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/ProcessResources.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <libssh/sftp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tests::sftp;
using platform::sftp::DescriptorBudget;
using platform::sftp::SourceLimits;

Q_DECLARE_METATYPE(SourceLimits)

namespace {

QString Loopback(int n) { return QStringLiteral("127.0.0.%1").arg(n); }

// Connections from the loopback addresses 127.0.0.first and on that never send a byte: each
// address keeps `each` of them open and opens a new one for every one the server closes, on a
// thread of its own, as long as the object lives.
class SilentCrowd {
public:
    SilentCrowd(int port, int first, int addresses, int each) : m_port(port) {
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < each; ++i) m_slots.push_back({-1, first + a});
        m_thread = std::thread([this] { Run(); });
    }
    ~SilentCrowd() {
        m_stop = true;
        m_thread.join();
        for (Slot& slot : m_slots)
            if (slot.fd >= 0) ::close(slot.fd);
    }
    int Reopened() const { return m_reopened; }

private:
    struct Slot {
        int fd;
        int address;
    };
    void Open(Slot& slot) {
        slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl((127u << 24) | unsigned(slot.address));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(m_port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(slot.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            (::connect(slot.fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
            ::close(slot.fd);
            slot.fd = -1;
        }
    }
    void Run() {
        std::vector<pollfd> fds(m_slots.size());
        while (!m_stop) {
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                if (m_slots[i].fd < 0) {
                    Open(m_slots[i]);
                    ++m_reopened;
                }
                fds[i] = {m_slots[i].fd, POLLIN, 0};
            }
            ::poll(fds.data(), fds.size(), 100);
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char greeting[256];
                const ssize_t n = ::recv(m_slots[i].fd, greeting, sizeof greeting, 0);
                if (n > 0 || (n < 0 && errno == EAGAIN)) continue;
                ::close(m_slots[i].fd);
                m_slots[i].fd = -1;
            }
            // As fast as a client on a busy machine re-opens, without spinning this thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int m_port;
    std::vector<Slot> m_slots;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reopened{0};
    std::thread m_thread;
};

// What a logged-in address took: its connections, and the files it opened through the first.
struct HeldByAddress {
    std::vector<ssh_session> sessions;
    sftp_session sftp = nullptr;
    std::vector<sftp_file> files;
    QString fileRefusal;  // the server's reason for the first open it refused

    ~HeldByAddress() {
        for (sftp_file file : files) sftp_close(file);
        if (sftp) sftp_free(sftp);
        for (ssh_session session : sessions) {
            ssh_disconnect(session);
            ssh_free(session);
        }
    }
};

// Logs in from address as often as the server lets it (at most `sessions` times), then opens
// the file through the first connection until an open is refused (at most `files` times).
void HoldAll(HeldByAddress& held, int port, const QString& address, int sessions, int files) {
    const QByteArray bindAddress = address.toLatin1();
    for (int i = 0; i < sessions; ++i) {
        ssh_session session = ssh_new();
        const bool no = false;
        ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(session, SSH_OPTIONS_BINDADDR, bindAddress.constData());
        ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        held.sessions.push_back(session);
        if (ssh_connect(session) != SSH_OK ||
            ssh_userauth_password(session, qPrintable(RunningServer::kUser), qPrintable(RunningServer::kPassword)) !=
                SSH_AUTH_SUCCESS)
            break;
    }
    held.sftp = sftp_new(held.sessions.front());
    if (!held.sftp || sftp_init(held.sftp) != SSH_OK) return;
    while (int(held.files.size()) < files) {
        sftp_file file = sftp_open(held.sftp, "items.txt", O_RDONLY, 0);
        if (!file) {
            held.fileRefusal = QString::fromUtf8(ssh_get_error(held.sessions.front()));
            return;
        }
        held.files.push_back(file);
    }
}

}  // namespace

// Clients from several addresses crowd the server, as a PC with a few address aliases or any
// IPv6 host can: whatever they hold, a scanner from another address logs in and moves its
// files. And what a client may do before its login stays small.
class TestSftpServerAdmission : public QObject {
    Q_OBJECT
private slots:
    // crowd "silent": each address holds its share of connections waiting for their login and
    // re-opens what the server closes, together more than the server lets wait. crowd
    // "logged in": each address holds as many logged-in connections and open files as the
    // server lets it, together more than the descriptor budget.
    void scannerGetsInBesideACrowd_data() {
        QTest::addColumn<QString>("crowd");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<long>("openFileLimit");
        QTest::addColumn<SourceLimits>("limits");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("40 addresses hold their waiting connections")
            << "silent" << 40 << 1024L << SourceLimits{} << QStringList{"pwd"};
        QTest::newRow("5 addresses hold their connections and files")
            << "logged in" << 5 << 320L << SourceLimits{10, 8, 40}
            << QStringList{"put count.txt scanner.txt", "get scanner.txt back.txt"};
    }
    void scannerGetsInBesideACrowd() {
        QFETCH(QString, crowd);
        QFETCH(int, addresses);
        QFETCH(long, openFileLimit);
        QFETCH(SourceLimits, limits);
        QFETCH(QStringList, commands);
        tests::OpenFileLimit limit(openFileLimit);
        RunningServer s(false);
        s.server.SetClientLimits(limits);
        s.server.SetListening(true);
        WriteFile(s.Root() + "/items.txt", "items");
        QTemporaryDir local;
        WriteFile(local.path() + "/count.txt", "counted 3\r\n");
        const int descriptorsBefore = tests::OpenDescriptorCount();
        const int threadsBefore = tests::Threads();

        std::unique_ptr<SilentCrowd> silent;
        std::vector<std::unique_ptr<HeldByAddress>> held;
        // Closing files and connections raises server events, which need this thread.
        auto leave = qScopeGuard([&] {
            silent.reset();
            RunBesideEventLoop([&] { held.clear(); });
        });
        if (crowd == "silent") {
            silent = std::make_unique<SilentCrowd>(s.Port(), 2, addresses, limits.waiting);
            // The crowd fills every place for connections waiting for their login.
            QVERIFY(SpinUntil([] { return DescriptorBudget::Process().NotLoggedIn() >= platform::sftp::StartupLimit{}.full; },
                              60000));
        } else {
            for (int a = 0; a < addresses; ++a) held.push_back(std::make_unique<HeldByAddress>());
            RunBesideEventLoop([&] {
                std::vector<std::thread> threads;
                for (int a = 0; a < addresses; ++a)
                    threads.emplace_back([&, a] { HoldAll(*held[a], s.Port(), Loopback(2 + a), limits.sessions, limits.files); });
                for (std::thread& t : threads) t.join();
            });
            // The budget, not the addresses' own shares, stopped the crowd.
            QVERIFY(std::any_of(held.begin(), held.end(), [](const auto& h) {
                return h->fileRefusal == "SFTP server: Too many open files on the server";
            }));
        }

        const QString scanner = Loopback(2 + addresses);
        int moved = 0;
        qint64 slowest = 0;
        for (int i = 0; i < 10; ++i) {
            QFile::remove(local.path() + "/back.txt");
            QElapsedTimer t;
            t.start();
            const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, commands, local.path(),
                                        60000, {"BindAddress=" + scanner});
            slowest = std::max(slowest, t.elapsed());
            const bool whole = commands.size() == 1 || ReadFile(local.path() + "/back.txt") == "counted 3\r\n";
            if (run.exitCode == 0 && whole) ++moved;
            else qInfo("scanner run %d: %s", i, qPrintable(run.errors.trimmed()));
        }
        qInfo("scanner from %s: %d of 10, slowest %lld ms%s", qPrintable(scanner), moved, slowest,
              silent ? qPrintable(QStringLiteral("; the crowd re-opened %1 connections").arg(silent->Reopened())) : "");
        QVERIFY2(moved >= (crowd == "silent" ? 9 : 10), qPrintable(QString::number(moved)));
        QVERIFY(DescriptorBudget::Process().NotLoggedIn() <= platform::sftp::StartupLimit{}.full);

        leave.dismiss();
        silent.reset();
        RunBesideEventLoop([&] { held.clear(); });
        QVERIFY(SpinUntil([&] { return s.server.ConnectionCount() == 0; }, 60000));
        QVERIFY(SpinUntil([&] { return tests::OpenDescriptorCount() <= descriptorsBefore + 2; }));
        QVERIFY(SpinUntil([&] { return tests::Threads() <= threadsBefore + 1; }));
    }

    // The stored "zlib" is offered as "zlib@openssh.com", which compresses only after the
    // login; a client that asks for plain zlib gets no compression, one that knows the
    // delayed form gets that, and files move whole either way.
    void compressionStartsAfterTheLogin_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("asks");
        QTest::addColumn<QString>("gets");
        QTest::newRow("paramiko, plain zlib first") << "paramiko" << "zlib,none" << "none";
        QTest::newRow("paramiko, either form") << "paramiko" << "zlib,zlib@openssh.com,none" << "zlib@openssh.com";
        QTest::newRow("OpenSSH, Compression=yes") << "openssh" << "yes" << "zlib@openssh.com";
    }
    void compressionStartsAfterTheLogin() {
        QFETCH(QString, client);
        QFETCH(QString, asks);
        QFETCH(QString, gets);
        RunningServer s(false);
        s.server.SetSSHCompressionAlgorithms("none,zlib");
        s.server.SetListening(true);
        if (client == "paramiko") {
            QProcess probe;
            probe.start("/usr/bin/python3", {qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + "/tests/sftp_server/paramiko_probe.py",
                                             "compression", QString::number(s.Port()), RunningServer::kUser,
                                             RunningServer::kPassword, asks});
            QVERIFY(SpinUntil([&] { return probe.state() == QProcess::NotRunning; }, 60000));
            const QString output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
            QVERIFY2(output == gets + " " + gets + " whole", qPrintable(output + probe.readAllStandardError()));
        } else {
            QTemporaryDir local;
            WriteFile(local.path() + "/count.txt", QByteArray("counted 3 of item 4711\r\n").repeated(40000));
            const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword,
                                        {"put count.txt", "get count.txt back.txt"}, local.path(), 60000,
                                        {"Compression=" + asks, "LogLevel=DEBUG1"});
            QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
            const QRegularExpression negotiated("kex: (client->server|server->client) cipher: \\S+ MAC: \\S+ compression: (\\S+)");
            QStringList compression;
            for (auto it = negotiated.globalMatch(run.errors); it.hasNext();) compression << it.next().captured(2);
            QCOMPARE(compression, QStringList({gets, gets}));
            QCOMPARE(ReadFile(local.path() + "/back.txt"), ReadFile(local.path() + "/count.txt"));
        }
    }

    // Every refused login request counts towards the six a connection may make, also those
    // the SSH library cannot read or check: after the sixth the server closes the connection.
    void everyFailedLoginRequestCounts_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("signature that does not verify") << "bad-signature";
        QTest::newRow("password holding a NUL byte") << "nul-password";
        QTest::newRow("method not offered") << "keyboard-interactive";
    }
    void everyFailedLoginRequestCounts() {
        QFETCH(QString, kind);
        RunningServer s;
        QProcess probe;
        probe.start("/usr/bin/python3", {qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + "/tests/sftp_server/paramiko_probe.py",
                                         "failures", QString::number(s.Port()), kind});
        QVERIFY(SpinUntil([&] { return probe.state() == QProcess::NotRunning; }, 60000));
        const QString output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        QVERIFY2(output == "closed after 6", qPrintable(output + probe.readAllStandardError()));
        QVERIFY(s.WaitForEvent("disconnected 1"));
        QCOMPARE(s.EventsStartingWith("error"), QStringList{"error 1 Too many authentication failures"});
    }
};

TALLYFOX_TEST_MAIN(TestSftpServerAdmission)
#include "test_sftp_server_admission.moc"
