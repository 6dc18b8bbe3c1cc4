// SPDX-License-Identifier: AGPL-3.0-or-later
// Goals, on a generated notebook of 10,000 notes (an emphasised span, a cloze, in every
// excerpt; 1,000 pictures with mask layers drawn on the question side; 200 voice comments
// recorded as AAC in this run):
// - the flashcard package without MP3 encoding within 1.5x of writing the same rows (the same
//   `flds`) with plain sqlite3 in one transaction, making the same card pictures from the stored
//   pictures and mask layers with Qt, naming them through libpng, and zipping the same media
//   with minizip, each entry compressed as the package compresses it (pictures and sounds
//   stored, the collection and the media map deflated at the fastest level), the two timed in
//   turns ("Package");
// - MP3 encoding of the voice comments within 1.1x of LAME alone on the same samples, the two
//   timed in turns, the whole conversion with decoding printed beside them ("Mp3");
// - the rich-text folder of 2,000 notes within 1.3x of Rtf::write on the same attributed
//   strings, written as files, the two timed in turns ("RichText").
// The peak resident size of each run is printed as "peakMB".
#include "BenchApplication.h"
#include "BenchMemory.h"
#include "BenchTiming.h"

#include <app/AppPrompts.h>
#include <db/QlModelTool.h>
#include <export/anki/AnkiExportOperation.h>
#include <export/anki/RichTextFolder.h>
#include <export/anki/RichTextNoteHtml.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlDocIdentity.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>
#include <model/QlVideoExcerpt.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <platform/text/Rtf.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <QCryptographicHash>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <png.h>
#include <sqlite3.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const QString kCardTopic = QStringLiteral("BE000000-0000-4000-8000-0000000000C1");
constexpr int kCardNotes = 10000;
constexpr int kCardPictures = 1000;
constexpr int kVoices = 200;
constexpr int kRichNotes = 2000;

QString cardNoteId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

[[noreturn]] void benchFail(const char *what)
{
    std::fprintf(stderr, "bench_export_flashcards: %s\n", what);
    std::abort();
}

// Cancels the save panel (the package is written, then let go), or saves where told.
class SavePrompts final : public AppPrompts
{
public:
    explicit SavePrompts(QString answer = {}) : m_answer(std::move(answer)) {}
    int runAlert(const AlertRequest &) override { return 0; }
    void openUrl(const QUrl &) override {}
    QString runSavePanel(const SavePanelRequest &) override { return m_answer; }

private:
    QString m_answer;
};

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The name the package gives a card picture, by the plainest means: libpng writes the picture
// as 8-bit RGBA without filters or compression, and the name is the MD5 of those bytes.
void collectPng(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(length));
}
void flushNothing(png_structp) {}

QString plainPictureName(const QImage &picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        benchFail("libpng could not write a card picture");
    png_set_write_fn(png, &bytes, collectPng, flushNothing);
    png_set_IHDR(png, info, png_uint_32(rgba.width()), png_uint_32(rgba.height()), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 0);
    png_write_info(png, info);
    for (int y = 0; y < rgba.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.constScanLine(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A pictured note's two card pictures as the package holds them, by the plainest means: the
// stored picture and its mask layer decoded by Qt, drawn with QPainter (the question with the
// mask over the picture, the answer the picture alone), named as above and written by Qt's
// JPEG writer at quality 50.
struct CardPictureFile
{
    QString name;
    QByteArray jpeg;
};
std::array<CardPictureFile, 2> plainCardPictures(const QByteArray &stored, const QByteArray &maskLayer)
{
    const QImage picture = QImage::fromData(stored, "PNG"), mask = QImage::fromData(maskLayer, "PNG");
    std::array<CardPictureFile, 2> out;
    for (int side = 0; side < 2; ++side) {
        QImage card(picture.size(), QImage::Format_ARGB32_Premultiplied);
        card.fill(Qt::transparent);
        {
            QPainter p(&card);
            p.drawImage(QPoint(), picture);
            if (side == 0)
                p.drawImage(QPoint(), mask);
        }
        out[size_t(side)].name = plainPictureName(card) + QStringLiteral(".jpg");
        QBuffer buffer(&out[size_t(side)].jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!card.save(&buffer, "JPEG", 50))
            benchFail("Qt could not write a card picture");
    }
    return out;
}

struct PackageEntry
{
    QByteArray name;
    QByteArray bytes;
    bool stored = false; // as the package holds it: pictures and sounds are not deflated again
};

struct CardFixture
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QStringList voiceFiles;          // the recordings as files, for the conversion runs
    std::vector<QByteArray> voicePcm; // their samples, decoded once
    QStringList richIds;
    // What one package held: its rows' fields, tags and guids, and its media files.
    QStringList flds, tags, guids;
    std::vector<PackageEntry> media; // but the card pictures, which the baseline makes
    QByteArray mediaMap;
    // Each pictured note's stored picture and mask layer, the bytes the card pictures come from.
    std::vector<std::pair<QByteArray, QByteArray>> cardSources;
    QHash<QString, QByteArray> cardEntries; // each card picture's entry, by its name
    std::vector<AttributedString> richTexts;
    QStringList richNames;

    CardFixture()
    {
        benchApplication("bench_export_flashcards", false);
        QlModelTool::registerWithModel();
        installFlashcardExporters();
        auto opened = store::Store::open(dir.filePath(QStringLiteral("Corvanelles.sqlite")),
                                         QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
        if (!opened)
            benchFail(qPrintable(opened.error().message));
        store = opened.value();
        QlModelTool::setMainStore(store);
        auto tool = QlModelTool::globalInstance();
        store::Context *ctx = tool->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        topic->setTopicid(kCardTopic);
        topic->setTitle(QStringLiteral("Flashcard bench"));
        topic->setOptions({{QStringLiteral("maskHighlighting"), true}});

        QStringList pictures, masks;
        for (int i = 0; i < kCardPictures; ++i) {
            QImage image(160, 120, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i % 360, 120 + i % 100, 200));
            const QByteArray png = pngOf(image);
            const QString hash = QlDocIdentity::dataMD5(png).toLower();
            tool->setMediaForHash(png, hash);
            pictures << hash;
            QImage mask(160, 120, QImage::Format_ARGB32);
            mask.fill(Qt::transparent);
            for (int y = 20 + i % 40; y < 50 + i % 40; ++y)
                for (int x = 30; x < 130; ++x)
                    mask.setPixel(x, y, 0xff202020);
            const QByteArray maskPng = pngOf(mask);
            const QString maskHash = QlDocIdentity::dataMD5(maskPng).toLower();
            tool->setMediaForHash(maskPng, maskHash);
            masks << maskHash;
            cardSources.emplace_back(png, maskPng);
        }

        // The voice comments, recorded as AAC (in an M4A file) by the ffmpeg command.
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            benchFail("the ffmpeg command is needed to record the voice comments");
        QStringList voices;
        for (int v = 0; v < kVoices; ++v) {
            const QString path = dir.filePath(QStringLiteral("voice%1.m4a").arg(v));
            QProcess p;
            p.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=%1:duration=3:sample_rate=44100").arg(220 + v * 3),
                             QStringLiteral("-c:a"), QStringLiteral("aac"), path});
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                benchFail("ffmpeg could not record a voice comment");
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                benchFail("no voice file");
            const QByteArray bytes = f.readAll();
            const QString hash = QlDocIdentity::dataMD5(bytes).toLower();
            tool->setMediaForHash(bytes, hash);
            voices << hash;
            voiceFiles << path;
            voicePcm.push_back(QlVideoExcerpt::convertAACToLPCM(path));
            if (voicePcm.back().isEmpty())
                benchFail("a voice comment does not decode");
        }

        const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        QStringList roots;
        for (int n = 0; n < kCardNotes; ++n) {
            auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
            note->setPrimitiveValue(QStringLiteral("noteid"), cardNoteId(n));
            note->setPrimitiveValue(QStringLiteral("topicid"), kCardTopic);
            note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(n));
            note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(n));
            note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Card %1 & question").arg(n));
            note->setPrimitiveValue(QStringLiteral("highlight_text"),
                                    QStringLiteral("The **answer %1** hides in a sentence of some length.").arg(n));
            if (n % 10 == 0)
                note->setValueForKey(QStringLiteral("highlight_pic"),
                                     QVariantMap{{QStringLiteral("paint"), pictures[(n / 10) % kCardPictures]},
                                                 {QStringLiteral("mask"), masks[(n / 10) % kCardPictures]},
                                                 {QStringLiteral("size"), QSizeF(160, 120)}});
            QVariantList comments{QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                              {QStringLiteral("text"), QStringLiteral("A comment\non card %1").arg(n)}}};
            if (n % (kCardNotes / kVoices) == 5)
                comments << QVariantMap{{QStringLiteral("type"), QStringLiteral("AudioNote")},
                                        {QStringLiteral("audio"), voices[(n / (kCardNotes / kVoices)) % kVoices]}};
            note->setValueForKey(QStringLiteral("notes"), comments);
            roots << cardNoteId(n);
            if (n < kRichNotes)
                richIds << cardNoteId(n);
        }
        topic->setMindlinks(roots.join(QLatin1Char('|')));
        if (!ctx->save())
            benchFail("save failed");

        readPackage(tool.get());
        makeRichTexts(tool.get());
    }

    // One package written and saved, read back: the baseline writes what it holds.
    void readPackage(QlModelTool *)
    {
        const QString saved = dir.filePath(QStringLiteral("once.apkg"));
        auto op = ExportOperations::make(QStringLiteral("Anki"),
                                         {{QStringLiteral("topic"), kCardTopic},
                                          {QStringLiteral("config"), QVariantMap{{QStringLiteral("ExportVoice"), false},
                                                                                 {QStringLiteral("ExportMindMap"), false}}},
                                          {QStringLiteral("title"), QStringLiteral("Bench")}});
        op->setPrompts(std::make_shared<SavePrompts>(saved));
        op->run();
        if (op->outcome().status != ExportOperation::Status::Saved)
            benchFail(qPrintable(op->outcome().reason));
        unzFile zip = unzOpen64(qPrintable(saved));
        if (!zip)
            benchFail("the package does not open");
        QByteArray collection;
        for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
            char name[512];
            unz_file_info64 info;
            unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            QByteArray bytes(qsizetype(info.uncompressed_size), Qt::Uninitialized);
            unzOpenCurrentFile(zip);
            unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
            unzCloseCurrentFile(zip);
            if (qstrcmp(name, "collection.anki2") == 0)
                collection = bytes;
            else if (qstrcmp(name, "media") == 0)
                mediaMap = bytes;
            else
                media.push_back({QByteArray(name), bytes, info.compression_method == 0});
        }
        unzClose(zip);
        // The baseline makes the card pictures itself: what it makes must be what the package
        // holds, name for name and byte for byte. The package holds its media as numbered
        // entries, the media map naming each.
        const QJsonObject names = QJsonDocument::fromJson(mediaMap).object();
        QHash<QString, QByteArray> entryOfName;
        for (auto it = names.begin(); it != names.end(); ++it)
            entryOfName.insert(it.value().toString(), it.key().toUtf8());
        QHash<QByteArray, QByteArray> made; // by entry
        for (const auto &[stored, mask] : cardSources)
            for (const CardPictureFile &card : plainCardPictures(stored, mask)) {
                const QByteArray entry = entryOfName.value(card.name);
                if (entry.isEmpty())
                    benchFail("the baseline makes a card picture the package does not hold");
                cardEntries.insert(card.name, entry);
                made.insert(entry, card.jpeg);
            }
        for (auto e = media.begin(); e != media.end();) {
            const auto card = made.constFind(e->name);
            if (card == made.constEnd()) {
                ++e;
                continue;
            }
            if (card.value() != e->bytes)
                benchFail("a card picture of the baseline differs from the package's");
            e = media.erase(e);
        }
        const QString db = dir.filePath(QStringLiteral("once.anki2"));
        QFile out(db);
        if (!out.open(QIODevice::WriteOnly) || out.write(collection) != collection.size())
            benchFail("cannot write the collection");
        out.close();
        sqlite3 *handle = nullptr;
        sqlite3_open_v2(qPrintable(db), &handle, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *rows = nullptr;
        sqlite3_prepare_v2(handle, "SELECT guid, tags, flds FROM notes ORDER BY id", -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            guids << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(rows, 0)));
            tags << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(rows, 1)));
            flds << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(rows, 2)));
        }
        sqlite3_finalize(rows);
        sqlite3_close(handle);
        if (flds.size() < kCardNotes)
            benchFail("the package holds too few notes");
    }

    // The attributed strings the rich-text folder writes, made the same way once.
    void makeRichTexts(QlModelTool *tool)
    {
        const QString pictures = dir.filePath(QStringLiteral("richpictures"));
        QDir().mkpath(pictures);
        AnkiNoteHtml::Services s;
        s.media = [tool](const QString &hash) { return tool->getMediaFromHash(hash); };
        s.renderPicture = [tool](const QVariantMap &picture, bool, bool) {
            return QImage::fromData(tool->getMediaFromHash(picture.value(QStringLiteral("paint")).toString()));
        };
        RichTextNoteHtml builder(s, pictures);
        QFile cssFile(QStringLiteral(":/export/anki.css"));
        const QString css = (cssFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(cssFile.readAll()) : QString()) +
                            QlHighlightStyle::cssStylePrint1(QStringLiteral("Default"));
        for (const QString &id : std::as_const(richIds)) {
            QlBookNote *n = tool->getNoteFromId(id);
            QVariantMap mediaDic;
            const QString html = builder.getNoteHtml(n, mediaDic);
            richTexts.push_back(
                RichTextFolder::attributedTextOfDocument(RichTextFolder::noteDocument(css, html), pictures));
            richNames << QStringLiteral("%1.rtf").arg(id);
        }
    }
};

CardFixture &cards()
{
    static CardFixture f;
    return f;
}

// One package written and let go (the save panel cancelled, the folder removed).
bool exportPackage(bool voice)
{
    auto op = ExportOperations::make(QStringLiteral("Anki"),
                                     {{QStringLiteral("topic"), kCardTopic},
                                      {QStringLiteral("config"), QVariantMap{{QStringLiteral("ExportVoice"), voice},
                                                                             {QStringLiteral("ExportMindMap"), false}}},
                                      {QStringLiteral("title"), QStringLiteral("Bench")}});
    op->setPrompts(std::make_shared<SavePrompts>());
    op->run(); // on the main thread the hand-over runs at once: cancelled
    // The work folder's removal, handed to a thread of its own, is part of the export.
    ExportOperation::waitForWorkFolderRemovals();
    return op->outcome().status == ExportOperation::Status::Cancelled;
}

// The same rows written with plain sqlite3 in one transaction and the same media zipped with
// minizip, in a folder removed afterwards. The scratch collection is written without disk syncs
// or a journal file, as the export writes its own: the settings alone are no part of the work.
bool writeRawPackage(const CardFixture &f)
{
    QTemporaryDir out;
    const QByteArray db = out.filePath(QStringLiteral("collection.anki2")).toUtf8();
    sqlite3 *handle = nullptr;
    if (sqlite3_open(db.constData(), &handle) != SQLITE_OK)
        return false;
    sqlite3_exec(handle, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY", nullptr, nullptr, nullptr);
    sqlite3_exec(handle,
                 "CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, "
                 "mod integer not null, usn integer not null, tags text not null, flds text not null, "
                 "sfld integer not null, csum integer not null, flags integer not null, data text not null);"
                 "CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null, "
                 "ord integer not null, mod integer not null, usn integer not null, type integer not null, "
                 "queue integer not null, due integer not null, ivl integer not null, factor integer not null, "
                 "reps integer not null, lapses integer not null, left integer not null, odue integer not null, "
                 "odid integer not null, flags integer not null, data text not null);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *note = nullptr, *card = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO notes VALUES (?,?,1,0,-1,?,?,?,0,0,'')", -1, &note, nullptr);
    sqlite3_prepare_v2(handle, "INSERT INTO cards VALUES (?,?,1,0,0,-1,0,0,?,0,0,0,0,0,0,0,0,'')", -1, &card,
                       nullptr);
    for (qsizetype i = 0; i < f.flds.size(); ++i) {
        const QByteArray guid = f.guids.at(i).toUtf8(), tags = f.tags.at(i).toUtf8(), flds = f.flds.at(i).toUtf8();
        const QString first = f.flds.at(i).section(QChar(0x1F), 0, 0);
        const QByteArray sfld = first.toUtf8();
        sqlite3_bind_int64(note, 1, 1000 + 2 * i);
        sqlite3_bind_text(note, 2, guid.constData(), int(guid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(note, 3, tags.constData(), int(tags.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(note, 4, flds.constData(), int(flds.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(note, 5, sfld.constData(), int(sfld.size()), SQLITE_TRANSIENT);
        sqlite3_step(note);
        sqlite3_reset(note);
        sqlite3_bind_int64(card, 1, 1001 + 2 * i);
        sqlite3_bind_int64(card, 2, 1000 + 2 * i);
        sqlite3_bind_int64(card, 3, i);
        sqlite3_step(card);
        sqlite3_reset(card);
    }
    sqlite3_finalize(note);
    sqlite3_finalize(card);
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(handle);

    QFile collection(QString::fromUtf8(db));
    collection.open(QIODevice::ReadOnly);
    const QByteArray collectionBytes = collection.readAll();
    zipFile zip = zipOpen64(qPrintable(out.filePath(QStringLiteral("raw.apkg"))), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    auto add = [zip](const char *name, const QByteArray &bytes, bool stored) {
        zipOpenNewFileInZip64(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                              stored ? 0 : 1, 1);
        zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    };
    add("collection.anki2", collectionBytes, false);
    add("media", f.mediaMap, false);
    for (const PackageEntry &e : f.media)
        add(e.name.constData(), e.bytes, e.stored);
    // Pictures alike are one file, as in the package.
    QSet<QByteArray> added;
    for (const auto &[stored, mask] : f.cardSources)
        for (const CardPictureFile &card : plainCardPictures(stored, mask))
            if (const QByteArray entry = f.cardEntries.value(card.name); !added.contains(entry)) {
                added.insert(entry);
                add(entry.constData(), card.jpeg, true);
            }
    zipClose(zip, nullptr);
    return true;
}

// Both write a collection and a zip of ~1,000 pictures, so either side's time swings with the
// disk's and the machine's load from other work: the two are timed in turns and their medians
// compared. Each side's peak resident size is its own (reset before each).
void Package(benchmark::State &state)
{
    CardFixture &f = cards();
    benchtime::exportAndRawInTurns(
        state, "flashcard package", "sqlite3 and minizip", "1.5",
        [&f, &state] {
            if (!writeRawPackage(f))
                state.SkipWithError("the plain package could not be written");
        },
        [&state] {
            return [&state] {
                if (!exportPackage(false))
                    state.SkipWithError("the package export failed");
            };
        });
}

void Package_withMp3(benchmark::State &state)
{
    cards();
    benchmem::resetPeak();
    for (auto _ : state)
        if (!exportPackage(true))
            state.SkipWithError("the package export failed");
    state.counters["peakMB"] = benchmem::peakResidentMb();
}

// LAME alone: the settings the export uses (stereo 44.1 kHz, 128 kb/s constant) on the
// samples after the first 4,096 bytes.
// LAME alone on the samples, as the voice comments are encoded; the baseline of the encoding.
void encodeWithLame(const QByteArray &pcm)
{
    lame_global_flags *lame = lame_init();
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, 44100);
    lame_set_out_samplerate(lame, 44100);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 5);
    lame_init_params(lame);
    const auto *samples = reinterpret_cast<const short *>(pcm.constData() + 4096);
    const int frames = int((pcm.size() - 4096) / 4);
    std::vector<unsigned char> mp3(size_t(1.25 * frames + 7200));
    int made = lame_encode_buffer_interleaved(lame, const_cast<short *>(samples), frames, mp3.data(),
                                              int(mp3.size()));
    made += lame_encode_flush(lame, mp3.data() + made, int(mp3.size()) - made);
    benchmark::DoNotOptimize(made);
    lame_close(lame);
}

// The encoding of the voice comments beside LAME alone, and the whole conversion with decoding
// beside the same baseline. Both sides spend their time in the same library, so a ratio of two
// series run seconds apart showed the machine's swing between them (0.99 and 1.17 for the same
// code): the sides are timed in turns, as the package's and the folder's are.
void Mp3(benchmark::State &state)
{
    CardFixture &f = cards();
    benchtime::Turns encoding, converting;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (const QByteArray &pcm : f.voicePcm)
            encodeWithLame(pcm);
        const double rawMs = benchtime::ms(t);
        t.restart();
        for (const QByteArray &pcm : f.voicePcm) {
            const QByteArray mp3 = QlVideoExcerpt::PCMtoMp3(pcm);
            if (mp3.isEmpty())
                state.SkipWithError("no MP3");
            benchmark::DoNotOptimize(mp3.size());
        }
        encoding.add(benchtime::ms(t), rawMs);
        t.restart();
        for (const QString &path : std::as_const(f.voiceFiles)) {
            const QByteArray mp3 = QlVideoExcerpt::PCMtoMp3(QlVideoExcerpt::convertAACToLPCM(path));
            benchmark::DoNotOptimize(mp3.size());
        }
        converting.add(benchtime::ms(t), rawMs);
    }
    const double r = encoding.rawMedian(), e = encoding.operationMedian(), c = converting.operationMedian();
    state.counters["raw_ms"] = r;
    state.counters["encode_ms"] = e;
    state.counters["convert_ms"] = c;
    std::printf("MP3 encoding, in turns: encode %.1f ms, LAME alone %.1f ms, encode/raw %.2f (goal <= 1.1; pairs"
                " %.2f-%.2f over %zu turns); decoding and encoding %.1f ms, %.2f of LAME alone\n",
                e, r, e / r, encoding.lowPair(), encoding.highPair(), encoding.turns(), c, c / r);
}

// The baseline writes 2,000 files as the folder does, so either side's time swings with the
// disk's load from other work: the two are timed in turns and their medians compared.
void RichText(benchmark::State &state)
{
    CardFixture &f = cards();
    benchmem::resetPeak();
    auto raw = [&f, &state] {
        QTemporaryDir out;
        for (size_t i = 0; i < f.richTexts.size(); ++i) {
            const QByteArray rtf = Rtf::write(f.richTexts[i]);
            QFile file(out.filePath(f.richNames.at(qsizetype(i))));
            if (!file.open(QIODevice::WriteOnly) || file.write(rtf) != rtf.size())
                state.SkipWithError("cannot write");
        }
    };
    auto folder = [&f, &state] {
        auto op = ExportOperations::make(QStringLiteral("DEVONthink"),
                                         {{QStringLiteral("topic"), kCardTopic},
                                          {QStringLiteral("config"), QVariantMap{}},
                                          {QStringLiteral("noteIds"), f.richIds},
                                          {QStringLiteral("title"), QStringLiteral("Bench")}});
        op->setPrompts(std::make_shared<SavePrompts>());
        op->run();
        ExportOperation::waitForWorkFolderRemovals();
        if (op->outcome().status != ExportOperation::Status::Cancelled)
            state.SkipWithError(qPrintable(op->outcome().reason));
    };
    benchtime::Turns turns;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        raw();
        const double rawMs = benchtime::ms(t);
        t.restart();
        folder();
        turns.add(benchtime::ms(t), rawMs);
    }
    const double r = turns.rawMedian(), e = turns.operationMedian();
    state.counters["raw_ms"] = r;
    state.counters["export_ms"] = e;
    state.counters["peakMB"] = benchmem::peakResidentMb();
    std::printf("rich-text folder, in turns: export %.1f ms, Rtf::write and files %.1f ms, export/raw %.2f "
                "(goal <= 1.3; pairs %.2f-%.2f over %zu turns)\n",
                e, r, e / r, turns.lowPair(), turns.highPair(), turns.turns());
}

} // namespace

BENCHMARK(Package)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Package_withMp3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Mp3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RichText)->Unit(benchmark::kMillisecond)->Iterations(10);
