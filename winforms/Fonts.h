#pragma once

#include "winforms/Handles.h"

namespace winforms {

// The windows' typeface, in the GB2312 character set. On a Windows without
// it (or under Wine) the font mapper takes the face that the registry's
// FontSubstitutes names for it, else the best GB2312 face it has.
inline constexpr wchar_t designFace[] = L"宋体";

// The design face `pixelHeight` pixels high: the height of its characters,
// as the designs give font sizes (a negative LOGFONT height).
Font designFont(int pixelHeight);

} // namespace winforms
