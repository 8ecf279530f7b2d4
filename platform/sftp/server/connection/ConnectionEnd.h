#pragma once

#include <cstdint>

namespace platform::sftp {

// How serving a logged-in connection came to its end.
struct ConnectionEnd {
    enum Reason { ClientLeft, Stopped, BadLength, ProtocolViolation, Idle };
    Reason reason = ClientLeft;
    std::uint32_t badLength = 0;  // the packet length a BadLength end refused
};

}  // namespace platform::sftp
