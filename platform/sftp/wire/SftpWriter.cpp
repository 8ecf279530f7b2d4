/*
 * Builds a packet in one growing string: the constructor leaves four zero bytes for the length and
 * appends the type, each field appends big-endian, and Finish writes the length over the
 * placeholder. OpenString and CloseString let a caller fill string bytes in place and set their
 * length afterwards.
 */
#include "platform/sftp/wire/SftpWriter.h"

#include <cassert>

namespace platform::sftp::wire {

Writer::Writer(std::uint8_t type, std::size_t reserve) {
    // Five bytes: the length placeholder and the type byte.
    m_data.reserve(reserve + 5);
    m_data.append(4, '\0');
    U8(type);
}

Writer& Writer::U8(std::uint8_t v) {
    m_data.push_back(static_cast<char>(v));
    return *this;
}

Writer& Writer::U32(std::uint32_t v) {
    m_data.append(4, '\0');
    PutU32At(m_data.size() - 4, v);
    return *this;
}

Writer& Writer::U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v >> 32));
    return U32(static_cast<std::uint32_t>(v));
}

Writer& Writer::String(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    m_data.append(s);
    return *this;
}

Writer& Writer::Attrs(const Attributes& a) {
    const std::uint32_t flags = a.flags & ~AttrExtended;
    U32(flags);
    if (flags & AttrSize) U64(a.size);
    if (flags & AttrUidGid) U32(a.uid).U32(a.gid);
    if (flags & AttrPermissions) U32(a.permissions);
    if (flags & AttrAcModTime) U32(a.atime).U32(a.mtime);
    return *this;
}

char* Writer::OpenString(std::size_t capacity) {
    m_openString = m_data.size();
    // Any field appended before CloseString lands after the full capacity and is cut off by
    // CloseString's resize, so close before writing further fields.
    m_data.resize(m_openString + 4 + capacity);
    return m_data.data() + m_openString + 4;
}

Writer& Writer::CloseString(std::size_t length) {
    assert(m_openString + 4 + length <= m_data.size());
    m_data.resize(m_openString + 4 + length);
    PutU32At(m_openString, static_cast<std::uint32_t>(length));
    return *this;
}

std::string Writer::Finish() {
    // The length leaves out its own four bytes: a packet of 9 bytes in all carries length 5.
    PutU32At(0, static_cast<std::uint32_t>(m_data.size() - 4));
    return std::move(m_data);
}

void Writer::PutU32At(std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_data[pos + i] = static_cast<char>(v >> (24 - 8 * i));
}

}  // namespace platform::sftp::wire
