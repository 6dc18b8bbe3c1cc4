// SPDX-License-Identifier: AGPL-3.0-or-later
// The QR encoder over libqrencode, and the entry of the module it is built into (QrCode.cpp
// loads it).
#include "QrCodeModule.h"

#include <qrencode.h>

namespace {

QList<QList<bool>> encode(const QByteArray &bytes)
{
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

const QrCodeTable table{QrCodeTable::Version, &encode};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_qrcode()
{
    return &table;
}
