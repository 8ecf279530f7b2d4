#pragma once

#include <QChar>
#include <QStringView>
#include <optional>

// Reads the counted quantity of a count record as a number of the user's locale: an optional
// sign, digits with at most one decimal separator (at least one digit), and an optional
// exponent ("E" or "e", an optional sign and at least one digit). Nothing else may stand in the
// text: no blanks, thousand separators or currency signs. A value beyond the range of a double
// does not convert; one too small for a double reads as 0.
std::optional<double> ConvertQuantity(QStringView text, QChar decimalSeparator);
