// SPDX-License-Identifier: AGPL-3.0-or-later
// Export of a notebook of 10,000 notes with media into a notebook file and its re-import
// (replace) into the main store, against the same round by the plainest means: the rows and the
// media's bytes copied into a file with sqlite3 (ATTACH and CREATE TABLE ... AS SELECT, the
// media files read into the copy's rows), then put back in place of the notebook's in one
// transaction. Media total CORVANELLE_BENCH_MEDIA_MB megabytes (default 200;
// set a few for a quick run), in 1 MiB records, so most live as files beside the main store.
// Peak memory is reported as the growth of the resident high-water mark during one round
// ("peak_rss_MB"): it must stay near the 20 MiB media portions, not the notebook's size.
// Goals: store/raw at most 20 (records and hash checks against bare row and file copies);
// peak_rss_MB under 64 whatever the media size.
#include <db/NotebookFileImport.h>
#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "BenchStore.h"

#include <BenchMemory.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kNotes = 10000;
const QString kTopic = QStringLiteral("B0000000-0000-4000-8000-000000000001");

int mediaMegabytes()
{
    const char *env = std::getenv("CORVANELLE_BENCH_MEDIA_MB");
    const int mb = env ? std::atoi(env) : 200;
    return mb > 0 ? mb : 1;
}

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
        const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        tool->setDisableRunloop(true);
        store::Context *ctx = tool->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        topic->setTopicid(kTopic);
        topic->setTitle(QStringLiteral("Bench"));
        const int media = mediaMegabytes();
        QStringList hashes;
        for (int m = 0; m < media; ++m) {
            QByteArray bytes(1 << 20, char('a' + m % 26));
            bytes.replace(0, 16, QByteArray::number(m).rightJustified(16, '0'));
            const QString hash = QlDocIdentity::dataMD5(bytes);
            store::Record *r = ctx->insertNewObject(QStringLiteral("Media"));
            r->setValueForKey(QStringLiteral("md5"), hash);
            r->setValueForKey(QStringLiteral("data"), bytes);
            hashes << hash;
            if (m % 16 == 15)
                (void)ctx->save();
        }
        for (int n = 0; n < kNotes; ++n) {
            store::Record *r = ctx->insertNewObject(QStringLiteral("BookNote"));
            r->setPrimitiveValue(
                QStringLiteral("noteid"),
                QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
            r->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            r->setPrimitiveValue(QStringLiteral("highlight_text"),
                                 QStringLiteral("excerpt %1 of the bench notebook").arg(n));
            r->setPrimitiveValue(QStringLiteral("startpage"), n % 300);
            r->setPrimitiveValue(QStringLiteral("note_date"),
                                 QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC));
            if (n < hashes.size())
                r->setPrimitiveValue(QStringLiteral("media_list"), hashes.at(n));
        }
        (void)ctx->save();
        return made;
    }();
    return *f;
}


void exec(sqlite3 *db, const QString &sql)
{
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

// The same round by the plainest means, with sqlite3 and plain files: the notebook's rows and
// its media, their bytes read from the files beside the main store, copied into a file; then
// the file's rows put in place of the notebook's in one transaction, and the media the main
// store lacks (none here, as in the store's round) added, their files written.
void ExportImport_raw(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString copy = f.dir.filePath(QStringLiteral("raw.sqlite"));
    const QString sideFiles = f.path + QStringLiteral(".files/");
    for (auto _ : state) {
        QFile::remove(copy);
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(f.path).constData(), &db);
        // Export. Each note of this notebook names at most one media hash.
        exec(db, QStringLiteral("attach '%1' as f;"
                                "create table f.BookNote as select * from main.BookNote where topicid = '%2';"
                                "create table f.Topic as select * from main.Topic where topicid = '%2';"
                                "create table f.Media as select * from main.Media"
                                " where md5 in (select media_list from f.BookNote);")
                     .arg(copy, kTopic));
        exec(db, QStringLiteral("begin"));
        sqlite3_stmt *hashes = nullptr, *fill = nullptr;
        sqlite3_prepare_v2(db, "select md5, rowid from f.Media", -1, &hashes, nullptr);
        sqlite3_prepare_v2(db, "update f.Media set data = ?1 where rowid = ?2", -1, &fill, nullptr);
        while (sqlite3_step(hashes) == SQLITE_ROW) {
            const QByteArray hash(reinterpret_cast<const char *>(sqlite3_column_text(hashes, 0)));
            QFile side(sideFiles + QString::fromLatin1(hash));
            if (!side.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = side.readAll();
            sqlite3_bind_blob(fill, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
            sqlite3_bind_int64(fill, 2, sqlite3_column_int64(hashes, 1));
            sqlite3_step(fill);
            sqlite3_reset(fill);
        }
        sqlite3_finalize(hashes);
        sqlite3_finalize(fill);
        exec(db, QStringLiteral("commit; detach f;"));
        // Import, replacing the notebook.
        exec(db, QStringLiteral("attach '%1' as f; begin;"
                                "delete from main.BookNote where topicid = '%2';"
                                "insert into main.BookNote select * from f.BookNote;"
                                "delete from main.Topic where topicid = '%2';"
                                "insert into main.Topic select * from f.Topic;")
                     .arg(copy, kTopic));
        sqlite3_stmt *missing = nullptr;
        sqlite3_prepare_v2(db, "select md5, data from f.Media where md5 not in (select md5 from main.Media)", -1,
                           &missing, nullptr);
        int added = 0;
        while (sqlite3_step(missing) == SQLITE_ROW) {
            QFile side(sideFiles + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(missing, 0))));
            if (side.open(QIODevice::WriteOnly))
                side.write(static_cast<const char *>(sqlite3_column_blob(missing, 1)), sqlite3_column_bytes(missing, 1));
            ++added;
        }
        sqlite3_finalize(missing);
        exec(db, QStringLiteral("commit; detach f;"));
        sqlite3_close(db);
        benchmark::DoNotOptimize(QFile(copy).size() + added);
    }
}

void ExportImport_store(benchmark::State &state)
{
    Fixture &f = fixture();
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString file = f.dir.filePath(QStringLiteral("bench.corvanelles"));
    double peak = 0;
    for (auto _ : state) {
        benchmem::resetPeak();
        const double before = benchmem::peakResidentMb();
        if (!tool->exportNotebookStorePath(kTopic, file)) {
            state.SkipWithError("export failed");
            return;
        }
        QlTopic *imported = NotebookFileImport::importNotebookFromStorePath(tool.get(), file);
        if (!imported) {
            state.SkipWithError("import failed");
            return;
        }
        peak = qMax(peak, benchmem::peakResidentMb() - before);
        tool->managedObjectContext()->reset();
    }
    state.counters["peak_rss_MB"] = peak;
    state.counters["media_MB"] = mediaMegabytes();
}

} // namespace

BENCHMARK(ExportImport_raw)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ExportImport_store)->Unit(benchmark::kMillisecond)->Iterations(2);
