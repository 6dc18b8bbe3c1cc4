// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapThumbnail.h"

#include "MindMapBuilder.h"
#include "MindMapFetch.h"
#include "SketchDrawing.h"
#include "TreeDrawer.h"

#include <cards/DraftThumbnails.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <editor/NoteEditorServices.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Model.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPainter>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

namespace mindmap {

namespace {

// Draws mind maps and small note trees into images and hands them out by notification. A render
// works either on a topic or on a list of notes: run() picks the mode, drawToImage() gathers the
// content, and drawNodes() paints it for both. The topic path first settles focus, sketches and
// newest note, turns them into a cache key, and builds nodes only when no stored PNG answers to
// that key. It also sets m_mindmapBottom, which drawNodes() reads later, so the order matters.
// renderQuestionParts() builds its own nodes and enters at drawNodes() directly.
constexpr double kCanvas = 2000000;
const QSizeF kCanvasSize(kCanvas, kCanvas);
// Old stored positions (10000, 10000) in map coordinates.
const QPointF kDefaultSketchPos(990000, 990000);
// Added to stored ink so that it lands in map coordinates: 10000 + 980000 = 990000, which is the
// default sketch position above.
const QPointF kSketchShift(980000, 980000);

// Guards drawingSlot(), which is set from one thread while renders on other threads may be reading
// it. Both are function statics, so they are constructed on first use.
QMutex &drawingMutex()
{
    static QMutex m;
    return m;
}

TreeDrawingObserver &drawingSlot()
{
    static TreeDrawingObserver slot;
    return slot;
}

// A missing option, a null one and one that converts to false all count as off, so callers can
// pass the result of value() for a key that may not exist.
bool truthy(const QVariant &v)
{
    return v.isValid() && !v.isNull() && v.toBool();
}

} // namespace

// Takes effect for renders that have not yet copied the slot. drawNodes() calls its own copy after
// releasing the lock, so a replaced observer may still be called for a while, and what it captures
// must live that long. An empty observer turns the calls off.
void setTreeDrawingObserver(TreeDrawingObserver observer)
{
    QMutexLocker lock(&drawingMutex());
    drawingSlot() = std::move(observer);
}

// The name is a hash over everything that should force a new picture, so a stale file is never
// overwritten but simply no longer asked for, and pruning removes it in time. QVariantMap keeps
// its keys sorted, so the order of the entries here does not matter. The scale is narrowed to
// float, so zooms equal at that precision share a file.
QString ThumbnailKey::fileName() const
{
    const QVariantMap entries{
        {QStringLiteral("size"), size},
        {QStringLiteral("scale"), QVariant(float(scale))},
        {QStringLiteral("topic"), topic},
        {QStringLiteral("content"), content},
        {QStringLiteral("apphash"), apphash},
        {QStringLiteral("theme"), theme},
        {QStringLiteral("version"), version},
        {QStringLiteral("mapstyle"), mapStyle},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("changes"), QVariantList{notesStamp, topicStamp}},
    };
    return QlDocIdentity::dataMD5(Archive::encode(entries)) + QStringLiteral(".png");
}

// Topic mode: m_mainNoteId stays empty, and a non-empty topic id is what run() and drawToImage()
// test first.
MindMapThumbnailRender::MindMapThumbnailRender(const QString &topicId, const QString &bookmd5,
                                               const QString &focusNoteId,
                                               const QSizeF &outputSize, double zoomScale,
                                               std::shared_ptr<QlModelTool> tool,
                                               MapEnvironment env)
    : m_currTopic(topicId), m_currBook(bookmd5), m_focusNoteId(focusNoteId),
      m_outputSize(outputSize), m_zoomScale(zoomScale), m_tool(std::move(tool)),
      m_env(std::move(env))
{
}

// Note mode: m_currTopic stays empty, which sends run() and drawToImage() to the branch that needs
// a main note id.
MindMapThumbnailRender::MindMapThumbnailRender(const QStringList &noteIds,
                                               const QString &mainNoteId, bool nullMainNote,
                                               const QSizeF &outputSize, double zoomScale,
                                               QObject *holder, std::shared_ptr<QlModelTool> tool,
                                               MapEnvironment env)
    : m_outputSize(outputSize), m_zoomScale(zoomScale), m_noteIds(noteIds),
      m_mainNoteId(mainNoteId), m_nullMainNote(nullMainNote), m_holder(holder),
      m_tool(std::move(tool)), m_env(std::move(env))
{
}

// Returns an empty string when there is no cache base; drawTopicImage() then neither reads nor
// writes a file.
QString MindMapThumbnailRender::defaultCacheFolder()
{
    const QString base = AppFolders::cacheFolder();
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("MindMapThumbnails"));
    QDir().mkpath(folder);
    return folder;
}

// Walks the files from newest to oldest with a running total and deletes from the point where it
// passes the cap. Deleted sizes stay in the total, so everything older goes too: with a cap of 100
// and sizes 60, 30, 20, 5 the totals are 60, 90, 110, 115 and the last two go. Age is the time of
// writing, as a cache hit does not touch the file.
void MindMapThumbnailRender::pruneCacheFolder(const QString &folder, qint64 capBytes)
{
    if (folder.isEmpty())
        return;
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files,
                                                     QDir::Time); // newest first
    qint64 total = 0;
    for (const QFileInfo &f : files) {
        total += f.size();
        if (total > capBytes)
            QFile::remove(f.absoluteFilePath());
    }
}

// Renders on the calling thread, then posts the result from the main thread. Without a tool, or
// with neither a topic nor a main note, it returns without posting, so a requester hears nothing
// in those cases.
void MindMapThumbnailRender::run()
{
    if (!m_tool)
        return;
    // A worker's context starts afresh; the main context keeps the user's unsaved work.
    if (!onMainThread())
        if (store::Context *context = m_tool->managedObjectContext())
            context->reset();
    QImage image;
    if (!m_currTopic.isEmpty())
        image = drawToImage();
    else if (!m_mainNoteId.isEmpty())
        image = drawToImage();
    else
        return;
    // Fixed before the block is built, because the block captures copies of what it needs and not
    // the render itself, which may be a local of a queue task.
    const bool topicMode = !m_currTopic.isEmpty();
    // The user info is built on the main thread, where the guarded requesters live; it ends
    // at the first missing value.
    auto post = [topicMode, image, size = m_outputSize, zoom = m_zoomScale, topic = m_currTopic,
                 focus = m_focusNoteId, book = m_currBook, tokenId = m_tokenId,
                 tokenObject = m_tokenObject, holder = m_holder, mainId = m_mainNoteId] {
        QVariantMap info;
        if (topicMode) {
            info.insert(QStringLiteral("topicid"), topic);
            // A failed render still posts, with the id but no image, so that a listener can tell
            // the request has ended.
            if (!image.isNull()) {
                info.insert(QStringLiteral("image"), image);
                info.insert(QStringLiteral("outputSize"), size);
                info.insert(QStringLiteral("zoomScale"), QVariant(float(zoom)));
                // The focus note takes precedence; the book is named only when there is no focus.
                if (!focus.isEmpty())
                    info.insert(QStringLiteral("focusNoteId"), focus);
                else if (!book.isEmpty())
                    info.insert(QStringLiteral("bookmd5"), book);
            }
            // Outside the image check, so that a requester can match a failed render to its
            // request as well.
            if (!tokenId.isEmpty())
                info.insert(QStringLiteral("tokenId"), tokenId);
            if (tokenObject)
                info.insert(QStringLiteral("tokenObject"),
                            QVariant::fromValue<QObject *>(tokenObject.data()));
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("SaveMindMapThumbnail"), nullptr, info);
        } else {
            info.insert(QStringLiteral("mainNote"), mainId);
            if (!image.isNull()) {
                info.insert(QStringLiteral("image"), image);
                info.insert(QStringLiteral("outputSize"), size);
                if (holder)
                    info.insert(QStringLiteral("holder"), QVariant::fromValue<QObject *>(holder.data()));
            }
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("SaveNoteImage"), nullptr, info);
        }
    };
    runOnMainThread(qApp, post);
}

// Returns a null image when there is no tool or no note to draw. In note mode the nodes are built
// here and neither a cache file nor a map sketch is passed on.
QImage MindMapThumbnailRender::drawToImage(bool clear)
{
    if (!m_tool)
        return {};
    if (!m_currTopic.isEmpty())
        return drawTopicImage(m_outputSize, m_zoomScale, m_currBook, m_currTopic, m_focusNoteId);
    if (m_mainNoteId.isEmpty())
        return {};
    QStringList ids = m_noteIds;
    // The main note belongs to the tree even if the caller left it out of the list.
    if (!ids.contains(m_mainNoteId))
        ids.append(m_mainNoteId);
    QlBookNote *mainNote = m_tool->getNoteFromId(m_mainNoteId);
    QList<QlBookNote *> notes;
    for (const QString &id : ids)
        if (QlBookNote *n = m_tool->getNoteFromId(id))
            notes << n;
    // If the main note cannot be fetched, the first note that was found takes its place as the
    // centre.
    if (!mainNote && !notes.isEmpty())
        mainNote = notes.first();
    if (notes.isEmpty() && mainNote)
        notes << mainNote;
    if (!mainNote)
        return {};

    MapBuildOptions options;
    options.deferLayers = true;
    options.defaultWidth = 700;
    options.questionMode = m_nullMainNote;
    options.canvasSize = kCanvasSize;
    std::vector<NodePtr> nodes = getMindMapNotesFromBookNotes(m_tool, notes, options, m_env);
    MindMapNote *centre = nullptr;
    for (const NodePtr &n : nodes) {
        NodeFlags f = n->flags();
        // The null main note mode drops the backgrounds of all nodes, but only the centre gets
        // nullMode as well.
        if (clear || m_nullMainNote)
            f.clearBackground = true;
        const bool isCentre = n->noteid() == mainNote->noteid();
        if (isCentre && m_nullMainNote)
            f.nullMode = true;
        n->setFlags(f);
        if (isCentre) {
            centre = n.get();
            n->setExpandSwitch(true);
            n->setLayoutMode(1);
            n->refresh();
        }
    }
    // Runs after the loop because the centre's children may come later in the list, and their
    // flags should be set before they are laid out.
    if (centre)
        centre->layoutChildren();
    return drawNodes(m_outputSize, m_zoomScale, nodes, centre, QString(), true, nullptr);
}

// Picks the query by what it is given: note ids win and make book and topic irrelevant, then a
// document's own map, then the notebook. An empty id list therefore means the whole map, not
// nothing. Returns null when no record matches.
QlBookNote *MindMapThumbnailRender::getNewestNoteFrom(const QString &book, const QString &topic,
                                                      const QStringList &noteIds)
{
    store::FetchRequest request(QStringLiteral("BookNote"));
    if (!noteIds.isEmpty()) {
        QVariantList ids;
        for (const QString &id : noteIds)
            ids << id;
        request.setPredicateFormat(QStringLiteral("noteid in %@"), {QVariant(ids)});
    } else if (QlBook *doc = book.isEmpty() ? nullptr : m_tool->getBookFromMd5(book);
               doc && doc->md5real() == topic) {
        // A document's own map.
        request.setPredicateFormat(QStringLiteral("topicid = nil and (bookmd5 = %@ or bookmd5 = "
                                                  "%@) and groupnoteid = nil"),
                                   {doc->md5real(), doc->md5()});
    } else {
        // Only notes that stand for themselves count: those merged into a group or with a negative
        // zindex are left out.
        request.setPredicateFormat(
            QStringLiteral("topicid = %@ and groupnoteid = nil and zindex >= 0"), {topic});
    }
    // Descending by date with a limit of one, so the store returns just the newest note.
    request.setSortDescriptors({{QStringLiteral("note_date"), false}});
    request.setFetchLimit(1);
    const QList<store::Record *> found = m_tool->fetchRecords(request);
    return found.isEmpty() ? nullptr : dynamic_cast<QlBookNote *>(found.first());
}

// Joins all ink drawings among a note's comments into one, in map coordinates. The result is never
// a null pointer: a null note or one without ink gives an empty drawing.
std::shared_ptr<const ink::InkDrawing> MindMapThumbnailRender::drawingFromNote(QlBookNote *note)
{
    auto out = std::make_shared<ink::InkDrawing>();
    if (!note)
        return out;
    QStringList hashes;
    for (const QVariant &v : note->comments()) {
        const QVariantMap c = v.toMap();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("SketchNote") ||
            c.value(QStringLiteral("subType")).toString() != QLatin1String("PKDrawing"))
            continue;
        const QString hash = c.value(QStringLiteral("drawing")).toString();
        if (!hash.isEmpty() && !hashes.contains(hash))
            hashes << hash;
    }
    // Sorted so that the strokes are appended in the same order however the comments are arranged.
    // Repeated hashes were dropped above, so no drawing is added twice.
    std::sort(hashes.begin(), hashes.end());
    for (const QString &hash : hashes) {
        const std::optional<ink::InkDrawing> d =
            ink::InkDrawing::fromBytes(m_tool->getMediaFromHash(hash));
        // Media that cannot be read as a drawing is skipped, and the rest of the note's ink still
        // shows.
        if (d)
            out->append(d->transformed(QTransform::fromTranslate(kSketchShift.x(), kSketchShift.y())));
    }
    return out;
}

QImage MindMapThumbnailRender::drawTopicImage(const QSizeF &size, double zoom, const QString &book,
                                              const QString &topic, const QString &focusNoteId)
{
    QString focusId = focusNoteId;
    QlBookNote *focus = focusId.isEmpty() ? nullptr : m_tool->getNoteFromId(focusId);
    QList<QVariantMap> sketches = m_tool->mapSketchNotesForTopicIdAsIDIncludeRoot(topic, true);
    // Newest first, and the steps below rely on it: the first match for the map's own sketch is
    // the newest one, kept.first() is the newest of all, and later inserts into groupSketches
    // replace newer entries with older ones.
    std::stable_sort(sketches.begin(), sketches.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("note_date")).toDateTime() >
               b.value(QStringLiteral("note_date")).toDateTime();
    });
    QlBookNote *newest = getNewestNoteFrom(book, topic, {});
    // Without a given focus, the map shown is the child map holding the newest note, or the whole
    // notebook when that note has no parent draft.
    if (focusId.isEmpty()) {
        focus = newest ? newest->parentDraft() : nullptr;
        focusId = focus ? focus->noteid() : QString();
    }
    const QString kGroup = QStringLiteral("groupnoteid");
    auto groupOf = [&](const QVariantMap &e) {
        const QVariant g = e.value(kGroup);
        return g.isNull() ? QString() : g.toString();
    };
    QList<QVariantMap> kept;
    QString drawingNoteId;
    // With a focus, both the newest note and the sketches are narrowed to the focus's subtree, so
    // that work elsewhere in the notebook does not decide this picture.
    if (focus) {
        const QlModelTool::NoteLinksMap links = m_tool->getNoteLinksMapOfTopicId(topic);
        const QStringList ids = m_tool->getAllChildnotesOfNoteNoteLinksMap(focus, &links);
        newest = getNewestNoteFrom(book, topic, ids);
        const QSet<QString> idSet(ids.begin(), ids.end());
        for (const QVariantMap &e : sketches)
            if (idSet.contains(groupOf(e)))
                kept << e;
        for (const QVariantMap &e : kept)
            if (groupOf(e) == focus->noteid()) {
                drawingNoteId = e.value(QStringLiteral("noteid")).toString();
                break;
            }
    } else {
        kept = sketches;
        for (const QVariantMap &e : kept)
            if (groupOf(e).isEmpty()) {
                // A sketch without a group note belongs to the map itself; those with one belong
                // to a child map and are attached to its node further down.
                drawingNoteId = e.value(QStringLiteral("noteid")).toString();
                break;
            }
    }
    std::shared_ptr<const ink::InkDrawing> drawing;
    if (!drawingNoteId.isEmpty())
        drawing = drawingFromNote(m_tool->getNoteFromId(drawingNoteId));
    QHash<QString, QVariantMap> groupSketches;
    for (const QVariantMap &e : kept)
        if (!groupOf(e).isEmpty())
            groupSketches.insert(groupOf(e), e); // the oldest of a group wins
    if (!kept.isEmpty()) {
        const QVariantMap &first = kept.first();
        // A sketch newer than every note stands in as the newest note, so its hashes go into the
        // cache key and drawing alone leads to a new file.
        if (!newest || first.value(QStringLiteral("note_date")).toDateTime() > newest->note_date())
            if (QlBookNote *n = m_tool->getNoteFromId(first.value(QStringLiteral("noteid")).toString()))
                newest = n;
    }
    QlTopic *notebook = m_tool->getTopicFromId(topic);
    m_mindmapBottom = notebook && truthy(notebook->options().value(QStringLiteral("mindmapBottom")));
    // The focus's own setting replaces the notebook's even when it is false, hence contains():
    // notebook on and focus off gives off, and the ink is painted over the nodes.
    if (focus && focus->options().contains(QStringLiteral("mindmapBottom")))
        m_mindmapBottom = truthy(focus->options().value(QStringLiteral("mindmapBottom")));

    // Needs the final newest note from above, and comes before the nodes are built so that a cache
    // hit skips that work.
    ThumbnailKey key;
    key.size = size;
    key.scale = zoom;
    key.topic = topic;
    key.content = newest ? newest->contentHash() : QString();
    key.apphash = newest ? newest->appHash() : QString();
    key.theme = m_env.theme;
    key.mapStyle = notebook ? notebook->mapStyle().toInt() : 0;
    key.notes = m_tool->getNoteCount(topic);
    if (store::Context *context = m_tool->managedObjectContext()) {
        key.notesStamp = context->changeStamp(QStringLiteral("BookNote"), topic);
        key.topicStamp = context->changeStamp(QStringLiteral("Topic"), topic);
    }
    m_lastKey = key;
    const QString folder = m_cacheFolder.isEmpty() ? defaultCacheFolder() : m_cacheFolder;
    const QString file = folder.isEmpty() ? QString() : QDir(folder).filePath(key.fileName());
    // m_redraw skips only the reading; the new picture is still written to the same file. A file
    // that does not load gives a null image and falls through to a fresh render.
    if (!file.isEmpty() && !m_redraw) {
        const QImage cached(file, "PNG");
        if (!cached.isNull())
            return cached;
    }

    std::vector<NodePtr> nodes =
        getMindMapNotes(m_tool, topic, focusId, true, kCanvasSize, QPointF(), m_env);
    // The start value for the search: a node becomes the centre here only if its date is later
    // than this.
    QDateTime latest = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    MindMapNote *centre = nullptr;
    // A child map stands closed and apart in the whole map: the newest one says nothing of
    // where the map itself was last worked on, so it is the centre only of a map of child maps.
    QDateTime latestChildMap = latest;
    MindMapNote *newestChildMap = nullptr;
    for (const NodePtr &n : nodes) {
        QlBookNote *note = n->note();
        if (!note)
            continue;
        QDateTime d = note->note_date();
        const auto g = groupSketches.constFind(n->noteid());
        if (g != groupSketches.cend()) {
            QlBookNote *sketchNote =
                m_tool->getNoteFromId(g->value(QStringLiteral("noteid")).toString());
            const std::shared_ptr<const ink::InkDrawing> sketch = drawingFromNote(sketchNote);
            // Ink newer than its note counts as the note's date, so a child map that was only
            // drawn on can still be picked as the newest.
            if (sketchNote && sketchNote->note_date() > d)
                d = sketchNote->note_date();
            QString mindpos = g->value(QStringLiteral("mindpos")).toString();
            if (mindpos.isEmpty())
                mindpos = note->valueForKey(QStringLiteral("mindpos")).toString();
            // An unusable position yields something other than a QPointF, and the default below is
            // used.
            const QVariant p = QlBookNote::pointValueFromMindposWithSizeMindmapOffsetMindpos(
                kCanvasSize, QPointF(), mindpos);
            const QPointF at =
                p.typeId() == QMetaType::QPointF ? p.toPointF() : kDefaultSketchPos;
            // Moves the ink from map coordinates to ones relative to the note. Ink stored at 10000
            // was shifted to 990000 by drawingFromNote(); on a note with the default position,
            // subtracting 990000 puts it at 0.
            n->setDrawingObj(std::make_shared<const ink::InkDrawing>(
                sketch->transformed(QTransform::fromTranslate(-at.x(), -at.y()))));
            NodeFlags f = n->flags();
            f.drawingHidden = truthy(note->options().value(QStringLiteral("drawingHidden")));
            n->setFlags(f);
        }
        if (!focus && !n->parentNote() && note->draft()) {
            if (d > latestChildMap) {
                latestChildMap = d;
                newestChildMap = n.get();
            }
        } else if (d > latest) {
            latest = d;
            centre = n.get();
        }
    }
    if (!centre)
        centre = newestChildMap;
    // When no date qualified, the first node serves, so a map with nodes always has a centre.
    if (!centre && !nodes.empty())
        centre = nodes.front().get();
    return drawNodes(size, zoom, nodes, centre, file, false, drawing);
}

// Chooses the part to show, paints sketch and trees, and stores the PNG when keyFile is given. In
// topic mode the zoom is used as passed; in note mode it is replaced by a fitted scale whenever
// there is a centre or fresh ink. Returns a null image for an unusable size or scale.
QImage MindMapThumbnailRender::drawNodes(const QSizeF &size, double zoom,
                                         const std::vector<NodePtr> &nodes, MindMapNote *centre,
                                         const QString &keyFile, bool noteMode,
                                         const std::shared_ptr<const ink::InkDrawing> &drawing)
{
    const double W = size.width(), H = size.height();
    // Written as a negated test so that NaN sizes are refused along with those below one pixel;
    // the pixel limit keeps a huge request from being allocated.
    if (!(W >= 1 && H >= 1) || W * H > double(ink::InkDrawing::kMaxImagePixels))
        return {};
    QRectF focus;
    if (drawing && !drawing->isEmpty()) {
        const ink::InkStroke *stroke = drawing->newestStroke();
        // The newest stroke draws the view to itself only if it was made after the centre note's
        // date; otherwise the note stays in the middle.
        if (!centre || !centre->note() || stroke->creationDate > centre->note()->note_date())
            focus = stroke->renderBounds();
    }
    QPointF P;
    if (!focus.isEmpty())
        P = focus.center();
    else if (centre)
        P = centre->innerFrame().center();
    double s = zoom;
    if (noteMode) {
        if (!focus.isEmpty()) {
            s = W / focus.width();
            // Fits the width and aligns the tops. With a 400 by 300 image and a frame 200 wide
            // starting at y 50, the scale is 2, the visible height 150 and the centre y 125, so
            // the view begins at 50.
            P = QPointF(focus.x() + focus.width() / 2, focus.y() + (H * focus.width() / W) / 2);
        } else if (nodes.size() == 1 && centre) {
            const QRectF inner = centre->innerFrame();
            s = W / inner.width();
            P = QPointF(inner.x() + inner.width() / 2, inner.y() + (H * inner.width() / W) / 2);
        } else if (centre) {
            const QRectF B = centre->allBounds();
            // The smaller ratio lets the whole tree fit: bounds of 800 by 300 in a 400 by 300
            // image give min(0.5, 1) = 0.5.
            s = std::min(W / B.width(), H / B.height());
            P = B.center();
            centre->setExpandSwitch(true);
            for (const NodePtr &child : centre->childNotes())
                child->setExpandSwitch(false);
        }
    }
    // Catches empty frames and bounds, where the divisions above give infinity or NaN.
    if (!(s > 0) || !std::isfinite(s))
        return {};

    std::vector<std::shared_ptr<const DrawCell>> roots;
    std::vector<MindMapNote *> rootNodes;
    for (const NodePtr &n : nodes) {
        // Children are painted through their root's cell, so only parentless nodes are collected.
        // roots and rootNodes are filled together and share their indexes.
        if (n->parentNote() || n->flags().hidden)
            continue;
        // Must precede drawCell(), as the nodes may have been built with deferred layers and had
        // switches changed just above.
        n->publishPending();
        roots.push_back(n->drawCell());
        rootNodes.push_back(n.get());
    }

    QImage image(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Puts P in the middle of the image. With s = 0.5, P.x = 990000 and W = 400 the shift is
    // -494800, and P.x maps to 495000 - 494800 = 200.
    painter.translate(-(s * P.x() - W / 2), -(s * P.y() - H / 2));
    painter.scale(s, s);
    // The image's rectangle in map units, used to leave out trees that would not be seen.
    const QRectF clip = painter.transform().inverted().mapRect(QRectF(0, 0, W, H));
    const bool dark = m_env.theme == QLatin1String("Gray");
    // Painted before the trees, the sketch lies beneath them; the matching call after the loop
    // puts it on top.
    if (m_mindmapBottom)
        drawSketchInContext(&painter, drawing, false, roots, {}, clip, dark);
    TreeDrawingObserver observer;
    {
        // Only the copy is made under the lock. An observer that called setTreeDrawingObserver()
        // with the lock held would deadlock, since the mutex is not recursive.
        QMutexLocker lock(&drawingMutex());
        observer = drawingSlot();
    }
    NodeImageCache images(400, qint64(64) << 20);
    for (size_t i = 0; i < rootNodes.size(); ++i)
        if (rootNodes[i]->allBounds().adjusted(-25, -25, 25, 25).intersects(clip)) {
            if (observer)
                observer(roots[i], clip);
            drawTreeStill(&painter, roots[i], clip, m_env, m_tool.get(), &images);
        }
    if (!m_mindmapBottom)
        drawSketchInContext(&painter, drawing, false, roots, {}, clip, dark);
    painter.end();

    if (!keyFile.isEmpty()) {
        // QSaveFile puts the file in place only on commit, so another render never reads a
        // half-written PNG, and a failed save leaves the previous file as it was.
        QSaveFile f(keyFile);
        if (f.open(QIODevice::WriteOnly) && image.save(&f, "PNG"))
            f.commit();
        // Runs only after a render, not on a cache hit. The file just written is normally the
        // newest and so the last to be dropped.
        pruneCacheFolder(QFileInfo(keyFile).absolutePath(), kCacheCapBytes);
    }
    return image;
}

namespace {

// Draft map thumbnails for note cards: drawn one at a time off the main thread, each with the
// model tool of the thread it runs on; the result is posted as "SaveMindMapThumbnail".
class DraftThumbnails final : public DraftThumbnailSource
{
public:
    // True means only that the request was queued; the picture, or the news that there is none,
    // arrives later by notification with tokenId. An empty id or size is refused at once, and then
    // nothing is posted.
    bool startThumbnail(const QString &topicId, const QString &focusNoteId, QSize outputSize,
                        double zoomScale, const QString &tokenId) override
    {
        if (topicId.isEmpty() || focusNoteId.isEmpty() || outputSize.isEmpty())
            return false;
        // Read on the caller's thread and copied into the task, so the render uses the settings in
        // force when it was requested.
        const MapEnvironment env = MapEnvironment::fromApplication();
        m_queue.async([=] {
            MindMapThumbnailRender render(topicId, QString(), focusNoteId, QSizeF(outputSize),
                                          zoomScale, QlModelTool::globalInstance(), env);
            render.setTokenId(tokenId);
            render.run();
        });
        return true;
    }

private:
    SerialQueue m_queue;
};

} // namespace

void installDraftThumbnails()
{
    DraftThumbnailSource::install(std::make_unique<DraftThumbnails>());
}

} // namespace mindmap

namespace mindmap {

// Draws chosen parts of a note as a tree of its own. Row 0 is the title, row 1 the highlight with
// its picture and text, and rows from 2 on are the comments. Returns a null image if the note, the
// tool's store or the entity is not available.
QImage renderQuestionParts(QlBookNote *note, const QList<int> &rows, QlModelTool *tool)
{
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    const store::EntityDescription *entity =
        context && context->store() ? context->store()->model().entity(QStringLiteral("BookNote")) : nullptr;
    if (!note || !entity)
        return {};
    // The chosen parts on a note of their own that no context holds: drawing it changes nothing.
    QlBookNote parts(*entity);
    // A fresh id keeps the temporary note apart from the stored one and is what finds its node
    // again below.
    parts.setNoteid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    parts.setBookmd5(note->bookmd5());
    parts.setTopicid(note->topicid());
    parts.setStartpage(note->startpage());
    parts.setEndpage(note->endpage());
    parts.setHighlight_date(note->highlight_date());
    parts.setNote_date(QDateTime::currentDateTime());
    const QVariantList comments = note->notes();
    const QVariantMap complex = note->complexQuestion();
    QVariantList chosen;
    for (const int row : rows) {
        if (row == 0) {
            parts.setNotetitle(note->notetitle());
        } else if (row == 1) {
            parts.setHighlight_pic(note->highlight_pic());
            parts.setHighlights(note->highlights());
            parts.setHighlight_text(note->highlight_text());
        } else if (row >= 2 && row - 2 < comments.size()) {
            const QVariant comment = comments.at(row - 2);
            // The comment that holds the complex question itself is left out, even if its row was
            // chosen.
            if (complex.isEmpty() || comment.toMap() != complex)
                chosen << comment;
        }
    }
    parts.setNotes(chosen);

    // The empty deleter lets the shared pointer be passed around without taking the tool from its
    // owner, so nothing made here may keep it beyond this call.
    const std::shared_ptr<QlModelTool> borrowed(tool, [](QlModelTool *) {});
    const MapEnvironment env = MapEnvironment::fromApplication();
    MapBuildOptions options;
    options.deferLayers = true;
    options.defaultWidth = 700;
    options.canvasSize = kCanvasSize;
    // The nodes refer to the local note, so they must not outlive it; they are declared after it
    // and destroyed first, and only the image leaves the function.
    std::vector<NodePtr> nodes = getMindMapNotesFromBookNotes(borrowed, {&parts}, options, env);
    MindMapNote *centre = nullptr;
    for (const NodePtr &n : nodes)
        if (n->noteid() == parts.noteid())
            centre = n.get();
    if (!centre)
        return {};
    centre->setExpandSwitch(true);
    centre->setLayoutMode(1);
    centre->refresh();
    centre->layoutChildren();
    // The image is as large as the tree in map units. The 0.5 passed on has no effect, since
    // drawNodes() fits the scale in note mode: several nodes with bounds of 320 by 180 give a
    // scale of 1.
    const QSizeF size = centre->allBounds().size();
    MindMapThumbnailRender render(QStringList{parts.noteid()}, parts.noteid(), false, size, 0.5,
                                  nullptr, borrowed, env);
    // Called directly because drawToImage() would look the note up through the tool, and this one
    // is in no context. Nothing is cached or posted.
    return render.drawNodes(size, 0.5, nodes, centre, QString(), true, nullptr);
}

void installQuestionPartsRenderer()
{
    NoteEditorServices::setQuestionPartsRenderer(&renderQuestionParts);
}

} // namespace mindmap
