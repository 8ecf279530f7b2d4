#pragma once

#include <QStringView>

// One record of a count file, cut from its line by character position (counted from 1):
// barcode 1-50, counted quantity 51-61, description 62-111, price 112-122, stock on hand
// 123-133; anything after 133 is ignored. Every field is trimmed of leading and trailing
// characters with codes up to 32. A line that ends inside a field gives that field what is
// there and leaves the later fields empty. The views point into the line.
struct TCountRecord {
    QStringView Barcode;
    QStringView Quantity;
    QStringView Description;
    QStringView Price;
    QStringView StockOnHand;

    // The scanner marks a record it deleted with this barcode, exactly so.
    bool IsDeleted() const { return Barcode == u"DELETED"; }
};

TCountRecord ParseCountRecord(QStringView line);

// line without its leading and trailing characters with codes up to 32.
QStringView TrimControlAndBlanks(QStringView line);

// Calls onLine with each line of text, split at CR LF, LF or a lone CR. A line end at the very
// end of text starts no further line; an empty line anywhere else is a line of its own.
template <typename OnLine>
void ForEachLine(QStringView text, OnLine&& onLine) {
    const qsizetype size = text.size();
    const QChar* data = text.data();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\r' || c == u'\n') {
            onLine(text.sliced(start, i - start));
            if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    if (start < size) onLine(text.sliced(start));
}
