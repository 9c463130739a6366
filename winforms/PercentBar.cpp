#include "winforms/PercentBar.h"

#include "winforms/Handles.h"
#include "winforms/WideText.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace winforms {

namespace {

constexpr UINT_PTR subclassId = 1;
constexpr UINT_PTR busyTimer = 1;
constexpr UINT busyStepMs = 60;

// The classic common controls (the program asks for no other) have no
// marquee: a busy bar is drawn here, a block that runs across the bar.

void paintBusyBlock(HWND bar, int offset) {
    RECT area{};
    GetClientRect(bar, &area);
    InflateRect(&area, -2, -2);
    const int width = area.right - area.left;
    if (width <= 0)
        return;
    const int block = std::max(8, width / 4);
    RECT run = area;
    run.left = area.left + offset - block;
    run.right = run.left + block;
    run.left = std::max(run.left, area.left);
    run.right = std::min(run.right, area.right);
    if (run.right <= run.left)
        return;
    WindowDC dc(bar);
    FillRect(dc.get(), &run, GetSysColorBrush(COLOR_HIGHLIGHT));
}

// After the bar has drawn itself: the percentage on top, centred, or the
// busy block.
LRESULT CALLBACK paintOver(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR offset) {
    if (message == WM_NCDESTROY) {
        KillTimer(bar, busyTimer);
        RemovePropW(bar, busyProperty);
        RemoveWindowSubclass(bar, paintOver, subclassId);
    }
    if (message == WM_TIMER && wParam == busyTimer) {
        RECT area{};
        GetClientRect(bar, &area);
        const int width = std::max(1L, area.right - area.left);
        const DWORD_PTR next = (offset + 4) % static_cast<DWORD_PTR>(width + width / 4);
        SetWindowSubclass(bar, paintOver, subclassId, next);
        InvalidateRect(bar, nullptr, TRUE);
        return 0;
    }
    const LRESULT result = DefSubclassProc(bar, message, wParam, lParam);
    if (message == WM_PAINT) {
        if (isBusy(bar)) {
            paintBusyBlock(bar, static_cast<int>(offset));
            return result;
        }
        const std::wstring text = windowText(bar);
        if (!text.empty()) {
            WindowDC dc(bar);
            Selection font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0)));
            RECT area{};
            GetClientRect(bar, &area);
            SetBkMode(dc.get(), TRANSPARENT);
            SetTextColor(dc.get(), GetSysColor(COLOR_WINDOWTEXT));
            DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &area,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    return result;
}

void setBusy(HWND bar, bool on) {
    if (on) {
        SetPropW(bar, busyProperty, reinterpret_cast<HANDLE>(1));
        SetTimer(bar, busyTimer, busyStepMs, nullptr);
    } else {
        RemovePropW(bar, busyProperty);
        KillTimer(bar, busyTimer);
    }
}

} // namespace

bool isBusy(HWND bar) {
    return GetPropW(bar, busyProperty) != nullptr;
}

void showPercent(HWND bar, int percent) {
    SetWindowSubclass(bar, paintOver, subclassId, 0);
    setBusy(bar, false);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    SetWindowTextW(bar, (std::to_wstring(percent) + L"%").c_str());
    InvalidateRect(bar, nullptr, TRUE);
}

void showBusy(HWND bar) {
    SetWindowSubclass(bar, paintOver, subclassId, 0);
    SetWindowTextW(bar, L"");
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    setBusy(bar, true);
    InvalidateRect(bar, nullptr, TRUE);
}

} // namespace winforms
