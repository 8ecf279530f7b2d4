/*
 * Runs a set of third-party SFTP clients against the server program, one data row per client, each
 * as a list of external process steps run in a fresh temporary folder. One server is started for
 * all rows, on a free port, with the tests' login and an empty root. Each row writes a 4 MB up.bin
 * and runs its client's steps in order. It then requires that every step exited with 0 and printed
 * nothing unusual on its error stream, that down.bin equals the upload, and that the root is empty
 * again.
 */
#include "tests/server_program/ServerFixture.h"

#include <QProcess>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>

using namespace tests::server;

namespace {


// One external command of a client's run; a client's steps share the row's folder, so a later step
// can read what an earlier one wrote, as psftp reads batch.txt.
struct Step {
    QString program;
    QStringList arguments;
    QByteArray input;  // written to the program's standard input, which is then closed
};

// exitCode stays -1 when the program does not start or does not end normally, so the check for 0
// fails in both cases; errors then holds the start error or the standard error.
struct Result {
    int exitCode = -1;
    QString errors;
};

// Waits up to 10 s for the start and 120 s for the end; a step still running then is killed and
// given 5 s more, and its crash exit status leaves exitCode at -1. Only standard error is kept.
Result RunStep(const Step& step, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(step.program, step.arguments);
    Result result;
    if (!process.waitForStarted(10000)) {
        result.errors = step.program + QStringLiteral(" does not start: ") + process.errorString();
        return result;
    }
    process.write(step.input);
    // Closing standard input ends the batch that sftp reads from "-" and gives sshfs its single
    // password line.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) process.kill();
    process.waitForFinished(5000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// What a client printed on its error stream that is not one of its usual notes.
QString ErrorText(const QString& errors) {
    // The empty alternative counts blank lines, including the one after a final newline, as usual;
    // lines are trimmed only for the match and are returned as they came.
    static const QRegularExpression usual(QStringLiteral(
        "^(Warning: Permanently added .*|Using username .*|Remote working directory is .*|)$"));
    QStringList unusual;
    for (const QString& line : errors.split(u'\n')) {
        if (!usual.match(line.trimmed()).hasMatch()) unusual << line;
    }
    return unusual.join(u'\n');
}

// The steps with which one client logs in, lists, uploads up.bin (4 MB) as a file named after the
// client, downloads it to down.bin, renames it, removes it and ends its session, all in the
// folder of the run.
using Client = std::function<QList<Step>(int port, const QString& folder)>;

// pause goes between the download and the rename, so a session can sit idle with a file still on
// the server; LogLevel=INFO lets sftp print the notes that ErrorText then filters out.
QList<Step> OpenSsh(int port, const QStringList& extraOptions, const QStringList& pause) {
    const QStringList batch = QStringList{"ls", "put up.bin openssh.bin", "get openssh.bin down.bin"} + pause +
                              QStringList{"rename openssh.bin openssh-renamed.bin", "rm openssh-renamed.bin"};
    return {{"sshpass",
             QStringList{"-p", kPassword, "sftp", "-F", "/dev/null"} + extraOptions +
                 QStringList{"-o", "BatchMode=no", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                             "-o", "PubkeyAuthentication=no", "-o", "LogLevel=INFO", "-P", QString::number(port), "-b", "-",
                             kUser + "@127.0.0.1"},
             batch.join(u'\n').toUtf8() + '\n'}};
}

// PuTTY checks the host key without asking only against a fingerprint it is given.
QString HostKeyFingerprint(int port) {
    QProcess scan;
    // Keeps the second field of ssh-keygen -l, the fingerprint of the server's RSA key; a failed
    // scan yields an empty string, which reaches psftp as its -hostkey.
    scan.start("bash", {"-c", QString("ssh-keyscan -t rsa -p %1 127.0.0.1 2>/dev/null | ssh-keygen -lf - | cut -d' ' -f2").arg(port)});
    scan.waitForFinished(30000);
    return QString::fromLatin1(scan.readAllStandardOutput()).trimmed();
}

QString Obscured(const QString& password) {
    QProcess obscure;
    // rclone takes the pass of a connection-string remote only in obscured form, so the password
    // is passed through rclone obscure first.
    obscure.start("rclone", {"obscure", password});
    obscure.waitForFinished(30000);
    return QString::fromLatin1(obscure.readAllStandardOutput()).trimmed();
}

const QMap<QString, Client>& Clients() {
    // Built on the first call; the data function walks the keys in QMap's sorted order, and each
    // lambda runs only when its row does, which is when HostKeyFingerprint and Obscured start
    // their processes.
    static const QMap<QString, Client> clients{
        {"OpenSSH sftp", [](int port, const QString&) { return OpenSsh(port, {}, {}); }},
        // Keepalives every second over an idle pause: each must be answered.
        {"OpenSSH sftp, keepalives while idle",
         [](int port, const QString&) {
             // With a count of 2, two unanswered keepalives end the session; the local "!sleep 5"
             // holds it idle for about five of them.
             return OpenSsh(port, {"-o", "ServerAliveInterval=1", "-o", "ServerAliveCountMax=2"}, {"!sleep 5"});
         }},
        {"paramiko",
         [](int port, const QString&) {
             const QString script = qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + "/tests/server_program/clients/paramiko_client.py";
             // The script does the whole login, transfer, rename and removal in one process, given
             // the port, the login and the two local file names.
             return QList<Step>{{"/usr/bin/python3", {script, QString::number(port), kUser, kPassword, "up.bin", "down.bin"}, {}}};
         }},
        {"PuTTY psftp",
         [](int port, const QString&) {
             const QByteArray batch = "ls\nput up.bin psftp.bin\nget psftp.bin down.bin\nmv psftp.bin psftp-renamed.bin\n"
                                      "rm psftp-renamed.bin\nquit\n";
             // psftp's -b reads a file, so a first step writes batch.txt through cat; -batch makes
             // psftp fail on any prompt instead of waiting.
             return QList<Step>{{"bash", {"-c", "cat > batch.txt"}, batch},
                                {"psftp", {"-P", QString::number(port), "-l", kUser, "-pw", kPassword, "-batch", "-hostkey",
                                           HostKeyFingerprint(port), "-b", "batch.txt", "127.0.0.1"}, {}}};
         }},
        {"curl (libssh2)",
         [](int port, const QString&) {
             const QString url = QString("sftp://127.0.0.1:%1/").arg(port);
             const QStringList login{"-sS", "--insecure", "-u", kUser + ":" + kPassword};
             // Each curl call is its own connection; the URL ending in a slash lists the root, and
             // the -Q commands name absolute paths from the server root.
             return QList<Step>{{"curl", login + QStringList{url}, {}},
                                {"curl", login + QStringList{"-T", "up.bin", url + "curl.bin"}, {}},
                                {"curl", login + QStringList{"-o", "down.bin", url + "curl.bin"}, {}},
                                {"curl", login + QStringList{"-Q", "rename /curl.bin /curl-renamed.bin", "-Q", "rm /curl-renamed.bin", url}, {}}};
         }},
        // rclone also opens a second channel to ask which shell the server runs.
        {"rclone",
         [](int port, const QString&) {
             const QString remote = QString(":sftp,host=127.0.0.1,port=%1,user=%2,pass=%3:").arg(port).arg(kUser, Obscured(kPassword));
             // An empty config and single retries make a failure surface as a nonzero exit instead
             // of repeated attempts.
             const QStringList rclone{"--config", "/dev/null", "--retries", "1", "--low-level-retries", "1"};
             return QList<Step>{{"rclone", rclone + QStringList{"lsf", remote}, {}},
                                {"rclone", rclone + QStringList{"copyto", "up.bin", remote + "rclone.bin"}, {}},
                                {"rclone", rclone + QStringList{"copyto", remote + "rclone.bin", "down.bin"}, {}},
                                {"rclone", rclone + QStringList{"moveto", remote + "rclone.bin", remote + "rclone-renamed.bin"}, {}},
                                {"rclone", rclone + QStringList{"deletefile", remote + "rclone-renamed.bin"}, {}}};
         }},
        // sshfs mounts the root as a drive (FUSE); cp, mv, rm, mkdir and rmdir go through the
        // kernel, which asks for a new file's attributes right after creating it.
        {"sshfs",
         [](int port, const QString&) {
             const QString options = QString("-p %1 -F /dev/null -o password_stdin,StrictHostKeyChecking=no,"
                                             "UserKnownHostsFile=/dev/null,PubkeyAuthentication=no").arg(port);
             const QString work = "cp up.bin mnt/sshfs.bin && cp mnt/sshfs.bin down.bin && mv mnt/sshfs.bin mnt/sshfs-renamed.bin"
                                  " && rm mnt/sshfs-renamed.bin && mkdir mnt/folder && cp up.bin mnt/folder/ && rm mnt/folder/up.bin"
                                  " && rmdir mnt/folder && ls -a mnt";
             // A failed mkdir or mount ends the script with 1; otherwise the work's status is kept
             // in rc, the mount is undone in any case, and a failed unmount also fails the step.
             const QString script = QString("mkdir mnt && sshfs %1 %2@127.0.0.1:/ mnt || exit 1\n"
                                            "%3\nrc=$?\nfusermount3 -u mnt || rc=1\nexit $rc\n").arg(options, kUser, work);
             return QList<Step>{{"bash", {"-c", script}, kPassword.toUtf8() + '\n'}};
         }},
        {"JSch",
         [](int port, const QString& folder) {
             const QString source = qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + "/tests/server_program/clients/JschClient.java";
             // The folder is on the class path because javac writes the compiled JschClient there
             // with -d.
             const QString classPath = "/usr/share/java/jsch.jar:" + folder;
             return QList<Step>{{"javac", {"-d", folder, "-cp", classPath, source}, {}},
                                {"java", {"-cp", classPath, "JschClient", QString::number(port), kUser, kPassword, "up.bin", "down.bin"}, {}}};
         }},
    };
    return clients;
}

}  // namespace

// SFTP clients this project did not write, against the server program: each logs in with the
// stored pair, lists, uploads, downloads, renames, removes and ends its session cleanly.
class TestServerClients : public QObject {
    Q_OBJECT

    QProcess m_server;
    int m_port = 0;
    QString m_root;

private slots:
    // One server serves every row, so each row must leave the root as empty as it starts here.
    void initTestCase() {
        QVERIFY(MakeDemoStore());
        m_port = FreePort();
        m_root = tests::Home().Path() + "/root";
        QVERIFY(QDir().mkpath(m_root));
        WriteLoginSettings(m_port, m_root);
        QVERIFY(StartServerProgram(m_server, m_port));
    }

    void cleanupTestCase() {
        // terminate asks the server to end; the wait gives it up to 10 s.
        m_server.terminate();
        m_server.waitForFinished(10000);
    }

    void clientDoesTheWorkAndEndsCleanly_data() {
        QTest::addColumn<QString>("client");
        for (const QString& name : Clients().keys()) QTest::newRow(qPrintable(name)) << name;
    }
    void clientDoesTheWorkAndEndsCleanly() {
        QFETCH(QString, client);
        if (client == "sshfs" && !QFileInfo::exists("/dev/fuse")) {
            // A container without FUSE; CI has it, and must run the row.
            if (qEnvironmentVariable("TALLYFOX_CI") == "1") QFAIL("/dev/fuse is missing");
            QSKIP("sshfs needs FUSE (/dev/fuse), which this machine lacks");
        }
        QTemporaryDir folder;
        // Each byte is bits 3 and up of i * 7919; for i = 1 that is 7919 >> 3 = 989, stored as 989
        // mod 256 = 221. Since 7919 is odd, the pattern repeats only every 2048 bytes.
        QByteArray upload(4 * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < upload.size(); ++i) upload[i] = char((quint32(i) * 7919u) >> 3);
        QFile up(folder.path() + "/up.bin");
        QVERIFY(up.open(QIODevice::WriteOnly) && up.write(upload) == upload.size());
        up.close();
        // Steps are built only now, with the server listening, since some builders contact it; a
        // missing program fails the row rather than skipping it.
        for (const Step& step : Clients()[client](m_port, folder.path())) {
            if (QStandardPaths::findExecutable(step.program).isEmpty()) QFAIL(qPrintable(step.program + " is not installed"));
            const Result result = RunStep(step, folder.path());
            QVERIFY2(result.exitCode == 0, qPrintable(QString("%1 %2: exit %3\n%4").arg(step.program, step.arguments.join(' ')).arg(result.exitCode).arg(result.errors)));
            QVERIFY2(ErrorText(result.errors).isEmpty(), qPrintable(step.program + ": " + result.errors));
        }
        QFile down(folder.path() + "/down.bin");
        QVERIFY(down.open(QIODevice::ReadOnly));
        // down.bin is the only file compared; it is whatever the client downloaded back under that
        // name.
        QVERIFY(down.readAll() == upload);
        // Hidden entries count too, so a leftover hidden file fails the row as well as a visible
        // one.
        QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

TALLYFOX_TEST_MAIN(TestServerClients)
#include "test_server_clients.moc"
