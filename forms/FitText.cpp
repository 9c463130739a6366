#include "forms/FitText.h"

#include <QFontMetricsF>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace forms {

namespace {

// What a label shows of its text: a mnemonic's '&' is not drawn.
QString shownText(const QLabel& label) {
    QString text = label.text();
    if (!label.buddy())
        return text;
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('&'))
            text.remove(i, 1); // "&&" keeps one
    return text;
}

} // namespace

void fitLabelText(QLabel& label, int room) {
    const QString text = shownText(label);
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
