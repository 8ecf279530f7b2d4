#include "tests/server_program/ServerFixture.h"

#include <QTemporaryDir>

using namespace tests::server;

namespace {

QStringList HiddenUploads(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".sftp-upload-*")}, QDir::Files | QDir::Hidden);
}

// The program's record of its uploads in flight, in its data folder.
QStringList JournalEntries() {
    return QDir(DataFolder() + QStringLiteral("/UploadJournal"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

}  // namespace

// The real program killed in the middle of an upload leaves the upload's hidden file; its next
// start removes it.
class TestServerKilledUpload : public QObject {
    Q_OBJECT

    QProcess m_server;

private slots:
    void hiddenFileGoesAtTheNextStart() {
        QVERIFY(MakeDemoStore());
        const int port = FreePort();
        const QString root = tests::Home().Path() + QStringLiteral("/root");
        QVERIFY(QDir().mkpath(root));
        WriteLoginSettings(port, root);
        QTemporaryDir local;
        QFile upload(local.path() + QStringLiteral("/count.txt"));
        QVERIFY(upload.open(QIODevice::WriteOnly));
        upload.write(QByteArray(2 * 1024 * 1024, 'c'));
        upload.close();
        QVERIFY(StartServerProgram(m_server, port));

        // An upload slowed to 256 kbit/s, caught while it runs.
        QProcess client;
        client.setWorkingDirectory(local.path());
        client.start(QStringLiteral("sshpass"),
                     {"-p", kPassword, "sftp", "-F", "/dev/null", "-o", "BatchMode=no", "-o", "StrictHostKeyChecking=no",
                      "-o", "UserKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-o", "LogLevel=ERROR",
                      "-l", "256", "-P", QString::number(port), "-b", "-", kUser + QStringLiteral("@127.0.0.1")});
        client.write("put count.txt\n");
        client.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(
            HiddenUploads(root).size() == 1 && QFileInfo(root + "/" + HiddenUploads(root)[0]).size() > 0, 30000);
        const QString hidden = root + QStringLiteral("/") + HiddenUploads(root)[0];
        QCOMPARE(JournalEntries(), HiddenUploads(root));
        m_server.kill();
        QVERIFY(m_server.waitForFinished(10000));
        client.kill();
        client.waitForFinished(10000);
        QVERIFY(QFileInfo::exists(hidden));

        QVERIFY(StartServerProgram(m_server, port));
        // A login is taken in once the server has swept.
        const SftpRun run = RunSftp(port, kUser, kPassword, {QStringLiteral("ls")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(hidden));
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(JournalEntries(), QStringList());
        m_server.terminate();
        QVERIFY(m_server.waitForFinished(10000));
    }
};

TALLYFOX_TEST_MAIN(TestServerKilledUpload)
#include "test_server_killed_upload.moc"
