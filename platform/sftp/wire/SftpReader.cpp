#include "platform/sftp/wire/SftpReader.h"

namespace platform::sftp::wire {

std::optional<std::string_view> Reader::String() {
    const auto length = U32();
    if (!length) return std::nullopt;
    const unsigned char* p = Take(*length);
    if (!p) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(p), *length);
}

std::optional<Attributes> Reader::Attrs() {
    Attributes a;
    a.flags = U32().value_or(0);
    if (a.flags & AttrSize) a.size = U64().value_or(0);
    if (a.flags & AttrUidGid) {
        a.uid = U32().value_or(0);
        a.gid = U32().value_or(0);
    }
    if (a.flags & AttrPermissions) a.permissions = U32().value_or(0);
    if (a.flags & AttrAcModTime) {
        a.atime = U32().value_or(0);
        a.mtime = U32().value_or(0);
    }
    if (a.flags & AttrExtended) {
        // Extended attributes are skipped. Each pair takes at least 8 bytes, so a count larger
        // than the data ends with the data.
        const std::uint32_t count = U32().value_or(0);
        for (std::uint32_t i = 0; i < count && m_ok; ++i) {
            String();
            String();
        }
    }
    if (!m_ok) return std::nullopt;
    return a;
}

}  // namespace platform::sftp::wire
