#pragma once

#include "platform/sftp/wire/SftpProtocol.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::sftp::wire {

// Builds one packet, length field first, with its fields in big-endian order.
class Writer {
public:
    // reserve: room for the fields to come, so that a packet is built in one allocation.
    explicit Writer(std::uint8_t type, std::size_t reserve = 64);

    Writer& U8(std::uint8_t v);
    Writer& U32(std::uint32_t v);
    Writer& U64(std::uint64_t v);
    // A string: its length, then its bytes.
    Writer& String(std::string_view s);
    Writer& Attrs(const Attributes& a);

    // A string whose bytes are written in place (data read straight into the packet):
    // OpenString gives room for up to capacity bytes, CloseString(n) keeps the first n.
    char* OpenString(std::size_t capacity);
    Writer& CloseString(std::size_t length);

    // The packet with its length filled in; the writer is spent.
    std::string Finish();

private:
    void PutU32At(std::size_t pos, std::uint32_t v);

    std::string m_data;
    std::size_t m_openString = 0;  // where the open string's length goes
};

}  // namespace platform::sftp::wire
