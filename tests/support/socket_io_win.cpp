/*
 * Winsock versions of the shared socket calls. Failures are mapped to -1 and errors read through
 * WSAGetLastError, so callers see the same contract as on POSIX. Lengths are int in Winsock, so
 * sizes are clamped before each call.
 */
#include "support/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace fake::sock {

void SetNonBlocking(socket_t s) {
    u_long nonBlocking = 1;
    // FIONBIO with a nonzero value turns non-blocking mode on.
    ioctlsocket(s, FIONBIO, &nonBlocking);
}

// Winsock takes the receive time-out in milliseconds.
void SetReceiveTimeout(socket_t s, int ms) {
    // Unlike POSIX's timeval, the value is used as is: 1500 stays 1500 ms.
    const DWORD timeout = static_cast<DWORD>(ms);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}

void Prepare(socket_t s) {
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    SetNonBlocking(s);
}

long Send(socket_t s, const char* data, std::size_t size) {
    // Winsock takes an int length; a larger buffer is moved only in part, and the returned count
    // tells the caller how much.
    const int n = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const int r = ::send(s, data, n, 0);
    return r == SOCKET_ERROR ? -1 : r;
}

long Receive(socket_t s, char* data, std::size_t size) {
    const int n = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const int r = ::recv(s, data, n, 0);
    return r == SOCKET_ERROR ? -1 : r;
}

bool TryAgain() {
    const int e = WSAGetLastError();
    // Winsock has no EAGAIN; a call that would block reports WSAEWOULDBLOCK.
    return e == WSAEWOULDBLOCK || e == WSAEINTR;
}

int Poll(socket_t s, Ready what, int ms) {
    // WSAPoll uses POLLRDNORM and POLLWRNORM to ask for readable data and room to write.
    WSAPOLLFD p{s, static_cast<SHORT>(what == Ready::Read ? POLLRDNORM : POLLWRNORM), 0};
    const int r = WSAPoll(&p, 1, ms);
    // No interrupted case is singled out here; every error gives -1.
    if (r == SOCKET_ERROR) return -1;
    return r > 0 ? 1 : 0;
}

void Close(socket_t s, bool reset) {
    if (reset) {
        linger hard{1, 0};
        // Linger on with a zero timeout makes closesocket reset the connection instead of closing
        // it in order.
        setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    } else {
        ::shutdown(s, SD_BOTH);
    }
    ::closesocket(s);
}

bool Address(socket_t s, bool local, std::string& ip, int& port) {
    sockaddr_in a{};
    // Winsock takes the address length as int, not socklen_t.
    int len = sizeof a;
    const int r = local ? getsockname(s, reinterpret_cast<sockaddr*>(&a), &len)
                        : getpeername(s, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0) return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(a.sin_port);
    return true;
}

// Winsock has no SIGPIPE: a write to a closed connection fails with an error.
void IgnoreBrokenPipes() {}

}  // namespace fake::sock
