#pragma once

// Windows only, and free of Qt so that it builds and is tested where Qt for
// Windows is missing: input methods are keyboard layouts there, and an input
// method's description is the name the user sees in the language bar.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace forms {

struct KeyboardLayout {
    HKL handle;
    std::u16string description; // empty for a layout that has none
};

// The keyboard layouts installed for this session, in the system's order.
std::vector<KeyboardLayout> installedKeyboardLayouts();

// Makes the installed layout whose description is exactly `description` the
// calling thread's active one. False, changing nothing, when none has it.
bool activateKeyboardLayout(std::u16string_view description);

} // namespace forms
