// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The library's backups, as file work with no interface: the dated backup folder (the store
// and, unless only the database is wanted, the supported documents of the documents folder),
// the store copied by SQLite's online backup so that a store being written stays whole, the
// placing of a finished backup where the user chose (never removing what is there before the
// copy is complete), and the checks a backup file passes before it is merged. Any thread.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace librarybackup {

// "CorvanelleBackup(yyyy-MM-dd-HH-mm-ss).corvanellebackupall" in local time.
QString folderName(const QDateTime &when);

struct Outcome
{
    QString folder;        // the backup folder made
    bool databaseOk = false;
    QStringList failures;  // what could not be copied (paths), reported to the user
    QString reason;        // why the first of them could not (the system's words)
    bool ok() const { return databaseOk && failures.isEmpty(); }
};

// Writes the backup folder inside `into`. The store files are copied with SQLite's online
// backup; the media folder and the documents are copied file by file.
Outcome backupAllDataToPath(const QString &into, const QString &storeFolder,
                            const QString &documents, bool dbOnly,
                            const QDateTime &when = QDateTime::currentDateTime());

// A consistent copy of an SQLite database that may be open and written elsewhere.
bool onlineBackup(const QString &source, const QString &target, QString *error = nullptr);

// Files of documents the backup takes (lower-cased extension).
bool isSupportedDocument(const QString &fileName);

// Media whose bytes live outside the store: a missing file of the store's media folder comes
// back from its cached copy "media_<md5>.xcache" of the cache folder. Answers the hashes
// restored.
QStringList recoverMedia(const QStringList &hashes, const QString &mediaFolder,
                         const QString &cacheFolder);

// Removes what earlier backups left in their own work folder (and nothing else).
void emptyWorkFolder(const QString &workFolder);

// Copies one file over whatever `target` holds; on failure removes the partial target and
// answers the system's reason.
bool copyFile(const QString &source, const QString &target, QString *reason = nullptr);

// A backup database to merge is outside input: a private copy is opened read-only and must
// pass SQLite's integrity check and hold the notebook tables. Answers the empty string when it
// passes, else what is wrong.
QString checkMergeSource(const QString &file);

} // namespace librarybackup
