// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class QlModelTool;

// One note as a note-service pass compares it: the digests stored at the last exchange and
// the note's current ones (contentHash, appHash).
struct NoteSyncDigest
{
    QString noteid;
    QString evernoteid;
    qint64 usn = 0;
    QString synchash, syncapphash;
    QString contentHash, appHash;
};

// The notes of a notebook (merged notes left out) as a pass compares them, highest `usn`
// first, with the difference against the snapshots (as getLocalDiffernceForSyncCardOnly with
// cardOnly). Reads only the columns the comparison needs, as rows of the saved store; with
// unsaved notes or snapshots in the tool's context it reads the records instead. Current
// digests are computed from the rows' values (the forms the records use, without loading
// records), and only for notes whose inputs changed since they were last computed (in this
// process or, kept in a file of the caches, an earlier one).
// The tool's context thread only.
struct NoteSyncState
{
    QList<NoteSyncDigest> notes;
    QVariantMap difference;

    static NoteSyncState read(QlModelTool &tool, const QString &topicid);
    // Forgets the digests computed so far, in memory and kept in the caches (the next read
    // computes every one).
    static void forgetDigests();
    // Forgets those in memory only, as at a start: the next read takes those kept.
    static void forgetDigestsInMemory();
};
