/*
 * Tests the conversion of a comma-separated text file into a workbook that is then opened through
 * the shell. Convert writes the text file and runs TextToExcel. A ShellRecorder catches the single
 * open request, whose path is the new .xlsx. ReadSheet reads that workbook back by extracting its
 * parts with the unzip command and parsing the shared strings, the cell styles and the first
 * sheet. QTest runs the slots in declaration order, so initTestCase sets up the form objects and
 * TMPDIR first. fillingBeforeAnyStartRaises comes before every conversion.
 */
#include "common/FormGenFunc.h"
#include "pcapp/FormTxtToExcel.h"
#include "platform/base/Exception.h"
#include "tests/support/Recorders.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

using Cells = QMap<QString, QString>;

namespace {

// unzip -p writes the member to standard output. If it does not finish within 30 s, the result is
// empty, and the XML readers below then find no elements.
QByteArray Unzip(const QString& zip, const QString& member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    if (!unzip.waitForFinished(30000)) return {};
    return unzip.readAllStandardOutput();
}

// A text of the file format with its "_xHHHH_" sequences read as the characters they stand for.
QString Unescape(const QString& text) {
    // Matches are taken left to right without overlap. For example, "_x005F_x0041_" becomes
    // "_x0041_": the first match ends after "_x005F_", and the remaining "x0041_" has no leading
    // underscore.
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString result;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The four captured hex digits are read as one UTF-16 code unit.
        result += text.mid(at, match.capturedStart() - at) + QChar(match.captured(1).toUShort(nullptr, 16));
        at = match.capturedEnd();
    }
    return result + text.mid(at);
}

// A workbook read back from its .xlsx file: the cells of its first sheet by address, and
// whether they carry the text number format.
struct SheetContent {
    QMap<QString, QString> cells;
    QSet<QString> textFormatted;
};

SheetContent ReadSheet(const QString& xlsx) {
    QStringList shared;
    QXmlStreamReader strings(Unzip(xlsx, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        // Each <t> becomes one entry in order, so the number in a shared-string cell's <v> indexes
        // this list.
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t")
            shared.append(Unescape(strings.readElementText()));
    }
    // Style indexes whose number format is the text format "@" (built-in format 49).
    QList<bool> styleIsText;
    QXmlStreamReader styles(Unzip(xlsx, QStringLiteral("xl/styles.xml")));
    // Only <xf> elements inside <cellXfs> count, because a cell's "s" attribute indexes that list
    // and not the one in <cellStyleXfs>.
    bool inCellXfs = false;
    while (!styles.atEnd()) {
        styles.readNext();
        if (styles.isStartElement() && styles.name() == u"cellXfs") inCellXfs = true;
        if (styles.isEndElement() && styles.name() == u"cellXfs") inCellXfs = false;
        if (inCellXfs && styles.isStartElement() && styles.name() == u"xf")
            styleIsText.append(styles.attributes().value(QStringLiteral("numFmtId")) == u"49");
    }
    SheetContent content;
    QXmlStreamReader sheet(Unzip(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!sheet.atEnd()) {
        if (sheet.readNext() != QXmlStreamReader::StartElement || sheet.name() != u"c") continue;
        const QString address = sheet.attributes().value(QStringLiteral("r")).toString();
        // A cell without an "s" attribute reads as style 0.
        const int style = sheet.attributes().value(QStringLiteral("s")).toInt();
        const bool isShared = sheet.attributes().value(QStringLiteral("t")) == u"s";
        // A style index beyond the list counts as not text-formatted.
        if (style < styleIsText.size() && styleIsText[style]) content.textFormatted.insert(address);
        QString value;
        // The loop walks the children of <c>, keeping the <v> text and skipping every other child.
        while (sheet.readNextStartElement()) {
            if (sheet.name() == u"v") value = sheet.readElementText();
            else sheet.skipCurrentElement();
        }
        // QList::value returns an empty string for an index outside the shared list.
        content.cells.insert(address, isShared ? shared.value(value.toInt()) : value);
    }
    return content;
}

}  // namespace

class TestTxtToExcel : public QObject {
    Q_OBJECT

    QString m_textFile;

    // Runs TextToExcel on content and returns the workbook that was opened.
    SheetContent Convert(const QByteArray* content, tests::ShellRecorder& shell) {
        // The old file is removed first, so a null content leaves no file at all for the
        // missing-file test.
        QFile::remove(m_textFile);
        if (content) {
            QFile file(m_textFile);
            if (!file.open(QIODevice::WriteOnly)) return {};
            file.write(*content);
        }
        FrmTxtToExcel->TextToExcel(m_textFile);
        // Anything but exactly one open request gives an empty SheetContent, which the callers'
        // comparisons then report.
        if (shell.Requests().size() != 1) return {};
        const QString xlsx = shell.Requests()[0].path;
        SheetContent sheet = ReadSheet(xlsx);
        // Each workbook is deleted after reading so the next test finds only its own.
        QFile::remove(xlsx);
        return sheet;
    }

private slots:
    void initTestCase() {
        // FrmGenFunc and FrmTxtToExcel are set once and shared by every test slot.
        FrmGenFunc = new TFrmGenFunc;
        FrmTxtToExcel = new TFrmTxtToExcel;
        m_textFile = tests::Home().Path() + QStringLiteral("/list.csv");
        // The workbooks land in the temporary HOME, not in the machine's temporary folder.
        QDir(tests::Home().Path()).mkpath(QStringLiteral("tmp"));
        // Later workbooks go to the tmp folder made just above.
        qputenv("TMPDIR", (tests::Home().Path() + QStringLiteral("/tmp")).toUtf8());
    }

    // Runs first, while no spreadsheet application has been started.
    void fillingBeforeAnyStartRaises() {
        QFile file(m_textFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a\n");
        file.close();
        // This calls FillExcelSheetFromTextFile directly, not TextToExcel, and expects
        // platform::Exception. It relies on running before any later test has started a
        // conversion.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, FillExcelSheetFromTextFile(m_textFile));
    }

    void linesIntoCells_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Cells>("cells");
        // The blank line between the records must not take row 2, so "c,d" fills A2 and B2.
        QTest::newRow("empty line takes no row")
            << QByteArray("a,b\r\n\r\nc,d\r\n") << Cells{{"A1", "a"}, {"B1", "b"}, {"A2", "c"}, {"B2", "d"}};
        QTest::newRow("quoted comma in one cell")
            << QByteArray("\"Smith, J\",2\n") << Cells{{"A1", "Smith, J"}, {"B1", "2"}};
        QTest::newRow("leading zeros kept") << QByteArray("000123\n") << Cells{{"A1", "000123"}};
        QTest::newRow("trailing comma gives empty last cell")
            << QByteArray("a,b,\n") << Cells{{"A1", "a"}, {"B1", "b"}, {"C1", ""}};
        // Byte 0xE9 alone is not valid UTF-8; the expected "é" shows the file is read in the 8-bit
        // ANSI encoding.
        QTest::newRow("ANSI text") << QByteArray("caf\xE9\n") << Cells{{"A1", QString::fromUtf8("café")}};
        QTest::newRow("control character kept") << QByteArray("a\x01" "b\n") << Cells{{"A1", "a\x01" "b"}};
        // Stored without escaping its leading underscore, this text would read back through
        // Unescape as "Ax0042_". The expected cell being the same text therefore shows the writer
        // escaped it.
        QTest::newRow("escape-like text kept")
            << QByteArray("_x0041_x0042_\n") << Cells{{"A1", "_x0041_x0042_"}};
        // An empty file still opens a workbook (checked below) but fills no cell.
        QTest::newRow("empty file") << QByteArray() << Cells{};
    }
    void linesIntoCells() {
        QFETCH(QByteArray, content);
        QFETCH(Cells, cells);
        tests::ShellRecorder shell;
        tests::MessageRecorder messages;
        const SheetContent sheet = Convert(&content, shell);
        QCOMPARE(shell.Requests().size(), 1);
        QCOMPARE(shell.Requests()[0].action, platform::shell::ShellAction::Open);
        QCOMPARE(sheet.cells, cells);
        // Every expected cell must carry the text format, so "000123" stays text and is not turned
        // into a number. An empty file expects no cell and checks nothing here.
        for (const QString& address : cells.keys()) QVERIFY2(sheet.textFormatted.contains(address), qPrintable(address));
        QVERIFY(messages.Messages().isEmpty());
    }

    void thirtyFieldsReachColumnAD() {
        QStringList fields;
        // Thirty fields fill columns A to AD: the 26th is Z, the 27th AA and the 30th AD.
        for (int i = 1; i <= 30; ++i) fields << QString::number(i);
        const QByteArray content = fields.join(u',').toLatin1() + "\r\n";
        tests::ShellRecorder shell;
        const SheetContent sheet = Convert(&content, shell);
        QCOMPARE(sheet.cells.size(), 30);
        QCOMPARE(sheet.cells.value("Z1"), QStringLiteral("26"));
        QCOMPARE(sheet.cells.value("AA1"), QStringLiteral("27"));
        QCOMPARE(sheet.cells.value("AD1"), QStringLiteral("30"));
    }

    // A cell holds 32,767 characters as the file stores them; "_x0041_" is stored as
    // "_x005F_x0041_", six characters longer.
    void overlongFieldStopsTheFillAndKeepsEarlierRows_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("fits");
        // Worked lengths: 32760 + 7 = 32767 characters, stored 6 longer as 32773, over the limit.
        // 32754 + 7 = 32761, stored as exactly 32767, which fits.
        QTest::newRow("longer than a cell") << QByteArray(40000, 'x') << false;
        QTest::newRow("at the limit, longer once stored") << QByteArray(32760, 'x') + "_x0041_" << false;
        QTest::newRow("at the limit once stored") << QByteArray(32754, 'x') + "_x0041_" << true;
    }
    void overlongFieldStopsTheFillAndKeepsEarlierRows() {
        QFETCH(QByteArray, field);
        QFETCH(bool, fits);
        // The long field sits on row 2 between two short rows. A failed fill must keep row 1 and
        // must not reach row 3.
        const QByteArray content = "a\r\n" + field + "\r\nb\r\n";
        QFile::remove(m_textFile);
        QFile file(m_textFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        tests::ShellRecorder shell;
        if (fits) FrmTxtToExcel->TextToExcel(m_textFile);
        else QVERIFY_THROWS_EXCEPTION(platform::Exception, FrmTxtToExcel->TextToExcel(m_textFile));
        QCOMPARE(shell.Requests().size(), 1);
        const QString xlsx = shell.Requests()[0].path;
        // fromLatin1 is enough because every test field is plain ASCII.
        const Cells filled = fits ? Cells{{"A1", "a"}, {"A2", QString::fromLatin1(field)}, {"A3", "b"}} : Cells{{"A1", "a"}};
        QCOMPARE(ReadSheet(xlsx).cells, filled);
        QFile::remove(xlsx);
    }

    void missingFileGivesEmptyWorkbookSilently() {
        tests::ShellRecorder shell;
        tests::MessageRecorder messages;
        // A null content means no text file exists. The workbook must still open, with no cell and
        // no message.
        const SheetContent sheet = Convert(nullptr, shell);
        QCOMPARE(shell.Requests().size(), 1);
        QVERIFY(sheet.cells.isEmpty());
        QVERIFY(messages.Messages().isEmpty());
    }

    void noSpreadsheetProgram() {
        tests::ShellRecorder shell(false);
        tests::MessageRecorder messages;
        const QByteArray content("a\n");
        Convert(&content, shell);
        // A failing shell request must give exactly one box with this text and no icon.
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("Could not start Microsoft Excel.")});
        QCOMPARE(messages.Messages()[0].icon, platform::ui::Icon::None);
    }
};

TALLYFOX_TEST_MAIN(TestTxtToExcel)
#include "test_txt_to_excel.moc"
