// SPDX-License-Identifier: AGPL-3.0-or-later
// Goal, on a generated notebook of 10,000 notes (ten trees up to 6 deep, 1,000 pictures, a
// comment on every note): building the exported note (the tree and its link repair, the order,
// the markup and the resources) within 2x of writing the same elements, texts and pictures
// with the XML writer alone (the "_raw" run), both rendering every picture as PNG and hashing
// it. The peak resident size of each run is printed as "peakMB".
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

const QString kBenchTopic = QStringLiteral("BE000000-0000-4000-8000-000000000002");
constexpr int kNotes = 10000;
constexpr int kPictures = 1000;

QString benchNoteId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;

    Fixture()
    {
        benchApplication("bench_notesync", false);
        QlModelTool::registerWithModel();
        mindmap::installMediaImageLoader();
        auto opened = store::Store::open(dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                                         QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
        if (!opened) {
            std::fprintf(stderr, "store: %s\n", qPrintable(opened.error().message));
            std::abort();
        }
        store = opened.value();
        QlModelTool::setMainStore(store);
        auto tool = QlModelTool::globalInstance();
        store::Context *ctx = tool->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        topic->setTopicid(kBenchTopic);
        topic->setTitle(QStringLiteral("Bench notebook"));
        QStringList hashes;
        for (int i = 0; i < kPictures; ++i) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i % 360, 120 + i % 100, 200));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            const QString hash = QlDocIdentity::dataMD5(png).toLower();
            tool->setMediaForHash(png, hash);
            hashes << hash;
        }
        QStringList roots;
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (int n = 0; n < kNotes; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
            note->setPrimitiveValue(QStringLiteral("noteid"), benchNoteId(n));
            note->setPrimitiveValue(QStringLiteral("topicid"), kBenchTopic);
            note->setPrimitiveValue(QStringLiteral("bookmd5"), QString(32, QLatin1Char('a')));
            note->setPrimitiveValue(QStringLiteral("startpage"), 1 + n % 40);
            note->setPrimitiveValue(QStringLiteral("startpos"), QStringLiteral("%1,%2").arg(n % 7).arg(n % 13));
            note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(n));
            note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(n));
            note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1 & title").arg(n));
            note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                    QStringLiteral("Excerpt of note %1, a sentence of some length.").arg(n));
            const int tree = n / 1000, k = n % 1000;
            QStringList kids;
            for (int c = 5 * k + 1; c <= 5 * k + 5 && c < 1000; ++c)
                kids << benchNoteId(tree * 1000 + c);
            if (!kids.isEmpty())
                note->setPrimitiveValue(QStringLiteral("mindlinks"), kids.join(QLatin1Char('|')));
            if (k == 0)
                roots << benchNoteId(n);
            if (n % 10 == 0)
                note->setValueForKey(QStringLiteral("highlight_pic"),
                                     QVariantMap{{QStringLiteral("paint"), hashes[(n / 10) % kPictures]},
                                                 {QStringLiteral("size"), QSizeF(64, 48)}});
            note->setValueForKey(QStringLiteral("notes"),
                                 QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                          {QStringLiteral("text"), QStringLiteral("A comment\non note %1").arg(n)}}});
        }
        topic->setMindlinks(roots.join(QLatin1Char('|')));
        if (!ctx->save()) {
            std::fprintf(stderr, "save failed\n");
            std::abort();
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The same elements, texts and pictures in fetch order, with the XML writer alone.
void ExportNote_raw(benchmark::State &state)
{
    fixture();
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
            const QVariantMap pic = note->highlight_pic();
            if (!pic.isEmpty()) {
                QImage image = QImage::fromData(tool->getMediaFromHash(pic.value(QStringLiteral("paint")).toString()));
                QByteArray png;
                QBuffer b(&png);
                b.open(QIODevice::WriteOnly);
                image.save(&b, "PNG");
                bytes += png.size();
                w.startElement(QStringLiteral("en-media"));
                w.writeAttribute(QStringLiteral("type"), QStringLiteral("image/png"));
                w.writeAttribute(QStringLiteral("hash"),
                                 QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex()));
                w.endElement();
            } else {
                w.writeText(note->highlight_text());
            }
            w.endElement();
            for (const QVariant &c : note->notes()) {
                w.startElement(QStringLiteral("div"));
                w.writeText(c.toMap().value(QStringLiteral("text")).toString());
                w.endElement();
            }
            w.endElement();
            w.endElement();
        }
        w.endDocument();
        benchmark::DoNotOptimize(w.data().size() + bytes);
    }
    state.counters["peakMB"] = benchmem::peakResidentMb();
}

void ExportNote_build(benchmark::State &state)
{
    fixture();
    benchmem::resetPeak();
    auto tool = QlModelTool::globalInstance();
    size_t resources = 0;
    for (auto _ : state) {
        tool->managedObjectContext()->reset();
        ExportNoteWriter w;
        NotebookOutline outline(*tool, w);
        if (!outline.listNotesWriterResourcesOnlyFocus(kBenchTopic, false)) {
            state.SkipWithError("no outline");
            break;
        }
        const QString content = w.finish();
        resources = w.resources().size();
        benchmark::DoNotOptimize(content.size());
    }
    if (resources != size_t(kNotes / 10))
        state.SkipWithError("the pictures were not all attached");
    state.counters["peakMB"] = benchmem::peakResidentMb();
}

} // namespace

BENCHMARK(ExportNote_raw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExportNote_build)->Unit(benchmark::kMillisecond)->Iterations(3);
