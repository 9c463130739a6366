#pragma once

#include <QFont>

namespace forms {

// The windows' typeface. Where it is missing (any system but a Chinese
// Windows), a Song-style face with like metrics stands in for it.
inline constexpr const char* designFamilyUtf8 = "宋体";

// Registers the stand-ins for the design face; the Application does this.
void installSongFallbacks();

// The design face at `pixelHeight` pixels.
QFont designFont(int pixelHeight);

} // namespace forms
