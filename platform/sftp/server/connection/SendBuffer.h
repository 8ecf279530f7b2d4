#pragma once

#include <string_view>

namespace platform::sftp {

// Sizes the send buffer of a connected TCP socket to its path and client, once a few round trips
// have measured the path. On a short path (loopback, a fast wired LAN) the system's automatic
// sizing lets megabytes of replies reach the client at once; a client such as OpenSSH's then
// reads them in large pieces into buffers it keeps growing, and spends twice the CPU it needs.
// There the buffer is fixed at kShortPathBytes, which still holds two full loopback segments.
// A longer path keeps the automatic sizing, which it needs to fill the path, and so does a
// libssh client (clientBanner "SSH-2.0-libssh_..."), as this system's own client is: libssh
// reads the socket in pieces of a fixed size, so a burst costs it nothing, and a fixed buffer
// would cost it a fifth of its download speed on loopback.
inline constexpr int kShortPathBytes = 64 * 1024;
void SizeSendBufferToPath(int fd, std::string_view clientBanner);

}  // namespace platform::sftp
