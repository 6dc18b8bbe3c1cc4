// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorAdding.h"

#include "EditorUndoNames.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QAbstractButton>
#include <QDateTime>

namespace EditorAdding {

QWidget *anchorButton(QObject *sender, QObject *moreSender, QWidget *moreButton)
{
    // qobject_cast gives null for a null object as well as for one of another type, so a missing
    // sender falls through just like a sender that is no button.
    if (auto *button = qobject_cast<QAbstractButton *>(sender))
        return button;
    if (auto *button = qobject_cast<QAbstractButton *>(moreSender))
        return button;
    return moreButton;
}

QString ideaBoxBookMd5(int displayMode, const QString &readerMd5Real, const QString &paneCurrBook,
                       const QString &notebookLocalBookMd5)
{
    if (displayMode == 1 && !readerMd5Real.isEmpty())
        return readerMd5Real;
    if (!paneCurrBook.isEmpty())
        return paneCurrBook;
    return notebookLocalBookMd5;
}

QlBookNote *addIdeaBox(QlBookNote *first, const QString &bookmd5, QlModelTool *tool,
                       QlUndoManager *undo)
{
    if (!first || !tool || !tool->managedObjectContext())
        return nullptr;
    // The lookup and its null check come before the undo group is opened, so no early return can
    // leave a group open.
    QlTopic *topic = tool->getTopicFromId(first->topicid());
    if (!topic)
        return nullptr;
    const QString topicid = topic->topicid();
    if (undo)
        undo->beginUndoGroup(EditorUndoNames::ideaAtNote, {{QStringLiteral("topicid"), topicid}});
    // The cast gives null when the insert yields nothing or another type; the filling is then
    // skipped and the caller gets null.
    auto *note = dynamic_cast<QlBookNote *>(
        tool->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
    if (note) {
        const QDateTime now = QDateTime::currentDateTime();
        note->setNoteid(QlAppServices::instance().GetUUID());
        note->setTopicid(topicid);
        note->setBookmd5(bookmd5);
        note->setHighlight_date(now);
        note->setNote_date(now);
        note->setDraft(true);
        note->setNotetitle(QString());
        note->setHighlight_style(QStringLiteral("quills-annotation1c"));
        // Linking before the save and inside the group keeps the new note and its link together in
        // one undo step and one save.
        first->addNoteLink(note);
        tool->setTopicDirty(topicid);
        tool->savedb();
    }
    // Reached after a failed insert too, so every begin has its end. Without an undo manager the
    // note is still made, just with no group around it.
    if (undo)
        undo->endUndoGroup();
    return note;
}

} // namespace EditorAdding
