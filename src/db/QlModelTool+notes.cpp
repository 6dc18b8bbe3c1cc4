// SPDX-License-Identifier: AGPL-3.0-or-later
// Lookups of notes by note id and by origin id (`evernoteid`).
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include "QlObjectCache.h"

#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>

#include <QSet>

#include <algorithm>
#include <climits>

using dbquery::asNotes;
using dbquery::kBookNote;
using store::CompareOp;
using store::FetchRequest;
using store::Predicate;

namespace {

using dbquery::kNoteid;

// Sets neither a sort order nor a limit. Callers that need the order of their ids, or a single
// record, have to add that themselves.
FetchRequest noteRequest(const Predicate &predicate)
{
    FetchRequest request(kBookNote);
    request.setPredicate(predicate);
    return request;
}

// The `%@` marks in the format are filled from `args` in order. The entity is a parameter because
// notebooks are looked up this way as well as notes.
FetchRequest formatRequest(const QString &entity, const QString &format, const QVariantList &args)
{
    FetchRequest request(entity);
    request.setPredicateFormat(format, args);
    return request;
}

// Positions of ids in a list; the last position of a repeated id counts.
QHash<QString, int> positions(const QStringList &ids)
{
    // A later insert overwrites an earlier one: {"A", "B", "A"} gives A at 2 and B at 1.
    QHash<QString, int> at;
    for (int i = 0; i < ids.size(); ++i)
        at.insert(ids.at(i), i);
    return at;
}

// Starts with " and", so it can only be appended to another condition. It keeps out notes whose id
// begins with the trash prefix.
const QString kLiveNotes = QStringLiteral(" and not noteid beginswith \"DELETED_\"");

} // namespace

// On the main thread this also calls `switchReference()` on the note. Use
// getNoteFromIdSwitchReference with false where that isn't wanted.
QlBookNote *QlModelTool::getNoteFromId(const QString &noteid)
{
    return getNoteFromIdSwitchReference(noteid, true);
}

// Looks the note up through the notes cache, keyed by note id. A null id returns at once, while an
// empty one is still looked up.
QlBookNote *QlModelTool::getNoteFromIdSwitchReference(const QString &noteid, bool switchRef)
{
    if (noteid.isNull())
        return nullptr;
    const FetchRequest request = noteRequest(Predicate::compare(kNoteid, CompareOp::Equal, noteid));
    auto *note = dynamic_cast<QlBookNote *>(fetchOneCached(request, notesCache(), kNoteid, true));
    // Stands outside the cached fetch, so it runs on each such lookup, also when the note comes
    // from the cache. Other threads get the note without the switch.
    if (note && switchRef && isMainThread())
        note->switchReference();
    return note;
}

// Resolves a value that holds a note pointer, an object id or a note id string. The pointer is
// handed back unchanged and the object id is loaded through the context, both without
// `switchReference()`. A string takes the getNoteFromId path, which does make that call on the
// main thread. An empty string or another type gives null.
QlBookNote *QlModelTool::noteFromValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QlBookNote *>())
        return value.value<QlBookNote *>();
    if (value.metaType() == QMetaType::fromType<store::ObjectId>()) {
        store::Context *ctx = managedObjectContext();
        return ctx ? dynamic_cast<QlBookNote *>(ctx->existingObjectWithId(value.value<store::ObjectId>()))
                   : nullptr;
    }
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        return getNoteFromId(value.toString());
    return nullptr;
}

// Fetches at most one object id instead of loading the note, so it is cheaper than getNoteFromId
// when just existence matters.
bool QlModelTool::hasNote(const QString &noteid)
{
    if (noteid.isNull())
        return false;
    FetchRequest request = noteRequest(Predicate::compare(kNoteid, CompareOp::Equal, noteid));
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}

// Reads the named properties as a plain row, without building a note object. An empty map stands
// for both a null id and no match.
QVariantMap QlModelTool::getNoteInfoFromIdPropertiesToFetch(const QString &noteid,
                                                            const QStringList &properties)
{
    if (noteid.isNull())
        return {};
    FetchRequest request = noteRequest(Predicate::compare(kNoteid, CompareOp::Equal, noteid));
    request.setPropertiesToFetch(properties);
    request.setFetchLimit(1);
    const QList<QVariantMap> rows = fetchRows(request);
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

// The sync record is a separate entity that shares the note's id. It is fetched directly, not
// through the notes cache used for notes.
store::Record *QlModelTool::getNoteSyncFromId(const QString &noteid)
{
    if (noteid.isNull())
        return nullptr;
    FetchRequest request(QStringLiteral("BookNoteSync"));
    request.setPredicate(Predicate::compare(kNoteid, CompareOp::Equal, noteid));
    request.setFetchLimit(1);
    const QList<store::Record *> found = fetchRecords(request);
    return found.isEmpty() ? nullptr : found.first();
}

// Starts the search with an empty visited set, which the recursive part then shares across the
// whole branch.
QlBookNote *QlModelTool::getFirstNoteOnBook(QlBookNote *note)
{
    QSet<QString> visited;
    return getFirstNoteOnBookSet(note, visited);
}

// Searches depth first for a note that has a page: the note itself, then its first merged note,
// then its children in stored order. `visited` is shared by the whole recursion, so links that
// loop, such as A to B to A, come to an end, and a note under two parents is searched once.
QlBookNote *QlModelTool::getFirstNoteOnBookSet(QlBookNote *note, QSet<QString> &visited)
{
    if (!note || note->noteid().isEmpty())
        return nullptr;
    visited.insert(note->noteid());
    if (!note->startpage().isNull())
        return note;
    // The first merged note stands for a note without a page of its own.
    for (const QVariant &v : note->notes()) {
        // Entries of other types are passed over. The first `LinkNote` entry settles the matter:
        // its note is returned without a look at its own page, and if it can't be found the loop
        // stops and the children are tried.
        const QVariantMap entry = v.toMap();
        if (entry.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
            continue;
        const QString linked = entry.value(kNoteid).toString();
        if (!linked.isEmpty()) {
            if (QlBookNote *found = getNoteFromId(linked))
                return found;
        }
        break;
    }
    // The children of a summary note aren't searched, so without a page or a merged note of its
    // own it gives null.
    if (note->summary())
        return nullptr;
    for (const QString &child : mindlinksToArray(note->mindlinks())) {
        QlBookNote *childNote = getNoteFromId(child);
        if (!childNote || visited.contains(childNote->noteid()))
            continue;
        if (QlBookNote *found = getFirstNoteOnBookSet(childNote, visited))
            return found;
    }
    return nullptr;
}

// Fetches the notes with one query and puts them in the order of `ids`. Ids without a note are
// left out, and a repeated id yields its note once, at the last place it was named: {"A", "B",
// "A"} gives B, A. `switchReference()` isn't called here.
QList<QlBookNote *> QlModelTool::getNotesFromIds(const QStringList &ids)
{
    if (ids.isEmpty())
        return {};
    QList<QlBookNote *> notes = asNotes(
        fetchRecords(noteRequest(Predicate::in(kNoteid, QVariantList(ids.begin(), ids.end())))));
    // In the order asked: each note's place is looked up once, not at every comparison.
    const QHash<QString, int> at = positions(ids);
    // Pairs each note with its position so the hash isn't consulted during the sort. The stable
    // sort keeps fetch order for records that share a note id.
    QList<std::pair<int, QlBookNote *>> placed;
    placed.reserve(notes.size());
    for (QlBookNote *note : std::as_const(notes))
        placed.append({at.value(note->noteid()), note});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < placed.size(); ++i)
        notes[i] = placed.at(i).second;
    return notes;
}

// Unlike the overload with one argument, this walks the request itself: {"A", "B", "A"} gives A,
// B, A, and at most one record stands for an id. Ids without a note are skipped in both.
QList<QlBookNote *> QlModelTool::getNotesFromIds(const QStringList &ids, bool skipTempNote, bool switchRef)
{
    if (ids.isEmpty())
        return {};
    // The first note of each id in the request's order, as a look-up of the id alone takes it.
    const bool main = isMainThread();
    // `m_tempNote` is consulted on the main thread only; elsewhere `skipTempNote` has no effect.
    const bool skip = skipTempNote && main && !m_tempNote.isNull();
    QHash<QString, QlBookNote *> first;
    first.reserve(ids.size());
    // The temporary note is passed over before the first record of an id is chosen, so another
    // record with the same note id can still take its place.
    for (QlBookNote *note : asNotes(fetchRecords(noteRequest(Predicate::in(kNoteid, QVariantList(ids.begin(), ids.end()))))))
        if (note && !(skip && note->objectId() == m_tempNote) && !first.contains(note->noteid()))
            first.insert(note->noteid(), note);
    QList<QlBookNote *> notes;
    notes.reserve(ids.size());
    for (const QString &id : ids)
        if (QlBookNote *note = first.value(id)) {
            if (switchRef && main)
                note->switchReference();
            notes << note;
        }
    return notes;
}

// No sort is set, so the object ids don't follow the order of `ids`, and missing notes leave no
// gap to show which id had none.
QList<store::ObjectId> QlModelTool::getNotesFromIdsAsID(const QStringList &ids)
{
    if (ids.isEmpty())
        return {};
    return fetchIds(noteRequest(Predicate::in(kNoteid, QVariantList(ids.begin(), ids.end()))));
}

// Plain rows with the object id, note id and origin id. As no order is set, match them to the
// request by `noteid`, not by position.
QList<QVariantMap> QlModelTool::getNotesInfoFromIds(const QStringList &ids)
{
    if (ids.isEmpty())
        return {};
    FetchRequest request =
        noteRequest(Predicate::in(kNoteid, QVariantList(ids.begin(), ids.end())));
    request.setPropertiesToFetch(
        {QStringLiteral("objectID"), kNoteid, QStringLiteral("evernoteid")});
    return fetchRows(request);
}

// Narrows `ids` to notes of one notebook that have a `zindex` of zero or more and no
// `groupnoteid`, and returns their rows in the order asked. A repeated id counts at its last
// place.
QList<QVariantMap> QlModelTool::filterNotesFromIdsTopicidProperties(const QStringList &ids,
                                                                    const QString &topicid,
                                                                    const QStringList &properties)
{
    if (ids.isEmpty())
        return {};
    FetchRequest request = formatRequest(
        kBookNote,
        QStringLiteral("noteid in %@ and topicid = %@ and zindex >= 0 and groupnoteid = nil"),
        {QVariantList(ids.begin(), ids.end()), topicid});
    // The note id is requested whether or not the caller asked for it, because the sort below
    // reads it from the rows; without it they would all get position 0. Skipping it in the loop
    // avoids asking for it twice.
    QStringList wanted{kNoteid};
    for (const QString &p : properties) {
        if (p != kNoteid)
            wanted << p;
    }
    request.setPropertiesToFetch(wanted);
    QList<QVariantMap> rows = fetchRows(request);
    const QHash<QString, int> at = positions(ids);
    std::stable_sort(rows.begin(), rows.end(), [&at](const QVariantMap &a, const QVariantMap &b) {
        return at.value(a.value(QStringLiteral("noteid")).toString()) <
               at.value(b.value(QStringLiteral("noteid")).toString());
    });
    return rows;
}

// Counts matching records, not ids asked: a repeated id counts once and an unknown id adds
// nothing.
qint64 QlModelTool::getNotesCountFromIds(const QStringList &ids)
{
    if (ids.isEmpty())
        return 0;
    return fetchCount(noteRequest(Predicate::in(kNoteid, QVariantList(ids.begin(), ids.end()))));
}

// Tells which of the ids exist in the store. The result comes in the store's order, not in that of
// `ids`.
QStringList QlModelTool::getNoteIdsFromIds(const QStringList &ids)
{
    if (ids.isEmpty())
        return {};
    FetchRequest request =
        noteRequest(Predicate::in(kNoteid, QVariantList(ids.begin(), ids.end())));
    request.setPropertiesToFetch({kNoteid});
    QStringList found;
    for (const QVariantMap &row : fetchRows(request))
        found << row.value(kNoteid).toString();
    return found;
}

// Tells which ids exist in any notebook. `topicids` says where to look first and doesn't limit the
// result: ids not met there are looked up across the store. With no notebooks given, the second
// step does the whole work.
QSet<QString> QlModelTool::getNoteIdsFromIdsInTopics(const QStringList &ids,
                                                     const QStringList &topicids)
{
    if (ids.isEmpty())
        return {};
    // As a set this also merges repeated ids, which the size comparison further down relies on.
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    QSet<QString> found;
    if (store::Context *context = managedObjectContext(); context && !topicids.isEmpty()) {
        // A range of the notebook index per notebook, instead of one probe per id; each id
        // is taken from the statement as it steps, without a list of values per row.
        FetchRequest request = noteRequest(Predicate::in(dbquery::kTopicid, QVariantList(topicids.begin(), topicids.end())));
        request.setPropertiesToFetch({kNoteid});
        context->readRows(request, [&](const store::RowCursor &row) {
            QString id = row.text(0);
            if (wanted.contains(id))
                found.insert(std::move(id));
        });
    }
    // `found` holds nothing but wanted ids, so equal sizes mean that none is left. With 100 ids
    // wanted and 97 found, the other three go into one more query.
    if (found.size() < wanted.size()) {
        QStringList rest;
        for (const QString &id : wanted) {
            if (!found.contains(id))
                rest << id;
        }
        for (const QString &id : getNoteIdsFromIds(rest))
            found.insert(id);
    }
    return found;
}

// A null `topicid` widens the search to notes of any notebook. One record is fetched without a
// sort order, so callers can't rely on which note comes back when several share the origin id.
QlBookNote *QlModelTool::getNoteByEvernoteIdTopicid(const QString &evernoteid,
                                                    const QString &topicid)
{
    FetchRequest request =
        topicid.isNull()
            ? formatRequest(kBookNote, QStringLiteral("evernoteid = %@") + kLiveNotes, {evernoteid})
            : formatRequest(kBookNote, QStringLiteral("evernoteid = %@ and topicid = %@") + kLiveNotes,
                            {evernoteid, topicid});
    request.setFetchLimit(1);
    const QList<QlBookNote *> found = asNotes(fetchRecords(request));
    return found.isEmpty() ? nullptr : found.first();
}

// Passing false adds no `zindex` condition, so notes with and without the 32768 bit are returned.
QList<QlBookNote *> QlModelTool::getNotesByEvernoteId(const QString &evernoteid)
{
    return getNotesByEvernoteIdExcludeFlashcard(evernoteid, false);
}

// With `exclude` set, notes whose `zindex` has the 32768 bit are left out: 32769 (32768 + 1) is
// dropped, 1 is kept.
QList<QlBookNote *> QlModelTool::getNotesByEvernoteIdExcludeFlashcard(const QString &evernoteid,
                                                                      bool exclude)
{
    if (evernoteid.isNull())
        return {};
    const QString format = QStringLiteral("evernoteid = %@") + kLiveNotes +
                           (exclude ? QStringLiteral(" and (zindex & 32768) == 0") : QString());
    return asNotes(fetchRecords(formatRequest(kBookNote, format, {evernoteid})));
}

// The counterpart of the method above: with `only` set, the 32768 bit must be present. With false,
// both methods run the same query.
QList<QlBookNote *> QlModelTool::getNotesByEvernoteIdOnlyFlashcard(const QString &evernoteid,
                                                                   bool only)
{
    if (evernoteid.isNull())
        return {};
    const QString format = QStringLiteral("evernoteid = %@") + kLiveNotes +
                           (only ? QStringLiteral(" and (zindex & 32768) != 0") : QString());
    return asNotes(fetchRecords(formatRequest(kBookNote, format, {evernoteid})));
}

// Fetches the live notes for many origin ids at once, in no set order. Long requests may first be
// cut down to the ids that notes really name; this changes the cost, not the result.
QList<QlBookNote *> QlModelTool::getNotesByEvernoteIds(const QStringList &evernoteids)
{
    if (evernoteids.isEmpty())
        return {};
    QStringList asked = evernoteids;
    // Asked for many ids (all the notes of a document), the notes that name an origin at all
    // are usually fewer: reading their origin ids in the order of the `evernoteid` index costs
    // less than a probe of that index per id, and only those asked are then fetched. When
    // more notes name one than ids are asked, or notes wait unsaved (row reads see the saved
    // store only), every id is probed as before.
    store::Context *context = managedObjectContext();
    constexpr qsizetype kManyIds = 64;
    // An empty id rules out the shortcut, since the read below takes only origin ids greater than
    // "" and would miss it. `contains(QString())` finds null and empty ids alike.
    if (context && evernoteids.size() > kManyIds && !context->hasPendingChangesOf(kBookNote)
        && !evernoteids.contains(QString())) {
        FetchRequest named = formatRequest(kBookNote, QStringLiteral("evernoteid > \"\""), {});
        named.setPropertiesToFetch({QStringLiteral("evernoteid")});
        // The one extra row tells a complete read from a cut one. For 100 ids the limit is 101: up
        // to 100 rows means that all were seen, while 101 means there are more, and the full list
        // is used.
        named.setFetchLimit(int(std::min<qsizetype>(evernoteids.size() + 1, INT_MAX)));
        const QSet<QString> wanted(evernoteids.begin(), evernoteids.end());
        QStringList found;
        qsizetype read = 0;
        const Result<void> done = context->readRows(named, [&](const store::RowCursor &row) {
            ++read;
            QString id = row.text(0);
            if (wanted.contains(id))
                found << std::move(id);
        });
        // A failed or cut read leaves `asked` as the full request, so ids missing from `found` are
        // taken as absent only after a complete read.
        if (done && read <= evernoteids.size()) {
            if (found.isEmpty())
                return {};
            // Several notes can name the same origin, and the read gives one row for each note.
            found.removeDuplicates();
            asked = found;
        }
    }
    // The trash filter is applied here because the read above doesn't have it. Wrapping the list
    // in a QVariant makes it the one argument for the single `%@`; a bare list in braces could be
    // taken as the argument list itself.
    return asNotes(fetchRecords(formatRequest(kBookNote, QStringLiteral("evernoteid in %@") + kLiveNotes,
                                              {QVariant(QVariantList(asked.begin(), asked.end()))})));
}

// True just when a live note with this origin id also has the 32768 bit in its `zindex`. A note
// without that bit doesn't count.
bool QlModelTool::hasNotesForEvernoteId(const QString &evernoteid)
{
    if (evernoteid.isNull())
        return false;
    FetchRequest request = formatRequest(kBookNote,
                                         QStringLiteral("evernoteid = %@") + kLiveNotes +
                                             QStringLiteral(" and (zindex & 32768) != 0"),
                                         {evernoteid});
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}

// Takes one notebook with this origin id, with no order set among several and no condition on
// `historydate`.
QlTopic *QlModelTool::getTopicFromEvernoteId(const QString &evernoteid)
{
    if (evernoteid.isNull())
        return nullptr;
    FetchRequest request =
        formatRequest(QStringLiteral("Topic"), QStringLiteral("evernoteid = %@"), {evernoteid});
    request.setFetchLimit(1);
    const QList<store::Record *> found = fetchRecords(request);
    return found.isEmpty() ? nullptr : dynamic_cast<QlTopic *>(found.first());
}

// Looks for a notebook whose `forumowner` contains the deck key and that has no `historydate`,
// then lets hasNotesNotHidden decide for it. One such notebook is fetched and tested; without any
// the answer is false.
bool QlModelTool::hasDeckNotes()
{
    FetchRequest request = formatRequest(
        QStringLiteral("Topic"),
        QStringLiteral("forumowner contains %@ and historydate = nil"), {QlTopic::deckOptionKey()});
    request.setFetchLimit(1);
    request.setPropertiesToFetch({QStringLiteral("topicid")});
    const QList<QVariantMap> rows = fetchRows(request);
    if (rows.isEmpty())
        return false;
    return hasNotesNotHidden(rows.first().value(QStringLiteral("topicid")).toString());
}

// Gives fetched records their note type; the lookups above and the notebook lists pass their
// results through it.
QList<QlBookNote *> dbquery::asNotes(const QList<store::Record *> &records)
{
    return recordsOf<QlBookNote>(records);
}
