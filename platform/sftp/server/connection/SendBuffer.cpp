#include "platform/sftp/server/connection/SendBuffer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform::sftp {

namespace {

// What a path of one round trip holds at up to 2 Gbit/s, in bytes per microsecond of round trip.
constexpr long kBytesPerMicrosecond = 250;

// libssh's banner; libssh2's is "SSH-2.0-libssh2_...".
constexpr std::string_view kLibsshBanner = "SSH-2.0-libssh_";

}  // namespace

void SizeSendBufferToPath(int fd, std::string_view clientBanner) {
    if (clientBanner.substr(0, kLibsshBanner.size()) == kLibsshBanner) return;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_rtt == 0) return;
    if (static_cast<long>(info.tcpi_rtt) * kBytesPerMicrosecond > kShortPathBytes) return;
    const int bytes = kShortPathBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

}  // namespace platform::sftp
