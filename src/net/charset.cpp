#include "net/charset.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendPercent(Text& out, unsigned char byte) {
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

bool IsUnreserved(unsigned char c) {
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

std::string_view UpToZero(std::string_view bytes) {
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, static_cast<const char*>(zero) - bytes.data()) : bytes;
}

// Pages are converted by table lookups rather than by iconv, whose cost for each character it
// cannot convert grows with the text still ahead of it. The tables are filled once, one character
// at a time, by the very conversion they stand in for, so the results are the same to the byte:
// a character the code page cannot hold is "?" in the table as it is in the converter's output.

// Code page 936 for each character of the basic plane, as the bytes lie in memory: the first byte
// in the low half, and for a two-byte code (whose second byte is never zero) the second byte in the
// high half, so one two-byte store writes either. Code page 936 holds nothing beyond the basic
// plane.
using GbkTable = std::array<std::uint16_t, 0x10000>;
static_assert(std::endian::native == std::endian::little, "the table is laid out little-endian");

// Writes an entry of the table and moves past it. Two bytes are always written: the caller leaves
// room for the second byte of a one-byte code, which the next write overwrites.
inline void PutGbk(std::uint16_t entry, unsigned char*& o) {
    std::memcpy(o, &entry, 2);
    o += entry > 0xFF ? 2 : 1;
}

std::string Utf8Of(unsigned cp) {
    std::string u;
    if (cp < 0x80) {
        u += static_cast<char>(cp);
    } else if (cp < 0x800) {
        u += static_cast<char>(0xC0 | (cp >> 6));
        u += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        u += static_cast<char>(0xE0 | (cp >> 12));
        u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        u += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return u;
}

const GbkTable& ToGbk() {
    static const GbkTable* const table = [] {
        auto* t = new GbkTable;
        (*t)[0] = 0;
        for (unsigned cp = 1; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp < 0xE000) {  // surrogates are never decoded from UTF-8
                (*t)[cp] = '?';
                continue;
            }
            const std::string g = rt::ConvertEncoding(Utf8Of(cp), "UTF-8", "GBK");
            const auto* b = reinterpret_cast<const unsigned char*>(g.data());
            (*t)[cp] = g.size() == 2 ? static_cast<std::uint16_t>(b[1] << 8 | b[0])
                       : g.size() == 1 ? b[0]
                                       : '?';
        }
        return t;
    }();
    return *table;
}

// UTF-8 for each two-byte code (lead << 8 | trail) and each single byte of code page 936: up to
// three bytes in the low 24 bits, first byte lowest, and their count in the top 8 bits.
using Utf8Table = std::array<std::uint32_t, 0x10000>;

bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsGbkTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

std::uint32_t Packed(const std::string& u) {
    if (u.empty() || u.size() > 3) return 1u << 24 | '?';
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < u.size(); ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(u[i])) << (8 * i);
    return static_cast<std::uint32_t>(u.size()) << 24 | v;
}

const Utf8Table& ToUtf8() {
    static const Utf8Table* const table = [] {
        auto* t = new Utf8Table;
        t->fill(1u << 24 | '?');
        for (unsigned b = 1; b < 0x100; ++b)
            (*t)[b] = Packed(rt::ConvertEncoding(std::string(1, static_cast<char>(b)), "GBK", "UTF-8"));
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (!IsGbkTrail(static_cast<unsigned char>(trail))) continue;
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                (*t)[lead << 8 | trail] =
                    Packed(rt::ConvertEncoding(std::string_view(pair, 2), "GBK", "UTF-8"));
            }
        }
        return t;
    }();
    return *table;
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

// The converter takes a lead byte followed by nothing but continuation bytes up to the end of the
// text as a character cut short, even where no ending could make it valid (leads F5 to FD, an
// overlong beginning), and replaces the whole rest by one "?".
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
    const GbkTable& table = ToGbk();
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
        const std::size_t len = rt::Utf8InvalidLength(p, left);
        const std::size_t full = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (b >= 0xC2 && b <= 0xF4 && len == full) {  // a whole, valid character
            unsigned cp = b & (0x7Fu >> full);
            for (std::size_t i = 1; i < full; ++i) cp = cp << 6 | (p[i] & 0x3Fu);
            PutGbk(cp < 0x10000 ? table[cp] : '?', o);  // two or more bytes read: room for two
        } else {
            *o++ = '?';
        }
        p += len;
    }
    return static_cast<std::size_t>(o - first);
}

}  // namespace

Text Utf8ToAnsi(std::string_view utf8) {
    utf8 = UpToZero(utf8);
    Text out(utf8.size(), '\0');
    out.resize(WriteGbk(utf8, reinterpret_cast<unsigned char*>(out.data())));
    return out;
}

void Utf8ToAnsiInPlace(Text& text) {
    text.resize(UpToZero(text).size());
    text.resize(WriteGbk(text, reinterpret_cast<unsigned char*>(text.data())));
}

Text AnsiToUtf8(std::string_view gbk) {
    gbk = UpToZero(gbk);
    const Utf8Table& table = ToUtf8();
    // A two-byte code gives at most three bytes; only the single byte 0x80 (the euro sign) grows
    // more, so room is made as the output needs it.
    Text out(gbk.size() + gbk.size() / 2 + 16, '\0');
    std::size_t used = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    const auto* const end = p + gbk.size();
    while (p < end) {
        // Room for the ASCII run the copy may take and one character after it.
        if (out.size() - used < static_cast<std::size_t>(end - p) + 3) out.resize(out.size() * 2 + 16);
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
                v = table[static_cast<unsigned>(b) << 8 | p[1]];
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

Text UrlEncode(std::string_view gbk) {
    bool clean = false;
    const Text utf8 = rt::ConvertEncoding(rt::BytesToText(gbk), "GBK", "UTF-8", &clean);
    if (!clean) return {};  // a title the converter rejects is sent as no title at all
    Text out;
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) AppendPercent(out, c);
    return out;
}

Text PercentEncode(std::string_view gbk, bool keepUnreserved, bool asUtf8) {
    const Text text = rt::BytesToText(gbk);
    if (text.empty()) return {};
    const Text bytes = asUtf8 ? AnsiToUtf8(text) : text;
    Text out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (keepUnreserved && IsUnreserved(c))
            out.push_back(static_cast<char>(c));
        else
            AppendPercent(out, c);
    }
    return out;
}
