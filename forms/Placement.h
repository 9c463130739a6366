#pragma once

class QWidget;

namespace forms {

// Places a top-level window, at its current size, in the middle of the
// primary screen's work area.
void centreOnDesktop(QWidget& window);

} // namespace forms
