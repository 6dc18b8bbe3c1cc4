// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "MapEnvironment.h"
#include "MindMapNote.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <memory>
#include <vector>

class QlBookNote;
class QlModelTool;

namespace mindmap {

// A link from one loaded note to another.
struct LinkRecord
{
    MindMapNote *srcNote = nullptr;
    MindMapNote *dstNote = nullptr;
    bool hasLinkText = false;
    QString linkText;
    bool summary = false;
    QVariantList path;
};
using LinkPtr = std::shared_ptr<const LinkRecord>;

// What a load answers: every node in layout order, the links between loaded notes, the links
// pointing at each note, and the video notes whose excerpt has no embedded clip yet.
struct MapLoadResult
{
    std::vector<NodePtr> notes;
    std::vector<LinkPtr> links;
    QHash<QString, std::vector<LinkPtr>> reverse;
    QList<QlBookNote *> videosNotEmbedded;

    // The nodes without a parent, in layout order.
    std::vector<MindMapNote *> roots() const;
};

struct MapBuildOptions
{
    // Connector layers are built later; old summary notes are not migrated.
    bool deferLayers = false;
    double defaultWidth = 700;
    bool questionMode = false;
    QSizeF canvasSize{2000000, 2000000};
    QPointF canvasOffset;
    // Nodes of an earlier load by note id, whose measurements may be reused.
    QHash<QString, NodePtr> reuse;
    // What the caller knows of the records already, one entry per record in the same order:
    // its id, its node in `reuse` (null for none) and, with `places`, the id's place there.
    // Otherwise they are looked up here.
    struct KnownRecord
    {
        QString id;
        const MindMapNote *earlier = nullptr;
        int place = -1;
    };
    std::vector<KnownRecord> known;
    // The caller's table of ids, each with a place of its own from 0 up, listing every known
    // record's id at its place: the builder finds linked ids there instead of in a table of
    // its own. Must outlive the build.
    const QHash<QString, int> *places = nullptr;
    // Nodes may be edited, and the builder may repair old summaries and loops in child lists.
    bool editable = false;
    bool alwaysNoGroup = false;
    bool linksHidden = false;
    QString focusNoteId;
    // Measure the nodes on the global thread pool (off: on the calling thread).
    bool parallel = true;
    // From this many nodes to measure on (0: never), their texts' heights are estimated from
    // the texts' lengths instead of laid out: a large map opens without laying out every text
    // first, and measureEstimatedNodes corrects the nodes a view comes near.
    size_t estimateFrom = 0;
};

// The links of `links` whose two ends are among `nodes`, in their order. A link only borrows
// its ends from the list of nodes they belong to: a holder that takes a new list (a deleted
// branch gone, the next load) keeps only the links this answers, or it would keep pointers to
// freed nodes until its links are replaced.
std::vector<LinkPtr> linksAmong(const std::vector<LinkPtr> &links,
                                const std::vector<NodePtr> &nodes);

// Gives id the next place in a table of ids with a place each from 0 up, in one look-up, and
// answers it; -1 when the id has a place already: an id listed twice keeps its first.
inline int takeFirstPlace(QHash<QString, int> &places, const QString &id)
{
    const int place = int(places.size());
    int &slot = places[id]; // adds the id when it is new
    if (places.size() == place)
        return -1;
    slot = place;
    return place;
}

// How far down each tree without a stored place moves so that it covers no tree before it:
// `placed` are the boxes of the trees that keep their stored places, `unplaced` the boxes of
// the others in their order. Each goes below every box it meets, the placed ones and the
// unplaced ones before it as they end up, 50 apart; it never moves up or aside.
std::vector<double> clearingMoves(const std::vector<QRectF> &placed,
                                  const std::vector<QRectF> &unplaced);

// Builds the trees of a notebook's notes on the calling thread, with records of that thread's
// context. The nodes belong to the caller and to that thread.
MapLoadResult getMindMapNotesFromBookNotesEx2(const std::shared_ptr<QlModelTool> &tool,
                                              const QList<QlBookNote *> &notes,
                                              const MapBuildOptions &options,
                                              const MapEnvironment &env);
// The same with the notebook's own focus note, no reuse, editing off, groups and links shown.
MapLoadResult getMindMapNotesFromBookNotesEx(const std::shared_ptr<QlModelTool> &tool,
                                             const QList<QlBookNote *> &notes,
                                             MapBuildOptions options, const MapEnvironment &env);

// Measures the nodes whose text heights were estimated, on the shared threads, and gives them
// their measured contents and sizes; the caller lays their trees out again. Answers how many
// were measured.
size_t measureEstimatedNodes(const std::vector<MindMapNote *> &nodes);

std::vector<NodePtr> getMindMapNotesFromBookNotes(const std::shared_ptr<QlModelTool> &tool,
                                                  const QList<QlBookNote *> &notes,
                                                  MapBuildOptions options,
                                                  const MapEnvironment &env);

} // namespace mindmap
