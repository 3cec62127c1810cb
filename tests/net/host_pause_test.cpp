// A host that asked to be left alone is waited for by every request to it: the wait ends with
// the pause, at the caller's limit, at the caller's abort hook, and nothing is sent ahead to it
// meanwhile, and a request sent ahead before the pause is asked again after it. Other hosts (another port is another site) are not held up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "net/host_pause.h"
#include "net/http.h"
#include "support/fake_site.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HostPause : public ::testing::Test {
protected:
    void TearDown() override { ForgetHostPausesForTests(); }
};

TEST_F(HostPause, RequestWaitsAsTheCallerAllows) {
    struct Case {
        const char* name;
        long long pauseMs;
        long long limitMs;  // HostWaitLimitMs
        bool abort;
        HttpError error;
        bool asked;  // the request reached the site
    };
    const Case cases[] = {
        {"waits the pause out", 300, -1, false, HttpError::None, true},
        {"within the limit", 300, 10000, false, HttpError::None, true},
        {"pause longer than the limit", 60000, 200, false, HttpError::HostPaused, false},
        {"no wait allowed at all", 60000, 0, false, HttpError::HostPaused, false},
        {"abort hook ends the wait", 60000, -1, true, HttpError::Aborted, false},
        {"a caller that has stopped sends nothing", 0, -1, true, HttpError::Aborted, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        fake::FakeSite site;
        site.Page("/page", "fine");
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(PauseHost(site.Url("/other"), tc.pauseMs));
        HttpArgs args;
        args.HostWaitLimitMs = tc.limitMs;
        args.Abort = [&tc] { return tc.abort; };
        const Bytes body = HttpRequest(site.Url("/page"), args);
        const Clock::duration took = Clock::now() - start;
        EXPECT_EQ(args.Error, tc.error) << args.ErrorMessage;
        EXPECT_EQ(site.Targets().size(), tc.asked ? 1u : 0u);
        EXPECT_EQ(body, tc.asked ? "fine" : "");
        if (tc.asked) {
            EXPECT_GE(took, std::chrono::milliseconds(tc.pauseMs));
            EXPECT_GE(args.HostWaitedMs, tc.pauseMs - 50);
        } else {
            EXPECT_LT(took, 10s);
            EXPECT_GE(args.HostWaitedMs, tc.limitMs < 0 ? 0 : tc.limitMs);
        }
    }
}

TEST_F(HostPause, OnlyTheLongerPauseCounts) {
    fake::FakeSite site;
    EXPECT_TRUE(PauseHost(site.Base(), 5000));
    EXPECT_FALSE(PauseHost(site.Url("/x"), 1000));  // ends earlier: nothing changes
    EXPECT_GT(HostPauseLeftMs(site.Url("/y")), 4000);
    EXPECT_TRUE(PauseHost(site.Base() + "/", 8000));
    EXPECT_GT(HostPauseLeftMs(site.Base()), 7000);
}

TEST_F(HostPause, AnotherPortIsAnotherSite) {
    fake::FakeSite paused, other;
    other.Page("/page", "fine");
    ASSERT_TRUE(PauseHost(paused.Base(), 60000));
    EXPECT_EQ(HostPauseLeftMs(other.Base()), 0);
    HttpArgs args;
    args.HostWaitLimitMs = 0;
    EXPECT_EQ(HttpRequest(other.Url("/page"), args), "fine");
    EXPECT_EQ(args.HostWaitedMs, 0);
}

TEST_F(HostPause, NothingIsSentAheadToAPausedHost) {
    fake::FakeSite site;
    site.Page("/page", "fine");
    ASSERT_TRUE(PauseHost(site.Base(), 60000));
    EXPECT_FALSE(HttpSendAhead(site.Url("/page")));
    EXPECT_FALSE(site.WaitForRequests(1, 200ms));
}

// The answer waiting from before the pause is the site's old one (often the refusal that asked
// for the pause): after the wait the page is asked for again.
TEST_F(HostPause, ARequestSentAheadBeforeAPauseIsAskedAgainAfterTheWait) {
    fake::FakeSite site;
    site.Page("/warm", "warm");
    std::atomic<int> asked{0};
    site.Handle("/page", [&asked](const httplib::Request&, httplib::Response& res) {
        res.set_content(++asked == 1 ? "before the pause" : "after the pause", "text/plain");
    });
    ASSERT_EQ(HttpRequest(site.Url("/warm")), "warm");  // a kept connection sends at once
    ASSERT_TRUE(HttpSendAhead(site.Url("/page")));
    ASSERT_TRUE(site.WaitForRequests(2, 5s));
    ASSERT_TRUE(PauseHost(site.Base(), 300));
    HttpArgs args;
    args.HostWaitLimitMs = 60000;
    EXPECT_EQ(HttpRequest(site.Url("/page"), args), "after the pause");
    EXPECT_GT(args.HostWaitedMs, 0);
    EXPECT_EQ(asked.load(), 2);
}

}  // namespace
