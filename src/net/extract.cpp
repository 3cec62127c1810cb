#include "net/extract.h"

#include <cstdint>
#include <cstring>

namespace {

// In markers, "#引号" stands for a double quote, so markers can be written without escaping.
const Text& QuotePlaceholder() {
    static const Text kPlaceholder = Gbk(u8"#引号");
    return kPlaceholder;
}

// The marker with its placeholders written as quotes. '#' is never the second byte of a GBK
// character, so a marker without one is used as it is, without a copy.
std::string_view WithQuotes(std::string_view marker, Text& scratch) {
    if (marker.find('#') == std::string_view::npos) return marker;
    scratch = rt::Replace(marker, QuotePlaceholder(), "\"");
    return scratch;
}

}  // namespace

std::string_view ViewBetween(std::string_view text, std::string_view startMarker,
                             std::string_view endMarker, int startPos, bool ignoreCase) {
    Text startScratch, endScratch;
    const std::string_view start = WithQuotes(startMarker, startScratch);
    const std::string_view end = WithQuotes(endMarker, endScratch);
    const int s = rt::Find(text, start, startPos, ignoreCase);
    if (s < 0) return {};
    const int pieceStart = s + static_cast<int>(start.size());
    const int e = rt::Find(text, end, pieceStart, ignoreCase);
    if (e < 0) return {};
    return text.substr(static_cast<size_t>(pieceStart - 1), static_cast<size_t>(e - pieceStart));
}

Text TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                 int startPos, bool ignoreCase) {
    return Text(ViewBetween(text, startMarker, endMarker, startPos, ignoreCase));
}

Text CutBetween(Text text, std::string_view startMarker, std::string_view endMarker) {
    const std::string_view piece = ViewBetween(text, startMarker, endMarker);
    if (piece.empty()) return {};
    const auto at = static_cast<size_t>(piece.data() - text.data());
    text.resize(at + piece.size());
    text.erase(0, at);
    return text;
}

int AllBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
               std::vector<Text>& results, const AllBetweenOptions& options) {
    results.clear();
    // With an empty marker every position would match again at once and the walk never ends.
    if (startMarker.empty() || endMarker.empty()) return 0;
    const bool ignoreCase = !options.caseSensitive;
    int pos = options.startPos < 1 ? 1 : options.startPos;
    for (;;) {
        const int s = rt::Find(text, startMarker, pos, ignoreCase);
        if (s < 0) break;
        const int pieceStart = s + static_cast<int>(startMarker.size());
        const int e = rt::Find(text, endMarker, pieceStart, ignoreCase);
        if (e < 0) break;
        pos = pieceStart;
        Text piece = rt::Trim(text.substr(static_cast<size_t>(pieceStart - 1),
                                          static_cast<size_t>(e - pieceStart)));
        if (!options.prefix.empty() || !options.suffix.empty())
            piece = Text(options.prefix) + piece + Text(options.suffix);
        int yields = 3;
        if (!piece.empty()) {
            if (options.includeStart) piece.insert(0, startMarker);
            if (options.includeEnd) piece.append(endMarker);
            if (options.maxLength == 0 || static_cast<int>(piece.size()) < options.maxLength)
                results.push_back(std::move(piece));
            if (options.maxCount > 0 && static_cast<int>(results.size()) >= options.maxCount) break;
            if (options.maxLength != 0) ++yields;
            // The end marker may be the next piece's start marker.
            pos = e;
        }
        // A long chapter list may be parsed on the window's thread: keep the window alive.
        for (int i = 0; i < yields; ++i) rt::ProcessEvents();
    }
    return static_cast<int>(results.size());
}

namespace {
bool IsAsciiLetterOrDigit(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

bool IsHighByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Where the run of high bytes that ends just before `at` begins, looking no further back than
// `from`, which begins a character. That place begins a character too: a byte below 0x80 always
// ends one, being a character of its own or the second byte of two.
std::size_t HighRunStart(std::string_view text, std::size_t from, std::size_t at) {
    while (at >= from + 8) {  // Chinese text is long runs of high bytes: eight at a time
        std::uint64_t w;
        std::memcpy(&w, text.data() + at - 8, 8);
        if ((w & 0x8080808080808080ULL) != 0x8080808080808080ULL) break;
        at -= 8;
    }
    while (at > from && IsHighByte(text[at - 1])) --at;
    return at;
}
}  // namespace

Text RemoveBlanks(std::string_view text) {
    Text out;
    out.reserve(text.size());
    bool afterLetter = false;  // the character before is an ASCII letter or digit
    std::size_t i = 0;         // always where a character begins
    while (i < text.size()) {
        const void* hit = std::memchr(text.data() + i, ' ', text.size() - i);
        if (!hit) {
            out.append(text.substr(i));
            break;
        }
        const auto blank = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        // A byte of 0x80 or more takes the next byte with it, as in rt::Find, even a blank after
        // a broken one: the high bytes just before the blank pair up from where their run starts.
        const std::size_t run = HighRunStart(text, i, blank);
        if ((blank - run) % 2 == 1) {  // the blank is the second byte of a character
            out.append(text.substr(i, blank + 1 - i));
            afterLetter = false;
            i = blank + 1;
            continue;
        }
        if (blank > i) {
            out.append(text.substr(i, blank - i));
            // The last character is one byte only where no high run of odd length comes before it.
            afterLetter = blank == run && (blank - 1 - HighRunStart(text, i, blank - 1)) % 2 == 0 &&
                          IsAsciiLetterOrDigit(static_cast<unsigned char>(text[blank - 1]));
        }
        std::size_t end = blank;
        while (end < text.size() && text[end] == ' ') ++end;
        if (afterLetter && end < text.size() &&
            IsAsciiLetterOrDigit(static_cast<unsigned char>(text[end])))
            out += ' ';
        i = end;
    }
    return out;
}

Text ReplaceMany(std::string_view text, std::initializer_list<ReplacePair> pairs, int count,
                 int startPos, bool caseSensitive) {
    if (startPos == 0) startPos = 1;
    // Each pair that changes something writes into the scratch buffer the current text is not
    // in. The buffers stay with the thread, so cleaning one page after another reuses memory
    // that is already mapped instead of asking the system for fresh pages on every pass. A
    // larger one leaves as the result instead of being copied, and none is kept: a thread would
    // otherwise hold two copies of its largest chapter for as long as it runs.
    constexpr size_t kKeepScratchBytes = 16u << 20;
    static thread_local Text* scratch = nullptr;
    if (!scratch) {
        scratch = new Text[2];
        rt::AtThreadEnd([](void* s) { delete[] static_cast<Text*>(s); }, scratch);
    }
    int current = -1;  // -1: still the caller's text
    std::string_view cur = text;
    for (const ReplacePair& pair : pairs) {
        if (pair.find.empty()) continue;
        const int target = current == 0 ? 1 : 0;
        if (rt::ReplaceInto(cur, pair.find, pair.replace, startPos, count, caseSensitive,
                            scratch[target])) {
            current = target;
            cur = scratch[current];
        }
    }
    Text out = current >= 0 && scratch[current].capacity() > kKeepScratchBytes
                   ? std::move(scratch[current])
                   : Text(cur);
    for (int i = 0; i < 2; ++i)
        if (scratch[i].capacity() > kKeepScratchBytes) Text().swap(scratch[i]);
    return out;
}
