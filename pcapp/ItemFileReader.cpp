/*
 * Walks the item file's bytes in place. The constructor reads the encoding from the byte-order
 * mark and limits the text to the range between the mark and the first zero character. Next scans
 * the raw units to the next line end and decodes only that segment. Positions count code units, so
 * UTF-16 indices are byte offsets halved. The object keeps a reference to the bytes, which must
 * outlive it.
 */
#include "pcapp/ItemFileReader.h"

#include <QtEndian>

using platform::text::Encoding;

namespace {

bool IsUtf16(Encoding encoding) { return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE; }

}  // namespace

TItemFileLines::TItemFileLines(const QByteArray& bytes) : m_bytes(bytes) {
    int bomLength = 0;
    m_encoding = platform::text::DetectBom(bytes, &bomLength);
    // A two-byte UTF-16 mark puts m_pos at unit 1.
    m_pos = IsUtf16(m_encoding) ? bomLength / 2 : bomLength;
    // Halving drops an odd trailing byte of a UTF-16 file.
    m_end = IsUtf16(m_encoding) ? bytes.size() / 2 : bytes.size();
    // A character with code 0 ends the text.
    for (qsizetype i = m_pos; i < m_end; ++i) {
        const bool zero = IsUtf16(m_encoding) ? (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) : bytes[i] == 0;
        if (zero) {
            m_end = i;
            break;
        }
    }
}

QString TItemFileLines::DecodeSegment(qsizetype start, qsizetype end) const {
    switch (m_encoding) {
    case Encoding::Ansi:
        // fromRawData wraps the segment without copying it before conversion.
        return platform::text::AnsiToUnicode(QByteArray::fromRawData(m_bytes.constData() + start, end - start));
    case Encoding::Utf8:
        return QString::fromUtf8(m_bytes.constData() + start, end - start);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        // Copies the code units one to one, so a surrogate pair stays as two QChars.
        QString text(end - start, Qt::Uninitialized);
        const auto* units = reinterpret_cast<const uchar*>(m_bytes.constData()) + 2 * start;
        for (qsizetype i = 0; i < end - start; ++i)
            text[i] = QChar(m_encoding == Encoding::Utf16LE ? qFromLittleEndian<quint16>(units + 2 * i)
                                                            : qFromBigEndian<quint16>(units + 2 * i));
        return text;
    }
    }
    return {};
}

bool TItemFileLines::Next(QString* line) {
    if (m_pos >= m_end) return false;
    const qsizetype start = m_pos;
    qsizetype pos = m_pos;
    auto unitAt = [&](qsizetype i) -> char16_t {
        // The cast through unsigned char keeps bytes above 127 from becoming negative.
        if (!IsUtf16(m_encoding)) return static_cast<unsigned char>(m_bytes[i]);
        const auto* p = reinterpret_cast<const uchar*>(m_bytes.constData()) + 2 * i;
        return m_encoding == Encoding::Utf16LE ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    if (IsUtf16(m_encoding)) {
        while (pos < m_end && unitAt(pos) != u'\r' && unitAt(pos) != u'\n') ++pos;
    } else {
        // CR and LF never occur inside a multi-byte UTF-8 sequence.
        const char* data = m_bytes.constData();
        while (pos < m_end && data[pos] != '\r' && data[pos] != '\n') ++pos;
    }
    *line = DecodeSegment(start, pos);
    // At m_end no line end is consumed, so the next call returns false. A line end as the last
    // unit moves m_pos to m_end and starts no empty line.
    if (pos < m_end) {
        // "a\r\nb" yields "a" and leaves pos on 'b'; a lone CR or LF is consumed as one unit.
        if (unitAt(pos) == u'\r' && pos + 1 < m_end && unitAt(pos + 1) == u'\n') ++pos;
        ++pos;
    }
    m_pos = pos;
    return true;
}

qsizetype TItemFileLines::LineCountUpperBound() const {
    // Every line but the last ends with CR or LF; counting both over-counts CR LF ends, which
    // only reserves room that is never touched.
    const char* data = m_bytes.constData();
    qsizetype ends = 0;
    // Scans every byte, including the mark and anything past a zero character. In UTF-16 stray
    // bytes may also match, which only raises the bound.
    for (qsizetype i = 0; i < m_bytes.size(); ++i) ends += (data[i] == '\n') | (data[i] == '\r');
    return ends + 1;
}
