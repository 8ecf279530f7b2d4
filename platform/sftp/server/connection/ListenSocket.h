#pragma once

#include "platform/sftp/server/base/UniqueFd.h"

#include <QString>

namespace platform::sftp {

// A TCP socket listening on every address (IPv6 and IPv4) of the given port. Raises
// SftpServerError when the port cannot be listened on.
UniqueFd ListenOnAllAddresses(int port);

// The port a listening socket is bound to.
int BoundPort(int fd);

// Accepts one waiting connection: the new descriptor and the client's address and port, or
// no descriptor and the errno value of the failure.
struct AcceptedClient {
    UniqueFd fd;
    QString address;
    int port = 0;
    int error = 0;
};
AcceptedClient AcceptClient(int listenFd);

}  // namespace platform::sftp
