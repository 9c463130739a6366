#include "forms/PasswordChar.h"

#include <QCoreApplication>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>

namespace forms {

namespace {

// The application's style with one hint changed.
class PasswordMaskStyle : public QProxyStyle {
public:
    explicit PasswordMaskStyle(QChar mask) : mask_(mask) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return mask_.unicode();
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0; // never show the last typed character
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar mask_;
};

} // namespace

void showPasswordAs(QLineEdit& edit, QChar mask) {
    // setStyle() does not take ownership, and a style must outlive every
    // widget that uses it: one per mask, owned by the application.
    static QHash<QChar, QPointer<PasswordMaskStyle>> styles;
    QPointer<PasswordMaskStyle>& style = styles[mask];
    if (!style) {
        style = new PasswordMaskStyle(mask);
        style->setParent(QCoreApplication::instance());
    }
    edit.setStyle(style);
    edit.setEchoMode(QLineEdit::Password);
}

} // namespace forms
