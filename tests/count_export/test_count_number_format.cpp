/*
 * Table-driven Qt tests check how a quantity field is read by ConvertQuantity under a given
 * decimal separator and written back by FormatGeneralNumber. The first table pairs a separator and
 * an input field with whether conversion succeeds and with the exact export text. The second table
 * feeds doubles straight to the formatter. The expected texts show the written form: it drops
 * trailing zeros and a plus sign, rounds to 15 significant digits, and switches to scientific
 * notation with a signed exponent of at least three digits outside a plain range.
 */
#include "pcapp/CountQuantity.h"
#include "pcapp/GeneralNumberFormat.h"
#include "tests/support/TestMain.h"

// The counted quantity as read from a count file and as written to an export file.
class TestCountNumberFormat : public QObject {
    Q_OBJECT
private slots:
    // An empty written column goes with rows that must not convert, because the written text is
    // compared only after a successful conversion.
    void quantityRoundTrip_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<QString>("written");
        QTest::newRow("trailing zero") << "." << "12.50" << true << "12.5";
        QTest::newRow("leading zeros") << "." << "0012" << true << "12";
        QTest::newRow("negative") << "." << "-3" << true << "-3";
        QTest::newRow("plus sign") << "." << "+7" << true << "7";
        // These two rows mark the plain range's lower edge: 0.0001 is still written plainly, while
        // 0.00005 becomes 5E-005.
        QTest::newRow("small scientific") << "." << "0.00005" << true << "5E-005";
        QTest::newRow("smallest plain") << "." << "0.0001" << true << "0.0001";
        QTest::newRow("large scientific") << "." << "1E20" << true << "1E020";
        QTest::newRow("exponent lower case") << "." << "2.5e3" << true << "2500";
        QTest::newRow("fifteen digits plain") << "." << "123456789012345" << true << "123456789012345";
        // Sixteen digits round to the 15 significant digits 1.23456789012346, and that value can
        // no longer be written plainly, so it comes out in scientific notation.
        QTest::newRow("sixteen digits rounded") << "." << "1234567890123456" << true << "1.23456789012346E015";
        QTest::newRow("rounded to 15") << "." << "0.1234567890123456789" << true << "0.123456789012346";
        QTest::newRow("negative small") << "." << "-0.00005" << true << "-5E-005";
        QTest::newRow("zero") << "." << "0.000" << true << "0";
        QTest::newRow("trailing separator") << "." << "5." << true << "5";
        QTest::newRow("leading separator") << "." << ".5" << true << "0.5";
        // An underflowing exponent still converts, reading as zero, while the overflowing 1E400
        // below is refused.
        QTest::newRow("underflow reads 0") << "." << "1E-400" << true << "0";
        QTest::newRow("overflow") << "." << "1E400" << false << "";
        QTest::newRow("letters") << "." << "12a" << false << "";
        QTest::newRow("empty") << "." << "" << false << "";
        QTest::newRow("lone sign") << "." << "-" << false << "";
        QTest::newRow("lone separator") << "." << "." << false << "";
        QTest::newRow("thousand separator") << "." << "1,234" << false << "";
        QTest::newRow("inner blank") << "." << "1 2" << false << "";
        QTest::newRow("exponent without digits") << "." << "1E" << false << "";
        QTest::newRow("two separators") << "." << "1.2.3" << false << "";
        // The separator both reads and writes the fraction, so a comma locale writes 12,5 and
        // refuses a dot.
        QTest::newRow("comma locale fraction") << "," << "12,50" << true << "12,5";
        QTest::newRow("comma locale small") << "," << "0,00005" << true << "5E-005";
        QTest::newRow("comma locale dot refused") << "," << "12.5" << false << "";
    }
    void quantityRoundTrip() {
        QFETCH(QString, separator);
        QFETCH(QString, field);
        QFETCH(bool, converts);
        QFETCH(QString, written);
        // Each separator cell holds one character, and its first QChar goes to both conversion and
        // formatting.
        const auto value = ConvertQuantity(field, separator[0]);
        QCOMPARE(value.has_value(), converts);
        // The comparison is skipped when conversion fails, since the optional is then empty and
        // cannot be dereferenced.
        if (converts) QCOMPARE(FormatGeneralNumber(*value, separator[0]), written);
    }

    void formatOnly_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("written");
        // In binary, 0.1 + 0.2 is slightly above 0.3, and rounding to 15 significant digits
        // removes that noise.
        QTest::newRow("sum with binary noise") << 0.1 + 0.2 << "0.3";
        // Rounding here carries into a new leading digit, so the result is written as 10 and not
        // 9.999….
        QTest::newRow("rounding carries") << 9.9999999999999999 << "10";
        QTest::newRow("1E15 scientific") << 1e15 << "1E015";
        QTest::newRow("mantissa digits") << 1.5e-10 << "1.5E-010";
        // An exponent that already has three digits is written as it is, without extra padding.
        QTest::newRow("three-digit exponent") << 1.25e300 << "1.25E300";
    }
    void formatOnly() {
        QFETCH(double, value);
        QFETCH(QString, written);
        QCOMPARE(FormatGeneralNumber(value, u'.'), written);
    }
};

TALLYFOX_TEST_MAIN(TestCountNumberFormat)
#include "test_count_number_format.moc"
