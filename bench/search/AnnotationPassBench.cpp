// SPDX-License-Identifier: AGPL-3.0-or-later
// The drawing pass of a document search: the text boxes drawn on 1,000 pages (5,000 boxes)
// searched in one grouped query, beside one raw SQL query reading the same rows. Goal: at most
// 1.5 times the raw query. Two words: one that ten boxes hold (a search as people make it: the
// index of the boxes' texts names the ten notes to read) and one that a box on every page holds
// (every note decoded and a region made for each page, printed to show that cost).
#include <db/NoteTextIndex.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QRectF>
#include <QTemporaryDir>

#include "../db/BenchStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kPages = 1000;
constexpr int kBoxesPerPage = 5;
const QString kTopic = QStringLiteral("BENCH-TOPIC");
const QString kBook = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<store::Store> store;
};

Fixture &fixture()
{
    static Fixture *f = [] {
        auto *made = new Fixture;
        made->path = made->dir.filePath(QStringLiteral("Corvanelles.sqlite"));
        made->store = benchdb::openMainStore(made->path);
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *ctx = tool->managedObjectContext();
        for (int page = 1; page <= kPages; ++page) {
            QVariantList boxes;
            for (int b = 0; b < kBoxesPerPage; ++b) {
                QString text = b == 0 ? QStringLiteral("a box with the word mitochondria %1").arg(b)
                                      : QStringLiteral("another box %1 on page %2").arg(b).arg(page);
                if (b == 1 && page % 100 == 0)
                    text += QStringLiteral(" and the rarer ribosome");
                boxes << QVariantMap{{QStringLiteral("type"), QStringLiteral("SketchNote")},
                                     {QStringLiteral("subType"), QStringLiteral("TextBox")},
                                     {QStringLiteral("rect"), QRectF(20, 100.0 * b, 200, 40)},
                                     {QStringLiteral("rtf"), Rtf::write(AttributedString(text))}};
            }
            tool->createAnnotateNoteInPageTopicidBookmd5(page, kTopic, kBook)->setNotes(boxes);
            if (page % 200 == 0)
                benchdb::saveAndReset(ctx);
        }
        benchdb::saveAndReset(ctx);
        // The index of the boxes' texts lives beside the store once a search has used it.
        if (std::shared_ptr<NoteTextIndex> index = NoteTextIndex::forStore(ctx->store())) {
            index->rebuild();
            index->waitUntilBuilt();
        }
        return made;
    }();
    return *f;
}

void BM_AnnotationPass_raw(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(fixture().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT startpage, notes FROM BookNote WHERE topicid = ? AND bookmd5 = ? "
                       "AND startpage = endpage AND zindex < 0",
                       -1, &stmt, nullptr);
    const QByteArray topic = kTopic.toUtf8(), book = kBook.toUtf8();
    qint64 bytes = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, topic.constData(), int(topic.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, book.constData(), int(book.size()), SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(stmt, 1);
        sqlite3_reset(stmt);
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void pass(benchmark::State &state, const QString &word, qsizetype pages)
{
    fixture();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const auto first = tool->getAnnotationsBookmd5Keyword(kTopic, kBook, word);
    if (first.size() != pages) {
        state.SkipWithError("the pass did not find the boxes holding the word");
        return;
    }
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        benchmark::DoNotOptimize(tool->getAnnotationsBookmd5Keyword(kTopic, kBook, word));
    }
}

void BM_AnnotationPass_grouped(benchmark::State &state)
{
    pass(state, QStringLiteral("ribosome"), kPages / 100);
}

void BM_AnnotationPass_everyPage(benchmark::State &state)
{
    pass(state, QStringLiteral("mitochondria"), kPages);
}

} // namespace

BENCHMARK(BM_AnnotationPass_raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnnotationPass_grouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnnotationPass_everyPage)->Unit(benchmark::kMillisecond);
