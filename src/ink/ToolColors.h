// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The drawing tools' colours as the settings keep them: archived, and premultiplied by their
// alpha (the study board's pen sets store them so); canvases paint with a plain colour.

#include <QColor>

#include <optional>

class QString;
class UserDefaults;

namespace ink {

// The colour stored under `key`; none when nothing readable is stored.
std::optional<QColor> storedToolColor(UserDefaults *defaults, const QString &key);
// A premultiplied colour as a plain one, and back.
QColor straightColor(const QColor &premultiplied);
QColor premultipliedColor(const QColor &straight);

} // namespace ink
