// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/PageProgressHUD.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// Draws a centred panel with a progress ring and a label over its parent, letting mouse events
// through to what lies beneath. The setters store a value and schedule a repaint, and paintEvent()
// works out the whole layout from the current size, font and label. Hiding through hideHUD() also
// runs the owner's callback; a plain hide() does not.
PageProgressHUD::PageProgressHUD(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Recognition progress"));
}

void PageProgressHUD::setLabelText(const QString &text)
{
    m_label = text;
    setAccessibleDescription(text);
    update();
}

void PageProgressHUD::setProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

// The callback is copied before it is called, so the running function survives if it deletes this
// widget or replaces m_wasHidden.
void PageProgressHUD::hideHUD()
{
    hide();
    // The callback may delete this display: nothing touches it afterwards.
    if (auto callback = m_wasHidden)
        callback(this);
}

void PageProgressHUD::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    // In a 300 wide widget the text counts for at most 260, which gives a panel of 296; a label 50
    // wide gets the minimum of 120.
    const int textWidth = std::min(width() - 40, fm.horizontalAdvance(m_label));
    const QSizeF panel(std::max(120, textWidth + 36), 110);
    const QRectF box(QPointF((width() - panel.width()) / 2, (height() - panel.height()) / 2),
                     panel);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, QColor(0, 0, 0, 200));
    const QRectF ring(box.center().x() - 18, box.top() + 16, 36, 36);
    p.setPen(QPen(QColor(255, 255, 255, 90), 3));
    p.drawEllipse(ring);
    p.setPen(QPen(Qt::white, 3));
    // Qt measures arcs in sixteenths of a degree, from three o'clock and counter-clockwise. The
    // start is therefore twelve o'clock and the negative span runs clockwise: progress 0.25 gives
    // -1440, a quarter turn.
    p.drawArc(ring, 90 * 16, -int(m_progress * 360 * 16));
    p.drawText(QRectF(box.left() + 16, ring.bottom() + 12, box.width() - 32, fm.height()),
               Qt::AlignCenter, fm.elidedText(m_label, Qt::ElideRight, int(box.width()) - 32));
}
