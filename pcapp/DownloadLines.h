#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <vector>

// The lines of the download file: 122 characters each, "%50.50s%-50.50s%11.11s%11.11s" of
// barcode, description, price and stock on hand, sorted by the UTF-16 codes of the whole line
// and written in the ANSI code page with CR LF.
//
// A million items must fit in a few times the item file's size, so each line is kept as its
// code-page bytes, stored as ranks that sort like the characters' UTF-16 codes (so two lines
// compare with memcmp), without the blanks that right-align the barcode (kept as their count).
// A line with a character the code page cannot hold keeps its text.
class TDownloadLines {
public:
    static constexpr int kLineLength = 122;

    // Room for lineCount lines, so that adding them never moves the lines already stored.
    void Reserve(qsizetype lineCount);

    // Formats and adds one line.
    void Add(const QString& barcode, const QString& description, const QString& price, const QString& stockOnHand);

    int Count() const { return static_cast<int>(m_order.size()); }
    // The line at position index of the current order.
    QString Line(int index) const;

    // Ascending by CompareDownloadLines.
    void Sort();

    // Writes every line in the current order, each followed by CR LF, in the ANSI code page.
    // False when the device refuses the data.
    bool WriteTo(QIODevice& device) const;

    // The ordinal comparison of the lines at two positions of the current order: negative, zero
    // or positive.
    int Compare(int index1, int index2) const;

private:
    int CompareSlots(std::uint32_t slot1, std::uint32_t slot2) const;
    QString SlotText(std::uint32_t slot) const;

    // Per slot: the number of leading blanks, then the ranks of the rest of the line.
    std::vector<uchar> m_ranks;
    std::vector<std::uint32_t> m_offsets;     // where each slot's record begins in m_ranks
    std::vector<std::uint32_t> m_order;       // slots in their current order
    QHash<std::uint32_t, QString> m_unicode;  // slots whose line the code page cannot hold
};

// The whole download line for the four values ("%50.50s%-50.50s%11.11s%11.11s").
QString FormatDownloadLine(const QString& barcode, const QString& description, const QString& price,
                           const QString& stockOnHand);
