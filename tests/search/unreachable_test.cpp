// A search whose three sites give no answer at all says so, instead of asking the user to check
// the title; as soon as one site answers, the messages are the usual ones.

#include "net/http.h"
#include "search/search_shared.h"
#include "search_fixture.h"
#include "support/socket_io.h"

namespace srchtest {
namespace {

inline const Text kUnreachable =
    "\r\n\xCD\xF8 \xD5\xBE \xCE\xDE \xB7\xA8 \xC1\xAC \xBD\xD3\r\n\r\n\xC7\xEB \xD4\xDA "
    "~/.config/sorvane/sorvane.conf\r\n\xB5\xC4 [sources] \xD6\xD0 \xC9\xE8 \xD6\xC3 \xCD\xF8 \xD5\xBE \xB5\xD8 \xD6\xB7";

// A loopback port held by a socket: bound and never accepting, so connections to it are refused,
// or, when it listens with nobody accepting, connections are made and never answered.
class DeadPort {
public:
    explicit DeadPort(bool listening) {
        fd_ = fake::sock::BoundLoopback(listening ? 16 : -1, port_);
    }
    ~DeadPort() {
        if (fd_ != INVALID_SOCKET) fake::sock::Close(fd_, false);
    }
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;
    bool Ok() const { return fd_ != INVALID_SOCKET; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    socket_t fd_ = INVALID_SOCKET;
    int port_ = 0;
};

class UnreachableTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        SetCooldownTickMs(0);
        limits_ = GetHttpLimits();
    }
    void TearDown() override {
        SetHttpLimits(limits_);
        SearchTest::TearDown();
    }

    HttpLimits limits_;
};

TEST_F(UnreachableTest, MessageTellsAnUnreachableSiteFromAWrongTitle) {
    enum Site { Answers, Refuses, Silent };
    struct Case {
        const char* name;
        Site a, b, c;
        Text tip;
    };
    const Case cases[] = {
        {"all three refuse", Refuses, Refuses, Refuses, kUnreachable},
        {"two refuse, one never answers", Refuses, Silent, Refuses, kUnreachable},
        {"only source B answers, without a result", Refuses, Answers, Refuses, kFailed},
        {"only source C answers, and stays silent", Refuses, Refuses, Answers, kFailed},
        {"only source A answers, without a result", Answers, Refuses, Refuses, kFailed},
        {"all answer, none has the title", Answers, Answers, Answers, kFailed},
    };
    // A connection nobody answers ends at the low-speed limit.
    HttpLimits quick = limits_;
    quick.lowSpeedTimeSec = 1;
    SetHttpLimits(quick);

    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        DeadPort refused(false), silent(true);
        ASSERT_TRUE(refused.Ok() && silent.Ok());
        auto base = [&](Site s, fake::FakeSite& site) {
            return s == Answers ? site.Base() : s == Refuses ? refused.Base() : silent.Base();
        };
        SetSourceBases(base(tc.a, a), base(tc.b, b), base(tc.c, c));
        ui::ResetControls();
        State().SearchCooldown.store(0);
        Type("abc");

        testing::internal::CaptureStderr();
        PressSearchButton();
        const bool ended = rt::WaitForThreads(60000);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);

        EXPECT_EQ(Tip(), tc.tip) << GbkToUtf8(Tip());
        EXPECT_TRUE(ui::IsVisible(ui::提示_标签));
        EXPECT_EQ(Captions(), std::vector<Text>(5));
        // Standard error names every source whose site gave no answer, with its address.
        const std::pair<char, Site> sources[] = {{'A', tc.a}, {'B', tc.b}, {'C', tc.c}};
        for (const auto& [letter, site] : sources) {
            const std::string line = std::string("source ") + letter + " at ";
            const size_t at = log.find(line);
            if (site == Answers) {
                EXPECT_EQ(at, std::string::npos) << log;
                continue;
            }
            ASSERT_NE(at, std::string::npos) << log;
            const std::string expected = (site == Refuses ? refused.Base() : silent.Base()) + " could not be reached";
            EXPECT_EQ(log.compare(at + line.size(), expected.size(), expected), 0) << log;
        }
    }
}

TEST_F(UnreachableTest, AnOlderSearchNeverWritesTheMessageOverANewerOne) {
    // The sources of an older search end after a newer search has begun: their count is over.
    DeadPort refused(false);
    ASSERT_TRUE(refused.Ok());
    SetSourceBases(refused.Base(), refused.Base(), refused.Base());
    Type("abc");
    const int older = srch::BeginSearch();
    srch::RunSourceASearch(older);
    srch::RunSourceBSearch(older);
    const int newer = srch::BeginSearch();
    ui::SetText(ui::提示_标签, kSearching);
    testing::internal::CaptureStderr();
    srch::RunSourceCSearch(older);
    srch::RunSourceASearch(newer);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Tip(), kFailed);  // source A of the newer search, alone so far
    testing::internal::CaptureStderr();
    srch::RunSourceBSearch(newer);
    srch::RunSourceCSearch(newer);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Tip(), kUnreachable);
}

TEST_F(UnreachableTest, ASearchFromBeforeADownloadLeavesTheDownloadsMessage) {
    DeadPort refused(false);
    ASSERT_TRUE(refused.Ok());
    SetSourceBases(refused.Base(), refused.Base(), refused.Base());
    Type("abc");
    const int n = srch::BeginSearch();
    testing::internal::CaptureStderr();
    srch::RunSourceASearch(n);
    srch::RunSourceBSearch(n);
    srch::QuietEarlierSearches();  // a download starts
    const Text downloadMessage = "download message";
    ui::SetText(ui::提示_标签, downloadMessage);
    srch::RunSourceCSearch(n);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Tip(), downloadMessage);
}

}  // namespace
}  // namespace srchtest
