#include "forms/InputMethod.h"

#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#ifdef _WIN32
#include <windows.h>

#include <imm.h>

#include <cstddef>
#include <iterator>
#include <vector>
#endif

namespace forms {

namespace {

constexpr const char* propertyName = "requestedInputMethod";

void activatePlatformInputMethod([[maybe_unused]] const QString& name) {
#ifdef _WIN32
    // The input methods are keyboard layouts; an IME's description is the
    // name the user sees in the language bar.
    const int count = GetKeyboardLayoutList(0, nullptr);
    if (count <= 0)
        return;
    std::vector<HKL> layouts(static_cast<std::size_t>(count));
    const int listed = GetKeyboardLayoutList(count, layouts.data());
    for (int i = 0; i < listed; ++i) {
        wchar_t description[256] = {};
        const UINT length = ImmGetDescriptionW(layouts[static_cast<std::size_t>(i)], description,
                                               static_cast<UINT>(std::size(description)));
        if (length > 0 && QString::fromWCharArray(description, static_cast<int>(length)) == name) {
            ActivateKeyboardLayout(layouts[static_cast<std::size_t>(i)], 0);
            return;
        }
    }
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
