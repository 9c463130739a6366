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
    return font;
}

} // namespace forms
