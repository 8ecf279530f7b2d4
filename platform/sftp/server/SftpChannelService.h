#pragma once

#include "platform/sftp/server/SftpRequestProcessor.h"

#include <atomic>
#include <cstdint>
#include <libssh/libssh.h>

namespace platform::sftp {

// How serving an SFTP channel came to its end.
struct SftpChannelEnd {
    enum Reason { ClientLeft, Interrupted, BadLength, ProtocolViolation };
    Reason reason = ClientLeft;
    std::uint32_t badLength = 0;  // the packet length a BadLength end refused
};

// Carries the SFTP requests arriving on channel to processor and its replies back until the
// client leaves, interrupted is set or the client breaks the protocol. The processor answers
// on a thread of its own (RequestWorker), so files are read and written while this thread
// encrypts and sends. Replies answered together (a client keeps many READs in flight) go out
// in one channel write: libssh then fills whole SSH packets instead of ending each reply with
// a short one, which halves the packets the server encrypts and the client decrypts.
SftpChannelEnd ServeSftpChannel(ssh_channel channel, SftpRequestProcessor& processor,
                                const std::atomic<bool>& interrupted);

}  // namespace platform::sftp
