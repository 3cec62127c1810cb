#pragma once
// glibc's iconv as the program used it before it had tables of its own: the yardstick the
// tables are generated from and checked against. Linux only; the program never links it.

#include <string>
#include <string_view>

namespace iconvref {

// iconv's name for code page 936 here: "CP936" or "GBK", whichever writes the euro sign as 0x80.
const char* Cp936Name();

// Converts between two iconv character sets ("GBK", "CP936" and "936" name code page 936).
// Invalid or unconvertible input becomes "?": a valid character whole, a broken UTF-8 sequence
// by its longest valid beginning, a GBK pair with a possible second byte as one "?". `ok`
// (optional) tells whether the conversion was clean.
std::string Convert(std::string_view bytes, const char* from, const char* to, bool* ok = nullptr);

// The UTF-8 form of code point `cp` (any plane), to feed both sides of a comparison.
std::string Utf8Of(unsigned cp);

}  // namespace iconvref
