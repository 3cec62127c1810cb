// Soak against sites that misbehave: chapter pages that now and then ask us to slow down (429,
// 503, with or without Retry-After), pages that do not exist (404), answers after random delays.
// Each cycle starts a download, stops it somewhere in the middle, checks that every thread and
// descriptor of it is gone, then downloads the novel to the end. Run it under ThreadSanitizer
// (scripts/test tsan --soak): it must finish without a report.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "app/controls.h"
#include "app/runtime.h"
#include "app/state.h"
#include "download/download.h"
#include "search/search.h"
#include "search/sources.h"
#include "support/chapter_pages.h"
#include "support/descriptors.h"
#include "support/fake_site.h"
#include "support/wait.h"

namespace {

constexpr int kCycles = 30;
constexpr int kDeadlineMs = 60000;

// Page numbers (source A) and entries (source B) the sites answer with 404, always.
const std::set<int> kMissing = {6, 17};

class FaultySiteSoak : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ResetStop();
        CreateState();
        ui::ResetControls();
        SetSourceBases(a_.Base(), b_.Base(), c_.Base());
        SetChapterRetryPausesMs(5, 10);
        SetThrottleTimesMs(20, 50, 60000);
        Install(a_, "/tide/read_", tide_, true);
        Install(b_, "/lamp/", lamp_, false);
    }

    void TearDown() override {
        rt::RequestStop();
        EXPECT_TRUE(rt::WaitForThreads(30000));
        rt::ResetStop();
        SetChapterRetryPausesMs(500, 1000);
        SetThrottleTimesMs(2000, 120000, 300000);
        ReleaseState();
    }

    // Chapter pages answer after 0 to 10 ms; one in ten asks for a pause (429 or 503, half of
    // them with "Retry-After: 1"), and the missing ones answer 404.
    void Install(fake::FakeSite& site, const std::string& prefix, const fake::Novel& novel,
                 bool sourceA) {
        site.HandlePrefix(prefix, [this, &site, &novel, prefix, sourceA](
                                      const httplib::Request& req, httplib::Response& res) {
            int delay, fault;
            {
                std::lock_guard lock(randomLock_);
                delay = std::uniform_int_distribution<int>(0, 10)(random_);
                fault = std::uniform_int_distribution<int>(0, 39)(random_);
            }
            site.WaitStopping(std::chrono::milliseconds(delay));
            const std::string rest = req.path.substr(prefix.size());
            if (!sourceA && rest.empty()) {
                res.set_content(fake::SourceBTocPage(novel), "text/html; charset=gbk");
                return;
            }
            const int n = std::atoi(rest.c_str());
            if (kMissing.count(n)) {
                res.status = 404;
                return;
            }
            if (fault < 4) {
                res.status = fault % 2 ? 429 : 503;
                if (fault < 2) res.set_header("Retry-After", "1");
                return;
            }
            if (sourceA) {
                res.set_content(fake::SourceAChapterPage(novel, n), "text/html; charset=utf-8");
            } else {
                res.set_content(fake::SourceBChapterPage(novel, n), "text/html; charset=gbk");
            }
        });
    }

    void Choose(bool sourceA) {
        ProgramState& s = State();
        {
            std::lock_guard lock(s.resultsLock);
            if (sourceA) {
                s.SourceAKeys[1] = "tide";
                s.ResultLinks[5] = std::to_string(tide_.chapters.size());
            } else {
                s.ResultLinks[1] = b_.Base() + "/lamp/";
            }
        }
        s.SelectedSlot = sourceA ? 5 : 1;
        ui::SetText(ui::小说名称_编辑框, sourceA ? "tide" : "lamp");
    }

    // The joined text of a whole download: every chapter in reading order, the missing ones
    // as failed records (source A: no title; source B: the link's title).
    Text Expected(bool sourceA) const {
        const fake::Novel& novel = sourceA ? tide_ : lamp_;
        Text out;
        for (int n = 1; n <= static_cast<int>(novel.chapters.size()); ++n) {
            if (!kMissing.count(n)) {
                out += fake::ExpectedRecord(novel, n);
            } else if (sourceA) {
                out += "\r\n";
            } else {
                out += rt::ConvertEncoding(novel.chapters[n - 1].title, "UTF-8", "GBK") + "\r\n";
            }
        }
        return out;
    }

    static Text Joined() {
        ProgramState& s = State();
        std::lock_guard lock(s.partsLock);
        return s.PartTexts[1] + s.PartTexts[2] + s.PartTexts[3];
    }
    static Text Caption() { return ui::GetText(ui::搜索_超级按钮); }
    static bool Idle(int fds) {
        return WaitFor([&] { return rt::RunningThreads() == 0 && OpenDescriptors() <= fds; },
                       kDeadlineMs);
    }

    // The sites come last, so they stop serving before what their handlers read goes.
    const fake::Novel tide_ = fake::GeneratedNovel("tide", "shore", 31, 300);
    const fake::Novel lamp_ = fake::GeneratedNovel("lamp", "keeper", 26, 300);
    std::mutex randomLock_;
    std::mt19937 random_{20261212};
    fake::FakeSite a_, b_, c_;
};

TEST_F(FaultySiteSoak, StopAndCompleteCycles) {
    const Text stop = Gbk(u8"停止"), save = Gbk(u8"保存");
    std::mt19937 chance(13);
    const int idleFds = OpenDescriptors();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const bool sourceA = cycle % 2 == 0;
        Choose(sourceA);

        DownloadCommand();
        ASSERT_TRUE(WaitFor([] { return !TableOfContentsPending(); }, kDeadlineMs));
        const int stopAt = std::uniform_int_distribution<int>(1, 15)(chance);
        ASSERT_TRUE(WaitFor([&] { return State().ChaptersDone.load() >= stopAt || Caption() != stop; },
                            kDeadlineMs));
        if (Caption() == stop) PressSearchButton();
        // Nothing of the stopped download is left: no thread, no socket.
        EXPECT_TRUE(Idle(idleFds)) << rt::RunningThreads() << " threads, " << OpenDescriptors()
                                   << " descriptors, " << idleFds << " when idle";

        DownloadCommand();
        ASSERT_TRUE(WaitFor([] { return !TableOfContentsPending(); }, kDeadlineMs));
        ASSERT_TRUE(WaitFor([&] { return Caption() == save; }, kDeadlineMs));
        EXPECT_EQ(Joined(), Expected(sourceA));
        EXPECT_TRUE(Idle(idleFds));
        if (HasFailure()) return;
    }
}

}  // namespace
