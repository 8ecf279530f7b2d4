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
    // folder: where the upload goes; moved: what a client renames that folder to while the
    // upload runs (the journal's entry follows it).
    void hiddenFileGoesAtTheNextStart_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("moved");
        QTest::newRow("into the root") << "" << "";
        QTest::newRow("folder renamed while it runs") << "Tallyfox" << "Moved";
    }
    void hiddenFileGoesAtTheNextStart() {
        QFETCH(QString, folder);
        QFETCH(QString, moved);
        QVERIFY(MakeDemoStore());
        const int port = FreePort();
        const QString root = tests::Home().Path() + QStringLiteral("/root");
        QDir(root).removeRecursively();
        QVERIFY(QDir().mkpath(root + "/" + folder));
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
        client.write(QStringLiteral("put count.txt %1/count.txt\n").arg(folder).toUtf8());
        client.closeWriteChannel();
        const QString into = root + "/" + folder;
        QTRY_VERIFY_WITH_TIMEOUT(
            HiddenUploads(into).size() == 1 && QFileInfo(into + "/" + HiddenUploads(into)[0]).size() > 0, 30000);
        QCOMPARE(JournalEntries(), HiddenUploads(into));
        QString hidden = into + QStringLiteral("/") + HiddenUploads(into)[0];
        if (!moved.isEmpty()) {
            QCOMPARE(RunSftp(port, kUser, kPassword, {"rename " + folder + " " + moved}).exitCode, 0);
            hidden = root + "/" + moved + "/" + HiddenUploads(root + "/" + moved).value(0);
        }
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
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 moved.isEmpty() ? QStringList() : QStringList{moved});
        if (!moved.isEmpty())
            QCOMPARE(QDir(root + "/" + moved).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(JournalEntries(), QStringList());
        m_server.terminate();
        QVERIFY(m_server.waitForFinished(10000));
    }
};

TALLYFOX_TEST_MAIN(TestServerKilledUpload)
#include "test_server_killed_upload.moc"
