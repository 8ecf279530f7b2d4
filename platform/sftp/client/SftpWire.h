#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The SFTP version 3 wire format: packet types, flags and a writer and reader for the
// big-endian fields of a packet.
namespace platform::sftp::client::wire {

enum PacketType : uint8_t {
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_OPEN = 3,
    FXP_CLOSE = 4,
    FXP_READ = 5,
    FXP_WRITE = 6,
    FXP_LSTAT = 7,
    FXP_FSTAT = 8,
    FXP_OPENDIR = 11,
    FXP_READDIR = 12,
    FXP_REMOVE = 13,
    FXP_MKDIR = 14,
    FXP_REALPATH = 16,
    FXP_STAT = 17,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
    FXP_DATA = 103,
    FXP_NAME = 104,
    FXP_ATTRS = 105,
};

enum StatusCode : uint32_t {
    FX_OK = 0,
    FX_EOF = 1,
    FX_NO_SUCH_FILE = 2,
    FX_PERMISSION_DENIED = 3,
    FX_FAILURE = 4,
    FX_BAD_MESSAGE = 5,
    FX_NO_CONNECTION = 6,
    FX_CONNECTION_LOST = 7,
    FX_OP_UNSUPPORTED = 8,
};

enum OpenFlags : uint32_t {
    FXF_READ = 0x01,
    FXF_WRITE = 0x02,
    FXF_APPEND = 0x04,
    FXF_CREAT = 0x08,
    FXF_TRUNC = 0x10,
    FXF_EXCL = 0x20,
};

enum AttrFlags : uint32_t {
    ATTR_SIZE = 0x01,
    ATTR_UIDGID = 0x02,
    ATTR_PERMISSIONS = 0x04,
    ATTR_ACMODTIME = 0x08,
    ATTR_EXTENDED = 0x80000000u,
};

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeDir = 0040000;
constexpr uint32_t kTypeLink = 0120000;
constexpr uint32_t kTypeFile = 0100000;

struct Attributes {
    uint32_t flags = 0;
    uint64_t size = 0;
    uint32_t permissions = 0;
    uint32_t mtime = 0;
    bool HasSize() const { return flags & ATTR_SIZE; }
    bool HasType() const { return flags & ATTR_PERMISSIONS; }
    bool IsDir() const { return HasType() && (permissions & kTypeMask) == kTypeDir; }
    bool IsLink() const { return HasType() && (permissions & kTypeMask) == kTypeLink; }
};

// Text for a status code the server sent without a message.
QString StatusText(uint32_t code);

// Builds the body of one packet (type, fields); Packet() puts the length in front.
class Writer {
public:
    explicit Writer(uint8_t type, int reserve = 64);
    Writer& U8(uint8_t v);
    Writer& U32(uint32_t v);
    Writer& U64(uint64_t v);
    Writer& Bytes(const char* data, int size);  // as an SFTP string: length, then bytes
    Writer& Str(const QByteArray& v) { return Bytes(v.constData(), int(v.size())); }
    Writer& Path(const QString& v) { return Str(v.toUtf8()); }
    Writer& NoAttributes() { return U32(0); }
    // The whole packet with its length in front.
    const QByteArray& Packet();

private:
    QByteArray m_data;
};

// Reads the fields of one packet body; any read past the end marks the reader bad.
class Reader {
public:
    explicit Reader(QByteArray body) : m_data(std::move(body)) {}
    uint8_t U8();
    uint32_t U32();
    uint64_t U64();
    QByteArray Str();
    Attributes Attrs();
    bool Ok() const { return m_ok; }
    int Remaining() const { return int(m_data.size()) - m_pos; }

private:
    bool Need(int n);
    QByteArray m_data;
    int m_pos = 0;
    bool m_ok = true;
};

}  // namespace platform::sftp::client::wire
