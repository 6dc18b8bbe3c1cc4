// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PublicKeys.h"

#include "Modules.h"
#include "PublicKeysModule.h"

namespace PublicKeys {

namespace {

// Forwards each public-key call to a function table that is looked up once; a null result is kept
// too, so after a failed load the calls go on refusing without another try.
const PublicKeysTable *table()
{
    static const PublicKeysTable *const loaded =
        loadModuleTable<PublicKeysTable>(QStringLiteral("corvanelle_crypto"), "corvanelle_crypto", true);
    return loaded;
}

} // namespace

QByteArray ed25519Key(const QString &text)
{
    const PublicKeysTable *t = table();
    // Trimming matters because the module recognises PEM by the text's very first characters.
    return t ? t->ed25519Key(text.trimmed().toLatin1()) : QByteArray();
}

bool ed25519Verifies(const QByteArray &key, const QByteArray &message, const QByteArray &signature)
{
    const PublicKeysTable *t = table();
    return t && t->ed25519Verifies(key, message, signature);
}

bool makeSelfSignedIdentity(const QByteArray &commonName, QByteArray *keyPem, QByteArray *certPem)
{
    keyPem->clear();
    certPem->clear();
    const PublicKeysTable *t = table();
    if (t && t->makeSelfSignedIdentity(commonName, keyPem, certPem) && !keyPem->isEmpty() &&
        !certPem->isEmpty())
        return true;
    // A failed attempt may have filled one text and not the other.
    keyPem->clear();
    certPem->clear();
    return false;
}

} // namespace PublicKeys
