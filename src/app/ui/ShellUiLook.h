// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/QlTheme.h>

#include <QColor>
#include <QImage>
#include <QString>

// Colours and pictures the shell's own widgets draw with. Colours follow the theme the shared
// widgets' host reports, so they are right both in the application and in tests. Main thread.
namespace ShellUiLook {

QColor color(QlTheme::Role role);
// p·a + (1 − p)·b for red, green, blue and alpha.
QColor blend(const QColor &a, const QColor &b, double p);
// Alpha kept; white = 0.299 R + 0.587 G + 0.114 B.
QColor grey(const QColor &c);
QColor withAlpha(QColor c, double alpha);
// The scale pictures are drawn at (the primary screen's device pixel ratio).
double screenScale();

// Monochrome pictures drawn in code: "colordropper50" (an eyedropper), "previous" and "next"
// (history arrows). Null for other names.
QImage imageNamed(const QString &name);
// The picture's shape filled with one colour.
QImage tinted(const QImage &image, const QColor &color);

} // namespace ShellUiLook
