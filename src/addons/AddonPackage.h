// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class UserDefaults;

// The add-on package and an installed add-on's folder: its manifest "cvaddon.json", the digest
// over its scripts, and the signature "cvaddon.sig" that certifies it. Thread-safe: every call
// reads its own files.
namespace addons {

// The manifest of a folder; empty when missing or not a JSON object.
QVariantMap readManifest(const QString &folder);

// What the digest covers: every file below the folder whose extension is "js" in any case,
// hidden files left out (a script inside a hidden folder counts), in code-point order of
// their relative paths, the bytes one after another. Links are not followed.
QByteArray digestInput(const QString &folder);
// The "cert_key" form: gzip of the input (unless empty or already gzip), its MD5 in lower-case
// hexadecimal, then `rounds` more MD5s of the previous text. It names the scripts; anyone can
// compute it, so it certifies nothing.
QString encyptedKeyForExtension(const QString &folder, int rounds);
// The round count of the setting "quillon_addon_digestrounds" (absent: 3).
int digestRounds(UserDefaults *defaults);

inline constexpr char kSignatureFile[] = "cvaddon.sig";
// Why a signature over other bytes than the folder's is refused, in the manager's words.
inline constexpr char kSignatureMismatch[] = "signature does not match";

// What the signature "cvaddon.sig" signs: every file of the folder but the signature itself,
// the manifest among them, hidden ones too, each by its name. "CVADDON2\n", then per file in
// code-point order of the relative paths ("/" between folders): the path, "\n", the size in
// decimal, "\n", the SHA-256 of the bytes in lower-case hexadecimal, "\n". A folder holding a
// link or a special file, or a name with a line break, has no such message (an error).
Result<QByteArray> signedMessage(const QString &folder);

// Whether a folder's signature verifies. `reason` says why not, for the log and the prompt.
struct Verification
{
    bool verified = false;
    QString reason;
};
// Checks "cvaddon.sig" (64 raw bytes of an Ed25519 signature, or their base64 text) of the
// folder against the trusted keys: each a PEM public key or the base64 text of a raw 32-byte
// Ed25519 key, over signedMessage(). No key, no signature or any changed, added or removed
// file: not verified.
Verification verifyFolder(const QString &folder, const QStringList &trustedKeys);
// The fingerprint of a trusted key's text (PEM or base64 raw Ed25519): the SHA-256 of its raw
// 32 bytes in lower-case hexadecimal. Empty when the text is no Ed25519 public key.
QString keyFingerprint(const QString &text);
// Writes the setting of the trusted keys (the same text may stand only once).
void setTrustedKeys(UserDefaults *defaults, const QStringList &keys);
// The trusted keys of the setting "quillon_addon_trustedkeys" (absent: none).
QStringList trustedKeys(UserDefaults *defaults);

// Unpacks a package into `staging` (made here; it must not exist yet). Every entry must lie
// inside it: an archive holding any absolute name, name climbing out with "..", link or
// special file, or expanding beyond the caps, is refused whole and nothing of it stays.
Result<void> extractPackage(const QString &package, const QString &staging);

} // namespace addons
