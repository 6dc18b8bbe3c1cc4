// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AnkiExportOperation.h"

#include "AnkiNoteRows.h"
#include "AnkiPackage.h"
#include "CardPictureQueue.h"
#include "ExportAnkiViewController.h"
#include "RichTextFolder.h"
#include "RichTextNoteHtml.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <db/AsyncTaskManager.h>
#include <model/QlHighlightStyle.h>

#include <db/QlModelTool.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/UserDefaults.h>
#include <mindmap/MindMapThumbnail.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <model/QlVideoExcerpt.h>
#include <pageview/PDFPageView.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/web/RichNoteRenderer.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The label of the link back to a note's place: "<title> - page", the time of a video note,
// or "<page> - title:line".
QString anchorLabelOf(QlModelTool &tool, QlBookNote *anchor)
{
    const QString title = tool.getBookMd5Title(anchor->bookmd5());
    const QString start = anchor->startpos();
    static const QRegularExpression pdfPosition(QStringLiteral("^[.0-9]+(,[.0-9]+)+$"));
    if (pdfPosition.match(start).hasMatch() && anchor->startpage().isValid())
        return QStringLiteral("<%1> - %2").arg(title, anchor->startpage().toString());
    const QStringList parts = start.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return QString();
    if (parts.first() == QLatin1String("DA3DAVIV")) {
        const qint64 seconds = qint64(parts.at(1).toDouble() * parts.at(2).toDouble());
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("<%1> - %2:%3")
        .arg(anchor->startpage().toString(), title)
        .arg(int(parts.at(2).toDouble() * 100), 2, 10, QLatin1Char('0'));
}

// The notes by id, or the notebook's (focus) notes when none were named; references resolved.
QList<QlBookNote *> exportNotes(QlModelTool &tool, const QString &topicid, const QStringList &ids,
                                bool onlyFocus)
{
    QList<QlBookNote *> notes;
    if (ids.isEmpty()) {
        for (QlBookNote *note : tool.getFocusNotesFromTopicFocus(topicid, onlyFocus))
            if (note) {
                note->switchReference();
                notes << note;
            }
        return notes;
    }
    // One request for every note named instead of one for each.
    return tool.getNotesFromIds(ids, true, true);
}

// The stored options of the flashcard dialog under what the request brings.
QVariantMap withStoredAnkiOptions(QVariantMap config)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *settings = app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
    QVariantMap stored = ExportAnkiViewController::defaultSettings();
    if (const Result<QVariant> decoded = Archive::decodeAs(
            settings->dataForKey(QStringLiteral("quillon_exportankisetting3")), Archive::Type::Map))
        for (auto [key, value] : decoded.value().toMap().asKeyValueRange())
            stored.insert(key, value);
    for (auto [key, value] : stored.asKeyValueRange())
        if (!config.contains(key))
            config.insert(key, value);
    return config;
}

} // namespace

QSizeF mindMapPictureSize(const std::shared_ptr<QlModelTool> &tool, QlBookNote *note, bool childQuestions)
{
    // The branch laid out as the card shows it, 700 wide: the note expanded, its children
    // closed, so the picture keeps the branch's proportions at 1000 pixels wide.
    constexpr double kWidth = 700;
    const QRectF frame(0, 0, kWidth, 150);
    mindmap::NodePtr node = mindmap::MindMapNote::create(tool, mindmap::MapEnvironment{});
    mindmap::NodeFlags flags = node->flags();
    flags.delayUpdateShapeLayers = true;
    flags.nullMode = true;
    node->setFlags(flags);
    node->setExpandSwitch(true);
    node->setLayoutMode(1);
    node->setFrame(frame);
    node->setNote(note);
    std::vector<mindmap::NodePtr> children;
    for (const QString &id : note->mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        QlBookNote *child = childQuestions ? tool->getNoteFromIdSwitchReference(id, true) : tool->getNoteFromId(id);
        if (!child)
            continue;
        mindmap::NodePtr c = mindmap::MindMapNote::create(tool, mindmap::MapEnvironment{});
        mindmap::NodeFlags cf = c->flags();
        cf.delayUpdateShapeLayers = true;
        cf.questionMode = childQuestions;
        c->setFlags(cf);
        c->setExpandSwitch(false);
        c->setFrame(frame);
        c->setNote(child);
        children.push_back(std::move(c));
    }
    node->setChildNotes(std::move(children));
    const QSizeF branch = node->allBounds().size();
    if (branch.width() <= 0 || branch.height() <= 0)
        return QSizeF(1000, 700);
    // A very tall branch still gives a picture a card can hold.
    return QSizeF(1000, std::clamp(branch.height() * 1000 / branch.width(), 1.0, 20000.0));
}

namespace {

QImage mindMapPictureOf(QlModelTool &t, QlBookNote *note, bool childQuestions)
{
    QStringList ids{note->noteid()};
    ids += note->mindlinks().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    std::shared_ptr<QlModelTool> shared(&t, [](QlModelTool *) {});
    mindmap::MindMapThumbnailRender render(ids, note->noteid(), true, mindMapPictureSize(shared, note, childQuestions),
                                           0.5, nullptr, shared, mindmap::MapEnvironment{});
    const QImage drawn = render.drawToImage();
    if (drawn.isNull() || !drawn.hasAlphaChannel())
        return drawn;
    // The map is drawn without its boxes' backgrounds on a clear picture, and a card's JPEG
    // keeps no transparency: without a page under it the clear parts turn black and the map's
    // dark words and boxes vanish into them.
    QImage page(drawn.size(), QImage::Format_RGB32);
    page.setDevicePixelRatio(drawn.devicePixelRatio());
    page.setDotsPerMeterX(drawn.dotsPerMeterX());
    page.setDotsPerMeterY(drawn.dotsPerMeterY());
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(QPoint(0, 0), drawn);
    painter.end();
    return page;
}

// An ordinary notebook's notes as the model lists them, by the date each was taken, earliest
// first (a note without one first, notes of one date as the store keeps them). The store's
// own order is the order the notes came into it, which for notes merged from a package or
// synced from another device is not the notebook's. Rows read for records keep their places
// beside their notes.
void orderByDateTaken(QlModelTool &tool, const QString &topicid, QList<QlBookNote *> &notes,
                      std::optional<AnkiNoteRows::Notes> &read)
{
    if (notes.size() < 2)
        return;
    // Dates of notes read as rows, from the saved store as their rows were.
    QHash<QString, QDateTime> saved;
    if (read) {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QlModelTool::topicNotesCondition(), {topicid});
        request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("highlight_date")});
        if (store::Context *context = tool.managedObjectContext())
            if (const auto rows = context->fetchRowValues(request))
                for (const QVariantList &row : *rows)
                    saved.insert(row.value(0).toString(), row.value(1).toDateTime());
    }
    std::vector<std::pair<QDateTime, qsizetype>> keyed;
    keyed.reserve(size_t(notes.size()));
    for (qsizetype i = 0; i < notes.size(); ++i) {
        QDateTime taken;
        if (QlBookNote *note = notes[i])
            taken = note->highlight_date();
        else if (read && size_t(i) < read->values.size() && read->values[size_t(i)])
            taken = saved.value(read->values[size_t(i)]->noteid);
        keyed.emplace_back(taken, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first.isValid() != b.first.isValid())
            return !a.first.isValid();
        return a.first < b.first;
    });
    if (std::all_of(keyed.begin(), keyed.end(),
                    [at = qsizetype(0)](const auto &k) mutable { return k.second == at++; }))
        return;
    QList<QlBookNote *> ordered;
    ordered.reserve(notes.size());
    std::vector<qsizetype> from;
    from.reserve(keyed.size());
    for (const auto &k : keyed) {
        ordered << notes[k.second];
        from.push_back(k.second);
    }
    notes = std::move(ordered);
    if (!read)
        return;
    read->notes = notes;
    std::vector<AnkiNoteHtml::NoteValuePtr> values;
    values.reserve(read->values.size());
    for (const qsizetype i : from)
        values.push_back(size_t(i) < read->values.size() ? read->values[size_t(i)] : nullptr);
    read->values = std::move(values);
    if (read->record)
        read->record = [record = std::move(read->record), from = std::move(from)](qsizetype at) {
            return record(from[size_t(at)]);
        };
}

} // namespace

// What the note HTML builders need of the model tool and the main thread, for an operation on
// its worker thread.
struct ExportOperationServices
{
    static AnkiNoteHtml::Services make(ExportOperation &op, QlModelTool &t, const QString &workFolder);
};

AnkiExportOperation::AnkiExportOperation(QString topicid, QVariantMap config, QStringList noteIds,
                                         QString title)
    : ExportOperation(std::move(topicid), std::move(config)), m_noteIds(std::move(noteIds)),
      m_title(std::move(title))
{
}

Result<QString> AnkiExportOperation::writeFormat(QlTopic &topic, const QString &workFolder)
{
    QlModelTool &t = tool();
    const QVariantMap options = topic.options();
    AnkiPackage::Options o;
    o.title = m_title.isEmpty() ? topic.title() : m_title;
    o.deckTitle = topic.title();
    o.topicid = topic.topicid();
    const QString chosen = config().value(QStringLiteral("AnkiTemplate")).toString();
    if (!chosen.isEmpty())
        o.ankiTemplate = chosen;
    o.fieldsMap = config().value(QStringLiteral("FieldsMap")).toStringList();
    o.html.maskHighlighting = options.value(QStringLiteral("maskHighlighting")).toBool();
    o.html.maskHighlightingCard = !options.value(QStringLiteral("maskHighlightingCardDisable")).toBool();
    o.html.maskEmphasis = !options.value(QStringLiteral("maskEmphasisDisable")).toBool();
    o.html.occlusion.emphasisRect = !options.value(QStringLiteral("maskEmphasisRectDisable")).toBool();
    o.html.exportCVLink = config().value(QStringLiteral("ExportCVLink"), true).toBool();
    o.html.exportVoice = config().value(QStringLiteral("ExportVoice"), true).toBool();
    o.html.exportMindMap = config().value(QStringLiteral("ExportMindMap"), true).toBool();
    o.html.occlusion.multipleCards = !config().value(QStringLiteral("ExportOneOcclusion")).toBool();
    o.html.occlusion.hideFlags = std::clamp(config().value(QStringLiteral("HideFlags")).toInt(), 0, 2);
    // What the package is done with goes while it is handed over, not after.
    o.doneWithFolder = [](const QString &folder) { ExportOperation::removeFolderLater(folder); };

    // The notes as rows of what the cards read where rows can stand for their records; a
    // whole notebook's are read on a thread of their own while the pictures are listed below
    // (reading them was the longest work before the first card, and the picture listing
    // waited for it).
    AnkiNoteRows::Reading reading;
    reading.pagesAsRecords = o.html.exportCVLink;
    std::optional<AnkiNoteRows::NotebookRead> notebook;
    if (m_noteIds.isEmpty() && !onlyFocus())
        notebook = AnkiNoteRows::NotebookRead::begin(t, topic.topicid(), reading);

    AnkiNoteHtml::Services s = ExportOperationServices::make(*this, t, workFolder);
    // Reading the notebook's notes takes the export's thread a while, and the pictures are the
    // longest work of the export: the first pictured notes of a whole notebook are read first,
    // on their own, and their pictures drawn on the pool while the rest is read. (A part of a
    // notebook is not known before it is read; its pictures wait as before.)
    // The pictures take every core they are given, and the export's own thread, which reads
    // the notes, lists the pictures and takes the cards back in order, is the longer path: at
    // one priority, its turns went to the picture threads (a quarter of its card loop waiting
    // to run). Scheduled below it, they take the cores it leaves.
    std::optional<ThreadPool> pictureThreads(std::in_place, std::clamp(QThread::idealThreadCount(), 1, 8),
                                             "card pictures", ThreadPool::kKeepThreads, 5);
    std::optional<CardPictureQueue> pictures;
    if (s.pictureWork) {
        pictures.emplace(s.pictureWork, &*pictureThreads);
        if (m_noteIds.isEmpty() && !onlyFocus()) {
            // Enough to keep the pool drawing until the export lists the pictures after them
            // (16 notes a thread ran out while the rest was read, and the pool stood idle for a
            // sixth of the export); the first few are listed before the others are fetched, so
            // the pool starts at once. Drawn pictures are held as their JPEG bytes. Their notes
            // are read as rows where rows stand for records: the notebook's rows read meanwhile
            // take them as rows as well, and records fetched for them served nothing else.
            const int perThread[] = {16, 24};
            int offset = 0;
            for (const int notes : perThread) {
                const int limit = notes * pictures->threads();
                QList<QVariantMap> shown; // of the notes referring to none
                qsizetype fetched = 0;
                if (const auto rows = AnkiNoteRows::readPictured(t, topic.topicid(), offset, limit)) {
                    fetched = qsizetype(rows->size());
                    for (const AnkiNoteHtml::NoteValuePtr &note : *rows)
                        if (note->evernoteid.isEmpty())
                            shown << note->picture;
                } else {
                    for (store::Record *record :
                         t.fetchRecords(AnkiNoteRows::picturedRequest(topic.topicid(), offset, limit)))
                        if (auto *note = dynamic_cast<QlBookNote *>(record)) {
                            ++fetched;
                            if (note->evernoteid().isEmpty())
                                shown << note->highlight_pic(note->textFirst());
                        }
                }
                offset += limit;
                o.knownMedia.insert(AnkiPackage::listPicturesEarly(*pictures, shown, o.html, s));
                if (fetched < limit)
                    break;
            }
        }
    }
    std::optional<AnkiNoteRows::Notes> read;
    if (!m_noteIds.isEmpty())
        read = AnkiNoteRows::readIds(t, m_noteIds, reading);
    else if (notebook)
        read = notebook->take();
    notebook.reset();
    QList<QlBookNote *> notes = read ? read->notes : exportNotes(t, topic.topicid(), m_noteIds, onlyFocus());
    // Notes named by id come in the order named; a deck's cards in the deck's order.
    if (m_noteIds.isEmpty() && !options.value(QlTopic::deckOptionKey()).toBool())
        orderByDateTaken(t, topic.topicid(), notes, read);
    if (notes.isEmpty())
        return Error(QStringLiteral("the notebook has no notes to export"));
    // Let go while the package waits for its collection, not after the package is written.
    o.doneWithPictures = [&pictures, &pictureThreads] {
        pictures.reset();
        pictureThreads.reset();
    };
    const Result<AnkiPackage::Outcome> written = AnkiPackage::write(
        notes, o, s, workFolder, pictures ? &*pictures : nullptr,
        read ? std::move(read->values) : std::vector<AnkiNoteHtml::NoteValuePtr>(),
        read ? read->record : AnkiPackage::RecordAt());
    if (!written)
        return written.error();
    return written->path;
}

AnkiNoteHtml::Services ExportOperationServices::make(ExportOperation &op, QlModelTool &t, const QString &workFolder)
{
    const QString richFolder = QDir(workFolder).filePath(QStringLiteral("rich"));
    AnkiNoteHtml::Services s;
    s.noteById = [&t](const QString &id) { return id.isEmpty() ? nullptr : t.getNoteFromIdSwitchReference(id, true); };
    s.hasMedia = [&t](const QString &hash) { return !hash.isEmpty() && t.hasMedia(hash); };
    s.mediaAmong = [&t](const QStringList &hashes) {
        QSet<QString> present;
        for (const QVariantMap &row : t.getMediaObjectsFromHashList(hashes))
            present.insert(row.value(QStringLiteral("md5")).toString());
        return present;
    };
    s.media = [&t](const QString &hash) { return t.getMediaFromHash(hash); };
    s.maskRects = [](QlBookNote *note) { return PDFPageView::getTextHighlightRects(note); };
    s.renderPicture = [&op](const QVariantMap &picture, bool withMaskLayer, bool cardForm) {
        return op.renderPictureImage(
            picture, withMaskLayer ? picture.value(QStringLiteral("mask")).toString() : QString(), cardForm);
    };
    s.pictureWork = [&op](const QVariantMap &picture, bool withMaskLayer, bool cardForm) {
        return op.pictureWork(picture, withMaskLayer ? picture.value(QStringLiteral("mask")).toString() : QString(),
                              cardForm);
    };
    s.fetchMediaAhead = [&op](const QStringList &hashes) { op.fetchMediaAhead(hashes); };
    s.renderRichComment = [richFolder](const QVariantMap &comment, QSize size, bool fullScreen) {
        QDir().mkpath(richFolder);
        const QVariantMap request{
            {QStringLiteral("html"), comment.value(QStringLiteral("html"))},
            {QStringLiteral("text"), comment.value(QStringLiteral("text")).toString()},
            {QStringLiteral("commentTag"), comment.value(QStringLiteral("tag")).toString()},
            {QStringLiteral("respath"), richFolder},
            {QStringLiteral("outputSize"), QSizeF(size)},
            {QStringLiteral("scaleFactor"), 1},
            {QStringLiteral("fullScreen"), fullScreen},
            {QStringLiteral("medialst"), comment.value(QStringLiteral("medialst"))}};
        QFuture<QImage> future = RichNoteRenderer::instance().render(nullptr, request);
        // At most 15 s: a window that never answers must not hold the export.
        QElapsedTimer waited;
        waited.start();
        while (!future.isFinished() && waited.elapsed() < 15000)
            QThread::msleep(20);
        return future.isFinished() && future.resultCount() > 0 ? future.result() : QImage();
    };
    s.toMp3 = [](const QString &path) {
        const QByteArray pcm = QlVideoExcerpt::convertAACToLPCM(path);
        return pcm.isNull() ? QByteArray() : QlVideoExcerpt::PCMtoMp3(pcm);
    };
    s.clipExtension = [&t](QlBookNote *note) {
        const QString path = t.getBookURLFromMd5(note->bookmd5());
        if (path.isEmpty())
            return QString();
        return QlVideoExcerpt::isSoundOnlyExtension(QFileInfo(path).suffix()) ? QStringLiteral("mp3")
                                                                             : QStringLiteral("mp4");
    };
    s.writeClip = [&t](QlBookNote *note, const QString &output) {
        const QString path = t.getBookURLFromMd5(note->bookmd5());
        const auto start = QlVideoExcerpt::timeOfPosition(note->startpos());
        const auto end = QlVideoExcerpt::timeOfPosition(note->endpos());
        if (path.isEmpty() || !start || !end || *end <= *start)
            return false;
        return bool(QlVideoExcerpt::cutClip(path, *start, *end, output));
    };
    s.anchorLabel = [&t](QlBookNote *anchor) { return anchorLabelOf(t, anchor); };
    s.mindMapPicture = [&t](QlBookNote *note) { return mindMapPictureOf(t, note, true); };
    return s;
}

RichTextFolderExportOperation::RichTextFolderExportOperation(QString topicid, QVariantMap config,
                                                             QStringList noteIds, QString title)
    : ExportOperation(std::move(topicid), std::move(config)), m_noteIds(std::move(noteIds)),
      m_title(std::move(title))
{
}

Result<QString> RichTextFolderExportOperation::writeFormat(QlTopic &topic, const QString &workFolder)
{
    QlModelTool &t = tool();
    const QString stem = ExportOperation::safeStem(m_title.isEmpty() ? topic.title() : m_title);
    const QString result = QDir(workFolder).filePath(stem.isEmpty() ? QStringLiteral("Notes") : stem);
    if (!QDir().mkpath(result))
        return Error(QStringLiteral("cannot make %1").arg(result));
    const QString pictures = QDir(workFolder).filePath(QStringLiteral("pictures"));
    QDir().mkpath(pictures);
    AnkiNoteHtml::Services services = ExportOperationServices::make(*this, t, workFolder);
    services.mindMapPicture = [&t](QlBookNote *note) { return mindMapPictureOf(t, note, false); };
    const auto pictureWork = services.pictureWork;
    RichTextNoteHtml builder(std::move(services), pictures);
    QFile cssFile(QStringLiteral(":/export/anki.css"));
    const QString css = (cssFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(cssFile.readAll()) : QString()) +
                        QlHighlightStyle::cssStylePrint1(QStringLiteral("Default"));
    const RichTextFolder::NoteStyleSheet sheet(css);
    m_notWritten.clear();
    // A note's record is read here, on the context's thread, with its pictures placed; its HTML
    // from what was read, its document with the rules of the sheet it needs, reading that into
    // text, the PNG forms of its pictures and the RTF are the note's own and are made on a pool
    // meanwhile. The files are made by threads of their own, in the order the pool hands them
    // over: the file system makes the entries of one folder one at a time, and pool threads
    // making them themselves spent their time waiting for the folder and for each other. The
    // RTFD packages have a thread of their own: each one's files are in a folder of its own,
    // which only the package's folder takes from the result folder's turn. Notes that come to
    // one file name are of one kind and are handed over one after the other in note order, as
    // the later one replaces the earlier. A bounded number wait at a time, so the documents of
    // a large notebook are not all held at once.
    // The notes named are read from the store in growing slices as the loop comes to them
    // instead of all before the first: reading 2,000 took as long as making a fifth of their
    // files, and that long the files' threads had nothing to do.
    QList<QlBookNote *> notes;
    if (m_noteIds.isEmpty())
        notes = exportNotes(t, topic.topicid(), m_noteIds, onlyFocus());
    qsizetype idsRead = 0, slice = 64;
    // Whether there is a note `at`, reading more until there is or none is left.
    const auto have = [&](qsizetype at) {
        while (at >= notes.size() && idsRead < m_noteIds.size()) {
            const qsizetype count = std::min(slice, m_noteIds.size() - idsRead);
            notes += exportNotes(t, topic.topicid(), m_noteIds.mid(idsRead, count), onlyFocus());
            idsRead += count;
            slice = std::min<qsizetype>(2 * slice, 512);
        }
        return at < notes.size();
    };
    // No more notes than ids: each id names one note at most.
    const qsizetype mostNotes = std::max(notes.size(), m_noteIds.size());
    // Two threads make the plain files: while one waits for the folder to take its new entry,
    // the other writes its file's bytes or waits for the next entry in turn. A note goes to the
    // thread its name picks, so the notes of one name are still written in note order.
    constexpr int kFileThreads = 2;
    std::array<std::unique_ptr<ThreadPool>, kFileThreads> files;
    for (auto &thread : files)
        thread = std::make_unique<ThreadPool>(1, "rich text files");
    ThreadPool packages(1, "rich text rtfd");
    ThreadPool pool(std::clamp(QThread::idealThreadCount(), 1, 8), "rich text");
    // Enough to keep every pool thread and both writers busy: with four notes a thread (four
    // batches for eight threads), half the pool at most had notes to make, fewer while the
    // writer held some.
    QSemaphore waiting(16 * pool.maxThreadCount());
    std::vector<QString> failed(static_cast<size_t>(mostNotes)); // the name a note not written is reported by
    QHash<QString, std::shared_future<void>> lastOfName;
    // The excerpt pictures of the notes a little ahead are drawn, named and encoded on the pool
    // before the files waiting there, and handed to the note's file in memory: written into the
    // work folder only to be read back there, they cost more in files made and removed than
    // building the notes' HTML.
    CardPictureQueue ahead(pictureWork, &pool, 1);
    builder.handOverPictures(true);
    builder.setPreparedExcerpts(
        [&ahead](QlBookNote *, const QVariantMap &picture) { return ahead.take(picture, false, false); });
    // Notes go to the pool, and their files to the files' thread, a few at a time: one hand-over
    // per note woke a thread for each, and under load the thread reading the notes lost its turn
    // at nearly every one, more than it spent on the notes themselves.
    struct Pending
    {
        qsizetype index = 0;
        RichTextNoteHtml::Input input;
        QString name, shown;
        QStringList tags;
        QHash<QString, QByteArray> handed;
        bool package = false;
        std::shared_future<void> before; // the earlier note of this file name, handed over
        std::promise<void> handedOver;
    };
    // Fewer than may wait at a time: the loop waits for room while it holds a batch not yet started.
    // Each hand-over wakes a pool thread that has run out of notes, which under load takes the
    // loop's turn: sixteen at a time hand over half as often as eight.
    constexpr qsizetype kNotesPerTask = 16;
    auto batch = std::make_shared<std::vector<Pending>>();
    const auto startBatch = [&] {
        pool.start([&failed, &waiting, &builder, &sheet, &pictures, &result, &files, &packages,
                    batch = std::move(batch)] {
            struct Made
            {
                qsizetype index;
                RichTextFolder::NoteFile file;
                QString name, shown;
                QStringList tags;
            };
            std::array<std::shared_ptr<std::vector<Made>>, kFileThreads> plain;
            for (auto &made : plain)
                made = std::make_shared<std::vector<Made>>();
            auto rtfd = std::make_shared<std::vector<Made>>();
            for (Pending &note : *batch) {
                const QString html = builder.htmlOf(note.input);
                const AttributedString text = RichTextFolder::attributedTextOfDocument(
                    RichTextFolder::noteDocument(sheet.forMarkup(html), html), pictures,
                    RichTextFolder::DocumentReading::Fast, note.handed);
                (note.package ? rtfd : plain[qHash(note.name) % kFileThreads])
                    ->push_back({note.index, RichTextFolder::noteFileOf(text, note.package), note.name, note.shown,
                                 note.tags});
                // An earlier note of this name in this batch is handed over with it, before it.
                if (note.before.valid() &&
                    std::none_of(batch->cbegin(), batch->cend(),
                                 [&note](const Pending &p) { return p.index < note.index && p.name == note.name; }))
                    note.before.wait();
            }
            const auto write = [&failed, &waiting, &result](const std::shared_ptr<std::vector<Made>> &made) {
                for (const Made &m : *made) {
                    const Result<void> written = RichTextFolder::writeNoteFile(m.file, result, m.name);
                    if (!written) {
                        qWarning("error: %s", qPrintable(written.error().message));
                        failed[size_t(m.index)] = m.shown;
                    } else if (!m.tags.isEmpty()) {
                        // a refusing file system is fine
                        RichTextFolder::setFileTags(QDir(result).filePath(m.name), m.tags);
                    }
                    waiting.release();
                }
            };
            for (int k = 0; k < kFileThreads; ++k)
                if (!plain[k]->empty())
                    files[k]->start([write, made = plain[k]] { write(made); });
            if (!rtfd->empty())
                packages.start([write, rtfd] { write(rtfd); });
            for (Pending &note : *batch)
                note.handedOver.set_value();
        });
        batch = std::make_shared<std::vector<Pending>>();
        batch->reserve(size_t(kNotesPerTask));
    };
    batch->reserve(size_t(kNotesPerTask));
    qsizetype prepared = 0;
    // The media of the next pictures are fetched in one request, as many pictures at a time as
    // are drawn ahead, instead of one request a picture as each is listed; the notes' pictures
    // read for that wait here for their turn to be listed.
    qsizetype fetchedTo = 0;
    std::vector<QVariantMap> pictureOf(static_cast<size_t>(mostNotes));
    const auto fetchFrom = [&](qsizetype from) {
        QStringList hashes;
        int pictured = 0;
        for (fetchedTo = from; pictured < 2 * pool.maxThreadCount() && have(fetchedTo); ++fetchedTo) {
            QlBookNote *next = notes[fetchedTo];
            QVariantMap &picture = pictureOf[size_t(fetchedTo)];
            picture = next->highlight_pic(next->textFirst());
            const QString paint = picture.value(QStringLiteral("paint")).toString();
            if (!paint.isEmpty()) {
                ++pictured;
                hashes << paint << picture.value(QStringLiteral("drawing")).toString();
            }
        }
        fetchMediaAhead(hashes);
    };
    for (qsizetype i = 0; have(i); ++i) {
        // The pictures of this many notes ahead, however many notes without one lie between.
        for (; ahead.active() && have(prepared) &&
               (prepared <= i || ahead.notesWaiting() < 2 * pool.maxThreadCount());
             ++prepared) {
            if (prepared >= fetchedTo)
                fetchFrom(prepared);
            const QVariantMap picture = std::exchange(pictureOf[size_t(prepared)], {});
            if (!picture.value(QStringLiteral("paint")).toString().isEmpty())
                ahead.list(prepared, picture, false, false);
        }
        ahead.startDue(i);
        ahead.forget(i - 1);
        QlBookNote *n = notes[i];
        QVariantMap media;
        RichTextNoteHtml::Input input = builder.read(n, media);
        const QVariant question = n->autoQuestionPart(true);
        const bool package = !media.isEmpty();
        const QString name = RichTextFolder::fileNameForNote(
            n->startpage().toInt(), n->notetitle(),
            question.typeId() == QMetaType::QString ? question.toString() : QString(), n->noteid(), package);
        const QString shown = n->notetitle().isEmpty() ? name : n->notetitle();
        const QStringList tags = RichTextFolder::fileTags(n->hashtags());
        auto &note = batch->emplace_back();
        note.index = i;
        note.input = std::move(input);
        note.name = name;
        note.shown = shown;
        note.tags = tags;
        note.handed = builder.takeHandedPictures();
        note.package = package;
        note.before = lastOfName.value(name);
        lastOfName.insert(name, note.handedOver.get_future().share());
        waiting.acquire();
        // The last notes go in smaller batches, down to one note, so that the pool's threads run
        // out of notes at about the same time instead of one making a whole batch while the
        // others have nothing left.
        const qsizetype notesAfter = mostNotes - i - 1;
        const qsizetype batchSize =
            std::clamp<qsizetype>(notesAfter / (2 * pool.maxThreadCount()), 1, kNotesPerTask);
        if (qsizetype(batch->size()) >= batchSize || !have(i + 1))
            startBatch();
    }
    pool.waitForDone();
    for (auto &thread : files)
        thread->waitForDone();
    packages.waitForDone();
    for (const QString &shown : failed)
        if (!shown.isEmpty())
            m_notWritten << shown;
    if (!m_notWritten.isEmpty()) {
        // The others are in the folder; the user hears which are not, from the prompts the save
        // panel comes from, before it opens.
        const QStringList missing = m_notWritten;
        AsyncTaskManager::performBlockOnMain([self = shared_from_this(), this, missing] {
            if (AppPrompts *ask = prompts())
                ask->runAlert({QString(), QObject::tr("Some notes could not be written."),
                               missing.join(QLatin1Char('\n')), {QObject::tr("OK")}});
        });
    }
    return result;
}

void installFlashcardExporters()
{
    auto ids = [](const QVariantMap &request) {
        return request.value(QStringLiteral("noteIds")).toStringList();
    };
    ExportOperations::add(QStringLiteral("Anki"), [ids](const QVariantMap &request) {
        return std::make_shared<AnkiExportOperation>(request.value(QStringLiteral("topic")).toString(),
                                                     withStoredAnkiOptions(request.value(QStringLiteral("config")).toMap()),
                                                     ids(request), request.value(QStringLiteral("title")).toString());
    });
    ExportOperations::add(QStringLiteral("DEVONthink"), [ids](const QVariantMap &request) {
        return std::make_shared<RichTextFolderExportOperation>(
            request.value(QStringLiteral("topic")).toString(), request.value(QStringLiteral("config")).toMap(),
            ids(request), request.value(QStringLiteral("title")).toString());
    });
}
