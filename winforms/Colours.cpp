#include "winforms/Colours.h"

#include <cstdint>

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

HBRUSH solidBrush(HDC dc, COLORREF colour) {
    // The DC brush needs no handle of its own: its colour is the DC's.
    SetDCBrushColor(dc, colour);
    return static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
}

BOOL CALLBACK forgetChild(HWND child, LPARAM) {
    RemovePropW(child, backgroundProperty);
    RemovePropW(child, textColourProperty);
    RemovePropW(child, characterExtraProperty);
    return TRUE;
}

} // namespace

COLORREF buttonFace() {
    return GetSysColor(COLOR_BTNFACE);
}

void setBackground(HWND window, COLORREF colour) {
    setColour(window, backgroundProperty, colour);
    // Every control on it takes its background from it.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

COLORREF background(HWND window) {
    for (HWND w = window; w; w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr) {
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
    if (const auto text = textColour(control))
        SetTextColor(dc, *text);
    SetTextCharacterExtra(dc, characterExtra(control));
    return solidBrush(dc, ground);
}

HBRUSH formBackground(HWND form, HDC dc) {
    return solidBrush(dc, background(form));
}

void forgetColours(HWND window) {
    forgetChild(window, 0);
    EnumChildWindows(window, forgetChild, 0);
}

} // namespace winforms
