// Converting pages between UTF-8 and GBK, and percent-encoding titles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/charset.h"

namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The conversion written over its own text; it must give what Utf8ToAnsi gives.
std::string InPlace(std::string text) {
    Utf8ToAnsiInPlace(text);
    return text;
}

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
    EXPECT_EQ(AnsiToUtf8(std::string("a\0\xD6\xD0", 4)), "a");
    EXPECT_EQ(AnsiToUtf8(""), "");
}

// Pages are converted by lookup tables; they must give what the converter itself gives, byte for
// byte, on every character and on every way a sequence can break: cut short, at the end of the
// text, or before a byte that cannot continue it.
std::vector<std::string> ShortInputs(const std::vector<unsigned char>& bytes, int length) {
    std::vector<std::string> out{""};
    for (int i = 0; i < length; ++i) {
        std::vector<std::string> longer;
        for (const std::string& s : out)
            for (unsigned char b : bytes) longer.push_back(s + static_cast<char>(b));
        out.swap(longer);
    }
    return out;
}

std::vector<unsigned char> AllBytes() {
    std::vector<unsigned char> all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<unsigned char>(b));
    return all;
}

TEST(Charset, ConversionsMatchTheConverterOnEveryShortInput) {
    // Bytes where UTF-8 and code page 936 change their mind about what may follow.
    const std::vector<unsigned char> edges = {0x01, 0x30, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                              0xA0, 0xA1, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                                              0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF};
    std::vector<std::string> inputs = ShortInputs(AllBytes(), 1);
    for (const std::string& s : ShortInputs(AllBytes(), 2)) inputs.push_back(s);
    for (const std::string& s : ShortInputs(edges, 3)) inputs.push_back(s);
    for (const std::string& s : ShortInputs(edges, 4))
        if (static_cast<unsigned char>(s[0]) >= 0xF0) inputs.push_back(s);
    const std::string after[] = {"", "A", "\xE4\xB8\xAD", "\xD6\xD0"};
    int mismatches = 0;
    for (const std::string& input : inputs) {
        for (const std::string& tail : after) {
            const std::string s = input + tail;
            const std::string gbk = rt::ConvertEncoding(s, "UTF-8", "GBK");
            const std::string utf8 = rt::ConvertEncoding(s, "GBK", "UTF-8");
            if (Utf8ToAnsi(s) != gbk && ++mismatches <= 10)
                ADD_FAILURE() << "Utf8ToAnsi of " << ::testing::PrintToString(s);
            if (InPlace(s) != gbk && ++mismatches <= 10)
                ADD_FAILURE() << "Utf8ToAnsiInPlace of " << ::testing::PrintToString(s);
            if (AnsiToUtf8(s) != utf8 && ++mismatches <= 10)
                ADD_FAILURE() << "AnsiToUtf8 of " << ::testing::PrintToString(s);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Charset, LongTextsMatchTheConverter) {
    // Every character of the basic plane and a few beyond it, in runs of 2048 characters, in both
    // directions, with characters the code page cannot hold among those it can.
    for (unsigned first = 1; first < 0x10000; first += 2048) {
        std::string utf8;
        for (unsigned cp = first; cp < first + 2048 && cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp < 0xE000) continue;
            if (cp < 0x80) {
                utf8 += static_cast<char>(cp);
            } else if (cp < 0x800) {
                utf8 += static_cast<char>(0xC0 | (cp >> 6));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (cp >> 12));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            }
            if (cp % 512 == 0) utf8 += U8(u8"😀𠀀") + "\xF4\x8F\xBF\xBF";
        }
        SCOPED_TRACE(first);
        const std::string gbk = rt::ConvertEncoding(utf8, "UTF-8", "GBK");
        EXPECT_TRUE(Utf8ToAnsi(utf8) == gbk);
        EXPECT_TRUE(InPlace(utf8) == gbk);
        EXPECT_TRUE(AnsiToUtf8(gbk) == rt::ConvertEncoding(gbk, "GBK", "UTF-8"));
    }

    std::string everyCode;  // every two-byte code of the code page, defined or not
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            everyCode += static_cast<char>(lead);
            everyCode += static_cast<char>(trail);
        }
    EXPECT_TRUE(AnsiToUtf8(everyCode) == rt::ConvertEncoding(everyCode, "GBK", "UTF-8"));
}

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
