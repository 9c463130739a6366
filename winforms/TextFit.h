#pragma once

#include <windows.h>

#include <string_view>

namespace winforms {

// How wide `text` is set in `font` with `extra` pixels after each character.
int textWidth(HFONT font, std::wstring_view text, int extra = 0);

// The letter spacing (0, or less to set it tighter) at which `text` in `font`
// is no wider than `room` pixels: the same face and size, a little less
// space between the letters. Whole pixels, as SetTextCharacterExtra takes.
int characterExtraToFit(HFONT font, std::wstring_view text, int room);

// A label whose text must be read whole: as wide as its text but no wider
// than `room` (where the next control or the window's edge begins), and
// never narrower than it is unless it would pass `room`; a text wider than
// `room` is set tighter until it fits.
void fitLabelText(HWND label, int room);

} // namespace winforms
