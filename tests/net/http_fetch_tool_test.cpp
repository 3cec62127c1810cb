// sorvane-fetch, run as a separate process against a fake site.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_site.h"
#include "support/process.h"

namespace {

// Runs the tool with `args`, capturing standard output and standard error.
proc::Output RunFetch(std::vector<std::string> args) {
#ifdef SORVANE_FETCH_PATH
    // The tool's path is put first as argv[0]. Without SORVANE_FETCH_PATH an empty Output comes
    // back, and SetUp skips every test in that build.
    args.insert(args.begin(), SORVANE_FETCH_PATH);
    return proc::Run(args);
#else
    return {};
#endif
}

class FetchTool : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef SORVANE_FETCH_PATH
        GTEST_SKIP() << "sorvane-fetch is not built";
#endif
    }
    fake::FakeSite site_;
};

TEST_F(FetchTool, WritesTheBodyAndSendsTheProgramsRequest) {
    // The explicit length keeps the embedded NUL and the bytes after it, which the C-string
    // constructor alone would drop.
    const std::string page("<html>\xc4\xe3\0binary</html>", 19);
    site_.Page("/book/7.html?p=1", page);
    const std::string url = site_.Url("/book/7.html?p=1");
    proc::Output run = RunFetch({url});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == page);

    auto requests = site_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/book/7.html?p=1");
    // The exact list, in order, pins what the program sends. The Referer is the requested address
    // itself, and no other header line is added.
    EXPECT_EQ(requests[0].HeaderLines(),
              (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(site_.Port()),
                                        "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)",
                                        "Accept: */*", "Referer: " + url,
                                        "Accept-Language: zh-cn",
                                        "Content-Type: application/x-www-form-urlencoded"}));
}

TEST_F(FetchTool, HeadersFirstWithDashI) {
    site_.SetCookies("/c", {"k=v; Path=/"}, "body text");
    proc::Output run = RunFetch({site_.Url("/c"), "-i"});
    EXPECT_EQ(run.status, 0);
    // With -i the output starts with the status line and headers, then the body after the blank
    // line. 13 is the 4 bytes of CR LF CR LF plus the 9 of "body text".
    EXPECT_EQ(run.out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(run.out.find("\r\nSet-Cookie: k=v; Path=/\r\n"), std::string::npos);
    EXPECT_EQ(run.out.substr(run.out.size() - 13), "\r\n\r\nbody text");
}

TEST_F(FetchTool, ExitStatusTellsWhetherABodyArrived) {
    site_.Page("/empty", "");
    // Status 1 means the address was taken but no body came: an empty page, a 404 or a refused
    // scheme. Status 2 means the command line itself was wrong, as with no address or an unknown
    // option.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"empty page", {site_.Url("/empty")}, 1},
        {"missing page (404, empty)", {site_.Url("/nothing")}, 1},
        {"refused scheme", {"file:///etc/passwd"}, 1},
        {"no address", {}, 2},
        {"unknown option", {site_.Url("/empty"), "-x"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proc::Output run = RunFetch(c.args);
        EXPECT_EQ(run.status, c.status);
        if (c.status == 1) {
            // A run that gets no body writes nothing to standard output.
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST_F(FetchTool, SaysWhyTheBodyIsEmpty) {
    site_.SetCookies("/huge-cookie", {"big=" + std::string(1 << 20, 'x')});
    site_.Page("/empty", "");
    // Standard error must match whole. Each message starts with the tool's name, gives the kind of
    // failure and its reason, names the address, and ends with a newline.
    struct Case {
        const char* name;
        std::string url;
        std::string err;
    } cases[] = {
        {"one header line of 1 MB", site_.Url("/huge-cookie"),
         "sorvane-fetch: headers too large: the site's answer headers were too large (a header "
         "line over 102400 bytes) (" + site_.Url("/huge-cookie") + ")\n"},
        {"refused scheme", "file:///etc/passwd",
         "sorvane-fetch: bad address: only http and https addresses are fetched: "
         "file:///etc/passwd\n"},
        {"empty page", site_.Url("/empty"), "sorvane-fetch: the body is empty\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proc::Output run = RunFetch({c.url});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
