// Every way an exchange can go wrong ends in bounded time with an empty body and a reason.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/runtime.h"
#include "net/http.h"
#include "support/fake_site.h"
#include "support/socket_io.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test changes the process-wide HTTP limits. SetUp saves them and TearDown restores them, so
// a shortened timeout never leaks into the next test.
class HttpFaults : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetHttpLimits(); }
    void TearDown() override { SetHttpLimits(saved_); }

    // Runs one request and reports its body, reason and duration.
    struct Outcome {
        Bytes body;
        HttpError error;
        std::string message;
        Clock::duration took;
    };
    // Fetch also checks two rules that every exchange must keep. HttpLastError must agree with
    // args.Error. On failure, ResponseHeaders must still hold the caller's "before" marker, so a
    // failed request leaves that field untouched.
    static Outcome Fetch(const std::string& url) {
        HttpArgs args;
        args.ResponseHeaders = "before";
        auto start = Clock::now();
        Outcome o;
        o.body = HttpRequest(url, args);
        o.took = Clock::now() - start;
        o.error = args.Error;
        o.message = args.ErrorMessage;
        EXPECT_EQ(HttpLastError(), args.Error);
        if (args.Error != HttpError::None) {
            EXPECT_EQ(args.ResponseHeaders, "before");
        }
        return o;
    }

    fake::FakeSite site_;
    HttpLimits saved_;
};

TEST_F(HttpFaults, StalledTransferTimesOut) {
    // The low-speed check averages over seconds; a rate of 1000 bytes/s with one second of
    // patience fires once the first burst has aged out of its window.
    HttpLimits limits;
    limits.lowSpeedBytesPerSec = 1000;
    limits.lowSpeedTimeSec = 1;
    SetHttpLimits(limits);
    // The handler sends 100 bytes of a body announced as 10000 and then stops. 100 bytes falls
    // short of 1000 bytes/s over one second, so the transfer must end as Timeout well inside 15 s.
    site_.Stall("/mid", std::string(100, 'a'), 10000);
    Outcome o = Fetch(site_.Url("/mid"));
    EXPECT_EQ(o.body, "");
    EXPECT_EQ(o.error, HttpError::Timeout) << o.message;
    EXPECT_LT(o.took, 15s);
}

TEST_F(HttpFaults, SilentSiteTimesOutAtTheDefaultRate) {
    HttpLimits limits;  // the default rate, a shortened time
    limits.lowSpeedTimeSec = 1;
    SetHttpLimits(limits);
    // No body byte ever comes. Shortening the time to one second at the default rate lets the
    // low-speed check end the exchange within 15 s.
    site_.StallBeforeBody("/silent");
    Outcome o = Fetch(site_.Url("/silent"));
    EXPECT_EQ(o.body, "");
    EXPECT_EQ(o.error, HttpError::Timeout) << o.message;
    EXPECT_LT(o.took, 15s);
}

TEST_F(HttpFaults, SlowButLiveAnswerArrives) {
    // A 300 ms delay stays within the default limits, so slowness alone is not a fault.
    site_.Delay("/slow", 300ms, "late page");
    Outcome o = Fetch(site_.Url("/slow"));
    EXPECT_EQ(o.body, "late page");
    EXPECT_EQ(o.error, HttpError::None);
}

TEST_F(HttpFaults, ResetMidBodyGivesNoPartialPage) {
    // The connection is reset after 5000 of an announced 50000 bytes. The bytes already received
    // are dropped, and the reason is Transfer, not Timeout.
    site_.ResetMidBody("/reset", std::string(5000, 'p'), 50000);
    Outcome o = Fetch(site_.Url("/reset"));
    EXPECT_EQ(o.body, "");
    EXPECT_EQ(o.error, HttpError::Transfer) << o.message;
}

TEST_F(HttpFaults, BodiesOverTheLimitAreAbandoned) {
    HttpLimits limits;
    limits.maxBodyBytes = 1 << 20;
    SetHttpLimits(limits);
    // The three pages cover three cases. /endless has no length, so it can only be cut off while
    // reading. /announced is one byte over the limit. /exact sits right on the limit and must
    // pass, so the limit allows a body of exactly maxBodyBytes.
    site_.Endless("/endless");                                     // no length announced
    site_.Page("/announced", std::string((1 << 20) + 1, 'b'));     // length announced
    site_.Page("/exact", std::string(1 << 20, 'c'));               // right at the limit
    struct Case {
        const char* target;
        HttpError error;
        std::size_t size;
    } cases[] = {
        {"/endless", HttpError::TooLarge, 0},
        {"/announced", HttpError::TooLarge, 0},
        {"/exact", HttpError::None, 1u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Outcome o = Fetch(site_.Url(c.target));
        EXPECT_EQ(o.error, c.error) << o.message;
        EXPECT_EQ(o.body.size(), c.size);
        EXPECT_LT(o.took, 30s);
    }
}

TEST_F(HttpFaults, HeadersOverTheLimitAreAbandonedWithTheirReason) {
    // Answers "kept" after `lines` header lines named `name`, each `size` bytes long.
    auto headers = [this](const std::string& target, const std::string& name, int lines,
                          std::size_t size) {
        // Each header line is emplaced separately, so the name repeats rather than one value
        // growing.
        site_.Handle(target, [=](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < lines; ++i)
                res.headers.emplace(name, "f" + std::to_string(i) + "=" + std::string(size, 'v'));
            res.set_content("kept", "text/plain");
        });
    };
    headers("/one-huge-cookie", "Set-Cookie", 1, 1 << 20);  // over libcurl's line limit
    headers("/many-lines", "X-Filler", 40, 8000);           // 320 KB in all: over ours
    headers("/under-both", "X-Filler", 25, 8000);           // 200 KB in all, lines of 8 KB
    headers("/long-line", "X-Filler", 1, 90 * 1024);        // one line just under libcurl's
    // The message names which cap was crossed: 102400 bytes for a single line, or 262144 for all
    // headers together. 40 lines of about 8000 bytes make 320000, which is over 262144. 25 lines
    // make 200000, which is under it.
    struct Case {
        const char* target;
        HttpError error;
        const char* body;
        const char* why;  // part of the message
    } cases[] = {
        {"/one-huge-cookie", HttpError::HeadersTooLarge, "",
         "the site's answer headers were too large (a header line over 102400 bytes)"},
        {"/many-lines", HttpError::HeadersTooLarge, "",
         "the site's answer headers were too large (over 262144 bytes)"},
        {"/under-both", HttpError::None, "kept", ""},
        {"/long-line", HttpError::None, "kept", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Outcome o = Fetch(site_.Url(c.target));
        EXPECT_EQ(o.error, c.error) << o.message;
        EXPECT_EQ(o.body, c.body);
        // An empty why is found in any message, so the passing cases are checked on error and body
        // alone.
        EXPECT_NE(o.message.find(c.why), std::string::npos) << o.message;
        EXPECT_LT(o.took, 30s);
    }
}

TEST_F(HttpFaults, UnreachablePortGivesAnEmptyBody) {
    int port = 0;
    socket_t fd = fake::sock::BoundLoopback(-1, port);
    ASSERT_NE(fd, INVALID_SOCKET);
    fake::sock::Close(fd, false);  // bound once, never listening: nothing answers there
    // With the socket closed, nothing listens on the port, and the failure must be reported as
    // Connect rather than Timeout.
    Outcome o = Fetch("http://127.0.0.1:" + std::to_string(port) + "/page");
    EXPECT_EQ(o.body, "");
    EXPECT_EQ(o.error, HttpError::Connect) << o.message;
}

TEST_F(HttpFaults, ConnectTimeOut) {
    // A listener whose accept queue is full drops further connection attempts unanswered.
    int port = 0;
    socket_t listener = fake::sock::BoundLoopback(0, port);
    ASSERT_NE(listener, INVALID_SOCKET);
    std::vector<socket_t> fillers;
    // Three connections that are never accepted take the listener's queue. The fetch's own attempt
    // then gets no answer until the 300 ms connect limit ends it as Timeout.
    for (int i = 0; i < 3; ++i) fillers.push_back(fake::sock::StartConnectLoopback(port));
    HttpLimits limits;
    limits.connectTimeoutMs = 300;
    SetHttpLimits(limits);
    Outcome o = Fetch("http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(o.body, "");
    EXPECT_EQ(o.error, HttpError::Timeout) << o.message;
    EXPECT_LT(o.took, 10s);
    // Fillers that failed to start are INVALID_SOCKET and are skipped.
    for (socket_t f : fillers)
        if (f != INVALID_SOCKET) fake::sock::Close(f, false);
    fake::sock::Close(listener, false);
}

TEST_F(HttpFaults, OnlyHttpAndHttpsAddressesAreFetched) {
    site_.Page("/page", "served");
    const std::string hostPort = "127.0.0.1:" + std::to_string(site_.Port());
    // Scheme case is ignored both ways: FILE is refused like file, and HTTP is fetched like http.
    // An address carrying CR LF is refused, so no extra header line can ride into the request.
    struct Case {
        std::string url;
        HttpError error;
        const char* body;
    } cases[] = {
        {"file:///etc/passwd", HttpError::BadUrl, ""},
        {"FILE:///etc/hostname", HttpError::BadUrl, ""},
        {"ftp://" + hostPort + "/page", HttpError::BadUrl, ""},
        {"gopher://" + hostPort + "/page", HttpError::BadUrl, ""},
        {"http://" + hostPort + "/pa\r\nX-Injected: 1", HttpError::BadUrl, ""},
        {"HTTP://" + hostPort + "/page", HttpError::None, "served"},
        {hostPort + "/page", HttpError::None, "served"},  // no scheme: http
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome o = Fetch(c.url);
        EXPECT_EQ(o.error, c.error) << o.message;
        EXPECT_EQ(o.body, c.body);
    }
    // Only the two accepted addresses reach the site, which shows that the refused ones sent
    // nothing at all.
    EXPECT_EQ(site_.Targets(), (std::vector<std::string>{"/page", "/page"}));
}

TEST_F(HttpFaults, ShutdownStopsTransfersOfRegisteredThreads) {
    site_.StallBeforeBody("/stall");
    site_.Stall("/stall-mid", "first bytes", 1000);
    constexpr int kThreads = 3;
    std::vector<Bytes> bodies(kThreads, "unset");
    std::vector<HttpError> errors(kThreads, HttpError::None);
    // Even i takes /stall and odd i takes /stall-mid, covering both a silence before the body and
    // a stall mid-body. Bodies start as "unset", so a thread that never writes is caught.
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(rt::StartThread([&, i] {
            bodies[i] = HttpRequest(site_.Url(i % 2 ? "/stall-mid" : "/stall"));
            errors[i] = HttpLastError();
        }));
    }
    // The stop is requested only once all three requests have reached the site, so each one is in
    // flight.
    ASSERT_TRUE(site_.WaitForRequests(kThreads, 10s));
    auto start = Clock::now();
    rt::RequestStop();
    bool ended = rt::WaitForThreads(5000);
    auto took = Clock::now() - start;
    // ResetStop runs before the ASSERT. An early return could otherwise leave the stop set for
    // every later test.
    rt::ResetStop();
    ASSERT_TRUE(ended);
    EXPECT_LT(took, 5s);  // far below the 30 s a stalled transfer would otherwise last
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(bodies[i], "");
        EXPECT_EQ(errors[i], HttpError::Aborted);
    }
}

TEST_F(HttpFaults, ShutdownStopsATransferOnAnyThread) {
    site_.StallBeforeBody("/stall");
    HttpArgs args;
    Bytes body = "unset";
    // A plain std::thread, not started through rt::StartThread, must still be aborted by the stop.
    std::thread worker([&] { body = HttpRequest(site_.Url("/stall"), args); });
    ASSERT_TRUE(site_.WaitForRequests(1, 10s));
    auto start = Clock::now();
    rt::RequestStop();
    worker.join();
    auto took = Clock::now() - start;
    // As above, the stop is cleared before any check can return early.
    rt::ResetStop();
    EXPECT_LT(took, 5s);
    EXPECT_EQ(body, "");
    EXPECT_EQ(args.Error, HttpError::Aborted);
    // The thread's handles stay usable once the stop is over.
    site_.Page("/after", "fine");
    EXPECT_EQ(HttpRequest(site_.Url("/after")), "fine");
}

}  // namespace
