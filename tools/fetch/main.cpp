// sorvane-fetch: fetches one address with the program's own request and writes the body to
// standard output, so a person can look at a site's markup exactly as the program sees it.

#include <cstdio>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <string_view>

#include "net/http.h"

namespace {

const char kUsage[] =
    "usage: sorvane-fetch URL [-i]\n"
    "  Fetches URL as Sorvane does and writes the body to standard output.\n"
    "  -i  print the raw response headers before the body\n"
    "Exit status: 0 when a body arrived, 1 when it is empty, 2 on wrong usage.\n";

// True only when fwrite took every byte; a short write counts as failure.
bool WriteAll(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// Turns each HttpError into the phrase printed on standard error; the "unknown" after the switch
// covers a value outside the listed cases.
const char* ErrorName(HttpError error) {
    switch (error) {
        case HttpError::None: return "none";
        case HttpError::BadUrl: return "bad address";
        case HttpError::Connect: return "could not connect";
        case HttpError::Timeout: return "timed out";
        case HttpError::TooLarge: return "body too large";
        case HttpError::HeadersTooLarge: return "headers too large";
        case HttpError::Tls: return "TLS failure";
        case HttpError::RedirectRefused: return "redirect refused";
        case HttpError::Aborted: return "aborted";
        case HttpError::HostPaused: return "host asked to be left alone";
        case HttpError::Transfer: return "transfer failed";
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The body goes out byte for byte: text mode would turn each "\n" into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::string url;
    bool showHeaders = false;
    // "-i" may come anywhere, and the first argument that is not empty and does not start with "-"
    // becomes the URL. A second URL, an empty argument or any other dash option is wrong usage, so
    // "sorvane-fetch a b" exits 2.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-i") {
            showHeaders = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (url.empty() && !arg.empty() && arg[0] != '-') {
            url = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (url.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    HttpArgs args;
    Bytes body = HttpRequest(url, args);
    // The && stops early, so when writing the headers fails the body is not written at all.
    bool written = (!showHeaders || WriteAll(args.ResponseHeaders)) && WriteAll(body);
    // The flush comes first so it runs even after a failed write; buffered bytes that cannot be
    // flushed also count as a failed write.
    written = std::fflush(stdout) == 0 && written;
    // Only a message: the exit status below depends on the write and on whether the body is empty,
    // not on args.Error.
    if (args.Error != HttpError::None) {
        std::fprintf(stderr, "sorvane-fetch: %s: %s\n", ErrorName(args.Error),
                     args.ErrorMessage.c_str());
    } else if (body.empty()) {
        std::fputs("sorvane-fetch: the body is empty\n", stderr);
    }
    if (!written) {
        std::fputs("sorvane-fetch: could not write to standard output\n", stderr);
        return 1;
    }
    return body.empty() ? 1 : 0;
}
