#include "winforms/InputMethod.h"

#include "forms/KeyboardLayout.h"

#include <cwchar>

namespace winforms {

namespace {

constexpr wchar_t property[] = L"winforms.inputMethod";

InputMethodActivator& currentActivator() {
    static InputMethodActivator activator;
    return activator;
}

bool isClass(HWND control, const wchar_t* name) {
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    return _wcsicmp(className, name) == 0;
}

BOOL CALLBACK forget(HWND window, LPARAM) {
    RemovePropW(window, property);
    return TRUE;
}

} // namespace

void requestInputMethodOnFocus(HWND control, const char16_t* name) {
    SetPropW(control, property, reinterpret_cast<HANDLE>(const_cast<char16_t*>(name)));
}

std::u16string_view requestedInputMethod(HWND control) {
    const auto* name = static_cast<const char16_t*>(GetPropW(control, property));
    return name ? std::u16string_view(name) : std::u16string_view();
}

bool onControlNotification(HWND control, int code) {
    const std::u16string_view name = requestedInputMethod(control);
    if (name.empty())
        return false;
    const bool focused = (code == EN_SETFOCUS && isClass(control, L"EDIT")) ||
                         (code == CBN_SETFOCUS && isClass(control, L"COMBOBOX"));
    if (!focused)
        return false;
    if (const InputMethodActivator& activator = currentActivator())
        activator(name);
    else
        forms::activateKeyboardLayout(name);
    return true;
}

void forgetInputMethodRequests(HWND window) {
    forget(window, 0);
    EnumChildWindows(window, forget, 0);
}

InputMethodActivator installInputMethodActivator(InputMethodActivator activator) {
    InputMethodActivator previous = std::move(currentActivator());
    currentActivator() = std::move(activator);
    return previous;
}

} // namespace winforms
