/*
 * Tests of the static INI accessors and the string scrambler used for the password. Getters with
 * no file return defaults without creating one, stored text is parsed leniently, setters write
 * values that the getters read back, and the password is stored scrambled. init removes the
 * settings file, so each test starts from the defaults.
 */
#include "sftpserver/FormEncrypt2.h"
#include "platform/shell/Paths.h"
#include "sftpserver/FormIniFile.h"
#include "tests/server_settings/SettingsFile.h"

using qvsftp::TFrmIniFile;
using namespace tests::server;

class TestServerSettings : public QObject {
    Q_OBJECT
private slots:
    void init() { RemoveSettings(); }

    // Covers every getter, including the built-in password and login values. The final check shows
    // that reading alone never creates the file.
    void defaultsWithoutFile() {
        QCOMPARE(TFrmIniFile::IniGetPortNumber(), 22);
        QCOMPARE(TFrmIniFile::IniGetRootDirectory(), DataFolder());
        QCOMPARE(TFrmIniFile::IniGetEnableWedgeScanner(), false);
        QCOMPARE(TFrmIniFile::IniGetSuffixOption(), 1);
        QCOMPARE(TFrmIniFile::IniGetFormatForExcel(), false);
        QCOMPARE(TFrmIniFile::IniGetPassword(), QStringLiteral("quillet"));
        QCOMPARE(TFrmIniFile::IniGetLoginUsername(), QStringLiteral("Harborvision"));
        QCOMPARE(TFrmIniFile::IniGetLoginPassword(), QStringLiteral("Hollowbright5816"));
        QVERIFY(!QFile::exists(SettingsPath()));
    }

    // Unparsable numbers fall back to the default: "abc" gives 22 and "x" gives 1. Parsed numbers
    // are kept without range checks, such as 99999 and -1. For booleans, any nonzero number reads
    // as true, and text such as "yes" reads as false.
    void storedValues_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("suffix");
        QTest::addColumn<bool>("wedge");
        QTest::newRow("port not a number") << "PortNumber=abc" << 22 << 1 << false;
        QTest::newRow("port 2222") << "PortNumber=2222" << 2222 << 1 << false;
        QTest::newRow("port beyond range kept") << "PortNumber=99999" << 99999 << 1 << false;
        QTest::newRow("suffix -1") << "SuffixOption=-1" << 22 << -1 << false;
        QTest::newRow("suffix not a number") << "SuffixOption=x" << 22 << 1 << false;
        QTest::newRow("boolean any number") << "EnableWedgeScanner=5" << 22 << 1 << true;
        QTest::newRow("boolean text") << "EnableWedgeScanner=yes" << 22 << 1 << false;
    }
    void storedValues() {
        QFETCH(QString, line);
        WriteSettings({line});
        QTEST(TFrmIniFile::IniGetPortNumber(), "port");
        QTEST(TFrmIniFile::IniGetSuffixOption(), "suffix");
        QTEST(TFrmIniFile::IniGetEnableWedgeScanner(), "wedge");
    }

    // An empty stored value is kept as it is. It is not replaced by the default folder.
    void emptyRootDirectoryStaysEmpty() {
        WriteSettings({QStringLiteral("RootDirectory=")});
        QCOMPARE(TFrmIniFile::IniGetRootDirectory(), QString());
    }

    void rootDirectoryDefaultFollowsDataFolder() {
        const QString other = tests::Home().Path() + QStringLiteral("/OtherDocuments");
        // The hook makes every known-folder lookup return the other folder. It is cleared before
        // the comparison, so that a failing check does not leave it set for later tests.
        platform::shell::SetKnownFolderHook([&](platform::shell::KnownFolder) { return std::optional<QString>(other); });
        const QString root = TFrmIniFile::IniGetRootDirectory();
        platform::shell::SetKnownFolderHook({});
        QCOMPARE(root, other + QStringLiteral("/Quorvel/QVSFTPServer"));
    }

    void setterRoundTrip() {
        TFrmIniFile::IniSetPortNumber(2222);
        TFrmIniFile::IniSetRootDirectory(QStringLiteral("/srv/sftp root"));
        TFrmIniFile::IniSetSuffixOption(-1);
        TFrmIniFile::IniSetFormatForExcel(true);
        TFrmIniFile::IniSetLoginUsername(QStringLiteral("Scanner"));
        QCOMPARE(TFrmIniFile::IniGetPortNumber(), 2222);
        QCOMPARE(TFrmIniFile::IniGetRootDirectory(), QStringLiteral("/srv/sftp root"));
        QCOMPARE(TFrmIniFile::IniGetSuffixOption(), -1);
        QCOMPARE(TFrmIniFile::IniGetFormatForExcel(), true);
        QCOMPARE(TFrmIniFile::IniGetLoginUsername(), QStringLiteral("Scanner"));
        // Booleans are written as the digit 1, not as text.
        QVERIFY(SettingsLines().contains(QStringLiteral("FormatForExcel=1")));
    }

    // Rows cover the empty string, non-ASCII characters, a character stored as two UTF-16 units,
    // and control characters including NUL.
    void enDeCryptIsItsOwnInverse_data() {
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("quillet");
        QTest::newRow("above 127") << QStringLiteral("Grüße €, ñ and 中文");
        QTest::newRow("surrogate pair") << QStringLiteral("key 😀");
        QTest::newRow("control characters") << QString(QStringLiteral("\t\r\n") + QChar(0) + QStringLiteral("x"));
    }
    void enDeCryptIsItsOwnInverse() {
        QFETCH(QString, plain);
        const QString scrambled = TFrmEncrypt2::EnDeCrypt(plain);
        // Sizes count UTF-16 units, so the scrambled text keeps both units of the pair in the "key
        // 😀" row.
        QCOMPARE(scrambled.size(), plain.size());
        if (!plain.isEmpty()) QVERIFY(scrambled != plain);
        // Applying the scrambler a second time must give back the original.
        QCOMPARE(TFrmEncrypt2::EnDeCrypt(scrambled), plain);
    }

    void passwordRoundTrip_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("store secret");
        QTest::newRow("above 127") << QStringLiteral("Pässwört€");
        QTest::newRow("blanks and quotes") << QStringLiteral(" \"quoted\" ");
        QTest::newRow("empty") << QString();
    }
    void passwordRoundTrip() {
        QFETCH(QString, password);
        TFrmIniFile::IniSetPassword(password);
        QCOMPARE(TFrmIniFile::IniGetPassword(), password);
        // value(0) gives an empty string when there is no Password line, and the next check fails
        // on that.
        const QString stored = SettingsLines().filter(QStringLiteral("Password=")).value(0);
        QVERIFY(!stored.isEmpty());
        // The plain password must not appear in the stored line. Blank-only passwords are skipped,
        // since every line contains the empty string.
        if (!password.trimmed().isEmpty()) QVERIFY(!stored.contains(password.trimmed()));
    }
};

TALLYFOX_TEST_MAIN(TestServerSettings)
#include "test_server_settings.moc"
