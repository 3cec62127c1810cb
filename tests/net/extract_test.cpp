// Cutting fields between markers and cleaning them with replacement pairs.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "net/extract.h"

namespace {

using V = std::vector<std::string>;

// A GBK full-width blank. It is trimmed and removed like an ordinary blank in the cases below.
const std::string kFw = "\xA1\xA1";  // full-width blank

// The search starts at startPos, counted from 1, and values below 1 act as 1. It returns the text
// after the first start marker found there, up to the next end marker, or empty if either marker
// is missing. A "#引号" in a marker matches a double quote in the text. In the second-byte case, C4
// takes '<' as its second byte, so only the second "<a>" matches.
TEST(TextBetween, Cases) {
    struct Case {
        const char* name;
        std::string text, start, end;
        int startPos;
        bool ignoreCase;
        std::string expected;
    } cases[] = {
        {"plain", "<b>name</b>", "<b>", "</b>", 0, false, "name"},
        {"first start marker counts", "<b>1</b><b>2</b>", "<b>", "</b>", 0, false, "1"},
        {"no start marker", "name</b>", "<b>", "</b>", 0, false, ""},
        {"no end marker after the start", "</b><b>name", "<b>", "</b>", 0, false, ""},
        {"start marker at the very end", "x<b>", "<b>", "</b>", 0, false, ""},
        {"markers side by side", "<b></b>", "<b>", "</b>", 0, false, ""},
        {"nothing is trimmed", "<b> a </b>", "<b>", "</b>", 0, false, " a "},
        {"exact case by default", "<B>name</B>", "<b>", "</b>", 0, false, ""},
        {"ignoring case", "<B>name</B>", "<b>", "</b>", 0, true, "name"},
        {"from a later position", "<b>1</b><b>2</b>", "<b>", "</b>", 2, false, "2"},
        {"start position below 1", "<b>1</b>", "<b>", "</b>", -3, false, "1"},
        {"quote placeholder", "<p id=\"txt\">text</p>", Gbk(u8"id=#引号txt#引号>"), "</p>",
         0, false, "text"},
        {"quote placeholder in the end marker", "a=\"v\" b", "a=\"", Gbk(u8"#引号"), 0,
         false, "v"},
        {"marker hidden in a second byte", "\xC4<a>X</a><a>Y</a>", "<a>", "</a>", 0, false,
         "Y"},
        {"Chinese markers", Gbk(u8"作者：天蚕土豆。"), Gbk(u8"作者："), Gbk(u8"。"), 0, false,
         Gbk(u8"天蚕土豆")},
    };
    // CutBetween takes neither a position nor a case flag, so it is compared only on rows where
    // those are left at their defaults.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.startPos, c.ignoreCase), c.expected);
        // Cut out of a text given up, the piece is the same.
        if (c.startPos <= 1 && !c.ignoreCase) EXPECT_EQ(CutBetween(c.text, c.start, c.end), c.expected);
    }
}

// Unlike TextBetween, case is ignored by default here. Pieces are trimmed of ordinary and
// full-width blanks, blank pieces are dropped, and the return value counts the kept pieces. With
// "|" as both markers, each end marker also starts the next piece. In the maxLength 3 row, "abc"
// is dropped while "ab" and "a" stay. In the maxCount row, the skipped blank piece does not use up
// the bound. An empty marker yields nothing.
TEST(AllBetween, Cases) {
    struct Case {
        const char* name;
        std::string text, start, end;
        AllBetweenOptions options;
        V expected;
    } cases[] = {
        {"blank piece is skipped, others trimmed", "<li> a </li><li>  </li><li>" + kFw + "b</li>",
         "<li>", "</li>", {}, V{"a", "b"}},
        {"end marker is the next start marker", "|a|b|c|", "|", "|", {}, V{"a", "b", "c"}},
        {"no markers", "plain text", "<li>", "</li>", {}, V{}},
        {"no end marker", "<li>a", "<li>", "</li>", {}, V{}},
        {"case ignored by default", "<LI>a</li><li>b</LI>", "<li>", "</li>", {}, V{"a", "b"}},
        {"case sensitive", "<LI>a</LI><li>b</li>", "<li>", "</li>", {.caseSensitive = true},
         V{"b"}},
        {"case sensitive end marker", "<li>a</LI><li>b</li>", "<li>", "</li>",
         {.caseSensitive = true}, V{"a</LI><li>b"}},
        {"markers included", "<i>a</i><i>b</i>", "<i>", "</i>",
         {.includeStart = true, .includeEnd = true}, V{"<i>a</i>", "<i>b</i>"}},
        {"only the start marker", "<i>a</i>", "<i>", "</i>", {.includeStart = true},
         V{"<i>a"}},
        {"length limit keeps shorter pieces", "<i>ab</i><i>abc</i><i>a</i>", "<i>", "</i>",
         {.maxLength = 3}, V{"ab", "a"}},
        {"prefix and suffix around trimmed pieces", "<i> a </i><i>b</i>", "<i>", "</i>",
         {.prefix = "[", .suffix = "]"}, V{"[a]", "[b]"}},
        {"prefix makes a blank piece count", "<i> </i>", "<i>", "</i>", {.prefix = "x"},
         V{"x"}},
        {"start position", "<i>a</i><i>b</i>", "<i>", "</i>", {.startPos = 2}, V{"b"}},
        {"count bound stops the walk", "<i>a</i><i> </i><i>b</i><i>c</i>", "<i>", "</i>",
         {.maxCount = 2}, V{"a", "b"}},
        {"count bound above the count", "<i>a</i><i>b</i>", "<i>", "</i>", {.maxCount = 3},
         V{"a", "b"}},
        {"marker hidden in a second byte", "\xC4<i>x</i><i>y</i>", "<i>", "</i>", {}, V{"y"}},
        {"links of a chapter list",
         "<dd><a href=\"/1.html\">A</a></dd>\n<dd><a href=\"/2.html\">B</a></dd>",
         "<dd><a href=\"", "</a></dd>", {}, V{"/1.html\">A", "/2.html\">B"}},
        {"empty start marker", "abc", "", "c", {}, V{}},
        {"empty end marker", "abc", "a", "", {}, V{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale entry checks that results holds only this call's pieces afterwards.
        std::vector<Text> results{"left over"};
        EXPECT_EQ(AllBetween(c.text, c.start, c.end, results, c.options),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(results, c.expected);
    }
}

TEST(AllBetween, LetsTheWindowBreatheBetweenPieces) {
    int calls = 0;
    // The hook stands in for the program's event processing, so the test can count how often the
    // walk yields.
    rt::SetProcessEventsHook([&] { ++calls; });
    std::vector<Text> results;
    // Three marker pairs (one blank) and a final start marker without an end: three rounds.
    const std::string text = "<i>a</i><i> </i><i>b</i><i>";
    AllBetween(text, "<i>", "</i>", results);
    EXPECT_EQ(calls, 9);
    calls = 0;
    AllBetween(text, "<i>", "</i>", results, {.maxLength = 10});
    EXPECT_EQ(calls, 11);  // one more after each kept piece
    // The lambda holds a reference to the local calls, so the hook is removed before that variable
    // goes out of scope.
    rt::SetProcessEventsHook(nullptr);
}

// Pairs run in order, each over the previous pair's output. The count limits each pair, and -1
// means every match. Text before the 1-based startPos is left alone: in "-a-b" with startPos 3,
// "-a" stays. Case is ignored unless asked for, an empty find is skipped, and a byte after a high
// byte is never matched. In the chapter row, kFw and the blank are removed before br2 becomes
// para, so para's own full-width blanks and its absence of blanks survive. "<BR/><Br/>" matches
// br2 regardless of case, and the lone trailing "<br/>" stays.
TEST(ReplaceMany, Cases) {
    const std::string br2 = "<br/><br/>", para = kFw + kFw + "\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<ReplacePair> pairs;
        int count, startPos;
        bool caseSensitive;
        std::string expected;
    } cases[] = {
        {"one pair, every place, any case", "a&NBSP;b&nbsp;c&Nbsp;", {{"&nbsp;", ""}}, -1, 1,
         false, "abc"},
        {"case sensitive", "a&NBSP;b&nbsp;", {{"&nbsp;", ""}}, -1, 1, true, "a&NBSP;b"},
        {"count per pair", "a-b-c+d+e", {{"-", "="}, {"+", "="}}, 1, 1, false, "a=b-c=d+e"},
        {"start position protects the head", "-a-b", {{"-", ""}}, -1, 3, false, "-ab"},
        {"start position 0 is 1", "-a-b", {{"-", ""}}, -1, 0, false, "ab"},
        {"empty find changes nothing", "abc", {{"", "x"}, {"b", "B"}}, -1, 1, false, "aBc"},
        {"later pairs see earlier output", "a.b", {{".", " "}, {" ", "_"}}, -1, 1, false,
         "a_b"},
        {"earlier pairs do not see later output", "a b", {{" ", ""}, {"a", " "}}, -1, 1, false,
         " b"},
        {"second bytes are safe", "\xC4\x62" "b", {{"b", ""}}, -1, 1, false, "\xC4\x62"},
        {"chapter cleaning",
         kFw + "Hello World" + br2 + "&nbsp;x&NBSP;</DIV><BR/><Br/>end <br/>" + kFw + "</div>",
         {{"</div>", ""}, {" ", ""}, {kFw, ""}, {br2, para}, {"&nbsp;", ""}}, -1, 1, false,
         "HelloWorld" + para + "x" + para + "end<br/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Text out;
        // Each pair count needs its own branch because the pairs are written into a braced list
        // one by one. A row with three or four pairs would reach the default branch and fail.
        switch (c.pairs.size()) {
            case 1:
                out = ReplaceMany(c.text, {c.pairs[0]}, c.count, c.startPos, c.caseSensitive);
                break;
            case 2:
                out = ReplaceMany(c.text, {c.pairs[0], c.pairs[1]}, c.count, c.startPos,
                                  c.caseSensitive);
                break;
            case 5:
                out = ReplaceMany(c.text, {c.pairs[0], c.pairs[1], c.pairs[2], c.pairs[3],
                                           c.pairs[4]},
                                  c.count, c.startPos, c.caseSensitive);
                break;
            default:
                FAIL() << "unexpected pair count";
        }
        EXPECT_EQ(out, c.expected);
    }
}

// Texts larger than the buffers a thread keeps: the result leaves in a buffer of its own, and
// the next call on the same thread starts from fresh ones.
TEST(ReplaceMany, LargeTextsOneAfterAnother) {
    // 5 × 2^20 = 5,242,880 repeats of four bytes is about 20 MB of input, and each expected result
    // is three bytes per repeat.
    constexpr int kRepeats = 5 << 20;  // 20 MB
    std::string text, twoPairs, onePair;
    for (int i = 0; i < kRepeats; ++i) {
        text += "a-b+";
        twoPairs += "ab=";
        onePair += "ab+";
    }
    // Running the same calls a second time checks that a call after a huge one gives the same
    // results. The short call at the end of each round does the same for a small text.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(ReplaceMany(text, {{"-", ""}, {"+", "="}}) == twoPairs);
        // The second pair finds nothing, so only the removal of "-" shows.
        EXPECT_TRUE(ReplaceMany(text, {{"-", ""}, {"x", "y"}}) == onePair);
        EXPECT_TRUE(ReplaceMany(text, {{"x", "y"}}) == text);
        EXPECT_TRUE(ReplaceMany("a-b", {{"-", ""}}) == "ab");
    }
}

}  // namespace

namespace {

// A single blank stays only between two Latin letters or digits. Other blanks are removed, the
// ends are trimmed, and tabs and line breaks stay. A high byte takes the next byte with it. In the
// 11 × B0 row, five pairs are B0 B0 and the eleventh B0 takes the blank as its second byte, so
// that blank stays.
TEST(RemoveBlanks, KeepsOneBlankBetweenLatinWordsOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"latin words", "Hello brave world", "Hello brave world"},
        {"runs become one", "Hello  brave   world", "Hello brave world"},
        {"digits count", "Level 9 and 10 20", "Level 9 and 10 20"},
        {"ends trimmed", "  Hello  ", "Hello"},
        {"after punctuation", "Hello, world . Yes", "Hello,world.Yes"},
        {"chinese", Gbk(u8"　 他 说 ： 好 。"), Gbk(u8"　他说：好。")},
        {"chinese beside latin", Gbk(u8"他 说 OK 了"), Gbk(u8"他说OK了")},
        // 0x81 0x61 is one character whose second byte reads as "a": no letter for the rule.
        {"second byte like a letter", "\x81\x61 b", "\x81\x61" "b"},
        {"before a lead byte", "A \x81\x61", "A\x81\x61"},
        {"a lone high byte at the end", "a \xB0", "a\xB0"},
        // As everywhere in the program, a high byte takes the next byte with it.
        {"a blank after a high byte is its second byte", "a\xB0 b  c", "a\xB0 b c"},
        {"tabs and line breaks stay", "a\tb\r\nc d", "a\tb\r\nc d"},
        // Runs longer than a machine word before a blank.
        {"long latin words", "Internationalization  and   localization",
         "Internationalization and localization"},
        {"a long chinese run before latin", Gbk(u8"他说他说他说他说他 OK 了"),
         Gbk(u8"他说他说他说他说他OK了")},
        {"a long run whose last character takes the blank", std::string(11, '\xB0') + " b  c",
         std::string(11, '\xB0') + " b c"},
        {"only blanks", "   ", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoveBlanks(c.text), c.expected) << c.name;
}

// Text without Latin letters or digits, Chinese above all, loses every blank exactly as the
// plain blank pair removes them, whatever the mix of characters, broken ones included.
TEST(RemoveBlanks, TextWithoutLatinWordsAsBefore) {
    // Whole characters only, so that no second byte can come to stand alone as a letter.
    const std::string pieces[] = {" ", "  ", "\xA1\xA1", "\xD6\xD0", "\x81\x61", "\xB0 ", ",", "\r\n", "<p>"};
    // The fixed seed produces the same 2000 texts on every run, so a failure repeats.
    std::mt19937 rng(7);
    // Each text is 0 to 40 pieces drawn from the nine above, so the empty text is among them.
    std::uniform_int_distribution<int> pick(0, sizeof pieces / sizeof pieces[0] - 1), len(0, 40);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int n = len(rng); n > 0; --n) text += pieces[pick(rng)];
        // The only letters are the p in "<p>", which always sits between '<' and '>', and the 'a'
        // second byte of 81 61, which counts as no letter. So no blank stands between two letters,
        // and every blank goes, except the one B0 takes as its second byte, which both functions
        // keep.
        ASSERT_EQ(RemoveBlanks(text), ReplaceMany(text, {{" ", ""}})) << testing::PrintToString(text);
    }
}

}  // namespace
