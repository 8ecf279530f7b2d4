/*
 * Tests the static log helpers of TFrmLogFile against the real log file in the program folder.
 * They cover appending timestamped entries, following the regional date and time separators,
 * leaving the file alone when it cannot be written, opening the log in a text editor, and deleting
 * it after a yes/no prompt. Each test starts with the log file made writable and removed, and with
 * a regional override using slash and colon separators; cleanup clears the override. Several tests
 * move the working directory elsewhere first, then check that the call under test leaves it at the
 * program folder.
 */
#include "common/FormLogFile.h"
#include "platform/shell/Paths.h"
#include "platform/text/RegionalSettings.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

using platform::text::RegionalSettings;

Q_DECLARE_METATYPE(platform::text::RegionalSettings)

namespace {

// The log is looked up in the program folder, not the working directory, because init points the
// working directory at the test home.
QString LogPath() { return platform::shell::ProgramFolder() + QStringLiteral("/TallyfoxPCLog.txt"); }

QByteArray LogBytes() {
    QFile file(LogPath());
    // A missing or unreadable file reads as empty bytes, so checks can compare exact content
    // without a separate existence test.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void WriteLog(const QByteArray& bytes) {
    QFile file(LogPath());
    // QVERIFY returns from this helper only, so a failed open is recorded as a failure but the
    // calling test keeps running.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Write permission is restored before removal, since readOnlyFileDropsEntry leaves the
        // file read-only for the next test.
        QFile::setPermissions(LogPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(LogPath());
        QDir::setCurrent(tests::Home().Path());
        // The last two fields, slash and colon, are the date and time separators that the stamp
        // format parsed below expects.
        platform::text::SetRegionalOverride(RegionalSettings{u'.', u',', QStringLiteral("$"), u'/', u':'});
    }
    void cleanup() { platform::text::SetRegionalOverride(std::nullopt); }

    void firstEntryCreatesFile() {
        const QDateTime before = QDateTime::currentDateTime();
        TFrmLogFile::AddLog(QString::fromUtf8("Error sending file:  a to b  café"));
        const QDateTime after = QDateTime::currentDateTime();
        const QByteArray bytes = LogBytes();
        QVERIFY(bytes.endsWith("\r\n"));
        QCOMPARE(bytes.count('\n'), 1);
        // ANSI code page: é is one byte.
        QVERIFY(bytes.endsWith("   Error sending file:  a to b  caf\xE9\r\n"));
        // The first 19 bytes are the stamp: dd/MM/yyyy is 10 characters, then one blank, then
        // HH:mm:ss is 8.
        const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(bytes.left(19)), "dd/MM/yyyy HH:mm:ss");
        QVERIFY(stamp.isValid());
        // The stamp holds whole seconds only, so the lower bound is moved back one second; a call
        // made at 12:00:00.900 stamps 12:00:00.
        QVERIFY(stamp >= before.addSecs(-1) && stamp <= after);
        QCOMPARE(QDir::currentPath(), platform::shell::ProgramFolder());
    }

    void entriesAppendInCallOrder() {
        WriteLog("earlier line\r\n");
        TFrmLogFile::AddLog(QStringLiteral("first"));
        TFrmLogFile::AddLog(QStringLiteral("second"));
        TFrmLogFile::AddLog(QString());
        // Splitting on the newline alone leaves each carriage return at the end of its line and an
        // empty element after the final CRLF.
        const QList<QByteArray> lines = LogBytes().split('\n');
        QCOMPARE(lines.size(), 5);  // three entries after the earlier line, then the empty rest
        QCOMPARE(lines[0], QByteArray("earlier line\r"));
        QVERIFY(lines[1].endsWith("   first\r"));
        QVERIFY(lines[2].endsWith("   second\r"));
        QCOMPARE(lines[3].size(), 19 + 3 + 1);  // date and time, three blanks, nothing else
        QVERIFY(lines[3].endsWith("   \r"));
    }

    void separatorsFollowTheLocale_data() {
        QTest::addColumn<RegionalSettings>("settings");
        QTest::addColumn<QString>("pattern");
        // The last two fields, full stop and hyphen, become the date and time separators. The
        // regex is anchored at both ends of the whole file, so it also proves that exactly one
        // entry was written.
        QTest::newRow("full stop and hyphen") << RegionalSettings{u',', u'.', QStringLiteral("€"), u'.', u'-'}
                                              << QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d-\\d\\d-\\d\\d   x\\r\\n$");
        // Settings derived from the C locale yield slash and colon, the same separators as the
        // fixture default.
        QTest::newRow("C locale") << platform::text::RegionalSettingsOf(QLocale::c())
                                  << QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d   x\\r\\n$");
    }
    void separatorsFollowTheLocale() {
        QFETCH(RegionalSettings, settings);
        QFETCH(QString, pattern);
        platform::text::SetRegionalOverride(settings);
        TFrmLogFile::AddLog(QStringLiteral("x"));
        // fromLatin1 maps each byte to one character, so the regex sees the file byte for byte.
        const QString line = QString::fromLatin1(LogBytes());
        QVERIFY2(QRegularExpression(pattern).match(line).hasMatch(), qPrintable(line));
    }

    void readOnlyFileDropsEntry() {
        WriteLog("kept\r\n");
        // With the file read-only for everyone, the check below expects AddLog to return without
        // changing the content.
        QVERIFY(QFile::setPermissions(LogPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        TFrmLogFile::AddLog(QStringLiteral("lost"));
        QCOMPARE(LogBytes(), QByteArray("kept\r\n"));
        QCOMPARE(QDir::currentPath(), platform::shell::ProgramFolder());
    }

    void viewLogOpensTextEditor() {
        tests::ShellRecorder shell;
        TFrmLogFile::ViewLog();
        QCOMPARE(shell.Requests().size(), 1);
        QCOMPARE(shell.Requests()[0].action, platform::shell::ShellAction::OpenInTextEditor);
        // Comparing absolute paths means a relative path from ViewLog also passes, resolved
        // against the working directory, which is by then the program folder.
        QCOMPARE(QFileInfo(shell.Requests()[0].path).absoluteFilePath(), LogPath());
        QCOMPARE(QDir::currentPath(), platform::shell::ProgramFolder());
    }

    void deleteLog_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("existsAfter");
        QTest::newRow("no keeps the file") << true << false << true;
        QTest::newRow("yes deletes it") << true << true << false;
        // With no file present, a yes answer still shows the prompt and leaves nothing behind.
        QTest::newRow("yes without a file") << false << true << false;
    }
    void deleteLog() {
        QFETCH(bool, fileExists);
        QFETCH(bool, answerYes);
        QFETCH(bool, existsAfter);
        if (fileExists) WriteLog("entry\r\n");
        tests::MessageRecorder messages;
        // The queued answer is consumed by the next message box; the confirmation prompt is the
        // only box expected.
        messages.QueueAnswer(answerYes ? platform::ui::Answer::Yes : platform::ui::Answer::No);
        TFrmLogFile::DeleteLog();
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("Are you sure you want to delete the log file?")});
        QCOMPARE(messages.Messages()[0].buttons, platform::ui::Buttons::YesNo);
        QCOMPARE(QFile::exists(LogPath()), existsAfter);
        // When the file is kept, its content must be unchanged byte for byte.
        if (existsAfter) QCOMPARE(LogBytes(), QByteArray("entry\r\n"));
        QCOMPARE(QDir::currentPath(), platform::shell::ProgramFolder());
    }
};

TALLYFOX_TEST_MAIN(TestLogFile)
#include "test_logfile.moc"
