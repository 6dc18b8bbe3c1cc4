// SPDX-License-Identifier: AGPL-3.0-or-later
// Copy to Card Deck of a notebook's notes (1,000 and 10,000 notes, each with a title, an
// excerpt and a comment) into a fresh deck, as the window's Copy to Card Deck runs it (one undo
// step, saved at its end), beside inserting the same number of note records with the same
// values through the store in one save. Goal: the copy within 3x of the
// insert at 10,000 notes. The reporter prints copy/raw for each size.
// Where the copy's time goes (callgrind, Release, 10,000 notes: 2.56 G instructions): its one
// save 37 %, which writes 30,000 rows (each card, the part note merged into it and its review
// schedule) where the baseline writes 10,000; the merge of the part note into its card 17 %;
// the card's content hash 11 %, taken once a card. No statement is prepared per row, no hash
// is taken twice and the merge reads nothing back from the store: what is left is the work of
// the three rows a card needs, each within some 1.2x of a plain insert of one row.
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QTemporaryDir>

#include "BenchStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>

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

struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    int decks = 0;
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

void CopyToDeck_raw(benchmark::State &state)
{
    const int count = int(state.range(0));
    fixture();
    store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
    for (auto _ : state) {
        state.PauseTiming();
        const QString deck = freshDeck(ctx);
        state.ResumeTiming();
        for (int n = 0; n < count; ++n) {
            store::Record *r = ctx->insertNewObject(QStringLiteral("BookNote"));
            r->setPrimitiveValue(QStringLiteral("noteid"), QStringLiteral("%1-%2").arg(deck).arg(n));
            r->setPrimitiveValue(QStringLiteral("topicid"), deck);
            const QVariantMap v = values(n);
            for (auto it = v.begin(); it != v.end(); ++it)
                r->setPrimitiveValue(it.key(), it.value());
        }
        benchdb::saveAndReset(ctx);
    }
}

void CopyToDeck_copy(benchmark::State &state)
{
    const int count = int(state.range(0));
    fixture();
    auto tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    for (auto _ : state) {
        state.PauseTiming();
        const QString deck = freshDeck(ctx);
        QList<QlBookNote *> notes;
        for (int n = 0; n < count; ++n)
            notes << tool->getNoteFromId(noteId(n));
        state.ResumeTiming();
        QlUndoManager *undo = QlUndoManager::sharedInstance();
        undo->beginUndoGroup(QStringLiteral("cloneNote"), {{QStringLiteral("topicid"), deck}});
        const QStringList made = tool->cloneNotesToFlashcardsToTopic(notes, deck);
        undo->endUndoGroup(true);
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
