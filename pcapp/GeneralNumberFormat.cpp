/*
 * Formats a double by taking std::to_chars' scientific text with 15 significant digits, pulling
 * out its digits and decimal exponent, and rebuilding the number in plain or E notation with the
 * caller's separator.
 */
#include "pcapp/GeneralNumberFormat.h"

#include <charconv>
#include <cstdlib>

namespace {

constexpr int kSignificantDigits = 15;

}  // namespace

void AppendGeneralNumber(QString& out, double value, QChar decimalSeparator) {
    // This also catches -0.0, which to_chars would otherwise write with a leading minus.
    if (value == 0) {
        out += u'0';
        return;
    }
    // Scientific form with 15 significant digits, "d.dddddddddddddde[+-]xx", independent of
    // the C locale.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                      kSignificantDigits - 1);
    const char* p = buffer;
    const char* end = result.ptr;
    if (*p == '-') {
        out += u'-';
        ++p;
    }
    // Holds the one digit before the point and the 14 after it.
    char digits[kSignificantDigits];
    int digitCount = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits[digitCount++] = *p;
    // The exponent after 'e': a sign and at least two digits (to_chars writes no terminator).
    int exponent = 0;
    // In "1.50000000000000e+20", p stands on 'e', p[1] is '+' and the loop reads 20.
    const bool negativeExponent = p + 1 < end && p[1] == '-';
    for (p += 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negativeExponent) exponent = -exponent;
    while (digitCount > 1 && digits[digitCount - 1] == '0') --digitCount;

    // For 123.45 the digits are 12345 and the exponent is 2, giving "123" then ".45". For 1.5e20
    // the exponent is 20, so the scientific form "1.5E020" is used.
    if (exponent >= -4 && exponent < kSignificantDigits) {
        if (exponent >= 0) {
            for (int i = 0; i <= exponent; ++i) out += QLatin1Char(i < digitCount ? digits[i] : '0');
            if (digitCount > exponent + 1) {
                out += decimalSeparator;
                for (int i = exponent + 1; i < digitCount; ++i) out += QLatin1Char(digits[i]);
            }
        } else {
            // For 0.0015 the exponent is -3: "0." is followed by two zeros, then "15".
            out += u'0';
            out += decimalSeparator;
            for (int i = 0; i < -exponent - 1; ++i) out += u'0';
            for (int i = 0; i < digitCount; ++i) out += QLatin1Char(digits[i]);
        }
        return;
    }
    out += QLatin1Char(digits[0]);
    if (digitCount > 1) {
        out += decimalSeparator;
        for (int i = 1; i < digitCount; ++i) out += QLatin1Char(digits[i]);
    }
    out += u'E';
    if (exponent < 0) out += u'-';
    const QString exponentText = QString::number(std::abs(exponent));
    // Pads the exponent to three digits, so 5 becomes "005".
    for (qsizetype i = exponentText.size(); i < 3; ++i) out += u'0';
    out += exponentText;
}
