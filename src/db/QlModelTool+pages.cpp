// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes of one document page in a notebook. Runs for every visible page on the main thread
// during layout and drawing, so the store returns three small columns per note (object id,
// notebook id, note id) through the (bookmd5, startpage) index, and the records come from the
// note cache where possible. "startpage <= p and endpage >= p" alone would walk every note that
// starts before the page, so the query also bounds startpage from below by the longest span of
// any note of the document. That bound is found once per document and then follows the saves:
// the long notes by key, so the bound shrinks when they go, the short ones as their widest,
// which only grows until the document is read again (every page the bound adds is a walk of
// that page's notes, so it is kept as tight as the saves allow).
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "QlObjectCache.h"

#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>
#include <platform/store/Store.h>

#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <vector>

using store::CompareOp;
using store::Predicate;

namespace {

using dbquery::kTopicid;
using dbquery::kNoteid;
using dbquery::kEvernoteid;

// Notes of spans up to this many pages are kept only as their widest; the notes with longer ones
// are kept by key, found once per document and then kept in step with every save.
constexpr int kShortSpan = 16;

const QString kBookmd5 = QStringLiteral("bookmd5");
const QString kStartpage = QStringLiteral("startpage");
const QString kEndpage = QStringLiteral("endpage");

// What one document's notes span.
struct DocumentSpans
{
    QHash<qint64, int> longNotes;   // row key -> span, for spans over kShortSpan
    int shortWidest = 0;            // at least the widest span of the other notes
};

// The spans of the documents looked at so far, in one store as of one save.
struct StoreSpans
{
    quint64 generation = 0;
    QHash<QString, DocumentSpans> documents;
    QHash<qint64, QString> documentOf;   // row key of a long note -> its document
};

struct SpanCache
{
    QMutex mutex;
    QHash<quint64, StoreSpans> stores;   // by Store instance
};

SpanCache &spanCache()
{
    static SpanCache cache;
    return cache;
}

int spanOf(store::Record *note)
{
    return note->primitiveValue(kEndpage).toInt() - note->primitiveValue(kStartpage).toInt();
}

// Brings the long notes of the documents already known in line with one save.
void followSave(store::Context &context, const store::SaveNotification &saved, quint64 generation)
{
    SpanCache &cache = spanCache();
    QMutexLocker lock(&cache.mutex);
    const auto it = cache.stores.find(context.store()->instance());
    if (it == cache.stores.end())
        return;
    StoreSpans &spans = *it;
    if (spans.generation + 1 != generation) {
        cache.stores.erase(it);   // a save went by unseen: start over when next asked
        return;
    }
    spans.generation = generation;
    if (spans.documents.isEmpty())
        return;
    const auto forget = [&spans](qint64 key) {
        const auto known = spans.documentOf.constFind(key);
        if (known == spans.documentOf.constEnd())
            return;
        spans.documents[*known].longNotes.remove(key);
        spans.documentOf.erase(known);
    };
    for (const store::ObjectId &id : saved.deleted) {
        if (id.entity() == QLatin1String("BookNote"))
            forget(id.key());
    }
    for (const QList<store::ObjectId> *written : {&saved.inserted, &saved.updated}) {
        for (const store::ObjectId &id : *written) {
            if (id.entity() != QLatin1String("BookNote"))
                continue;
            forget(id.key());
            store::Record *note = context.objectWithId(id);
            if (!note)
                continue;
            const int span = spanOf(note);
            if (span <= 0)
                continue;
            const QString document = note->primitiveValue(kBookmd5).toString();
            const auto known = spans.documents.find(document);
            if (known == spans.documents.end())
                continue;   // found with the rest of its document when first asked
            if (span <= kShortSpan) {
                known->shortWidest = qMax(known->shortWidest, span);
                continue;
            }
            known->longNotes.insert(id.key(), span);
            spans.documentOf.insert(id.key(), document);
        }
    }
}

int longestOf(const DocumentSpans &document)
{
    int longest = document.shortWidest;
    for (int span : document.longNotes)
        longest = qMax(longest, span);
    return longest;
}

// At least the longest (endpage - startpage) of the saved notes of a document.
int longestSpan(QlModelTool &tool, store::Context *context, const QString &bookmd5)
{
    static const bool following = [] {
        store::Store::addCommitObserver(followSave);
        return true;
    }();
    Q_UNUSED(following);
    SpanCache &cache = spanCache();
    const quint64 instance = context->store()->instance();
    const quint64 generation = context->store()->saveGeneration();
    {
        QMutexLocker lock(&cache.mutex);
        const auto spans = cache.stores.constFind(instance);
        if (spans != cache.stores.constEnd() && spans->generation == generation) {
            const auto document = spans->documents.constFind(bookmd5);
            if (document != spans->documents.constEnd())
                return longestOf(*document);
        }
    }
    // Most notes lie on one page: those of wider spans are few, read once.
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicate(Predicate::andOf(
        {Predicate::compare(kBookmd5, CompareOp::Equal, bookmd5),
         Predicate::parse(QStringLiteral("endpage - startpage > 0")).value()}));
    request.setPropertiesToFetch({dbquery::kObjectID, kStartpage, kEndpage});
    DocumentSpans notes;
    for (const QVariantList &row : tool.fetchRowValues(request)) {
        const int span = row.at(2).toInt() - row.at(1).toInt();
        if (span <= kShortSpan)
            notes.shortWidest = qMax(notes.shortWidest, span);
        else
            notes.longNotes.insert(row.at(0).value<store::ObjectId>().key(), span);
    }
    QMutexLocker lock(&cache.mutex);
    if (cache.stores.size() >= 32 && !cache.stores.contains(instance))
        cache.stores.clear();   // stores come and go (copies, tests); keep a few
    StoreSpans &spans = cache.stores[instance];
    if (spans.generation != generation) {
        if (spans.generation > generation)
            return longestOf(notes);   // saved meanwhile: the entry is newer than this read
        spans = StoreSpans{generation, {}, {}};
    }
    if (spans.documents.size() > 256) {
        spans.documents.clear();
        spans.documentOf.clear();
    }
    spans.documents.insert(bookmd5, notes);
    for (auto it = notes.longNotes.cbegin(); it != notes.longNotes.cend(); ++it)
        spans.documentOf.insert(it.key(), bookmd5);
    return longestOf(notes);
}

// The predicate is built as a tree rather than parsed: this runs per page and per redraw.
Predicate pagePredicate(const QString &bookmd5, const QString &topicid, int page, int maxSpan,
                        const QStringList &focusIds, const QStringList &tempIds, bool manyBooks)
{
    QList<Predicate> parts;
    parts << Predicate::compare(QStringLiteral("bookmd5"), CompareOp::Equal, bookmd5);
    if (!manyBooks) {
        const Predicate inTopic = Predicate::compare(kTopicid, CompareOp::Equal, topicid);
        if (tempIds.isEmpty())
            parts << inTopic;
        else
            parts << Predicate::orOf({inTopic, Predicate::in(kNoteid, dbquery::toList(tempIds))});
    }
    parts << Predicate::compare(QStringLiteral("startpage"), CompareOp::LessOrEqual, page)
          << Predicate::compare(QStringLiteral("startpage"), CompareOp::GreaterOrEqual,
                                page - maxSpan)
          << Predicate::compare(QStringLiteral("endpage"), CompareOp::GreaterOrEqual, page);
    if (!focusIds.isEmpty())
        parts << Predicate::in(kNoteid, dbquery::toList(focusIds));
    parts << Predicate::bitAnd(QStringLiteral("zindex"), QlNoteFlags::PredicateFlashcardOrSketch,
                               CompareOp::Equal, 0);
    return Predicate::andOf(parts);
}

// One page's request: its notes of the notebook, with `properties`, in the order of the index
// when `indexOrder` (SQLite then sorts nothing), else in the store's order of keys.
struct PageAsk
{
    const QString &bookmd5;
    const QString &topicid;
    int page;
    const QStringList &focusIds;
    const QStringList &properties;
    const QStringList &tempIds;
    bool manyBooks;
    bool indexOrder;
};

// The requests of the pages asked last on one thread, kept whole. A page is asked again at
// every redraw, and a request read again is known to the store by its predicate, which keeps
// its SQL and statement: making them anew cost as much as stepping the page's rows.
struct KeptPageRequest
{
    QString bookmd5, topicid;
    int page = 0, maxSpan = 0;
    QStringList focusIds, properties, tempIds;
    bool manyBooks = false, indexOrder = false;
    store::FetchRequest request;

    bool answers(const PageAsk &ask, int span) const
    {
        return page == ask.page && maxSpan == span && manyBooks == ask.manyBooks
               && indexOrder == ask.indexOrder && bookmd5 == ask.bookmd5
               && topicid == ask.topicid && properties == ask.properties
               && focusIds == ask.focusIds && tempIds == ask.tempIds;
    }
};

constexpr size_t kKeptPageRequests = 12;

store::FetchRequest pageRequest(QlModelTool &tool, store::Context *context, const PageAsk &ask)
{
    const int maxSpan = longestSpan(tool, context, ask.bookmd5);
    thread_local std::vector<KeptPageRequest> kept;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->answers(ask, maxSpan)) {
            std::rotate(it, it + 1, kept.end());   // the last asked goes last
            return kept.back().request;
        }
    }
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicate(pagePredicate(ask.bookmd5, ask.topicid, ask.page, maxSpan,
                                       ask.focusIds, ask.tempIds, ask.manyBooks));
    request.setPropertiesToFetch(ask.properties);
    if (ask.indexOrder)
        request.setSortDescriptors({{kStartpage, true}});
    if (kept.size() >= kKeptPageRequests)
        kept.erase(kept.begin());
    kept.push_back({ask.bookmd5, ask.topicid, ask.page, maxSpan, ask.focusIds, ask.properties,
                    ask.tempIds, ask.manyBooks, ask.indexOrder, request});
    return request;
}

} // namespace

QList<QlBookNote *> QlModelTool::getBookNotesTopicidPageNo(const QString &bookmd5,
                                                           const QString &topicid, int page)
{
    return getBookNotesTopicidPageNoFocusNoteIdsTempNotesOptimizeForManyBooks(bookmd5, topicid,
                                                                              page, {}, {}, false);
}

QList<QlBookNote *> QlModelTool::getBookNotesTopicidPageNoFocusNoteIds(const QString &bookmd5,
                                                                       const QString &topicid,
                                                                       int page,
                                                                       const QStringList &focusIds)
{
    return getBookNotesTopicidPageNoFocusNoteIdsTempNotesOptimizeForManyBooks(
        bookmd5, topicid, page, focusIds, {}, false);
}

QList<QVariantMap> QlModelTool::getBookNotesTopicidPageNoFocusNoteIdsProperties(
    const QString &bookmd5, const QString &topicid, int page, const QStringList &focusIds,
    const QStringList &properties)
{
    return getBookNotesTopicidPageNoFocusNoteIdsPropertiesTempNotesOptimizeForManyBooks(
        bookmd5, topicid, page, focusIds, properties, {}, false);
}

QList<QVariantMap> QlModelTool::pageNoteRows(const QString &bookmd5, const QString &topicid,
                                             int page, const QStringList &focusIds,
                                             const QStringList &properties,
                                             const QStringList &tempIds, bool manyBooks)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    QList<QVariantMap> rows = fetchRows(pageRequest(
        *this, context,
        {bookmd5, topicid, page, focusIds, properties, tempIds, manyBooks, false}));
    // Membership: the store has applied it already unless many books moved it out of the query.
    const QSet<QString> temp(tempIds.begin(), tempIds.end());
    rows.removeIf([&](const QVariantMap &row) {
        if (!topicid.isEmpty() && row.value(kTopicid).toString() == topicid)
            return false;
        return !temp.contains(row.value(kNoteid).toString());
    });
    return rows;
}

QList<QVariantMap> QlModelTool::getBookNotesTopicidPageNoOwnRows(const QString &bookmd5,
                                                                 const QString &topicid, int page,
                                                                 const QStringList &properties)
{
    QStringList fetched = properties;
    for (const QString &key : {kTopicid, kNoteid}) {
        if (!fetched.contains(key))
            fetched << key;
    }
    return pageNoteRows(bookmd5, topicid, page, {}, fetched, {}, false);
}

QList<QVariantMap>
QlModelTool::getBookNotesTopicidPageNoFocusNoteIdsPropertiesTempNotesOptimizeForManyBooks(
    const QString &bookmd5, const QString &topicid, int page, const QStringList &focusIds,
    const QStringList &properties, const QStringList &tempIds, bool manyBooks)
{
    if (properties.isEmpty())
        return pageNoteRows(bookmd5, topicid, page, focusIds,
                            {dbquery::kObjectID, kTopicid, kNoteid}, tempIds, manyBooks);
    // The membership test needs the notebook and note ids even when the caller did not ask.
    QStringList fetched = properties;
    const bool addTopic = !fetched.contains(kTopicid);
    const bool addNote = !fetched.contains(kNoteid);
    if (addTopic)
        fetched << kTopicid;
    if (addNote)
        fetched << kNoteid;
    QList<QVariantMap> rows =
        pageNoteRows(bookmd5, topicid, page, focusIds, fetched, tempIds, manyBooks);
    for (QVariantMap &row : rows) {
        const QVariant target = row.value(kEvernoteid);
        if (target.isValid() && !target.isNull()) {
            // A reference note shows its target's values under its own identity.
            QVariantMap shown = getNoteInfoFromIdPropertiesToFetch(target.toString(), properties);
            for (const QString &own : {kNoteid, kEvernoteid, dbquery::kObjectID}) {
                const auto it = row.constFind(own);
                if (it != row.constEnd() && !(own == kNoteid && addNote))
                    shown.insert(own, *it);
                else
                    shown.remove(own);
            }
            row = shown;
            continue;
        }
        if (addTopic)
            row.remove(kTopicid);
        if (addNote)
            row.remove(kNoteid);
    }
    return rows;
}

QList<QlBookNote *> QlModelTool::getBookNotesTopicidPageNoFocusNoteIdsTempNotesOptimizeForManyBooks(
    const QString &bookmd5, const QString &topicid, int page, const QStringList &focusIds,
    const QStringList &tempIds, bool manyBooks)
{
    store::Context *context = managedObjectContext();
    if (!context)
        return {};
    // The rows are read off the statement as it steps: only the keys are kept, and the
    // notebook and note ids are looked at in place for the membership test below.
    // Read in the order of the (bookmd5, startpage) index the query walks; the few keys are
    // put in the order the notes were made (the drawing order) here.
    static const QStringList columns{dbquery::kObjectID, kTopicid, kNoteid};
    const store::FetchRequest request = pageRequest(
        *this, context, {bookmd5, topicid, page, focusIds, columns, tempIds, manyBooks, true});
    const QByteArray topic = topicid.toUtf8();
    const QSet<QString> temp(tempIds.begin(), tempIds.end());
    QList<qint64> keys;
    const auto read = context->readRows(request, [&](const store::RowCursor &row) {
        // Membership: the store has applied it already unless many books moved it out of the
        // query, as in pageNoteRows.
        if ((topic.isEmpty() || row.utf8(1) != QByteArrayView(topic))
            && !temp.contains(row.text(2)))
            return;
        keys << row.integer(0);
    });
    if (!read)
        return {};
    std::sort(keys.begin(), keys.end());
    QlObjectCache *cache = isMainThread() ? notesCache() : nullptr;
    const QString storeId = context->store()->identifier();
    const QString entity = request.entity();
    QList<QlBookNote *> notes;
    notes.reserve(keys.size());
    for (const qint64 key : std::as_const(keys)) {
        const store::ObjectId id(storeId, entity, key);
        if (cache) {
            if (auto *note = dynamic_cast<QlBookNote *>(cache->object(context, id, kNoteid))) {
                notes << note;
                continue;
            }
        }
        auto *note = dynamic_cast<QlBookNote *>(context->objectWithId(id));
        if (!note)
            continue;
        notes << note;
        if (cache)
            cache->insert(id, note);
    }
    return notes;
}
