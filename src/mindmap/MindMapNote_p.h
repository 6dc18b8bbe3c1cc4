// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "MindMapNote.h"

#include <QList>
#include <QVariantMap>

#include <vector>

namespace mindmap {

// Layout and edits inside a larger operation publish once, when the outermost one ends.
extern thread_local int t_quietDepth;
// The layout's store of node geometry: a record per live node, taken when the node is made and
// given back when it dies (any thread; the records are reused, the store never shrinks).
NodeGeometry *takeGeometry(MindMapNote *node);
void giveGeometry(NodeGeometry *geometry);
// `count` fresh records side by side, for the nodes of one load (a node made with one sets
// itself as its node; records left unused are given back). The block is freed when the last of its
// records is given back.
NodeGeometry *takeGeometryRun(std::size_t count);
// Runs not yet freed (for tests).
std::size_t geometryRunsHeld();

// Counts changes to what a whole-map layout reads besides geometry (the trees, the nodes' modes
// and kinds, nodes made or gone) on this thread: its walk order is kept while the count stays.
extern thread_local quint64 t_shapeEpoch;
inline void shapeChanged()
{
    ++t_shapeEpoch;
}

struct QuietScope
{
    QuietScope() { ++t_quietDepth; }
    ~QuietScope() { --t_quietDepth; }
    QuietScope(const QuietScope &) = delete;
    QuietScope &operator=(const QuietScope &) = delete;
};

// A refresh in three steps, so a load can measure many nodes in parallel: prepare reads the
// note and the database on the map thread into plain values, measure works on those values
// alone (any thread), apply stores the result on the map thread and publishes it.
struct ContentJob
{
    enum class CommentKind { Hidden, Other, Text, Html, LinkPicture, LinkText, Paint };
    struct Comment
    {
        CommentKind kind = CommentKind::Other;
        QString key;            // height-map key (text or q_htext)
        QString text;
        bool hasAttr = false;   // rich text taken from RTF or markup
        AttributedString attr;
        QByteArray rtf;
        bool hasHtmlSize = false;
        QSizeF htmlSize;
        QString html;           // a rich comment's page
        QSizeF size;            // picture or drawing size
        bool hasPaint = false;
        bool merged = false;
        bool draft = false;
        QString noteid;
        bool linkedExists = false;
        AttributedString linkedRtf; // the linked note's rich excerpt
        // filled by measure
        double height = 0;
    };

    // Inputs.
    bool hasNote = false;
    // Text heights estimated from the texts' lengths instead of laid out.
    bool estimate = false;
    bool useCache = false;
    // The cache node's whole content, taken as it is: its note has not changed since.
    std::shared_ptr<const NodeContent> shared;
    quint64 noteChangeCount = 0; // the note's change count when its values were read
    NodeContent base;           // fields copied from the note or the cache
    double frameWidth = 200;
    double scale = 1;
    bool nullMode = false;
    bool questionMode = false;
    std::shared_ptr<const MapEnvironment> env; // the node's, never null
    double noteFontSize = 0;
    double highlightFontSize = 0;
    double subnoteFontSize = 0;
    QColor textColor;
    bool measureTitle = false;
    bool measureExcerpt = false;
    bool pictureExcerpt = false;
    QSizeF pictureSize;
    bool hasExcerptText = false;
    QString excerptText;
    QString excerptFont;
    AttributedString excerptRtf;
    bool measureComments = false;
    std::vector<Comment> comments;
    QSizeF cacheInnerSize;

    // Results.
    double nodeHeight = 0;
};

class ContentBuilder
{
public:
    static ContentJob prepare(MindMapNote &node, const MindMapNote *cache);
    static void measure(ContentJob &job);
    static void apply(MindMapNote &node, ContentJob &job);
    // Whether the earlier node's content can stand for this node's whole, unmeasured; and
    // giving it, which is what preparing, measuring and applying would come to.
    static bool lendsWholeContent(const MindMapNote &node, const MindMapNote *cache);
    static void lendWholeContent(MindMapNote &node, const MindMapNote &cache);

private:
    static const MindMapNote *suitableCache(const MindMapNote &node, const MindMapNote *cache);
    // A content taken whole with its size: what applying a job that lends it comes to.
    static void adoptContent(MindMapNote &node, std::shared_ptr<const NodeContent> content,
                             const QSizeF &innerSize, quint64 changeCount);
};

} // namespace mindmap
