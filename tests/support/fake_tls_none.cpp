#include "support/fake_tls.h"

// No TLS server in this build: HTTPS fake sites do not start (Ok() is false), and the HTTPS
// tests use a Linux server process instead.
namespace fake::tls {

bool Available() { return false; }

struct Context {};
struct Session {};

std::shared_ptr<Context> NewContext(const std::string&, const std::string&) { return nullptr; }
Session* NewSession(Context&, socket_t) { return nullptr; }
void EndSession(Session*, bool) {}
bool Pending(const Session*) { return false; }
int Accept(Session*, bool& wait, sock::Ready&) { return wait = false, -1; }
long Read(Session*, char*, std::size_t, bool& wait, sock::Ready&) { return wait = false, -1; }
long Write(Session*, const char*, std::size_t, bool& wait, sock::Ready&) {
    return wait = false, -1;
}
bool MakeTestCertificate(const std::string&, const std::string&) { return false; }

}  // namespace fake::tls
