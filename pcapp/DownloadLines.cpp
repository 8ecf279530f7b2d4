/*
 * Builds the fixed-width lines of the download file, keeps them compactly in memory, sorts them
 * and writes them in the ANSI code page. Add formats each line with FormatDownloadLine and stores
 * it as a record: one byte counting its leading blanks, then one rank byte per remaining
 * character. A line with a character that has no byte of its own is kept whole as a QString in
 * m_unicode instead. m_offsets locates each slot's record, and m_order lists slots in output
 * order, so Sort only permutes m_order, which Line, Compare and WriteTo then read.
 */
#include "pcapp/DownloadLines.h"

#include "platform/base/Exception.h"
#include "platform/text/SafeFile.h"
#include "platform/text/TextCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// The code page's 256 characters ordered by their UTF-16 codes: a byte's rank is its place in
// that order. ASCII keeps its own values.
struct CodePageRanks {
    std::array<char16_t, 256> charOfRank{};
    std::array<uchar, 256> byteOfRank{};
    std::vector<std::int16_t> rankOfChar = std::vector<std::int16_t>(0x10000, -1);

    // Ranks follow UTF-16 order, so comparing rank bytes orders lines exactly as QString compares
    // their code units.
    CodePageRanks() {
        std::array<std::pair<char16_t, uchar>, 256> chars{};
        for (int b = 0; b < 256; ++b) {
            const QString c = platform::text::AnsiToUnicode(QByteArray(1, static_cast<char>(b)));
            chars[b] = {c[0].unicode(), static_cast<uchar>(b)};
        }
        // Pairs sort by character, then by byte, so bytes decoding to one character get
        // neighbouring ranks and the round-trip check decides which of them rankOfChar names.
        std::sort(chars.begin(), chars.end());
        for (int rank = 0; rank < 256; ++rank) {
            const auto [c, b] = chars[rank];
            charOfRank[rank] = c;
            byteOfRank[rank] = b;
            // Only characters that come back as themselves may be stored as bytes.
            if (platform::text::UnicodeToAnsi(QString(QChar(c))) == QByteArray(1, static_cast<char>(b)))
                rankOfChar[c] = static_cast<std::int16_t>(rank);
        }
    }
};

// Built once, on the first call.
const CodePageRanks& Ranks() {
    static const CodePageRanks ranks;
    return ranks;
}

// Copies value cut to width into out, right-aligned (blanks on the left) or left-aligned.
void PutField(QChar* out, const QString& value, int width, bool rightAligned) {
    // A longer value keeps its first width characters; the price "12.50" in width 11 right-aligned
    // becomes 6 blanks followed by the text.
    const qsizetype length = std::min<qsizetype>(value.size(), width);
    const qsizetype padding = width - length;
    QChar* text = rightAligned ? out + padding : out;
    QChar* blanks = rightAligned ? out : out + length;
    std::copy_n(value.constData(), length, text);
    std::fill_n(blanks, padding, QChar(u' '));
}

}  // namespace

QString FormatDownloadLine(const QString& barcode, const QString& description, const QString& price,
                           const QString& stockOnHand) {
    // The fields fill columns 0 to 49, 50 to 99, 100 to 110 and 111 to 121.
    QString line(TDownloadLines::kLineLength, Qt::Uninitialized);
    QChar* out = line.data();
    PutField(out, barcode, 50, true);
    PutField(out + 50, description, 50, false);
    PutField(out + 100, price, 11, true);
    PutField(out + 111, stockOnHand, 11, true);
    return line;
}

void TDownloadLines::Reserve(qsizetype lineCount) {
    // Only the room that lines fill is ever touched, so reserving for the longest lines is free.
    m_ranks.reserve(static_cast<size_t>(lineCount) * (kLineLength + 1));
    m_offsets.reserve(static_cast<size_t>(lineCount));
    m_order.reserve(static_cast<size_t>(lineCount));
}

void TDownloadLines::Add(const QString& barcode, const QString& description, const QString& price,
                         const QString& stockOnHand) {
    const QString line = FormatDownloadLine(barcode, description, price, stockOnHand);
    const auto slot = static_cast<std::uint32_t>(m_order.size());
    const size_t offset = m_ranks.size();
    // Throws before any container changes if the record's last byte, up to kLineLength + 1 past
    // offset, could not be reached by a 32-bit offset.
    if (offset > std::numeric_limits<std::uint32_t>::max() - kLineLength - 1)
        throw platform::Exception(QStringLiteral("The item file holds more items than the download file can take"));
    m_offsets.push_back(static_cast<std::uint32_t>(offset));
    m_order.push_back(slot);
    // Leading blanks are stored as one count, not as ranks; a 5-character barcode leaves 45 blanks
    // in its right-aligned columns, and the record saves those bytes.
    int leading = 0;
    while (leading < kLineLength && line[leading] == u' ') ++leading;
    const CodePageRanks& ranks = Ranks();
    m_ranks.push_back(static_cast<uchar>(leading));
    for (int i = leading; i < kLineLength; ++i) {
        const std::int16_t rank = ranks.rankOfChar[line[i].unicode()];
        if (rank < 0) {
            // The partial record is dropped; the slot's entry in m_offsets stays but is never
            // read, because every reader checks m_unicode first.
            m_ranks.resize(offset);
            m_unicode.insert(slot, line);
            return;
        }
        m_ranks.push_back(static_cast<uchar>(rank));
    }
}

QString TDownloadLines::SlotText(std::uint32_t slot) const {
    if (const auto found = m_unicode.constFind(slot); found != m_unicode.cend()) return *found;
    QString line(kLineLength, QChar(u' '));
    const uchar* record = m_ranks.data() + m_offsets[slot];
    // Character i of the line sits at record byte 1 + i minus the blank count.
    for (int i = record[0]; i < kLineLength; ++i) line[i] = QChar(Ranks().charOfRank[record[1 + i - record[0]]]);
    return line;
}

QString TDownloadLines::Line(int index) const { return SlotText(m_order.at(static_cast<size_t>(index))); }

int TDownloadLines::CompareSlots(std::uint32_t slot1, std::uint32_t slot2) const {
    // The isEmpty test skips both lookups when no line needed the QString fallback.
    if (!m_unicode.isEmpty() && (m_unicode.contains(slot1) || m_unicode.contains(slot2)))
        return QString::compare(SlotText(slot1), SlotText(slot2), Qt::CaseSensitive);
    const uchar* record1 = m_ranks.data() + m_offsets[slot1];
    const uchar* record2 = m_ranks.data() + m_offsets[slot2];
    const int leading1 = record1[0];
    const int leading2 = record2[0];
    // memcmp compares unsigned bytes, so it orders the lines by rank.
    if (leading1 == leading2) return std::memcmp(record1 + 1, record2 + 1, kLineLength - leading1);
    // Where the line with fewer leading blanks has its first other character, the other line
    // still has a blank.
    static const int blankRank = Ranks().rankOfChar[u' '];
    // record[1] is that line's first non-blank, and its rank differs from the blank's; only the
    // sign of the result matters.
    return leading1 < leading2 ? int(record1[1]) - blankRank : blankRank - int(record2[1]);
}

int TDownloadLines::Compare(int index1, int index2) const {
    return CompareSlots(m_order.at(static_cast<size_t>(index1)), m_order.at(static_cast<size_t>(index2)));
}

void TDownloadLines::Sort() {
    // std::sort is not stable, but lines that compare equal have the same text, so the output is
    // unchanged.
    std::sort(m_order.begin(), m_order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return CompareSlots(a, b) < 0; });
}

bool TDownloadLines::WriteTo(QIODevice& device) const {
    // Output is flushed at about 1 MiB; the extra 1024 reserved bytes hold the line that crosses
    // the limit.
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray chunk;
    chunk.reserve(kChunk + 1024);
    const CodePageRanks& ranks = Ranks();
    for (const std::uint32_t slot : m_order) {
        if (const auto found = m_unicode.constFind(slot); found != m_unicode.cend()) {
            chunk += platform::text::UnicodeToAnsi(*found);
        } else {
            const uchar* record = m_ranks.data() + m_offsets[slot];
            const int leading = record[0];
            const qsizetype offset = chunk.size();
            chunk.resize(offset + kLineLength);
            char* out = chunk.data() + offset;
            std::fill_n(out, leading, ' ');
            for (int i = leading; i < kLineLength; ++i) out[i] = static_cast<char>(ranks.byteOfRank[record[1 + i - leading]]);
        }
        chunk += "\r\n";
        if (chunk.size() >= kChunk) {
            // Returns false at the first failed write; chunks written before it stay in the
            // device.
            if (!platform::text::WriteAll(device, chunk)) return false;
            chunk.clear();
        }
    }
    // Writes whatever is left, which may be empty.
    return platform::text::WriteAll(device, chunk);
}
