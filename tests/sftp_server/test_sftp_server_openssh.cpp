#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>

using namespace tests::sftp;

// OpenSSH's sftp client against the server: commands, events, and escapes from the root.
class TestSftpServerOpenSsh : public QObject {
    Q_OBJECT
private slots:
    void commandsWork() {
        RunningServer s;
        QTemporaryDir local;
        WriteFile(local.path() + "/up.txt", "counted 12\r\n");
        WriteFile(s.Root() + "/down.txt", QByteArray(300000, 'x'));
        QDir(s.Root()).mkpath("old");
        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword,
                                    {"mkdir Tallyfox", "put up.txt Tallyfox/up.txt", "get down.txt", "ls -1 Tallyfox",
                                     "rename Tallyfox/up.txt Tallyfox/moved.txt", "rmdir old", "rm down.txt",
                                     "ls -1"},
                                    local.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors + s.events.join("\n")));
        QCOMPARE(ReadFile(s.Root() + "/Tallyfox/moved.txt"), QByteArray("counted 12\r\n"));
        QCOMPARE(ReadFile(local.path() + "/down.txt"), QByteArray(300000, 'x'));
        QVERIFY(!QFileInfo::exists(s.Root() + "/down.txt"));
        QVERIFY(!QFileInfo::exists(s.Root() + "/old"));
        QVERIFY(run.output.contains("Tallyfox/up.txt"));
        QCOMPARE(QDir(s.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Tallyfox"});
    }
};

TALLYFOX_TEST_MAIN(TestSftpServerOpenSsh)
#include "test_sftp_server_openssh.moc"
