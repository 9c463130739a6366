#pragma once

class QLabel;

namespace forms {

// Makes the label as wide as its text, but no wider than `room` pixels: a
// text that would run past it is set a little tighter (less space between
// the letters, the same face and size) until it fits, so no letter is cut
// at the window's edge. A label with a buddy is measured as drawn, without
// its mnemonic's '&'.
void fitLabelText(QLabel& label, int room);

} // namespace forms
