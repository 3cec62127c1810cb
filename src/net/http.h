#pragma once
// The HTTP request engine: one self-contained exchange per call, callable from any thread.
// Built on libcurl with one process-wide cookie store, a per-thread connection cache, time-outs,
// a body limit and http/https only. A failed exchange gives an empty body.
//
// Every exchange ends: it is abandoned when it connects too slowly, stalls, runs past its overall
// deadline, delivers less than a minimum average rate, or when the caller's abort hook or the
// program's shutdown asks for it. No exchange starts while its host is paused (host_pause.h).

#include <functional>
#include <string>

#include "app/runtime.h"

enum class HttpError {
    None,
    BadUrl,            // not http or https
    Connect,           // could not connect (refused, unreachable, DNS)
    Timeout,           // connect time-out, stall, overall deadline or too low an average rate
    TooLarge,          // body over the limit
    HeadersTooLarge,   // the response head over the limit, or one header line over libcurl's
    Tls,               // certificate or handshake failure
    RedirectRefused,   // https -> http, or too many redirects
    Aborted,           // shutdown requested, or the caller's abort hook said so
    HostPaused,        // the host asked to be left alone for longer than HostWaitLimitMs
    Transfer,          // any other transfer failure
};

struct HttpArgs {
    int Method = 0;          // 0 GET, 1 POST, 2 HEAD; anything else GET
    Text PostText;
    Text SendCookies;        // "a=1; b=2" or a whole "Cookie: ..." line; switches the store off
    Text ReceivedCookies;    // out
    Text ExtraHeaders;       // in and out: on return the whole header block that was sent
    Text ResponseHeaders;    // out: raw header block of the last response
    bool NoRedirect = false;
    Bytes PostBytes;         // in and out
    Text Proxy;
    // Looked at before the exchange and every few milliseconds while it runs; true abandons it
    // (Aborted).
    std::function<bool()> Abort;
    // A host that asked to be left alone (see net/host_pause.h) is waited for before the
    // exchange, for at most this long (negative: as long as it asks; the abort hook and shutdown
    // end the wait too). How long the call waited comes back in HostWaitedMs (out).
    long long HostWaitLimitMs = -1;
    long long HostWaitedMs = 0;
    // Status code of the final response (out); 0 when the exchange failed.
    long Status = 0;
    // Why the body is empty (out).
    HttpError Error = HttpError::None;
    std::string ErrorMessage;
};

Bytes HttpRequest(const Text& url);
Bytes HttpRequest(const Text& url, HttpArgs& args);

// Sends a plain GET of `url` (no extra headers, cookies from the shared store, no proxy) on
// this thread's connection and returns without waiting for the answer, so the caller can work
// while the site answers. On a connection kept from an earlier exchange the request leaves at
// once; a new connection only starts connecting. The next HttpRequest on this thread that asks
// for exactly that exchange takes the transfer up (its time limits count from the sending); any
// other request drops it first. One request is outstanding at a time. False when nothing could
// be sent, or when the host is paused.
bool HttpSendAhead(const Text& url);

// Why the last HttpRequest on this thread failed (None on success).
HttpError HttpLastError();

Text UrlHost(const Text& url, bool keepPort = false);
int UrlPort(const Text& url);
Text UrlPath(const Text& url);
Text TextAfterColon(const Text& text);
// The user agent a request with these caller header lines announces: the value of the caller's
// "User-Agent:" line (any letter case), else the default.
Text HttpUserAgent(const Text& extraHeaders);
// The header block a request sends: the caller's lines completed with Accept, Referer,
// Accept-Language, Content-Type and the caller's cookies, each added only when missing.
Text HttpHeaderBlock(const Text& url, const Text& extraHeaders, const Text& sendCookies);
// The raw response header block as handed back: "Set-Cookie" in any letter case written so.
Text HttpResponseHeaders(const Text& rawHeaders);
// The name=value pairs that the Set-Cookie lines of a response header block set, joined by "; ".
Text HttpReceivedCookies(const Text& responseHeaders);

// How long a response's Retry-After header asks the client to wait, in seconds: a number of
// seconds or an HTTP date (then counted from `now`, never below 0). -1 without a usable header.
long long HttpRetryAfterSeconds(const Text& responseHeaders, long long now);

// Limits; tests shorten them.
struct HttpLimits {
    long connectTimeoutMs = 15000;
    long lowSpeedBytesPerSec = 1;   // a transfer slower than this ...
    long lowSpeedTimeSec = 30;      // ... for this long is aborted
    long totalTimeoutMs = 120000;   // the whole exchange, redirects included
    long minAverageBytesPerSec = 1024;  // fewer bytes than this rate over ...
    long averageWindowMs = 30000;       // ... the latest window abort the exchange
    long long maxBodyBytes = 64LL * 1024 * 1024;
    long long maxHeaderBytes = 256 * 1024;  // the header block of one response, as browsers cap it
    long maxRedirects = 10;
    // The shared cookie store keeps at most this many cookies per host and in all; the cookies
    // seen first are dropped first. Browsers keep 180 per host too; every request to a host
    // costs in proportion to the cookies kept for it.
    int maxCookiesPerHost = 180;
    int maxCookies = 3000;
};
void SetHttpLimits(const HttpLimits& limits);
HttpLimits GetHttpLimits();
