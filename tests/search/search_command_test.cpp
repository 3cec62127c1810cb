// The search button: refusals, the cooldown, the stop and save roles, the reset before any
// result arrives, and a whole search of the three sites.

#include <cstdlib>

#include "save/save.h"
#include "search/search_shared.h"
#include "search_fixture.h"
#include "support/temp_dir.h"

namespace srchtest {
namespace {

// Drives the search button through the fixture's PressSearchButton and checks what a press leaves
// behind: the five captions, the four result boxes, the tip in ui::提示_标签, the cooldown counter in
// State(), the search counter srch::CurrentSearch() and the requests recorded by the fake sites a,
// b and c. ShowEarlierResults paints a known earlier state, so a refused press can be shown to
// leave it alone. Boxes and StartBoxes let an accepted press be compared with the start texts of
// the boxes. Cases that depend on timing set the cooldown pace with SetCooldownTickMs before
// pressing, and cases that fetch wait on the sites or on rt::WaitForThreads before checking.
class SearchCommandTest : public SearchTest {
protected:
    // Captions and boxes as an earlier search left them.
    void ShowEarlierResults() {
        // This pattern differs from the five empty captions a reset gives, so a test that finds it
        // again proves the press changed nothing.
        const Text captions[] = {kOne, kTwo, kThree, kTwo, kOne};
        for (int n = 1; n <= 5; ++n) ui::SetText(Button(n), captions[n - 1]);
        ui::SetText(ui::小说名称_编辑框, "earlier name");
        ui::SetText(ui::小说作者_编辑框, "earlier author");
        ui::SetText(ui::小说最新_编辑框, "earlier latest");
        ui::SetText(ui::小说简介_编辑框, "earlier intro");
    }
    // Read in the order name, author, latest, intro, the same order StartBoxes uses, so the two
    // vectors compare element by element.
    static std::vector<Text> Boxes() {
        return {ui::GetText(ui::小说名称_编辑框), ui::GetText(ui::小说作者_编辑框),
                ui::GetText(ui::小说最新_编辑框), ui::GetText(ui::小说简介_编辑框)};
    }
    static std::vector<Text> StartBoxes() {
        return {ui::TableEntry(ui::小说名称_编辑框).startText, ui::TableEntry(ui::小说作者_编辑框).startText,
                ui::TableEntry(ui::小说最新_编辑框).startText, ui::TableEntry(ui::小说简介_编辑框).startText};
    }
    // Sums the requests the three fake sites recorded; zero means no press reached any site.
    size_t AllRequests() const { return a.Targets().size() + b.Targets().size() + c.Targets().size(); }
};

TEST_F(SearchCommandTest, EmptyHintOrOneBlankIsRefusedAndChangesNothing) {
    // The hint is converted to GBK before it is compared, because the start text of ui::搜索_编辑框 is
    // held in that form.
    const Text hint = ToGbk(U8(u8"点此输入小说名称"));
    ASSERT_EQ(ui::TableEntry(ui::搜索_编辑框).startText, hint);
    // Three titles are tried: an empty one, the box's own start hint and a single blank. Each one
    // must be refused in the same way.
    for (const Text& title : {Text(), hint, Text(" ")}) {
        SCOPED_TRACE("title '" + title + "'");
        ShowEarlierResults();
        // The tip is cleared and hidden first, so the message and the visibility checked below can
        // only come from this press.
        ui::SetText(ui::提示_标签, "");
        ui::SetVisible(ui::提示_标签, false);
        ui::SetText(ui::搜索_编辑框, title);
        // Taken before the press; if the counter is the same afterward, no search was started.
        const int before = srch::CurrentSearch();

        PressSearchButton();

        EXPECT_EQ(Tip(), kEmptyTitle);
        EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
        EXPECT_EQ(Captions(), (std::vector<Text>{kOne, kTwo, kThree, kTwo, kOne}));
        EXPECT_EQ(Boxes()[0], "earlier name");
        EXPECT_EQ(State().SearchCooldown.load(), 0);
        EXPECT_EQ(srch::CurrentSearch(), before);
        // A refusal starts neither a search nor the cooldown, so no thread is left running.
        EXPECT_EQ(rt::RunningThreads(), 0);
    }
    // Checked once after the loop, so it covers all three refused presses.
    EXPECT_EQ(AllRequests(), 0u);
}

// Two blanks count as a title, unlike one. Each site gets them percent-encoded as %20%20 in its
// own query form.
TEST_F(SearchCommandTest, TwoBlanksAreSearched) {
    ui::SetText(ui::搜索_编辑框, "  ");
    PressSearchButton();
    // Each site is waited on separately, because the searches run away from the pressing thread
    // and may reach the sites in any order.
    ASSERT_TRUE(a.WaitForRequests(1, std::chrono::seconds(20)));
    ASSERT_TRUE(b.WaitForRequests(1, std::chrono::seconds(20)));
    ASSERT_TRUE(c.WaitForRequests(1, std::chrono::seconds(20)));
    EXPECT_EQ(a.Targets()[0], "/search.html?searchkey=%20%20");
    EXPECT_EQ(b.Targets()[0], "/modules/article/search.php?searchtype=keywords&searchkey=%20%20");
    EXPECT_EQ(c.Targets()[0], "/index.php?keyword=%20%20");
}

TEST_F(SearchCommandTest, AcceptedPressResetsResultsBeforeAnySourceAnswers) {
    // Every search page waits at a gate, so nothing a source does can hide the reset.
    const std::string title = "abc";
    // Each site's search target goes to a handler that blocks on the shared gate, so no source can
    // answer before gate.Open().
    for (fake::FakeSite* site : {&a, &b, &c}) {
        const std::string target = site == &a   ? fake::SourceASearchTarget(title)
                                   : site == &b ? fake::SourceBSearchTarget(title)
                                                : fake::SourceCSearchTarget(title);
        site->Handle(target, [this, site](const httplib::Request&, httplib::Response& res) {
            gate.Wait(*site);
            res.set_content("", "text/html");
        });
    }
    ShowEarlierResults();
    Type(title);
    SetCooldownTickMs(60000);  // a slow thread start must not let a second tick pass

    PressSearchButton();

    // Checked at once, on the pressing thread: the reset is part of the press.
    EXPECT_EQ(Captions(), std::vector<Text>(5));
    EXPECT_EQ(Boxes(), StartBoxes());
    EXPECT_EQ(Tip(), kSearching);
    EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
    const int cooldown = State().SearchCooldown.load();
    // The press sets the counter to 8, and the cooldown's first tick comes at once and may already
    // have taken it to 7. The 60-second tick keeps it from reaching 6 while this check runs.
    EXPECT_TRUE(cooldown == 8 || cooldown == 7) << cooldown;
    // All three handlers must be waiting at the gate before it opens, which proves that no source
    // had answered when the reset was checked. Opening the gate then lets the searches finish.
    ASSERT_TRUE(gate.WaitUntilWaiting(3));
    gate.Open();
}

TEST_F(SearchCommandTest, CooldownMessageNamesTheSecondsLeft) {
    for (int left = 1; left <= 8; ++left) {
        SCOPED_TRACE(left);
        ShowEarlierResults();
        Type("abc");
        // The counter is set directly and no cooldown thread runs, so it stays at the chosen
        // value. The message puts that number between kCooldownHead and kCooldownTail; for
        // example, 3 gives kCooldownHead + "3" + kCooldownTail.
        State().SearchCooldown.store(left);
        const int before = srch::CurrentSearch();

        PressSearchButton();

        EXPECT_EQ(Tip(), kCooldownHead + std::to_string(left) + kCooldownTail);
        // A refused press neither restarts the counter nor lowers it.
        EXPECT_EQ(State().SearchCooldown.load(), left);
        EXPECT_EQ(Captions(), (std::vector<Text>{kOne, kTwo, kThree, kTwo, kOne}));
        EXPECT_EQ(srch::CurrentSearch(), before);
    }
    EXPECT_EQ(AllRequests(), 0u);
}

TEST_F(SearchCommandTest, SecondPressRightAfterASearchIsRefused) {
    SetCooldownTickMs(60000);  // the first decrement comes at once, the next not in this test
    Type("abc");
    PressSearchButton();
    const int first = srch::CurrentSearch();

    // The second press may come before or after the immediate first tick, so the refusal names
    // either 8 or 7.
    PressSearchButton();
    const Text tip = Tip();
    EXPECT_TRUE(tip == kCooldownHead + "8" + kCooldownTail || tip == kCooldownHead + "7" + kCooldownTail);

    // Once the first tick has brought the counter to 7, the minute-long tick holds it there, so
    // the third refusal must name exactly 7.
    ASSERT_TRUE(WaitFor([] { return State().SearchCooldown.load() == 7; }));
    PressSearchButton();
    EXPECT_EQ(Tip(), kCooldownHead + "7" + kCooldownTail);
    EXPECT_EQ(srch::CurrentSearch(), first);
}

TEST_F(SearchCommandTest, CooldownCountsDownAndTheNextSearchIsAccepted) {
    // With a 15 ms tick, the eight ticks pass quickly enough for the repeated presses below to
    // reach an accepted one.
    SetCooldownTickMs(15);
    Type("abc");
    PressSearchButton();
    const int first = srch::CurrentSearch();

    std::vector<int> seen;
    // Presses again and again. Each press either starts the next search, which ends the wait, or
    // is refused; in that case the number after kCooldownHead in the tip is recorded.
    ASSERT_TRUE(WaitFor([&] {
        PressSearchButton();
        if (srch::CurrentSearch() != first) return true;
        const Text tip = Tip();
        // rfind from position 0 tests for a prefix, so only cooldown refusals are recorded.
        if (tip.rfind(kCooldownHead, 0) == 0) seen.push_back(std::atoi(tip.c_str() + kCooldownHead.size()));
        return false;
    }));
    // Exactly one more search was started, because the first accepted press ends the loop.
    EXPECT_EQ(srch::CurrentSearch(), first + 1);
    // How many refusals come before the acceptance depends on the machine's pace; their
    // numbers must only count down.
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 1);
        EXPECT_LE(seen[i], 8);
        if (i > 0) {
            EXPECT_LE(seen[i], seen[i - 1]);
        }
    }
}

TEST_F(SearchCommandTest, CooldownReachesZeroAfterEightTicks) {
    SetCooldownTickMs(1);
    State().SearchCooldown.store(8);
    // Called on this thread, it counts 8 down to 0 at a 1 ms tick before the check below runs.
    RunSearchCooldown();
    EXPECT_EQ(State().SearchCooldown.load(), 0);
    // A stray run never takes the counter below zero.
    RunSearchCooldown();
    EXPECT_EQ(State().SearchCooldown.load(), 0);
}

TEST_F(SearchCommandTest, ShutdownEndsTheCooldownAtOnceAndAtZero) {
    SetCooldownTickMs(60000);
    State().SearchCooldown.store(8);
    // Runs on a thread of its own with a 60-second tick, so only the immediate first tick comes
    // before the stop.
    ASSERT_TRUE(rt::StartThread(RunSearchCooldown));
    ASSERT_TRUE(WaitFor([] { return State().SearchCooldown.load() == 7; }));
    // The stop must cut the minute-long wait short. The 20-second limit is far below the seven
    // ticks still due, and the counter must then read 0, not 7.
    rt::RequestStop();
    ASSERT_TRUE(rt::WaitForThreads(20000));
    EXPECT_EQ(State().SearchCooldown.load(), 0);
}

TEST_F(SearchCommandTest, StopRoleEndsTheDownloadDisplayAndSearchesNothing) {
    // The caption kModeStop selects the button's stop role. The download button, picture and label
    // are set up as the download display, which the press must end.
    ui::SetText(ui::搜索_超级按钮, kModeStop);
    ui::SetText(ui::下载_超级按钮, "");
    ui::SetVisible(ui::下载_图片框, true);
    ui::SetVisible(ui::下载_标签, true);
    ShowEarlierResults();
    Type("abc");
    const int before = srch::CurrentSearch();

    PressSearchButton();

    // The press gives the button back its search role and restores the download button's caption
    // kDownload.
    EXPECT_EQ(ui::GetText(ui::搜索_超级按钮), kModeSearch);
    EXPECT_EQ(ui::GetText(ui::下载_超级按钮), kDownload);
    EXPECT_FALSE(ui::IsVisible(ui::下载_图片框));
    EXPECT_FALSE(ui::IsVisible(ui::下载_标签));
    EXPECT_EQ(srch::CurrentSearch(), before);
    EXPECT_EQ(Captions(), (std::vector<Text>{kOne, kTwo, kThree, kTwo, kOne}));
    // No search was made, so no cooldown starts.
    EXPECT_EQ(State().SearchCooldown.load(), 0);
    EXPECT_EQ(rt::RunningThreads(), 0);
}

TEST_F(SearchCommandTest, SaveRoleKeepsSaveCaptionOnlyWhenTheSaveFailed) {
    TempDir dir;
    // The save writes into the run directory, which points at a fresh temporary folder so the
    // result file can be looked for at the end.
    ASSERT_TRUE(rt::SetRunDirectoryForTests(dir.path()));
    struct Case {
        const char* name;
        int slot;  // the downloaded slot; 0 gives no file name, so the save fails
        Text caption;
    };
    const Case cases[] = {{"saved", 1, kModeSearch}, {"failed", 0, kModeSave}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Slot 1 gets a name and an author; the file checked at the end, name-author.txt, is named
        // from these two.
        WriteSlot(1, {"name", "author", "l", "x", ""});
        // The case's slot goes into DownloadPlan[5]; the value 0 there is the case where the save
        // fails.
        State().DownloadPlan[5] = tc.slot;
        {
            // PartTexts is written while holding partsLock, the lock the shared state keeps for
            // it.
            std::lock_guard lock(State().partsLock);
            State().PartTexts[1] = "text";
        }
        // The caption kModeSave selects the button's save role.
        ui::SetText(ui::搜索_超级按钮, kModeSave);
        Type("abc");

        PressSearchButton();
        // The file is written on a thread of its own; the caption follows its end.
        ASSERT_TRUE(WaitFor([] { return !State().SaveRunning.load(); }));

        EXPECT_EQ(ui::GetText(ui::搜索_超级按钮), tc.caption);
        EXPECT_EQ(State().SearchCooldown.load(), 0) << "a save is no search";
    }
    // Only the saved case could have written this file; the failed case has no file name to write.
    EXPECT_TRUE(dir.Has("name-author.txt"));
    EXPECT_EQ(AllRequests(), 0u);
}

TEST_F(SearchCommandTest, WholeSearchFillsTheFiveButtons) {
    // Two novels by the same author. The second name is the first plus a suffix, so both match the
    // typed title. Keys k1 and k2 address them on the sites.
    static const std::vector<fake::ShelvedNovel> shelf = [] {
        auto make = [](std::string name, std::string author, int chapters) {
            fake::Novel n;
            n.name = std::move(name);
            n.author = std::move(author);
            n.intro = U8(u8"简介<br/>第二行");
            // Chapters are titled c1 to cN, each with one paragraph, so the latest chapters are c5
            // and c4.
            for (int i = 1; i <= chapters; ++i) n.chapters.push_back({"c" + std::to_string(i), {"p"}});
            n.latest = n.chapters.back().title;
            return n;
        };
        return std::vector<fake::ShelvedNovel>{{make(U8(u8"星河旅人"), U8(u8"林"), 5), "k1"},
                                               {make(U8(u8"星河旅人前传"), U8(u8"林"), 4), "k2"}};
    }();
    fake::InstallShelf(a, b, c, shelf);
    // A 1 ms tick lets the cooldown finish among the threads WaitForThreads waits for, so the
    // counter can be checked at 0.
    SetCooldownTickMs(1);
    Type(U8(u8"星河旅人"));

    PressSearchButton();
    ASSERT_TRUE(rt::WaitForThreads(20000));

    // Source B leads straight to the book; sources A and C list both.
    EXPECT_EQ(Captions(), (std::vector<Text>{kOne, "", kThree, kTwo, kOne}));
    const Text tip = Tip();
    // The three sources finish in no set order, so the tip may hold any one of their success
    // messages.
    EXPECT_TRUE(tip == kSuccessA || tip == kSuccessB || tip == kSuccessC);
    EXPECT_EQ(ReadSlot(1).link, b.Url("/k1/"));
    EXPECT_EQ(ReadSlot(3).link, c.Url("/files/k1.txt"));
    EXPECT_EQ(ReadSlot(4).name, ToGbk(U8(u8"星河旅人前传")));
    // Source A stores a book's chapter count as the link of slot 5, here 5 for the first novel.
    EXPECT_EQ(ReadSlot(5).link, "5");
    EXPECT_EQ(State().SearchCooldown.load(), 0);

    // Copies slot 4 into the boxes. The <br/> in the intro comes out as CRLF, and the latest
    // chapter is c4.
    ShowResult(4);
    EXPECT_EQ(Boxes(), (std::vector<Text>{ToGbk(U8(u8"星河旅人前传")), ToGbk(U8(u8"林")), "c4",
                                          ToGbk(U8(u8"简介\r\n第二行"))}));
    EXPECT_EQ(State().SelectedSlot, 4);
}

}  // namespace
}  // namespace srchtest
