/*
 * Tests how the count files uploaded by the scanner become CSV export files. The tests cover
 * column placement, quoting, deleted and invalid records, encodings and line ends, file naming,
 * appending or replacing, archiving, counters and labels, failures and the after-import action.
 * Each test starts from an emptied application folder with fresh folders, default regional
 * settings, a new form and zeroed static counters. Count files are written into the data folder
 * and run through ProcessOneFile with archiving. Recorders capture the message boxes and shell
 * requests.
 */
#include "common/FormIniFile.h"
#include "platform/base/Exception.h"
#include "platform/text/RegionalSettings.h"
#include "platform/text/TextCodec.h"
#include "tests/count_export/CountFileFixtures.h"
#include "tests/count_export/UploadAndExportTestAccess.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <memory>

using platform::text::Encoding;
using platform::ui::Icon;
using tests::CountLine;
using Access = UploadAndExportTestAccess;

namespace {

// Start of the error box for a record whose quantity does not parse; the record text follows it.
const QString kNoBox = QStringLiteral("Invalid Quantity in record ");

QString DataDir() { return TFrmIniFile::GetUploadDownloadDir(); }
QString ArchiveDir() { return TFrmIniFile::GetArchiveDir(); }
QString ExportDir() { return TFrmIniFile::GetExportDir(); }

// "Key=Value;Key=Value" into the settings file.
void ApplySettings(const QString& settings) {
    // Empty entries from a trailing or doubled semicolon are skipped. Each value is written under
    // the data folder scheme's section.
    for (const QString& entry : settings.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(u'=');
        TFrmIniFile::Scheme().IniFile().WriteString(TDataFolderScheme::kSection, entry.left(eq), entry.mid(eq + 1));
    }
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed open records a test failure and returns without writing.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    // An unreadable or missing file reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Ansi(const QString& text) { return platform::text::UnicodeToAnsi(text); }

QString CrLfLines(const QStringList& lines) { return platform::text::JoinLinesCrLf(lines); }

}  // namespace

class TestCountExport : public QObject {
    Q_OBJECT

    std::unique_ptr<TFrmUploadAndExportPDTFile> form;

    QString CountFile(const QString& name, const QByteArray& bytes) {
        const QString path = DataDir() + u'/' + name;
        WriteBytes(path, bytes);
        return path;
    }

    // Processes one fresh count file as the run does.
    void Process(const QString& countFile, bool showStatus = true) {
        // The export name is derived as the run would derive it. Passing true archives and deletes
        // the count file after it is handled.
        Access::ProcessOneFile(*form, true, countFile, Access::MakeExportFilename(*form, countFile), showStatus);
    }

private slots:
    void init() {
        // Removing the whole application folder leaves no export, archive or settings from the
        // previous test.
        QDir(TFrmIniFile::GetCommonDocumentsQuorvAppPath()).removeRecursively();
        TFrmIniFile::CreateUploadDownloadArchiveExportDirectories();
        platform::text::SetRegionalOverride(platform::text::RegionalSettings{});
        form = std::make_unique<TFrmUploadAndExportPDTFile>();
        // The counters are static and add up across files, so they would otherwise carry over
        // between tests.
        TFrmUploadAndExportPDTFile::FilesCount = 0;
        TFrmUploadAndExportPDTFile::OkCount = 0;
        TFrmUploadAndExportPDTFile::DeletedCount = 0;
        TFrmUploadAndExportPDTFile::ErrorCount = 0;
    }
    void cleanup() { form.reset(); }

    // Settings and records against the export lines they give.
    void exportLines_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("boxes");
        // Every optional field is switched on, at positions 2 to 6, with the count quantity at 5.
        const QString all = "WriteDescToFile=1;DescPos=2;WritePriceToFile=1;PricePos=3;WriteSOHQtyToFile=1;SOHQtyPos=4;"
                            "CountQtyPos=5;WriteUserFieldToFile=1;UserFieldPos=6;UserFieldValue=U";
        // With no settings the barcode is column 1 and the quantity is column 2.
        QTest::newRow("default columns") << "" << QStringList{CountLine("4711", "5")} << QStringList{"4711,5"}
                                         << QStringList{};
        // A description at 4 with nothing at 2 and 3 leaves two empty columns before it.
        QTest::newRow("gap between columns")
            << "WriteCountQtyToFile=0;WriteDescToFile=1;DescPos=4"
            << QStringList{CountLine("4711", "5", "Apples")} << QStringList{"4711,,,Apples"} << QStringList{};
        // With the quantity switched off, a blank barcode gives an empty export line.
        QTest::newRow("empty barcode alone") << "WriteCountQtyToFile=0" << QStringList{CountLine("", "5")}
                                             << QStringList{""} << QStringList{};
        // A price of "1," would end the line with a comma. Trailing commas are cut, giving 4711,1.
        QTest::newRow("last value loses its commas")
            << "WriteCountQtyToFile=0;WritePriceToFile=1;PricePos=2"
            << QStringList{CountLine("4711", "5", "", "1,")} << QStringList{"4711,1"} << QStringList{};
        // The price is not quoted, so its comma splits it over columns 2 and 3, and the quantity
        // set at 3 lands in column 4.
        QTest::newRow("price comma shifts columns")
            << "WritePriceToFile=1;PricePos=2;CountQtyPos=3"
            << QStringList{CountLine("4711", "5", "", "1,50")} << QStringList{"4711,1,50,5"} << QStringList{};
        // A description containing a comma is put in double quotes. The next row shows that an
        // inner quote is doubled.
        QTest::newRow("description with comma")
            << "WriteDescToFile=1;DescPos=3" << QStringList{CountLine("4711", "5", "Nuts, salted")}
            << QStringList{"4711,5,\"Nuts, salted\""} << QStringList{};
        QTest::newRow("description with quote")
            << "WriteDescToFile=1;DescPos=3" << QStringList{CountLine("4711", "5", "12\" pipe")}
            << QStringList{"4711,5,\"12\"\" pipe\""} << QStringList{};
        // UseDoubleQuotes quotes only the barcode. UseEqualsSign adds an equals sign in front, but
        // only together with the quotes.
        QTest::newRow("barcode quoted") << "UseDoubleQuotes=1" << QStringList{CountLine("4711", "5")}
                                        << QStringList{"\"4711\",5"} << QStringList{};
        QTest::newRow("barcode quoted with equals")
            << "UseDoubleQuotes=1;UseEqualsSign=1" << QStringList{CountLine("123", "5")}
            << QStringList{"=\"123\",5"} << QStringList{};
        QTest::newRow("equals sign alone") << "UseEqualsSign=1" << QStringList{CountLine("123", "5")}
                                           << QStringList{"123,5"} << QStringList{};
        // A quote inside the quoted barcode is not doubled, unlike a quote in the description.
        QTest::newRow("quote inside barcode kept single")
            << "UseDoubleQuotes=1" << QStringList{CountLine("A\"B", "5")} << QStringList{"\"A\"B\",5"}
            << QStringList{};
        // The user field takes the same fixed value on every record and is quoted according to its
        // own equals and quote settings.
        QTest::newRow("user field quoted")
            << "WriteUserFieldToFile=1;UserFieldPos=3;UserFieldValue=Shop 1;UseDoubleQuotesUserField=1;"
               "UseEqualsSignUserField=1"
            << QStringList{CountLine("4711", "5"), CountLine("4712", "6")}
            << QStringList{"4711,5,=\"Shop 1\"", "4712,6,=\"Shop 1\""} << QStringList{};
        QTest::newRow("all fields") << all << QStringList{CountLine("4711", "5", "Apples", "1.99", "10")}
                                    << QStringList{"4711,Apples,1.99,10,5,U"} << QStringList{};
        // Position 0 means the field is not written, even when it is switched on.
        QTest::newRow("position 0 not written")
            << "WriteDescToFile=1;DescPos=0" << QStringList{CountLine("4711", "5", "Apples")}
            << QStringList{"4711,5"} << QStringList{};
        // The price and the default quantity are both at 2, and only the quantity appears.
        QTest::newRow("later field takes the column")
            << "WritePriceToFile=1;PricePos=2" << QStringList{CountLine("4711", "5", "", "9.99")}
            << QStringList{"4711,5"} << QStringList{};
        // A position beyond the columns or below 1 drops that field, which here leaves only the
        // barcode.
        QTest::newRow("positions outside the columns left out")
            << "CountQtyPos=100;WriteDescToFile=1;DescPos=-1" << QStringList{CountLine("4711", "5", "Apples")}
            << QStringList{"4711"} << QStringList{};
        // Only the exact upper-case DELETED barcode skips a record, including a line holding that
        // word alone. Other letter cases are exported.
        QTest::newRow("deleted records")
            << "" << QStringList{CountLine("DELETED", "1"), "DELETED", CountLine("Deleted", "2"),
                                 CountLine("deleted", "3")}
            << QStringList{"Deleted,2", "deleted,3"} << QStringList{};
        // A quantity that does not parse, including an empty one, is written as 0. Each such
        // record is reported in an error box quoting the whole record.
        QTest::newRow("invalid quantities exported as 0")
            << "" << QStringList{CountLine("4711", "12a"), CountLine("4712", "")}
            << QStringList{"4711,0", "4712,0"}
            << QStringList{kNoBox + CountLine("4711", "12a"), kNoBox + CountLine("4712", "")};
        // A blank line between records counts as a record with an empty barcode and an invalid
        // quantity.
        QTest::newRow("empty line is a record")
            << "" << QStringList{CountLine("4711", "1"), "", CountLine("4712", "2")}
            << QStringList{"4711,1", ",0", "4712,2"} << QStringList{kNoBox};
        // A line shorter than the barcode field gives its text as the barcode and a quantity of 0.
        QTest::newRow("line ends inside the barcode")
            << "" << QStringList{"4711"} << QStringList{"4711,0"} << QStringList{kNoBox + "4711"};
        // Control characters are trimmed from the fields. Text past the 133 characters of the five
        // fields is ignored.
        QTest::newRow("control characters trimmed, tail ignored")
            << "WriteSOHQtyToFile=1;SOHQtyPos=3"
            << QStringList{CountLine("\t4711", "5", "", "", "7") + "IGNORED"} << QStringList{"4711,5,7"}
            << QStringList{};
    }
    void exportLines() {
        QFETCH(QString, settings);
        QFETCH(QStringList, records);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, boxes);
        ApplySettings(settings);
        tests::MessageRecorder messages;
        Process(CountFile("Tallyfox_Upload_1.txt", Ansi(CrLfLines(records))));
        // The export is read back as Latin-1 and compared with the expected lines joined by CR LF.
        QCOMPARE(QString::fromLatin1(ReadBytes(ExportDir() + "/Tallyfox_Count_1.csv")), CrLfLines(expected));
        QCOMPARE(messages.Texts(), boxes);
        // Every box raised during processing must be an error box.
        for (const auto& box : messages.Messages()) QCOMPARE(box.icon, Icon::Error);
    }

    // Encodings and line ends of count files; the fields are cut by characters.
    void countFileFormat_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        // The umlauts must come through each encoding intact, and the export is written in ANSI.
        const QString umlaut = CountLine("4711", "5", QStringLiteral("Größe"), "1.50");
        const QByteArray umlautExport = Ansi(QStringLiteral("4711,5,Größe,1.50\r\n"));
        // A byte order mark selects UTF-8 or UTF-16. The ANSI row carries no mark.
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF") + umlaut.toUtf8() + "\r\n" << umlautExport;
        QTest::newRow("UTF-16 LE with mark")
            << platform::text::Encode(umlaut + "\r\n", Encoding::Utf16LE, true) << umlautExport;
        QTest::newRow("UTF-16 BE with mark")
            << platform::text::Encode(umlaut + "\r\n", Encoding::Utf16BE, true) << umlautExport;
        QTest::newRow("ANSI") << Ansi(umlaut + "\r\n") << umlautExport;
        const QByteArray a = Ansi(CountLine("A", "1"));
        const QByteArray b = Ansi(CountLine("B", "2"));
        // LF, CR and CR LF all end records, and every export line ends in CR LF.
        QTest::newRow("LF ends") << a + "\n" + b + "\n" << QByteArray("A,1\r\nB,2\r\n");
        QTest::newRow("CR ends") << a + "\r" + b + "\r" << QByteArray("A,1\r\nB,2\r\n");
        // A last record without a line end is still exported.
        QTest::newRow("no final line end") << a + "\r\n" + b << QByteArray("A,1\r\nB,2\r\n");
        // A line end straight after the last one makes an extra empty record, exported as ,0.
        QTest::newRow("second line end at the end") << a + "\r\n\r\n" << QByteArray("A,1\r\n,0\r\n");
    }
    void countFileFormat() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        // Description and price are at 3 and 4. In rows A and B they are empty, so they are
        // dropped together with their trailing commas.
        ApplySettings("WriteDescToFile=1;DescPos=3;WritePriceToFile=1;PricePos=4");
        tests::MessageRecorder messages;
        Process(CountFile("Tallyfox_Upload_1.txt", content));
        QCOMPARE(ReadBytes(ExportDir() + "/Tallyfox_Count_1.csv"), expected);
    }

    void countersAndLabels() {
        form->show();
        tests::MessageRecorder messages;
        // Starts as true, so the check below fails if no box ever opened.
        bool onTopWhileBox = true;
        QString countsWhileBox;
        // Runs while the error box is open. At that point the form must have dropped stay-on-top,
        // and the labels must show the counts up to the failing record.
        messages.whileOpen = [&](const platform::ui::MessageRequest&) {
            onTopWhileBox = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            countsWhileBox = form->LabelOkCount->text() + u' ' + form->LabelDeletedCount->text() + u' ' +
                             form->LabelErrorCount->text();
        };
        // The third record has quantity x, which gives one error. DELETED counts as deleted, and
        // 4.5 parses with the default decimal point.
        Process(CountFile("Tallyfox_Upload_1.txt",
                          Ansi(CrLfLines({CountLine("1", "1"), CountLine("DELETED", "1"), CountLine("2", "x"),
                                          CountLine("3", "4.5")}))));
        QVERIFY(!onTopWhileBox);
        QCOMPARE(countsWhileBox, "1 1 0");
        // Stay-on-top is restored after the box closes, and the form stays visible.
        QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form->isVisible());
        // One file gives two records OK, one deleted and one error.
        QCOMPARE(form->LabelFilesCount->text(), "1");
        QCOMPARE(form->LabelOkCount->text(), "2");
        QCOMPARE(form->LabelDeletedCount->text(), "1");
        QCOMPARE(form->LabelErrorCount->text(), "1");
        QCOMPARE(form->LabelStatus->text(), "Processing completed OK");

        // Counters grow over the files of a run; a timer run writes no status.
        form->LabelStatus->setText("waiting");
        // Passing showStatus false, as a timer run does, leaves the status label untouched while
        // the counters keep adding up.
        Process(CountFile("Tallyfox_Upload_2.txt", Ansi(CrLfLines({CountLine("5", "1")}))), false);
        QCOMPARE(form->LabelFilesCount->text(), "2");
        QCOMPARE(form->LabelOkCount->text(), "3");
        QCOMPARE(form->LabelStatus->text(), "waiting");
    }

    void exportFileName_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("countName");
        QTest::addColumn<QString>("exportName");  // below the export folder unless rooted
        // The Tallyfox_Upload_ prefix becomes Tallyfox_Count_ and the extension becomes csv.
        QTest::newRow("one per count file") << "" << "Tallyfox_Upload_A12.txt" << "Tallyfox_Count_A12.csv";
        // The prefix is matched with its letter case, so a lower-case name only gets the csv
        // extension.
        QTest::newRow("other letter case keeps its name")
            << "" << "tallyfox_upload_7.txt" << "tallyfox_upload_7.csv";
        QTest::newRow("no extension") << "" << "Tallyfox_Upload_7" << "Tallyfox_Count_7.csv";
        // Option 1, or an unknown value such as 5, uses one fixed export name. That name is
        // Export.csv unless ExportFilename names another.
        QTest::newRow("fixed default") << "ExportFilenameOption=1" << "Tallyfox_Upload_7.txt" << "Export.csv";
        QTest::newRow("fixed named") << "ExportFilenameOption=1;ExportFilename=All.txt"
                                     << "Tallyfox_Upload_7.txt" << "All.txt";
        QTest::newRow("unknown option is fixed") << "ExportFilenameOption=5" << "Tallyfox_Upload_7.txt"
                                                 << "Export.csv";
        // A rooted export path that already ends in a separator is used without doubling the
        // separator.
        QTest::newRow("export path with separator")
            << "ExportPath=/srv/out/" << "Tallyfox_Upload_7.txt" << "/srv/out/Tallyfox_Count_7.csv";
    }
    void exportFileName() {
        QFETCH(QString, settings);
        QFETCH(QString, countName);
        QFETCH(QString, exportName);
        ApplySettings(settings);
        // Expected names are relative to the export folder unless they start with a slash.
        const QString expected = exportName.startsWith(u'/') ? exportName : ExportDir() + u'/' + exportName;
        QCOMPARE(Access::MakeExportFilename(*form, DataDir() + u'/' + countName), expected);
    }

    // Three count files handled one after the other, as one run does.
    void appendOrReplace_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("fixedContent");
        QTest::addColumn<QStringList>("perFile");
        // Appending to the fixed file first ends its unterminated OLD line. Replacing leaves only
        // the last file's record.
        QTest::newRow("fixed, appended") << "ExportFilenameOption=1;OverwriteExportFile=0"
                                         << "OLD\r\nA,1\r\nB,2\r\nC,3\r\n" << QStringList{};
        QTest::newRow("fixed, replaced") << "ExportFilenameOption=1;OverwriteExportFile=1" << "C,3\r\n"
                                         << QStringList{};
        // One export per count file leaves the fixed file untouched.
        QTest::newRow("one per count file")
            << "ExportFilenameOption=0" << "OLD" << QStringList{"A,1\r\n", "B,2\r\n", "C,3\r\n"};
    }
    void appendOrReplace() {
        QFETCH(QString, settings);
        QFETCH(QString, fixedContent);
        QFETCH(QStringList, perFile);
        ApplySettings(settings);
        const QString fixedFile = ExportDir() + "/Export.csv";
        WriteBytes(fixedFile, "OLD");  // a last line without its line end
        int quantity = 1;
        // Files A, B and C carry quantities 1, 2 and 3.
        for (const char* suffix : {"A", "B", "C"})
            Process(CountFile(QStringLiteral("Tallyfox_Upload_%1.txt").arg(suffix),
                              Ansi(CountLine(suffix, QString::number(quantity++)) + "\r\n")));
        QCOMPARE(QString::fromLatin1(ReadBytes(fixedFile)), fixedContent);
        for (int i = 0; i < perFile.size(); ++i)
            QCOMPARE(QString::fromLatin1(ReadBytes(ExportDir() + "/Tallyfox_Count_" + QChar(u'A' + i) + ".csv")),
                     perFile[i]);
        QCOMPARE(TFrmUploadAndExportPDTFile::FilesCount, 3);
        // Each count file is deleted after archiving, which leaves only the settings file in the
        // data folder.
        QCOMPARE(QDir(DataDir()).entryList(QDir::Files), QStringList{"Tallyfox.ini"});
        QCOMPARE(QDir(ArchiveDir()).entryList(QDir::Files).size(), 3);
    }

    // An appended export file is written back in the encoding it was read in.
    void appendedFileKeepsEncoding_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("withBom");
        // ANSI has no byte order mark; the three Unicode encodings are written with one.
        QTest::newRow("ANSI") << int(Encoding::Ansi) << false;
        QTest::newRow("UTF-8 with mark") << int(Encoding::Utf8) << true;
        QTest::newRow("UTF-16 LE with mark") << int(Encoding::Utf16LE) << true;
        QTest::newRow("UTF-16 BE with mark") << int(Encoding::Utf16BE) << true;
    }
    void appendedFileKeepsEncoding() {
        QFETCH(int, encoding);
        QFETCH(bool, withBom);
        const auto enc = static_cast<Encoding>(encoding);
        ApplySettings("ExportFilenameOption=1;WriteDescToFile=1;DescPos=3");
        const QString fixedFile = ExportDir() + "/Export.csv";
        // The whole file, the old line and the new one, must come back in the same encoding with
        // the same mark.
        WriteBytes(fixedFile, platform::text::Encode(QStringLiteral("Größe,1\r\n"), enc, withBom));
        // The new record comes from an ANSI count file, so Café must be re-encoded into the
        // export's encoding.
        Process(CountFile("Tallyfox_Upload_1.txt", Ansi(CountLine("4711", "2", QStringLiteral("Café")) + "\r\n")));
        QCOMPARE(ReadBytes(fixedFile),
                 platform::text::Encode(QStringLiteral("Größe,1\r\n4711,2,Café\r\n"), enc, withBom));
    }

    void emptyCountFile() {
        tests::ShellRecorder shell;
        // ImportOption 2 would open the export in a text editor. With no records, nothing is
        // exported or opened, yet the count file is archived, deleted and counted.
        ApplySettings("ImportOption=2");
        const QString countFile = CountFile("Tallyfox_Upload_1.txt", {});
        Process(countFile);
        QVERIFY(!QFile::exists(countFile));
        QVERIFY(QFile::exists(ArchiveDir() + "/Tallyfox_Upload_1.txt"));
        QVERIFY(!QFile::exists(ExportDir() + "/Tallyfox_Count_1.csv"));
        QVERIFY(shell.Requests().isEmpty());
        QCOMPARE(form->LabelFilesCount->text(), "1");
    }

    void missingCountFile() {
        const QString countFile = DataDir() + "/Tallyfox_Upload_9.txt";
        // Without archiving, a missing count file is still counted and produces no export.
        Access::ProcessOneFile(*form, false, countFile, ExportDir() + "/x.csv", true);
        QCOMPARE(TFrmUploadAndExportPDTFile::FilesCount, 1);
        QVERIFY(!QFile::exists(ExportDir() + "/x.csv"));
        // Archiving a file that is not there fails and ends the run.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, Process(countFile));
        // The failed archive step leaves the counter unchanged.
        QCOMPARE(TFrmUploadAndExportPDTFile::FilesCount, 1);
    }

    // The export cannot be saved: the count file stays, archived, for the next run; the labels
    // show the counts of its records.
    void unwritableExportFile_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("exportName");
        QTest::addColumn<QString>("failedFile");
        QTest::newRow("export folder missing") << "ExportPath=" + ExportDir() + "/missing" << "Tallyfox_Count_1.csv"
                                               << ExportDir() + "/missing/Tallyfox_Count_1.csv";
        QTest::newRow("fixed name taken by a folder") << "ExportFilenameOption=1;OverwriteExportFile=0" << "Export.csv"
                                                      << ExportDir() + "/Export.csv";
    }
    void unwritableExportFile() {
        QFETCH(QString, settings);
        QFETCH(QString, exportName);
        QFETCH(QString, failedFile);
        // ImportOption 1 lets the test show that a failed export opens nothing.
        ApplySettings(settings + ";ImportOption=1");
        const QString folderInTheWay = ExportDir() + "/Export.csv";
        // Only the fixed-name row needs a folder standing where Export.csv would go.
        if (settings.contains("ExportFilenameOption=1")) QVERIFY(QDir().mkpath(folderInTheWay));
        form->show();
        tests::MessageRecorder messages;
        tests::ShellRecorder shell;
        const QByteArray content = Ansi(CountLine("4711", "5") + "\r\n");
        const QString countFile = CountFile("Tallyfox_Upload_1.txt", content);
        Process(countFile);
        QCOMPARE(messages.Messages().size(), 1);
        // The failure names the file, then gives the system's reason.
        const QString failure = "Error in ProcessOneFile Cannot create file \"" + failedFile + "\". ";
        QVERIFY2(messages.Texts()[0].startsWith(failure), qPrintable(messages.Texts()[0]));
        QVERIFY(messages.Texts()[0].size() > failure.size());
        QCOMPARE(messages.Messages()[0].icon, Icon::Error);
        // After the failure the form is hidden, the count file is both kept and archived, and no
        // file is counted. The OK label still shows the record.
        QVERIFY(!form->isVisible());
        QCOMPARE(ReadBytes(countFile), content);
        QCOMPARE(ReadBytes(ArchiveDir() + "/Tallyfox_Upload_1.txt"), content);
        QCOMPARE(TFrmUploadAndExportPDTFile::FilesCount, 0);
        QCOMPARE(form->LabelOkCount->text(), "1");
        QCOMPARE(form->LabelStatus->text(), "");
        QVERIFY(shell.Requests().isEmpty());

        // Pointing back at the export folder and removing the blocking folder lets the next run
        // export the kept file and delete it.
        ApplySettings("ExportPath=" + ExportDir());
        QDir(folderInTheWay).removeRecursively();
        Process(countFile);
        QCOMPARE(ReadBytes(ExportDir() + u'/' + exportName), QByteArray("4711,5\r\n"));
        QVERIFY(!QFile::exists(countFile));
        QCOMPARE(TFrmUploadAndExportPDTFile::FilesCount, 1);
    }

    // The after-import action of one export file per count file.
    void afterImportAction_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("action");  // -1: none
        // ImportOption 0, or an unknown value such as 3, requests nothing. Option 1 opens the
        // export with its associated program, and option 2 opens it in a text editor.
        QTest::newRow("none") << "ImportOption=0" << -1;
        QTest::newRow("associated program") << "ImportOption=1" << int(platform::shell::ShellAction::Open);
        QTest::newRow("text editor") << "ImportOption=2" << int(platform::shell::ShellAction::OpenInTextEditor);
        QTest::newRow("unknown value") << "ImportOption=3" << -1;
        // With a fixed export file the per-file step requests nothing, even with ImportOption 2.
        QTest::newRow("fixed file: left to the run") << "ImportOption=2;ExportFilenameOption=1" << -1;
    }
    void afterImportAction() {
        QFETCH(QString, settings);
        QFETCH(int, action);
        ApplySettings(settings);
        tests::ShellRecorder shell;
        const QString countFile = CountFile("Tallyfox_Upload_1.txt", Ansi(CountLine("1", "1") + "\r\n"));
        const QString exportFile = Access::MakeExportFilename(*form, countFile);
        Process(countFile);
        if (action < 0) {
            QVERIFY(shell.Requests().isEmpty());
            return;
        }
        QCOMPARE(shell.Requests().size(), 1);
        QCOMPARE(int(shell.Requests()[0].action), action);
        // The single request must name the export file derived for this count file.
        QCOMPARE(shell.Requests()[0].path, exportFile);
    }

    // Under a locale with a decimal comma the quantity is read and written with a comma.
    void commaLocale() {
        platform::text::RegionalSettings comma;
        comma.DecimalSeparator = u',';
        comma.ThousandSeparator = u'.';
        platform::text::SetRegionalOverride(comma);
        tests::MessageRecorder messages;
        // Under this locale "2,50" parses as 2.5 and is written as 2,5. The value 2.5 does not
        // parse, so it becomes 0 with one error box.
        Process(CountFile("Tallyfox_Upload_1.txt", Ansi(CrLfLines({CountLine("1", "2,50"), CountLine("2", "2.5")}))));
        QCOMPARE(ReadBytes(ExportDir() + "/Tallyfox_Count_1.csv"), QByteArray("1,2,5\r\n2,0\r\n"));
        QCOMPARE(messages.Messages().size(), 1);
    }
};

TALLYFOX_TEST_MAIN(TestCountExport)
#include "test_count_export.moc"
