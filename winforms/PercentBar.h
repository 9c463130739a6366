#pragma once

#include <windows.h>

namespace winforms {

// A progress bar (PROGRESS_CLASS) with the percentage written on it, or a
// bar that only shows that work goes on: a block runs across it. The
// percentage is also the bar's window text, "42%", which screen readers
// read; a busy bar has none.
void showPercent(HWND bar, int percent);
void showBusy(HWND bar);

// The busy bar carries this window property, which another process can read
// too (GetPropW).
inline constexpr const wchar_t* busyProperty = L"winforms.busy";
bool isBusy(HWND bar);

} // namespace winforms
