// Conversion between UTF-8 and code page 936 (GBK) by tables of the program's own, and the GBK
// helpers built on it.
//
// The tables are generated from glibc's iconv (tools/gbk_table) and committed, so the program
// gives the same bytes on every platform: Windows' own code page 936 reads and writes a few codes
// differently, and there is no iconv there. The replacement rules below ("?" for what cannot be
// converted) are those of the program's earlier iconv-based converter, which the tests on Linux
// still compare against on every character and every way a sequence can break.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/runtime.h"

namespace {

#include "app/gbk_table.inc"

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Names are compared ignoring ASCII case, whatever the locale.
bool NameIs(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view candidate) {
        return std::equal(name.begin(), name.end(), candidate.begin(), candidate.end(),
                          [](char a, char b) { return Upper(a) == b; });
    });
}

bool IsGbkName(const char* name) { return NameIs(name, {"GBK", "CP936", "936"}); }
bool IsUtf8Name(const char* name) { return NameIs(name, {"UTF-8", "UTF8"}); }

bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsGbkTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// Code page 936 for each character of the basic plane, as the bytes lie in memory: the first byte
// in the low half, and for a two-byte code (whose second byte is never zero) the second byte in the
// high half, so one two-byte store writes either. Code page 936 holds nothing beyond the basic
// plane.
using GbkTable = std::array<std::uint16_t, 0x10000>;
static_assert(std::endian::native == std::endian::little, "the table is laid out little-endian");

// UTF-8 for each two-byte code (lead << 8 | trail) and each single byte of code page 936: up to
// three bytes in the low 24 bits, first byte lowest, and their count in the top 8 bits.
using Utf8Table = std::array<std::uint32_t, 0x10000>;
constexpr std::uint32_t kUtf8Question = 1u << 24 | '?';

std::uint32_t PackedUtf8(unsigned cp) {
    if (cp < 0x80) return 1u << 24 | cp;
    if (cp < 0x800) return 2u << 24 | (0x80 | (cp & 0x3F)) << 8 | (0xC0 | cp >> 6);
    return 3u << 24 | (0x80 | (cp & 0x3F)) << 16 | (0x80 | (cp >> 6 & 0x3F)) << 8 |
           (0xE0 | cp >> 12);
}

struct Tables {
    GbkTable toGbk;
    Utf8Table toUtf8;
};

// Built once from the generated runs. A character is written as the first code that reads as it;
// the generator has checked that this is what iconv writes.
const Tables& TheTables() {
    static const Tables* const tables = [] {
        auto* t = new Tables;
        t->toGbk.fill('?');
        t->toUtf8.fill(kUtf8Question);
        for (unsigned c = 0; c < 0x80; ++c) {
            t->toGbk[c] = static_cast<std::uint16_t>(c);
            t->toUtf8[c] = PackedUtf8(c);
        }
        unsigned lead = 0x81, trail = 0x40;
        for (const auto& run : kGbkPairRuns) {
            for (unsigned k = 0; k < run[1]; ++k) {
                if (run[0] != 0) {
                    const unsigned cp = run[0] + k;
                    t->toUtf8[lead << 8 | trail] = PackedUtf8(cp);
                    if (t->toGbk[cp] == '?')
                        t->toGbk[cp] = static_cast<std::uint16_t>(trail << 8 | lead);
                }
                if (++trail == 0x7F) {
                    trail = 0x80;
                } else if (trail == 0xFF) {
                    trail = 0x40;
                    ++lead;
                }
            }
        }
        for (const auto& single : kGbkSingleBytes) {
            t->toUtf8[single[0]] = PackedUtf8(single[1]);
            if (t->toGbk[single[1]] == '?') t->toGbk[single[1]] = single[0];
        }
        return t;
    }();
    return *tables;
}

// Writes an entry of the table and moves past it. Two bytes are always written: the caller leaves
// room for the second byte of a one-byte code, which the next write overwrites.
inline void PutGbk(std::uint16_t entry, unsigned char*& o) {
    std::memcpy(o, &entry, 2);
    o += entry > 0xFF ? 2 : 1;
}

// Copies the ASCII run at `p` eight bytes at a time, as far as it goes in whole words.
inline void CopyAscii(const unsigned char*& p, const unsigned char* end, unsigned char*& o) {
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ULL) return;
        std::memcpy(o, &w, 8);
        p += 8;
        o += 8;
    }
}

// How many bytes of UTF-8 one "?" stands for at `p` (n bytes left, n >= 1) when no character can
// be read there: a valid character that code page 936 cannot hold is replaced whole, a broken
// sequence by its longest valid beginning (at least one byte), so the bytes after it are read
// afresh.
std::size_t Utf8InvalidLength(const unsigned char* p, std::size_t n) {
    const unsigned char b = p[0];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t len = 1;
    for (std::size_t i = 0; i < need; ++i) {
        if (len >= n || p[len] < lo || p[len] > hi) return len;
        ++len;
        lo = 0x80;
        hi = 0xBF;
    }
    return len;
}

// A lead byte followed by nothing but continuation bytes up to the end of the text is a character
// cut short, even where no ending could make it valid (leads F5 to FD, an overlong beginning), and
// the whole rest becomes one "?", as it did with iconv.
bool CutShortAtEnd(const unsigned char* p, std::size_t n) {
    const unsigned char b = p[0];
    const std::size_t nominal = b >= 0xFE ? 0
                                : b >= 0xFC ? 6
                                : b >= 0xF8 ? 5
                                : b >= 0xF0 ? 4
                                : b >= 0xE0 ? 3
                                : b >= 0xC2 ? 2
                                            : 0;
    if (n >= nominal) return false;
    for (std::size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return false;
    return true;
}

// Writes `utf8` in code page 936 from `o` on and returns the bytes written. No character grows
// from UTF-8 to code page 936, and every write lands on bytes already read, so `o` may be the
// very text being read.
std::size_t WriteGbk(std::string_view utf8, unsigned char* o) {
    const GbkTable& table = TheTables().toGbk;
    unsigned char* const first = o;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            CopyAscii(p, end, o);
            while (p < end && *p < 0x80) *o++ = *p++;
            continue;
        }
        // Chinese is all three-byte characters: read runs of those that cannot be overlong or
        // surrogates (leads E1 to EF but ED) without the general checks, four bytes at a time.
        // Three bytes read leave room for the two the table's entry writes.
        const unsigned char* q = p;
        unsigned char* w = o;
        while (end - q >= 4) {
            std::uint32_t x;
            std::memcpy(&x, q, 4);
            // A lead byte E0 to EF and two continuation bytes; then neither E0 nor ED.
            if ((x & 0xC0C0F0u) != 0x8080E0u || (0x2001u >> (x & 0x0Fu) & 1u)) break;
            PutGbk(table[(x & 0x0Fu) << 12 | (x & 0x3F00u) >> 2 | (x >> 16 & 0x3Fu)], w);
            q += 3;
        }
        p = q;
        o = w;
        if (p == end || *p < 0x80) continue;
        const unsigned char b = p[0];
        const auto left = static_cast<std::size_t>(end - p);
        if (CutShortAtEnd(p, left)) {
            *o++ = '?';
            break;
        }
        const std::size_t len = Utf8InvalidLength(p, left);
        const std::size_t full = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (b >= 0xC2 && b <= 0xF4 && len == full) {  // a whole, valid character
            unsigned cp = b & (0x7Fu >> full);
            for (std::size_t i = 1; i < full; ++i) cp = cp << 6 | (p[i] & 0x3Fu);
            // Surrogates never get here (their second byte is out of range), so their entries
            // are never read. Two or more bytes read leave room for the two PutGbk writes.
            PutGbk(cp < 0x10000 ? table[cp] : '?', o);
        } else {
            *o++ = '?';
        }
        p += len;
    }
    return static_cast<std::size_t>(o - first);
}

}  // namespace

Text Utf8ToGbk(std::string_view utf8) {
    Text out(utf8.size(), '\0');
    out.resize(WriteGbk(utf8, reinterpret_cast<unsigned char*>(out.data())));
    return out;
}

void Utf8ToGbkInPlace(Text& text) {
    text.resize(WriteGbk(text, reinterpret_cast<unsigned char*>(text.data())));
}

std::string GbkToUtf8(std::string_view gbk) {
    const Utf8Table& table = TheTables().toUtf8;
    // A two-byte code gives at most three bytes; only the single byte 0x80 (the euro sign) grows
    // more, so room is made as the output needs it.
    std::string out(gbk.size() + gbk.size() / 2 + 16, '\0');
    std::size_t used = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    const auto* const end = p + gbk.size();
    while (p < end) {
        // Room for the ASCII run the copy may take and one character after it.
        if (out.size() - used < static_cast<std::size_t>(end - p) + 3)
            out.resize(out.size() * 2 + 16);
        auto* const start = reinterpret_cast<unsigned char*>(out.data()) + used;
        auto* o = start;
        CopyAscii(p, end, o);
        if (p < end) {
            const unsigned char b = p[0];
            std::uint32_t v;
            if (b < 0x80) {
                v = 1u << 24 | b;
                ++p;
            } else if (IsGbkLead(b) && end - p >= 2 && IsGbkTrail(p[1])) {
                v = table[static_cast<unsigned>(b) << 8 | p[1]];  // an undefined code is one "?"
                p += 2;
            } else {
                v = table[b];  // 0x80, or a byte that starts no character here
                ++p;
            }
            o[0] = static_cast<unsigned char>(v);
            o[1] = static_cast<unsigned char>(v >> 8);
            o[2] = static_cast<unsigned char>(v >> 16);
            o += v >> 24;
        }
        used += static_cast<std::size_t>(o - start);
    }
    out.resize(used);
    return out;
}

Text Gbk(std::u8string_view utf8) {
    return Utf8ToGbk(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

namespace rt {

Bytes ConvertEncoding(std::string_view bytes, const char* from, const char* to, bool* ok) {
    Bytes out;
    bool known = true;
    if (from && to && IsUtf8Name(from) && IsGbkName(to))
        out = Utf8ToGbk(bytes);
    else if (from && to && IsGbkName(from) && IsUtf8Name(to))
        out = GbkToUtf8(bytes);
    else
        known = false;
    // A replaced character is the only way a "?" enters the output: neither direction writes the
    // byte 0x3F inside a character of more than one byte.
    if (ok)
        *ok = known && std::count(out.begin(), out.end(), '?') ==
                           std::count(bytes.begin(), bytes.end(), '?');
    return out;
}

}  // namespace rt
