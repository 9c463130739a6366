#include "winforms/Container.h"

#include "winforms/Colours.h"
#include "winforms/WideText.h"

#include <stdexcept>

namespace winforms {

namespace {

constexpr wchar_t className[] = L"WinformsContainer";
// The frame of a group box is a control of the container with this id.
constexpr int frameId = 0xFFFF;
// Window extra bytes: the kind.
constexpr int kindSlot = 0;

ContainerKind kindOf(HWND container) {
    return static_cast<ContainerKind>(GetWindowLongPtrW(container, kindSlot));
}

void eraseBackground(HWND container, HDC dc) {
    RECT area{};
    GetClientRect(container, &area);
    SetDCBrushColor(dc, background(container));
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void paint(HWND container) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(container, &ps);
    if (kindOf(container) == ContainerKind::Panel) {
        RECT area{};
        GetClientRect(container, &area);
        DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
    }
    EndPaint(container, &ps);
}

void createFrame(HWND container, const wchar_t* caption) {
    RECT area{};
    GetClientRect(container, &area);
    CreateWindowExW(0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0,
                    area.right, area.bottom, container,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(frameId)),
                    GetModuleHandleW(nullptr), nullptr);
}

LRESULT CALLBACK containerProc(HWND container, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(container, kindSlot,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_CREATE:
        if (kindOf(container) == ContainerKind::GroupBox) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            createFrame(container, create->lpszName);
        }
        return 0;
    case WM_ERASEBKGND:
        eraseBackground(container, reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_PAINT:
        paint(container);
        return 0;
    case WM_SETFONT:
        if (HWND frame = groupFrame(container))
            SendMessageW(frame, WM_SETFONT, wParam, lParam);
        break;
    case WM_SETTEXT:
        if (HWND frame = groupFrame(container))
            SetWindowTextW(frame, reinterpret_cast<const wchar_t*>(lParam));
        break;
    case WM_SIZE:
        if (HWND frame = groupFrame(container))
            SetWindowPos(frame, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(
            controlColours(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return SendMessageW(GetParent(container), message, wParam, lParam);
    }
    return DefWindowProcW(container, message, wParam, lParam);
}

void registerClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = containerProc;
        windowClass.cbWndExtra = sizeof(LONG_PTR);
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = className;
        if (!RegisterClassExW(&windowClass))
            throw std::runtime_error("RegisterClassExW failed for the container class");
        return true;
    }();
    (void)registered;
}

} // namespace

HWND createContainer(HWND parent, ContainerKind kind, int id, const wchar_t* caption,
                     const RECT& area) {
    registerClass();
    // No WS_CLIPCHILDREN: a group box's frame covers the whole container,
    // and the background must still be filled beneath it. Its controls are
    // invalidated with it, so they are drawn again over the fill.
    HWND container = CreateWindowExW(
        WS_EX_CONTROLPARENT, className, caption, WS_CHILD | WS_VISIBLE, area.left, area.top,
        area.right - area.left, area.bottom - area.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
        reinterpret_cast<void*>(static_cast<INT_PTR>(kind)));
    if (!container)
        throw std::runtime_error("CreateWindowExW failed for a container");
    return container;
}

void setContainerEnabled(HWND container, bool enabled) {
    EnableWindow(container, enabled);
    for (HWND child = GetWindow(container, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        EnableWindow(child, enabled);
}

HWND groupFrame(HWND container) {
    return GetDlgItem(container, frameId);
}

} // namespace winforms
