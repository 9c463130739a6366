#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <utility>

namespace forms {

// Gives an error that a handler let through to the application's standard
// error report (or, with no application object, to a plain error box).
void reportException(const std::exception& error);
void reportUnknownException();

// Runs `work`; whatever it throws becomes an error report, so exceptions never
// cross Qt's event loop. The program goes on afterwards.
template <class Work> void runGuarded(Work&& work) {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& error) {
        reportException(error);
    } catch (...) {
        reportUnknownException();
    }
}

// Connects `signal` of `sender` to a handler of `form` that takes no
// arguments, e.g.
//     forms::connectHandler(btn_close, &QAbstractButton::clicked, this,
//     &TFrm_main::btn_closeClick);
// The handler runs guarded (runGuarded). The connection ends with either object.
template <class Sender, class Signal, class Form, class Handler>
QMetaObject::Connection connectHandler(const Sender* sender, Signal signal, Form* form,
                                       Handler handler) {
    return QObject::connect(sender, signal, form,
                            [form, handler] { runGuarded([&] { std::invoke(handler, form); }); });
}

} // namespace forms
