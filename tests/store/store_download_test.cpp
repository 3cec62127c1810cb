// Downloads with the chapter store: a stopped, failed or repeated download fetches only what
// the store lacks (and always the newest chapter), and the joined novel is byte for byte what
// an uninterrupted fresh download gives.

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <set>

#include "store_fixture.h"

namespace storetest {
namespace {

enum class Src { A, B };

// What a fake site serves for one novel; the test may swap the novel between downloads.
struct Served {
    std::mutex lock;
    fake::Novel novel;
    std::set<int> held;    // chapters that wait at the gate
    std::set<int> broken;  // chapters answered with status 500
    Gate gate;
};

const char* const kKey = "bk";
const char* const kToc = "/bk/";

void Install(fake::FakeSite& a, fake::FakeSite& b, const std::shared_ptr<Served>& served) {
    auto chapter = [served](int n, httplib::Response& res, bool gbk) {
        bool hold, broken;
        fake::Novel novel;
        {
            std::lock_guard lock(served->lock);
            hold = served->held.count(n) > 0;
            broken = served->broken.count(n) > 0;
            novel = served->novel;
        }
        if (hold) served->gate.Wait();
        if (broken || n < 1 || n > static_cast<int>(novel.chapters.size())) {
            res.status = broken ? 500 : 404;
            return;
        }
        if (gbk)
            res.set_content(fake::SourceBChapterPage(novel, n), "text/html; charset=gbk");
        else
            res.set_content(fake::SourceAChapterPage(novel, n), "text/html; charset=utf-8");
    };
    a.HandlePrefix(std::string("/") + kKey + "/read_",
                   [chapter](const httplib::Request& req, httplib::Response& res) {
                       chapter(PageNumber(req.path), res, false);
                   });
    b.HandlePrefix(kToc, [served, chapter](const httplib::Request& req, httplib::Response& res) {
        const std::string rest = req.path.substr(std::string(kToc).size());
        if (rest.empty()) {
            std::lock_guard lock(served->lock);
            res.set_content(fake::SourceBTocPage(served->novel), "text/html; charset=gbk");
        } else {
            chapter(std::atoi(rest.c_str()), res, true);
        }
    });
}

// The first `n` chapters of a longer novel: the same novel before it gained chapters.
fake::Novel FirstChapters(const fake::Novel& novel, int n) {
    fake::Novel first = novel;
    first.chapters.resize(static_cast<std::size_t>(n));
    first.latest = first.chapters.back().title;
    return first;
}

class StoreDownloadTest : public StoreTest {
  protected:
    void Choose(Src src, int chapters) {
        if (src == Src::A)
            ChooseSourceA(5, kKey, std::to_string(chapters));
        else
            ChooseSourceB(1, b.Base() + kToc);
    }
    std::string Url(Src src, int chapter) const {
        return src == Src::A ? a.Url(fake::SourceAChapterPath(kKey, chapter))
                             : b.Url(std::string(kToc) + std::to_string(chapter) + ".html");
    }
    // Chapters whose pages were asked for since the last ClearRequests, each once.
    std::multiset<int> Fetched(Src src) const {
        std::multiset<int> got;
        if (src == Src::A) {
            for (const std::string& t : a.Targets())
                if (const int n = PageNumber(t)) got.insert(n);
        } else {
            for (const std::string& t : b.Targets())
                if (t.size() > std::string(kToc).size() && t.rfind(kToc, 0) == 0)
                    got.insert(std::atoi(t.c_str() + std::string(kToc).size()));
        }
        return got;
    }
    std::set<int> Stored(Src src, int chapters) const {
        std::set<int> stored;
        store::Reader reader(kFormat);
        for (int n = 1; n <= chapters; ++n) {
            Text record;
            if (reader.Find(src == Src::A ? store::Source::A : store::Source::B, Url(src, n),
                            record))
                stored.insert(n);
        }
        return stored;
    }
    // Source A's newest chapter is its last page; source B lists its newest chapter first,
    // and its last entry (the first chapter) is fetched every time too.
    static std::set<int> AlwaysFetched(Src src, int chapters) {
        return src == Src::A ? std::set<int>{chapters} : std::set<int>{1, chapters};
    }
    void ClearRequests() {
        a.ClearRequests();
        b.ClearRequests();
    }
};

struct ResumeCase {
    const char* name;
    Src src;
    int first, second;        // chapters on the site at the first and the second download
    std::set<int> held;       // first download: the user stops while these wait at the gate,
    int counted;              // once this many chapters are counted
    std::set<int> broken;     // first download: answered with status 500
    std::set<int> mustFetch;  // second download: fetched for certain
    std::set<int> mayFetch;   // second download: fetched when the first one did not store them
};

// 12 chapters in shares of 4: holding 3, 7 and 11 stops each worker after two counted chapters.
const ResumeCase kResumeCases[] = {
    {"A stopped at chapter 6", Src::A, 12, 12, {3, 7, 11}, 6, {}, {4, 8, 12}, {3, 7, 11}},
    {"B stopped at chapter 6", Src::B, 12, 12, {3, 7, 11}, 6, {}, {1, 4, 8, 12}, {3, 7, 11}},
    {"A gained three chapters", Src::A, 9, 12, {}, 0, {}, {9, 10, 11, 12}, {}},
    {"B gained three chapters", Src::B, 9, 12, {}, 0, {}, {1, 9, 10, 11, 12}, {}},
    {"A page failed", Src::A, 9, 9, {}, 0, {5}, {5, 9}, {}},
    {"B page failed", Src::B, 9, 9, {}, 0, {5}, {1, 5, 9}, {}},
};

TEST_F(StoreDownloadTest, SecondDownloadFetchesWhatTheStoreLacksAndJoinsTheSameNovel) {
    for (const ResumeCase& tc : kResumeCases) {
        SCOPED_TRACE(tc.name);
        TempDir folder;
        ASSERT_TRUE(store::Open(folder.path()));
        const fake::Novel whole = fake::GeneratedNovel(tc.name, "w", tc.second, 300);
        auto served = std::make_shared<Served>();
        served->novel = FirstChapters(whole, tc.first);
        served->held = tc.held;
        served->broken = tc.broken;
        Install(a, b, served);

        Choose(tc.src, tc.first);
        DownloadCommand();
        if (tc.held.empty()) {
            ASSERT_TRUE(WaitFinished());
        } else {
            ASSERT_TRUE(WaitFor([&] {
                return State().ChaptersDone == tc.counted &&
                       served->gate.Waiting() == static_cast<int>(tc.held.size());
            }));
            PressSearchButton();
            served->gate.Open();
        }
        ASSERT_TRUE(rt::WaitForThreads(30000));
        ASSERT_TRUE(store::Flush(30000));
        const std::set<int> storedBefore = Stored(tc.src, tc.second);
        for (int n : tc.mustFetch) EXPECT_FALSE(storedBefore.count(n)) << "stored " << n;

        {
            std::lock_guard lock(served->lock);
            served->novel = whole;
            served->held.clear();
            served->broken.clear();
        }
        ClearRequests();
        Choose(tc.src, tc.second);
        DownloadCommand();
        ASSERT_TRUE(WaitFinished());
        ASSERT_TRUE(rt::WaitForThreads(30000));

        // Exactly the chapters the store lacked, and the ones always fetched, each once.
        std::multiset<int> expected;
        for (int n = 1; n <= tc.second; ++n)
            if (!storedBefore.count(n) || AlwaysFetched(tc.src, tc.second).count(n))
                expected.insert(n);
        EXPECT_EQ(Fetched(tc.src), expected);
        for (int n : tc.mustFetch) EXPECT_TRUE(expected.count(n)) << n;
        for (int n : expected) EXPECT_TRUE(tc.mustFetch.count(n) || tc.mayFetch.count(n)) << n;
        EXPECT_EQ(Joined(), ExpectedRecords(whole, 1, tc.second));
        EXPECT_EQ(State().ChaptersDone, tc.second);

        // Everything is stored now, apart from the chapters fetched every time.
        ASSERT_TRUE(store::Flush(30000));
        std::set<int> all;
        for (int n = 1; n <= tc.second; ++n)
            if (!AlwaysFetched(tc.src, tc.second).count(n)) all.insert(n);
        EXPECT_EQ(Stored(tc.src, tc.second), all);
        EXPECT_EQ(Warnings(), 0) << stderrText;
        store::Close();
        ClearRequests();
        if (HasFatalFailure()) return;
    }
}

// A stored record of a source B chapter whose title the table of contents has changed since
// is not used: the saved novel carries the title the site shows now.
TEST_F(StoreDownloadTest, RenamedSourceBChapterIsFetchedAgain) {
    ASSERT_TRUE(store::Open(dir.path()));
    const fake::Novel novel = fake::GeneratedNovel("renamed", "w", 6, 300);
    auto served = std::make_shared<Served>();
    served->novel = novel;
    Install(a, b, served);
    Choose(Src::B, 6);
    DownloadCommand();
    ASSERT_TRUE(WaitFinished());
    ASSERT_TRUE(rt::WaitForThreads(30000));

    fake::Novel renamed = novel;
    renamed.chapters[2].title += U8(u8"(修)");
    {
        std::lock_guard lock(served->lock);
        served->novel = renamed;
    }
    ClearRequests();
    DownloadCommand();
    ASSERT_TRUE(WaitFinished());
    ASSERT_TRUE(rt::WaitForThreads(30000));
    EXPECT_EQ(Fetched(Src::B), (std::multiset<int>{1, 3, 6}));
    EXPECT_EQ(Joined(), ExpectedRecords(renamed, 1, 6));
}

// The program opens its store beside the window. A download that starts while the store is
// still opening does not wait for it: it fetches every chapter and finishes, and once the store
// is open the next download keeps what it fetches.
TEST_F(StoreDownloadTest, ADownloadWhileTheStoreOpensGoesOnWithoutIt) {
    env::Scoped vars;
    vars.Change("SORVANE_CACHE", nullptr);
    vars.Change("SORVANE_CACHE_DIR", dir.path().c_str());
    auto opening = std::make_shared<Gate>();
    store::SetOpeningHookForTests([opening] { opening->Wait(); });
    store::OpenFromEnvironmentLater();
    ASSERT_TRUE(WaitFor([&] { return opening->Waiting() == 1; }));

    const fake::Novel novel = fake::GeneratedNovel("opening", "w", 6, 300);
    auto served = std::make_shared<Served>();
    served->novel = novel;
    Install(a, b, served);
    Choose(Src::A, 6);
    DownloadCommand();
    ASSERT_TRUE(WaitFinished());
    // Every thread of the download has ended; the opening is still held.
    ASSERT_TRUE(WaitFor([] { return rt::RunningThreads() == 1; }));
    EXPECT_EQ(Fetched(Src::A), (std::multiset<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Joined(), ExpectedRecords(novel, 1, 6));
    EXPECT_FALSE(store::IsOpen());

    opening->Open();
    ASSERT_TRUE(rt::WaitForThreads(30000));
    store::SetOpeningHookForTests({});
    ASSERT_TRUE(store::IsOpen());
    EXPECT_TRUE(Stored(Src::A, 6).empty()) << "nothing was kept while the store was opening";
    ClearRequests();
    DownloadCommand();
    ASSERT_TRUE(WaitFinished());
    ASSERT_TRUE(rt::WaitForThreads(30000));
    EXPECT_EQ(Fetched(Src::A), (std::multiset<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(store::Flush(30000));
    EXPECT_EQ(Stored(Src::A, 6), (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Warnings(), 0) << stderrText;
}

TEST_F(StoreDownloadTest, WithTheStoreOffEveryChapterIsFetchedEachTime) {
    for (Src src : {Src::A, Src::B}) {
        SCOPED_TRACE(src == Src::A ? "A" : "B");
        const fake::Novel novel =
            fake::GeneratedNovel(src == Src::A ? "offa" : "offb", "w", 7, 300);
        auto served = std::make_shared<Served>();
        served->novel = novel;
        Install(a, b, served);
        for (int run = 1; run <= 2; ++run) {
            ClearRequests();
            Choose(src, 7);
            DownloadCommand();
            ASSERT_TRUE(WaitFinished());
            ASSERT_TRUE(rt::WaitForThreads(30000));
            EXPECT_EQ(Fetched(src), (std::multiset<int>{1, 2, 3, 4, 5, 6, 7})) << "run " << run;
            EXPECT_EQ(Joined(), ExpectedRecords(novel, 1, 7));
        }
    }
}

TEST_F(StoreDownloadTest, AnUnusableStoreLetsTheDownloadFinishWithOneWarning) {
    const fake::Novel novel = fake::GeneratedNovel("unusable", "w", 5, 300);
    auto served = std::make_shared<Served>();
    served->novel = novel;
    Install(a, b, served);
    for (const BadStore& bad : BadStores()) {
        SCOPED_TRACE(bad.name);
        TempDir folder;
        BadStoreHolder holder(bad, folder);
        if (holder.Skipped()) continue;
        CaptureWarnings();
        store::Open(holder.Folder());
        for (Src src : {Src::A, Src::B}) {
            ClearRequests();
            Choose(src, 5);
            DownloadCommand();
            ASSERT_TRUE(WaitFinished());
            ASSERT_TRUE(rt::WaitForThreads(30000));
            EXPECT_EQ(Fetched(src), (std::multiset<int>{1, 2, 3, 4, 5}));
            EXPECT_EQ(Joined(), ExpectedRecords(novel, 1, 5));
        }
        store::Close();
        EXPECT_EQ(Warnings(), 1) << stderrText;
    }
}

// A read-only store spares every download the chapters it holds, not only the first one: a
// record it cannot keep does not turn it off.
TEST_F(StoreDownloadTest, AReadOnlyStoreServesWhatItHoldsToEveryDownload) {
    for (Src src : {Src::A, Src::B}) {
        SCOPED_TRACE(src == Src::A ? "A" : "B");
        TempDir folder;
        ASSERT_TRUE(store::Open(folder.path()));
        const fake::Novel whole = fake::GeneratedNovel(src == Src::A ? "roa" : "rob", "w", 12, 300);
        auto served = std::make_shared<Served>();
        served->novel = FirstChapters(whole, 9);
        Install(a, b, served);
        Choose(src, 9);
        DownloadCommand();
        ASSERT_TRUE(WaitFinished());
        ASSERT_TRUE(rt::WaitForThreads(30000));
        ASSERT_TRUE(store::Flush(30000));
        const std::set<int> stored = Stored(src, 12);
        store::Close();
        ReadOnlyFile readOnly(folder.File(store::kFileName));
        if (!readOnly.Made()) GTEST_SKIP() << "no way to make a read-only file here";

        CaptureWarnings();
        ASSERT_TRUE(store::Open(folder.path()));
        {
            std::lock_guard lock(served->lock);
            served->novel = whole;
        }
        std::multiset<int> expected;
        for (int n = 1; n <= 12; ++n)
            if (!stored.count(n) || AlwaysFetched(src, 12).count(n)) expected.insert(n);
        for (int run = 1; run <= 2; ++run) {
            ClearRequests();
            Choose(src, 12);
            DownloadCommand();
            ASSERT_TRUE(WaitFinished());
            ASSERT_TRUE(rt::WaitForThreads(30000));
            ASSERT_TRUE(store::Flush(30000));
            EXPECT_EQ(Fetched(src), expected) << "run " << run;
            EXPECT_EQ(Joined(), ExpectedRecords(whole, 1, 12));
        }
        store::Close();
        EXPECT_EQ(Warnings(), 1) << stderrText;
        ClearRequests();
    }
}

// The disk fills up in the middle of a download (files may not grow past a small size): the
// store turns itself off with one warning, and the download finishes as without it.
TEST_F(StoreDownloadTest, AFullDiskMidDownloadTurnsTheStoreOff) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process limit on file size to make a disk look full";
#else
    const fake::Novel novel = fake::GeneratedNovel("full", "w", 30, 4000);
    auto served = std::make_shared<Served>();
    served->novel = novel;
    Install(a, b, served);
    ASSERT_TRUE(store::Open(dir.path()));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Choose(Src::A, 30);
    DownloadCommand();
    const bool finished = WaitFinished();
    ASSERT_TRUE(rt::WaitForThreads(30000));
    store::Flush(30000);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);

    ASSERT_TRUE(finished);
    EXPECT_EQ(Joined(), ExpectedRecords(novel, 1, 30));
    EXPECT_FALSE(store::IsOpen());
    store::Close();
    EXPECT_EQ(Warnings(), 1) << stderrText;
#endif
}

}  // namespace
}  // namespace storetest
