#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QAbstractButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "app/state.h"
#include "app/window/program.h"
#include "download/download.h"
#include "save/messages.h"
#include "save/save.h"
#include "support/environment.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "support/writer_gate.h"
#include "net/http.h"
#include "store/chapter_store.h"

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

// Every run of the program opens the chapter store of the environment: here a fresh one of the
// test's own, never the user's.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.Change("SORVANE_CACHE", nullptr);
        env_.Change("SORVANE_CACHE_DIR", StoreFolder().c_str());
        CreateState();
        ResetControls();
    }
    void TearDown() override {
        store::SetOpeningHookForTests({});
        store::SetSlowDiskForTests(0);
        rt::SetAfterChunkHookForTests({});
        store::Close();
        if (HasState()) ReleaseState();
        rt::ResetStop();
        ResetControls();
    }
    std::string StoreFolder() const { return dir_.File("store"); }

    // A finished download waiting to be saved into `dir` as "Big-Writer.txt"; the joined text.
    static std::string Downloaded(const TempDir& dir, std::size_t partBytes) {
        EXPECT_TRUE(rt::SetRunDirectoryForTests(dir.path()));
        ProgramState& s = State();
        s.ResultNames[2] = "Big";
        s.ResultAuthors[2] = "Writer";
        s.DownloadPlan[5] = 2;
        s.PartTexts[1] = std::string(partBytes, 'a');
        s.PartTexts[2] = std::string(partBytes, 'b');
        s.PartTexts[3] = std::string(partBytes, 'c');
        SetText(搜索_超级按钮, save_text::SaveCaption());
        return s.PartTexts[1] + s.PartTexts[2] + s.PartTexts[3];
    }

    // Clicked where the window shows the control, through its own hit-testing.
    static void ClickOn(MainWindow& w, Ctl c) {
        QWidget* widget = w.Control(c);
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(&w, widget->rect().center()));
    }

private:
    env::Scoped env_;  // puts the variables back when the test ends
    TempDir dir_;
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

// The store is opened beside the window's thread once the window is shown: a store whose
// opening takes long (held back here by the hook) does not keep the window from showing, and
// the store opens all the same once it may.
TEST_F(ProgramTest, TheStoreOpensOnlyAfterTheWindowIsShown) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    bool timedOut = false;
    std::thread::id openedOn;
    store::SetOpeningHookForTests([&] {
        std::unique_lock lock(m);
        entered = true;
        openedOn = std::this_thread::get_id();
        // Bounded, so that an opening on the window's thread fails the test instead of hanging.
        timedOut = !cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    });
    bool visible = false;
    bool heldWhileShown = false;
    bool openWhileHeld = true;
    bool openedAfter = false;
    const ProgramEnd end = RunAndClose([&](MainWindow& w) {
        visible = w.isVisible();
        heldWhileShown = QTest::qWaitFor(
            [&] {
                std::lock_guard lock(m);
                return entered;
            },
            30000);
        openWhileHeld = store::IsOpen();
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        openedAfter = QTest::qWaitFor([] { return store::IsOpen(); }, 30000);
    });
    EXPECT_TRUE(visible);
    EXPECT_TRUE(heldWhileShown);
    EXPECT_FALSE(timedOut) << "the window waited for the opening";
    EXPECT_NE(openedOn, std::this_thread::get_id()) << "opened on the window's thread";
    EXPECT_FALSE(openWhileHeld);
    EXPECT_TRUE(openedAfter);
    EXPECT_TRUE(end.stateReleased);
    EXPECT_FALSE(store::IsOpen()) << "closed at shutdown";
}

// A store that is still opening when the window closes: shutdown cuts the opening short and
// does not wait for it.
TEST_F(ProgramTest, ClosingWhileTheStoreOpensEndsPromptly) {
    std::atomic<bool> entered{false};
    store::SetOpeningHookForTests([&] {
        entered = true;
        // An opening that takes long, until the program stops.
        while (!rt::StopRequested()) rt::SleepMs(1000);
    });
    const ProgramEnd end = RunAndClose([&](MainWindow&) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 30000));
    });
    EXPECT_TRUE(end.stateReleased);
    EXPECT_FALSE(store::IsOpen());
    EXPECT_EQ(rt::RunningThreads(), 0);
}

// Closing the window while large chapters wait to be written to a slow disk (seconds of work
// left): the program ends within 2 s, and the store it leaves opens cleanly, with every record
// it committed whole, and takes the rest when they are fetched again.
TEST_F(ProgramTest, ClosingWhileLargeChaptersWaitForTheStoreEndsWithinTwoSeconds) {
    using Clock = std::chrono::steady_clock;
    constexpr int kRecords = 40;
    store::SetSlowDiskForTests(100);
    constexpr int kFormat = 7;
    auto address = [](int n) { return "http://127.0.0.1/big/" + std::to_string(n) + ".html"; };
    // A megabyte each, every one different, so a record cut short or mixed up shows.
    auto record = [](int n) {
        std::string r = "chapter " + std::to_string(n) + "\n";
        r.resize(1 << 20, static_cast<char>('a' + n % 26));
        return r;
    };
    bool opened = false;
    Clock::time_point closeClicked;
    const ProgramEnd end = RunProgram(WindowHandlers{}, [&](MainWindow& w) {
        QTimer::singleShot(0, &w, [&] {
            opened = QTest::qWaitFor([] { return store::IsOpen(); }, 30000);
            for (int n = 1; n <= kRecords; ++n)
                store::Put(store::Source::A, "big", address(n), record(n), kFormat);
            closeClicked = Clock::now();
            QTest::mouseClick(w.Control(窗口位置_销毁), Qt::LeftButton);
        });
    });
    const auto closing = Clock::now() - closeClicked;
    ASSERT_TRUE(opened);
    EXPECT_LT(closing, std::chrono::seconds(2));
    EXPECT_TRUE(end.stateReleased);
    store::SetSlowDiskForTests(0);
    rt::ResetStop();  // what follows is the next run of the program

    // Another program's look at the file first: whole, and no record cut short.
    const std::string file = StoreFolder() + "/" + store::kFileName;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> checks;
    int committed = -1;
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "");
            return 0;
        },
        &checks, nullptr);
    sqlite3_exec(
        db, "SELECT count(*) FROM chapters WHERE size = 1048576",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
        },
        &committed, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(checks, std::vector<std::string>{"ok"});
    ASSERT_GE(committed, 0);
    ASSERT_LE(committed, kRecords);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store::Open(StoreFolder()));
    std::vector<int> missing;
    {
        store::Reader reader(kFormat);
        for (int n = 1; n <= kRecords; ++n) {
            Text found;
            if (!reader.Find(store::Source::A, address(n), found))
                missing.push_back(n);
            else
                EXPECT_TRUE(found == record(n)) << "record " << n << " is not what was put";
        }
    }
    EXPECT_EQ(kRecords - static_cast<int>(missing.size()), committed);
    // The chapters not stored are fetched again and kept this time.
    for (int n : missing) store::Put(store::Source::A, "big", address(n), record(n), kFormat);
    ASSERT_TRUE(store::Flush(60000));
    {
        store::Reader reader(kFormat);
        for (int n = 1; n <= kRecords; ++n) {
            Text found;
            EXPECT_TRUE(reader.Find(store::Source::A, address(n), found) && found == record(n))
                << "record " << n;
        }
    }
    store::Close();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the store warned";
}

// The save of a large novel runs while the window keeps answering; closing the window meanwhile
// ends the program promptly and leaves the novel's file whole or absent, and no temporary file.
TEST_F(ProgramTest, ClosingDuringALargeSaveEndsPromptlyWithTheWholeFileOrNone) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        bool holdWriter;  // the writer waits after its first piece until the close
    } cases[] = {
        {"closed while the writer is in the middle of the file", true},
        {"closed while the writer runs free", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!HasState()) CreateState();
        ResetControls();
        rt::ResetStop();
        TempDir dir;
        const std::string joined = Downloaded(dir, 16u << 20);
        std::atomic<bool> writing{false};
        rt::SetAfterChunkHookForTests([&](long long) {
            writing = true;
            if (c.holdWriter) rt::SleepMs(60000);  // returns at the stop
        });

        bool started = false;
        bool savingWhileTicking = false;
        int ticks = 0;
        bool repainted = false;
        Clock::time_point closeClicked;
        const ProgramEnd end = RunProgram(WindowHandlers::Program(), [&](MainWindow& w) {
            QTimer::singleShot(0, &w, [&] {
                ClickOn(w, 搜索_超级按钮);
                started = QTest::qWaitFor([&] { return writing.load(); }, 30000);
                if (c.holdWriter) {
                    QTimer ticker;
                    QObject::connect(&ticker, &QTimer::timeout, &w, [&] { ++ticks; });
                    ticker.start(5);
                    static_cast<void>(QTest::qWaitFor([&] { return ticks >= 20; }, 30000));
                    ticker.stop();
                    SetText(提示_标签, "still here");
                    repainted = QTest::qWaitFor(
                        [&] { return w.ShownText(提示_标签) == QStringLiteral("still here"); },
                        30000);
                    savingWhileTicking = State().SaveRunning.load();
                }
                closeClicked = Clock::now();
                ClickOn(w, 窗口位置_销毁);
            });
        });
        const auto closing = Clock::now() - closeClicked;
        EXPECT_TRUE(started);
        EXPECT_LT(closing, std::chrono::seconds(2));
        EXPECT_TRUE(end.stateReleased);
        EXPECT_EQ(rt::RunningThreads(), 0);
        const std::vector<std::string> entries = dir.Entries();
        if (c.holdWriter) {
            EXPECT_GE(ticks, 20);
            EXPECT_TRUE(repainted);
            EXPECT_TRUE(savingWhileTicking);
            EXPECT_EQ(entries, std::vector<std::string>{});
        } else if (!entries.empty()) {
            EXPECT_EQ(entries, std::vector<std::string>{"Big-Writer.txt"});
            EXPECT_TRUE(dir.Get("Big-Writer.txt") == joined) << "a partial file";
        }
        rt::SetAfterChunkHookForTests({});
        // The save's end, handed to the window's thread once the loop was over, never runs: the
        // next state sees nothing of it.
        CreateState();
        ResetControls();
        QCoreApplication::processEvents();
        EXPECT_EQ(GetText(提示_标签), TableEntry(提示_标签).startText);
        EXPECT_EQ(GetText(搜索_超级按钮), TableEntry(搜索_超级按钮).startText);
    }
}

// A save that does not heed the stop within shutdown's wait keeps the state alive, as any such
// thread does, and its temporary file is removed on the way out; it moves nothing into place.
TEST_F(ProgramTest, ASaveThatMissesTheStopLeavesNoTemporaryFile) {
    TempDir dir;
    Downloaded(dir, 1000);
    WriterGate gate;
    ASSERT_TRUE(SaveNovel());
    ASSERT_TRUE(gate.WaitUntilWriting());
    EXPECT_EQ(dir.Entries().size(), 1u) << "the temporary file";

    EXPECT_FALSE(ShutDownProgram(50));
    EXPECT_TRUE(HasState());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
    gate.Release();
    EXPECT_TRUE(ShutDownProgram(30000));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

}  // namespace
