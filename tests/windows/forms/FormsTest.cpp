#include "FormsTest.h"

#include "tests/windows/ChildWindow.h"

#include "winforms/MessageLoop.h"

#include <algorithm>

namespace forms_test {

namespace {

std::wstring iconOf(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (classOf(child) != L"Static" ||
            (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
            continue;
        const auto shown = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        const struct {
            LPCWSTR id;
            const wchar_t* name;
        } icons[] = {{IDI_INFORMATION, L"information"},
                     {IDI_EXCLAMATION, L"exclamation"},
                     {IDI_ERROR, L"error"},
                     {IDI_QUESTION, L"question"}};
        for (const auto& icon : icons)
            if (LoadIconW(nullptr, icon.id) == shown)
                return icon.name;
        return L"unknown";
    }
    return L"none";
}

struct BoxSearch {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK findBox(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && IsWindowVisible(window) && classOf(window) == L"#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!winforms::translateDialogKeys(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void pumpFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    do {
        pump();
        Sleep(10);
    } while (std::chrono::steady_clock::now() < end);
}

HWND descendant(HWND window, int id) {
    return windows_test::descendantWithId(window, id);
}

RECT placeInParent(HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring textOf(HWND window) {
    wchar_t text[1024] = {};
    const int length = GetWindowTextW(window, text, 1024);
    return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

LOGFONTW fontOf(HWND window) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

COLORREF colourOf(HBRUSH brush) {
    LOGBRUSH logBrush{};
    GetObjectW(brush, sizeof logBrush, &logBrush);
    return logBrush.lbColor;
}

std::vector<int> tabOrder(HWND form) {
    std::vector<int> ids;
    HWND first = GetNextDlgTabItem(form, nullptr, FALSE);
    for (HWND control = first; control;) {
        ids.push_back(GetDlgCtrlID(control));
        control = GetNextDlgTabItem(form, control, FALSE);
        if (control == first || ids.size() > 50)
            break;
    }
    return ids;
}

Colours coloursFor(HWND parent, UINT message, HWND control) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    SetTextColor(dc, RGB(1, 2, 3));
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
        parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    Colours colours{colourOf(brush), GetTextColor(dc), GetTextCharacterExtra(dc)};
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return colours;
}

MessageBoxes::MessageBoxes(int answer) : answer_(answer), thread_([this] { watch(); }) {}

MessageBoxes::~MessageBoxes() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

std::vector<MessageBoxes::Seen> MessageBoxes::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void MessageBoxes::watch() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        BoxSearch search{GetCurrentProcessId()};
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
        if (HWND box = search.found) {
            Sleep(50); // its controls are filled in as it opens
            Seen seen;
            wchar_t text[2048] = {};
            DWORD_PTR length = 0;
            SendMessageTimeoutW(box, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                                2000, &length);
            seen.caption.assign(text, length);
            SendMessageTimeoutW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 2048,
                                reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000, &length);
            seen.text.assign(text, length);
            seen.icon = iconOf(box);
            for (HWND child = GetWindow(box, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT))
                if (classOf(child) == L"Button")
                    seen.buttons.push_back(GetDlgCtrlID(child));
            seen.owner = GetWindow(box, GW_OWNER);
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(seen);
            }
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer_, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, answer_)));
            for (int i = 0; i < 200 && IsWindow(box) && IsWindowVisible(box); ++i)
                Sleep(10);
        }
        Sleep(20);
    }
}

} // namespace forms_test
