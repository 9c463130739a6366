#include "forms/Fonts.h"

#include <QStringList>

namespace forms {

void installSongFallbacks() {
    // Windows' own names first; then AR PL UMing, whose metrics match the
    // design face (half-width Latin, no extra leading), so the texts fit the
    // design's sizes; Noto Serif CJK as the last Song face before Qt's own.
    QFont::insertSubstitutions(QString::fromUtf8(designFamilyUtf8),
                               {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                QStringLiteral("AR PL UMing CN"),
                                QStringLiteral("Noto Serif CJK SC")});
}

QFont designFont(int pixelHeight) {
    QFont font(QString::fromUtf8(designFamilyUtf8));
    font.setPixelSize(pixelHeight);
#ifndef _WIN32
    // The stand-in Song faces carry no hinting of their own, so FreeType's
    // auto-hinter would first study dozens of reference glyphs of each
    // script, reading megabytes of the face, before the first text shows.
    // Unhinted, the texts keep their sizes and places; only their
    // horizontal strokes are a little softer.
    font.setHintingPreference(QFont::PreferNoHinting);
#endif
    return font;
}

} // namespace forms
