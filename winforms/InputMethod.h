#pragma once

// Text-entry controls that ask for an input method when they get the focus.
// On Windows an input method is a keyboard layout, asked for by the
// description the user sees in the language bar (forms/KeyboardLayout).

#include <windows.h>

#include <functional>
#include <string_view>

namespace winforms {

// Makes `control` (an edit or a combo box) ask for the input method
// described as `name` whenever it gets the focus. `name` must outlive the
// control (a string constant).
void requestInputMethodOnFocus(HWND control, const char16_t* name);

// The name `control` asks for; empty when it asks for none.
std::u16string_view requestedInputMethod(HWND control);

// Called by the form for every WM_COMMAND from its controls: a control
// that asks for an input method and has just got the focus (EN_SETFOCUS,
// CBN_SETFOCUS) gets it. True when it asked.
bool onControlNotification(HWND control, int code);

// Takes the requests off `window` and every control inside it; a form
// does this as it is destroyed.
void forgetInputMethodRequests(HWND window);

// What a request does; tests install their own to see the requests.
using InputMethodActivator = std::function<void(std::u16string_view name)>;
// Installs `activator` (empty: the keyboard layouts') and returns the one before.
InputMethodActivator installInputMethodActivator(InputMethodActivator activator);

} // namespace winforms
