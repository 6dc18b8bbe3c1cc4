// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "MapEnvironment.h"

#include <ink/InkDrawing.h>

#include <platform/text/AttributedString.h>

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QSharedData>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class QlBookNote;
class QlModelTool;

namespace mindmap {

class MindMapNote;
struct NoteDigest;
using NodePtr = std::shared_ptr<MindMapNote>;
class DrawCell;

// A node's place on the map as the layout keeps it (map-thread only). The records of all nodes
// sit side by side in one store, two cache lines each, so laying out a large map walks a
// compact block of memory instead of the scattered node objects.
struct alignas(64) NodeGeometry
{
    QRectF frame{0, 0, 200, 100};
    QRectF innerFrame{0, 0, 200, 100};
    QRectF allBounds;
    QPointF pendingShift; // still to be applied to the descendants
    MindMapNote *node = nullptr;
    quint32 flatIndex = 0; // where the kept whole-map layout order has it, if it does
    bool boundsDirty = true;
    bool inAllBounds = false;
};

// What the hot-word service marked in a text: the text as it was before (when words were
// found) and the ranges of the words. Most texts of a map have none: a text holds this only
// when it has some, instead of an empty text and list on every node and comment. Held by a
// pointer of one word that counts its holders in the marks, where a shared pointer of two
// words made every comment's entry of a large map 16 bytes larger.
struct HotWordMarks : QSharedData
{
    HotWordMarks(bool hasOrigin, AttributedString origin, QVariantList ranges)
        : hasOrigin(hasOrigin), origin(std::move(origin)), ranges(std::move(ranges))
    {
    }
    bool hasOrigin = false;
    AttributedString origin;
    QVariantList ranges;
};
using HotWordMarksPtr = QExplicitlySharedDataPointer<const HotWordMarks>;

// The marks, or null when they hold nothing.
inline HotWordMarksPtr makeHotWordMarks(bool hasOrigin, AttributedString origin, QVariantList ranges)
{
    if (!hasOrigin && ranges.isEmpty())
        return HotWordMarksPtr();
    return HotWordMarksPtr(
        new HotWordMarks(hasOrigin, hasOrigin ? std::move(origin) : AttributedString(), std::move(ranges)));
}

namespace detail {
inline const AttributedString &noText()
{
    static const AttributedString none;
    return none;
}
inline const QVariantList &noRanges()
{
    static const QVariantList none;
    return none;
}
} // namespace detail

// The measured entry of one comment text (the node's height map).
struct CommentEntry
{
    double height = 0;
    double fontSize = 0;
    bool hasAttrString = false;
    // Drawn in the map's excerpt font (a linked note's text), else in its comment font: a name
    // of the map's own kept on every comment was 24 bytes each.
    bool excerptFont = false;
    AttributedString attrString;
    HotWordMarksPtr hotWords; // null: none found

    bool hasOrigin() const { return hotWords && hotWords->hasOrigin; }
    const AttributedString &originString() const { return hotWords ? hotWords->origin : detail::noText(); }
    const QVariantList &rangesOfHotWords() const { return hotWords ? hotWords->ranges : detail::noRanges(); }
    const QString &fontName(const MapEnvironment &env) const
    {
        return excerptFont ? env.highlightFontName : env.commentFontName;
    }
};

// The measured entries of a node's comments by their text, in the order of their texts. A hash
// table reserves room for dozens of entries on its first insert, which every node of a large
// map paid for its one or two comments (some 10 KB a node); a tree's node for each entry was
// some 40 bytes more than the entry. A list kept in order holds only what is there.
class CommentEntries
{
    using Entry = std::pair<QString, CommentEntry>;
    using Map = std::vector<Entry>;

    template<typename List>
    static decltype(std::declval<List &>().begin()) lowerBound(List &list, const QString &key)
    {
        return std::lower_bound(list.begin(), list.end(), key,
                                [](const Entry &e, const QString &k) { return e.first < k; });
    }
    // The entry of the text, else the list's end.
    template<typename List>
    static decltype(std::declval<List &>().begin()) found(List &list, const QString &key)
    {
        const auto it = lowerBound(list, key);
        return it != list.end() && it->first == key ? it : list.end();
    }

public:
    template<typename It, typename Entry>
    class Iterator
    {
    public:
        Iterator() = default;
        explicit Iterator(It it) : m_it(it) {}
        Entry &operator*() const { return m_it->second; }
        Entry *operator->() const { return &m_it->second; }
        Entry &value() const { return m_it->second; }
        const QString &key() const { return m_it->first; }
        Iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const Iterator &o) const { return m_it == o.m_it; }
        bool operator!=(const Iterator &o) const { return m_it != o.m_it; }

    private:
        It m_it{};
    };
    using iterator = Iterator<Map::iterator, CommentEntry>;
    using const_iterator = Iterator<Map::const_iterator, const CommentEntry>;

    // Replaces an entry of the same text, as a hash's insert does.
    void insert(const QString &key, const CommentEntry &entry)
    {
        const auto it = lowerBound(m_map, key);
        if (it != m_map.end() && it->first == key)
            it->second = entry;
        else
            m_map.insert(it, Entry{key, entry});
    }
    // Room for this many entries in all, for a node's comments inserted one after the other.
    void reserve(std::size_t count) { m_map.reserve(count); }
    iterator find(const QString &key) { return iterator(found(m_map, key)); }
    const_iterator find(const QString &key) const { return const_iterator(found(m_map, key)); }
    const_iterator constFind(const QString &key) const { return find(key); }
    iterator begin() { return iterator(m_map.begin()); }
    iterator end() { return iterator(m_map.end()); }
    const_iterator begin() const { return const_iterator(m_map.begin()); }
    const_iterator end() const { return const_iterator(m_map.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constEnd() const { return end(); }
    bool contains(const QString &key) const { return found(m_map, key) != m_map.end(); }
    CommentEntry value(const QString &key) const
    {
        const auto it = found(m_map, key);
        return it == m_map.end() ? CommentEntry() : it->second;
    }
    qsizetype size() const { return qsizetype(m_map.size()); }
    bool isEmpty() const { return m_map.empty(); }
    void clear() { m_map.clear(); }

private:
    Map m_map;
};

// What a refresh computes from the note: texts, measured heights, rectangles in node
// coordinates, linked-note display data and the badge. Immutable once published.
struct NodeContent
{
    QString noteid;
    // What code off the map thread reads of the note's own attributes: its title, and whether
    // it has an excerpt text and a child list. Kept as fields, not a map of the attributes: a
    // map of these three was some 260 bytes on each node of a large map.
    struct NoteValues
    {
        QString notetitle;
        bool hasHighlightText = false;
        bool hasMindlinks = false;
    };
    NoteValues noteValues;
    // The flags side by side: spread between the other fields, each group took a word of its
    // own, some 24 bytes on every node of a large map.
    bool draft = false;
    bool draftMerge = false;
    bool noteGroupMode = false;
    bool noteSummary = false;
    bool hasAudio = false;
    bool emphasisAsCloze = false;
    bool questionMode = false;
    bool textFirst = false;
    bool linksHidden = false;
    bool highlightIsAttributed = false;
    bool emptyNote = false;
    bool videoNote = false;
    // The text heights below are estimates from the texts' lengths (a large map laid out
    // before its texts are): the node is measured once a view comes near it.
    bool estimated = false;
    bool hasLinks = false;
    bool hasReferences = false;
    bool draftReference = false;
    QDateTime refreshDate;

    QString noteString;
    AttributedString highlightString;

    // What few nodes have: a picture excerpt, its masks, hot words, linked notes. Held apart,
    // made by the first write, where in place they took some 60 bytes on every node.
    struct Extras
    {
        // The excerpt's hot words (over a picture excerpt: their ranges only); null: none.
        HotWordMarksPtr highlightHot;
        QVariantMap highlightPic;
        QVariantList maskRects;
        QHash<QString, QRectF> linkNotesMap;
        QHash<QString, QVariantMap> lnkMap;
    };
    const HotWordMarksPtr &highlightHot() const { return extrasOrNone().highlightHot; }
    const QVariantMap &highlightPic() const { return extrasOrNone().highlightPic; }
    const QVariantList &maskRects() const { return extrasOrNone().maskRects; }
    const QHash<QString, QRectF> &linkNotesMap() const { return extrasOrNone().linkNotesMap; }
    const QHash<QString, QVariantMap> &lnkMap() const { return extrasOrNone().lnkMap; }
    // For writing them; made when the node has none yet.
    Extras &extras() { return m_extras.edit(); }
    bool hasOriginHighlight() const { return highlightHot() && highlightHot()->hasOrigin; }
    const AttributedString &originHighlightString() const
    {
        return highlightHot() ? highlightHot()->origin : detail::noText();
    }
    const QVariantList &highlightHotwords() const
    {
        return highlightHot() ? highlightHot()->ranges : detail::noRanges();
    }
    // The title's box, at a fixed place in the node: its width and the title's height are kept.
    QRectF labelFrame() const { return QRectF(48, 40, labelWidth, noteTextHeight); }
    double labelWidth = 0;
    double noteTextHeight = 0;
    double highlightTextHeight = 0;
    double highlightFontSize0 = 0;
    double highlightH0 = 0;
    QSizeF innerSize;
    // A plain list, not a shared one: a node's one or two rectangles took 16 bytes more in the
    // shared list's header, on every node of a large map with a comment.
    std::vector<QRectF> subRectArr;
    // Plain text comments (their text as it stands, no marks) keep none: theirs is their text,
    // their rectangle's height and the comment font, which readers work out.
    CommentEntries heightMap;
    // The comments as drawn, in order: hidden ones left out, note links already resolved, each
    // with its link kind from the stored entry (0 a link to a note, 1 a draft link, 2 plain).
    // The entry is the note's own map, shared: a copy with the kind written into it held every
    // comment of a large map a second time. A text comment, most of them, keeps its text alone:
    // its map, type and keys were some 300 bytes a comment that the drawing never reads.
    struct DrawnComment
    {
        QVariantMap entry; // empty for a text comment
        int linkKind = 2;
        bool isText = false;
        QString text; // a text comment's

        static DrawnComment of(const QVariantMap &entry, int linkKind);
        QString type() const;
    };
    std::vector<DrawnComment> drawComments;

    QString badgeText;
    // The badge's bold size and the size of its text in it, worked out from the text.
    double badgeFontSize() const;
    QSizeF badgeTextSize() const;
    QColor pathColor;

private:
    // The extras of a node that has some, copied with the content.
    class ExtrasSlot
    {
    public:
        ExtrasSlot() = default;
        ExtrasSlot(const ExtrasSlot &o) : m_held(o.m_held ? std::make_unique<Extras>(*o.m_held) : nullptr) {}
        ExtrasSlot &operator=(const ExtrasSlot &o)
        {
            if (this != &o)
                m_held = o.m_held ? std::make_unique<Extras>(*o.m_held) : nullptr;
            return *this;
        }
        ExtrasSlot(ExtrasSlot &&) noexcept = default;
        ExtrasSlot &operator=(ExtrasSlot &&) noexcept = default;
        const Extras *get() const { return m_held.get(); }
        Extras &edit()
        {
            if (!m_held)
                m_held = std::make_unique<Extras>();
            return *m_held;
        }

    private:
        std::unique_ptr<Extras> m_held;
    };
    const Extras &extrasOrNone() const;
    ExtrasSlot m_extras;
};

// Flags written by the loader, the map views and the canvas.
struct NodeFlags
{
    bool hidden = false;
    bool deactive = false;
    bool questionMode = false;
    bool textFirst = false;
    bool linksHidden = false;
    bool delayUpdateShapeLayers = false;
    bool readOnly = false;
    bool nullMode = false;
    bool clearBackground = false;
    bool focusGroupMode = false;
    bool alwaysNoGroup = false;
    bool drawingHidden = false;
    bool inUIThread = false;

    bool operator==(const NodeFlags &) const = default;
};

// A node's title size, and its excerpt's and comments' size, from the map's base font size.
inline double titleFontSizeFor(double base)
{
    return (base + 1) * 52 / 16;
}
inline double textFontSizeFor(double base)
{
    return (base + 1) * 40 / 16;
}

// What a node's drawing reads besides its content and boxes: its flags, modes, sizes and
// colours. Most nodes of a map have the same, and share one (a copy on every node's draw state
// was some 100 bytes a node of a large map).
struct NodeLook
{
    NodeFlags flags;
    bool expandSwitch = true;
    bool groupMode = false;
    bool hasSummaryLinks = false;
    int layoutMode = 0;
    int maxBoxSize = 65536;
    double heightScale = 0;
    double fontScale = 1;
    double cornerRadius = 30;
    // The map's base font size, which the node's three sizes are worked out from as the node
    // works them out.
    double baseFontSize = 15;
    QColor backgroundColor;
    QColor borderColor;
    QColor titleColor;
    // The map handwriting bound to the node (node coordinates); null for nearly every node.
    std::shared_ptr<const ink::InkDrawing> drawing;

    bool operator==(const NodeLook &) const = default;
    // A look equal to this one, shared with the last one the calling thread shared.
    static std::shared_ptr<const NodeLook> shared(const NodeLook &look);
    static const std::shared_ptr<const NodeLook> &defaults();
};

// Everything a drawing thread may read of a node, published whole by the map thread after a
// refresh, a layout or an edit. Children are the cells of the child nodes, held weakly: a
// snapshot never keeps a removed subtree alive, and a drawing thread skips a child that is gone.
struct NodeDrawState
{
    std::shared_ptr<const NodeContent> content;
    // Never null.
    std::shared_ptr<const NodeLook> look = NodeLook::defaults();
    double noteFontSize() const { return titleFontSizeFor(look->baseFontSize); }
    double highlightFontSize() const { return textFontSizeFor(look->baseFontSize); }
    double subnoteFontSize() const { return textFontSizeFor(look->baseFontSize); }
    // Relative to the parent's frame origin (a root's: map coordinates), so moving a subtree
    // republishes its top node only. A drawing walk from the root adds the origins up.
    QRectF frame;
    // The node's own box (a group's, inside the frame that holds its members) starts where the
    // frame does: its size alone is kept, 16 bytes less on every node of a large map.
    QSizeF innerSize;
    QRectF innerFrame() const { return QRectF(frame.topLeft(), innerSize); }
    QRectF allBounds;
    std::vector<std::weak_ptr<const DrawCell>> children;
    // The map handwriting bound to the node, in node coordinates; null when none. Kept with
    // the look, which a node with handwriting has to itself: most nodes have none, and a
    // pointer on each of their states was 16 bytes.
    const std::shared_ptr<const ink::InkDrawing> &drawing() const { return look->drawing; }
};

// The slot a node publishes its draw state into. Drawing threads hold cells, never nodes, so a
// node is always released on the thread that owns its map.
class DrawCell
{
public:
    std::shared_ptr<const NodeDrawState> load() const { return m_state.load(); }
    void store(std::shared_ptr<const NodeDrawState> state)
    {
        m_state.store(std::move(state));
        s_publications.fetch_add(1, std::memory_order_acq_rel);
    }
    // Snapshots stored into any cell so far: a walk over published snapshots still holds while
    // this count stays what it was before the walk began.
    static quint64 publications() { return s_publications.load(std::memory_order_acquire); }

private:
    std::atomic<std::shared_ptr<const NodeDrawState>> m_state;
    static inline std::atomic<quint64> s_publications{0};
};

// Ids of every note a map has shown, shared by its nodes (map thread only). A load lists its
// ids as it makes the nodes; the set is made the first time anyone asks whether it holds an
// id, as most loaded maps are let go without an edit that asks.
class MapIds
{
public:
    void reserve(std::size_t count) { m_listed.reserve(count); }
    void insert(const QString &id)
    {
        if (m_made)
            m_set.insert(id);
        else
            m_listed.push_back(id);
    }
    bool contains(const QString &id) const { return made().contains(id); }

private:
    const QSet<QString> &made() const;

    mutable std::vector<QString> m_listed; // until the set is made; may repeat ids
    mutable QSet<QString> m_set;
    mutable bool m_made = false;
};

// What the nodes of one map share: the model tool they read their notes with, the map's
// environment (never null) and the ids of every note the map has shown (a child list rewritten
// by an edit drops those it no longer holds and keeps the ids of notes it never loaded). One for
// all the nodes of a load, where a copy of the three on each was 48 bytes a node of a large map.
struct NodeCommon
{
    std::shared_ptr<QlModelTool> tool;
    std::shared_ptr<const MapEnvironment> env;
    std::shared_ptr<MapIds> mapIds;
};

// The stored child ids with the kept (loaded) ones in their new order, unloaded ids of notes
// that still exist staying after the child they followed.
QStringList mergeUnloadedChildren(const QStringList &stored, const QStringList &kept,
                                  const MapIds &mapIds, QlModelTool *tool);

// One text part of a node as drawn: its rectangle in map coordinates, plain text, font and
// the attributed text. `valid` is false for a part the node does not have.
struct NodeLabel
{
    bool valid = false;
    QRectF rect;
    QString text;
    QFont font;
    AttributedString attrText;
};

// What lies under the last click inside a node.
struct NodeClick
{
    int subIndex = 0;
    NodeLabel label;
    int charIndex = 0;
};

struct LinkedNoteHit
{
    QlBookNote *note = nullptr;
    QRectF rect; // map coordinates
};

// One node of a mind map: one note of a notebook with its place in a tree, its box on the map
// and what it shows.
//
// Threads. A node belongs to the thread that owns its map (the main thread for map views, a
// worker for thumbnails): every method is for that thread only, except drawState(), which any
// thread may call; it answers the last published snapshot. Refreshes, layouts, edits and flag
// changes publish new snapshots; nothing a drawing thread reads is ever changed in place.
//
// Ownership. Children are owned by their parent (shared pointers), the parent link is plain.
// Releasing a node clears its children's parent links and tears deep subtrees down without
// recursion.
class MindMapNote
{
    friend void relayoutTrees(const std::vector<NodePtr> &nodes);
    friend class FlatLayout;

public:
    static NodePtr create(std::shared_ptr<QlModelTool> tool, MapEnvironment env);
    MindMapNote(std::shared_ptr<QlModelTool> tool, MapEnvironment env);
    // The environment shared with the other nodes of a map instead of a copy of its own.
    MindMapNote(std::shared_ptr<QlModelTool> tool, std::shared_ptr<const MapEnvironment> env);
    // For a builder that gives the node its content and its first picture before anyone else
    // sees it, and the tool, environment and id set it shares with the load's other nodes:
    // none of them is made here only to be replaced.
    struct Unpublished
    {
        // A record of the load's run for the node's geometry; null: one of its own.
        NodeGeometry *geometry = nullptr;
    };
    MindMapNote(std::shared_ptr<const NodeCommon> common, Unpublished);
    ~MindMapNote();
    MindMapNote(const MindMapNote &) = delete;
    MindMapNote &operator=(const MindMapNote &) = delete;

    // --- Any thread ---
    std::shared_ptr<const NodeDrawState> drawState() const { return m_cell->load(); }
    std::shared_ptr<const DrawCell> drawCell() const { return m_cell; }

    // --- Note binding and refresh ---
    QlBookNote *note() const { return m_note; }
    const QString &noteid() const { return m_noteid; }
    // The bound record has not changed since a load read it for this node, so its id (and
    // whatever else the load read) still stands.
    bool recordUnchangedSinceLoad() const;
    // Asks the memory early for what recordUnchangedSinceLoad() reads of the node itself, for
    // loops over many nodes.
    void prefetchLoadCheck() const
    {
        __builtin_prefetch(&m_note);
        __builtin_prefetch(&m_digest);
    }
    void setNote(QlBookNote *note) { setNoteCacheFrom(note, nullptr); }
    // Binds the note and refreshes; a cache node of the same note from an earlier load lends
    // its measurements when its modes match.
    void setNoteCacheFrom(QlBookNote *note, const MindMapNote *cache);
    void checkDirty(const MindMapNote *cache);
    void refresh() { refreshFromNote(nullptr); }
    void refreshInPlace();
    void refreshFromNote(const MindMapNote *cache);
    void refreshHotWords();
    void refreshBadge();
    // Stands the node for a note id with a box of a fixed size, nothing measured: for callers
    // that lay out trees from known sizes.
    void setFixedBox(const QString &noteid, const QSizeF &size);
    bool dirty() const { return m_dirty; }
    void setDirty(bool on) { m_dirty = on; }
    const NodeContent &content() const { return *m_content; }
    std::shared_ptr<const NodeContent> contentPtr() const { return m_content; }
    QlModelTool *dbTool() const { return m_common->tool.get(); }
    const MapEnvironment &environment() const { return *m_common->env; }
    const std::shared_ptr<const MapEnvironment> &sharedEnvironment() const { return m_common->env; }

    // Texts a node shows for a note.
    QString getNoteTitleText(QlBookNote *note) const;
    QVariant getNoteHighlightText(QlBookNote *note) const;
    QVariantMap getNoteHighlightPic(QlBookNote *note) const;
    // The linked note whose comment area (grown by 10) holds a map point, with that area.
    std::optional<LinkedNoteHit> linkNoteFromPos(const QPointF &point) const;
    QList<QlBookNote *> videosNotEmbedded() const;

    // --- Tree ---
    MindMapNote *parentNote() const { return m_parent; }
    const std::vector<NodePtr> &childNotes() const { return m_children; }
    const std::vector<NodePtr> &summaryLinks() const { return m_rare ? m_rare->summaryLinks : noNodes(); }
    void setChildNotes(std::vector<NodePtr> children, bool layout = true);
    void setSummaryLinks(std::vector<NodePtr> links, bool layout = true);
    std::vector<MindMapNote *> allChildren() const;
    int maxChildLevel();
    bool expandSwitch() const { return m_expandSwitch; }
    void setExpandSwitch(bool on);

    // --- Geometry and layout (map coordinates) ---
    QRectF frame() const { return m_geo->frame.translated(shiftAbove()); }
    void setFrame(const QRectF &frame);
    QRectF innerFrame() const;
    QRectF innerFrameField() const { return m_geo->innerFrame; }
    QRectF labelFrame() const { return m_content->labelFrame(); }
    int layoutMode() const { return m_layoutMode; }
    void setLayoutMode(int mode);
    int maxBoxSize() const { return m_rare ? m_rare->maxBoxSize : kMaxBoxSize; }
    void setMaxBoxSize(int size)
    {
        if (m_rare || size != kMaxBoxSize)
            rare().maxBoxSize = size;
    }
    double heightScale() const { return m_rare ? m_rare->heightScale : 0; }
    void setHeightScale(double scale)
    {
        if (m_rare || scale != 0)
            rare().heightScale = scale;
    }
    // Lays the children out; with propagate, every ancestor after it. Publishes the changed
    // part of the tree (without propagate: this node's subtree only).
    void layoutChildren(bool propagate = true);
    QRectF allBounds();
    QRectF innerAllBounds(bool skipSummaries = false);
    QRectF allBoundsOneLevel();
    void setBoundsDirty() { m_geo->boundsDirty = true; }
    bool groupMode() const { return m_noteGroupMode && !m_flags.alwaysNoGroup; }
    bool hasSummaryLinks() const;
    QRectF titleFrame() const;
    QRectF highlightTextFrame() const;
    QRectF highlightPicFrame() const;
    QRectF badgeFrame() const;
    QRectF audioFrame() const;
    QRectF sketchFrame() const;
    QRectF switchBound() const;
    QRectF resizeBoundForScale(double scale) const;
    // The map handwriting bound to the node (node coordinates) and its key, set by the map
    // views; null when none. Publishes.
    bool hasDrawing() const { return m_rare && m_rare->drawing != nullptr; }
    std::shared_ptr<const ink::InkDrawing> drawingObj() const
    {
        return m_rare ? m_rare->drawing : nullptr;
    }
    QString drawingKey() const { return m_rare ? m_rare->drawingKey : QString(); }
    void setDrawingObj(std::shared_ptr<const ink::InkDrawing> drawing,
                       const QString &key = QString());

    // --- Style ---
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &c);
    QColor borderColor() const { return m_rare ? m_rare->borderColor : QColor(Qt::black); }
    void setBorderColor(const QColor &c);
    QColor pathColor() const { return m_content->pathColor; }
    // Worked out from the map's base font size, which a node keeps for its life: as fields
    // they were 24 bytes on every node of a large map.
    double noteFontSize() const { return titleFontSizeFor(baseFontSize()); }
    double highlightFontSize() const { return textFontSizeFor(baseFontSize()); }
    double subnoteFontSize() const { return textFontSizeFor(baseFontSize()); }
    double fontScale() const;
    double cornerRadius() const;
    QColor titleColor() const;
    const NodeFlags &flags() const { return m_flags; }
    // Replaces the flags and publishes them.
    void setFlags(const NodeFlags &flags);

    // --- Positions ---
    void saveNotePosWithSize(const QSizeF &mapSize, const QPointF &mapOffset);
    void loadNotePosWithSize(const QSizeF &mapSize, const QPointF &mapOffset);

    // --- Edits and navigation ---
    bool isHidden() const;
    std::vector<MindMapNote *> getAllNotes(bool visibleOnly);
    bool isDescendantOfNote(const MindMapNote *node) const;
    std::vector<MindMapNote *> getAllAncestors();
    MindMapNote *rootParent();
    int level() const;
    MindMapNote *parentGroup() const;
    MindMapNote *topLevelGroup() const;
    MindMapNote *prevSibling() const;
    MindMapNote *nextSibling() const;
    bool dragDisable() const { return m_flags.focusGroupMode; }
    bool hasLinksInChildren(const QHash<QString, QVariantList> &reverse);
    void saveMindLinks();
    void addChild(const NodePtr &child);
    void insertChildBefore(const NodePtr &child, const MindMapNote *sibling);
    void removeFromParent(QlBookNote *target);
    void removeFromParent();
    bool sortChildrenByFloatViewPos(const QPointF &pos, const MindMapNote *dragged,
                                    const QSet<const MindMapNote *> &group);

    // --- Hit-testing inside the node (map coordinates) ---
    // Parts are numbered 1 (or less) the title, 2 the excerpt, 3 + k the k-th comment and
    // comment count + 3 the row for a new comment.
    NodeLabel labelOfSubIndex(int subIndex) const;
    AttributedString attributedTextOfText(const QString &text, const QFont &font) const;
    AttributedString attributedTextOfLabel(const NodeLabel &label, double *height) const;
    // Finds the part and character under the point and keeps them as the last click.
    bool checkTapCharIndex(const QPointF &point);
    // Keeps the character under the point within the given part, without a hit test.
    void checkTapCharIndexSubIndex(const QPointF &point, int subIndex);
    // The character index under a point relative to the label's rectangle.
    int checkTapCharIndexTextLabel(const QPointF &point, const NodeLabel &label) const;
    // The hot word under the point and its identifier.
    std::optional<QString> checkTapHotWords(const QPointF &point, int *hotWord);
    QVariantList rangesOfHotWords(int subIndex) const;
    // The parts a scribble rectangle touches, as "<note id>|<sub index>".
    QStringList checkScribbleElements(const QRectF &rect) const;
    // Where the note is shown inside this node; the null rectangle when it is not.
    QRectF rectForLinkNote(QlBookNote *target) const;
    const NodeClick &lastClick() const;
    void setLastClick(const NodeClick &click);

    // --- Snapshots ---
    // Counts the changes marked on nodes of the calling thread (frames, sizes, flags, content,
    // children): a reader that keeps positions of its thread's nodes may reuse them while the
    // count stays what it was when it took them.
    static quint64 changeEpoch();
    // Publishes this node's draw state now.
    void publish();
    // Publishes every node of this node's subtree whose state changed since it was last
    // published.
    void publishPending();

private:
    friend class ContentBuilder;
    friend class TreeBuilder;
    int indexInParent() const;
    double baseFontSize() const { return m_common->env->baseFontSize > 0 ? m_common->env->baseFontSize : 15; }
    QVector<QRectF> hitAreas() const;
    // The measured entry of the comment at `index` of the note's list; a plain text comment's,
    // which is not kept, as its measuring made it.
    std::optional<CommentEntry> commentEntry(const QVariantMap &comment, int index) const;
    CommentEntry plainCommentEntry(const QVariant &text, double height) const;
    QString partPlainText(int subIndex) const;
    void setFrameInternal(const QRectF &frame);
    static void moveGeometry(NodeGeometry &g, const QRectF &frame);
    // Moves of ancestors not yet handed down to this node.
    QPointF shiftAbove() const;
    QRectF subtreeBox();
    QRectF innerAllBoundsRaw(bool skipSummaries);
    void flushShift();
    void detachFromParent();
    QRectF settledFrameBelow(const MindMapNote *descendant) const;
    void markChanged();
    void markLevelsDirty();
    void layoutOne();
    void layoutGroup(std::vector<MindMapNote *> &summaries);
    void placeSubtreeAt(MindMapNote *child, double x, double y);
    void placeSummaries(const std::vector<MindMapNote *> &summaries);
    QRectF computeInnerAllBounds(bool skipSummaries);
    std::vector<NodePtr> &listForEdits();
    static void releaseSubtrees(std::vector<NodePtr> &nodes);
    static void letGoOf(MindMapNote &child, bool diesToo);
    // Replaces the content and the layout's copies of its flags.
    void setContent(std::shared_ptr<const NodeContent> content);
    bool isDraftMergedLeaf() const { return m_draftMerged && m_children.empty(); }

    // What a layout reads, together; the geometry itself lives in the layout's dense store.
    NodeGeometry *m_geo;
    MindMapNote *m_parent = nullptr;
    std::vector<NodePtr> m_children;
    int m_layoutMode = 0;
    int m_maxLevel = 0;
    bool m_expandSwitch = true;
    bool m_maxLevelDirty = true;
    bool m_noteGroupMode = false; // the content's
    bool m_draftMerged = false;   // the content's draft and draft-merge flags both set
    bool m_publishDirty = true;
    bool m_subtreePublishDirty = true;
    bool m_dirty = true;
    bool m_onLevelPath = false; // in the walk of maxChildLevel
    // The small fields above side by side: each on a word of its own was 16 bytes more on
    // every node of a large map.
    NodeFlags m_flags;
    QString m_noteid;

    // Never null; one per load, shared by the nodes it makes.
    std::shared_ptr<const NodeCommon> m_common;
    QlBookNote *m_note = nullptr;
    // The note's change count when the content was read from it; a node whose note still
    // has it lends its whole content to the next load (0 when the content is not the note's).
    quint64 m_contentChangeCount = 0;
    // What the last load read of the note's record, for the next load to take while the
    // record has not changed.
    std::shared_ptr<const NoteDigest> m_digest;

    QColor m_backgroundColor = Qt::white;

    std::shared_ptr<const NodeContent> m_content;
    std::shared_ptr<DrawCell> m_cell;

    // What few nodes of a large map have, made by the first write of any of it: the notes a
    // summary node sums up, a stored height scale, a largest box of its own, a border colour of
    // its own, the handwriting bound to the node and its key, and the last click into it (a
    // click's label with its text and font, made by the first click). In place they were 72
    // bytes on every node.
    static constexpr int kMaxBoxSize = 65536;
    struct Rare
    {
        std::vector<NodePtr> summaryLinks;
        double heightScale = 0;
        int maxBoxSize = kMaxBoxSize;
        QColor borderColor = Qt::black;
        std::shared_ptr<const ink::InkDrawing> drawing;
        QString drawingKey;
        std::unique_ptr<NodeClick> lastClick;
    };
    std::unique_ptr<Rare> m_rare;
    Rare &rare()
    {
        if (!m_rare)
            m_rare = std::make_unique<Rare>();
        return *m_rare;
    }
    bool hasSummaryLinkList() const { return m_rare && !m_rare->summaryLinks.empty(); }
    static const std::vector<NodePtr> &noNodes()
    {
        static const std::vector<NodePtr> none;
        return none;
    }
};

// Lays every tree whose root is listed out again, each node after its children, and publishes
// each tree once. Linear in the nodes, however deep the trees.
void relayoutTrees(const std::vector<NodePtr> &nodes);

} // namespace mindmap
