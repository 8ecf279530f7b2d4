/*
 * Converts between bytes and text for the suite's files. It finds a byte-order mark, decodes by it
 * or as Windows-1252 through the 32-entry table, and encodes back with an optional mark.
 * DecodeUtf8OrAnsi builds on Decode and tries strict UTF-8 only for unmarked bytes with high bits
 * set. The file also splits and joins lines, and parses integers in the platform's style, with
 * StrToIntDef resting on TryStrToInt.
 */
#include "platform/text/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <limits>

namespace platform::text {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five undefined bytes, which map to the C1 control
// with the same number as Windows' MultiByteToWideChar does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Latin-1 code points outside 0x80..0x9F keep their byte. Others are looked up in the table, where
// an undefined slot stands for the C1 control of the same number, so U+0081 gives 0x81 and
// survives a round trip through AnsiToUnicode. U+0080 gives "?", because byte 0x80 is the euro
// sign.
char ToAnsiByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        char16_t mapped = kCp1252High[i] ? kCp1252High[i] : char16_t(0x80 + i);
        if (mapped == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

Encoding DetectBom(const QByteArray& bytes, int* bomLength) {
    auto starts = [&](std::initializer_list<unsigned char> mark) {
        // Bytes shorter than the mark never match, so no byte past the end is read.
        if (bytes.size() < qsizetype(mark.size())) return false;
        int i = 0;
        for (unsigned char b : mark)
            if (static_cast<unsigned char>(bytes[i++]) != b) return false;
        return true;
    };
    Encoding result = Encoding::Ansi;
    int length = 0;
    // The UTF-8 mark is tested first, then FF FE before FE FF; only the first match counts.
    if (starts({0xEF, 0xBB, 0xBF})) {
        result = Encoding::Utf8;
        length = 3;
    } else if (starts({0xFF, 0xFE})) {
        result = Encoding::Utf16LE;
        length = 2;
    } else if (starts({0xFE, 0xFF})) {
        result = Encoding::Utf16BE;
        length = 2;
    }
    if (bomLength) *bomLength = length;
    return result;
}

DecodedText Decode(const QByteArray& bytes) {
    int bomLength = 0;
    DecodedText result;
    result.encoding = DetectBom(bytes, &bomLength);
    result.hadBom = bomLength > 0;
    const QByteArray body = bytes.mid(bomLength);
    switch (result.encoding) {
    case Encoding::Ansi:
        result.text = AnsiToUnicode(body);
        break;
    case Encoding::Utf8:
        result.text = QString::fromUtf8(body);
        break;
    case Encoding::Utf16LE: {
        QStringDecoder decoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        result.text = decoder.decode(body);
        break;
    }
    case Encoding::Utf16BE: {
        QStringDecoder decoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        result.text = decoder.decode(body);
        break;
    }
    }
    return result;
}

DecodedText DecodeUtf8OrAnsi(const QByteArray& bytes) {
    DecodedText decoded = Decode(bytes);
    if (decoded.hadBom) return decoded;
    // All-ASCII bytes decode the same either way, so Decode's result is kept and its encoding
    // stays Ansi.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) == 0; });
    if (ascii) return decoded;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Any invalid sequence keeps the ANSI reading. For example, "café" in Windows-1252 is 63 61 66
    // E9; E9 opens a three-byte sequence with nothing to follow, so decoding fails and the text
    // stays ANSI.
    if (utf8.hasError()) return decoded;
    return {std::move(text), Encoding::Utf8, false};
}

QByteArray Encode(const QString& text, Encoding encoding, bool withBom) {
    switch (encoding) {
    case Encoding::Ansi:
        return UnicodeToAnsi(text);
    case Encoding::Utf8:
        return (withBom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
    case Encoding::Utf16LE: {
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        return (withBom ? QByteArray("\xFF\xFE", 2) : QByteArray()) + QByteArray(encoder.encode(text));
    }
    case Encoding::Utf16BE: {
        QStringEncoder encoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        return (withBom ? QByteArray("\xFE\xFF", 2) : QByteArray()) + QByteArray(encoder.encode(text));
    }
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

QString AnsiToUnicode(const QByteArray& bytes) {
    // One character per byte, so the result is exactly as long as the input and the loop fills
    // every slot.
    QString result(bytes.size(), Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char16_t c = b;
        // The five undefined bytes keep their own number, so 0x81 becomes U+0081.
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80]) c = kCp1252High[b - 0x80];
        out[i] = QChar(c);
    }
    return result;
}

QByteArray UnicodeToAnsi(const QString& text) {
    QByteArray result(text.size(), Qt::Uninitialized);
    char* out = result.data();
    // One byte for each UTF-16 code unit, so a character outside the plane of 16-bit codes (a
    // surrogate pair) gives two "?" and fixed-width lines keep their width.
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = ToAnsiByte(text[i].unicode());
    return result;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF counts as one break. For example, "a\r\nb\n" gives "a" and "b", while "a\n\nb"
            // gives "a", "" and "b".
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    // Text without a final line end still gives its last line; empty text gives an empty list.
    if (start < size) lines.append(text.mid(start));
    return lines;
}

QString JoinLinesCrLf(const QStringList& lines) {
    QString result;
    qsizetype total = 0;
    // Reserves room for every line plus two characters for each CR LF.
    for (const QString& line : lines) total += line.size() + 2;
    result.reserve(total);
    for (const QString& line : lines) {
        result += line;
        result += QStringLiteral("\r\n");
    }
    return result;
}

bool TryStrToInt(const QString& text, int* value) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    // The sign comes before the prefix, so "-$10" gives -16 and "$1F", "x1F" and "0x1F" each give
    // 31.
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits fails, as do empty and all-blank text; "0x" alone ends here
    // too.
    if (i >= n) return false;
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const char16_t ch = text[i].unicode();
        int digit = -1;
        if (ch >= u'0' && ch <= u'9')
            digit = ch - u'0';
        else if (base == 16 && ch >= u'a' && ch <= u'f')
            digit = ch - u'a' + 10;
        else if (base == 16 && ch >= u'A' && ch <= u'F')
            digit = ch - u'A' + 10;
        if (digit < 0) return false;
        magnitude = magnitude * base + digit;
        // The limit INT_MAX + 1 lets "-2147483648" through while keeping the qint64 from
        // overflowing. "$FFFFFFFF" (4294967295) fails here, and "2147483648" passes this check but
        // fails the range test below.
        if (magnitude > qint64(std::numeric_limits<int>::max()) + 1) return false;
    }
    const qint64 signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max() || signedValue < std::numeric_limits<int>::min())
        return false;
    if (value) *value = static_cast<int>(signedValue);
    return true;
}

int StrToIntDef(const QString& text, int defaultValue) {
    int value = 0;
    // Any text TryStrToInt rejects, trailing blanks included, gives defaultValue.
    return TryStrToInt(text, &value) ? value : defaultValue;
}

}  // namespace platform::text
