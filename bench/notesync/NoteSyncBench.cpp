// SPDX-License-Identifier: AGPL-3.0-or-later
// Goal, on a generated notebook of 10,000 notes (ten trees up to 6 deep, 1,000 pictures, a
// comment on every note): building the exported note (the tree and its link repair, the order,
// the markup and the resources) within 2x of writing the same elements, texts and pictures
// with the XML writer alone (the "_raw" run), both rendering every picture as PNG and hashing
// it. The peak resident size of each run is printed as "peakMB".
#include "BenchNotes.h"
#include "BenchStore.h"

#include "BenchApplication.h"
#include "BenchMemory.h"

#include <db/QlModelTool.h>
#include <mindmap/MediaImageLoader.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <notesync/ExportNoteWriter.h>
#include <notesync/NotebookOutline.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <platform/text/XmlStreamWriter.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Times the export of one generated notebook against a plain baseline that writes similar markup.
// Both runs share a single fixture, built outside the timed loops by whichever run comes first.
// Each iteration resets the shared context before reading the notes, so that cost is in both
// timings. The baseline walks a flat list of notes and does its own PNG encoding and hashing,
// while the build run hands the work to the outline and its writer.
const QString kBenchTopic = QStringLiteral("BE000000-0000-4000-8000-000000000002");
constexpr int kNotes = 10000;
// Has to stay equal to kNotes / 10, the number of resources the build run checks for.
constexpr int kPictures = 1000;

// Members are destroyed in reverse order, so the store reference is released before the temporary
// folder holding its file is removed.
struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;

    Fixture()
    {
        benchApplication("bench_notesync", false);
        mindmap::installMediaImageLoader();
        // The store is opened before the context is taken from the global tool, which the notebook
        // is then filled through.
        store = benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        QlTopic *topic = benchnotes::newTopic(ctx, kBenchTopic, QStringLiteral("Bench notebook"));
        // Excerpts of a document, so the export writes their page strings.
        benchnotes::fillTreeNotebook(ctx, topic, kNotes, benchnotes::storePictures(kPictures),
                                     [](QlBookNote *note, int n) {
                                         // All notes name the same document, by a made-up value of
                                         // 32 characters, the length of an MD5 in hex.
                                         note->setPrimitiveValue(QStringLiteral("bookmd5"), QString(32, QLatin1Char('a')));
                                         // Pages run from 1 to 40 and positions vary with n: n =
                                         // 45 gives page 6 and position "3,6".
                                         note->setPrimitiveValue(QStringLiteral("startpage"), 1 + n % 40);
                                         note->setPrimitiveValue(QStringLiteral("startpos"),
                                                                 QStringLiteral("%1,%2").arg(n % 7).arg(n % 13));
                                     });
    }
};

Fixture &fixture()
{
    // Built on the first call and kept until the process exits, so later runs reuse the same
    // notebook.
    static Fixture f;
    return f;
}

// The same elements, texts and pictures in fetch order, with the XML writer alone.
void ExportNote_raw(benchmark::State &state)
{
    fixture();
    // Reset after the fixture is ready, so a peak reached while filling the notebook is not
    // reported as this run's.
    benchmem::resetPeak();
    auto tool = QlModelTool::globalInstance();
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        const QList<QlBookNote *> notes = tool->getFocusNotesFromTopicFocus(kBenchTopic, false);
        XmlStreamWriter w(false);
        w.startDocument();
        w.startElement(QStringLiteral("en-note"));
        w.startElement(QStringLiteral("ul"));
        qint64 bytes = 0;
        for (QlBookNote *note : notes) {
            w.startElement(QStringLiteral("li"));
            w.writeAttribute(QStringLiteral("style"), QStringLiteral("margin-top:10px;"));
            w.startElement(QStringLiteral("div"));
            w.startElement(QStringLiteral("a"));
            w.writeAttribute(QStringLiteral("href"), QStringLiteral("corvanelle3app://note/") + note->noteid());
            w.writeText(note->notetitle());
            w.endElement();
            w.startElement(QStringLiteral("div"));
            // A note contributes either its picture or its excerpt text, never both; an empty map
            // selects the text.
            const QVariantMap pic = note->highlight_pic();
            if (!pic.isEmpty()) {
                // The stored picture is decoded and encoded again as PNG even if it already was
                // one, since the baseline must include the cost of rendering.
                QImage image = QImage::fromData(tool->getMediaFromHash(pic.value(QStringLiteral("paint")).toString()));
                QByteArray png;
                QBuffer b(&png);
                b.open(QIODevice::WriteOnly);
                image.save(&b, "PNG");
                bytes += png.size();
                w.startElement(QStringLiteral("en-media"));
                w.writeAttribute(QStringLiteral("type"), QStringLiteral("image/png"));
                // The hash is taken of the new PNG bytes, not copied from the key the picture was
                // looked up by.
                w.writeAttribute(QStringLiteral("hash"),
                                 QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex()));
                w.endElement();
            } else {
                w.writeText(note->highlight_text());
            }
            w.endElement();
            // Each comment gets a div of its own beside the excerpt's, inside the note's outer
            // div.
            for (const QVariant &c : note->notes()) {
                w.startElement(QStringLiteral("div"));
                w.writeText(c.toMap().value(QStringLiteral("text")).toString());
                w.endElement();
            }
            // Closes the outer div, then the li; ul and en-note stay open for the next note.
            w.endElement();
            w.endElement();
        }
        w.endDocument();
        // Using both sizes keeps the compiler from dropping the markup or the PNG work as unused.
        benchmark::DoNotOptimize(w.data().size() + bytes);
    }
    state.counters["peakMB"] = benchmem::peakResidentMb();
}

void ExportNote_build(benchmark::State &state)
{
    fixture();
    benchmem::resetPeak();
    auto tool = QlModelTool::globalInstance();
    // Lives outside the loop so the check after it can see the count left by the last completed
    // iteration.
    size_t resources = 0;
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        ExportNoteWriter w;
        // The outline writes into w, so both are new in each iteration; w is declared first and
        // outlives the outline.
        NotebookOutline outline(*tool, w);
        if (!outline.listNotesWriterResourcesOnlyFocus(kBenchTopic, false)) {
            state.SkipWithError("no outline");
            // SkipWithError only marks the run as failed; leaving the loop takes a break.
            break;
        }
        const QString content = w.finish();
        resources = w.resources().size();
        benchmark::DoNotOptimize(content.size());
    }
    // 10,000 / 10 = 1,000 resources are expected. With fewer attached, the run would have done
    // less work than the baseline and the ratio would mean nothing.
    if (resources != size_t(kNotes / 10))
        state.SkipWithError("the pictures were not all attached");
    state.counters["peakMB"] = benchmem::peakResidentMb();
}

} // namespace

// The iteration count is fixed at three for both, so the library does not choose a different
// number for each run.
BENCHMARK(ExportNote_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExportNote_build)->Unit(benchmark::kMillisecond)->Iterations(3);
