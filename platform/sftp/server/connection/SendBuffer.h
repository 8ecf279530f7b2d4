#pragma once

#include <cstddef>

namespace platform::sftp {

// Sizes the send buffer of a connected TCP socket to its path, once a few round trips have
// measured it, and says how much the session should hand libssh in one write.
//
// On a short path (loopback, a fast wired LAN) the system's automatic sizing lets megabytes of
// replies reach the client at once; a client such as OpenSSH's then reads them in large chunks
// into buffers it keeps growing, and spends twice the CPU it needs. There the buffer is fixed at
// kShortPathBytes, which still holds two full loopback segments, and replies are written in
// chunks of kShortPathWriteChunk: libssh encrypts a whole write before it waits for the socket,
// so with a small buffer the client would sit idle while a large write is encrypted. A chunk a
// little larger than the buffer holds keeps the client reading while the next one is encrypted.
//
// A longer path (Wi-Fi, a WAN) keeps the automatic sizing, which it needs to fill the path, and
// whole writes.
inline constexpr int kShortPathBytes = 64 * 1024;
inline constexpr std::size_t kShortPathWriteChunk = 160 * 1024;
inline constexpr std::size_t kWholeWrites = static_cast<std::size_t>(-1);

// The largest chunk to write at once: kShortPathWriteChunk or kWholeWrites.
std::size_t SizeSendBufferToPath(int fd);

}  // namespace platform::sftp
