#include "winforms/Form.h"

#include "winforms/Colours.h"
#include "winforms/InputMethod.h"
#include "winforms/Messages.h"
#include "winforms/Placement.h"
#include "winforms/PostedCalls.h"

#include <set>
#include <stdexcept>
#include <string>

namespace winforms {

namespace {

constexpr wchar_t formProperty[] = L"winforms.form";

} // namespace

void registerFormClass(const wchar_t* className, WNDPROC procedure) {
    static std::set<std::wstring> registered;
    if (registered.count(className))
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    // Room for the dialog manager's own data: DefDlgProcW needs it.
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass))
        throw std::runtime_error("RegisterClassExW failed for a form");
    registered.insert(className);
}

HWND createForm(const FormSettings& settings, HWND owner, void* self) {
    RECT frame{0, 0, settings.clientWidth, settings.clientHeight};
    AdjustWindowRectEx(&frame, settings.style, FALSE, settings.exStyle);
    HWND form = CreateWindowExW(settings.exStyle | WS_EX_CONTROLPARENT, settings.className,
                                settings.caption, settings.style & ~WS_VISIBLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                owner, nullptr, GetModuleHandleW(nullptr), self);
    if (!form)
        throw std::runtime_error("CreateWindowExW failed for a form");
    SetPropW(form, formProperty, reinterpret_cast<HANDLE>(1));
    // The window system may have bounded the size by its own rules (a
    // minimum width for the caption): the client area is the design's.
    setClientSize(form, settings.clientWidth, settings.clientHeight);
    return form;
}

bool isForm(HWND window) {
    return GetPropW(window, formProperty) != nullptr;
}

void* formObject(HWND form, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        void* self = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams;
        SetWindowLongPtrW(form, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        return self;
    }
    return reinterpret_cast<void*>(GetWindowLongPtrW(form, GWLP_USERDATA));
}

LRESULT defaultFormProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(form, message, wParam, lParam);
}

bool handleCommonMessage(HWND form, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_CTLCOLORDLG:
        result = reinterpret_cast<LRESULT>(formBackground(form, reinterpret_cast<HDC>(wParam)));
        return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        result = reinterpret_cast<LRESULT>(
            controlColours(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
        return true;
    case WM_COMMAND:
        if (lParam)
            onControlNotification(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return false;
    case postedCallMessage:
        runPostedCall(lParam);
        result = 0;
        return true;
    case WM_DESTROY:
        // Closing the main form ends the run.
        if (form == mainForm())
            PostQuitMessage(0);
        forgetColours(form);
        forgetInputMethodRequests(form);
        RemovePropW(form, formProperty);
        return false;
    case WM_NCDESTROY:
        dropPostedCalls(form);
        SetWindowLongPtrW(form, GWLP_USERDATA, 0);
        return false;
    }
    return false;
}

void reportHandlerException(const std::exception& error) noexcept {
    reportException(error);
}

void reportHandlerException() noexcept {
    reportUnknownException();
}

} // namespace winforms
