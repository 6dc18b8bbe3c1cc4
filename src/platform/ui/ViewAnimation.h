// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QRect>

#include <functional>

class QWidget;

// Small view animations over Qt's animation framework. Each runs on the main thread, belongs
// to the widget (it stops if the widget dies, and then `done` is not called) and calls `done`
// once when it finishes. A duration of 0 applies the end value at once and calls `done`
// before returning.
namespace ViewAnimation {

// Opacity of a widget and its children, 0 to 1, through a graphics opacity effect.
void setAlpha(QWidget *widget, qreal alpha);
qreal alpha(const QWidget *widget);
void animateAlpha(QWidget *widget, qreal to, int durationMs, std::function<void()> done = {});
// Replaces the widget's running move, if any (its `done` is not called).
void animateGeometry(QWidget *widget, const QRect &to, int durationMs,
                     std::function<void()> done = {});
// Stops the widget's running animations without calling their `done`.
void stopAll(QWidget *widget);
// The same for the widget's opacity animations only: its moves go on.
void stopAlpha(QWidget *widget);
bool isAlphaAnimating(const QWidget *widget);

} // namespace ViewAnimation
