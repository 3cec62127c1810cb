#pragma once
// The socket calls of the fake sites, which differ between POSIX sockets and Winsock.

#include <httplib.h>  // socket_t and the system's socket headers

#include <cstddef>
#include <string>

namespace fake::sock {

// Readiness asked of Poll: data (or a closed peer) to read, or room to write.
enum class Ready { Read, Write };

// Sets up an accepted socket: no Nagle delay (tests measure single requests), non-blocking.
void Prepare(socket_t s);
// As send/recv: bytes moved, 0 for a closed peer (Receive), -1 on failure.
long Send(socket_t s, const char* data, std::size_t size);
long Receive(socket_t s, char* data, std::size_t size);
// True when the last failed Send or Receive would have blocked or was interrupted: wait and retry.
bool TryAgain();
// Waits up to `ms` for the socket: 1 ready, 0 not yet, -1 failed.
int Poll(socket_t s, Ready what, int ms);
// Closes the socket; `reset` ends the connection with a reset (RST) instead of an orderly close.
void Close(socket_t s, bool reset);
// The socket's own (local) or its peer's address and port.
bool Address(socket_t s, bool local, std::string& ip, int& port);
// Makes calls on the socket return at once instead of waiting (TryAgain tells).
void SetNonBlocking(socket_t s);
// Makes reads give up after `ms` milliseconds.
void SetReceiveTimeout(socket_t s, int ms);
// A peer that hangs up mid-body must not end the process (POSIX raises SIGPIPE on the write).
void IgnoreBrokenPipes();

// Sockets the tests hold themselves (a client that writes raw bytes, a port nobody answers on),
// all on 127.0.0.1. Each gives INVALID_SOCKET when the system refuses; Close ends them.
// A socket bound to a free loopback port, written to `port`; listening with `backlog` when
// `backlog` >= 0, else never listening (connections to it are refused).
socket_t BoundLoopback(int backlog, int& port);
// A blocking connection to the loopback port whose reads give up after `receiveTimeoutMs`.
socket_t ConnectLoopback(int port, int receiveTimeoutMs);
// A non-blocking connection attempt to the loopback port, left to finish or hang on its own.
socket_t StartConnectLoopback(int port);

}  // namespace fake::sock
