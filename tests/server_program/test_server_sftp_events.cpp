/*
 * Runs one server window inside the test process, has the command-line sftp client talk to it,
 * then checks the event log lines and the files left in the data folder. initTestCase writes the
 * port setting and a one-line items file, then builds the window once; it starts listening as soon
 * as it is built. init stops and restarts the server before each test, which leaves only the
 * listening line, and ClientLines drops that line. Client tests wait for the disconnect line
 * before reading the log, because it can arrive after the client has exited. The last tests call
 * the window's event handlers directly with hand-built events to check single lines.
 */
#include "sftpserver/FormMain.h"
#include "tests/server_program/ServerFixture.h"
#include "tests/support/Recorders.h"

#include <QFileInfo>
#include <QRegularExpression>

using qvsftp::TFrmMain;
using namespace tests::server;

// The server window against OpenSSH's sftp client: the event log lines and the login check.
class TestServerSftpEvents : public QObject {
    Q_OBJECT

    std::unique_ptr<tests::MessageRecorder> m_messages;
    // Built once in initTestCase and shared by every test; init restarts its server instead of
    // building a new window.
    std::unique_ptr<TFrmMain> m_window;
    // Picked once and written to the settings before the window exists, so the window listens on
    // it from its first start.
    int m_port = 0;

    // Empty lines are skipped, so a trailing newline in the memo adds no entry.
    QStringList Log() const { return m_window->MemoEventLog->toPlainText().split(u'\n', Qt::SkipEmptyParts); }
    // Drops the first line, which after init is the listening line, leaving only what connections
    // and events wrote.
    QStringList ClientLines() const { return Log().mid(1); }

    // An unreadable or absent file gives a fixed marker, so a file that vanishes no longer equals
    // its earlier contents, while a file that was missing before and after still compares equal.
    static QByteArray Contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    // Waits until the last line of a connection has been written.
    void WaitForDisconnect() {
        // Emptiness is checked first so last() never runs on an empty list; polls for up to ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!Log().isEmpty() && Log().last().endsWith(QStringLiteral("] has disconnected.")), 10000);
    }

private slots:
    void initTestCase() {
        // Turns the tray off for every window built later in this run; nothing here turns it back
        // on.
        TFrmMain::SetTrayAvailableOverride(false);
        // The recorder exists before the window, so any message the window shows while starting is
        // caught; the check below expects none.
        m_messages = std::make_unique<tests::MessageRecorder>();
        // The store and the port must be in place before the window is built, because the
        // constructor already starts the server.
        QVERIFY(MakeDemoStore());
        m_port = FreePort();
        WritePort(m_port);
        QFile items(DataFolder() + QStringLiteral("/Items.txt"));
        QVERIFY(items.open(QIODevice::WriteOnly));
        // One CRLF-ended record; the download and the out-of-reach tests compare against these
        // exact bytes.
        items.write("12345,Widget,1.00,3\r\n");
        items.close();
        m_window = std::make_unique<TFrmMain>();
        QCOMPARE(m_messages->Texts(), QStringList());
        // The first log line names the port written above, which shows the server started from the
        // constructor.
        QCOMPARE(Log(), QStringList{QStringLiteral("Server is now listening on port %1").arg(m_port)});
    }
    void init() {
        // Each test looks at its own connections only; a restart empties the log.
        m_window->StopSFTPServer();
        m_window->StartSFTPServer();
        // One line after the restart: the start empties the log, so the stop's line is gone.
        QCOMPARE(Log().size(), 1);
    }
    void cleanupTestCase() {
        m_window.reset();
        m_messages.reset();
    }

    // A single download gives exactly six client lines, and the bracketed connection id taken from
    // the connect line must match the later lines.
    void downloadWritesSixLines() {
        const QString local = tests::Home().Path() + QStringLiteral("/fetched.txt");
        // The last argument is the list of client commands run in one session.
        const SftpRun run = RunSftp(m_port, QStringLiteral("Harborvision"), QStringLiteral("Hollowbright5816"),
                                    {QStringLiteral("get Items.txt ") + local});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // The log is read only after the disconnect line, so the count below never sees a
        // half-written connection.
        WaitForDisconnect();
        const QStringList lines = ClientLines();
        QCOMPARE(lines.size(), 6);
        // The client comes from loopback with any source port.
        QVERIFY2(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:\\d+ is attempting to connect\\.$")).match(lines[0]).hasMatch(),
                 qPrintable(lines[0]));
        // Captures the numeric id, e.g. "[3] has connected." gives "3".
        const QRegularExpressionMatch connected = QRegularExpression(QStringLiteral("^\\[(\\d+)\\] has connected\\.$")).match(lines[1]);
        QVERIFY2(connected.hasMatch(), qPrintable(lines[1]));
        const QString id = connected.captured(1);
        QCOMPARE(lines[2], QStringLiteral("[%1] has successfully authenticated.").arg(id));
        // The client named a relative path, yet the line shows it from the root, and the download
        // wording has a full stop before the path, unlike the upload line.
        QCOMPARE(lines[3], QStringLiteral("Harborvision started downloading. /Items.txt"));
        QCOMPARE(lines[4], QStringLiteral("Harborvision transferred /Items.txt"));
        QCOMPARE(lines[5], QStringLiteral("[%1] has disconnected.").arg(id));
        // The fetched copy must match the bytes written in initTestCase, CRLF included.
        QFile fetched(local);
        QVERIFY(fetched.open(QIODevice::ReadOnly));
        QCOMPARE(fetched.readAll(), QByteArray("12345,Widget,1.00,3\r\n"));
    }

    // Upload then remove in one session; only presence and order of lines are checked, not their
    // count.
    void uploadAndRemoveAreLogged() {
        const QString local = tests::Home().Path() + QStringLiteral("/count.txt");
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("12345,2\r\n");
        file.close();
        const SftpRun run = RunSftp(m_port, QStringLiteral("Harborvision"), QStringLiteral("Hollowbright5816"),
                                    {QStringLiteral("put ") + local + QStringLiteral(" Count.txt"), QStringLiteral("rm Count.txt")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        WaitForDisconnect();
        const QStringList lines = ClientLines();
        QVERIFY2(lines.contains(QStringLiteral("Harborvision started uploading /Count.txt")), qPrintable(lines.join(u'\n')));
        // indexOf gives -1 for an absent line, so this fails if the transfer line is missing or
        // comes before the start line.
        QVERIFY(lines.indexOf(QStringLiteral("Harborvision transferred /Count.txt")) >
                lines.indexOf(QStringLiteral("Harborvision started uploading /Count.txt")));
        QVERIFY(lines.contains(QStringLiteral("Harborvision deleted a file: /Count.txt")));
        // The remove really deleted the file in the data folder, which is the server root.
        QVERIFY(!QFile::exists(DataFolder() + QStringLiteral("/Count.txt")));
    }

    // The default root is the data folder, which holds the settings (with the login) and the
    // host key store: no client reaches them, through any command.
    void ownFilesAreOutOfReach_data() {
        // LOCAL and UPLOAD are placeholders that the test swaps for real paths.
        QTest::addColumn<QString>("command");
        QTest::newRow("get settings") << "get QVSFTPServer.ini LOCAL";
        QTest::newRow("get key store") << "get /QVSFTPServer.pfx LOCAL";
        QTest::newRow("put over key store") << "put UPLOAD QVSFTPServer.pfx";
        // Goes into the subfolder and back up with .., so the path still names the settings file.
        QTest::newRow("put over settings") << "put UPLOAD Tallyfox/../QVSFTPServer.ini";
        QTest::newRow("rm key store") << "rm QVSFTPServer.pfx";
        // Would move the settings into a subfolder a client can reach.
        QTest::newRow("rename settings") << "rename QVSFTPServer.ini Tallyfox/settings.ini";
        QTest::newRow("rename over key store") << "rename Items.txt QVSFTPServer.pfx";
        QTest::newRow("chmod settings") << "chmod 666 QVSFTPServer.ini";
    }
    void ownFilesAreOutOfReach() {
        QFETCH(QString, command);
        // Needed by the rows whose paths pass through this subfolder.
        QVERIFY(QDir(DataFolder()).mkpath(QStringLiteral("Tallyfox")));
        const QString local = tests::Home().Path() + QStringLiteral("/fetched.bin");
        const QString upload = tests::Home().Path() + QStringLiteral("/upload.bin");
        // Removed first, so its absence after the run shows that the get wrote nothing.
        QFile::remove(local);
        QFile uploadFile(upload);
        QVERIFY(uploadFile.open(QIODevice::WriteOnly));
        uploadFile.write("not a key");
        uploadFile.close();
        // Snapshots taken before the command; afterwards each file must be unchanged byte for
        // byte, and the settings must keep their permission bits.
        const QByteArray settings = Contents(SettingsPath());
        const QByteArray store = Contents(StorePath());
        const QFileDevice::Permissions settingsMode = QFileInfo(SettingsPath()).permissions();
        const QByteArray items = Contents(DataFolder() + QStringLiteral("/Items.txt"));

        // replace returns the string itself, so both placeholders are swapped in one chain.
        command.replace(QStringLiteral("LOCAL"), local).replace(QStringLiteral("UPLOAD"), upload);
        const SftpRun run = RunSftp(m_port, QStringLiteral("Harborvision"), QStringLiteral("Hollowbright5816"), {command});
        WaitForDisconnect();
        // Every row must end with the client reporting an error.
        QVERIFY2(run.exitCode != 0, qPrintable(run.output));
        QCOMPARE(Contents(SettingsPath()), settings);
        QCOMPARE(QFileInfo(SettingsPath()).permissions(), settingsMode);
        QCOMPARE(Contents(StorePath()), store);
        QCOMPARE(Contents(DataFolder() + QStringLiteral("/Items.txt")), items);
        QVERIFY(!QFile::exists(local));
        // Checks that the rename row created nothing in the subfolder.
        QVERIFY(!QFile::exists(DataFolder() + QStringLiteral("/Tallyfox/settings.ini")));
    }

    // Root listing, upload into the subfolder, listing of it and download back, all in one
    // session.
    void listingLeavesOutOwnFilesAndTallyfoxWorks() {
        QVERIFY(QDir(DataFolder()).mkpath(QStringLiteral("Tallyfox")));
        const QString upload = tests::Home().Path() + QStringLiteral("/Count.txt");
        const QString back = tests::Home().Path() + QStringLiteral("/back.txt");
        QFile::remove(back);
        QFile file(upload);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("12345,2\r\n");
        file.close();
        // -a so the client holds back no name from the root listing.
        const SftpRun run = RunSftp(m_port, QStringLiteral("Harborvision"), QStringLiteral("Hollowbright5816"),
                                    {QStringLiteral("ls -1a"), QStringLiteral("put ") + upload + QStringLiteral(" Tallyfox/Count.txt"),
                                     QStringLiteral("ls -1 Tallyfox"), QStringLiteral("get Tallyfox/Count.txt ") + back});
        WaitForDisconnect();
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(QStringLiteral("Items.txt")) && run.output.contains(QStringLiteral("Tallyfox/Count.txt")),
                 qPrintable(run.output));
        // None of the server's own files, whose names share this prefix, may appear anywhere in
        // the output.
        QVERIFY2(!run.output.contains(QStringLiteral("QVSFTPServer")), qPrintable(run.output));
        QCOMPARE(Contents(DataFolder() + QStringLiteral("/Tallyfox/Count.txt")), QByteArray("12345,2\r\n"));
        QCOMPARE(Contents(back), QByteArray("12345,2\r\n"));
        // Removed so that later root listings start without it.
        QFile::remove(DataFolder() + QStringLiteral("/Tallyfox/Count.txt"));
    }

    // Names and passwords are compared case-sensitively, and an empty password is refused.
    void refusedLoginsWriteNoLine_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("user name in other case") << "harborvision" << "Hollowbright5816";
        QTest::newRow("wrong password") << "Harborvision" << "Hollowbright5817";
        QTest::newRow("password in other case") << "Harborvision" << "hollowbright5816";
        QTest::newRow("empty password") << "Harborvision" << "";
    }
    void refusedLoginsWriteNoLine() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        const SftpRun run = RunSftp(m_port, user, password, {QStringLiteral("ls")});
        QVERIFY(run.exitCode != 0);
        WaitForDisconnect();
        const QStringList lines = ClientLines();
        QVERIFY2(lines.filter(QStringLiteral("authenticated")).isEmpty(), qPrintable(lines.join(u'\n')));
        // A refused login still writes three lines, the last being the disconnect, with none about
        // authentication.
        QCOMPARE(lines.size(), 3);
    }

    void publicKeyIsRefused() {
        const QString key = tests::Home().Path() + QStringLiteral("/client_key");
        // ssh-keygen asks before overwriting an existing key file, so the old one goes first.
        QFile::remove(key);
        // -N with an empty string makes a key without a passphrase, and -q silences its output.
        QCOMPARE(QProcess::execute(QStringLiteral("ssh-keygen"),
                                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                                    QString(), QStringLiteral("-f"), key}),
                 0);
        // No password is given, so the key is the only credential the client can offer.
        const SftpRun run = RunSftp(m_port, QStringLiteral("Harborvision"), std::nullopt, {QStringLiteral("ls")}, key);
        QVERIFY(run.exitCode != 0);
        WaitForDisconnect();
        QVERIFY(ClientLines().filter(QStringLiteral("authenticated")).isEmpty());
    }

    // An administrator may set another login in the settings; it is read at every attempt.
    void loginPairFromSettings() {
        // The new pair includes a space in the password.
        WriteSettings({QStringLiteral("PortNumber=%1").arg(m_port), QStringLiteral("LoginUsername=Scanner7"),
                       QStringLiteral("LoginPassword=Kestrel 42")});
        // The first pair is tried again once the settings hold the new one.
        const SftpRun oldPair = RunSftp(m_port, QStringLiteral("Harborvision"), QStringLiteral("Hollowbright5816"),
                                        {QStringLiteral("ls")});
        WaitForDisconnect();
        const SftpRun newPair = RunSftp(m_port, QStringLiteral("Scanner7"), QStringLiteral("Kestrel 42"), {QStringLiteral("ls")});
        WaitForDisconnect();
        // Writes the port setting again before the checks, so a failing check, which returns at
        // once, cannot skip it.
        WritePort(m_port);
        QVERIFY(oldPair.exitCode != 0);
        QVERIFY2(newPair.exitCode == 0, qPrintable(newPair.output));
        // Only the session with the new pair authenticated.
        QCOMPARE(ClientLines().filter(QStringLiteral("has successfully authenticated.")).size(), 1);
    }

    // The action word follows the exact Flags value; an event before execution writes nothing.
    void fileOpenLine_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("beforeExec");
        QTest::addColumn<QString>("line");
        QTest::newRow("download") << 1 << false << "Scanner started downloading. /a.txt";
        QTest::newRow("upload") << 42 << false << "Scanner started uploading /a.txt";
        QTest::newRow("read and write") << 3 << false << "Scanner started transferring /a.txt";
        QTest::newRow("write append") << 6 << false << "Scanner started transferring /a.txt";
        // An empty expected line means no line at all.
        QTest::newRow("before execution") << 1 << true << "";
    }
    void fileOpenLine() {
        QFETCH(int, flags);
        QFETCH(bool, beforeExec);
        QFETCH(QString, line);
        // Built by hand, so no client is needed; BeforeExec is set for each row.
        platform::sftp::FileOpenEvent event;
        event.User = QStringLiteral("Scanner");
        event.Path = QStringLiteral("/a.txt");
        event.Flags = flags;
        event.BeforeExec = beforeExec;
        // The handler is called directly, outside any connection.
        m_window->iphSFTPServer1FileOpen(event);
        QCOMPARE(ClientLines(), line.isEmpty() ? QStringList() : QStringList{line});
    }

    void fileRemoveLineOnlyAfterExecution() {
        platform::sftp::FileRemoveEvent event;
        event.User = QStringLiteral("Scanner");
        event.Path = QStringLiteral("/a.txt");
        // Left at its default, BeforeExec makes the handler write nothing, like true does for the
        // open event.
        m_window->iphSFTPServer1FileRemove(event);
        QCOMPARE(ClientLines(), QStringList());
        event.BeforeExec = false;
        m_window->iphSFTPServer1FileRemove(event);
        QCOMPARE(ClientLines(), QStringList{QStringLiteral("Scanner deleted a file: /a.txt")});
    }

    void errorLine() {
        // The first field, 7, becomes the bracketed id; the second, 11, does not appear in the
        // line.
        platform::sftp::ErrorEvent event{7, 11, QStringLiteral("Connection reset")};
        m_window->iphSFTPServer1Error(event);
        QCOMPARE(ClientLines(), QStringList{QStringLiteral("[7] Error: Connection reset")});
    }
};

TALLYFOX_TEST_MAIN(TestServerSftpEvents)
#include "test_server_sftp_events.moc"
