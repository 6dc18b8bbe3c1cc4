// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiNoteRows.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/ObjectId.h>
#include <platform/store/Predicate.h>
#include <platform/store/Store.h>

#include <QDebug>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace AnkiNoteRows {

namespace {

const QString kBookNote = QStringLiteral("BookNote");
const QString kNoteid = QStringLiteral("noteid");

// The columns read, in this order: the row's key, then what NoteValue::read takes of a note.
enum Column {
    Key, NoteId, Title, Text, NotesText, EvernoteId, StartPos, EndPos, BookMd5, Flags, MindLinks,
    Picture, Comments, StartPage, Highlights
};
QStringList columns()
{
    return {QStringLiteral("objectID"),   kNoteid,
            QStringLiteral("notetitle"),  QStringLiteral("highlight_text"),
            QStringLiteral("notes_text"), QStringLiteral("evernoteid"),
            QStringLiteral("startpos"),   QStringLiteral("endpos"),
            QStringLiteral("bookmd5"),    QStringLiteral("zindex"),
            QStringLiteral("mindlinks"),  QStringLiteral("highlight_pic"),
            QStringLiteral("notes"),      QStringLiteral("startpage"),
            QStringLiteral("highlights")};
}

// The text columns, kept as their UTF-8 bytes in one piece until decoded.
constexpr Column kTexts[] = {NoteId, Title, Text, NotesText, EvernoteId, StartPos, EndPos, BookMd5};
constexpr size_t kTextCount = std::size(kTexts);
constexpr size_t textSlot(Column column)
{
    size_t i = 0;
    while (i < kTextCount && kTexts[i] != column)
        ++i;
    return i;
}

struct Row
{
    qint64 key = 0;
    std::shared_ptr<AnkiNoteHtml::NoteValue> value;
    bool needsRecord = false;
    bool onPage = false;
    QByteArray picture, comments, highlights; // archived, until decoded (highlights: a picture's)
    QByteArray texts;             // the text columns' bytes one after the other, until decoded
    std::array<int, kTextCount> textLengths{};
};

// A note's values as NoteValue::read takes them from the record of a note that shows no other,
// its texts still bytes and its picture and comments still archived; and whether the cards ask
// its record for more. The texts are made on the decoding threads: made here, they were the
// larger part of reading a row on the thread that reads them all.
Row rowOf(const store::RowCursor &c, const Reading &reading)
{
    Row row;
    row.key = c.integer(Key);
    auto v = std::make_shared<AnkiNoteHtml::NoteValue>();
    std::array<QByteArrayView, kTextCount> texts;
    qsizetype total = 0;
    for (size_t i = 0; i < kTextCount; ++i) {
        texts[i] = c.utf8(kTexts[i]);
        row.textLengths[i] = int(texts[i].size());
        total += texts[i].size();
    }
    row.texts.reserve(total);
    for (const QByteArrayView text : texts)
        row.texts.append(text);
    const qint32 flags = QlNoteFlags::wordFromValue(c.value(Flags));
    v->flashcard = QlNoteFlags::flashcard(flags);
    v->textFirst = QlNoteFlags::textFirst(flags);
    v->hasMindlinks = !c.utf8(MindLinks).isEmpty();
    // UTF-8 bytes make an empty text only when there are none.
    const bool noText = row.textLengths[textSlot(Text)] == 0;
    const bool noReference = row.textLengths[textSlot(EvernoteId)] == 0;
    if ((!v->textFirst || noText) && !c.isNil(Picture)) {
        row.picture = c.value(Picture).toByteArray();
        if (!c.isNil(Highlights))
            row.highlights = c.value(Highlights).toByteArray();
    }
    if (!c.isNil(Comments))
        row.comments = c.value(Comments).toByteArray();
    row.onPage = !c.isNil(StartPage);
    // A reference shows its target, whose values only the record forwards.
    row.needsRecord = !noReference || (row.onPage && reading.pagesAsRecords);
    row.value = std::move(v);
    return row;
}

// An archived value as the store reads it: nil when it cannot be read.
QVariant unarchived(const QByteArray &bytes)
{
    if (bytes.isNull())
        return {};
    Result<QVariant> decoded = Archive::decode(bytes);
    if (!decoded) {
        qWarning() << "unreadable transformable value, read as nil:" << decoded.error().message;
        return {};
    }
    return decoded.value();
}

// The row's picture and comments decoded (any thread).
void decode(Row &row)
{
    AnkiNoteHtml::NoteValue &v = *row.value;
    // In the order of kTexts.
    QString *const texts[] = {&v.noteid,    &v.notetitle, &v.highlightText, &v.notesText,
                              &v.evernoteid, &v.startpos,  &v.endpos,        &v.bookmd5};
    static_assert(std::size(texts) == kTextCount);
    qsizetype at = 0;
    for (size_t i = 0; i < kTextCount; ++i) {
        *texts[i] = QString::fromUtf8(QByteArrayView(row.texts).sliced(at, row.textLengths[i]));
        at += row.textLengths[i];
    }
    row.texts = QByteArray();
    v.picture = unarchived(std::exchange(row.picture, {})).toMap();
    if (!v.picture.value(QStringLiteral("paint")).toString().isEmpty()) {
        // The masks a card lays over the picture come from the page view, through the record,
        // from the rectangles its map holds and the masked words of the note's text highlight
        // (the first of its highlights holding a text). With neither there are none, whatever
        // the document: such a note is read from its row, its masks none. (Masks the page view
        // holds in memory for a note are its own context's, which rows do not stand for.)
        bool masked = !v.picture.value(QStringLiteral("maskRects")).toList().isEmpty();
        const QVariantList highlights = unarchived(std::exchange(row.highlights, {})).toList();
        for (qsizetype i = 0; i < highlights.size() && !masked; ++i)
            masked = highlights.at(i).toMap().contains(QStringLiteral("highlight_text"));
        if (masked)
            row.needsRecord = true;
        else
            v.maskRects = QVariantList();
    }
    const QVariantList comments = unarchived(std::exchange(row.comments, {})).toList();
    bool onBookFound = row.onPage;
    if (onBookFound)
        v.noteidOnBook = v.noteid;
    v.comments.reserve(comments.size());
    for (const QVariant &comment : comments) {
        const QVariantMap m = comment.toMap();
        const QString type = m.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("LinkNote")) {
            if (!onBookFound) {
                v.noteidOnBook = m.value(kNoteid).toString();
                onBookFound = true;
            }
            // The linked note may be this one, asked for its record as an anchor.
            row.needsRecord = true;
        }
        // A text comment linking to a note shows that note's question (transLinkNote, through
        // the record); a text without the link word comes back from it as it is.
        if (type == QLatin1String("TextNote")) {
            const QVariant text = m.value(QStringLiteral("text"));
            if (text.typeId() == QMetaType::QString && text.toString().contains(u"corvanelle"))
                row.needsRecord = true;
        }
        v.comments << (comment.typeId() == QMetaType::QVariantMap ? comment : QVariant(m));
    }
}

// The rows of a notebook's notes, in the order of its record fetch.
store::FetchRequest notebookRequest(const QString &topicid)
{
    store::FetchRequest request(kBookNote);
    request.setPredicateFormat(QlModelTool::topicNotesCondition(), {topicid});
    return request;
}

// The threads that decode the rows' archived values while they are read.
int decodingThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

// Rows cannot stand for records while notes wait unsaved in the context.
store::Context *rowContext(QlModelTool &tool)
{
    store::Context *context = tool.managedObjectContext();
    return context && !context->hasPendingChangesOf(kBookNote) ? context : nullptr;
}

// The rows are read here and their archived values decoded on a few threads meanwhile, a
// batch at a time: decoding was half of reading a row. Each batch is handed over, in order, as
// the future of its decoded rows.
using RowBatch = std::vector<Row>;
constexpr size_t kRowBatch = 256;
Result<void> readRowBatches(store::Context &context, store::FetchRequest request, const Reading &reading,
                            ThreadPool &decoding, const std::function<void(std::future<RowBatch>)> &handOver)
{
    request.setPropertiesToFetch(columns());
    request.setReturnsEncodedTransformables(true);
    RowBatch batch;
    batch.reserve(kRowBatch);
    const auto decodeBatch = [&] {
        if (batch.empty())
            return;
        handOver(decoding.startForResult([rows = std::move(batch)]() mutable {
            for (Row &row : rows)
                decode(row);
            return std::move(rows);
        }));
        batch = RowBatch();
        batch.reserve(kRowBatch);
    };
    const Result<void> read = context.readRows(request, [&](const store::RowCursor &c) {
        batch.push_back(rowOf(c, reading));
        if (batch.size() == kRowBatch)
            decodeBatch();
    });
    decodeBatch();
    return read;
}

std::optional<std::vector<Row>> readRows(store::Context &context, store::FetchRequest request, const Reading &reading)
{
    std::vector<std::future<RowBatch>> batches;
    Result<void> read;
    {
        ThreadPool decoding(decodingThreads(), "note rows");
        read = readRowBatches(context, std::move(request), reading, decoding,
                              [&batches](std::future<RowBatch> batch) { batches.push_back(std::move(batch)); });
    }
    if (!read)
        return std::nullopt;
    std::vector<Row> rows;
    rows.reserve(batches.size() * kRowBatch);
    for (std::future<RowBatch> &batch : batches) {
        RowBatch decoded = batch.get();
        std::move(decoded.begin(), decoded.end(), std::back_inserter(rows));
    }
    return rows;
}

// The notes of rows, added in order: those needing a record loaded in few fetches (with their
// references resolved when asked), the others their rows' values, their records made when
// asked.
class NotesOfRows
{
public:
    explicit NotesOfRows(store::Context &context) : m_context(context), m_storeId(context.store()->identifier()) {}

    void add(std::vector<Row> &rows)
    {
        if (m_out.notes.isEmpty()) {
            m_out.notes.reserve(qsizetype(rows.size()));
            m_out.values.reserve(rows.size());
            m_keys->reserve(rows.size());
        }
        for (Row &row : rows) {
            QlBookNote *note = nullptr;
            if (row.needsRecord) {
                note = recordOf(m_context, m_storeId, row.key);
                if (!note)
                    continue;
                if (note->isFault() && !row.value->noteid.isEmpty())
                    m_toLoad << row.value->noteid;
            }
            m_out.notes << note;
            m_keys->push_back(row.key);
            m_out.values.push_back(row.needsRecord ? nullptr : std::move(row.value));
        }
    }
    // The records of the notes added so far that need one, loaded in one fetch.
    void load()
    {
        if (m_toLoad.isEmpty())
            return;
        store::FetchRequest load(kBookNote);
        load.setPredicate(store::Predicate::in(kNoteid, std::exchange(m_toLoad, {})));
        (void)m_context.fetch(load); // one missing is loaded when first asked
    }
    qsizetype toLoad() const { return m_toLoad.size(); }
    Notes finish(bool switchReferences)
    {
        load();
        if (switchReferences)
            for (QlBookNote *note : std::as_const(m_out.notes))
                if (note)
                    note->switchReference();
        m_out.record = [context = &m_context, storeId = m_storeId, keys = m_keys](qsizetype at) {
            return recordOf(*context, storeId, keys->at(size_t(at)));
        };
        return std::move(m_out);
    }

private:
    static QlBookNote *recordOf(store::Context &context, const QString &storeId, qint64 key)
    {
        return dynamic_cast<QlBookNote *>(context.objectWithId(store::ObjectId(storeId, kBookNote, key)));
    }

    store::Context &m_context;
    const QString m_storeId;
    Notes m_out;
    std::shared_ptr<std::vector<qint64>> m_keys = std::make_shared<std::vector<qint64>>();
    QVariantList m_toLoad;
};

Notes notesOf(store::Context &context, std::vector<Row> &rows, bool switchReferences)
{
    NotesOfRows notes(context);
    notes.add(rows);
    return notes.finish(switchReferences);
}

} // namespace

// Reads in parts: notebooks of at least this many notes are read in this many ranges of keys
// side by side, each on a thread and a connection of its own.
constexpr qsizetype kSplitFrom = 2048;
constexpr int kParts = 2;

// The keys that split the notes of a notebook into `parts` ranges of about as many notes; none
// for a small notebook.
std::vector<qint64> splitKeys(store::Context &context, const QString &topicid, int parts)
{
    // Split among the notes read, as the parts then read them.
    store::FetchRequest keys = notebookRequest(topicid);
    const Result<qint64> count = context.count(keys);
    std::vector<qint64> splits;
    if (!count || *count < kSplitFrom)
        return splits;
    keys.setPropertiesToFetch({QStringLiteral("objectID")});
    keys.setFetchLimit(1);
    for (int i = 1; i < parts; ++i) {
        keys.setFetchOffset(int(*count * i / parts));
        const Result<QList<QVariantList>> at = context.fetchRowValues(keys);
        if (!at || at->isEmpty())
            break;
        const qint64 key = at->constFirst().value(0).value<store::ObjectId>().key();
        if (splits.empty() || key > splits.back())
            splits.push_back(key);
    }
    return splits;
}

struct NotebookRead::State
{
    store::Context *context = nullptr; // the tool's, of the thread that began the read
    QString topicid;
    Reading reading;
    // The batches of rows of each range of keys, in order, as its thread reads them.
    struct Part
    {
        std::deque<std::future<RowBatch>> batches;
        bool ended = false;
        // Whether the rows were read there: not when no second connection could be opened.
        bool read = false;
        bool failed = false;
        // The store's save stamp before and after the read: parts read apart are of one save
        // when all of these agree (every save writes a stamp of its own).
        quint64 stampBefore = 0, stampAfter = 0;
    };
    struct Handed
    {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<Part> parts; // a deque: parts stay in place
    };
    std::shared_ptr<Handed> handed;
    std::optional<ThreadPool> decoding;
    std::optional<ThreadPool> threads; // last: its end waits for the reads
};

NotebookRead::NotebookRead(std::unique_ptr<State> state) : m_state(std::move(state)) {}
NotebookRead::NotebookRead(NotebookRead &&) noexcept = default;
NotebookRead &NotebookRead::operator=(NotebookRead &&) noexcept = default;
NotebookRead::~NotebookRead() = default;

std::optional<NotebookRead> NotebookRead::begin(QlModelTool &tool, const QString &topicid, const Reading &reading)
{
    store::Context *context = rowContext(tool);
    QlTopic *topic = context ? tool.getTopicFromId(topicid) : nullptr;
    if (!topic || topic->options().value(QlTopic::deckOptionKey()).toBool())
        return std::nullopt;
    auto state = std::make_unique<State>();
    state->context = context;
    state->topicid = topicid;
    state->reading = reading;
    // A store without a write-ahead log would keep its writers waiting on a second reader.
    if (context->store()->journalMode() != store::JournalMode::Wal)
        return NotebookRead(std::move(state));
    const std::vector<qint64> splits = splitKeys(*context, topicid, kParts);
    const size_t parts = splits.size() + 1;
    auto handed = std::make_shared<State::Handed>();
    handed->parts.resize(parts);
    state->handed = handed;
    state->decoding.emplace(decodingThreads(), "note rows");
    state->threads.emplace(int(parts), "notebook rows");
    for (size_t i = 0; i < parts; ++i) {
        store::FetchRequest request = notebookRequest(topicid);
        if (parts > 1)
            request.setKeyRange(i == 0 ? std::numeric_limits<qint64>::min() : splits[i - 1],
                                i == parts - 1 ? std::numeric_limits<qint64>::max() : splits[i]);
        state->threads->start([store = context->sharedStore(), request, reading, handed, i,
                               decoding = &*state->decoding, check = parts > 1] {
            Result<std::unique_ptr<store::Context>> own = store::Context::create(store);
            Result<void> read;
            quint64 before = 0, after = 0;
            if (own) {
                if (check)
                    before = (*own)->fileSaveStamp();
                read = readRowBatches(**own, request, reading, *decoding, [&handed, i](std::future<RowBatch> batch) {
                    const std::lock_guard<std::mutex> hold(handed->lock);
                    handed->parts[i].batches.push_back(std::move(batch));
                    handed->changed.notify_all();
                });
                if (check)
                    after = (*own)->fileSaveStamp();
            }
            const std::lock_guard<std::mutex> hold(handed->lock);
            State::Part &part = handed->parts[i];
            part.read = bool(own);
            part.failed = !read;
            part.stampBefore = before;
            part.stampAfter = after;
            part.ended = true;
            handed->changed.notify_all();
        });
    }
    return NotebookRead(std::move(state));
}

std::optional<Notes> NotebookRead::take()
{
    State &s = *m_state;
    std::optional<NotesOfRows> notes(std::in_place, *s.context);
    bool read = false, failed = false;
    if (s.handed) {
        // The rows of each batch become notes here as the others are read, and the records
        // they need are loaded a few hundred at a time meanwhile, not all after the last row.
        constexpr qsizetype kLoad = 128;
        State::Handed &handed = *s.handed;
        read = true;
        for (State::Part &part : handed.parts) {
            for (;;) {
                std::future<RowBatch> next;
                {
                    std::unique_lock<std::mutex> hold(handed.lock);
                    handed.changed.wait(hold, [&] { return !part.batches.empty() || part.ended; });
                    if (part.batches.empty())
                        break;
                    next = std::move(part.batches.front());
                    part.batches.pop_front();
                }
                RowBatch rows = next.get();
                notes->add(rows);
                if (notes->toLoad() >= kLoad)
                    notes->load();
            }
        }
        s.threads.reset();
        s.decoding.reset();
        const State::Part &first = handed.parts.front();
        for (const State::Part &part : handed.parts) {
            read = read && part.read;
            failed = failed || part.failed;
            // Parts of two saves are read again as one.
            if (part.stampBefore != first.stampBefore || part.stampAfter != first.stampBefore)
                read = false;
        }
    }
    if (!read) {
        notes.emplace(*s.context);
        std::optional<std::vector<Row>> rows = readRows(*s.context, notebookRequest(s.topicid), s.reading);
        failed = !rows;
        if (rows)
            notes->add(*rows);
    }
    // Read from the store, the rows stand for none of the notes changed here since.
    if (failed || s.context->hasPendingChangesOf(kBookNote))
        return std::nullopt;
    return notes->finish(true);
}

std::optional<Notes> readNotebook(QlModelTool &tool, const QString &topicid, const Reading &reading)
{
    std::optional<NotebookRead> read = NotebookRead::begin(tool, topicid, reading);
    return read ? read->take() : std::nullopt;
}

store::FetchRequest picturedRequest(const QString &topicid, int offset, int limit)
{
    store::FetchRequest request(kBookNote);
    request.setPredicateFormat(QlModelTool::topicNotesCondition() + QStringLiteral(" and highlight_pic != nil"),
                               {topicid});
    request.setFetchOffset(offset);
    request.setFetchLimit(limit);
    return request;
}

std::optional<std::vector<AnkiNoteHtml::NoteValuePtr>> readPictured(QlModelTool &tool, const QString &topicid,
                                                                    int offset, int limit)
{
    store::Context *context = rowContext(tool);
    if (!context)
        return std::nullopt;
    std::optional<std::vector<Row>> rows = readRows(*context, picturedRequest(topicid, offset, limit), {});
    if (!rows)
        return std::nullopt;
    std::vector<AnkiNoteHtml::NoteValuePtr> values;
    values.reserve(rows->size());
    for (Row &row : *rows)
        values.push_back(std::move(row.value));
    return values;
}

std::optional<Notes> readIds(QlModelTool &tool, const QStringList &ids, const Reading &reading)
{
    store::Context *context = rowContext(tool);
    if (!context)
        return std::nullopt;
    store::FetchRequest request(kBookNote);
    request.setPredicate(store::Predicate::in(kNoteid, QVariantList(ids.cbegin(), ids.cend())));
    std::optional<std::vector<Row>> rows = readRows(*context, request, reading);
    if (!rows)
        return std::nullopt;
    // The first row of each id (in the store's order), the main thread's note in the making
    // left out, then in the order asked.
    const bool main = onMainThread();
    const store::ObjectId temp = main ? tool.tempNote() : store::ObjectId();
    const QString storeId = context->store()->identifier();
    QHash<QString, size_t> first;
    first.reserve(ids.size());
    for (size_t i = 0; i < rows->size(); ++i) {
        const Row &row = rows->at(i);
        if (!temp.isNull() && temp == store::ObjectId(storeId, kBookNote, row.key))
            continue;
        if (!first.contains(row.value->noteid))
            first.insert(row.value->noteid, i);
    }
    std::vector<Row> ordered;
    ordered.reserve(size_t(first.size()));
    for (const QString &id : ids) {
        const auto it = first.constFind(id);
        if (it == first.constEnd())
            continue;
        ordered.push_back(rows->at(it.value()));
    }
    return notesOf(*context, ordered, main);
}

} // namespace AnkiNoteRows
