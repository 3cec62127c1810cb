#include <gtest/gtest.h>
// The fake sites (httplib) need Winsock declared before the window brings in windows.h.
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/controls.h"
#include "app/runtime.h"
#include "app/state.h"
#include "app/win32/program.h"
#include "net/http.h"
#include "store/chapter_store.h"
#include "support/environment.h"
#include "search/search.h"
#include "search/sources.h"
#include "support/chapter_pages.h"
#include "support/fake_site.h"
#include "support/process.h"
#include "support/site_pages.h"
#include "support/temp_dir.h"
#include "support/user_input.h"
#include "support/wait.h"

namespace {

using namespace ui;
using ui::win32::MainWindow;

// ---- Input as a user gives it: through Windows' own hit-testing and focus ----

using input::Button;
using input::Centre;
using input::Key;
using input::Type;
using input::Wheel;

void MoveTo(POINT p) { EXPECT_TRUE(input::MoveTo(p)) << "the pointer never reached " << p.x << "," << p.y; }
void ClickAt(POINT p) { EXPECT_TRUE(input::ClickAt(p)) << "the pointer never reached " << p.x << "," << p.y; }

// Waits until the window's thread has handled every message and event sent before this call.
void SyncWithWindowThread() { EXPECT_TRUE(input::SyncWithWindowThread()) << "the window's thread did not answer"; }

// ---- The display scale ----

// Windows (and Wine) read the user's display scale when a process starts, so the cases at
// another scale run in a child process of this test program, started while the setting says
// `dpi` dots per inch; the setting is put back afterwards. Returns how the child ended and what
// it printed.
constexpr int kScaleDidNotChange = 77;
constexpr const char* kScaledChild = "SORVANE_TEST_SCALED_CHILD";

proc::Output RunAtScale(DWORD dpi, const std::string& filter) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot open the display settings";
        return {};
    }
    DWORD old = 0, type = 0, size = sizeof old;
    const bool had = RegQueryValueExW(key, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&old),
                                      &size) == ERROR_SUCCESS && type == REG_DWORD;
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    proc::Output child = proc::Run({proc::SelfPath(), "--gtest_filter=" + filter},
                                   {std::string(kScaledChild) + "=1"});
    if (had)
        RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof old);
    else
        RegDeleteValueW(key, L"LogPixels");
    RegCloseKey(key);
    return child;
}

// A control's place in its parent, in pixels.
RECT PlaceIn(HWND h, HWND parent) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The height of an edit control's font, in pixels.
LONG FontHeight(HWND edit) {
    LOGFONTW f{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), sizeof f, &f);
    return f.lfHeight;
}

// Checks that the window and every control have their table geometry at `dpi`.
void ExpectScaled(MainWindow& w, int dpi) {
    const auto scaled = [dpi](int v) { return MulDiv(v, dpi, 96); };
    RECT r;
    GetWindowRect(w.Handle(), &r);
    EXPECT_EQ(r.right - r.left, scaled(320));
    EXPECT_EQ(r.bottom - r.top, scaled(533));
    for (const ControlSpec& s : ControlTable()) {
        SCOPED_TRACE(s.name);
        HWND parent = s.parent < 0 ? w.Handle() : w.Control(static_cast<Ctl>(s.parent));
        const RECT c = PlaceIn(w.Control(s.id), parent);
        const int width = s.id == 下载_图片框 ? GetWidth(s.id) : s.width;
        EXPECT_EQ(c.left, scaled(s.x));
        EXPECT_EQ(c.top, scaled(s.y));
        EXPECT_EQ(c.right - c.left, scaled(width));
        EXPECT_EQ(c.bottom - c.top, scaled(s.height));
    }
    // Fonts follow: the boxes' text is 9.5 points.
    for (Ctl box : {搜索_编辑框, 小说简介_编辑框}) EXPECT_EQ(FontHeight(w.Control(box)), -std::lround(9.5 * dpi / 72));
}

struct Calls {
    std::mutex lock;
    std::vector<std::string> seen;  // "search:<caption>", "result:n", "download", ...
    void Add(std::string s) {
        std::lock_guard g(lock);
        seen.push_back(std::move(s));
    }
    std::vector<std::string> Get() {
        std::lock_guard g(lock);
        return seen;
    }
    void Clear() {
        std::lock_guard g(lock);
        seen.clear();
    }
};

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.Change("SORVANE_CACHE", nullptr);
        env_.Change("SORVANE_CACHE_DIR", dir_.File("store").c_str());
        CreateState();
        ResetControls();
    }
    void TearDown() override {
        store::Close();
        if (HasState()) ReleaseState();
        rt::ResetStop();
        ResetControls();
    }

    WindowHandlers Recording() {
        WindowHandlers h;
        h.pressSearch = [this] { calls_.Add("search:" + GbkToUtf8(GetText(搜索_超级按钮))); };
        h.showResult = [this](int n) { calls_.Add("result:" + std::to_string(n)); };
        h.download = [this] { calls_.Add("download"); };
        h.rename = [this] { calls_.Add("rename"); };
        h.overwrite = [this] { calls_.Add("overwrite"); };
        return h;
    }

    // Runs the program with `handlers`; `drive` runs on a thread of its own while the window's
    // thread runs the message loop, and ends by closing the window (the close button, unless
    // it closed it itself).
    win32::ProgramEnd Run(const std::function<void(MainWindow&)>& drive, WindowHandlers handlers = {}) {
        std::thread driver;
        auto end = win32::RunProgram(std::move(handlers), [&](MainWindow& w) {
            SetForegroundWindow(w.Handle());
            driver = std::thread([&w, drive] {
                drive(w);
                HWND main = w.Handle();
                if (IsWindow(main)) ClickAt(Centre(w.Control(窗口位置_销毁)));
                if (!WaitFor([main] { return !IsWindow(main); }, 10000)) {
                    ADD_FAILURE() << "the close button did not close the window";
                    PostMessageW(main, WM_CLOSE, 0, 0);
                }
            });
        });
        driver.join();
        return end;
    }

    TempDir dir_;
    env::Scoped env_;
    Calls calls_;
};

TEST_F(Win32WindowTest, OpensWithEveryControlOfTheTableInItsPlaceKindAndStartState) {
    Run([](MainWindow& w) {
        HWND main = w.Handle();
        RECT r;
        GetWindowRect(main, &r);
        EXPECT_EQ(r.right - r.left, 320);
        EXPECT_EQ(r.bottom - r.top, 533);
        const LONG style = GetWindowLongW(main, GWL_STYLE);
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_FALSE(style & WS_CAPTION);
        EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW);  // in the task bar
        wchar_t title[32]{};
        GetWindowTextW(main, title, 32);
        EXPECT_STREQ(title, L"Sorvane");

        for (const ControlSpec& s : ControlTable()) {
            SCOPED_TRACE(s.name);
            HWND h = w.Control(s.id);
            ASSERT_TRUE(IsWindow(h));
            HWND parent = s.parent < 0 ? main : w.Control(static_cast<Ctl>(s.parent));
            EXPECT_EQ(GetParent(h), parent);
            RECT c;
            GetWindowRect(h, &c);
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&c), 2);
            const int width = s.id == 下载_图片框 ? GetWidth(s.id) : s.width;
            EXPECT_EQ(c.left, s.x);
            EXPECT_EQ(c.top, s.y);
            EXPECT_EQ(c.right - c.left, width);
            EXPECT_EQ(c.bottom - c.top, s.height);
            EXPECT_EQ(IsWindowVisible(h) != FALSE, s.shownAtStart && (s.parent < 0 || IsVisible(static_cast<Ctl>(s.parent))));
            if (s.kind != Kind::PictureBox) {
                EXPECT_EQ(w.ShownText(s.id), win32::Shown(s.startText));
            }
            wchar_t cls[32]{};
            GetClassNameW(h, cls, 32);
            EXPECT_EQ(_wcsicmp(cls, L"Edit") == 0, s.kind == Kind::EditBox);
            if (s.kind == Kind::EditBox) {
                const LONG es = GetWindowLongW(h, GWL_STYLE);
                EXPECT_EQ((es & ES_READONLY) != 0, s.readOnly);
                EXPECT_EQ((es & ES_MULTILINE) != 0, s.multiLine);
                EXPECT_EQ((es & ES_CENTER) != 0, s.centred);
            }
        }
        // Stacking: the children of each parent come in the table's order, the top-most first.
        for (HWND parent : {main, w.Control(图片框1)}) {
            std::vector<Ctl> expected, actual;
            for (const ControlSpec& s : ControlTable())
                if ((s.parent < 0 ? main : w.Control(static_cast<Ctl>(s.parent))) == parent) expected.push_back(s.id);
            for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                actual.push_back(static_cast<Ctl>(reinterpret_cast<INT_PTR>(GetPropW(c, L"SorvaneControl")) - 1));
            EXPECT_EQ(actual, expected);
        }
    });
}

TEST_F(Win32WindowTest, ChineseCaptionsShowThroughCodePage936) {
    EXPECT_EQ(win32::Shown(Gbk(u8"搜索")), L"搜索");
    EXPECT_EQ(win32::Shown(Gbk(u8"点此输入小说名称")), L"点此输入小说名称");
    // Typed text reaches the model as GBK; what GBK cannot hold becomes "?".
    EXPECT_EQ(win32::Typed(L"a书\u0151"), Gbk(u8"a书?"));
    EXPECT_EQ(win32::Typed(L"\U0001F600"), "?");
}

TEST_F(Win32WindowTest, ClicksAtScreenPositionsReachTheControlThere) {
    Run(
        [this](MainWindow& w) {
            struct Case {
                Ctl ctl;
                const char* call;
            };
            const Case cases[] = {{搜索_超级按钮1, "result:1"}, {搜索_超级按钮2, "result:2"}, {搜索_超级按钮3, "result:3"},
                                  {搜索_超级按钮4, "result:4"}, {搜索_超级按钮5, "result:5"}, {下载_超级按钮, "download"},
                                  {搜索_超级按钮, "search:搜索"}};
            for (const Case& c : cases) {
                SCOPED_TRACE(c.call);
                calls_.Clear();
                ClickAt(Centre(w.Control(c.ctl)));
                EXPECT_TRUE(WaitFor([&] { return !calls_.Get().empty(); }, 10000));
                EXPECT_EQ(calls_.Get(), std::vector<std::string>{c.call});
            }
            // The same-name panel lies over the introduction box; its buttons take the clicks.
            SetVisible(图片框1, true);
            ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(w.Control(原尺寸_超级按钮)) != FALSE; }, 10000));
            for (const Case& c : {Case{原尺寸_超级按钮, "rename"}, Case{现尺寸_超级按钮, "overwrite"}}) {
                calls_.Clear();
                ClickAt(Centre(w.Control(c.ctl)));
                EXPECT_TRUE(WaitFor([&] { return !calls_.Get().empty(); }, 10000));
                EXPECT_EQ(calls_.Get(), std::vector<std::string>{c.call});
            }
            // Labels and boxes run nothing.
            calls_.Clear();
            for (Ctl c : {标签9, 标签2, 小说名称_编辑框}) ClickAt(Centre(w.Control(c)));
            SyncWithWindowThread();
            EXPECT_TRUE(calls_.Get().empty());
        },
        Recording());
}

TEST_F(Win32WindowTest, AtOneHundredFiftyPercentEverythingIsScaledAndClicksFindTheirControls) {
    if (!env::Get(kScaledChild)) {
        const proc::Output child = RunAtScale(144, "Win32WindowTest.AtOneHundredFiftyPercent*");
        if (child.status == kScaleDidNotChange) GTEST_SKIP() << "this system reads the display scale only at sign-in";
        EXPECT_EQ(child.status, 0) << "the window at 150 % failed:\n" << child.out << child.err;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;  // it ran
        return;
    }
    if (GetDpiForSystem() != 144) std::exit(kScaleDidNotChange);
    // The program draws for the monitor's scale itself, so Windows does not stretch it.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    Run(
        [this](MainWindow& w) {
            EXPECT_EQ(w.Dpi(), 144);
            ExpectScaled(w, 144);
            RECT r;
            GetWindowRect(w.Handle(), &r);
            EXPECT_EQ(r.right - r.left, 480);
            EXPECT_EQ(r.bottom - r.top, 800);
            // A click at the scaled middle of a control, worked out from the table alone.
            struct Case {
                Ctl ctl;
                const char* call;
            };
            for (const Case& c : {Case{搜索_超级按钮1, "result:1"}, Case{搜索_超级按钮5, "result:5"},
                                  Case{下载_超级按钮, "download"}, Case{搜索_超级按钮, "search:搜索"}}) {
                SCOPED_TRACE(c.call);
                const ControlSpec& s = TableEntry(c.ctl);
                GetWindowRect(w.Handle(), &r);
                calls_.Clear();
                ClickAt({r.left + MulDiv(s.x + s.width / 2, 3, 2), r.top + MulDiv(s.y + s.height / 2, 3, 2)});
                EXPECT_TRUE(WaitFor([&] { return !calls_.Get().empty(); }, 10000));
                EXPECT_EQ(calls_.Get(), std::vector<std::string>{c.call});
            }
            // The title strip still drags the window.
            GetWindowRect(w.Handle(), &r);
            const POINT p{r.left + 150, r.top + 20};
            MoveTo(p);
            Button(MOUSEEVENTF_LEFTDOWN);
            for (int i = 1; i <= 5; ++i) MoveTo({p.x + 6 * i, p.y + 4 * i});
            Button(MOUSEEVENTF_LEFTUP);
            EXPECT_TRUE(WaitFor([&] {
                RECT now;
                GetWindowRect(w.Handle(), &now);
                return now.left == r.left + 30 && now.top == r.top + 20;
            }, 10000));
        },
        Recording());
}

TEST_F(Win32WindowTest, MovingToAMonitorOfAnotherScaleRescalesEverything) {
    Run([](MainWindow& w) {
        ExpectScaled(w, 96);
        // What Windows sends when the window is dragged onto a monitor at 150 %, then back:
        // the new scale and a suggested place.
        for (int dpi : {144, 96}) {
            SCOPED_TRACE(dpi);
            RECT suggested{70, 60, 70 + MulDiv(320, dpi, 96), 60 + MulDiv(533, dpi, 96)};
            SendMessageW(w.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
            EXPECT_EQ(w.Dpi(), dpi);
            ExpectScaled(w, dpi);
            RECT r;
            GetWindowRect(w.Handle(), &r);
            EXPECT_EQ(r.left, 70);
            EXPECT_EQ(r.top, 60);
        }
    });
}

// A user's whole road with the mouse alone, through the program's own handlers and its chapter
// store: search, choose source A's result, download, stop half-way, download again (what came
// in before is taken from the store, not fetched again), and save.
TEST_F(Win32WindowTest, SearchChooseDownloadStopResumeAndSaveWithTheMouseAlone) {
    constexpr int kChapters = 150;
    const auto u8 = [](std::u8string_view s) { return std::string(s.begin(), s.end()); };
    const fake::Novel novel = fake::GeneratedNovel(u8(u8"雾港来信"), u8(u8"沈听雨"), kChapters, 300);
    const std::vector<fake::ShelvedNovel> shelf = {{novel, "wg"}};  // the sites serve it from here
    fake::FakeSite a, b, c;
    fake::InstallShelf(a, b, c, shelf);
    SetSourceBases(a.Base(), b.Base(), c.Base());
    fake::SetChapterPageDelayMs(20);  // a download of seconds, so that it can be stopped
    env_.Change("SORVANE_SAVE_DIR", dir_.File("novels").c_str());
    const auto chapterRequests = [&a] {
        int n = 0;
        for (const std::string& t : a.Targets()) n += t.find("/read_") != std::string::npos;
        return n;
    };
    const auto caption = [](std::u8string_view want) {
        return WaitFor([want] { return GetText(搜索_超级按钮) == Gbk(want); }, 60000);
    };

    Run([&](MainWindow& w) {
        ClickAt(Centre(w.Control(搜索_编辑框)));
        ASSERT_TRUE(WaitFor([&] { return GetText(搜索_编辑框).empty(); }, 10000));
        Type(L"雾港来信");
        ASSERT_TRUE(WaitFor([&] { return GetText(搜索_编辑框) == Gbk(u8"雾港来信"); }, 10000));
        ClickAt(Centre(w.Control(搜索_超级按钮)));
        ASSERT_TRUE(WaitFor([&] { return !GetText(搜索_超级按钮5).empty(); }, 30000))
            << GbkToUtf8(GetText(提示_标签)) << " / " << GbkToUtf8(GetText(搜索_超级按钮)) << " / "
            << a.Targets().size() << " requests to A";
        ClickAt(Centre(w.Control(搜索_超级按钮5)));
        ASSERT_TRUE(WaitFor([&] { return w.ShownText(小说名称_编辑框) == L"雾港来信"; }, 30000));

        ClickAt(Centre(w.Control(下载_超级按钮)));
        ASSERT_TRUE(caption(u8"停止"));
        ASSERT_TRUE(WaitFor([] { return State().ChaptersDone.load() >= 20; }, 60000));
        ClickAt(Centre(w.Control(搜索_超级按钮)));  // 停止
        ASSERT_TRUE(caption(u8"搜索"));
        EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(w.Control(下载_标签)); }, 10000));
        const int before = chapterRequests();
        ASSERT_LT(before, kChapters) << "the download ended before the stop";

        ClickAt(Centre(w.Control(下载_超级按钮)));
        ASSERT_TRUE(caption(u8"保存"));
        // The pages fetched before the stop are not asked for again (the last page always is).
        const int again = chapterRequests() - before;
        EXPECT_LE(again, kChapters - before + 1 + 3);  // + the pages in flight at the stop
        EXPECT_LT(again, kChapters - 10);

        ClickAt(Centre(w.Control(搜索_超级按钮)));  // 保存
        ASSERT_TRUE(caption(u8"搜索"));
        EXPECT_EQ(dir_.Get(u8(u8"novels/雾港来信-沈听雨.txt")), fake::ExpectedRecords(novel, 1, kChapters));
    }, WindowHandlers::Program());
    fake::SetChapterPageDelayMs(0);
}

TEST_F(Win32WindowTest, DraggingTheTitleStripMovesTheWindow) {
    Run([](MainWindow& w) {
        RECT before;
        GetWindowRect(w.Handle(), &before);
        POINT p{before.left + 100, before.top + 14};
        MoveTo(p);
        Button(MOUSEEVENTF_LEFTDOWN);
        for (int i = 1; i <= 10; ++i) {
            MoveTo({p.x + 6 * i, p.y + 4 * i});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // pace of a hand, not a wait for work
        }
        Button(MOUSEEVENTF_LEFTUP);
        EXPECT_TRUE(WaitFor([&] {
            RECT r;
            GetWindowRect(w.Handle(), &r);
            return r.left == before.left + 60 && r.top == before.top + 40;
        }, 10000));
        // Anywhere else the window stays put.
        GetWindowRect(w.Handle(), &before);
        POINT q = Centre(w.Control(标签2));
        MoveTo(q);
        Button(MOUSEEVENTF_LEFTDOWN);
        MoveTo({q.x + 30, q.y + 30});
        Button(MOUSEEVENTF_LEFTUP);
        SyncWithWindowThread();
        RECT after;
        GetWindowRect(w.Handle(), &after);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
    });
}

TEST_F(Win32WindowTest, EachWheelNotchOverTheIntroductionMovesItsCaretOneLine) {
    Text longIntro;
    for (int i = 1; i <= 40; ++i) longIntro += Gbk(u8"第") + std::to_string(i) + Gbk(u8"行\r\n");
    SetText(小说简介_编辑框, longIntro);
    Run([](MainWindow& w) {
        HWND intro = w.Control(小说简介_编辑框);
        auto caretLine = [&] {
            return static_cast<int>(SendMessageW(intro, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0));
        };
        MoveTo(Centre(intro));
        for (int i = 0; i < 3; ++i) Wheel(-WHEEL_DELTA);  // toward the user
        EXPECT_TRUE(WaitFor([&] { return caretLine() == 3; }, 10000));
        for (int i = 0; i < 30; ++i) Wheel(-WHEEL_DELTA);
        EXPECT_TRUE(WaitFor([&] { return caretLine() == 33; }, 10000));
        EXPECT_GT(SendMessageW(intro, EM_GETFIRSTVISIBLELINE, 0, 0), 0);  // it scrolled
        Wheel(WHEEL_DELTA);  // away from the user
        EXPECT_TRUE(WaitFor([&] { return caretLine() == 32; }, 10000));
        // Over another control the wheel does not touch the introduction.
        MoveTo(Centre(w.Control(标签2)));
        Wheel(-WHEEL_DELTA);
        SyncWithWindowThread();
        EXPECT_EQ(caretLine(), 32);
    });
}

TEST_F(Win32WindowTest, SearchBoxPlaceholderAndTypingFlowIntoTheModel) {
    Run([](MainWindow& w) {
        const Text placeholder = TableEntry(搜索_编辑框).startText;
        ClickAt(Centre(w.Control(搜索_编辑框)));
        EXPECT_TRUE(WaitFor([] { return GetText(搜索_编辑框).empty(); }, 10000));
        ClickAt(Centre(w.Control(小说名称_编辑框)));  // the focus leaves
        EXPECT_TRUE(WaitFor([&] { return GetText(搜索_编辑框) == placeholder; }, 10000));

        struct Case {
            const wchar_t* typed;
            Text afterLeaving;
        };
        const Case cases[] = {{L" ", placeholder}, {L"  ", "  "}, {L"a书\u0151", Gbk(u8"a书?")}};
        for (const Case& c : cases) {
            ClickAt(Centre(w.Control(搜索_编辑框)));
            ASSERT_TRUE(WaitFor([] { return GetText(搜索_编辑框).empty(); }, 10000));
            Type(c.typed);
            ClickAt(Centre(w.Control(小说名称_编辑框)));
            EXPECT_TRUE(WaitFor([&] { return GetText(搜索_编辑框) == c.afterLeaving; }, 10000))
                << GbkToUtf8(GetText(搜索_编辑框));
            // Something typed stays when the box is entered again.
            if (c.afterLeaving != placeholder) {
                ClickAt(Centre(w.Control(搜索_编辑框)));
                SyncWithWindowThread();
                EXPECT_EQ(GetText(搜索_编辑框), c.afterLeaving);
                ClickAt(Centre(w.Control(小说名称_编辑框)));
                SetText(搜索_编辑框, placeholder);
            }
        }
    });
}

TEST_F(Win32WindowTest, EnterInTheSearchBoxRunsTheSearchButtonInItsRole) {
    Run(
        [this](MainWindow& w) {
            for (const char8_t* role : {u8"搜索", u8"停止", u8"保存"}) {
                SetText(搜索_超级按钮, Gbk(role));
                calls_.Clear();
                ClickAt(Centre(w.Control(搜索_编辑框)));
                Key(VK_RETURN);
                EXPECT_TRUE(WaitFor([&] { return !calls_.Get().empty(); }, 10000));
                EXPECT_EQ(calls_.Get(), std::vector<std::string>{"search:" + std::string(reinterpret_cast<const char*>(role))});
            }
            // Other keys run nothing.
            calls_.Clear();
            Key('A');
            Key(VK_TAB);
            SyncWithWindowThread();
            EXPECT_TRUE(calls_.Get().empty());
        },
        Recording());
}

TEST_F(Win32WindowTest, TipLabelHidesWhenTheMouseMovesOverIt) {
    Run([](MainWindow& w) {
        HWND tip = w.Control(提示_标签);
        MoveTo({10, 10});  // away from the window
        SetText(提示_标签, Gbk(u8"搜索中"));
        SetVisible(提示_标签, true);
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(tip) != FALSE; }, 10000));
        EXPECT_EQ(w.ShownText(提示_标签), L"搜索中");
        MoveTo(Centre(tip));
        EXPECT_TRUE(WaitFor([] { return !IsVisible(提示_标签); }, 10000));
        EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(tip) == FALSE; }, 10000));
        // Shown again under a mouse that stands still, it stays until the mouse moves.
        SetVisible(提示_标签, true);
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(tip) != FALSE; }, 10000));
        SyncWithWindowThread();
        EXPECT_TRUE(IsVisible(提示_标签));
        POINT c = Centre(tip);
        MoveTo({c.x + 5, c.y});
        EXPECT_TRUE(WaitFor([] { return !IsVisible(提示_标签); }, 10000));
    });
}

TEST_F(Win32WindowTest, ClicksOnTheProgressAreaChangeNothing) {
    Run(
        [this](MainWindow& w) {
            SetText(下载_标签, Gbk(u8"1/300"));
            SetVisible(下载_标签, true);
            SetVisible(下载_图片框, true);
            SetWidth(下载_图片框, 100);
            ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(w.Control(下载_图片框)) != FALSE; }, 10000));
            RECT b;
            GetWindowRect(w.Control(下载_超级按钮), &b);
            const int y = (b.top + b.bottom) / 2;
            // Over the filled part of the bar, and over the part still empty (the button beneath).
            for (int x : {b.left + 40, b.left + 200}) ClickAt({x, y});
            SyncWithWindowThread();
            EXPECT_TRUE(calls_.Get().empty());
            // The download finished and was saved: the area goes, the button takes clicks again.
            SetVisible(下载_标签, false);
            SetVisible(下载_图片框, false);
            ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(w.Control(下载_图片框)) == FALSE; }, 10000));
            ClickAt({b.left + 40, y});
            EXPECT_TRUE(WaitFor([&] { return calls_.Get() == std::vector<std::string>{"download"}; }, 10000));
        },
        Recording());
}

TEST_F(Win32WindowTest, TheWindowShowsTheLastOfManyWritesFromOtherThreads) {
    Run([](MainWindow& w) {
        std::vector<std::thread> writers;
        for (int t = 0; t < 3; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i <= 2000; ++i) {
                    SetWidth(下载_图片框, (i * 7 + t) % 238);
                    SetText(下载_标签, std::to_string(i) + "/2000");
                }
            });
        for (auto& t : writers) t.join();
        SetWidth(下载_图片框, 237);
        SetText(下载_标签, "2000/2000");
        EXPECT_TRUE(WaitFor([&] { return w.ShownText(下载_标签) == L"2000/2000"; }, 10000));
        EXPECT_TRUE(WaitFor([&] {
            RECT r;
            GetWindowRect(w.Control(下载_图片框), &r);
            return r.right - r.left == 237;
        }, 10000));
    });
}

TEST_F(Win32WindowTest, ClosingWhileTransfersRunEndsTheProgramWithinTwoSeconds) {
    fake::FakeSite site;
    site.StallBeforeBody("/chapter");
    std::atomic<int> started{0};
    std::chrono::steady_clock::time_point clicked;
    const auto end = Run([&](MainWindow& w) {
        // Three chapter transfers that would never end, and a thread counting down a cooldown.
        for (int i = 0; i < 3; ++i)
            rt::StartThread([&] {
                ++started;
                HttpRequest(site.Url("/chapter"));
            });
        rt::StartThread([&] {
            ++started;
            while (rt::SleepMs(1000)) {
            }
        });
        ASSERT_TRUE(WaitFor([&] { return started == 4 && site.Requests().size() == 3u; }, 10000));
        clicked = std::chrono::steady_clock::now();
        HWND main = w.Handle();
        ClickAt(Centre(w.Control(窗口位置_销毁)));
        // A second click would land on the next test's window.
        EXPECT_TRUE(WaitFor([main] { return !IsWindow(main); }, 10000));
    });
    const auto took = std::chrono::steady_clock::now() - clicked;
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(end.stateReleased);
    EXPECT_EQ(rt::RunningThreads(), 0);
}

}  // namespace

TEST_F(Win32WindowTest, EveryRoutineHandedToTheWindowThreadRunsWhileTheModelChanges) {
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::atomic<int> ran{0};
    std::atomic<int> wrongThread{0};
    Run([&](MainWindow& w) {
        const DWORD windowThread = GetWindowThreadProcessId(w.Handle(), nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    SetText(下载_标签, std::to_string(t) + ":" + std::to_string(i));
                    rt::RunOnWindowThread([&, i] {
                        if (GetCurrentThreadId() != windowThread) ++wrongThread;
                        // Routines write the model and hand on work of their own, as the
                        // end of a save does.
                        SetWidth(下载_图片框, i % 238);
                        if (i % 2 == 0) rt::RunOnWindowThread([&] { ++ran; });
                        else ++ran;
                    });
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_TRUE(WaitFor([&] { return ran.load() == kThreads * kEach; }, 20000))
            << ran.load() << " of " << kThreads * kEach << " routines ran";
        SetText(下载_标签, "end");
        EXPECT_TRUE(WaitFor([&] { return w.ShownText(下载_标签) == L"end"; }, 10000));
    });
    EXPECT_EQ(wrongThread.load(), 0);
}
