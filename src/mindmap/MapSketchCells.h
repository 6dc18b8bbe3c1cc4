// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The map's handwriting as it is stored: cut into cells of 4096 x 4096 units of stored note
// coordinates (the space of the notes' `mindpos`), one media record per cell named by the MD5
// of the cell drawing's bytes, and one entry per cell in the sketch note's comment list:
// {"type": "SketchNote", "subType": "PKDrawing", "drawing": hash, "rect": bounds}.
//
// A stroke belongs to the cell of the centre of its render bounds; column and row are the
// stored coordinates divided by 4096 rounding towards minus infinity, so the key of the cell
// left of the origin is "-1:0". Equal cells give equal bytes and hashes on every installation,
// so an unchanged cell is never written again and never travels as new media.
//
// Also here: stroke identity (a stroke survives being copied through a pasteboard or a store
// as "the same stroke") and the geometry of choosing strokes under a selection. Plain values
// and pure functions: any thread may call them.

#include <ink/InkDrawing.h>

class QPainter;

#include <QHash>
#include <QMap>
#include <QPolygonF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace mindmap {

inline constexpr int kSketchCellShift = 12; // cells of 4096 units
// More cell data than this removed, net, by one save asks for a history archive first.
inline constexpr qint64 kSketchArchiveBytes = 262144;
// ... unless the notebook's newest archive is younger than this.
inline constexpr int kSketchArchiveSeconds = 300;

// The canvas coordinate system a drawing was made in (MindMapScrollView::mindmapSize and
// mindmapOffset at the time).
struct SketchFrame
{
    QSizeF size;
    QPointF offset;
    // Canvas to stored note coordinates (the store transform).
    QTransform toStored() const;
    QTransform toCanvas() const { return toStored().inverted(); }
    bool operator==(const SketchFrame &) const = default;
};

// Column and row of the cell holding a stroke whose render bounds are `bounds` (canvas).
QPoint sketchCellOf(const QRectF &bounds, const SketchFrame &frame);
QString sketchCellKey(qint64 column, qint64 row);
// The drawing cut into cells: key -> the cell's strokes in drawing order, in stored coordinates.
QMap<QString, ink::InkDrawing> sketchCells(const ink::InkDrawing &canvas, const SketchFrame &frame);

QString sketchHash(const QByteArray &bytes);
bool isSketchCellEntry(const QVariantMap &entry);
QVariantMap sketchCellEntry(const QString &hash, const QRectF &rect);

// The cut of a drawing with each cell's bytes and hash. A cut keeps the cells it made, so the
// next cut of a drawing in which a cell's strokes are the same (copies of one another share
// their points, which makes the comparison cheap) takes that cell's bytes and hash instead of
// serialising and hashing it again.
struct SketchCell
{
    QString key;
    ink::InkDrawing stored; // stored coordinates
    QByteArray bytes;
    QString hash;
};

class SketchCellCut
{
public:
    using Cell = SketchCell;
    // Cuts `canvas`, reusing the cells of `previous` (may be null) that did not change.
    static SketchCellCut cut(const ink::InkDrawing &canvas, const SketchFrame &frame,
                             const SketchCellCut *previous = nullptr);
    // The cut of the drawing made of these stored cells, in this order (a load): the cells
    // keep their bytes and hashes; canvasDrawing() is the drawing to show. A cell whose
    // strokes do not all lie in one cell is shown but not kept for reuse.
    static SketchCellCut fromCells(std::vector<Cell> cells, const SketchFrame &frame);
    ink::InkDrawing canvasDrawing() const { return ink::InkDrawing(m_canvasStrokes + m_unkept); }
    const std::vector<Cell> &cells() const { return m_cells; }
    QSet<QString> hashes() const;
    SketchFrame frame() const { return m_frame; }
    // Cells that had to be serialised by the last cut (the rest were reused).
    int serialised() const { return m_serialised; }

private:
    SketchFrame m_frame;
    std::vector<Cell> m_cells;
    QHash<QString, int> m_byKey;
    QVector<ink::InkStroke> m_canvasStrokes;  // per cell, canvas strokes in order, flattened
    QVector<int> m_canvasStart;                // first index of each cell in m_canvasStrokes
    QVector<ink::InkStroke> m_unkept;
    int m_serialised = 0;
};

// What one save writes, worked out from the comment list before it and the new cut.
// `oldMedia` reads a stored cell's bytes (nullopt: the media is not here yet).
struct SketchSavePlan
{
    QVariantList newList;
    std::vector<std::pair<QString, QByteArray>> writes; // media to store: hash, bytes
    QStringList removed;                                // cells erased or replaced
    qint64 byteCounter = 0; // bytes written minus bytes of the cells removed
    bool changed = false;
    bool firstSketch = false; // the list held no cell entry with a hash before
    int newCellCount = 0;
    // A history archive is due before this save: more than 256 KiB of ink erased, net, and
    // no cell left.
    bool wantsArchive() const { return byteCounter < -kSketchArchiveBytes && newCellCount == 0; }
};
using SketchMediaReader = std::function<std::optional<QByteArray>(const QString &hash)>;
// Cells whose bytes are missing or do not decode (drawn by another program, or not synced
// yet) were never on screen, so they cannot have been erased: their entries stay, with their
// media. Entries of the cell type without a hash are dropped.
SketchSavePlan planSketchSave(const QVariantList &oldList, const SketchCellCut &cut,
                              const SketchMediaReader &oldMedia);

// What one load shows: the cell drawings of the list in list order (stored coordinates),
// reusing shown cells by hash.
struct SketchLoadPlan
{
    std::vector<SketchCellCut::Cell> cells; // key left empty
    QStringList missing;     // hashes whose media is not here (to fetch)
    QStringList undecodable; // hashes whose bytes are not a drawing of ours (kept, not shown)
    bool changed = false;    // a cell came from the store rather than the screen
    bool shownMissing = false; // a shown cell is no longer stored
};
SketchLoadPlan planSketchLoad(const QVariantList &list,
                              QHash<QString, SketchCellCut::Cell> shown,
                              const SketchMediaReader &media);
// The cell hashes of a comment list, in list order.
QStringList sketchCellHashes(const QVariantList &list);

// --- Stroke identity ---
// The same stroke: the same path creation date and render bounds within 2 units at each edge.
bool sameStroke(const ink::InkStroke &a, const ink::InkStroke &b);
// Strokes by creation date; each index names a stroke of the drawing it was made from.
class StrokeSet
{
public:
    explicit StrokeSet(const QVector<ink::InkStroke> &strokes);
    // The index of the first same stroke, or -1.
    int find(const ink::InkStroke &s) const;
    // Same, skipping indexes already taken (each stroke is matched at most once).
    int findUntaken(const ink::InkStroke &s, const QSet<int> &taken) const;

private:
    const QVector<ink::InkStroke> &m_strokes;
    QHash<qint64, QVector<int>> m_byDate;
    QVector<QRectF> m_bounds;
};

// --- Choosing strokes ---
// Indexes, in drawing order, of the strokes a selection rectangle takes: a stroke is touched
// when a point rectangle along its path (every 10 units, the nib size at that point) meets the
// rectangle; with a lasso polygon (three points or more) it is taken only when the polygon
// covers more than 40 % of its render bounds. ignoreLast leaves the newest-drawn (last) stroke
// out, the lasso's own stroke.
QVector<int> strokesUnderSelection(const ink::InkDrawing &drawing, const QRectF &rect,
                                   const QPolygonF &lasso, bool ignoreLast);
bool strokeTouchesRect(const ink::InkStroke &s, const QRectF &rect);

// --- Editing ---
// The map drawing with the given strokes (looked up by identity) moved by the transform t
// (applied after each stroke's own). `moved` receives the new strokes of those found.
ink::InkDrawing transformStrokes(const ink::InkDrawing &map, const QVector<ink::InkStroke> &which,
                                 const QTransform &t, QVector<ink::InkStroke> *moved);
// The map drawing without the strokes that are the same as one of `which`; `removed` counts
// them.
ink::InkDrawing removeStrokes(const ink::InkDrawing &map, const QVector<ink::InkStroke> &which,
                              int *removed);

// --- Drawing ---
// The drawing (canvas units, as the painter addresses them) drawn inside box in tiles of 1024
// units that strokes touch, each as one picture of at most 1024 pixels across and no finer
// than the painter's device. For pictures and PDF pages of the map.
void drawSketchTiles(QPainter *painter, const ink::InkDrawing &drawing, const QRectF &box,
                     bool dark);

} // namespace mindmap
