#pragma once

namespace platform::sftp {

// Sizes the send buffer of a connected TCP socket to its path, once a few round trips have
// measured it. On a short path (loopback, a fast wired LAN) the system's automatic sizing lets
// megabytes of replies reach the client at once; a client such as OpenSSH's then reads them in
// large pieces into buffers it keeps growing, and spends twice the CPU it needs. There the
// buffer is fixed at kShortPathBytes, which still holds two full loopback segments. A longer
// path keeps the automatic sizing, which it needs to fill the path.
inline constexpr int kShortPathBytes = 64 * 1024;
void SizeSendBufferToPath(int fd);

}  // namespace platform::sftp
