// The Win32 half of the input method request: finding the installed keyboard
// layout by its description and activating it. Wine installs one layout and
// describes it, which is enough to see the lookup, the comparison of UTF-16
// names and the activation work.
#include "forms/KeyboardLayout.h"
#include "odbc/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A layout other than the one under test, so that activating the right one
// shows. Chinese (PRC), loaded and made active.
HKL activateAnotherLayout(HKL notThis) {
    const HKL other = LoadKeyboardLayoutW(L"00000804", KLF_ACTIVATE);
    if (other == notThis)
        return nullptr;
    return other;
}

// Wine describes its one layout; a Windows machine without an input method
// describes none, and then there is nothing to look up by description.
bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

const forms::KeyboardLayout* firstDescribed(const std::vector<forms::KeyboardLayout>& layouts) {
    const auto found = std::find_if(layouts.begin(), layouts.end(),
                                    [](const auto& l) { return !l.description.empty(); });
    return found == layouts.end() ? nullptr : &*found;
}

TEST(KeyboardLayout, ListsTheActiveLayout) {
    const HKL active = GetKeyboardLayout(0);
    const auto layouts = forms::installedKeyboardLayouts();
    EXPECT_TRUE(std::any_of(layouts.begin(), layouts.end(),
                            [&](const auto& l) { return l.handle == active; }));
}

TEST(KeyboardLayout, ActivatesTheLayoutWithThatDescription) {
    const auto layouts = forms::installedKeyboardLayouts();
    const forms::KeyboardLayout* described = firstDescribed(layouts);
    if (!described && !underWine())
        GTEST_SKIP() << "no installed layout has a description (no input method)";
    ASSERT_NE(described, nullptr) << "Wine describes no layout";
    ASSERT_NE(activateAnotherLayout(described->handle), nullptr);
    ASSERT_NE(GetKeyboardLayout(0), described->handle);

    EXPECT_TRUE(forms::activateKeyboardLayout(described->description));
    EXPECT_EQ(GetKeyboardLayout(0), described->handle);
}

TEST(KeyboardLayout, ANameNoLayoutHasChangesNothing) {
    const auto layouts = forms::installedKeyboardLayouts();
    const forms::KeyboardLayout* described = firstDescribed(layouts);
    if (!described && !underWine())
        GTEST_SKIP() << "no installed layout has a description (no input method)";
    ASSERT_NE(described, nullptr) << "Wine describes no layout";
    const std::u16string& real = described->description;
    std::u16string otherCase = real;
    for (auto& c : otherCase)
        c = c >= u'a' && c <= u'z'   ? static_cast<char16_t>(c - 32)
            : c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32)
                                     : c;
    ASSERT_NE(otherCase, real) << "the description has no letters to change the case of";

    const HKL before = activateAnotherLayout(described->handle);
    ASSERT_NE(before, nullptr);
    for (const std::u16string& name :
         {std::u16string(
              u"中文 (简体) - 微软拼音"), // the program's own request, not installed here
          otherCase, real.substr(0, real.size() - 1), real + u" ", std::u16string()}) {
        EXPECT_FALSE(forms::activateKeyboardLayout(name)) << "\"" << odbc::toUtf8(name) << "\"";
        EXPECT_EQ(GetKeyboardLayout(0), before);
    }
}

} // namespace
