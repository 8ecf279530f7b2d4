/*
 * Tests of platform::ini::IniFile work on real files in an ini folder under the temporary home.
 * Helpers write raw bytes, read them back and build UTF-16 LE content by hand, so the assertions
 * compare exact bytes without going through the class under test. The reading cases cover
 * case-insensitive section and key lookup, trimming, quote removal, defaults, duplicate keys, the
 * length cut, integer and boolean parsing, and the detection of ANSI, UTF-8 and UTF-16 files. The
 * writing cases cover the layout of a new file, keeping unrelated lines and key order, choosing
 * between ANSI and UTF-16 LE so that every character survives, and raising IniFileError for a
 * folder that does not exist.
 */
#include "platform/base/Exception.h"
#include "platform/ini/IniFile.h"
#include "platform/text/TextCodec.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using platform::ini::IniFile;

namespace {

// The folder is created on each call; mkpath also succeeds when it already exists.
QString Folder() {
    const QString dir = tests::Home().Path() + QStringLiteral("/ini");
    QDir().mkpath(dir);
    return dir;
}

// Truncate lets rows that reuse a file name replace the earlier content. The result of open is not
// checked.
QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = Folder() + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

// text in UTF-16 LE with its byte-order mark, byte by byte.
QByteArray Utf16LeWithMark(const QString& text) {
    // The mark FF FE comes first, then each UTF-16 code unit with its low byte first. For example,
    // 'A' (0x0041) becomes 41 00. Iterating a QString yields code units, so a character outside
    // the BMP is written as its surrogate pair.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) bytes += char(c.unicode() & 0xFF), bytes += char(c.unicode() >> 8);
    return bytes;
}

// When the file is missing, open fails and readAll gives an empty array.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace

class TestIni : public QObject {
    Q_OBJECT
private slots:
    void readString_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("[GENERAL]\r\nKey=value\r\n") << "value";
        QTest::newRow("missing key gives default") << QByteArray("[GENERAL]\r\nOther=1\r\n") << "dflt";
        QTest::newRow("missing section gives default") << QByteArray("[OTHER]\r\nKey=1\r\n") << "dflt";
        // A key that is present with nothing after '=' reads as empty, not as the default.
        QTest::newRow("empty value is empty, not default") << QByteArray("[GENERAL]\r\nKey=\r\n") << "";
        // Section and key match regardless of case, and LF-only line ends are accepted.
        QTest::newRow("section and key in other case") << QByteArray("[general]\nkey=x\n") << "x";
        QTest::newRow("blanks trimmed") << QByteArray("[GENERAL]\r\n  Key  =   two words  \r\n") << "two words";
        // After trimming, one matching pair of outer quotes is removed and the blanks inside it
        // are kept. Mismatched quotes, as in the next row, stay in the value.
        QTest::newRow("double quotes removed") << QByteArray("[GENERAL]\r\nKey=\" padded \"\r\n") << " padded ";
        QTest::newRow("single quotes removed") << QByteArray("[GENERAL]\r\nKey='x'\r\n") << "x";
        QTest::newRow("unmatched quote kept") << QByteArray("[GENERAL]\r\nKey=\"x'\r\n") << "\"x'";
        // A new section header ends GENERAL, so a key under a later section is not found.
        QTest::newRow("key in a later section not found") << QByteArray("[GENERAL]\r\n[B]\r\nKey=1\r\n") << "dflt";
        // When a key appears twice, the first occurrence is returned.
        QTest::newRow("first of two wins") << QByteArray("[GENERAL]\r\nKey=1\r\nKey=2\r\n") << "1";
        // A file that has no mark and is not valid UTF-8 is read through the ANSI code page, byte
        // by byte, as the expected text shows.
        QTest::newRow("ansi byte") << QByteArray("[GENERAL]\r\nKey=caf\xe9\x80\r\n") << QStringLiteral("caf\u00e9\u20ac");
        QTest::newRow("lone CR line ends") << QByteArray("[GENERAL]\rKey=v\r") << "v";
        // Valid UTF-8 without a mark is recognised as UTF-8, not read as ANSI.
        QTest::newRow("UTF-8 without mark, as Linux editors write")
            << QByteArray("[GENERAL]\nKey=\xD0\x94\xD0\xBE\xD0\xBA caf\xC3\xA9\n") << QStringLiteral("\u0414\u043e\u043a caf\u00e9");
    }
    void readString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const IniFile ini(WriteFile(QStringLiteral("read.ini"), content));
        QCOMPARE(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Key"), QStringLiteral("dflt")), expected);
    }

    void readLongValueIsCut() {
        const IniFile ini(WriteFile(QStringLiteral("long.ini"), "[GENERAL]\r\nKey=" + QByteArray(3000, 'a') + "\r\n"));
        // A 3000-character value reads back as exactly 2047 characters.
        QCOMPARE(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Key"), {}).size(), 2047);
    }

    void missingFileGivesDefaultAndCreatesNothing() {
        const QString path = Folder() + QStringLiteral("/absent.ini");
        const IniFile ini(path);
        QCOMPARE(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Key"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("GENERAL"), QStringLiteral("Key"), 22), 22);
        // Reading a missing file gives the defaults for strings and integers and does not create
        // the file.
        QVERIFY(!QFileInfo::exists(path));
    }

    void readInteger_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "2222" << 2222;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("blanks around") << "  2222  " << 2222;
        // Hex needs a 0x, 0X or $ prefix. For example, 0x8AE = 8·256 + 10·16 + 14 = 2222.
        QTest::newRow("0x hex") << "0x8AE" << 2222;
        QTest::newRow("0X hex") << "0X8ae" << 2222;
        QTest::newRow("dollar hex") << "$8AE" << 2222;
        QTest::newRow("words") << "abc" << 22;
        QTest::newRow("True is not a number") << "True" << 22;
        QTest::newRow("fraction") << "1.5" << 22;
        QTest::newRow("empty") << "" << 22;
        // 2147483648 is one above the int maximum, so it falls back to the default, while the
        // minimum row below still fits.
        QTest::newRow("above 32 bits") << "2147483648" << 22;
        QTest::newRow("max") << "2147483647" << 2147483647;
        // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in
        // an int before it is negated.
        QTest::newRow("min") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("0x alone") << "0x" << 22;
        QTest::newRow("trailing text") << "12ab" << 22;
    }
    void readInteger() {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        const IniFile ini(WriteFile(QStringLiteral("int.ini"), "[GENERAL]\r\nPort=" + stored.toLatin1() + "\r\n"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("GENERAL"), QStringLiteral("Port"), 22), expected);
    }

    void readBool_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        // ReadBool treats any integer other than 0 as true and 0 as false. Text that is not an
        // integer, such as True, or an empty value gives the default.
        QTest::newRow("1") << "1" << false << true;
        QTest::newRow("0") << "0" << true << false;
        QTest::newRow("2") << "2" << false << true;
        QTest::newRow("-1") << "-1" << false << true;
        QTest::newRow("True gives default false") << "True" << false << false;
        QTest::newRow("empty gives default true") << "" << true << true;
    }
    void readBool() {
        QFETCH(QString, stored);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        const IniFile ini(WriteFile(QStringLiteral("bool.ini"), "[GENERAL]\r\nFlag=" + stored.toLatin1() + "\r\n"));
        QCOMPARE(ini.ReadBool(QStringLiteral("GENERAL"), QStringLiteral("Flag"), defaultValue), expected);
    }

    void newFileIsAnsiWithCrLfAndOwnerOnly() {
        const QString path = Folder() + QStringLiteral("/new.ini");
        // Removing the file first makes the writes below create it.
        QFile::remove(path);
        const IniFile ini(path);
        ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("Name"), QStringLiteral("caf\u00e9"));
        ini.WriteInteger(QStringLiteral("GENERAL"), QStringLiteral("Port"), -22);
        ini.WriteBool(QStringLiteral("GENERAL"), QStringLiteral("Flag"), true);
        ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("Empty"), QString());
        // A new file is written in ANSI with one byte per character and CRLF line ends. Integers
        // are written in decimal, true is written as 1, and an empty value still gets its "Empty="
        // line.
        QCOMPARE(ReadFile(path), QByteArray("[GENERAL]\r\nName=caf\xe9\r\nPort=-22\r\nFlag=1\r\nEmpty=\r\n"));
        // A file created by IniFile carries no read permission for group or others.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }

    void writeKeepsOrderAndForeignLines() {
        const QString path = WriteFile(QStringLiteral("keep.ini"),
                                       "; comment\r\n[Other]\r\nx=1\r\n[general]\r\nB=2\r\nA=1\r\n\r\n[Tail]\r\nz=9\r\n");
        const IniFile ini(path);
        // "a" matches the existing "A" regardless of case, so that line is replaced in place and
        // now reads "a=new".
        ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("a"), QStringLiteral("new"));
        // A new key goes after the section's last key, ahead of the blank line that separates it
        // from [Tail].
        ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("C"), QStringLiteral("3"));
        // A section that does not exist yet is appended at the end of the file.
        ini.WriteString(QStringLiteral("Extra"), QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(ReadFile(path), QByteArray("; comment\r\n[Other]\r\nx=1\r\n[general]\r\nB=2\r\na=new\r\nC=3\r\n\r\n"
                                            "[Tail]\r\nz=9\r\n[Extra]\r\nk=v\r\n"));
    }

    void utf16FileStaysUtf16() {
        const QString text = QStringLiteral("[GENERAL]\r\nName=\u0141\u00f3d\u017a\r\n");
        const QString path = WriteFile(QStringLiteral("utf16.ini"),
                                       platform::text::Encode(text, platform::text::Encoding::Utf16LE, true));
        const IniFile ini(path);
        QCOMPARE(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Name"), {}), QStringLiteral("\u0141\u00f3d\u017a"));
        // Adding text to a UTF-16 file keeps its encoding and mark and only appends the new line.
        ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("City"), QStringLiteral("\u65e5\u672c"));
        const auto decoded = platform::text::Decode(ReadFile(path));
        QCOMPARE(decoded.encoding, platform::text::Encoding::Utf16LE);
        QVERIFY(decoded.hadBom);
        QCOMPARE(decoded.text, text + QStringLiteral("City=\u65e5\u672c\r\n"));
    }

    // A file is ANSI while every character fits the code page; a value that does not fit turns
    // it into UTF-16 LE with its mark, and it stays so. The file must read back as written.
    void writeKeepsEveryCharacter_data() {
        // An empty before column means the test removes the file and does not write it again, so
        // the first write creates it.
        QTest::addColumn<QByteArray>("before");  // empty: no file
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        const QString documents = QStringLiteral("/home/u/\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b/Export");
        QTest::newRow("new file, value beyond the code page")
            << QByteArray() << documents << Utf16LeWithMark("[GENERAL]\r\nKey=" + documents + "\r\n");
        QTest::newRow("ANSI file, value beyond the code page")
            << QByteArray("[GENERAL]\r\nName=caf\xE9\r\n") << QStringLiteral("x \U0001F600")
            << Utf16LeWithMark(QStringLiteral("[GENERAL]\r\nName=caf\u00e9\r\nKey=x \U0001F600\r\n"));
        QTest::newRow("UTF-16 file stays UTF-16 with plain values")
            << Utf16LeWithMark("[GENERAL]\r\nName=a\r\n") << QStringLiteral("1")
            << Utf16LeWithMark("[GENERAL]\r\nName=a\r\nKey=1\r\n");
        // A UTF-8 file whose characters all fit the code page is rewritten as ANSI, with its LF
        // line ends turned into CRLF.
        QTest::newRow("UTF-8 file that fits the code page becomes ANSI")
            << QByteArray("[GENERAL]\nName=caf\xC3\xA9\n") << QStringLiteral("1")
            << QByteArray("[GENERAL]\r\nName=caf\xE9\r\nKey=1\r\n");
        QTest::newRow("UTF-8 file beyond the code page becomes UTF-16")
            << QByteArray("[GENERAL]\nName=\xD0\x94\n") << QStringLiteral("1")
            << Utf16LeWithMark(QStringLiteral("[GENERAL]\r\nName=\u0414\r\nKey=1\r\n"));
        // In the code page these two characters are the bytes C3 A9, which read as UTF-8 "é".
        QTest::newRow("ANSI bytes that would read back as UTF-8")
            << QByteArray() << QStringLiteral("\u00c3\u00a9")
            << Utf16LeWithMark(QStringLiteral("[GENERAL]\r\nKey=\u00c3\u00a9\r\n"));
    }
    void writeKeepsEveryCharacter() {
        QFETCH(QByteArray, before);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString path = Folder() + QStringLiteral("/chars.ini");
        QFile::remove(path);
        if (!before.isEmpty()) WriteFile(QStringLiteral("chars.ini"), before);
        const IniFile ini(path);
        ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("Key"), value);
        QCOMPARE(ReadFile(path), after);
        // Reading the value back confirms that the chosen encoding preserves it exactly.
        QCOMPARE(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Key"), {}), value);
    }

    void refusedWriteRaisesAndCreatesNothing() {
        // The parent folder does not exist, so the write cannot succeed.
        const QString path = Folder() + QStringLiteral("/missing-folder/x.ini");
        const IniFile ini(path);
        try {
            ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("Key"), QStringLiteral("v"));
            QFAIL("no exception");
        } catch (const platform::IniFileError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to ") + path);
        }
        // A failed write does not create the missing folder.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
    }
};

TALLYFOX_TEST_MAIN(TestIni)
#include "test_ini.moc"
