#pragma once

#include <windows.h>

namespace winforms {

// A progress bar (PROGRESS_CLASS) with the percentage written on it, or a
// bar that only shows that work goes on: a block runs across it, and its
// style carries PBS_MARQUEE. The percentage is also the bar's window text,
// "42%", which screen readers read.
void showPercent(HWND bar, int percent);
void showBusy(HWND bar);

} // namespace winforms
