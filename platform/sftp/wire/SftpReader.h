#pragma once

#include "platform/sftp/wire/SftpProtocol.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform::sftp::wire {

// Reads the big-endian fields of a packet in place. A read that would pass the end of the
// data fails (nullopt), reads nothing, and fails every read after it: fields that follow a
// short one are never taken from the wrong place.
class Reader {
public:
    explicit Reader(std::string_view data) : m_data(data) {}

    std::optional<std::uint8_t> U8() {
        const unsigned char* p = Take(1);
        if (!p) return std::nullopt;
        return p[0];
    }
    std::optional<std::uint32_t> U32() {
        const unsigned char* p = Take(4);
        if (!p) return std::nullopt;
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }
    std::optional<std::uint64_t> U64() {
        const auto high = U32();
        const auto low = U32();
        if (!low) return std::nullopt;
        return (std::uint64_t(*high) << 32) | *low;
    }
    // A string: its length, then its bytes. The view points into the data read.
    std::optional<std::string_view> String();
    std::optional<Attributes> Attrs();

    // False once a read has failed.
    bool Ok() const { return m_ok; }

private:
    // The next n bytes, or null (and the reader failed) when fewer are left.
    const unsigned char* Take(std::size_t n) {
        if (!m_ok || m_data.size() - m_pos < n) {
            m_ok = false;
            return nullptr;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_pos);
        m_pos += n;
        return p;
    }

    std::string_view m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace platform::sftp::wire
