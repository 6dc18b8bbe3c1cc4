// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <app/QlTheme.h>

#include <QColor>
#include <QImage>
#include <QString>

// Colours and pictures the shell's own widgets draw with (blending, the screen's scale and
// tinting are the shared widgets' FlatLook::mix, FlatLook::screenScale and FlatLook::shape). Colours follow the theme the shared
// widgets' host reports, so they are right both in the application and in tests. Main thread.
namespace ShellUiLook {

QColor color(QlTheme::Role role);
// Alpha kept; white = 0.299 R + 0.587 G + 0.114 B.
QColor grey(const QColor &c);
QColor withAlpha(QColor c, double alpha);

// Monochrome pictures drawn in code: "colordropper50" (an eyedropper), "previous" and "next"
// (history arrows). Null for other names.
QImage imageNamed(const QString &name);

} // namespace ShellUiLook
