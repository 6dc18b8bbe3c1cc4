// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook lists and searches: notebooks of a document, the user's own notebook of a
// document, live, trashed and archived notebooks, notebooks whose documents are gone, tag
// trees, and the notebook search of the library. Notebook states: live when `historydate` is
// nil; trashed or a history copy when it is set and `topicid` begins with "DELETED_" or
// "BACKUP$"; a flashcard deck when the options text (`forumowner`) holds the deck marker.
#include "QlModelTool.h"

#include "AttributeSlot.h"
#include "DbQuery_p.h"
#include "TopicSearch.h"

#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

// Answers questions about notebooks by building a predicate request and running it in one of two
// ways: as records through fetchRecords and asTopics, or as plain columns through topicRows and
// topicRowValues. Those two read the saved rows when no unsaved change could matter and go through
// the records otherwise, so callers see pending notebooks either way. Searches join three sources
// in one request: title words, tag names and the notebook's state. The finders of a document's own
// notebook and of the bookmark notebook create it when there is none. The signed-in account is
// shared by the whole process behind a mutex and decides which notebooks count as the user's own.
Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

using dbquery::kTopic;
using dbquery::kTopicid;
// A fixed id, so that getBookmarkTopic finds the one notebook again and getBookmarkedPagesOfBook
// can query its notes without fetching the notebook first.
const QString kBookmarksId = QStringLiteral("B8A3326A-A857-4C43-9C5D-FF49131DAE4A");

// Keeps the order of the records, so a sorted request stays sorted. A record that is no QlTopic is
// dropped, so the result can be shorter than the input.
QList<QlTopic *> asTopics(const QList<store::Record *> &records)
{
    QList<QlTopic *> topics;
    topics.reserve(records.size());
    for (store::Record *record : records) {
        if (auto *topic = dynamic_cast<QlTopic *>(record))
            topics << topic;
    }
    return topics;
}

QStringList withObjectId(const QStringList &properties)
{
    return QStringList{dbquery::kObjectID} + properties;
}

// The lock and the map are function-local statics: they are built on first use, which C++ makes
// thread-safe, and so do not depend on the order in which other globals are set up.
QMutex &accountLock()
{
    static QMutex lock;
    return lock;
}

// Hands out a reference to the shared map. Use it only while holding accountLock(), and do not
// keep the reference after the lock is released.
QVariantMap &accountSlot()
{
    static QVariantMap account;
    return account;
}

} // namespace

void QlModelTool::setSyncAccountInfo(const QVariantMap &userInfo)
{
    QMutexLocker locker(&accountLock());
    accountSlot() = userInfo;
}

// Returns a copy that is made while the lock is still held, so the caller can read it without
// locking even if the account changes meanwhile.
QVariantMap QlModelTool::syncAccountInfo()
{
    QMutexLocker locker(&accountLock());
    return accountSlot();
}

// Builds the condition that ties a record to a document identity. One of 64 characters must equal
// the stored value in its long or its short form; one of any other length matches each stored
// value that begins with it, so a short identity also finds longer ones with that start.
QString QlModelTool::md5FormatStringMd5(const QString &attribute, const QString &md5)
{
    // The identity becomes a quoted literal of the predicate text: escape what could end the
    // literal or start a placeholder, so no stored identity can change the condition.
    auto literal = [](QString text) {
        // Backslashes go first. Taken after the quotes, the backslash just put before a quote
        // would itself be doubled: a"b would become a\\"b, where the quote ends the literal again.
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        // Callers pass the finished text on as a format with %@ placeholders, so a percent sign of
        // the identity has to be doubled to stay plain text.
        text.replace(QLatin1Char('%'), QStringLiteral("%%"));
        return QLatin1Char('"') + text + QLatin1Char('"');
    };
    // All values go into one arg() call, which fills the markers in a single pass. With chained
    // calls a "%2" inside an inserted value would be taken for a marker.
    if (md5.size() == 64)
        return QStringLiteral("(%1 = %2 or %1 = %3)")
            .arg(attribute, literal(md5), literal(QlDocIdentity::shortIdentity(md5)));
    return QStringLiteral("%1 beginswith %2").arg(attribute, literal(md5));
}

QList<QlTopic *> QlModelTool::getTopicsOfBook(const QString &md5)
{
    if (md5.isNull())
        return {};
    return asTopics(fetchRecords(
        dbquery::request(kTopic, md5FormatStringMd5(QStringLiteral("localbookmd5"), md5) +
                                     QStringLiteral(" and historydate = nil"))));
}

// Works in two ways. When at least one of author, ischina and evernoteid is given, the notebooks
// must match those values; when none is, the stored account decides. Links are left out in both.
QList<QlTopic *> QlModelTool::getTopicsOfBookAuthorIschinaEvernoteid(const QString &md5,
                                                                     const QVariant &author,
                                                                     const QVariant &ischina,
                                                                     const QVariant &evernoteid)
{
    if (md5.isNull())
        return {};
    const QString base = md5FormatStringMd5(QStringLiteral("localbookmd5"), md5);
    const auto given = [](const QVariant &v) { return v.isValid() && !v.isNull(); };
    // One given value is enough to take this branch, and the others are then bound as they are, so
    // a caller that gives one should mean all three.
    if (given(author) || given(ischina) || given(evernoteid)) {
        if (ischina.toBool()) {
            return asTopics(fetchRecords(dbquery::request(
                kTopic,
                base + QStringLiteral(" and historydate = nil and author = %@ and ischina = %@ and "
                                      "islink = nil and evernoteid = %@"),
                {author, ischina, evernoteid})));
        }
        // A notebook may have no ischina value at all, which counts as NO here; a plain comparison
        // with NO would miss those records.
        return asTopics(fetchRecords(dbquery::request(
            kTopic,
            base + QStringLiteral(" and historydate = nil and author = %@ and (ischina = nil or "
                                  "ischina = NO ) and islink = nil and evernoteid = %@"),
            {author, evernoteid})));
    }
    // Accepts notebooks without an author that are not marked ischina, and those whose author and
    // ischina equal the account's. The account is read once, so both bound values belong to the
    // same account.
    const QVariantMap account = syncAccountInfo();
    return asTopics(fetchRecords(dbquery::request(
        kTopic,
        base +
            QStringLiteral(" and historydate = nil and ((author = nil and (ischina = nil or "
                           "ischina = NO )) or (author = %@ and ischina = %@)) and islink = nil"),
        {account.value(QStringLiteral("username")), account.value(QStringLiteral("ischina"))})));
}

// Finds notebooks that list the document in `booklist`, as opposed to getTopicsOfBook, which goes
// by the notebook's own document. It is a substring test on the text of the list, so the identity
// must be given in the form stored there.
QList<QlTopic *> QlModelTool::getRefTopicsOfBook(const QString &md5)
{
    if (md5.isNull())
        return {};
    return asTopics(fetchRecords(dbquery::request(
        kTopic, QStringLiteral("booklist contains[cd] %@ and historydate = nil"), {md5})));
}

QStringList QlModelTool::liveTopicIds()
{
    store::FetchRequest request = dbquery::request(kTopic, QStringLiteral("historydate = nil"));
    request.setPropertiesToFetch({kTopicid});
    return dbquery::column(fetchRows(request), kTopicid);
}

// Goes by the notes and not by `booklist`: a notebook counts when it is live and holds a note of
// one of the documents. Each identity is widened to its forms first, since notes may carry either.
QStringList QlModelTool::getRefTopicsOfBookList(const QStringList &md5s)
{
    QStringList forms;
    for (const QString &md5 : md5s)
        forms << QlDocIdentity::identityForms(md5);
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookNote"), QStringLiteral("bookmd5 in %@ and topicid in %@"),
        {dbquery::listValue(forms), dbquery::listValue(liveTopicIds())});
    request.setPropertiesToFetch({kTopicid});
    // Grouping gives one row for each notebook; without it a notebook would come back once for
    // every matching note.
    request.setPropertiesToGroupBy({kTopicid});
    return dbquery::column(fetchRows(request), kTopicid);
}

// Compares the identity exactly as given, without the other forms getRefTopicsOfBookList tries.
// Live state and deck marker belong to the notebook and not to the note, so they are looked up for
// each notebook found.
QStringList QlModelTool::getNonEmptyTopicsOfBook(const QString &md5)
{
    if (md5.isEmpty())
        return {};
    store::FetchRequest request =
        dbquery::request(QStringLiteral("BookNote"), QStringLiteral("bookmd5 = %@"), {md5});
    request.setPropertiesToFetch({kTopicid});
    request.setPropertiesToGroupBy({kTopicid});
    QStringList ids;
    for (const QString &id : dbquery::column(fetchRows(request), kTopicid)) {
        const QVariantMap info = getTopicInfoFromIdPropertiesToFetch(
            id, {QStringLiteral("historydate"), QStringLiteral("forumowner")});
        const QVariant history = info.value(QStringLiteral("historydate"));
        if (history.isValid() && !history.isNull())
            continue;
        if (info.value(QStringLiteral("forumowner")).toString().contains(QlTopic::deckOptionKey()))
            continue;
        ids << id;
    }
    return ids;
}

QString QlModelTool::getDefaultTopicTitle(QlBook *book)
{
    // The prefix comes from the translations; without one the title stands alone.
    QString prefix = QCoreApplication::translate("Localizable", "DefaultTopicPrefix");
    // translate() gives back its source text when there is no translation, so a result equal to
    // the key means none was found and the key must not show up in a title.
    if (prefix == QLatin1String("DefaultTopicPrefix"))
        prefix.clear();
    return prefix + (book ? getBookTitle(book) : QString());
}

namespace {

// What makes a notebook a document's own one, besides its document: live, not a link, not
// a flash-card deck.
const QString kOwnTopicCondition = QStringLiteral(
    "historydate = nil and (islink = nil or islink = NO) and not (forumowner contains %@)");

} // namespace

// Finds the document's own notebook or makes one, and returns its id. The query only narrows the
// choice, as its prefix rule can admit other identities; ownTopicAmong then makes the exact
// comparison and checks the owner.
QString QlModelTool::getMyTopicOfBook(QlBook *book)
{
    store::Context *context = managedObjectContext();
    if (!context || !book)
        return {};
    const QString md5 = book->md5real();
    // The identity is already part of the condition text as a literal, so the deck marker is the
    // one value left to bind. Another placeholder put before it would need its argument put first
    // as well.
    const QList<QlTopic *> candidates = asTopics(fetchRecords(dbquery::request(
        kTopic,
        md5FormatStringMd5(QStringLiteral("localbookmd5"), md5) + QStringLiteral(" and ")
            + kOwnTopicCondition,
        {QlTopic::deckOptionKey()})));
    if (QlTopic *own = ownTopicAmong(book, candidates))
        return own->topicid();
    // An identity shorter than 32 characters matches no candidate under the prefix rule; such
    // a document still gets a notebook of its own below rather than a stray extra copy.
    QlTopic *topic = newTopicOfBook(md5, book->thumbnail(), getDefaultTopicTitle(book));
    if (!topic)
        return {};
    setTopicDirty(topic->topicid());
    return topic->topicid();
}

// The same condition without a document. A caller with many documents can fetch these candidates
// once and hand them to ownTopicAmong for each document, instead of running one query per
// document.
store::FetchRequest QlModelTool::ownTopicsRequest()
{
    return dbquery::request(kTopic, kOwnTopicCondition, {QlTopic::deckOptionKey()});
}

// Returns the first candidate that fits, so their order decides between several. It is more than a
// lookup: a missing cover or title of the chosen notebook is filled in from the document.
QlTopic *QlModelTool::ownTopicAmong(QlBook *book, const QList<QlTopic *> &candidates)
{
    if (!book || candidates.isEmpty())
        return nullptr;
    const QVariantMap account = syncAccountInfo();
    const QString username = account.value(QStringLiteral("username")).toString();
    const bool accountChina = account.value(QStringLiteral("ischina")).toBool();
    const QString md5 = book->md5real();
    // With a syncmode other than 2, or without an author, the notebook counts as the user's
    // whoever is signed in. Otherwise author and ischina must equal the account's: with author
    // "u1" and account "u2" it is passed over.
    auto owned = [&](QlTopic *t) {
        const QString author = t->valueForKey(QStringLiteral("author")).toString();
        if (t->syncmode().toInt() != 2 || author.isNull())
            return true;
        return author == username &&
               t->valueForKey(QStringLiteral("ischina")).toBool() == accountChina &&
               !t->valueForKey(QStringLiteral("islink")).toBool();
    };
    for (QlTopic *t : candidates) {
        if (!t || !QlDocIdentity::isEqualToMd5(t->localbookmd5(), md5) || !owned(t))
            continue;
        // Just an empty value is filled, so a cover or title that is already set stays. A null
        // cover is not stored, which leaves the notebook open for a later call with a cover.
        if (t->thumbnails().isEmpty()) {
            const QImage cover = book->thumbnail();
            if (!cover.isNull())
                t->setThumbnails({QVariant(cover)});
        }
        if (t->title().isEmpty())
            t->setTitle(getDefaultTopicTitle(book));
        return t;
    }
    return nullptr;
}

QlTopic *QlModelTool::newTopicOfBook(const QString &md5, const QImage &cover, const QString &title)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return nullptr;
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(kTopic));
    if (!topic)
        return nullptr;
    // A scan makes thousands: the attributes are written by index, as the setters write them.
    thread_local AttributeSlot topicid(QStringLiteral("topicid"));
    thread_local AttributeSlot date(QStringLiteral("date"));
    thread_local AttributeSlot localbookmd5(QStringLiteral("localbookmd5"));
    thread_local AttributeSlot titleSlot(QStringLiteral("title"));
    thread_local AttributeSlot lastvisit(QStringLiteral("lastvisit"));
    // One time value serves both date and lastvisit, so a new notebook has exactly equal ones, and
    // it is taken in UTC so that it does not depend on the local zone.
    const QVariant now(QDateTime::currentDateTimeUtc());
    topicid.setText(topic, QlAppServices::instance().GetUUID());
    date.set(topic, now);
    localbookmd5.setText(topic, md5);
    if (!cover.isNull())
        topic->setThumbnails({QVariant(cover)});
    titleSlot.setText(topic, title);
    lastvisit.set(topic, now);
    return topic;
}

// Looks by the fixed id first, so repeated calls do not make a second notebook. The new one is
// saved before it is returned.
QlTopic *QlModelTool::getBookmarkTopic()
{
    store::Context *context = managedObjectContext();
    if (!context)
        return nullptr;
    if (QlTopic *existing = getTopicFromId(kBookmarksId))
        return existing;
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(kTopic));
    if (!topic)
        return nullptr;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    topic->setTopicid(kBookmarksId);
    topic->setDate(now);
    topic->setLocalbookmd5(QStringLiteral(""));
    topic->setTitle(QStringLiteral("BOOKMARKS"));
    topic->setLastvisit(now);
    // A set historydate keeps this notebook out of every list that asks for live ones. As its id
    // has neither the trash nor the archive prefix, it does not appear in those lists either.
    topic->setHistorydate(now);
    setTopicDirty(kBookmarksId);
    savedb();
    return topic;
}

// Each bookmark is a note in the bookmark notebook, with its page in startpage. The result has one
// entry per note, so a page with two such notes appears twice, and no order is asked for.
QVariantList QlModelTool::getBookmarkedPagesOfBook(const QString &md5)
{
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookNote"),
        QStringLiteral("topicid = %@ and startpage != nil and bookmd5 = %@"), {kBookmarksId, md5});
    request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("startpage")});
    QVariantList pages;
    for (const QVariantMap &row : fetchRows(request))
        pages << row.value(QStringLiteral("startpage"));
    return pages;
}

// Sorting and a limit of one let the store pick the notebook, so the full list is not loaded.
// Without a live notebook the result is a null string.
QString QlModelTool::getTopicIdLastVisited()
{
    store::FetchRequest request = dbquery::request(kTopic, QStringLiteral("historydate = nil"));
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    request.setFetchLimit(1);
    const QList<QlTopic *> topics = asTopics(fetchRecords(request));
    return topics.isEmpty() ? QString() : topics.first()->topicid();
}

// Row results read the saved store; these lists also show unsaved notebooks, so they fetch
// records (which see pending changes) and read the asked attributes from them.
QList<QVariantMap> QlModelTool::topicRows(const store::FetchRequest &request,
                                          const QStringList &properties)
{
    // With nothing pending the saved store is what the records would show: read rows.
    store::Context *context = managedObjectContext();
    if (context && !context->hasChanges()) {
        // The request is copied because the caller's is const and the records path below still
        // needs it without the column list.
        store::FetchRequest rowRequest = request;
        rowRequest.setPropertiesToFetch(properties);
        // Each row's map is made as the statement reaches it, its values taken in key order so
        // that every one is appended at the map's end (a later repeat of a key still wins).
        std::vector<int> order(size_t(properties.size()));
        // Holds positions in properties, sorted by name. For topicid, date, title it becomes 1, 2,
        // 0, that is date, title, topicid, while cursor.value(i) still reads the column as it was
        // asked for.
        std::iota(order.begin(), order.end(), 0);
        // The sort must be stable: equal names then keep the order they were asked in, and the
        // later one is inserted last and stays.
        std::stable_sort(order.begin(), order.end(),
                         [&properties](int a, int b) { return properties.at(a) < properties.at(b); });
        QList<QVariantMap> out;
        const Result<void> read = context->readRows(rowRequest, [&](const store::RowCursor &cursor) {
            QVariantMap row;
            for (const int i : order) {
                const QVariant v = cursor.value(i);
                // Null values are left out here and in the records path below, so for callers a
                // missing key means that the attribute is not set.
                if (v.isValid() && !v.isNull())
                    row.insert(row.cend(), properties.at(i), v);
            }
            out << std::move(row);
        });
        // A failed read drops the rows gathered so far and goes on to the records, so a half-read
        // list is never returned.
        if (read)
            return out;
    }
    QList<QVariantMap> rows;
    for (QlTopic *topic : asTopics(fetchRecords(request))) {
        QVariantMap row;
        for (const QString &key : properties) {
            // The object id is not an attribute and cannot be read by key, so it is taken from the
            // record itself.
            const QVariant value = key == dbquery::kObjectID
                                       ? QVariant::fromValue(topic->objectId())
                                       : topic->valueForKey(key);
            if (value.isValid() && !value.isNull())
                row.insert(key, value);
        }
        rows << row;
    }
    return rows;
}

// The positional counterpart of topicRows: a row holds its values in the order of properties, so
// value i belongs to properties.at(i). On the records path a null keeps its place, since dropping
// it would shift the values after it.
QList<QVariantList> QlModelTool::topicRowValues(const store::FetchRequest &request,
                                                const QStringList &properties)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    // With nothing unsaved the store's rows are the records' values: only the columns asked
    // are read, and no record is made.
    if (!context->hasPendingChangesOf(kTopic)) {
        store::FetchRequest rows = request;
        rows.setPropertiesToFetch(properties);
        return fetchRowValues(rows);
    }
    QList<QVariantList> rows;
    for (QlTopic *topic : asTopics(fetchRecords(request))) {
        QVariantList row;
        row.reserve(properties.size());
        for (const QString &key : properties)
            row << (key == dbquery::kObjectID ? QVariant::fromValue(topic->objectId()) : topic->valueForKey(key));
        rows << std::move(row);
    }
    return rows;
}

// Has no condition on historydate, so trashed and archived notebooks are found too. No order is
// set, so match rows to ids by topicid and not by position.
QList<QVariantMap> QlModelTool::getTopicsFromIds(const QStringList &ids)
{
    return topicRows(
        dbquery::request(kTopic, QStringLiteral("topicid in %@"), {dbquery::listValue(ids)}),
        {dbquery::kObjectID, kTopicid, QStringLiteral("forumowner"), QStringLiteral("lastvisit")});
}

QList<QVariantMap> QlModelTool::getTopicsInfo(const QStringList &properties)
{
    store::FetchRequest request = dbquery::request(kTopic, QStringLiteral("historydate = nil"));
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    return topicRows(request, properties);
}

// Like getTopicsInfo but for given ids in any state. The rows follow lastvisit and not the order
// of the ids, and an id without a record has no row.
QList<QVariantMap> QlModelTool::getTopicsInfoInIdList(const QStringList &properties,
                                                      const QStringList &ids)
{
    store::FetchRequest request =
        dbquery::request(kTopic, QStringLiteral("topicid in %@"), {dbquery::listValue(ids)});
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    return topicRows(request, properties);
}

namespace {

const QStringList kTopicListRow{QStringLiteral("lastvisit"), QStringLiteral("localbookmd5"),
                                QStringLiteral("topicid"), QStringLiteral("booklist"),
                                QStringLiteral("title")};
// The trash and archive lists take forumowner and historydate in place of booklist, so a reader
// can tell decks from other notebooks and see when each left the live lists.
const QStringList kTopicStateRow{QStringLiteral("lastvisit"), QStringLiteral("localbookmd5"),
                                 QStringLiteral("topicid"),   QStringLiteral("forumowner"),
                                 QStringLiteral("title"),     QStringLiteral("historydate")};

// Takes a complete condition and binds no values, so the format must not hold a placeholder.
store::FetchRequest byLastVisit(const QString &format)
{
    store::FetchRequest request = dbquery::request(kTopic, format);
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    return request;
}

const QString kLive = QStringLiteral("historydate = nil");
// The live, trashed and archived conditions exclude each other: live needs historydate unset, the
// others need it set, and an id cannot begin with both prefixes.
const QString kTrashed = QStringLiteral("historydate != nil and topicid beginswith \"DELETED_\"");
const QString kArchived = QStringLiteral("historydate != nil and topicid beginswith \"BACKUP$\"");

} // namespace

// This and the two record lists below have an AsRows partner that runs the same request but reads
// chosen columns. Change a condition in its constant, so that both partners keep naming the same
// notebooks.
QList<QlTopic *> QlModelTool::getTopics()
{
    return asTopics(fetchRecords(byLastVisit(kLive)));
}

QList<QVariantMap> QlModelTool::getTopicsAsRows()
{
    return topicRows(byLastVisit(kLive), withObjectId(kTopicListRow));
}

QList<QlTopic *> QlModelTool::getTopicsInTrash()
{
    return asTopics(fetchRecords(byLastVisit(kTrashed)));
}

QList<QVariantMap> QlModelTool::getTopicsInTrashAsRows()
{
    return topicRows(byLastVisit(kTrashed), withObjectId(kTopicStateRow));
}

QList<QlTopic *> QlModelTool::getTopicsInArchives()
{
    return asTopics(fetchRecords(byLastVisit(kArchived)));
}

QList<QVariantMap> QlModelTool::getTopicsInArchivesAsRows()
{
    return topicRows(byLastVisit(kArchived), withObjectId(kTopicStateRow));
}

// Returns every identity under which a document may be named. A document with both md5 and md5long
// adds two entries, so the size of the list is not the number of documents.
QStringList QlModelTool::allBookIdentities()
{
    store::FetchRequest books(QStringLiteral("Book"));
    QStringList ids;
    store::Context *context = managedObjectContext();
    // Saved rows will do as long as no document has unsaved changes. Otherwise the records are
    // read, or a document just added would be missing and its notebooks would look lost to
    // getLostDocTopics.
    if (context && !context->hasPendingChangesOf(books.entity())) {
        books.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
        for (const QVariantList &row : fetchRowValues(books)) {
            for (const QVariant &value : row) {
                QString id = value.toString();
                if (!id.isEmpty())
                    ids << std::move(id);
            }
        }
        return ids;
    }
    for (store::Record *record : fetchRecords(books)) {
        const QString md5 = record->primitiveValue(QStringLiteral("md5")).toString();
        const QString md5long = record->primitiveValue(QStringLiteral("md5long")).toString();
        if (!md5.isEmpty())
            ids << md5;
        if (!md5long.isEmpty())
            ids << md5long;
    }
    return ids;
}

// Finds live notebooks with notes on documents the store no longer knows. There is a row for each
// pair of notebook and missing document: 3 notes on X and 2 on Y in one notebook give two rows,
// with counts 3 and 2.
QList<QVariantMap> QlModelTool::getLostDocTopics()
{
    const QStringList live = dbquery::column(getTopicsAsRows(), kTopicid);
    // Notes without a startpage are left out, as they point to no page of a document and so miss
    // none.
    store::FetchRequest request =
        dbquery::request(QStringLiteral("BookNote"),
                         QStringLiteral("topicid in %@ and not bookmd5 in %@ and startpage != nil"),
                         {dbquery::listValue(live), dbquery::listValue(allBookIdentities())});
    request.setPropertiesToFetch({kTopicid, QStringLiteral("bookmd5")});
    request.setPropertiesToGroupBy({kTopicid, QStringLiteral("bookmd5")});
    request.addCount(QStringLiteral("noteid"), QStringLiteral("count"));
    QList<QVariantMap> kept;
    for (const QVariantMap &row : fetchRows(request)) {
        // Decks are dropped here, after the query, because the query runs over notes and the deck
        // marker is kept with the notebook.
        QlTopic *topic = getTopicFromId(row.value(kTopicid).toString());
        if (topic && topic->isFlashcardDeck())
            continue;
        // The check for visible notes serves the log line alone; it does not decide whether the
        // row is kept.
        qCInfo(lcDb).noquote() << QStringLiteral("Lost topic: %1 %2 %3")
                                      .arg(topic ? topic->title() : QString())
                                      .arg(hasNotesNotHidden(row.value(kTopicid).toString()))
                                      .arg(row.value(QStringLiteral("count")).toLongLong());
        kept << row;
    }
    return kept;
}

// Returns the ids of the given tags and of all tags below them, each once and a parent before what
// is found through it. If A links to B and C, and B links back to A, the result holds A, B and C,
// and the link back adds nothing.
QStringList QlModelTool::getAllSubtags(const QList<QVariantMap> &tagRows)
{
    QStringList result;
    QSet<QString> seen;
    seen.reserve(1543);
    // Tag links are meant to form a tree; a tag reached again (a cycle, or two parents) is not
    // expanded a second time, so the walk always ends.
    std::function<void(const QList<QVariantMap> &)> walk = [&](const QList<QVariantMap> &rows) {
        for (const QVariantMap &row : rows) {
            const QString id = row.value(QStringLiteral("tagid")).toString();
            if (seen.contains(id))
                continue;
            // The id is marked before its links are followed. Marked afterwards, a tag that leads
            // back to itself would be expanded again and again.
            seen.insert(id);
            result << id;
            const QStringList links = row.value(QStringLiteral("taglinks"))
                                          .toString()
                                          .split(QLatin1Char('|'), Qt::SkipEmptyParts);
            if (links.isEmpty())
                continue;
            // One query fetches all direct sub-tags of this tag. Both columns are needed, because
            // the rows go straight back into the walk, which reads tagid and taglinks.
            store::FetchRequest request =
                dbquery::request(QStringLiteral("BookTag"), QStringLiteral("tagid in %@"),
                                 {dbquery::listValue(links)});
            request.setPropertiesToFetch({QStringLiteral("tagid"), QStringLiteral("taglinks")});
            walk(fetchRows(request));
        }
    };
    walk(tagRows);
    return result;
}

QList<QVariantMap> QlModelTool::tagRowsNamed(const QString &text)
{
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookTag"), QStringLiteral("tagname contains[cd] %@"), {text});
    request.setPropertiesToFetch({QStringLiteral("tagid"), QStringLiteral("taglinks")});
    return fetchRows(request);
}

// Finds documents by the name of a tag, counting sub-tags: a document filed under a sub-tag of a
// matching tag is found although the sub-tag's own name does not match. The result comes from a
// set and has no fixed order.
QStringList QlModelTool::searchBookmd5sByTagNameIntersectWithBooks(const QString &text,
                                                                   const QStringList *books)
{
    QSet<QString> found;
    for (const QString &tagid : getAllSubtags(tagRowsNamed(text))) {
        store::FetchRequest request = dbquery::request(
            QStringLiteral("BookConfig"), QStringLiteral("taglist contains[cd] %@"), {tagid});
        request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
        for (const QVariantMap &row : fetchRows(request)) {
            found.insert(row.value(QStringLiteral("md5")).toString());
            const QString md5long = row.value(QStringLiteral("md5long")).toString();
            if (!md5long.isEmpty())
                found.insert(md5long);
        }
    }
    // A null pointer means no limit, while an empty list is a limit that leaves nothing.
    if (books)
        found.intersect(QSet<QString>(books->begin(), books->end()));
    return QStringList(found.begin(), found.end());
}

// The same search for notebooks, which carry `taglist` themselves, so no second record type is
// involved as it is for documents.
QStringList QlModelTool::searchTopicidsByTagName(const QString &text)
{
    QSet<QString> found;
    for (const QString &tagid : getAllSubtags(tagRowsNamed(text))) {
        store::FetchRequest request =
            dbquery::request(kTopic, QStringLiteral("taglist contains[cd] %@"), {tagid});
        request.setPropertiesToFetch({kTopicid});
        for (const QString &id : dbquery::column(fetchRows(request), kTopicid))
            found.insert(id);
    }
    return QStringList(found.begin(), found.end());
}

// Documents and notebooks filed under a tag or one of its sub-tags (a tag's members carry its
// id in their "|"-joined `taglist`).
QStringList QlModelTool::tagMemberIds(const QString &tagid, bool notebooks, bool exerciseMode)
{
    // "Uncategorized" and "$$$Folders" name no tag record: their members are the items without
    // a tag of the category, or the documents of the current folder, as the general queries
    // answer them.
    if (tagid == QLatin1String("Uncategorized") || tagid == QLatin1String("$$$Folders")) {
        QStringList ids;
        if (notebooks) {
            for (const QVariantMap &row :
                 getAllTopicsByTagExerciseModeAsID(tagid, exerciseMode).value_or(QList<QVariantMap>()))
                ids << row.value(kTopicid).toString();
        } else {
            for (const QVariantMap &row : getAllBooksByTagAsID(tagid))
                ids << row.value(QStringLiteral("md5")).toString()
                    << row.value(QStringLiteral("md5long")).toString();
        }
        // Drops the empty strings left by rows without one of the identities; an empty entry would
        // otherwise go into the "in" lists built from this result.
        ids.removeAll(QString());
        ids.removeDuplicates();
        return ids;
    }
    store::FetchRequest tag =
        dbquery::request(QStringLiteral("BookTag"), QStringLiteral("tagid = %@"), {tagid});
    tag.setPropertiesToFetch({QStringLiteral("tagid"), QStringLiteral("taglinks")});
    QStringList ids;
    for (const QString &id : getAllSubtags(fetchRows(tag))) {
        if (notebooks) {
            store::FetchRequest request = dbquery::request(
                kTopic,
                exerciseMode ? QStringLiteral("taglist contains %@ and forumowner contains %@")
                             : QStringLiteral("taglist contains %@"),
                {id, QlTopic::deckOptionKey()});
            request.setPropertiesToFetch({kTopicid});
            ids << dbquery::column(fetchRows(request), kTopicid);
        } else {
            store::FetchRequest request = dbquery::request(
                QStringLiteral("BookConfig"), QStringLiteral("taglist contains %@"), {id});
            request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
            const QList<QVariantMap> rows = fetchRows(request);
            ids << dbquery::column(rows, QStringLiteral("md5"))
                << dbquery::column(rows, QStringLiteral("md5long"));
        }
    }
    // An item filed under several tags of the branch is found once for each of them, so repeats
    // are removed at the end.
    ids.removeDuplicates();
    return ids;
}

// Builds "((base) or (alternative)) and deck". The base holds the scope, the state and the title
// words; the alternative admits notebooks found through a tag name, whose title need not hold the
// words. The deck condition stands outside the brackets and so binds both.
store::FetchRequest QlModelTool::searchTopicsRequest(const QString &text, const QString &currentTag,
                                                     bool includingNoBook, bool includingForum,
                                                     bool includingHidden, bool exerciseMode,
                                                     bool anyDocument)
{
    const bool tagged = !currentTag.isEmpty();
    // anyDocument: the caller keeps only the notebooks of its documents itself.
    anyDocument = anyDocument && !tagged && !includingNoBook;
    if (text.isEmpty() && !tagged && !includingForum && !exerciseMode && (includingNoBook || anyDocument)) {
        // No words, so no name alternative: the kept predicate the lists of these notebooks share.
        store::FetchRequest request(kTopic);
        request.setPredicate(TopicSearch::wordless(includingHidden));
        request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
        return request;
    }
    QStringList docs;
    // Under anyDocument docs stays empty, and tag-name hits would be intersected with nothing.
    // searchTopicRowValues therefore asks for anyDocument only with an empty text.
    if (!includingNoBook && !anyDocument)
        docs = tagged ? tagMemberIds(currentTag, false, false) : allBookIdentities();
    QStringList tagTopics;
    if (includingNoBook && tagged)
        tagTopics = tagMemberIds(currentTag, true, exerciseMode);
    QStringList nameTopics;
    QStringList nameBooks;
    // Tag names are searched just when no tag is chosen, since a chosen tag already sets the
    // scope. The hits are notebooks when those without a library document are wanted, and
    // otherwise documents, cut down to docs.
    if (!tagged && !text.isEmpty()) {
        if (includingNoBook)
            nameTopics = searchTopicidsByTagName(text);
        else
            nameBooks = searchBookmd5sByTagNameIntersectWithBooks(text, &docs);
    }

    const QString liveOrShared = QStringLiteral("(forumid != nil or historydate = nil)");
    QString base;
    QVariantList args;
    if (includingNoBook) {
        base = tagged ? QStringLiteral("localbookmd5 != nil and topicid in %@")
                      : QStringLiteral("localbookmd5 != nil");
        // Values are bound by position, so each must be added in the same order as its placeholder
        // enters the text.
        if (tagged)
            args << dbquery::listValue(tagTopics);
    } else if (anyDocument) {
        base = QStringLiteral("localbookmd5 != nil");
    } else {
        base = QStringLiteral("(localbookmd5 in %@ or topicid in %@)");
        args << dbquery::listValue(docs) << dbquery::listValue(tagTopics);
    }
    // includingForum is tested first, so includingHidden makes no difference once it is set: a
    // notebook must then be live or have a forumid. The alternative below repeats the choice and
    // has to stay in step.
    if (includingForum)
        base += QStringLiteral(" and ") + liveOrShared;
    else if (!includingHidden)
        base += QStringLiteral(" and historydate = nil");
    // Title words are bound values, never spliced into the predicate text.
    for (const QString &token : searchTokens(text)) {
        base += QStringLiteral(" and title contains[cd] %@");
        args << token;
    }
    // Without tag-name hits both lists are empty and this part matches nothing. It stays in the
    // text all the same, so the placeholders and their arguments keep one layout.
    QString alternative = QStringLiteral("(localbookmd5 in %@ or topicid in %@)");
    QVariantList altArgs{dbquery::listValue(nameBooks), dbquery::listValue(nameTopics)};
    if (includingForum)
        alternative += QStringLiteral(" and ") + liveOrShared;
    else if (!includingHidden)
        alternative += QStringLiteral(" and historydate = nil");
    const QString deck = exerciseMode ? QStringLiteral("forumowner contains %@")
                                      : QStringLiteral("not (forumowner contains %@)");
    const QString format = QStringLiteral("((%1) or (%2)) and %3").arg(base, alternative, deck);
    // The order is base, alternative, deck marker, as in the format. Streaming altArgs appends its
    // two values one by one and not as a nested list. One title word with includingNoBook and no
    // tag gives 1 + 2 + 1 = 4 values.
    args << altArgs << QlTopic::deckOptionKey();
    store::FetchRequest request = dbquery::request(kTopic, format, args);
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    return request;
}

QList<QlTopic *>
QlModelTool::searchTopicsCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
    const QString &text, const QString &currentTag, bool includingNoBook, bool includingForum,
    bool includingHidden, bool exerciseMode)
{
    if (!managedObjectContext())
        return {};
    return asTopics(fetchRecords(searchTopicsRequest(
        text, currentTag, includingNoBook, includingForum, includingHidden, exerciseMode)));
}

// The same request as the record search above, answered as maps with chosen columns. Null
// attributes have no key in them, as topicRows leaves them out.
QList<QVariantMap>
QlModelTool::searchTopicsAsIDCurrentTagIncludingNoBookIncludingForumIncludingHiddenExerciseMode(
    const QString &text, const QString &currentTag, bool includingNoBook, bool includingForum,
    bool includingHidden, bool exerciseMode)
{
    if (!managedObjectContext())
        return {};
    return topicRows(searchTopicsRequest(text, currentTag, includingNoBook, includingForum,
                                         includingHidden, exerciseMode),
                     {dbquery::kObjectID, QStringLiteral("lastvisit"),
                      QStringLiteral("localbookmd5"), kTopicid, QStringLiteral("date"),
                      QStringLiteral("title"), QStringLiteral("forumid"),
                      QStringLiteral("booklist"), QStringLiteral("forumowner")});
}

// The positional form of the search. With libraryIdentities it can filter by document here, so the
// store need not compare each notebook with a long list of identities. The list should hold both
// forms of each identity, as allBookIdentities gives them, or notebooks stored under the other
// form drop out.
QList<QVariantList> QlModelTool::searchTopicRowValues(const QString &text, const QString &currentTag,
                                                      bool includingNoBook, bool includingForum,
                                                      bool includingHidden, bool exerciseMode,
                                                      const QStringList &properties,
                                                      const QStringList *libraryIdentities)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    // The shortcut reads saved rows and trusts the given list, so unsaved notebooks or documents
    // rule it out, as do a text, a tag and includingNoBook, which all need the full request.
    if (libraryIdentities && text.isEmpty() && currentTag.isEmpty() && !includingNoBook &&
        !context->hasPendingChangesOf(kTopic) && !context->hasPendingChangesOf(QStringLiteral("Book"))) {
        // Without a text there is no name alternative: the search is the notebooks of the
        // library's documents, in the same order.
        store::FetchRequest request =
            searchTopicsRequest(text, currentTag, includingNoBook, includingForum, includingHidden, exerciseMode, true);
        QStringList columns = properties;
        // The filter needs localbookmd5 even if the caller did not ask for it. For topicid and
        // title it is added as third column, document is 2, and the column is taken off again at
        // the end.
        qsizetype document = columns.indexOf(QStringLiteral("localbookmd5"));
        const bool added = document < 0;
        if (added) {
            document = columns.size();
            columns << QStringLiteral("localbookmd5");
        }
        request.setPropertiesToFetch(columns);
        const QSet<QString> listed(libraryIdentities->begin(), libraryIdentities->end());
        QList<QVariantList> rows = fetchRowValues(request);
        // Removing rows keeps the order of the rest, so the sorting by lastvisit holds.
        rows.removeIf([&](const QVariantList &row) { return !listed.contains(row.at(document).toString()); });
        if (added) {
            // The helper column was added last, so removing the last value gives back exactly the
            // columns asked for. This must come after the filter, which reads it.
            for (QVariantList &row : rows)
                row.removeLast();
        }
        return rows;
    }
    return topicRowValues(searchTopicsRequest(text, currentTag, includingNoBook, includingForum,
                                              includingHidden, exerciseMode),
                          properties);
}

// A substring test that ignores case and accents, so a search for "art" also finds a notebook with
// the hashtag "party". Trashed and archived notebooks are left out.
QList<QlTopic *> QlModelTool::searchTopicsByHashtag(const QString &hashtag)
{
    return asTopics(fetchRecords(dbquery::request(
        kTopic, QStringLiteral("hashtags contains[cd] %@ and historydate = nil"), {hashtag})));
}
