// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

namespace store {
class Context;
}

// Where the side files of a store live, and which names may become file names.
//
// Large media, notebook covers and document covers of the main store are plain files in the
// folder beside the store: the store file's path with ".files" appended
// ("Corvanelles.sqlite.files"). Only the main store, recognised by its file name, keeps content
// there; every other store (notebook files, backups, project stores) keeps all of it inside the
// store.
//
// Record values that name such files (media hashes, notebook ids, document identities) arrive
// from other people's notebook files, backups and sync, so a path is only ever built from a
// value of the expected shape; anything else gets no path at all.
class QlStorePaths final
{
public:
    QlStorePaths() = delete;

    static QString mainStoreFileName() { return QStringLiteral("Corvanelles.sqlite"); }

    // Whether the file at `storePath` is the main store (its standardised last path component).
    static bool isMainStore(const QString &storePath);
    // "<storePath>.files"; empty for an empty path.
    static QString filesFolder(const QString &storePath);
    // The store file of a context; empty when there is none.
    static QString storePathOf(store::Context *context);

    // "<storePath>.files/<name>" when `name` is a safe side-file name, else empty.
    static QString sideFilePath(const QString &storePath, const QString &name);

    // Shapes accepted as side-file names: media hashes (32 lower-case hex), document
    // identities (32 or 64 lower-case hex) and record UUIDs (36 characters, 8-4-4-4-12 hex
    // digits of either case), optionally behind the trash prefix "DELETED_".
    static bool isUuid(const QString &text);
    static bool isSafeSideFileName(const QString &name);

    // The cache folder of media copies ("MediaCacheFiles" in the application's cache folder)
    // and a hash's copy in it ("media_<hash>.xcache"); empty for a name that is not a media
    // hash.
    static QString mediaCacheFolder();
    static QString mediaCachePath(const QString &hash);
    // The same in `folder`, the media cache folder resolved once by a caller asking for many.
    static QString mediaCachePath(const QString &hash, const QString &folder);
    // A folder of this process only (inside the application's owner-only temporary folder,
    // removed when the process ends normally) for temporary files of one kind: clips, card
    // pictures, files handed to scripts. Empty when no temporary folder can be made.
    static QString processTempFolder(const QString &kind);
};
