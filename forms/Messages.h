#pragma once

#include <QString>

namespace forms {

enum class MessageIcon {
    Information, // success
    Exclamation, // a failure the user can act on
    Error,       // the standard error report
};

// The caption of every message of the program.
inline const QString& messageCaption() {
    static const QString caption = QStringLiteral("提示");
    return caption;
}

// Text of the error report for an error that carries no text of its own.
inline const QString& unknownErrorText() {
    static const QString text = QStringLiteral("发生未知错误。");
    return text;
}

// A modal message box owned by the main form, captioned "提示", with only an
// OK button. Returns when the user has dismissed it.
void showMessage(const QString& text, MessageIcon icon);

// A modal question owned like a message, captioned "提示", with the
// question icon and the buttons Yes and No. True when the user says Yes.
bool askYesNo(const QString& text);

// The same with a caption of the caller's choice (the error report uses the
// application's title).
void showMessageBox(const QString& text, const QString& caption, MessageIcon icon);

} // namespace forms
