// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlSwitchControl.h"

#include "ShellUiLook.h"

#include <QPainter>

// Paints a checkable button as a track with a knob, reading the checked and enabled states at each
// paint.
QlSwitchControl::QlSwitchControl(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

void QlSwitchControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted 50 by 30 the track is 28 high and 47.6 wide (28 * 1.7, below the limit of 48),
    // and the knob is 24 across with a 2 pixel gap.
    const double h = qMin(height() - 2.0, 28.0);
    const double w = qMin(width() - 2.0, h * 1.7);
    const QRectF track((width() - w) / 2, (height() - h) / 2, w, h);
    QColor on = ShellUiLook::color(QlTheme::Role::Tint);
    QColor off = ShellUiLook::withAlpha(ShellUiLook::color(QlTheme::Role::Text), 0.15);
    QColor fill = isChecked() ? on : off;
    // Disabling scales the alpha already there, so on and off remain distinguishable.
    if (!isEnabled())
        fill = ShellUiLook::withAlpha(fill, fill.alphaF() * 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, h / 2, h / 2);
    const double d = h - 4;
    const double x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(235, 235, 235));
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}
