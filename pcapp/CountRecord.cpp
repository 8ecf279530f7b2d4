/*
 * Cuts a count line into its five fixed-width fields, as views into the line, each trimmed by
 * TrimControlAndBlanks.
 */
#include "pcapp/CountRecord.h"

namespace {

struct FieldPosition {
    qsizetype start;  // 0-based
    qsizetype width;
};

constexpr FieldPosition kBarcode{0, 50};
constexpr FieldPosition kQuantity{50, 11};
constexpr FieldPosition kDescription{61, 50};
constexpr FieldPosition kPrice{111, 11};
constexpr FieldPosition kStockOnHand{122, 11};

QStringView Field(QStringView line, FieldPosition position) {
    // A 55-character line gives the quantity its characters 51-55 and leaves description, price
    // and stock on hand empty.
    if (position.start >= line.size()) return {};
    return TrimControlAndBlanks(line.sliced(position.start, std::min(position.width, line.size() - position.start)));
}

}  // namespace

QStringView TrimControlAndBlanks(QStringView line) {
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && line[first].unicode() <= 32) ++first;
    while (last > first && line[last - 1].unicode() <= 32) --last;
    return line.sliced(first, last - first);
}

TCountRecord ParseCountRecord(QStringView line) {
    return TCountRecord{Field(line, kBarcode), Field(line, kQuantity), Field(line, kDescription), Field(line, kPrice),
                        Field(line, kStockOnHand)};
}
