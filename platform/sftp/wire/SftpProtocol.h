#pragma once

#include <cstdint>
#include <string_view>

// SFTP version 3 as it goes over the wire: the numbers of the protocol and its attribute
// record. Both the client and the server component speak it through SftpReader and SftpWriter.
namespace platform::sftp::wire {

constexpr std::uint32_t kSftpVersion = 3;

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

// Status codes of STATUS replies. The server component's events carry them as well.
enum SftpStatus : int {
    SftpOk = 0,
    SftpEof = 1,
    SftpNoSuchFile = 2,
    SftpPermissionDenied = 3,
    SftpFailure = 4,
    SftpBadMessage = 5,
    SftpNoConnection = 6,
    SftpConnectionLost = 7,
    SftpOpUnsupported = 8,
};

// The text for a status code ("No such file"); empty for a code the protocol does not name.
std::string_view StatusText(std::uint32_t code);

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

// The attribute record. Only the fields whose flag is set were sent; extended attributes are
// skipped when read and never written.
struct Attributes {
    // The file type bits of permissions (as in a POSIX st_mode).
    static constexpr std::uint32_t kTypeMask = 0170000;
    static constexpr std::uint32_t kTypeDirectory = 0040000;
    static constexpr std::uint32_t kTypeSymlink = 0120000;

    std::uint32_t flags = 0;
    std::uint64_t size = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t permissions = 0;
    std::uint32_t atime = 0;
    std::uint32_t mtime = 0;

    bool HasSize() const { return flags & AttrSize; }
    bool HasType() const { return flags & AttrPermissions; }
    bool IsDir() const { return HasType() && (permissions & kTypeMask) == kTypeDirectory; }
    bool IsLink() const { return HasType() && (permissions & kTypeMask) == kTypeSymlink; }
};

}  // namespace platform::sftp::wire
