// The loopback sockets the tests hold themselves: the same calls on POSIX sockets and Winsock,
// whose headers httplib.h brings in.

#include "support/socket_io.h"

#include <cstdint>

namespace fake::sock {

namespace {

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

socket_t BoundLoopback(int backlog, int& port) {
    socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return s;
    // Port 0 asks the system for any free port; getsockname below reads which one it chose.
    sockaddr_in a = LoopbackAddress(0);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog >= 0 && ::listen(s, backlog) != 0) ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        Close(s, false);
        return INVALID_SOCKET;
    }
    port = ntohs(a.sin_port);
    return s;
}

socket_t ConnectLoopback(int port, int receiveTimeoutMs) {
    socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return s;
    // The timeout is set before connect, so the returned socket already has it.
    SetReceiveTimeout(s, receiveTimeoutMs);
    const sockaddr_in a = LoopbackAddress(port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        Close(s, false);
        return INVALID_SOCKET;
    }
    return s;
}

socket_t StartConnectLoopback(int port) {
    socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return s;
    SetNonBlocking(s);
    const sockaddr_in a = LoopbackAddress(port);
    ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);  // goes on in the background
    return s;
}

}  // namespace fake::sock
