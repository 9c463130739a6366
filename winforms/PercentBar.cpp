#include "winforms/PercentBar.h"

#include "winforms/Handles.h"
#include "winforms/WideText.h"

#include <commctrl.h>

#include <string>

namespace winforms {

namespace {

constexpr UINT_PTR subclassId = 1;

// After the bar has drawn itself, its text goes on top, centred.
LRESULT CALLBACK writeText(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR) {
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(bar, writeText, subclassId);
    const LRESULT result = DefSubclassProc(bar, message, wParam, lParam);
    if (message == WM_PAINT) {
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

void setMarquee(HWND bar, bool on) {
    const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    const LONG_PTR wanted = on ? (style | PBS_MARQUEE) : (style & ~LONG_PTR(PBS_MARQUEE));
    if (wanted != style)
        SetWindowLongPtrW(bar, GWL_STYLE, wanted);
    SendMessageW(bar, PBM_SETMARQUEE, on ? TRUE : FALSE, 30);
}

} // namespace

void showPercent(HWND bar, int percent) {
    SetWindowSubclass(bar, writeText, subclassId, 0);
    setMarquee(bar, false);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    SetWindowTextW(bar, (std::to_wstring(percent) + L"%").c_str());
    InvalidateRect(bar, nullptr, TRUE);
}

void showBusy(HWND bar) {
    SetWindowTextW(bar, L"");
    setMarquee(bar, true);
    InvalidateRect(bar, nullptr, TRUE);
}

} // namespace winforms
