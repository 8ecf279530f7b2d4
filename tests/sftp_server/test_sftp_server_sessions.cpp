#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/ProcessResources.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>

using namespace tests::sftp;
using tests::OpenDescriptorCount;

namespace {

QStringList EntriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Opens path for upload and writes data; the open file, or null.
sftp_file StartUpload(LibsshClient& client, const char* path, const QByteArray& data) {
    if (!client.LogInAsTestUser()) return nullptr;
    sftp_session sftp = client.Sftp();
    sftp_file file = sftp ? sftp_open(sftp, path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : nullptr;
    if (file && sftp_write(file, data.constData(), data.size()) != data.size()) {
        sftp_close(file);
        return nullptr;
    }
    return file;
}

const QString kNoSpace = QStringLiteral("SFTP server: No space left on device");

}  // namespace

// Sessions: login attempts, uploads that break off or are still running, many clients at once.
class TestSftpServerSessions : public QObject {
    Q_OBJECT
private slots:
    void closedAfterSixFailedLogins() {
        RunningServer s;
        QList<int> results;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            if (!client.Connected()) return;
            for (int attempt = 0; attempt < 8; ++attempt) {
                const int rc = client.Login("scanner", "wrong");
                results << rc;
                if (rc == SSH_AUTH_ERROR) break;
            }
        });
        QCOMPARE(results, (QList<int>{SSH_AUTH_DENIED, SSH_AUTH_DENIED, SSH_AUTH_DENIED, SSH_AUTH_DENIED,
                                      SSH_AUTH_DENIED, SSH_AUTH_DENIED, SSH_AUTH_ERROR}));
        QVERIFY(s.WaitForEvent("disconnected"));
        QCOMPARE(s.EventsStartingWith("auth 1 scanner password refused").size(), 6);
    }

    // A user name or password holding a NUL byte, which a C string would cut short, is refused
    // with an answer, not silence. The client (paramiko's connection, the login requests written
    // by the script) sends the bytes as given. A pipelined client sends its "none" and "password"
    // requests in one TCP write, which the server reads together; it is tried ten times.
    void loginTextsAreComparedWhole_data() {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("pipelined");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the pair") << QByteArray("scanner") << QByteArray("Count-2026") << false << true;
        QTest::newRow("user name, NUL, more") << QByteArray("scanner\0x", 9) << QByteArray("Count-2026") << false << false;
        QTest::newRow("password, NUL, more") << QByteArray("scanner") << QByteArray("Count-2026\0x", 12) << false << false;
        QTest::newRow("password ending in NUL") << QByteArray("scanner") << QByteArray("Count-2026\0", 11) << false << false;
        QTest::newRow("the pair, pipelined") << QByteArray("scanner") << QByteArray("Count-2026") << true << true;
    }
    void loginTextsAreComparedWhole() {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(bool, pipelined);
        QFETCH(bool, accepted);
        RunningServer s;
        QStringList arguments{qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + "/tests/sftp_server/paramiko_login.py",
                              QString::number(s.Port()), user.toHex(), password.toHex()};
        if (pipelined) arguments << "pipelined";
        const int tries = pipelined ? 10 : 1;
        QStringList acceptedEvents;
        for (int connection = 1; connection <= tries; ++connection) {
            QProcess client;
            client.start("/usr/bin/python3", arguments);
            QVERIFY(SpinUntil([&] { return client.state() == QProcess::NotRunning; }, 60000));
            const QString output = QString::fromUtf8(client.readAllStandardOutput()).trimmed();
            QVERIFY2(output == (accepted ? "accepted" : "refused"), qPrintable(output + client.readAllStandardError()));
            QVERIFY(s.WaitForEvent("disconnected", connection));
            if (accepted) acceptedEvents << QStringLiteral("auth %1 scanner password accepted").arg(connection);
        }
        QCOMPARE(s.EventsStartingWith("auth"), acceptedEvents);
    }

    void uploadAppearsOnlyWhenClosed_data() {
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("closed") << false;
        QTest::newRow("client cut off") << true;
    }
    void uploadAppearsOnlyWhenClosed() {
        QFETCH(bool, cutOff);
        RunningServer s;
        QTemporaryDir local;
        const QByteArray part(100000, 'c');
        LibsshClient client(s.Port());
        sftp_file file = nullptr;
        RunBesideEventLoop([&] { file = StartUpload(client, "count.txt", part); });
        QVERIFY2(file, qPrintable(s.events.join("\n")));

        // While the upload runs: nothing under its name, and a listing does not show it; the
        // journal records its hidden file until it ends.
        QVERIFY(!QFileInfo::exists(s.Root() + "/count.txt"));
        QCOMPARE(EntriesOf(s.JournalFolder()).size(), 1);
        const SftpRun listing = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"ls -1a"}, local.path());
        QCOMPARE(listing.exitCode, 0);
        QVERIFY2(!listing.output.contains("count.txt") && !listing.output.contains(".sftp-upload"), qPrintable(listing.output));

        RunBesideEventLoop([&] {
            if (cutOff) {
                client.CutOff();
                sftp_close(file);  // fails on the dead connection, and frees the handle
            } else {
                sftp_write(file, part.constData(), part.size());
                sftp_close(file);
            }
        });
        // The server has ended the upload: at the CLOSE the client waited for, or once it
        // found the connection gone.
        QVERIFY(s.WaitForEvent(cutOff ? "disconnected 1" : "close 1"));
        QCOMPARE(EntriesOf(s.JournalFolder()), QStringList());
        if (cutOff) {
            QCOMPARE(EntriesOf(s.Root()), QStringList());
            QVERIFY(s.EventsStartingWith("close").isEmpty());
        } else {
            QCOMPARE(EntriesOf(s.Root()), QStringList{"count.txt"});
            QCOMPARE(ReadFile(s.Root() + "/count.txt"), part + part);
            QCOMPARE(s.EventsStartingWith("close 1"), QStringList{"close 1 /count.txt 0"});
        }
    }

    // While a connection uploads a file, it sees the file under its name (as sshfs and paramiko
    // expect after an OPEN), and another connection sees the older file or nothing until the
    // CLOSE. The client is paramiko, with two connections (upload_visibility.py).
    void uploadIsSeenByItsOwnConnection_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("older");  // an older count.txt ("old") is there
        QTest::addColumn<QStringList>("looks");
        const QString after = "after ls count.txt:8";
        QTest::newRow("stat") << "stat" << false << QStringList{"own /count.txt size 8", "other /count.txt missing", after};
        QTest::newRow("lstat over an older file")
            << "lstat" << true << QStringList{"own /count.txt size 8", "other /count.txt size 3", after};
        QTest::newRow("listing") << "listdir" << false << QStringList{"own ls count.txt:8", "other ls", after};
        QTest::newRow("listing over an older file")
            << "listdir" << true << QStringList{"own ls count.txt:8", "other ls count.txt:3", after};
        QTest::newRow("read over an older file")
            << "read" << true << QStringList{"own /count.txt reads new data", "other /count.txt reads old", after};
        QTest::newRow("chmod by path") << "chmod" << false << QStringList{"own mode 600", after, "after mode 600"};
        QTest::newRow("remove over an older file")
            << "remove" << true << QStringList{"own /count.txt missing", "other /count.txt missing", "after ls"};
        QTest::newRow("rename")
            << "rename" << false
            << QStringList{"own /renamed.txt size 8", "own /count.txt missing", "other /renamed.txt missing", "after ls renamed.txt:17"};
    }
    void uploadIsSeenByItsOwnConnection() {
        QFETCH(QString, action);
        QFETCH(bool, older);
        QFETCH(QStringList, looks);
        RunningServer s;
        if (older) WriteFile(s.Root() + "/count.txt", "old");
        QProcess client;
        client.start("/usr/bin/python3", {qEnvironmentVariable("TALLYFOX_SOURCE_DIR") + "/tests/sftp_server/upload_visibility.py",
                                          QString::number(s.Port()), RunningServer::kUser, RunningServer::kPassword, action});
        QVERIFY(SpinUntil([&] { return client.state() == QProcess::NotRunning; }, 60000));
        QStringList lines;
        for (const QString& line : QString::fromUtf8(client.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            lines << line.trimmed();
        QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());
        QCOMPARE(lines, looks);
        QVERIFY(s.WaitForEvent("disconnected", 2));
        QVERIFY(s.EventsStartingWith("close 1").contains("close 1 /count.txt 0"));
        QCOMPARE(EntriesOf(s.JournalFolder()), QStringList());
        QVERIFY(EntriesOf(s.Root()).filter(".sftp-upload").isEmpty());
    }

    // The root on a small disk: an upload that does not fit fails, the name keeps what it had
    // (or does not appear), no hidden file stays, and the close is still reported.
    void uploadThatFillsTheDisk_data() {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("uploadKb");
        QTest::newRow("fits, over an existing file") << true << 200;
        QTest::newRow("disk full, over an existing file") << true << 2048;
        QTest::newRow("disk full, new name") << false << 2048;
    }
    void uploadThatFillsTheDisk() {
        QFETCH(bool, existing);
        QFETCH(int, uploadKb);
        RunningServer s;
        SmallDisk disk(s.Root(), 1024);
        if (!disk.Mounted()) QSKIP("A small disk is a tmpfs mount, which needs root.");
        const QByteArray old(300 * 1024, 'o');
        if (existing) WriteFile(s.Root() + "/count.txt", old);
        QTemporaryDir local;
        const QByteArray upload(uploadKb * 1024, 'n');
        WriteFile(local.path() + "/count.txt", upload);
        const bool fits = uploadKb < 512;

        const SftpRun run = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"put count.txt"}, local.path());
        QVERIFY2((run.exitCode == 0) == fits, qPrintable(run.errors));
        QVERIFY(s.WaitForEvent("disconnected"));
        QCOMPARE(EntriesOf(s.Root()), existing || fits ? QStringList{"count.txt"} : QStringList());
        if (existing || fits) QCOMPARE(ReadFile(s.Root() + "/count.txt"), fits ? upload : old);
        QCOMPARE(s.EventsStartingWith("close"),
                 QStringList{QString("close 1 /count.txt %1").arg(fits ? platform::sftp::SftpOk : platform::sftp::SftpFailure)});
    }

    // Once a write has failed the upload stays failed, also when space comes free again: a
    // later write would leave a hole in the file. The close answers the reason.
    void failedUploadStaysFailed() {
        RunningServer s;
        SmallDisk disk(s.Root(), 512);
        if (!disk.Mounted()) QSKIP("A small disk is a tmpfs mount, which needs root.");
        WriteFile(s.Root() + "/filler.bin", QByteArray(256 * 1024, 'f'));
        const int descriptors = OpenDescriptorCount();
        QStringList errors;
        bool laterWriteFailed = false;
        bool closeFailed = false;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            const QByteArray chunk(64 * 1024, 'c');
            sftp_file file = StartUpload(client, "count.txt", chunk);
            if (!file) return;
            for (int i = 0; i < 16 && sftp_write(file, chunk.constData(), chunk.size()) == chunk.size(); ++i) {}
            errors << client.Error();
            QFile::remove(s.Root() + "/filler.bin");
            laterWriteFailed = sftp_write(file, chunk.constData(), chunk.size()) < 0;
            closeFailed = sftp_close(file) != SSH_OK;
            errors << client.Error();
        });
        QVERIFY(s.WaitForEvent("disconnected"));
        QCOMPARE(OpenDescriptorCount(), descriptors);
        QCOMPARE(errors, (QStringList{kNoSpace, kNoSpace}));
        QVERIFY(laterWriteFailed);
        QVERIFY(closeFailed);
        QCOMPARE(EntriesOf(s.Root()), QStringList());
        QCOMPARE(s.EventsStartingWith("close"), QStringList{QString("close 1 /count.txt %1").arg(platform::sftp::SftpFailure)});
    }

    // The hidden file of an upload that a killed run left is removed at the next start, found
    // through the journal: an upload still running stays, and so does a hidden file the journal
    // does not name, and what a symbolic link now put in the recorded place leads to. Nothing
    // else below the root is searched, however many folders it holds.
    void staleUploadsGoAtTheNextStart_data() {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<QString>("linked");  // what a link replaces after the run ended
        QTest::addColumn<int>("folders");
        QTest::addColumn<bool>("removed");
        QTest::newRow("run killed") << true << "" << 0 << true;
        QTest::newRow("upload still running") << false << "" << 0 << false;
        QTest::newRow("folder now a link") << true << "Tallyfox" << 0 << false;
        QTest::newRow("file now a link") << true << "Tallyfox/file" << 0 << false;
        QTest::newRow("run killed, among 20000 folders") << true << "" << 20000 << true;
    }
    void staleUploadsGoAtTheNextStart() {
        QFETCH(bool, killed);
        QFETCH(QString, linked);
        QFETCH(int, folders);
        QFETCH(bool, removed);
        RunningServer s(false);
        // Many folders go in and out of a tmpfs at once; a disk's own file system takes long
        // to remove them.
        std::optional<SmallDisk> disk;
        if (folders > 0 && !disk.emplace(s.Root(), 65536).Mounted()) QSKIP("A tmpfs mount needs root.");
        QDir root(s.Root());
        root.mkpath("Tallyfox");
        for (int i = 0; i < folders; ++i) root.mkdir(QString("f%1").arg(i));
        const QString unrecorded = s.Root() + "/Tallyfox/.sftp-upload-0123456789abcdef";
        WriteFile(unrecorded, "left");

        QProcess run;
        run.start(qEnvironmentVariable("TALLYFOX_BIN_DIR") + "/upload_in_flight",
                  {s.Root(), s.JournalFolder(), "/Tallyfox/count.txt"});
        QVERIFY(run.waitForReadyRead(10000));
        const QString name = QString::fromUtf8(run.readLine()).trimmed();
        const QString hidden = s.Root() + "/Tallyfox/" + name;
        if (killed) {
            run.kill();
            QVERIFY(run.waitForFinished(10000));
        }
        QTemporaryDir outside;
        if (linked == "Tallyfox") {
            QVERIFY(root.rename("Tallyfox", outside.path() + "/Tallyfox"));
            QVERIFY(QFile::link(outside.path() + "/Tallyfox", s.Root() + "/Tallyfox"));
        } else if (linked == "Tallyfox/file") {
            QVERIFY(QFile::rename(hidden, outside.path() + "/" + name));
            QVERIFY(QFile::link(outside.path() + "/" + name, hidden));
        }

        s.server.SetListening(true);
        // The listener takes clients in once it has swept.
        QTemporaryDir local;
        QCOMPARE(RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"pwd"}, local.path()).exitCode, 0);
        QCOMPARE(QFileInfo::exists(hidden), !removed);
        if (!removed) QCOMPARE(ReadFile(hidden), QByteArray("partial"));
        QCOMPARE(EntriesOf(s.JournalFolder()), killed ? QStringList() : QStringList{name});
        QCOMPARE(ReadFile(unrecorded), QByteArray("left"));
        run.kill();
        run.waitForFinished(10000);
    }

    // A journal that cannot record (its folder read-only): uploads are refused with the reason,
    // nothing is left, and the program hears of it once, not per upload.
    void unrecordedUploadIsRefused() {
        RunningServer s(false);
        QDir().mkpath(s.JournalFolder());
        const QByteArray journal = QFile::encodeName(s.JournalFolder());
        const bool mounted = ::geteuid() == 0;  // root writes through permissions: a read-only mount
        if (mounted) {
            QCOMPARE(QProcess::execute("mount", {"--bind", s.JournalFolder(), s.JournalFolder()}), 0);
            QCOMPARE(QProcess::execute("mount", {"-o", "remount,bind,ro", s.JournalFolder()}), 0);
        } else {
            QCOMPARE(::chmod(journal.constData(), 0500), 0);
        }
        s.server.SetListening(true);
        QTemporaryDir local;
        WriteFile(local.path() + "/count.txt", "counted");
        QString reason;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            if (!StartUpload(client, "count.txt", "counted")) reason = client.Error();
        });
        const SftpRun second = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"put count.txt"}, local.path());
        if (mounted) QProcess::execute("umount", {s.JournalFolder()});
        else ::chmod(journal.constData(), 0700);
        QCOMPARE(reason, QString("SFTP server: The server cannot record the upload"));
        QVERIFY2(second.exitCode != 0, qPrintable(second.errors));
        QCOMPARE(EntriesOf(s.Root()), QStringList());
        const QStringList errors = s.EventsStartingWith("error");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("upload journal cannot record") &&
                     errors[0].contains(mounted ? "Read-only file system" : "Permission denied"),
                 qPrintable(errors[0]));
    }

    // RMDIR of a folder that looks empty to clients but holds the file of an upload a killed run
    // left: the file goes with the folder, and its journal entry too. A running upload's file
    // and any other file keep the folder.
    void rmdirTakesLeftUploadFiles_data() {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<bool>("otherFile");
        QTest::addColumn<bool>("removed");
        QTest::newRow("left by a killed run") << true << false << true;
        QTest::newRow("upload still running") << false << false << false;
        QTest::newRow("left, beside another file") << true << true << false;
    }
    void rmdirTakesLeftUploadFiles() {
        QFETCH(bool, killed);
        QFETCH(bool, otherFile);
        QFETCH(bool, removed);
        RunningServer s;
        QDir(s.Root()).mkpath("left");
        if (otherFile) WriteFile(s.Root() + "/left/.hidden", "other");
        QProcess run;
        run.start(qEnvironmentVariable("TALLYFOX_BIN_DIR") + "/upload_in_flight", {s.Root(), s.JournalFolder(), "/left/count.txt"});
        QVERIFY(run.waitForReadyRead(10000));
        const QString name = QString::fromUtf8(run.readLine()).trimmed();
        if (killed) {
            run.kill();
            QVERIFY(run.waitForFinished(10000));
        }
        QTemporaryDir local;
        const SftpRun rmdir = RunSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword, {"rmdir left"}, local.path());
        QCOMPARE(rmdir.exitCode == 0, removed);
        QCOMPARE(QFileInfo::exists(s.Root() + "/left"), !removed);
        QCOMPARE(QFileInfo::exists(s.Root() + "/left/" + name), !removed);
        QCOMPARE(EntriesOf(s.JournalFolder()), removed ? QStringList() : QStringList{name});
        run.kill();
        run.waitForFinished(10000);
    }

    // Uploads in flight into one folder share its descriptor: three uploads hold their three
    // files and one folder.
    void uploadsIntoOneFolderShareItsDescriptor() {
        RunningServer s;
        QDir(s.Root()).mkpath("Tallyfox");
        int held = -1;
        RunBesideEventLoop([&] {
            LibsshClient client(s.Port());
            sftp_session sftp = client.LogInAsTestUser() ? client.Sftp() : nullptr;
            if (!sftp) return;
            const auto open = [&](const char* path) { return sftp_open(sftp, path, O_WRONLY | O_CREAT | O_TRUNC, 0644); };
            sftp_file first = open("Tallyfox/a.txt");
            const int before = OpenDescriptorCount();
            sftp_file second = open("Tallyfox/b.txt");
            sftp_file third = open("Tallyfox/c.txt");
            held = OpenDescriptorCount() - before;
            for (sftp_file file : {first, second, third}) {
                if (file) sftp_close(file);
            }
        });
        QCOMPARE(held, 2);
        QCOMPARE(EntriesOf(s.Root() + "/Tallyfox"), (QStringList{"a.txt", "b.txt", "c.txt"}));
    }

    void manyClientsAtOnce() {
        // With the held client below, one address's 64 connections (SourceLimits::sessions).
        constexpr int kClients = 63;
        RunningServer s;
        QTemporaryDir local;
        QByteArray download(1 << 20, '\0');
        QRandomGenerator generator(7);
        for (char& c : download) c = static_cast<char>(generator.generate());
        WriteFile(s.Root() + "/items.bin", download);

        // One client keeps an upload open while all the others come and go: a server that
        // served one session at a time would keep every other client waiting behind it.
        const QByteArray heldPart(100000, 'h');
        LibsshClient held(s.Port());
        sftp_file heldFile = nullptr;
        RunBesideEventLoop([&] { heldFile = StartUpload(held, "held.bin", heldPart); });
        QVERIFY2(heldFile, qPrintable(s.events.join("\n")));
        QList<QByteArray> uploads;
        QList<QProcess*> clients;
        for (int i = 0; i < kClients; ++i) {
            const QString folder = local.path() + QString("/client%1").arg(i);
            QDir().mkpath(folder);
            QByteArray upload(200000 + i, '\0');
            for (char& c : upload) c = static_cast<char>(generator.generate());
            uploads << upload;
            WriteFile(folder + "/up.bin", upload);
            // The server refuses connections at random while more than ten wait for their login;
            // the held client is one of those started.
            QVERIFY(s.WaitForLoginRoom(i + 1));
            clients << StartSftp(s.Port(), RunningServer::kUser, RunningServer::kPassword,
                                 {QString("put up.bin up%1.bin").arg(i), "get items.bin"}, folder, this);
        }
        QVERIFY(SpinUntil([&] {
            return std::all_of(clients.begin(), clients.end(), [](QProcess* p) { return p->state() == QProcess::NotRunning; });
        }, 240000));
        // A client's process may end before the server has finished with its connection.
        QVERIFY2(SpinUntil([&] { return s.server.ConnectionCount() == 1; }), qPrintable(s.EventsStartingWith("error").join('\n')));

        for (int i = 0; i < kClients; ++i) {
            QVERIFY2(clients[i]->exitCode() == 0,
                     qPrintable(clients[i]->readAllStandardError() + s.EventsStartingWith("error").join('\n')));
            QCOMPARE(ReadFile(s.Root() + QString("/up%1.bin").arg(i)), uploads[i]);
            QCOMPARE(ReadFile(local.path() + QString("/client%1/items.bin").arg(i)), download);
            delete clients[i];
        }
        QVERIFY(s.WaitForEvent("disconnected", kClients));
        QVERIFY(!s.events.contains("disconnected 1"));
        int heldClosed = -1;
        RunBesideEventLoop([&] {
            sftp_write(heldFile, heldPart.constData(), heldPart.size());
            heldClosed = sftp_close(heldFile);
        });
        QCOMPARE(heldClosed, SSH_OK);
        QCOMPARE(ReadFile(s.Root() + "/held.bin"), heldPart + heldPart);
    }

    void shutdownEndsEverySession() {
        RunningServer s;
        LibsshClient first(s.Port());
        LibsshClient second(s.Port());
        QVERIFY(s.WaitForEvent("connected", 2));
        QCOMPARE(s.server.ConnectionCount(), 2);
        s.server.Shutdown();
        QVERIFY(!s.server.Listening());
        QCOMPARE(s.server.ConnectionCount(), 0);
        QCOMPARE(s.EventsStartingWith("disconnected").size(), 2);
        LibsshClient late(s.Port());
        QVERIFY(!late.Connected());
    }

    void shutdownFromInsideAHandler() {
        RunningServer s;
        s.server.OnConnected = [&](platform::sftp::ConnectedEvent&) { s.server.Shutdown(); };
        LibsshClient client(s.Port());
        QVERIFY(!client.Connected());
        QVERIFY(!s.server.Listening());
        QVERIFY(SpinUntil([&] { return s.server.ConnectionCount() == 0; }));
        QVERIFY(s.WaitForEvent("disconnected 1"));
    }
};

TALLYFOX_TEST_MAIN(TestSftpServerSessions)
#include "test_sftp_server_sessions.moc"
