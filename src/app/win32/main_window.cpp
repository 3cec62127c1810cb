#include "app/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "app/runtime_win.h"
#include "app/win32/look.h"

namespace ui::win32 {

namespace {

constexpr UINT kApplyMessage = WM_APP + 1;
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kEditSubclass = 1;
constexpr wchar_t kWindowClass[] = L"SorvaneWindow";
constexpr wchar_t kControlClass[] = L"SorvaneControl";

// Set while the window writes the user's typing into the model, so that the write is not sent
// back to the box it came from.
thread_local bool tWritingFromWidget = false;

// The last mouse position the window's thread saw move. Windows also sends a mouse move when a
// window appears under a cursor that stands still; only a real move dismisses the tip.
DWORD gLastMousePos = 0xffffffff;

// Program texts break lines with "\r\n"; a lone "\n" from a page still breaks the line in a
// multi-line box.
std::wstring WithCrLf(const std::wstring& s) {
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'\n' && (i == 0 || s[i - 1] != L'\r')) out += L'\r';
        out += s[i];
    }
    return out;
}

std::wstring WindowText(HWND h) {
    std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
    return s;
}

void Fill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// How a label is drawn: the Linux window's captions.
struct LabelLook {
    bool ownBackground = false;
    COLORREF background = 0;
    COLORREF ink = look::kInk;
    bool edge = false;
    COLORREF edgeColour = 0;
    UINT align = DT_CENTER | DT_VCENTER;
    int padding = 0;
    bool wrap = false;
};

LabelLook LookOf(Ctl c) {
    LabelLook l;
    switch (c) {
        case 标签1:
        case 标签2:
        case 标签3:
        case 标签4:
            // Headings sit at the left above their boxes, as their leading blank suggests.
            l.ink = look::kMuted;
            l.align = DT_LEFT | DT_BOTTOM;
            l.padding = 1;
            break;
        case 标签5:
        case 标签6:
        case 标签7:
        case 标签8:
            l.ownBackground = true;
            l.background = l.ink = look::kEdge;
            break;
        case 窗口移动_标签:
            l.ownBackground = true;
            l.background = look::kAccent;
            l.ink = look::kSurface;
            break;
        case 提示_标签:
            l.ownBackground = true;
            l.background = look::kAccentSoft;
            l.ink = look::kAccentPressed;
            l.edge = true;
            l.edgeColour = look::kProgress;
            l.padding = 8;
            l.wrap = true;
            l.align = DT_CENTER | DT_TOP;
            break;
        case 标签9:
            l.ink = look::kAccent;
            break;
        case 原尺寸_标签:
        case 现尺寸_标签:
            l.ink = look::kMuted;
            break;
        case 下载_标签:
            l.ink = look::kAccentPressed;
            break;
        default:
            break;
    }
    return l;
}

look::ButtonStyle StyleOf(Ctl c) {
    switch (c) {
        case 搜索_超级按钮:
            return look::ButtonStyle::Primary;
        case 下载_超级按钮:
            return look::ButtonStyle::Secondary;
        case 窗口位置_销毁:
            return look::ButtonStyle::Close;
        case 原尺寸_超级按钮:
        case 现尺寸_超级按钮:
            return look::ButtonStyle::Picture;
        default:
            return look::ButtonStyle::Result;
    }
}

look::Picture PictureOf(Ctl c) {
    if (c == 原尺寸_超级按钮) return look::Picture::Rename;
    if (c == 现尺寸_超级按钮) return look::Picture::Overwrite;
    return look::Picture::None;
}

// What lies behind a control without a background of its own.
COLORREF BehindOf(Ctl c) {
    if (c == 窗口位置_销毁) return look::kAccent;  // on the title strip
    return TableEntry(c).parent < 0 ? look::kWindow : look::kSurface;
}

}  // namespace

// ---- Conversions ----

std::wstring Shown(const Text& gbk) {
    if (gbk.empty()) return {};
    const int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), out.data(), n);
    return out;
}

Text Typed(const std::wstring& wide) { return Utf8ToGbk(rt::win::Utf8(wide)); }

int WheelKey(int wheelDelta) {
    // A fine-grained wheel or a touchpad reports fractions of a notch; they still move one line
    // per event, in the direction of the turn.
    if (wheelDelta < 0) return VK_DOWN;
    if (wheelDelta > 0) return VK_UP;
    return 0;
}

// ---- The window ----

MainWindow::MainWindow(WindowHandlers handlers) : handlers_(std::move(handlers)) {
    for (int i = 0; i < kControlCount; ++i) {
        views_[i].owner = this;
        views_[i].id = static_cast<Ctl>(i);
    }
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    int hz = 60;
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
        hz = static_cast<int>(mode.dmDisplayFrequency);
    changes_.SetRefreshRate(hz);
    surfaceBrush_ = CreateSolidBrush(look::kSurface);
}

MainWindow::~MainWindow() {
    // After this returns the model calls us no more; a posted drain finds no window.
    if (subscription_ >= 0) Unsubscribe(subscription_);
    if (hwnd_) DestroyWindow(hwnd_);
    FreeFonts();
    DeleteObject(surfaceBrush_);
}

bool MainWindow::Create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    static const bool registered = [instance] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), 0));
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&wc)) return false;
        WNDCLASSEXW cc{};
        cc.cbSize = sizeof cc;
        cc.lpfnWndProc = ControlProc;
        cc.hInstance = instance;
        cc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cc.lpszClassName = kControlClass;
        return RegisterClassExW(&cc) != 0;
    }();
    if (!registered) return false;

    // A frameless popup: all of it is client area. It is placed at 50, 50 and sized once its
    // monitor's scale is known.
    hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, L"Sorvane",
                            WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 50, 50, 320,
                            533, nullptr, nullptr, instance, this);
    if (!hwnd_) return false;
    dpi_ = static_cast<int>(GetDpiForWindow(hwnd_));
    if (dpi_ <= 0) dpi_ = 96;
    SetWindowPos(hwnd_, nullptr, 0, 0, Scale(320), Scale(533), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    MakeFonts();
    CreateControls();
    Layout();

    // Listen first, then show what the model holds: a change that lands in between is applied
    // again afterwards, in order, so the controls end on the model's latest values.
    // The handle is taken here, on the window's thread: WM_DESTROY clears hwnd_ while other
    // threads may still be writing. A wake-up posted to a destroyed window only fails.
    subscription_ = Subscribe([this, target = hwnd_](const Change& c) { OnModelChange(c, target); });
    for (const ControlSpec& s : ControlTable()) {
        Apply(Change{s.id, Prop::Text, GetText(s.id), false, 0});
        Apply(Change{s.id, Prop::Visible, {}, IsVisible(s.id), 0});
        if (s.kind == Kind::PictureBox) Apply(Change{s.id, Prop::Width, {}, false, GetWidth(s.id)});
    }
    return true;
}

void MainWindow::Show(int showCommand) {
    ShowWindow(hwnd_, showCommand);
    UpdateWindow(hwnd_);
}

void MainWindow::CreateControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const ControlSpec& s : ControlTable()) {
        View& v = views_[s.id];
        HWND parent = s.parent < 0 ? hwnd_ : views_[s.parent].hwnd;
        const DWORD child = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        const std::wstring name = rt::win::Wide(s.name);
        if (s.kind == Kind::EditBox) {
            DWORD style = child | ES_AUTOHSCROLL | ES_NOHIDESEL;
            if (s.readOnly) style |= ES_READONLY;
            if (s.multiLine) style = (style & ~ES_AUTOHSCROLL) | ES_MULTILINE | ES_AUTOVSCROLL;
            style |= s.centred ? ES_CENTER : ES_LEFT;
            if (!s.readOnly) style |= WS_TABSTOP;
            v.hwnd = CreateWindowExW(0, WC_EDITW, L"", style, 0, 0, 0, 0, parent, nullptr, instance, nullptr);
            SetWindowSubclass(v.hwnd, EditProc, kEditSubclass, reinterpret_cast<DWORD_PTR>(&v));
        } else {
            v.hwnd = CreateWindowExW(0, kControlClass, name.c_str(), child, 0, 0, 0, 0, parent,
                                     nullptr, instance, &v);
        }
        // The control's own name, for tools that look at the window (and the tests).
        SetPropW(v.hwnd, L"SorvaneControl", reinterpret_cast<HANDLE>(static_cast<INT_PTR>(s.id + 1)));
    }
    // The table lists the top-most control first; raising from the bottom up leaves each
    // control above every one listed after it.
    const auto& table = ControlTable();
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        SetWindowPos(views_[it->id].hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (const ControlSpec& s : table)
        if (s.kind == Kind::EditBox) SendMessageW(views_[s.id].hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(s.id)), FALSE);
}

void MainWindow::MakeFonts() {
    FreeFonts();
    fonts_.text = look::TextFont(9.5, false, dpi_);
    fonts_.heading = look::TextFont(9, true, dpi_);
    fonts_.title = look::TextFont(10, true, dpi_);
    fonts_.panelHeading = look::TextFont(11, true, dpi_);
    fonts_.small = look::TextFont(8, false, dpi_);
    fonts_.close = look::CloseFont(dpi_);
    fonts_.search = look::TextFont(11, true, dpi_);
    fonts_.download = look::TextFont(10, false, dpi_);
}

void MainWindow::FreeFonts() {
    for (HFONT f : {fonts_.text, fonts_.heading, fonts_.title, fonts_.panelHeading, fonts_.small,
                    fonts_.close, fonts_.search, fonts_.download})
        if (f) DeleteObject(f);
    fonts_ = {};
}

HFONT MainWindow::FontOf(Ctl c) const {
    switch (c) {
        case 标签1:
        case 标签2:
        case 标签3:
        case 标签4:
            return fonts_.heading;
        case 窗口移动_标签:
            return fonts_.title;
        case 标签9:
            return fonts_.panelHeading;
        case 原尺寸_标签:
        case 现尺寸_标签:
            return fonts_.small;
        case 窗口位置_销毁:
            return fonts_.close;
        case 搜索_超级按钮:
            return fonts_.search;
        case 下载_超级按钮:
            return fonts_.download;
        default:
            return fonts_.text;
    }
}

void MainWindow::Layout() {
    for (const ControlSpec& s : ControlTable()) {
        View& v = views_[s.id];
        if (!v.hwnd) continue;
        const int width = s.kind == Kind::PictureBox && s.id == 下载_图片框 ? v.width : s.width;
        SetWindowPos(v.hwnd, nullptr, Scale(s.x), Scale(s.y), Scale(width), Scale(s.height),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

std::wstring MainWindow::ShownText(Ctl c) const {
    const View& v = views_[c];
    switch (TableEntry(c).kind) {
        case Kind::EditBox:
            return WindowText(v.hwnd);
        case Kind::PictureBox:
            return {};
        default:
            return v.text;
    }
}

// ---- Messages ----

// The object a window was made for (CreateWindowExW's last argument), kept in the window's user
// data from WM_NCCREATE on; null for the few messages before it.
namespace {
template <typename T>
T* OwnerOf(HWND h, UINT msg, LPARAM lp) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(h, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    return reinterpret_cast<T*>(GetWindowLongPtrW(h, GWLP_USERDATA));
}
}  // namespace

LRESULT CALLBACK MainWindow::WindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = OwnerOf<MainWindow>(h, msg, lp);
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    if (msg == WM_NCCREATE) self->hwnd_ = h;
    return self->OnMessage(msg, wp, lp);
}

LRESULT MainWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            RECT r;
            GetClientRect(hwnd_, &r);
            Fill(dc, r, look::kWindow);
            // Frameless: a hairline edge keeps the window apart from whatever lies behind it.
            HBRUSH edge = CreateSolidBrush(look::kEdge);
            FrameRect(dc, &r, edge);
            DeleteObject(edge);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_COMMAND: {
            const HWND from = reinterpret_cast<HWND>(lp);
            if (from != views_[搜索_编辑框].hwnd) break;
            switch (HIWORD(wp)) {
                case EN_SETFOCUS:
                    Handle(SearchBoxGotFocus);
                    return 0;
                case EN_KILLFOCUS:
                    Handle(SearchBoxLostFocus);
                    return 0;
                case EN_CHANGE:
                    if (settingEditText_) return 0;
                    tWritingFromWidget = true;
                    SetText(搜索_编辑框, Typed(WindowText(from)));
                    tWritingFromWidget = false;
                    views_[搜索_编辑框].faint = false;
                    return 0;
                default:
                    break;
            }
            break;
        }
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            const bool faint = reinterpret_cast<HWND>(lp) == views_[搜索_编辑框].hwnd && views_[搜索_编辑框].faint;
            SetTextColor(dc, faint ? look::kFaint : look::kInk);
            SetBkColor(dc, look::kSurface);
            return reinterpret_cast<LRESULT>(surfaceBrush_);
        }
        case WM_MOUSEWHEEL: {
            POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            if (WindowFromPoint(pt) == views_[小说简介_编辑框].hwnd) OnIntroWheel(GET_WHEEL_DELTA_WPARAM(wp));
            return 0;
        }
        case kApplyMessage:
            ApplyWhenFrameDue();
            return 0;
        case WM_TIMER:
            if (wp == kFrameTimer) {
                KillTimer(hwnd_, kFrameTimer);
                timerRunning_ = false;
                ApplyPendingChanges();
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: every size, font and position follows.
            dpi_ = HIWORD(wp);
            MakeFonts();
            for (const ControlSpec& s : ControlTable())
                if (s.kind == Kind::EditBox)
                    SendMessageW(views_[s.id].hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(s.id)), FALSE);
            const RECT* r = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd_, nullptr, r->left, r->top, Scale(320), Scale(533), SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            InvalidateRect(hwnd_, nullptr, TRUE);
            return 0;
        }
        case WM_DESTROY:
            hwnd_ = nullptr;
            for (View& v : views_) v.hwnd = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

bool MainWindow::PreTranslate(const MSG& msg) {
    if (!hwnd_) return false;
    if (msg.message == WM_MOUSEMOVE) {
        const DWORD pos = static_cast<DWORD>(MAKELONG(msg.pt.x, msg.pt.y));
        const bool moved = pos != gLastMousePos;
        gLastMousePos = pos;
        return msg.hwnd == views_[提示_标签].hwnd && !moved;
    }
    if (msg.message == WM_MOUSEWHEEL) {
        // The wheel goes to the window under the mouse, not to the one with the focus.
        POINT pt{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
        if (WindowFromPoint(pt) == views_[小说简介_编辑框].hwnd) {
            OnIntroWheel(GET_WHEEL_DELTA_WPARAM(msg.wParam));
            return true;
        }
    }
    return false;
}

void MainWindow::OnIntroWheel(int delta) {
    // One arrow-key press per wheel event, posted so that the box handles it as if typed.
    const int key = WheelKey(delta);
    if (key != 0) PostMessageW(views_[小说简介_编辑框].hwnd, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
}

LRESULT CALLBACK MainWindow::ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* v = OwnerOf<View>(h, msg, lp);
    if (!v) return DefWindowProcW(h, msg, wp, lp);
    if (msg == WM_NCCREATE) v->hwnd = h;
    return v->owner->OnControlMessage(*v, msg, wp, lp);
}

LRESULT MainWindow::OnControlMessage(View& v, UINT msg, WPARAM wp, LPARAM lp) {
    const Kind kind = TableEntry(v.id).kind;
    switch (msg) {
        case WM_NCHITTEST:
            // The progress text lets the mouse through to what lies beneath.
            if (kind == Kind::TransparentLabel) return HTTRANSPARENT;
            break;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(v.hwnd, &ps);
            RECT r;
            GetClientRect(v.hwnd, &r);
            // Drawn off screen first, so a repaint never flickers.
            HDC mem = CreateCompatibleDC(dc);
            HBITMAP bmp = CreateCompatibleBitmap(dc, std::max<LONG>(r.right, 1), std::max<LONG>(r.bottom, 1));
            HGDIOBJ old = SelectObject(mem, bmp);
            PaintControl(v, mem, r);
            BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteObject(bmp);
            DeleteDC(mem);
            EndPaint(v.hwnd, &ps);
            return 0;
        }
        case WM_SETCURSOR:
            if (kind == Kind::StyledButton) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            if (v.id == 提示_标签) {
                Handle(TipLabelMouseMoved);
                return 0;
            }
            if (kind == Kind::StyledButton && !v.hover) {
                v.hover = true;
                TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, v.hwnd, 0};
                TrackMouseEvent(&t);
                InvalidateRect(v.hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_MOUSELEAVE:
            v.hover = false;
            InvalidateRect(v.hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
            if (v.id == 窗口移动_标签) {
                // The system moves the window with the mouse until the button is released.
                ReleaseCapture();
                SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
                return 0;
            }
            if (kind != Kind::StyledButton) return 0;
            if (v.id == 下载_超级按钮 && DownloadButtonCovered()) return 0;
            v.down = true;
            SetCapture(v.hwnd);
            InvalidateRect(v.hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            if (kind != Kind::StyledButton || !v.down) return 0;
            v.down = false;
            ReleaseCapture();
            InvalidateRect(v.hwnd, nullptr, FALSE);
            RECT r;
            GetClientRect(v.hwnd, &r);
            const POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            if (PtInRect(&r, pt)) OnButtonClick(v.id);
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (v.down) {
                v.down = false;
                InvalidateRect(v.hwnd, nullptr, FALSE);
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(v.hwnd, msg, wp, lp);
}

void MainWindow::PaintControl(View& v, HDC dc, const RECT& r) {
    const ControlSpec& s = TableEntry(v.id);
    switch (s.kind) {
        case Kind::PictureBox:
            if (v.id == 下载_图片框) {
                Fill(dc, r, look::kProgress);
            } else {
                Fill(dc, r, look::kSurface);
                HBRUSH edge = CreateSolidBrush(look::kEdge);
                FrameRect(dc, &r, edge);
                DeleteObject(edge);
            }
            return;
        case Kind::StyledButton:
            look::DrawButton(dc, r, StyleOf(v.id), v.hover, v.down, PictureOf(v.id), BehindOf(v.id),
                             FontOf(v.id), v.text.c_str());
            return;
        case Kind::Label:
        case Kind::TransparentLabel: {
            const LabelLook l = LookOf(v.id);
            if (s.kind == Kind::TransparentLabel) {
                // What shows through: the download button and the filled part of the bar.
                RECT button{0, 0, Scale(TableEntry(下载_超级按钮).width), Scale(TableEntry(下载_超级按钮).height)};
                look::DrawButton(dc, button, look::ButtonStyle::Secondary, false, false, look::Picture::None,
                                 look::kWindow, FontOf(下载_超级按钮), nullptr);
                if (IsWindowVisible(views_[下载_图片框].hwnd)) {
                    RECT bar{Scale(1), Scale(1), Scale(1 + views_[下载_图片框].width), r.bottom};
                    Fill(dc, bar, look::kProgress);
                }
            } else {
                Fill(dc, r, l.ownBackground ? l.background : BehindOf(v.id));
            }
            if (l.edge) {
                HBRUSH edge = CreateSolidBrush(l.edgeColour);
                FrameRect(dc, &r, edge);
                DeleteObject(edge);
            }
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, l.ink);
            HGDIOBJ old = SelectObject(dc, FontOf(v.id));
            RECT t{r.left + Scale(l.padding), r.top + (l.wrap ? Scale(l.padding) : 0), r.right - Scale(l.padding), r.bottom};
            UINT flags = l.align | DT_NOPREFIX;
            if (l.wrap) {
                flags |= DT_WORDBREAK | DT_EDITCONTROL;
            } else if (v.text.find(L'\n') == std::wstring::npos) {
                flags |= DT_SINGLELINE;
            }
            DrawTextW(dc, v.text.c_str(), -1, &t, flags);
            SelectObject(dc, old);
            return;
        }
        case Kind::EditBox:
            return;
    }
}

void MainWindow::OnButtonClick(Ctl c) {
    switch (c) {
        case 搜索_超级按钮:
            Handle(handlers_.pressSearch);
            break;
        case 下载_超级按钮:
            Handle(handlers_.download);
            break;
        case 原尺寸_超级按钮:
            Handle(handlers_.rename);
            break;
        case 现尺寸_超级按钮:
            Handle(handlers_.overwrite);
            break;
        case 窗口位置_销毁:
            // Nothing is saved and nothing is asked.
            DestroyWindow(hwnd_);
            break;
        case 搜索_超级按钮1:
        case 搜索_超级按钮2:
        case 搜索_超级按钮3:
        case 搜索_超级按钮4:
        case 搜索_超级按钮5: {
            const int n = c == 搜索_超级按钮1 ? 1 : c == 搜索_超级按钮2 ? 2 : c == 搜索_超级按钮3 ? 3 : c == 搜索_超级按钮4 ? 4 : 5;
            if (handlers_.showResult) Handle([this, n] { handlers_.showResult(n); });
            break;
        }
        default:
            break;
    }
}

LRESULT CALLBACK MainWindow::EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* v = reinterpret_cast<View*>(data);
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(h, EditProc, kEditSubclass);
    return v->owner->OnEditMessage(*v, msg, wp, lp);
}

LRESULT MainWindow::OnEditMessage(View& v, UINT msg, WPARAM wp, LPARAM lp) {
    const ControlSpec& s = TableEntry(v.id);
    switch (msg) {
        case WM_KEYDOWN:
            if (v.id == 搜索_编辑框 && wp == VK_RETURN) {
                Handle(handlers_.pressSearch);
                return 0;
            }
            break;
        case WM_CHAR:
            // Enter was handled at its key-down; the box would only beep at it.
            if (v.id == 搜索_编辑框 && (wp == L'\r' || wp == L'\n')) return 0;
            break;
        case WM_MOUSEWHEEL:
            if (v.id == 小说简介_编辑框) {
                OnIntroWheel(GET_WHEEL_DELTA_WPARAM(wp));
                return 0;
            }
            break;
        case WM_NCCALCSIZE:
            if (!s.multiLine) {
                // A one-line box keeps its text in the middle of its height: the space above
                // and below it is frame.
                const LRESULT result = DefSubclassProc(v.hwnd, msg, wp, lp);
                RECT* r = reinterpret_cast<RECT*>(lp);
                HDC dc = GetDC(v.hwnd);
                HGDIOBJ old = SelectObject(dc, FontOf(v.id));
                TEXTMETRICW tm{};
                GetTextMetricsW(dc, &tm);
                SelectObject(dc, old);
                ReleaseDC(v.hwnd, dc);
                const int margin = std::max<LONG>(0, (r->bottom - r->top - tm.tmHeight) / 2);
                r->top += margin;
                r->bottom -= margin;
                return result;
            }
            break;
        case WM_NCPAINT:
            if (!s.multiLine) {
                HDC dc = GetWindowDC(v.hwnd);
                RECT window, client;
                GetWindowRect(v.hwnd, &window);
                GetClientRect(v.hwnd, &client);
                MapWindowPoints(v.hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
                OffsetRect(&client, -window.left, -window.top);
                OffsetRect(&window, -window.left, -window.top);
                ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
                FillRect(dc, &window, surfaceBrush_);
                ReleaseDC(v.hwnd, dc);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefSubclassProc(v.hwnd, msg, wp, lp);
}

// ---- Model -> view ----

void MainWindow::OnModelChange(const Change& change, HWND target) {
    // Runs under the model's lock on the writing thread: queue the change and make sure one
    // wake-up is on its way to the window's thread.
    if (tWritingFromWidget) return;
    if (changes_.Queue(change) && !PostMessageW(target, kApplyMessage, 0, 0)) changes_.WakeFailed();
}

void MainWindow::ApplyWhenFrameDue() {
    // While writes keep coming, they are gathered until the next frame, so the controls repaint
    // once for the whole batch.
    const int wait = changes_.MsUntilFrame();
    if (wait == 0) {
        ApplyPendingChanges();
    } else if (!timerRunning_) {
        timerRunning_ = SetTimer(hwnd_, kFrameTimer, static_cast<UINT>(wait), nullptr) != 0;
        if (!timerRunning_) ApplyPendingChanges();
    }
}

void MainWindow::Handle(const std::function<void()>& handler) {
    if (!handler) return;
    handler();
    // What a handler wrote shows at once: the next key or click must meet the controls as the
    // handler left them (typing right after the focus has cleared the hint, say).
    ApplyPendingChanges();
}

void MainWindow::ApplyPendingChanges() {
    if (!hwnd_) return;
    changes_.Apply([this](const Change& c) { Apply(c); });
}

void MainWindow::Apply(const Change& change) {
    View& v = views_[change.ctl];
    if (!v.hwnd) return;
    const ControlSpec& s = TableEntry(change.ctl);
    switch (change.prop) {
        case Prop::Text: {
            std::wstring text = Shown(change.text);
            if (s.kind == Kind::EditBox) {
                if (s.multiLine) text = WithCrLf(text);
                if (change.ctl == 搜索_编辑框) v.faint = change.text == s.startText;
                if (WindowText(v.hwnd) != text) {
                    settingEditText_ = true;
                    SetWindowTextW(v.hwnd, text.c_str());
                    settingEditText_ = false;
                    if (!s.multiLine) SendMessageW(v.hwnd, EM_SETSEL, 0, 0);
                }
                InvalidateRect(v.hwnd, nullptr, TRUE);
            } else if (s.kind != Kind::PictureBox) {
                v.text = std::move(text);
                InvalidateRect(v.hwnd, nullptr, FALSE);
            }
            break;
        }
        case Prop::Visible:
            ShowWindow(v.hwnd, change.visible ? SW_SHOWNA : SW_HIDE);
            // The progress text draws the bar that shows through it.
            if (change.ctl == 下载_图片框) InvalidateRect(views_[下载_标签].hwnd, nullptr, FALSE);
            break;
        case Prop::Width:
            if (change.ctl == 下载_图片框) {
                v.width = change.width;
                SetWindowPos(v.hwnd, nullptr, 0, 0, Scale(change.width), Scale(s.height),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                InvalidateRect(views_[下载_标签].hwnd, nullptr, FALSE);
            }
            break;
    }
}

}  // namespace ui::win32
