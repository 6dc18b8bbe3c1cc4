// SPDX-License-Identifier: AGPL-3.0-or-later
// Goals, on a generated notebook of 10,000 notes (trees up to 6 deep, 1,000 pictures, a
// comment on every note): each of the Word, map and outliner exports within 1.5x of writing the
// same texts and pictures with the bare libxml2 text writer and minizip (the "_raw" runs); the
// order pass within 3x of std::stable_sort of the same entries by precomputed keys (and, as
// "OrderReading", beside the same sort with its keys made from the records in the run). The
// peak resident size of each run is printed as "peakMB".
#include "BenchNotes.h"
#include "BenchStore.h"
#include "BenchApplication.h"
#include "BenchMemory.h"

#include <app/AppPrompts.h>
#include <db/QlModelTool.h>
#include <export/ExportOrder.h>
#include <export/MindMapExport.h>
#include <export/OutlineExport.h>
#include <export/WordExport.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Store.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <zip.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const QString kBenchTopic = QStringLiteral("BE000000-0000-4000-8000-000000000001");
constexpr int kNotes = 10000;
constexpr int kPictures = 1000;

class Cancel final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &) override { return 0; }
    void openUrl(const QUrl &) override {}
    QString runSavePanel(const SavePanelRequest &) override { return {}; }
};

struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;

    Fixture()
    {
        // Blocks of a few hundred kilobytes (a sort's buffer, an entry list) come from the heap
        // in every run: left to itself the allocator maps them afresh until an earlier free
        // raises its threshold, so a figure would depend on what ran before it.
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        benchApplication("bench_export", false);
        store = benchdb::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")));
        store::Context *ctx = QlModelTool::globalInstance()->managedObjectContext();
        QlTopic *topic = benchnotes::newTopic(ctx, kBenchTopic, QStringLiteral("Bench notebook"));
        benchnotes::fillTreeNotebook(ctx, topic, kNotes, benchnotes::storePictures(kPictures));
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void runOperation(benchmark::State &state, const std::function<std::shared_ptr<ExportOperation>()> &make)
{
    fixture();
    benchmem::resetPeak();
    for (auto _ : state) {
        std::shared_ptr<ExportOperation> op = make();
        op->setPrompts(std::make_shared<Cancel>());
        op->run(); // on the main thread the hand-over runs at once: cancelled, folder removed
        if (op->outcome().status != ExportOperation::Status::Cancelled)
            state.SkipWithError(qPrintable(op->outcome().reason));
    }
    state.counters["peakMB"] = benchmem::peakResidentMb();
}

// The same texts and pictures with the bare libxml2 writer into a zip (or gzip-free folder).
void writeRaw(benchmark::State &state, bool zipped, bool pictures)
{
    fixture();
    benchmem::resetPeak();
    for (auto _ : state) {
        QTemporaryDir out;
        auto tool = QlModelTool::globalInstance();
        store::Context *ctx = tool->managedObjectContext();
        ctx->reset();
        const QList<QlBookNote *> notes = tool->getFocusNotesFromTopicFocus(kBenchTopic, false);
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterStartElement(w, BAD_CAST "doc");
        zipFile zip = zipped ? zipOpen64(qPrintable(out.filePath(QStringLiteral("raw.zip"))), APPEND_STATUS_CREATE) : nullptr;
        QSet<QString> written;
        for (QlBookNote *note : notes) {
            xmlTextWriterStartElement(w, BAD_CAST "p");
            xmlTextWriterWriteString(w, BAD_CAST note->notetitle().toUtf8().constData());
            xmlTextWriterWriteString(w, BAD_CAST note->highlight_text().toUtf8().constData());
            for (const QVariant &c : note->notes())
                xmlTextWriterWriteString(w, BAD_CAST c.toMap().value(QStringLiteral("text")).toString().toUtf8().constData());
            xmlTextWriterEndElement(w);
            const QString hash = note->highlight_pic().value(QStringLiteral("paint")).toString();
            if (pictures && !hash.isEmpty() && !written.contains(hash)) {
                written.insert(hash);
                // Decoded and encoded again, as the exports render every picture.
                QImage image = QImage::fromData(tool->getMediaFromHash(hash));
                QByteArray png;
                QBuffer b(&png);
                b.open(QIODevice::WriteOnly);
                image.save(&b, "PNG");
                const QByteArray name = ("media/" + hash + ".png").toUtf8();
                if (zip) {
                    // Stored, as the exports store pictures.
                    zipOpenNewFileInZip64(zip, name.constData(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
                    zipWriteInFileInZip(zip, png.constData(), unsigned(png.size()));
                    zipCloseFileInZip(zip);
                } else {
                    QFile f(out.filePath(hash + QStringLiteral(".png")));
                    f.open(QIODevice::WriteOnly);
                    f.write(png);
                }
            }
        }
        xmlTextWriterEndDocument(w);
        const QByteArray text(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
        if (zip) {
            zipOpenNewFileInZip64(zip, "document.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
            zipWriteInFileInZip(zip, text.constData(), unsigned(text.size()));
            zipCloseFileInZip(zip);
            zipClose(zip, nullptr);
        } else {
            QFile f(out.filePath(QStringLiteral("contents.xml.gz")));
            f.open(QIODevice::WriteOnly);
            f.write(OutlineExportOperation::gzip(text));
        }
        xmlFreeTextWriter(w);
        xmlBufferFree(buffer);
        benchmark::DoNotOptimize(text.size());
    }
    state.counters["peakMB"] = benchmem::peakResidentMb();
}

void Docx_raw(benchmark::State &state) { writeRaw(state, true, true); }
void Docx_export(benchmark::State &state)
{
    runOperation(state, [] { return std::make_shared<WordExportOperation>(kBenchTopic, QVariantMap{}); });
}
void Map_raw(benchmark::State &state) { writeRaw(state, true, true); }
void Map_export(benchmark::State &state)
{
    runOperation(state, [] { return std::make_shared<MindMapExportOperation>(kBenchTopic, QVariantMap{}); });
}
void Outline_raw(benchmark::State &state) { writeRaw(state, false, true); }
void Outline_export(benchmark::State &state)
{
    runOperation(state, [] { return std::make_shared<OutlineExportOperation>(kBenchTopic, QVariantMap{}); });
}

// The order pass against a stable sort of the same entries by keys computed beforehand
// (tree, then the place at every depth). The keys sit inside the entries and the copy goes
// into storage made once, so the baseline times the sort alone and not where the allocator
// happens to put ten thousand small key arrays; both sides run with the allocator's large
// blocks on its heap (see the fixture), so neither pays for fresh pages by turns.
void Order_raw(benchmark::State &state)
{
    fixture();
    auto tool = QlModelTool::globalInstance();
    const QList<QlBookNote *> notes = tool->getFocusNotesFromTopicFocus(kBenchTopic, false);
    struct Keyed
    {
        QlBookNote *note;
        std::array<int, 8> key; // tree, then the place at each depth; -1 past the note's depth
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(notes.size()));
    for (QlBookNote *note : notes) {
        const int n = note->noteid().right(12).toInt();
        std::vector<int> path;
        for (int k = n % 1000; k > 0; k = (k - 1) / 5)
            path.insert(path.begin(), (k - 1) % 5);
        Keyed entry{note, {}};
        entry.key.fill(-1);
        entry.key[0] = n / 1000;
        for (size_t d = 0; d < path.size() && d + 1 < entry.key.size(); ++d)
            entry.key[d + 1] = path[d];
        keyed.push_back(entry);
    }
    std::vector<Keyed> copy(keyed.size());
    for (auto _ : state) {
        std::copy(keyed.begin(), keyed.end(), copy.begin());
        std::stable_sort(copy.begin(), copy.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
        benchmark::DoNotOptimize(copy.data());
    }
}

// The order pass reads each note's id and child links from its record; the sort above gets its
// keys made before it is timed. This pair times the same sort with its keys made in the run from
// the records (each note's id as the record holds it, fetched ahead as the pass fetches it),
// beside the same pass: what the pass adds to reading the notes it orders.
void OrderReading_raw(benchmark::State &state)
{
    fixture();
    auto tool = QlModelTool::globalInstance();
    const QList<QlBookNote *> notes = tool->getFocusNotesFromTopicFocus(kBenchTopic, false);
    struct Keyed
    {
        QlBookNote *note;
        std::array<int, 8> key;
    };
    const int count = int(notes.size());
    std::vector<Keyed> keyed(size_t(notes.size()));
    std::vector<const QVariant *> held(size_t(notes.size()));
    const int idIndex = notes.isEmpty() ? -1 : notes.front()->entity().indexOf(QStringLiteral("noteid"));
    constexpr int kRecordAhead = 24, kSlotAhead = 12, kTextAhead = 5;
    for (auto _ : state) {
        for (int i = 0; i < std::min(count, kRecordAhead); ++i)
            notes[i]->prefetchRecord();
        for (int i = 0; i < std::min(count, kSlotAhead); ++i)
            __builtin_prefetch(held[i] = &notes[i]->heldValue(idIndex));
        for (int i = 0; i < count; ++i) {
            if (i + kRecordAhead < count)
                notes[i + kRecordAhead]->prefetchRecord();
            if (i + kSlotAhead < count)
                __builtin_prefetch(held[i + kSlotAhead] = &notes[i + kSlotAhead]->heldValue(idIndex));
            if (i + kTextAhead < count)
                __builtin_prefetch(static_cast<const QString *>(held[i + kTextAhead]->constData())->utf16());
            const QStringView id = *static_cast<const QString *>(held[i]->constData());
            const int n = id.right(12).toInt();
            Keyed &entry = keyed[size_t(i)];
            entry.note = notes[i];
            entry.key.fill(-1);
            entry.key[0] = n / 1000;
            // The place at each depth, from the note up to its tree's root.
            int places[8], depth = 0;
            for (int k = n % 1000; k > 0 && depth < 8; k = (k - 1) / 5)
                places[depth++] = (k - 1) % 5;
            for (int d = 0; d < depth && d + 1 < int(entry.key.size()); ++d)
                entry.key[size_t(d) + 1] = places[depth - 1 - d];
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
        benchmark::DoNotOptimize(keyed.data());
    }
}

void runArrange(benchmark::State &state)
{
    fixture();
    auto tool = QlModelTool::globalInstance();
    const QList<QlBookNote *> notes = tool->getFocusNotesFromTopicFocus(kBenchTopic, false);
    const QString roots = tool->getTopicFromId(kBenchTopic)->mindlinks();
    for (auto _ : state) {
        const QList<ExportEntry> entries = ExportOrder::arrange(*tool, notes, roots);
        benchmark::DoNotOptimize(entries.size());
    }
}

void Order_arrange(benchmark::State &state) { runArrange(state); }
void OrderReading_arrange(benchmark::State &state) { runArrange(state); }

} // namespace

BENCHMARK(Docx_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Docx_export)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Map_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Map_export)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Outline_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Outline_export)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Order_raw)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Order_arrange)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(OrderReading_raw)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(OrderReading_arrange)->Unit(benchmark::kMillisecond)->Repetitions(5);
