#pragma once

#include <windows.h>

namespace winforms {

// Sizes `window` so that its client area is `width` x `height` pixels.
void setClientSize(HWND window, int width, int height);

// Centres `window` in the work area of the primary monitor (the desktop
// without the taskbar).
void centreOnDesktop(HWND window);

// Centres `window` over `owner`, kept within the owner's monitor.
void centreOver(HWND window, HWND owner);

} // namespace winforms
