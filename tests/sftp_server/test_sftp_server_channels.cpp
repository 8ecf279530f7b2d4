#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/TestMain.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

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
