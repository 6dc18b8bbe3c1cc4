// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The sync buffer: fetched notebook and note records, and the ids of deleted ones, parked as
// files in "cloudbuffer" until a whole fetch has arrived, then applied in the order parked. A
// file lives until the save after its apply succeeded, so a fetch cut short by a quit is
// applied at the next start. One file per record ("<zone>.<owner>.<name>.rec", each part
// base64url, since all three come from the server), holding the record archived whole; its
// attachment files lie beside it.
//
// Sync thread only.

#include "CloudRecords.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class ThreadPool;

namespace cloudsync {

class SyncBuffer
{
public:
    static inline const QString FolderName = QStringLiteral("cloudbuffer");
    // An apply without force waits for this many files.
    static constexpr int kApplyThreshold = 1024;
    // A notebook receiving this many items in one apply is backed up first.
    static constexpr int kBackupThreshold = 50;

    struct Item
    {
        CloudRecords::Incoming in;   // a deletion when in.deleted
        QString zone;
        QString owner;
        QString file;                // the buffer file it came from (applied items)
        QDateTime parked;
    };

    explicit SyncBuffer(QString folder);   // the folder holding "cloudbuffer"
    ~SyncBuffer();
    SyncBuffer(SyncBuffer &&) noexcept = default;
    SyncBuffer &operator=(SyncBuffer &&) noexcept = default;
    QString folder() const { return m_folder; }

    // Writes one file per item (attachment files moved beside it) and empties the list. False
    // when a file could not be written: the fetch then keeps its token, so the page comes again.
    bool saveToSyncBuffer(QList<Item> &pending);
    // The items waiting, oldest parked first, each marked as applied (clearedFiles); without
    // force nothing until kApplyThreshold files wait. Unreadable files are marked and skipped.
    QList<Item> take(bool force);
    // After a successful save: the applied files go.
    void deleteClearedFiles();
    // After a failed save: what the applied files brought is gone with it, so they wait to be
    // applied again instead of going with the next successful save.
    void reapplyClearedFiles() { m_cleared.clear(); }
    const QSet<QString> &clearedFiles() const { return m_cleared; }
    int waitingCount() const;

    // The file name of a record id, or empty when the parts cannot make a safe name.
    static QString fileName(const QString &zone, const QString &owner, const QString &recordName);

private:
    // Files written and removed at once (their writers wait for each other's disk syncs).
    static constexpr int kWriters = 8;
    QString bufferPath() const;
    QString m_folder;
    QSet<QString> m_cleared;
    std::unique_ptr<ThreadPool> m_writers; // owned; every call waits for its work to end
};

} // namespace cloudsync
