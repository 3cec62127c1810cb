// Converting pages between UTF-8 and GBK, and percent-encoding titles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/charset.h"

namespace {

// Returns the bytes of a u8 literal as a plain string, since in C++20 a u8 literal is an array of
// char8_t, which std::string cannot be built from directly.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The conversion written over its own text; it must give what Utf8ToAnsi gives.
std::string InPlace(std::string text) {
    // The argument was copied in, so the caller's text is untouched and the converted copy is what
    // comes back.
    Utf8ToAnsiInPlace(text);
    return text;
}

// Every case is checked through both the copying and the in-place conversion. For example, 中 is E4
// B8 AD in UTF-8 and becomes D6 D0, and the emoji, which has no code here, becomes a single "?".
// In the GBK page case, D6 and D0 both read as UTF-8 lead bytes with no valid continuation, and
// each gives its own "?".
TEST(Charset, Utf8ToAnsi) {
    struct Case {
        const char* name;
        std::string utf8, gbk;
    } cases[] = {
        {"ASCII passes", "<p>abc</p>", "<p>abc</p>"},
        {"中", U8(u8"中"), "\xD6\xD0"},
        {"full-width blank", U8(u8"\u3000"), "\xA1\xA1"},
        {"euro sign", U8(u8"€"), "\x80"},
        {"emoji", U8(u8"第1章😀"), Gbk(u8"第1章") + "?"},
        {"stops at a zero byte", std::string("a\0\xE4\xB8\xAD", 5), "a"},
        {"a GBK page is garbled, its ASCII kept", "ab \xD6\xD0 cd", "ab ?? cd"},
        {"invalid byte", "a\xFF", "a?"},
        {"empty", "", ""},
    };
    // SCOPED_TRACE adds the case name to any failure inside the loop, so a failure shows which row
    // broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.gbk);
        EXPECT_EQ(InPlace(c.utf8), c.gbk);
    }
}

TEST(Charset, AnsiToUtf8) {
    EXPECT_EQ(AnsiToUtf8("\xD6\xD0"), "\xE4\xB8\xAD");
    EXPECT_EQ(AnsiToUtf8("abc"), "abc");
    EXPECT_EQ(AnsiToUtf8("\x80"), U8(u8"€"));
    // As in the other direction, the conversion ends at the first zero byte, so D6 D0 after it is
    // dropped.
    EXPECT_EQ(AnsiToUtf8(std::string("a\0\xD6\xD0", 4)), "a");
    EXPECT_EQ(AnsiToUtf8(""), "");
}

// Codes where code page 936 as other converters know it (Windows' own among them) reads or writes
// otherwise than the program does: the program's own tables give these bytes on every platform.
TEST(Charset, CodesOtherConvertersTreatOtherwise) {
    // Codes that must convert both ways: GBK to UTF-8 and back gives the same bytes.
    struct Case {
        const char* name;
        std::string gbk, utf8;
    } both[] = {
        {"0x80 is the euro sign", "\x80", U8(u8"€")},
        {"A1A4 is the middle dot", "\xA1\xA4", U8(u8"\u00B7")},
        {"A1AA is the em dash", "\xA1\xAA", U8(u8"\u2014")},
        {"A844 is the horizontal bar", "\xA8\x44", U8(u8"\u2015")},
        {"A1A1 is the full-width blank", "\xA1\xA1", U8(u8"\u3000")},
        {"FE4F, the last defined code", "\xFE\x4F", U8(u8"\uFA29")},
    };
    for (const auto& c : both) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnsiToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.gbk);
    }
    // Cases with no way back, because "?" does not convert to the original bytes; fromGbk chooses
    // the direction to run.
    struct OneWay {
        const char* name;
        std::string in, out;
        bool fromGbk;
    } oneWay[] = {
        {"user-defined area AAA1 is no character", "\xAA\xA1", "?", true},
        {"user-defined area F8A1 is no character", "\xF8\xA1", "?", true},
        {"user-defined area A140 is no character", "\xA1\x40", "?", true},
        {"A6D9 is no character", "\xA6\xD9", "?", true},
        {"A8BF is no character", "\xA8\xBF", "?", true},
        {"FE50 is no character", "\xFE\x50", "?", true},
        {"A2E3 is no character", "\xA2\xE3", "?", true},
        {"0xFF is no character", "\xFF" "a", "?a", true},
        {"a lead byte before a byte that cannot follow it", "\x81\x7F", "?\x7F", true},
        {"private use U+E000 has no code", U8(u8"\uE000"), "?", false},
        {"katakana middle dot has no code", U8(u8"\u30FB"), "?", false},
        {"a character beyond the basic plane", U8(u8"\U00020000"), "?", false},
        {"a lone surrogate, one ? for each byte", "\xED\xA0\x80", "???", false},
        {"an overlong encoding", "\xC1\xBF", "??", false},
        {"a character cut short before ASCII", "\xE4\xB8" "a", "?a", false},
    };
    for (const auto& c : oneWay) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fromGbk ? AnsiToUtf8(c.in) : Utf8ToAnsi(c.in), c.out);
    }
}

// Converting a page over its own bytes gives what converting it into a new text gives, on every
// way a sequence can break and on long runs of every character (the table itself is checked
// against the reference converter elsewhere).
TEST(Charset, InPlaceConversionMatchesTheCopyingOne) {
    // The zero byte is left out of both loops, so this is 1 + 255 + 255 × 255 = 65281 inputs, each
    // tried with five tails.
    std::vector<std::string> inputs{""};  // the empty text, every byte and every pair of bytes
    for (int a = 1; a < 256; ++a) {
        inputs.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 1; b < 256; ++b)
            inputs.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    // Each tail puts a different neighbour after the input: nothing, ASCII, a whole 中, a 中 cut
    // after two bytes, and a four-byte emoji.
    const std::string after[] = {"", "A", "\xE4\xB8\xAD", "\xE4\xB8", "\xF0\x9F\x98\x80"};
    int mismatches = 0;
    for (const std::string& input : inputs)
        for (const std::string& tail : after) {
            const std::string s = input + tail;
            // Only the first ten differing inputs are printed, but the count covers them all.
            if (InPlace(s) != Utf8ToAnsi(s) && ++mismatches <= 10)
                ADD_FAILURE() << ::testing::PrintToString(s);
        }
    EXPECT_EQ(mismatches, 0);

    // The UTF-8 is built by hand from each code point. For example, 0xE9 gives C3 A9.
    std::string page;  // every character of the basic plane, and some beyond it
    for (unsigned cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        if (cp < 0x80) {
            page += static_cast<char>(cp);
        } else if (cp < 0x800) {
            page += static_cast<char>(0xC0 | (cp >> 6));
            page += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // 中 (0x4E2D) traces as E0|0x4 = E4, then 0x80|0x38 = B8, then 0x80|0x2D = AD.
            page += static_cast<char>(0xE0 | (cp >> 12));
            page += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            page += static_cast<char>(0x80 | (cp & 0x3F));
        }
        // Every 512th code point adds an emoji, a character beyond the basic plane, and F4 8F BF
        // BF (U+10FFFF), so the characters with no code are spread through the page.
        if (cp % 512 == 0) page += U8(u8"😀𠀀") + "\xF4\x8F\xBF\xBF";
    }
    // EXPECT_TRUE prints no operands on failure, which keeps a megabyte-sized string out of the
    // log.
    EXPECT_TRUE(InPlace(page) == Utf8ToAnsi(page));
    // Text after a zero byte must not reach the result, so the output equals that of the page
    // alone.
    EXPECT_EQ(InPlace(page + std::string(1, '\0') + "tail"), Utf8ToAnsi(page));
}

// Titles arrive as GBK. UrlEncode converts to UTF-8 before encoding, while PercentEncode encodes
// the raw bytes. D6 D0 gives %E4%B8%AD and %D6%D0. Letters are encoded as well, and bytes that are
// not valid GBK leave UrlEncode with an empty result.
TEST(Charset, TitlesInSearchAddresses) {
    struct Case {
        const char* name;
        std::string title, urlEncoded, percentEncoded;
    } cases[] = {
        {"中", "\xD6\xD0", "%E4%B8%AD", "%D6%D0"},
        {"abc", "abc", "%61%62%63", "%61%62%63"},
        {"tab", "\t", "%09", "%09"},
        {"empty title", "", "", ""},
        {"blank and plus", " +", "%20%2B", "%20%2B"},
        {"two characters", Gbk(u8"斗破"), "%E6%96%97%E7%A0%B4", "%B6%B7%C6%C6"},
        {"not GBK: no title at all", "\xFF", "", "%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlEncode(c.title), c.urlEncoded);
        EXPECT_EQ(PercentEncode(c.title), c.percentEncoded);
    }
}

// The keepUnreserved flag keeps only letters, digits, '-' and '.', so '_' and '~' are still
// encoded. The asUtf8 flag converts from GBK before encoding, and any kept letters pass through as
// they are.
TEST(Charset, PercentEncodeOptions) {
    struct Case {
        const char* name;
        std::string text;
        bool keepUnreserved, asUtf8;
        std::string expected;
    } cases[] = {
        {"keeps letters, digits, - and .", "a-b.c/d", true, false, "a-b.c%2Fd"},
        {"_ and ~ are encoded", "A_9~", true, false, "A%5F9%7E"},
        {"Chinese is always encoded", "\xD6\xD0", true, false, "%D6%D0"},
        {"as UTF-8", "\xD6\xD0", false, true, "%E4%B8%AD"},
        {"as UTF-8 keeping letters", "x\xD6\xD0", true, true, "x%E4%B8%AD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PercentEncode(c.text, c.keepUnreserved, c.asUtf8), c.expected);
    }
}

}  // namespace
