// SPDX-License-Identifier: AGPL-3.0-or-later
// Reference notes: notes that show a note of another notebook, made for a selection with its
// mind-map subtrees; lookups of existing references and deck notes.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>

#include <QRegularExpression>
#include <QSet>

using dbquery::kBookNote;

namespace {


// Null when the insert fails or the record is of another class, so refNotesToTopic tests each
// result before it writes to it.
QlBookNote *newNote(store::Context *context)
{
    return dynamic_cast<QlBookNote *>(context->insertNewObject(kBookNote));
}

// The note a reference resolves to, or the note itself.
QlBookNote *shownNote(QlBookNote *note)
{
    // The switch has to come before refNote() is read. Callers copy the book, pages and id of the
    // answer, so a selected reference leads to a new reference to the note it shows, not to a
    // chain of references.
    note->switchReference();
    return note->refNote() ? note->refNote() : note;
}

} // namespace

QString QlModelTool::firstNoteLinkId(const QString &text)
{
    QString t = text;
    // Both schemes are brought to one spelling first, so a single pattern and a single prefix
    // length serve them.
    t.replace(QStringLiteral("corvanelleapp://"), QStringLiteral("corvanelle3app://"));
    static const QRegularExpression link(
        QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));
    const QRegularExpressionMatch m = link.match(t);
    if (!m.hasMatch())
        return {};
    return m.captured(0).mid(QStringLiteral("corvanelle3app://note/").size());
}

// Works in passes: collect the notes, make a reference for each, then rebuild tree and links. The
// later passes need the complete idMap, because a note can point at one that comes after it.
// Returns the ids of the references that ended up without a parent among the new ones.
QStringList QlModelTool::refNotesToTopic(const QList<QlBookNote *> &notes, const QString &topicid)
{
    store::Context *context = managedObjectContext();
    if (!context || topicid.isEmpty())
        return {};

    // Breadth first over the selection and its subtrees; every note once.
    QList<QlBookNote *> work;
    QSet<QString> seen;
    QList<QlBookNote *> queue;
    for (QlBookNote *n : notes) {
        if (!n)
            continue;
        // Selected ids are all marked before the walk starts, so a selected child is not queued
        // again through its selected parent.
        seen.insert(n->noteid());
        queue << n;
    }
    while (!queue.isEmpty()) {
        QlBookNote *n = queue.takeFirst();
        work << n;
        // A draft is referenced itself, but its subtree is not followed.
        if (n->draft())
            continue;
        const QStringList childIds = mindlinksToArray(n->mindlinks());
        for (QlBookNote *child : getNotesFromIds(childIds)) {
            if (!seen.contains(child->noteid()))
                queue << child;
        }
        // Marking the children ends the walk when mind links run in a circle.
        for (const QString &id : childIds)
            seen.insert(id);
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<QString, QString> idMap;          // source id -> reference id
    QHash<QString, QlBookNote *> sourceMap; // reference id -> source (before resolution)
    QList<QlBookNote *> references;
    QList<QlBookNote *> made;
    QStringList result;
    for (QlBookNote *n : work) {
        // A flashcard gets no entry in idMap, so links to it drop out below. Its children were
        // still collected and get references of their own.
        if (n->flashcard())
            continue;
        const bool sameTopic = n->topicid() == topicid;
        const QString refId = QlAppServices::instance().GetUUID();
        idMap.insert(n->noteid(), refId);
        sourceMap.insert(refId, n);
        // Book, pages and target id come from the shown note, while the tree and the text links
        // are later read from n, which sourceMap keeps.
        QlBookNote *shown = shownNote(n);

        QList<QlBookNote *> merged;
        for (const QVariant &v : shown->notes()) {
            const QVariantMap c = v.toMap();
            if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
                continue;
            if (sameTopic && c.value(QStringLiteral("draft")).toBool())
                continue;
            if (QlBookNote *m = getNoteFromIdSwitchReference(
                    c.value(QStringLiteral("noteid")).toString(), false))
                merged << m;
        }

        QlBookNote *ref = newNote(context);
        if (!ref)
            continue;
        ref->setBookmd5(shown->bookmd5());
        ref->setStartpage(shown->startpage());
        ref->setEndpage(shown->endpage());
        ref->setNoteid(refId);
        ref->setTopicid(topicid);
        ref->setEvernoteid(shown->noteid());
        ref->setHighlight_date(now);
        // The shown note is dated first and its date then copied, so the reference carries the
        // same date as the note it shows.
        shown->setHasReference(true);
        shown->setNote_date(now);
        ref->setNote_date(shown->note_date());
        references << ref;
        made << ref;

        for (QlBookNote *m : merged) {
            QlBookNote *target = shownNote(m);
            // Each merged note gets a hidden reference tied to the main one through its group id.
            // It goes into "made" but not into "references", so it takes no part in the tree and
            // is not returned.
            QlBookNote *hiddenRef = newNote(context);
            if (!hiddenRef)
                continue;
            hiddenRef->setNoteid(QlAppServices::instance().GetUUID());
            hiddenRef->setBookmd5(target->bookmd5());
            hiddenRef->setStartpage(target->startpage());
            hiddenRef->setEndpage(target->endpage());
            hiddenRef->setTopicid(topicid);
            hiddenRef->setEvernoteid(target->noteid());
            hiddenRef->setGroupnoteid(refId);
            hiddenRef->setHighlight_date(now);
            hiddenRef->setHidden(true);
            target->setHasReference(true);
            target->setNote_date(now);
            hiddenRef->setNote_date(target->note_date());
            made << hiddenRef;
        }
        result << refId;
        addBookToTopic(ref->bookmd5(), topicid);
    }

    // The tree among the references; references placed under a parent leave the result.
    for (QlBookNote *ref : references) {
        // With A the parent of B, and A -> R1, B -> R2 in idMap, R1 gets the mind link R2 and the
        // result shrinks from R1, R2 to R1.
        QlBookNote *source = sourceMap.value(ref->noteid());
        QStringList mapped;
        for (const QString &id : mindlinksToArray(source->mindlinks())) {
            const QString r = idMap.value(id);
            if (!r.isEmpty())
                mapped << r;
        }
        ref->setMindlinks(arrayToMindlinks(mapped));
        for (const QString &r : mapped)
            result.removeAll(r);
    }

    // Links between selected notes point at their references.
    for (QlBookNote *ref : references) {
        QlBookNote *source = sourceMap.value(ref->noteid());
        QVariantList added;
        for (const QVariant &v : source->notes()) {
            QVariantMap c = v.toMap();
            if (c.value(QStringLiteral("type")).toString() != QLatin1String("TextNote"))
                continue;
            const QString text = c.value(QStringLiteral("text")).toString();
            // Judged by the first link of the text alone: a comment is copied when that link leads
            // to a note that was given a reference here.
            const QString linked = firstNoteLinkId(text);
            if (linked.isEmpty() || !idMap.contains(linked))
                continue;
            QString rewritten = text;
            rewritten.replace(linked, idMap.value(linked));
            c.insert(QStringLiteral("text"), rewritten);
            added << c;
        }
        if (!added.isEmpty()) {
            // The copied comments are appended, so what notes() already gives stays in front.
            ref->switchReference();
            ref->setNotes(ref->notes() + added);
            ref->setNote_date(now);
        }
    }

    // Runs last and over the hidden references too, when mind links and comments are in place.
    for (QlBookNote *n : made) {
        n->switchReference();
        n->syncReference();
    }
    return result;
}

QList<QVariantMap> QlModelTool::getRefNotesInTopics(const QStringList &topicids)
{
    if (!managedObjectContext() || topicids.isEmpty())
        return {};
    store::FetchRequest request =
        topicids.size() == 1
            ? dbquery::request(kBookNote, QStringLiteral("topicid = %@ and evernoteid != nil"),
                               {topicids.first()})
            : dbquery::request(kBookNote, QStringLiteral("topicid in %@ and evernoteid != nil"),
                               {dbquery::listValue(topicids)});
    // Rows of three columns are read instead of whole records.
    request.setPropertiesToFetch(
        {dbquery::kObjectID, QStringLiteral("noteid"), QStringLiteral("evernoteid")});
    return fetchRows(request);
}

QlBookNote *QlModelTool::getDeckNoteOfNoteInTopic(const QString &noteid, const QString &topicid)
{
    if (!managedObjectContext() || noteid.isNull() || topicid.isNull())
        return nullptr;
    // The loaded card map answers only for its own notebook and on the main thread; otherwise the
    // store is asked.
    if (m_deckLinkers && m_deckLinkers->cardsRead && m_deckLinkers->topicid == topicid && isMainThread()) {
        const auto it = m_deckLinkers->cardBySource.constFind(noteid);
        // cardsRead means the map is filled, so a missing entry is an answer and needs no query.
        if (it == m_deckLinkers->cardBySource.cend())
            return nullptr;
        auto *card = dynamic_cast<QlBookNote *>(getObjectByID(it.value()));
        // The mapped card may have changed since the map was read. One that no longer fits falls
        // through to the query.
        if (card && card->evernoteid() == noteid && card->topicid() == topicid
            && !card->noteid().startsWith(QStringLiteral("DELETED_")))
            return card;
    }
    store::FetchRequest request = dbquery::request(
        kBookNote,
        QStringLiteral("evernoteid = %@ and topicid = %@ and not noteid beginswith %@"),
        {noteid, topicid, QStringLiteral("DELETED_")});
    request.setFetchLimit(1);
    const QList<store::Record *> found = fetchRecords(request);
    return found.isEmpty() ? nullptr : dynamic_cast<QlBookNote *>(found.first());
}
