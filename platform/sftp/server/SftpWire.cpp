/*
 * Encodes and decodes the big-endian fields of SFTP version 3 packets. Reader walks a string_view
 * with a position and checks the bytes left before each read, returning nullopt on a shortfall
 * without moving past the end. Writer appends fields to a string that starts with four placeholder
 * bytes, and Finish fills them with the packet length once all fields are in.
 */
#include "platform/sftp/server/SftpWire.h"

namespace platform::sftp::wire {

std::optional<std::uint8_t> Reader::U8() {
    // Comparing the bytes left, rather than m_pos plus the width, cannot overflow because m_pos
    // never exceeds the size.
    if (m_data.size() - m_pos < 1) return std::nullopt;
    return static_cast<std::uint8_t>(m_data[m_pos++]);
}

std::optional<std::uint32_t> Reader::U32() {
    if (m_data.size() - m_pos < 4) return std::nullopt;
    std::uint32_t v = 0;
    // Most significant byte first: bytes 00 00 01 02 give 258.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(m_data[m_pos++]);
    return v;
}

std::optional<std::uint64_t> Reader::U64() {
    if (m_data.size() - m_pos < 8) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<std::uint8_t>(m_data[m_pos++]);
    return v;
}

std::optional<std::string_view> Reader::String() {
    auto length = U32();
    // The claimed length is checked against the bytes left, so a length of 0xFFFFFFFF in a short
    // packet fails instead of reading past the end. The returned view points into the packet data
    // and lives only as long as that data.
    if (!length || m_data.size() - m_pos < *length) return std::nullopt;
    std::string_view s = m_data.substr(m_pos, *length);
    m_pos += *length;
    return s;
}

std::optional<Attributes> Reader::Attrs() {
    Attributes a;
    auto flags = U32();
    if (!flags) return std::nullopt;
    a.flags = *flags;
    if (a.flags & AttrSize) {
        auto v = U64();
        if (!v) return std::nullopt;
        a.size = *v;
    }
    if (a.flags & AttrUidGid) {
        auto uid = U32();
        auto gid = U32();
        if (!uid || !gid) return std::nullopt;
        a.uid = *uid;
        a.gid = *gid;
    }
    if (a.flags & AttrPermissions) {
        auto v = U32();
        if (!v) return std::nullopt;
        a.permissions = *v;
    }
    if (a.flags & AttrAcModTime) {
        auto atime = U32();
        auto mtime = U32();
        if (!atime || !mtime) return std::nullopt;
        a.atime = *atime;
        a.mtime = *mtime;
    }
    if (a.flags & AttrExtended) {
        auto count = U32();
        if (!count) return std::nullopt;
        // Extended attributes are read and ignored; each pair needs at least 8 bytes.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (!String() || !String()) return std::nullopt;
        }
    }
    return a;
}

Writer::Writer(std::uint8_t type) {
    m_data.reserve(64);
    // These four bytes hold the place of the length prefix that Finish overwrites.
    m_data.append(4, '\0');
    U8(type);
}

Writer& Writer::U8(std::uint8_t v) {
    m_data.push_back(static_cast<char>(v));
    return *this;
}

Writer& Writer::U32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) m_data.push_back(static_cast<char>((v >> shift) & 0xff));
    return *this;
}

Writer& Writer::U64(std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) m_data.push_back(static_cast<char>((v >> shift) & 0xff));
    return *this;
}

Writer& Writer::String(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    m_data.append(s);
    return *this;
}

Writer& Writer::Attrs(const Attributes& a) {
    // The extended bit is cleared because no extended pairs follow; a peer would otherwise expect
    // a pair count.
    const std::uint32_t flags = a.flags & ~AttrExtended;
    U32(flags);
    if (flags & AttrSize) U64(a.size);
    if (flags & AttrUidGid) U32(a.uid).U32(a.gid);
    if (flags & AttrPermissions) U32(a.permissions);
    if (flags & AttrAcModTime) U32(a.atime).U32(a.mtime);
    return *this;
}

std::string Writer::Finish() {
    // The length leaves out the prefix itself but counts the type byte: a type plus one U32 makes
    // 9 bytes, so the length is 5.
    const std::uint32_t length = static_cast<std::uint32_t>(m_data.size() - 4);
    for (int i = 0; i < 4; ++i) m_data[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xff);
    return std::move(m_data);
}

}  // namespace platform::sftp::wire
