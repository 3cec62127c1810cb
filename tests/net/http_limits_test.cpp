// Every exchange ends: overall deadline, minimum average rate and the caller's abort hook; the
// status code and Retry-After that callers need to be polite; the caps of the cookie store.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "net/http.h"
#include "support/fake_site.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HttpLimitsTest : public ::testing::Test {
protected:
    // The limits are process-wide, so each test here puts back what it found.
    void SetUp() override { saved_ = GetHttpLimits(); }
    void TearDown() override { SetHttpLimits(saved_); }

    fake::FakeSite site_;
    HttpLimits saved_;
};

TEST_F(HttpLimitsTest, TricklingBodiesEndAtTheRateOrTheDeadline) {
    // 20 bytes every 50 ms: far below 1 KB/s, yet never a stall.
    site_.Trickle("/trickle", 20, 50ms);
    // 4000 bytes every 50 ms for 20 pieces: well above 1 KB/s and longer than the window.
    site_.Trickle("/brisk", 4000, 50ms, 20);
    struct Case {
        const char* name;
        const char* target;
        long deadlineMs;
        long windowMs;
        HttpError error;
        std::size_t size;
        const char* why;  // part of the message
    };
    // /trickle sends 20 bytes per 50 ms, that is 400 bytes/s. /brisk sends 4000 per 50 ms, or
    // 80000 bytes/s, and its 20 pieces make 80000 bytes over about one second, longer than its 300
    // ms window. The deadline case sets window 0 and expects its 800 ms deadline to end the
    // exchange.
    const Case cases[] = {
        {"rate", "/trickle", 120000, 500, HttpError::Timeout, 0, "bytes a second"},
        {"deadline", "/trickle", 800, 0, HttpError::Timeout, 0, "no complete answer"},
        {"brisk body arrives", "/brisk", 120000, 300, HttpError::None, 80000, ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        HttpLimits limits;
        limits.totalTimeoutMs = tc.deadlineMs;
        limits.averageWindowMs = tc.windowMs;
        SetHttpLimits(limits);
        HttpArgs args;
        const auto start = Clock::now();
        const Bytes body = HttpRequest(site_.Url(tc.target), args);
        const auto took = Clock::now() - start;
        EXPECT_EQ(args.Error, tc.error) << args.ErrorMessage;
        EXPECT_EQ(body.size(), tc.size);
        EXPECT_NE(args.ErrorMessage.find(tc.why), std::string::npos) << args.ErrorMessage;
        if (tc.error != HttpError::None) {
            // This is the earliest a failure may end: the averaging window when one is set,
            // otherwise the overall deadline.
            EXPECT_GE(took, std::chrono::milliseconds(std::max(tc.windowMs, 0L) > 0 ? tc.windowMs
                                                                                  : tc.deadlineMs));
            // A failed exchange reports status 0.
            EXPECT_EQ(args.Status, 0);
        }
        EXPECT_LT(took, 60s);
    }
}

TEST_F(HttpLimitsTest, AbortHookEndsAStalledExchange) {
    site_.StallBeforeBody("/silent");
    std::atomic<bool> abort{false};
    HttpArgs args;
    // The hook is set from this thread only after the request has reached the site, so it must end
    // an exchange that is already under way.
    args.Abort = [&] { return abort.load(); };
    Bytes body = "x";
    std::thread fetch([&] { body = HttpRequest(site_.Url("/silent"), args); });
    ASSERT_TRUE(site_.WaitForRequests(1, 30s));
    const auto pressed = Clock::now();
    abort = true;
    fetch.join();
    EXPECT_LT(Clock::now() - pressed, 10s);
    EXPECT_EQ(body, "");
    EXPECT_EQ(args.Error, HttpError::Aborted);
    EXPECT_NE(args.ErrorMessage.find("stopped by the caller"), std::string::npos);
}

TEST_F(HttpLimitsTest, StatusOfTheFinalResponse) {
    site_.Page("/ok", "fine");
    site_.Status("/gone", 410, "gone page");
    site_.Status("/busy", 429, "slow down");
    site_.Status("/down", 503, "");
    site_.Redirect("/moved", "/ok", 301);
    struct Case {
        const char* target;
        long status;
        const char* body;
    };
    // The 301 is followed, so the status is the final page's 200. The 404, 410, 429 and 503
    // answers are results, not errors.
    const Case cases[] = {
        {"/ok", 200, "fine"},        {"/gone", 410, "gone page"}, {"/busy", 429, "slow down"},
        {"/down", 503, ""},          {"/moved", 200, "fine"},     {"/unknown", 404, ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.target);
        HttpArgs args;
        // Status is preset to 7, so each case must overwrite it to pass.
        args.Status = 7;
        EXPECT_EQ(HttpRequest(site_.Url(tc.target), args), tc.body);
        EXPECT_EQ(args.Status, tc.status);
        EXPECT_EQ(args.Error, HttpError::None);
    }
}

TEST(HttpRetryAfter, SecondsOrDate) {
    const long long now = 1780000000;  // 2026-05-28
    // An HTTP date in UTC, worked out by the calendar instead of the C library's time zone.
    auto httpDate = [](long long at) {
        using namespace std::chrono;
        static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // The calendar types do the work. Whole days since the epoch give the date, the remainder
        // gives the time of day, and c_encoding yields 0 for Sunday to index kDays.
        const sys_seconds t{seconds{at}};
        const sys_days day = floor<days>(t);
        const year_month_day ymd{day};
        const hh_mm_ss<seconds> time{t - day};
        char date[64];
        std::snprintf(date, sizeof date, "%s, %02u %s %d %02d:%02d:%02d GMT",
                      kDays[weekday{day}.c_encoding()], static_cast<unsigned>(ymd.day()),
                      kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                      static_cast<int>(time.hours().count()),
                      static_cast<int>(time.minutes().count()),
                      static_cast<int>(time.seconds().count()));
        return std::string(date);
    };
    struct Case {
        const char* name;
        std::string headers;
        long long seconds;
    };
    // A date 30 s ahead of now gives 30, and one 30 s past gives 0, not a negative number. A
    // number too large is capped at 86400. -1 means no usable value: negative, non-numeric, empty
    // or under another header name. Name case and blanks around the value are ignored.
    const Case cases[] = {
        {"seconds", "HTTP/1.1 429 Too Many\r\nRetry-After: 2\r\n\r\n", 2},
        {"any case, blanks", "HTTP/1.1 503 x\r\nretry-after:   120  \r\n", 120},
        {"zero", "HTTP/1.1 429 x\r\nRetry-After: 0\r\n", 0},
        {"date ahead", "HTTP/1.1 503 x\r\nRetry-After: " + httpDate(now + 30) + "\r\n", 30},
        {"date passed", "HTTP/1.1 503 x\r\nRetry-After: " + httpDate(now - 30) + "\r\n", 0},
        {"huge number", "HTTP/1.1 429 x\r\nRetry-After: 99999999999999999999\r\n", 86400},
        {"negative", "HTTP/1.1 429 x\r\nRetry-After: -5\r\n", -1},
        {"garbage", "HTTP/1.1 429 x\r\nRetry-After: soon\r\n", -1},
        {"empty", "HTTP/1.1 429 x\r\nRetry-After:\r\n", -1},
        {"absent", "HTTP/1.1 429 x\r\nX-Retry-After: 5\r\n", -1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(HttpRetryAfterSeconds(tc.headers, now), tc.seconds);
    }
}

// The names of the cookies the site received with a request to `url`.
std::set<std::string> CookiesSentTo(fake::FakeSite& site, const std::string& url) {
    // Clearing first makes the last recorded request the echo itself.
    site.ClearRequests();
    HttpRequest(url);
    std::set<std::string> names;
    const auto requests = site.Requests();
    if (requests.empty()) return names;
    // Pairs are split at "; ", and only the name before '=' is kept. An absent header gives an
    // empty set.
    std::string header = requests.back().Header("Cookie");
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find("; ", at);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(at, end - at);
        names.insert(pair.substr(0, pair.find('=')));
        // Adding 2 steps over "; ". Past the end, the loop stops.
        at = end + 2;
    }
    return names;
}

TEST_F(HttpLimitsTest, CookieStoreKeepsTheNewestWithinItsCaps) {
    HttpLimits limits;
    limits.maxCookiesPerHost = 4;
    limits.maxCookies = 6;
    SetHttpLimits(limits);
    // The store lives as long as the process: names of their own on each run.
    static int run = 0;
    const std::string r = "cap" + std::to_string(++run);
    auto names = [&](std::initializer_list<const char*> ids) {
        std::set<std::string> out;
        for (const char* id : ids) out.insert(r + id);
        return out;
    };
    auto three = [](const std::string& p) {
        return std::vector<std::string>{p + "1=v; Path=/cap", p + "2=v; Path=/cap",
                                        p + "3=v; Path=/cap"};
    };
    // Under their own path, so no other test's request carries them.
    site_.SetCookies("/cap/a", three(r + "A"));
    site_.SetCookies("/cap/b", three(r + "B"));
    site_.SetCookies("/cap/c", three(r + "C"));
    site_.Page("/cap/echo", "echo");
    const std::string ip = site_.Base();                                      // 127.0.0.1
    const std::string name = "http://localhost:" + std::to_string(site_.Port());  // another host

    // A and B give six cookies to one host, over its cap of 4. The two oldest, A1 and A2, go,
    // leaving A3 and B1 to B3.
    HttpRequest(ip + "/cap/a");
    HttpRequest(ip + "/cap/b");
    // Six on one host: the two seen first go.
    EXPECT_EQ(CookiesSentTo(site_, ip + "/cap/echo"),
              names({"A3", "B1", "B2", "B3"}));

    // Three C cookies on the other host make seven in all, over 6, so A3, the oldest of the whole
    // store, goes.
    HttpRequest(name + "/cap/c");
    // Seven in all: the oldest of the whole store goes, whatever its host.
    EXPECT_EQ(CookiesSentTo(site_, ip + "/cap/echo"),
              names({"B1", "B2", "B3"}));
    EXPECT_EQ(CookiesSentTo(site_, name + "/cap/echo"),
              names({"C1", "C2", "C3"}));

    // A cookie set again keeps its age: capB1 renewed is still the oldest.
    site_.SetCookies("/cap/b1", {r + "B1=w; Path=/cap"});
    site_.SetCookies("/cap/d", {r + "D1=v; Path=/cap"});
    // B1 renewed keeps its first age, so D1 makes seven again and B1 is the one dropped, leaving
    // B2, B3 and D1.
    HttpRequest(ip + "/cap/b1");
    HttpRequest(ip + "/cap/d");
    EXPECT_EQ(CookiesSentTo(site_, ip + "/cap/echo"),
              names({"B2", "B3", "D1"}));
}

TEST_F(HttpLimitsTest, CookieCapsHoldWhenEveryResponseSetsFiftyCookies) {
    HttpLimits limits;
    limits.maxCookiesPerHost = 60;
    SetHttpLimits(limits);
    static int run = 0;
    const std::string r = "fifty" + std::to_string(++run);
    // libcurl takes at most 50 cookies from one response; a response that sets that many once
    // left the store unable to drop any.
    auto fifty = [&](const std::string& page) {
        std::vector<std::string> cookies;
        for (int i = 0; i < 50; ++i) cookies.push_back(r + page + std::to_string(i) + "=v; Path=/fifty");
        return cookies;
    };
    site_.SetCookies("/fifty/a", fifty("a"));
    site_.SetCookies("/fifty/b", fifty("b"));
    site_.SetCookies("/fifty/c", fifty("c"));
    site_.Page("/fifty/echo", "echo");
    // Three responses of 50 cookies each make 150 against a per-host cap of 60. The oldest 90 go:
    // all 50 from a and 40 from b, leaving 10 from b and 50 from c.
    for (const char* page : {"/fifty/a", "/fifty/b", "/fifty/c"}) HttpRequest(site_.Url(page));

    const std::set<std::string> sent = CookiesSentTo(site_, site_.Url("/fifty/echo"));
    EXPECT_EQ(sent.size(), 60u);
    int fromA = 0, fromB = 0, fromC = 0;
    for (const std::string& name : sent) {
        // rfind at 0 is a prefix test, so a name counts for the page whose letter follows this
        // run's prefix.
        fromA += name.rfind(r + "a", 0) == 0;
        fromB += name.rfind(r + "b", 0) == 0;
        fromC += name.rfind(r + "c", 0) == 0;
    }
    EXPECT_EQ(fromA, 0);
    EXPECT_EQ(fromB, 10);
    EXPECT_EQ(fromC, 50);
}

}  // namespace
