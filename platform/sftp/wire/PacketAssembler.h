#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::sftp::wire {

// Assembles the length-prefixed SFTP packets of a byte stream that arrives in chunks. Each
// packet's bytes are read straight into the string that Next hands over, so a large packet is
// copied once. What was read of a packet stays here when read returns nothing or throws, and
// the next call goes on from there.
class PacketAssembler {
public:
    // Puts up to size bytes into data and gives their number; 0 when none are there (now).
    using ReadFunction = std::function<std::size_t(char* data, std::size_t size)>;

    // Packets whose length lies outside [minLength, maxLength] are refused.
    PacketAssembler(std::uint32_t minLength, std::uint32_t maxLength) : m_minLength(minLength), m_maxLength(maxLength) {}

    // Reads until a whole packet (without its length field) is in packet: true. False when read
    // gave nothing, or after a refused length (RefusedLength()), which ends the stream.
    bool Next(const ReadFunction& read, std::string& packet);

    const std::optional<std::uint32_t>& RefusedLength() const { return m_refusedLength; }

private:
    const std::uint32_t m_minLength;
    const std::uint32_t m_maxLength;
    char m_header[4] = {};
    std::size_t m_headerDone = 0;
    std::string m_body;
    std::size_t m_bodyDone = 0;
    std::optional<std::uint32_t> m_refusedLength;
};

}  // namespace platform::sftp::wire
