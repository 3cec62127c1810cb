#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/controls.h"
#include "app/state.h"
#include "app/window/program.h"
#include "download/download.h"
#include "support/fake_site.h"
#include "net/http.h"

namespace {

using namespace ui;

// Drives a whole run of the program: the window opens, `whileOpen` runs inside the message loop,
// then the close button is clicked.
ProgramEnd RunAndClose(std::function<void(MainWindow&)> whileOpen = {}) {
    return RunProgram(WindowHandlers{}, [whileOpen](MainWindow& w) {
        QTimer::singleShot(0, &w, [&w, whileOpen] {
            if (whileOpen) whileOpen(w);
            QTest::mouseClick(w.Control(窗口位置_销毁), Qt::LeftButton);
        });
    });
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateState();
        ResetControls();
    }
    void TearDown() override {
        if (HasState()) ReleaseState();
        rt::ResetStop();
        ResetControls();
    }
};

TEST_F(ProgramTest, CloseButtonEndsTheLoopAndShutsDown) {
    State().SearchCooldown = 5;
    int cooldownWhileOpen = -1;
    bool wasVisible = false;
    const ProgramEnd end = RunAndClose([&](MainWindow& w) {
        cooldownWhileOpen = State().SearchCooldown;
        wasVisible = w.isVisible();
    });
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(cooldownWhileOpen, 0) << "searches are allowed once the window exists";
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_TRUE(end.stateReleased);
    EXPECT_FALSE(HasState());
    EXPECT_TRUE(rt::StopRequested());
}

// A thread that does not heed the stop keeps the state alive: it is never freed under it.
TEST_F(ProgramTest, StateOutlivesAThreadThatHasNotEnded) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    ASSERT_TRUE(rt::StartThread([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        State().ChaptersDone.fetch_add(1);  // still safe: the state is there
    }));
    EXPECT_FALSE(ShutDownProgram(50));
    EXPECT_TRUE(HasState());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(ShutDownProgram(30000));
    EXPECT_FALSE(HasState());
}

// Closing the window while threads wait inside HTTP transfers on a site that never answers:
// the transfers are aborted, every thread ends, and only then is the state released.
TEST_F(ProgramTest, ClosingWhileTransfersStallStopsThemBeforeReleasingTheState) {
    fake::FakeSite site;
    ASSERT_TRUE(site.Ok());
    site.Stall("/stalled", "<html><body>", 1 << 20);
    site.StallBeforeBody("/silent");
    std::atomic<int> finished{0};
    std::atomic<int> emptyBodies{0};
    const Text urls[] = {site.Url("/stalled"), site.Url("/silent"), site.Url("/stalled")};
    for (const Text& url : urls) {
        ASSERT_TRUE(rt::StartThread([url, &finished, &emptyBodies] {
            // The thread uses the state the way the workers do, before and after its transfer.
            State().ChaptersDone.fetch_add(1);
            if (HttpRequest(url).empty()) emptyBodies.fetch_add(1);
            finished.fetch_add(1);
        }));
    }
    ASSERT_TRUE(site.WaitForRequests(3, std::chrono::seconds(10)));
    ASSERT_EQ(rt::RunningThreads(), 3);

    const ProgramEnd end = RunAndClose();
    EXPECT_TRUE(end.stateReleased);
    EXPECT_FALSE(HasState());
    EXPECT_EQ(rt::RunningThreads(), 0);
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(emptyBodies, 3) << "an aborted transfer gives an empty body";
}

// The download button of a source B novel whose table of contents never comes: the window keeps
// handling its events while the fetch hangs, and closing it ends the program promptly.
TEST_F(ProgramTest, WindowKeepsWorkingWhileATableOfContentsHangs) {
    using Clock = std::chrono::steady_clock;
    fake::FakeSite site;
    ASSERT_TRUE(site.Ok());
    site.StallBeforeBody("/toc/");
    {
        std::lock_guard lock(State().resultsLock);
        State().ResultLinks[1] = site.Url("/toc/");
    }
    State().SelectedSlot = 1;
    SetText(小说名称_编辑框, "B novel");

    bool fetching = false;
    int ticksWhileFetching = 0;
    bool repainted = false;
    Clock::time_point closeClicked;
    const ProgramEnd end = RunProgram(WindowHandlers::Program(), [&](MainWindow& w) {
        QTimer::singleShot(0, &w, [&] {
            // Clicked where the window shows the button, through its own hit-testing.
            QWidget* button = w.Control(下载_超级按钮);
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {},
                              button->mapTo(&w, button->rect().center()));
            fetching = QTest::qWaitFor([&] { return !site.Requests().empty(); }, 30000) &&
                       TableOfContentsPending();
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, &w, [&] { ++ticksWhileFetching; });
            ticker.start(5);
            static_cast<void>(QTest::qWaitFor([&] { return ticksWhileFetching >= 20; }, 30000));
            ticker.stop();
            SetText(提示_标签, "still here");
            repainted = QTest::qWaitFor(
                [&] { return w.ShownText(提示_标签) == QStringLiteral("still here"); }, 30000);
            fetching = fetching && TableOfContentsPending();
            closeClicked = Clock::now();
            QWidget* close = w.Control(窗口位置_销毁);
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {},
                              close->mapTo(&w, close->rect().center()));
        });
    });
    const auto closing = Clock::now() - closeClicked;
    EXPECT_TRUE(fetching) << "the click returned only after the fetch";
    EXPECT_GE(ticksWhileFetching, 20);
    EXPECT_TRUE(repainted);
    EXPECT_LT(closing, std::chrono::seconds(2));
    EXPECT_TRUE(end.stateReleased);
    EXPECT_EQ(rt::RunningThreads(), 0);
    EXPECT_FALSE(TableOfContentsPending());
}

}  // namespace
