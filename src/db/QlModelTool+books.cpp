// SPDX-License-Identifier: AGPL-3.0-or-later
// Which documents a notebook gathers notes from: its main document (`localbookmd5`) and the
// further ones listed in `booklist` ("|"-joined identities; "BREAK_" + identity marks a
// document taken off while its notes were kept under that marked identity).
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>

#include <QDateTime>

namespace {

// Decides where a document belongs in a notebook and keeps the identity on the notes in step with
// that place. Adding a document either fills the main place or appends to the list, and in both
// cases notes waiting under another identity are moved onto it first. Taking one off changes the
// list and leaves the notes as they are. None of these functions calls for a save, so that is left
// to whoever calls them.
const QString kBreak = QStringLiteral("BREAK_");

// The time is taken once, so all notes moved together carry the same note_date.
void moveNotes(const QList<QlBookNote *> &notes, const QString &bookmd5)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (QlBookNote *note : notes) {
        note->setBookmd5(bookmd5);
        note->setNote_date(now);
        note->setUserData(QVariant());
    }
}

} // namespace

QList<QlBookNote *> QlModelTool::getTopicNotesInBooks(const QString &topicid,
                                                      const QStringList &bookmd5s)
{
    if (topicid.isNull() || bookmd5s.isEmpty())
        return {};
    // One document can be stored under several forms of its identity. Each is expanded, so notes
    // saved under any of them are found.
    QStringList forms;
    for (const QString &md5 : bookmd5s)
        forms << QlDocIdentity::identityForms(md5);
    store::FetchRequest request = dbquery::request(QStringLiteral("BookNote"),
                                                   QStringLiteral("topicid = %@ and bookmd5 in %@"),
                                                   {topicid, dbquery::listValue(forms)});
    request.setSortDescriptors({{QStringLiteral("note_date"), false}});
    QList<QlBookNote *> notes;
    for (store::Record *record : fetchRecords(request)) {
        if (auto *note = dynamic_cast<QlBookNote *>(record))
            notes << note;
    }
    return notes;
}

void QlModelTool::addBookToTopic(const QString &bookmd5, const QString &topicid)
{
    if (bookmd5.isNull())
        return;
    QlTopic *topic = getTopicFromId(topicid);
    if (!topic)
        return;
    const QString mainMd5 = topic->localbookmd5();
    const QString booklist = topic->booklist();
    // Splitting an empty booklist gives one empty string, so an empty but non-null identity counts
    // as a member there and is turned away below.
    QSet<QString> members{mainMd5};
    for (const QString &entry : booklist.split(QLatin1Char('|')))
        members.insert(entry);
    if (members.contains(bookmd5))
        return;

    // A new empty notebook carries a placeholder identity with no reading state: the first real
    // document becomes its main document, and notes made meanwhile move onto it.
    if (booklist.isEmpty() && mainMd5.size() <= 32 && !hasBookConfig(mainMd5)) {
        // The notes are fetched by the old main identity, which may be empty; then there is
        // nothing to look up and just the main document is set.
        if (!mainMd5.isEmpty())
            moveNotes(getTopicNotesInBooks(topicid, {mainMd5}), bookmd5);
        topic->setLocalbookmd5(bookmd5);
        return;
    }

    QStringList list = mindlinksToArray(booklist);
    const QString marked = kBreak + bookmd5;
    // A document coming back gets its kept notes again. With the list "A|BREAK_B", adding B moves
    // the notes stored under "BREAK_B" to B and leaves "A|B". An identity that already starts with
    // the mark skips this and is appended as it stands.
    if (!bookmd5.startsWith(kBreak) && list.contains(marked)) {
        store::FetchRequest request =
            dbquery::request(QStringLiteral("BookNote"),
                             QStringLiteral("topicid = %@ and bookmd5 = %@"), {topicid, marked});
        QList<QlBookNote *> kept;
        for (store::Record *record : fetchRecords(request)) {
            if (auto *note = dynamic_cast<QlBookNote *>(record))
                kept << note;
        }
        moveNotes(kept, bookmd5);
        list.removeAll(marked);
    }
    list << bookmd5;
    topic->setBooklist(arrayToMindlinks(list));
}

// The main document cannot be taken off here; the call returns without a change for it.
void QlModelTool::removeBookFromTopic(const QString &bookmd5, const QString &topicid)
{
    QlTopic *topic = getTopicFromId(topicid);
    if (!topic || bookmd5.isNull())
        return;
    // The list must hold the identity exactly as given before anything is removed.
    const QStringList entries = topic->booklist().split(QLatin1Char('|'));
    if (QlDocIdentity::isEqualToMd5(topic->localbookmd5(), bookmd5) || !entries.contains(bookmd5))
        return;
    QStringList kept;
    for (const QString &entry : entries) {
        // Here the comparison is by identity, so other spellings of the same document go too.
        // Empty entries are dropped as well: removing B from "A|B||C" leaves "A|C".
        if (!entry.isEmpty() && !QlDocIdentity::isEqualToMd5(entry, bookmd5))
            kept << entry;
    }
    topic->setBooklist(kept.join(QLatin1Char('|')));
}
