/*
 * Drives the SFTP client form against a local test server that is created fresh for each test. The
 * tests cover connecting, creating the working folder, listings, downloads, uploads, cancelling,
 * host-key checks and logoff. Each test connects through Connect and may install a server hook
 * (OnFileOpen, OnFileRemove) that makes chosen requests fail. It then compares the message boxes
 * caught by MessageRecorder with the entries LogWatch finds appended to the program's log. Many
 * tests also require the form's ErrMessStr to equal the box and log text, so all three must stay
 * in step when messages change.
 */
#include "common/FormIniFile.h"
#include "common/FormLogFile.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "platform/shell/Paths.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowChecks.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <QWindow>

using tests::sftp::ReadFile;
using tests::sftp::RunningServer;
using tests::sftp::WriteFile;

namespace {

// The log lives in the program folder under the log form's fixed file name, and LogWatch rereads
// this whole file on every call.
QString LogPath() { return platform::shell::ProgramFolder() + QStringLiteral("/") + TFrmLogFile::kLogFileName; }

// The messages of the log entries written since the mark (the date and time part cut off).
class LogWatch {
public:
    // Remembers the log's byte length at construction, so later calls return only what was
    // appended after that point.
    LogWatch() : m_start(ReadFile(LogPath()).size()) {}
    QStringList Entries() const {
        QStringList entries;
        const QByteArray added = ReadFile(LogPath()).mid(m_start);
        for (const QByteArray& line : added.split('\n')) {
            if (line.isEmpty()) continue;
            // The first 22 bytes of each line hold the date and time and are dropped. A carriage
            // return from a CRLF line end is also chopped, so entries compare equal to box texts.
            // Empty pieces, such as the one after the last newline, are skipped.
            entries << QString::fromLatin1(line.mid(22)).chopped(line.endsWith('\r') ? 1 : 0);
        }
        return entries;
    }

private:
    // Byte offset of the mark in the log. Entries takes everything from here on, so the log must
    // only grow while a watch is in use.
    qsizetype m_start;
};

}  // namespace

// init gives every test slot a new server, a new form and an emptied local folder. cleanup
// destroys the form before the server, so the form is torn down while its server still runs.
class TestSftpService : public QObject {
    Q_OBJECT

    std::unique_ptr<RunningServer> m_server;
    std::unique_ptr<TFrmSFTPClientIPWorks> m_form;
    // Local target folder under the test home, removed and recreated empty by init.
    QString m_local;

    // Server-side path of name under the server's root, or the root itself for an empty name.
    // Tests use it to prepare and inspect the remote side directly on disk.
    QString Root(const QString& name = QString()) const {
        return name.isEmpty() ? m_server->Root() : m_server->Root() + u'/' + name;
    }
    // Always targets the loopback address and the server's port as its test user. folder is the
    // remote working folder the form opens or creates. showErrors governs boxes only for logon
    // failures: a refused folder creation shows a box either way, as workingFolder_data records.
    bool Connect(bool showErrors, const QString& folder = QStringLiteral("Tallyfox"),
                 const QString& password = RunningServer::kPassword) {
        return m_form->Connect(QStringLiteral("127.0.0.1"), m_server->Port(), RunningServer::kUser, password, folder,
                               showErrors);
    }
    // The names in the order the server lists them.
    QStringList ServerOrder(const QString& mask) {
        // Returns an empty list when the listing fails. Otherwise returns FRemoteFilesList as
        // GetFileList filled it, in server order, so a test can pick "the second file" as the
        // server sees it rather than by name.
        if (!m_form->GetFileList(mask)) return {};
        return m_form->FRemoteFilesList;
    }

private slots:
    void init() {
        m_server = std::make_unique<RunningServer>();
        m_form = std::make_unique<TFrmSFTPClientIPWorks>();
        // Without a known-hosts file, every first connection in a test trusts and stores the
        // server's key afresh.
        QFile::remove(TFrmSFTPClientIPWorks::KnownHostsFile());
        m_local = tests::Home().Path() + QStringLiteral("/local");
        QDir(m_local).removeRecursively();
        QDir().mkpath(m_local);
        // The upload/download folder named by the ini settings is made to exist before any test
        // runs.
        QDir().mkpath(TFrmIniFile::GetUploadDownloadDir());
    }
    void cleanup() {
        // The form goes first, while the server it may still be connected to is alive.
        m_form.reset();
        m_server.reset();
    }

    // Setting the labels and the bar before show proves that showing resets them: the file labels
    // go back to their bare prefixes, the processed label empties and the bar drops to 0.
    void progressWindow() {
        QCOMPARE(m_form->windowTitle(), QStringLiteral("SFTP Client"));
        QVERIFY(m_form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(m_form->gbProgress->title(), QStringLiteral("Progress"));
        QCOMPARE(m_form->BtnCancel->text(), QStringLiteral("Cancel"));
        for (const char* name : {"gbProgress", "lSourceFile", "lDestFile", "pbProgress", "lProcessed", "BtnCancel"})
            QVERIFY2(m_form->findChild<QWidget*>(QString::fromLatin1(name)), name);
        m_form->lSourceFile->setText("Source File: x");
        m_form->lDestFile->setText("Destination File: y");
        m_form->lProcessed->setText("Processed: 50%");
        m_form->pbProgress->setValue(50);
        m_form->show();
        QCOMPARE(m_form->lSourceFile->text(), QStringLiteral("Source File: "));
        QCOMPARE(m_form->lDestFile->text(), QStringLiteral("Destination File: "));
        QCOMPARE(m_form->lProcessed->text(), QString());
        QCOMPARE(m_form->pbProgress->value(), 0);
        // Cancel while nothing runs does nothing visible.
        tests::MessageRecorder boxes;
        QTest::keyClick(m_form.get(), Qt::Key_Escape);
        QVERIFY(boxes.Messages().isEmpty());
    }

    // setup picks the remote state: an existing folder, no folder, a plain file holding the
    // folder's name, or a wrong password. boxPrefixes gives the expected start of each error box.
    // A refused creation shows a box even on a quiet connect, while a wrong password shows one
    // only when showErrors is set.
    void workingFolder_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("showErrors");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("boxPrefixes");
        QTest::newRow("found") << "folder" << false << true << QStringList{};
        QTest::newRow("created") << "" << false << true << QStringList{};
        QTest::newRow("creation refused, quiet connect")
            << "file" << false << false << QStringList{"Error creating remote dir:  Tallyfox  Could not create the folder /Tallyfox: "};
        QTest::newRow("creation refused, loud connect")
            << "file" << true << false << QStringList{"Error creating remote dir:  Tallyfox  Could not create the folder /Tallyfox: "};
        QTest::newRow("wrong password, quiet") << "password" << false << false << QStringList{};
        QTest::newRow("wrong password, loud")
            << "password" << true << false << QStringList{"Error connecting to SFTP Server:  Authentication failed: "};
    }
    // On success nothing is logged and the remote path becomes the folder. On failure exactly one
    // log entry is written, equal to ErrMessStr, and neither that text nor the whole log may
    // contain the password that was used. Only the wrong password leaves the form disconnected; a
    // failed folder step keeps the session.
    void workingFolder() {
        QFETCH(QString, setup);
        QFETCH(bool, showErrors);
        QFETCH(bool, result);
        QFETCH(QStringList, boxPrefixes);
        if (setup == "folder") {
            QDir().mkpath(Root("Tallyfox"));
            WriteFile(Root("Tallyfox/inside.txt"), "x");
        }
        if (setup == "file") WriteFile(Root("Tallyfox"), "a file where the folder should be");
        // Only the "password" row logs on with a wrong password; every other row uses the server's
        // real one.
        const QString password = setup == "password" ? QStringLiteral("Not-The-Password") : RunningServer::kPassword;
        tests::MessageRecorder boxes;
        const LogWatch log;
        QCOMPARE(Connect(showErrors, "Tallyfox", password), result);
        QCOMPARE(boxes.Messages().size(), boxPrefixes.size());
        for (int i = 0; i < boxPrefixes.size(); ++i) {
            QVERIFY2(boxes.Texts()[i].startsWith(boxPrefixes[i]), qPrintable(boxes.Texts()[i]));
            QCOMPARE(boxes.Messages()[i].icon, platform::ui::Icon::Error);
        }
        if (result) {
            QCOMPARE(log.Entries(), QStringList{});
            QVERIFY(QFileInfo(Root("Tallyfox")).isDir());
            QCOMPARE(m_form->iphSFTP1->RemotePath(), QStringLiteral("/Tallyfox"));
            // Listings and names now work inside the folder.
            WriteFile(Root("Tallyfox/count.txt"), "x");
            // A file written after connecting is found by name, and RemoteDirExists tells it apart
            // from a folder.
            QVERIFY(m_form->RemoteFileExists("count.txt"));
            QVERIFY(!m_form->RemoteDirExists("count.txt"));
        } else {
            QCOMPARE(log.Entries().size(), 1);
            QVERIFY(log.Entries()[0].startsWith(setup == "password" ? "Error connecting to SFTP Server:  "
                                                                    : "Error creating remote dir:  Tallyfox  "));
            QCOMPARE(m_form->ErrMessStr, log.Entries()[0]);
            QVERIFY(!m_form->ErrMessStr.contains(password));
            QVERIFY(!ReadFile(LogPath()).contains(password.toLatin1()));
        }
        QCOMPARE(m_form->IsConnected(), setup != "password");
    }

    // A folder that differs only in case does not satisfy the setting: the form creates the folder
    // exactly as written and opens that one.
    void folderSettingInOtherCaseIsCreatedAsWritten() {
        QDir().mkpath(Root("tallyfox"));
        QVERIFY(Connect(false));
        QVERIFY(QFileInfo(Root("Tallyfox")).isDir());
        QCOMPARE(m_form->iphSFTP1->RemotePath(), QStringLiteral("/Tallyfox"));
    }

    // After a failed folder step the session stays open, and the next Connect reuses it. The
    // server sees one auth and one connection, yet the folder step is retried and now succeeds.
    // Only after Disconnect, which logs nothing when it goes well, does Connect log on again,
    // raising the auth count to 2.
    void reusedConnectionAfterFailedFolderStep() {
        WriteFile(Root("Tallyfox"), "in the way");
        tests::MessageRecorder boxes;
        QVERIFY(!Connect(false));
        QVERIFY(m_form->IsConnected());
        QFile::remove(Root("Tallyfox"));
        QVERIFY(Connect(false));
        QCOMPARE(m_server->EventsStartingWith("auth ").size(), 1);  // no second logon
        QCOMPARE(m_server->EventsStartingWith("connected ").size(), 1);
        QCOMPARE(m_form->iphSFTP1->RemotePath(), QStringLiteral("/Tallyfox"));
        const LogWatch log;
        m_form->Disconnect();
        QVERIFY(!m_form->IsConnected());
        QCOMPARE(log.Entries(), QStringList{});
        QVERIFY(Connect(false));
        QCOMPARE(m_server->EventsStartingWith("auth ").size(), 2);
    }

    void receiveFilesWithFailingSecondDownload_data() {
        QTest::addColumn<bool>("deleteRemote");
        QTest::newRow("keep remote copies") << false;
        QTest::newRow("delete remote copies") << true;
    }
    // The hook refuses to open the second listed file, and ReceiveFiles stops there. Only the
    // first file arrives locally, and it is removed remotely only when deleteRemote is set. The
    // second and third files stay on the server. Exactly one box appears, and its text is also the
    // only log entry and the ErrMessStr.
    void receiveFilesWithFailingSecondDownload() {
        QFETCH(bool, deleteRemote);
        QDir().mkpath(Root("Tallyfox"));
        for (int i = 1; i <= 3; ++i)
            WriteFile(Root(QStringLiteral("Tallyfox/Tallyfox_Upload_%1.txt").arg(i)), QByteArray::number(i).repeated(1000));
        QVERIFY(Connect(false));
        const QStringList order = ServerOrder("Tallyfox_Upload_*.txt");
        QCOMPARE(order.size(), 3);
        // The server refuses to open the second file of its own listing.
        m_server->server.OnFileOpen = [&](platform::sftp::FileOpenEvent& e) {
            // The path compared is absolute from the server root, e.g. "/Tallyfox/" plus the
            // listed name.
            if (e.BeforeExec && e.Path == "/Tallyfox/" + order[1]) e.StatusCode = platform::sftp::SftpPermissionDenied;
        };
        tests::MessageRecorder boxes;
        const LogWatch log;
        QVERIFY(!m_form->ReceiveFiles("Tallyfox_Upload_*.txt", m_local, deleteRemote));
        // Hidden files count too, so no leftover of the refused download may remain under any
        // name.
        QCOMPARE(QDir(m_local).entryList(QDir::Files | QDir::Hidden), QStringList{order[0]});
        QCOMPARE(QFileInfo::exists(Root("Tallyfox/" + order[0])), !deleteRemote);
        QVERIFY(QFileInfo::exists(Root("Tallyfox/" + order[1])));
        QVERIFY(QFileInfo::exists(Root("Tallyfox/" + order[2])));
        QCOMPARE(boxes.Messages().size(), 1);
        // The destination in the message is the local folder joined with the remote name, and the
        // text is followed by two spaces before the reason.
        const QString expected = "Error receiving file:  " + order[1] + " to " + m_local + "/" + order[1] + "  ";
        QVERIFY2(boxes.Texts()[0].startsWith(expected), qPrintable(boxes.Texts()[0]));
        QCOMPARE(log.Entries(), QStringList{boxes.Texts()[0]});
        QCOMPARE(m_form->ErrMessStr, boxes.Texts()[0]);
    }

    // Every remote delete is refused, so ReceiveFiles stops after the first download. One local
    // file results, both remote files remain, and the single box names the file whose deletion
    // failed. The local folder is passed with a trailing slash here, and the local name still
    // comes out plain.
    void receiveFilesWithFailingDeletion() {
        QDir().mkpath(Root("Tallyfox"));
        for (int i = 1; i <= 2; ++i)
            WriteFile(Root(QStringLiteral("Tallyfox/Tallyfox_Upload_%1.txt").arg(i)), "counted");
        QVERIFY(Connect(false));
        const QStringList order = ServerOrder("Tallyfox_Upload_*.txt");
        m_server->server.OnFileRemove = [](platform::sftp::FileRemoveEvent& e) {
            if (e.BeforeExec) e.StatusCode = platform::sftp::SftpPermissionDenied;
        };
        tests::MessageRecorder boxes;
        QVERIFY(!m_form->ReceiveFiles("Tallyfox_Upload_*.txt", m_local + "/", true));
        QCOMPARE(QDir(m_local).entryList(QDir::Files), QStringList{order[0]});
        QVERIFY(QFileInfo::exists(Root("Tallyfox/" + order[0])));
        QVERIFY(QFileInfo::exists(Root("Tallyfox/" + order[1])));
        QCOMPARE(boxes.Messages().size(), 1);
        QVERIFY2(boxes.Texts()[0].startsWith("Error deleting remote file:  " + order[0] + "  "), qPrintable(boxes.Texts()[0]));
    }

    // When nothing matches, ReceiveFiles returns false but shows no box. Afterwards all three
    // matches are fetched and deleted remotely, while the non-matching download file stays on the
    // server.
    void receiveFilesFetchesAllAndNothingWhenNoneMatch() {
        QDir().mkpath(Root("Tallyfox"));
        QVERIFY(Connect(false));
        tests::MessageRecorder boxes;
        QVERIFY(!m_form->ReceiveFiles("Tallyfox_Upload_*.txt", m_local, true));
        QVERIFY(boxes.Messages().isEmpty());
        for (int i = 1; i <= 3; ++i) WriteFile(Root(QStringLiteral("Tallyfox/Tallyfox_Upload_%1.txt").arg(i)), "n");
        WriteFile(Root("Tallyfox/Tallyfox_Download.txt"), "items");
        // A download replaces a local file of that name whole.
        WriteFile(m_local + QStringLiteral("/Tallyfox_Upload_2.txt"), "an older and longer local copy");
        QVERIFY(m_form->ReceiveFiles("Tallyfox_Upload_*.txt", m_local, true));
        QCOMPARE(QDir(m_local).entryList(QDir::Files).size(), 3);
        // The content equals exactly "n", so no tail of the longer local copy survives.
        QCOMPARE(ReadFile(m_local + QStringLiteral("/Tallyfox_Upload_2.txt")), QByteArray("n"));
        QCOMPARE(QDir(Root("Tallyfox")).entryList(QDir::Files), QStringList{"Tallyfox_Download.txt"});
        QVERIFY(boxes.Messages().isEmpty());
    }

    // Remote names that match the mask but cannot serve as local Windows names as they stand:
    // backslash parent steps, a drive-letter prefix and a pipe.
    void unusableRemoteNameStaysOnServer_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("backslash climbing") << "Tallyfox_Upload_..\\..\\evil.txt";
        QTest::newRow("drive letter") << "Tallyfox_Upload_C:evil.txt";
        QTest::newRow("pipe") << "Tallyfox_Upload_|.txt";
    }
    // Such a file is neither downloaded nor deleted, and nothing named evil appears in the local
    // folder or in the test home. The single box gives the bare local folder as the destination,
    // not a joined path.
    void unusableRemoteNameStaysOnServer() {
        QFETCH(QString, name);
        QDir().mkpath(Root("Tallyfox"));
        WriteFile(Root("Tallyfox/" + name), "hostile");
        QVERIFY(Connect(false));
        tests::MessageRecorder boxes;
        QVERIFY(!m_form->ReceiveFiles("Tallyfox_Upload_*.txt", m_local, true));
        QVERIFY(QFileInfo::exists(Root("Tallyfox/" + name)));
        QCOMPARE(QDir(m_local).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QCOMPARE(QDir(tests::Home().Path()).entryList({"evil*"}), QStringList{});
        QCOMPARE(boxes.Messages().size(), 1);
        QVERIFY2(boxes.Texts()[0].startsWith("Error receiving file:  " + name + " to " + m_local + "  "),
                 qPrintable(boxes.Texts()[0]));
    }

    // SendOneFile overwrites the longer remote file so that only the new bytes remain. The
    // progress labels then show the full local source, the remote name and 100%. ReceiveOneFile
    // then replaces a stale local file and puts the remote name into the source label.
    void uploadReplacesFileAndDrivesTheWindow() {
        QDir().mkpath(Root("Tallyfox"));
        WriteFile(Root("Tallyfox/Tallyfox_Download.txt"), "old items, longer than the new ones");
        WriteFile(m_local + "/Tallyfox_Download.txt", "new items");
        QVERIFY(Connect(false));
        m_form->show();
        QVERIFY(m_form->SendOneFile(m_local + "/Tallyfox_Download.txt", "Tallyfox_Download.txt"));
        QCOMPARE(ReadFile(Root("Tallyfox/Tallyfox_Download.txt")), QByteArray("new items"));
        QCOMPARE(m_form->lSourceFile->text(), "Source File: " + m_local + "/Tallyfox_Download.txt");
        QCOMPARE(m_form->lDestFile->text(), QStringLiteral("Destination File: Tallyfox_Download.txt"));
        QCOMPARE(m_form->lProcessed->text(), QStringLiteral("Processed: 100%"));
        QCOMPARE(m_form->pbProgress->value(), 100);

        WriteFile(m_local + "/back.txt", "stale");
        QVERIFY(m_form->ReceiveOneFile("Tallyfox_Download.txt", m_local + "/back.txt"));
        QCOMPARE(ReadFile(m_local + "/back.txt"), QByteArray("new items"));
        QCOMPARE(m_form->lSourceFile->text(), QStringLiteral("Source File: Tallyfox_Download.txt"));
    }

    // The window's own error box is no new showing: the window keeps its lines and its place,
    // is an ordinary window while the box is up and stays on top again afterwards. A long
    // source name does not widen the window, which stays centred on the screen.
    void errorBoxKeepsTheWindowAsItStands() {
        QDir().mkpath(Root("Tallyfox"));
        QVERIFY(Connect(false));
        m_form->show();
        // Events are processed so the window is placed before its frame is read. The centre check
        // allows one pixel for rounding.
        QCoreApplication::processEvents();
        const QRect centred = m_form->frameGeometry();
        QVERIFY((centred.center() - m_form->screen()->availableGeometry().center()).manhattanLength() <= 1);

        // The source is built past 250 characters so a long label could try to widen the window.
        // The upload fails because no such local path exists.
        QString source = m_local;
        while (source.size() < 250) source += QStringLiteral("/a folder of the stocktake");
        source += QStringLiteral("/Tallyfox_Download.txt");
        const QStringList lines{"Source File: " + source, QStringLiteral("Destination File: Tallyfox_Download.txt"),
                                QStringLiteral("Processed:")};
        const auto shownLines = [this] {
            return QStringList{tests::ReachableText(m_form->lSourceFile), m_form->lDestFile->text(),
                               m_form->lProcessed->text()};
        };
        tests::MessageRecorder boxes;
        QStringList linesWhileBox;
        QRect placeWhileBox;
        bool onTopWhileBox = true;
        // Runs while the recorded box is open. After processing pending events, it captures the
        // three lines, the frame (an empty rectangle if the window was hidden) and whether the
        // native window still carries the stays-on-top flag.
        boxes.whileOpen = [&](const platform::ui::MessageRequest&) {
            QCoreApplication::processEvents();
            linesWhileBox = shownLines();
            placeWhileBox = m_form->isVisible() ? m_form->frameGeometry() : QRect();
            onTopWhileBox = m_form->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
        };
        // Each failed upload must show the same lines and the same frame both while the box is up
        // and afterwards. Stays-on-top must be dropped only while the box is open and then
        // restored on both the native window and the widget's flags.
        const auto failAndCheck = [&](const QRect& place) {
            QVERIFY(!m_form->SendOneFile(source, QStringLiteral("Tallyfox_Download.txt")));
            QCOMPARE(linesWhileBox, lines);
            QCOMPARE(placeWhileBox, place);
            QVERIFY(!onTopWhileBox);
            QCoreApplication::processEvents();
            QCOMPARE(shownLines(), lines);
            QCOMPARE(m_form->frameGeometry(), place);
            QVERIFY(m_form->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(m_form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        };
        failAndCheck(centred);
        // OffScreen reports any part of the form lying outside the screens; it must stay empty
        // even with the long source line.
        QVERIFY2(tests::OffScreen(m_form.get()).isEmpty(), qPrintable(tests::OffScreen(m_form.get())));

        // Where the user put the window, it stays.
        m_form->move(centred.topLeft() - QPoint(40, 30));
        // The move is processed first, so the next check starts from a frame 40 pixels left of and
        // 30 pixels above the centred one.
        QCoreApplication::processEvents();
        failAndCheck(centred.translated(-40, -30));
        QCOMPARE(boxes.Messages().size(), 2);
    }

    // A missing local file fails the upload with one box. The folder is then deleted on disk under
    // the live connection, so RemoteFilesExist, RemoteFileExists and ReceiveFiles each fail with a
    // listing box, four boxes in all. The log holds the same four texts. Deleting and changing
    // folder then fail with their own messages, and the connection survives all of it.
    void failedUploadAndListing() {
        QDir().mkpath(Root("Tallyfox"));
        QVERIFY(Connect(false));
        tests::MessageRecorder boxes;
        const LogWatch log;
        QVERIFY(!m_form->SendOneFile(m_local + "/missing.txt", "missing.txt"));
        // value(0) yields an empty string when no box was recorded, so the check fails instead of
        // indexing past the end.
        QVERIFY2(boxes.Texts().value(0).startsWith("Error sending file:  " + m_local + "/missing.txt to missing.txt  "),
                 qPrintable(boxes.Texts().value(0)));

        // The working folder vanishes under the connection: every listing fails.
        QDir(Root("Tallyfox")).removeRecursively();
        QVERIFY(!m_form->RemoteFilesExist("*"));
        QVERIFY(!m_form->RemoteFileExists("a.txt"));
        QVERIFY(!m_form->ReceiveFiles("*", m_local, false));
        QCOMPARE(boxes.Messages().size(), 4);
        for (int i = 1; i < 4; ++i)
            QVERIFY2(boxes.Texts()[i].startsWith("Error getting file list from FTP Server:  "), qPrintable(boxes.Texts()[i]));
        QCOMPARE(log.Entries(), boxes.Texts());
        QVERIFY(!m_form->DeleteOneRemoteFile("a.txt"));
        QVERIFY(boxes.Texts().last().startsWith("Error deleting remote file:  a.txt  "));
        QVERIFY(!m_form->ChangeDir("nowhere"));
        QVERIFY(boxes.Texts().last().startsWith("Error changing directory on FTP Server:  "));
        QVERIFY(m_form->IsConnected());
    }

    // The 64 MiB file keeps the download running long enough for the Cancel click, queued with a
    // zero timer, to be handled during the transfer. The cancelled download shows one box, leaves
    // no partial local file and keeps the connection.
    void cancelAbortsTheDownload() {
        QDir().mkpath(Root("Tallyfox"));
        QByteArray big(64 * 1024 * 1024, 'x');
        WriteFile(Root("Tallyfox/big.txt"), big);
        QVERIFY(Connect(false));
        tests::MessageRecorder boxes;
        QTimer::singleShot(0, m_form->BtnCancel, &QPushButton::click);
        QVERIFY(!m_form->ReceiveOneFile("big.txt", m_local + "/big.txt"));
        QCOMPARE(boxes.Messages().size(), 1);
        QVERIFY2(boxes.Texts()[0].startsWith("Error receiving file:  big.txt to " + m_local + "/big.txt  "),
                 qPrintable(boxes.Texts()[0]));
        QVERIFY(!QFileInfo::exists(m_local + "/big.txt"));
        QVERIFY(m_form->IsConnected());
    }

    void componentErrorEventIsLoggedOnly() {
        // An upload cancelled at once whose clean-up (removing the remote file) the server
        // refuses: the clean-up failure reaches the log through the component's error event.
        QDir().mkpath(Root("Tallyfox"));
        // One MiB of data, so the upload is under way when the queued Cancel click arrives.
        WriteFile(m_local + "/items.txt", QByteArray(1024 * 1024, 'i'));
        QVERIFY(Connect(false));
        m_server->server.OnFileRemove = [](platform::sftp::FileRemoveEvent& e) {
            if (e.BeforeExec) e.StatusCode = platform::sftp::SftpPermissionDenied;
        };
        tests::MessageRecorder boxes;
        const LogWatch log;
        QTimer::singleShot(0, m_form->BtnCancel, &QPushButton::click);
        QVERIFY(!m_form->SendOneFile(m_local + "/items.txt", "items.txt"));
        QCOMPARE(boxes.Messages().size(), 1);
        // Two entries in order: first the component's error event for the refused delete, then the
        // box text. Only the second is shown to the user.
        QCOMPARE(log.Entries().size(), 2);
        QVERIFY2(log.Entries()[0].startsWith("onFTPError: 103  Could not delete /Tallyfox/items.txt: "),
                 qPrintable(log.Entries()[0]));
        QCOMPARE(log.Entries()[1], boxes.Texts()[0]);
        QVERIFY(boxes.Texts()[0].startsWith("Error sending file:  " + m_local + "/items.txt to items.txt  "));
    }

    // The first connect stores exactly one line, "[host]:port ssh-ed25519 ..." plus the key, and
    // the second connect with the same key leaves the file byte for byte unchanged.
    void hostKeyTrustedOnFirstUse() {
        QVERIFY(Connect(false));
        m_form->Disconnect();
        const QByteArray stored = ReadFile(TFrmSFTPClientIPWorks::KnownHostsFile());
        const QByteArray pattern = QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(m_server->Port()).toLatin1();
        QVERIFY2(stored.startsWith(pattern), stored.constData());
        QCOMPARE(stored.count('\n'), 1);
        // The same key again: accepted, nothing added.
        QVERIFY(Connect(false));
        m_form->Disconnect();
        QCOMPARE(ReadFile(TFrmSFTPClientIPWorks::KnownHostsFile()), stored);

        // Another key for the same host and port is refused.
        const QByteArray otherKey = "AAAAC3NzaC1lZDI1NTE5AAAAIMmNuD6VZ8tY9Ul5zB1XQw3pGkq7oWJZqz2n8h0p3LkA";
        // Replaces the stored entry with a different key for the same host and port.
        WriteFile(TFrmSFTPClientIPWorks::KnownHostsFile(), pattern + otherKey + "\n");
        tests::MessageRecorder boxes;
        const LogWatch log;
        // The check fails before authenticating, so the server's auth count stays at 2. The single
        // box, which is also logged, names the changed key, its SHA256 fingerprint and the
        // known-hosts file path.
        QVERIFY(!Connect(true));
        QVERIFY(!m_form->IsConnected());
        QCOMPARE(boxes.Messages().size(), 1);
        const QString text = boxes.Texts()[0];
        QVERIFY2(text.startsWith(QStringLiteral("Error connecting to SFTP Server:  The host key of [127.0.0.1]:%1 has changed")
                                     .arg(m_server->Port())),
                 qPrintable(text));
        QVERIFY(text.contains("SHA256:"));
        QVERIFY(text.contains(TFrmSFTPClientIPWorks::KnownHostsFile()));
        QCOMPARE(log.Entries(), QStringList{text});
        QCOMPARE(m_server->EventsStartingWith("auth ").size(), 2);  // no password sent the third time
    }

    // With the server gone, Disconnect still leaves the form disconnected and shows no box. It
    // keeps the earlier ErrMessStr untouched and writes a single log entry for the failed logoff.
    void failedLogoffIsOnlyLogged() {
        QVERIFY(Connect(false));
        m_form->ErrMessStr = "earlier failure";
        m_server.reset();  // the server goes away under the connection
        tests::MessageRecorder boxes;
        const LogWatch log;
        m_form->Disconnect();
        QVERIFY(!m_form->IsConnected());
        QVERIFY(boxes.Messages().isEmpty());
        QCOMPARE(m_form->ErrMessStr, QStringLiteral("earlier failure"));
        QCOMPARE(log.Entries().size(), 1);
        QVERIFY2(log.Entries()[0].startsWith("Error disconnecting from SFTP Server:  "), qPrintable(log.Entries().value(0)));
    }
};

TALLYFOX_TEST_MAIN(TestSftpService)
#include "test_sftp_service.moc"
