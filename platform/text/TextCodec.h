#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Text files of the suite: read with byte-order-mark detection, written in the ANSI code page
// (Windows-1252, the code page the scanner program reads) with CR LF line ends.
namespace platform::text {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct DecodedText {
    QString text;
    Encoding encoding = Encoding::Ansi;
    bool hadBom = false;
};

// The encoding named by a byte-order mark at the start of bytes; Ansi when there is none.
// bomLength receives the length of the mark (0 when none).
Encoding DetectBom(const QByteArray& bytes, int* bomLength = nullptr);

// Decodes bytes by their byte-order mark, or as ANSI when they have none.
DecodedText Decode(const QByteArray& bytes);

// Decodes bytes by their byte-order mark; bytes without one are read as UTF-8 when they are
// valid UTF-8 holding characters beyond ASCII (as text editors on Linux write files), and
// otherwise in the ANSI code page. The UTF-8 case gives encoding Utf8 with hadBom false.
DecodedText DecodeUtf8OrAnsi(const QByteArray& bytes);

// Encodes text; withBom puts the encoding's byte-order mark in front (never for Ansi).
QByteArray Encode(const QString& text, Encoding encoding, bool withBom);

// Windows-1252. Each UTF-16 code unit the code page lacks becomes one "?", as Windows does
// for characters without a fit, so the bytes are as many as the text's code units.
QString AnsiToUnicode(const QByteArray& bytes);
QByteArray UnicodeToAnsi(const QString& text);

// Splits text into lines at CR LF, LF or a lone CR. A line end after the last line does not
// give an extra empty line.
QStringList SplitLines(const QString& text);

// Every line followed by CR LF, the last one too.
QString JoinLinesCrLf(const QStringList& lines);

// The platform's integer conversion: leading blanks, at most one sign, then decimal digits,
// or "$", "x", "X", "0x", "0X" followed by hexadecimal digits; nothing may follow; the value
// must lie in the signed 32-bit range.
bool TryStrToInt(const QString& text, int* value);
int StrToIntDef(const QString& text, int defaultValue);

}  // namespace platform::text
