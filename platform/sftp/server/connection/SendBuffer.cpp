#include "platform/sftp/server/connection/SendBuffer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform::sftp {

namespace {

// What a path of one round trip holds at up to 2 Gbit/s, in bytes per microsecond of round trip.
constexpr long kBytesPerMicrosecond = 250;

}  // namespace

std::size_t SizeSendBufferToPath(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_rtt == 0) return kWholeWrites;
    if (static_cast<long>(info.tcpi_rtt) * kBytesPerMicrosecond > kShortPathBytes) return kWholeWrites;
    const int bytes = kShortPathBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0) return kWholeWrites;
    return kShortPathWriteChunk;
}

}  // namespace platform::sftp
