#pragma once

class QWidget;

namespace forms {

// On Windows, Alt with a letter that no enabled control answers (a disabled
// label's accelerator, say) does nothing; Qt elsewhere would type the letter
// into the focused box. Makes `control` drop such keys. Alt keys that an
// enabled shortcut takes never reach the control, so they keep working.
void ignoreUnansweredAltKeys(QWidget& control);

} // namespace forms
