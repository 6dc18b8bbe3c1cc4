// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook packages against the plain work they are made of, in the same run, over a private
// store holding a notebook of 10,000 notes with the corpus PDFs and one generated document:
//   Package_<MB>     the pane's package writer (notebook file, documents, level-1 zip)
//   Baseline_<MB>    the notebook-file export alone plus a plain minizip level-1 zip of the
//                    same files
// for a generated document of 20 MB and of 200 MB; each prints its peak resident memory, which
// stays flat as the document grows because files are streamed.
#include "../../tests/app/ShellFixture.h"

#include <board/NotebookPackage.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <BenchApplication.h>
#include <benchmark/benchmark.h>
#include <minizip/zip.h>

#include <cstdio>
#include <vector>

#include "BenchMemory.h"
#include "BenchTiming.h"

using benchtime::median;
using benchtime::ms;

namespace {

const QString kTopic = QStringLiteral("bench");

QApplication &app()
{
    return benchApplication("bench_board_package", false);
}

// Bytes that deflate poorly, like the images and fonts inside real documents.
void writeGenerated(const QString &path, qint64 bytes)
{
    // The file is written one block at a time, so even the 200 MB document needs no more than a 1
    // MiB buffer while it is made.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // 131,072 words of 8 bytes make 1 MiB.
    std::vector<quint64> block(1 << 17);
    // A fixed seed gives the same bytes in each run. It must not be zero, because shifting and
    // xoring zero yields zero for ever.
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < bytes;) {
        for (quint64 &v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The mask is applied to the stored word and not to x, so the generator keeps its full
            // 64-bit state from one word to the next.
            v = x & 0x0F0F0F0F0F0F0F0Full; // half the entropy: some compression happens
        }
        // Cuts the last block to size. 20 MB is exactly 20 blocks, so the cut matters for sizes
        // that are not whole mebibytes.
        const qint64 n = std::min<qint64>(bytes - written, qint64(block.size() * 8));
        f.write(reinterpret_cast<const char *>(block.data()), n);
        written += n;
    }
}

struct Library
{
    explicit Library(int generatedMb)
    {
        shell.launch();
        const QString dir = QlModelTool::allPathNameForPathFile(QString());
        QDir().mkpath(dir);
        store::Context *main = shell.app->managedObjectContext();
        QStringList md5s;
        int i = 0;
        // Keeps md5s and files in step: one key and one path per book. The key is the running
        // number padded with zeros to 32 digits, so the first book gets 31 zeros and a 1.
        auto addBook = [&](const QString &file) {
            const QString md5 = QStringLiteral("%1").arg(++i, 32, 10, QLatin1Char('0'));
            auto *book = dynamic_cast<QlBook *>(main->insertNewObject(QlBook::entityName()));
            book->setMd5(md5);
            book->setFile(file);
            md5s << md5;
            files << dir + QLatin1Char('/') + file;
        };
        for (const char *name : {"babel.pdf", "gnuplot.pdf", "ltnews20.pdf"}) {
            QFile::copy(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/") + QLatin1String(name),
                        dir + QLatin1Char('/') + QLatin1String(name));
            addBook(QLatin1String(name));
        }
        // Widened before the shift, because an int would overflow from 2048 MB on.
        writeGenerated(dir + QStringLiteral("/generated.pdf"), qint64(generatedMb) << 20);
        addBook(QStringLiteral("generated.pdf"));
        auto *topic = dynamic_cast<QlTopic *>(main->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(kTopic);
        topic->setTitle(QStringLiteral("Bench"));
        topic->setLocalbookmd5(md5s.first());
        // The topic lists all four books, so the package has every document to gather, the same
        // ones plainZip gets through files.
        topic->setBooklist(md5s.join(QLatin1Char('|')));
        for (int n = 0; n < 10000; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(main->insertNewObject(QStringLiteral("BookNote")));
            note->setPrimitiveValue(QStringLiteral("noteid"), QStringLiteral("N%1").arg(n));
            note->setPrimitiveValue(QStringLiteral("topicid"), kTopic);
            // With four books the notes go round in turn, 2,500 to each.
            note->setPrimitiveValue(QStringLiteral("bookmd5"), md5s.at(n % md5s.size()));
            note->setPrimitiveValue(QStringLiteral("notetitle"),
                                    QStringLiteral("A note of some length, number %1").arg(n));
            // Saves after notes 1999, 3999 and so on up to 9999, so at most 2,000 new notes are
            // pending at a time. The save after the loop covers a count that is not a multiple of
            // 2,000.
            if (n % 2000 == 1999)
                main->save();
        }
        main->save();
    }
    ~Library() { shell.end(); }
    // Declared before the shell so that the QApplication exists when the shell is constructed.
    QApplication &application = app();
    ShellFixture shell;
    QStringList files;
};

// Writes the notebook file and then the documents as flat entries, named by file name without
// directory, so the names must differ from each other. Gives false if the archive cannot be
// created or closed.
bool plainZip(const QString &zipPath, const QString &notebookFile, const QStringList &files)
{
    zipFile zip = zipOpen64(QFile::encodeName(zipPath).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    // One buffer of 1 MiB serves all files, so the baseline's memory does not depend on document
    // size either.
    std::vector<char> buffer(1 << 20);
    QStringList all{notebookFile};
    all << files;
    for (const QString &path : std::as_const(all)) {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        zip_fileinfo info{};
        // Level 1 matches the package's compression, so the two sides do the same deflate work.
        // The last 0 leaves zip64 off for the entry, which suits files below 4 GiB.
        zipOpenNewFileInZip64(zip, QFileInfo(path).fileName().toUtf8().constData(), &info, nullptr,
                              0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        for (qint64 n; (n = in.read(buffer.data(), qint64(buffer.size()))) > 0;)
            zipWriteInFileInZip(zip, buffer.data(), unsigned(n));
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory, without which the archive cannot be opened, so its
    // status decides the result.
    return zipClose(zip, nullptr) == ZIP_OK;
}

// Both benchmarks share this setup, timing and reporting, so the branch on package is the one
// difference between them.
void run(benchmark::State &state, bool package)
{
    const int mb = int(state.range(0));
    Library lib(mb);
    auto tool = QlModelTool::globalInstance();
    std::vector<double> times;
    double peak = 0;
    for (auto _ : state) {
        // Each iteration writes into a new directory, made before the clock starts and removed
        // after the time is taken, so neither step is measured.
        QTemporaryDir out;
        // Reset for each iteration, so the peak leaves out building the library; the largest of
        // the iterations is reported.
        benchmem::resetPeak();
        QElapsedTimer t;
        t.start();
        bool ok = false;
        if (package) {
            // An empty result is taken as failure.
            ok = !NotebookPackage::writeNotebook(*tool, kTopic, QStringLiteral("Bench"), true,
                                                 false, out.path())
                      .result.isEmpty();
        } else {
            const QString file = out.path() + QStringLiteral("/Bench.corvanelles");
            // The zip is attempted if the export succeeded, since it needs that file as its first
            // entry.
            ok = tool->exportNotebookStorePath(kTopic, file)
                 && plainZip(out.path() + QStringLiteral("/Bench.zip"), file, lib.files);
        }
        times.push_back(ms(t));
        peak = std::max(peak, benchmem::peakResidentMb());
        if (!ok)
            state.SkipWithError("writing failed");
    }
    state.counters["ms"] = median(times);
    state.counters["peak_MB"] = peak;
    std::printf("%s_%dMB: %.0f ms, peak resident %.0f MB\n", package ? "Package" : "Baseline", mb,
                median(times), peak);
}

void BM_Package(benchmark::State &state) { run(state, true); }
void BM_Baseline(benchmark::State &state) { run(state, false); }

} // namespace

// Every Arg is a separate call of run and builds its own library, so the 20 MB figures owe nothing
// to the 200 MB document.
BENCHMARK(BM_Baseline)->Arg(20)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Package)->Arg(20)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond);
