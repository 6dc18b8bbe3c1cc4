// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What changed here in a notebook since its notes were last exchanged with the note service:
// the notes whose content or application data differ from what was exchanged (digests), the
// service notes whose local note was deleted, the notes never exchanged, and the point (the
// highest exchanged update number) above which service changes are new.
//
// Reads the context of the model tool it is given: that context's thread only.

#include <QSet>
#include <QString>
#include <QStringList>

class QlModelTool;

struct NoteSyncChanges
{
    QStringList changed;        // note ids, highest update number first
    QSet<QString> deletedGuids; // service guids of notes deleted here
    QSet<QString> newGuids;     // service guids of notes without a last-exchanged copy
    QSet<QString> newNoteIds;
    qint64 point = 0;
    int notes = 0;              // notes of the notebook (merged notes not counted)

    static NoteSyncChanges find(QlModelTool *tool, const QString &topicid);
};
