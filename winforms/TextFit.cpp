#include "winforms/TextFit.h"

#include "winforms/Colours.h"
#include "winforms/Handles.h"
#include "winforms/WideText.h"

#include <algorithm>

namespace winforms {

int textWidth(HFONT font, std::wstring_view text, int extra) {
    WindowDC screen(nullptr);
    Selection selected(screen.get(), font);
    const int before = SetTextCharacterExtra(screen.get(), extra);
    SIZE size{};
    GetTextExtentPoint32W(screen.get(), text.data(), static_cast<int>(text.size()), &size);
    SetTextCharacterExtra(screen.get(), before);
    return size.cx;
}

int characterExtraToFit(HFONT font, std::wstring_view text, int room) {
    const int wide = textWidth(font, text);
    const int count = static_cast<int>(text.size());
    if (wide <= room || count < 2)
        return 0;
    // The spacing follows every character; start from the even share of the
    // overhang and tighten by a pixel until the measure agrees.
    int extra = -((wide - room + count - 1) / count);
    while (textWidth(font, text, extra) > room && extra > -4)
        --extra;
    return extra;
}

void fitLabelText(HWND label, int room) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    const std::wstring text = shownText(windowText(label));
    const int extra = characterExtraToFit(font, text, room);
    setCharacterExtra(label, extra);

    RECT frame{};
    GetWindowRect(label, &frame);
    const int width =
        std::min(room, std::max<int>(frame.right - frame.left, textWidth(font, text, extra)));
    SetWindowPos(label, nullptr, 0, 0, width, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace winforms
