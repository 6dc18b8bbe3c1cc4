// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QrCode.h"

#include "QrCodeModule.h"

#include <platform/foundation/Modules.h>

#include <QPainter>

namespace QrCode {

// Turns a text into a QR image: modules() has a table loaded on demand encode the UTF-8 bytes, and
// image() paints the dark squares. The table pointer is looked up once, so a failed load is
// remembered and gives empty matrices from then on.
QList<QList<bool>> modules(const QString &text)
{
    static const QrCodeTable *const encoder =
        loadModuleTable<QrCodeTable>(QStringLiteral("corvanelle_qrcode"), "corvanelle_qrcode", true);
    return encoder ? encoder->encode(text.toUtf8()) : QList<QList<bool>>();
}

QImage image(const QString &text, int scale)
{
    const QList<QList<bool>> grid = modules(text);
    if (grid.isEmpty() || scale < 1)
        return {};
    const int quiet = 4;
    // The quiet zone counts on both sides: 21 modules at scale 6 give (21 + 8) * 6 = 174 pixels.
    const int side = (int(grid.size()) + 2 * quiet) * scale;
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int y = 0; y < grid.size(); ++y)
        for (int x = 0; x < grid.size(); ++x)
            if (grid[y][x])
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    return img;
}

} // namespace QrCode
