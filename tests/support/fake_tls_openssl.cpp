/*
 * Wraps OpenSSL's server side behind the fake_tls interface: a Context loads one certificate chain
 * and its key, each accepted socket gets a Session made from that context, and Accept, Read and
 * Write turn OpenSSL's results into socket-style returns plus a wait flag and the readiness to
 * wait for. MakeTestCertificate writes the PEM files that NewContext later loads.
 */
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <climits>

#include "support/fake_tls.h"
#include "support/process.h"

namespace fake::tls {

struct Context {
    SSL_CTX* ctx = nullptr;
    ~Context() { SSL_CTX_free(ctx); }
};

struct Session {
    SSL* ssl = nullptr;
};

std::shared_ptr<Context> NewContext(const std::string& certFile, const std::string& keyFile) {
    auto context = std::make_shared<Context>();
    context->ctx = SSL_CTX_new(TLS_server_method());
    if (!context->ctx ||
        SSL_CTX_use_certificate_chain_file(context->ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context->ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context->ctx) != 1) {
        // Empties this thread's OpenSSL error queue so that a stale entry does not mislead a later
        // SSL_get_error.
        ERR_clear_error();
        return nullptr;
    }
    return context;
}

Session* NewSession(Context& context, socket_t s) {
    auto* session = new Session{SSL_new(context.ctx)};
    SSL_set_fd(session->ssl, s);
    return session;
}

void EndSession(Session* session, bool orderly) {
    if (orderly) SSL_shutdown(session->ssl);
    SSL_free(session->ssl);
    delete session;
}

bool Pending(const Session* session) { return SSL_pending(session->ssl) > 0; }

namespace {

// What a failed call with result `r` waits for.
long Failed(const Session* session, int r, bool& wait, sock::Ready& what, long cleanClose) {
    const int err = SSL_get_error(session->ssl, r);
    ERR_clear_error();
    // Only WANT_READ and WANT_WRITE mean calling again after the socket is ready helps; any other
    // failure reports Read as the direction. A peer's close_notify gives ZERO_RETURN, which Read
    // reports as 0 and Accept and Write as -1.
    wait = err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
    what = err == SSL_ERROR_WANT_WRITE ? sock::Ready::Write : sock::Ready::Read;
    return err == SSL_ERROR_ZERO_RETURN ? cleanClose : -1;
}

// SSL_read and SSL_write take an int, so a larger request moves at most INT_MAX bytes and the
// caller calls again for the rest.
int Clamp(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

int Accept(Session* session, bool& wait, sock::Ready& what) {
    const int r = SSL_accept(session->ssl);
    if (r == 1) return 1;
    return static_cast<int>(Failed(session, r, wait, what, -1));
}

long Read(Session* session, char* data, std::size_t size, bool& wait, sock::Ready& what) {
    const int r = SSL_read(session->ssl, data, Clamp(size));
    return r > 0 ? r : Failed(session, r, wait, what, 0);
}

long Write(Session* session, const char* data, std::size_t size, bool& wait, sock::Ready& what) {
    const int r = SSL_write(session->ssl, data, Clamp(size));
    return r > 0 ? r : Failed(session, r, wait, what, -1);
}

bool Available() { return true; }

bool MakeTestCertificate(const std::string& certFile, const std::string& keyFile) {
    const proc::Output run = proc::Run(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", keyFile, "-out", certFile, "-days", "2", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    return run.status == 0;
}

}  // namespace fake::tls
