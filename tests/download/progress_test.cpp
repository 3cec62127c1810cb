// The progress label and bar over whole downloads, watched through the control model.

#include "download/download_run.h"
#include "download_fixture.h"

namespace dltest {
namespace {

const Text kUnit = "\x2f\x20\xd2\xb3";  // "/ 页"
const Text kDone =
    "\x2d\x2d\x2d\x2d\x2d\x20\xd2\xd1\x20\xcf\xc2\x20\xd4\xd8\x20\xcd\xea\x20\xb3\xc9\x20\x2d\x2d"
    "\x2d\x2d\x2d";
const Text kSave = "\xb1\xa3\xb4\xe6";
const Text kSearch = "\xcb\xd1\xcb\xf7";

// Records the label's captions and, for each counted chapter, the bar's width after its step.
class ProgressWatch {
public:
    ProgressWatch() {
        id_ = ui::Subscribe([this](const ui::Change& c) {
            std::lock_guard lock(m_);
            if (c.ctl == ui::下载_标签 && c.prop == ui::Prop::Text) {
                labels_.push_back(c.text);
                widthAfter_.push_back(width_);
            } else if (c.ctl == ui::下载_图片框 && c.prop == ui::Prop::Width) {
                width_ = c.width;
                if (!widthAfter_.empty()) widthAfter_.back() = width_;
            }
        });
    }
    ~ProgressWatch() { ui::Unsubscribe(id_); }

    std::vector<Text> Labels() {
        std::lock_guard lock(m_);
        return labels_;
    }
    // Width once the label showed labels[i] and its step was through.
    std::vector<int> WidthAfter() {
        std::lock_guard lock(m_);
        return widthAfter_;
    }

private:
    std::mutex m_;
    std::vector<Text> labels_;
    std::vector<int> widthAfter_;
    int width_ = 0;
    int id_ = 0;
};

class ProgressTest : public DownloadTest {};

struct ProgressCase {
    int n;
    int finalWidth;
    std::vector<std::pair<int, int>> widthAt;  // chapters counted -> width of the bar
};

TEST_F(ProgressTest, LabelAndBarFollowEveryCountedChapter) {
    const ProgressCase cases[] = {
        {3, 237, {{1, 79}, {2, 158}, {3, 237}}},
        {10, 230, {{1, 23}, {9, 207}, {10, 230}}},
        {120, 120, {{1, 1}, {60, 60}, {120, 120}}},
        {238, 238, {{1, 1}, {237, 237}, {238, 238}}},
        {300, 238, {{1, 1}, {237, 237}, {238, 238}, {299, 238}}},
        {500, 238, {{1, 0}, {2, 1}, {475, 237}, {476, 238}, {499, 238}}},
    };
    for (const ProgressCase& tc : cases) {
        SCOPED_TRACE(tc.n);
        const std::string key = "p" + std::to_string(tc.n);
        fake::InstallSourceAChapters(a, fake::GeneratedNovel(key, "w", tc.n, 20), key);
        ChooseSourceA(5, key, std::to_string(tc.n));
        ui::SetWidth(ui::下载_图片框, 57);  // left over from an earlier download
        ProgressWatch watch;

        DownloadCommand();
        ASSERT_TRUE(WaitFinished());
        ASSERT_TRUE(rt::WaitForThreads(30000));

        // Labels: emptied by the command, then "k / N/ 页" for k = 1..N in turn, then the
        // completion text.
        std::vector<Text> expected{Text()};
        for (int k = 1; k <= tc.n; ++k)
            expected.push_back(std::to_string(k) + " / " + std::to_string(tc.n) + kUnit);
        expected.push_back(kDone);
        const std::vector<Text> labels = watch.Labels();
        EXPECT_EQ(labels, expected);

        const std::vector<int> widths = watch.WidthAfter();
        ASSERT_EQ(widths.size(), expected.size());
        EXPECT_EQ(widths.front(), 0);
        for (const auto& [k, width] : tc.widthAt)
            EXPECT_EQ(widths[static_cast<std::size_t>(k)], width) << "after chapter " << k;
        EXPECT_EQ(ui::GetWidth(ui::下载_图片框), tc.finalWidth);
        EXPECT_TRUE(ui::IsVisible(ui::下载_图片框));
        EXPECT_TRUE(ui::IsVisible(ui::下载_标签));
        EXPECT_EQ(ui::GetText(ui::下载_标签), kDone);
        EXPECT_EQ(ui::GetText(ui::搜索_超级按钮), kSave);
        EXPECT_TRUE(ui::GetText(ui::下载_超级按钮).empty());
        EXPECT_EQ(State().ChaptersDone, tc.n);
    }
}

// Every page of a novel under "/KEY/" waits at the gate, so the test can hold the progress steps
// back before the first chapter arrives. The handler shares ownership, so a failed test cannot
// leave it waiting on freed memory.
struct HeldNovel {
    HeldNovel(const std::string& key, int n) : novel(fake::GeneratedNovel(key, "w", n, 200)) {}
    fake::Novel novel;
    Gate gate;
};

std::shared_ptr<HeldNovel> InstallHeldNovel(fake::FakeSite& site, const std::string& key, int n) {
    auto held = std::make_shared<HeldNovel>(key, n);
    site.HandlePrefix("/" + key + "/read_", [held](const httplib::Request& req, httplib::Response& res) {
        held->gate.Wait();
        res.set_content(fake::SourceAChapterPage(held->novel, PageNumber(req.path)),
                        "text/html; charset=utf-8");
    });
    return held;
}

// Progress steps queue up behind a busy display: the workers still append every chapter and end
// without waiting, one thread is left to apply the steps, and once it can, it counts each
// chapter once and announces completion once; a stop in between makes every waiting step count
// nothing.
TEST_F(ProgressTest, WorkersNeverWaitForTheirSteps) {
    constexpr int kChapters = 30;
    struct Case {
        const char* name;
        bool stopWhileHeld;
    };
    for (const Case& tc : {Case{"display freed", false}, Case{"stopped meanwhile", true}}) {
        SCOPED_TRACE(tc.name);
        const std::string key = tc.stopWhileHeld ? "held-stop" : "held";
        auto held = InstallHeldNovel(a, key, kChapters);
        ChooseSourceA(5, key, std::to_string(kChapters));
        DownloadCommand();

        ProgressWatch watch;
        std::unique_lock display(dl::ProgressLock());  // as if a step were still busy
        held->gate.Open();
        ASSERT_TRUE(WaitFor([&] {
            return Joined() == ExpectedRecords(held->novel, 1, kChapters) && rt::RunningThreads() == 1;
        })) << "threads still running: " << rt::RunningThreads();
        EXPECT_EQ(State().ChaptersDone, 0);

        if (tc.stopWhileHeld) PressSearchButton();
        display.unlock();
        ASSERT_TRUE(rt::WaitForThreads(30000));

        std::vector<Text> expected;
        if (!tc.stopWhileHeld) {
            for (int k = 1; k <= kChapters; ++k)
                expected.push_back(std::to_string(k) + " / " + std::to_string(kChapters) + kUnit);
            expected.push_back(kDone);
        }
        EXPECT_EQ(watch.Labels(), expected);
        EXPECT_EQ(State().ChaptersDone, tc.stopWhileHeld ? 0 : kChapters);
        EXPECT_EQ(ui::GetText(ui::搜索_超级按钮), tc.stopWhileHeld ? kSearch : kSave);
    }
}

}  // namespace
}  // namespace dltest
