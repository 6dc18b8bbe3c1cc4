// SPDX-License-Identifier: AGPL-3.0-or-later
// Tying documents to notebooks: a document's group note among the roots of the notebook's mind
// map, a fresh notebook for a document, and clearing every note and notebook.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "QlUndoManager.h"

#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QSet>

namespace {

// Keeps a document and its notebook tied in two places: the notebook's document list, changed
// through addBookToTopic, and the map under this key in the notebook's options, which leads from a
// document's identity to the id of its group note. The group note is made once and found again
// through that entry on later calls. A notebook for a document is either one without notes,
// emptied and used again, or a newly inserted one, and it gets a numbered title that no notebook
// with notes has. Clearing removes notes and notebooks alike and saves once at the end.
const QString kGroups = QStringLiteral("bookGroupNotes");
using dbquery::kNoteid;
const QString kToc = QStringLiteral("tocNoteIds");

} // namespace

// The group note is looked up before anything changes, so a second call for the same document adds
// no second note; it renews the membership and marks the notebook dirty.
void QlModelTool::addBookToMapToTopicWindow(const QString &bookmd5, const QString &topicid, QObject *)
{
    store::Context *context = managedObjectContext();
    QlTopic *topic = getTopicFromId(topicid);
    if (!context || !topic || bookmd5.isEmpty())
        return;
    const QVariantMap oldEntry = topic->options().value(kGroups).toMap().value(bookmd5).toMap();
    const QString groupId = oldEntry.value(kNoteid).toString();
    // An entry can name a note that is gone. The lookup then gives null, and a new note is made
    // whose entry replaces the old one.
    QlBookNote *group = groupId.isEmpty() ? nullptr : getNoteFromIdSwitchReference(groupId, false);
    addBookToTopic(bookmd5, topicid);
    if (group) {
        setTopicDirty(topicid);
        return;
    }
    const QString newId = QlAppServices::instance().GetUUID();
    // Off the main thread the note is made without an undo group.
    QlUndoManager *undo = isMainThread() ? QlUndoManager::sharedInstance() : nullptr;
    if (undo)
        undo->beginUndoGroup(QStringLiteral("addNote"), {{kNoteid, newId}, {"topicid", topicid}});
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    if (note) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        note->setBookmd5(bookmd5);
        note->setNoteid(newId);
        note->setHighlight_date(now);
        note->setNote_date(now);
        note->setNotetitle(getBookMd5Title(bookmd5));
        note->setTopicid(topicid);
        note->setGroupMode(true);
        note->setHighlight_style(QStringLiteral("quills-annotation2"));
        updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(topicid, note, nullptr, nullptr);
        // The entry is built anew: of the old one only the table-of-contents ids are carried over,
        // and any other key in it is dropped.
        QVariantMap entry{{kNoteid, newId}};
        if (oldEntry.contains(kToc))
            entry.insert(kToc, oldEntry.value(kToc));
        // These maps are copies, so the change has to be put back level by level: the entry into
        // the groups, the groups into the options, the options into the notebook. Other documents'
        // entries stay as they are.
        QVariantMap options = topic->options();
        QVariantMap groups = options.value(kGroups).toMap();
        groups.insert(bookmd5, entry);
        options.insert(kGroups, groups);
        topic->setOptions(options);
    }
    // Mark before the group closes: closing the outermost group saves.
    setTopicDirty(topicid);
    if (undo)
        undo->endUndoGroup();
}

QString QlModelTool::getEmptyTopicOfBook(const QString &bookmd5)
{
    store::Context *context = managedObjectContext();
    if (!context || bookmd5.isEmpty())
        return {};
    QSet<QString> usedTitles;
    QlTopic *empty = nullptr;
    for (QlTopic *topic : getTopicsOfBook(bookmd5)) {
        // Only notebooks with notes reserve their titles. The first one without becomes the
        // candidate, and further empty ones are passed over.
        if (hasNotesExcludeTOC(topic->topicid(), true))
            usedTitles.insert(topic->title());
        else if (!empty)
            empty = topic;
    }
    QlBook *book = getBookFromMd5(bookmd5);
    if (empty) {
        // What the check above did not count as notes may still be there, so a notebook used again
        // loses its options and its remaining notes.
        empty->setOptions({});
        for (QlBookNote *note : getTopicNotes(empty->topicid()))
            deleteBookNoteClearTopicHashtagsUndo(note->noteid(), false, false);
    } else {
        empty = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
        if (!empty)
            return {};
        const QDateTime now = QDateTime::currentDateTimeUtc();
        empty->setTopicid(QlAppServices::instance().GetUUID());
        empty->setDate(now);
        empty->setLastvisit(now);
        // Without a record for the document the identity passed in serves as the main one.
        empty->setLocalbookmd5(book ? book->md5real() : bookmd5);
        if (book) {
            const QImage cover = book->thumbnail();
            if (!cover.isNull())
                empty->setThumbnails({QVariant(cover)});
            empty->setTitle(getDefaultTopicTitle(book));
        }
        setTopicDirty(empty->topicid());
    }
    const QString base = book ? getBookTitle(book) : getBookMd5Title(bookmd5);
    // Takes the lowest free number: with "Atlas #1" and "Atlas #3" in use the title becomes "Atlas
    // #2". The set is finite, so the loop ends, and its title replaces one given above.
    for (int n = 1;; ++n) {
        const QString title = QStringLiteral("%1 #%2").arg(base).arg(n);
        if (!usedTitles.contains(title)) {
            empty->setTitle(title);
            break;
        }
    }
    return empty->topicid();
}

void QlModelTool::clearAllNotes()
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    for (store::Record *record : fetchRecords(dbquery::request(QlBookNote::entityName(), {}))) {
        // A record belonging to another context is left alone.
        if (record->context() == context)
            context->deleteObject(record);
    }
    for (store::Record *record : fetchRecords(dbquery::request(QlTopic::entityName(), {}))) {
        if (record->context() == context)
            context->deleteObject(record);
    }
    savedb();
}
