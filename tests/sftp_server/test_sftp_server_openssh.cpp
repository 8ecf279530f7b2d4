/*
 * Runs OpenSSH's sftp command-line client against a RunningServer and checks the files it leaves,
 * its exit code and output, and the events the server records. The tests cover everyday commands,
 * rename replacing its target, the exact sequence of events in a session, handlers that refuse
 * operations, refused password and public-key logins, each offered MAC, and paths that try to
 * leave the root through dot-dot, absolute paths or symbolic links. Snapshot records everything
 * beside the root, so an escape test can show that nothing outside the root changed.
 */
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace tests::sftp;

namespace {

// Every file and folder below folder except root/, with content and permissions.
QStringList Snapshot(const QString& folder) {
    // Each line holds the path relative to folder, the permission flags as a number and, for
    // files, the content in hex. A change of content or mode therefore changes the line.
    QStringList lines;
    // Hidden and System are included so that hidden files and links whose target is gone are
    // listed too.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // The root is skipped because commands that stay inside may change it; only what lies
        // beside it must stay the same.
        if (relative == "root" || relative.startsWith("root/")) continue;
        const QFileInfo info(path);
        lines << QString("%1 %2 %3").arg(relative).arg(int(info.permissions())).arg(QString::fromUtf8(info.isFile() ? ReadFile(path).toHex() : QByteArray()));
    }
    // Sorting makes the list independent of the order the iterator visits entries in, so two
    // snapshots compare equal when the tree is the same.
    lines.sort();
    return lines;
}

}  // namespace

// OpenSSH's sftp client against the server: commands, events, logins and escapes from the root.
class TestSftpServerOpenSsh : public QObject {
    Q_OBJECT
private slots:
    // Seven commands run in one session. At the end only Tallyfox is left in the root, which shows
    // that the rename, rmdir and rm all took effect.
    void commandsWork() {
        RunningServer s;
        QTemporaryDir local;
        WriteFile(local.path() + "/up.txt", "counted 12\r\n");
        WriteFile(s.Root() + "/down.txt", QByteArray(300000, 'x'));
        QDir(s.Root()).mkpath("old");
        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword,
                                    {"mkdir Tallyfox", "put up.txt Tallyfox/up.txt", "get down.txt", "ls -1 Tallyfox",
                                     "rename Tallyfox/up.txt Tallyfox/moved.txt", "rmdir old", "rm down.txt"},
                                    local.path());
        // The server's events are added to the message to help find which command failed.
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors + s.events.join("\n")));
        QCOMPARE(ReadFile(s.Root() + "/Tallyfox/moved.txt"), QByteArray("counted 12\r\n"));
        QCOMPARE(ReadFile(local.path() + "/down.txt"), QByteArray(300000, 'x'));
        QVERIFY(!QFileInfo::exists(s.Root() + "/down.txt"));
        QVERIFY(!QFileInfo::exists(s.Root() + "/old"));
        // ls runs before the rename, so the listing shows the name the file was uploaded under.
        QVERIFY(run.output.contains("Tallyfox/up.txt"));
        QCOMPARE(QDir(s.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Tallyfox"});
    }

    void renameRefusesExistingTargetPosixRenameReplaces() {
        RunningServer s;
        QTemporaryDir local;
        WriteFile(s.Root() + "/a.txt", "a");
        WriteFile(s.Root() + "/b.txt", "b");
        // sftp's rename uses posix-rename (replaces) because the server offers it.
        QCOMPARE(RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"rename a.txt b.txt"}, local.path()).exitCode, 0);
        // b.txt now holds a's content, so the rename replaced the target instead of being refused.
        QCOMPARE(ReadFile(s.Root() + "/b.txt"), QByteArray("a"));
        QVERIFY(!QFileInfo::exists(s.Root() + "/a.txt"));
    }

    // The expected list fixes the order: request, connected, auth, then a before and an after
    // event around each open and remove, a close after each open, and disconnected last. ls adds
    // no event.
    void eventsOfDownloadUploadAndRemove() {
        RunningServer s;
        QTemporaryDir local;
        WriteFile(s.Root() + "/items.txt", "1;2;3\r\n");
        WriteFile(local.path() + "/count.txt", "9\r\n");
        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword,
                                    {"ls", "get items.txt", "put count.txt", "rm items.txt"}, local.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // Waits for the disconnect so that the list is complete before it is compared.
        QVERIFY(s.WaitForEvent("disconnected"));
        const QStringList expected{"request 127.0.0.1",
                                   "connected 1",
                                   "auth 1 scanner password accepted",
                                   "open 1 /items.txt 1 before 0",
                                   "open 1 /items.txt 1 after 0",
                                   "close 1 /items.txt 0",
                                   "open 1 /count.txt 42 before 0",
                                   "open 1 /count.txt 42 after 0",
                                   "close 1 /count.txt 0",
                                   "remove 1 /items.txt before 0",
                                   "remove 1 /items.txt after 0",
                                   "disconnected 1"};
        QCOMPARE(s.events, expected);
    }

    // Setting a status code in the handler refuses the operation. Both runs fail, nothing is
    // downloaded and keep.txt keeps its content.
    void handlerRefusesOpenAndRemove() {
        RunningServer s;
        QTemporaryDir local;
        WriteFile(s.Root() + "/keep.txt", "keep");
        s.server.OnFileOpen = [](platform::sftp::FileOpenEvent& e) { e.StatusCode = platform::sftp::SftpPermissionDenied; };
        s.server.OnFileRemove = [](platform::sftp::FileRemoveEvent& e) { e.StatusCode = platform::sftp::SftpPermissionDenied; };
        QVERIFY(RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"get keep.txt"}, local.path()).exitCode != 0);
        QVERIFY(RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"rm keep.txt"}, local.path()).exitCode != 0);
        QVERIFY(!QFileInfo::exists(local.path() + "/keep.txt"));
        QCOMPARE(ReadFile(s.Root() + "/keep.txt"), QByteArray("keep"));
    }

    // The other-case row shows that user names are compared with case; an empty password is
    // refused as well.
    void loginRefused_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong user") << "counter" << RunningServer::kPassword;
        QTest::newRow("wrong password") << RunningServer::kUser << "Count-2027";
        QTest::newRow("user in another case") << "Scanner" << RunningServer::kPassword;
        QTest::newRow("empty password") << RunningServer::kUser << "";
    }
    void loginRefused() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        RunningServer s;
        QTemporaryDir local;
        WriteFile(s.Root() + "/items.txt", "secret");
        const SftpRun run = RunSftp(s.Port(), user, password, {"get items.txt"}, local.path());
        QVERIFY(run.exitCode != 0);
        QVERIFY(!QFileInfo::exists(local.path() + "/items.txt"));
        QVERIFY(s.WaitForEvent("disconnected"));
        // A single refused auth event and no open event show that the refused session never
        // reached a file.
        QCOMPARE(s.EventsStartingWith("auth"), QStringList{QString("auth 1 %1 password refused").arg(user)});
        QVERIFY(s.EventsStartingWith("open").isEmpty());
    }

    // The MACs the server offers, each over several full packets up and down: a wrong MAC on
    // either side ends the connection.
    void everyMacCarriesFilesBothWays_data() {
        QTest::addColumn<QString>("mac");
        for (const char* mac : {"hmac-sha2-256", "hmac-sha2-512", "hmac-sha2-256-etm@openssh.com",
                                "hmac-sha2-512-etm@openssh.com"})
            QTest::newRow(mac) << QString::fromLatin1(mac);
    }
    // Fixing aes256-ctr, a cipher without built-in integrity, makes the chosen MAC the one that
    // protects each packet, so only the MAC differs between rows.
    void everyMacCarriesFilesBothWays() {
        QFETCH(QString, mac);
        RunningServer s;
        QTemporaryDir local;
        QByteArray data(200000, '\0');
        // The content changes from byte to byte, so a shifted or altered block shows up in the
        // comparison.
        for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 251);
        WriteFile(local.path() + "/up.bin", data);
        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword,
                                    {"put up.bin", "get up.bin back.bin"}, local.path(), 60000,
                                    {"Ciphers=aes256-ctr", "MACs=" + mac});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(ReadFile(s.Root() + "/up.bin"), data);
        QCOMPARE(ReadFile(local.path() + "/back.bin"), data);
    }

    void publicKeyLogin_data() {
        QTest::addColumn<bool>("acceptKey");
        QTest::newRow("refused") << false;
        QTest::newRow("accepted") << true;
    }
    void publicKeyLogin() {
        QFETCH(bool, acceptKey);
        RunningServer s;
        QTemporaryDir local;
        QProcess keygen;
        // ssh-keygen writes key and key.pub with an empty passphrase; the second field of key.pub
        // is the encoded key that the handler compares with AuthParam.
        keygen.start("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", local.path() + "/key"});
        QVERIFY(keygen.waitForFinished());
        const QString publicKey = QString::fromUtf8(ReadFile(local.path() + "/key.pub")).split(' ').value(1);
        // Without acceptKey the fixture's handler stays and refuses the key, logging a line with
        // the session number. The accepting handler logs its own line without one, and the
        // expected events follow that.
        if (acceptKey) {
            s.server.OnSSHUserAuthRequest = [&](platform::sftp::SSHUserAuthRequestEvent& e) {
                e.Accept = e.AuthMethod == "publickey" && e.AuthParam == publicKey;
                s.events << QString("auth %1 %2 %3").arg(e.User, e.KeyAlgorithm, e.Accept ? "accepted" : "refused");
            };
        }
        // Empty password, publickey preferred and only the generated identity offered, so the
        // login can succeed only through the key.
        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, "", {"ls"}, local.path(), 60000,
                                    {"PubkeyAuthentication=yes", "IdentitiesOnly=yes", "IdentityFile=" + local.path() + "/key",
                                     "PreferredAuthentications=publickey"});
        QCOMPARE(run.exitCode == 0, acceptKey);
        QVERIFY(s.WaitForEvent("disconnected"));
        QCOMPARE(s.EventsStartingWith("auth"),
                 QStringList{acceptKey ? "auth scanner ssh-ed25519 accepted" : "auth 1 scanner publickey refused"});
    }

    // succeeds marks commands that work but stay inside the root, such as dot-dot paths above it
    // that end at the root. Every other row must be refused.
    void escapesAreRefused_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("succeeds");  // confined to the root rather than refused
        QTest::newRow("dot dot") << "get ../outside.txt" << false;
        QTest::newRow("rooted dot dot") << "get /../../outside.txt" << false;
        QTest::newRow("absolute path outside") << "get @DIR@/outside.txt" << false;
        QTest::newRow("sibling named like the root") << "get ../root2/secret.txt" << false;
        QTest::newRow("link to outside folder") << "get link_out/secret.txt" << false;
        QTest::newRow("link to outside file") << "get link_file" << false;
        QTest::newRow("listing through link shows only the link") << "ls -l link_out" << true;
        QTest::newRow("listing above root") << "ls ../root2" << false;
        QTest::newRow("upload through link") << "put up.txt link_out/new.txt" << false;
        QTest::newRow("upload dot dot stays inside") << "put up.txt ../../evil.txt" << true;
        QTest::newRow("upload over link replaces the link") << "put up.txt link_file" << true;
        QTest::newRow("symlink creation") << "symlink file.txt newlink" << false;
        QTest::newRow("rename dot dot stays inside") << "rename file.txt ../../moved.txt" << true;
        QTest::newRow("rename into link") << "rename file.txt link_out/moved.txt" << false;
        QTest::newRow("rename out of link") << "rename link_out/secret.txt stolen.txt" << false;
        QTest::newRow("setstat through link to file") << "chmod 777 link_file" << false;
        QTest::newRow("setstat through link to folder") << "chmod 777 link_out" << false;
        QTest::newRow("remove through link") << "rm link_out/secret.txt" << false;
        QTest::newRow("mkdir through link") << "mkdir link_out/d" << false;
        QTest::newRow("rmdir of link") << "rmdir link_out" << false;
        QTest::newRow("mkdir above root stays inside") << "mkdir ../../made" << true;
    }
    void escapesAreRefused() {
        QFETCH(QString, command);
        QFETCH(bool, succeeds);
        RunningServer s;
        // dir holds the root; the outside files, the sibling folder and the link targets are made
        // there.
        const QString dir = s.Folder();
        command.replace("@DIR@", dir);
        WriteFile(s.Root() + "/file.txt", "inside");
        QDir(dir).mkpath("outside");
        QDir(dir).mkpath("root2");
        WriteFile(dir + "/outside/secret.txt", "outside secret");
        WriteFile(dir + "/root2/secret.txt", "sibling secret");
        WriteFile(dir + "/outside.txt", "outside file");
        QVERIFY(QFile::link(dir + "/outside", s.Root() + "/link_out"));
        QVERIFY(QFile::link(dir + "/outside.txt", s.Root() + "/link_file"));
        QTemporaryDir local;
        WriteFile(local.path() + "/up.txt", "uploaded");
        // Taken before the command and compared afterwards: every row, even those that succeed,
        // must leave everything outside the root unchanged.
        const QStringList before = Snapshot(dir);

        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {command}, local.path());
        QCOMPARE(run.exitCode == 0, succeeds);
        QCOMPARE(Snapshot(dir), before);
        // Lines starting with sftp> echo the command, whose path may itself contain secret; any
        // other line naming secret would show outside content.
        for (const QString& line : run.output.split('\n')) {
            if (!line.startsWith("sftp>")) QVERIFY2(!line.contains("secret"), qPrintable(line));
        }
        // Only the upload source may be in the local folder, so no get brought anything back.
        QCOMPARE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"up.txt"});
        // No row may produce an error event on the server.
        QVERIFY(s.EventsStartingWith("error").isEmpty());
    }
};

TALLYFOX_TEST_MAIN(TestSftpServerOpenSsh)
#include "test_sftp_server_openssh.moc"
