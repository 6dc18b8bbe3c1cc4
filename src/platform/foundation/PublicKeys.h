// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Public-key work over OpenSSL's libcrypto: checking an add-on's signature and making the
// sharing certificate. libcrypto is large and nothing else of a start needs it, so it lives in
// a module of its own (corvanelle_crypto), loaded the first time one of these is called. Without
// the module every answer is a refusal: no key, no valid signature, no identity.
namespace PublicKeys {

// The 32 raw bytes of an Ed25519 public key written as PEM ("-----BEGIN PUBLIC KEY-----") or as
// the base64 of its raw bytes; empty when the text is neither or names a key of another kind.
QByteArray ed25519Key(const QString &text);
// Whether `signature` is the Ed25519 signature of `message` by the raw key `key`.
bool ed25519Verifies(const QByteArray &key, const QByteArray &message, const QByteArray &signature);
// A new P-256 key and a self-signed certificate for `commonName`, valid from an hour ago for
// twenty years, as PEM texts; false, leaving both empty, when they cannot be made.
bool makeSelfSignedIdentity(const QByteArray &commonName, QByteArray *keyPem, QByteArray *certPem);

} // namespace PublicKeys
