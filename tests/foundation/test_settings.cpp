/*
 * Tests the TFrmIniFile settings getters and setters against a real ini file in the test home's
 * documents folder. init deletes the file before every test, so each test starts from defaults.
 * WriteIni and ReadIni move raw bytes, which lets a test feed hand-made file contents or check
 * exactly what the setters wrote. The Str, Int and Bool helpers wrap typed getters as
 * string-returning functions, so one data table can hold getters of every type. The tests cover
 * defaults with no file, how stored text is parsed, the on-disk format and encoding, failure when
 * the folder is gone, and file permissions.
 */
#include "common/FormIniFile.h"
#include "platform/base/Exception.h"
#include "platform/shell/Paths.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace {

// Folder that holds the settings file; the ExportPath default is its Export subfolder.
QString DataFolder() { return tests::Home().Documents() + QStringLiteral("/Quorvel/Tallyfox"); }
QString IniPath() { return DataFolder() + QStringLiteral("/Tallyfox.ini"); }

// Creates the folder first because a test may have removed it; Truncate replaces any earlier
// content completely.
void WriteIni(const QByteArray& content) {
    QDir().mkpath(DataFolder());
    QFile file(IniPath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

// Returns the file's raw bytes, including any byte-order mark, so tests can compare exact encoding
// and line endings.
QByteArray ReadIni() {
    QFile file(IniPath());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

using Getter = std::function<QString()>;
// Str passes the getter through unchanged, while Int and Bool render the result as text ("2",
// "true"/"false"), so every row's expected value is a single QString.
Getter Str(QString (*get)()) { return get; }
Getter Int(int (*get)()) { return [get] { return QString::number(get()); }; }
Getter Bool(bool (*get)()) { return [get] { return get() ? QStringLiteral("true") : QStringLiteral("false"); }; }

}  // namespace

// Registers Getter with Qt's meta-type system, which QTest::addColumn needs in order to store it
// in a data row.
Q_DECLARE_METATYPE(Getter)

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row. Removing the file restores the defaults,
    // and remaking the folder undoes the removal done by settersFailWithoutDataFolder.
    void init() {
        QFile::remove(IniPath());
        QDir().mkpath(DataFolder());
    }

    void defaultsWithoutFile_data() {
        using T = TFrmIniFile;
        QTest::addColumn<Getter>("get");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ImportPath") << Str(&T::IniGetImportPath) << QStringLiteral("/");
        QTest::newRow("ExportPath") << Str(&T::IniGetExportPath) << DataFolder() + QStringLiteral("/Export");
        QTest::newRow("ImportFilename") << Str(&T::IniGetImportFilename) << QStringLiteral("Items.csv");
        QTest::newRow("ExportFilename") << Str(&T::IniGetExportFilename) << QStringLiteral("Export.csv");
        // IniGetExportFilenameOption returns an enumeration rather than an int, so it cannot go
        // through Int and gets its own lambda; its default converts to 0.
        QTest::newRow("ExportFilenameOption") << Getter([] { return QString::number(T::IniGetExportFilenameOption()); }) << QStringLiteral("0");
        QTest::newRow("OverwriteExportFile") << Bool(&T::IniGetOverwriteExportFile) << QStringLiteral("false");
        QTest::newRow("ImportOption") << Int(&T::IniGetImportOption) << QStringLiteral("0");
        QTest::newRow("UseDoubleQuotes") << Bool(&T::IniGetUseDoubleQuotes) << QStringLiteral("false");
        QTest::newRow("UseEqualsSign") << Bool(&T::IniGetUseEqualsSign) << QStringLiteral("false");
        QTest::newRow("UseDoubleQuotesUserField") << Bool(&T::IniGetUseDoubleQuotesUserField) << QStringLiteral("false");
        QTest::newRow("UseEqualsSignUserField") << Bool(&T::IniGetUseEqualsSignUserField) << QStringLiteral("false");
        QTest::newRow("WriteCountQtyToFile") << Bool(&T::IniGetWriteCountQtyToFile) << QStringLiteral("true");
        QTest::newRow("WritePriceToFile") << Bool(&T::IniGetWritePriceToFile) << QStringLiteral("false");
        QTest::newRow("WriteDescToFile") << Bool(&T::IniGetWriteDescToFile) << QStringLiteral("false");
        QTest::newRow("WriteSOHQtyToFile") << Bool(&T::IniGetWriteSOHQtyToFile) << QStringLiteral("false");
        QTest::newRow("WriteUserFieldToFile") << Bool(&T::IniGetWriteUserFieldToFile) << QStringLiteral("false");
        QTest::newRow("BarcodePos") << Int(&T::IniGetBarcodePos) << QStringLiteral("1");
        QTest::newRow("CountQtyPos") << Int(&T::IniGetCountQtyPos) << QStringLiteral("2");
        QTest::newRow("PricePos") << Int(&T::IniGetPricePos) << QStringLiteral("0");
        QTest::newRow("DescPos") << Int(&T::IniGetDescPos) << QStringLiteral("0");
        QTest::newRow("SOHQtyPos") << Int(&T::IniGetSOHQtyPos) << QStringLiteral("0");
        QTest::newRow("UserFieldPos") << Int(&T::IniGetUserFieldPos) << QStringLiteral("0");
        QTest::newRow("UserFieldValue") << Str(&T::IniGetUserFieldValue) << QString();
        QTest::newRow("FTPServerAddr") << Str(&T::IniGetFTPServerAddr) << QStringLiteral("127.0.0.1");
        QTest::newRow("FTPServerPort") << Int(&T::IniGetFTPServerPort) << QStringLiteral("22");
        QTest::newRow("FTPUsername") << Str(&T::IniGetFTPUsername) << QStringLiteral("Harborvision");
        QTest::newRow("FTPPassword") << Str(&T::IniGetFTPPassword) << QStringLiteral("Hollowbright5816");
        QTest::newRow("FTPServerPath") << Str(&T::IniGetFTPServerPath) << QStringLiteral("Tallyfox");
        QTest::newRow("FTPTimerSecs") << Int(&T::IniGetFTPTimerSecs) << QStringLiteral("0");
        QTest::newRow("MaximiseAllWindows") << Bool(&T::IniGetMaximiseAllWindows) << QStringLiteral("false");
        QTest::newRow("ReportPrinter") << Str(&T::IniGetReportPrinter) << QStringLiteral("Default");
        QTest::newRow("LabelPrinter") << Str(&T::IniGetLabelPrinter) << QStringLiteral("Default");
        QTest::newRow("PreviewBeforePrint") << Bool(&T::IniGetPreviewBeforePrint) << QStringLiteral("true");
        // The LabelPath default is the program folder plus a trailing slash, computed at run time
        // from ProgramFolder.
        QTest::newRow("LabelPath") << Str(&T::IniGetLabelPath) << platform::shell::ProgramFolder() + u'/';
        QTest::newRow("LabelFilename") << Str(&T::IniGetLabelFilename) << QString();
        QTest::newRow("EnableScheduler") << Bool(&T::IniGetEnableScheduler) << QStringLiteral("false");
        QTest::newRow("DisableSchedulerAfterRunningOnce") << Bool(&T::IniGetDisableSchedulerAfterRunningOnce) << QStringLiteral("false");
        QTest::newRow("SchedulerTime") << Str(&T::IniGetSchedulerTime) << QStringLiteral("00:00:00");
        QTest::newRow("SuffixOption") << Int(&T::IniGetSuffixOption) << QStringLiteral("1");
        QTest::newRow("FormatForExcel") << Bool(&T::IniGetFormatForExcel) << QStringLiteral("false");
        QTest::newRow("EnableFTPDataTransfer") << Bool(&T::IniGetEnableFTPDataTransfer) << QStringLiteral("false");
    }
    // Besides checking each default, confirms that reading a setting never creates the file.
    void defaultsWithoutFile() {
        QFETCH(Getter, get);
        QFETCH(QString, expected);
        QCOMPARE(get(), expected);
        QVERIFY(!QFileInfo::exists(IniPath()));
    }

    // Shows how stored text is read. Section and key names match regardless of case ("[general]",
    // "ftpserverport"), and 0x8AE is read as hex 2222. An empty string value stays empty, while an
    // empty boolean falls back to its default true. "True" reads as false and -1 reads as true.
    // Surrounding blanks are trimmed from values.
    void storedValues() {
        WriteIni("[general]\r\nftpserverport=0x8AE\r\nImportFilename=\r\nUseDoubleQuotes=True\r\n"
                 "WriteCountQtyToFile=\r\nUserFieldValue=  spaced  \r\nExportFilenameOption=257\r\n"
                 "OverwriteExportFile=-1\r\n");
        QCOMPARE(TFrmIniFile::IniGetFTPServerPort(), 2222);
        QCOMPARE(TFrmIniFile::IniGetImportFilename(), QString());
        QCOMPARE(TFrmIniFile::IniGetUseDoubleQuotes(), false);
        QCOMPARE(TFrmIniFile::IniGetWriteCountQtyToFile(), true);
        QCOMPARE(TFrmIniFile::IniGetUserFieldValue(), QStringLiteral("spaced"));
        // 257 reads as tefoFixed, which the setter below writes as 1, and 256 reads as
        // tefoMultiple.
        QCOMPARE(TFrmIniFile::IniGetExportFilenameOption(), tefoFixed);
        QCOMPARE(TFrmIniFile::IniGetOverwriteExportFile(), true);
        // An uppercase section name is read the same as the lowercase one above.
        WriteIni("[GENERAL]\r\nExportFilenameOption=256\r\n");
        QCOMPARE(TFrmIniFile::IniGetExportFilenameOption(), tefoMultiple);
    }

    // Setters write a "[GENERAL]" section with CRLF line endings, keeping keys in the order they
    // were first set. Setting a key again changes it in place, so UseDoubleQuotes keeps its second
    // position and ends as 0. Enumerations are stored as numbers, and an empty string still writes
    // the key with no value. Purely ASCII content here carries no byte-order mark.
    void settersWriteInFileFormat() {
        TFrmIniFile::IniSetImportPath(QStringLiteral("/shop/items"));
        TFrmIniFile::IniSetUseDoubleQuotes(true);
        TFrmIniFile::IniSetExportFilenameOption(tefoFixed);
        TFrmIniFile::IniSetFTPServerPort(2222);
        TFrmIniFile::IniSetUserFieldValue(QString());
        TFrmIniFile::IniSetUseDoubleQuotes(false);
        QCOMPARE(ReadIni(), QByteArray("[GENERAL]\r\nImportPath=/shop/items\r\nUseDoubleQuotes=0\r\nExportFilenameOption=1\r\n"
                                       "FTPServerPort=2222\r\nUserFieldValue=\r\n"));
    }

    // ExportPath is read from the file on every call: once the file is rewritten without the key,
    // the getter returns the default again.
    void exportPathFollowsTheFile() {
        TFrmIniFile::IniSetExportPath(QStringLiteral("/elsewhere"));
        QCOMPARE(TFrmIniFile::IniGetExportPath(), QStringLiteral("/elsewhere"));
        WriteIni("[GENERAL]\r\nImportPath=/x\r\n");
        QCOMPARE(TFrmIniFile::IniGetExportPath(), DataFolder() + QStringLiteral("/Export"));
    }

    // A documents folder named in Cyrillic, a password with an emoji: every setting reads back
    // whole, the ones written before it too.
    void settingsKeepEveryCharacter() {
        const QString exportPath = QStringLiteral("/home/u/\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b/Export");
        const QString password = QStringLiteral("Pa\u00df \U0001F511");
        TFrmIniFile::IniSetImportPath(QStringLiteral("/shop/caf\u00e9"));
        TFrmIniFile::IniSetExportPath(exportPath);
        TFrmIniFile::IniSetFTPPassword(password);
        QCOMPARE(TFrmIniFile::IniGetImportPath(), QStringLiteral("/shop/caf\u00e9"));
        QCOMPARE(TFrmIniFile::IniGetExportPath(), exportPath);
        QCOMPARE(TFrmIniFile::IniGetFTPPassword(), password);
        // Non-ASCII content makes the file begin with the UTF-16 little-endian byte-order mark FF
        // FE.
        QVERIFY(ReadIni().startsWith("\xFF\xFE"));
    }

    void settersFailWithoutDataFolder() {
        // Removes the data folder's parent as well, so the setter has nowhere to write.
        QDir(tests::Home().Documents() + QStringLiteral("/Quorvel")).removeRecursively();
        try {
            TFrmIniFile::IniSetFTPServerAddr(QStringLiteral("10.0.0.1"));
            QFAIL("no exception");
        } catch (const platform::IniFileError& e) {
            // The error names the full ini path. Afterwards no file exists and the getter still
            // returns its default.
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to ") + IniPath());
        }
        QVERIFY(!QFileInfo::exists(IniPath()));
        QCOMPARE(TFrmIniFile::IniGetFTPServerAddr(), QStringLiteral("127.0.0.1"));
    }

    // Only the group and other read bits are checked after a password is saved; owner bits and
    // write bits are not inspected.
    void passwordFileIsPrivate() {
        TFrmIniFile::IniSetFTPPassword(QStringLiteral("secret"));
        const auto permissions = QFileInfo(IniPath()).permissions();
        QVERIFY(!(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    }
};

TALLYFOX_TEST_MAIN(TestSettings)
#include "test_settings.moc"
