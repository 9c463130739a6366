#pragma once

// How work done on another thread reaches a window's thread: the call is
// posted to the window as a message and runs in its window procedure.

#include <windows.h>

#include <functional>

namespace winforms {

inline constexpr UINT postedCallMessage = WM_APP + 0x100;

// Posts `call` to `window` (any thread may). False, the call dropped
// unrun, when the window is gone.
bool postCall(HWND window, std::function<void()> call);

// For postedCallMessage: runs the call and frees it.
void runPostedCall(LPARAM lParam);

// For WM_NCDESTROY: frees the calls still queued for `window`, unrun.
void dropPostedCalls(HWND window);

} // namespace winforms
