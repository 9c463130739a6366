#pragma once

// A form: a top-level window of a class of its own whose window procedure
// passes what it does not handle to the dialog manager (DefDlgProcW), so
// that Tab, the arrow keys, Enter (the default button), Esc (IDCANCEL) and
// accelerators work as in any Windows dialog. Its controls are created from
// its design table at WM_CREATE (ControlTable.h).
//
// Each form's window procedure is its own; what every form does alike is
// here: registering the class, creating the window with its object,
// answering the colour messages, running posted calls, and keeping
// exceptions out of the window system.

#include "winforms/Handles.h"

#include <windows.h>

#include <exception>
#include <utility>

namespace winforms {

struct FormSettings {
    const wchar_t* className;
    const wchar_t* caption;
    DWORD style;
    DWORD exStyle;
    int clientWidth;
    int clientHeight;
};

// Registers the form's window class, once; `procedure` is its window
// procedure. Throws std::runtime_error.
void registerFormClass(const wchar_t* className, WNDPROC procedure);

// Creates the form, hidden, with its client area the settings' size.
// `self` is the object behind it, which its window procedure gets with
// formObject() from WM_NCCREATE on. Throws std::runtime_error.
HWND createForm(const FormSettings& settings, HWND owner, void* self);

// True for a window createForm made, until it is destroyed.
bool isForm(HWND window);

// The object created with the form, or null before WM_NCCREATE.
void* formObject(HWND form, UINT message, LPARAM lParam);
template <typename T> T* formObject(HWND form, UINT message, LPARAM lParam) {
    return static_cast<T*>(formObject(form, message, lParam));
}

// The dialog manager's handling of a form's message.
LRESULT defaultFormProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam);

// Answers what every form answers alike: the background of the form and of
// its controls (WM_CTLCOLOR*), calls posted to it (PostedCalls.h), the
// input method of a control that got the focus (WM_COMMAND, which the form
// still handles itself afterwards: the result is false then), and, as it
// goes, what it kept on itself and its controls. True when `message` is
// answered; `result` holds the answer.
bool handleCommonMessage(HWND form, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

void reportHandlerException(const std::exception& error) noexcept;
void reportHandlerException() noexcept;

// Runs a message handler; an exception it lets through goes to the
// application's standard error report instead of through the window system,
// and the message's answer is 0.
template <typename Handler> LRESULT guarded(Handler&& handler) noexcept {
    try {
        return std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        reportHandlerException(error);
    } catch (...) {
        reportHandlerException();
    }
    return 0;
}

// The body of a form's window procedure: finds the form's object, has it
// keep its window from WM_NCCREATE until WM_NCDESTROY (`kept`), answers what
// every form answers alike (handleCommonMessage), then runs the form's own
// `handler`, guarded. The handler returns true when it answered the message
// (its answer in `result`); what it leaves goes to the dialog manager, which
// also answers before WM_NCCREATE.
template <typename T>
LRESULT dispatchToForm(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Window T::*kept,
                       bool (T::*handler)(UINT, WPARAM, LPARAM, LRESULT&)) {
    T* self = formObject<T>(window, message, lParam);
    if (!self)
        return defaultFormProcedure(window, message, wParam, lParam);
    if (message == WM_NCCREATE)
        (self->*kept).reset(window);
    return guarded([&] {
        LRESULT result = 0;
        if (handleCommonMessage(window, message, wParam, lParam, result))
            return result;
        const bool answered = (self->*handler)(message, wParam, lParam, result);
        // The window is going: the object no longer owns it.
        if (message == WM_NCDESTROY)
            (self->*kept).release();
        return answered ? result : defaultFormProcedure(window, message, wParam, lParam);
    });
}

} // namespace winforms
