/*
 * Tests the import of the item file and the sending of the download file. ImportAndSendItemFile
 * reads the CSV that the ini settings name, writes the fixed-width download file to the
 * upload/download folder, and sends it to an SFTP server. Most cases point the settings at a
 * closed loopback port, so the send fails after the download file is written; the file, the
 * counters, the message boxes and the pauses can then be checked. Other cases start a test server
 * to check the upload, the replaced server copy, a refused login and a refused upload. The global
 * forms are created once in initTestCase, and each init resets the ini file, the regional settings
 * and the folders.
 */
#include "common/FormGenFunc.h"
#include "common/FormIniFile.h"
#include "pcapp/FormImportAndDownloadItemFile.h"
#include "pcapp/FormSFTPClientIPWorks.h"
#include "platform/base/Exception.h"
#include "platform/text/RegionalSettings.h"
#include "tests/sftp_server/ServerFixture.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTcpServer>

using platform::text::RegionalSettings;
using tests::sftp::ReadFile;
using tests::sftp::RunningServer;
using tests::sftp::WriteFile;

namespace {

// The download file's name, both in the local upload/download folder and under Tallyfox/ on the
// server.
const QString kDownload = QStringLiteral("Tallyfox_Download.txt");
// The box shown when the send cannot connect; in failing runs it is expected after any import
// boxes.
const QString kConnectFailed = QStringLiteral("Failed to connect to SFTP Server!");

// One download line as the scanner program reads it: barcode right-aligned in 50, description
// left-aligned in 50, price and stock on hand right-aligned in 11 each.
QByteArray Line(const QByteArray& barcode, const QByteArray& description, const QByteArray& price,
                const QByteArray& stockOnHand) {
    // Each line is 50+50+11+11 = 122 bytes plus CRLF; fields are padded but never cut here, so
    // callers must pass values that fit.
    return barcode.rightJustified(50) + description.leftJustified(50) + price.rightJustified(11) +
           stockOnHand.rightJustified(11) + "\r\n";
}

// A loopback port nobody listens on.
int ClosedPort() {
    // Listening on port 0 gets a free port from the system; the probe closes when it goes out of
    // scope, leaving a port on which a connect is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// '.' as the decimal mark, so prices such as 2.50 parse; importRecords swaps in ',' and ' ' for
// its comma-decimal rows.
RegionalSettings DotDecimal() { return RegionalSettings{u'.', u',', QStringLiteral("$"), u'/', u':'}; }

}  // namespace

class TestItemImport : public QObject {
    Q_OBJECT

    QString m_importDir;

    // m_importDir is the import folder under the test home, emptied and recreated by every init.
    QString ItemFile() const { return m_importDir + QStringLiteral("/Items.csv"); }
    QString LocalDownload() const { return TFrmIniFile::GetUploadDownloadDir() + u'/' + kDownload; }
    // The accepted, no-barcode and error counts joined by single blanks, for example "1 0 1".
    QString Counters() const {
        auto* form = FrmImportAndDownloadItemFile;
        return form->LabelOkCount->text() + u' ' + form->LabelNoBarcodeCount->text() + u' ' +
               form->LabelErrorCount->text();
    }
    // Writes the port and the credentials into the ini file; the defaults are the test server's
    // own login.
    void UseServer(int port, const QString& user = RunningServer::kUser,
                   const QString& password = RunningServer::kPassword) {
        TFrmIniFile::IniSetFTPServerPort(port);
        TFrmIniFile::IniSetFTPUsername(user);
        TFrmIniFile::IniSetFTPPassword(password);
    }

private slots:
    void initTestCase() {
        FrmGenFunc = new TFrmGenFunc;
        FrmSFTPClientIPWorks = new TFrmSFTPClientIPWorks;
        FrmImportAndDownloadItemFile = new TFrmImportAndDownloadItemFile;
        // The upload, download, archive and export folders must exist before any run writes the
        // download file.
        TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
        m_importDir = tests::Home().Path() + QStringLiteral("/import");
        QDir().mkpath(m_importDir);
    }

    void init() {
        platform::text::SetRegionalOverride(DotDecimal());
        // Removing the ini file gives each test the default settings before the import path and
        // the closed port are written back.
        QFile::remove(TFrmIniFile::Scheme().IniFilePath());
        TFrmIniFile::IniSetImportPath(m_importDir);
        UseServer(ClosedPort());
        QDir(m_importDir).removeRecursively();
        QDir().mkpath(m_importDir);
        // Removes any download file from an earlier test, so each check sees only what this run
        // wrote.
        QFile::remove(LocalDownload());
    }

    // Clears the regional override so a comma-decimal row cannot leak into the next test.
    void cleanup() { platform::text::SetRegionalOverride(std::nullopt); }

    void itemFilePathFromSettings_data() {
        QTest::addColumn<QString>("importPath");
        QTest::addColumn<QString>("importFilename");
        QTest::addColumn<QString>("expectedPath");
        // With neither setting stored, the path is an empty folder plus the default name, giving
        // "/Items.csv".
        QTest::newRow("defaults") << QString() << QString() << QStringLiteral("/Items.csv");
        QTest::newRow("folder without separator") << "/no/such" << "Items.csv" << "/no/such/Items.csv";
        QTest::newRow("folder with separator") << "/no/such/" << "list.csv" << "/no/such/list.csv";
        // A file name that is itself an absolute path replaces the folder.
        QTest::newRow("file name is a full path") << "/elsewhere" << "/no/such/list.csv" << "/no/such/list.csv";
    }
    void itemFilePathFromSettings() {
        QFETCH(QString, importPath);
        QFETCH(QString, importFilename);
        QFETCH(QString, expectedPath);
        // The ini file is removed again because init already stored an import path.
        QFile::remove(TFrmIniFile::Scheme().IniFilePath());
        if (!importPath.isEmpty()) TFrmIniFile::IniSetImportPath(importPath);
        if (!importFilename.isEmpty()) TFrmIniFile::IniSetImportFilename(importFilename);
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        // A file that cannot be found ends the run before the window shows, before any pause, and
        // before a download file exists.
        QVERIFY(!FrmImportAndDownloadItemFile->ImportAndSendItemFile());
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("Import file not found ") + expectedPath});
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::Error);
        QVERIFY(!FrmImportAndDownloadItemFile->isVisible());
        QVERIFY(pauses.Pauses().isEmpty());
        QVERIFY(!QFile::exists(LocalDownload()));
    }

    void invalidCharactersInPath() {
        // A '|' in the name makes building the path throw ArgumentError, and no message box
        // appears.
        TFrmIniFile::IniSetImportFilename(QStringLiteral("Items|.csv"));
        tests::MessageRecorder messages;
        try {
            FrmImportAndDownloadItemFile->ImportAndSendItemFile();
            QFAIL("no error");
        } catch (const platform::ArgumentError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Invalid characters in path"));
        }
        QVERIFY(messages.Messages().isEmpty());
    }

    void folderNamedLikeTheItemFileIsNoFile() {
        // A folder at the item file's path is reported as if no file were there.
        QDir().mkpath(ItemFile());
        tests::MessageRecorder messages;
        QVERIFY(!FrmImportAndDownloadItemFile->ImportAndSendItemFile());
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("Import file not found ") + ItemFile()});
    }

    // Each case imports one item file; sending then fails on the closed port, after the
    // download file has been written.
    void importRecords_data() {
        // Each row gives the file's bytes, the expected download file, the counters and the boxes
        // shown before the connection failure.
        QTest::addColumn<bool>("commaDecimal");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("download");
        QTest::addColumn<QString>("counters");  // accepted, no barcode, errors
        QTest::addColumn<QStringList>("boxes");
        const QString zeroLength = QStringLiteral("Item Record Import Failed - Zero Length Record");
        const QString invalidBarcode = QStringLiteral("Item Record Import Failed - Invalid Barcode");

        // An empty file gives an empty download file and zero counts.
        QTest::newRow("empty file") << false << QByteArray() << QByteArray() << "0 0 0" << QStringList();
        // Spelled out, this is Line("12345", "", "0.00", "0"): a missing price and stock on hand
        // become 0.00 and 0.
        QTest::newRow("barcode only")
            << false << QByteArray("12345\r\n")
            << QByteArray(45, ' ') + "12345" + QByteArray(50, ' ') + QByteArray(7, ' ') + "0.00" +
                   QByteArray(10, ' ') + "0\r\n"
            << "1 0 0" << QStringList();
        // In the comma-decimal locale the same record counts as an error, and nothing is written.
        QTest::newRow("barcode only, comma decimal") << true << QByteArray("12345\r\n") << QByteArray() << "0 0 1"
                                                     << QStringList();
        // No header is skipped: the first line fails on its price and counts as an error without a
        // box, while the second is accepted, giving "1 0 1".
        QTest::newRow("header line is an item with a bad price")
            << false << QByteArray("Barcode,Description,Price,SOH\r\n1,Tea,2.50,3\r\n")
            << Line("1", "Tea", "2.50", "3") << "1 0 1" << QStringList();
        // Each empty line counts as an error and shows a Zero Length Record box, giving 2 errors
        // and 2 boxes.
        QTest::newRow("blank lines inside and at the end")
            << false << QByteArray("1,A\r\n\r\n2,B\r\n\r\n") << Line("1", "A", "0.00", "0") + Line("2", "B", "0.00", "0")
            << "2 0 2" << QStringList{zeroLength, zeroLength};
        // CRLF, a lone LF and a lone CR each end a line, and a last line without an ending is
        // still read.
        QTest::newRow("last line without line end, LF and CR ends")
            << false << QByteArray("1,A\n2,B\r3,C") << Line("1", "A", "0.00", "0") + Line("2", "B", "0.00", "0") + Line("3", "C", "0.00", "0")
            << "3 0 0" << QStringList();
        // A line of blanks and a lone comma each count under no barcode, with no box.
        QTest::newRow("line of blanks and lone comma") << false << QByteArray("   \r\n,\r\n") << QByteArray() << "0 2 0"
                                                       << QStringList();
        // A barcode holding a byte above 0x7F in a file without a byte-order mark is rejected with
        // two boxes; the first names the trimmed barcode.
        QTest::newRow("accented barcode")
            << false << QByteArray(" caf\xE9 ,x\r\n") << QByteArray() << "0 0 1"
            << QStringList{QString::fromUtf8("Invalid Barcode (café) - Non-printable Characters - Excluding Item"),
                           invalidBarcode};
        // A TAB inside a barcode counts as non-printable, whereas the next row shows that TABs and
        // blanks at the ends of every field are trimmed.
        QTest::newRow("TAB inside barcode")
            << false << QByteArray("12\t34,x\r\n") << QByteArray() << "0 0 1"
            << QStringList{QStringLiteral("Invalid Barcode (12\t34) - Non-printable Characters - Excluding Item"),
                           invalidBarcode};
        QTest::newRow("TAB and blank at the ends trimmed")
            << false << QByteArray("\t 77 \t, Tin ,\t1.00 , 2\r\n") << Line("77", "Tin", "1.00", "2") << "1 0 0"
            << QStringList();
        // Fields are cut from the left at their widths: 60 B's keep 50, 70 d's keep 50, and the
        // 13-character price and the 14-digit stock keep their first 11 characters.
        QTest::newRow("long fields cut")
            << false << QByteArray(60, 'B') + "," + QByteArray(70, 'd') + ",1234567890.99,12345678901234\r\n"
            << QByteArray(50, 'B') + QByteArray(50, 'd') + "1234567890." + "12345678901\r\n" << "1 0 0" << QStringList();
        // A quoted field may hold a comma, and a TAB inside a description is written as a blank.
        QTest::newRow("quoted description with comma, TAB in description")
            << false << QByteArray("1,\"Widget, large\"\r\n2,a\tb\r\n")
            << Line("1", "Widget, large", "0.00", "0") + Line("2", "a b", "0.00", "0") << "2 0 0" << QStringList();
        // The price text is copied as read, currency sign and thousands separator included.
        QTest::newRow("currency amount kept as read")
            << false << QByteArray("9,Jam,\"$1,234.50\",5\r\n") << Line("9", "Jam", "$1,234.50", "5") << "1 0 0"
            << QStringList();
        // Stock on hand that is not a number makes the record an error, with no box.
        QTest::newRow("invalid stock on hand") << false << QByteArray("9,Jam,1,lots\r\n") << QByteArray() << "0 0 1"
                                               << QStringList();
        // The order is ordinal over the padded line, so "99" precedes "100" because its extra
        // leading blank sorts below '1', and "0099" comes last because its first non-blank sits
        // furthest left.
        QTest::newRow("ordinal sort order")
            << false << QByteArray("100\r\n99\r\nABC\r\nabc\r\n0099\r\n")
            << Line("99", "", "0.00", "0") + Line("100", "", "0.00", "0") + Line("ABC", "", "0.00", "0") +
                   Line("abc", "", "0.00", "0") + Line("0099", "", "0.00", "0")
            << "5 0 0" << QStringList();
        // All three records share barcode 7, so their descriptions decide the order; the expected
        // written bytes 0xFF, 0x80 and '?' are in descending byte order, which shows the sort
        // happened before conversion.
        QTest::newRow("order by UTF-16 codes, not by code-page bytes")
            << false << QByteArray("\xEF\xBB\xBF" "7,\xE2\x98\x95\r\n7,\xE2\x82\xAC\r\n7,\xC3\xBF\r\n")
            << Line("7", "\xFF", "0.00", "0") + Line("7", "\x80", "0.00", "0") + Line("7", "?", "0.00", "0") << "3 0 0"
            << QStringList();
        // Duplicate barcodes are both kept, and the rest of the line breaks the tie, so "5,a"
        // precedes "5,b".
        QTest::newRow("duplicate barcodes stay, next to each other")
            << false << QByteArray("5,b\r\n6,x\r\n5,a\r\n")
            << Line("5", "a", "0.00", "0") + Line("5", "b", "0.00", "0") + Line("6", "x", "0.00", "0") << "3 0 0"
            << QStringList();
        // In the comma-decimal locale "1 234,5" and "2,5" are accepted and kept as read, while
        // "1.5" on the second line fails, giving "1 0 1".
        QTest::newRow("comma decimal locale")
            << true << QByteArray("1,Oil,\"1 234,5\",\"2,5\"\r\n2,Salt,1.5,1\r\n")
            << Line("1", "Oil", "1 234,5", "2,5") << "1 0 1" << QStringList();
        // UTF-8 text marked by a byte-order mark is decoded and written one byte per character in
        // the ANSI code page.
        QTest::newRow("UTF-8 with byte-order mark, written in the ANSI code page")
            << false << QByteArray("\xEF\xBB\xBF" "1,Caf\xC3\xA9 \xE2\x82\xAC\r\n") << Line("1", "Caf\xE9 \x80", "0.00", "0")
            << "1 0 0" << QStringList();
        // The length of 12 is given because the UTF-16 bytes contain zeros, which would otherwise
        // end the literal.
        QTest::newRow("UTF-16 with byte-order mark")
            << false << QByteArray("\xFF\xFE" "1\0,\0x\0\r\0\n\0", 12) << Line("1", "x", "0.00", "0") << "1 0 0"
            << QStringList();
        // The length of 16 keeps the zero byte in the data; everything after it is dropped, so
        // only two records remain.
        QTest::newRow("character 0 ends the text")
            << false << QByteArray("1,a\r\n2,b\0\r\n3,c\r\n", 16) << Line("1", "a", "0.00", "0") + Line("2", "b", "0.00", "0")
            << "2 0 0" << QStringList();
        // A character with no code-page byte is written as '?'.
        QTest::newRow("character outside the code page")
            << false << QByteArray("1,\xE2\x98\x95 x\r\n").prepend("\xEF\xBB\xBF") << Line("1", "? x", "0.00", "0")
            << "1 0 0" << QStringList();
        // A character beyond 16 bits is two UTF-16 code units and so two default characters:
        // the line keeps its 122 bytes and the scanner finds price and stock where they belong.
        QTest::newRow("characters beyond 16 bits")
            << false << QByteArray("\xEF\xBB\xBF" "123,\xF0\x9F\x98\x80 smile,1.00,5\r\n125,\xF0\x9D\x84\x9E clef x,2.00,1\r\n")
            << Line("123", "?? smile", "1.00", "5") + Line("125", "?? clef x", "2.00", "1") << "2 0 0" << QStringList();
        // 49 d's plus one character beyond 16 bits make 51 UTF-16 units; the cut at 50 keeps one
        // unit, written as a single '?', so the field stays 50 bytes.
        QTest::newRow("description cut inside a character beyond 16 bits")
            << false << QByteArray("\xEF\xBB\xBF" "7,") + QByteArray(49, 'd') + "\xF0\x9F\x98\x80,1.00,5\r\n"
            << Line("7", QByteArray(49, 'd') + "?", "1.00", "5") << "1 0 0" << QStringList();
    }
    void importRecords() {
        QFETCH(bool, commaDecimal);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, download);
        QFETCH(QString, counters);
        QFETCH(QStringList, boxes);
        // Overrides the dot-decimal settings from init; cleanup removes the override again.
        if (commaDecimal) platform::text::SetRegionalOverride(RegionalSettings{u',', u' ', QStringLiteral("$"), u'/', u':'});
        WriteFile(ItemFile(), content);
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        QVERIFY(!FrmImportAndDownloadItemFile->ImportAndSendItemFile());
        // The row's boxes come first, and the connection failure is always the last box.
        QCOMPARE(messages.Texts(), boxes + QStringList{kConnectFailed});
        QCOMPARE(ReadFile(LocalDownload()), download);
        QCOMPARE(Counters(), counters);
        QCOMPARE(FrmImportAndDownloadItemFile->LabelStatus->text(), QStringLiteral("Item file import FAILED"));
        // One 4000 ms closing pause comes even when the run fails.
        QCOMPARE(pauses.Pauses(), QList<int>{4000});
        QVERIFY(!FrmImportAndDownloadItemFile->isVisible());
        // The item file has its own name back, unchanged.
        QCOMPARE(ReadFile(ItemFile()), content);
        // Only Items.csv remains, so the temporary name has not left a file behind.
        QCOMPARE(QDir(m_importDir).entryList(QDir::Files), QStringList{QStringLiteral("Items.csv")});
    }

    // The temporary name replaces the item file's extension with .TMP, or appends .TMP when there
    // is none; a dot in a folder name does not count as an extension.
    void temporaryNameTakenEndsTheRun_data() {
        QTest::addColumn<QString>("itemFileName");
        QTest::addColumn<QString>("temporaryName");
        QTest::newRow("extension replaced") << "Items.csv" << "Items.TMP";
        QTest::newRow("extension appended") << "Items" << "Items.TMP";
        QTest::newRow("dot in a folder name") << "v1.2/Items" << "v1.2/Items.TMP";
    }
    void temporaryNameTakenEndsTheRun() {
        QFETCH(QString, itemFileName);
        QFETCH(QString, temporaryName);
        TFrmIniFile::IniSetImportFilename(itemFileName);
        // Creates the subfolder that the third row's name needs.
        QDir(m_importDir).mkpath(QFileInfo(itemFileName).path());
        WriteFile(m_importDir + u'/' + itemFileName, "1,new\r\n");
        WriteFile(m_importDir + u'/' + temporaryName, "the user's own file");
        // An older download file must survive, because the run ends before writing one.
        WriteFile(LocalDownload(), "previous");
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        // A taken temporary name ends the run quietly: no box, no pause, and none of the three
        // files changed.
        QVERIFY(!FrmImportAndDownloadItemFile->ImportAndSendItemFile());
        QVERIFY(messages.Messages().isEmpty());
        QCOMPARE(ReadFile(m_importDir + u'/' + temporaryName), QByteArray("the user's own file"));
        QCOMPARE(ReadFile(m_importDir + u'/' + itemFileName), QByteArray("1,new\r\n"));
        QCOMPARE(ReadFile(LocalDownload()), QByteArray("previous"));
        QVERIFY(!FrmImportAndDownloadItemFile->isVisible());
        QVERIFY(pauses.Pauses().isEmpty());
    }

    void unwritableDownloadFileKeepsItemFileAndSendsNothing() {
        WriteFile(ItemFile(), "1,a\r\n");
        QDir().mkpath(LocalDownload());  // a folder where the download file should go
        tests::MessageRecorder messages;
        try {
            FrmImportAndDownloadItemFile->ImportAndSendItemFile();
            QFAIL("no error");
        } catch (const platform::Exception& e) {
            // The error names the download file's path.
            QVERIFY2(e.Message().contains(LocalDownload()), qPrintable(e.Message()));
        }
        QVERIFY(messages.Messages().isEmpty());  // no connection was tried
        QCOMPARE(ReadFile(ItemFile()), QByteArray("1,a\r\n"));
        // No half-written file is left beside it.
        QCOMPARE(QDir(TFrmIniFile::GetUploadDownloadDir()).entryList({QStringLiteral("Tallyfox_Download*")}),
                 QStringList{kDownload});
        QVERIFY(!FrmImportAndDownloadItemFile->isVisible());
        // init only removes files, so the folder standing at the download path is removed here
        // before later tests run.
        QDir(LocalDownload()).removeRecursively();
    }

    void sendReplacesTheServerCopy() {
        RunningServer server;
        UseServer(server.Port());
        QDir(server.Root()).mkpath(QStringLiteral("Tallyfox"));
        WriteFile(server.Root() + QStringLiteral("/Tallyfox/") + kDownload, "old copy");
        // The records are given out of order, so the server copy also shows the sort.
        WriteFile(ItemFile(), "2,b\r\n1,a\r\n");
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        // Returns true only when the send succeeds.
        QVERIFY(FrmImportAndDownloadItemFile->ImportAndSendItemFile());
        QVERIFY(messages.Messages().isEmpty());
        const QByteArray expected = Line("1", "a", "0.00", "0") + Line("2", "b", "0.00", "0");
        QCOMPARE(ReadFile(server.Root() + QStringLiteral("/Tallyfox/") + kDownload), expected);
        QCOMPARE(ReadFile(LocalDownload()), expected);
        // The scanner's side: OpenSSH's sftp fetches the same bytes.
        const QString scanner = server.Folder() + QStringLiteral("/scanner");
        QDir().mkpath(scanner);
        // Fetches the file over SFTP into the scanner folder, with the same login the program
        // used.
        const tests::sftp::SftpRun run = tests::sftp::RunSftp(server.Port(), RunningServer::kUser, RunningServer::kPassword,
                                                              {QStringLiteral("get Tallyfox/") + kDownload}, scanner);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(ReadFile(scanner + u'/' + kDownload), expected);
        QCOMPARE(FrmImportAndDownloadItemFile->LabelStatus->text(), QStringLiteral("Item file import completed OK"));
        QCOMPARE(pauses.Pauses(), QList<int>{4000});
        // After a send the client window is hidden and disconnected.
        QVERIFY(!FrmSFTPClientIPWorks->isVisible());
        QVERIFY(!FrmSFTPClientIPWorks->IsConnected());
    }

    // During the closing pause the screen shows the window's own final state, whole: nothing is
    // left of the SFTP client's window that stood over it while the file was sent.
    void finalStateOnScreenDuringPause() {
        RunningServer server;
        UseServer(server.Port());
        QByteArray items;
        // 2000 valid lines, all with price 1.00 and stock 5, so every one is accepted: "2000 0 0".
        for (int i = 1; i <= 2000; ++i) items += QByteArray::number(i) + ",Item " + QByteArray::number(i) + ",1.00,5\r\n";
        WriteFile(ItemFile(), items);
        QImage onScreen;
        QImage drawn;
        // The hook runs in place of the closing pause. It grabs the screen pixels at the form's
        // position and the form's own rendering, both converted to RGB32 so that == compares them.
        platform::ui::SetPauseHook([&](int) {
            QWidget* window = FrmImportAndDownloadItemFile;
            const QPoint topLeft = window->mapToGlobal(QPoint(0, 0));
            onScreen = window->screen()
                           ->grabWindow(0, topLeft.x(), topLeft.y(), window->width(), window->height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
            drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        });
        tests::MessageRecorder messages;
        const bool sent = FrmImportAndDownloadItemFile->ImportAndSendItemFile();
        // The hook is cleared before any check, so a failing check cannot leave it set for later
        // tests.
        platform::ui::SetPauseHook(nullptr);
        QVERIFY(sent);
        QCOMPARE(FrmImportAndDownloadItemFile->LabelStatus->text(), QStringLiteral("Item file import completed OK"));
        QCOMPARE(Counters(), QStringLiteral("2000 0 0"));
        QVERIFY(!drawn.isNull());
        // Equal images mean that no pixels of another window remain over the form.
        QVERIFY(onScreen == drawn);
    }

    // An empty item file still creates an empty download file on the server.
    void emptyItemFileSendsEmptyDownloadFile() {
        RunningServer server;
        UseServer(server.Port());
        WriteFile(ItemFile(), "");
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        QVERIFY(FrmImportAndDownloadItemFile->ImportAndSendItemFile());
        QCOMPARE(Counters(), QStringLiteral("0 0 0"));
        QVERIFY(QFile::exists(server.Root() + QStringLiteral("/Tallyfox/") + kDownload));
        QCOMPARE(ReadFile(server.Root() + QStringLiteral("/Tallyfox/") + kDownload), QByteArray());
    }

    void refusedLoginLeavesServerCopy() {
        RunningServer server;
        // With the wrong password the login fails: the old server copy stays, while the local
        // download file is still written.
        UseServer(server.Port(), RunningServer::kUser, QStringLiteral("wrong"));
        QDir(server.Root()).mkpath(QStringLiteral("Tallyfox"));
        WriteFile(server.Root() + QStringLiteral("/Tallyfox/") + kDownload, "old copy");
        WriteFile(ItemFile(), "1,a\r\n");
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        QVERIFY(!FrmImportAndDownloadItemFile->ImportAndSendItemFile());
        QCOMPARE(messages.Texts(), QStringList{kConnectFailed});
        QCOMPARE(ReadFile(server.Root() + QStringLiteral("/Tallyfox/") + kDownload), QByteArray("old copy"));
        QCOMPARE(ReadFile(LocalDownload()), Line("1", "a", "0.00", "0"));
        QCOMPARE(FrmImportAndDownloadItemFile->LabelStatus->text(), QStringLiteral("Item file import FAILED"));
        QCOMPARE(pauses.Pauses(), QList<int>{4000});
        QVERIFY(!FrmSFTPClientIPWorks->isVisible());
    }

    void failedUploadAfterOldCopyDeleted() {
        RunningServer server;
        UseServer(server.Port());
        // Refuses, before it runs, any file open whose desired access has the tested bit set, so
        // the upload fails only after the old copy is deleted.
        server.server.OnFileOpen = [](platform::sftp::FileOpenEvent& e) {
            if (e.BeforeExec && (e.DesiredAccess & 0x02)) e.StatusCode = 3;  // permission denied
        };
        QDir(server.Root()).mkpath(QStringLiteral("Tallyfox"));
        WriteFile(server.Root() + QStringLiteral("/Tallyfox/") + kDownload, "old copy");
        WriteFile(ItemFile(), "1,a\r\n");
        tests::MessageRecorder messages;
        tests::PauseRecorder pauses;
        QVERIFY(!FrmImportAndDownloadItemFile->ImportAndSendItemFile());
        QCOMPARE(messages.Texts().size(), 1);
        // Exactly one box, starting with this exact prefix, double blanks included; the server's
        // error text follows it.
        QVERIFY2(messages.Texts()[0].startsWith(QStringLiteral("Error sending file:  ") + LocalDownload() +
                                                QStringLiteral(" to ") + kDownload + QStringLiteral("  ")),
                 qPrintable(messages.Texts()[0]));
        // The old server copy is gone, because it was deleted before the refused upload.
        QVERIFY(!QFile::exists(server.Root() + QStringLiteral("/Tallyfox/") + kDownload));
        QCOMPARE(FrmImportAndDownloadItemFile->LabelStatus->text(), QStringLiteral("Item file import FAILED"));
        QVERIFY(!FrmSFTPClientIPWorks->isVisible());
        QVERIFY(!FrmSFTPClientIPWorks->IsConnected());
    }
};

TALLYFOX_TEST_MAIN(TestItemImport)
#include "test_item_import.moc"
