// Utf8ToAnsi and AnsiToUtf8 on any bytes: no crash, the same bytes as glibc's iconv, which their
// tables were generated from, and GBK text that decodes cleanly comes back unchanged from UTF-8.
#include <utility>

#include "fuzz_common.h"
#include "iconv_reference.h"
#include "net/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Text text = rt::BytesToText(bytes);
    if (Utf8ToAnsi(bytes) != iconvref::Convert(text, "UTF-8", "GBK"))
        fuzz::Fail("Utf8ToAnsi differs from iconv");
    if (AnsiToUtf8(bytes) != iconvref::Convert(text, "GBK", "UTF-8"))
        fuzz::Fail("AnsiToUtf8 differs from iconv");
    for (const auto& [from, to] : {std::pair{"UTF-8", "GBK"}, std::pair{"GBK", "UTF-8"}}) {
        bool ok = false, iconvOk = false;
        if (rt::ConvertEncoding(bytes, from, to, &ok) !=
                iconvref::Convert(bytes, from, to, &iconvOk) ||
            ok != iconvOk)
            fuzz::Fail("ConvertEncoding differs from iconv");
    }
    (void)UrlEncode(bytes);
    (void)PercentEncode(bytes, true, true);

    const std::string gbk = bytes.substr(0, bytes.find('\0'));
    bool clean = false;
    (void)rt::ConvertEncoding(gbk, "GBK", "UTF-8", &clean);
    if (!clean) return 0;
    const Text utf8 = AnsiToUtf8(gbk);
    if (Utf8ToAnsi(utf8) != gbk) fuzz::Fail("GBK -> UTF-8 -> GBK changed the text");
    return 0;
}
