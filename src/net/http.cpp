#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/extract.h"
#include "net/host_pause.h"

namespace {

const char kDefaultUserAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// A stalled transfer is looked at this often, so a shutdown request ends it within a fraction
// of a second (libcurl itself would only call back about once a second).
constexpr int kStopPollMs = 50;
// The average rate is taken from byte counts noted this often.
constexpr auto kRateSampleEvery = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

// ---- Limits ----

std::mutex gLimitsMutex;
HttpLimits gLimits;

// ---- The process-wide cookie store ----
//
// One libcurl share holding cookies only; libcurl 7.88 cannot share a connection cache between
// threads. It lives for the process: handles cached by threads may outlive any static object.

struct CookieStore {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CookieStore*>(user)->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<CookieStore*>(user)->locks[data].unlock();
}

CookieStore& Store() {
    static CookieStore* store = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* s = new CookieStore;
        s->share = curl_share_init();
        curl_share_setopt(s->share, CURLSHOPT_LOCKFUNC, LockShare);
        curl_share_setopt(s->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
        curl_share_setopt(s->share, CURLSHOPT_USERDATA, s);
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return s;
    }();
    return *store;
}

// libcurl 7.88 keeps the names given with CURLOPT_COOKIEFILE in a list that neither
// curl_easy_reset nor curl_easy_cleanup frees; clearing the option frees it. With the shared
// store attached this leaves the stored cookies alone.
void ForgetCookieFiles(CURL* easy) { curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr); }

// ---- Per-thread handles ----
//
// Each thread keeps one easy handle inside its own multi handle, so connections are kept
// between the calls of that thread and never used by two threads.

struct Ahead;  // a request sent ahead, below

struct ThreadHandles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::unique_ptr<Ahead> ahead;  // the request sent ahead on `easy`, if any
    ~ThreadHandles();
    bool Ready() {
        if (!easy) {
            Store();
            multi = curl_multi_init();
            easy = curl_easy_init();
        }
        return multi && easy;
    }
};

// The thread's handles, made at its first request and cleaned up as it ends.
thread_local ThreadHandles* tHandles = nullptr;

ThreadHandles& Handles() {
    if (!tHandles) {
        tHandles = new ThreadHandles;
        rt::AtThreadEnd([](void* h) { delete static_cast<ThreadHandles*>(h); }, tHandles);
    }
    return *tHandles;
}
thread_local HttpError tLastError = HttpError::None;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// What one hop of an exchange gathers.
struct Hop {
    std::string body;
    std::string headers;  // raw header block of the latest response seen
    long long received = 0;  // header and body bytes, for the average rate
    long long maxBody = 0;
    long long announced = -1;  // the response's Content-Length
    long long maxHeaders = 0;
    bool tooLarge = false;
    bool headersTooLarge = false;
    bool headEnded = false;  // the final response's head is complete
    bool headOnly = false;  // a HEAD with a body: stop once the response head is in
    bool headDone = false;
    char error[CURL_ERROR_SIZE] = {};
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    size_t n = size * count;
    if (static_cast<long long>(hop->body.size() + n) > hop->maxBody) {
        hop->tooLarge = true;
        return 0;  // abandons the transfer
    }
    hop->received += static_cast<long long>(n);
    // Room for the whole announced body at once: growing by doubling would hold a large page
    // twice while it moves. Room never written to takes address space only.
    if (hop->body.empty() && hop->announced > static_cast<long long>(n))
        hop->body.reserve(static_cast<size_t>(std::min(hop->announced, hop->maxBody)));
    hop->body.append(data, n);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    size_t n = size * count;
    hop->received += static_cast<long long>(n);
    std::string_view line(data, n);
    // Interim responses (100 Continue) come first; only the final response's block is kept.
    if (line.substr(0, 5) == "HTTP/") {
        hop->headers.clear();
        hop->announced = -1;
    }
    if (static_cast<long long>(hop->headers.size() + n) > hop->maxHeaders) {
        hop->headersTooLarge = true;
        return 0;  // abandons the transfer
    }
    hop->headers.append(line);
    if (StartsWithNoCase(line, "content-length:")) {
        long long length = 0;
        bool digits = false;
        for (char c : line.substr(15)) {
            if (c >= '0' && c <= '9') {
                length = std::min(length * 10 + (c - '0'), 1LL << 40);
                digits = true;
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                digits = false;
                break;
            }
        }
        if (digits) hop->announced = length;
    }
    const bool interim = hop->headers.size() > 9 && hop->headers[9] == '1';  // "HTTP/1.1 1xx"
    if (!interim && (line == "\r\n" || line == "\n")) {
        hop->headEnded = true;
        if (hop->headOnly) {
            hop->headDone = true;
            return 0;
        }
    }
    return n;
}

// `prefix` is lower-case ASCII. Folding every byte is safe here: a byte that is the second of a
// two-byte character follows a high byte, which no ASCII prefix matches anyway.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'A' && c <= 'Z' ? c | 0x20 : c) != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// An address with a scheme other than http and https ("file://", "ftp://" ...).
bool HasForeignScheme(std::string_view url) {
    size_t p = url.find("://");
    if (p == std::string_view::npos) return false;
    std::string_view scheme = url.substr(0, p);
    if (scheme.empty()) return true;
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;  // not a scheme, e.g. "host/page?to=http://..."
    }
    Text lower = rt::ToLower(scheme);
    return lower != "http" && lower != "https";
}

bool HasControlBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Spaces and bytes outside ASCII may stand in links taken from pages; send them escaped.
std::string EscapePath(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7f) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Text HttpUserAgent(const Text& extraHeaders) {
    int at = rt::Find(extraHeaders, "User-Agent:", 1, true);
    if (at < 0) return kDefaultUserAgent;
    Text agent = rt::Trim(TextBetween(extraHeaders + "\r\n", "User-Agent:", "\r\n"));
    if (!agent.empty()) return agent;
    // The name is written in another letter case: take the value of that line alone, so the
    // agent never swallows the lines after it.
    int valueStart = at + 11;
    int end = rt::Find(extraHeaders, "\r\n", valueStart);
    int length = (end < 0 ? static_cast<int>(extraHeaders.size()) + 1 : end) - valueStart;
    return rt::Trim(rt::Mid(extraHeaders, valueStart, length));
}

// The header block sent with every hop; tests are exact-case searches of the growing block.
Text HttpHeaderBlock(const Text& url, const Text& extraHeaders, const Text& sendCookies) {
    Text block = extraHeaders;
    if (block.empty()) {
        block = "Accept: */*";
    } else if (rt::Find(block, "Accept:") < 0) {
        block += "\r\nAccept: */*";
    }
    if (rt::Find(block, "Referer:") < 0) block += "\r\nReferer: " + url;
    if (rt::Find(block, "Accept-Language:") < 0) block += "\r\nAccept-Language: zh-cn";
    if (rt::Find(block, "Content-Type:") < 0)
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (!sendCookies.empty()) {
        if (rt::Find(sendCookies, "Cookie:") > 0) {
            block += "\r\n" + sendCookies;
        } else {
            block += "\r\nCookie: " + sendCookies;
        }
    }
    return block;
}

Text HttpResponseHeaders(const Text& rawHeaders) {
    return rt::Replace(rawHeaders, "Set-Cookie", "Set-Cookie", 1, -1, false);
}

// Header lines end at every CR LF, whatever byte stands before it: a header value is no GBK
// text, and a high byte just before the line break must not glue the next line onto it.
static std::vector<Text> HeaderLines(const Text& block) {
    std::vector<Text> lines;
    std::string_view rest(block);
    for (size_t at; (at = rest.find("\r\n")) != std::string_view::npos; rest.remove_prefix(at + 2))
        lines.emplace_back(rest.substr(0, at));
    if (!rest.empty()) lines.emplace_back(rest);
    return lines;
}

Text HttpReceivedCookies(const Text& responseHeaders) {
    // Most answers set no cookie: skip taking the block apart line by line.
    if (rt::Find(responseHeaders, "Set-Cookie") < 0) return {};
    Text cookies;
    for (const Text& line : HeaderLines(responseHeaders)) {
        if (rt::Find(line, "Set-Cookie") < 0) continue;
        Text piece = rt::Find(line, ";") > 0 ? TextBetween(line, "Set-Cookie:", ";")
                                             : rt::Replace(line, "Set-Cookie:", "", 1, -1, false);
        cookies += rt::Trim(piece) + "; ";
    }
    return rt::Left(cookies, static_cast<int>(cookies.size()) - 2);
}

namespace {

// The block as libcurl's list. libcurl would drop a line with an empty value and would add an
// "Expect:" line of its own for larger bodies; neither may change what is sent.
// Whether `text` holds blanks only (spaces and full-width blanks), as rt::Trim sees them.
bool IsBlank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text.substr(i, 2) == "\xA1\xA1") {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

Slist HeaderList(const Text& block) {
    curl_slist* list = nullptr;
    bool hasExpect = false;
    for (Text& line : rt::Split(block, "\r\n")) {
        if (line.empty()) continue;
        const int colon = rt::Find(line, ":");
        if (StartsWithNoCase(line, "expect:")) hasExpect = true;
        if (colon > 0 && IsBlank(std::string_view(line).substr(static_cast<size_t>(colon))))
            line.replace(static_cast<size_t>(colon - 1), Text::npos, ";");
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    }
    if (!hasExpect) {
        if (curl_slist* grown = curl_slist_append(list, "Expect:")) list = grown;
    }
    return Slist(list);
}

HttpError ErrorOf(CURLcode code, const Hop& hop) {
    if (hop.tooLarge) return HttpError::TooLarge;
    // libcurl gathers each header line whole before handing it on, and reports a line over its
    // limit (CURL_MAX_HTTP_HEADER) as running out of memory.
    if (hop.headersTooLarge || (code == CURLE_OUT_OF_MEMORY && !hop.headEnded))
        return HttpError::HeadersTooLarge;
    switch (code) {
        case CURLE_OK: return HttpError::None;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return HttpError::BadUrl;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return HttpError::Connect;
        case CURLE_OPERATION_TIMEDOUT: return HttpError::Timeout;
        case CURLE_FILESIZE_EXCEEDED: return HttpError::TooLarge;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return HttpError::Tls;
        case CURLE_TOO_MANY_REDIRECTS: return HttpError::RedirectRefused;
        case CURLE_ABORTED_BY_CALLBACK: return HttpError::Aborted;
        default: return HttpError::Transfer;
    }
}

// What ends an exchange besides libcurl's own limits.
struct Watch {
    Clock::time_point deadline;
    const std::function<bool()>* abort = nullptr;
    long minAverageBytesPerSec = 0;
    Clock::duration window{};
};

enum class Cut { None, Shutdown, Caller, Deadline, TooSlow };

// Byte counts of one hop over the latest averaging window.
class RateMeter {
public:
    RateMeter(const Watch& watch) : watch_(watch), start_(Clock::now()) {
        samples_.push_back({start_, 0});
    }
    // True when the bytes of the latest window fall short of the minimum average rate.
    bool TooSlow(Clock::time_point now, long long received) {
        if (watch_.minAverageBytesPerSec <= 0 || watch_.window <= Clock::duration::zero())
            return false;
        if (now - samples_.back().at >= kRateSampleEvery) samples_.push_back({now, received});
        // Keep one sample at or before the window's start as its base.
        while (samples_.size() > 1 && samples_[1].at <= now - watch_.window) samples_.pop_front();
        if (now - start_ < watch_.window) return false;
        const double seconds = std::chrono::duration<double>(watch_.window).count();
        return static_cast<double>(received - samples_.front().bytes) <
               static_cast<double>(watch_.minAverageBytesPerSec) * seconds;
    }

private:
    struct Sample {
        Clock::time_point at;
        long long bytes;
    };
    const Watch& watch_;
    Clock::time_point start_;
    std::deque<Sample> samples_;
};

Cut CutNow(const Watch& watch, RateMeter& meter, const Hop& hop) {
    if (rt::StopRequested()) return Cut::Shutdown;
    if (watch.abort && *watch.abort && (*watch.abort)()) return Cut::Caller;
    const Clock::time_point now = Clock::now();
    if (now >= watch.deadline) return Cut::Deadline;
    if (meter.TooSlow(now, hop.received)) return Cut::TooSlow;
    return Cut::None;
}

// Runs the configured easy handle to its end inside this thread's multi handle, looking at the
// shutdown flag, the caller's abort hook, the deadline and the average rate between waits.
// `added`: the handle is in the multi handle already, its request sent ahead.
CURLcode Perform(ThreadHandles& h, const Watch& watch, const Hop& hop, Cut& cut, bool added) {
    CURLcode result = CURLE_OK;
    cut = Cut::None;
    if (!added && curl_multi_add_handle(h.multi, h.easy) != CURLM_OK) return CURLE_FAILED_INIT;
    RateMeter meter(watch);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h.easy) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        cut = CutNow(watch, meter, hop);
        if (cut != Cut::None) {
            result = cut == Cut::Deadline || cut == Cut::TooSlow ? CURLE_OPERATION_TIMEDOUT
                                                                 : CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(h.multi, nullptr, 0, kStopPollMs, nullptr);
    }
    // An unfinished transfer's connection is closed here rather than kept.
    curl_multi_remove_handle(h.multi, h.easy);
    return result;
}

// ---- Cookie caps ----
//
// libcurl keeps every cookie a site sets for the life of the process. After a response that set
// cookies, the store is trimmed to the caps: per host and in all, the cookies seen first go. The
// order in which cookies were first seen is kept here, as the store does not tell it.
//
// The store is listed and trimmed through a handle of its own that never makes a request: libcurl
// takes at most 50 cookies per response on a handle and counts the ones handed to it between two
// requests against the same limit, so on the handle of a response that set 50 cookies every
// eviction would be ignored and the store would grow without end.
//
// A site at its cap that sets cookies on every page has the store listed after every page, so a
// listing is walked without copying it: its cost stays that of the few hundred cookies kept.

struct CookieBook {
    struct Seen {
        unsigned long long order;    // when the cookie was first seen
        unsigned long long listing;  // the latest listing that held it
    };
    std::mutex mutex;  // guards everything here, the handle included
    CURL* easy = nullptr;  // attached to the shared store; lives for the process, as the store
    std::unordered_map<std::string, Seen> firstSeen;  // host, path and name -> when seen
    unsigned long long next = 0;
    unsigned long long listings = 0;
    long long newSince = 0;  // Set-Cookie lines since the store was last counted
    long long counted = 0;   // cookies at the last count
};

CookieBook& Book() {
    static CookieBook* book = [] {
        auto* b = new CookieBook;
        b->easy = curl_easy_init();
        if (b->easy) curl_easy_setopt(b->easy, CURLOPT_SHARE, Store().share);
        return b;
    }();
    return *book;
}

long long CountSetCookieLines(std::string_view headers) {
    long long n = 0;
    for (size_t at = 0; at < headers.size();) {
        size_t end = headers.find('\n', at);
        if (end == std::string_view::npos) end = headers.size();
        if (StartsWithNoCase(headers.substr(at, end - at), "set-cookie:")) ++n;
        at = end + 1;
    }
    return n;
}

// One line of the store's list: domain, tailmatch, path, secure, expires, name, value.
struct StoredCookie {
    std::string_view fields[7];
    std::string_view host;  // the domain without "#HttpOnly_" and a leading dot
};

// False for a line of another shape.
bool ParseStoredCookie(std::string_view line, StoredCookie& out) {
    size_t at = 0;
    for (int i = 0; i < 7; ++i) {
        const size_t tab = i < 6 ? line.find('\t', at) : line.size();
        if (tab == std::string_view::npos) return false;
        out.fields[i] = line.substr(at, tab - at);
        at = tab + 1;
    }
    out.host = out.fields[0];
    if (out.host.substr(0, 10) == "#HttpOnly_") out.host.remove_prefix(10);
    if (!out.host.empty() && out.host.front() == '.') out.host.remove_prefix(1);
    return true;
}

bool Expired(const StoredCookie& c, long long now) {
    long long expires = 0;
    std::from_chars(c.fields[4].data(), c.fields[4].data() + c.fields[4].size(), expires);
    return expires != 0 && expires <= now;
}

// The cookie's host in lower case, written into `key`.
void HostKey(const StoredCookie& c, std::string& key) {
    key.clear();
    for (char ch : c.host) key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
}

// The key a cookie's age is kept under, written into `key`.
void CookieKey(const StoredCookie& c, std::string& key) {
    HostKey(c, key);
    key.append("\t").append(c.fields[2]).append("\t").append(c.fields[5]);
}

// The list line of `c` with an expiry in the past: handing it to the store replaces the cookie,
// which the store then drops.
std::string ExpiredLine(const StoredCookie& c) {
    std::string out;
    for (int i = 0; i < 6; ++i) out.append(i == 4 ? "1" : c.fields[i]).append("\t");
    return out;  // an empty value: the store lets go of it only when it next takes a cookie
}

// Called after each hop that used the shared store.
void TrimCookies(std::string_view responseHeaders, const HttpLimits& limits) {
    const long long added = CountSetCookieLines(responseHeaders);
    if (added == 0) return;
    CookieBook& book = Book();
    std::lock_guard lock(book.mutex);
    CURL* const easy = book.easy;
    if (!easy) return;
    book.newSince += added;
    // Below the smaller cap nothing can be over either: skip listing the whole store.
    if (book.counted + book.newSince <= std::min(limits.maxCookiesPerHost, limits.maxCookies))
        return;

    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    const Slist owned(list);
    const long long now = static_cast<long long>(std::time(nullptr));
    const unsigned long long listing = ++book.listings;
    struct Listed {
        StoredCookie cookie;
        unsigned long long order;
    };
    std::vector<Listed> cookies;
    std::string key;
    for (curl_slist* item = list; item; item = item->next) {
        Listed c;
        if (!ParseStoredCookie(item->data, c.cookie) || Expired(c.cookie, now)) continue;
        CookieKey(c.cookie, key);
        auto [seen, fresh] = book.firstSeen.try_emplace(key, CookieBook::Seen{book.next, listing});
        if (fresh) ++book.next;
        seen->second.listing = listing;
        c.order = seen->second.order;
        cookies.push_back(c);
    }
    // Cookies gone from the store are forgotten.
    std::erase_if(book.firstSeen, [listing](const auto& e) { return e.second.listing != listing; });

    std::sort(cookies.begin(), cookies.end(),
              [](const Listed& a, const Listed& b) { return a.order > b.order; });
    // Newest first: a cookie is kept while its host and the whole store still have room.
    std::unordered_map<std::string, int> perHost;
    long long kept = 0;
    for (const Listed& c : cookies) {
        HostKey(c.cookie, key);
        int& hostCount = perHost[key];
        if (hostCount < limits.maxCookiesPerHost && kept < limits.maxCookies) {
            ++hostCount;
            ++kept;
            continue;
        }
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, ExpiredLine(c.cookie).c_str());
        CookieKey(c.cookie, key);
        book.firstSeen.erase(key);
    }
    book.counted = kept;
    book.newSince = 0;
}

enum class Verb { Get, Post, Head };

// Sets every option of one hop on a handle that curl_easy_reset has left clean.
void Configure(CURL* easy, const std::string& address, Verb verb, const Bytes& body,
               const Text& userAgent, curl_slist* headers, bool useStore, const Text& proxy,
               const HttpLimits& limits, Hop& hop) {
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, hop by hop
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_SHARE, useStore ? Store().share : nullptr);
    if (useStore) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());  // "" also ignores *_proxy variables
    // curl copies the name; on Windows it takes it as UTF-8, as the environment is read.
    if (const std::string ca = rt::GetEnv("CURL_CA_BUNDLE"); !ca.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    if (limits.lowSpeedTimeSec > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSec);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeSec);
    }
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.error);
    switch (verb) {
        case Verb::Get: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
        case Verb::Post:
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
            break;
        case Verb::Head:
            if (body.empty()) {
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            } else {
                // libcurl sends no body with its own HEAD; send it as a POST named HEAD and
                // stop reading once the response head is complete.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(body.size()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "HEAD");
                hop.headOnly = true;
            }
            break;
    }
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- Requests sent ahead ----
//
// A GET sent on this thread's handle before its caller needs the answer: the caller goes on with
// other work while the site answers, and the HttpRequest of the same exchange that follows takes
// the transfer up where it stands. Still one request at a time on the handle.

struct Ahead {
    Text url;
    Text headerBlock;  // as HttpHeaderBlock makes it for a plain GET
    std::string address;
    Slist headers;     // the handle points into these until the transfer ends
    Hop hop;
    Clock::time_point sent;
};

// Drops the request sent ahead that no call took up; its connection is closed with it.
void DropAhead(ThreadHandles& h) {
    if (!h.ahead) return;
    curl_multi_remove_handle(h.multi, h.easy);
    ForgetCookieFiles(h.easy);
    curl_easy_reset(h.easy);
    h.ahead.reset();
}

ThreadHandles::~ThreadHandles() {
    DropAhead(*this);
    if (easy) {
        ForgetCookieFiles(easy);
        curl_easy_cleanup(easy);
    }
    if (multi) curl_multi_cleanup(multi);
}

Bytes Fail(HttpArgs& args, HttpError error, std::string message) {
    args.Status = 0;
    args.Error = error;
    args.ErrorMessage = std::move(message);
    tLastError = error;
    return {};
}

// The parts of an address, each taken from the host part found once.
Text WithoutPort(const Text& hostAndPort) {
    int colon = rt::Find(hostAndPort, ":");
    return colon > 0 ? rt::Left(hostAndPort, colon - 1) : hostAndPort;
}

int PortOf(const Text& url, const Text& hostAndPort) {
    int colon = rt::FindBack(hostAndPort, ":");
    if (colon > 0)
        return rt::ToInt(rt::Mid(hostAndPort, colon + 1, static_cast<int>(hostAndPort.size())));
    return rt::ToLower(rt::Left(url, 5)) == "https" ? 443 : 80;
}

Text PathOf(const Text& url, const Text& host) {
    int hostAt = rt::Find(url, host, 1, true);
    int slash = rt::Find(url, "/", hostAt, true);
    if (slash < 0) return "/";
    return rt::Mid(url, slash, static_cast<int>(url.size()));
}

std::string AddressOf(const Text& url) {
    const bool secure = StartsWithNoCase(url, "https://");
    const Text hostAndPort = UrlHost(url, true);
    const Text host = WithoutPort(hostAndPort);
    return std::string(secure ? "https://" : "http://") + host + ":" +
           std::to_string(PortOf(url, hostAndPort)) + EscapePath(PathOf(url, host));
}

}  // namespace

Bytes HttpRequest(const Text& url) {
    HttpArgs args;
    return HttpRequest(url, args);
}

Bytes HttpRequest(const Text& url, HttpArgs& args) {
    args.Error = HttpError::None;
    args.ErrorMessage.clear();
    args.Status = 0;
    args.HostWaitedMs = 0;
    tLastError = HttpError::None;

    const int method = args.Method < 0 || args.Method > 2 ? 0 : args.Method;
    Verb verb = method == 1 ? Verb::Post : method == 2 ? Verb::Head : Verb::Get;
    if (HasForeignScheme(url))
        return Fail(args, HttpError::BadUrl, "only http and https addresses are fetched: " + url);
    if (HasControlBytes(url))
        return Fail(args, HttpError::BadUrl, "the address holds control characters");

    switch (WaitForHost(url, args.Abort, args.HostWaitLimitMs, args.HostWaitedMs)) {
        case HostWait::Go: break;
        case HostWait::Aborted:
            return Fail(args, HttpError::Aborted, "stopped while the host asked to be left alone");
        case HostWait::TooLong:
            return Fail(args, HttpError::HostPaused,
                        "the host asked to be left alone for longer than " +
                            std::to_string(args.HostWaitLimitMs) + " ms");
    }

    const Text userAgent = HttpUserAgent(args.ExtraHeaders);
    args.ExtraHeaders = HttpHeaderBlock(url, args.ExtraHeaders, args.SendCookies);
    if (verb != Verb::Get && args.PostBytes.empty()) args.PostBytes = rt::BytesToText(args.PostText);

    HttpLimits limits = GetHttpLimits();
    ThreadHandles& h = Handles();
    if (!h.Ready()) return Fail(args, HttpError::Transfer, "libcurl could not be set up");

    const bool useStore = args.SendCookies.empty();
    // A request sent ahead for this very exchange is taken up; any other is dropped, and so is
    // one sent before a wait for its host: its answer is from before the host asked for the
    // pause (most likely the same refusal), and its time limit ran on through the wait.
    if (!(h.ahead && verb == Verb::Get && useStore && args.Proxy.empty() && h.ahead->url == url &&
          h.ahead->headerBlock == args.ExtraHeaders && args.HostWaitedMs == 0))
        DropAhead(h);
    const std::unique_ptr<Ahead> ahead = std::move(h.ahead);
    // A request taken up has its address and header list made already; a redirect still needs
    // the list.
    std::string address = ahead ? ahead->address : AddressOf(url);
    Slist headers;

    Watch watch;
    watch.deadline = (ahead ? ahead->sent : Clock::now()) +
                     std::chrono::milliseconds(std::max(0L, limits.totalTimeoutMs));
    watch.abort = &args.Abort;
    watch.minAverageBytesPerSec = limits.minAverageBytesPerSec;
    watch.window = std::chrono::milliseconds(limits.averageWindowMs);

    for (long redirects = 0;; ++redirects) {
        Hop fresh;
        const bool sentAhead = ahead && redirects == 0;
        Hop& hop = sentAhead ? ahead->hop : fresh;
        if (!sentAhead) {
            if (!headers) headers = HeaderList(args.ExtraHeaders);
            hop.maxBody = limits.maxBodyBytes;
            hop.maxHeaders = limits.maxHeaderBytes;
            Configure(h.easy, address, verb, args.PostBytes, userAgent, headers.get(), useStore,
                      args.Proxy, limits, hop);
        }
        Cut cut = Cut::None;
        CURLcode code = Perform(h, watch, hop, cut, sentAhead);
        long status = 0;
        curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(h.easy, CURLINFO_REDIRECT_URL, &location);
        std::string next = location ? location : "";
        if (useStore) TrimCookies(hop.headers, limits);
        // The handle points into this hop's buffers; leave it clean for the next call.
        ForgetCookieFiles(h.easy);
        curl_easy_reset(h.easy);

        if (code != CURLE_OK && !(hop.headDone && code == CURLE_WRITE_ERROR)) {
            HttpError error = cut == Cut::Shutdown || cut == Cut::Caller ? HttpError::Aborted
                                                                         : ErrorOf(code, hop);
            std::string why;
            switch (cut) {
                case Cut::Shutdown: why = "stopped for shutdown"; break;
                case Cut::Caller: why = "stopped by the caller"; break;
                case Cut::Deadline:
                    why = "no complete answer within " + std::to_string(limits.totalTimeoutMs) +
                          " ms";
                    break;
                case Cut::TooSlow:
                    why = "fewer than " + std::to_string(limits.minAverageBytesPerSec) +
                          " bytes a second over " + std::to_string(limits.averageWindowMs) + " ms";
                    break;
                case Cut::None:
                    why = hop.tooLarge ? "body larger than " +
                                             std::to_string(limits.maxBodyBytes) + " bytes"
                          : hop.headersTooLarge
                              ? "the site's answer headers were too large (over " +
                                    std::to_string(limits.maxHeaderBytes) + " bytes)"
                          : error == HttpError::HeadersTooLarge
                              ? "the site's answer headers were too large (a header line over " +
                                    std::to_string(CURL_MAX_HTTP_HEADER) + " bytes)"
                          : hop.error[0] ? std::string(hop.error)
                                         : std::string(curl_easy_strerror(code));
                    break;
            }
            return Fail(args, error, why + " (" + address + ")");
        }

        if (!args.NoRedirect && IsRedirect(status) && !next.empty()) {
            if (!StartsWithNoCase(next, "http://") && !StartsWithNoCase(next, "https://"))
                return Fail(args, HttpError::RedirectRefused, "redirect to " + next + " refused");
            // As browsers do, a secure page never hands the reader on to a plain one.
            if (StartsWithNoCase(address, "https://") && !StartsWithNoCase(next, "https://"))
                return Fail(args, HttpError::RedirectRefused,
                            "redirect from https to http refused: " + next);
            if (redirects >= limits.maxRedirects)
                return Fail(args, HttpError::RedirectRefused,
                            "more than " + std::to_string(limits.maxRedirects) + " redirects");
            // A POST answered with 301, 302 or 303 continues as a GET, as browsers do.
            if (verb == Verb::Post && status != 307 && status != 308) verb = Verb::Get;
            address = next;
            continue;
        }

        args.ResponseHeaders = HttpResponseHeaders(hop.headers);
        args.ReceivedCookies = HttpReceivedCookies(args.ResponseHeaders);
        args.Status = status;
        return std::move(hop.body);
    }
}

bool HttpSendAhead(const Text& url) {
    ThreadHandles& h = Handles();
    if (!h.Ready()) return false;
    DropAhead(h);
    if (HasForeignScheme(url) || HasControlBytes(url) || HostPauseLeftMs(url) > 0) return false;
    auto ahead = std::make_unique<Ahead>();
    ahead->url = url;
    ahead->headerBlock = HttpHeaderBlock(url, {}, {});
    ahead->headers = HeaderList(ahead->headerBlock);
    ahead->address = AddressOf(url);
    const HttpLimits limits = GetHttpLimits();
    ahead->hop.maxBody = limits.maxBodyBytes;
    ahead->hop.maxHeaders = limits.maxHeaderBytes;
    ahead->sent = Clock::now();
    Configure(h.easy, ahead->address, Verb::Get, {}, HttpUserAgent({}), ahead->headers.get(), true,
              {}, limits, ahead->hop);
    if (curl_multi_add_handle(h.multi, h.easy) != CURLM_OK) {
        ForgetCookieFiles(h.easy);
        curl_easy_reset(h.easy);
        return false;
    }
    // On a kept connection this writes the request out; the answer waits in the socket.
    int running = 0;
    curl_multi_perform(h.multi, &running);
    h.ahead = std::move(ahead);
    return true;
}

HttpError HttpLastError() { return tLastError; }

long long HttpRetryAfterSeconds(const Text& responseHeaders, long long now) {
    for (const Text& line : HeaderLines(responseHeaders)) {
        if (!StartsWithNoCase(line, "retry-after:")) continue;
        const Text value = rt::Trim(std::string_view(line).substr(12));
        if (value.empty()) return -1;
        if (std::all_of(value.begin(), value.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            // Any number past a day is as good as a day; callers cap far below that.
            return value.size() > 6 ? 86400 : std::min(86400LL, std::atoll(value.c_str()));
        }
        const time_t at = curl_getdate(value.c_str(), nullptr);
        if (at == static_cast<time_t>(-1)) return -1;
        return std::max(0LL, static_cast<long long>(at) - now);
    }
    return -1;
}

Text UrlHost(const Text& url, bool keepPort) {
    Text copy = rt::ToLower(url);
    if (copy.empty() || copy.back() != '/') copy += '/';
    Text scheme = "https://";
    if (copy.rfind(scheme, 0) != 0) {
        scheme = "http://";
        // Only a leading scheme counts: an address without one may still carry "http://" in
        // its query, and that must not become the host.
        if (copy.rfind(scheme, 0) != 0) copy = scheme + copy;
    }
    Text hostAndPort = TextBetween(copy, scheme, "/");
    return keepPort ? hostAndPort : WithoutPort(hostAndPort);
}

int UrlPort(const Text& url) { return PortOf(url, UrlHost(url, true)); }

Text UrlPath(const Text& url) { return PathOf(url, UrlHost(url, false)); }

Text TextAfterColon(const Text& text) {
    int colon = rt::Find(text, ":");
    if (colon < 0) return {};
    return rt::Trim(rt::Mid(text, colon + 1, static_cast<int>(text.size())));
}

void SetHttpLimits(const HttpLimits& limits) {
    std::lock_guard lock(gLimitsMutex);
    gLimits = limits;
}

HttpLimits GetHttpLimits() {
    std::lock_guard lock(gLimitsMutex);
    return gLimits;
}
