#include "winforms/Fonts.h"

#include <cwchar>
#include <stdexcept>

namespace winforms {

Font designFont(int pixelHeight) {
    LOGFONTW font{};
    font.lfHeight = -pixelHeight;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = GB2312_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    wcsncpy(font.lfFaceName, designFace, LF_FACESIZE - 1);
    Font created(CreateFontIndirectW(&font));
    if (!created)
        throw std::runtime_error("CreateFontIndirectW failed for the design face");
    return created;
}

} // namespace winforms
