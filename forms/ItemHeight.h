#pragma once

class QComboBox;

namespace forms {

// Gives every item of the combo box's drop-down list the same height, in
// pixels, as the design asks.
void setItemHeight(QComboBox& combo, int pixels);

} // namespace forms
