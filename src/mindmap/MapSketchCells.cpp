// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapSketchCells.h"

#include "MapCoordinates.h"

#include <ink/PolylineHelpers.h>

#include <QCryptographicHash>
#include <QPainter>

#include <cmath>

namespace mindmap {

namespace {
const QString kType = QStringLiteral("type");
const QString kSubType = QStringLiteral("subType");
const QString kDrawing = QStringLiteral("drawing");
const QString kRect = QStringLiteral("rect");

// Strokes without a valid date all share the lowest key, so among themselves they are told apart
// by their bounds alone.
qint64 dateKey(const ink::InkStroke &s)
{
    return s.creationDate.isValid() ? s.creationDate.toMSecsSinceEpoch()
                                     : std::numeric_limits<qint64>::min();
}

bool boundsClose(const QRectF &a, const QRectF &b)
{
    return std::abs(a.left() - b.left()) <= 2 && std::abs(a.top() - b.top()) <= 2 &&
           std::abs(a.right() - b.right()) <= 2 && std::abs(a.bottom() - b.bottom()) <= 2;
}
} // namespace

// A pure translation, so it always has an inverse and leaves sizes alone. With a size of 1000 x
// 800 and a zero offset, the canvas point (500, 400) lands on kStoredCentre in both directions.
QTransform SketchFrame::toStored() const
{
    return QTransform::fromTranslate(kStoredCentre - offset.x() - size.width() / 2,
                                     kStoredCentre - offset.y() - size.height() / 2);
}

QPoint sketchCellOf(const QRectF &bounds, const SketchFrame &frame)
{
    const QPointF c = bounds.center();
    // A stored x of -0.5 shows why the floor is needed: it gives -1, and -1 >> 12 is column -1,
    // while a plain cast would give 0 and put the stroke in the column right of the origin. 5000
    // gives column 1.
    const QPointF stored = newPosToOldPos(c, frame.size, frame.offset);
    // floor, as an integer, then an arithmetic shift: negative positions get negative cells.
    const qint64 cx = qint64(std::floor(stored.x()));
    const qint64 cy = qint64(std::floor(stored.y()));
    return QPoint(int(cx >> kSketchCellShift), int(cy >> kSketchCellShift));
}

QString sketchCellKey(qint64 column, qint64 row)
{
    return QStringLiteral("%1:%2").arg(column).arg(row);
}

// A fresh cut with nothing to reuse. The map orders its keys as text, so "10:0" comes before
// "2:0", unlike cells(), which runs by column and row number.
QMap<QString, ink::InkDrawing> sketchCells(const ink::InkDrawing &canvas, const SketchFrame &frame)
{
    QMap<QString, ink::InkDrawing> out;
    const SketchCellCut cut = SketchCellCut::cut(canvas, frame);
    for (const SketchCellCut::Cell &c : cut.cells())
        out.insert(c.key, c.stored);
    return out;
}

QString sketchHash(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A missing key reads as an empty string, so an entry lacking either field is simply not a cell
// entry.
bool isSketchCellEntry(const QVariantMap &entry)
{
    return entry.value(kType).toString() == QLatin1String("SketchNote") &&
           entry.value(kSubType).toString() == QLatin1String("PKDrawing");
}

QVariantMap sketchCellEntry(const QString &hash, const QRectF &rect)
{
    return {{kType, QStringLiteral("SketchNote")},
            {kSubType, QStringLiteral("PKDrawing")},
            {kDrawing, hash},
            {kRect, rect}};
}

namespace {
// A stored hash names media only when it is 32 lower-case hexadecimal characters; anything
// else in a stored list is left alone.
bool plausibleHash(const QString &h)
{
    // This is the form sketchHash produces: the 16 bytes of an MD5 as lower-case hexadecimal.
    if (h.size() != 32)
        return false;
    for (QChar c : h)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// Gives the hash of a cell entry, or an empty string for everything else. The types are checked
// before conversion, so a number stored under the hash key counts as no hash instead of being
// turned into text.
QString entryHash(const QVariant &v)
{
    if (v.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap e = v.toMap();
    if (!isSketchCellEntry(e))
        return {};
    const QVariant h = e.value(kDrawing);
    return h.typeId() == QMetaType::QString ? h.toString() : QString();
}
} // namespace

// ---- Cutting ----

SketchCellCut SketchCellCut::cut(const ink::InkDrawing &canvas, const SketchFrame &frame,
                                 const SketchCellCut *previous)
{
    SketchCellCut out;
    out.m_frame = frame;
    // The order matters: it fixes the order of the cells and therefore of the entries a save
    // writes. Within a group the indexes ascend, so each cell keeps its strokes in drawing order,
    // on which its bytes and hash depend.
    QMap<QPair<qint64, qint64>, QVector<int>> groups; // ordered by column, then row
    const QVector<ink::InkStroke> &strokes = canvas.strokes();
    for (int i = 0; i < strokes.size(); ++i) {
        const QRectF b = strokes[i].renderBounds();
        // A stroke without bounds has no centre to place it by, so it enters no cell.
        if (b.isNull())
            continue;
        const QPoint cell = sketchCellOf(b, frame);
        groups[{cell.x(), cell.y()}].append(i);
    }
    // The comparison below is made in canvas coordinates, but the bytes hold stored ones. Under
    // another size or offset the same canvas strokes would be stored elsewhere, so the old bytes
    // may be taken only when the frames are equal.
    const bool reuse = previous && previous->m_frame == frame;
    const QTransform T = frame.toStored();
    out.m_cells.reserve(groups.size());
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        Cell cell;
        cell.key = sketchCellKey(it.key().first, it.key().second);
        QVector<ink::InkStroke> own;
        own.reserve(it.value().size());
        for (int i : it.value())
            own.append(strokes[i]);
        const int start = out.m_canvasStrokes.size();
        bool reused = false;
        if (reuse) {
            const int p = previous->m_byKey.value(cell.key, -1);
            if (p >= 0) {
                // The strokes of cell p run from its own start up to the start of the next cell,
                // or to the end of the list for the last one. With starts 0, 3, 7 and ten strokes,
                // cell 1 is 3 to 6 and cell 2 is 7 to 9.
                const int from = previous->m_canvasStart[p];
                const int to = p + 1 < previous->m_canvasStart.size()
                                   ? previous->m_canvasStart[p + 1]
                                   : previous->m_canvasStrokes.size();
                // The count is compared first, so an added or removed stroke settles the matter
                // without looking at any stroke. After that the strokes must be equal one by one
                // and in the same order.
                if (to - from == own.size()) {
                    reused = true;
                    for (int k = 0; k < own.size() && reused; ++k)
                        reused = previous->m_canvasStrokes[from + k] == own[k];
                }
                if (reused) {
                    const Cell &old = previous->m_cells[p];
                    cell.stored = old.stored;
                    cell.bytes = old.bytes;
                    cell.hash = old.hash;
                }
            }
        }
        if (!reused) {
            cell.stored = ink::InkDrawing(own).transformed(T);
            cell.bytes = cell.stored.toBytes();
            cell.hash = sketchHash(cell.bytes);
            ++out.m_serialised;
        }
        // m_cells, m_canvasStart and m_byKey advance together: the index stored under a key is
        // valid in both lists. The next cut relies on this to find a cell's old strokes, so a cell
        // must never be added to one of them alone.
        out.m_canvasStart.append(start);
        out.m_canvasStrokes.append(own);
        out.m_byKey.insert(cell.key, int(out.m_cells.size()));
        out.m_cells.push_back(std::move(cell));
    }
    return out;
}

// Works out each cell's key anew from its strokes, since planSketchLoad leaves the key empty. The
// given bytes and hash are not recomputed.
SketchCellCut SketchCellCut::fromCells(std::vector<Cell> cells, const SketchFrame &frame)
{
    SketchCellCut out;
    out.m_frame = frame;
    const QTransform toCanvas = frame.toCanvas();
    QVector<ink::InkStroke> unkept;
    for (Cell &cell : cells) {
        const ink::InkDrawing canvas = cell.stored.transformed(toCanvas);
        QString key;
        bool oneCell = !canvas.isEmpty();
        for (const ink::InkStroke &s : canvas.strokes()) {
            const QRectF b = s.renderBounds();
            // A stroke without bounds would be left out by cut(), so a cell holding one could not
            // match a later cut and is not kept for reuse.
            if (b.isNull()) {
                oneCell = false;
                break;
            }
            const QPoint c = sketchCellOf(b, frame);
            const QString k = sketchCellKey(c.x(), c.y());
            if (key.isEmpty())
                key = k;
            else if (k != key) {
                oneCell = false;
                break;
            }
        }
        // One key can name only one kept cell. When a second stored cell falls on the same key,
        // its strokes go to m_unkept: they are still shown, and the next cut merges them with the
        // first cell's strokes into one new cell.
        if (!oneCell || out.m_byKey.contains(key)) {
            unkept.append(canvas.strokes());
            continue;
        }
        cell.key = key;
        out.m_canvasStart.append(out.m_canvasStrokes.size());
        out.m_canvasStrokes.append(canvas.strokes());
        out.m_byKey.insert(key, int(out.m_cells.size()));
        out.m_cells.push_back(std::move(cell));
    }
    // Shown after the kept cells; the next cut serialises them again.
    out.m_unkept = unkept;
    return out;
}

// Covers the kept cells only; strokes in m_unkept have no hash until the next cut.
QSet<QString> SketchCellCut::hashes() const
{
    QSet<QString> out;
    for (const Cell &c : m_cells)
        out.insert(c.hash);
    return out;
}

// ---- Saving ----

SketchSavePlan planSketchSave(const QVariantList &oldList, const SketchCellCut &cut,
                              const SketchMediaReader &oldMedia)
{
    // Sorts the old list into entries of other kinds, which pass through untouched, and cell
    // hashes, then compares those hashes with the cut. Nothing is stored or deleted here: the
    // caller gets a plan to carry out.
    SketchSavePlan plan;
    QVariantList kept;
    QStringList oldHashes;
    QHash<QString, QVariant> oldEntries;
    for (const QVariant &v : oldList) {
        const bool cellEntry =
            v.typeId() == QMetaType::QVariantMap && isSketchCellEntry(v.toMap());
        if (!cellEntry) {
            kept.append(v);
            continue;
        }
        const QString h = entryHash(v);
        if (h.isEmpty()) {
            // A cell entry naming no drawing carries nothing; it goes.
            plan.changed = true;
            continue;
        }
        oldHashes.append(h);
        oldEntries.insert(h, v);
    }
    plan.firstSketch = oldHashes.isEmpty();

    // Starts as all the old hashes and loses each one the new cut still has. What is left after
    // the loop over the cells is what was erased, replaced or never readable.
    QSet<QString> remaining(oldHashes.cbegin(), oldHashes.cend());
    QSet<QString> writtenNow;
    for (const SketchCellCut::Cell &c : cut.cells()) {
        // The same hash means the same bytes, so the cell is unchanged: no write, no count, and
        // the plan is not marked as changed by it.
        if (remaining.remove(c.hash))
            continue;
        // Media already named by the old list is there under that hash, and a hash met twice in
        // this cut needs storing once.
        if (!writtenNow.contains(c.hash) && !oldHashes.contains(c.hash)) {
            plan.writes.emplace_back(c.hash, c.bytes);
            writtenNow.insert(c.hash);
        }
        plan.byteCounter += c.bytes.size();
        plan.changed = true;
    }
    QVariantList keptCells;
    for (const QString &h : std::as_const(oldHashes)) {
        // Taking the hash out as it is handled means one listed twice in the old list is counted
        // and removed once.
        if (!remaining.contains(h))
            continue;
        remaining.remove(h);
        const std::optional<QByteArray> bytes = oldMedia ? oldMedia(h) : std::nullopt;
        // Never on screen: not shown, so not erased.
        if (!plausibleHash(h) || !bytes || bytes->isEmpty() ||
            !ink::InkDrawing::fromBytes(*bytes)) {
            keptCells.append(oldEntries.value(h));
            continue;
        }
        // An edited cell appears on both sides: one of 500 bytes redrawn as 700 adds 700 above and
        // subtracts 500 here, for a net 200. Only real erasing drives the counter far below zero,
        // which is what wantsArchive() looks at.
        plan.byteCounter -= bytes->size();
        plan.removed.append(h);
        plan.changed = true;
    }
    // The new list holds other entries first, then cells that could not be read, then the cells of
    // the cut. Each group keeps its own order, but cell entries that stood between others move to
    // the end.
    plan.newList = kept;
    plan.newList.append(keptCells);
    for (const SketchCellCut::Cell &c : cut.cells())
        plan.newList.append(sketchCellEntry(c.hash, c.stored.bounds()));
    // Entries kept because they could not be read are not counted.
    plan.newCellCount = int(cut.cells().size());
    return plan;
}

QStringList sketchCellHashes(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        if (const QString h = entryHash(v); !h.isEmpty())
            out.append(h);
    return out;
}

// `shown` is taken by value because it is used up here: each cell found is struck off, so whatever
// remains at the end is on screen but no longer in the list.
SketchLoadPlan planSketchLoad(const QVariantList &list,
                              QHash<QString, SketchCellCut::Cell> shown,
                              const SketchMediaReader &media)
{
    SketchLoadPlan plan;
    for (const QString &h : sketchCellHashes(list)) {
        if (auto it = shown.find(h); it != shown.end()) {
            plan.cells.push_back(it.value());
            shown.erase(it);
            continue;
        }
        // A malformed hash never reaches the reader; it is reported as missing, as is every hash
        // not on screen when there is no reader.
        const std::optional<QByteArray> bytes =
            media && plausibleHash(h) ? media(h) : std::nullopt;
        if (!bytes || bytes->isEmpty()) {
            plan.missing.append(h);
            continue;
        }
        std::optional<ink::InkDrawing> d = ink::InkDrawing::fromBytes(*bytes);
        if (!d) {
            plan.undecodable.append(h);
            continue;
        }
        SketchCellCut::Cell cell;
        cell.stored = std::move(*d);
        cell.bytes = *bytes;
        cell.hash = h;
        plan.cells.push_back(std::move(cell));
        // Set only when a cell was really decoded. Missing or unreadable cells leave the flag
        // alone, since they add nothing to show.
        plan.changed = true;
    }
    plan.shownMissing = !shown.isEmpty();
    return plan;
}

// ---- Stroke identity ----

bool sameStroke(const ink::InkStroke &a, const ink::InkStroke &b)
{
    return dateKey(a) == dateKey(b) && boundsClose(a.renderBounds(), b.renderBounds());
}

// Bounds are computed once here, as every lookup compares them against several candidates. Indexes
// are appended in ascending order, which is why a search returns the earliest match.
StrokeSet::StrokeSet(const QVector<ink::InkStroke> &strokes) : m_strokes(strokes)
{
    m_bounds.resize(strokes.size());
    for (int i = 0; i < strokes.size(); ++i) {
        m_bounds[i] = strokes[i].renderBounds();
        m_byDate[dateKey(strokes[i])].append(i);
    }
}

int StrokeSet::find(const ink::InkStroke &s) const
{
    return findUntaken(s, {});
}

// The date narrows the search to a few strokes and the bounds decide between them. This separates
// strokes that share a date, such as copies placed in different spots; for copies lying on each
// other, `taken` makes each lookup give the next one.
int StrokeSet::findUntaken(const ink::InkStroke &s, const QSet<int> &taken) const
{
    auto it = m_byDate.constFind(dateKey(s));
    if (it == m_byDate.cend())
        return -1;
    const QRectF b = s.renderBounds();
    for (int i : it.value())
        if (!taken.contains(i) && boundsClose(m_bounds[i], b))
            return i;
    return -1;
}

// ---- Choosing strokes ----

bool strokeTouchesRect(const ink::InkStroke &s, const QRectF &rect)
{
    const QVector<ink::InkPoint> &pts = s.points;
    if (pts.isEmpty())
        return false;
    const QTransform &t = s.transform;
    // The nib is a size, not a place, so only the scaling and rotation apply to it. The full
    // transform, with its translation, is applied to the point the nib is centred on.
    const QTransform linear(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
    auto hit = [&](QPointF at, QSizeF size) {
        const QRectF nib = linear.mapRect(QRectF(QPointF(-size.width() / 2, -size.height() / 2),
                                                 size));
        return nib.translated(t.map(at)).intersects(rect);
    };
    // Points every 10 units along the path, the nib's size interpolated with them.
    constexpr double kStride = 10;
    if (hit(pts.first().location, pts.first().size))
        return true;
    // Path length since the last tested point, carried across segments so that short ones do not
    // reset the spacing. A first segment of 25 is tested at 10 and 20 and carries 5, so the next
    // is first tested 5 units in. Lengths are measured before the stroke's transform.
    double carried = 0;
    for (int i = 1; i < pts.size(); ++i) {
        const QPointF a = pts[i - 1].location, b = pts[i].location;
        const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
        double d = kStride - carried;
        while (d <= len) {
            const double f = len > 0 ? d / len : 0;
            const QSizeF size = pts[i - 1].size + (pts[i].size - pts[i - 1].size) * f;
            if (hit(a + (b - a) * f, size))
                return true;
            d += kStride;
        }
        carried = len - (d - kStride);
    }
    // The end of the path rarely falls on a multiple of the stride, so it is tested by itself; a
    // single point was already tested as the first.
    return pts.size() > 1 && hit(pts.last().location, pts.last().size);
}

QVector<int> strokesUnderSelection(const ink::InkDrawing &drawing, const QRectF &rect,
                                   const QPolygonF &lasso, bool ignoreLast)
{
    QVector<int> out;
    const QVector<ink::InkStroke> &strokes = drawing.strokes();
    // For an empty drawing with ignoreLast this is -1, and the loop does not run.
    const int n = ignoreLast ? int(strokes.size()) - 1 : int(strokes.size());
    for (int i = 0; i < n; ++i) {
        const QRectF b = strokes[i].renderBounds();
        // The bounds test is cheap and rejects most distant strokes before the walk along the
        // path.
        if (b.isNull() || !b.intersects(rect) || !strokeTouchesRect(strokes[i], rect))
            continue;
        if (lasso.size() >= 3) {
            const double area = b.width() * b.height();
            // Bounds of 100 x 50 have an area of 5000, so the lasso must cover more than 2000 of
            // it; exactly 2000 is not enough.
            if (!(polyline::LPPolygonClipCG(lasso, b) > 0.4 * area))
                continue;
        }
        out.append(i);
    }
    return out;
}

// ---- Editing ----

ink::InkDrawing transformStrokes(const ink::InkDrawing &map, const QVector<ink::InkStroke> &which,
                                 const QTransform &t, QVector<ink::InkStroke> *moved)
{
    QVector<ink::InkStroke> list = map.strokes();
    // Built from the drawing as it was, so a stroke already moved is not matched again at its new
    // place. A stroke of `which` that is not found is skipped.
    const StrokeSet set(map.strokes());
    QSet<int> taken;
    for (const ink::InkStroke &s : which) {
        const int i = set.findUntaken(s, taken);
        if (i < 0)
            continue;
        taken.insert(i);
        ink::InkStroke changed = list[i];
        // Qt applies the left factor first, so t acts in canvas coordinates on the stroke as it is
        // already placed. The other order would scale or rotate the shift of t by the stroke's own
        // transform.
        changed.transform = changed.transform * t;
        list[i] = changed;
        if (moved)
            moved->append(changed);
    }
    return ink::InkDrawing(std::move(list));
}

ink::InkDrawing removeStrokes(const ink::InkDrawing &map, const QVector<ink::InkStroke> &which,
                              int *removed)
{
    const StrokeSet set(map.strokes());
    QSet<int> taken;
    for (const ink::InkStroke &s : which)
        if (const int i = set.findUntaken(s, taken); i >= 0)
            taken.insert(i);
    // Written before the early return, so the caller gets 0 when nothing matched.
    if (removed)
        *removed = int(taken.size());
    if (taken.isEmpty())
        return map;
    QVector<int> order(taken.cbegin(), taken.cend());
    // Highest index first: taking out 5 and then 2 leaves index 2 valid, while removing 2 first
    // would shift stroke 5 to 4.
    std::sort(order.begin(), order.end(), std::greater<int>());
    QVector<ink::InkStroke> list = map.strokes();
    for (int i : order)
        list.removeAt(i);
    return ink::InkDrawing(std::move(list));
}

// ---- Drawing ----

void drawSketchTiles(QPainter *painter, const ink::InkDrawing &drawing, const QRectF &box,
                     bool dark)
{
    const ink::InkDrawing *map = &drawing;
    if (!painter || map->isEmpty())
        return;
    const QRectF area = box.intersected(map->bounds());
    if (area.isEmpty())
        return;
    constexpr double kTile = 1024;
    // Each stroke is listed under the tiles its render bounds touch, so a tile draws only its
    // own strokes.
    QHash<quint64, QVector<ink::InkStroke>> tiles;
    for (const ink::InkStroke &s : map->strokes()) {
        const QRectF b = s.renderBounds();
        if (b.isNull() || !b.intersects(area))
            continue;
        // Clamped to the drawn area, so columns and rows are never negative and fit the two 32-bit
        // halves of the key below. With area.x() at 100, a stroke from 1000 to 1200 spans (900 /
        // 1024) to (1100 / 1024), columns 0 and 1, and is listed in both.
        const qint64 c0 = qint64(std::floor((std::max(b.left(), area.left()) - area.x()) / kTile));
        const qint64 c1 = qint64(std::floor((std::min(b.right(), area.right()) - area.x()) / kTile));
        const qint64 r0 = qint64(std::floor((std::max(b.top(), area.top()) - area.y()) / kTile));
        const qint64 r1 = qint64(std::floor((std::min(b.bottom(), area.bottom()) - area.y()) / kTile));
        for (qint64 c = c0; c <= c1; ++c)
            for (qint64 r = r0; r <= r1; ++r)
                tiles[quint64(c) + (quint64(r) << 32)].append(s);
    }
    const QTransform w = painter->combinedTransform();
    // The length of one horizontal unit on the device, which a rotation does not alter. The lower
    // limit keeps the picture scale above zero.
    const double deviceScale = std::max(std::hypot(w.m11(), w.m12()), 1e-3);
    QList<quint64> keys = tiles.keys();
    // A hash has no fixed order. Sorted, the tiles are painted row by row, since the row fills the
    // upper half of the key.
    std::sort(keys.begin(), keys.end());
    for (quint64 key : std::as_const(keys)) {
        const qint64 c = qint64(key & 0xffffffffu), r = qint64(key >> 32);
        const QPointF o(area.x() + c * kTile, area.y() + r * kTile);
        const QRectF tile(o, QSizeF(std::min(kTile, area.right() - o.x()),
                                    std::min(kTile, area.bottom() - o.y())));
        // A stroke that reaches the right or bottom edge can be listed one tile too far: in an
        // area 2048 wide its last column comes out as 2, where no width is left.
        if (tile.isEmpty())
            continue;
        // 1024 pixels across the tile (more for a narrow edge tile); zoomed out, no finer
        // than the painter's device.
        double scale = kTile / tile.width();
        if (deviceScale < 1)
            scale = std::min(scale, deviceScale);
        const QImage image = ink::InkDrawing(tiles.value(key)).imageOfRect(tile, scale, dark);
        if (!image.isNull())
            painter->drawImage(tile, image);
    }
}

} // namespace mindmap
