// SPDX-License-Identifier: AGPL-3.0-or-later
// The search of 20 corpus documents for a word through the document search operation, cold
// (the stored page texts missing: every page read and stored) and warm (only the pages whose
// stored texts can hold the word read). Baselines in the same run: cold beside the engine's
// own search loop over the same pages (goal ≤ 1.1); warm beside a plain FTS5 query of the same
// page texts plus the engine's search of only the pages it names (goal ≤ 1.2); and warm
// beside the FTS5 query alone (printed, no goal). The cold and warm sides are timed in turns:
// timed one series after the other, the engine's own warming over a series (a fifth faster
// by its end) fell on one side only and decided the ratio.
#include <engine/facade/PdfObjCAPI.h>
#include <reader/BookPdfDocumentLoader.h>
#include <reader/ReaderServices.h>
#include <search/PDFSearchQueryOperation.h>
#include <search/PageTextIndex.h>

#include "../db/BenchStore.h"
#include "../support/BenchTiming.h"
#include "../support/BenchTurns.h"
#include "../support/CorpusReaderStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <sqlite3.h>

namespace {

constexpr int kDocuments = 20;
const QString kTopic = QStringLiteral("BENCH-SEARCH-TOPIC");
const QString kWord = QStringLiteral("hyphenation");

class CopiesStore final : public BlankReaderStore
{
public:
    QMap<QString, QString> paths;
    QString bookPath(const QString &md5) override { return paths.value(md5); }
};

int engineSearch(BookPdfDocumentLoader &doc, const QList<int> *pages);

struct Fixture
{
    QTemporaryDir dir;
    QStringList md5s;
    QMap<QString, std::shared_ptr<BookPdfDocumentLoader>> docs;
    QString rawIndexPath;
    std::shared_ptr<store::Store> store;
};

Fixture &fixture()
{
    static Fixture *f = [] {
        auto *made = new Fixture;
        benchdb::ensureApplication();
        made->store = benchdb::openMainStore(made->dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        auto copies = std::make_unique<CopiesStore>();
        const char *names[] = {"gnuplot.pdf", "babel.pdf", "ltnews20.pdf"};
        for (int i = 0; i < kDocuments; ++i) {
            const QString source =
                QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/") + QLatin1String(names[i % 3]);
            const QString copy = made->dir.filePath(QStringLiteral("copy-%1.pdf").arg(i));
            QFile::copy(source, copy);
            const QString md5 = QString::fromLatin1(
                QCryptographicHash::hash(copy.toUtf8(), QCryptographicHash::Md5).toHex());
            copies->paths.insert(md5, copy);
            made->md5s << md5;
        }
        ReaderStore::setShared(std::move(copies));
        for (const QString &md5 : std::as_const(made->md5s))
            made->docs.insert(md5, BookPdfDocumentLoader::docForBookMd5(md5, kTopic));
        // Every benchmark starts from documents the engine has read once (fonts, page trees).
        for (const QString &md5 : std::as_const(made->md5s))
            engineSearch(*made->docs.value(md5), nullptr);
        return made;
    }();
    return *f;
}

// Runs the operation over every document on this thread and drains what it posted.
int searchAll(Fixture &f)
{
    int read = 0;
    for (const QString &md5 : std::as_const(f.md5s)) {
        auto op = PDFSearchQueryOperation::create(kWord, kTopic, md5, f.docs.value(md5),
                                                  [](double) {}, [](bool) {}, nullptr);
        if (!op)
            return -1;
        op->main();
        read += op->pagesRead();
    }
    QCoreApplication::processEvents();
    return read;
}

// Forgets every stored document so the next search is cold.
void forgetStoredTexts()
{
    std::shared_ptr<PageTextIndex> index = PageTextIndex::shared();
    sqlite3 *db = nullptr;
    if (index && sqlite3_open(QFile::encodeName(index->path()).constData(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "delete from documents", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

// The engine's own loop over one document's pages, or only over `pages`.
int engineSearch(BookPdfDocumentLoader &doc, const QList<int> *pages)
{
    auto api = PdfObjCAPI::initWithViewHandle(doc.pdfHandle());
    if (!api)
        return -1;
    api->clearSearchTextCache();
    int hits = 0;
    const auto noop = [](int, int) {};
    for (QVariantList batch = pages ? api->searchFirstTextBlockPages(kWord, noop, pages)
                                    : api->searchFirstTextBlock(kWord, noop);
         !batch.isEmpty(); batch = api->searchNext()) {
        hits += int(batch.size());
        for (const QVariant &v : std::as_const(batch))
            benchmark::DoNotOptimize(api->mediaRectForPage(v.toMap().value("page").toInt()));
        api->runGC();
    }
    api->clearSearchTextCache();
    return hits;
}

// A plain FTS5 table of the same page keys, as one would write it by hand.
sqlite3 *rawIndex(Fixture &f)
{
    static sqlite3 *db = [&f] {
        sqlite3 *made = nullptr;
        f.rawIndexPath = f.dir.filePath(QStringLiteral("raw.fts"));
        sqlite3_open(QFile::encodeName(f.rawIndexPath).constData(), &made);
        sqlite3_exec(made,
                     "create virtual table pages using fts5(body, md5 unindexed, page unindexed, "
                     "tokenize = 'trigram case_sensitive 1'); begin",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *add = nullptr;
        sqlite3_prepare_v2(made, "insert into pages (body, md5, page) values (?, ?, ?)", -1, &add,
                           nullptr);
        for (const QString &md5 : std::as_const(f.md5s)) {
            auto api = PdfObjCAPI::initWithViewHandle(f.docs.value(md5)->pdfHandle());
            api->clearSearchTextCache();
            QList<std::pair<int, QString>> keys;
            api->searchedPageText = [&keys](int page, const std::u16string &text) {
                keys.append({page, PdfObjCAPI::searchIndexKey(text)});
            };
            for (QVariantList b = api->searchFirstTextBlock(QStringLiteral("\u0001\u0002\u0003"), {});
                 !b.isEmpty(); b = api->searchNext()) {
            }
            api->searchedPageText = nullptr;
            api->clearSearchTextCache();
            const QByteArray m = md5.toUtf8();
            for (const auto &[page, key] : std::as_const(keys)) {
                const QByteArray body = key.toUtf8();
                sqlite3_bind_text(add, 1, body.constData(), int(body.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(add, 2, m.constData(), int(m.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(add, 3, page);
                sqlite3_step(add);
                sqlite3_reset(add);
            }
        }
        sqlite3_finalize(add);
        sqlite3_exec(made, "commit", nullptr, nullptr, nullptr);
        return made;
    }();
    return db;
}

QMap<QString, QList<int>> rawQuery(sqlite3 *db)
{
    QMap<QString, QList<int>> pages;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "select md5, page from pages where pages match ?", -1, &st, nullptr);
    const QByteArray phrase = ("\"" + PdfObjCAPI::searchTermKey(kWord) + "\"").toUtf8();
    sqlite3_bind_text(st, 1, phrase.constData(), int(phrase.size()), SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW)
        pages[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)))]
            << sqlite3_column_int(st, 1);
    sqlite3_finalize(st);
    return pages;
}

double msOf(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Each iteration times the baseline, then the operation; prints the ratio of the medians with
// the range of the pairs' own ratios.
template<typename Raw, typename Operation>
void inTurns(benchmark::State &state, const char *figure, double goal, Raw raw, Operation operation)
{
    benchtime::Turns turns;
    for (auto _ : state) {
        const double r = raw();
        turns.add(operation(), r);
    }
    const double r = turns.rawMedian(), o = turns.operationMedian();
    state.counters["raw_ms"] = r;
    state.counters["operation_ms"] = o;
    std::printf("%s, in turns: operation %.1f ms, raw %.1f ms, operation/raw %.2f (goal <= %.1f; "
                "pairs %.2f-%.2f over %zu turns)\n",
                figure, o, r, r > 0 ? o / r : 0, goal, turns.lowPair(), turns.highPair(), turns.turns());
}

double timedEngineSearchAll(Fixture &f, const QMap<QString, QList<int>> *named)
{
    QElapsedTimer t;
    t.start();
    for (const QString &md5 : std::as_const(f.md5s)) {
        const QList<int> pages = named ? named->value(md5) : QList<int>();
        benchmark::DoNotOptimize(engineSearch(*f.docs.value(md5), named ? &pages : nullptr));
    }
    return msOf(t);
}

void BM_DocSearchCold(benchmark::State &state)
{
    Fixture &f = fixture();
    inTurns(state, "cold search of 20 documents", 1.1,
            [&f] { return timedEngineSearchAll(f, nullptr); },
            [&f] {
                forgetStoredTexts(); // outside the timing: it only makes the next search cold
                QElapsedTimer t;
                t.start();
                benchmark::DoNotOptimize(searchAll(f));
                return msOf(t);
            });
}

void BM_DocSearchWarm(benchmark::State &state)
{
    Fixture &f = fixture();
    sqlite3 *db = rawIndex(f);
    forgetStoredTexts();
    searchAll(f); // stores every document's pages
    int read = 0;
    inTurns(state, "warm search of 20 documents", 1.2,
            [&f, db] {
                QElapsedTimer t;
                t.start();
                const QMap<QString, QList<int>> pages = rawQuery(db);
                const double query = msOf(t);
                return query + timedEngineSearchAll(f, &pages);
            },
            [&f, &read] {
                QElapsedTimer t;
                t.start();
                read = searchAll(f);
                return msOf(t);
            });
    state.counters["pages read"] = read;
}

void BM_DocSearchFtsOnly_raw(benchmark::State &state)
{
    sqlite3 *db = rawIndex(fixture());
    for (auto _ : state)
        benchmark::DoNotOptimize(rawQuery(db));
}

void BM_DocSearchFtsOnly_operation(benchmark::State &state)
{
    Fixture &f = fixture();
    forgetStoredTexts();
    searchAll(f); // stores every document's pages
    int read = 0;
    for (auto _ : state)
        read = searchAll(f);
    state.counters["pages read"] = read;
}

} // namespace

BENCHMARK(BM_DocSearchCold)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_DocSearchWarm)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_DocSearchFtsOnly_raw)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_DocSearchFtsOnly_operation)->Unit(benchmark::kMillisecond)->Iterations(3);
