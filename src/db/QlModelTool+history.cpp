// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebooks across records: rebuilding notebook records for orphaned notes, history copies of
// a notebook, and which notebooks and documents belong only to each other.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QSet>

using dbquery::kBookNote;

namespace {

using dbquery::kTopic;
using dbquery::kTopicid;

} // namespace

// Finds notes whose notebook id has no record, groups them by that id and creates a notebook for
// each group. Returns the ids of the notebooks made, in the order their notes were met; without a
// context the list is empty.
QStringList QlModelTool::recoverLostTopics()
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    store::FetchRequest topics(kTopic);
    topics.setPropertiesToFetch({kTopicid, QStringLiteral("historydate")});
    const QStringList known = dbquery::column(fetchRows(topics), kTopicid);
    store::FetchRequest orphans = dbquery::request(kBookNote, QStringLiteral("not topicid in %@"),
                                                   {dbquery::listValue(known)});
    orphans.setPropertiesToFetch({kTopicid, QStringLiteral("noteid"), QStringLiteral("bookmd5")});
    // Notebook id -> its notes' documents, in the order first met (deterministic).
    QStringList lostIds;
    // The hash has no fixed order, so lostIds carries the order and the hash only the documents.
    QHash<QString, QStringList> books;
    for (const QVariantMap &row : fetchRows(orphans)) {
        const QString id = row.value(kTopicid).toString();
        // A note put in the trash on its own carries "DELETED_" + its notebook's id, which has
        // no record unless the whole notebook was trashed. A record made for it would show in
        // the trash as a trashed notebook, and restoring that would replace the live notebook.
        if (id.isEmpty() || id.startsWith(QLatin1String("DELETED_")))
            continue;
        if (!books.contains(id)) {
            lostIds << id;
            books.insert(id, {});
        }
        const QString md5 = row.value(QStringLiteral("bookmd5")).toString();
        // Each document is listed once per notebook, however many notes cite it.
        if (!md5.isEmpty() && !books[id].contains(md5))
            books[id] << md5;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList made;
    for (const QString &id : lostIds) {
        auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(kTopic));
        if (!topic)
            continue;
        // The first document becomes the notebook's main one and the rest go into the book list:
        // for documents a, b, c, localbookmd5 is a and the list holds b and c. With a single
        // document no list is set.
        const QStringList docs = books.value(id);
        topic->setTopicid(id);
        topic->setDate(now);
        // Stays null when the notes name no document or the first one has no record; the notebook
        // is still made, without a cover, and the title is then asked for with null.
        QlBook *book = nullptr;
        if (!docs.isEmpty()) {
            topic->setLocalbookmd5(docs.first());
            book = getBookFromMd5(docs.first());
            if (book) {
                const QImage cover = book->thumbnail();
                if (!cover.isNull())
                    topic->setThumbnails({cover});
            }
        }
        topic->setTitle(getDefaultTopicTitle(book));
        topic->setLastvisit(now);
        if (docs.size() > 1)
            topic->setBooklist(arrayToMindlinks(docs.mid(1)));
        // A rebuilt notebook is marked dirty like an edited one, before the single save that
        // covers all of them.
        setTopicDirty(id);
        made << id;
    }
    savedb();
    return made;
}

// History copies carry an id that starts with "BACKUP$" and the original's id, so for notebook T1
// the search is for "BACKUP$T1". Newest first with a limit of one row gives the latest date; an
// invalid date means there is no copy.
QDateTime QlModelTool::getRecentArchiveDateInHistory(const QString &topicid)
{
    if (topicid.isNull() || !managedObjectContext())
        return {};
    store::FetchRequest request = dbquery::request(
        kTopic, QStringLiteral("topicid beginswith %@ and historydate != nil"),
        {QStringLiteral("BACKUP$%1").arg(topicid)});
    request.setPropertiesToFetch({kTopicid, QStringLiteral("historydate")});
    request.setSortDescriptors({{QStringLiteral("historydate"), false}});
    request.setFetchLimit(1);
    const QList<QVariantMap> rows = fetchRows(request);
    return rows.isEmpty() ? QDateTime()
                          : rows.first().value(QStringLiteral("historydate")).toDateTime();
}

// Same selection as getRecentArchiveDateInHistory, but returns the full records of all copies,
// newest first.
QList<QlTopic *> QlModelTool::getTopicsInHistory(const QString &topicid)
{
    QList<QlTopic *> result;
    if (topicid.isNull() || !managedObjectContext())
        return result;
    store::FetchRequest request = dbquery::request(
        kTopic, QStringLiteral("topicid beginswith %@ and historydate != nil"),
        {QStringLiteral("BACKUP$%1").arg(topicid)});
    request.setSortDescriptors({{QStringLiteral("historydate"), false}});
    for (store::Record *r : fetchRecords(request)) {
        if (auto *t = dynamic_cast<QlTopic *>(r))
            result << t;
    }
    return result;
}

// Follows the cards back to their origin in two queries: the evernoteid values of the deck's cards
// name the source notes, and the topicid values of those notes name the notebooks.
QList<QVariantMap> QlModelTool::getAssociatedTopicsOfCardDeck(const QString &topicid)
{
    if (topicid.isNull() || !managedObjectContext())
        return {};
    store::FetchRequest cards =
        dbquery::request(kBookNote, QStringLiteral("topicid = %@"), {topicid});
    cards.setPropertiesToFetch({QStringLiteral("evernoteid")});
    const QStringList sources = dbquery::column(fetchRows(cards), QStringLiteral("evernoteid"));
    if (sources.isEmpty())
        return {};
    store::FetchRequest notes = dbquery::request(kBookNote, QStringLiteral("noteid in %@"),
                                                 {dbquery::listValue(sources)});
    notes.setPropertiesToFetch({kTopicid});
    // Grouping gives one row per notebook, however many of its notes became cards.
    notes.setPropertiesToGroupBy({kTopicid});
    return getTopicsFromIds(dbquery::column(fetchRows(notes), kTopicid));
}

// Returns the live notebooks that name the document and have no notes from another one. No value
// means that nothing could be asked or that no notebook names the document; an empty list means
// that some do, but each also has notes from elsewhere.
std::optional<QList<QlTopic *>> QlModelTool::getAssociatedTopicsOfBook(const QString &md5)
{
    if (md5.isNull() || !managedObjectContext())
        return std::nullopt;
    // Both identity forms for a full identity, else a prefix; every identity a bound value.
    const bool full = md5.size() == 64;
    const QString format =
        full ? QStringLiteral("(localbookmd5 = %@ or localbookmd5 = %@ or booklist contains[cd] "
                              "%@) and historydate = nil")
             : QStringLiteral("(localbookmd5 beginswith %@ or booklist contains[cd] %@) and "
                              "historydate = nil");
    // The number of arguments must match the placeholders of the format chosen above: three for a
    // full identity, two for a prefix.
    const QVariantList args = full ? QVariantList{md5, QlDocIdentity::shortIdentity(md5), md5} : QVariantList{md5, md5};
    const QList<store::Record *> found = fetchRecords(dbquery::request(kTopic, format, args));
    if (found.isEmpty())
        return std::nullopt;
    QList<QlTopic *> result;
    for (store::Record *r : found) {
        auto *topic = dynamic_cast<QlTopic *>(r);
        if (!topic || topic->isDeleted())
            continue;
        // A single note from another document rules the notebook out, so one row is enough. A
        // notebook without notes passes.
        store::FetchRequest elsewhere = dbquery::request(
            kBookNote, QStringLiteral("topicid = %@ and bookmd5 != %@ and bookmd5 != %@"),
            {topic->topicid(), md5, QlDocIdentity::shortIdentity(md5)});
        elsewhere.setPropertiesToFetch({QStringLiteral("noteid")});
        elsewhere.setFetchLimit(1);
        if (fetchRows(elsewhere).isEmpty())
            result << topic;
    }
    return result;
}

// The counterpart of getAssociatedTopicsOfBook: the documents of a notebook that no note in
// another notebook cites. No value means there is no context; an unknown notebook gives an empty
// list.
std::optional<QList<QlBook *>> QlModelTool::getAssociatedBooksOfTopic(const QString &topicid)
{
    if (!managedObjectContext())
        return std::nullopt;
    QList<QlBook *> result;
    QlTopic *topic = getTopicFromId(topicid);
    if (!topic)
        return result;
    QStringList identities;
    // Goes through the book record to its md5real, so a document listed under two forms of its
    // identity is counted once. Identities without a record are dropped.
    auto addDoc = [&](const QString &md5) {
        if (md5.isEmpty())
            return;
        if (QlBook *book = getBookFromMd5(md5)) {
            const QString real = book->md5real();
            if (!identities.contains(real))
                identities << real;
        }
    };
    // The main document goes first, which puts it first in the result if it qualifies.
    addDoc(topic->localbookmd5());
    for (const QString &md5 : topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts))
        addDoc(md5);
    for (const QString &md5 : identities) {
        // Notes may cite a document by its full or its short identity, so both are checked. One
        // note elsewhere is enough to leave the document out.
        store::FetchRequest others = dbquery::request(
            kBookNote, QStringLiteral("topicid != %@ and (bookmd5 = %@ or bookmd5 = %@)"),
            {topicid, md5, QlDocIdentity::shortIdentity(md5)});
        others.setPropertiesToFetch({QStringLiteral("noteid")});
        others.setFetchLimit(1);
        if (fetchRows(others).isEmpty()) {
            if (QlBook *book = getBookFromMd5(md5))
                result << book;
        }
    }
    return result;
}
