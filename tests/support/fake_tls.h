#pragma once
// The TLS side of the HTTPS fake sites: OpenSSL on Linux. The Windows build has none (its HTTPS
// tests talk to a Linux server process on loopback); there NewContext gives nothing and an
// HTTPS fake site does not start.

#include <httplib.h>  // socket_t

#include <cstddef>
#include <memory>
#include <string>

#include "support/socket_io.h"

namespace fake::tls {

struct Context;  // a certificate and its key, shared by one site's connections
struct Session;  // one accepted connection's TLS state

// Whether this build's fake sites speak TLS (not on Windows).
bool Available();

// The context of an HTTPS site presenting the PEM files; null when it cannot be made.
std::shared_ptr<Context> NewContext(const std::string& certFile, const std::string& keyFile);
Session* NewSession(Context& context, socket_t s);
// Frees the session; `orderly` first tells the peer the session ends (close_notify).
void EndSession(Session* session, bool orderly);

// Each call below returns what the socket call would (bytes moved, 0 for a clean close, -1 on
// failure); on failure `wait` tells whether waiting for the socket and calling again helps
// (false: the connection failed).
bool Pending(const Session* session);  // decrypted bytes waiting to be read
int Accept(Session* session, bool& wait, sock::Ready& what);  // 1: handshake done
long Read(Session* session, char* data, std::size_t size, bool& wait, sock::Ready& what);
long Write(Session* session, const char* data, std::size_t size, bool& wait, sock::Ready& what);

// Writes a self-signed certificate for 127.0.0.1 and localhost and its key; false on failure.
bool MakeTestCertificate(const std::string& certFile, const std::string& keyFile);

}  // namespace fake::tls
