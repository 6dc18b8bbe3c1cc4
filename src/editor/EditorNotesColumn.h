// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the popup note editor reads and changes of its window's side-notes column: the list of
// notes it pages through, the running review and the focused note. The column sits above the
// editor, so it implements this and hands it to the editor it opens (through the window
// services, NoteEditViewHost).
//
// The base class is the stand-in until the column exists: no review, no mark mode, an empty
// note list, nothing remembered. Main thread only.

#include "NoteInfo.h"

#include <QList>
#include <QString>
#include <QVariantMap>

class EditorNotesColumn
{
public:
    virtual ~EditorNotesColumn() = default;

    // 0 off, 1 review, 2 question and answer review.
    virtual int reviewMode() const { return 0; }
    virtual void setReviewMode(int mode) { Q_UNUSED(mode) }
    virtual int markMode() const { return 0; }
    virtual void setMarkMode(int mode) { Q_UNUSED(mode) }
    virtual bool reviewFromHome() const { return false; }
    virtual void setReviewFromHome(bool on) { Q_UNUSED(on) }

    // The per-card review state of the running review, by note identity:
    // {"state": answer 0-2, "comment": text, "drawing": bytes}; empty when none.
    virtual QVariantMap reviewNoteState(const QString &noteid) const
    {
        Q_UNUSED(noteid)
        return {};
    }
    virtual void setReviewNoteState(const QString &noteid, const QVariantMap &state)
    {
        Q_UNUSED(noteid)
        Q_UNUSED(state)
    }

    // Forgets every card's review state ("Start Over", "Study incorrect").
    virtual void clearReviewNoteStates() {}

    virtual NoteInfoList noteInfoLst() const { return {}; }
    virtual void setNoteInfoLst(const NoteInfoList &list) { Q_UNUSED(list) }
    // The database changed during the review (the column reloads its notes afterwards).
    virtual void setDBDirtyInReview() {}
    virtual void resortNoteInfoLst() {}
    // The text the column's list is filtered by, empty when none.
    virtual QString searchFilter() const { return {}; }
    // The column keeps its scroll position while the editor pages.
    virtual bool lockDigestPos() const { return false; }
    // The note the column shows as popped up.
    virtual void setPopupKey(const QString &noteid) { Q_UNUSED(noteid) }

    static EditorNotesColumn *unavailable();
};
