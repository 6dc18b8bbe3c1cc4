// SPDX-License-Identifier: AGPL-3.0-or-later
// Copy to Card Deck of a notebook's notes (1,000 and 10,000 notes, each with a title, an
// excerpt and a comment) into a fresh deck, as the window's Copy to Card Deck runs it (one undo
// step, saved at its end), beside inserting the same rows through the store in one save: every
// row a copy of that size writes (each card and its review schedule; the part note merged into
// a card is deleted before the save), with the values the copy gave it, taken once from a copy
// made before the timing.
// Goal: the copy within 3x of the insert at 10,000 notes. The reporter prints copy/raw for each
// size.
// Where the copy's time goes (perf, Release, 10,000 notes): its one save a third, the rows the
// baseline writes; making each card's parts and merging the part note into it two fifths (the
// card's comments, media list and note text, its content hash and options); the cards' records
// cloned from their notes and the review schedules made the rest.
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Model.h>
#include <platform/store/Store.h>

#include <QHash>
#include <QTemporaryDir>

#include "BenchStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

const QString kNotebook = QStringLiteral("BE000000-0000-4000-8000-0000000000D0");

QString noteId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

QString deckId(int n)
{
    return QStringLiteral("BE000000-0000-4000-8000-%1").arg(n + 1, 12, 10, QLatin1Char('0'));
}

QVariantMap values(int n)
{
    return {{QStringLiteral("notetitle"), QStringLiteral("Title %1").arg(n)},
            {QStringLiteral("highlight_text"), QStringLiteral("Excerpt %1 with **an emphasised span**").arg(n)},
            {QStringLiteral("startpage"), n % 300}};
}

// One row the copy wrote: its entity and its values by attribute index (null where unset).
struct MadeRow
{
    QString entity;
    QList<QVariant> values;
};

struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    int decks = 0;
    int ids = 0;                        // ids the baseline's rows took
    QHash<int, QList<MadeRow>> made;   // by the number of notes copied
};

// A notebook of 10,000 notes, made once per process in the main store.
Fixture &fixture()
{
    static Fixture *f = [] {
        auto *made = new Fixture;
        made->store = benchdb::openMainStore(made->dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        store::Record *topic = ctx->insertNewObject(QStringLiteral("Topic"));
        topic->setPrimitiveValue(QStringLiteral("topicid"), kNotebook);
        topic->setPrimitiveValue(QStringLiteral("title"), QStringLiteral("Source"));
        for (int n = 0; n < 10000; ++n) {
            store::Record *r = ctx->insertNewObject(QStringLiteral("BookNote"));
            r->setPrimitiveValue(QStringLiteral("noteid"), noteId(n));
            r->setPrimitiveValue(QStringLiteral("topicid"), kNotebook);
            const QVariantMap v = values(n);
            for (auto it = v.begin(); it != v.end(); ++it)
                r->setPrimitiveValue(it.key(), it.value());
            r->setPrimitiveValue(QStringLiteral("notes"),
                                 QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                          {QStringLiteral("text"), QStringLiteral("Comment %1").arg(n)}}});
            if ((n + 1) % 2000 == 0)
                benchdb::saveAndReset(ctx);
        }
        benchdb::saveAndReset(ctx);
        return made;
    }();
    return *f;
}

QString freshDeck(store::Context *ctx)
{
    const QString id = deckId(fixture().decks++);
    auto *deck = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    deck->setPrimitiveValue(QStringLiteral("topicid"), id);
    deck->setPrimitiveValue(QStringLiteral("title"), QStringLiteral("Deck"));
    deck->setOptions({{QStringLiteral("CV3_FlashcardsDeck009"), true}});
    benchdb::saveAndReset(ctx);
    return id;
}

QList<QlBookNote *> sourceNotes(int count)
{
    auto tool = QlModelTool::globalInstance();
    QList<QlBookNote *> notes;
    for (int n = 0; n < count; ++n)
        notes << tool->getNoteFromId(noteId(n));
    return notes;
}

QStringList copyToDeck(const QList<QlBookNote *> &notes, const QString &deck)
{
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->beginUndoGroup(QStringLiteral("cloneNote"), {{QStringLiteral("topicid"), deck}});
    const QStringList made = QlModelTool::globalInstance()->cloneNotesToFlashcardsToTopic(notes, deck);
    undo->endUndoGroup(true);
    return made;
}

// The rows a copy of `count` notes writes, read back from one copy made for the purpose.
const QList<MadeRow> &madeRows(int count)
{
    Fixture &f = fixture();
    if (const auto it = f.made.constFind(count); it != f.made.cend())
        return *it;
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    const QString deck = freshDeck(ctx);
    copyToDeck(sourceNotes(count), deck);
    benchdb::saveAndReset(ctx);
    QList<MadeRow> rows;
    for (const QString &entity : {QStringLiteral("BookNote"), QStringLiteral("Activity")}) {
        store::FetchRequest request(entity);
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {deck});
        auto fetched = ctx->fetch(request);
        if (!fetched) {
            std::fprintf(stderr, "the copy's rows cannot be read\n");
            std::exit(1);
        }
        for (store::Record *r : fetched.value()) {
            MadeRow row{entity, {}};
            for (int i = 0; i < r->entity().attributes().size(); ++i)
                row.values << r->primitiveValue(i);
            rows << row;
        }
    }
    benchdb::saveAndReset(ctx);
    return f.made[count] = rows;
}

void CopyToDeck_raw(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QList<MadeRow> &rows = madeRows(count);
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    for (auto _ : state) {
        state.PauseTiming();
        const QString deck = freshDeck(ctx);
        state.ResumeTiming();
        for (const MadeRow &row : rows) {
            store::Record *r = ctx->insertNewObject(row.entity);
            const QList<store::AttributeDescription> &attributes = r->entity().attributes();
            for (int i = 0; i < row.values.size(); ++i) {
                if (!row.values.at(i).isValid())
                    continue;
                // Ids of their own in the fresh deck, of the same length as the copy's.
                const QString &name = attributes.at(i).name;
                if (name == QLatin1String("topicid"))
                    r->setPrimitiveValue(i, deck);
                else if (name == QLatin1String("noteid"))
                    r->setPrimitiveValue(i, noteId(1000000 + fixture().ids++));
                else
                    r->setPrimitiveValue(i, row.values.at(i));
            }
        }
        benchdb::saveAndReset(ctx);
    }
    state.counters["rows"] = double(rows.size());
}

void CopyToDeck_copy(benchmark::State &state)
{
    const int count = int(state.range(0));
    fixture();
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    for (auto _ : state) {
        state.PauseTiming();
        const QString deck = freshDeck(ctx);
        const QList<QlBookNote *> notes = sourceNotes(count);
        state.ResumeTiming();
        const QStringList made = copyToDeck(notes, deck);
        state.PauseTiming();
        benchdb::saveAndReset(ctx);
        state.ResumeTiming();
        if (made.isEmpty())
            state.SkipWithError("nothing was copied");
    }
}

BENCHMARK(CopyToDeck_raw)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyToDeck_copy)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
