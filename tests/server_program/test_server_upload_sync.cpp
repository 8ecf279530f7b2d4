#include "tests/server_program/ServerFixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>

using namespace tests::server;

namespace {

// The process ids of the children of process pid.
QList<qint64> Children(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> children;
    if (!file.open(QIODevice::ReadOnly)) return children;
    for (const QByteArray& id : file.readAll().split(' ')) {
        if (!id.trimmed().isEmpty()) children << id.trimmed().toLongLong();
    }
    return children;
}

}  // namespace

// The order in which the real program makes an upload durable, as strace sees its calls (with
// the paths of their descriptors): the journal entry is made and its folder synced before the
// hidden file exists; at CLOSE the file is synced, renamed to its name and the folder synced,
// and only then does the entry go.
class TestServerUploadSync : public QObject {
    Q_OBJECT

private slots:
    void uploadIsOnDiskBeforeItsOk() {
        QVERIFY(MakeDemoStore());
        const int port = FreePort();
        const QString root = tests::Home().Path() + QStringLiteral("/root");
        QVERIFY(QDir().mkpath(root));
        WriteLoginSettings(port, root);
        QTemporaryDir local;
        QFile upload(local.path() + QStringLiteral("/count.txt"));
        QVERIFY(upload.open(QIODevice::WriteOnly) && upload.write("counted") == 7);
        upload.close();

        const QString trace = local.path() + QStringLiteral("/trace.txt");
        QProcess server;
        server.start(QStringLiteral("strace"),
                     {"-f", "-qq", "-y", "-e", "trace=symlinkat,fsync,fdatasync,openat,renameat,renameat2,unlinkat", "-o", trace,
                      qEnvironmentVariable("TALLYFOX_BIN_DIR") + QStringLiteral("/QVSFTPServer")});
        QVERIFY2(server.waitForStarted(5000), "strace does not start");
        QVERIFY(QTest::qWaitFor([&] { return Listening(port); }, 60000));
        const SftpRun run = RunSftp(port, kUser, kPassword, {"put " + upload.fileName() + " count.txt"});
        QCOMPARE(run.exitCode, 0);
        for (qint64 child : Children(server.processId())) ::kill(static_cast<pid_t>(child), SIGTERM);
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(QFile(root + "/count.txt").size(), 7);

        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList calls = QString::fromUtf8(file.readAll()).split(u'\n');
        const QRegularExpression made(QStringLiteral("symlinkat\\(\"/count.txt\", \\d+<([^>]*)>, \"(\\.sftp-upload-[0-9a-f]{16})\"\\)"));
        QString journal, hidden;
        for (const QString& call : calls) {
            if (const auto m = made.match(call); m.hasMatch()) {
                journal = m.captured(1);
                hidden = m.captured(2);
            }
        }
        QVERIFY2(!hidden.isEmpty(), qPrintable(calls.join(u'\n')));
        const QString realRoot = QRegularExpression::escape(QDir(root).canonicalPath());
        journal = QRegularExpression::escape(journal);
        // Each step, in order, as a pattern for its line.
        const QStringList steps{
            "symlinkat\\(\"/count.txt\", \\d+<" + journal + ">, \"" + hidden + "\"\\) = 0",
            "fsync\\(\\d+<" + journal + ">\\) = 0",
            "openat\\(\\d+<" + realRoot + ">, \"" + hidden + "\", [^)]*O_CREAT[^)]*\\) = \\d+",
            "fdatasync\\(\\d+<" + realRoot + "/" + hidden + ">\\) = 0",
            "renameat2?\\(\\d+<" + realRoot + ">, \"" + hidden + "\", \\d+<" + realRoot + ">, \"count.txt\"",
            "fsync\\(\\d+<" + realRoot + ">\\) = 0",
            "unlinkat\\(\\d+<" + journal + ">, \"" + hidden + "\", 0\\) = 0",
        };
        qsizetype at = 0;
        for (const QString& step : steps) {
            const QRegularExpression pattern(QStringLiteral("^\\d+\\s+") + step);
            while (at < calls.size() && !pattern.match(calls[at]).hasMatch()) ++at;
            QVERIFY2(at < calls.size(), qPrintable("not in its place: " + step + "\n" + calls.filter(hidden).join(u'\n')));
        }
    }
};

TALLYFOX_TEST_MAIN(TestServerUploadSync)
#include "test_server_upload_sync.moc"
