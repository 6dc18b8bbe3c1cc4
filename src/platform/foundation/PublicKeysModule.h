// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>

// The table of the module over libcrypto (PublicKeys.h); it needs nothing from the program.
struct PublicKeysTable
{
    static constexpr int Version = 1;
    int version;
    QByteArray (*ed25519Key)(const QByteArray &text);
    bool (*ed25519Verifies)(const QByteArray &key, const QByteArray &message, const QByteArray &signature);
    bool (*makeSelfSignedIdentity)(const QByteArray &commonName, QByteArray *keyPem, QByteArray *certPem);
};
