// The progress area over the download button: while the bar and its label are shown, a click
// anywhere there (the filled part, the part the bar has not reached, the button's edge) does
// nothing; once the area is hidden the download button works again. Clicks go to the top-level
// window at window coordinates, so the window's own hit-testing decides who gets them.

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <chrono>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/state.h"
#include "save/messages.h"
#include "support/fake_site.h"
#include "support/site_pages.h"
#include "support/temp_dir.h"
#include "gui_flow.h"

namespace {

using namespace ui;

const std::vector<fake::ShelvedNovel>& Shelf() {
    static const std::vector<fake::ShelvedNovel> shelf = {
        {fake::GeneratedNovel(std::string(reinterpret_cast<const char*>(u8"雾港来信")),
                              std::string(reinterpret_cast<const char*>(u8"沈听雨")), 6, 300),
         "wg1"},
    };
    return shelf;
}

class DownloadAreaTest : public GuiFlowTest {
protected:
    void Prepare() override {
        fake::InstallShelf(a_, b_, c_, Shelf());
        ASSERT_TRUE(rt::SetRunDirectoryForTests(dir_.path()));
    }

    // Searches and chooses source A's book (slot 5).
    void Choose() {
        Type(u8"雾港来信");
        Click(搜索_超级按钮);
        // All three sources have answered, so no search message comes later.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !window_->ShownText(搜索_超级按钮1).isEmpty() &&
                       !window_->ShownText(搜索_超级按钮3).isEmpty() &&
                       !window_->ShownText(搜索_超级按钮5).isEmpty();
            },
            kWaitMs));
        Click(搜索_超级按钮5);
        ASSERT_TRUE(Shows(小说名称_编辑框, Gbk(u8"雾港来信")));
    }

    struct Seen {
        Text searchCaption, downloadCaption, progressText, tip;
        int chaptersDone;
        Text texts;
        std::size_t chapterRequests;
        bool operator==(const Seen&) const = default;
    };
    Seen Now() {
        ProgramState& s = State();
        std::lock_guard lock(s.partsLock);
        std::size_t chapters = 0;
        for (const std::string& t : a_.Targets()) chapters += t.find("/read_") != std::string::npos;
        return {GetText(搜索_超级按钮), GetText(下载_超级按钮), GetText(下载_标签), GetText(提示_标签),
                s.ChaptersDone.load(), s.PartTexts[1] + s.PartTexts[2] + s.PartTexts[3], chapters};
    }

    // Points of the progress area in window coordinates: over the bar's start, where the bar
    // has not reached (or only just), and on the download button's own right edge, which
    // neither the bar nor the label covers.
    std::vector<QPoint> AreaPoints() const {
        const ControlSpec& area = TableEntry(下载_标签);
        const ControlSpec& button = TableEntry(下载_超级按钮);
        const int y = area.y + area.height / 2;
        return {{area.x + 4, y}, {area.x + area.width - 3, y}, {button.x + button.width - 1, y}};
    }

    void ClickAt(QPoint p) {
        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
        QApplication::processEvents();
    }

    TempDir dir_;
};

TEST_F(DownloadAreaTest, ClicksOnTheAreaDuringADownloadDoNothing) {
    a_.Stall(fake::SourceAChapterPath("wg1", 6), "");  // the last page never comes
    Choose();
    Click(下载_超级按钮);
    // The fifth step is over once its bar has grown: the count goes up before the label and the
    // bar are written.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return State().ChaptersDone.load() == 5 && GetWidth(下载_图片框) == 5 * (238 / 6); }, kWaitMs));
    ASSERT_TRUE(W(下载_标签)->isVisible());
    ASSERT_TRUE(Shows(下载_标签, GetText(下载_标签)));
    const Seen before = Now();
    ASSERT_EQ(before.searchCaption, Gbk(u8"停止"));

    for (QPoint p : AreaPoints()) {
        SCOPED_TRACE(p.x());
        ClickAt(p);
        EXPECT_EQ(Now(), before);
    }
}

TEST_F(DownloadAreaTest, ClicksOnTheAreaAfterADownloadKeepTheNovelUntilSaved) {
    Choose();
    Click(下载_超级按钮);
    ASSERT_TRUE(Shows(搜索_超级按钮, save_text::SaveCaption()));
    ASSERT_TRUE(ShownSoon(下载_标签, true));
    const Seen before = Now();
    ASSERT_EQ(before.chaptersDone, 6);

    for (QPoint p : AreaPoints()) {
        SCOPED_TRACE(p.x());
        ClickAt(p);
        EXPECT_EQ(Now(), before);
    }

    // The save hides the area; the novel written is the whole one, and the button is back.
    Click(搜索_超级按钮);
    ASSERT_TRUE(ShownSoon(下载_标签, false));
    // The file is written off the window's thread; the caption changes once it is there.
    ASSERT_TRUE(Shows(搜索_超级按钮, save_text::SearchCaption()));
    EXPECT_EQ(dir_.Get(std::string(reinterpret_cast<const char*>(u8"雾港来信-沈听雨.txt"))),
              before.texts);
    ClickAt(AreaPoints()[1]);
    EXPECT_TRUE(Shows(搜索_超级按钮, save_text::SaveCaption()));
    EXPECT_GT(Now().chapterRequests, before.chapterRequests);
}

}  // namespace
