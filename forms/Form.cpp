#include "forms/Form.h"

#include "forms/Application.h"

#include <QCloseEvent>

namespace forms {

Form::Form(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags | Qt::Window) {}

void Form::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Application* app = Application::instance();
    if (event->isAccepted() && app && app->mainForm() == this)
        app->exit(0);
}

} // namespace forms
