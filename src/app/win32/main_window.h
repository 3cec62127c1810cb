#pragma once
// The Win32 main window: a view of the control model, as the Qt window is on Linux. Each control
// of the model's table gets a child window at its place (EDIT controls for the edit boxes, drawn
// windows of our own for labels, picture boxes and styled buttons). Changes written to the model
// from any thread are queued and applied on the window's thread, woken by a posted message, at
// most once per display frame. Typing in the search box flows back into the model. Texts are
// GBK inside; they become wide strings only at the call of a Windows function.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "app/change_batch.h"
#include "app/controls.h"
#include "app/handlers.h"

namespace ui::win32 {

// GBK program text to and from what Windows shows. Shown through code page 936 whatever the
// system's own code page; typed text goes to GBK as on Linux, "?" for what GBK cannot hold.
std::wstring Shown(const Text& gbk);
Text Typed(const std::wstring& wide);

// The arrow key one wheel event over the introduction box stands for: VK_DOWN toward the user,
// VK_UP away from the user, 0 for no turn.
int WheelKey(int wheelDelta);

class MainWindow {
public:
    explicit MainWindow(WindowHandlers handlers = WindowHandlers::Program());
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the window and its controls, hidden; false when Windows refuses.
    bool Create();
    void Show(int showCommand);

    HWND Handle() const { return hwnd_; }
    HWND Control(Ctl c) const { return views_[c].hwnd; }
    // What the control shows now (its caption or contents; empty for picture boxes).
    std::wstring ShownText(Ctl c) const;
    int Dpi() const { return dpi_; }
    // The least time between two batches of queued changes: one display frame.
    int FrameIntervalMs() const { return changes_.FrameIntervalMs(); }
    // Applies the changes queued by the model's listener now.
    void ApplyPendingChanges();
    // The message loop offers each message here first; true when it was handled.
    bool PreTranslate(const MSG& msg);

private:
    struct View {
        MainWindow* owner = nullptr;
        Ctl id{};
        HWND hwnd = nullptr;
        std::wstring text;  // labels and buttons: the caption
        bool hover = false;
        bool down = false;
        bool faint = false;  // the search box shows its placeholder
        int width = 0;       // the width the model gave, before scaling
    };

    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK ControlProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnControlMessage(View& v, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnEditMessage(View& v, UINT msg, WPARAM wp, LPARAM lp);

    void CreateControls();
    void Layout();  // places every control for the current DPI
    void MakeFonts();
    void FreeFonts();
    HFONT FontOf(Ctl c) const;
    int Scale(int v) const { return MulDiv(v, dpi_, 96); }

    void PaintControl(View& v, HDC dc, const RECT& r);
    void OnButtonClick(Ctl c);
    void OnIntroWheel(int delta);

    // Any thread: queues the change and wakes the window `target`.
    void OnModelChange(const Change& change, HWND target);
    void ApplyWhenFrameDue();
    void Apply(const Change& change);
    // Runs an event's routine on the window's thread and shows what it wrote.
    void Handle(const std::function<void()>& handler);

    WindowHandlers handlers_;
    HWND hwnd_ = nullptr;
    std::array<View, kControlCount> views_{};
    int dpi_ = 96;
    int subscription_ = -1;

    struct Fonts {
        HFONT text = nullptr, heading = nullptr, title = nullptr, panelHeading = nullptr,
              small = nullptr, close = nullptr, search = nullptr, download = nullptr;
    } fonts_;
    HBRUSH surfaceBrush_ = nullptr;

    // Changes waiting for the window's thread; filled by the model's listener on any thread.
    ChangeBatch changes_;
    // Window's thread only.
    bool settingEditText_ = false;
    bool timerRunning_ = false;
};

}  // namespace ui::win32
