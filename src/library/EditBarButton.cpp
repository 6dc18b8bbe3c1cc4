// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditBarButton.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// Draws the button's title in a width two pixels narrower than the widget; fittedFont measures
// against this width and paintEvent draws in it, so the two must keep using the same rectangle.
QRect titleRoom(const QRect &r)
{
    return r.adjusted(1, 0, -1, 0);
}

} // namespace

void EditBarButton::setColors(const QColor &normal, const QColor &pressed, const QColor &disabled)
{
    m_normal = normal;
    m_pressed = pressed;
    m_disabled = disabled;
    update();
}

QFont EditBarButton::fittedFont() const
{
    const int room = titleRoom(rect()).width();
    if (m_fittedWidth == room && m_fittedText == text() && m_fittedBase == font())
        return m_fitted;
    QFont f = font();
    const QStringList words = text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Stops at the first size at which the widest single word fits, since the wrapping in
    // paintEvent breaks between words. Size 9 ends the loop even for a word that is still too
    // wide, and a title without words fits at 14 at once.
    for (int px = 14;; --px) {
        f.setPixelSize(px);
        const QFontMetrics m(f);
        bool fits = true;
        for (const QString &word : words)
            fits = fits && m.horizontalAdvance(word) <= room;
        if (fits || px <= 9)
            break;
    }
    m_fittedText = text();
    m_fittedWidth = room;
    m_fittedBase = font();
    m_fitted = f;
    return f;
}

void EditBarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(fittedFont());
    p.setPen(!isEnabled() ? m_disabled : isDown() ? m_pressed : m_normal);
    p.drawText(titleRoom(rect()), Qt::AlignCenter | Qt::TextWordWrap, text());
}
