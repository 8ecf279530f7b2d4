/*
 * Checks that SftpServer starts listening with host keys of each store type and subject form, that
 * OpenSSH's sftp can use the program's cipher and compression lists, and that a failed start or a
 * bad setting throws SftpServerError with a message and a code. Each test builds a fresh server
 * through Configure, then overrides single settings before calling SetListening(true). The RSA
 * store made once in initTestCase serves every test that does not vary the key.
 */
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/TestMain.h"

#include <QTcpServer>
#include <cerrno>

using namespace tests::sftp;
using platform::sftp::SftpServer;
using platform::sftp::SftpServerError;

namespace {

// Password of every store this file makes; listeningFailures swaps it for another value to get the
// wrong-password error.
const QString kPassword = QStringLiteral("quill-store");

// The cipher list the server program sets.
const QString kProgramCiphers = QStringLiteral(
    "aes256-ctr,aes192-ctr,aes128-ctr,aes256-cbc,aes192-cbc,aes128-cbc,3des-ctr,3des-cbc,blowfish-cbc,arcfour256,"
    "arcfour128,arcfour,cast128-cbc,aes256-gcm@openssh.com,aes128-gcm@openssh.com,chacha20-poly1305@openssh.com");

}  // namespace

// Starting to listen: host keys of every supported type, the cipher and compression lists,
// and clear messages when listening cannot start.
class TestSftpServerListening : public QObject {
    Q_OBJECT
    QTemporaryDir m_stores;
    // Path of the RSA store inside m_stores; both are members so that the store lives as long as
    // the test object, across all slots.
    QString m_rsaStore;

    // Gives a server the settings every test here needs; a test calls the setters again afterwards
    // to change one of them, and the later call is the one that counts.
    void Configure(SftpServer& server, const QString& store, const QString& root) {
        // Store type 99 is taken here, while refusedSettings shows that type 5 is refused.
        server.SetSSHCertStoreType(99);
        server.SetSSHCertStore(store);
        server.SetSSHCertStorePassword(kPassword);
        server.SetSSHCertSubject("QVSFTPServer");
        // Port 0 lets the system pick a free port, which LocalPort() reports once listening.
        server.SetLocalPort(0);
        server.SetRootDirectory(root);
        // Accepts only the fixture user with the fixture password, so RunSftp logs in only with
        // RunningServer's credentials.
        server.OnSSHUserAuthRequest = [](platform::sftp::SSHUserAuthRequestEvent& e) {
            e.Accept = e.User == RunningServer::kUser && e.AuthParam == RunningServer::kPassword;
        };
    }

private slots:
    // Runs once before the first slot, so the shared store is built a single time with the subject
    // QVSFTPServer.
    void initTestCase() { m_rsaStore = MakeStore(m_stores.path(), "rsa", "QVSFTPServer", kPassword); }

    // The last row gives a whole distinguished name instead of the bare name; listening must still
    // find the certificate the store made as QVSFTPServer.
    void hostKeyTypes_data() {
        QTest::addColumn<QString>("keyType");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("subject");
        QTest::newRow("rsa") << "rsa" << false << "QVSFTPServer";
        QTest::newRow("ecdsa") << "ec" << false << "QVSFTPServer";
        QTest::newRow("ed25519") << "ed25519" << false << "QVSFTPServer";
        QTest::newRow("rsa in a legacy store") << "rsa" << true << "QVSFTPServer";
        QTest::newRow("whole subject") << "ec" << false << "CN=QVSFTPServer,O=Quorvel";
    }
    // Each row makes its own store in a fresh folder that is also the root, then lists it with
    // OpenSSH's sftp; a non-zero exit code means the key could not be used, and run.errors says
    // why.
    void hostKeyTypes() {
        QFETCH(QString, keyType);
        QFETCH(bool, legacy);
        QFETCH(QString, subject);
        QTemporaryDir folder;
        const QString store = MakeStore(folder.path(), keyType, "QVSFTPServer", kPassword, legacy);
        SftpServer server;
        Configure(server, store, folder.path());
        // Replaces the subject Configure set, so the whole-subject row tests the lookup by the
        // full name.
        server.SetSSHCertSubject(subject);
        server.SetListening(true);
        QVERIFY(server.Listening());
        QVERIFY(server.LocalPort() > 0);
        const SftpRun run = RunSftp(server.LocalPort(), RunningServer::kUser, RunningServer::kPassword, {"ls"}, folder.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    }

    // One client option per row: four ciphers from kProgramCiphers in CTR, CBC, GCM and ChaCha20
    // modes, and compression on.
    void programCipherAndCompressionLists_data() {
        QTest::addColumn<QStringList>("clientOptions");
        QTest::newRow("aes256-ctr") << QStringList{"Ciphers=aes256-ctr"};
        QTest::newRow("aes128-cbc") << QStringList{"Ciphers=aes128-cbc"};
        QTest::newRow("aes256-gcm") << QStringList{"Ciphers=aes256-gcm@openssh.com"};
        QTest::newRow("chacha20-poly1305") << QStringList{"Ciphers=chacha20-poly1305@openssh.com"};
        QTest::newRow("zlib compression") << QStringList{"Compression=yes"};
    }
    // The downloaded 50000 bytes are compared in full, so a fault in the negotiated cipher or in
    // zlib shows up as a failed run or a different file.
    void programCipherAndCompressionLists() {
        QFETCH(QStringList, clientOptions);
        QTemporaryDir folder;
        WriteFile(folder.path() + "/items.txt", QByteArray(50000, 'z'));
        QTemporaryDir local;
        SftpServer server;
        Configure(server, m_rsaStore, folder.path());
        // Sets the login methods, compression and ciphers to the lists the program uses, so the
        // rows test those lists rather than the defaults.
        server.SetDefaultAuthMethods("password,publickey");
        server.SetSSHCompressionAlgorithms("none,zlib");
        server.SetSSHEncryptionAlgorithms(kProgramCiphers);
        server.SetListening(true);
        const SftpRun run = RunSftp(server.LocalPort(), RunningServer::kUser, RunningServer::kPassword,
                                    {"get items.txt"}, local.path(), 60000, clientOptions);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(ReadFile(local.path() + "/items.txt"), QByteArray(50000, 'z'));
    }

    // The @PORT@, @STORE@ and @ROOT@ placeholders are known only at run time and are filled in by
    // listeningFailures. The port and root rows expect errno values, the store rows expect
    // SftpServerError codes.
    void listeningFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::newRow("port in use") << "port" << "Cannot listen on port @PORT@: the port is already in use" << EADDRINUSE;
        QTest::newRow("store missing") << "store" << "Certificate store not found: @STORE@" << int(SftpServerError::CodeStoreMissing);
        QTest::newRow("wrong store password") << "password" << "Wrong password for the certificate store @STORE@"
                                              << int(SftpServerError::CodeStorePassword);
        QTest::newRow("wrong subject") << "subject" << "No certificate with the subject \"Other\" in the certificate store @STORE@"
                                       << int(SftpServerError::CodeNoCertificate);
        QTest::newRow("root missing") << "root" << "Root directory not found: @ROOT@" << ENOENT;
        QTest::newRow("journal folder cannot be made") << "journal"
                                                       << "Cannot use the upload journal folder @ROOT@/missing/uploads: "
                                                          "No such file or directory" << ENOENT;
    }
    // Each row breaks exactly one setting of an otherwise working configuration, so the message
    // must name that cause.
    void listeningFailures() {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(int, code);
        QTemporaryDir folder;
        // occupant holds a port in every row, but only the port row points the server at it.
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::Any, 0));
        SftpServer server;
        Configure(server, m_rsaStore, folder.path());
        // Store and root are set after the switch so that the store and root rows can replace
        // them; the other rows change their setting directly.
        QString store = m_rsaStore;
        QString root = folder.path();
        if (failure == "port") server.SetLocalPort(occupant.serverPort());
        if (failure == "store") store = folder.path() + "/QVSFTPServer.pfx";
        if (failure == "password") server.SetSSHCertStorePassword("quillet");
        if (failure == "subject") server.SetSSHCertSubject("Other");
        if (failure == "root") root = folder.path() + "/missing";
        // The journal folder lies below a folder that does not exist; the expected message shows
        // it is not made together with its parent.
        if (failure == "journal") server.SetUploadJournalFolder(folder.path() + "/missing/uploads");
        server.SetSSHCertStore(store);
        server.SetRootDirectory(root);
        // SetListening must throw; reaching QFAIL means listening started despite the fault.
        try {
            server.SetListening(true);
            QFAIL("listening started");
        } catch (const SftpServerError& e) {
            // For the root row, root already ends in /missing, so @ROOT@ gets the missing path.
            message.replace("@PORT@", QString::number(occupant.serverPort())).replace("@STORE@", store).replace("@ROOT@", root);
            QCOMPARE(e.Message(), message);
            QCOMPARE(e.Code(), code);
        }
        // A failed start must leave the server not listening.
        QVERIFY(!server.Listening());
    }

    // Each row gives one setter a value it must refuse as soon as it is set, before any listening:
    // a port above 65535, store type 5, login methods with none it knows, a refused cipher list,
    // an unknown compression, and paths that are not full.
    void refusedSettings_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("port above range") << "port";
        QTest::newRow("store type") << "storeType";
        QTest::newRow("no known login method") << "auth";
        QTest::newRow("no known cipher") << "ciphers";
        QTest::newRow("no known compression") << "compression";
        QTest::newRow("protected file without full path") << "protected";
        QTest::newRow("upload journal without full path") << "journal";
    }
    // A server with no configuration is enough because each setter checks its own value; the error
    // must carry the invalid-setting code and some message.
    void refusedSettings() {
        QFETCH(QString, setting);
        SftpServer server;
        try {
            if (setting == "port") server.SetLocalPort(65536);
            if (setting == "storeType") server.SetSSHCertStoreType(5);
            if (setting == "auth") server.SetDefaultAuthMethods("keyboard-interactive");
            if (setting == "ciphers") server.SetSSHEncryptionAlgorithms("arcfour,blowfish-cbc");
            if (setting == "compression") server.SetSSHCompressionAlgorithms("lz4");
            // The second entry is relative, so the whole list is refused even though the first
            // entry is a full path.
            if (setting == "protected") server.SetProtectedFiles({"/data/QVSFTPServer.pfx", "QVSFTPServer.ini"});
            if (setting == "journal") server.SetUploadJournalFolder("UploadJournal");
            QFAIL("setting taken");
        } catch (const SftpServerError& e) {
            QCOMPARE(e.Code(), int(SftpServerError::CodeInvalidSetting));
            QVERIFY(!e.Message().isEmpty());
        }
    }
};

TALLYFOX_TEST_MAIN(TestSftpServerListening)
#include "test_sftp_server_listening.moc"
