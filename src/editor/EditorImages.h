// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// The editor's template pictures ("comment", "penciltip", "more", "closedown", …), drawn in
// code as monochrome shapes at twice their point size for the button looks to tint. Unknown
// names give a null image. Main thread.
namespace EditorImages {
QImage named(const QString &name);
} // namespace EditorImages
