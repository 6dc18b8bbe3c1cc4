// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes of one document page in a notebook. Runs for every visible page on the main thread
// during layout and drawing, so the store returns three small columns per note (object id,
// notebook id, note id) through the (bookmd5, startpage) index, and the records come from the
// note cache where possible. "startpage <= p and endpage >= p" alone would walk every note that
// starts before the page, so the query also bounds startpage from below by the longest span of
// any note of the document, which is cached until the next save.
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

using store::CompareOp;
using store::Predicate;

namespace {

const QString kTopicid = QStringLiteral("topicid");
const QString kNoteid = QStringLiteral("noteid");
const QString kEvernoteid = QStringLiteral("evernoteid");

// Spans up to this many pages need no lookup; longer ones are found once per save.
constexpr int kShortSpan = 16;

struct SpanEntry
{
    quint64 generation = 0;
    int maxSpan = kShortSpan;
};

// The longest (endpage - startpage) of the saved notes of a document, at least kShortSpan.
int longestSpan(QlModelTool &tool, store::Context *context, const QString &bookmd5)
{
    static QMutex mutex;
    static QHash<QString, SpanEntry> spans;   // by store identifier and document identity
    const quint64 generation = context->store()->saveGeneration();
    const QString key = context->store()->identifier() + QLatin1Char('/') + bookmd5;
    {
        QMutexLocker lock(&mutex);
        const auto it = spans.constFind(key);
        if (it != spans.constEnd() && it->generation == generation)
            return it->maxSpan;
    }
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicate(Predicate::andOf(
        {Predicate::compare(QStringLiteral("bookmd5"), CompareOp::Equal, bookmd5),
         Predicate::parse(QStringLiteral("endpage - startpage > %d"), {kShortSpan}).value()}));
    request.setPropertiesToFetch({QStringLiteral("startpage"), QStringLiteral("endpage")});
    int maxSpan = kShortSpan;
    for (const QVariantMap &row : tool.fetchRows(request))
        maxSpan = qMax(maxSpan, row.value(QStringLiteral("endpage")).toInt()
                                    - row.value(QStringLiteral("startpage")).toInt());
    QMutexLocker lock(&mutex);
    if (spans.size() > 256)
        spans.clear();
    spans.insert(key, SpanEntry{generation, maxSpan});
    return maxSpan;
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
    const int maxSpan = longestSpan(*this, context, bookmd5);
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicate(
        pagePredicate(bookmd5, topicid, page, maxSpan, focusIds, tempIds, manyBooks));
    request.setPropertiesToFetch(properties);
    QList<QVariantMap> rows = fetchRows(request);
    // Membership: the store has applied it already unless many books moved it out of the query.
    const QSet<QString> temp(tempIds.begin(), tempIds.end());
    rows.removeIf([&](const QVariantMap &row) {
        if (!topicid.isEmpty() && row.value(kTopicid).toString() == topicid)
            return false;
        return !temp.contains(row.value(kNoteid).toString());
    });
    return rows;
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
    const QList<QVariantMap> rows =
        pageNoteRows(bookmd5, topicid, page, focusIds, {dbquery::kObjectID, kTopicid, kNoteid},
                     tempIds, manyBooks);
    const bool main = isMainThread();
    QlObjectCache *cache = main ? notesCache() : nullptr;
    QList<QlBookNote *> cached;
    QList<store::ObjectId> toLoad;
    for (const QVariantMap &row : rows) {
        const store::ObjectId id = row.value(dbquery::kObjectID).value<store::ObjectId>();
        if (cache) {
            if (auto *note = dynamic_cast<QlBookNote *>(cache->object(context, id, kNoteid))) {
                cached << note;
                continue;
            }
        }
        toLoad << id;
    }
    QList<QlBookNote *> notes;
    notes.reserve(rows.size());
    for (const store::ObjectId &id : toLoad) {
        auto *note = dynamic_cast<QlBookNote *>(context->objectWithId(id));
        if (!note)
            continue;
        notes << note;
        if (cache)
            cache->insert(id, note);
    }
    notes << cached;
    return notes;
}
