#include "tests/sftp_client/ClientCases.h"
#include "tests/sftp_client/OpenSshServer.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/TestMain.h"

namespace {

// This project's SFTP server component, in the same process; its events are delivered while
// the client's calls keep the event loop turning.
class OurServerPeer : public tests::SftpPeer {
public:
    bool Start(QString* skipReason) override {
        m_server = std::make_unique<tests::sftp::RunningServer>();
        // The fingerprint as OpenSSH sees it, worked out independently of the client.
        // The server needs the event loop turning while ssh-keyscan talks to it.
        QProcess keyscan;
        keyscan.start("ssh-keyscan", {"-t", "ed25519", "-p", QString::number(m_server->Port()), "127.0.0.1"});
        tests::sftp::SpinUntil([&] { return keyscan.state() == QProcess::NotRunning; }, 30000);
        QProcess keygen;
        keygen.start("ssh-keygen", {"-l", "-E", "sha256", "-f", "-"});
        keygen.write(keyscan.readAllStandardOutput());
        keygen.closeWriteChannel();
        keygen.waitForFinished();
        m_fingerprint = QString::fromLatin1(keygen.readAllStandardOutput()).section(u' ', 1, 1);
        if (!m_fingerprint.startsWith("SHA256:")) {
            *skipReason = "ssh-keyscan could not read the server's host key";
            return false;
        }
        return true;
    }
    void Configure(platform::sftp::TiphSFTP& client) override {
        client.SetSSHHost("127.0.0.1");
        client.SetSSHPort(m_server->Port());
        client.SetSSHUser(tests::sftp::RunningServer::kUser);
        client.SetSSHPassword(tests::sftp::RunningServer::kPassword);
        client.SetSSHAuthMode(platform::sftp::amPassword);
    }
    QString HostKeyFingerprint() const override { return m_fingerprint; }
    QString HostKeyAlgorithm() const override { return "ssh-ed25519"; }
    QString RemoteFolder() const override { return "/"; }
    QString DiskFolder() const override { return m_server->Root(); }

private:
    std::unique_ptr<tests::sftp::RunningServer> m_server;
    QString m_fingerprint;
};

class TestSftpClientOurServer : public tests::ClientCases {
    Q_OBJECT
public:
    TestSftpClientOurServer() : ClientCases(std::make_unique<OurServerPeer>()) {}
};

}  // namespace

TALLYFOX_TEST_MAIN(TestSftpClientOurServer)
#include "test_sftp_client_ourserver.moc"
