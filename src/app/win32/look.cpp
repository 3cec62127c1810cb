/*
 * Draws the Win32 window's fonts and flat buttons with GDI. Font faces are picked by asking GDI
 * whether each candidate family is installed, and fonts are sized from point size and the window's
 * dpi. DrawButton fills the rectangle with the colour behind it, draws a rounded body whose
 * colours depend on style, hover and press, and then adds either a picture or a centred caption.
 * Pen and Brush select a GDI object into a device context and restore the old one before deleting
 * theirs when they leave scope, so the order of scopes decides which pen and brush each shape
 * uses.
 */
#include "app/win32/look.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace look {

namespace {

// Returning 0 ends the enumeration at the first match; the flag behind the LPARAM records that
// there was one.
int CALLBACK FoundFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FontInstalled(const wchar_t* face) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // lstrcpynW copies at most LF_FACESIZE characters including the terminator, so a longer name
    // is cut short rather than overflowing lfFaceName.
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC dc = GetDC(nullptr);
    // DEFAULT_CHARSET makes the enumeration consider the face in every character set, so any match
    // sets the flag.
    EnumFontFamiliesExW(dc, &lf, FoundFont, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

// The first installed face of `faces`; else the first, which the system's font substitutes
// may still map to an installed font.
const wchar_t* ChooseFace(std::initializer_list<const wchar_t*> faces) {
    for (const wchar_t* f : faces)
        if (FontInstalled(f)) return f;
    // With no installed match, the first name is returned anyway and CreateFontW is left to
    // substitute it.
    return *faces.begin();
}

HFONT MakeFont(const wchar_t* face, double pointSize, int weight, int dpi) {
    // A negative height asks for the character height, not the cell height: 9.5 points at 96 dpi
    // gives 9.5 * 96 / 72 = 12.67, rounded to 13, so -13.
    const int height = -static_cast<int>(std::lround(pointSize * dpi / 72.0));
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

// Every Windows since Vista has Microsoft YaHei; SimSun and Segoe UI are the last resorts.
const wchar_t* TextFace() {
    // Static, so the font enumeration runs only on the first call; later calls and dpi changes
    // reuse the chosen face.
    static const wchar_t* face =
        ChooseFace({L"微软雅黑 Light", L"Microsoft YaHei Light", L"Microsoft YaHei UI Light",
                    L"Microsoft YaHei", L"SimSun", L"Segoe UI"});
    return face;
}

struct Pen {
    HPEN pen;
    HDC dc;
    HGDIOBJ old;
    // The members are initialised in declaration order, so the pen exists before SelectObject puts
    // it into the context.
    Pen(HDC d, COLORREF c, int width) : pen(CreatePen(PS_SOLID, width, c)), dc(d), old(SelectObject(d, pen)) {}
    ~Pen() {
        // The old pen goes back first, because a pen still selected into a context should not be
        // deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
};

struct Brush {
    HBRUSH brush;
    HDC dc;
    HGDIOBJ old;
    Brush(HDC d, COLORREF c) : brush(CreateSolidBrush(c)), dc(d), old(SelectObject(d, brush)) {}
    ~Brush() {
        SelectObject(dc, old);
        DeleteObject(brush);
    }
};

// A page with a folded top-right corner and a few lines of text, in a box of `w` x `h` at x, y.
void DrawPage(HDC dc, double x, double y, double w, double h, COLORREF ink, int line) {
    // The fold is 30% of the width: with w = 22u it cuts 6.6u off the top edge and the right edge.
    const double fold = w * 0.3;
    POINT outline[] = {{LONG(x), LONG(y)}, {LONG(x + w - fold), LONG(y)}, {LONG(x + w), LONG(y + fold)},
                       {LONG(x + w), LONG(y + h)}, {LONG(x), LONG(y + h)}};
    {
        Pen pen(dc, ink, line);
        Brush brush(dc, kSurface);
        Polygon(dc, outline, 5);
        POINT corner[] = {{LONG(x + w - fold), LONG(y)}, {LONG(x + w - fold), LONG(y + fold)},
                          {LONG(x + w), LONG(y + fold)}};
        Polyline(dc, corner, 3);
    }
    Pen faint(dc, kFaint, line);
    const double x0 = x + w * 0.2;
    // Three lines at 42%, 58% and 74% of the height; the last one stops 45% short of the right
    // edge, the others 20%.
    for (int i = 0; i < 3; ++i) {
        const double ly = y + h * (0.42 + 0.16 * i);
        const double x1 = x + w - w * (i == 2 ? 0.45 : 0.2);
        MoveToEx(dc, LONG(x0), LONG(ly), nullptr);
        LineTo(dc, LONG(x1), LONG(ly));
    }
}

void DrawRename(HDC dc, const RECT& r, COLORREF ink) {
    // Every measure is in units of one fiftieth of the button's width: on a 50-pixel button u = 1
    // and the page line is lround(1.6) = 2 pixels wide.
    const double u = (r.right - r.left) / 50.0;
    const int line = std::max(1, int(std::lround(1.6 * u)));
    DrawPage(dc, r.left + 9 * u, r.top + 8 * u, 22 * u, 30 * u, ink, line);
    // The copy goes out under a new name: an arrow leaving the page, ending in a small tag.
    Pen pen(dc, ink, std::max(1, int(std::lround(1.8 * u))));
    const double fy = r.top + 33 * u, fx = r.left + 25 * u, tx = r.left + 42 * u;
    MoveToEx(dc, LONG(fx), LONG(fy), nullptr);
    LineTo(dc, LONG(tx), LONG(fy));
    POINT head[] = {{LONG(tx - 5 * u), LONG(fy - 5 * u)}, {LONG(tx), LONG(fy)}, {LONG(tx - 5 * u), LONG(fy + 5 * u)}};
    Polyline(dc, head, 3);
    // The pen selected for the arrow stays in place, so the tag gets an ink outline as well as an
    // ink fill.
    Brush brush(dc, ink);
    RoundRect(dc, LONG(r.left + 34 * u), LONG(r.top + 39 * u), LONG(r.left + 44 * u),
              LONG(r.top + 43 * u), LONG(3 * u), LONG(3 * u));
}

void DrawOverwrite(HDC dc, const RECT& r, COLORREF ink) {
    const double u = (r.right - r.left) / 50.0;
    const int line = std::max(1, int(std::lround(1.6 * u)));
    DrawPage(dc, r.left + 14 * u, r.top + 8 * u, 22 * u, 30 * u, ink, line);
    // Two half circles with arrow heads: the new text swaps in for the old.
    const double cx = r.left + 36 * u, cy = r.top + 36 * u, rad = 8 * u;
    {
        // A surface-coloured disc 2u wider than the arrows' circle clears the page beneath them;
        // its pen has the same colour, so no ring shows.
        Pen none(dc, kSurface, 1);
        Brush white(dc, kSurface);
        Ellipse(dc, LONG(cx - rad - 2 * u), LONG(cy - rad - 2 * u), LONG(cx + rad + 2 * u),
                LONG(cy + rad + 2 * u));
    }
    Pen pen(dc, ink, std::max(1, int(std::lround(1.8 * u))));
    const double a30 = 3.14159265 / 6;
    // Upper arc from 30 to 180 degrees, lower arc from 210 to 360 degrees (counter-clockwise).
    SetArcDirection(dc, AD_COUNTERCLOCKWISE);
    // The start point lies at 30 degrees, above the centre (screen y grows downward), and the end
    // point at 180 degrees.
    Arc(dc, LONG(cx - rad), LONG(cy - rad), LONG(cx + rad), LONG(cy + rad),
        LONG(cx + rad * std::cos(a30)), LONG(cy - rad * std::sin(a30)), LONG(cx - rad), LONG(cy));
    Arc(dc, LONG(cx - rad), LONG(cy - rad), LONG(cx + rad), LONG(cy + rad),
        LONG(cx - rad * std::cos(a30)), LONG(cy + rad * std::sin(a30)), LONG(cx + rad), LONG(cy));
    POINT left[] = {{LONG(cx - rad - 3 * u), LONG(cy - 3 * u)}, {LONG(cx - rad), LONG(cy)}, {LONG(cx - rad + 3 * u), LONG(cy - 3 * u)}};
    Polyline(dc, left, 3);
    POINT right[] = {{LONG(cx + rad - 3 * u), LONG(cy + 3 * u)}, {LONG(cx + rad), LONG(cy)}, {LONG(cx + rad + 3 * u), LONG(cy + 3 * u)}};
    Polyline(dc, right, 3);
}

}  // namespace

HFONT TextFont(double pointSize, bool medium, int dpi) {
    return MakeFont(TextFace(), pointSize, medium ? FW_MEDIUM : FW_LIGHT, dpi);
}

HFONT CloseFont(int dpi) {
    static const wchar_t* face =
        ChooseFace({L"等线 Light", L"DengXian Light", L"微软雅黑 Light", L"Microsoft YaHei Light",
                    L"Microsoft YaHei", L"SimSun", L"Segoe UI"});
    return MakeFont(face, 13, FW_LIGHT, dpi);
}

void DrawButton(HDC dc, const RECT& r, ButtonStyle style, bool hover, bool down, Picture picture,
                COLORREF behind, HFONT font, const wchar_t* caption) {
    COLORREF fill = kSurface, ink = kInk;
    bool edge = false;
    switch (style) {
        case ButtonStyle::Primary:
            fill = down ? kAccentPressed : hover ? kAccentHover : kAccent;
            ink = kSurface;
            break;
        case ButtonStyle::Secondary:
            fill = down ? kProgress : hover ? kAccentSoftHover : kAccentSoft;
            ink = kAccentPressed;
            break;
        case ButtonStyle::Result:
        case ButtonStyle::Picture:
            // Quiet until the mouse comes: an empty result button has nothing to show yet.
            fill = down ? kAccentSoftHover : hover ? kAccentSoft : kSurface;
            ink = kAccent;
            edge = true;
            break;
        case ButtonStyle::Close:
            // A close button that is neither hovered nor pressed takes the colour behind it and
            // shows only its caption.
            fill = down ? kClosePressed : hover ? kClose : behind;
            ink = kSurface;
            break;
    }
    {
        // Filling with `behind` first makes the area outside the rounded corners match what lies
        // around the button.
        HBRUSH b = CreateSolidBrush(behind);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    {
        // Without an edge, the outline is drawn in the fill colour and does not show.
        Pen pen(dc, edge ? kEdge : fill, 1);
        Brush brush(dc, fill);
        RoundRect(dc, r.left, r.top, r.right, r.bottom, 6, 6);
    }
    if (picture == Picture::Rename) DrawRename(dc, r, ink);
    if (picture == Picture::Overwrite) DrawOverwrite(dc, r, ink);
    if (caption && *caption) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, ink);
        // The caller's font is only borrowed: it is put back out of the context after drawing and
        // never deleted here.
        HGDIOBJ old = SelectObject(dc, font);
        RECT t = r;
        DrawTextW(dc, caption, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }
}

}  // namespace look
