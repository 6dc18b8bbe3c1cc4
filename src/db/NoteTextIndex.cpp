// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteTextIndex.h"

#include "Fts5Query.h"
#include "QlModelTool.h"

#include <platform/store/ColumnValue.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/LogCopier.h>
#include <platform/store/Model.h>
#include <platform/store/Predicate.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>
#include <platform/store/TextFold.h>
#include <platform/foundation/Archive.h>
#include <platform/text/AttributedString.h>
#include <platform/text/RichText.h>
#include <platform/text/Rtf.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcNoteText, "corvanelle.db.notetext")

namespace {

const QString kNoteEntity = QStringLiteral("BookNote");
const QString kNotebookEntity = QStringLiteral("Topic");
// The date the notes table orders its rows by: the creation date the library's lists show
// newest first.
const QString kOrderColumn = QStringLiteral("highlight_date");
const char *const kTextColumns[] = {"notetitle", "highlight_text", "notes_text"};

// What the index holds of a note: its three texts folded as [cd] comparisons fold them, one
// per line (a word never holds a line break, so no match spans two texts).
QString foldedBody(const QString &title, const QString &excerpt, const QString &comment)
{
    return store::foldForSearch(title) + QLatin1Char('\n') + store::foldForSearch(excerpt)
           + QLatin1Char('\n') + store::foldForSearch(comment);
}

// The layout of the file's tables; a file of another layout is rebuilt before it answers.
constexpr const char *kLayout = "5";

// A note's row in the notes table sits at a rowid that orders the rows by the note's date as
// SQL orders the column: missing dates lowest, then by millisecond, a value of another type
// highest. The millisecond is the high part (latest lowest); the low bits are a slot among the
// notes of one millisecond. A note whose record key fits the slot takes the slot of its key, so
// that reading rowids upwards meets notes exactly in the lists' order (newest first, ties by
// rising key). Any other note (a larger key, a date that
// is not a whole millisecond or out of range, a slot taken) takes the next free slot and is
// listed as out of order: while there is one, a reader also finishes the millisecond it stops
// in, which gives every note up to that date whatever its slot.
//
// Notes without a date, which any number of notes may share, take the highest rowids instead,
// each at its own key's place above kFirstUndated: in the lists' order, with no slots to run
// out of. A note that finds no place (a millisecond of 2^20 notes, an undated key past 2^32)
// goes below every place, at a negative rowid; while there is one, nothing is read in date
// order (the words' narrowing still answers).
constexpr int kSlotBits = 20;
constexpr qint64 kSlotMask = (qint64(1) << kSlotBits) - 1;
constexpr qint64 kMsOffset = qint64(1) << 42;          // dates within about 139 years of 1970
constexpr qint64 kHighestSpan = (qint64(1) << 43) - 1; // a value that is not a date
constexpr qint64 kUndatedKeys = qint64(1) << 32;
constexpr qint64 kFirstUndated = std::numeric_limits<qint64>::max() - kUndatedKeys + 1;
constexpr qint64 kLowestSpan = kUndatedKeys >> kSlotBits; // the oldest date's, just below them

struct Span
{
    qint64 span = 0;
    bool exact = true; // notes of this span sort by key among themselves
};

Span spanOfDate(qint64 ms, bool exact)
{
    // Checked before the offset is added: Qt's farthest dates would overflow it.
    if (ms < kLowestSpan - kMsOffset)
        return {kLowestSpan, false};
    if (ms > kHighestSpan - 1 - kMsOffset)
        return {kHighestSpan - 1, false};
    return {ms + kMsOffset, exact};
}

// The same for seconds as a column or a number holds them; `exact` when they are a whole
// millisecond.
Span spanOfSeconds(double secs, bool exact)
{
    if (std::isnan(secs))
        return {}; // SQLite keeps no NaN: it stores a null
    // Rounding is defined only within range; whatever lies beyond is beyond every date.
    const double ms = secs * 1000.0;
    if (!(std::abs(ms) < 4e18))
        return spanOfDate(ms < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max(), false);
    const qint64 whole = std::llround(ms);
    return spanOfDate(whole, exact && double(whole) / 1000.0 == secs);
}

// The span of a note's date as the store holds it in memory (and writes it: whole
// milliseconds).
Span spanOfValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? spanOfDate(date.toMSecsSinceEpoch(), true) : Span{};
    }
    bool ok = false;
    const double secs = value.toDouble(&ok);
    return ok ? spanOfSeconds(secs, false) : Span{kHighestSpan, false};
}

// The same for the column as the file holds it, read the way the store reads it.
Span spanOfColumn(sqlite3_stmt *st, int column)
{
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return spanOfSeconds(sqlite3_column_double(st, column), true);
    default:
        return {kHighestSpan, false}; // text and blobs sort after every number
    }
}

// Rowids rise as dates fall: the lists read newest first, and the full-text table reads its
// rows upwards at the cost of a plain query, downwards at several times that.
qint64 firstPlaceOf(qint64 span)
{
    return (kHighestSpan - span) << kSlotBits;
}

struct Change;
// Where a note's row goes when that place is free: its key's slot among the notes of its
// millisecond, or its key's own place among the undated notes; nothing when it has none.
std::optional<qint64> preferredPlace(const Change &change);

// The texts drawn in a page annotation's text boxes, folded, one per line: what the document
// search's drawing pass looks for. Only annotations (negative z-index) draw boxes.
QString foldedBoxTexts(const QVariantList &comments)
{
    QString out;
    for (const QVariant &value : comments) {
        const QVariantMap comment = value.toMap();
        if (comment.value(QStringLiteral("type")).toString() != QLatin1String("SketchNote")
            || comment.value(QStringLiteral("subType")).toString() != QLatin1String("TextBox"))
            continue;
        Result<AttributedString> rich = Rtf::read(comment.value(QStringLiteral("rtf")).toByteArray());
        if (!rich)
            continue;
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += store::foldForSearch(plainText(rich.value()));
    }
    return out;
}

struct Change
{
    qint64 key = 0;
    bool removed = false;
    QString noteid;
    QString body;
    QString boxes; // empty for a note that draws no text box
    Span span; // of its date
    // The columns a notes list's scope reads, as the store file holds them (an invalid value
    // for null): what lets the index answer a list without the store.
    QVariant noteidValue;
    QVariant evernoteid;
    QVariant topicid;
    QVariant zindex;
    bool grouped = false; // groupnoteid is not null
};

// A notebook as a notes list's scope reads it.
struct NotebookChange
{
    qint64 key = 0;
    bool removed = false;
    QVariant topicid;
    bool live = false; // localbookmd5 is not null and historydate is null
    QVariant forumowner;
};

// What one save (or a build) brings the file.
struct Saved
{
    std::vector<Change> notes;
    std::vector<NotebookChange> notebooks;
};

// What a notes list's scope tests of one note, read from its row in the copies table with the
// calls the statement over that table would make.
struct ScopeCopy
{
    qint64 place = 0;
    qint64 key = 0;
    qint64 flags = 0;          // zindex as an integer
    qint32 topic = -1;         // its topicid among the texts kept with the copies; -1 unless text
    bool flagsNull = false;
    bool nonNegative = false;  // zindex >= 0 as SQLite compares it
    bool grouped = false;
    bool marked = false;
    bool reference = false;    // evernoteid is not NULL
};

// The copies table's rows in the order of their places, as one read of the table found them:
// a search's matches come in rising places, most of them near each other, so each is found a
// short step on from the one before in memory read in order. The evernoteid apart, for the
// places whose column is not NULL (few notes are references).
struct ScopeCopies
{
    quint64 generation = 0; // the content of the file they were read at
    std::vector<ScopeCopy> byPlace;
    QHash<qint64, QString> references;
    std::vector<QByteArray> topics; // each topicid text once
    QHash<QByteArray, qint32> topicOf;
    // Each topic's notebook among the scope's notebooks read `notebooksRead` (see
    // ScopeNotebooks), found at its first row: nullptr outside them, &kNotLookedUp not yet.
    static const QString kNotLookedUp;
    std::vector<const QString *> notebookOf;
    quint64 notebooksRead = 0;
};

const QString ScopeCopies::kNotLookedUp;

// One row of "select place, key, evernoteid, zindex, topicid, marked, grouped from copies".
struct ReadCopy
{
    ScopeCopy copy;
    QString reference;
};

ReadCopy readCopy(ScopeCopies &copies, sqlite3_stmt *st)
{
    ReadCopy out;
    ScopeCopy &c = out.copy;
    c.place = sqlite3_column_int64(st, 0);
    c.key = sqlite3_column_int64(st, 1);
    const int flagsType = sqlite3_column_type(st, 3);
    c.flagsNull = flagsType == SQLITE_NULL;
    // A text is above every number; "&" and the row's zindex take a real's integer part.
    c.nonNegative = flagsType == SQLITE_FLOAT     ? sqlite3_column_double(st, 3) >= 0
                    : flagsType == SQLITE_INTEGER ? sqlite3_column_int64(st, 3) >= 0
                                                  : true;
    c.flags = sqlite3_column_int64(st, 3);
    if (sqlite3_column_type(st, 4) == SQLITE_TEXT) {
        // Looked up over the column's own bytes; copied only for a text met first.
        const QByteArray topic = QByteArray::fromRawData(reinterpret_cast<const char *>(sqlite3_column_text(st, 4)),
                                                         sqlite3_column_bytes(st, 4));
        auto it = copies.topicOf.constFind(topic);
        if (it == copies.topicOf.cend()) {
            const QByteArray kept(topic.constData(), topic.size());
            it = copies.topicOf.insert(kept, qint32(copies.topics.size()));
            copies.topics.push_back(kept);
        }
        c.topic = *it;
    }
    c.marked = sqlite3_column_int(st, 5) != 0;
    c.grouped = sqlite3_column_int64(st, 6) != 0;
    if (const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(st, 2))) {
        c.reference = true;
        out.reference = QString::fromUtf8(chars, sqlite3_column_bytes(st, 2));
    }
    return out;
}

// The first copy at or after `place` from `from` on: steps of growing length, then a binary
// search within the last one.
size_t seekCopy(const std::vector<ScopeCopy> &copies, size_t from, qint64 place)
{
    size_t lo = from, hi = from, step = 1;
    while (hi < copies.size() && copies[hi].place < place) {
        lo = hi + 1;
        hi = from + step;
        step *= 2;
    }
    hi = std::min(hi, copies.size());
    return size_t(std::lower_bound(copies.begin() + qsizetype(lo), copies.begin() + qsizetype(hi), place,
                                   [](const ScopeCopy &c, qint64 p) { return c.place < p; })
                  - copies.begin());
}

qint64 placeOf(qint64 place)
{
    return place;
}
qint64 placeOf(const ReadCopy &read)
{
    return read.copy.place;
}

// The copies with the places `gone` taken out and `read` put in (a place in both is the new
// row's), still in the order of their places.
void mergeCopies(ScopeCopies &copies, std::vector<qint64> gone, std::vector<ReadCopy> read)
{
    std::sort(gone.begin(), gone.end());
    std::sort(read.begin(), read.end(),
              [](const ReadCopy &a, const ReadCopy &b) { return a.copy.place < b.copy.place; });
    for (const qint64 place : gone)
        copies.references.remove(place);
    const auto putReferences = [&copies, &read] {
        for (ReadCopy &c : read) {
            if (c.copy.reference)
                copies.references.insert(c.copy.place, std::move(c.reference));
            else
                copies.references.remove(c.copy.place);
        }
    };
    // Notes edited where they stood (most saves) come back to the places they left, and a few
    // new ones come: their copies are put in where they go, without copying the others (each
    // new one moves those after it, so many are merged instead).
    const bool inPlace = read.size() >= gone.size() && read.size() - gone.size() <= 8
                         && std::includes(read.cbegin(), read.cend(), gone.cbegin(), gone.cend(),
                                          [](const auto &a, const auto &b) { return placeOf(a) < placeOf(b); });
    if (inPlace) {
        size_t at = 0;
        for (const ReadCopy &c : read) {
            at = seekCopy(copies.byPlace, at, c.copy.place);
            if (at < copies.byPlace.size() && copies.byPlace[at].place == c.copy.place)
                copies.byPlace[at] = c.copy;
            else
                copies.byPlace.insert(copies.byPlace.begin() + qsizetype(at), c.copy);
        }
        putReferences();
        return;
    }
    std::vector<ScopeCopy> merged;
    merged.reserve(copies.byPlace.size() + read.size());
    auto g = gone.cbegin();
    auto r = read.begin();
    for (const ScopeCopy &c : copies.byPlace) {
        for (; r != read.end() && r->copy.place < c.place; ++r)
            merged.push_back(r->copy);
        while (g != gone.cend() && *g < c.place)
            ++g;
        if ((g != gone.cend() && *g == c.place) || (r != read.end() && r->copy.place == c.place))
            continue;
        merged.push_back(c);
    }
    for (; r != read.end(); ++r)
        merged.push_back(r->copy);
    putReferences();
    copies.byPlace = std::move(merged);
}

constexpr const char *kCopyColumns = "select place, key, evernoteid, zindex, topicid, marked, grouped from copies";
// The save stamp the file records it follows the store to.
constexpr const char *kRecordedStamp = "select value from state where key = 'stamp'";

// Reads every row of the copies table into `out`, in the order of its key (the place); false
// when the table cannot be read or `stop` turns true meanwhile.
bool readCopies(sqlite3 *db, ScopeCopies &out, const std::atomic<bool> *stop = nullptr)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, kCopyColumns, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    const auto stopped = [stop] { return stop && stop->load(); };
    int rc = SQLITE_ERROR;
    while (!stopped() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        ReadCopy read = readCopy(out, st);
        if (read.copy.reference)
            out.references.insert(read.copy.place, std::move(read.reference));
        out.byPlace.push_back(read.copy);
    }
    sqlite3_finalize(st);
    return !stopped() && rc == SQLITE_DONE;
}

// A record's value as the store writes it into its column: nil (no value, a null one or an
// invalid date) is the column's null.
QVariant columnValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime && !value.toDateTime().isValid())
        return {};
    return value;
}

// Whether folded text holds a combining mark the fold keeps (spacing and enclosing marks): a
// [cd] match may not end before one, which a trigram match does not know, so only the store's
// own test answers for such a note.
bool holdsMark(const QString &folded)
{
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t cp = folded.at(i).unicode();
        if (folded.at(i).isHighSurrogate() && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(folded.at(i), folded.at(i + 1));
            ++i;
        }
        if (QChar::isMark(cp))
            return true;
    }
    return false;
}

std::optional<qint64> preferredPlace(const Change &change)
{
    if (change.span.span == 0) {
        if (change.key < 0 || change.key >= kUndatedKeys)
            return std::nullopt;
        return kFirstUndated + change.key;
    }
    return firstPlaceOf(change.span.span) | (change.key & kSlotMask);
}

struct Registry
{
    QMutex lock;
    QHash<quint64, std::shared_ptr<NoteTextIndex>> indexes; // by store instance
};

Registry &registry()
{
    static Registry r;
    return r;
}

int codePoints(const QString &text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++n;
    }
    return n;
}

// A filter word as an FTS5 query of its alternatives; empty when one of them cannot be looked
// up (not plain text, or too short for trigrams), so the word cannot narrow.
QString matchOfWord(const notefilter::Word &word)
{
    QStringList phrases;
    for (const notefilter::Alternative &a : word) {
        const QString folded = store::foldForSearch(a.value);
        if (a.kind != notefilter::Alternative::Text || codePoints(folded) < NoteTextIndex::kShortestWord)
            return {};
        phrases << fts5::phrase(folded);
    }
    return phrases.join(QLatin1String(" OR "));
}

} // namespace

struct NoteTextIndex::Private
{
    enum class State { Idle, Building, Current, Failed };

    QString path;
    mutable QMutex lock;
    QWaitCondition built;
    State state = State::Idle;
    quint64 stamp = 0;               // the save the file reflects, when Current
    std::vector<std::pair<quint64, Saved>> pending; // saves met while building
    QString storePath;
    QString storeIdentifier; // the store's, in the object ids of rows the index answers
    sqlite3 *db = nullptr;
    sqlite3 *source = nullptr;  // the store file, read only, for its stamp
    // The statements each search asks, made once: the count of a word's notes up to a limit
    // and the notes themselves.
    sqlite3_stmt *countWord = nullptr;
    sqlite3_stmt *notesOfWord = nullptr;
    // The store file's stamp, read twice a search.
    sqlite3_stmt *storeStamp = nullptr;
    // The notes of a query read in date order, newest or oldest first, between two places:
    // their rowids alone, and the same with their keys (from places) for a file with notes out of order.
    sqlite3_stmt *inOrder[4] = {nullptr, nullptr, nullptr, nullptr};
    sqlite3_stmt *anyLoose = nullptr; // whether some note is out of its key's order
    // A scope's rows, with their note ids and without.
    sqlite3_stmt *inScope[2] = {nullptr, nullptr};
    // The ids of a scope's notebooks, read once for each content of the file: every search
    // would otherwise look its notes' notebooks up one by one.
    sqlite3_stmt *liveNotebooks = nullptr;
    quint64 generation = 0; // moves at every change of the file's content; with the lock
    // Moves at every change of the notebooks the file holds (a build, a save with notebooks);
    // with the lock. Most saves change notes alone, and the scope's notebooks stand.
    quint64 notebooksGeneration = 0;
    struct ScopeNotebooks
    {
        quint64 generation = 0; // the notebooks' generation they were read at
        QString withoutOwner;
        // Each id as the file holds it, with the same as a text: a row hands its notebook on
        // as that text instead of decoding its own copy.
        QHash<QByteArray, QString> ids;
        quint64 read = 0; // which read of them this is, never 0
    };
    std::optional<ScopeNotebooks> scopeNotebooks;
    quint64 scopeNotebookReads = 0;
    // The copies table held in memory for the scopes' reads: a search reads its matches' places
    // from the full-text table alone and looks each up here, where joining the copies table was a
    // B-tree descent a row through pages no other part of the search touches. Current while its
    // generation is the file's; a write that could not keep it leaves it behind, and the next
    // scope read reads the table again. With the lock.
    std::optional<ScopeCopies> scopeCopies;
    sqlite3_stmt *placesOfMatch = nullptr; // a query's places in date order, nothing else
    // One read transaction around a date-order read's statements: each would take and drop
    // the file's shared lock (system calls and a journal check) by itself.
    sqlite3_stmt *beginRead = nullptr;
    sqlite3_stmt *endRead = nullptr;
    sqlite3_stmt *recordedStamp = nullptr; // the stamp the file records, read first in each read
    // Set when the store closes: a build stops at its next step, and the files are not opened
    // again (a library made later at the same path must not meet this one's writes or journal).
    std::atomic<bool> closed{false};
    bool running = false; // a build is between its first and last step; with the lock
    bool copiesAsked = false; // a read of the copies is on its way to the pool; with the lock
    bool copiesReading = false; // the pool reads them on a connection of its own; with the lock

    // The saves followed, in commit order, that the index's own thread writes into the file:
    // a save's observer only hands its changes over, so no save waits for the index's writes,
    // for a write of the thread under way, or for the log's copy into the file. The thread
    // writes all the saves waiting in one transaction; the log copier copies the log into the
    // file once a commit leaves it long, outside the lock, on a thread of its own: a copy of
    // 1,000 pages takes tens of milliseconds in one call that cannot be cut short without
    // losing it, and on a shared thread a save's write (which a search after the save waits
    // for) would wait behind it. Taken after the lock where both are held.
    struct Followed
    {
        quint64 before = 0; // the stamp the store file held when the save began
        quint64 stamp = 0;
        Saved changes;
        quint64 serial = 0; // its place among the saves followed
    };
    std::mutex inboxLock;
    std::condition_variable wake;
    std::vector<Followed> inbox;
    quint64 followed = 0; // saves handed over; with inboxLock
    quint64 taken = 0;    // of them, those the thread has written or put aside; with the lock
    bool stopping = false;
    std::thread writer;
    // Made with the index, before the connection it follows; stopped before the files are let go.
    std::unique_ptr<store::LogCopier> logCopier;

    ~Private()
    {
        stopWriter();
        if (logCopier)
            logCopier->stop();
        closeFiles();
    }

    // One read transaction around a read's statements, begun by the first of them, which reads
    // the stamp the file records: the read goes on only while that is the stamp this index
    // holds the file at. Another store object over the same file (another process's) may be
    // rebuilding it, its tables emptied and the stamp taken away until its build commits.
    // With the lock held.
    struct Read
    {
        Private &p;
        bool begun = false;
        bool current = false;
        explicit Read(Private &index) : p(index)
        {
            if ((!p.beginRead && sqlite3_prepare_v2(p.db, "begin", -1, &p.beginRead, nullptr) != SQLITE_OK)
                || (!p.endRead && sqlite3_prepare_v2(p.db, "commit", -1, &p.endRead, nullptr) != SQLITE_OK)
                || (!p.recordedStamp
                    && sqlite3_prepare_v2(p.db, kRecordedStamp, -1, &p.recordedStamp,
                                          nullptr)
                           != SQLITE_OK))
                return;
            begun = sqlite3_step(p.beginRead) == SQLITE_DONE;
            sqlite3_reset(p.beginRead);
            if (!begun)
                return;
            if (sqlite3_step(p.recordedStamp) == SQLITE_ROW)
                current = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(p.recordedStamp, 0)))
                              .toULongLong()
                          == p.stamp;
            sqlite3_reset(p.recordedStamp);
        }
        // Ended on every way out: a transaction left open would make the next save's fail.
        ~Read()
        {
            if (!begun)
                return;
            const bool ok = sqlite3_step(p.endRead) == SQLITE_DONE;
            sqlite3_reset(p.endRead);
            if (!ok && !sqlite3_get_autocommit(p.db))
                sqlite3_exec(p.db, "rollback", nullptr, nullptr, nullptr);
        }
        Read(const Read &) = delete;
        Read &operator=(const Read &) = delete;
    };

    // How the notes sit in date order: some out of their key's order among the notes of their
    // date (loose), some with no place in it at all (unplaced). Nothing when the file cannot say.
    struct Order
    {
        bool loose = false;
        bool unplaced = false;
    };
    std::optional<Order> dateOrder()
    {
        if (!anyLoose
            && sqlite3_prepare_v2(db, "select exists (select 1 from loose), exists (select 1 from places where place < 0)",
                                  -1, &anyLoose, nullptr) != SQLITE_OK)
            return std::nullopt;
        std::optional<Order> order;
        if (sqlite3_step(anyLoose) == SQLITE_ROW)
            order = Order{sqlite3_column_int(anyLoose, 0) != 0, sqlite3_column_int(anyLoose, 1) != 0};
        sqlite3_reset(anyLoose);
        return order;
    }

    void closeFiles()
    {
        for (sqlite3_stmt **st : {&countWord, &notesOfWord, &storeStamp, &inOrder[0], &inOrder[1], &inOrder[2], &inOrder[3], &anyLoose,
                                  &inScope[0], &inScope[1], &liveNotebooks, &placesOfMatch,
                                  &beginRead, &endRead, &recordedStamp}) {
            sqlite3_finalize(*st);
            *st = nullptr;
        }
        sqlite3_close(db);
        sqlite3_close(source);
        db = nullptr;
        source = nullptr;
        scopeCopies.reset();
    }

    // Reads the copies table into scopeCopies, for the file's content now; inside a read or
    // write of the file that found it at this index's stamp, with the lock (or by a build alone).
    bool loadScopeCopies()
    {
        scopeCopies.reset();
        ScopeCopies copies;
        copies.generation = generation;
        if (!readCopies(db, copies))
            return false;
        scopeCopies = std::move(copies);
        return true;
    }

    // Reads the copies table into `out` through a connection of its own, without the lock, in
    // one read of the file that finds `recorded` the stamp it records: the copies of 100,000
    // notes take some 80 ms to read, which a search or a save's write would wait for behind the
    // lock. False when the file records another stamp or cannot be read. The caller takes them
    // only while no write of this index has come since it read `recorded` with the lock.
    bool readScopeCopiesApart(ScopeCopies &out, quint64 recorded)
    {
        sqlite3 *own = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            sqlite3_close(own);
            return false;
        }
        sqlite3_busy_handler(own, &Private::waitUnlessClosed, this);
        bool ok = sqlite3_exec(own, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt *st = nullptr;
        if (ok) {
            ok = sqlite3_prepare_v2(own, kRecordedStamp, -1, &st, nullptr) == SQLITE_OK
                 && sqlite3_step(st) == SQLITE_ROW
                 && QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))).toULongLong() == recorded;
            sqlite3_finalize(st);
            st = nullptr;
        }
        // A closing store stops the read.
        ok = ok && readCopies(own, out, &closed);
        sqlite3_exec(own, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(own);
        return ok;
    }

    // The store closes: the index's thread and a running build are stopped and waited for,
    // then the files are let go.
    void close()
    {
        closed = true;
        stopWriter();
        if (logCopier)
            logCopier->stop();
        QMutexLocker locker(&lock);
        while (running || copiesReading)
            built.wait(&lock);
        closeFiles();
        pending.clear();
        {
            std::lock_guard waiting(inboxLock);
            inbox.clear(); // no thread takes it any more
            taken = followed;
        }
        state = State::Failed;
        built.wakeAll();
    }

    // Wakes the index's thread, starting it first if need be; with inboxLock held. False when
    // it does not run: the caller does the work itself.
    bool wakeWriter()
    {
        if (stopping)
            return false;
        if (!writer.joinable()) {
            try {
                writer = std::thread([this] { runWriter(); });
            } catch (const std::system_error &) {
                return false;
            }
        }
        wake.notify_one();
        return true;
    }

    void stopWriter()
    {
        {
            std::lock_guard waiting(inboxLock);
            stopping = true;
        }
        wake.notify_all();
        if (writer.joinable())
            writer.join();
    }

    void runWriter()
    {
        std::unique_lock waiting(inboxLock);
        for (;;) {
            wake.wait(waiting, [this] { return stopping || !inbox.empty(); });
            if (stopping)
                break;
            waiting.unlock();
            {
                QMutexLocker locker(&lock);
                writeFollowed();
            }
            waiting.lock();
        }
    }

    // Saves followed and not yet written; with the lock held (the thread takes them with it).
    bool writing()
    {
        std::lock_guard waiting(inboxLock);
        return !inbox.empty();
    }
    quint64 followedSoFar()
    {
        std::lock_guard waiting(inboxLock);
        return followed;
    }

    // Waits on a file another connection holds as long as a busy timeout of 5 s would, but
    // gives up at once when the store closes.
    static int waitUnlessClosed(void *self, int tries)
    {
        if (static_cast<Private *>(self)->closed.load() || tries >= 1000)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 1;
    }

    // The stamp of the content the store file holds now, whoever saved it (another store
    // object or process included); with the lock held. 0 when it cannot be read.
    quint64 fileStamp()
    {
        if (closed)
            return 0;
        if (!source) {
            if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &source,
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
                != SQLITE_OK) {
                sqlite3_close(source);
                source = nullptr;
                return 0;
            }
            sqlite3_busy_timeout(source, 5000);
        }
        if (!storeStamp) {
            const QByteArray sql = QByteArray("select value from store_metadata where key = '")
                                   + store::Store::saveStampKey() + "'";
            if (sqlite3_prepare_v2(source, sql.constData(), -1, &storeStamp, nullptr) != SQLITE_OK) {
                sqlite3_finalize(storeStamp);
                storeStamp = nullptr;
                return 0;
            }
        }
        quint64 value = 0;
        if (sqlite3_step(storeStamp) == SQLITE_ROW)
            value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(storeStamp, 0))).toULongLong();
        // Reset at once: a statement left stepping would hold a read of the store file open.
        sqlite3_reset(storeStamp);
        return value;
    }

    bool exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
            return true;
        if (!closed)
            qCWarning(lcNoteText) << "note text index" << path << ":" << (error ? error : "")
                              << "in" << sql;
        sqlite3_free(error);
        return false;
    }

    // Opens the file and reads the stamp it reflects; with the lock held.
    bool open()
    {
        if (db)
            return true;
        if (closed)
            return false;
        // Without SQLite's own lock of the connection: the index's lock already keeps it to
        // one thread at a time (a build writes alone while searches scan), and every call of a
        // search's read (a few hundred column reads) took and dropped that lock again.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            qCWarning(lcNoteText) << "cannot open the note text index" << path;
            sqlite3_close(db);
            db = nullptr;
            return false;
        }
        sqlite3_busy_handler(db, &Private::waitUnlessClosed, this);
        // Every save of the store writes here on its own thread. In a rollback journal each
        // commit copied the pages it changed into the journal first and waited for the disk
        // twice; the write-ahead log takes them once, and a commit waits for no disk (a save a
        // power loss takes from this file leaves it behind the store, which rebuilds it).
        // Readers of other store objects read beside a write in it, as they do the store's. A
        // build's log holds the whole file; once copied, it is cut back to the size of the
        // copies a commit makes (SQLite keeps a log at its largest otherwise).
        sqlite3_exec(db, "pragma journal_mode = wal; pragma synchronous = normal; pragma journal_size_limit = 4194304",
                     nullptr, nullptr, nullptr);
        // The log is copied into the file by the log copier's thread, not by the commit that
        // filled it (this takes the place of SQLite's copy at a commit).
        if (logCopier)
            logCopier->attach(db);
        if (!createTables() || !exec("create table if not exists state (key text primary key, value text)")) {
            sqlite3_close(db);
            db = nullptr;
            return false;
        }
        // A file of another layout answers only once rebuilt.
        stamp = stateValue("layout") == kLayout ? stateValue("stamp").toULongLong() : 0;
        return true;
    }

    // The tables of the layout (a file of another layout keeps its own until rebuilt); places:
    // where each note's row sits in notes, whose rowids are not record keys; copies: by the
    // same place, the note's columns a notes list's scope reads (typed as the store's), and
    // whether its text holds a mark; notebooks: each notebook's id, whether it is live and
    // its forumowner.
    bool createTables()
    {
        return exec("create virtual table if not exists notes using fts5("
                    "body, noteid unindexed, key unindexed, tokenize = 'trigram case_sensitive 1')")
               && exec("create table if not exists places (key integer primary key, place integer not null unique)")
               && exec("create table if not exists copies (place integer primary key, key integer not null,"
                       " noteid text, evernoteid text, topicid text, zindex integer, grouped integer not null,"
                       " marked integer not null)")
               && exec("create table if not exists notebooks (key integer primary key, topicid text,"
                       " live integer not null, forumowner text)")
               && exec("create index if not exists notebooks_topicid on notebooks (topicid)")
               && exec("create table if not exists loose (key integer primary key)")
               && exec("create virtual table if not exists boxes using fts5("
                       "body, noteid unindexed, tokenize = 'trigram case_sensitive 1')");
    }

    QByteArray stateValue(const char *key)
    {
        QByteArray value;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "select value from state where key = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW)
                value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
        return value;
    }

    // Empties the tables for a build, inside its write transaction; a file of another layout
    // gets this layout's tables. The stamp goes with them: the file answers for no content
    // until the build's own is written.
    bool emptyTables()
    {
        ++generation;
        ++notebooksGeneration;
        if (!exec("delete from state where key = 'stamp'"))
            return false;
        if (stateValue("layout") == kLayout)
            return exec("delete from notes") && exec("delete from boxes") && exec("delete from places")
                   && exec("delete from loose") && exec("delete from copies") && exec("delete from notebooks");
        return exec("drop table if exists notes") && exec("drop table if exists boxes")
               && exec("drop table if exists places") && exec("drop table if exists loose")
               && exec("drop table if exists copies") && exec("drop table if exists notebooks") && createTables();
    }

    // Writes changes and the stamp they bring the file to, in one transaction; with the lock.
    // `fresh`: a build, which empties the tables first, in the same transaction, and then
    // brings each key once. Another store object over the file (another process's) writes it
    // too: it never meets the tables emptied and not yet filled, and a save's changes go only
    // over the content this index holds the file at, which that object's build may have
    // replaced by the content of another save (an index that finds another stamp recorded
    // fails, and is rebuilt).
    bool apply(const Saved &saved, quint64 newStamp, bool fresh = false)
    {
        // The copies in memory follow the write when they reflect the content it starts from.
        const bool followCopies = !fresh && scopeCopies && scopeCopies->generation == generation;
        std::vector<qint64> copiesGone, copiesAdded;
        ++generation; // even a failed write may have changed the file
        if (fresh || !saved.notebooks.empty())
            ++notebooksGeneration;
        const std::vector<Change> &changes = saved.notes;
        // Immediate: a write lock waited for at the start, where a reader's lock taken first
        // could not be raised to one while another connection waits for the same.
        if (!exec("begin immediate"))
            return false;
        const bool ready = fresh ? emptyTables()
                                       && exec(QByteArray("insert or replace into state (key, value) values ('layout', '")
                                                   .append(kLayout)
                                                   .append("')")
                                                   .constData())
                                 : stateValue("stamp").toULongLong() == stamp;
        if (!ready) {
            if (!closed && !fresh)
                qCInfo(lcNoteText) << "note text index" << path << "holds the content of another save: rebuilt";
            exec("rollback");
            return false;
        }
        sqlite3_stmt *delCopy = nullptr;
        sqlite3_stmt *insCopy = nullptr;
        sqlite3_stmt *delNotebook = nullptr;
        sqlite3_stmt *insNotebook = nullptr;
        sqlite3_stmt *place = nullptr;
        sqlite3_stmt *unplace = nullptr;
        sqlite3_stmt *putPlace = nullptr;
        sqlite3_stmt *del = nullptr;
        sqlite3_stmt *ins = nullptr;
        sqlite3_stmt *delBoxes = nullptr;
        sqlite3_stmt *insBoxes = nullptr;
        sqlite3_stmt *mark = nullptr;
        sqlite3_stmt *loosen = nullptr;
        sqlite3_stmt *unloosen = nullptr;
        sqlite3_stmt *lastInSpan = nullptr;
        sqlite3_stmt *lowestPlace = nullptr;
        bool ok = sqlite3_prepare_v2(db, "select max(place) from places where place between ? and ?", -1, &lastInSpan, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "select min(place) from places", -1, &lowestPlace, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "select place from places where key = ?", -1, &place, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "insert into loose (key) values (?)", -1, &loosen, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "delete from loose where key = ?", -1, &unloosen, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "delete from places where key = ?", -1, &unplace, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "insert into places (key, place) values (?, ?)", -1, &putPlace, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "delete from notes where rowid = ?", -1, &del, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "insert into notes (rowid, body, noteid, key) values (?, ?, ?, ?)", -1, &ins, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "delete from boxes where rowid = ?", -1, &delBoxes, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "insert into boxes (rowid, body, noteid) values (?, ?, ?)", -1, &insBoxes, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "insert or replace into state (key, value) values ('stamp', ?)", -1, &mark, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "delete from copies where place = ?", -1, &delCopy, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "insert into copies (place, key, noteid, evernoteid, topicid, zindex, grouped, marked)"
                                            " values (?, ?, ?, ?, ?, ?, ?, ?)", -1, &insCopy, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "delete from notebooks where key = ?", -1, &delNotebook, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "insert into notebooks (key, topicid, live, forumowner) values (?, ?, ?, ?)",
                                        -1, &insNotebook, nullptr) == SQLITE_OK;
        // A build stops at the next row once the store closes.
        const auto step = [&ok, this](sqlite3_stmt *st) {
            ok = !closed.load(std::memory_order_relaxed) && sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        };
        // Takes the place `at` for `key`; false when another note holds it.
        const auto takePlace = [&](qint64 key, qint64 at) {
            sqlite3_bind_int64(putPlace, 1, key);
            sqlite3_bind_int64(putPlace, 2, at);
            const int rc = sqlite3_step(putPlace);
            sqlite3_reset(putPlace);
            if (rc != SQLITE_DONE && (rc != SQLITE_CONSTRAINT || sqlite3_extended_errcode(db) != SQLITE_CONSTRAINT_UNIQUE))
                ok = false;
            return rc == SQLITE_DONE;
        };
        // One value of a statement reading one number; `fallback` when it reads a null.
        const auto number = [&ok](sqlite3_stmt *st, qint64 fallback) {
            const int rc = sqlite3_step(st);
            ok = ok && rc == SQLITE_ROW;
            const qint64 value = rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL
                                     ? sqlite3_column_int64(st, 0) : fallback;
            sqlite3_reset(st);
            return value;
        };
        // The note's preferred place, else the one after the last taken in its millisecond,
        // else one below every place.
        const auto addNote = [&](const Change &change) {
            const std::optional<qint64> preferred = preferredPlace(change);
            const bool dated = change.span.span != 0;
            bool loose = dated && (!change.span.exact || change.key < 0 || change.key > kSlotMask);
            qint64 at = preferred.value_or(0);
            bool placed = preferred && takePlace(change.key, at);
            if (ok && !placed && dated) {
                const qint64 first = firstPlaceOf(change.span.span);
                sqlite3_bind_int64(lastInSpan, 1, first);
                sqlite3_bind_int64(lastInSpan, 2, first | kSlotMask);
                const qint64 last = number(lastInSpan, first | kSlotMask);
                if (ok && last < (first | kSlotMask)) {
                    at = last + 1;
                    loose = true;
                    placed = takePlace(change.key, at);
                }
            }
            if (ok && !placed) {
                at = std::min<qint64>(-1, number(lowestPlace, 0) - 1);
                loose = false;
                placed = ok && takePlace(change.key, at);
            }
            if (!ok || !placed) {
                ok = false;
                return;
            }
            if (loose) {
                sqlite3_bind_int64(loosen, 1, change.key);
                step(loosen);
                if (!ok)
                    return;
            }
            const QByteArray body = change.body.toUtf8();
            const QByteArray noteid = change.noteid.toUtf8();
            sqlite3_bind_int64(ins, 1, at);
            sqlite3_bind_text(ins, 2, body.constData(), int(body.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, noteid.constData(), int(noteid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 4, change.key);
            step(ins);
            if (!ok)
                return;
            sqlite3_bind_int64(insCopy, 1, at);
            sqlite3_bind_int64(insCopy, 2, change.key);
            store::bindColumnValue(insCopy, 3, change.noteidValue);
            store::bindColumnValue(insCopy, 4, change.evernoteid);
            store::bindColumnValue(insCopy, 5, change.topicid);
            store::bindColumnValue(insCopy, 6, change.zindex);
            sqlite3_bind_int(insCopy, 7, change.grouped ? 1 : 0);
            sqlite3_bind_int(insCopy, 8, holdsMark(change.body) ? 1 : 0);
            step(insCopy);
            if (followCopies)
                copiesAdded.push_back(at);
        };
        // The last change of each key counts.
        std::vector<const Change *> latest;
        latest.reserve(changes.size());
        if (fresh) {
            for (const Change &c : changes)
                latest.push_back(&c);
        } else {
            QHash<qint64, size_t> at;
            for (const Change &c : changes) {
                const auto it = at.constFind(c.key);
                if (it == at.cend()) {
                    at.insert(c.key, latest.size());
                    latest.push_back(&c);
                } else {
                    latest[*it] = &c;
                }
            }
        }
        // Rows leave and come in place order: the full-text table writes a run of ascending
        // rowids into one segment, and starts a new one at each step back.
        if (!fresh) {
            std::vector<std::pair<qint64, qint64>> gone; // place, key
            for (const Change *c : latest) {
                sqlite3_bind_int64(place, 1, c->key);
                const int rc = sqlite3_step(place);
                if (rc == SQLITE_ROW)
                    gone.emplace_back(sqlite3_column_int64(place, 0), c->key);
                sqlite3_reset(place);
                if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                    ok = false;
                    break;
                }
            }
            std::sort(gone.begin(), gone.end());
            for (const auto &[old, key] : gone) {
                if (!ok)
                    break;
                sqlite3_bind_int64(del, 1, old);
                step(del);
                if (!ok)
                    break;
                sqlite3_bind_int64(delCopy, 1, old);
                step(delCopy);
                if (!ok)
                    break;
                if (followCopies)
                    copiesGone.push_back(old);
                sqlite3_bind_int64(unplace, 1, key);
                step(unplace);
                if (!ok)
                    break;
                sqlite3_bind_int64(unloosen, 1, key);
                step(unloosen);
            }
        }
        std::vector<const Change *> added;
        added.reserve(latest.size());
        for (const Change *c : latest) {
            if (!c->removed)
                added.push_back(c);
        }
        const auto placeOf = [](const Change *c) { return preferredPlace(*c).value_or(-1); };
        std::sort(added.begin(), added.end(),
                  [&placeOf](const Change *a, const Change *b) { return placeOf(a) < placeOf(b); });
        for (const Change *c : added) {
            if (!ok)
                break;
            addNote(*c);
        }
        for (const Change *change : latest) {
            const Change &c = *change;
            if (!ok)
                break;
            // A build's tables are empty: nothing to take out.
            if (!fresh) {
                sqlite3_bind_int64(delBoxes, 1, c.key);
                step(delBoxes);
            }
            if (ok && !c.removed && !c.boxes.isEmpty()) {
                const QByteArray body = c.boxes.toUtf8();
                const QByteArray noteid = c.noteid.toUtf8();
                sqlite3_bind_int64(insBoxes, 1, c.key);
                sqlite3_bind_text(insBoxes, 2, body.constData(), int(body.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insBoxes, 3, noteid.constData(), int(noteid.size()), SQLITE_TRANSIENT);
                step(insBoxes);
            }
        }
        for (const NotebookChange &n : saved.notebooks) {
            if (!ok)
                break;
            if (!fresh) {
                sqlite3_bind_int64(delNotebook, 1, n.key);
                step(delNotebook);
            }
            if (ok && !n.removed) {
                sqlite3_bind_int64(insNotebook, 1, n.key);
                store::bindColumnValue(insNotebook, 2, n.topicid);
                sqlite3_bind_int(insNotebook, 3, n.live ? 1 : 0);
                store::bindColumnValue(insNotebook, 4, n.forumowner);
                step(insNotebook);
            }
        }
        if (ok) {
            const QByteArray value = QByteArray::number(newStamp);
            sqlite3_bind_text(mark, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(mark) == SQLITE_DONE;
        }
        // The rows written, read back as the table now holds them; kept once the write commits.
        std::vector<ReadCopy> copiesRead;
        bool copiesFollowed = followCopies && ok;
        if (copiesFollowed && !copiesAdded.empty()) {
            sqlite3_stmt *copyAt = nullptr;
            const QByteArray sql = QByteArray(kCopyColumns) + " where place = ?";
            copiesFollowed = sqlite3_prepare_v2(db, sql.constData(), -1, &copyAt, nullptr) == SQLITE_OK;
            copiesRead.reserve(copiesAdded.size());
            for (const qint64 at : copiesAdded) {
                if (!copiesFollowed)
                    break;
                sqlite3_bind_int64(copyAt, 1, at);
                copiesFollowed = sqlite3_step(copyAt) == SQLITE_ROW;
                if (copiesFollowed)
                    copiesRead.push_back(readCopy(*scopeCopies, copyAt));
                sqlite3_reset(copyAt);
            }
            sqlite3_finalize(copyAt);
        }
        sqlite3_finalize(place);
        sqlite3_finalize(unplace);
        sqlite3_finalize(putPlace);
        sqlite3_finalize(del);
        sqlite3_finalize(ins);
        sqlite3_finalize(delBoxes);
        sqlite3_finalize(insBoxes);
        sqlite3_finalize(mark);
        sqlite3_finalize(loosen);
        sqlite3_finalize(unloosen);
        sqlite3_finalize(lastInSpan);
        sqlite3_finalize(lowestPlace);
        sqlite3_finalize(delCopy);
        sqlite3_finalize(insCopy);
        sqlite3_finalize(delNotebook);
        sqlite3_finalize(insNotebook);
        if (!ok || closed || !exec("commit")) {
            if (!closed)
                qCWarning(lcNoteText) << "note text index" << path << "not updated:"
                                      << sqlite3_errmsg(db);
            exec("rollback");
            return false;
        }
        stamp = newStamp;
        if (copiesFollowed) {
            mergeCopies(*scopeCopies, std::move(copiesGone), std::move(copiesRead));
            scopeCopies->generation = generation;
        } else {
            scopeCopies.reset(); // read again in full when next asked
        }
        return true;
    }

    // Follows one committed save (on the saving thread, in commit order): hands it to the
    // index's thread.
    void follow(Saved changes, quint64 before, quint64 saveStamp)
    {
        if (closed)
            return;
        {
            std::lock_guard waiting(inboxLock);
            inbox.push_back({before, saveStamp, std::move(changes), ++followed});
            if (wakeWriter())
                return;
        }
        // No thread to hand it to: written here.
        QMutexLocker locker(&lock);
        writeFollowed();
    }

    // Writes the saves followed so far, in commit order, in one transaction, the stamp of the
    // last one recorded with them; with the lock held.
    void writeFollowed()
    {
        std::vector<Followed> saves;
        {
            std::lock_guard waiting(inboxLock);
            saves.swap(inbox);
        }
        if (saves.empty())
            return;
        // Those waiting for them see it once the lock is let go, whatever became of them.
        taken = saves.back().serial;
        built.wakeAll();
        if (closed)
            return;
        switch (state) {
        case State::Current: {
            Saved all;
            quint64 reached = stamp;
            for (Followed &save : saves) {
                // A save this index never saw came in between: only a build can catch up.
                if (save.before != reached) {
                    state = State::Failed; // rebuilt when next asked
                    break;
                }
                // The last change of a key counts (see apply()), whichever save it came in.
                all.notes.insert(all.notes.end(), std::make_move_iterator(save.changes.notes.begin()),
                                 std::make_move_iterator(save.changes.notes.end()));
                all.notebooks.insert(all.notebooks.end(), std::make_move_iterator(save.changes.notebooks.begin()),
                                     std::make_move_iterator(save.changes.notebooks.end()));
                reached = save.stamp;
            }
            if (state == State::Current && !apply(all, reached))
                state = State::Failed;
            break;
        }
        case State::Building:
            for (Followed &save : saves)
                pending.emplace_back(save.stamp, std::move(save.changes));
            break;
        case State::Idle:
        case State::Failed:
            break; // behind anyway: a build reads everything
        }
    }

    // Reads every note of the store file and replaces the index with them. Runs on a pool
    // thread with its own read connection, so it never touches the store's contexts.
    void build()
    {
        {
            QMutexLocker locker(&lock);
            if (closed)
                return; // started after the store closed: close() has set the state
            running = true;
        }
        Saved all;
        quint64 snapshotStamp = 0;
        bool read = false;
        sqlite3 *source = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &source,
                            SQLITE_OPEN_READONLY, nullptr)
            == SQLITE_OK) {
            sqlite3_busy_handler(source, &Private::waitUnlessClosed, this);
            // One read transaction: the stamp and the rows are one version of the content.
            sqlite3_exec(source, "begin", nullptr, nullptr, nullptr);
            snapshotStamp = store::Store::readSaveStamp(source);
            sqlite3_stmt *st = nullptr;
            const QByteArray sql = QStringLiteral("select \"%1\", noteid, \"%2\", \"%3\", \"%4\", "
                                                  "case when zindex < 0 then notes end, \"%6\", evernoteid, topicid,"
                                                  " groupnoteid is not null, zindex from \"%5\"")
                                       .arg(QLatin1String(store::kPrimaryKeyColumn),
                                            QLatin1String(kTextColumns[0]), QLatin1String(kTextColumns[1]),
                                            QLatin1String(kTextColumns[2]), kNoteEntity, kOrderColumn)
                                       .toUtf8();
            if (sqlite3_prepare_v2(source, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
                auto text = [st](int column) {
                    const auto *p = reinterpret_cast<const char16_t *>(sqlite3_column_text16(st, column));
                    return p ? QString::fromUtf16(p, sqlite3_column_bytes16(st, column) / 2) : QString();
                };
                int rc;
                int rows = 0;
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                    if (++rows % 256 == 0 && closed)
                        break;
                    QString boxes;
                    if (const int size = sqlite3_column_bytes(st, 5); size > 0) {
                        const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(st, 5)), size);
                        if (Result<QVariant> comments = Archive::decode(bytes))
                            boxes = foldedBoxTexts(comments->toList());
                    }
                    // The copies keep the columns as they are, to compare as the store's do.
                    all.notes.push_back({sqlite3_column_int64(st, 0), false, text(1),
                                         foldedBody(text(2), text(3), text(4)), std::move(boxes),
                                         spanOfColumn(st, 6), store::storedColumnValue(st, 1),
                                         store::storedColumnValue(st, 7), store::storedColumnValue(st, 8),
                                         store::storedColumnValue(st, 10), sqlite3_column_int(st, 9) != 0});
                }
                read = rc == SQLITE_DONE;
            }
            sqlite3_finalize(st);
            st = nullptr;
            // The notebooks, for the scope of a notes list.
            const QByteArray notebooks = QByteArray("select \"") + store::kPrimaryKeyColumn
                                         + "\", topicid, localbookmd5 is not null and historydate is null,"
                                           " forumowner from \"" + kNotebookEntity.toUtf8() + "\"";
            if (read && sqlite3_prepare_v2(source, notebooks.constData(), -1, &st, nullptr) == SQLITE_OK) {
                int rc;
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                    all.notebooks.push_back({sqlite3_column_int64(st, 0), false, store::storedColumnValue(st, 1),
                                             sqlite3_column_int(st, 2) != 0, store::storedColumnValue(st, 3)});
                }
                read = rc == SQLITE_DONE;
            } else {
                read = false;
            }
            sqlite3_finalize(st);
            sqlite3_exec(source, "commit", nullptr, nullptr, nullptr);
        }
        if (!read && !closed)
            qCWarning(lcNoteText) << "cannot read the notes of" << storePath << ":"
                                  << (source ? sqlite3_errmsg(source) : "");
        sqlite3_close(source);

        QMutexLocker locker(&lock);
        bool ok = read && open();
        // While building, saves only queue up and searches scan, so nothing else touches the
        // file: the long write runs unlocked and never holds up a save.
        locker.unlock();
        ok = ok && apply(all, snapshotStamp, true);
        // The scopes' copies of the new content, read here rather than by the first search.
        if (ok && !closed) {
            const Read read(*this);
            if (read.current)
                loadScopeCopies();
        }
        // One segment per table: a filled index is many, and every word looked up walks all
        // of them (a search's count of a common word about a tenth slower). Only speed
        // depends on it, so the index answers whether or not it could merge them.
        if (ok && !closed) {
            exec("insert into notes (notes) values ('optimize')");
            exec("insert into boxes (boxes) values ('optimize')");
        }
        locker.relock();
        // Saves the index's thread has not taken yet join them, so none is left for it to
        // find the file past.
        {
            std::lock_guard waiting(inboxLock);
            for (Followed &save : inbox)
                pending.emplace_back(save.stamp, std::move(save.changes));
            if (!inbox.empty())
                taken = inbox.back().serial;
            inbox.clear();
        }
        // Saves that committed meanwhile, in order: those before the snapshot write what the
        // snapshot already holds, those after bring the file up to them.
        for (const auto &[saved, changes] : pending) {
            if (ok)
                ok = apply(changes, saved);
        }
        pending.clear();
        state = ok && !closed ? State::Current : State::Failed;
        running = false;
        built.wakeAll();
    }
};

NoteTextIndex::NoteTextIndex(store::Store *store)
    : d(std::make_shared<Private>())
{
    d->storePath = store->path();
    d->storeIdentifier = store->identifier();
    d->path = store->path() + QStringLiteral(".notetext");
    d->logCopier = std::make_unique<store::LogCopier>(QFile::encodeName(d->path));
    QMutexLocker locker(&d->lock);
    if (d->open() && d->stamp != 0 && d->stamp == d->fileStamp())
        d->state = Private::State::Current;
}

NoteTextIndex::~NoteTextIndex() = default;

QString NoteTextIndex::path() const
{
    return d->path;
}

std::shared_ptr<NoteTextIndex> NoteTextIndex::forStore(store::Store *store)
{
    if (!store)
        return nullptr;
    // The index once made, without looking at the file again: every search asks for it, and
    // that look was a system call each time.
    {
        Registry &r = registry();
        QMutexLocker locker(&r.lock);
        if (std::shared_ptr<NoteTextIndex> made = r.indexes.value(store->instance()))
            return made;
    }
    if (store->path().isEmpty() || store->path().startsWith(QLatin1Char(':'))
        || !QFileInfo(store->path()).isFile())
        return nullptr;
    static const bool following = [] {
        store::Store::addCommitObserver([](store::Context &context,
                                           const store::SaveNotification &saved, quint64) {
            std::shared_ptr<NoteTextIndex> index;
            {
                Registry &r = registry();
                QMutexLocker locker(&r.lock);
                index = r.indexes.value(context.store()->instance());
            }
            if (!index)
                return;
            Saved changes;
            for (const store::ObjectId &id : saved.deleted) {
                if (id.entity() == kNoteEntity)
                    changes.notes.push_back({id.key(), true, {}, {}, {}, {}, {}, {}, {}, {}, false});
                else if (id.entity() == kNotebookEntity)
                    changes.notebooks.push_back({id.key(), true, {}, false, {}});
            }
            for (const QList<store::ObjectId> *written : {&saved.inserted, &saved.updated}) {
                for (const store::ObjectId &id : *written) {
                    if (id.entity() == kNotebookEntity) {
                        if (store::Record *notebook = context.objectWithId(id)) {
                            const auto value = [notebook](const char *key) {
                                return columnValue(notebook->primitiveValue(QLatin1String(key)));
                            };
                            changes.notebooks.push_back({id.key(), false, value("topicid"),
                                                         value("localbookmd5").isValid() && !value("historydate").isValid(),
                                                         value("forumowner")});
                        }
                        continue;
                    }
                    if (id.entity() != kNoteEntity)
                        continue;
                    store::Record *note = context.objectWithId(id);
                    if (!note)
                        continue;
                    const bool annotation = note->primitiveValue(QStringLiteral("zindex")).toLongLong() < 0;
                    const auto value = [note](const char *key) {
                        return columnValue(note->primitiveValue(QLatin1String(key)));
                    };
                    changes.notes.push_back({id.key(), false,
                                       note->primitiveValue(QStringLiteral("noteid")).toString(),
                                       foldedBody(note->primitiveValue(QLatin1String(kTextColumns[0])).toString(),
                                                  note->primitiveValue(QLatin1String(kTextColumns[1])).toString(),
                                                  note->primitiveValue(QLatin1String(kTextColumns[2])).toString()),
                                       annotation ? foldedBoxTexts(note->primitiveValue(QStringLiteral("notes")).toList())
                                                  : QString(),
                                       spanOfValue(note->primitiveValue(kOrderColumn)), value("noteid"),
                                       value("evernoteid"), value("topicid"), value("zindex"),
                                       value("groupnoteid").isValid()});
                }
            }
            // Every save moves the stamp, so even one without notes is followed.
            index->d->follow(std::move(changes), context.store()->stampBeforeSave(),
                             context.store()->saveStamp());
        });
        // A closed store's index stops its build and lets go of its files before the store's
        // folder may be removed or another store made at its path.
        store::Store::addCloseObserver([](quint64 instance) {
            std::shared_ptr<NoteTextIndex> index;
            {
                Registry &r = registry();
                QMutexLocker locker(&r.lock);
                index = r.indexes.take(instance);
            }
            if (index)
                index->d->close();
        });
        return true;
    }();
    Q_UNUSED(following);
    Registry &r = registry();
    QMutexLocker locker(&r.lock);
    std::shared_ptr<NoteTextIndex> &slot = r.indexes[store->instance()];
    if (!slot)
        slot = std::shared_ptr<NoteTextIndex>(new NoteTextIndex(store));
    return slot;
}

void NoteTextIndex::rebuild()
{
    {
        QMutexLocker locker(&d->lock);
        if (d->state == Private::State::Building || d->closed)
            return;
        d->state = Private::State::Building;
        d->pending.clear(); // saves still waiting for the index's thread join it when taken
    }
    std::shared_ptr<Private> p = d;
    // The build reads the store file through its own connection, never the store's contexts.
    QThreadPool::globalInstance()->start([p] { p->build(); });
}

namespace {
std::atomic<int> g_mostCandidates{NoteTextIndex::kMostCandidates};
} // namespace

int NoteTextIndex::mostCandidates()
{
    return g_mostCandidates.load(std::memory_order_relaxed);
}

void NoteTextIndex::setMostCandidates(int limit)
{
    g_mostCandidates.store(limit, std::memory_order_relaxed);
}

bool NoteTextIndex::waitUntilBuilt()
{
    QMutexLocker locker(&d->lock);
    while (d->state == Private::State::Building || (d->state == Private::State::Current && d->writing()))
        d->built.wait(&d->lock);
    return d->state == Private::State::Current;
}

template<typename Answer>
std::optional<NoteTextIndex::Narrowing> NoteTextIndex::whileCurrent(store::Context &context,
                                                                     Answer &&answer)
{
    // Unsaved changes are seen by the context's fetches but not by the file.
    if (context.hasChanges())
        return std::nullopt;
    QMutexLocker locker(&d->lock);
    locker.unlock();
    quint64 storeStamp = 0;
    for (int tries = 0;; ++tries) {
        // No save of this process is between its commit and its observers while the stamp is
        // read: each save up to it is written or waiting for the index's thread.
        std::unique_lock<std::mutex> commits = context.store()->commitOrder();
        locker.relock();
        storeStamp = d->fileStamp();
        commits.unlock();
        if (d->state != Private::State::Current || d->stamp == storeStamp || !d->writing())
            break;
        // Behind by saves the index's thread is writing: those up to the stamp read are waited
        // for rather than scanned past, unless more keep coming.
        if (tries == 2)
            return std::nullopt;
        const quint64 reach = d->followedSoFar();
        while (d->state == Private::State::Current && d->taken < reach)
            d->built.wait(&d->lock);
        locker.unlock();
    }
    if (d->state == Private::State::Idle || d->state == Private::State::Failed
        || (d->state == Private::State::Current && d->stamp != storeStamp)) {
        locker.unlock();
        rebuild();
        return std::nullopt;
    }
    if (d->state != Private::State::Current)
        return std::nullopt;
    Narrowing out;
    out.stamp = storeStamp;
    if (!answer(out))
        return std::nullopt;
    return out;
}

std::optional<NoteTextIndex::Narrowing> NoteTextIndex::boxNarrowing(store::Context &context,
                                                                     const QString &keyword)
{
    const QString folded = store::foldForSearch(keyword);
    if (codePoints(folded) < kShortestWord)
        return std::nullopt;
    return whileCurrent(context, [&](Narrowing &out) {
        const Private::Read read(*d);
        if (!read.current)
            return false;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(d->db, "select noteid from boxes where boxes match ? limit ?", -1,
                               &st, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(st);
            return false;
        }
        const QByteArray match = fts5::phrase(folded).toUtf8();
        // Reading a list of notes by id costs more per note than the pass's scan of one
        // document's annotations, so only a short list is worth it.
        const int most = std::min(mostCandidates(), kMostBoxCandidates);
        sqlite3_bind_text(st, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, most + 1);
        QVariantList ids;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            ids << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            return false;
        if (ids.size() > most) {
            out.common = true; // reading every annotation costs about what the list would
            return true;
        }
        out.format = QStringLiteral("noteid in %@");
        out.args << QVariant(ids);
        return true;
    });
}

std::optional<NoteTextIndex::Narrowing> NoteTextIndex::narrowing(store::Context &context,
                                                                  const notefilter::Filter &filter)
{
    return whileCurrent(context, [&](Narrowing &out) { return narrowWords(out, filter); });
}

bool NoteTextIndex::narrowWords(Narrowing &out, const notefilter::Filter &filter)
{
    // Counting reads the index alone; the ids come from the rows only for a word that narrows.
    const auto prepared = [this](sqlite3_stmt *&st, const char *sql) {
        return st || sqlite3_prepare_v2(d->db, sql, -1, &st, nullptr) == SQLITE_OK;
    };
    if (!prepared(d->countWord, "select count(*) from (select rowid from notes where notes match ? limit ?)")
        || !prepared(d->notesOfWord, "select noteid from notes where notes match ?"))
        return false;
    const Private::Read read(*d);
    if (!read.current)
        return false;
    sqlite3_stmt *count = d->countWord;
    sqlite3_stmt *st = d->notesOfWord;
    const int most = mostCandidates();
    QStringList clauses;
    for (const notefilter::Word &word : filter.words) {
        const QByteArray match = matchOfWord(word).toUtf8();
        if (match.isEmpty())
            continue; // this word cannot narrow: the query tests it on every note
        sqlite3_bind_text(count, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(count, 2, most + 1);
        const bool counted = sqlite3_step(count) == SQLITE_ROW;
        const qint64 found = counted ? sqlite3_column_int64(count, 0) : 0;
        sqlite3_reset(count);
        if (!counted)
            return false;
        if (found > most) {
            out.common = true;
            continue;
        }
        sqlite3_bind_text(st, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
        QVariantList ids;
        ids.reserve(found);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            ids << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            return false;
        clauses << QStringLiteral("noteid in %@");
        out.args << QVariant(ids);
    }
    if (clauses.isEmpty() && !out.common)
        return false;
    out.common = out.common && clauses.isEmpty();
    out.format = clauses.join(QLatin1String(" and "));
    return true;
}

std::optional<NoteTextIndex::Candidates> NoteTextIndex::candidatesByDate(store::Context &context,
                                                                        const notefilter::Filter &filter,
                                                                        bool ascending, qint64 after, int count)
{
    QStringList words;
    for (const notefilter::Word &word : filter.words) {
        if (const QString match = matchOfWord(word); !match.isEmpty())
            words << QLatin1Char('(') + match + QLatin1Char(')');
    }
    if (words.isEmpty())
        return std::nullopt;
    const QString match = words.join(QLatin1String(" AND "));
    Candidates out;
    const std::optional<Narrowing> read = whileCurrent(context, [&](Narrowing &) {
        return readByDate(out, match, ascending, after, count);
    });
    if (!read)
        return std::nullopt;
    out.stamp = read->stamp;
    return out;
}

bool NoteTextIndex::readByDate(Candidates &out, const QString &match, bool ascending, qint64 after, int count)
{
    const Private::Read read(*d);
    if (!read.current)
        return false;
    const std::optional<Private::Order> order = d->dateOrder();
    if (!order || order->unplaced)
        return false;
    const bool loose = order->loose;
    // Newest first is up the rowids. While every note sits at its key's own place, the rowid
    // tells the key; otherwise the places table does, through its index of places. The row's
    // stored columns (a look-up of the whole row, its text included, for each match) are
    // never read.
    const bool up = !ascending;
    sqlite3_stmt *&st = d->inOrder[(up ? 0 : 1) + (loose ? 2 : 0)];
    // ?2 is where reading starts, ?3 where it must stop.
    static const char *const kReads[4] = {
        "select rowid from notes where notes match ?1 and rowid >= ?2 and rowid <= ?3 order by rowid limit ?4",
        "select rowid from notes where notes match ?1 and rowid <= ?2 and rowid >= ?3 order by rowid desc limit ?4",
        "select n.rowid, p.key from notes n join places p on p.place = n.rowid"
        " where notes match ?1 and n.rowid >= ?2 and n.rowid <= ?3 order by n.rowid limit ?4",
        "select n.rowid, p.key from notes n join places p on p.place = n.rowid"
        " where notes match ?1 and n.rowid <= ?2 and n.rowid >= ?3 order by n.rowid desc limit ?4",
    };
    if (!st && sqlite3_prepare_v2(d->db, kReads[(up ? 0 : 1) + (loose ? 2 : 0)], -1, &st, nullptr) != SQLITE_OK)
        return false;
    const QByteArray query = match.toUtf8();
    // One run of rows from `from` to `to`, at most `limit` (-1: all); how many were read.
    const auto run = [&](qint64 from, qint64 to, int limit) -> std::optional<int> {
        sqlite3_bind_text(st, 1, query.constData(), int(query.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, from);
        sqlite3_bind_int64(st, 3, to);
        sqlite3_bind_int(st, 4, limit);
        int n = 0;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const qint64 place = sqlite3_column_int64(st, 0);
            out.last = place;
            if (loose)
                out.keys << sqlite3_column_int64(st, 1);
            else
                out.keys << (place >= kFirstUndated ? place - kFirstUndated : place & kSlotMask);
            ++n;
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            return std::nullopt;
        return n;
    };
    const qint64 lowest = 0;
    const qint64 highest = std::numeric_limits<qint64>::max();
    out.last = after;
    if ((up && after == highest) || (!up && after == lowest)) {
        out.exhausted = true;
        return true;
    }
    const qint64 from = after < 0 ? (up ? lowest : highest) : (up ? after + 1 : after - 1);
    const std::optional<int> first = run(from, up ? highest : lowest, count);
    if (!first)
        return false;
    if (*first < count) {
        out.exhausted = true;
        return true;
    }
    // Newest first, notes of one millisecond come in the lists' order unless some note is out
    // of order; oldest first, they come in the reverse order. Then the rest of the last
    // millisecond read is read too. Undated notes are never out of order, but oldest first
    // they come in the reverse order too: the rest of them is read.
    if (up && (!loose || out.last >= kFirstUndated))
        return true;
    const qint64 start = out.last >= kFirstUndated ? kFirstUndated : out.last & ~kSlotMask;
    const qint64 end = out.last >= kFirstUndated ? highest : start | kSlotMask;
    if (up ? out.last < end : out.last > start)
        return run(up ? out.last + 1 : out.last - 1, up ? end : start, -1).has_value();
    return true;
}

std::optional<QList<QVariantList>> NoteTextIndex::rowsInScope(store::Context &context,
                                                              const store::FetchRequest &request,
                                                              const notefilter::Filter &filter,
                                                              const ListScope &scope)
{
    std::optional<std::vector<ScopeRow>> read = scopeRows(context, request, filter, scope);
    if (!read)
        return std::nullopt;
    // Each property as the store's row values give it.
    const QStringList properties = request.propertiesToFetch();
    QList<QVariantList> rows;
    rows.reserve(qsizetype(read->size()));
    for (const ScopeRow &r : *read) {
        QVariantList row;
        row.reserve(properties.size());
        for (const QString &p : properties) {
            if (p == QLatin1String(store::kObjectIdKey))
                row << QVariant::fromValue(r.id);
            else if (p == QLatin1String("noteid"))
                row << (r.noteid.isNull() ? QVariant() : QVariant(r.noteid));
            else if (p == QLatin1String("evernoteid"))
                row << (r.evernoteid.isNull() ? QVariant() : QVariant(r.evernoteid));
            else if (p == QLatin1String("zindex"))
                row << (r.zindex ? QVariant(qint64(*r.zindex)) : QVariant());
            else
                row << QVariant(r.topicid);
        }
        rows << std::move(row);
    }
    return rows;
}

std::optional<std::vector<NoteTextIndex::ScopeRow>>
NoteTextIndex::scopeRows(store::Context &context, const store::FetchRequest &request,
                         const notefilter::Filter &filter, const ListScope &scope)
{
    // Only what the copies hold, newest first: oldest first, the notes of one millisecond come
    // from the index in the reverse of the lists' order.
    const QList<store::SortDescriptor> sort = request.sortDescriptors();
    if (request.entity() != kNoteEntity || request.fetchLimit() <= 0 || sort.size() != 1
        || sort.constFirst().key != kOrderColumn || sort.constFirst().ascending || filter.onlyTitle
        || filter.words.isEmpty() || request.propertiesToFetch().isEmpty() || !request.propertiesToGroupBy().isEmpty()
        || !request.counts().isEmpty() || request.returnsEncodedTransformables())
        return std::nullopt;
    static const QStringList kCopied = {QString::fromLatin1(store::kObjectIdKey), QStringLiteral("noteid"),
                                        QStringLiteral("evernoteid"), QStringLiteral("zindex"),
                                        QStringLiteral("topicid")};
    for (const QString &property : request.propertiesToFetch()) {
        if (!kCopied.contains(property))
            return std::nullopt;
    }
    // Every word must be one the trigrams answer in full.
    QStringList words;
    for (const notefilter::Word &word : filter.words) {
        const QString match = matchOfWord(word);
        if (match.isEmpty())
            return std::nullopt;
        words << QLatin1Char('(') + match + QLatin1Char(')');
    }
    const QString match = words.join(QLatin1String(" AND "));
    std::vector<ScopeRow> rows;
    const std::optional<Narrowing> read = whileCurrent(context, [&](Narrowing &) {
        return readInScope(rows, request, match, scope);
    });
    if (!read)
        return std::nullopt;
    return rows;
}

bool NoteTextIndex::readInScope(std::vector<ScopeRow> &out, const store::FetchRequest &request,
                                const QString &match, const ListScope &scope)
{
    const Private::Read read(*d);
    if (!read.current)
        return false;
    // Rows read upwards are in the lists' order only while every note sits at its key's place.
    const std::optional<Private::Order> order = d->dateOrder();
    if (!order || order->loose || order->unplaced)
        return false;
    // The list's own conditions, written as the store writes them: "topicid in" the live
    // notebooks' ids (less those of the owner text), "groupnoteid = nil" and the visibility.
    // The notebooks' part ("topicid in" the ids of live notebooks whose forumowner does not
    // hold the owner text) is answered from the ids read once for this content of the file.
    if (!d->scopeNotebooks || d->scopeNotebooks->generation != d->notebooksGeneration
        || d->scopeNotebooks->withoutOwner != scope.withoutOwner) {
        if (!d->liveNotebooks
            && sqlite3_prepare_v2(d->db,
                                  "select topicid from notebooks where live and typeof(topicid) = 'text'"
                                  " and not (?1 is not null and forumowner is not null and instr(forumowner, ?1) > 0)",
                                  -1, &d->liveNotebooks, nullptr)
                   != SQLITE_OK)
            return false;
        const QByteArray owner = scope.withoutOwner.toUtf8();
        if (owner.isEmpty())
            sqlite3_bind_null(d->liveNotebooks, 1);
        else
            sqlite3_bind_text(d->liveNotebooks, 1, owner.constData(), int(owner.size()), SQLITE_TRANSIENT);
        Private::ScopeNotebooks read{d->notebooksGeneration, scope.withoutOwner, {}};
        int rc;
        while ((rc = sqlite3_step(d->liveNotebooks)) == SQLITE_ROW) {
            const QByteArray id(reinterpret_cast<const char *>(sqlite3_column_text(d->liveNotebooks, 0)),
                                sqlite3_column_bytes(d->liveNotebooks, 0));
            read.ids.insert(id, QString::fromUtf8(id));
        }
        sqlite3_reset(d->liveNotebooks);
        if (rc != SQLITE_DONE)
            return false;
        read.read = ++d->scopeNotebookReads;
        d->scopeNotebooks = std::move(read);
    }
    const QHash<QByteArray, QString> &notebooks = d->scopeNotebooks->ids;
    // The rest ("groupnoteid = nil" and the visibility) is tested on each row here, as the
    // store's statement tests it: in the statement, each test read its columns again beside
    // those of the row handed out. The note id is read only when asked for.
    static const char *const kReads[2] = {
        "select c.key, null, c.evernoteid, c.zindex, c.topicid, c.marked, c.grouped"
        " from notes n join copies c on c.place = n.rowid where notes match ?1 order by n.rowid",
        "select c.key, c.noteid, c.evernoteid, c.zindex, c.topicid, c.marked, c.grouped"
        " from notes n join copies c on c.place = n.rowid where notes match ?1 order by n.rowid",
    };
    bool noteid = false, evernoteid = false, zindex = false, topicid = false;
    for (const QString &p : request.propertiesToFetch()) {
        noteid = noteid || p == QLatin1String("noteid");
        evernoteid = evernoteid || p == QLatin1String("evernoteid");
        zindex = zindex || p == QLatin1String("zindex");
        topicid = topicid || p == QLatin1String("topicid");
    }
    const QByteArray query = match.toUtf8();
    const int offset = std::max(0, request.fetchOffset());
    // The rows the offset passes over are read too: a note whose match only the store can
    // test must not shift the window either.
    const qint64 wanted = qint64(offset) + request.fetchLimit();
    // Without the note id, the copies in memory answer for each place the full-text table
    // gives. Until they are read (an index opened from its file, or a write that could not keep
    // them) the statement joins the table, and they are read on the pool: a read of every note's
    // row took some 80 ms for 100,000 notes.
    const bool copiesCurrent = d->scopeCopies && d->scopeCopies->generation == d->generation;
    if (!noteid && !copiesCurrent && !d->copiesAsked) {
        d->copiesAsked = true;
        std::shared_ptr<Private> p = d;
        QThreadPool::globalInstance()->start([p] {
            QMutexLocker locker(&p->lock);
            const auto unwanted = [&p] {
                return p->closed || !p->db || p->state != Private::State::Current
                       || (p->scopeCopies && p->scopeCopies->generation == p->generation);
            };
            if (unwanted()) {
                p->copiesAsked = false;
                return;
            }
            // Read beside the lock; taken only for the content the file held when asked.
            const quint64 generation = p->generation;
            const quint64 recorded = p->stamp;
            p->copiesReading = true;
            locker.unlock();
            ScopeCopies copies;
            const bool read = p->readScopeCopiesApart(copies, recorded);
            locker.relock();
            p->copiesReading = false;
            p->copiesAsked = false;
            p->built.wakeAll();
            if (!read || unwanted() || p->generation != generation || p->stamp != recorded)
                return;
            copies.generation = generation;
            p->scopeCopies = std::move(copies);
        });
    }
    if (!noteid && copiesCurrent) {
        ScopeCopies &copies = *d->scopeCopies;
        // A search's rows come from a few notebooks: each topic is looked up among them once.
        if (copies.notebooksRead != d->scopeNotebooks->read) {
            copies.notebookOf.clear();
            copies.notebooksRead = d->scopeNotebooks->read;
        }
        copies.notebookOf.resize(copies.topics.size(), &ScopeCopies::kNotLookedUp);
        sqlite3_stmt *&places = d->placesOfMatch;
        if (!places
            && sqlite3_prepare_v2(d->db, "select rowid from notes where notes match ?1 order by rowid", -1, &places,
                                  nullptr)
                   != SQLITE_OK)
            return false;
        sqlite3_bind_text(places, 1, query.constData(), int(query.size()), SQLITE_TRANSIENT);
        const store::ObjectId firstId(d->storeIdentifier, kNoteEntity, 1);
        out.reserve(size_t(std::min<qint64>(request.fetchLimit(), 1000)));
        qint64 index = 0;
        int rc = SQLITE_DONE;
        bool exact = true;
        size_t at = 0;
        while (index < wanted && (rc = sqlite3_step(places)) == SQLITE_ROW) {
            const qint64 place = sqlite3_column_int64(places, 0);
            at = seekCopy(copies.byPlace, at, place);
            if (at == copies.byPlace.size() || copies.byPlace[at].place != place) {
                exact = false; // a row without its copy: the store answers
                break;
            }
            const ScopeCopy &c = copies.byPlace[at];
            // The same tests, in the same order, as the statement's rows below.
            if (c.grouped || c.flagsNull)
                continue;
            if (!c.nonNegative && !(scope.shownInSearch && (c.flags & 536895488) == 0))
                continue;
            if (c.topic < 0)
                continue;
            const QString *&notebook = copies.notebookOf[size_t(c.topic)];
            if (notebook == &ScopeCopies::kNotLookedUp) {
                const auto found = notebooks.constFind(copies.topics[size_t(c.topic)]);
                notebook = found == notebooks.cend() ? nullptr : &*found;
            }
            if (!notebook)
                continue;
            if (c.marked) {
                exact = false;
                break;
            }
            if (index++ < offset)
                continue;
            ScopeRow &row = out.emplace_back();
            row.id = firstId.withKey(c.key);
            if (evernoteid && c.reference)
                row.evernoteid = copies.references.value(place);
            if (zindex)
                row.zindex = qint32(c.flags);
            if (topicid)
                row.topicid = *notebook;
        }
        sqlite3_reset(places);
        return exact && (rc == SQLITE_DONE || rc == SQLITE_ROW);
    }
    sqlite3_stmt *&st = d->inScope[noteid ? 1 : 0];
    if (!st && sqlite3_prepare_v2(d->db, kReads[noteid ? 1 : 0], -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, query.constData(), int(query.size()), SQLITE_TRANSIENT);
    // One id made for the read, each row's its key's: making one from its texts looks the
    // store and the entity up every time.
    const store::ObjectId firstId(d->storeIdentifier, kNoteEntity, 1);
    // A text column's value, or a null string for NULL (whose text is no pointer): one call
    // fewer a column than asking its type first.
    const auto text = [&st](int column) -> QString {
        const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        if (!chars)
            return {};
        return QString::fromUtf8(chars, sqlite3_column_bytes(st, column));
    };
    out.reserve(size_t(std::min<qint64>(request.fetchLimit(), 1000)));
    qint64 index = 0;
    int rc = SQLITE_DONE;
    bool exact = true;
    while (index < wanted && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Not merged ("grouped = 0") and visible: "zindex >= 0", or with `shownInSearch`
        // "(zindex >= 0 or (zindex & (536870912+8192+16384)) == 0)", as SQLite compares them (NULL
        // fails both; a text is above every number; "&" takes a real's integer part).
        if (sqlite3_column_int64(st, 6) != 0)
            continue;
        const int flagsType = sqlite3_column_type(st, 3);
        if (flagsType == SQLITE_NULL)
            continue;
        const bool nonNegative = flagsType == SQLITE_FLOAT ? sqlite3_column_double(st, 3) >= 0
                                 : flagsType == SQLITE_INTEGER ? sqlite3_column_int64(st, 3) >= 0
                                                               : true;
        if (!nonNegative && !(scope.shownInSearch && (sqlite3_column_int64(st, 3) & 536895488) == 0))
            continue;
        if (sqlite3_column_type(st, 4) != SQLITE_TEXT)
            continue;
        const auto *topic = reinterpret_cast<const char *>(sqlite3_column_text(st, 4));
        const int topicBytes = sqlite3_column_bytes(st, 4);
        const auto notebook = topic ? notebooks.constFind(QByteArray::fromRawData(topic, topicBytes))
                                    : notebooks.cend();
        if (notebook == notebooks.cend())
            continue;
        if (sqlite3_column_int(st, 5) != 0) {
            exact = false;
            break;
        }
        if (index++ < offset)
            continue;
        ScopeRow &row = out.emplace_back();
        row.id = firstId.withKey(sqlite3_column_int64(st, 0));
        if (noteid)
            row.noteid = text(1);
        if (evernoteid)
            row.evernoteid = text(2);
        if (zindex)
            row.zindex = qint32(sqlite3_column_int64(st, 3));
        if (topicid)
            row.topicid = *notebook;
    }
    sqlite3_reset(st);
    return exact && (rc == SQLITE_DONE || rc == SQLITE_ROW);
}

bool NoteTextIndex::stillCurrent(store::Context &context, const Narrowing &narrowing) const
{
    std::unique_lock<std::mutex> commits = context.store()->commitOrder();
    QMutexLocker locker(&d->lock);
    return d->fileStamp() == narrowing.stamp;
}

namespace {

// A limited fetch sorted by date alone: its first rows come from the index in date order, so
// it reads the few candidates the window needs, not every note a word is in. Each round fetches
// the candidates read so far (by record key) under the request's own predicate and sort; once
// as many of its rows as the window needs are found (a note not read sorts after them) or no
// candidate is left, its rows are the plain query's. Nothing when the index cannot answer or
// the words are in too many notes the other conditions leave out.
template<typename Fetch>
auto fetchByDate(NoteTextIndex &index, store::Context &context, store::FetchRequest request,
                 const notefilter::Filter &filter, Fetch fetch) -> std::optional<decltype(fetch(request))>
{
    using Found = decltype(fetch(request));
    const QList<store::SortDescriptor> sort = request.sortDescriptors();
    if (request.fetchLimit() <= 0 || sort.size() != 1 || sort.constFirst().key != kOrderColumn)
        return std::nullopt;
    const bool ascending = sort.constFirst().ascending;
    const int offset = std::max(0, request.fetchOffset());
    // More candidates than the limit would be read and fetched only to give up on them.
    if (qint64(offset) + request.fetchLimit() > NoteTextIndex::mostCandidates())
        return std::nullopt;
    const int needed = offset + request.fetchLimit();
    request.setFetchOffset(0);
    request.setFetchLimit(needed);
    const store::Predicate own = *request.predicate();
    QVariantList keys;
    qint64 after = -1;
    std::optional<quint64> stamp;
    for (int count = needed;; count = int(keys.size())) {
        std::optional<NoteTextIndex::Candidates> read = index.candidatesByDate(context, filter, ascending, after, count);
        if (!read || (stamp && read->stamp != *stamp))
            return std::nullopt;
        stamp = read->stamp;
        after = read->last;
        keys << read->keys;
        // Only the short list is parsed: the request's own predicate is taken as it is.
        request.setPredicate(store::Predicate::andOf(
            {own, store::Predicate::in(QString::fromLatin1(store::kObjectIdKey), keys)}));
        Found found = fetch(request);
        if (found.size() >= needed || read->exhausted) {
            NoteTextIndex::Narrowing at;
            at.stamp = *stamp;
            if (!index.stillCurrent(context, at))
                return std::nullopt;
            return offset >= found.size() ? Found() : found.mid(offset);
        }
        // Most candidates fail the other conditions: the count and the scan do better.
        if (keys.size() > NoteTextIndex::mostCandidates())
            return std::nullopt;
    }
}

// Whether every word of the filter is a text too short for the index. A letter or two is part
// of a great many words, so such a text is met in most notes, as a common word is.
bool onlyShortTexts(const notefilter::Filter &filter)
{
    if (filter.words.isEmpty())
        return false;
    for (const notefilter::Word &word : filter.words) {
        for (const notefilter::Alternative &a : word) {
            if (a.kind != notefilter::Alternative::Text
                || codePoints(store::foldForSearch(a.value)) >= NoteTextIndex::kShortestWord)
                return false;
        }
    }
    return true;
}

// Runs `fetch` over the request (whose predicate holds the filter's conditions) narrowed by
// the index where it can answer and still vouches for the content after the fetch; otherwise
// over the request as it is.
template<typename Fetch>
auto fetchNarrowed(QlModelTool &tool, store::FetchRequest request, const notefilter::Filter &filter,
                   Fetch fetch)
{
    store::Context *context = tool.managedObjectContext();
    std::optional<NoteTextIndex::Narrowing> narrowing;
    std::shared_ptr<NoteTextIndex> index = context ? NoteTextIndex::forStore(context->store()) : nullptr;
    if (index && request.predicate()) {
        if (auto found = fetchByDate(*index, *context, request, filter, fetch))
            return std::move(*found);
        narrowing = index->narrowing(*context, filter);
    }
    if (narrowing && !narrowing->common) {
        // Only the short narrowing is parsed: the request's own predicate is taken as it is.
        if (Result<store::Predicate> few = store::Predicate::parse(narrowing->format, narrowing->args)) {
            store::FetchRequest narrowed = request;
            narrowed.setPredicate(store::Predicate::andOf({*request.predicate(), few.value()}));
            auto found = fetch(narrowed);
            if (index->stillCurrent(*context, *narrowing))
                return found;
        }
    }
    // Common words, and texts too short to narrow: the first rows in sort order are met early,
    // so a limited fetch reads in that order and stops instead of testing every note and
    // sorting the matches (a search of one letter read the whole notes table).
    if (request.fetchLimit() > 0 && ((narrowing && narrowing->common) || (!narrowing && onlyShortTexts(filter))))
        request.setScansInSortOrder(true);
    return fetch(request);
}

} // namespace

QList<store::Record *> fetchNotesMatching(QlModelTool &tool, store::FetchRequest request,
                                          const QString &format, const QVariantList &args,
                                          const notefilter::Filter &filter)
{
    request.setPredicateFormat(format, args);
    return fetchNarrowed(tool, std::move(request), filter,
                         [&tool](const store::FetchRequest &r) { return tool.fetchRecords(r); });
}

QList<QVariantMap> fetchNoteRowsMatching(QlModelTool &tool, store::FetchRequest request,
                                         const QString &format, const QVariantList &args,
                                         const notefilter::Filter &filter)
{
    request.setPredicateFormat(format, args);
    return fetchNoteRowsMatching(tool, std::move(request), filter);
}

QList<QVariantMap> fetchNoteRowsMatching(QlModelTool &tool, store::FetchRequest request,
                                         const notefilter::Filter &filter)
{
    return fetchNarrowed(tool, std::move(request), filter,
                         [&tool](const store::FetchRequest &r) { return tool.fetchRows(r); });
}

QList<QVariantList> fetchNoteRowValuesMatching(QlModelTool &tool, store::FetchRequest request,
                                               const notefilter::Filter &filter,
                                               const NoteTextIndex::ListScope *scope)
{
    // The index answers the whole request where it can; the store's statement otherwise.
    store::Context *context = scope ? tool.managedObjectContext() : nullptr;
    if (std::shared_ptr<NoteTextIndex> index = context ? NoteTextIndex::forStore(context->store()) : nullptr) {
        if (std::optional<QList<QVariantList>> rows = index->rowsInScope(*context, request, filter, *scope))
            return *std::move(rows);
    }
    return fetchNarrowed(tool, std::move(request), filter,
                         [&tool](const store::FetchRequest &r) { return tool.fetchRowValues(r); });
}
