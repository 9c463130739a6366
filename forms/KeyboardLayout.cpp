#include "forms/KeyboardLayout.h"

#include <imm.h>

#include <cstddef>
#include <iterator>

namespace forms {

std::vector<KeyboardLayout> installedKeyboardLayouts() {
    const int count = GetKeyboardLayoutList(0, nullptr);
    if (count <= 0)
        return {};
    std::vector<HKL> handles(static_cast<std::size_t>(count));
    const int listed = GetKeyboardLayoutList(count, handles.data());
    std::vector<KeyboardLayout> layouts;
    for (int i = 0; i < listed; ++i) {
        const HKL handle = handles[static_cast<std::size_t>(i)];
        wchar_t description[256] = {};
        const UINT length =
            ImmGetDescriptionW(handle, description, static_cast<UINT>(std::size(description)));
        // wchar_t is UTF-16 on Windows; the copy only changes the type.
        std::u16string text;
        for (UINT k = 0; k < length && k < std::size(description); ++k)
            text.push_back(static_cast<char16_t>(description[k]));
        layouts.push_back({handle, std::move(text)});
    }
    return layouts;
}

bool activateKeyboardLayout(std::u16string_view description) {
    // A layout without a description is no input method to ask for by name.
    if (description.empty())
        return false;
    for (const auto& layout : installedKeyboardLayouts())
        if (layout.description == description)
            return ActivateKeyboardLayout(layout.handle, 0) != nullptr;
    return false;
}

} // namespace forms
