// The chapter store across a crash and a close: the real program is killed (SIGKILL) in the
// middle of a download, started again with the same store folder, and downloads the same novel:
// only the chapters the store lacks are fetched, and the saved file is byte for byte the whole
// novel. A window closed mid-download keeps every chapter that came in, and ends within 2 s even
// while large chapters wait to be stored.

#include <sqlite3.h>

#include <set>

#include "e2e_harness.h"
#include "support/chapter_pages.h"
#include "support/fake_site.h"
#include "support/site_pages.h"

namespace {

using namespace e2e;

constexpr int kChapters = 600;
const char* const kTitle = "Night Ferry";
// Chapters of about 200 KB each.
constexpr int kLargeChapters = 150;
const char* const kLargeTitle = "Heavy Tide";

const std::vector<fake::ShelvedNovel>& Shelf() {
    static const std::vector<fake::ShelvedNovel> shelf = {
        {fake::GeneratedNovel(kTitle, "Ode Lin", kChapters, 300), "ferry"},
        {fake::GeneratedNovel(kLargeTitle, "Ada Mo", kLargeChapters, 200000), "tide"},
    };
    return shelf;
}

class StoreKill : public ProgramOnDisplay {
  protected:
    void SetUp() override {
        ProgramOnDisplay::SetUp();
        if (HasFatalFailure()) return;
        fake::InstallShelf(a_, b_, c_, Shelf());
        // A download that takes seconds, so the program dies in the middle of it.
        fake::SetChapterPageDelayMs(20);
    }
    void TearDown() override {
        ProgramOnDisplay::TearDown();
        fake::SetChapterPageDelayMs(0);
    }

    std::string Database() const {
        return (fs::path(dir_.path()) / "cache" / "chapters.sqlite3").string();
    }

    // Runs `sql` on the store file as another reader would; the first column of every row.
    std::vector<std::string> Query(const std::string& sql) const {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(Database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const void* p = sqlite3_column_blob(st, 0);
                    rows.emplace_back(p ? static_cast<const char*>(p) : "",
                                      static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return rows;
    }
    int Stored() const {
        const auto rows = Query("SELECT count(*) FROM chapters");
        return rows.empty() ? 0 : std::atoi(rows[0].c_str());
    }

    // Searches the title, shows source A's result (button 5) and presses download.
    void SearchAndDownload(const std::string& title = kTitle) {
        ASSERT_NO_FATAL_FAILURE(SearchAndShowSourceA(title));
        ClickControl(8, 495, 240, 30);
        ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "停止"));
    }

    std::multiset<int> ChapterPagesAsked(const std::string& key = "ferry") const {
        std::multiset<int> pages;
        const std::string prefix = "/" + key + "/read_";
        for (const std::string& t : a_.Targets())
            if (t.rfind(prefix, 0) == 0) pages.insert(std::atoi(t.c_str() + prefix.size()));
        return pages;
    }

    fake::FakeSite a_, b_, c_;
};

TEST_F(StoreKill, KilledDownloadResumesWithTheMissingChaptersOnly) {
    const fake::Novel& novel = Shelf()[0].novel;
    LaunchProgram(a_.Base(), b_.Base(), c_.Base());
    if (HasFatalFailure()) return;
    SearchAndDownload();
    if (HasFatalFailure()) return;

    // Killed while the download goes on and records are being written.
    ASSERT_TRUE(WaitFor([&] { return Stored() >= 100; }, std::chrono::seconds(120)));
    KillProgram();
    ASSERT_FALSE(Logged("搜索_超级按钮", "text", "保存")) << "the download ended before the kill";

    // The store opens cleanly after the kill and keeps what was committed.
    EXPECT_EQ(Query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    std::set<std::string> stored;
    for (const std::string& address : Query("SELECT address FROM chapters")) stored.insert(address);
    ASSERT_GE(stored.size(), 100u);
    ASSERT_LT(stored.size(), static_cast<std::size_t>(kChapters - 1));

    a_.ClearRequests();
    LaunchProgram(a_.Base(), b_.Base(), c_.Base());
    if (HasFatalFailure()) return;
    SearchAndDownload();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "保存", std::chrono::seconds(180)));
    ClickControl(256, 457, 56, 68);
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "搜索"));

    const fs::path saved = run_ / (std::string(kTitle) + "-" + novel.author + ".txt");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved); }, std::chrono::seconds(10)));
    EXPECT_EQ(ReadAll(saved), fake::ExpectedRecords(novel, 1, kChapters));

    // Exactly the pages the store lacked, and the last page, which is always fetched.
    std::multiset<int> expected;
    for (int n = 1; n <= kChapters; ++n)
        if (n == kChapters || !stored.count(a_.Url(fake::SourceAChapterPath("ferry", n))))
            expected.insert(n);
    EXPECT_EQ(ChapterPagesAsked(), expected);
    EXPECT_EQ(ReadAll(fs::path(dir_.path()) / "sorvane.out").find("chapter store"),
              std::string::npos);

    ClickControl(296, 4, 20, 20);
    const auto status = WaitExit(app_, std::chrono::seconds(10));
    exited_ = status.has_value();
    ASSERT_TRUE(status.has_value()) << "the program did not exit";
    EXPECT_EQ(*status, 0);
    // After a normal close the store holds every chapter but the newest.
    EXPECT_EQ(Stored(), kChapters - 1);
}

// Closing the window in the middle of a download aborts the transfers in flight (at most one per
// worker) and keeps every chapter that came in before.
TEST_F(StoreKill, ClosingTheWindowMidDownloadKeepsEveryFetchedChapter) {
    LaunchProgram(a_.Base(), b_.Base(), c_.Base());
    if (HasFatalFailure()) return;
    SearchAndDownload();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Stored() >= 50; }, std::chrono::seconds(120)));

    ClickControl(296, 4, 20, 20);
    const auto status = WaitExit(app_, std::chrono::seconds(10));
    exited_ = status.has_value();
    ASSERT_TRUE(status.has_value()) << "the program did not exit";
    EXPECT_EQ(*status, 0);
    ASSERT_FALSE(Logged("搜索_超级按钮", "text", "保存")) << "the download ended before the close";

    const int asked = static_cast<int>(ChapterPagesAsked().size());
    EXPECT_LE(Stored(), asked);
    EXPECT_GE(Stored(), asked - 3);
}

// Closing the window while large chapters are being fetched and stored: the program ends
// within 2 s, the store it leaves is whole, and the next run fetches only what it lacks.
TEST_F(StoreKill, ClosingWhileLargeChaptersAreStoredEndsWithinTwoSecondsAndTheNextRunResumes) {
    const fake::Novel& novel = Shelf()[1].novel;
    LaunchProgram(a_.Base(), b_.Base(), c_.Base());
    if (HasFatalFailure()) return;
    SearchAndDownload(kLargeTitle);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return Stored() >= 20; }, std::chrono::seconds(120)));

    const auto clicked = Clock::now();
    ClickControl(296, 4, 20, 20);
    const auto status = WaitExit(app_, std::chrono::seconds(10));
    const auto closing = Clock::now() - clicked;
    exited_ = status.has_value();
    ASSERT_TRUE(status.has_value()) << "the program did not exit";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(closing, std::chrono::seconds(2));
    ASSERT_FALSE(Logged("搜索_超级按钮", "text", "保存")) << "the download ended before the close";

    EXPECT_EQ(Query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    std::set<std::string> stored;
    for (const std::string& address : Query("SELECT address FROM chapters")) stored.insert(address);
    ASSERT_GE(stored.size(), 20u);

    a_.ClearRequests();
    LaunchProgram(a_.Base(), b_.Base(), c_.Base());
    if (HasFatalFailure()) return;
    SearchAndDownload(kLargeTitle);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "保存", std::chrono::seconds(180)));
    ClickControl(256, 457, 56, 68);
    ASSERT_TRUE(WaitLogged("搜索_超级按钮", "text", "搜索"));

    const fs::path saved = run_ / (std::string(kLargeTitle) + "-" + novel.author + ".txt");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved); }, std::chrono::seconds(10)));
    EXPECT_EQ(ReadAll(saved), fake::ExpectedRecords(novel, 1, kLargeChapters));
    std::multiset<int> expected;
    for (int n = 1; n <= kLargeChapters; ++n)
        if (n == kLargeChapters || !stored.count(a_.Url(fake::SourceAChapterPath("tide", n))))
            expected.insert(n);
    EXPECT_EQ(ChapterPagesAsked("tide"), expected);
    EXPECT_EQ(ReadAll(fs::path(dir_.path()) / "sorvane.out").find("chapter store"),
              std::string::npos);

    ClickControl(296, 4, 20, 20);
    const auto second = WaitExit(app_, std::chrono::seconds(10));
    exited_ = second.has_value();
    ASSERT_TRUE(second.has_value()) << "the program did not exit";
    EXPECT_EQ(*second, 0);
}

}  // namespace
