// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibrarySearchIndex.h"

#include "GuardedTable_p.h"

#include <db/QlModelTool.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/FileStamp.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <future>
#include <optional>
#include <vector>

namespace libraryindex {

namespace {

constexpr qint64 kSketchBit = 1 << 13;
constexpr qint64 kAnnotationBit = 1 << 29;
constexpr qint64 kFlashcardBit = 1 << 15;

QString tr(const char *text)
{
    return QCoreApplication::translate("LibrarySearchIndex", text);
}

QVariant listValue(const QStringList &ids)
{
    return QVariant(QVariantList(ids.begin(), ids.end()));
}

} // namespace

namespace {

// What a state file held when this process last read or wrote it, with the file's stamp
// then: an unchanged file is not read again.
struct CachedState
{
    FileStamp stamp;    // the list's file
    FileStamp logStamp; // its change log's
    QSet<QString> ids;
};

GuardedTable<QString, CachedState> &stateCache()
{
    static GuardedTable<QString, CachedState> cache;
    return cache;
}

// The change log beside a state file: one line per change since the list was last written,
// "+identifier" or "-identifier", backslashes and line breaks escaped. Applied in order over
// the list, so a change logged twice (a log left by a stop between writing the list and
// removing the log) changes nothing more.
QString stateLogPath(const QString &path)
{
    return path + QStringLiteral(".log");
}

QByteArray stateLogLine(char sign, const QString &id)
{
    QByteArray line = id.toUtf8();
    line.replace('\\', "\\\\").replace('\n', "\\n");
    line.prepend(sign);
    line.append('\n');
    return line;
}

void applyStateLog(const QString &logPath, QSet<QString> &ids)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            break; // a line cut short by a stop while it was written: not taken
        const char sign = bytes.at(at);
        QByteArray escaped = bytes.mid(at + 1, end - at - 1);
        at = end + 1;
        if (sign != '+' && sign != '-')
            continue;
        QByteArray id;
        id.reserve(escaped.size());
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            if (escaped.at(i) == '\\' && i + 1 < escaped.size()) {
                ++i;
                id.append(escaped.at(i) == 'n' ? '\n' : escaped.at(i));
            } else {
                id.append(escaped.at(i));
            }
        }
        if (sign == '+')
            ids.insert(QString::fromUtf8(id));
        else
            ids.remove(QString::fromUtf8(id));
    }
}

} // namespace

QSet<QString> readIndexState(const QString &path)
{
    const FileStamp stamp = fileStampOf(path);
    if (!stamp.exists)
        return {}; // without its list a log means nothing: the state starts again from empty
    const FileStamp logStamp = fileStampOf(stateLogPath(path));
    {
        const auto cache = stateCache().lock();
        const auto it = cache->constFind(path);
        if (it != cache->constEnd() && it->stamp == stamp && it->logStamp == logStamp)
            return it->ids;
    }
    QSet<QString> out;
    Result<QVariant> value = Archive::readFile(path, Archive::Type::List | Archive::Type::String);
    if (!value.ok())
        return out; // a missing or unreadable file counts as an empty one
    for (const QVariant &v : value.value().toList())
        out.insert(v.toString());
    if (logStamp.size > 0)
        applyStateLog(stateLogPath(path), out);
    stateCache().lock()->insert(path, {stamp, logStamp, out});
    return out;
}

namespace {

// The bytes of a state file listing `sorted`, identifiers in order.
QByteArray encodeSortedIndexState(const QStringList &sorted)
{
    return Archive::encode(QVariantList(sorted.begin(), sorted.end()));
}

// Writes the state file of `ids` from `bytes`, encoded from the same identifiers in order.
bool writeEncodedIndexState(const QString &path, const QByteArray &bytes, const QSet<QString> &ids)
{
    // Written beside and renamed over the old file, so a reader sees the old list or the new
    // one. Not flushed to the disk first: the state only spares work, and a state lost with
    // the index's last commits is made good by the next pass.
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        file.remove();
        return false;
    }
    file.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    // The list holds every change now; a log left after a stop here is applied again harmlessly.
    QFile::remove(stateLogPath(path));
    stateCache().lock()->insert(path, {fileStampOf(path), {}, ids});
    return true;
}

bool writeSortedIndexState(const QString &path, const QStringList &sorted, const QSet<QString> &ids)
{
    return writeEncodedIndexState(path, encodeSortedIndexState(sorted), ids);
}

// The first state file of a pass whose identifiers came in `added` and make up the whole
// state: the file lists them in order.
QByteArray encodeFirstIndexState(const QStringList &added)
{
    const auto notBefore = [](const QString &a, const QString &b) { return !(a < b); };
    if (std::adjacent_find(added.cbegin(), added.cend(), notBefore) == added.cend())
        return encodeSortedIndexState(added);
    QStringList sorted = added;
    sorted.sort();
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return encodeSortedIndexState(sorted);
}

} // namespace

bool writeIndexState(const QString &path, const QSet<QString> &ids)
{
    // Sorted, so the same set always writes the same bytes (a set's own order changes with
    // each process's hash seed).
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    return writeSortedIndexState(path, sorted, ids);
}

bool logIndexStateChanges(const QString &path, const QStringList &added, const QStringList &removed,
                          const QSet<QString> &ids)
{
    const FileStamp stamp = fileStampOf(path);
    if (!stamp.exists) {
        // A first pass adds every identifier of the state in the order it read them, which is
        // mostly the order the file keeps: then that list is the file, without sorting the set.
        const auto notBefore = [](const QString &a, const QString &b) { return !(a < b); };
        if (removed.isEmpty() && added.size() == ids.size()
            && std::adjacent_find(added.cbegin(), added.cend(), notBefore) == added.cend()
            && std::all_of(added.cbegin(), added.cend(), [&ids](const QString &id) { return ids.contains(id); }))
            return writeSortedIndexState(path, added, ids);
        return writeIndexState(path, ids);
    }
    QByteArray lines;
    const QString logPath = stateLogPath(path);
    const qint64 logged = qMax<qint64>(0, fileStampOf(logPath).size);
    // Each batch starts on a line of its own, even after a line a stop cut short.
    if (logged > 0)
        lines += '\n';
    for (const QString &id : removed)
        lines += stateLogLine('-', id);
    for (const QString &id : added)
        lines += stateLogLine('+', id);
    // A log grown to half the list's size is folded into the list, so reading stays cheap.
    constexpr qint64 kSmallestFold = 16 * 1024;
    if (logged + lines.size() > qMax(kSmallestFold, stamp.size / 2))
        return writeIndexState(path, ids);
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(lines) != lines.size()) {
        file.close();
        // What reached the log may be cut short: the whole list written states it plainly.
        return writeIndexState(path, ids);
    }
    file.close();
    stateCache().lock()->insert(path, {stamp, fileStampOf(logPath), ids});
    return true;
}

IndexChanges applyIndexChanges(HashtagSearchIndex &index, const QString &statePath,
                               const QList<HashtagItem> &current)
{
    QStringList identifiers;
    identifiers.reserve(current.size());
    for (const HashtagItem &i : current)
        identifiers << i.identifier;
    return applyIndexChanges(index, statePath, identifiers, [&current](int i) { return current.at(i); });
}

namespace {

// What the last pass over a state file listed, kept while the state it wrote is exactly the
// set of those identifiers: the next pass over a list of the same shape compares it position
// by position and looks up only the identifiers that moved.
struct ListedMemo
{
    FileStamp stamp, logStamp; // the state files as that pass left them
    QStringList identifiers;        // as listed, empty ones included
    QHash<QString, int> counts;     // how often each identifier is listed
};

GuardedTable<QString, ListedMemo> &listedMemos()
{
    static GuardedTable<QString, ListedMemo> memos;
    return memos;
}

// The memo of statePath, taken out, when the state files are still as its pass left them.
std::optional<ListedMemo> takeListedMemo(const QString &statePath)
{
    const FileStamp stamp = fileStampOf(statePath), logStamp = fileStampOf(stateLogPath(statePath));
    const auto memos = listedMemos().lock();
    const auto it = memos->find(statePath);
    if (it == memos->end())
        return std::nullopt;
    ListedMemo memo = std::move(it.value());
    memos->erase(it);
    if (memo.stamp != stamp || memo.logStamp != logStamp || !stamp.exists)
        return std::nullopt;
    return memo;
}

void keepListedMemo(const QString &statePath, const QStringList &identifiers, QHash<QString, int> &&counts)
{
    ListedMemo memo{fileStampOf(statePath), fileStampOf(stateLogPath(statePath)), identifiers, std::move(counts)};
    if (!memo.stamp.exists)
        return;
    listedMemos().lock()->insert(statePath, std::move(memo));
}

} // namespace

IndexChanges applyIndexChanges(HashtagSearchIndex &index, const QString &statePath, const QStringList &identifiers,
                               const std::function<HashtagItem(int)> &itemAt)
{
    IndexChanges r;
    const QSet<QString> old = readIndexState(statePath);
    QHash<QString, int> counts; // of the listed identifiers
    std::vector<int> freshAt;   // first positions of identifiers the index does not hold
    QStringList gone;
    if (std::optional<ListedMemo> memo = takeListedMemo(statePath)) {
        // The state is the set of what the last pass listed: only positions whose identifier
        // changed can add or drop one.
        counts = std::move(memo->counts);
        const QStringList &before = memo->identifiers;
        struct Touched
        {
            int countBefore;
            int firstAt; // first new position, -1 when none
        };
        QHash<QString, Touched> touched;
        const qsizetype n = std::max(before.size(), identifiers.size());
        for (qsizetype i = 0; i < n; ++i) {
            const QString *was = i < before.size() ? &before.at(i) : nullptr;
            const QString *now = i < identifiers.size() ? &identifiers.at(i) : nullptr;
            if (was && now && *was == *now)
                continue;
            // Each identifier's count is noted when it is first touched, before it moves.
            if (was && !was->isEmpty()) {
                if (!touched.contains(*was))
                    touched.insert(*was, Touched{counts.value(*was), -1});
                --counts[*was];
            }
            if (now && !now->isEmpty()) {
                auto t = touched.find(*now);
                if (t == touched.end())
                    t = touched.insert(*now, Touched{counts.value(*now), int(i)});
                else if (t->firstAt < 0)
                    t->firstAt = int(i);
                ++counts[*now];
            }
        }
        for (auto t = touched.cbegin(); t != touched.cend(); ++t) {
            const int after = counts.value(t.key());
            if (after <= 0)
                counts.remove(t.key());
            if (t->countBefore > 0 && after <= 0)
                gone << t.key();
            else if (t->countBefore <= 0 && after > 0)
                freshAt.push_back(t->firstAt);
        }
        std::sort(freshAt.begin(), freshAt.end());
    } else {
        counts.reserve(identifiers.size());
        for (int n = 0; n < identifiers.size(); ++n) {
            const QString &id = identifiers.at(n);
            if (id.isEmpty())
                continue;
            if (++counts[id] == 1 && !old.contains(id))
                freshAt.push_back(n);
        }
        // Every old identifier is still listed when the listed ones that are not new are as many.
        if (counts.size() - qsizetype(freshAt.size()) != old.size()) {
            for (const QString &id : old)
                if (!counts.contains(id))
                    gone << id;
        }
    }
    gone.sort();
    if (gone.isEmpty() && freshAt.empty()) {
        keepListedMemo(statePath, identifiers, std::move(counts));
        return r;
    }
    QList<HashtagItem> fresh;
    fresh.reserve(qsizetype(freshAt.size()));
    for (int n : freshAt)
        fresh << itemAt(n);
    r.changed = true;
    // All or nothing: what the index refused is tried again next pass.
    if (!index.replaceItems(gone, fresh).ok()) {
        r.ok = false;
        return r;
    }
    QSet<QString> held = old;
    for (const QString &id : std::as_const(gone))
        held.remove(id);
    r.removed = gone;
    for (const HashtagItem &i : std::as_const(fresh)) {
        held.insert(i.identifier);
        r.indexed << i.identifier;
    }
    // Only the changes are written, after the list of the last full write.
    r.wrote = logIndexStateChanges(statePath, r.indexed, r.removed, held);
    if (r.wrote)
        keepListedMemo(statePath, identifiers, std::move(counts));
    return r;
}

QString noteSearchText(const QString &title, const QString &excerpt, const QString &comment)
{
    static const QRegularExpression hashtags(QStringLiteral("#\\S+\\s*"));
    static const QRegularExpression links(QStringLiteral("corvanelle3app://note/[a-zA-Z0-9\\-\\$]+"));
    static const QRegularExpression oldLinks(QStringLiteral("corvanelleapp://note/[a-zA-Z0-9\\-\\$]+"));
    const QChar nbsp(0x00A0);
    QString text;
    if (!title.isEmpty()) {
        text += QString(title).replace(nbsp, QLatin1Char(' '));
        if (!text.isEmpty())
            text += QLatin1Char('\n');
    }
    if (!excerpt.isEmpty()) {
        text += QString(excerpt).replace(nbsp, QLatin1Char(' '));
        if (!text.isEmpty())
            text += QLatin1Char('\n');
    }
    if (!comment.isEmpty()) {
        QString c = comment;
        // Each pattern is looked for only where it can match: most comments hold neither.
        if (c.contains(QLatin1Char('#')))
            c.remove(hashtags);
        c.replace(nbsp, QLatin1Char(' '));
        if (c.contains(QLatin1String("app://note/"))) {
            c.remove(links);
            c.remove(oldLinks);
        }
        text += c;
    }
    return text;
}

bool noteQualifies(const QString &searchText, qint64 zindex, const QString &groupNoteId)
{
    return (zindex & (kSketchBit | kAnnotationBit)) == 0 && groupNoteId.isEmpty()
           && std::any_of(searchText.cbegin(), searchText.cend(), [](QChar c) { return !c.isSpace(); });
}

HashtagItem tagItem(const QString &tagid, const QString &tagname)
{
    HashtagItem item;
    item.identifier = QStringLiteral("BookTag:%1/%2").arg(tagid, tagname);
    item.domain = QStringLiteral("Ambrel.Tamsel.BookTag");
    item.title = tagname;
    item.contentDescription = tr("Tag");
    const char *const kinds[] = {"Document", "Notebook", "Deck"};
    for (int c = 1; c <= 3; ++c) {
        if (tagname.startsWith(QStringLiteral("$$$CATEGORY%1$$$").arg(c))) {
            item.title = tagname.mid(15);
            item.contentDescription = QStringLiteral("%1 %2").arg(tr("Tag"), tr(kinds[c - 1]));
        }
    }
    item.keywords = {tr("Tag"), QStringLiteral("Category")};
    return item;
}

namespace {

HashtagItem describedNoteItem(const QString &noteid, const QString &searchText, const QString &description)
{
    HashtagItem item;
    item.identifier = QStringLiteral("Note:") + noteid;
    item.domain = QStringLiteral("Ambrel.Tamsel.Note");
    item.title = searchText;
    item.contentDescription = description;
    return item;
}

QString noteDescription(qint64 zindex, const QString &notebookTitle)
{
    return (zindex & kFlashcardBit) ? tr("Card from: %1").arg(notebookTitle) : tr("Note from: %1").arg(notebookTitle);
}

} // namespace

HashtagItem noteItem(const QString &noteid, const QString &searchText, qint64 zindex,
                     const QString &notebookTitle)
{
    return describedNoteItem(noteid, searchText, noteDescription(zindex, notebookTitle));
}

namespace {

// What the saves of a store did to the notes since a pass last read every live note for one
// state file: the notes written since (a later pass looks at each again) and whether a save did
// something only a read of every note can tell apart (a note deleted, whose identifier is gone
// with it; a note turned into a trashed copy; a notebook deleted or no longer indexed). Followed
// on the saving thread as each save commits; a save this process did not see (another process,
// another store object) shows as a gap in the store's stamps and ends the tracking.
struct NoteSaveJournal
{
    quint64 store = 0;       // the Store object followed
    quint64 stamp = 0;       // the file's stamp after the last save followed
    bool tracking = false;
    bool needsFullRead = false;
    QSet<QString> written;   // noteids
    QSet<QString> notebooks; // the notebooks whose notes the last pass indexed
};

// The columns a note's item is made from, in the order of `NoteColumn`: values in the order
// asked, as a map per row would cost the pass a fifth of its time.
enum NoteColumn { NoteId, Title, Excerpt, Comment, ZIndex, Topic, Group };
store::FetchRequest noteItemRequest()
{
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("notetitle"),
                                  QStringLiteral("highlight_text"), QStringLiteral("notes_text"),
                                  QStringLiteral("zindex"), QStringLiteral("topicid"),
                                  QStringLiteral("groupnoteid")});
    return request;
}

// The values of a note its item is made from (the columns of noteItemRequest(), then its key
// when the request asks for it), taken from the row as it steps: a list of variants a row cost
// more than the values it held.
struct NoteRow
{
    QString noteid, title, excerpt, comment;
    qint64 zindex = 0;
    QString topic, group;
    qint64 key = 0;
};

Result<QList<NoteRow>> readNoteRows(store::Context *context, const store::FetchRequest &request)
{
    if (!context)
        return Error(QStringLiteral("no store"));
    const bool withKey = request.propertiesToFetch().size() > Group + 1;
    QList<NoteRow> rows;
    const Result<void> done = context->readRows(request, [&rows, withKey](const store::RowCursor &c) {
        // The zindex as the store gives an Integer 32 attribute.
        rows.append(NoteRow{c.text(NoteId), c.text(Title), c.text(Excerpt), c.text(Comment),
                            qint64(qint32(c.integer(ZIndex))), c.text(Topic), c.text(Group),
                            withKey ? c.integer(Group + 1) : 0});
    });
    if (!done)
        return done.error();
    return rows;
}

// Beyond this many written notes a read of every note costs less than looking at each.
constexpr qsizetype kMostJournalNotes = 20000;

// The journals of one kind by state file: two indexes of one store each follow it for
// themselves.
template <typename Journal>
GuardedTable<QString, Journal> &journalsOf()
{
    static GuardedTable<QString, Journal> all;
    return all;
}

GuardedTable<QString, NoteSaveJournal> &journals() { return journalsOf<NoteSaveJournal>(); }

// Moves a journal on past a save of the store with this instance, whose stamp went from before
// to after, and answers whether the journal follows the save: a journal of another store or no
// longer tracking does not; one whose stamp is not the save's before missed a save, and stops
// tracking.
template <typename Journal>
bool advance(Journal &j, quint64 instance, quint64 before, quint64 after)
{
    if (!j.tracking || j.store != instance)
        return false;
    if (j.stamp != before) {
        j.tracking = false;
        return false;
    }
    j.stamp = after;
    return true;
}

void followNoteSave(store::Context &context, const store::SaveNotification &saved)
{
    const quint64 instance = context.store()->instance();
    const auto all = journals().lock();
    bool any = false;
    for (const NoteSaveJournal &j : std::as_const(*all))
        any = any || (j.tracking && j.store == instance);
    if (!any)
        return;
    bool fullRead = false;
    QStringList written;
    QStringList leaving; // notebooks no longer indexed
    for (const store::ObjectId &id : saved.deleted) {
        if (id.entity() == QLatin1String("BookNote") || id.entity() == QLatin1String("Topic"))
            fullRead = true;
    }
    for (const QList<store::ObjectId> *list : {&saved.inserted, &saved.updated}) {
        for (const store::ObjectId &id : *list) {
            const bool note = id.entity() == QLatin1String("BookNote");
            // A new notebook has no items yet.
            if (fullRead || (!note && (list == &saved.inserted || id.entity() != QLatin1String("Topic"))))
                continue;
            store::Record *record = context.objectWithId(id);
            if (!record) {
                fullRead = true;
                continue;
            }
            if (note) {
                const QString noteid = record->primitiveValue(QStringLiteral("noteid")).toString();
                // A trashed copy's identifier tells nothing of the one its note had.
                if (noteid.startsWith(QLatin1String("DELETED_")))
                    fullRead = true;
                else
                    written << noteid;
                continue;
            }
            const QString topicid = record->primitiveValue(QStringLiteral("topicid")).toString();
            if (topicid.startsWith(QLatin1String("DELETED_")) || topicid.startsWith(QLatin1String("BACKUP$")))
                fullRead = true;
            else if (record->primitiveValue(QStringLiteral("localbookmd5")).toString().isEmpty()
                     || !record->primitiveValue(QStringLiteral("historydate")).isNull())
                leaving << topicid;
        }
    }
    const quint64 before = context.store()->stampBeforeSave();
    const quint64 after = context.store()->saveStamp();
    for (NoteSaveJournal &j : *all) {
        if (!advance(j, instance, before, after) || j.needsFullRead)
            continue;
        bool full = fullRead || j.written.size() + written.size() > kMostJournalNotes;
        for (const QString &topicid : std::as_const(leaving))
            full = full || j.notebooks.contains(topicid);
        if (full) {
            j.needsFullRead = true;
            j.written.clear();
            continue;
        }
        for (const QString &id : std::as_const(written))
            j.written.insert(id);
    }
}

// What the saves of a store did to the tags since a pass last read them for one tag state
// file: whether one saved a tag, followed as the notes' saves are (a save not seen ends the
// tracking), with the state file as that pass left it. While no save wrote a tag and the file
// is as it was, the tags are what that pass read and indexed, and a refresh need not read them.
struct TagSaveJournal
{
    quint64 store = 0;
    quint64 stamp = 0;
    bool tracking = false;
    bool tagsSaved = false;
    bool read = false;     // the pass that started the tracking read and indexed the tags
    FileStamp state;  // the state file after it
};

GuardedTable<QString, TagSaveJournal> &tagJournals() { return journalsOf<TagSaveJournal>(); }

void followTagSave(store::Context &context, const store::SaveNotification &saved)
{
    const quint64 instance = context.store()->instance();
    const auto all = tagJournals().lock();
    bool tag = false;
    for (const QList<store::ObjectId> *list : {&saved.inserted, &saved.updated, &saved.deleted}) {
        for (const store::ObjectId &id : *list)
            tag = tag || id.entity() == QLatin1String("BookTag");
    }
    const quint64 before = context.store()->stampBeforeSave();
    const quint64 after = context.store()->saveStamp();
    for (TagSaveJournal &j : *all) {
        if (advance(j, instance, before, after))
            j.tagsSaved = j.tagsSaved || tag;
    }
}

void followNoteSaves()
{
    static const bool following = [] {
        store::Store::addCommitObserver([](store::Context &context, const store::SaveNotification &saved, quint64) {
            followTagSave(context, saved);
            followNoteSave(context, saved);
        });
        return true;
    }();
    Q_UNUSED(following);
}

} // namespace

IndexPass::IndexPass(QlModelTool &tool, HashtagSearchIndex &index, QString stateFolder)
    : m_tool(tool)
    , m_index(index)
    , m_folder(std::move(stateFolder))
{}

QString IndexPass::tagStatePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("quillon_booktagspotlight1.mdb"));
}

QString IndexPass::noteStatePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("quillon_notesspotlight0.mdb"));
}

PassResult IndexPass::run(const QDateTime &since)
{
    PassResult r;
    if (!m_tool.managedObjectContext()) {
        r.ok = false;
        return r;
    }
    // The store's stamp is read before anything else, so a save that lands during the pass is
    // followed for the next one.
    followNoteSaves();
    const quint64 stamp = m_tool.managedObjectContext()->fileSaveStamp();
    tags(r, since.isValid(), stamp);
    notes(since, r, {}, stamp);
    return r;
}

void IndexPass::tags(PassResult &r, bool refresh, quint64 stamp)
{
    // A refresh after saves this process followed, none of which wrote a tag, has nothing to
    // read: the tags are those the last read found.
    const QString statePath = tagStatePath(m_folder);
    const quint64 instance = m_tool.managedObjectContext()->store()->instance();
    {
        const auto all = tagJournals().lock();
        TagSaveJournal &j = (*all)[statePath];
        if (refresh && j.tracking && j.read && !j.tagsSaved && j.store == instance && stamp != 0 && j.stamp == stamp
            && j.state == fileStampOf(statePath))
            return;
        j = TagSaveJournal{instance, stamp, stamp != 0, false, false, {}};
    }
    const bool before = r.ok;
    r.ok = true;
    readTags(r);
    {
        const auto all = tagJournals().lock();
        TagSaveJournal &j = (*all)[statePath];
        j.read = r.ok;
        j.state = fileStampOf(statePath);
    }
    r.ok = r.ok && before;
}

void IndexPass::readTags(PassResult &r)
{
    const QSet<QString> indexed = readIndexState(tagStatePath(m_folder));
    QSet<QString> current;
    QList<HashtagItem> fresh;
    for (const QVariantMap &row : m_tool.fetchRows([] {
             store::FetchRequest request(QStringLiteral("BookTag"));
             request.setPropertiesToFetch({QStringLiteral("tagid"), QStringLiteral("tagname")});
             return request;
         }())) {
        const HashtagItem item = tagItem(row.value(QStringLiteral("tagid")).toString(),
                                         row.value(QStringLiteral("tagname")).toString());
        current.insert(item.identifier);
        if (!indexed.contains(item.identifier))
            fresh << item;
    }
    const QSet<QString> stale = indexed - current;
    if (stale.isEmpty() && fresh.isEmpty())
        return;
    const QStringList staleList(stale.begin(), stale.end());
    const bool ok = m_index.deleteIdentifiers(staleList).ok() && m_index.indexItems(fresh).ok()
                    && writeIndexState(tagStatePath(m_folder), current);
    r.ok = r.ok && ok;
    if (ok) {
        r.tagsIndexed = int(fresh.size());
        r.tagsRemoved = int(stale.size());
    }
}

PassResult IndexPass::runNotebooks(const QStringList &topicids)
{
    PassResult r;
    if (!topicids.isEmpty())
        notes(QDateTime(), r, topicids, 0);
    return r;
}

void IndexPass::notes(const QDateTime &since, PassResult &r, const QStringList &only, quint64 stamp)
{
    store::Context *context = m_tool.managedObjectContext();
    const QString statePath = noteStatePath(m_folder);
    QSet<QString> indexed = readIndexState(statePath);
    // Which notebook a note is in is tested here, not in the query: a list of every notebook in
    // the query makes the database walk the notebook index and sort each page, page after page.
    // A pass over a few notebooks asks for just their notes.
    const QString inNotebooks = only.isEmpty() ? QString() : QStringLiteral(" and topicid in %@");
    // The notes that may have an item: in those notebooks, not merged, not trashed copies.
    QStringList removed;
    // Whether the saves since the last pass were all followed and only wrote notes: then just
    // those notes are looked at again instead of every live note (`stamp` is the store's as the
    // pass began).
    std::optional<QSet<QString>> written;
    if (only.isEmpty() && context) {
        const quint64 instance = context->store()->instance();
        const auto all = journals().lock();
        NoteSaveJournal &j = (*all)[statePath];
        if (since.isValid() && j.tracking && j.store == instance && !j.needsFullRead && stamp != 0 && j.stamp == stamp)
            written = std::exchange(j.written, {});
        else
            j = NoteSaveJournal{instance, stamp, stamp != 0, false, {}, {}}; // from the read below on
    }

    // The notebooks whose notes are indexed, with their titles. A refresh that follows the saves
    // asks only for the notebooks of the notes it reads.
    const bool someNotebooks = written.has_value();
    QHash<QString, QString> titles;
    auto readTitles = [&](const QString &format, const QVariantList &args) {
        store::FetchRequest notebooks(QStringLiteral("Topic"));
        notebooks.setPredicateFormat(format, args);
        notebooks.setPropertiesToFetch({QStringLiteral("topicid"), QStringLiteral("title")});
        // As value lists: a map per row costs more than the two values it holds.
        const QList<QVariantList> notebookRows = m_tool.fetchRowValues(notebooks);
        titles.reserve(titles.size() + notebookRows.size());
        for (const QVariantList &row : notebookRows) {
            if (row.size() >= 2)
                titles.insert(row.at(0).toString(), row.at(1).toString());
        }
    };
    if (!someNotebooks) {
        if (only.isEmpty())
            readTitles(QStringLiteral("localbookmd5 != nil and historydate = nil"), {});
        else
            readTitles(QStringLiteral("localbookmd5 != nil and historydate = nil and topicid in %@"), {listValue(only)});
        if (only.isEmpty() && context)
            (*journals().lock())[statePath].notebooks = QSet<QString>(titles.keyBegin(), titles.keyEnd());
    }
    QSet<QString> askedNotebooks;
    // The titles of the notebooks of `rows` not asked for yet, when only some are read.
    auto titlesFor = [&](const QList<NoteRow> &rows) {
        if (!someNotebooks)
            return;
        QStringList ask;
        for (const NoteRow &row : rows) {
            if (!row.topic.isEmpty() && !askedNotebooks.contains(row.topic)) {
                askedNotebooks.insert(row.topic);
                ask << row.topic;
            }
        }
        if (ask.isEmpty())
            return;
        const qsizetype before = titles.size();
        readTitles(QStringLiteral("localbookmd5 != nil and historydate = nil and topicid in %@"), {listValue(ask)});
        if (titles.size() == before)
            return;
        // The journal learns of notebooks indexed since the last pass that read every note.
        const auto all = journals().lock();
        NoteSaveJournal &j = (*all)[statePath];
        for (const QString &topic : std::as_const(ask)) {
            if (titles.contains(topic))
                j.notebooks.insert(topic);
        }
    };

    bool ok = true;
    // A refresh finds the notes changed since through the date's index first, then reads them
    // by key: paging the key's index with the date as a filter walks every note. The date's
    // read takes the items of a page's worth at once, in the key's order as a page would; when
    // there are more, the ids of the others are read, and those notes page by page.
    std::optional<QStringList> changed; // every changed note's id, in order
    std::optional<QList<NoteRow>> changedRows; // read already: the first page
    QStringList paged; // ids of the changed notes read page by page, in order
    if (since.isValid()) {
        store::FetchRequest dated = noteItemRequest();
        QVariantList args{since};
        if (!only.isEmpty())
            args << listValue(only);
        dated.setPredicateFormat(QStringLiteral("note_date > %@") + inNotebooks, args);
        dated.setPropertiesToFetch(QStringList(dated.propertiesToFetch()) << QStringLiteral("objectID"));
        // In the date's order, which its index gives: the rows' own order walks the table.
        dated.setSortDescriptors({{QStringLiteral("note_date"), true}});
        dated.setFetchLimit(kPage + 1);
        const auto keyOf = [](const QVariantList &row, qsizetype column) {
            return row.value(column).value<store::ObjectId>().key();
        };
        Result<QList<NoteRow>> rows = readNoteRows(context, dated);
        if (rows && rows->size() > kPage) {
            // Too many for one page: the ids of the notes not read. A note id that also names
            // a note not read goes with them, so that a page reads every note of that id.
            dated.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("objectID")});
            dated.setFetchLimit(0);
            if (const Result<QList<QVariantList>> all = context->fetchRowValues(dated)) {
                QSet<qint64> read;
                read.reserve(rows->size());
                for (const NoteRow &row : std::as_const(*rows))
                    read.insert(row.key);
                for (const QVariantList &row : *all) {
                    if (!read.contains(keyOf(row, 1)))
                        paged << row.value(0).toString();
                }
                std::sort(paged.begin(), paged.end());
                paged.erase(std::unique(paged.begin(), paged.end()), paged.end());
                rows->removeIf([&paged](const NoteRow &row) {
                    return std::binary_search(paged.cbegin(), paged.cend(), row.noteid);
                });
            } else {
                rows = Result<QList<NoteRow>>(all.error());
            }
        }
        QStringList ids = paged;
        if (rows) {
            std::sort(rows->begin(), rows->end(), [](const NoteRow &a, const NoteRow &b) {
                const int byId = QString::compare(a.noteid, b.noteid);
                return byId != 0 ? byId < 0 : a.key < b.key;
            });
            ids.reserve(ids.size() + rows->size());
            for (const NoteRow &row : std::as_const(*rows))
                ids << row.noteid;
            if (!rows->isEmpty())
                changedRows = std::move(*rows);
        } else {
            ok = false;
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        changed = std::move(ids);
    }

    if (written) {
        // The written notes with items that are not read below as changed ones: whether each
        // still has an item. The changed ones are told apart as they are read; they are most
        // of the written ones, and found in their short sorted list before the long set of
        // items is looked in.
        QStringList look;
        for (const QString &noteid : std::as_const(*written)) {
            if (!std::binary_search(changed->cbegin(), changed->cend(), noteid)
                && indexed.contains(QStringLiteral("Note:") + noteid))
                look << noteid;
        }
        QSet<QString> stay;
        for (qsizetype from = 0; from < look.size() && r.ok; from += kPage) {
            store::FetchRequest request = noteItemRequest();
            request.setPredicateFormat(QStringLiteral("noteid in %@"), {listValue(look.mid(from, kPage))});
            Result<QList<NoteRow>> rows = readNoteRows(context, request);
            if (!rows) {
                r.ok = false;
                break;
            }
            titlesFor(*rows);
            for (const NoteRow &row : std::as_const(*rows)) {
                if (titles.contains(row.topic)
                    && noteQualifies(noteSearchText(row.title, row.excerpt, row.comment), row.zindex, row.group))
                    stay.insert(row.noteid);
            }
        }
        if (r.ok) {
            for (const QString &noteid : std::as_const(look)) {
                if (!stay.contains(noteid))
                    removed << QStringLiteral("Note:") + noteid;
            }
        }
    } else if (only.isEmpty()) {
        r.readAllNotes = true;
    }
    // Which indexed notes are gone; with nothing indexed nothing can be.
    if (!written && only.isEmpty() && !indexed.isEmpty()) {
        store::FetchRequest live(QStringLiteral("BookNote"));
        live.setPredicateFormat(QStringLiteral("groupnoteid == nil and not (noteid beginswith %@)"),
                                {QStringLiteral("DELETED_")});
        live.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("topicid")});
        // A read that failed must not look like every note gone: nothing is removed then.
        Result<QList<QVariantList>> liveRows = context ? context->fetchRowValues(live)
                                                       : Result<QList<QVariantList>>(Error(QStringLiteral("no store")));
        if (!liveRows) {
            r.ok = false;
        } else {
            // The live notes' ids as the rows' own texts, looked up without a copy: a library
            // of many notes would otherwise make an identifier string for every one.
            QSet<QString> liveIds;
            liveIds.reserve(liveRows->size());
            for (const QVariantList &row : std::as_const(*liveRows)) {
                if (row.size() >= 2 && titles.contains(row.at(1).toString()))
                    liveIds.insert(row.at(0).toString());
            }
            // A pass over some notebooks sees only their notes, so it cannot tell what vanished
            // elsewhere.
            const QLatin1String prefix("Note:");
            for (const QString &id : std::as_const(indexed)) {
                if (!id.startsWith(prefix)
                    || !liveIds.contains(QString::fromRawData(id.constData() + prefix.size(), id.size() - prefix.size())))
                    removed << id;
            }
        }
    }

    // Changed notes page by page in the order of their key, so no note is skipped or read twice
    // while others change.
    // Only the key (and the date) in the query, so each page is a range of the key's index; the
    // other conditions are tested on the rows.
    const QString format = QStringLiteral("noteid > %@") + inNotebooks;
    QString last;
    QHash<QString, QString> noteDescriptions, cardDescriptions; // by notebook
    qsizetype next = 0; // in `paged`
    QStringList added; // identifiers the state did not list
    // The items of several pages go to the index together: each transaction of a full-text
    // table writes and merges segments of its own, so a page at a time costs the pass dearly.
    // The index takes a batch on a thread of its own while the next pages are read; one batch
    // at a time, and what it took is counted only once it is done, while the next one is
    // written. A batch is encoded for the index here, so its thread spends its time writing.
    QList<HashtagItem> pending;
    EncodedHashtagItems writing;
    std::future<bool> inFlight;
    auto count = [&](const QList<HashtagItem> &items, bool took) {
        if (!took) {
            ok = false;
            return;
        }
        // Looked up first: the set is shared with the state's cache, and an insert of an
        // identifier it holds would copy it.
        for (const HashtagItem &item : items) {
            if (!indexed.contains(item.identifier)) {
                indexed.insert(item.identifier);
                added << item.identifier;
            }
        }
        r.notesIndexed += int(items.size());
    };
    // The batch in flight once the index is done with it, and whether the index took it;
    // nothing when no batch is in flight.
    struct Landed
    {
        QList<HashtagItem> items;
        bool took;
    };
    auto waitForBatch = [&]() -> std::optional<Landed> {
        if (!inFlight.valid())
            return std::nullopt;
        const bool took = inFlight.get();
        return Landed{std::exchange(writing, {}).items(), took};
    };
    auto land = [&] {
        if (std::optional<Landed> landed = waitForBatch())
            count(landed->items, landed->took);
    };
    // A first state file lists every identifier the pass indexed, a long list to encode: it is
    // made ready while the last batch is written, as if the index takes it, and written once
    // the index did.
    QStringList readyFor; // the identifiers `ready` lists, in the order they were added
    qsizetype readyFrom = 0; // of them, the ones the last batch adds
    QByteArray ready;
    auto flush = [&](bool last) {
        const bool ahead = last && ok && removed.isEmpty() && !QFileInfo::exists(statePath);
        // Encoded before the batch in flight is waited for, so the index's thread waits for no
        // more than the hand-over; that batch is counted after it, beside the next one's write.
        std::optional<EncodedHashtagItems> batch;
        if (!pending.isEmpty() && (!last || ahead))
            batch.emplace(std::exchange(pending, {}));
        if (batch || !last) {
            const std::optional<Landed> landed = waitForBatch();
            if (batch) {
                writing = std::move(*batch);
                inFlight =
                    std::async(std::launch::async, [this, &writing] { return m_index.indexEncoded(writing).ok(); });
            }
            if (landed)
                count(landed->items, landed->took);
        }
        if (!last)
            return;
        if (ahead) {
            readyFor = added;
            readyFrom = readyFor.size();
            if (inFlight.valid()) {
                QSet<QString> named; // as count() adds them
                for (const HashtagItem &item : writing.items()) {
                    if (!indexed.contains(item.identifier) && !named.contains(item.identifier)) {
                        named.insert(item.identifier);
                        readyFor << item.identifier;
                    }
                }
            }
            ready = encodeFirstIndexState(readyFor);
        }
        land();
        // Without a state to make ready the last batch has no work to overlap: it is written
        // here, without a thread.
        if (!pending.isEmpty()) {
            const QList<HashtagItem> items = std::exchange(pending, {});
            count(items, m_index.indexItems(items).ok());
        }
    };
    while (!changed || (ok && (changedRows || next < paged.size()))) {
        store::FetchRequest page = noteItemRequest();
        if (changed) {
            if (!changedRows) {
                page.setPredicateFormat(QStringLiteral("noteid in %@"), {listValue(paged.mid(next, kPage))});
                next += kPage;
            }
        } else {
            QVariantList args{last};
            if (!only.isEmpty())
                args << listValue(only);
            page.setPredicateFormat(format, args);
            page.setFetchLimit(kPage);
        }
        page.setSortDescriptors({{QStringLiteral("noteid"), true}});
        // A page that cannot be read ends the pages, as a short one does.
        QList<NoteRow> rows;
        if (changedRows)
            rows = *std::exchange(changedRows, std::nullopt);
        else if (Result<QList<NoteRow>> read = readNoteRows(context, page))
            rows = std::move(read).value();
        ++r.pages;
        titlesFor(rows);
        QList<HashtagItem> pageItems;
        for (const NoteRow &row : std::as_const(rows)) {
            const QString &noteid = row.noteid;
            last = noteid;
            const QString &topic = row.topic;
            if (!titles.contains(topic) || noteid.startsWith(QLatin1String("DELETED_")) || !row.group.isEmpty()) {
                // Written since the last pass and read here alone: an item it had goes. (A read
                // of every note finds these among the notes gone.)
                if (const QString id = QStringLiteral("Note:") + noteid; written && indexed.contains(id))
                    removed << id;
                continue;
            }
            const QString text = noteSearchText(row.title, row.excerpt, row.comment);
            const qint64 zindex = row.zindex;
            if (!noteQualifies(text, zindex, QString())) {
                if (const QString id = QStringLiteral("Note:") + noteid; indexed.contains(id))
                    removed << id;
                continue;
            }
            // A notebook's descriptions are made once a pass and shared by its notes' items.
            QString &description = (zindex & kFlashcardBit ? cardDescriptions : noteDescriptions)[topic];
            if (description.isNull())
                description = noteDescription(zindex, titles.value(topic));
            pageItems << describedNoteItem(noteid, text, description);
        }
        pending << std::move(pageItems);
        const bool end = changed ? next >= paged.size() : rows.size() < kPage;
        if (end || pending.size() >= kIndexBatch)
            flush(end);
        if (end)
            break;
    }
    land();
    QStringList dropped;
    if (!removed.isEmpty()) {
        if (m_index.deleteIdentifiers(removed).ok()) {
            for (const QString &id : std::as_const(removed))
                if (indexed.remove(id))
                    dropped << id;
            r.notesRemoved = int(removed.size());
        } else {
            ok = false;
        }
    }
    // A refresh changes a few of many identifiers: only those are written.
    if (!added.isEmpty() || !dropped.isEmpty() || !QFileInfo::exists(statePath)) {
        // The state made ready is the one to write when the last batch added what it assumed
        // and the set holds just those identifiers (none removed, none from before).
        const bool asReady = !ready.isNull() && dropped.isEmpty() && added.size() == readyFor.size()
                             && indexed.size() == readyFor.size()
                             && std::equal(added.cbegin() + readyFrom, added.cend(), readyFor.cbegin() + readyFrom)
                             && !QFileInfo::exists(statePath);
        ok = (asReady ? writeEncodedIndexState(statePath, ready, indexed)
                      : logIndexStateChanges(statePath, added, dropped, indexed))
             && ok;
    }
    r.ok = r.ok && ok;
    if (!r.ok && only.isEmpty()) {
        // What this pass did not finish is found by reading every note next time.
        (*journals().lock())[statePath].needsFullRead = true;
    }
}

} // namespace libraryindex
