// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Add-ons made in the test: folders of files, signatures made with the openssl tool and a key
// made here, packages zipped by Python's zipfile (so hostile entries can be written too).
namespace addonkit {

struct Key
{
    QString privatePem; // path of the private key
    QString publicPem;  // the public key's PEM text
};
// A fresh Ed25519 key in `folder`.
Key makeKey(const QString &folder, const QString &name);

// Writes the files (relative path → bytes) into `folder`.
void writeFiles(const QString &folder, const QMap<QString, QByteArray> &files);
// A manifest's text.
QByteArray manifest(const QString &addonid, const QString &version, const QString &title = {},
                    const QString &author = QStringLiteral("Tester"));

// Signs the add-on folder as a publisher does: "CVADDON2\n", then for every file but
// "cvaddon.sig" (hidden ones and the manifest too), in code-point order of the relative paths,
// the path, its size and its SHA-256 in hex, each followed by "\n". The message is written and
// signed by `openssl pkeyutl`. (The identity and version are in the manifest it covers.)
void sign(const QString &folder, const Key &key, const QString &addonid = {}, const QString &version = {});
// The older form, which covered only the scripts' bytes joined: "CVADDON1\n", identity, "\n",
// version, "\n", SHA-256 in hex of every non-hidden ".js" file's bytes.
void signScriptsOnly(const QString &folder, const Key &key, const QString &addonid, const QString &version);

// Zips the folder's files into `zipPath`, entries at the root.
void zipFolder(const QString &folder, const QString &zipPath);
// A zip with the given entries; an entry named "link:NAME" becomes a symbolic link NAME
// pointing at the bytes given.
void zipEntries(const QString &zipPath, const QMap<QString, QByteArray> &entries);

// Runs a program; true when it exits with 0.
bool run(const QString &program, const QStringList &args, const QByteArray &input = {});

} // namespace addonkit
