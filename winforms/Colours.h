#pragma once

// Colours as the designs give them: a window's background, which the labels,
// radio buttons and group captions on it share, and a label's own text
// colour and letter spacing. Kept as properties of the windows themselves,
// so any window procedure answers WM_CTLCOLOR* for any control the same way.

#include <windows.h>

#include <optional>

namespace winforms {

// The system's button-face colour (clBtnFace).
COLORREF buttonFace();

// Fills `window` (a form or a container) with `colour` from now on, and
// redraws it with its controls.
void setBackground(HWND window, COLORREF colour);
// The colour `window` fills itself with: its own, else that of the nearest
// window above it that has one, else the button face.
COLORREF background(HWND window);
// A brush of that colour, kept for the whole run.
HBRUSH backgroundBrush(HWND window);

void setTextColour(HWND control, COLORREF colour);
std::optional<COLORREF> textColour(HWND control);

// Extra space after each character of a label's text, in pixels (negative
// sets it tighter), as SetTextCharacterExtra takes it.
void setCharacterExtra(HWND control, int extra);
int characterExtra(HWND control);

// The answer to WM_CTLCOLORSTATIC and WM_CTLCOLORBTN for `control`, whose
// drawing goes to `dc`: the background of the window it sits on, its own
// text colour and letter spacing.
HBRUSH controlColours(HWND control, HDC dc);
// The answer to WM_CTLCOLORDLG, which a form's background is erased with.
HBRUSH formBackground(HWND form, HDC dc);

// Takes the colour properties off `window` and every window inside it; a
// form does this as it is destroyed.
void forgetColours(HWND window);

} // namespace winforms
