// Chapters that come back empty or without their text: tried again, then reported.

#include <atomic>
#include <map>

#include "download_fixture.h"

namespace dltest {
namespace {

// Bytes that come before the count of failed chapters in the completion report; kFailedTail
// follows the count, and each failed chapter's title then gets its own line, as the tests below
// build the expected label.
const Text kFailedHead =
    "\r\n\r\n\xd2\xd1\x20\xcf\xc2\x20\xd4\xd8\x20\xcd\xea\x20\xb3\xc9\x20\x2c\x20\xc6\xe4\x20\xd6"
    "\xd0\x20";
const Text kFailedTail = "\x20\xd5\xc2\x20\xbb\xf1\x20\xc8\xa1\x20\xca\xa7\x20\xb0\xdc";
// Expected in the report for a failed chapter whose page carried no title of its own, such as page
// 2 answering 404 in the holes test.
Text PageTitle(int n) { return "\xb5\xda\x20" + std::to_string(n) + "\x20\xd2\xb3"; }  // 第 n 页

class ChapterRetryTest : public DownloadTest {};

// How a page answers on its first, second, third ... request.
enum class Answer { Page, Empty500, NoText, NotFound };

// Shared by the site handler, which holds it through a shared_ptr, and by the test, which reads
// asked through AskedFor; lock guards asked because requests and reads can run at once.
struct Scripted {
    fake::Novel novel;
    std::map<int, std::vector<Answer>> script;  // page -> answers in turn; the last one repeats
    std::mutex lock;
    std::map<int, int> asked;
};

// Serves every /key/read_ page from one generated novel, and a page missing from the script always
// answers Page. The page's request count picks its answer: for {NoText, Page}, turn 0 gets NoText,
// and turns 1, 2 and later get Page.
std::shared_ptr<Scripted> InstallScripted(fake::FakeSite& site, const std::string& key, int pages,
                                          std::map<int, std::vector<Answer>> script) {
    auto s = std::make_shared<Scripted>();
    s->novel = fake::GeneratedNovel(key, "w", pages, 200);
    s->script = std::move(script);
    site.HandlePrefix("/" + key + "/read_", [s](const httplib::Request& req, httplib::Response& res) {
        const int n = PageNumber(req.path);
        Answer answer = Answer::Page;
        {
            std::lock_guard lock(s->lock);
            // The post-increment makes turn zero-based, so the first request to a page reads its
            // script entry 0.
            const int turn = s->asked[n]++;
            auto it = s->script.find(n);
            // std::min clamps the turn to the last entry, so a script of {Empty500} answers 500 to
            // every request however many retries come.
            if (it != s->script.end())
                answer = it->second[std::min<std::size_t>(turn, it->second.size() - 1)];
        }
        // The full page is built first even for failures, because NoText edits it rather than
        // dropping it.
        std::string page = fake::SourceAChapterPage(s->novel, n);
        switch (answer) {
            case Answer::Page: break;
            case Answer::Empty500: res.status = 500; page.clear(); break;
            case Answer::NotFound: res.status = 404; page.clear(); break;
            case Answer::NoText: {
                // The title is there, the chapter text's start marker is not.
                const auto at = page.find("articlecon");
                // Both strings are 10 bytes long, so the page keeps its length and its title and
                // only loses the marker the text is cut from.
                page.replace(at, 10, "otherclass");
                break;
            }
        }
        // With no content set, a 500 or 404 answer carries only its status.
        if (!page.empty()) res.set_content(page, "text/html; charset=utf-8");
    });
    return s;
}

int AskedFor(Scripted& s, int n) {
    std::lock_guard lock(s.lock);
    return s.asked[n];
}

TEST_F(ChapterRetryTest, ChapterThatFailsTwiceThenArrivesIsComplete) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;
    };
    const Case cases[] = {
        {"empty then empty", {Answer::Empty500, Answer::Empty500, Answer::Page}},
        {"no text then empty", {Answer::NoText, Answer::Empty500, Answer::Page}},
        {"no text once", {Answer::NoText, Answer::Page}},
    };
    int row = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each row gets its own key, so its handler prefix and request counts do not mix with
        // earlier rows.
        const std::string key = "twice" + std::to_string(++row);
        auto s = InstallScripted(a, key, 3, {{2, tc.answers}});
        // The last argument is the chapter count as text, here the novel's 3 pages.
        ChooseSourceA(5, key, "3");
        // Clearing and hiding the label first means the final checks see only what this run wrote
        // to it.
        ui::SetText(ui::提示_标签, {});
        ui::SetVisible(ui::提示_标签, false);

        DownloadCommand();
        ASSERT_TRUE(WaitFinished());
        // Waiting for the workers keeps the next row from starting while threads of this one still
        // run.
        ASSERT_TRUE(rt::WaitForThreads(20000));

        EXPECT_EQ(Joined(), ExpectedRecords(s->novel, 1, 3));
        // The request count equals the script length, so retrying stops as soon as the page
        // arrives, and a third try is still allowed.
        EXPECT_EQ(AskedFor(*s, 2), static_cast<int>(tc.answers.size()));
        EXPECT_EQ(AskedFor(*s, 1), 1);
        EXPECT_FALSE(ui::IsVisible(ui::提示_标签));
        EXPECT_TRUE(ui::GetText(ui::提示_标签).empty());
    }
}

TEST_F(ChapterRetryTest, ChaptersThatKeepFailingAreReportedAtCompletion) {
    // Page 2 does not exist; page 4 arrives with its title but without its text.
    auto s = InstallScripted(a, "holes", 4, {{2, {Answer::NotFound}}, {4, {Answer::NoText}}});
    ChooseSourceA(5, "holes", "4");

    DownloadCommand();
    ASSERT_TRUE(WaitFinished());

    EXPECT_EQ(AskedFor(*s, 2), 1) << "a page the site says does not exist is not asked again";
    // Three requests, the same number the three-answer cases above need to succeed.
    EXPECT_EQ(AskedFor(*s, 4), 3);
    // Failed chapters still count as done.
    EXPECT_EQ(State().ChaptersDone, 4);
    // Failed chapters keep their place in the text: title (if any) and a line break.
    const Text title4 = ToGbk(s->novel.chapters[3].title);
    // Chapter 2 came back with no body, so only a line break holds its place; chapter 4 keeps its
    // title.
    EXPECT_EQ(Joined(), ExpectedRecord(s->novel, 1) + "\r\n" + ExpectedRecord(s->novel, 3) +
                            title4 + "\r\n");
    EXPECT_EQ(ui::GetText(ui::提示_标签), kFailedHead + "2" + kFailedTail + "\r\n" + PageTitle(2) +
                                              "\r\n" + title4);
    EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
}

TEST_F(ChapterRetryTest, ReportListsTheFirstFiveFailuresInReadingOrder) {
    std::map<int, std::vector<Answer>> script;
    for (int p = 2; p <= 9; ++p) script[p] = {Answer::Empty500};
    auto s = InstallScripted(a, "many", 9, script);
    ChooseSourceA(5, "many", "9");

    DownloadCommand();
    ASSERT_TRUE(WaitFinished());

    // Eight pages (2 to 9) fail, so the count reads 8, but the titles of only pages 2 to 6 follow,
    // joined by line breaks with none before the first.
    Text expected = kFailedHead + "8" + kFailedTail + "\r\n";
    for (int p = 2; p <= 6; ++p) expected += (p > 2 ? "\r\n" : "") + PageTitle(p);
    EXPECT_EQ(ui::GetText(ui::提示_标签), expected);
}

TEST_F(ChapterRetryTest, SourceBFailureIsReportedByItsLinkTitle) {
    const fake::Novel novel = fake::GeneratedNovel("bholes", "w", 3, 200);
    fake::InstallSourceBChapters(b, novel, "/bholes/");
    b.Page("/bholes/2.html", "", "text/html; charset=gbk");  // chapter 2 comes back empty
    ChooseSourceB(1, b.Base() + "/bholes/");

    DownloadCommand();
    ASSERT_TRUE(WaitFinished());

    const Text title2 = ToGbk(novel.chapters[1].title);
    // Three requests before giving up, the same count as source A.
    EXPECT_EQ(Asked(b, "/bholes/2.html"), 3);
    // Chapter 2's empty page leaves its link title and a line break in the text.
    EXPECT_EQ(Joined(), ExpectedRecord(novel, 1) + title2 + "\r\n" + ExpectedRecord(novel, 3));
    EXPECT_EQ(ui::GetText(ui::提示_标签), kFailedHead + "1" + kFailedTail + "\r\n" + title2);
}

TEST_F(ChapterRetryTest, StopCutsTheRetryPauseShort) {
    // Pauses far longer than the test's patience: the stop must end the wait.
    SetChapterRetryPausesMs(600000, 600000);
    auto s = InstallScripted(a, "pause", 3, {{2, {Answer::Empty500}}});
    ChooseSourceA(5, "pause", "3");
    DownloadCommand();
    // Page 2 is still in its first pause while the other two chapters are done: it has been asked
    // only once, and a failed chapter counts as done only after three tries.
    ASSERT_TRUE(WaitFor([&] { return State().ChaptersDone == 2 && AskedFor(*s, 2) == 1; }));

    // Pressing the search button during the download is what stops it here.
    PressSearchButton();
    ASSERT_TRUE(rt::WaitForThreads(20000));
    // One request: the stop ended the pause before any retry.
    EXPECT_EQ(AskedFor(*s, 2), 1);
    EXPECT_EQ(Part(2), "") << "a chapter cut short by the stop leaves no gap";
    EXPECT_EQ(State().ChaptersDone, 2);
}

}  // namespace
}  // namespace dltest
