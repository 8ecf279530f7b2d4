/*
 * Encodes and decodes the big-endian fields of SFTP version 3 packets and turns status codes into
 * text. A Writer starts with four placeholder bytes and the type byte, then appends fields;
 * Packet() fills in the length from the final size, so it must come after the last field. A Reader
 * checks each read through Need, and once a read runs past the end the reader stays bad and every
 * later read returns 0 or an empty array.
 */
#include "platform/sftp/client/SftpWire.h"

namespace platform::sftp::client::wire {

QString StatusText(uint32_t code) {
    switch (code) {
    case FX_OK: return QStringLiteral("Success");
    case FX_EOF: return QStringLiteral("End of file");
    case FX_NO_SUCH_FILE: return QStringLiteral("No such file");
    case FX_PERMISSION_DENIED: return QStringLiteral("Permission denied");
    case FX_FAILURE: return QStringLiteral("Failure");
    case FX_BAD_MESSAGE: return QStringLiteral("Bad message");
    case FX_NO_CONNECTION: return QStringLiteral("No connection");
    case FX_CONNECTION_LOST: return QStringLiteral("Connection lost");
    case FX_OP_UNSUPPORTED: return QStringLiteral("Operation unsupported");
    default: return QStringLiteral("Status %1").arg(code);
    }
}

Writer::Writer(uint8_t type, int reserve) {
    m_data.reserve(reserve + 9);
    m_data.append(4, '\0');
    U8(type);
}

Writer& Writer::U8(uint8_t v) {
    m_data.append(char(v));
    return *this;
}

Writer& Writer::U32(uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    m_data.append(b, 4);
    return *this;
}

Writer& Writer::U64(uint64_t v) {
    U32(uint32_t(v >> 32));
    return U32(uint32_t(v));
}

Writer& Writer::Bytes(const char* data, int size) {
    U32(uint32_t(size));
    m_data.append(data, size);
    return *this;
}

const QByteArray& Writer::Packet() {
    // The length counts everything after the length field itself: a type byte and one U32 give 5.
    const uint32_t len = uint32_t(m_data.size() - 4);
    m_data[0] = char(len >> 24);
    m_data[1] = char(len >> 16);
    m_data[2] = char(len >> 8);
    m_data[3] = char(len);
    return m_data;
}

bool Reader::Need(int n) {
    // Failure is sticky, so a caller can read all the fields and then check Ok() once.
    if (!m_ok || n < 0 || Remaining() < n) {
        m_ok = false;
        return false;
    }
    return true;
}

uint8_t Reader::U8() {
    if (!Need(1)) return 0;
    return uint8_t(m_data[m_pos++]);
}

uint32_t Reader::U32() {
    if (!Need(4)) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(m_data.constData() + m_pos);
    m_pos += 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t Reader::U64() {
    // The high word is read in its own statement, which fixes the order; inside one expression the
    // two U32 calls could run in either order.
    const uint64_t hi = U32();
    return (hi << 32) | U32();
}

QByteArray Reader::Str() {
    const uint32_t len = U32();
    // A length above INT32_MAX, such as 0x80000000, would turn negative once cast to int, so it is
    // refused before the cast.
    if (len > uint32_t(INT32_MAX) || !Need(int(len))) return {};
    QByteArray v = m_data.mid(m_pos, int(len));
    m_pos += int(len);
    return v;
}

Attributes Reader::Attrs() {
    Attributes a;
    a.flags = U32();
    if (a.flags & ATTR_SIZE) a.size = U64();
    if (a.flags & ATTR_UIDGID) {
        U32();
        U32();
    }
    if (a.flags & ATTR_PERMISSIONS) a.permissions = U32();
    if (a.flags & ATTR_ACMODTIME) {
        U32();
        a.mtime = U32();
    }
    if (a.flags & ATTR_EXTENDED) {
        const uint32_t count = U32();
        // Stopping once the reader is bad keeps a huge bogus count from looping on.
        for (uint32_t i = 0; i < count && m_ok; ++i) {
            Str();
            Str();
        }
    }
    return a;
}

}  // namespace platform::sftp::client::wire
