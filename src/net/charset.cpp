/*
 * Converts text between UTF-8 and the program's GBK text, cutting each input at its first zero
 * byte, and percent-encodes GBK text for addresses, either as its UTF-8 bytes or as it stands.
 */
#include "net/charset.h"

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

// A view of the bytes before the first zero byte, or of all of them when there is none: "ab\0cd"
// gives "ab".
std::string_view UpToZero(std::string_view bytes) {
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, static_cast<const char*>(zero) - bytes.data()) : bytes;
}

}  // namespace

// Pages are converted by the program's own tables (see app/runtime_encoding.cpp), which give the
// same bytes on every platform.
Text Utf8ToAnsi(std::string_view utf8) { return Utf8ToGbk(UpToZero(utf8)); }

void Utf8ToAnsiInPlace(Text& text) {
    text.resize(UpToZero(text).size());
    Utf8ToGbkInPlace(text);
}

Text AnsiToUtf8(std::string_view gbk) { return GbkToUtf8(UpToZero(gbk)); }

Text UrlEncode(std::string_view gbk) {
    bool clean = false;
    const Text utf8 = rt::ConvertEncoding(rt::BytesToText(gbk), "GBK", "UTF-8", &clean);
    if (!clean) return {};  // a title the converter rejects is sent as no title at all
    Text out;
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) AppendPercent(out, c);
    return out;
}

// With keepUnreserved only ASCII letters, digits, '-' and '.' pass unchanged; every other byte
// becomes %XX, so byte 0xC4 becomes "%C4". Empty input gives empty output before any conversion.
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
