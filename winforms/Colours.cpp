#include "winforms/Colours.h"

#include "winforms/Handles.h"

#include <cstdint>
#include <map>

namespace winforms {

namespace {

constexpr wchar_t backgroundProperty[] = L"winforms.background";
constexpr wchar_t textColourProperty[] = L"winforms.textColour";
constexpr wchar_t characterExtraProperty[] = L"winforms.characterExtra";

// A property holds a handle-sized number; 0 means "none", so a colour
// (24 bits) is stored with a bit above it set, and black stays a colour.
constexpr std::uintptr_t present = 0x1000000;

void setColour(HWND window, const wchar_t* property, COLORREF colour) {
    SetPropW(window, property, reinterpret_cast<HANDLE>(present | (colour & 0xFFFFFF)));
}

std::optional<COLORREF> colour(HWND window, const wchar_t* property) {
    const auto stored = reinterpret_cast<std::uintptr_t>(GetPropW(window, property));
    if (!(stored & present))
        return std::nullopt;
    return static_cast<COLORREF>(stored & 0xFFFFFF);
}

// One brush per colour for the whole run: a control may fill with the
// brush it is given on another device context than the one it asked with
// (a themed control draws into a buffer), so the brush must carry its
// colour itself.
HBRUSH solidBrush(COLORREF colour) {
    static std::map<COLORREF, Brush> brushes;
    auto found = brushes.find(colour);
    if (found == brushes.end())
        found = brushes.emplace(colour, Brush(CreateSolidBrush(colour))).first;
    return found->second.get();
}

BOOL CALLBACK forgetChild(HWND child, LPARAM) {
    RemovePropW(child, backgroundProperty);
    RemovePropW(child, textColourProperty);
    RemovePropW(child, characterExtraProperty);
    return TRUE;
}

} // namespace

HBRUSH backgroundBrush(HWND window) {
    return solidBrush(background(window));
}

COLORREF buttonFace() {
    return GetSysColor(COLOR_BTNFACE);
}

void setBackground(HWND window, COLORREF colour) {
    setColour(window, backgroundProperty, colour);
    // Every control on it takes its background from it.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

COLORREF background(HWND window) {
    for (HWND w = window; w;
         w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr) {
        if (const auto own = colour(w, backgroundProperty))
            return *own;
    }
    return buttonFace();
}

void setTextColour(HWND control, COLORREF colour) {
    setColour(control, textColourProperty, colour);
    InvalidateRect(control, nullptr, TRUE);
}

std::optional<COLORREF> textColour(HWND control) {
    return colour(control, textColourProperty);
}

void setCharacterExtra(HWND control, int extra) {
    // Stored with an offset so that 0 (no property) reads as no extra space.
    SetPropW(control, characterExtraProperty,
             reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(extra) + 0x10000));
    InvalidateRect(control, nullptr, TRUE);
}

int characterExtra(HWND control) {
    const auto stored = reinterpret_cast<std::intptr_t>(GetPropW(control, characterExtraProperty));
    return stored ? static_cast<int>(stored - 0x10000) : 0;
}

HBRUSH controlColours(HWND control, HDC dc) {
    const COLORREF ground = background(GetParent(control));
    SetBkColor(dc, ground);
    // As the window system answers, unless the control has a colour of its
    // own; a disabled control is greyed by its own drawing.
    SetTextColor(dc, textColour(control).value_or(GetSysColor(COLOR_WINDOWTEXT)));
    SetTextCharacterExtra(dc, characterExtra(control));
    return solidBrush(ground);
}

HBRUSH formBackground(HWND form, HDC) {
    return solidBrush(background(form));
}

void forgetColours(HWND window) {
    forgetChild(window, 0);
    EnumChildWindows(window, forgetChild, 0);
}

} // namespace winforms
