#pragma once

#include <QColor>

class QWidget;

namespace forms {

// The platform's button-face colour (the standard colour of panels and dialogs).
QColor buttonFace();

// Fills the widget's own background with `colour`, in every state.
void setBackground(QWidget& widget, const QColor& colour);

// The background of a text box (line edit, combo box, memo), in every state.
void setEditBackground(QWidget& widget, const QColor& colour);

// The colour of the widget's text (a label's), in every state.
void setTextColour(QWidget& widget, const QColor& colour);

} // namespace forms
