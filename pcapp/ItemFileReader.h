#pragma once

#include "platform/text/TextCodec.h"

#include <QByteArray>
#include <QString>

// The lines of an item file, decoded one at a time so that a large file is never held twice:
// Unicode as its byte-order mark says, otherwise the ANSI code page. Lines end with CR LF, LF or
// CR; a last line without an end counts, a line end at the very end starts no further line; a
// character with code 0 ends the text.
class TItemFileLines {
public:
    explicit TItemFileLines(const QByteArray& bytes);

    // At least the number of lines the text holds (for reserving room).
    qsizetype LineCountUpperBound() const;

    // The next line; false when there is none left.
    bool Next(QString* line);

private:
    QString DecodeSegment(qsizetype start, qsizetype end) const;

    const QByteArray& m_bytes;
    platform::text::Encoding m_encoding;
    qsizetype m_pos = 0;  // in bytes for one-byte encodings, in code units for UTF-16
    qsizetype m_end = 0;
};
