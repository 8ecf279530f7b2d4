#pragma once

#include <QByteArray>
#include <QString>

namespace tests {

// One count record as the scanner writes it: barcode right-aligned in 50 characters, quantity
// right-aligned in 11, description left-aligned in 50, price and stock on hand right-aligned in
// 11 each.
inline QString CountLine(const QString& barcode, const QString& quantity, const QString& description = {},
                         const QString& price = {}, const QString& stockOnHand = {}) {
    return barcode.rightJustified(50) + quantity.rightJustified(11) + description.leftJustified(50) +
           price.rightJustified(11) + stockOnHand.rightJustified(11);
}

}  // namespace tests
