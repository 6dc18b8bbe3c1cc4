// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// The QR encoder (libqrencode) is a module of its own, loaded the first time a code is drawn
// (sharing's pairing code): a start maps none of it. It needs nothing from the program.
struct QrCodeTable
{
    static constexpr int Version = 1;
    int version;
    // The module matrix of the bytes (true: dark), row by row; empty when they cannot be encoded.
    QList<QList<bool>> (*encode)(const QByteArray &bytes);
};
