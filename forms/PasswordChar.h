#pragma once

#include <QChar>

class QLineEdit;

namespace forms {

// Makes `edit` a password box that shows every character as `mask` (Qt would
// use the style's own bullet).
void showPasswordAs(QLineEdit& edit, QChar mask);

} // namespace forms
