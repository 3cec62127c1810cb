// A site that asked us to slow down (a download's page answered 429 or 503) is left alone by the
// searches too: their requests wait for the pause, and a waiting search still ends promptly when
// the program closes.

#include <atomic>
#include <chrono>

#include "net/host_pause.h"
#include "search_fixture.h"

namespace srchtest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Notes when the site was first asked anything; every request answers 404.
struct FirstArrival {
    std::atomic<long long> at{0};  // steady clock ticks; 0 = nothing arrived yet
    bool Arrived() const { return at.load() != 0; }
    Clock::time_point When() const { return Clock::time_point(Clock::duration(at.load())); }
};

void Record(fake::FakeSite& site, FirstArrival& first) {
    site.HandlePrefix("/", [&first](const httplib::Request&, httplib::Response& res) {
        long long none = 0;
        first.at.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        res.status = 404;
    });
}

struct SourceCase {
    const char* name;
    fake::FakeSite srchtest::SearchTest::*site;
    void (*search)();
};

class PausedHostTest : public SearchTest {
protected:
    void TearDown() override {
        SearchTest::TearDown();
        ForgetHostPausesForTests();
    }

    const SourceCase cases_[3] = {{"source A", &PausedHostTest::a, SourceASearch},
                                  {"source B", &PausedHostTest::b, SourceBSearch},
                                  {"source C", &PausedHostTest::c, SourceCSearch}};
};

TEST_F(PausedHostTest, SearchWaitsUntilThePauseEnds) {
    for (const SourceCase& tc : cases_) {
        SCOPED_TRACE(tc.name);
        fake::FakeSite& site = this->*tc.site;
        FirstArrival first;
        Record(site, first);
        Type("abc");
        const Clock::time_point pauseEnd = Clock::now() + 400ms;
        ASSERT_TRUE(PauseHost(site.Base() + "/any/page.html", 400));
        tc.search();
        ASSERT_TRUE(first.Arrived());
        EXPECT_GE(first.When(), pauseEnd);
        EXPECT_EQ(Tip(), kFailed);
    }
}

TEST_F(PausedHostTest, PauseOfAnotherHostIsNoReasonToWait) {
    FirstArrival first;
    Record(b, first);
    Type("abc");
    // Same address, another port: another site.
    ASSERT_TRUE(PauseHost(a.Base(), 60000));
    const Clock::time_point start = Clock::now();
    SourceBSearch();
    ASSERT_TRUE(first.Arrived());
    EXPECT_LT(first.When() - start, 30s);
    EXPECT_EQ(Tip(), kFailed);
}

TEST_F(PausedHostTest, WaitingSearchEndsAtProgramClose) {
    for (const SourceCase& tc : cases_) {
        SCOPED_TRACE(tc.name);
        fake::FakeSite& site = this->*tc.site;
        FirstArrival first;
        Record(site, first);
        Type("abc");
        ASSERT_TRUE(PauseHost(site.Base(), 100000));
        const Text before = Tip();
        std::atomic<bool> returned{false};
        ASSERT_TRUE(rt::StartThread([&] {
            tc.search();
            returned = true;
        }));
        EXPECT_FALSE(WaitFor([&] { return returned.load(); }, 200)) << "the search did not wait";
        const Clock::time_point close = Clock::now();
        rt::RequestStop();
        EXPECT_TRUE(rt::WaitForThreads(20000));
        EXPECT_LT(Clock::now() - close, 2s);
        EXPECT_TRUE(returned);
        // Nothing was asked of the site, and nothing written at close.
        EXPECT_FALSE(first.Arrived());
        EXPECT_EQ(Tip(), before);
        rt::ResetStop();
    }
}

}  // namespace
}  // namespace srchtest
