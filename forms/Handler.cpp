#include "forms/Handler.h"

#include "forms/Application.h"
#include "forms/Messages.h"

#include <QCoreApplication>

namespace forms {

void reportException(const std::exception& error) {
    if (Application* app = Application::instance())
        app->showException(error);
    else
        showMessageBox(QString::fromUtf8(error.what()), QCoreApplication::applicationName(),
                       MessageIcon::Error);
}

void reportUnknownException() {
    if (Application* app = Application::instance())
        app->showUnknownException();
    else
        showMessageBox(unknownErrorText(), QCoreApplication::applicationName(), MessageIcon::Error);
}

} // namespace forms
