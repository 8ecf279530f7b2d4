/*
 * Checks the quantity text character by character and copies it into a plain ASCII form, with '.'
 * as the separator and 'e' before the exponent, which std::from_chars then converts. When
 * from_chars reports the value out of range, the digit counts gathered on the way decide between 0
 * and failure.
 */
#include "pcapp/CountQuantity.h"

#include <charconv>
#include <string>
#include <system_error>

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::optional<double> ConvertQuantity(QStringView text, QChar decimalSeparator) {
    // The text is checked here and handed to from_chars in plain ASCII with "." as separator,
    // which reads it the same whatever the process's C locale says.
    std::string ascii;
    ascii.reserve(static_cast<size_t>(text.size()));
    qsizetype i = 0;
    const qsizetype n = text.size();
    // The sign is kept out of the ASCII text and applied at the end, because from_chars rejects a
    // leading '+'.
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int integerDigits = 0;      // significant digits before the separator (leading zeros skipped)
    int leadingFractionZeros = 0;
    bool fractionNonZeroSeen = false;
    int mantissaDigits = 0;
    bool mantissaNonZero = false;
    for (; i < n && IsDigit(text[i]); ++i) {
        ascii.push_back(static_cast<char>(text[i].unicode()));
        ++mantissaDigits;
        // Leading zeros count toward mantissaDigits but not toward integerDigits: "007" gives 3
        // and 1.
        if (text[i] != u'0' || mantissaNonZero) {
            mantissaNonZero = true;
            ++integerDigits;
        }
    }
    if (i < n && text[i] == decimalSeparator) {
        ascii.push_back('.');
        for (++i; i < n && IsDigit(text[i]); ++i) {
            ascii.push_back(static_cast<char>(text[i].unicode()));
            ++mantissaDigits;
            if (text[i] != u'0') {
                mantissaNonZero = true;
                fractionNonZeroSeen = true;
            } else if (!fractionNonZeroSeen) {
                ++leadingFractionZeros;
            }
        }
    }
    // A sign or separator with no digit at all fails here.
    if (mantissaDigits == 0) return std::nullopt;
    long exponent = 0;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        ascii.push_back('e');
        ++i;
        bool exponentNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            exponentNegative = text[i] == u'-';
            if (exponentNegative) ascii.push_back('-');
            ++i;
        }
        int exponentDigits = 0;
        for (; i < n && IsDigit(text[i]); ++i) {
            ascii.push_back(static_cast<char>(text[i].unicode()));
            // Growth stops once the value reaches 100000, so the long cannot overflow; an exponent
            // that large is already far outside a double's range.
            if (exponent < 100000) exponent = exponent * 10 + (text[i].unicode() - u'0');
            ++exponentDigits;
        }
        if (exponentDigits == 0) return std::nullopt;
        if (exponentNegative) exponent = -exponent;
    }
    if (i != n) return std::nullopt;

    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Out of range either way: too large fails, too small is 0.
        const long magnitude = integerDigits > 0 ? integerDigits - 1 + exponent : exponent - leadingFractionZeros - 1;
        if (!mantissaNonZero || magnitude < 0) return negative ? -0.0 : 0.0;
        return std::nullopt;
    }
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return negative ? -value : value;
}
