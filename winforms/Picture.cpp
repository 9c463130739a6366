#include "winforms/Picture.h"

#include "winforms/Colours.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace winforms {

Bitmap loadAlphaBitmap(int resourceId) {
    Bitmap bitmap(
        static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    DIBSECTION section{};
    if (!bitmap || GetObjectW(bitmap.get(), sizeof section, &section) != sizeof section ||
        section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits)
        throw std::runtime_error("bitmap resource " + std::to_string(resourceId) +
                                 " is not a 32-bit bitmap with alpha");
    // AlphaBlend wants the colours multiplied by their alpha already.
    auto* pixel = static_cast<std::uint8_t*>(section.dsBm.bmBits);
    const long count = static_cast<long>(section.dsBm.bmWidth) * std::labs(section.dsBm.bmHeight);
    for (long i = 0; i < count; ++i, pixel += 4) {
        const unsigned alpha = pixel[3];
        for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<std::uint8_t>((pixel[c] * alpha + 127) / 255);
    }
    return bitmap;
}

void drawPicture(const DRAWITEMSTRUCT& item, HBITMAP bitmap) {
    FillRect(item.hDC, &item.rcItem, backgroundBrush(GetParent(item.hwndItem)));
    BITMAP size{};
    if (!bitmap || !GetObjectW(bitmap, sizeof size, &size))
        return;
    MemoryDC source(item.hDC);
    Selection selected(source.get(), bitmap);
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(item.hDC, item.rcItem.left + (width - size.bmWidth) / 2,
               item.rcItem.top + (height - size.bmHeight) / 2, size.bmWidth, size.bmHeight,
               source.get(), 0, 0, size.bmWidth, size.bmHeight, blend);
}

} // namespace winforms
