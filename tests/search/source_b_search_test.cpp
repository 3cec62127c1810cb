// Source B: a book-page answer or a list answer, slots 1 and 2, captions and messages.

#include "search_fixture.h"

namespace srchtest {
namespace {

// Serves fake novels on source B's fake site and runs SourceBSearch directly, checking slots 1 and
// 2, the captions and the tip. The site answers the search with either a book page or a list page.
// A book page fills only slot 1. From a list page, the first two books are fetched in page order
// into slots 1 and 2, with captions kOne and kTwo on buttons 1 and 2. Slot 1 alone decides
// success, and both slots are written whatever the outcome. A page that is neither a book page nor
// a list leaves the slots as they were.
fake::Novel MakeNovel(std::string name, std::string author, std::string intro, int chapters) {
    fake::Novel n;
    n.name = std::move(name);
    n.author = std::move(author);
    n.intro = std::move(intro);
    for (int i = 1; i <= chapters; ++i) n.chapters.push_back({"第" + std::to_string(i) + "章 議", {}});
    n.latest = n.chapters.empty() ? "" : n.chapters.back().title;
    return n;
}

const fake::PageOptions kTraps{true};

class SourceBSearchTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        // Five books numbered 1 to 5 with 10 to 14 chapters, sharing an author and an intro that
        // holds a <br/>.
        for (int i = 0; i < 5; ++i) {
            books.push_back(MakeNovel(U8(u8"裝訂本") + std::to_string(i + 1), U8(u8"紅葉"),
                                      U8(u8"第一行 text<br/>第二行"), 10 + i));
        }
    }

    // What a complete fetch of book i should leave in its slot. The fields are in GBK, the link is
    // the table-of-contents URL, and the intro has its blank removed and its <br/> turned into
    // CRLF.
    Slot Expected(int i) const {
        return {ToGbk(books[i].name), ToGbk(books[i].author), ToGbk(books[i].latest), Toc(i),
                ToGbk(U8(u8"第一行text\r\n第二行"))};
    }
    // An absolute link on the fake site's base; index 0 gives the base followed by /toc1/.
    std::string Toc(int i) const { return b.Base() + "/toc" + std::to_string(i + 1) + "/"; }
    // Index 0 gives /book/1.html.
    std::string Path(int i) const { return "/book/" + std::to_string(i + 1) + ".html"; }
    void ServeBook(int i, const fake::PageOptions& options = {}) {
        b.Page(Path(i), fake::SourceBBookPage(books[i], Toc(i), options), "text/html; charset=gbk");
    }
    std::vector<fake::Listed> Listed(int count) const {
        std::vector<fake::Listed> l;
        for (int i = 0; i < count; ++i) l.push_back({&books[i], Path(i)});
        return l;
    }

    std::vector<fake::Novel> books;
    const std::string title = U8(u8"裝訂");
    const Slot earlier{"old name", "old author", "old latest", "http://old/", "old intro"};
};

TEST_F(SourceBSearchTest, BookPageAnswerFillsOnlySlotOneEvenWithAListBlock) {
    // Slot 2 is filled beforehand, to show that a book-page answer leaves it alone.
    WriteSlot(2, earlier);
    // The book page holds a cover block too; "info_top()" makes it a book page all the same.
    b.Page(fake::SourceBSearchTarget(title), fake::SourceBBookPage(books[0], Toc(0), kTraps));
    Type(title);

    SourceBSearch();

    // Only the search itself is requested; a book-page answer needs no further fetch.
    EXPECT_EQ(b.Targets(), (std::vector<std::string>{
                               "/modules/article/search.php?searchtype=keywords&searchkey=%D1%62%D3%86"}));
    EXPECT_EQ(ReadSlot(1), Expected(0));
    EXPECT_EQ(ReadSlot(2), earlier);
    EXPECT_EQ(Captions(), (std::vector<Text>{kOne, "", "", "", ""}));
    EXPECT_EQ(Tip(), kSuccessB);
    EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
}

TEST_F(SourceBSearchTest, ListOfFiveFetchesTheFirstTwoInPageOrder) {
    // The list page carries "info_top()" right after a character whose second byte is "i".
    b.Page(fake::SourceBSearchTarget(title), fake::SourceBListPage(Listed(5), kTraps));
    for (int i = 0; i < 5; ++i) ServeBook(i, kTraps);
    Type(title);

    SourceBSearch();

    // Three requests: the list, then books 1 and 2. Books 3 to 5 are never fetched.
    ASSERT_EQ(b.Targets().size(), 3u);
    EXPECT_EQ(b.Targets()[1], Path(0));
    EXPECT_EQ(b.Targets()[2], Path(1));
    EXPECT_EQ(ReadSlot(1), Expected(0));
    EXPECT_EQ(ReadSlot(2), Expected(1));
    EXPECT_EQ(Captions(), (std::vector<Text>{kOne, kTwo, "", "", ""}));
    EXPECT_EQ(Tip(), kSuccessB);
}

// A list of a single book is a result like the first book of a longer list; a list block
// without any book is no result.
TEST_F(SourceBSearchTest, ListOfOneFillsSlotOne) {
    struct Case {
        const char* name;
        int listed;
        bool complete;
        std::vector<Text> captions;
        Text tip;
    };
    const Case cases[] = {
        {"one book", 1, true, {kOne, "", "", "", ""}, kSuccessB},
        {"one incomplete book", 1, false, std::vector<Text>(5), kFailed},
        {"a list block without books", 0, true, std::vector<Text>(5), kFailed},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Fresh state, controls and request log for each case, because each case counts the
        // requests it caused.
        CreateState();
        ui::ResetControls();
        b.ClearRequests();
        WriteSlot(1, earlier);
        WriteSlot(2, earlier);
        // The tip starts at kSearching, so the tip read at the end is the one this search set.
        ui::SetText(ui::提示_标签, kSearching);
        std::string list = fake::SourceBListPage(Listed(1));
        // Without its path the only entry is no book; the block itself stays.
        if (tc.listed == 0) list.replace(list.find("</a><a href="), 12, "</a><b href=");
        b.Page(fake::SourceBSearchTarget(title), list, "text/html; charset=gbk");
        std::string book = fake::SourceBBookPage(books[0], Toc(0));
        // Replaces the six bytes of <span> with <SPAN>, breaking the table-of-contents marker, so
        // the book comes out incomplete.
        if (!tc.complete) book.replace(book.find("<span><a href"), 6, "<SPAN>");
        b.Page(Path(0), book, "text/html; charset=gbk");
        Type(title);

        SourceBSearch();

        // One request for the search, plus one for each listed book.
        EXPECT_EQ(b.Targets().size(), 1u + tc.listed);
        // The incomplete case does not check slot 1, only the captions and the tip.
        if (tc.listed == 1 && tc.complete) {
            EXPECT_EQ(ReadSlot(1), Expected(0));
        }
        if (tc.listed == 0) {
            EXPECT_EQ(ReadSlot(1), earlier);
        }
        EXPECT_EQ(ReadSlot(2), earlier);
        EXPECT_EQ(Captions(), tc.captions);
        EXPECT_EQ(Tip(), tc.tip);
    }
}

TEST_F(SourceBSearchTest, SlotOneDecidesTheOutcome) {
    struct Case {
        const char* name;
        int broken;  // index of the book whose page lacks its table-of-contents link
        std::vector<Text> captions;
        Text tip;
    };
    const Case cases[] = {
        {"first incomplete", 0, std::vector<Text>(5), kFailed},
        {"second incomplete", 1, {kOne, "", "", "", ""}, kSuccessB},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        CreateState();
        ui::ResetControls();
        b.Page(fake::SourceBSearchTarget(title), fake::SourceBListPage(Listed(2)));
        ServeBook(0);
        ServeBook(1);
        std::string broken = fake::SourceBBookPage(books[tc.broken], Toc(tc.broken));
        // The same six-byte change leaves the chosen book without its table-of-contents link.
        broken.replace(broken.find("<span><a href"), 6, "<SPAN>");
        b.Page(Path(tc.broken), broken, "text/html; charset=gbk");
        Type(title);

        SourceBSearch();

        // The broken book's slot ends up with an empty link.
        EXPECT_EQ(ReadSlot(tc.broken + 1).link, "");
        // Both slots are written whatever the outcome.
        EXPECT_EQ(ReadSlot(2 - tc.broken), Expected(1 - tc.broken));
        EXPECT_EQ(Captions(), tc.captions);
        EXPECT_EQ(Tip(), tc.tip);
    }
}

TEST_F(SourceBSearchTest, NeitherListNorBookPageFails) {
    struct Case {
        const char* name;
        bool serve;
        std::string page;
    };
    const Case cases[] = {
        {"no page", false, ""},
        {"no results", true, fake::SourceBListPage({})},
        {"list block is a bare </div>", true,
         "<div class=\"cover\r\n</div>\r\n<div class=\"footer\">x</div>"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        CreateState();
        ui::ResetControls();
        WriteSlot(1, earlier);
        if (tc.serve) b.Page(fake::SourceBSearchTarget(title), tc.page, "text/html; charset=gbk");
        Type(title);

        SourceBSearch();

        // None of the three answers touches slot 1.
        EXPECT_EQ(ReadSlot(1), earlier);
        EXPECT_EQ(Captions(), std::vector<Text>(5));
        EXPECT_EQ(Tip(), kFailed);
    }
}

}  // namespace
}  // namespace srchtest
