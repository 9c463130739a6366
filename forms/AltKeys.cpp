#include "forms/AltKeys.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QWidget>

namespace forms {

namespace {

class AltKeyFilter : public QObject {
public:
    explicit AltKeyFilter(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
               !key->text().isEmpty();
    }
};

} // namespace

void ignoreUnansweredAltKeys(QWidget& control) {
    control.installEventFilter(new AltKeyFilter(&control));
    // An editable combo box types through its own line edit.
    if (auto* combo = qobject_cast<QComboBox*>(&control); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(new AltKeyFilter(combo->lineEdit()));
}

} // namespace forms
