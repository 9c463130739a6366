#pragma once

// A control found by its id anywhere under a window, inside panels and
// group boxes too (GetDlgItem looks at direct children only). Works from
// another process as well.

#include <windows.h>

namespace windows_test {

inline HWND descendantWithId(HWND window, int id) {
    struct Search {
        int id;
        HWND found = nullptr;
    } search{id};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            if (GetDlgCtrlID(child) != s->id)
                return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace windows_test
