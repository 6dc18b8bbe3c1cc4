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
#include <iterator>
#include <memory>
#include <utility>

namespace AnkiNoteRows {

namespace {

const QString kBookNote = QStringLiteral("BookNote");
const QString kNoteid = QStringLiteral("noteid");

// The columns read, in this order: the row's key, then what NoteValue::read takes of a note.
enum Column {
    Key, NoteId, Title, Text, NotesText, EvernoteId, StartPos, EndPos, BookMd5, Flags, MindLinks,
    Picture, Comments, StartPage
};
QStringList columns()
{
    return {QStringLiteral("objectID"),   kNoteid,
            QStringLiteral("notetitle"),  QStringLiteral("highlight_text"),
            QStringLiteral("notes_text"), QStringLiteral("evernoteid"),
            QStringLiteral("startpos"),   QStringLiteral("endpos"),
            QStringLiteral("bookmd5"),    QStringLiteral("zindex"),
            QStringLiteral("mindlinks"),  QStringLiteral("highlight_pic"),
            QStringLiteral("notes"),      QStringLiteral("startpage")};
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
    QByteArray picture, comments; // archived, until decoded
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
    if ((!v->textFirst || noText) && !c.isNil(Picture))
        row.picture = c.value(Picture).toByteArray();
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
    // A picture's masks are read from the record, which may change it.
    if (!v.picture.value(QStringLiteral("paint")).toString().isEmpty())
        row.needsRecord = true;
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

// Rows cannot stand for records while notes wait unsaved in the context.
store::Context *rowContext(QlModelTool &tool)
{
    store::Context *context = tool.managedObjectContext();
    return context && !context->hasPendingChangesOf(kBookNote) ? context : nullptr;
}

// The rows are read here and their archived values decoded on a few threads meanwhile, a
// batch at a time: decoding was half of reading a row.
std::optional<std::vector<Row>> readRows(store::Context &context, store::FetchRequest request, const Reading &reading)
{
    request.setPropertiesToFetch(columns());
    request.setReturnsEncodedTransformables(true);
    constexpr size_t kBatch = 256;
    std::vector<std::shared_ptr<std::vector<Row>>> batches;
    auto batch = std::make_shared<std::vector<Row>>();
    batch->reserve(kBatch);
    ThreadPool decoding(std::clamp(QThread::idealThreadCount() / 2, 1, 4), "note rows");
    const auto handOver = [&] {
        if (batch->empty())
            return;
        decoding.start([rows = batch] {
            for (Row &row : *rows)
                decode(row);
        });
        batches.push_back(std::move(batch));
        batch = std::make_shared<std::vector<Row>>();
        batch->reserve(kBatch);
    };
    const Result<void> read = context.readRows(request, [&](const store::RowCursor &c) {
        batch->push_back(rowOf(c, reading));
        if (batch->size() == kBatch)
            handOver();
    });
    handOver();
    decoding.waitForDone();
    if (!read)
        return std::nullopt;
    std::vector<Row> rows;
    rows.reserve(batches.size() * kBatch);
    for (const auto &b : batches)
        for (Row &row : *b)
            rows.push_back(std::move(row));
    return rows;
}

// The notes of the rows: those needing a record loaded in one fetch (with their references
// resolved when asked), the others their rows' values, their records made when asked.
Notes notesOf(store::Context &context, std::vector<Row> &rows, bool switchReferences)
{
    const QString storeId = context.store()->identifier();
    const auto recordOf = [&context, storeId](qint64 key) {
        return dynamic_cast<QlBookNote *>(context.objectWithId(store::ObjectId(storeId, kBookNote, key)));
    };
    Notes out;
    out.notes.reserve(qsizetype(rows.size()));
    out.values.reserve(rows.size());
    auto keys = std::make_shared<std::vector<qint64>>();
    keys->reserve(rows.size());
    QVariantList toLoad;
    for (Row &row : rows) {
        QlBookNote *note = nullptr;
        if (row.needsRecord) {
            note = recordOf(row.key);
            if (!note)
                continue;
            if (note->isFault() && !row.value->noteid.isEmpty())
                toLoad << row.value->noteid;
        }
        out.notes << note;
        keys->push_back(row.key);
        out.values.push_back(row.needsRecord ? nullptr : std::move(row.value));
    }
    if (!toLoad.isEmpty()) {
        store::FetchRequest load(kBookNote);
        load.setPredicate(store::Predicate::in(kNoteid, toLoad));
        (void)context.fetch(load); // one missing is loaded when first asked
    }
    if (switchReferences)
        for (QlBookNote *note : std::as_const(out.notes))
            if (note)
                note->switchReference();
    out.record = [recordOf, keys](qsizetype at) { return recordOf(keys->at(size_t(at))); };
    return out;
}

} // namespace

std::optional<Notes> readNotebook(QlModelTool &tool, const QString &topicid, const Reading &reading)
{
    store::Context *context = rowContext(tool);
    QlTopic *topic = context ? tool.getTopicFromId(topicid) : nullptr;
    if (!topic || topic->options().value(QlTopic::deckOptionKey()).toBool())
        return std::nullopt;
    store::FetchRequest request(kBookNote);
    request.setPredicateFormat(QlModelTool::topicNotesCondition(), {topicid});
    std::optional<std::vector<Row>> rows = readRows(*context, request, reading);
    if (!rows)
        return std::nullopt;
    return notesOf(*context, *rows, true);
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
