#include "tests/sftp_client/ClientCases.h"
#include "tests/sftp_client/OpenSshServer.h"
#include "tests/support/TestMain.h"

#include <QDir>

namespace {

// OpenSSH's sshd with internal-sftp: logins with the test's client key; the tests work in a
// folder given by its absolute path, since internal-sftp serves the whole file system.
class OpenSshPeer : public tests::SftpPeer {
public:
    bool Start(QString* skipReason) override {
        if (!m_server.Start()) {
            *skipReason = m_server.SkipReason();
            return false;
        }
        return m_folder.isValid();
    }
    void Configure(platform::sftp::TiphSFTP& client) override {
        client.SetSSHHost("127.0.0.1");
        client.SetSSHPort(m_server.Port());
        client.SetSSHUser(m_server.User());
        client.SetSSHAuthMode(platform::sftp::amPublicKey);
        client.SetSSHPrivateKeyFile(m_server.ClientKeyFile());
    }
    QString HostKeyFingerprint() const override { return m_server.HostKeyFingerprint(); }
    QString HostKeyAlgorithm() const override { return "ssh-ed25519"; }
    QString RemoteFolder() const override { return m_folder.path(); }
    QString DiskFolder() const override { return m_folder.path(); }

private:
    tests::OpenSshServer m_server;
    QTemporaryDir m_folder{QDir::tempPath() + "/sftp-openssh-XXXXXX"};
};

class TestSftpClientOpenSsh : public tests::ClientCases {
    Q_OBJECT
public:
    TestSftpClientOpenSsh() : ClientCases(std::make_unique<OpenSshPeer>()) {}
};

}  // namespace

TALLYFOX_TEST_MAIN(TestSftpClientOpenSsh)
#include "test_sftp_client_openssh.moc"
