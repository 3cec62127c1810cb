// The program's code page 936 tables against glibc's iconv, which they were generated from: the
// same bytes for every character, every code, and every way a sequence can break.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "iconv_reference.h"
#include "net/charset.h"

namespace {

std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

using iconvref::Utf8Of;

// Every conversion the program offers on `s`, each beside iconv's; the first few differences are
// reported, and their number is returned.
int Differences(const std::string& s, int reported) {
    int n = 0;
    auto check = [&](bool same, const char* what) {
        if (!same && ++n + reported <= 10)
            ADD_FAILURE() << what << " of " << ::testing::PrintToString(s);
    };
    check(Utf8ToAnsi(s) == iconvref::Convert(s.substr(0, s.find('\0')), "UTF-8", "GBK"),
          "Utf8ToAnsi");
    check(AnsiToUtf8(s) == iconvref::Convert(s.substr(0, s.find('\0')), "GBK", "UTF-8"),
          "AnsiToUtf8");
    for (const auto& [from, to] : {std::pair{"UTF-8", "GBK"}, std::pair{"GBK", "UTF-8"}}) {
        bool ok = false, iconvOk = true;
        const bool same =
            rt::ConvertEncoding(s, from, to, &ok) == iconvref::Convert(s, from, to, &iconvOk) &&
            ok == iconvOk;
        check(same, from[0] == 'U' ? "ConvertEncoding from UTF-8" : "ConvertEncoding from GBK");
    }
    return n;
}

TEST(GbkTable, EveryCharacterIsWrittenAsIconvWritesIt) {
    int mismatches = 0;
    for (unsigned cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000) continue;  // no character: UTF-8 cannot carry them
        mismatches += Differences(Utf8Of(cp), mismatches);
    }
    for (unsigned cp = 0x10000; cp <= 0x10FFFF; cp += 0x1001)
        mismatches += Differences(Utf8Of(cp), mismatches);
    EXPECT_EQ(mismatches, 0);
}

TEST(GbkTable, EveryCodeIsReadAsIconvReadsIt) {
    // Every byte alone and every pair of bytes, defined codes or not, with a byte after it that
    // cannot continue anything.
    int mismatches = 0;
    for (unsigned first = 0; first < 0x100; ++first) {
        mismatches += Differences(std::string(1, static_cast<char>(first)), mismatches);
        if (first < 0x80) continue;
        for (unsigned second = 0; second < 0x100; ++second) {
            const char pair[3] = {static_cast<char>(first), static_cast<char>(second), 'A'};
            mismatches += Differences(std::string(pair, 2), mismatches);
            mismatches += Differences(std::string(pair, 3), mismatches);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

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

TEST(GbkTable, EveryShortInputIsConvertedAsIconvDoesIt) {
    // Bytes where UTF-8 and code page 936 change their mind about what may follow.
    const std::vector<unsigned char> edges = {0x01, 0x30, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x8F, 0x90,
                                              0x9F, 0xA0, 0xA1, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                              0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF};
    std::vector<unsigned char> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<unsigned char>(b));
    std::vector<std::string> inputs = ShortInputs(all, 2);
    for (const std::string& s : ShortInputs(edges, 3)) inputs.push_back(s);
    for (const std::string& s : ShortInputs(edges, 4))
        if (static_cast<unsigned char>(s[0]) >= 0xF0) inputs.push_back(s);
    const std::string after[] = {"", "A", "?", "\xE4\xB8\xAD", "\xD6\xD0"};
    int mismatches = 0;
    for (const std::string& input : inputs)
        for (const std::string& tail : after) mismatches += Differences(input + tail, mismatches);
    EXPECT_EQ(mismatches, 0);
}

TEST(GbkTable, LongTextsAreConvertedAsIconvDoesIt) {
    // Every character of the basic plane and a few beyond it, in runs of 2048 characters, in both
    // directions, with characters the code page cannot hold among those it can.
    for (unsigned first = 1; first < 0x10000; first += 2048) {
        std::string utf8;
        for (unsigned cp = first; cp < first + 2048 && cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp < 0xE000) continue;
            utf8 += Utf8Of(cp);
            if (cp % 512 == 0) utf8 += U8(u8"😀𠀀") + "\xF4\x8F\xBF\xBF";
        }
        SCOPED_TRACE(first);
        const std::string gbk = iconvref::Convert(utf8, "UTF-8", "GBK");
        EXPECT_TRUE(Utf8ToAnsi(utf8) == gbk);
        EXPECT_TRUE(AnsiToUtf8(gbk) == iconvref::Convert(gbk, "GBK", "UTF-8"));
    }

    std::string everyCode;  // every two-byte code of the code page, defined or not
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            everyCode += static_cast<char>(lead);
            everyCode += static_cast<char>(trail);
        }
    EXPECT_TRUE(AnsiToUtf8(everyCode) == iconvref::Convert(everyCode, "GBK", "UTF-8"));
}

}  // namespace
