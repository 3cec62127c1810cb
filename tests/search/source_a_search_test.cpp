// Source A: keys from the search page, book pages into slots 5 and 4, captions and messages.

#include "search_fixture.h"

namespace srchtest {
namespace {

// Serves fake novels on source A's fake site and runs SourceASearch directly, without the button.
// Each case checks the keys stored in State().SourceAKeys, slots 5 and 4, the five captions and
// the tip. The first result goes to slot 5 with caption kOne on button 5, and the second to slot 4
// with kTwo on button 4. Success depends on slot 5: with no first result the search fails and no
// caption is set, and a missing title in the first book stops the search before key 2 is fetched.
// An unreachable or keyless search page clears the stored key and leaves the slots as they were.
fake::Novel MakeNovel(std::string name, std::string author, std::string intro, int chapters) {
    fake::Novel n;
    n.name = std::move(name);
    n.author = std::move(author);
    n.intro = std::move(intro);
    for (int i = 1; i <= chapters; ++i) n.chapters.push_back({"第" + std::to_string(i) + "章", {}});
    n.latest = n.chapters.empty() ? "" : n.chapters.back().title;
    return n;
}

// A PageOptions with its first flag set. The first case shows that slots 5 and 4 are still filled
// from pages built with it.
const fake::PageOptions kTraps{true};

class SourceASearchTest : public SearchTest {
protected:
    // Two books whose fields carry characters with ASCII second bytes (羅 5F, 說 66, 與 63).
    fake::Novel first = MakeNovel(U8(u8"羅盤星河"), U8(u8"林說"), U8(u8"少年醒來。<br/>他說 go on。"), 9);
    // The second book has no intro and an ASCII author, which must come through unchanged.
    fake::Novel second = MakeNovel(U8(u8"與君書"), "Mira Vale", "", 4);
    const std::string title = U8(u8"星河");
    // No book here gives a link of 77, so an unchanged slot can be told apart from a rewritten
    // one.
    const Slot earlier{"old name", "old author", "old latest", "77", "old intro"};
};

TEST_F(SourceASearchTest, BothBooksFillSlotsFiveAndFourThroughTheTraps) {
    a.Page(fake::SourceASearchTarget(title), fake::SourceASearchPage({{&first, "k1"}, {&second, "k_2"}}, kTraps));
    a.Page("/k1", fake::SourceABookPage(first, "k1", kTraps));
    a.Page("/k_2", fake::SourceABookPage(second, "k_2", kTraps));
    Type(title);

    SourceASearch();

    // The search page comes first, with the title percent-encoded, then the book pages by key, key
    // 1 before key 2.
    EXPECT_EQ(a.Targets(), (std::vector<std::string>{"/search.html?searchkey=%E6%98%9F%E6%B2%B3", "/k1", "/k_2"}));
    EXPECT_EQ(State().SourceAKeys[1], "k1");
    EXPECT_EQ(State().SourceAKeys[2], "k_2");
    // Slot 5's link field holds the chapter count, 9.
    EXPECT_EQ(ReadSlot(5), (Slot{ToGbk(first.name), ToGbk(first.author), ToGbk(U8(u8"第9章")), "9",
                                 ToGbk(U8(u8"少年醒來。\r\n他說go on。"))}));
    EXPECT_EQ(ReadSlot(4), (Slot{ToGbk(second.name), "Mira Vale", ToGbk(U8(u8"第4章")), "4", ""}));
    // Captions appear only on buttons 4 and 5, the two source A fills.
    EXPECT_EQ(Captions(), (std::vector<Text>{"", "", "", kTwo, kOne}));
    EXPECT_EQ(Tip(), kSuccessA);
    EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
}

TEST_F(SourceASearchTest, OnlyKeyOneLeavesAnEarlierSlotFourWithoutCaption) {
    WriteSlot(4, earlier);
    a.Page(fake::SourceASearchTarget(title), fake::SourceASearchPage({{&first, "k1"}}));
    a.Page("/k1", fake::SourceABookPage(first, "k1"));
    Type(title);

    SourceASearch();

    // Only the search page and key 1's page were fetched.
    EXPECT_EQ(a.Targets().size(), 2u);
    EXPECT_EQ(State().SourceAKeys[2], "");
    EXPECT_EQ(ReadSlot(5).name, ToGbk(first.name));
    // Slot 4 is complete, but from an earlier search: it is no result of this one.
    EXPECT_EQ(ReadSlot(4), earlier);
    EXPECT_EQ(Captions(), (std::vector<Text>{"", "", "", "", kOne}));
    EXPECT_EQ(Tip(), kSuccessA);
}

TEST_F(SourceASearchTest, OnlyKeyTwoFillsSlotFourButFailsOnSlotFive) {
    WriteSlot(5, earlier);
    // A page written by hand, with a link for key k2 only, so key 1 comes out empty.
    a.Page(fake::SourceASearchTarget(title),
           "<p><a href=\"/searchid.php?id=k2&type=m\">" + second.name + "</a></p>");
    a.Page("/k2", fake::SourceABookPage(second, "k2"));
    Type(title);

    SourceASearch();

    EXPECT_EQ(State().SourceAKeys[1], "");
    EXPECT_EQ(State().SourceAKeys[2], "k2");
    EXPECT_EQ(ReadSlot(4).name, ToGbk(second.name));
    // Slot 4 is filled, but slot 5 gets no result, so the search counts as failed and no button
    // gets a caption.
    EXPECT_EQ(ReadSlot(5), earlier);
    EXPECT_EQ(Captions(), std::vector<Text>(5));
    EXPECT_EQ(Tip(), kFailed);
}

TEST_F(SourceASearchTest, FirstBookWithoutTitleEndsBeforeTheSecondIsFetched) {
    std::string page = fake::SourceABookPage(first, "k1");
    // Replaces the five bytes of class with klass, so the title marker no longer matches.
    page.replace(page.find("class=\"title\">"), 5, "klass");
    a.Page(fake::SourceASearchTarget(title), fake::SourceASearchPage({{&first, "k1"}, {&second, "k2"}}));
    a.Page("/k1", page);
    a.Page("/k2", fake::SourceABookPage(second, "k2"));
    Type(title);

    SourceASearch();

    EXPECT_EQ(a.Targets().size(), 2u) << "key 2 must not be fetched";
    EXPECT_EQ(ReadSlot(5).name, "");
    // Slot 5 was written all the same: the name is empty, but the link holds the chapter count 9.
    EXPECT_EQ(ReadSlot(5).link, "9");
    EXPECT_EQ(Captions(), std::vector<Text>(5));
    EXPECT_EQ(Tip(), kFailed);
}

TEST_F(SourceASearchTest, IncompleteSecondBookOnlyLosesButtonFour) {
    std::string page = fake::SourceABookPage(second, "k2");
    // Changes the marker in front of the second book's chapter link, so its latest chapter cannot
    // be read.
    page.replace(page.find("_blank\"><span>"), 6, "_frame");
    a.Page(fake::SourceASearchTarget(title), fake::SourceASearchPage({{&first, "k1"}, {&second, "k2"}}));
    a.Page("/k1", fake::SourceABookPage(first, "k1"));
    a.Page("/k2", page);
    Type(title);

    SourceASearch();

    EXPECT_EQ(ReadSlot(4).latest, "");
    // Only button 4 loses its caption; slot 5 still succeeds, and so does the search.
    EXPECT_EQ(Captions(), (std::vector<Text>{"", "", "", "", kOne}));
    EXPECT_EQ(Tip(), kSuccessA);
}

TEST_F(SourceASearchTest, UnreachableOrKeylessSearchPageTouchesNoSlot) {
    struct Case {
        const char* name;
        bool serve;  // false: the site answers 404 with an empty body
        std::string page;
    };
    const Case cases[] = {
        {"no page", false, ""},
        {"no keys", true, fake::SourceASearchPage({})},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Fresh state and controls for each case, so the second case sees no key or caption from
        // the first.
        CreateState();
        ui::ResetControls();
        WriteSlot(5, earlier);
        {
            // SourceAKeys is written while holding resultsLock.
            std::lock_guard lock(State().resultsLock);
            State().SourceAKeys[1] = "stale";
        }
        if (tc.serve) a.Page(fake::SourceASearchTarget(title), tc.page);
        Type(title);

        SourceASearch();

        // The stale key is cleared even though no page gave a new one.
        EXPECT_EQ(State().SourceAKeys[1], "");
        EXPECT_EQ(ReadSlot(5), earlier);
        EXPECT_EQ(Captions(), std::vector<Text>(5));
        EXPECT_EQ(Tip(), kFailed);
    }
}

}  // namespace
}  // namespace srchtest
