#pragma once

#include "winforms/Handles.h"

namespace winforms {

// A 32-bit bitmap resource with an alpha channel, ready to be drawn with
// its transparency (premultiplied). Throws std::runtime_error.
Bitmap loadAlphaBitmap(int resourceId);

// Draws a picture control (SS_OWNERDRAW) for WM_DRAWITEM: the background of
// the window it sits on, and `bitmap` centred on it, through its
// transparent parts.
void drawPicture(const DRAWITEMSTRUCT& item, HBITMAP bitmap);

} // namespace winforms
