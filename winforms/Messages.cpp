#include "winforms/Messages.h"

#include "winforms/MessageLoop.h"
#include "winforms/WideText.h"

namespace winforms {

namespace {

HWND& mainFormSlot() {
    static HWND form = nullptr;
    return form;
}

// Text of the error report for an error that carries no text of its own.
constexpr wchar_t unknownErrorText[] = L"发生未知错误。";

int messageBox(std::wstring_view text, const std::wstring& caption, UINT type) {
    const std::wstring body(text);
    return MessageBoxW(messageOwner(), body.c_str(), caption.c_str(), type);
}

} // namespace

void setMainForm(HWND form) {
    mainFormSlot() = form;
}

HWND mainForm() {
    return mainFormSlot();
}

HWND messageOwner() {
    if (HWND modal = topModalForm())
        return modal;
    HWND form = mainForm();
    return form && IsWindow(form) ? form : nullptr;
}

void showMessage(std::wstring_view text, UINT icon) {
    messageBox(text, messageCaption, MB_OK | icon);
}

bool askYesNo(std::wstring_view text) {
    return messageBox(text, messageCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

std::wstring applicationTitle() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

void showErrorReport(std::wstring_view text) {
    messageBox(text, applicationTitle(), MB_OK | MB_ICONERROR);
}

void reportException(const std::exception& error) noexcept {
    try {
        const char* what = error.what();
        showErrorReport(what && *what ? wide(what) : std::wstring(unknownErrorText));
    } catch (...) {
        reportUnknownException();
    }
}

void reportUnknownException() noexcept {
    try {
        showErrorReport(unknownErrorText);
    } catch (...) {
        MessageBoxW(messageOwner(), unknownErrorText, nullptr, MB_OK | MB_ICONERROR);
    }
}

} // namespace winforms
