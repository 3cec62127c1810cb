// HttpRequest against the fake sites: the exact request on the wire, methods and bodies,
// redirects and the cookie store.
//
// The cookie store lives for the whole test process and cookies ignore ports, so every test
// that sets cookies does it below a path of its own ("/jarN/"); the other tests never see them.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/http.h"
#include "support/environment.h"
#include "support/fake_site.h"
#include "support/fake_tls.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The agent every request carries unless the caller's block has a User-Agent line of its own; the
// tests compare it byte for byte with what the site received.
const std::string kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// This content type is appended whenever the caller gave no Content-Type line, whatever the
// method, so GET and HEAD requests carry it too.
const std::string kFormType = "Content-Type: application/x-www-form-urlencoded";

// The header lines a site received, Host first as libcurl writes it.
Lines Wire(const fake::RecordedRequest& r) { return r.HeaderLines(); }

// Makes the HTTPS fake sites trusted for the lifetime of the object.
class TrustTestCa {
public:
    // Sets CURL_CA_BUNDLE to the test CA file through env::Scoped. Each HTTPS test builds one
    // before its first request, so the certificate check in those requests sees that file.
    TrustTestCa() : trust_("CURL_CA_BUNDLE", fake::TestCaFile().c_str()) {}

private:
    // The only member, so its lifetime alone decides how long the variable stays set.
    env::Scoped trust_;
};

// A GET with default HttpArgs. It checks the body, that both the per-call error and the thread's
// last error are None, and that the block written back into args.ExtraHeaders matches the lines
// sent after Host and User-Agent.
TEST(HttpRequest, DefaultRequestOnTheWire) {
    fake::FakeSite site;
    site.Page("/book/1.html?x=1", "<html>one</html>");
    const std::string url = site.Url("/book/1.html?x=1");
    HttpArgs args;
    EXPECT_EQ(HttpRequest(url, args), "<html>one</html>");
    EXPECT_EQ(args.Error, HttpError::None);
    // HttpLastError reports the last call's error outside args, so callers of the one-argument
    // form can still see a failure.
    EXPECT_EQ(HttpLastError(), HttpError::None);

    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/book/1.html?x=1");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    // Host, then the agent, then the four default lines in the order HttpRequest appends them.
    // Referer defaults to the requested URL itself, query string included.
    Lines expected = {"Host: 127.0.0.1:" + std::to_string(site.Port()),
                      "User-Agent: " + kAgent,
                      "Accept: */*",
                      "Referer: " + url,
                      "Accept-Language: zh-cn",
                      kFormType};
    EXPECT_EQ(Wire(requests[0]), expected);
    // ExtraHeaders is rewritten in place. On return it holds the block as sent: lines joined by CR
    // LF, with no break after the last one.
    EXPECT_EQ(args.ExtraHeaders, "Accept: */*\r\nReferer: " + url +
                                     "\r\nAccept-Language: zh-cn\r\n" + kFormType);
}

// Each case gives caller header lines or cookies and checks both the rewritten block and the wire.
// A default line is appended after the caller's lines only when no line of that name is present.
TEST(HttpRequest, HeaderBlockFromCallerLinesAndCookies) {
    fake::FakeSite site;
    site.Page("/h", "ok");
    const std::string url = site.Url("/h");
    // The fake site's port changes from run to run, so the Host line is built rather than written
    // out.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(site.Port());
    // extra goes into ExtraHeaders and cookies into SendCookies. The second case shows the check
    // for Accept is case sensitive, while the third shows the one for User-Agent is not; that
    // case's value also reaches the wire with its extra spaces trimmed.
    struct Case {
        const char* name;
        std::string extra, cookies;
        std::string block;  // ExtraHeaders on return
        Lines wire;         // what the site received
    } cases[] = {
        {"own referer kept, no second one", "Referer: http://elsewhere/list", "",
         "Referer: http://elsewhere/list\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n" + kFormType,
         {host, "User-Agent: " + kAgent, "Referer: http://elsewhere/list", "Accept: */*",
          "Accept-Language: zh-cn", kFormType}},
        {"lower-case accept still gets the exact-case line", "accept: text/html", "",
         "accept: text/html\r\nAccept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" +
             kFormType,
         {host, "User-Agent: " + kAgent, "accept: text/html", "Accept: */*", "Referer: " + url,
          "Accept-Language: zh-cn", kFormType}},
        {"lower-case user-agent line replaces the default agent", "user-agent:  Reader/2.0 ", "",
         "user-agent:  Reader/2.0 \r\nAccept: */*\r\nReferer: " + url +
             "\r\nAccept-Language: zh-cn\r\n" + kFormType,
         {host, "user-agent: Reader/2.0", "Accept: */*", "Referer: " + url,
          "Accept-Language: zh-cn", kFormType}},
        {"all four given, nothing appended",
         "Content-Type: text/plain\r\nAccept-Language: en\r\nReferer: r\r\nAccept: a", "",
         "Content-Type: text/plain\r\nAccept-Language: en\r\nReferer: r\r\nAccept: a",
         {host, "User-Agent: " + kAgent, "Content-Type: text/plain", "Accept-Language: en",
          "Referer: r", "Accept: a"}},
        {"cookie pairs", "", "a=1; b=2",
         "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" + kFormType +
             "\r\nCookie: a=1; b=2",
         {host, "User-Agent: " + kAgent, "Accept: */*", "Referer: " + url,
          "Accept-Language: zh-cn", kFormType, "Cookie: a=1; b=2"}},
        {"whole cookie line", "", "Cookie: z=9",
         "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" + kFormType +
             "\r\nCookie: z=9",
         {host, "User-Agent: " + kAgent, "Accept: */*", "Referer: " + url,
          "Accept-Language: zh-cn", kFormType, "Cookie: z=9"}},
    };
    // One site serves every case. ClearRequests at the top of each loop keeps requests[0] the
    // request made by this case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.ClearRequests();
        HttpArgs args;
        args.ExtraHeaders = c.extra;
        args.SendCookies = c.cookies;
        EXPECT_EQ(HttpRequest(url, args), "ok");
        // SendCookies becomes a trailing Cookie line in the block. A value already starting with
        // "Cookie:" gets no second prefix, as the last two cases show.
        EXPECT_EQ(args.ExtraHeaders, c.block);
        auto requests = site.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(Wire(requests[0]), c.wire);
    }
}

// Going by the cases, method 1 is POST, 2 is HEAD and any other number is GET. The body comes from
// PostBytes when that is non-empty, otherwise from PostText up to its first zero byte.
TEST(HttpRequest, MethodsAndBodies) {
    fake::FakeSite site;
    site.Handle("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("got " + req.method + " " + std::to_string(req.body.size()),
                        "text/plain");
    });
    // Six bytes with a zero among them, so the length constructor is needed. It checks that
    // PostBytes goes out exactly as given, zero byte included.
    const std::string binary("a\0b\xff\r\n", 6);
    const std::string large(200000, 'q');  // large enough for libcurl to want "Expect:"
    struct Case {
        const char* name;
        // Numeric method code as HttpArgs::Method takes it; 7 and -1 show that out-of-range
        // numbers fall back to GET.
        int method;
        std::string postText;
        std::string postBytes;
        std::string wantMethod, wantBody, wantReply, wantPostBytes;
    } cases[] = {
        {"GET ignores the post text", 0, "x=1", "", "GET", "", "got GET 0", ""},
        {"unknown method number is GET", 7, "x=1", "", "GET", "", "got GET 0", ""},
        {"negative method number is GET", -1, "", "", "GET", "", "got GET 0", ""},
        {"POST sends the text", 1, "name=%D0%A1", "", "POST", "name=%D0%A1", "got POST 11",
         "name=%D0%A1"},
        {"POST text ends at its zero byte", 1, std::string("ab\0cd", 5), "", "POST", "ab",
         "got POST 2", "ab"},
        {"POST bytes win over text", 1, "ignored", binary, "POST", binary, "got POST 6", binary},
        {"POST with nothing sends an empty body", 1, "", "", "POST", "", "got POST 0", ""},
        {"large POST, no Expect", 1, large, "", "POST", large, "got POST 200000", large},
        {"HEAD returns no body", 2, "", "", "HEAD", "", "", ""},
        {"HEAD sends its text", 2, "k=v", "", "HEAD", "k=v", "", "k=v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.ClearRequests();
        HttpArgs args;
        args.Method = c.method;
        args.PostText = c.postText;
        args.PostBytes = c.postBytes;
        // A HEAD reply has no body, so wantReply is empty for both HEAD cases even though the
        // handler sets content.
        EXPECT_EQ(HttpRequest(site.Url("/echo"), args), c.wantReply);
        EXPECT_EQ(args.Error, HttpError::None) << args.ErrorMessage;
        // On return PostBytes holds the body actually sent. For example, text "ab\0cd" leaves
        // "ab", and any GET leaves it empty.
        EXPECT_EQ(args.PostBytes, c.wantPostBytes);
        // rfind with start 0 can only match at position 0, so this checks that ResponseHeaders
        // begins with the status line.
        EXPECT_EQ(args.ResponseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        auto requests = site.Requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.method, c.wantMethod);
        EXPECT_EQ(r.body, c.wantBody);
        // No Expect header even for the 200000-byte body, so the body is sent at once instead of
        // after waiting for a 100 Continue.
        EXPECT_EQ(r.Header("Expect"), "");
        // Content-Length is absent for GET and for a HEAD without text. Otherwise it is the body
        // length: "k=v" on HEAD gives 3, and an empty POST gives 0.
        EXPECT_EQ(r.Header("Content-Length"),
                  c.wantMethod == "GET" || (c.method == 2 && c.postText.empty())
                      ? ""
                      : std::to_string(c.wantBody.size()));
        // The block is the same whatever the method; libcurl adds only Host and Content-Length.
        Lines names;
        // Only header names, in order, are compared, so one expected list fits every method
        // whatever the values.
        for (const auto& h : r.headers) names.push_back(h.first);
        Lines expected = {"Host", "User-Agent", "Accept", "Referer", "Accept-Language",
                          "Content-Type"};
        // When present, Content-Length comes last, after the caller's block.
        if (!r.Header("Content-Length").empty()) expected.push_back("Content-Length");
        EXPECT_EQ(names, expected);
    }
}

// A 3 MiB body forces many reads.
TEST(HttpRequest, BodySpanningManyReadsArrivesWhole) {
    std::string page;
    // i*7%256 cycles through all 256 byte values, since 7 is odd. A dropped, repeated or reordered
    // chunk would change the content and not only the size.
    for (int i = 0; page.size() < 3 * 1024 * 1024; ++i) page += static_cast<char>(i * 7 % 256);
    fake::FakeSite site;
    site.Page("/big", page, "application/octet-stream");
    // The one-argument form uses default HttpArgs and returns the body as Bytes.
    Bytes body = HttpRequest(site.Url("/big"));
    EXPECT_EQ(body.size(), page.size());
    // Compared only after the size check, so a length mismatch and a content mismatch show up as
    // separate failures.
    EXPECT_TRUE(body == page);
}

// A 9000-byte header value checks that ResponseHeaders keeps the entire response head, from the
// status line to the blank line.
TEST(HttpRequest, ResponseHeadersKeepTheWholeBlock) {
    fake::FakeSite site;
    std::string longValue(9000, 'v');  // beyond the old 5000-byte buffer
    site.Handle("/h", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Long", longValue);
        res.set_content("body", "text/plain");
    });
    HttpArgs args;
    EXPECT_EQ(HttpRequest(site.Url("/h"), args), "body");
    EXPECT_EQ(args.ResponseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(args.ResponseHeaders.find("\r\nX-Long: " + longValue + "\r\n"), std::string::npos);
    EXPECT_NE(args.ResponseHeaders.find("\r\nContent-Length: 4\r\n"), std::string::npos);
    // The last four bytes are CR LF CR LF, so the blank line that ends the head is kept.
    EXPECT_EQ(args.ResponseHeaders.substr(args.ResponseHeaders.size() - 4), "\r\n\r\n");
    // The reply has no Set-Cookie line, so ReceivedCookies stays empty.
    EXPECT_EQ(args.ReceivedCookies, "");
}

// Two hops, one with a relative Location and one with an absolute URL. Each hop is a GET with the
// same block, and its Referer is still the first URL rather than the previous hop.
TEST(HttpRequest, RedirectsFollowedWithTheSameHeaderBlock) {
    fake::FakeSite site;
    site.Redirect("/r1", "/r2?k=v", 301);
    site.Redirect("/r2?k=v", site.Url("/final"), 302);
    site.Page("/final", "arrived");
    const std::string url = site.Url("/r1");
    HttpArgs args;
    EXPECT_EQ(HttpRequest(url, args), "arrived");
    // ResponseHeaders describe only the final response: they start with 200, not 301 or 302.
    EXPECT_EQ(args.ResponseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // Targets lists request targets in arrival order. The query string from the relative Location
    // is kept.
    EXPECT_EQ(site.Targets(), (Lines{"/r1", "/r2?k=v", "/final"}));
    for (const auto& r : site.Requests()) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(Wire(r), (Lines{"Host: 127.0.0.1:" + std::to_string(site.Port()),
                                  "User-Agent: " + kAgent, "Accept: */*", "Referer: " + url,
                                  "Accept-Language: zh-cn", kFormType}));
    }
}

// With NoRedirect set, the caller gets the 302's own body and headers, and the Location is not
// fetched.
TEST(HttpRequest, NoRedirectReturnsTheRedirectItself) {
    fake::FakeSite site;
    site.Handle("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/elsewhere", 302);
        res.set_content("see elsewhere", "text/plain");
    });
    site.Page("/elsewhere", "should not be fetched");
    HttpArgs args;
    args.NoRedirect = true;
    EXPECT_EQ(HttpRequest(site.Url("/moved"), args), "see elsewhere");
    EXPECT_EQ(args.ResponseHeaders.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
    EXPECT_NE(args.ResponseHeaders.find("\r\nLocation: /elsewhere\r\n"), std::string::npos);
    // A single target proves /elsewhere was never requested.
    EXPECT_EQ(site.Targets(), (Lines{"/moved"}));
}

// A 303 turns the POST into a GET without a body; a 307 repeats the POST with its body.
TEST(HttpRequest, PostAnsweredWithSeeOtherContinuesAsGet) {
    fake::FakeSite site;
    site.Redirect("/form", "/done", 303);
    site.Redirect("/keep", "/done", 307);
    site.Handle("/done", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + ":" + req.body, "text/plain");
    });
    HttpArgs post;
    post.Method = 1;
    post.PostText = "a=1";
    // "GET:" means /done saw method GET and an empty body.
    EXPECT_EQ(HttpRequest(site.Url("/form"), post), "GET:");
    HttpArgs keep;
    keep.Method = 1;
    keep.PostText = "a=1";
    EXPECT_EQ(HttpRequest(site.Url("/keep"), keep), "POST:a=1");
}

// Builds whose fake sites lack TLS skip this test rather than fail it.
TEST(HttpRequest, RedirectBetweenSchemes) {
    if (!fake::tls::Available())
        GTEST_SKIP() << "this build's fake sites have no TLS (Windows): HTTPS is tested there "
                        "against the loopback openssl servers (HttpsServers)";
    TrustTestCa trust;
    fake::FakeSite plain;
    // true asks for an HTTPS site; Ok reports whether it started, and the test stops if it did
    // not.
    fake::FakeSite secure(true);
    ASSERT_TRUE(secure.Ok());
    plain.Redirect("/up", secure.Url("/page"));
    secure.Page("/page", "secure page");
    secure.Redirect("/down", plain.Url("/page"));
    plain.Page("/page", "plain page");

    HttpArgs up;
    // A redirect from http to https is followed.
    EXPECT_EQ(HttpRequest(plain.Url("/up"), up), "secure page");
    EXPECT_EQ(up.Error, HttpError::None) << up.ErrorMessage;
    EXPECT_EQ(secure.Targets(), (Lines{"/page"}));

    HttpArgs down;
    down.ResponseHeaders = "untouched";
    // A redirect from https to http is refused. The call returns empty with RedirectRefused, and
    // ResponseHeaders keeps the caller's value, so nothing is written back on refusal.
    EXPECT_EQ(HttpRequest(secure.Url("/down"), down), "");
    EXPECT_EQ(down.Error, HttpError::RedirectRefused);
    EXPECT_EQ(HttpLastError(), HttpError::RedirectRefused);
    EXPECT_EQ(down.ResponseHeaders, "untouched");
    EXPECT_EQ(plain.Targets(), (Lines{"/up"}));  // the plain page was never asked for
}

// A redirect loop stops with RedirectRefused, and redirects to file or ftp URLs are refused
// instead of followed.
TEST(HttpRequest, RedirectLoopAndForeignSchemesStop) {
    fake::FakeSite site;
    site.Redirect("/loop", "/loop");
    site.Redirect("/to-file", "file:///etc/passwd");
    site.Redirect("/to-ftp", "ftp://127.0.0.1/x");

    // The loop points at itself, so every response is a redirect until the limit is reached.
    HttpArgs loop;
    EXPECT_EQ(HttpRequest(site.Url("/loop"), loop), "");
    EXPECT_EQ(loop.Error, HttpError::RedirectRefused);
    EXPECT_EQ(site.Requests().size(), 11u);  // the first request and ten redirects

    for (const char* target : {"/to-file", "/to-ftp"}) {
        SCOPED_TRACE(target);
        HttpArgs args;
        EXPECT_EQ(HttpRequest(site.Url(target), args), "");
        EXPECT_EQ(args.Error, HttpError::RedirectRefused);
    }
}

// Ten redirects, /hop0 through /hop9, then a page at /hop10. Eleven requests succeed here, while
// the loop above was refused at its eleventh redirect response, so ten is the exact limit.
TEST(HttpRequest, ExactlyTenRedirectsAreFollowed) {
    fake::FakeSite site;
    for (int i = 0; i < 10; ++i)
        site.Redirect("/hop" + std::to_string(i), "/hop" + std::to_string(i + 1));
    site.Page("/hop10", "end");
    EXPECT_EQ(HttpRequest(site.Url("/hop0")), "end");
}

// The cookie store is shared across threads: one thread receives Set-Cookie, and a different
// thread's request sends the cookie.
TEST(HttpRequest, CookieSetOnOneThreadIsSentFromAnother) {
    fake::FakeSite site;
    // Path=/jar1 confines the cookie to this test's own path.
    site.SetCookies("/jar1/login", {"sid=abc123; Path=/jar1; HttpOnly"});
    site.Handle("/jar1/read", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    HttpArgs login;
    std::thread first([&] { HttpRequest(site.Url("/jar1/login"), login); });
    // Joined before the second thread starts, so the cookie is stored before it is read.
    first.join();
    // ReceivedCookies keeps only name=value; Path and HttpOnly are stripped.
    EXPECT_EQ(login.ReceivedCookies, "sid=abc123");

    Bytes seen;
    std::thread second([&] { seen = HttpRequest(site.Url("/jar1/read")); });
    second.join();
    EXPECT_EQ(seen, "sid=abc123");
    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Cookie"), "sid=abc123");
}

// Several Set-Cookie lines are joined with "; " in arrival order. The SET-COOKIE case shows the
// header name is matched without regard to case.
TEST(HttpRequest, ReceivedCookiesFromSetCookieLines) {
    fake::FakeSite site;
    site.SetCookies("/jar2/two", {"a=1; Path=/jar2; Max-Age=60", "b=2"});
    site.Handle("/jar2/shout", [](const httplib::Request&, httplib::Response& res) {
        res.headers.emplace("SET-COOKIE", "c=3; Path=/jar2");
        res.set_content("ok", "text/plain");
    });
    HttpArgs two;
    HttpRequest(site.Url("/jar2/two"), two);
    // Attributes such as Path and Max-Age are dropped, and a cookie without attributes, like b=2,
    // is taken whole.
    EXPECT_EQ(two.ReceivedCookies, "a=1; b=2");

    HttpArgs shout;
    HttpRequest(site.Url("/jar2/shout"), shout);
    EXPECT_NE(shout.ResponseHeaders.find("\r\nSet-Cookie: c=3; Path=/jar2\r\n"),
              std::string::npos);
    EXPECT_EQ(shout.ReceivedCookies, "c=3");
}

// Header lines end at every CR LF: a cookie value whose last byte is above 0x7F must not take
// the next header line with it.
TEST(HttpRequest, ReceivedCookiesEndAtEveryLineBreak) {
    // Header texts carry no break after their last line, so the last cookie ends at the end of the
    // text.
    struct Case {
        const char* name;
        Text headers;
        Text cookies;
    } cases[] = {
        {"high byte before the line break",
         "HTTP/1.1 200 OK\r\nSet-Cookie: b=\xb2\r\nContent-Length: 0\r\nSet-Cookie: a=1; Path=/",
         "b=\xb2; a=1"},
        {"second line without attributes", "HTTP/1.1 200 OK\r\nset-cookie: x=\xd6\xd0\r\nX: y",
         "x=\xd6\xd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing is tested directly on a header text, with no request made. In the first case the
        // Content-Length line between the two cookies is skipped.
        EXPECT_EQ(HttpReceivedCookies(HttpResponseHeaders(c.headers)), c.cookies);
    }
}

// A request with SendCookies set uses only the caller's cookies. Stored cookies are not added, and
// a cookie it receives is reported but not stored.
TEST(HttpRequest, SendCookiesSwitchesTheStoreOff) {
    fake::FakeSite site;
    site.SetCookies("/jar3/set", {"stored=1; Path=/jar3"});
    site.SetCookies("/jar3/set-private", {"private=2; Path=/jar3"});
    site.Page("/jar3/read", "ok");

    // Puts stored=1 into the store under /jar3 through an ordinary request.
    HttpRequest(site.Url("/jar3/set"));
    HttpArgs own;
    own.SendCookies = "mine=7";
    HttpRequest(site.Url("/jar3/set-private"), own);
    EXPECT_EQ(own.ReceivedCookies, "private=2");  // reported, but not kept
    HttpRequest(site.Url("/jar3/read"));

    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The caller's Cookie line comes last. The count below shows it is the only one, so stored=1
    // was not merged in.
    EXPECT_EQ(requests[1].HeaderLines().back(), "Cookie: mine=7");
    int cookieLines = 0;
    for (const auto& h : requests[1].headers) cookieLines += h.first == "Cookie";
    EXPECT_EQ(cookieLines, 1);
    // The third request has no SendCookies and gets only stored=1, so private=2 from the second
    // request was never kept.
    EXPECT_EQ(requests[2].Header("Cookie"), "stored=1");
}

// Six threads each set their own cookie twenty times and read back after every set. Each thread
// must see its newest value, and at the end all six last values must be in the store.
TEST(HttpRequest, ConcurrentCallsShareOneCookieStore) {
    fake::FakeSite site;
    constexpr int kThreads = 6, kRounds = 20;
    site.HandlePrefix("/jar4/", [](const httplib::Request& req, httplib::Response& res) {
        // "/jar4/set/N/R" sets cookie tN=R; "/jar4/get" echoes what was sent.
        if (req.target.rfind("/jar4/set/", 0) == 0) {
            // substr(10) skips the ten characters of "/jar4/set/". For example, "/jar4/set/3/17"
            // gives rest "3/17", n "3", r "17" and the cookie t3=17.
            std::string rest = req.target.substr(10);
            std::string n = rest.substr(0, rest.find('/'));
            std::string r = rest.substr(rest.find('/') + 1);
            res.set_header("Set-Cookie", "t" + n + "=" + r + "; Path=/jar4");
        }
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    // Threads only count failures, atomically; the gtest check is made once, after all threads are
    // joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([&, n] {
            for (int r = 0; r < kRounds; ++r) {
                std::string set = "/jar4/set/" + std::to_string(n) + "/" + std::to_string(r);
                HttpRequest(site.Url(set));
                Bytes sent = HttpRequest(site.Url("/jar4/get"));
                std::string mine = "t" + std::to_string(n) + "=" + std::to_string(r);
                if (sent.find(mine) == std::string::npos) failures.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    Bytes all = HttpRequest(site.Url("/jar4/get"));
    // kRounds - 1 = 19 is the last value each thread set. A later cookie with the same name and
    // path replaces the earlier one, so each tN=19 must be present.
    for (int n = 0; n < kThreads; ++n)
        EXPECT_NE(all.find("t" + std::to_string(n) + "=" + std::to_string(kRounds - 1)),
                  std::string::npos)
            << all;
}

// Five calls on one thread share one connection, and another thread opens its own, so kept
// connections belong to a thread.
TEST(HttpRequest, ConnectionIsReusedWithinAThread) {
    fake::FakeSite site;
    site.Page("/a", "a");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(HttpRequest(site.Url("/a")), "a");
    EXPECT_EQ(site.Connections(), 1);
    std::thread other([&] { EXPECT_EQ(HttpRequest(site.Url("/a")), "a"); });
    other.join();
    EXPECT_EQ(site.Connections(), 2);
}

// With Proxy set, the request goes to the proxy, with the absolute URL as the request target.
TEST(HttpRequest, ProxyReceivesTheWholeAddress) {
    fake::FakeSite proxy;
    // Port 9 is never contacted: the proxy is asked for the page instead.
    proxy.Page("http://127.0.0.1:9/via/proxy.html", "from the proxy");
    HttpArgs args;
    // The proxy is given as host:port, without a scheme.
    args.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    EXPECT_EQ(HttpRequest("http://127.0.0.1:9/via/proxy.html", args), "from the proxy");
    EXPECT_EQ(args.Error, HttpError::None) << args.ErrorMessage;
    EXPECT_EQ(proxy.Targets(), (Lines{"http://127.0.0.1:9/via/proxy.html"}));
}

// An HTTP error status is not a call error. The body is returned, Error stays None, and the status
// shows only in ResponseHeaders.
TEST(HttpRequest, StatusOfAnErrorPageIsIgnored) {
    fake::FakeSite site;
    site.Status("/broken", 500, "<h1>oops</h1>");
    HttpArgs args;
    EXPECT_EQ(HttpRequest(site.Url("/broken"), args), "<h1>oops</h1>");
    EXPECT_EQ(args.Error, HttpError::None);
    EXPECT_EQ(args.ResponseHeaders.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u);
    // An unregistered path gets a 404 from the fake site, and the call returns its empty body.
    EXPECT_EQ(HttpRequest(site.Url("/missing")), "");  // 404 with an empty body
}

// HTTPS with the test CA trusted sends the same request line version and header block as plain
// HTTP.
TEST(HttpRequest, HttpsWithTheTestCa) {
    if (!fake::tls::Available())
        GTEST_SKIP() << "this build's fake sites have no TLS (Windows): HTTPS is tested there "
                        "against the loopback openssl servers (HttpsServers)";
    TrustTestCa trust;
    fake::FakeSite site(true);
    ASSERT_TRUE(site.Ok());
    site.Page("/secure/page", "over tls");
    const std::string url = site.Url("/secure/page");
    HttpArgs args;
    EXPECT_EQ(HttpRequest(url, args), "over tls");
    EXPECT_EQ(args.Error, HttpError::None) << args.ErrorMessage;
    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    EXPECT_EQ(Wire(requests[0]), (Lines{"Host: 127.0.0.1:" + std::to_string(site.Port()),
                                        "User-Agent: " + kAgent, "Accept: */*",
                                        "Referer: " + url, "Accept-Language: zh-cn", kFormType}));
    // Upper-case scheme letters still mean TLS.
    EXPECT_EQ(HttpRequest("HTTPS://127.0.0.1:" + std::to_string(site.Port()) + "/secure/page"),
              "over tls");
}

// Without the test CA the certificate check fails. The body is empty, Error is Tls, and the site
// records no request because none was sent after the failed handshake.
TEST(HttpRequest, UntrustedCertificateGivesAnEmptyBody) {
    if (!fake::tls::Available())
        GTEST_SKIP() << "this build's fake sites have no TLS (Windows): HTTPS is tested there "
                        "against the loopback openssl servers (HttpsServers)";
    fake::FakeSite site(true);
    ASSERT_TRUE(site.Ok());
    site.Page("/p", "secret");
    // Given nullptr, the test CA setting is taken away for the request below.
    env::Scoped untrusted("CURL_CA_BUNDLE", nullptr);
    HttpArgs args;
    EXPECT_EQ(HttpRequest(site.Url("/p"), args), "");
    EXPECT_EQ(args.Error, HttpError::Tls) << args.ErrorMessage;
    EXPECT_TRUE(site.Requests().empty());
}

}  // namespace

namespace {

// ---- Requests sent ahead ----

TEST(HttpSendAhead, TheNextRequestForThePageTakesTheAnswerUp) {
    // /c0 leaves a kept connection. /c1 answers at once and /c2 after 300 ms; in each case the
    // following HttpRequest for the same URL takes up the answer instead of sending again.
    fake::FakeSite site;
    site.Page("/c1.html", "one");
    site.Delay("/c2.html", 300ms, "two, late");
    site.Page("/c3.html", "three");
    site.Page("/c0.html", "zero");
    // Requests sent ahead leave at once on a connection kept from an earlier exchange.
    ASSERT_EQ(HttpRequest(site.Url("/c0.html")), "zero");
    for (const char* target : {"/c1.html", "/c2.html"}) {
        SCOPED_TRACE(target);
        const std::string url = site.Url(target);
        // The count is taken before sending ahead, so the wait below is for exactly one more
        // request.
        const std::size_t before = site.Requests().size();
        ASSERT_TRUE(HttpSendAhead(url));
        // The request is on the wire before anybody asks for the answer.
        ASSERT_TRUE(site.WaitForRequests(before + 1, 5s));
        HttpArgs args;
        // For /c2 the call waits out the 300 ms delay on the request already sent rather than
        // making a new one.
        EXPECT_EQ(HttpRequest(url, args), target == std::string("/c1.html") ? "one" : "two, late");
        // Status, ResponseHeaders and the rewritten block are filled in for a taken-up answer just
        // as for an ordinary call.
        EXPECT_EQ(args.Status, 200);
        EXPECT_EQ(args.Error, HttpError::None);
        EXPECT_EQ(args.ResponseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_EQ(args.ExtraHeaders, "Accept: */*\r\nReferer: " + url +
                                         "\r\nAccept-Language: zh-cn\r\n" + kFormType);
    }
    // Taken up, not asked for again; and the connection is kept for what follows.
    EXPECT_EQ(HttpRequest(site.Url("/c3.html")), "three");
    // Each page appears once, so no taken-up answer was requested a second time.
    EXPECT_EQ(site.Targets(), (Lines{"/c0.html", "/c1.html", "/c2.html", "/c3.html"}));
    // All four exchanges used the single connection opened for /c0.
    EXPECT_EQ(site.Connections(), 1);
    for (const auto& r : site.Requests()) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(Wire(r), (Lines{"Host: 127.0.0.1:" + std::to_string(site.Port()),
                                  "User-Agent: " + kAgent, "Accept: */*",
                                  "Referer: " + site.Url(r.target), "Accept-Language: zh-cn",
                                  kFormType}));
    }
}

// A request that is not exactly the one sent ahead drops it and is made as it always is.
TEST(HttpSendAhead, AnyOtherRequestDropsIt) {
    // Each case sends a request ahead, then makes a different request. The site sees two requests,
    // the second being the caller's own.
    fake::FakeSite site;
    site.Page("/ahead.html", "ahead");
    site.Page("/other.html", "other");
    site.Handle("/echo", [](const httplib::Request& req, httplib::Response& res) {
        // Fields are joined by single spaces, so an empty field leaves two spaces. For example,
        // "GET 1  " means GET, X-Mine 1, no cookie and no body.
        res.set_content(req.method + " " + req.get_header_value("X-Mine") + " " +
                            req.get_header_value("Cookie") + " " + req.body,
                        "text/plain");
    });
    struct Case {
        const char* name;
        std::string target;
        std::function<void(HttpArgs&)> shape;
        std::string expected;
    } cases[] = {
        {"another page", "/other.html", [](HttpArgs&) {}, "other"},
        {"extra header lines", "/echo", [](HttpArgs& a) { a.ExtraHeaders = "X-Mine: 1"; },
         "GET 1  "},
        {"a post", "/echo", [](HttpArgs& a) { a.Method = 1; a.PostText = "k=v"; },
         "POST   k=v"},
        {"own cookies", "/echo", [](HttpArgs& a) { a.SendCookies = "c=1"; }, "GET  c=1 "},
    };
    // Leaves a kept connection for the requests sent ahead.
    ASSERT_EQ(HttpRequest(site.Url("/other.html")), "other");  // a kept connection
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.ClearRequests();
        // Sent ahead for the very address asked for next, except in the first case.
        const std::string aheadUrl = site.Url(c.target == "/echo" ? "/echo" : "/ahead.html");
        ASSERT_TRUE(HttpSendAhead(aheadUrl));
        ASSERT_TRUE(site.WaitForRequests(1, 5s));
        HttpArgs args;
        c.shape(args);
        EXPECT_EQ(HttpRequest(site.Url(c.target), args), c.expected);
        const auto requests = site.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // The first request is the GET sent ahead, whatever the caller's args were.
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[1].target, c.target);
    }
}

// The caller's Abort hook is still polled while a taken-up transfer waits, so the call can be
// ended even though the answer never comes.
TEST(HttpSendAhead, TheCallersAbortHookStillEndsATakenUpTransfer) {
    fake::FakeSite site;
    site.StallBeforeBody("/stalled");
    const std::string url = site.Url("/stalled");
    ASSERT_TRUE(HttpSendAhead(url));
    HttpArgs args;
    std::atomic<int> looks{0};
    // Calls one to three return false and the fourth returns true, which ends the call with
    // Aborted and an empty body.
    args.Abort = [&looks] { return ++looks > 3; };
    EXPECT_EQ(HttpRequest(url, args), "");
    EXPECT_EQ(args.Error, HttpError::Aborted);
    // The site notes the request when it has read it, which may come after the abort.
    EXPECT_TRUE(site.WaitForRequests(1, 30s));
    EXPECT_EQ(site.Targets(), (Lines{"/stalled"}));
}

// A second HttpSendAhead on the same thread drops the first. The thread then ends with /after
// still sent ahead, and the main thread requests /after on its own.
TEST(HttpSendAhead, AThreadMayEndWithARequestStillAhead) {
    fake::FakeSite site;
    site.StallBeforeBody("/never");
    site.Page("/after", "after");
    std::thread sender([&] {
        EXPECT_TRUE(HttpSendAhead(site.Url("/never")));
        EXPECT_TRUE(HttpSendAhead(site.Url("/after")));  // drops the first
    });
    sender.join();
    // The main thread has nothing sent ahead, so this is an ordinary request.
    EXPECT_EQ(HttpRequest(site.Url("/after")), "after");
    // HttpSendAhead returns false for a file URL, sending nothing.
    EXPECT_FALSE(HttpSendAhead("file:///etc/passwd"));
}

}  // namespace
