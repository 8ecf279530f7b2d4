#pragma once

#include <QChar>
#include <QString>

// Appends value in the general number format of the export file: rounded to 15 significant
// digits, trailing zeros dropped, no thousand separators, decimalSeparator only when fractional
// digits remain. Plain notation for 0 and for magnitudes from 0.0001 with at most 15 digits
// before the separator; otherwise scientific, as 5E-005 or 1.5E020 (the exponent with at least
// three digits, a minus sign only when negative).
void AppendGeneralNumber(QString& out, double value, QChar decimalSeparator);

inline QString FormatGeneralNumber(double value, QChar decimalSeparator) {
    QString out;
    AppendGeneralNumber(out, value, decimalSeparator);
    return out;
}
