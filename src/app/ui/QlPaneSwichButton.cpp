// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlPaneSwichButton.h"

#include "ShellUiLook.h"

#include <widgets/FlatLook.h>
#include <widgets/QlWidgetHost.h>

#include <QPainter>
#include <QPainterPath>

// Paints a tab whose chevrons tell whether the side pane is open. Setting the state repaints the
// button, and painting fills the tab's outline, then strokes the lines worked out from that state,
// the device idiom and the button's current size.
QlPaneSwichButton::QlPaneSwichButton(QWidget *parent)
    : Button(parent)
{}

void QlPaneSwichButton::setSwitchOpen(bool open)
{
    m_switchOpen = open;
    repaint();
}

QList<QPolygonF> QlPaneSwichButton::chevrons() const
{
    const double x = 0, w = width(), mid = height() / 2.0;
    auto line = [](QPointF a, QPointF b, QPointF c) { return QPolygonF({a, b, c}); };
    // Closed: one chevron pointing left. In a button 30 wide and 40 high it runs (24,15), (18,20),
    // (24,25).
    if (!m_switchOpen)
        return {line({x + w - 6, mid - 5}, {x + w - 12, mid}, {x + w - 6, mid + 5})};
    if (!QlWidgetHost::shared()->isTabletIdiom())
        return {line({x + w - 12, mid - 5}, {x + w - 6, mid}, {x + w - 12, mid + 5})};
    // Two chevrons pointing away from each other; at a width of 30 their tips lie at x 26 and 11.
    return {line({x + w - 8, mid - 5}, {x + w - 4, mid}, {x + w - 8, mid + 5}),
            line({x + w - 15, mid - 5}, {x + w - 19, mid}, {x + w - 15, mid + 5})};
}

void QlPaneSwichButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double x = 0, y = 0, w = width(), h = height();
    const double left = x + w / 100, r = 5;
    // The tab reaches one point past the right edge, so its right side never shows.
    QPainterPath tab;
    tab.moveTo(x + w + 1, y);
    tab.lineTo(left + r, y);
    // Qt counts angles counterclockwise from three o'clock, so this arc runs from the top of the
    // circle to its left side, and the one below from the left side to the bottom.
    tab.arcTo(QRectF(left, y, 2 * r, 2 * r), 90, 90);
    tab.lineTo(left, y + h - r);
    tab.arcTo(QRectF(left, y + h - 2 * r, 2 * r, 2 * r), 180, 90);
    tab.lineTo(x + w + 1, y + h);
    tab.closeSubpath();
    p.fillPath(tab, ShellUiLook::color(QlTheme::Role::Margin));

    const QColor stroke =
        currentState() == State::Highlighted
            ? FlatLook::mix(ShellUiLook::color(QlTheme::Role::TintForSelected),
                                 ShellUiLook::color(QlTheme::Role::HighlightBlend), 0.5)
            : ShellUiLook::color(QlTheme::Role::Tint);
    p.setPen(QPen(stroke, 2));
    p.setBrush(Qt::NoBrush);
    for (const QPolygonF &chevron : chevrons())
        p.drawPolyline(chevron);
}
