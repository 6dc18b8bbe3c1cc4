// SPDX-License-Identifier: AGPL-3.0-or-later
// Goals, on a generated notebook of 10,000 notes (trees up to 6 deep, 1,000 pictures, a
// comment on every note): each of the Word, map and outliner exports within 1.5x of writing the
// same package, its markup element by element with the bare libxml2 text writer and its stored
// pictures, into a zip with minizip or a folder beside a gzip file (timed in turns); the
// order pass within 3x of std::stable_sort of the same entries by precomputed keys (and beside
// the same sort with its keys made from the records in the run, timed in turns with both). The
// peak resident size of each export is printed as "peakMB", its baseline's as "rawPeakMB".
#include "BenchNotes.h"
#include "BenchStore.h"
#include "BenchApplication.h"
#include "BenchMemory.h"
#include "BenchTiming.h"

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
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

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

// Cancels the save panel, or saves where told.
class Cancel final : public AppPrompts
{
public:
    explicit Cancel(QString answer = {}) : m_answer(std::move(answer)) {}
    int runAlert(const AlertRequest &) override { return 0; }
    void openUrl(const QUrl &) override {}
    QString runSavePanel(const SavePanelRequest &) override { return m_answer; }

private:
    QString m_answer;
};

// A gzip member as zlib makes one at `level`, in one call.
QByteArray plainGzip(const QByteArray &data, int level)
{
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))) + 32, Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// What a gzip file holds.
QByteArray plainGunzip(const QByteArray &data)
{
    z_stream s{};
    if (inflateInit2(&s, 15 + 16) != Z_OK)
        return {};
    QByteArray out;
    char room[65536];
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef *>(room);
        s.avail_out = sizeof room;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(room, qsizetype(sizeof room - s.avail_out));
    }
    inflateEnd(&s);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// An XML part of a package as the calls that write it: elements with their attributes (the
// namespace declarations among them), texts and ends.
struct XmlStep
{
    enum Kind { Start, Text, End } kind;
    QByteArray name; // or the text
    std::vector<std::pair<QByteArray, QByteArray>> attributes;
};

struct PackagePart
{
    QByteArray name;
    std::vector<XmlStep> xml; // empty for a picture
    QString pictureHash;      // the stored picture the entry holds, by its hash
    bool gzipped = false;     // an XML part kept as a gzip file
};

std::vector<XmlStep> xmlSteps(const QByteArray &bytes)
{
    std::vector<XmlStep> steps;
    xmlTextReaderPtr r = xmlReaderForMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", 0);
    auto text = [](const xmlChar *t) { return QByteArray(reinterpret_cast<const char *>(t)); };
    while (r && xmlTextReaderRead(r) == 1) {
        switch (xmlTextReaderNodeType(r)) {
        case XML_READER_TYPE_ELEMENT: {
            XmlStep step{XmlStep::Start, text(xmlTextReaderConstName(r)), {}};
            const bool empty = xmlTextReaderIsEmptyElement(r);
            while (xmlTextReaderMoveToNextAttribute(r) == 1)
                step.attributes.emplace_back(text(xmlTextReaderConstName(r)), text(xmlTextReaderConstValue(r)));
            steps.push_back(std::move(step));
            if (empty)
                steps.push_back({XmlStep::End, {}, {}});
            break;
        }
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            steps.push_back({XmlStep::Text, text(xmlTextReaderConstValue(r)), {}});
            break;
        case XML_READER_TYPE_END_ELEMENT:
            steps.push_back({XmlStep::End, {}, {}});
            break;
        default:
            break;
        }
    }
    xmlFreeTextReader(r);
    return steps;
}

// The parts of one export saved, read back: the XML parts as the steps that write them, and
// each picture entry by the stored picture whose bytes it holds.
std::vector<PackagePart> packageParts(const std::shared_ptr<ExportOperation> &op, const QString &path)
{
    op->setPrompts(std::make_shared<Cancel>(path));
    op->run();
    ExportOperation::waitForWorkFolderRemovals();
    if (op->outcome().status != ExportOperation::Status::Saved) {
        std::fprintf(stderr, "bench_export: the export was not saved: %s\n", qPrintable(op->outcome().reason));
        std::abort();
    }
    QHash<QByteArray, QString> stored; // bytes to hash, of the notebook's pictures
    auto tool = QlModelTool::globalInstance();
    for (QlBookNote *note : tool->getFocusNotesFromTopicFocus(kBenchTopic, false))
        if (const QString hash = note->highlight_pic().value(QStringLiteral("paint")).toString(); !hash.isEmpty())
            stored.insert(tool->getMediaFromHash(hash), hash);
    std::vector<PackagePart> parts;
    auto take = [&](const QByteArray &name, const QByteArray &bytes) {
        PackagePart part{name, {}, {}};
        QByteArray content = bytes;
        if (bytes.startsWith("\x1f\x8b")) {
            content = plainGunzip(bytes);
            part.gzipped = true;
        }
        if (content.startsWith("<"))
            part.xml = xmlSteps(content);
        else if (const auto hash = stored.constFind(content); hash != stored.constEnd() && !part.gzipped)
            part.pictureHash = hash.value();
        else {
            std::fprintf(stderr, "bench_export: %s is neither markup nor a stored picture\n", name.constData());
            std::abort();
        }
        parts.push_back(std::move(part));
    };
    if (QFileInfo(path).isDir()) { // a package folder
        const QDir root(path);
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadOnly);
            take(root.relativeFilePath(f.fileName()).toUtf8(), f.readAll());
        }
        QDir(path).removeRecursively();
        return parts;
    }
    unzFile zip = unzOpen64(qPrintable(path));
    for (int rc = zip ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        QByteArray bytes(qsizetype(info.uncompressed_size), Qt::Uninitialized);
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
        unzCloseCurrentFile(zip);
        take(QByteArray(name), bytes);
    }
    unzClose(zip);
    QFile::remove(path);
    return parts;
}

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

// One export, up to the save panel (answered "cancel"); its reason when it failed.
QString runOperation(const std::shared_ptr<ExportOperation> &op)
{
    op->setPrompts(std::make_shared<Cancel>());
    op->run(); // on the main thread the hand-over runs at once: cancelled
    ExportOperation::waitForWorkFolderRemovals(); // the folder's removal is part of the export
    return op->outcome().status == ExportOperation::Status::Cancelled ? QString() : op->outcome().reason;
}

// The same package by the plainest means: the notes read by the same query; each XML part
// written element by element, attribute by attribute and text by text with the bare libxml2
// writer and deflated whole at the export's level (zlib's fastest) on one thread; each picture
// as its stored bytes from the store, stored. Into a zip, or for a package folder its files.
void writeRawPackage(const std::vector<PackagePart> &parts, bool zipped)
{
    QTemporaryDir out;
    auto tool = QlModelTool::globalInstance();
    store::Context *ctx = tool->managedObjectContext();
    ctx->reset();
    const QList<QlBookNote *> notes = tool->getFocusNotesFromTopicFocus(kBenchTopic, false);
    benchmark::DoNotOptimize(notes.size());
    zipFile zip = zipped ? zipOpen64(qPrintable(out.filePath(QStringLiteral("raw.zip"))), APPEND_STATUS_CREATE) : nullptr;
    auto add = [&](const PackagePart &part, const char *bytes, qsizetype size, bool deflated) {
        if (zip) {
            zipOpenNewFileInZip64(zip, part.name.constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                  deflated ? Z_DEFLATED : 0, deflated ? 1 : 0, 0);
            zipWriteInFileInZip(zip, bytes, unsigned(size));
            zipCloseFileInZip(zip);
            return;
        }
        const QString file = out.filePath(QString::fromUtf8(part.name));
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        if (deflated) {
            f.write(plainGzip(QByteArray::fromRawData(bytes, size), 1));
        } else {
            f.write(bytes, size);
        }
    };
    for (const PackagePart &part : parts) {
        if (!part.pictureHash.isEmpty()) {
            const QByteArray png = tool->getMediaFromHash(part.pictureHash);
            add(part, png.constData(), png.size(), false);
            continue;
        }
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterStartDocument(w, "1.0", "UTF-8", "yes");
        for (const XmlStep &step : part.xml) {
            switch (step.kind) {
            case XmlStep::Start:
                xmlTextWriterStartElement(w, BAD_CAST step.name.constData());
                for (const auto &[name, value] : step.attributes)
                    xmlTextWriterWriteAttribute(w, BAD_CAST name.constData(), BAD_CAST value.constData());
                break;
            case XmlStep::Text:
                xmlTextWriterWriteString(w, BAD_CAST step.name.constData());
                break;
            case XmlStep::End:
                xmlTextWriterEndElement(w);
                break;
            }
        }
        xmlTextWriterEndDocument(w);
        xmlFreeTextWriter(w);
        // A zip's XML part is deflated in the zip; a folder's is a gzip file or plain.
        add(part, reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer),
            zip || part.gzipped);
        xmlBufferFree(buffer);
    }
    if (zip)
        zipClose(zip, nullptr);
}


// Both sides write the notebook's texts and its pictures into a temporary folder, so either
// one's time swings with the disk's and the machine's load from other work: an export and its
// baseline are timed in turns and their medians compared (one series after the other put such
// a swing on one side only). Each side's peak resident size is its own (reset before each).
void exportInTurns(benchmark::State &state, const char *format, const std::function<void()> &raw,
                   const std::function<std::shared_ptr<ExportOperation>()> &make)
{
    fixture();
    benchtime::exportAndRawInTurns(state, format, "libxml2 and minizip", "1.5", raw, [&state, &make] {
        return [&state, op = make()] {
            if (const QString failed = runOperation(op); !failed.isEmpty())
                state.SkipWithError(qPrintable(failed));
        };
    });
}

// An export against the same package written by the plainest means (writeRawPackage).
void packageInTurns(benchmark::State &state, const char *format, bool zipped,
                    const std::function<std::shared_ptr<ExportOperation>()> &make)
{
    const std::vector<PackagePart> parts =
        packageParts(make(), fixture().dir.filePath(QStringLiteral("once") + QLatin1String(format)));
    exportInTurns(state, format, [&parts, zipped] { writeRawPackage(parts, zipped); }, make);
}

void Docx(benchmark::State &state)
{
    packageInTurns(state, ".docx", true, [] { return std::make_shared<WordExportOperation>(kBenchTopic, QVariantMap{}); });
}
void Map(benchmark::State &state)
{
    packageInTurns(state, ".mmap", true,
                   [] { return std::make_shared<MindMapExportOperation>(kBenchTopic, QVariantMap{}); });
}
void Outline(benchmark::State &state)
{
    packageInTurns(state, ".oo3", false,
                  [] { return std::make_shared<OutlineExportOperation>(kBenchTopic, QVariantMap{}); });
}

// The order pass against a stable sort of the same entries by keys computed beforehand
// (tree, then the place at every depth). The keys sit inside the entries and the copy goes
// into storage made once, so the baseline times the sort alone and not where the allocator
// happens to put ten thousand small key arrays; both sides run with the allocator's large
// blocks on its heap (see the fixture), so neither pays for fresh pages by turns.
//
// Beside it, as "reading", the same sort with its keys made in the run from the records (each
// note's id as the record holds it, fetched ahead as the pass fetches it): what the pass adds
// to reading the notes it orders.
//
// The three are timed in turns, many times each: the pass reads memory other processes share
// the caches of, and a series of one side after the other put the machine's swings on one
// side only.
struct Keyed
{
    QlBookNote *note;
    std::array<int, 8> key; // tree, then the place at each depth; -1 past the note's depth
};

// The key of the generated note numbered `n` (see BenchNotes: trees of 1,000, five children
// a note).
void keyOf(int n, Keyed &entry)
{
    entry.key.fill(-1);
    entry.key[0] = n / 1000;
    // The place at each depth, from the note up to its tree's root.
    int places[8], depth = 0;
    for (int k = n % 1000; k > 0 && depth < 8; k = (k - 1) / 5)
        places[depth++] = (k - 1) % 5;
    for (int d = 0; d < depth && d + 1 < int(entry.key.size()); ++d)
        entry.key[size_t(d) + 1] = places[depth - 1 - d];
}

void sortKeyed(std::vector<Keyed> &keyed)
{
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
}

void Order(benchmark::State &state)
{
    fixture();
    auto tool = QlModelTool::globalInstance();
    const QList<QlBookNote *> notes = tool->getFocusNotesFromTopicFocus(kBenchTopic, false);
    const QString roots = tool->getTopicFromId(kBenchTopic)->mindlinks();
    const int count = int(notes.size());
    std::vector<Keyed> keyed(size_t(notes.size()));
    for (int i = 0; i < count; ++i) {
        keyed[size_t(i)].note = notes[i];
        keyOf(notes[i]->noteid().right(12).toInt(), keyed[size_t(i)]);
    }
    std::vector<Keyed> copy(keyed.size()), read(keyed.size());
    std::vector<const QVariant *> held(size_t(notes.size()));
    const int idIndex = notes.isEmpty() ? -1 : notes.front()->entity().indexOf(QStringLiteral("noteid"));

    auto sortGiven = [&] {
        std::copy(keyed.begin(), keyed.end(), copy.begin());
        sortKeyed(copy);
        benchmark::DoNotOptimize(copy.data());
    };
    auto sortRead = [&] {
        constexpr int kRecordAhead = 24, kSlotAhead = 12, kTextAhead = 5;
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
            read[size_t(i)].note = notes[i];
            keyOf(id.right(12).toInt(), read[size_t(i)]);
        }
        sortKeyed(read);
        benchmark::DoNotOptimize(read.data());
    };
    auto pass = [&] {
        const QList<ExportEntry> entries = ExportOrder::arrange(*tool, notes, roots);
        benchmark::DoNotOptimize(entries.size());
    };
    // Each turn runs every side a few times and takes its mean: one run is a fraction of a
    // millisecond.
    constexpr int kRunsPerTurn = 20;
    auto timed = [](const auto &side) {
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < kRunsPerTurn; ++r)
            side();
        return double(t.nsecsElapsed()) / 1e6 / kRunsPerTurn;
    };
    // The pass beside each baseline of the same turn.
    benchtime::Turns byGiven, byReading;
    for (auto _ : state) {
        const double givenMs = timed(sortGiven), readingMs = timed(sortRead), passMs = timed(pass);
        byGiven.add(passMs, givenMs);
        byReading.add(passMs, readingMs);
    }
    const double g = byGiven.rawMedian(), r = byReading.rawMedian(), p = byGiven.operationMedian();
    state.counters["raw_ms"] = g;
    state.counters["reading_ms"] = r;
    state.counters["pass_ms"] = p;
    std::printf("order pass, in turns: pass %.3f ms, sort by given keys %.3f ms, pass/sort %.2f (goal <= 3; "
                "pairs %.2f-%.2f over %zu turns); sort with keys read %.3f ms, pass/that %.2f (pairs %.2f-%.2f)\n",
                p, g, p / g, byGiven.lowPair(), byGiven.highPair(), byGiven.turns(), r, p / r, byReading.lowPair(),
                byReading.highPair());
}

} // namespace

BENCHMARK(Docx)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(Map)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(Outline)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(Order)->Unit(benchmark::kMillisecond)->Iterations(21);
