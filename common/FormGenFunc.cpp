/*
 * Provides text helpers shared by the programs: splitting comma-, pipe- and tab-delimited lines
 * into a reused result list, quoting a field for CSV, checking and cleaning number texts under the
 * current regional settings, reading a day-month-year date with optional time, and finding a
 * semicolon-ended value after a key. Each split replaces the contents of FFieldList, so callers
 * read the fields before the next split. Number checks strip the currency string and thousand
 * separator, take the text apart by one number rule, then test whether the value fits a double or
 * a 64-bit count of ten-thousandths. Regional settings are read afresh on every call.
 */
#include "common/FormGenFunc.h"

#include "platform/text/RegionalSettings.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

TFrmGenFunc* FrmGenFunc = nullptr;

namespace {

constexpr QChar kQuote = u'"';

// A number text taken apart by the number rule: the digits before and after the decimal
// separator and the exponent.
struct ScannedNumber {
    bool negative = false;
    std::string intDigits;
    std::string fracDigits;
    int exponent = 0;
};

// The number rule: blanks, an optional sign, digits with an optional decimal separator and
// digits (at least one digit or the separator), an optional exponent whose digits are read
// while its value stays below 500, blanks, the end.
bool ScanNumber(const QString& text, QChar decimalSeparator, ScannedNumber* number) {
    const qsizetype n = text.size();
    qsizetype pos = 0;
    // The bound is checked first, so every scan loop stops at the end of the text.
    auto isDigit = [&](qsizetype at) { return at < n && text[at] >= u'0' && text[at] <= u'9'; };
    while (pos < n && text[pos] == u' ') ++pos;
    if (pos < n && (text[pos] == u'+' || text[pos] == u'-')) {
        number->negative = text[pos] == u'-';
        ++pos;
    }
    bool hasMantissa = false;
    while (isDigit(pos)) {
        number->intDigits.push_back(static_cast<char>(text[pos++].unicode()));
        hasMantissa = true;
    }
    if (pos < n && text[pos] == decimalSeparator) {
        ++pos;
        hasMantissa = true;
        while (isDigit(pos)) number->fracDigits.push_back(static_cast<char>(text[pos++].unicode()));
    }
    // A lone sign or an all-blank text has no mantissa and fails, while "5." and ".5" pass.
    if (!hasMantissa) return false;
    if (pos < n && (text[pos] == u'E' || text[pos] == u'e')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < n && (text[pos] == u'+' || text[pos] == u'-')) {
            negativeExponent = text[pos] == u'-';
            ++pos;
        }
        int value = 0;
        while (value < 500 && isDigit(pos)) value = value * 10 + (text[pos++].unicode() - u'0');
        number->exponent = negativeExponent ? -value : value;
    }
    while (pos < n && text[pos] == u' ') ++pos;
    return pos == n;
}

// The decimal order of magnitude of a non-zero number (value in [10^order, 10^(order+1))), or
// nothing for zero.
std::optional<int> DecimalOrder(const ScannedNumber& number) {
    const std::string digits = number.intDigits + number.fracDigits;
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return std::nullopt;
    // For "12.34" the digits are "1234", first non-zero at 0, order 2-1-0 = 1; for "0.05" the
    // digits are "005", first at 2, order 1-1-2 = -2.
    return static_cast<int>(number.intDigits.size()) - 1 - static_cast<int>(first) + number.exponent;
}

bool FitsDouble(const ScannedNumber& number) {
    const std::optional<int> order = DecimalOrder(number);
    // Zero, or an order below that of the largest double, always fits; a higher order never does.
    if (!order || *order < DBL_MAX_10_EXP) return true;
    if (*order > DBL_MAX_10_EXP) return false;
    // Same order as the largest double: compare the values themselves.
    const std::string text = "0" + number.intDigits + "." + number.fracDigits + "e" + std::to_string(number.exponent);
    long double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc()) return false;
    return value <= static_cast<long double>(DBL_MAX);
}

// The amount times 10000, rounded to the nearest whole number (halves to even), must fit a
// signed 64-bit integer.
bool FitsCurrency(const ScannedNumber& number) {
    const std::string digits = number.intDigits + number.fracDigits;
    // The position of the decimal point in digits once the value is multiplied by 10000: for
    // "12.3456789" it is 2+0+4 = 6, so whole is "123456", rest "789", and rounding gives 123457.
    const long long pointPos = static_cast<long long>(number.intDigits.size()) + number.exponent + 4;
    std::string whole;
    std::string rest;
    if (pointPos <= 0) {
        // With the point at or before the first digit the whole part is 0; when it lies further
        // left one leading 0 in rest is enough to keep the amount from rounding up.
        rest = std::string(static_cast<size_t>(std::min<long long>(-pointPos, 1)), '0') + digits;
    } else if (pointPos >= static_cast<long long>(digits.size())) {
        // Capping the appended zeros keeps a huge exponent from building a huge string; 40 is far
        // past the 19 digits allowed below.
        if (pointPos > static_cast<long long>(digits.size()) + 40) {
            // Far beyond the range unless every digit is 0.
            if (digits.find_first_not_of('0') != std::string::npos) return false;
            return true;
        }
        whole = digits + std::string(static_cast<size_t>(pointPos) - digits.size(), '0');
    } else {
        whole = digits.substr(0, static_cast<size_t>(pointPos));
        rest = digits.substr(static_cast<size_t>(pointPos));
    }
    const size_t firstNonZero = whole.find_first_not_of('0');
    whole = firstNonZero == std::string::npos ? std::string() : whole.substr(firstNonZero);
    // More than 19 significant digits exceed the signed range, and 19 digits cannot overflow the
    // unsigned accumulator.
    if (whole.size() > 19) return false;
    unsigned long long magnitude = 0;
    for (char c : whole) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (!rest.empty()) {
        const bool restBeyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
        // Halves go to even: "0.00005" gives whole empty and rest "5", magnitude 0 is even and
        // stays 0; "0.00015" gives 1 and rest "5", which rounds up to 2.
        if (rest[0] > '5' || (rest[0] == '5' && (restBeyondHalf || magnitude % 2 == 1))) {
            if (magnitude == std::numeric_limits<unsigned long long>::max()) return false;
            ++magnitude;
        }
    }
    // A negative amount may reach one more than the positive limit, the two's-complement minimum.
    const unsigned long long limit =
        static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (number.negative ? 1 : 0);
    return magnitude <= limit;
}

// Removes the first occurrence of what again and again until none is left, so an occurrence
// that a removal brings together goes too.
QString RemoveAll(QString text, const QString& what) {
    if (what.isEmpty()) return text;
    qsizetype at = 0;
    // Restarting up to what.size()-1 characters before the last removal finds occurrences it
    // joined: removing "ab" from "aabb" leaves "ab" at 0, which also goes, giving an empty text.
    while ((at = text.indexOf(what, std::max<qsizetype>(at - what.size() + 1, 0), Qt::CaseSensitive)) >= 0)
        text.remove(at, what.size());
    return text;
}

// Reads an unsigned run of digits; false when there is none.
bool ReadNumber(const QString& text, qsizetype& pos, int* value, int* digitCount = nullptr) {
    const qsizetype start = pos;
    long long result = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        result = result * 10 + (text[pos].unicode() - u'0');
        // The cap keeps the int from overflowing; a longer number fails the whole read.
        if (result > 1000000) return false;
        ++pos;
    }
    if (digitCount) *digitCount = static_cast<int>(pos - start);
    *value = static_cast<int>(result);
    return pos > start;
}

void SkipBlanks(const QString& text, qsizetype& pos) {
    while (pos < text.size() && text[pos] == u' ') ++pos;
}

}  // namespace

TFrmGenFunc::TFrmGenFunc() = default;
TFrmGenFunc::~TFrmGenFunc() = default;

QDateTime TFrmGenFunc::VornsStrToDateTime(const QString& DTStr) {
    const platform::text::RegionalSettings regional = platform::text::Regional();
    const EConvertError error(QStringLiteral("'%1' is not a valid date and time").arg(DTStr));
    const QDate today = QDate::currentDate();
    qsizetype pos = 0;
    SkipBlanks(DTStr, pos);

    // Without a third part the year is this year.
    int day = 0, month = 0, year = today.year(), yearDigits = 0;
    if (!ReadNumber(DTStr, pos, &day) || pos >= DTStr.size() || DTStr[pos] != regional.DateSeparator) throw error;
    ++pos;
    if (!ReadNumber(DTStr, pos, &month)) throw error;
    if (pos < DTStr.size() && DTStr[pos] == regional.DateSeparator) {
        ++pos;
        if (!ReadNumber(DTStr, pos, &year, &yearDigits)) throw error;
        // One or two digits are placed in windowStart's century, then moved up one century if
        // before windowStart, so the year lies from windowStart to windowStart+99; three or more
        // digits stand as written, so "005" is year 5.
        if (yearDigits <= 2) {
            // Within the hundred years that begin 50 years before this year.
            const int windowStart = today.year() - 50;
            year += windowStart / 100 * 100;
            if (year < windowStart) year += 100;
        }
    }
    const QDate date(year, month, day);
    // Day 31 of a 30-day month, month 13 and the like throw the same conversion error.
    if (!date.isValid()) throw error;

    QTime time(0, 0);
    SkipBlanks(DTStr, pos);
    // Anything after the date but blanks must be hour and minute with optional seconds; no
    // fraction or day-half marker is read.
    if (pos < DTStr.size()) {
        int hour = 0, minute = 0, second = 0;
        if (!ReadNumber(DTStr, pos, &hour) || pos >= DTStr.size() || DTStr[pos] != regional.TimeSeparator) throw error;
        ++pos;
        if (!ReadNumber(DTStr, pos, &minute)) throw error;
        if (pos < DTStr.size() && DTStr[pos] == regional.TimeSeparator) {
            ++pos;
            if (!ReadNumber(DTStr, pos, &second)) throw error;
        }
        SkipBlanks(DTStr, pos);
        if (pos < DTStr.size() || !QTime::isValid(hour, minute, second)) throw error;
        time = QTime(hour, minute, second);
    }
    return QDateTime(date, time);
}

bool TFrmGenFunc::GetValue(const QString& SearchStr, const QString& KeyStr, QString& ValStr) {
    ValStr.clear();
    if (KeyStr.isEmpty()) return false;
    // Only the first occurrence anywhere in the text counts; the value runs to the next ';' or the
    // end, so with "A=1;B=2" and key "B=", ValStr is "2".
    const qsizetype at = SearchStr.indexOf(KeyStr, 0, Qt::CaseSensitive);
    if (at < 0) return false;
    const qsizetype start = at + KeyStr.size();
    const qsizetype end = SearchStr.indexOf(u';', start);
    ValStr = SearchStr.mid(start, end < 0 ? -1 : end - start);
    return true;
}

void TFrmGenFunc::NewResultList() {
    // The old list is cleared and parked as the spare, then taken back below, so one list object
    // is reused across splits.
    if (FFieldList) DestroyStringResultList();
    FFieldList = m_spareList ? std::move(m_spareList) : std::make_unique<QStringList>();
}

void TFrmGenFunc::DestroyStringResultList() {
    if (!FFieldList) return;
    FFieldList->clear();
    m_spareList = std::move(FFieldList);
}

bool TFrmGenFunc::BreakCommaDelimitedString(const QString& s) {
    NewResultList();
    // An empty text leaves an empty list and returns false; every other text gives at least one
    // field.
    if (s.isEmpty()) return false;
    // A character with code 0 ends the text.
    const qsizetype nul = s.indexOf(QChar(u'\0'));
    const qsizetype n = nul < 0 ? s.size() : nul;
    const QChar* text = s.constData();
    qsizetype pos = 0;
    for (;;) {
        QString field;
        if (pos < n && text[pos] == kQuote) {
            ++pos;
            while (pos < n) {
                if (text[pos] != kQuote) {
                    const qsizetype start = pos;
                    while (pos < n && text[pos] != kQuote) ++pos;
                    field.append(text + start, pos - start);
                    continue;
                }
                // A run of quotes: every second one is a quote of the field; an odd run closes it.
                const qsizetype runStart = pos;
                while (pos < n && text[pos] == kQuote) ++pos;
                const qsizetype run = pos - runStart;
                // For "a""b",c the pair of quotes adds one quote and the field goes on, the single
                // quote after b closes it, giving a"b and then c.
                field.append(QString(run / 2, kQuote));
                if (run % 2 == 1) break;
            }
        } else {
            const qsizetype start = pos;
            while (pos < n && text[pos] != u',') ++pos;
            field = QString(text + start, pos - start);
        }
        FFieldList->append(field);
        if (pos >= n) break;
        ++pos;  // the comma, or whatever follows a closing quote
        // A trailing comma adds an empty last field: "a," gives "a" and "".
        if (pos >= n) {
            FFieldList->append(QString());
            break;
        }
    }
    return true;
}

std::int32_t TFrmGenFunc::GetFilesize(const QString& FileName) {
    // An empty name, a folder, a missing file or one that cannot be opened gives 0; sizes past the
    // int32 maximum are clamped to it.
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) return 0;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const qint64 size = file.size();
    return static_cast<std::int32_t>(std::min<qint64>(size, std::numeric_limits<std::int32_t>::max()));
}

bool TFrmGenFunc::BreakDelimitedString(const QString& s, QChar separator) {
    NewResultList();
    if (s.isEmpty()) return false;
    qsizetype pos = 0;
    while (pos < s.size()) {
        // No quoting is read; a trailing separator adds no empty field, so "a|b|" gives "a" and
        // "b", while "|a" gives "" and "a".
        qsizetype end = s.indexOf(separator, pos);
        if (end < 0) end = s.size();
        FFieldList->append(s.mid(pos, end - pos));
        pos = end + 1;
    }
    return true;
}

bool TFrmGenFunc::BreakPipeDelimitedString(const QString& s) { return BreakDelimitedString(s, u'|'); }

bool TFrmGenFunc::BreakTabDelimitedString(const QString& s) { return BreakDelimitedString(s, u'\t'); }

void TFrmGenFunc::StringToCSVString(QString& InStr) {
    if (InStr.isEmpty()) return;
    bool needsQuotes = false;
    for (QChar c : InStr) {
        // Control characters, DEL, commas and quotes force quoting; each quote is then doubled and
        // the whole wrapped, so a"b becomes "a""b".
        if (c.unicode() < 32 || c.unicode() == 127 || c == u',' || c == kQuote) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) return;
    QString copy = InStr;
    copy.replace(kQuote, QStringLiteral("\"\""));
    InStr = kQuote + copy + kQuote;
}

bool TFrmGenFunc::IsStringValid(const QString& InStr, bool AllowExtendedASCII) {
    for (QChar c : InStr) {
        const char16_t code = c.unicode();
        // Codes below 32 and the pipe fail in both modes; with AllowExtendedASCII only DEL fails
        // besides, without it every code above 126 fails, DEL and all non-ASCII included.
        if (code == u'|' || code < 32) return false;
        if (AllowExtendedASCII ? code == 127 : code > 126) return false;
    }
    return true;
}

QString TFrmGenFunc::RemoveThousandSeparator(const QString& InStr) {
    return RemoveAll(InStr, QString(platform::text::Regional().ThousandSeparator));
}

QString TFrmGenFunc::RemoveCurrencyChars(const QString& InStr) {
    const platform::text::RegionalSettings regional = platform::text::Regional();
    // The currency string goes first, then the thousand separators.
    return RemoveAll(RemoveAll(InStr, regional.CurrencyString), QString(regional.ThousandSeparator));
}

bool TFrmGenFunc::IsValidCurrencyStr(const QString& InStr) {
    const platform::text::RegionalSettings regional = platform::text::Regional();
    const QString number = RemoveAll(RemoveAll(InStr, regional.CurrencyString), QString(regional.ThousandSeparator));
    ScannedNumber scanned;
    // The stripped text must pass the number rule and round to a count of ten-thousandths that
    // fits a signed 64-bit integer.
    return ScanNumber(number, regional.DecimalSeparator, &scanned) && FitsCurrency(scanned);
}

bool TFrmGenFunc::IsValidFloatStr(const QString& InStr) {
    const platform::text::RegionalSettings regional = platform::text::Regional();
    // Only thousand separators are stripped here, so the currency string stays in the text and
    // fails the number rule.
    const QString number = RemoveAll(InStr, QString(regional.ThousandSeparator));
    ScannedNumber scanned;
    return ScanNumber(number, regional.DecimalSeparator, &scanned) && FitsDouble(scanned);
}
