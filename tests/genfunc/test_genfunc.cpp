/*
 * Tests TFrmGenFunc's text helpers: splitting delimited lines into FFieldList, CSV quoting,
 * printable-character checks, key lookup, number validation under a chosen decimal style,
 * separator removal, file size and date parsing. The split tests share one TFrmGenFunc member
 * whose FFieldList each Break call fills and DestroyStringResultList clears; the other helpers are
 * called statically. Locale-dependent tests install a RegionalSettings override, and cleanup
 * clears it after every test so no override leaks into the next one. RegionalSettingsOf is also
 * checked directly, to pin which separators each QLocale yields.
 */
#include "common/FormGenFunc.h"
#include "platform/text/RegionalSettings.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>

using platform::text::RegionalSettings;
using platform::text::SetRegionalOverride;

namespace {

// In the tables below ^ stands for a double quote, so the cases read like the lines they are.
QString Q(const char* text) { return QString::fromUtf8(text).replace(u'^', u'"'); }

// Dot decimals with comma thousands, "$" currency, slash dates and colon times; CommaDecimal swaps
// only the two number separators.
RegionalSettings DotDecimal() { return RegionalSettings{u'.', u',', QStringLiteral("$"), u'/', u':'}; }
RegionalSettings CommaDecimal() { return RegionalSettings{u',', u'.', QStringLiteral("$"), u'/', u':'}; }

}  // namespace

class TestGenFunc : public QObject {
    Q_OBJECT

    TFrmGenFunc gen;

    // Returns an empty list when FFieldList is null, so rows expecting no fields can be compared
    // without dereferencing it.
    QStringList Fields() const { return gen.FFieldList ? *gen.FFieldList : QStringList(); }

private slots:
    // Runs after every test function; clearing the override returns the helpers to the system's
    // regional settings.
    void cleanup() { SetRegionalOverride(std::nullopt); }

    void commaSplit_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("fields");
        // An empty line returns false, yet commaSplit still finds FFieldList allocated, holding no
        // fields.
        QTest::newRow("empty") << QString() << false << QStringList();
        QTest::newRow("three") << "a,b,c" << true << QStringList{"a", "b", "c"};
        QTest::newRow("trailing comma") << "a,b," << true << QStringList{"a", "b", ""};
        QTest::newRow("lone comma") << "," << true << QStringList{"", ""};
        QTest::newRow("leading comma") << ",a" << true << QStringList{"", "a"};
        QTest::newRow("blanks kept") << " a , b " << true << QStringList{" a ", " b "};
        QTest::newRow("quoted comma") << Q("^x,y^,z") << true << QStringList{"x,y", "z"};
        // Inside quotes a doubled quote yields one quote. In ^say ^^hi^^^ the final run of three
        // is one literal quote plus the closing quote, giving say "hi".
        QTest::newRow("doubled quotes") << Q("^say ^^hi^^^,2") << true << QStringList{Q("say ^hi^"), "2"};
        QTest::newRow("odd run at end") << Q("^a^^^") << true << QStringList{Q("a^")};
        QTest::newRow("empty quoted") << Q("^^") << true << QStringList{""};
        QTest::newRow("unclosed quote") << Q("^abc") << true << QStringList{"abc"};
        // The character after a closing quote ends the field whatever it is. In ^ab^cd,e the c
        // ends "ab", so d becomes its own field; when that character is the last one, an empty
        // field follows.
        QTest::newRow("char after closing quote skipped") << Q("^ab^cd,e") << true << QStringList{"ab", "d", "e"};
        QTest::newRow("last char after closing quote") << Q("^abc^x") << true << QStringList{"abc", ""};
        // A quote that does not open the field is kept as plain text.
        QTest::newRow("quote inside plain field") << Q("a^b,c") << true << QStringList{Q("a^b"), "c"};
        QTest::newRow("even run at end closes") << Q("^a^^") << true << QStringList{Q("a^")};
        // The six-unit string holds a NUL; splitting stops there, so the ",c" after it is never
        // read.
        QTest::newRow("nul ends the text") << QString::fromUtf16(u"a,b\u0000,c", 6) << true << QStringList{"a", "b"};
    }
    void commaSplit() {
        QFETCH(QString, line);
        QFETCH(bool, result);
        QFETCH(QStringList, fields);
        QCOMPARE(gen.BreakCommaDelimitedString(line), result);
        QVERIFY(gen.FFieldList);
        QCOMPARE(*gen.FFieldList, fields);
        // Releasing the list sets FFieldList back to null, which the next check confirms.
        gen.DestroyStringResultList();
        QVERIFY(!gen.FFieldList);
    }

    void pipeAndTabSplit_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("fields");
        // Unlike the comma split, one trailing separator adds no empty field, so "a|b|" gives two
        // fields. A second trailing separator does add one, so "a||" gives a and an empty field. A
        // lone "|" gives a single empty field.
        QTest::newRow("trailing separator") << "a|b|" << true << QStringList{"a", "b"};
        QTest::newRow("two trailing") << "a||" << true << QStringList{"a", ""};
        QTest::newRow("leading") << "|a" << true << QStringList{"", "a"};
        QTest::newRow("two in a row") << "a||b" << true << QStringList{"a", "", "b"};
        QTest::newRow("lone separator") << "|" << true << QStringList{""};
        QTest::newRow("empty") << "" << false << QStringList();
        // Quotes have no special meaning in pipe or tab splits.
        QTest::newRow("quotes are plain") << Q("^a|b^") << true << QStringList{Q("^a"), Q("b^")};
    }
    void pipeAndTabSplit() {
        QFETCH(QString, line);
        QFETCH(bool, result);
        QFETCH(QStringList, fields);
        QCOMPARE(gen.BreakPipeDelimitedString(line), result);
        QCOMPARE(Fields(), fields);
        gen.DestroyStringResultList();

        // Each pipe row is reused for the tab splitter by swapping the separator in both the input
        // and the expected fields, so the two splitters must behave identically.
        QString tabLine = line;
        tabLine.replace(u'|', u'\t');
        QStringList tabFields = fields;
        for (QString& field : tabFields) field.replace(u'|', u'\t');
        QCOMPARE(gen.BreakTabDelimitedString(tabLine), result);
        QCOMPARE(Fields(), tabFields);
        gen.DestroyStringResultList();
    }

    // A second split without a release replaces the earlier fields, and releasing twice leaves
    // FFieldList null without error.
    void splitWithoutReleaseStartsAfresh() {
        QVERIFY(gen.BreakCommaDelimitedString("a,b"));
        QVERIFY(gen.BreakCommaDelimitedString("c"));
        QCOMPARE(Fields(), QStringList{"c"});
        gen.DestroyStringResultList();
        gen.DestroyStringResultList();  // a second release does no harm
        QVERIFY(!gen.FFieldList);
    }

    void csvQuoting_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "abc" << "abc";
        // Values containing a comma, quote, tab or DEL are wrapped in quotes with inner quotes
        // doubled; blanks, semicolons and accented letters leave the value unchanged.
        QTest::newRow("comma") << "a,b" << Q("^a,b^");
        QTest::newRow("quotes") << Q("say ^hi^") << Q("^say ^^hi^^^");
        QTest::newRow("tab") << "a\tb" << Q("^a\tb^");
        QTest::newRow("DEL") << QString("a") + QChar(127) << Q("^a") + QChar(127) + Q("^");
        QTest::newRow("blank") << "a b" << "a b";
        QTest::newRow("semicolon") << "a;b" << "a;b";
        QTest::newRow("accented") << QString::fromUtf8("café") << QString::fromUtf8("café");
        QTest::newRow("empty") << "" << "";
    }
    void csvQuoting() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // StringToCSVString rewrites its argument in place, so the result is read from value.
        TFrmGenFunc::StringToCSVString(value);
        QCOMPARE(value, expected);
    }

    void printable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("expected");
        // With extended false only ASCII passes, and with it true accented letters pass too. Pipe,
        // tab and DEL fail either way, and an empty string passes.
        QTest::newRow("plain") << "abc" << false << true;
        QTest::newRow("pipe") << "a|b" << true << false;
        QTest::newRow("tab") << "a\tb" << true << false;
        QTest::newRow("accented, plain ASCII") << QString::fromUtf8("é") << false << false;
        QTest::newRow("accented, extended") << QString::fromUtf8("é") << true << true;
        QTest::newRow("DEL, plain ASCII") << QString(QChar(127)) << false << false;
        QTest::newRow("DEL, extended") << QString(QChar(127)) << true << false;
        QTest::newRow("empty") << "" << false << true;
    }
    void printable() {
        QFETCH(QString, text);
        QFETCH(bool, extended);
        QFETCH(bool, expected);
        QCOMPARE(TFrmGenFunc::IsStringValid(text, extended), expected);
    }

    void valueLookup_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("value");
        // The key includes its "=" and the value runs to the next ";" or to the end. Matching is
        // case-sensitive, and an empty key finds nothing.
        QTest::newRow("second") << "A=1;B=2" << "B=" << true << "2";
        QTest::newRow("first") << "A=1;B=2" << "A=" << true << "1";
        QTest::newRow("missing") << "A=1;B=2" << "C=" << false << "";
        QTest::newRow("empty value") << "A=;B" << "A=" << true << "";
        QTest::newRow("empty key") << "A=1" << "" << false << "";
        QTest::newRow("case-sensitive") << "A=1" << "a=" << false << "";
    }
    void valueLookup() {
        QFETCH(QString, search);
        QFETCH(QString, key);
        QFETCH(bool, found);
        QFETCH(QString, value);
        // Starts non-empty to show that the out-value is always overwritten, including being
        // cleared when the key is missing.
        QString result = QStringLiteral("stale");
        QCOMPARE(TFrmGenFunc::GetValue(search, key, result), found);
        QCOMPARE(result, value);
    }

    void numbers_data() {
        QTest::addColumn<bool>("commaDecimal");
        QTest::addColumn<bool>("currency");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        // Each row sets the decimal style, chooses the currency or float check, and gives the
        // input text and the expected verdict.
        auto row = [](const char* name, bool commaDecimal, bool currency, const QString& text, bool expected) {
            QTest::newRow(name) << commaDecimal << currency << text << expected;
        };
        // The float check accepts thousand separators, exponents, outer blanks, a lone "." and an
        // empty exponent "1E". It rejects empty text, a lone sign, inner blanks, letters, a
        // currency sign and brackets.
        row("float thousands", false, false, "1,234.5", true);
        row("float exponent", false, false, "1.5E3", true);
        row("float negative", false, false, "-0.25", true);
        row("float outer blanks", false, false, " 12 ", true);
        row("float trailing point", false, false, "1.", true);
        row("float leading point", false, false, ".5", true);
        row("float lone point", false, false, ".", true);
        row("float empty exponent", false, false, "1E", true);
        row("float empty", false, false, "", false);
        row("float lone sign", false, false, "-", false);
        row("float inner blank", false, false, "1 2", false);
        row("float letters", false, false, "12abc", false);
        row("float currency", false, false, "$5", false);
        row("float brackets", false, false, "(5)", false);
        row("float blank after sign", false, false, "- 5", false);
        // The range is that of a double: 1.7976931348623157E308 fits and 1.8E308 does not, while
        // an underflow such as 1E-400 still counts as valid.
        row("float largest double", false, false, "1.7976931348623157E308", true);
        row("float beyond double", false, false, "1.8E308", false);
        // "0E500" is accepted but "0E5000" is not, although both denote zero.
        row("float exponent 500 read whole", false, false, "0E500", true);
        row("float digit after exponent 500", false, false, "0E5000", false);
        row("float tiny", false, false, "1E-400", true);
        // The currency check accepts the currency string and more than four decimals. It bounds
        // values to 922337203685477.5807 and -922337203685477.5808, which is the signed 64-bit
        // range divided by 10000. A fifth decimal rounds away, so ...58074 lands on .5807 and
        // passes.
        row("currency amount", false, true, "$1,234.50", true);
        row("currency many decimals", false, true, "1.23456", true);
        row("currency negative", false, true, "-$3", true);
        row("currency inner blanks", false, true, "5 $ 5", false);
        row("currency largest", false, true, "922337203685477.5807", true);
        row("currency beyond largest", false, true, "922337203685477.5808", false);
        row("currency smallest", false, true, "-922337203685477.5808", true);
        row("currency beyond smallest", false, true, "-922337203685477.5809", false);
        row("currency rounds down into range", false, true, "922337203685477.58074", true);
        row("currency exponent", false, true, "1E3", true);
        row("currency huge exponent", false, true, "1E20", false);
        // With comma decimals "1,5" is a decimal number and "0.00" still passes both checks, but
        // two commas are rejected.
        row("comma decimal, float 0.00", true, false, "0.00", true);
        row("comma decimal, float 1,5", true, false, "1,5", true);
        row("comma decimal, currency 0.00", true, true, "0.00", true);
        row("comma decimal, currency 1,5", true, true, "1,5", true);
        row("comma decimal, two commas", true, false, "1,5,0", false);
    }
    void numbers() {
        QFETCH(bool, commaDecimal);
        QFETCH(bool, currency);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        // Each row installs its own override, and cleanup removes it afterwards.
        SetRegionalOverride(commaDecimal ? CommaDecimal() : DotDecimal());
        QCOMPARE(currency ? TFrmGenFunc::IsValidCurrencyStr(text) : TFrmGenFunc::IsValidFloatStr(text), expected);
    }

    void removals() {
        RegionalSettings settings = DotDecimal();
        settings.CurrencyString = QStringLiteral("ab");
        SetRegionalOverride(settings);
        // Every thousand separator is removed. In the next check, "aabb1,0" loses "ab" to become
        // "ab1,0", then "ab" again to become "1,0", and losing the separator leaves "10".
        QCOMPARE(TFrmGenFunc::RemoveThousandSeparator("1,234,567"), QStringLiteral("1234567"));
        // Removing the first occurrence again and again also takes one that a removal joined.
        QCOMPARE(TFrmGenFunc::RemoveCurrencyChars("aabb1,0"), QStringLiteral("10"));
        // With an empty currency string nothing counts as currency, so "$" stays and only the
        // comma is removed.
        settings.CurrencyString.clear();
        SetRegionalOverride(settings);
        QCOMPARE(TFrmGenFunc::RemoveCurrencyChars("$1,0"), QStringLiteral("$10"));
    }

    void fileSize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected");
        // A missing file and a folder both report size 0.
        QTest::newRow("missing") << "missing.txt" << 0;
        QTest::newRow("empty") << "empty.txt" << 0;
        QTest::newRow("ten bytes") << "ten.txt" << 10;
        QTest::newRow("folder") << "folder" << 0;
    }
    void fileSize() {
        QFETCH(QString, name);
        QFETCH(int, expected);
        // The folder and both files are recreated in the test home for every row; only the
        // ten-byte file reports a non-zero size.
        const QDir dir(tests::Home().Path());
        dir.mkpath(QStringLiteral("folder"));
        QFile empty(dir.filePath(QStringLiteral("empty.txt")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QFile ten(dir.filePath(QStringLiteral("ten.txt")));
        QVERIFY(ten.open(QIODevice::WriteOnly));
        ten.write("0123456789");
        ten.close();
        QCOMPARE(TFrmGenFunc::GetFilesize(dir.filePath(name)), expected);
    }

    void dateTime_data() {
        QTest::addColumn<QChar>("dateSeparator");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // Two-digit years map into a hundred-year window starting 50 years before the current
        // year. With W as windowStart, "W%100" reads as year W, and "(W-1)%100" reads as W+99.
        const int thisYear = QDate::currentDate().year();
        const int windowStart = thisYear - 50;
        // A two-digit year that falls just before the window moves up a century.
        const int beforeWindow = (windowStart - 1) % 100;
        const int inWindow = windowStart % 100;
        QTest::newRow("date and time") << QChar(u'/') << "13/12/2020 09:05:03"
                                       << QDateTime(QDate(2020, 12, 13), QTime(9, 5, 3));
        QTest::newRow("date only") << QChar(u'/') << "1/2/2003" << QDateTime(QDate(2003, 2, 1), QTime(0, 0));
        QTest::newRow("time without seconds") << QChar(u'/') << "1/2/2003 14:30"
                                              << QDateTime(QDate(2003, 2, 1), QTime(14, 30));
        // Without a year the current year is used; a missing time gives midnight, and missing
        // seconds give 0.
        QTest::newRow("day and month") << QChar(u'/') << "5/6" << QDateTime(QDate(thisYear, 6, 5), QTime(0, 0));
        QTest::newRow("two-digit year at window start")
            << QChar(u'/') << QStringLiteral("1/1/%1").arg(inWindow, 2, 10, QChar(u'0'))
            << QDateTime(QDate(windowStart, 1, 1), QTime(0, 0));
        QTest::newRow("two-digit year before window")
            << QChar(u'/') << QStringLiteral("1/1/%1").arg(beforeWindow, 2, 10, QChar(u'0'))
            << QDateTime(QDate(windowStart - 1 + 100, 1, 1), QTime(0, 0));
        // The date separator comes from the regional settings, here ".".
        QTest::newRow("locale's separator") << QChar(u'.') << "13.12.2020 09:05:03"
                                            << QDateTime(QDate(2020, 12, 13), QTime(9, 5, 3));
    }
    void dateTime() {
        QFETCH(QChar, dateSeparator);
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // Only the date separator varies per row; the time separator stays ":".
        RegionalSettings settings = DotDecimal();
        settings.DateSeparator = dateSeparator;
        SetRegionalOverride(settings);
        QCOMPARE(TFrmGenFunc::VornsStrToDateTime(text), expected);
    }

    // The separators each locale gives, from Qt's own locale data: only characters that can be
    // typed between numbers, and the en-US ones where the locale has none.
    void separatorsOfLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QChar>("date");
        QTest::addColumn<QChar>("time");
        QTest::newRow("C: day, month name, year between blanks") << QLocale::c() << QChar(u'/') << QChar(u':');
        QTest::newRow("en_US") << QLocale(QStringLiteral("en_US")) << QChar(u'/') << QChar(u':');
        QTest::newRow("de_DE") << QLocale(QStringLiteral("de_DE")) << QChar(u'.') << QChar(u':');
        QTest::newRow("fi_FI") << QLocale(QStringLiteral("fi_FI")) << QChar(u'.') << QChar(u'.');
        QTest::newRow("ar_EG: a right-to-left mark before each slash")
            << QLocale(QStringLiteral("ar_EG")) << QChar(u'/') << QChar(u':');
        QTest::newRow("fr_CA: hours and minutes around a quoted h") << QLocale(QStringLiteral("fr_CA")) << QChar(u'-')
                                                                    << QChar(u':');
    }
    void separatorsOfLocale() {
        QFETCH(QLocale, locale);
        // RegionalSettingsOf derives settings from the given locale without installing them, and
        // QTEST compares each separator against the named column.
        const RegionalSettings settings = platform::text::RegionalSettingsOf(locale);
        QTEST(settings.DateSeparator, "date");
        QTEST(settings.TimeSeparator, "time");
    }

    // Under the C locale (LANG unset, C, C.UTF-8, POSIX) the en-US conventions hold, so the
    // date reader takes what the log writes.
    void cLocaleReadsSlashDates() {
        // Under C the decimal, thousand and currency values also take the en-US forms, so
        // "$1,234.50" validates.
        const RegionalSettings settings = platform::text::RegionalSettingsOf(QLocale::c());
        QCOMPARE(settings.DecimalSeparator, QChar(u'.'));
        QCOMPARE(settings.ThousandSeparator, QChar(u','));
        QCOMPARE(settings.CurrencyString, QStringLiteral("$"));
        SetRegionalOverride(settings);
        QCOMPARE(TFrmGenFunc::VornsStrToDateTime(QStringLiteral("13/12/2020 09:05:03")),
                 QDateTime(QDate(2020, 12, 13), QTime(9, 5, 3)));
        QVERIFY(TFrmGenFunc::IsValidCurrencyStr(QStringLiteral("$1,234.50")));
    }

    void invalidDateTime_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        // Rejected inputs include an impossible day, month-first order, a separator other than the
        // configured "/", an out-of-range hour and trailing text.
        QTest::newRow("no such day") << "31/2/2020";
        QTest::newRow("month-day-year order") << "12/13/2020";
        QTest::newRow("other separator") << "13.12.2020";
        QTest::newRow("bad hour") << "1/1/2020 25:00";
        QTest::newRow("trailing text") << "1/1/2020 10:00 x";
    }
    void invalidDateTime() {
        QFETCH(QString, text);
        SetRegionalOverride(DotDecimal());
        try {
            TFrmGenFunc::VornsStrToDateTime(text);
            // Reached only if VornsStrToDateTime returned instead of throwing EConvertError.
            QFAIL("no error");
        } catch (const EConvertError& e) {
            // The message quotes the original text, including when it is empty.
            QCOMPARE(e.Message(), QStringLiteral("'%1' is not a valid date and time").arg(text));
        }
    }
};

TALLYFOX_TEST_MAIN(TestGenFunc)
#include "test_genfunc.moc"
