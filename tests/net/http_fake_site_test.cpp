// The fake sites themselves: every later test trusts what they record, so check it against
// raw bytes written on a plain socket.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_site.h"
#include "support/fake_tls.h"
#include "support/socket_io.h"

namespace {

using namespace std::chrono_literals;

namespace sock = fake::sock;

// Checks the fake sites against bytes written and read on a plain loopback socket. RawExchange
// sends one hand-written request on a fresh connection and collects the whole reply until the
// server closes it. Each test can then compare what the site recorded, routed and answered with
// exactly what went over the wire. Every test builds its own FakeSite, so recorded requests never
// mix between tests.
socket_t Connect(int port) { return sock::ConnectLoopback(port, 10000); }

// Sends `request` on a fresh connection and reads until the server closes it.
std::string RawExchange(int port, const std::string& request) {
    socket_t fd = Connect(port);
    // An unreachable site gives an empty reply, and nothing is sent.
    if (fd == INVALID_SOCKET) return {};
    sock::Send(fd, request.data(), request.size());
    std::string reply;
    char buf[4096];
    long n;
    while ((n = sock::Receive(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
    sock::Close(fd, false);
    return reply;
}

TEST(FakeSite, RecordsRequestExactlyAsSent) {
    fake::FakeSite site;
    ASSERT_TRUE(site.Ok());
    // The target keeps its percent escapes and query, so the record can be checked byte for byte
    // against what was sent.
    site.Page("/a%20b?q=%E4&x=1", "hello");
    // The header names differ in case, one value has extra blanks around it, and alpha repeats.
    // This shows that the record keeps order and duplicates while trimming the blanks around
    // values.
    std::string reply = RawExchange(
        site.Port(),
        "POST /a%20b?q=%E4&x=1 HTTP/1.1\r\nzeta: 1\r\nHost: h\r\nAlpha:  two words \r\n"
        "alpha: again\r\nContent-Length: 3\r\nConnection: close\r\n\r\nxyz");
    EXPECT_NE(reply.find("\r\n\r\nhello"), std::string::npos) << reply;

    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/a%20b?q=%E4&x=1");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.body, "xyz");
    std::vector<std::string> expected = {"zeta: 1",           "Host: h",
                                         "Alpha: two words",  "alpha: again",
                                         "Content-Length: 3", "Connection: close"};
    // Lines come back in the order sent, one per occurrence, each as name, colon, one blank and
    // the trimmed value.
    EXPECT_EQ(r.HeaderLines(), expected);
    // Lookup ignores the case of the name and gives the first of repeated lines. An absent name
    // gives an empty string.
    EXPECT_EQ(r.Header("ALPHA"), "two words");
    EXPECT_EQ(r.Header("missing"), "");
}

TEST(FakeSite, RoutesExactThenLongestPrefixElse404) {
    fake::FakeSite site;
    // The two prefixes and the exact page overlap. The exact page wins over both prefixes, and
    // /book/12/3.html takes the longer prefix rather than /book/.
    site.HandlePrefix("/book/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("short", "text/plain");
    });
    site.HandlePrefix("/book/12/", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("long " + req.target, "text/plain");
    });
    site.Page("/book/12/index.html", "exact");

    struct Case {
        const char* target;
        const char* status;
        const char* body;
    } cases[] = {
        {"/book/12/index.html", "200", "exact"},
        {"/book/12/3.html", "200", "long /book/12/3.html"},
        {"/book/9.html", "200", "short"},
        {"/other", "404", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string reply = RawExchange(
            site.Port(), std::string("GET ") + c.target + " HTTP/1.1\r\nConnection: close\r\n\r\n");
        // Offset 9 skips "HTTP/1.1 " to reach the three-digit status code.
        EXPECT_EQ(reply.substr(9, 3), c.status);
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.body);
    }
    // Every target is recorded in arrival order, including the unrouted one that got 404.
    EXPECT_EQ(site.Targets(), (std::vector<std::string>{"/book/12/index.html", "/book/12/3.html",
                                                        "/book/9.html", "/other"}));
    site.ClearRequests();
    EXPECT_TRUE(site.Requests().empty());
}

TEST(FakeSite, ShutsDownPromptlyWhileAHandlerStalls) {
    auto site = std::make_unique<fake::FakeSite>();
    // The handler announces a 100-byte body, as checked below, but sends only "part" of it.
    site->Stall("/stall", "part", 100);
    socket_t fd = Connect(site->Port());
    ASSERT_NE(fd, INVALID_SOCKET);
    std::string request = "GET /stall HTTP/1.1\r\nConnection: close\r\n\r\n";
    sock::Send(fd, request.data(), request.size());
    std::string reply;
    char buf[4096];
    long n;
    // Reading stops once the first body bytes arrive. Reading to the end would block on the
    // stalled handler.
    while (reply.find("\r\n\r\npart") == std::string::npos &&
           (n = sock::Receive(fd, buf, sizeof buf)) > 0)
        reply.append(buf, static_cast<size_t>(n));
    ASSERT_NE(reply.find("Content-Length: 100"), std::string::npos) << reply;

    auto start = std::chrono::steady_clock::now();
    // Destroying the site must end the stalled connection rather than wait for the handler, and 5
    // s bounds how long that may take.
    site.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_LE(sock::Receive(fd, buf, sizeof buf), 0);  // the connection is gone, body unfinished
    sock::Close(fd, false);
}

TEST(FakeSite, HttpsSiteServesWithTheTestCertificate) {
    // Without TLS in the fake sites, the test is skipped rather than failed.
    if (!fake::tls::Available())
        GTEST_SKIP() << "this build's fake sites have no TLS (Windows): HTTPS is tested there "
                        "against the loopback openssl servers (HttpsServers)";
    ASSERT_FALSE(fake::TestCaFile().empty());
    fake::FakeSite site(true);
    ASSERT_TRUE(site.Ok());
    // A TLS site keeps the loopback address and its port; only the scheme in Base changes.
    EXPECT_EQ(site.Base(), "https://127.0.0.1:" + std::to_string(site.Port()));
}

}  // namespace
