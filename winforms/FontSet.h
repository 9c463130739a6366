#pragma once

#include "winforms/Handles.h"

#include <map>

namespace winforms {

// A form's fonts: the design face at each pixel height its controls use,
// created once and deleted with the form.
class FontSet {
public:
    explicit FontSet(int formHeight) : formHeight_(formHeight) {}

    // 0 for the form's own height.
    HFONT at(int pixelHeight);
    HFONT formFont() { return at(0); }

private:
    int formHeight_;
    std::map<int, Font> fonts_;
};

} // namespace winforms
