/*
 * Opens the server's listening TCP socket and takes clients from it. ListenOnAllAddresses first
 * tries one dual-stack IPv6 socket with V6ONLY off, so IPv4 clients arrive on it too. It falls
 * back to a plain IPv4 socket when IPv6 is unusable, and raises SftpServerError through FailListen
 * on any other failure. AcceptClient gives each accepted peer as text address and port.
 */
#include "platform/sftp/server/connection/ListenSocket.h"

#include "platform/sftp/server/base/SftpServerError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform::sftp {

namespace {

// Turns an errno from socket, bind or listen into SftpServerError, with plain words for the two
// commonest causes and strerror's text otherwise; the errno stays on the error.
[[noreturn]] void FailListen(int port, int error) {
    QString reason;
    switch (error) {
    case EADDRINUSE: reason = QStringLiteral("the port is already in use"); break;
    case EACCES: reason = QStringLiteral("permission denied"); break;
    default: reason = QString::fromLocal8Bit(std::strerror(error)); break;
    }
    throw SftpServerError(QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(reason), error);
}

}  // namespace

UniqueFd ListenOnAllAddresses(int port) {
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    const int zero = 0;
    if (fd.Valid()) {
        ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // EADDRNOTAVAIL or EAFNOSUPPORT mean IPv6 cannot be bound here, so the socket is
            // dropped and IPv4 is tried; any other bind error, such as EADDRINUSE, is raised at
            // once.
            if (errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT) FailListen(port, errno);
            fd.Reset();
        }
    }
    // Reached when the IPv6 socket could not be made or its bind was given up above.
    if (!fd.Valid()) {
        // No IPv6 on this machine: IPv4 only.
        fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.Valid()) FailListen(port, errno);
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) FailListen(port, errno);
    }
    // SOMAXCONN asks for the system's largest queue of waiting connections.
    if (::listen(fd.Get(), SOMAXCONN) != 0) FailListen(port, errno);
    return fd;
}

int BoundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // 0 when the descriptor cannot be queried.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

AcceptedClient AcceptClient(int listenFd) {
    AcceptedClient client;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    client.fd.Reset(::accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
    if (!client.fd.Valid()) {
        // errno is kept at once; the caller tells lack of descriptors or memory from other
        // failures by it.
        client.error = errno;
        return client;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        client.port = ntohs(v6->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        }
    } else {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        client.port = ntohs(v4->sin_port);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    }
    // If inet_ntop failed, text is still zeroed and the address is empty.
    client.address = QString::fromLatin1(text);
    return client;
}

}  // namespace platform::sftp
