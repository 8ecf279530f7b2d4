#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::sftp::wire {

// Packet types and attribute bits of SFTP version 3.
enum PacketType : std::uint8_t {
    FxpInit = 1,
    FxpVersion = 2,
    FxpOpen = 3,
    FxpClose = 4,
    FxpRead = 5,
    FxpWrite = 6,
    FxpLstat = 7,
    FxpFstat = 8,
    FxpSetstat = 9,
    FxpFsetstat = 10,
    FxpOpendir = 11,
    FxpReaddir = 12,
    FxpRemove = 13,
    FxpMkdir = 14,
    FxpRmdir = 15,
    FxpRealpath = 16,
    FxpStat = 17,
    FxpRename = 18,
    FxpReadlink = 19,
    FxpSymlink = 20,
    FxpStatus = 101,
    FxpHandle = 102,
    FxpData = 103,
    FxpName = 104,
    FxpAttrs = 105,
    FxpExtended = 200,
    FxpExtendedReply = 201,
};

enum OpenFlag : std::uint32_t {
    FxfRead = 0x01,
    FxfWrite = 0x02,
    FxfAppend = 0x04,
    FxfCreat = 0x08,
    FxfTrunc = 0x10,
    FxfExcl = 0x20,
};

enum AttrFlag : std::uint32_t {
    AttrSize = 0x01,
    AttrUidGid = 0x02,
    AttrPermissions = 0x04,
    AttrAcModTime = 0x08,
    AttrExtended = 0x80000000u,
};

struct Attributes {
    std::uint32_t flags = 0;
    std::uint64_t size = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t permissions = 0;
    std::uint32_t atime = 0;
    std::uint32_t mtime = 0;
};

// Reads the big-endian fields of one packet. Every read fails (nullopt / false) once the
// packet is exhausted; nothing is read past its end.
class Reader {
public:
    explicit Reader(std::string_view data) : m_data(data) {}
    std::optional<std::uint8_t> U8();
    std::optional<std::uint32_t> U32();
    std::optional<std::uint64_t> U64();
    std::optional<std::string_view> String();
    std::optional<Attributes> Attrs();
    bool AtEnd() const { return m_pos == m_data.size(); }

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
};

// Builds one packet including its length prefix.
class Writer {
public:
    explicit Writer(std::uint8_t type);
    Writer& U8(std::uint8_t v);
    Writer& U32(std::uint32_t v);
    Writer& U64(std::uint64_t v);
    Writer& String(std::string_view s);
    Writer& Attrs(const Attributes& a);
    std::size_t Size() const { return m_data.size(); }
    // The packet with its length filled in.
    std::string Finish();

private:
    std::string m_data;
};

}  // namespace platform::sftp::wire
