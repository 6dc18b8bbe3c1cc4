// SPDX-License-Identifier: AGPL-3.0-or-later
// Sync differences against the note-service snapshots, and legacy lookups.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "NoteSyncState.h"

#include <model/QlBookNote.h>
#include <model/QlNoteSyncValues.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <limits>
#include <vector>

using dbquery::recordsOf;

namespace {

using dbquery::kNoteid;
using dbquery::kEvernoteid;
using dbquery::kTopicid;

// A note or snapshot as the difference compares them: its id and its service guid (or none).
struct SyncPair
{
    QString noteid;
    QVariant evernoteid;
    // A missing guid becomes the control character \x1e, so it stays distinct from an empty guid:
    // {N1, null} gives (N1, \x1e) while {N1, ""} gives (N1, "").
    std::pair<QString, QString> key() const
    {
        return {noteid, evernoteid.isNull() ? QStringLiteral("\x1e") : evernoteid.toString()};
    }
};

// A null guid leaves its key out of the entry altogether, so "no guid" shows as an absent key and
// not as an empty value.
QVariantMap differenceEntry(const SyncPair &p)
{
    QVariantMap entry{{kNoteid, p.noteid}};
    if (!p.evernoteid.isNull())
        entry.insert(kEvernoteid, p.evernoteid);
    return entry;
}

// The entries of a whose key is not in b, in a's order and each key once. Id and guid are compared
// together: with a = (N1,g1), (N1,g1), (N2,none) and b = (N2,g2) the result is N1 with g1 and N2
// without a guid. A note whose guid changed therefore turns up in both directions of the
// difference.
QVariantList pairsMinus(const QList<SyncPair> &a, const QList<SyncPair> &b)
{
    QSet<std::pair<QString, QString>> other;
    other.reserve(b.size());
    for (const SyncPair &p : b)
        other.insert(p.key());
    QVariantList out;
    QSet<std::pair<QString, QString>> seen;
    for (const SyncPair &p : a) {
        auto k = p.key();
        if (other.contains(k) || seen.contains(k))
            continue;
        seen.insert(std::move(k));
        out << differenceEntry(p);
    }
    return out;
}

// Snapshots with no topicid are fetched for whichever topic is asked, so callers must drop those
// whose note is not in it. Callers read the columns by position: 0 is the note id, 1 the guid, 2
// the topicid.
store::FetchRequest snapshotsRequest(const QString &topicid, bool cardOnly)
{
    store::FetchRequest snapshots = dbquery::request(
        QStringLiteral("BookNoteSync"),
        QStringLiteral("(topicid = %@ or topicid = nil)") +
            (cardOnly ? QStringLiteral(" and groupnoteid = nil") : QString()),
        {topicid});
    snapshots.setPropertiesToFetch({kNoteid, kEvernoteid, kTopicid});
    return snapshots;
}

// The snapshots of the notebook, and those without a notebook whose note is one of its notes,
// read in one query without listing the notes' ids in it.
QVariantMap differenceOfNotes(QlModelTool &tool, const QString &topicid, bool cardOnly,
                              const QList<SyncPair> &notes, const QSet<QString> &ids)
{
    QList<SyncPair> kept;
    for (const QVariantList &row : tool.fetchRowValues(snapshotsRequest(topicid, cardOnly))) {
        const QString id = row.at(0).toString();
        // Without this check a snapshot that has no topicid and belongs to another topic's note
        // would be reported in delSet here. The ids must therefore be exactly the note ids of the
        // notes passed along.
        if (row.at(2).isNull() && !ids.contains(id))
            continue;
        kept.append({id, row.at(1)});
    }
    // newSet holds notes without an equal snapshot, delSet snapshots without an equal note.
    return {{QStringLiteral("newSet"), pairsMinus(notes, kept)},
            {QStringLiteral("delSet"), pairsMinus(kept, notes)}};
}

// The same difference (merged notes left out) for notes whose ids all differ, given with their
// positions by id: each snapshot is looked up by its note id, and only the snapshots that match
// no note are collected.
QVariantMap differenceOfDistinctNotes(QlModelTool &tool, const QString &topicid,
                                      const QList<NoteSyncDigest> &notes,
                                      const QHash<QString, qsizetype> &byId)
{
    const auto guidKey = [](const QString &guid) { return guid.isNull() ? QStringLiteral("\x1e") : guid; };
    const auto entry = [](const QString &noteid, const QString &guid) {
        QVariantMap e{{kNoteid, noteid}};
        if (!guid.isNull())
            e.insert(kEvernoteid, guid);
        return e;
    };
    // Runs parallel to notes; the positions in byId must be indexes into that same list, or the
    // wrong note is marked.
    QList<bool> matched(notes.size(), false);
    QVariantList gone;
    QSet<std::pair<QString, QString>> goneSeen;
    for (const QVariantList &row : tool.fetchRowValues(snapshotsRequest(topicid, true))) {
        const QString noteid = row.at(0).toString();
        const QString guid = row.at(1).toString();
        const auto note = byId.constFind(noteid);
        if (row.at(2).isNull() && note == byId.cend())
            continue;
        // An equal id with another guid is not a match: for note (N1,g2) and snapshot (N1,g1) the
        // snapshot goes to gone, and the note stays unmarked and goes to fresh.
        if (note != byId.cend() && guidKey(notes.at(*note).evernoteid) == guidKey(guid)) {
            matched[*note] = true;
            continue;
        }
        std::pair<QString, QString> key{noteid, guidKey(guid)};
        // Several snapshots may share one id and guid; they are reported once, as pairsMinus does.
        if (goneSeen.contains(key))
            continue;
        goneSeen.insert(std::move(key));
        gone << entry(noteid, guid);
    }
    // The note ids all differ, so this list needs no check for duplicates and keeps the order of
    // notes.
    QVariantList fresh;
    for (qsizetype i = 0; i < notes.size(); ++i)
        if (!matched.at(i))
            fresh << entry(notes.at(i).noteid, notes.at(i).evernoteid);
    return {{QStringLiteral("newSet"), fresh}, {QStringLiteral("delSet"), gone}};
}

// Current digests by what they are made from (an MD5 of those columns' stored bytes): a pure
// function, so one entry serves every note with the same inputs. Process-wide, bounded, and
// kept in a file of the caches so that the first pass after a start does not work out again
// what an earlier run did (a cache: anything wrong in it is left unread).
using DigestPair = QPair<QString, QString>;
// The mutex guards every other field. loadDigestFile, keepDigests and clearDigestMemo do not lock
// it themselves; their callers hold it for the whole call.
struct DigestMemo
{
    QMutex mutex;
    QHash<QByteArray, DigestPair> digests;
    // False makes the next NoteSyncState::read load the file before it looks anything up.
    bool loaded = false;
    // Counts entries, not different keys, so it can exceed digests.size() when a key was appended
    // more than once; keepDigests compares the two to decide when to rewrite.
    qsizetype entriesInFile = 0;
    bool damaged = false; // the file holds entries that were not read: written again whole
};
DigestMemo &digestMemo()
{
    static DigestMemo memo;
    return memo;
}
// Loading stops at this many entries, and a read whose new digests would take the memo past it
// empties the memo first.
constexpr qsizetype kDigestMemoLimit = 200000;

// The file: a header naming the format and the digest forms, then entries appended as they are
// learned, each: key (16 bytes), the two digests' lengths (1 byte each) and UTF-8 bytes, and
// the first 4 bytes of an MD5 of all that. A later entry of a key wins. The format line changes
// whenever the digest forms (QlNoteSyncValues) produce other digests.
const QByteArray kDigestFileHeader = QByteArrayLiteral("corvanelle note digests 1\n");
constexpr int kDigestKeySize = 16;
constexpr int kDigestCheckSize = 4;

QString digestFilePath()
{
    return AppFolders::cacheFolder() + QStringLiteral("/NoteSyncDigests");
}

// Appends one whole entry or nothing. Each length is stored in a single byte, so a digest above
// 255 bytes, or a key of another size, cannot be written and is left out.
void appendDigestEntry(QByteArray &out, const QByteArray &key, const DigestPair &digests)
{
    const QByteArray content = digests.first.toUtf8();
    const QByteArray app = digests.second.toUtf8();
    if (key.size() != kDigestKeySize || content.size() > 255 || app.size() > 255)
        return;
    // out may already hold the header and earlier entries; the check must cover this entry alone,
    // because loadDigestFile verifies each one by itself.
    const qsizetype start = out.size();
    out += key;
    out += char(content.size());
    out += content;
    out += char(app.size());
    out += app;
    const QByteArray check =
        QCryptographicHash::hash(QByteArrayView(out).sliced(start), QCryptographicHash::Md5);
    out += check.left(kDigestCheckSize);
}

// Reads the kept digests into the memo (the caller holds its lock), up to the first entry
// that is cut short or fails its check.
void loadDigestFile(DigestMemo &memo)
{
    // Set before anything can fail, so a missing or unreadable file is tried once and not again on
    // each read.
    memo.loaded = true;
    QFile file(digestFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith(kDigestFileHeader)) {
        // An empty file is not damaged, since keepDigests starts it with a header. Other content
        // under a foreign header must be replaced whole, because entries appended to it would
        // never be read.
        memo.damaged = !bytes.isEmpty();
        return;
    }
    qsizetype at = kDigestFileHeader.size();
    // char may be signed: a stored length of 200 would read as -56 without the cast.
    const auto lengthAt = [&bytes](qsizetype i) { return qsizetype(static_cast<unsigned char>(bytes.at(i))); };
    // The smallest entry is 22 bytes: key, two length bytes and check. For two digests of 32
    // bytes, counted from at, the first starts at 17, the second at 50, the check at 82 and the
    // next entry at 86.
    while (at + kDigestKeySize + 2 + kDigestCheckSize <= bytes.size()) {
        const qsizetype contentAt = at + kDigestKeySize + 1;
        const qsizetype contentSize = lengthAt(contentAt - 1);
        // Makes sure the second length byte lies inside the file before it is read; the first
        // length may be garbage in a damaged file.
        if (contentAt + contentSize + 1 + kDigestCheckSize > bytes.size())
            break;
        const qsizetype appAt = contentAt + contentSize + 1;
        const qsizetype appSize = lengthAt(appAt - 1);
        const qsizetype end = appAt + appSize;
        if (end + kDigestCheckSize > bytes.size())
            break;
        const QByteArrayView entry = QByteArrayView(bytes).sliced(at, end - at);
        // Nothing marks where entries begin, so after a failed check the next start cannot be
        // trusted and reading stops instead of skipping ahead.
        if (QCryptographicHash::hash(entry, QCryptographicHash::Md5).left(kDigestCheckSize) !=
            QByteArrayView(bytes).sliced(end, kDigestCheckSize))
            break;
        if (memo.digests.size() >= kDigestMemoLimit)
            break;
        // insert replaces an existing value, which is what lets a later entry of the same key win.
        memo.digests.insert(bytes.sliced(at, kDigestKeySize),
                            {QString::fromUtf8(bytes.sliced(contentAt, contentSize)),
                             QString::fromUtf8(bytes.sliced(appAt, appSize))});
        ++memo.entriesInFile;
        at = end + kDigestCheckSize;
    }
    // Also true when the loop stopped at the limit. Anything appended behind an unread entry would
    // be out of reach for the next load, so the next keepDigests writes the file afresh.
    memo.damaged = at < bytes.size();
}

// Keeps newly learned digests: appended in one write, or the whole memo written again when the
// file holds far more entries than the memo (keys learned again, or the memo cleared).
void keepDigests(DigestMemo &memo, const QList<QPair<QByteArray, DigestPair>> &learned, bool cleared)
{
    // The caller has already put the learned digests into the memo; a rewrite takes its entries
    // from there and not from learned.
    if (learned.isEmpty() && !cleared)
        return;
    if (!QDir().mkpath(AppFolders::cacheFolder()))
        return;
    // With 500 digests in the memo the bound is 2 * 500 + 1000 = 2000 entries, so the file is
    // appended to until it would hold more than that. The constant keeps a small memo from being
    // rewritten over and over.
    const bool rewrite =
        cleared || memo.damaged || memo.entriesInFile + learned.size() > 2 * memo.digests.size() + 1000;
    if (rewrite) {
        QByteArray out = kDigestFileHeader;
        out.reserve(out.size() + memo.digests.size() * 90);
        for (auto it = memo.digests.cbegin(); it != memo.digests.cend(); ++it)
            appendDigestEntry(out, it.key(), it.value());
        // QSaveFile replaces the old file only on commit, so a failed write leaves it as it was;
        // the counters are then left alone too, and a damaged file stays marked for another
        // rewrite.
        QSaveFile file(digestFilePath());
        if (file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.commit()) {
            memo.entriesInFile = memo.digests.size();
            memo.damaged = false;
        }
        return;
    }
    QFile file(digestFilePath());
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return;
    QByteArray out;
    // A new or emptied file gets its header in the same write as its first entries, since
    // loadDigestFile rejects a file that does not begin with it.
    if (file.size() == 0)
        out = kDigestFileHeader;
    for (const auto &[key, digests] : learned)
        appendDigestEntry(out, key, digests);
    if (file.write(out) == out.size())
        memo.entriesInFile += learned.size();
}

// Columns read for the comparison: identifiers and stored digests first, then every column
// contentHash and appData read, in the order of their plain-value form.
const QStringList &digestColumns()
{
    // NoteSyncState::read takes the first five by position, and syncValuesOfRow counts on the rest
    // following attributeNames. Inserting or moving a column here means changing both.
    static const QStringList columns =
        QStringList{QStringLiteral("noteid"), QStringLiteral("evernoteid"), QStringLiteral("usn"),
                    QStringLiteral("synchash"), QStringLiteral("syncapphash")} +
        QlNoteSyncValues::attributeNames();
    return columns;
}
// The number of columns that digestColumns puts before the digest inputs; the two must change
// together.
constexpr int kFirstDigestInput = 5;

// The digest inputs of one row read with encoded transformables, decoded as records decode
// them (an archive that does not decode reads as nil).
QlNoteSyncValues syncValuesOfRow(const QVariantList &row, const std::vector<bool> &transformable)
{
    QlNoteSyncValues values;
    for (int f = 0; f < QlNoteSyncValues::FieldCount; ++f) {
        const QVariant &stored = row.at(kFirstDigestInput + f);
        // transformable has the same order as the fields. Plain and null values are taken over as
        // they are, and only a stored archive goes through the decoder.
        if (!transformable[size_t(f)] || stored.isNull()) {
            values.values[size_t(f)] = stored;
            continue;
        }
        Result<QVariant> decoded = Archive::decode(stored.toByteArray());
        if (decoded)
            values.values[size_t(f)] = std::move(decoded.value());
    }
    return values;
}

// Which plain-value fields are stored as archives.
std::vector<bool> transformableFields(const store::EntityDescription &entity)
{
    std::vector<bool> out;
    for (const QString &name : QlNoteSyncValues::attributeNames()) {
        const store::AttributeDescription *a = entity.attribute(name);
        // A name the entity does not have counts as plain, so its value is passed on undecoded.
        out.push_back(a && a->type == store::AttributeType::Transformable);
    }
    return out;
}

// Appends one stored value, tagged by kind and length so no two different rows give the same
// bytes; false for a kind it does not know (that note is then not remembered).
bool appendStoredValue(QByteArray &out, const QVariant &v)
{
    // Writes the tag, an 8-byte size, then the bytes. The size keeps neighbouring values apart:
    // "ab","c" and "a","bc" hold the same characters but differ in their sizes, 4 and 2 bytes
    // against 2 and 4.
    const auto addTagged = [&out](char tag, const void *data, qint64 size) {
        out.append(tag);
        out.append(reinterpret_cast<const char *>(&size), sizeof size);
        if (size > 0)
            out.append(static_cast<const char *>(data), size);
    };
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        addTagged('n', nullptr, 0);
        return true;
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(v.constData());
        // Null and empty strings get different tags, as they are different stored values. The text
        // goes in as raw UTF-16, two bytes per unit, which avoids a conversion.
        addTagged(text.isNull() ? 'N' : 's', text.constData(), qint64(text.size()) * 2);
        return true;
    }
    case QMetaType::QByteArray: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(v.constData());
        addTagged(bytes.isNull() ? 'B' : 'b', bytes.constData(), bytes.size());
        return true;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // These kinds share one tag and are widened to 64 bits, so an Int 5 and a LongLong 5 give
        // the same bytes.
        const qint64 n = v.toLongLong();
        addTagged('i', &n, sizeof n);
        return true;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        addTagged('d', &d, sizeof d);
        return true;
    }
    case QMetaType::QDateTime: {
        const QDateTime &t = *static_cast<const QDateTime *>(v.constData());
        // Only the instant counts, not the time zone it is expressed in. An invalid date has no
        // instant and is written as the smallest 64-bit number.
        const qint64 ms = t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        addTagged('t', &ms, sizeof ms);
        return true;
    }
    default:
        // The caller stops at this value and leaves the note's key empty, so its digests are
        // worked out on each read.
        return false;
    }
}

// The values are matched to the fields of NoteSyncDigest by position, so the order here must
// follow its declaration. Both hashes are computed by the record itself, without the memo.
NoteSyncDigest digestOfRecord(QlBookNote *note)
{
    return {note->noteid(),
            note->evernoteid(),
            note->valueForKey(QStringLiteral("usn")).toLongLong(),
            note->valueForKey(QStringLiteral("synchash")).toString(),
            note->valueForKey(QStringLiteral("syncapphash")).toString(),
            note->contentHash(),
            note->appHash()};
}

// Shared by the card-only difference and both ways of reading the state, so that they all look at
// the same notes.
const QString kCardNotes = QStringLiteral("topicid = %@ and groupnoteid = nil");

// Every digest from the records (unsaved changes included).
NoteSyncState stateFromRecords(QlModelTool &tool, const QString &topicid)
{
    NoteSyncState state;
    // Card-only, to cover the same notes as the digests listed below it.
    state.difference = tool.getLocalDiffernceForSyncCardOnly(topicid, true);
    store::FetchRequest request = dbquery::request(QStringLiteral("BookNote"), kCardNotes, {topicid});
    // The same sort as in NoteSyncState::read, so the order of the notes does not depend on which
    // path produced them.
    request.setSortDescriptors({store::SortDescriptor{QStringLiteral("usn"), false}});
    for (store::Record *record : tool.fetchRecords(request))
        state.notes.append(digestOfRecord(static_cast<QlBookNote *>(record)));
    return state;
}

// Notes and snapshots both count, since the difference depends on either side; pending changes to
// other entities are ignored. NoteSyncState::read uses the answer to choose between records and
// plain rows.
bool hasUnsavedNotes(store::Context *context)
{
    for (const QList<store::Record *> &changed :
         {context->insertedObjects(), context->updatedObjects(), context->deletedObjects()})
        for (store::Record *r : changed) {
            const QString entity = r->entity().name();
            if (entity == QLatin1String("BookNote") || entity == QLatin1String("BookNoteSync"))
                return true;
        }
    return false;
}

} // namespace

// Returns newSet and delSet as lists of entries. Without a context the map is empty and has
// neither key, which is not the same as two empty lists. cardOnly narrows notes and snapshots
// alike; narrowing one side alone would report every grouped item as a difference.
QVariantMap QlModelTool::getLocalDiffernceForSyncCardOnly(const QString &topicid, bool cardOnly)
{
    if (!managedObjectContext())
        return {};
    store::FetchRequest notes =
        dbquery::request(QStringLiteral("BookNote"), cardOnly ? kCardNotes : QStringLiteral("topicid = %@"),
                         {topicid});
    notes.setPropertiesToFetch({kNoteid, kEvernoteid});
    QList<SyncPair> pairs;
    QSet<QString> ids;
    for (const QVariantList &row : fetchRowValues(notes)) {
        pairs.append({row.at(0).toString(), row.at(1)});
        ids.insert(pairs.last().noteid);
    }
    return differenceOfNotes(*this, topicid, cardOnly, pairs, ids);
}

namespace {

// Empties the remembered digests; `loaded` says whether the file still needs reading.
void clearDigestMemo(DigestMemo &memo, bool loaded)
{
    memo.digests.clear();
    memo.entriesInFile = 0;
    memo.damaged = false;
    memo.loaded = loaded;
}

} // namespace

// Forgets the digests in memory and on disk. The memo is marked as loaded because no file is left
// to read, and the lock is held during the removal so that no keepDigests in this process writes
// in between.
void NoteSyncState::forgetDigests()
{
    DigestMemo &memo = digestMemo();
    QMutexLocker lock(&memo.mutex);
    clearDigestMemo(memo, true);
    QFile::remove(digestFilePath());
}

// Leaves the file in place; the next read loads it again, as a fresh start of the program would.
void NoteSyncState::forgetDigestsInMemory()
{
    DigestMemo &memo = digestMemo();
    QMutexLocker lock(&memo.mutex);
    clearDigestMemo(memo, false);
}

// Reads the notes as plain rows, takes digests from the memo where their inputs are known,
// computes the others, and then compares with the snapshots. Unsaved changes or a repeated note id
// send it to the slower path through records. Without a context the state is empty.
NoteSyncState NoteSyncState::read(QlModelTool &tool, const QString &topicid)
{
    store::Context *context = tool.managedObjectContext();
    if (!context)
        return {};
    if (hasUnsavedNotes(context))
        return stateFromRecords(tool, topicid);

    store::FetchRequest request = dbquery::request(QStringLiteral("BookNote"), kCardNotes, {topicid});
    request.setPropertiesToFetch(digestColumns());
    request.setReturnsEncodedTransformables(true);
    request.setSortDescriptors({store::SortDescriptor{QStringLiteral("usn"), false}});
    const QList<QVariantList> rows = tool.fetchRowValues(request);

    NoteSyncState state;
    state.notes.reserve(rows.size());
    // keys, rows and state.notes share one index, which missing and byId also store. An empty key
    // marks a row that could not be turned into bytes.
    QList<QByteArray> keys(rows.size());
    QList<qsizetype> missing;
    QHash<QString, qsizetype> byId;
    byId.reserve(rows.size());
    QByteArray inputs;
    inputs.reserve(4096);
    {
        // The lock covers the lookups only. Digests are computed after it is released, since that
        // may fetch other notes, and it is taken again to store them.
        DigestMemo &memo = digestMemo();
        QMutexLocker lock(&memo.mutex);
        if (!memo.loaded)
            loadDigestFile(memo);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QVariantList &row = rows.at(i);
            NoteSyncDigest d;
            d.noteid = row.at(0).toString();
            if (byId.contains(d.noteid)) {
                // The slower path does not use the memo, so other readers need not wait for it.
                lock.unlock();
                return stateFromRecords(tool, topicid); // one id twice: only records tell them apart
            }
            byId.insert(d.noteid, i);
            d.evernoteid = row.at(1).toString();
            d.usn = row.at(2).toLongLong();
            d.synchash = row.at(3).toString();
            d.syncapphash = row.at(4).toString();
            // resize(0) empties the buffer but keeps its memory for the next row.
            inputs.resize(0);
            bool known = true;
            for (qsizetype c = kFirstDigestInput; c < row.size() && known; ++c)
                known = appendStoredValue(inputs, row.at(c));
            // The key is stored while it is being looked up, so that a miss can be remembered
            // under it later. For a row with an unknown kind of value it stays empty and the row
            // counts as a miss.
            const auto hit = known ? memo.digests.constFind(
                                         keys[i] = QCryptographicHash::hash(inputs, QCryptographicHash::Md5))
                                   : memo.digests.cend();
            if (hit != memo.digests.cend()) {
                d.contentHash = hit->first;
                d.appHash = hit->second;
            } else {
                // The note is still appended below, with both hashes blank until the second pass
                // fills them in; this keeps the indexes aligned.
                missing << i;
            }
            state.notes.append(std::move(d));
        }
    }

    if (!missing.isEmpty()) {
        // The notes whose inputs are new here: digests from the decoded row values, the forms
        // the records use; a comment showing another note's picture reads it from its record.
        const store::EntityDescription *entity =
            context->store()->model().entity(QStringLiteral("BookNote"));
        const std::vector<bool> transformable = transformableFields(*entity);
        // A linked note that is not found gives an empty map in place of a picture.
        const QlNoteSyncValues::LinkedPicture linked = [&tool](const QString &noteid) {
            QlBookNote *note = tool.getNoteFromId(noteid);
            return note ? note->highlight_pic() : QVariantMap();
        };
        QList<QPair<QByteArray, DigestPair>> learned;
        learned.reserve(missing.size());
        for (qsizetype i : std::as_const(missing)) {
            const QlNoteSyncValues values = syncValuesOfRow(rows.at(i), transformable);
            NoteSyncDigest &d = state.notes[i];
            d.contentHash = values.contentHash(linked);
            d.appHash = values.appHash();
            // A digest that read another note's picture depends on data outside its key. If it
            // were remembered, it would still be returned after that picture changed.
            if (!keys.at(i).isEmpty() && !values.readsLinkedPictures())
                learned.append({keys.at(i), {d.contentHash, d.appHash}});
        }
        DigestMemo &memo = digestMemo();
        QMutexLocker lock(&memo.mutex);
        // With 199990 digests held and 20 learned the sum is 200010, so the memo is emptied, keeps
        // just the 20 new ones, and the file is rewritten to match. Keys that another thread added
        // meanwhile are counted twice, which can only clear the memo sooner.
        const bool cleared = memo.digests.size() + learned.size() > kDigestMemoLimit;
        if (cleared)
            memo.digests.clear();
        for (const auto &[key, digests] : std::as_const(learned))
            memo.digests.insert(key, digests);
        keepDigests(memo, learned, cleared);
    }
    // Needs the ids to be distinct and byId to point into state.notes; the first loop ensured
    // both, or the function has already returned.
    state.difference = differenceOfDistinctNotes(tool, topicid, state.notes, byId);
    return state;
}

// Completes snapshots that have no topicid with the guid and topicid of the note with the same id,
// and deletes those whose note no longer exists. The changes stay pending in the context; nothing
// is saved here.
void QlModelTool::updateNoteSyncVersion()
{
    store::Context *context = managedObjectContext();
    if (!context)
        return;
    const QList<store::Record *> orphans = fetchRecords(
        dbquery::request(QStringLiteral("BookNoteSync"), QStringLiteral("topicid = nil")));
    // Leaves before the query below, which reads a row for every note in the store.
    if (orphans.isEmpty())
        return;
    store::FetchRequest notes(QStringLiteral("BookNote"));
    notes.setPropertiesToFetch({kNoteid, kEvernoteid, kTopicid});
    QHash<QString, QVariantMap> byId;
    // If several notes share an id, the last row read is the one used.
    for (const QVariantMap &row : fetchRows(notes))
        byId.insert(row.value(kNoteid).toString(), row);
    for (store::Record *row : orphans) {
        const QString id = row->primitiveValue(kNoteid).toString();
        if (!byId.contains(id)) {
            context->deleteObject(row);
            continue;
        }
        row->setValueForKey(kEvernoteid, byId.value(id).value(kEvernoteid));
        row->setValueForKey(kTopicid, byId.value(id).value(kTopicid));
    }
}

// Sorts by note_date and fetches a single record; null when the topic has no notes.
QlBookNote *QlModelTool::getNewestNoteFrom(const QString &topicid)
{
    store::FetchRequest request =
        dbquery::request(QStringLiteral("BookNote"), QStringLiteral("topicid = %@"), {topicid});
    request.setSortDescriptors({{QStringLiteral("note_date"), false}});
    request.setFetchLimit(1);
    const QList<QlBookNote *> found = recordsOf<QlBookNote>(fetchRecords(request));
    return found.isEmpty() ? nullptr : found.first();
}

// Forum mode needs both a historydate and a forumid, the other mode needs historydate to be nil. A
// topic with a historydate but no forumid is thus found by neither. Both functions below use this
// request, so they agree on selection and order.
static store::FetchRequest topicsOfBooksRequest(const QStringList &md5s, bool forumMode)
{
    store::FetchRequest request = dbquery::request(
        QStringLiteral("Topic"),
        forumMode ? QStringLiteral("localbookmd5 in %@ and (historydate != nil and forumid != nil)")
                  : QStringLiteral("localbookmd5 in %@ and historydate = nil"),
        {dbquery::listValue(md5s)});
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    return request;
}

// Reads the topicid column alone, for callers that do not need whole records.
QList<QVariantMap> QlModelTool::getTopicsOfBooksForumModeAsID(const QStringList &md5s,
                                                              bool forumMode)
{
    store::FetchRequest request = topicsOfBooksRequest(md5s, forumMode);
    request.setPropertiesToFetch({kTopicid});
    return fetchRows(request);
}

QList<QlTopic *> QlModelTool::getTopicsOfBooksForumMode(const QStringList &md5s, bool forumMode)
{
    return recordsOf<QlTopic>(fetchRecords(topicsOfBooksRequest(md5s, forumMode)));
}

// This lookup can change data: when several users share the id, the first one fetched is returned
// and the others are deleted from the context. A caller holding one of those records must not go
// on using it.
store::Record *QlModelTool::getUserFromId(const QString &userid)
{
    if (userid.isNull())
        return nullptr;
    const QList<store::Record *> users = fetchRecords(
        dbquery::request(QStringLiteral("User"), QStringLiteral("userid = %@"), {userid}));
    if (users.isEmpty())
        return nullptr;
    for (int i = 1; i < users.size(); ++i)
        managedObjectContext()->deleteObject(users.at(i));
    return users.first();
}

// Considers only users without a facebookid. Unlike getUserFromId it leaves duplicates in place.
store::Record *QlModelTool::getUserFromEmail(const QString &email)
{
    const QList<store::Record *> users = fetchRecords(dbquery::request(
        QStringLiteral("User"), QStringLiteral("email = %@ and facebookid = nil"), {email}));
    return users.isEmpty() ? nullptr : users.first();
}

// No sort is set, so the result need not follow the order of ids, and an id without a user simply
// has no counterpart in it.
QList<store::Record *> QlModelTool::getUsersFromIdArray(const QStringList &ids)
{
    return fetchRecords(dbquery::request(QStringLiteral("User"), QStringLiteral("userid in %@"),
                                         {dbquery::listValue(ids)}));
}

// Takes the last match where getUserFromId takes the first, and deletes nothing.
store::Record *QlModelTool::getBookCommentFromId(const QString &commentid)
{
    if (commentid.isNull())
        return nullptr;
    const QList<store::Record *> found = fetchRecords(dbquery::request(
        QStringLiteral("BookComment"), QStringLiteral("commentid = %@"), {commentid}));
    return found.isEmpty() ? nullptr : found.last();
}

// Direct replies only; a caller that wants the whole thread must repeat this for each child.
QList<store::Record *> QlModelTool::getChildBookCommentsFromId(const QString &commentid)
{
    return fetchRecords(dbquery::request(QStringLiteral("BookComment"),
                                         QStringLiteral("parentcommentid = %@"), {commentid}));
}

QlTopic *QlModelTool::getForumTopicFromMd5(const QString &md5)
{
    const QList<QlTopic *> found = recordsOf<QlTopic>(fetchRecords(dbquery::request(
        QStringLiteral("Topic"), QStringLiteral("localbookmd5 = %@ and forumid != nil"), {md5})));
    return found.isEmpty() ? nullptr : found.last();
}

// Returns all matches, where getForumTopicFromMd5 returns only the last. The md5 condition is
// built as text by md5FormatStringMd5, so the request carries no arguments.
QList<QlTopic *> QlModelTool::getForumTopicsFromMd5(const QString &md5)
{
    return recordsOf<QlTopic>(fetchRecords(dbquery::request(
        QStringLiteral("Topic"), md5FormatStringMd5(QStringLiteral("localbookmd5"), md5) +
                                     QStringLiteral(" and forumid != nil"))));
}

QlTopic *QlModelTool::getTopicFromForumId(const QString &forumid)
{
    const QList<QlTopic *> found = recordsOf<QlTopic>(fetchRecords(
        dbquery::request(QStringLiteral("Topic"), QStringLiteral("forumid = %@"), {forumid})));
    return found.isEmpty() ? nullptr : found.first();
}

QList<store::Record *> QlModelTool::getBookCommentsContainNote(QlBookNote *note)
{
    // A null note gives an empty list; the check must come first because the note's id goes into
    // the query.
    if (!note)
        return {};
    return fetchRecords(dbquery::request(
        QStringLiteral("BookComment"), QStringLiteral("notelinks contains %@"), {note->noteid()}));
}

// Notes of the topic that none of its comments refers to. A comment can refer to a note in two
// ways, through notelinks or marknoteid, and both are gathered before the notes are queried.
QList<QlBookNote *> QlModelTool::getUnusedNotesOfForumTopic(const QString &topicid)
{
    QSet<QString> used;
    for (store::Record *c : fetchRecords(dbquery::request(
             QStringLiteral("BookComment"), QStringLiteral("topicid = %@"), {topicid}))) {
        // The links are ids joined by '|'. Splitting "A||B" gives A, an empty piece and B, and a
        // comment without links gives one empty piece, so empty pieces are dropped.
        for (const QString &id :
             c->primitiveValue(QStringLiteral("notelinks")).toString().split(QLatin1Char('|'))) {
            if (!id.isEmpty())
                used << id;
        }
        const QString mark = c->primitiveValue(QStringLiteral("marknoteid")).toString();
        if (!mark.isEmpty())
            used << mark;
    }
    return recordsOf<QlBookNote>(fetchRecords(dbquery::request(
        QStringLiteral("BookNote"), QStringLiteral("topicid = %@ and not (noteid in %@)"),
        {topicid, dbquery::listValue(QStringList(used.begin(), used.end()))})));
}

// Each topic once, in the order it is first met; the list itself is searched for duplicates so
// that this order is kept.
QStringList QlModelTool::getTopicListOfBookForum(const QString &md5)
{
    store::FetchRequest request = dbquery::request(
        QStringLiteral("BookComment"), QStringLiteral("bookmd5 = %@ and topicid != nil"), {md5});
    request.setPropertiesToFetch({kTopicid});
    QStringList out;
    for (const QString &id : dbquery::column(fetchRows(request), kTopicid)) {
        if (!out.contains(id))
            out << id;
    }
    return out;
}

// Only existence matters, so one id is enough and no note is loaded.
bool QlModelTool::hasUpgradedComments()
{
    store::FetchRequest request =
        dbquery::request(QStringLiteral("BookNote"), QStringLiteral("notes_text contains %@"),
                         {QStringLiteral("#corvanelle_picture")});
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}
