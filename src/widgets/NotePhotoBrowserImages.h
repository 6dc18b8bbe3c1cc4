// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The photo browser's pictures, drawn in code: "ImageError", "UIBarButtonItemArrowLeft",
// "UIBarButtonItemArrowRight", "UIBarButtonItemGrid", "PlayButtonOverlayLarge",
// "PlayButtonOverlayLargeTap", "ImageSelectedOff", "ImageSelectedOn" (type "png"). Unknown
// names or other types give a null image.
namespace NotePhotoImages {
QImage imageForResourcePath(const QString &name, const QString &type = QStringLiteral("png"));
// A fully transparent picture of that size.
QImage clearImageWithSize(QSize size);
} // namespace NotePhotoImages
