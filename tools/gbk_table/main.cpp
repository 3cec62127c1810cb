// sorvane-gbk-table [FILE]: writes the code page 936 table of src/app/gbk_table.inc (to FILE, or
// to standard output) from glibc's iconv, the converter whose output the program's own tables
// reproduce. Run on Linux after a change of the reference; the tests check the committed table
// against iconv for every character and every two-byte code.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "iconv_reference.h"

namespace {

[[noreturn]] void Fail(const std::string& why) {
    std::cerr << "sorvane-gbk-table: " << why << "\n";
    std::exit(1);
}

using iconvref::Utf8Of;

// The one character of the basic plane beyond ASCII that `utf8` holds, or 0 for the "?" of a
// code the converter rejects. Anything else would not fit the table's shape.
unsigned OneCharacter(const std::string& utf8, unsigned code) {
    if (utf8 == "?") return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    unsigned cp = 0;
    if (utf8.size() == 2 && p[0] >= 0xC2 && p[0] <= 0xDF)
        cp = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    else if (utf8.size() == 3 && p[0] >= 0xE0 && p[0] <= 0xEF)
        cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (cp < 0x80 || Utf8Of(cp) != utf8) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", code);
        Fail(std::string("code ") + hex + " is not one character of the basic plane");
    }
    return cp;
}

bool IsTrail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) Fail("usage: sorvane-gbk-table [FILE]");

    // What each two-byte code and each lone byte beyond ASCII reads as.
    std::vector<unsigned> pairs;  // in code order: lead 81..FE, trail 40..7E then 80..FE
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!IsTrail(trail)) continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            pairs.push_back(OneCharacter(iconvref::Convert(std::string(pair, 2), "GBK", "UTF-8"),
                                         lead << 8 | trail));
        }
    std::vector<std::pair<unsigned, unsigned>> singles;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const unsigned cp = OneCharacter(iconvref::Convert(byte, "GBK", "UTF-8"), b);
        if (cp) singles.emplace_back(b, cp);
    }

    // The program writes each character as the first code that reads as it, two-byte codes
    // before lone bytes; that must be what the converter writes, for every character.
    std::vector<unsigned> code(0x10000, 0);
    for (unsigned cp = 1; cp < 0x80; ++cp) code[cp] = cp;
    std::size_t i = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!IsTrail(trail)) continue;
            const unsigned cp = pairs[i++];
            if (cp && !code[cp]) code[cp] = lead << 8 | trail;
        }
    for (auto [b, cp] : singles)
        if (!code[cp]) code[cp] = b;
    for (unsigned cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        const unsigned c = code[cp];
        const std::string want = c > 0xFF ? std::string{static_cast<char>(c >> 8),
                                                        static_cast<char>(c & 0xFF)}
                                 : c != 0 ? std::string(1, static_cast<char>(c))
                                          : std::string("?");
        if (iconvref::Convert(Utf8Of(cp), "UTF-8", "GBK") != want) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", cp);
            Fail(std::string("U+") + hex + " is not written as the first code that reads as it");
        }
    }

    std::ostringstream out;
    out << "// Code page 936 as glibc's iconv (\"" << iconvref::Cp936Name()
        << "\") reads it.\n"
           "// Written by sorvane-gbk-table (tools/gbk_table): do not edit.\n"
           "//\n"
           "// kGbkPairRuns: the two-byte codes in order (lead 81..FE; trail 40..7E,\n"
           "// then 80..FE), as runs {first, count}: the next `count` codes read as first,\n"
           "// first + 1, ...; a run whose first is 0 holds codes that are no character.\n"
           "// kGbkSingleBytes: the bytes 80..FF that are a character alone, {byte, character}.\n"
           "// Every character is written as the first code that reads as it, two-byte codes\n"
           "// before single bytes.\n\n"
           "inline constexpr std::uint16_t kGbkPairRuns[][2] = {\n";
    std::size_t runs = 0, column = 0;
    for (std::size_t k = 0; k < pairs.size();) {
        std::size_t n = 1;
        while (k + n < pairs.size() &&
               (pairs[k] ? pairs[k + n] == pairs[k] + n : pairs[k + n] == 0) && n < 0xFFFF)
            ++n;
        char item[24];
        std::snprintf(item, sizeof item, "{0x%04X,%zu},", pairs[k], n);
        out << (column == 0 ? "    " : "") << item;
        if (++column == 7) {
            out << "\n";
            column = 0;
        }
        ++runs;
        k += n;
    }
    if (column) out << "\n";
    out << "};\n\ninline constexpr std::uint16_t kGbkSingleBytes[][2] = {\n";
    for (auto [b, cp] : singles) {
        char item[24];
        std::snprintf(item, sizeof item, "    {0x%02X, 0x%04X},\n", b, cp);
        out << item;
    }
    out << "};\n";
    if (singles.empty()) Fail("no single byte beyond ASCII is a character: the table needs one");

    if (argc == 2) {
        std::ofstream file(argv[1], std::ios::binary);
        file << out.str();
        file.close();
        if (!file) Fail(std::string("cannot write ") + argv[1]);
    } else {
        std::cout << out.str();
    }
    std::cerr << "sorvane-gbk-table: " << runs << " runs, " << singles.size() << " single bytes\n";
    return 0;
}
