// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapBuilder.h"

#include "MapCoordinates.h"
#include "MapEventPass.h"
#include "MindMapNote_p.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/store/ValueRow.h>

#include <QLoggingCategory>
#include <QSemaphore>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

Q_LOGGING_CATEGORY(lcMindMap, "corvanelle.mindmap")

namespace mindmap {

std::vector<MindMapNote *> MapLoadResult::roots() const
{
    std::vector<MindMapNote *> out;
    for (const NodePtr &n : notes)
        if (!n->parentNote())
            out.push_back(n.get());
    return out;
}

std::vector<LinkPtr> linksAmong(const std::vector<LinkPtr> &links,
                                const std::vector<NodePtr> &nodes)
{
    std::vector<LinkPtr> kept;
    if (links.empty())
        return kept;
    QSet<const MindMapNote *> listed;
    listed.reserve(qsizetype(nodes.size()));
    for (const NodePtr &n : nodes)
        listed.insert(n.get());
    kept.reserve(links.size());
    for (const LinkPtr &link : links)
        if (link && listed.contains(link->srcNote) && listed.contains(link->dstNote))
            kept.push_back(link);
    return kept;
}

// What a load reads of one note's record, kept on the node for the next load: while the
// record's change count stands (and the canvas and theme are the same) every value below is
// what reading the record again would give.
namespace {
qint64 sortKey(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}
} // namespace

struct NoteDigest
{
    struct Link
    {
        QString noteid;
        bool hasText = false;
        QString text;
        bool summary = false;
        QVariantList path;
    };
    // The canvas and theme a load read its notes for: one for all the digests of a load (a
    // copy on each was some 50 bytes a node of a large map), held by a pointer of one word
    // that counts its holders in the canvas (a shared pointer's two were 8 bytes more on each).
    struct Canvas : QSharedData
    {
        Canvas(QSizeF size, QPointF offset, QString theme)
            : size(size), offset(offset), theme(std::move(theme))
        {
        }
        QSizeF size;
        QPointF offset;
        QString theme;
        bool operator==(const Canvas &o) const
        {
            return size == o.size && offset == o.offset && theme == o.theme;
        }
    };
    using CanvasPtr = QExplicitlySharedDataPointer<const Canvas>;
    const QlBookNote *note = nullptr;
    quint64 changeCount = 0;
    CanvasPtr canvas;

    // From mindpos: the place on this canvas and the stored size, each only when the record
    // gives one (as values with a flag beside the others: as variants they were 32 bytes more
    // on every node of a large map). The place in single precision, as the node's frame takes
    // it (8 bytes less on every node).
    float pointX = 0;
    float pointY = 0;
    QSizeF storedSize;
    bool hasPoint = false;
    bool hasStoredSize = false;
    bool summary = false;
    bool draft = false;
    bool draftMerge = false;
    bool mindclose = false;
    bool textFirst = false;
    // The record names no note it refers to (read after its reference was switched).
    bool noOrigin = false;
    QColor background;
    // The dates as sort keys: every invalid date equal and before every valid one, as
    // QDateTime orders them, at the cost of an integer compare.
    qint64 noteDate = 0;
    qint64 highlightDate = 0;
    // As stored ("|"-joined), sharing the record's text: split where the build reads it, since
    // a list of the ids kept on every node was some 100 bytes a node of a large map.
    QString mindlinks;
    // What few notes have: links to other notes and the notes they sum up. Held apart, made
    // only for a note that has some, where in place they took 32 bytes on every node of a
    // large map.
    struct Linked
    {
        std::vector<Link> links;
        QSet<QString> summaryIds;
    };
    std::unique_ptr<const Linked> linked;
    const std::vector<Link> &links() const
    {
        static const std::vector<Link> none;
        return linked ? linked->links : none;
    }
    const QSet<QString> &summaryIds() const
    {
        static const QSet<QString> none;
        return linked ? linked->summaryIds : none;
    }

    static std::shared_ptr<const NoteDigest> read(QlBookNote *note,
                                                  const CanvasPtr &canvas)
    {
        auto d = std::make_shared<NoteDigest>();
        d->note = note;
        d->canvas = canvas;
        const QSizeF &size = canvas->size;
        const QString &theme = canvas->theme;
        const QVariant point = note->pointValueFromMindposWithSizeMindmapOffset(size, canvas->offset);
        d->hasPoint = point.isValid();
        d->pointX = float(point.toPointF().x());
        d->pointY = float(point.toPointF().y());
        const QVariant storedSize = note->sizeValueFromMindpos();
        d->hasStoredSize = storedSize.isValid();
        d->storedSize = storedSize.toSizeF();
        d->summary = note->summary();
        d->draft = note->draft();
        d->draftMerge = note->draftMerge();
        d->mindclose = note->_mindclose();
        d->textFirst = note->textFirst();
        d->background = QlHighlightStyle::highlightColor(note->highlight_style(), Qt::transparent, theme);
        d->noteDate = sortKey(note->note_date());
        d->highlightDate = sortKey(note->highlight_date());
        d->mindlinks = note->mindlinks();
        Linked linked;
        for (const QVariant &v : note->linkNotes()) {
            const QVariantMap e = v.toMap();
            Link link;
            link.noteid = e.value(QStringLiteral("noteid")).toString();
            link.hasText = e.contains(QStringLiteral("linktext"));
            link.text = e.value(QStringLiteral("linktext")).toString();
            link.summary = e.value(QStringLiteral("summary")).toBool();
            link.path = e.value(QStringLiteral("path")).toList();
            linked.links.push_back(std::move(link));
        }
        linked.summaryIds = note->summaryLinks();
        if (!linked.links.empty() || !linked.summaryIds.isEmpty())
            d->linked = std::make_unique<const Linked>(std::move(linked));
        d->noOrigin = note->primitiveValue(QStringLiteral("evernoteid")).toString().isEmpty();
        // Last: reading may have loaded the record's values, which counts as a change.
        d->changeCount = note->changeCount();
        return d;
    }

    bool holdsFor(const QlBookNote *n, const Canvas &on) const
    {
        return n == note && changeCount != 0 && n->changeCount() == changeCount &&
               !n->refNote() && (canvas.constData() == &on || *canvas == on);
    }
};

bool MindMapNote::recordUnchangedSinceLoad() const
{
    return m_digest && m_note && m_digest->note == m_note && m_digest->changeCount != 0 &&
           m_note->changeCount() == m_digest->changeCount;
}

class TreeBuilder
{
public:
    static MapLoadResult build(const std::shared_ptr<QlModelTool> &tool,
                               const QList<QlBookNote *> &notes, const MapBuildOptions &options,
                               const MapEnvironment &env);
};

namespace {

const QString kSummaryLink = QStringLiteral("corvanelle3app://note/%1/summary/0");

bool onMainThread()
{
    return QThread::currentThread() == qApp->thread();
}

void reportLoop()
{
    qCWarning(lcMindMap, "MindMap note loop error!");
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && onMainThread())
        app->analytics().event(QStringLiteral("MindmapLoopError"), {});
}

// Content measurements handed to the shared pool a chunk at a time. finish() runs the chunks
// no worker has taken yet on the calling thread, then waits for the others. A chunk's task may
// still be waiting in the pool after that (its chunk taken here): it holds the chunk, and
// touches nothing else.
class MeasureChunks
{
public:
    MeasureChunks() = default;
    MeasureChunks(const MeasureChunks &) = delete;
    MeasureChunks &operator=(const MeasureChunks &) = delete;
    ~MeasureChunks() { finish(); }

    void start(ContentJob *begin, ContentJob *end)
    {
        auto chunk = std::make_shared<Chunk>(begin, end, m_done);
        m_chunks.push_back(chunk);
        ThreadPool::shared().start([chunk] { chunk->take(); });
    }

    void finish()
    {
        for (const std::shared_ptr<Chunk> &chunk : m_chunks)
            chunk->take();
        m_done->acquire(int(m_chunks.size()));
        m_chunks.clear();
    }

private:
    class Chunk
    {
    public:
        Chunk(ContentJob *begin, ContentJob *end, std::shared_ptr<QSemaphore> done)
            : m_begin(begin), m_end(end), m_done(std::move(done))
        {
        }
        // Measures the chunk unless another thread took it first.
        void take()
        {
            if (m_taken.exchange(true))
                return;
            for (ContentJob *job = m_begin; job != m_end; ++job)
                ContentBuilder::measure(*job);
            m_done->release();
        }

    private:
        ContentJob *m_begin;
        ContentJob *m_end;
        std::shared_ptr<QSemaphore> m_done;
        std::atomic<bool> m_taken{false};
    };

    std::vector<std::shared_ptr<Chunk>> m_chunks;
    const std::shared_ptr<QSemaphore> m_done = std::make_shared<QSemaphore>();
};

} // namespace

MapLoadResult TreeBuilder::build(const std::shared_ptr<QlModelTool> &tool,
                                 const QList<QlBookNote *> &notes, const MapBuildOptions &options,
                                 const MapEnvironment &env)
{
    MapLoadResult result;
    if (notes.isEmpty())
        return result;
    QuietScope quiet;
    // Each note's comment list is read here for its node and its links, and most are never read
    // again: the records keep them as stored instead of decoded.
    store::ArchivesLeftEncoded leftEncoded;
    const QSizeF size = options.canvasSize;
    const QPointF offset = options.canvasOffset;
    const bool main = onMainThread();

    QlTopic *topic = nullptr;
    for (QlBookNote *n : notes)
        if (n && !n->noteid().isEmpty()) {
            topic = tool->getTopicFromId(n->topicid());
            break;
        }
    const int mapStyle = topic ? topic->mapStyle().toInt() : 0;
    const int layoutMode = mapStyle == 1 ? 2 : 0;
    const QPointF D = oldPosToNewPos({kDefaultStored, kDefaultStored}, size, offset);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // A long build on the main thread serves pending events once a second.
    MapEventPass pass(MapEventPass::defaultInterval());

    // Step one: a node per note, measured in parallel.
    auto mapIds = std::make_shared<MapIds>();
    const auto sharedEnv = std::make_shared<const MapEnvironment>(env);
    const auto common = std::make_shared<const NodeCommon>(NodeCommon{tool, sharedEnv, mapIds});
    const NoteDigest::CanvasPtr canvas(new NoteDigest::Canvas(size, offset, env.theme));
    // The nodes' geometry in one block, in the order they are made.
    NodeGeometry *const run = takeGeometryRun(size_t(notes.size()));
    std::vector<NodePtr> nodes;
    std::vector<QlBookNote *> nodeNotes;
    std::vector<bool> placed;
    std::vector<MindMapNote *> unplacedDrafts;
    constexpr size_t kNowhere = size_t(-1);
    const bool known = qsizetype(options.known.size()) == notes.size();
    // A table of ids with a place each, and each record's place there: the caller's when it
    // gave them, else made here once, each id at its first record. The links below find each
    // id's node through its place.
    const bool byPlace = known && options.places;
    QHash<QString, int> ownPlaces;
    std::vector<QString> ownIds;
    std::vector<int> ownPlaceOf;
    if (!byPlace) {
        ownPlaces.reserve(notes.size());
        ownIds.resize(size_t(notes.size()));
        ownPlaceOf.assign(size_t(notes.size()), -1);
        for (qsizetype k = 0; k < notes.size(); ++k) {
            QlBookNote *note = notes.at(k);
            if (!note)
                continue;
            QString id = known ? options.known[size_t(k)].id : note->noteid();
            if (id.isEmpty())
                continue;
            const int place = takeFirstPlace(ownPlaces, id);
            if (place < 0)
                continue; // listed twice: the first record holds
            ownPlaceOf[size_t(k)] = place;
            ownIds[size_t(k)] = std::move(id);
        }
    }
    const QHash<QString, int> &places = byPlace ? *options.places : ownPlaces;
    // The node at each place, once it is made.
    std::vector<size_t> nodeAtPlace(size_t(places.size()), kNowhere);
    mapIds->reserve(size_t(notes.size()));
    bool notebookChanged = false;
    nodes.reserve(size_t(notes.size()));
    std::vector<std::shared_ptr<const NoteDigest>> digests;
    digests.reserve(size_t(notes.size()));
    // Each new node's namesake in the reuse table, looked up once for both uses.
    std::vector<const MindMapNote *> earlierNodes;
    earlierNodes.reserve(size_t(notes.size()));
    for (qsizetype k = 0; k < notes.size(); ++k) {
        QlBookNote *note = notes.at(k);
        if (!note)
            continue;
        const QString id = byPlace ? options.known[size_t(k)].id : ownIds[size_t(k)];
        if (id.isEmpty())
            continue;
        const int at = byPlace ? options.known[size_t(k)].place : ownPlaceOf[size_t(k)];
        if (at < 0 || size_t(at) >= nodeAtPlace.size() || nodeAtPlace[size_t(at)] != kNowhere)
            continue;
        nodeAtPlace[size_t(at)] = nodes.size();
        // The earlier node's reading of this record, while it still holds.
        std::shared_ptr<const NoteDigest> digest;
        const MindMapNote *earlier = nullptr;
        if (known) {
            earlier = options.known[size_t(k)].earlier;
        } else if (const auto lent = options.reuse.constFind(id); lent != options.reuse.constEnd()) {
            earlier = lent->get();
        }
        const NoteDigest *before = earlier ? earlier->m_digest.get() : nullptr;
        // A record unchanged since a reading that found it names no note to refer to, and
        // switched to none, still does: switching its reference again would change nothing.
        // Any other is switched first, as what it refers to may have come or gone since.
        if (before && before->noOrigin && before->holdsFor(note, *canvas)) {
            digest = earlier->m_digest;
        } else {
            note->switchReference();
            if (before && before->holdsFor(note, *canvas))
                digest = earlier->m_digest;
        }
        const bool summary = digest ? digest->summary : note->summary();
        if (summary && options.editable && !options.deferLayers) {
            QVariantList comments = note->comments();
            for (const QString &id : QlModelTool::mindlinksToArray(note->mindlinks()))
                comments.push_back(QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                               {QStringLiteral("text"), kSummaryLink.arg(id)}});
            note->setNotesAndUpdateMediaList(comments);
            note->setMindlinks(QString());
            note->setSummary(false);
            note->setNote_date(now);
            notebookChanged = true;
            digest = nullptr;
        }
        if (!digest)
            digest = NoteDigest::read(note, canvas);
        const NoteDigest &d = *digest;
        // Ids, content and the first picture are all given below, before anyone sees the node.
        NodePtr node = std::make_shared<MindMapNote>(common, MindMapNote::Unpublished{run + nodes.size()});
        MindMapNote &n = *node;
        NodeFlags flags;
        flags.inUIThread = main;
        flags.delayUpdateShapeLayers = options.deferLayers;
        flags.alwaysNoGroup = options.alwaysNoGroup;
        const bool focus = !options.focusNoteId.isEmpty() && id == options.focusNoteId;
        QVariant point = d.hasPoint ? QVariant(QPointF(d.pointX, d.pointY)) : QVariant();
        if (focus && topic) {
            if (QlBookNote *sketch = tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
                    topic->topicid(), id, QString(), 0, false)) {
                const QVariant p = sketch->pointValueFromMindposWithSizeMindmapOffset(size, offset);
                if (p.isValid())
                    point = p;
            }
        }
        double width = options.defaultWidth;
        if (d.hasStoredSize && d.storedSize.width() > 0) {
            width = d.storedSize.width();
            n.setHeightScale(d.storedSize.height());
        }
        if (d.draftMerge && d.draft)
            width -= 100;
        if (point.isValid()) {
            const QPointF p = point.toPointF();
            n.m_geo->frame = QRectF(double(float(p.x())), double(float(p.y())), width, 150);
        } else {
            n.m_geo->frame = QRectF(D, QSizeF(width, 150));
            if (d.draft)
                unplacedDrafts.push_back(&n);
        }
        n.m_geo->innerFrame = n.m_geo->frame;
        n.setMaxBoxSize(MindMapNote::kMaxBoxSize);
        flags.focusGroupMode = focus;
        if (d.mindclose && !focus)
            n.m_expandSwitch = false;
        flags.questionMode = options.questionMode;
        flags.readOnly = !options.editable;
        flags.textFirst = d.textFirst;
        flags.linksHidden = options.linksHidden;
        n.m_flags = flags;
        n.m_backgroundColor = d.background;
        n.m_layoutMode = layoutMode;
        n.m_note = note;
        n.m_noteid = id;
        mapIds->insert(id);
        n.m_digest = digest;
        nodes.push_back(std::move(node));
        nodeNotes.push_back(note);
        digests.push_back(std::move(digest));
        earlierNodes.push_back(earlier);
        placed.push_back(point.isValid());
        pass.check();
    }
    for (size_t k = nodes.size(); k < size_t(notes.size()); ++k)
        giveGeometry(run + k);
    // Modes and ids were set on the new nodes directly.
    shapeChanged();

    // Contents lent whole by the earlier load go straight to their nodes; the others are
    // measured on the pool chunk by chunk as soon as a chunk is prepared, while this thread
    // prepares the next ones and then links the trees (which reads no measurement).
    std::vector<size_t> measured;
    for (size_t i = 0; i < nodes.size(); ++i) {
        MindMapNote &node = *nodes[i];
        const MindMapNote *cache = earlierNodes[i];
        if (cache && cache->m_flags.focusGroupMode != node.m_flags.focusGroupMode)
            cache = nullptr;
        node.m_dirty = false;
        if (ContentBuilder::lendsWholeContent(node, cache))
            ContentBuilder::lendWholeContent(node, *cache);
        else
            measured.push_back(i);
    }
    // The jobs never move once sized: workers hold pointers into them.
    std::vector<ContentJob> jobs(measured.size());
    const bool pooled = options.parallel && jobs.size() > 16;
    const bool estimate = options.estimateFrom > 0 && measured.size() >= options.estimateFrom;
    MeasureChunks chunks;
    constexpr size_t kChunk = 48;
    bool chunkMeasures = false;
    for (size_t j = 0; j < measured.size(); ++j) {
        const size_t i = measured[j];
        const MindMapNote *cache = earlierNodes[i];
        if (cache && cache->m_flags.focusGroupMode != nodes[i]->m_flags.focusGroupMode)
            cache = nullptr;
        jobs[j] = ContentBuilder::prepare(*nodes[i], cache);
        jobs[j].estimate = estimate;
        chunkMeasures = chunkMeasures || (jobs[j].hasNote && !jobs[j].shared);
        if (pooled && ((j + 1) % kChunk == 0 || j + 1 == measured.size())) {
            if (chunkMeasures)
                chunks.start(&jobs[j - j % kChunk], &jobs[j] + 1);
            chunkMeasures = false;
        }
    }
    if (!pooled)
        for (ContentJob &job : jobs)
            ContentBuilder::measure(job);
    if (notebookChanged && topic)
        tool->setTopicDirty(topic->topicid());

    // Links, children and summaries; the newest note first, so a note listed by several
    // parents stays with the one changed last.
    std::vector<size_t> order(nodes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return digests[a]->noteDate > digests[b]->noteDate;
    });
    auto placeOf = [&](const QString &id) {
        const auto at = places.constFind(id);
        return at == places.constEnd() || size_t(*at) >= nodeAtPlace.size()
                   ? kNowhere
                   : nodeAtPlace[size_t(*at)];
    };
    QHash<MindMapNote *, std::vector<NodePtr>> summaryTargets;
    // The note whose list last named each node: a child named twice in one list counts once.
    std::vector<size_t> namedBy(nodes.size(), kNowhere);
    for (size_t i : order) {
        MindMapNote *n = nodes[i].get();
        QlBookNote *note = nodeNotes[i];
        const NoteDigest &d = *digests[i];
        for (const NoteDigest::Link &e : d.links()) {
            const size_t at = placeOf(e.noteid);
            if (at == kNowhere)
                continue;
            MindMapNote *dst = nodes[at].get();
            auto link = std::make_shared<LinkRecord>();
            link->srcNote = n;
            link->dstNote = dst;
            link->hasLinkText = e.hasText;
            link->linkText = e.text;
            link->summary = e.summary;
            link->path = e.path;
            result.links.push_back(link);
            result.reverse[dst->m_noteid].push_back(link);
        }
        const QStringList ids = d.mindlinks.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        if (d.summary) {
            std::vector<NodePtr> &targets = summaryTargets[n];
            for (const QString &id : ids)
                if (const size_t at = placeOf(id); at != kNowhere)
                    targets.push_back(nodes[at]);
            continue;
        }
        std::vector<NodePtr> children;
        bool loop = false;
        // Found only for a note with children: a leaf (most notes) needs no walk up to its
        // root.
        MindMapNote *root = nullptr;
        for (const QString &id : ids) {
            if (id.isEmpty())
                continue;
            const size_t at = placeOf(id);
            if (at == kNowhere || namedBy[at] == i)
                continue;
            namedBy[at] = i;
            MindMapNote *child = nodes[at].get();
            if (!root)
                root = n->rootParent();
            if (child->m_parent || child == root) {
                reportLoop();
                loop = true;
                continue;
            }
            children.push_back(nodes[at]);
        }
        if (loop && options.editable) {
            QStringList kept;
            for (const NodePtr &c : children)
                kept.push_back(c->m_noteid);
            const QStringList repaired =
                mergeUnloadedChildren(QlModelTool::mindlinksToArray(note->mindlinks()), kept,
                                      *mapIds, tool.get());
            note->setMindlinks(repaired.isEmpty() ? QString() : repaired.join(QLatin1Char('|')));
            note->setNote_date(now);
        }
        if (!children.empty())
            n->setChildNotes(std::move(children), false);
        std::vector<NodePtr> targets;
        for (const QString &id : d.summaryIds())
            if (const size_t at = placeOf(id); at != kNowhere)
                targets.push_back(nodes[at]);
        if (!targets.empty())
            summaryTargets[n] = std::move(targets);
    }

    for (auto it = summaryTargets.begin(); it != summaryTargets.end(); ++it) {
        MindMapNote *s = it.key();
        std::vector<NodePtr> keep;
        for (const NodePtr &t : it.value()) {
            if (t.get() == s || t->isDescendantOfNote(s))
                continue;
            if (!s->m_parent || !t->isDescendantOfNote(s->m_parent))
                continue;
            keep.push_back(t);
        }
        s->setSummaryLinks(std::move(keep), false);
    }

    // Measurements in: sizes and content go to the nodes.
    chunks.finish();
    for (size_t j = 0; j < measured.size(); ++j)
        ContentBuilder::apply(*nodes[measured[j]], jobs[j]);
    jobs.clear();
    for (const NodePtr &node : nodes)
        result.videosNotEmbedded += node->videosNotEmbedded();

    // Roots without a stored position, in rows (top-down maps) or columns.
    {
        const double x0 = D.x(), y0 = D.y();
        double x = x0, y = y0, tallest = 0;
        int band = 0;
        const double right = oldPosToNewPos({19500, 0}, size, offset).x();
        const double lower = oldPosToNewPos({0, 19500}, size, offset).y();
        for (size_t i = 0; i < nodes.size(); ++i) {
            MindMapNote *n = nodes[i].get();
            if (placed[i] || n->m_parent)
                continue;
            QRectF f = n->m_geo->frame;
            f.moveTopLeft(QPointF(x, y));
            n->setFrameInternal(f);
            if (mapStyle == 1) {
                x += f.width() + 50;
                tallest = std::max(tallest, f.height());
                if (x > right + band * 12000) {
                    y += tallest + 50;
                    tallest = 0;
                    if (y > size.height() - 10000) {
                        ++band;
                        x = x0 + band * 12000;
                        y = y0;
                    } else {
                        x = x0 + band * 12000;
                    }
                }
            } else {
                y += f.height() + 50;
                if (y > lower + band * 12000) {
                    x += options.defaultWidth + 50;
                    if (x > size.width() - 10000) {
                        ++band;
                        x = x0;
                        y = y0 + band * 12000;
                    } else {
                        y = y0 + band * 12000;
                    }
                }
            }
        }
    }

    // Layout order: trees by their roots' ids, then level, excerpt date and id; laid out
    // deepest first so every node sees its children's final boxes.
    struct Key
    {
        int rootRank; // the root id's place among the roots' ids: ints compare faster
        const QString *rootId;
        int level;
        qint64 date;
        const QString *id;
    };
    // Each node's root and level from its parent's, found once: a walk up from every node
    // would cost the depth of a chain for each of its nodes.
    QHash<const MindMapNote *, std::pair<const MindMapNote *, int>> rootLevel;
    rootLevel.reserve(qsizetype(nodes.size()));
    std::vector<const MindMapNote *> path;
    auto rootAndLevel = [&](const MindMapNote *n) {
        path.clear();
        std::pair<const MindMapNote *, int> known{nullptr, -1};
        for (const MindMapNote *m = n; m; m = m->m_parent) {
            if (auto it = rootLevel.constFind(m); it != rootLevel.constEnd()) {
                known = *it;
                break;
            }
            path.push_back(m);
        }
        if (!known.first) {
            known = {path.back(), 0};
            rootLevel.insert(path.back(), known);
            path.pop_back();
        }
        while (!path.empty()) {
            known.second += 1;
            rootLevel.insert(path.back(), known);
            path.pop_back();
        }
        return known;
    };
    std::vector<Key> keys(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        MindMapNote *n = nodes[i].get();
        const auto [root, level] = rootAndLevel(n);
        keys[i] = {0, &root->m_noteid, level + 1, digests[i]->highlightDate, &n->m_noteid};
    }
    {
        std::vector<const QString *> rootIds;
        for (const Key &k : keys)
            if (k.level == 1)
                rootIds.push_back(k.rootId);
        std::sort(rootIds.begin(), rootIds.end(),
                  [](const QString *a, const QString *b) { return *a < *b; });
        QHash<QString, int> rank;
        rank.reserve(qsizetype(rootIds.size()));
        for (const QString *id : rootIds)
            if (!rank.contains(*id))
                rank.insert(*id, int(rank.size()));
        for (Key &k : keys)
            k.rootRank = rank.value(*k.rootId);
    }
    std::vector<size_t> layoutOrder(nodes.size());
    for (size_t i = 0; i < layoutOrder.size(); ++i)
        layoutOrder[i] = i;
    std::stable_sort(layoutOrder.begin(), layoutOrder.end(), [&](size_t a, size_t b) {
        const Key &ka = keys[a], &kb = keys[b];
        if (ka.rootRank != kb.rootRank)
            return ka.rootRank < kb.rootRank;
        if (ka.level != kb.level)
            return ka.level < kb.level;
        if (ka.date != kb.date)
            return ka.date < kb.date;
        return *ka.id < *kb.id;
    });
    for (auto it = layoutOrder.rbegin(); it != layoutOrder.rend(); ++it)
        nodes[*it]->layoutChildren(false);

    // The roots stacked above took their room before their trees were laid out: a tree that
    // now lies over another (a document's node over the notebook's first one) moves down below
    // it, so no two trees cover each other. Nothing is stored: the next load places it alike.
    {
        std::vector<QRectF> taken, boxes;
        std::vector<MindMapNote *> moving;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (!nodes[i]->m_parent && placed[i] && !nodes[i]->isHidden())
                taken.push_back(nodes[i]->allBounds());
        for (size_t i = 0; i < nodes.size(); ++i) {
            MindMapNote *n = nodes[i].get();
            if (n->m_parent || placed[i] || n->content().draft || n->isHidden())
                continue;
            moving.push_back(n);
            boxes.push_back(n->allBounds());
        }
        const std::vector<double> moves = clearingMoves(taken, boxes);
        for (size_t k = 0; k < moving.size(); ++k)
            if (moves[k] > 0)
                moving[k]->setFrameInternal(moving[k]->m_geo->frame.translated(0, moves[k]));
    }

    if (!unplacedDrafts.empty()) {
        QRectF visible;
        for (const NodePtr &n : nodes) {
            if (n->isHidden() || (!n->m_parent && n->content().draft))
                continue;
            const QRectF f = n->frame();
            visible = visible.isNull() ? f : visible.united(f);
        }
        if (!visible.isEmpty()) {
            double y = visible.bottom() + 1000;
            for (MindMapNote *d : unplacedDrafts) {
                if (d->m_parent)
                    continue;
                QRectF f = d->m_geo->frame;
                f.moveTopLeft(QPointF(visible.x(), y));
                d->setFrameInternal(f);
                y = f.bottom() + 100;
            }
        }
    }

    result.notes.reserve(nodes.size());
    for (size_t i : layoutOrder)
        result.notes.push_back(nodes[i]);
    for (const NodePtr &n : result.notes)
        if (!n->m_parent)
            n->allBounds();
    for (const NodePtr &n : result.notes)
        if (!n->m_parent)
            n->publishPending();
    return result;
}

std::vector<double> clearingMoves(const std::vector<QRectF> &placed,
                                  const std::vector<QRectF> &unplaced)
{
    std::vector<QRectF> taken = placed;
    std::vector<double> moves;
    moves.reserve(unplaced.size());
    for (const QRectF &box : unplaced) {
        double dy = 0;
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRectF &t : taken)
                if (t.intersects(box.translated(0, dy))) {
                    dy = t.bottom() + 50 - box.top();
                    moved = true;
                }
        }
        moves.push_back(std::max(dy, 0.0));
        taken.push_back(box.translated(0, moves.back()));
    }
    return moves;
}

size_t measureEstimatedNodes(const std::vector<MindMapNote *> &nodes)
{
    std::vector<MindMapNote *> due;
    size_t groups = 0;
    for (MindMapNote *n : nodes) {
        if (!n || !n->note() || !n->content().estimated)
            continue;
        // A group's frame holds its members: it is measured as an edit measures it.
        if (n->groupMode()) {
            n->refreshInPlace();
            ++groups;
        } else {
            due.push_back(n);
        }
    }
    if (due.empty())
        return groups;
    // The jobs never move once sized: workers hold pointers into them.
    std::vector<ContentJob> jobs(due.size());
    {
        QuietScope quiet;
        store::ArchivesLeftEncoded leftEncoded;
        MeasureChunks chunks;
        constexpr size_t kChunk = 48;
        const bool pooled = due.size() > 16;
        for (size_t j = 0; j < due.size(); ++j) {
            jobs[j] = ContentBuilder::prepare(*due[j], nullptr);
            if (pooled && ((j + 1) % kChunk == 0 || j + 1 == due.size()))
                chunks.start(&jobs[j - j % kChunk], &jobs[j] + 1);
        }
        if (!pooled)
            for (ContentJob &job : jobs)
                ContentBuilder::measure(job);
        chunks.finish();
        for (size_t j = 0; j < due.size(); ++j)
            ContentBuilder::apply(*due[j], jobs[j]);
    }
    return groups + due.size();
}

MapLoadResult getMindMapNotesFromBookNotesEx2(const std::shared_ptr<QlModelTool> &tool,
                                              const QList<QlBookNote *> &notes,
                                              const MapBuildOptions &options,
                                              const MapEnvironment &env)
{
    return TreeBuilder::build(tool, notes, options, env);
}

namespace {
QString notebookFocusId(const std::shared_ptr<QlModelTool> &tool, const QList<QlBookNote *> &notes)
{
    if (notes.isEmpty() || !notes.first())
        return {};
    QlTopic *topic = tool->getTopicFromId(notes.first()->topicid());
    return topic ? topic->options().value(QStringLiteral("FocusNoteId")).toString() : QString();
}
} // namespace

MapLoadResult getMindMapNotesFromBookNotesEx(const std::shared_ptr<QlModelTool> &tool,
                                             const QList<QlBookNote *> &notes,
                                             MapBuildOptions options, const MapEnvironment &env)
{
    options.alwaysNoGroup = false;
    options.linksHidden = false;
    options.focusNoteId = notebookFocusId(tool, notes);
    return TreeBuilder::build(tool, notes, options, env);
}

std::vector<NodePtr> getMindMapNotesFromBookNotes(const std::shared_ptr<QlModelTool> &tool,
                                                  const QList<QlBookNote *> &notes,
                                                  MapBuildOptions options,
                                                  const MapEnvironment &env)
{
    options.reuse.clear();
    options.editable = false;
    return getMindMapNotesFromBookNotesEx(tool, notes, std::move(options), env).notes;
}

} // namespace mindmap
