// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DragBadge.h"

#include <widgets/QlWidgetHost.h>

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// Draws the round drag badge and works out the geometry of the root's pans. The constructor fixes
// the symbol, the accessible name and the size; setAlpha stores a value and schedules a repaint,
// and paintEvent draws from that state. symbolFor, centreFor and resizedMiniMapFrame use no badge
// state, so they can be called before a badge exists.
DragBadge::DragBadge(Symbol symbol, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    setObjectName(QStringLiteral("draggingView"));
    setAccessibleName(symbol == Symbol::Bind  ? tr("Bind to a note")
                      : symbol == Symbol::Cut ? tr("Move the note")
                                              : tr("Drag to a pane"));
    setAccessibleDescription(tr("Drag this badge onto the pane that should take the content"));
    resize(int(kSize), int(kSize));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::OpenHandCursor);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, int(0.7 * 255)));
    setGraphicsEffect(shadow);
}

void DragBadge::setAlpha(double alpha)
{
    // The comparison is relative, so next to 0 only 0 itself counts as equal.
    if (qFuzzyCompare(m_alpha, alpha))
        return;
    m_alpha = alpha;
    update();
}

DragBadge::Symbol DragBadge::symbolFor(bool cut, bool bind)
{
    return bind ? Symbol::Bind : cut ? Symbol::Cut : Symbol::Move;
}

QPointF DragBadge::centreFor(const QPointF &point, const QSizeF &view)
{
    // In a view 400 wide, 10 becomes 50 and 390 becomes 350. The far limit is applied last and
    // wins in a view too small for both margins: at 80 wide the result is 30.
    const double x = std::min(std::max(kMargin, point.x()), view.width() - kMargin);
    const double y = std::min(std::max(kMargin, point.y()), view.height() - kMargin);
    return {x, y};
}

void DragBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_alpha);
    // A pen is centred on its path, so the circle is inset by half the border to keep the ring
    // from being clipped.
    const QRectF circle = QRectF(rect()).adjusted(kBorder / 2, kBorder / 2, -kBorder / 2,
                                                  -kBorder / 2);
    QColor fill = Qt::white;
    if (QlWidgetHost *host = QlWidgetHost::shared())
        fill = host->defaultNotebookColor();
    p.setBrush(fill);
    const QColor blue(0, 122, 255);
    p.setPen(QPen(blue, kBorder));
    p.drawEllipse(circle);
    // The symbol at 0.625 of the badge, centred.
    const double s = kSize * 0.625;
    const QRectF box((kSize - s) / 2, (kSize - s) / 2, s, s);
    const QPointF c = box.center();
    p.setPen(QPen(blue, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double r = s / 2;
    switch (m_symbol) {
    case Symbol::Move:
    case Symbol::Cut: {
        // Four arrows out of the centre.
        for (int i = 0; i < 4; ++i) {
            // Without save and restore the turns would add up to 0, 90, 270 and 540 degrees, and
            // the origin would wander off.
            p.save();
            p.translate(c);
            p.rotate(90 * i);
            p.drawLine(QPointF(0, 0), QPointF(r * 0.9, 0));
            p.drawLine(QPointF(r * 0.9, 0), QPointF(r * 0.6, -r * 0.3));
            p.drawLine(QPointF(r * 0.9, 0), QPointF(r * 0.6, r * 0.3));
            p.restore();
        }
        if (m_symbol == Symbol::Cut) {
            // A dashed ring: the note leaves its place.
            p.setPen(QPen(blue, 1.5, Qt::DashLine));
            p.drawEllipse(c, r * 0.35, r * 0.35);
        }
        break;
    }
    case Symbol::Bind: {
        // Two chain links.
        p.save();
        p.translate(c);
        p.rotate(-45);
        // The links run from -0.95r to 0.15r and from -0.15r to 0.95r, so they overlap by 0.3r
        // around the centre.
        p.drawRoundedRect(QRectF(-r * 0.95, -r * 0.3, r * 1.1, r * 0.6), r * 0.3, r * 0.3);
        p.drawRoundedRect(QRectF(-r * 0.15, -r * 0.3, r * 1.1, r * 0.6), r * 0.3, r * 0.3);
        p.restore();
        break;
    }
    }
}

// Subtracting the offset keeps the corner from jumping to the pointer. With the origin at (100,
// 100) and an offset of (5, 5), a pointer at (505, 405) gives 400 by 300; at x = 300 the width
// stops at 320.
QRectF resizedMiniMapFrame(const QRectF &frame, const QPointF &location, const QPointF &offset)
{
    const QPointF corner = location - offset;
    const double w = std::max(kMiniMapMinWidth, corner.x() - frame.x());
    const double h = std::max(kMiniMapMinHeight, corner.y() - frame.y());
    return {frame.topLeft(), QSizeF(w, h)};
}
