// Opening an address in the user's web browser.

#include <string>

#include "app/runtime.h"
#include "app/runtime_system.h"

namespace {

bool StartsWithIgnoringCase(const Text& text, std::string_view prefix) {
    return text.size() > prefix.size() && rt::ToLower(text.substr(0, prefix.size())) == prefix;
}

// Addresses come from web pages, so only web addresses reach the desktop: no file:, no
// javascript:, no options for the opener, nothing that could end the argument early.
bool IsWebAddress(const Text& url) {
    if (!StartsWithIgnoringCase(url, "http://") && !StartsWithIgnoringCase(url, "https://"))
        return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

namespace rt {

bool OpenAddress(const Text& url) {
    if (!IsWebAddress(url)) return false;
    bool clean = false;
    const std::string utf8 = ConvertEncoding(url, "GBK", "UTF-8", &clean);
    return clean && sys::OpenInBrowser(utf8);
}

}  // namespace rt
