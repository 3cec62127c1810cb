// Chapter fetching that never hangs and never hammers a site: pauses when a site asks for them,
// no retry of pages that do not exist, transfers that end, stops that release everything, and
// bounds against hostile pages.


#include <atomic>
#include <chrono>
#include <ctime>
#include <map>

#include "download_fixture.h"
#include "net/host_pause.h"
#include "net/http.h"
#include "support/descriptors.h"

namespace dltest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Text kChapterError =
    "\r\n\r\n\xd5\xc2\x20\xbd\xda\x20\xb3\xf6\x20\xb4\xed\x20\x2c\x20\xce\xb4\x20\xc4\xdc\x20\xbb"
    "\xf1\x20\xc8\xa1\x20\xb5\xbd\x20\xd5\xc2\x20\xbd\xda\x20";
// 网 站 要 求 放 慢 速 度 , 暂 停 | n | 秒 后 继 续 下 载
const Text kThrottleHead =
    "\r\n\r\n\xcd\xf8\x20\xd5\xbe\x20\xd2\xaa\x20\xc7\xf3\x20\xb7\xc5\x20\xc2\xfd\x20\xcb\xd9\x20"
    "\xb6\xc8\x20\x2c\x20\xd4\xdd\x20\xcd\xa3\x20";
const Text kThrottleTail = "\x20\xc3\xeb\x20\xba\xf3\x20\xbc\xcc\x20\xd0\xf8\x20\xcf\xc2\x20\xd4\xd8";
// 小 说 文 本 超 过 1 GB , 下 载 已 停 止 , 已 下 载 的 章 节 保 留
const Text kTooLarge =
    "\r\n\r\n\xd0\xa1\x20\xcb\xb5\x20\xce\xc4\x20\xb1\xbe\x20\xb3\xac\x20\xb9\xfd\x20\x31\x20\x47"
    "\x42\x20\x2c\x20\xcf\xc2\x20\xd4\xd8\x20\xd2\xd1\x20\xcd\xa3\x20\xd6\xb9\x20\x2c\x20\xd2\xd1"
    "\x20\xcf\xc2\x20\xd4\xd8\x20\xb5\xc4\x20\xd5\xc2\x20\xbd\xda\x20\xb1\xa3\x20\xc1\xf4";
const Text kFailedHead =
    "\r\n\r\n\xd2\xd1\x20\xcf\xc2\x20\xd4\xd8\x20\xcd\xea\x20\xb3\xc9\x20\x2c\x20\xc6\xe4\x20\xd6"
    "\xd0\x20";
const Text kFailedTail = "\x20\xd5\xc2\x20\xbb\xf1\x20\xc8\xa1\x20\xca\xa7\x20\xb0\xdc";
Text PageTitle(int n) { return "\xb5\xda\x20" + std::to_string(n) + "\x20\xd2\xb3"; }  // 第 n 页

// A source A novel whose pages answer by a script: each page's handler is asked what to do.
struct Site {
    fake::Novel novel;
    std::mutex lock;
    std::map<int, int> asked;                                       // page -> requests
    std::vector<std::pair<int, Clock::time_point>> arrivals;        // page, arrival, in order
    std::function<void(int page, int turn, httplib::Response&)> answer;  // turn from 0
};

std::shared_ptr<Site> InstallSite(fake::FakeSite& site, const std::string& key, int pages,
                                  std::function<void(int, int, httplib::Response&)> answer) {
    auto s = std::make_shared<Site>();
    s->novel = fake::GeneratedNovel(key, "w", pages, 200);
    s->answer = std::move(answer);
    site.HandlePrefix("/" + key + "/read_", [s](const httplib::Request& req, httplib::Response& res) {
        const int n = PageNumber(req.path);
        int turn;
        {
            std::lock_guard lock(s->lock);
            turn = s->asked[n]++;
            s->arrivals.emplace_back(n, Clock::now());
        }
        res.set_content(fake::SourceAChapterPage(s->novel, n), "text/html; charset=utf-8");
        if (s->answer) s->answer(n, turn, res);
    });
    return s;
}

int AskedFor(Site& s, int n) {
    std::lock_guard lock(s.lock);
    return s.asked[n];
}

std::vector<Clock::time_point> ArrivalsOf(Site& s, int n) {
    std::lock_guard lock(s.lock);
    std::vector<Clock::time_point> out;
    for (const auto& [page, at] : s.arrivals)
        if (page == n) out.push_back(at);
    return out;
}

void Throttle(httplib::Response& res, int status, const std::string& retryAfter = {}) {
    res.status = status;
    res.set_content("busy", "text/html");
    if (!retryAfter.empty()) res.set_header("Retry-After", retryAfter);
}

class PoliteFetchTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        savedLimits_ = GetHttpLimits();
    }
    void TearDown() override {
        DownloadTest::TearDown();
        SetHttpLimits(savedLimits_);
        SetThrottleTimesMs(2000, 120000, 300000);
        SetDownloadTextLimitBytes(1LL << 30);
        ForgetHostPausesForTests();
    }
    HttpLimits savedLimits_;
};

TEST_F(PoliteFetchTest, RetryAfterPausesEveryWorkerOnThatHost) {
    // Workers 1, 2, 3 start on pages 1, 4, 7. Page 1 answers 429 with "Retry-After: 2"; pages 4
    // and 7 are held until the client has taken the pause in, so every later request is one the
    // workers made knowing of it.
    std::atomic<long long> throttledAt{0};
    auto s = InstallSite(a, "busy", 9, [&](int page, int turn, httplib::Response& res) {
        if (page == 1 && turn == 0) {
            Throttle(res, 429, "2");
            throttledAt = Clock::now().time_since_epoch().count();
        }
        if ((page == 4 || page == 7) && turn == 0)
            WaitFor([] { return ui::GetText(ui::提示_标签) == kThrottleHead + "2" + kThrottleTail; });
    });
    ChooseSourceA(5, "busy", "9");
    DownloadCommand();
    ASSERT_TRUE(WaitFinished(60000));

    EXPECT_EQ(Joined(), ExpectedRecords(s->novel, 1, 9));
    EXPECT_EQ(AskedFor(*s, 1), 2);
    const Clock::time_point resume = Clock::time_point(Clock::duration(throttledAt.load())) + 2s;
    std::lock_guard lock(s->lock);
    ASSERT_EQ(s->arrivals.size(), 10u);
    for (std::size_t i = 3; i < s->arrivals.size(); ++i)
        EXPECT_GE(s->arrivals[i].second, resume) << "page " << s->arrivals[i].first;
    // Once every chapter is in, the announced pause is old news: the tip label goes.
    EXPECT_FALSE(ui::IsVisible(ui::提示_标签));
}

TEST_F(PoliteFetchTest, WithoutRetryAfterTheWaitsGrow) {
    SetThrottleTimesMs(100, 120000, 300000);
    struct Case {
        const char* name;
        int status;
        std::string retryAfter;
    };
    const Case cases[] = {{"503", 503, ""}, {"429", 429, ""}, {"unreadable Retry-After", 503, "soon"}};
    int row = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string key = "backoff" + std::to_string(++row);
        // Page 2 asks for patience three times, then answers.
        auto s = InstallSite(a, key, 3, [&tc](int page, int turn, httplib::Response& res) {
            if (page == 2 && turn < 3) Throttle(res, tc.status, tc.retryAfter);
        });
        ChooseSourceA(5, key, "3");
        DownloadCommand();
        ASSERT_TRUE(WaitFinished(60000));
        EXPECT_EQ(Joined(), ExpectedRecords(s->novel, 1, 3));
        const auto at = ArrivalsOf(*s, 2);
        ASSERT_EQ(at.size(), 4u);
        EXPECT_GE(at[1] - at[0], 100ms);
        EXPECT_GE(at[2] - at[1], 200ms);
        EXPECT_GE(at[3] - at[2], 400ms);
        ASSERT_TRUE(rt::WaitForThreads(20000));
    }
}

TEST_F(PoliteFetchTest, ChapterThatWaitsTooLongFailsAndIsReported) {
    SetThrottleTimesMs(100, 200, 1000);
    auto s = InstallSite(a, "never", 3, [](int page, int, httplib::Response& res) {
        if (page == 2) Throttle(res, 503, "1");
    });
    ChooseSourceA(5, "never", "3");
    const auto start = Clock::now();
    DownloadCommand();
    ASSERT_TRUE(WaitFinished(60000));
    EXPECT_GE(Clock::now() - start, 1000ms);
    EXPECT_EQ(Joined(), ExpectedRecord(s->novel, 1) + "\r\n" + ExpectedRecord(s->novel, 3));
    EXPECT_EQ(ui::GetText(ui::提示_标签), kFailedHead + "1" + kFailedTail + "\r\n" + PageTitle(2));
    // Retry-After beyond the cap is cut to it: about five requests in a second, not one.
    EXPECT_GE(AskedFor(*s, 2), 3);
}

TEST_F(PoliteFetchTest, PageThatDoesNotExistFailsAtOnce) {
    for (int status : {404, 410}) {
        SCOPED_TRACE(status);
        const std::string key = "missing" + std::to_string(status);
        auto s = InstallSite(a, key, 4, [status](int page, int, httplib::Response& res) {
            if (page == 3) {
                res.status = status;
                res.set_content("not here", "text/html");
            }
        });
        ChooseSourceA(5, key, "4");
        DownloadCommand();
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(AskedFor(*s, 3), 1);
        EXPECT_EQ(Joined(), ExpectedRecords(s->novel, 1, 2) + "\r\n" + ExpectedRecord(s->novel, 4));
        EXPECT_EQ(ui::GetText(ui::提示_标签), kFailedHead + "1" + kFailedTail + "\r\n" + PageTitle(3));
        ASSERT_TRUE(rt::WaitForThreads(20000));
    }
}

TEST_F(PoliteFetchTest, StopEndsAPauseAtOnce) {
    auto s = InstallSite(a, "waiting", 3, [](int page, int, httplib::Response& res) {
        if (page == 2) Throttle(res, 429, "100");
    });
    ChooseSourceA(5, "waiting", "3");
    DownloadCommand();
    ASSERT_TRUE(WaitFor([&] { return ui::GetText(ui::提示_标签) == kThrottleHead + "100" + kThrottleTail; }));
    PressSearchButton();
    EXPECT_TRUE(rt::WaitForThreads(20000));
    EXPECT_EQ(AskedFor(*s, 2), 1);
}

TEST_F(PoliteFetchTest, TricklingPageIsCutRetriedAndReported) {
    struct Case {
        const char* name;
        long deadlineMs;
        long windowMs;
    };
    const Case cases[] = {{"too slow on average", 120000, 300}, {"past the deadline", 600, 0}};
    int row = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        HttpLimits limits;
        limits.totalTimeoutMs = tc.deadlineMs;
        limits.averageWindowMs = tc.windowMs;
        SetHttpLimits(limits);
        const std::string key = "trickle" + std::to_string(++row);
        const fake::Novel novel = fake::GeneratedNovel(key, "w", 3, 200);
        fake::InstallSourceAChapters(a, novel, key);
        a.Trickle("/" + key + "/read_2.html", 10, 20ms);
        ChooseSourceA(5, key, "3");
        ui::SetText(ui::提示_标签, {});
        DownloadCommand();
        ASSERT_TRUE(WaitFinished(60000));
        EXPECT_EQ(Asked(a, "/" + key + "/read_2.html"), 3);
        EXPECT_EQ(Joined(), ExpectedRecord(novel, 1) + "\r\n" + ExpectedRecord(novel, 3));
        EXPECT_EQ(ui::GetText(ui::提示_标签), kFailedHead + "1" + kFailedTail + "\r\n" + PageTitle(2));
        ASSERT_TRUE(rt::WaitForThreads(20000));
    }
}

TEST_F(PoliteFetchTest, SiteSettingNewCookiesOnEveryPageCostsNoMorePerPage) {
    constexpr int kPages = 300;
    struct Cost {
        double seconds;     // from the button to "保存"
        double cpuSeconds;  // of the whole process, the fake site's included
    };
    // Downloads a novel of kPages pages whose every page sets `cookies` cookies never seen
    // before.
    auto download = [this](const std::string& key, int cookies) {
        auto s = InstallSite(a, key, kPages, [key, cookies](int page, int, httplib::Response& res) {
            // Below the novel's own path, so no other test's request carries them.
            for (int i = 0; i < cookies; ++i)
                res.headers.emplace("Set-Cookie", "p" + std::to_string(page) + "n" +
                                                      std::to_string(i) + "=1; Path=/" + key);
        });
        ChooseSourceA(5, key, std::to_string(kPages));
        const std::clock_t cpu = std::clock();
        const auto start = Clock::now();
        DownloadCommand();
        // A store that grew without end took minutes here: fail rather than hang.
        EXPECT_TRUE(WaitFinished(120000));
        const Cost cost{std::chrono::duration<double>(Clock::now() - start).count(),
                        static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC};
        EXPECT_EQ(Joined(), ExpectedRecords(s->novel, 1, kPages));
        EXPECT_TRUE(rt::WaitForThreads(20000));
        return cost;
    };
    const Cost plain = download("nocookies", 0);
    const Cost flood = download("cookieflood", 60);
    // Processor time, as other work on the machine stretches the wall time of either run. A jar
    // that grew without end cost tens of seconds here; the margin is wide, because a sanitizer's
    // build pays far more for each cookie than for the rest of a page.
    EXPECT_LE(flood.cpuSeconds, 10 * plain.cpuSeconds + 2)
        << "without cookies " << plain.seconds << " s (" << plain.cpuSeconds
        << " s CPU), with 60 new cookies a page " << flood.seconds << " s (" << flood.cpuSeconds
        << " s CPU)";
}

TEST_F(PoliteFetchTest, StopReleasesThreadsAndSockets) {
    for (int p = 1; p <= 30; ++p) a.Trickle("/endless/read_" + std::to_string(p) + ".html", 2, 50ms);
    ASSERT_TRUE(rt::WaitForThreads(20000));
    const int idleFds = OpenDescriptors();
    for (int cycle = 0; cycle < 8; ++cycle) {
        SCOPED_TRACE(cycle);
        a.ClearRequests();
        ChooseSourceA(5, "endless", "30");
        DownloadCommand();
        ASSERT_TRUE(a.WaitForRequests(3, 30s));
        PressSearchButton();
        EXPECT_TRUE(WaitFor([] { return rt::RunningThreads() == 0; }, 20000));
        // Under Wine no handles are counted (-1 both times): there only the threads are checked.
        EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() <= idleFds; }, 20000))
            << OpenDescriptors() << " descriptors open, " << idleFds << " when idle";
    }
}

TEST_F(PoliteFetchTest, DownloadStopsWhenItsTextsGrowTooLarge) {
    const fake::Novel novel = fake::GeneratedNovel("huge", "w", 12, 400);
    fake::InstallSourceAChapters(a, novel, "huge");
    const long long limit = static_cast<long long>(ExpectedRecords(novel, 1, 5).size());
    SetDownloadTextLimitBytes(limit);
    ChooseSourceA(5, "huge", "12");
    DownloadCommand();
    ASSERT_TRUE(WaitFor([] { return Caption() == Gbk(u8"搜索"); }));
    ASSERT_TRUE(rt::WaitForThreads(20000));

    EXPECT_EQ(ui::GetText(ui::提示_标签), kTooLarge);
    EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
    EXPECT_EQ(ui::GetText(ui::下载_超级按钮), Gbk(u8"下载"));
    EXPECT_FALSE(ui::IsVisible(ui::下载_图片框));
    EXPECT_FALSE(ui::IsVisible(ui::下载_标签));
    // What was fetched stays, within the bound: each worker's text is its first pages, whole.
    const Text joined = Joined();
    EXPECT_LE(static_cast<long long>(joined.size()), limit);
    EXPECT_FALSE(joined.empty());
    const int starts[3] = {1, 5, 9};
    for (int k = 1; k <= 3; ++k) {
        const Text part = Part(k);
        const Text whole = ExpectedRecords(novel, starts[k - 1], starts[k - 1] + 3);
        EXPECT_EQ(whole.compare(0, part.size(), part), 0) << "worker " << k;
    }
    EXPECT_LT(State().ChaptersDone, 12);
}

TEST_F(PoliteFetchTest, HugeSourceACountIsAChapterError) {
    struct Case {
        const char* count;
        int n;
    };
    for (const Case& tc : {Case{"2000000", 2000000}, Case{"99999999999", 2147483647},
                           Case{"100001", 100001}}) {
        SCOPED_TRACE(tc.count);
        ChooseSourceA(5, "hostile", tc.count);
        ui::SetText(ui::提示_标签, {});
        DownloadCommand();
        EXPECT_EQ(ui::GetText(ui::提示_标签), kChapterError);
        EXPECT_EQ(State().DownloadPlan[1], tc.n);
        EXPECT_NE(Caption(), Gbk(u8"停止"));
    }
    EXPECT_TRUE(a.Targets().empty());
}

// A source B novel whose table of contents answers by a script (`answer` sees the turn, from 0,
// and may leave the page as it is); its chapter pages answer plainly. Every request to the site
// is noted with its arrival.
struct BookB {
    fake::Novel novel;
    std::string toc;  // path of the table of contents
    std::mutex lock;
    std::vector<std::pair<std::string, Clock::time_point>> arrivals;  // guarded by lock
    std::function<void(int turn, httplib::Response&)> answer;
    std::atomic<int> tocTurns{0};
};

std::shared_ptr<BookB> InstallBookB(fake::FakeSite& site, const std::string& key, int chapters,
                                    std::function<void(int, httplib::Response&)> answer) {
    auto s = std::make_shared<BookB>();
    s->novel = fake::GeneratedNovel(key, "w", chapters, 200);
    s->toc = "/" + key + "/";
    s->answer = std::move(answer);
    site.HandlePrefix(s->toc, [s](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(s->lock);
            s->arrivals.emplace_back(req.path, Clock::now());
        }
        if (req.path != s->toc) {
            const int n = std::atoi(req.path.c_str() + s->toc.size());
            res.set_content(fake::SourceBChapterPage(s->novel, n), "text/html; charset=gbk");
            return;
        }
        res.set_content(fake::SourceBTocPage(s->novel), "text/html; charset=gbk");
        if (s->answer) s->answer(s->tocTurns++, res);
    });
    return s;
}

TEST_F(PoliteFetchTest, TableOfContentsThatAsksToSlowDownPausesItsHost) {
    for (int status : {429, 503}) {
        SCOPED_TRACE(status);
        std::atomic<long long> throttledAt{0};
        std::atomic<bool> toldToWait{false};
        const Text told = kThrottleHead + "1" + kThrottleTail;
        auto s = InstallBookB(b, "slow" + std::to_string(status), 5,
                              [&](int turn, httplib::Response& res) {
                                  if (turn == 0) {
                                      throttledAt = Clock::now().time_since_epoch().count();
                                      Throttle(res, status, "1");
                                      return;
                                  }
                                  // The download, which hides the tip at its end, waits here
                                  // until the pause has been announced.
                                  toldToWait =
                                      WaitFor([&] { return ui::GetText(ui::提示_标签) == told; });
                              });
        ChooseSourceB(1, b.Base() + s->toc);
        ui::SetText(ui::提示_标签, {});
        DownloadCommand();
        ASSERT_TRUE(WaitTableOfContents());
        ASSERT_TRUE(WaitFinished(60000));
        ASSERT_TRUE(rt::WaitForThreads(20000));

        EXPECT_TRUE(toldToWait);
        EXPECT_EQ(Joined(), ExpectedRecords(s->novel, 1, 5));
        EXPECT_EQ(s->tocTurns.load(), 2);
        EXPECT_FALSE(ui::IsVisible(ui::提示_标签));
        // Nothing at all was asked of the site before the pause was over.
        const Clock::time_point resume =
            Clock::time_point(Clock::duration(throttledAt.load())) + 1s;
        std::lock_guard lock(s->lock);
        ASSERT_EQ(s->arrivals.size(), 7u);
        for (std::size_t i = 1; i < s->arrivals.size(); ++i)
            EXPECT_GE(s->arrivals[i].second, resume) << s->arrivals[i].first;
    }
}

TEST_F(PoliteFetchTest, ChapterPauseHoldsTheNextTableOfContentsBack) {
    // A chapter answers 429 with "Retry-After: 3"; the user stops and presses 下载 for another
    // novel on the same site: its table of contents waits for the pause too.
    std::atomic<long long> throttledAt{0};
    auto first = InstallBookB(b, "first", 3, nullptr);
    b.HandlePrefix(first->toc + "2.html", [&](const httplib::Request&, httplib::Response& res) {
        long long none = 0;
        throttledAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        Throttle(res, 429, "3");
    });
    auto second = InstallBookB(b, "second", 3, nullptr);
    ChooseSourceB(1, b.Base() + first->toc);
    DownloadCommand();
    const Text told = kThrottleHead + "3" + kThrottleTail;
    ASSERT_TRUE(WaitFor([&] { return ui::GetText(ui::提示_标签) == told; }));
    PressSearchButton();
    ASSERT_TRUE(rt::WaitForThreads(20000));

    ChooseSourceB(2, b.Base() + second->toc);
    DownloadCommand();
    ASSERT_TRUE(WaitTableOfContents());
    ASSERT_TRUE(WaitFinished(60000));
    EXPECT_EQ(Joined(), ExpectedRecords(second->novel, 1, 3));
    std::lock_guard lock(second->lock);
    ASSERT_FALSE(second->arrivals.empty());
    EXPECT_EQ(second->arrivals[0].first, second->toc);
    const Clock::time_point resume = Clock::time_point(Clock::duration(throttledAt.load())) + 3s;
    EXPECT_GE(second->arrivals[0].second, resume);
}

TEST_F(PoliteFetchTest, TableOfContentsThatKeepsUsWaitingIsAChapterError) {
    SetThrottleTimesMs(100, 200, 1000);
    auto s = InstallBookB(b, "never", 5,
                          [](int, httplib::Response& res) { Throttle(res, 503, "1"); });
    ChooseSourceB(1, b.Base() + s->toc);
    const auto start = Clock::now();
    DownloadCommand();
    ASSERT_TRUE(WaitTableOfContents());
    EXPECT_GE(Clock::now() - start, 1000ms);
    EXPECT_EQ(ui::GetText(ui::提示_标签), kChapterError);
    EXPECT_NE(Caption(), Gbk(u8"停止"));
    std::lock_guard lock(s->lock);
    for (const auto& [path, at] : s->arrivals) EXPECT_EQ(path, s->toc);
}

TEST_F(PoliteFetchTest, HugeSourceBTableOfContentsIsAChapterError) {
    for (int entries : {kMaxChapters + 1, 3 * kMaxChapters}) {
        SCOPED_TRACE(entries);
        std::string page = "<html><body><ul class=\"chapter\">\n";
        for (int n = entries; n >= 1; --n)
            page += "<li><span></span><a href=\"" + std::to_string(n) + ".html\">c</a></li>\n";
        page += "</ul></body></html>\n";
        const std::string toc = "/huge" + std::to_string(entries) + "/";
        b.Page(toc, page, "text/html; charset=gbk");
        b.ClearRequests();
        ChooseSourceB(1, b.Base() + toc);
        ui::SetText(ui::提示_标签, {});
        DownloadCommand();
        ASSERT_TRUE(WaitTableOfContents());
        EXPECT_EQ(ui::GetText(ui::提示_标签), kChapterError);
        EXPECT_GT(State().DownloadPlan[1], kMaxChapters);
        EXPECT_NE(Caption(), Gbk(u8"停止"));
        ASSERT_TRUE(rt::WaitForThreads(20000));
        EXPECT_EQ(b.Targets(), std::vector<std::string>{toc});
    }
}

TEST_F(PoliteFetchTest, NewerPressSupersedesATableOfContentsOnItsWay) {
    struct Case {
        const char* name;
        bool secondIsSourceA;
    };
    for (const Case& tc : {Case{"then source B", false}, Case{"then source A", true}}) {
        SCOPED_TRACE(tc.name);
        const std::string tag = tc.secondIsSourceA ? "a" : "b";
        const fake::Novel first = fake::GeneratedNovel("first" + tag, "w", 5, 200);
        const fake::Novel second = fake::GeneratedNovel("second" + tag, "w", 4, 200);
        fake::InstallSourceBChapters(b, first, "/first" + tag + "/");
        b.StallBeforeBody("/first" + tag + "/");  // its table of contents never comes
        if (tc.secondIsSourceA) {
            fake::InstallSourceAChapters(a, second, "second" + tag);
        } else {
            fake::InstallSourceBChapters(b, second, "/second" + tag + "/");
        }
        b.ClearRequests();

        ChooseSourceB(1, b.Base() + "/first" + tag + "/");
        DownloadCommand();
        ASSERT_TRUE(b.WaitForRequests(1, 30s));
        EXPECT_TRUE(TableOfContentsPending());
        if (tc.secondIsSourceA) {
            ChooseSourceA(5, "second" + tag, "4");
        } else {
            ChooseSourceB(2, b.Base() + "/second" + tag + "/");
        }
        DownloadCommand();
        ASSERT_TRUE(WaitTableOfContents());
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(Joined(), ExpectedRecords(second, 1, 4));
        EXPECT_EQ(State().DownloadPlan[5], tc.secondIsSourceA ? 5 : 2);
        ASSERT_TRUE(rt::WaitForThreads(20000));
        for (const std::string& t : b.Targets())
            EXPECT_TRUE(t == "/first" + tag + "/" || t.rfind("/second", 0) == 0) << t;
        ui::SetText(ui::搜索_超级按钮, Gbk(u8"搜索"));
    }
}

}  // namespace
}  // namespace dltest
