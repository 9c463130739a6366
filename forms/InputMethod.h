#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace forms {

// The input method that the program's text-entry controls ask for.
inline const QString& chineseInputMethod() {
    static const QString name = QStringLiteral("中文 (简体) - 微软拼音");
    return name;
}

// Makes `control` ask for the input method described as `name` whenever it
// receives the focus: on Windows the installed keyboard layout with that
// description is activated; elsewhere nothing happens. The name is kept on
// the control (requestedInputMethod()).
void requestInputMethodOnFocus(QWidget& control, const QString& name);

// The name that `control` asks for, empty when it asks for none.
QString requestedInputMethod(const QWidget& control);

// What a focus request does; tests install their own to see the requests.
using InputMethodActivator = std::function<void(const QString& name)>;

// Installs `activator` (empty: the platform's) and returns the one before.
InputMethodActivator installInputMethodActivator(InputMethodActivator activator);

} // namespace forms
