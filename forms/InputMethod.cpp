#include "forms/InputMethod.h"

#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#ifdef _WIN32
#include "forms/KeyboardLayout.h"
#endif

namespace forms {

namespace {

constexpr const char* propertyName = "requestedInputMethod";

void activatePlatformInputMethod([[maybe_unused]] const QString& name) {
#ifdef _WIN32
    activateKeyboardLayout(name.toStdU16String());
#endif
    // Elsewhere the platform's input method framework follows the user's
    // own choice; there is nothing to switch.
}

InputMethodActivator& currentActivator() {
    static InputMethodActivator activator;
    return activator;
}

class FocusInputMethodRequest : public QObject {
public:
    explicit FocusInputMethodRequest(QWidget& control) : QObject(&control) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const QString name = watched->property(propertyName).toString();
            if (const InputMethodActivator& activator = currentActivator())
                activator(name);
            else
                activatePlatformInputMethod(name);
        }
        return false;
    }
};

} // namespace

void requestInputMethodOnFocus(QWidget& control, const QString& name) {
    const bool hadRequest = control.property(propertyName).isValid();
    control.setProperty(propertyName, name);
    if (!hadRequest)
        control.installEventFilter(new FocusInputMethodRequest(control));
}

QString requestedInputMethod(const QWidget& control) {
    return control.property(propertyName).toString();
}

InputMethodActivator installInputMethodActivator(InputMethodActivator activator) {
    InputMethodActivator previous = std::move(currentActivator());
    currentActivator() = std::move(activator);
    return previous;
}

} // namespace forms
