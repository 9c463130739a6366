#include "forms/Colours.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace forms {

namespace {

void setRole(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(role, colour); // all colour groups: enabled, disabled, inactive
    widget.setPalette(palette);
}

} // namespace

QColor buttonFace() {
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

void setBackground(QWidget& widget, const QColor& colour) {
    widget.setAutoFillBackground(true);
    setRole(widget, QPalette::Window, colour);
}

void setEditBackground(QWidget& widget, const QColor& colour) {
    setRole(widget, QPalette::Base, colour);
}

void setTextColour(QWidget& widget, const QColor& colour) {
    setRole(widget, QPalette::WindowText, colour);
}

} // namespace forms
