/*
 * POSIX versions of the shared socket calls. Send and Receive return the system call's result
 * unchanged, so the errno they leave is what TryAgain reads; it must be asked before any other
 * call can change errno.
 */
#include "support/socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace fake::sock {

// Reads the current flags and adds O_NONBLOCK, so flags already set are kept.
void SetNonBlocking(socket_t s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK); }

void SetReceiveTimeout(socket_t s, int ms) {
    // Splits milliseconds into seconds and microseconds: 1500 becomes {1, 500000}.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void Prepare(socket_t s) {
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SetNonBlocking(s);
}

long Send(socket_t s, const char* data, std::size_t size) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    return ::send(s, data, size, MSG_NOSIGNAL);
}

long Receive(socket_t s, char* data, std::size_t size) { return ::recv(s, data, size, 0); }

bool TryAgain() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

int Poll(socket_t s, Ready what, int ms) {
    pollfd p{s, static_cast<short>(what == Ready::Read ? POLLIN : POLLOUT), 0};
    const int r = ::poll(&p, 1, ms);
    // An interrupted poll counts as not ready yet (0), so the caller simply polls again.
    if (r < 0) return errno == EINTR ? 0 : -1;
    return r > 0 ? 1 : 0;
}

void Close(socket_t s, bool reset) {
    if (reset) {
        // Linger on with a zero timeout makes close send RST and discard unsent data.
        linger hard{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        ::shutdown(s, SHUT_RDWR);
    }
    ::close(s);
}

bool Address(socket_t s, bool local, std::string& ip, int& port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int r = local ? getsockname(s, reinterpret_cast<sockaddr*>(&a), &len)
                        : getpeername(s, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0) return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(a.sin_port);
    return true;
}

void IgnoreBrokenPipes() {
    static std::once_flag once;
    // call_once lets several threads call this while the handler is set only once.
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

}  // namespace fake::sock
