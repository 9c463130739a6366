#pragma once

// Message boxes: modal, captioned "提示", with only an OK button (Windows'
// own, which reads 确定 on a Chinese Windows). They belong to the form shown
// modally when there is one, else to the main form, so that a box never
// hides behind an open dialog.

#include <windows.h>

#include <exception>
#include <string>
#include <string_view>

namespace winforms {

inline constexpr wchar_t messageCaption[] = L"提示";

// The application's main form: message boxes belong to it when no form is
// shown modally, and destroying it ends the message loop.
void setMainForm(HWND form);
HWND mainForm();
HWND messageOwner();

// `icon` is one of MB_ICONINFORMATION, MB_ICONEXCLAMATION, MB_ICONERROR.
void showMessage(std::wstring_view text, UINT icon);
// A question with Yes and No (No the default); true for Yes.
bool askYesNo(std::wstring_view text);

// The application's title, as the error report is captioned: the
// program's file name without ".exe".
std::wstring applicationTitle();

// The standard error report: the error's text and the error icon,
// captioned with the application's title.
void showErrorReport(std::wstring_view text);
// An exception that a handler let through, reported as above; one without
// a text of its own is an unknown error.
void reportException(const std::exception& error) noexcept;
void reportUnknownException() noexcept;

} // namespace winforms
