#include "pcapp/DownloadLines.h"

#include "platform/text/TextCodec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The code page's 256 characters ordered by their UTF-16 codes: a byte's rank is its place in
// that order. ASCII keeps its own values.
struct CodePageRanks {
    std::array<char16_t, 256> charOfRank{};
    std::array<uchar, 256> byteOfRank{};
    std::vector<std::int16_t> rankOfChar = std::vector<std::int16_t>(0x10000, -1);

    CodePageRanks() {
        std::array<std::pair<char16_t, uchar>, 256> chars{};
        for (int b = 0; b < 256; ++b) {
            const QString c = platform::text::AnsiToUnicode(QByteArray(1, static_cast<char>(b)));
            chars[b] = {c[0].unicode(), static_cast<uchar>(b)};
        }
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

const CodePageRanks& Ranks() {
    static const CodePageRanks ranks;
    return ranks;
}

// Copies value cut to width into out, right-aligned (blanks on the left) or left-aligned.
void PutField(QChar* out, const QString& value, int width, bool rightAligned) {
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
    QString line(TDownloadLines::kLineLength, Qt::Uninitialized);
    QChar* out = line.data();
    PutField(out, barcode, 50, true);
    PutField(out + 50, description, 50, false);
    PutField(out + 100, price, 11, true);
    PutField(out + 111, stockOnHand, 11, true);
    return line;
}

void TDownloadLines::Reserve(qsizetype lineCount) {
    m_ranks.reserve(static_cast<size_t>(lineCount) * kLineLength);
    m_order.reserve(static_cast<size_t>(lineCount));
}

void TDownloadLines::Add(const QString& barcode, const QString& description, const QString& price,
                         const QString& stockOnHand) {
    const QString line = FormatDownloadLine(barcode, description, price, stockOnHand);
    const auto slot = static_cast<std::uint32_t>(m_order.size());
    const size_t offset = m_ranks.size();
    m_ranks.resize(offset + kLineLength);
    char* out = m_ranks.data() + offset;
    const CodePageRanks& ranks = Ranks();
    for (int i = 0; i < kLineLength; ++i) {
        const std::int16_t rank = ranks.rankOfChar[line[i].unicode()];
        if (rank < 0) {
            m_unicode.insert(slot, line);
            break;
        }
        out[i] = static_cast<char>(rank);
    }
    m_order.push_back(slot);
}

QString TDownloadLines::SlotText(std::uint32_t slot) const {
    if (const auto found = m_unicode.constFind(slot); found != m_unicode.cend()) return *found;
    QString line(kLineLength, Qt::Uninitialized);
    const auto* ranks = reinterpret_cast<const uchar*>(m_ranks.data()) + qsizetype(slot) * kLineLength;
    for (int i = 0; i < kLineLength; ++i) line[i] = QChar(Ranks().charOfRank[ranks[i]]);
    return line;
}

QString TDownloadLines::Line(int index) const { return SlotText(m_order.at(static_cast<size_t>(index))); }

int TDownloadLines::CompareSlots(std::uint32_t slot1, std::uint32_t slot2) const {
    if (!m_unicode.isEmpty() && (m_unicode.contains(slot1) || m_unicode.contains(slot2)))
        return QString::compare(SlotText(slot1), SlotText(slot2), Qt::CaseSensitive);
    const char* base = m_ranks.data();
    return std::memcmp(base + qsizetype(slot1) * kLineLength, base + qsizetype(slot2) * kLineLength, kLineLength);
}

int TDownloadLines::Compare(int index1, int index2) const {
    return CompareSlots(m_order.at(static_cast<size_t>(index1)), m_order.at(static_cast<size_t>(index2)));
}

void TDownloadLines::Sort() {
    std::sort(m_order.begin(), m_order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return CompareSlots(a, b) < 0; });
}

bool TDownloadLines::WriteTo(QIODevice& device) const {
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray chunk;
    chunk.reserve(kChunk + 1024);
    const CodePageRanks& ranks = Ranks();
    for (const std::uint32_t slot : m_order) {
        if (const auto found = m_unicode.constFind(slot); found != m_unicode.cend()) {
            chunk += platform::text::UnicodeToAnsi(*found);
        } else {
            const auto* line = reinterpret_cast<const uchar*>(m_ranks.data()) + qsizetype(slot) * kLineLength;
            const qsizetype offset = chunk.size();
            chunk.resize(offset + kLineLength);
            for (int i = 0; i < kLineLength; ++i) chunk[offset + i] = static_cast<char>(ranks.byteOfRank[line[i]]);
        }
        chunk += "\r\n";
        if (chunk.size() >= kChunk) {
            if (device.write(chunk) != chunk.size()) return false;
            chunk.clear();
        }
    }
    return chunk.isEmpty() || device.write(chunk) == chunk.size();
}
