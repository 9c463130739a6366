#include "forms/FitText.h"

#include <QFontMetricsF>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace forms {

void fitLabelText(QLabel& label, int room) {
    const QString text = label.text();
    QFont font = label.font();
    const qreal wide = QFontMetricsF(font).horizontalAdvance(text);
    if (wide > room && text.size() > 1) {
        // Spacing follows every letter, the last one included; glyph
        // positions are rounded, so tighten in small steps until it fits.
        qreal spacing = -(wide - room) / text.size();
        for (int step = 0; step < 20; ++step, spacing -= 0.05) {
            font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
            if (QFontMetricsF(font).horizontalAdvance(text) <= room)
                break;
        }
        label.setFont(font);
    }
    const int needed = static_cast<int>(std::ceil(QFontMetricsF(label.font()).horizontalAdvance(text)));
    label.resize(std::max(label.width(), std::min(needed, room)), label.height());
}

} // namespace forms
