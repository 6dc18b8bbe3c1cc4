// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QrCode.h"

#include <qrencode.h>

#include <QPainter>

namespace QrCode {

QList<QList<bool>> modules(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QRcode *code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    QList<QList<bool>> rows;
    for (int y = 0; y < code->width; ++y) {
        QList<bool> row;
        for (int x = 0; x < code->width; ++x)
            row.append(code->data[y * code->width + x] & 1);
        rows.append(row);
    }
    QRcode_free(code);
    return rows;
}

QImage image(const QString &text, int scale)
{
    const QList<QList<bool>> grid = modules(text);
    if (grid.isEmpty() || scale < 1)
        return {};
    const int quiet = 4;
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
