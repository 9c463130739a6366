#include "forms/Application.h"

#include "forms/Fonts.h"
#include "forms/Messages.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

#include <memory>

namespace forms {

namespace {

// QApplication keeps references to argc and argv for its whole life.
int fixedArgc = 1;
char programName[] = "logcompress";
char* fixedArgv[] = {programName, nullptr};

} // namespace

Application* Application::instance_ = nullptr;

Application::Application()
    : QApplication(fixedArgc, fixedArgv), title_(QString::fromLatin1(programName)) {
    instance_ = this;
    setApplicationName(title_);
    // Closing the main form ends the run (see Form); other windows never do.
    setQuitOnLastWindowClosed(false);
#ifndef _WIN32
    // The designs were drawn for Windows: a group box's title sits on its
    // frame line and the controls are placed clear of it. The classic
    // Windows style keeps that look; Windows itself has its native one.
    setStyle(QStringLiteral("Windows"));
#endif
    installSongFallbacks();
    installQtTranslations();
}

void Application::installQtTranslations() {
    // Qt's own texts (the buttons of a message box, an edit box's menu) in
    // the system's language, and over it Simplified Chinese whatever the
    // system's: the whole program speaks Chinese.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QLocale& locale : {QLocale::system(), QLocale(QLocale::Chinese, QLocale::China)}) {
        auto translator = std::make_unique<QTranslator>(this);
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
            installTranslator(translator.get()))
            translator.release(); // owned by the application
    }
}

Application::~Application() {
    destroyOwned();
    instance_ = nullptr;
}

int Application::run() {
    if (mainForm_)
        mainForm_->show();
    return exec();
}

void Application::destroyOwned() noexcept {
    while (!owned_.empty()) {
        auto destroy = std::move(owned_.back());
        owned_.pop_back();
        destroy();
    }
    mainForm_ = nullptr;
}

void Application::showException(const std::exception& error) {
    showMessageBox(QString::fromUtf8(error.what()), title_, MessageIcon::Error);
}

void Application::showUnknownException() {
    showMessageBox(unknownErrorText(), title_, MessageIcon::Error);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showException(error);
    } catch (...) {
        showUnknownException();
    }
    return false;
}

} // namespace forms
