// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// A QR code of a text (libqrencode, in a module loaded on the first code), black modules on white
// with a quiet zone of four modules, each module `scale` pixels. A null image when the text
// cannot be encoded or the encoder is not available.
namespace QrCode {
QImage image(const QString &text, int scale = 6);
// The module matrix (true: dark), empty on failure; for tests.
QList<QList<bool>> modules(const QString &text);
} // namespace QrCode
