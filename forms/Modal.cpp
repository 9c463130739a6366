#include "forms/Modal.h"

#include <QDialog>

namespace forms {

namespace {
ModalAnswerer* currentAnswerer = nullptr;
}

int showModal(QDialog& dialog) {
    if (currentAnswerer)
        return currentAnswerer->answer(dialog);
    return dialog.exec();
}

ModalAnswerer* installModalAnswerer(ModalAnswerer* answerer) noexcept {
    ModalAnswerer* previous = currentAnswerer;
    currentAnswerer = answerer;
    return previous;
}

} // namespace forms
