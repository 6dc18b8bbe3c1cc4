// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/BookPageMap.h"

#include <app/GeometryStrings.h>
#include <model/QlJsonCompat.h>
#include <model/QlSyncForms.h>

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Keeps a notebook's page sequence and its inserted blanks, reads and writes both as JSON text,
// and edits them. An empty map stands for the document's own order, and the slot edits write it
// out through verify before they change it. Blanks live in their own list; splitPage turns the
// open ones into slots by cutting their host page into slices around them. Inserting or resizing a
// blank therefore changes the list first, and the slots follow when the host is split again. The
// keys here serve both encoding and decoding, so changing one makes stored notebooks lose that
// field.
const QString kPageNo = QStringLiteral("pageNo");
const QString kCropRect = QStringLiteral("cropRect");
const QString kBaseCropRect = QStringLiteral("baseCropRect");
const QString kLinkBookmd5 = QStringLiteral("linkBookmd5");
const QString kLinkPageNo = QStringLiteral("linkPageNo");
const QString kPos = QStringLiteral("pos");
const QString kClose = QStringLiteral("close");
const QString kBlankPageNo = QStringLiteral("blankPageNo");
const QString kBlankHeight = QStringLiteral("blankHeight");
const QString kBlankOffset = QStringLiteral("blankOffset");
const QString kBlankSelList = QStringLiteral("blankSelList");
const QString kBlankBookmd5 = QStringLiteral("blankBookmd5");
const QString kRect = QStringLiteral("rect");
const QString kMediaRect = QStringLiteral("mediaRect");
const QString kRotation = QStringLiteral("rotation");
const QString kExtend = QStringLiteral("extend");

// Older stores kept geometry as text; the JSON-compatible form restores values.
QRectF rectOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return CGRectFromString(v.toString());
    return CGRectValue(v);
}

QPointF pointOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return CGPointFromString(v.toString());
    return CGPointValue(v);
}

QVariantList listOf(const QString &text)
{
    const QByteArray data = text.toUtf8();
    if (data.isEmpty())
        return {};
    return QlJsonCompat::arrayFromJSONData(data).toList();
}

QString textOf(const QVariantList &list)
{
    const auto data = QlJsonCompat::jsonData(list);
    // A list that cannot be encoded gives an empty string, which listOf reads back as an empty
    // list.
    return data ? QString::fromUtf8(*data) : QString();
}

QRectF narrowed(QRectF m, QRectF k)
{
    // A null k means no crop. Otherwise k holds fractions of m: (0, 0.5, 1, 0.25) of a 600 by 800
    // page is the strip from y 400 to 600.
    if (k.isNull())
        return m;
    return QRectF(m.x() + k.x() * m.width(), m.y() + k.y() * m.height(), k.width() * m.width(),
                  k.height() * m.height());
}

bool turned(int rotation)
{
    return rotation == 90 || rotation == 270;
}

QList<long long> indicesOf(const BookPageMap &pm, int pageNo)
{
    if (pm.map.isEmpty()) {
        // Without a map, BookPages::indicesFromPageNo answers for any number, so the range is
        // checked here against the page count.
        if (pageNo >= 1 && pageNo <= pm.pageCount)
            return {pageNo - 1};
        return {};
    }
    return BookPages::indicesFromPageNo(pm.map, pageNo);
}

} // namespace

QList<int> BlankEntry::shownPageNos() const
{
    QList<int> out;
    if (!region) {
        // Zero means that no number has been given, so it is left out here and for pieces below.
        if (blankPageNo)
            out << blankPageNo;
        return out;
    }
    for (const RegionPiece &p : pieces) {
        if (p.blankPageNo)
            out << p.blankPageNo;
    }
    return out;
}

// ---- Stored form ----

QVariantMap BookPageMap::entryValue(const PageMapEntry &e)
{
    // Optional values are left out rather than stored as null; decodeMap then keeps the defaults.
    // The lent page number is written only together with its document.
    QVariantMap m{{kPageNo, e.pageNo}};
    if (!e.cropRect.isNull())
        m.insert(kCropRect, e.cropRect);
    if (!e.baseCropRect.isNull())
        m.insert(kBaseCropRect, e.baseCropRect);
    if (!e.linkBookmd5.isEmpty()) {
        m.insert(kLinkBookmd5, e.linkBookmd5);
        m.insert(kLinkPageNo, e.linkPageNo);
    }
    return m;
}

QVariantMap BookPageMap::blankValue(const BlankEntry &b)
{
    QVariantMap m{{kPageNo, b.pageNo}, {kPos, b.pos}};
    if (b.close)
        m.insert(kClose, true);
    if (!b.region) {
        m.insert(kBlankPageNo, b.blankPageNo);
        m.insert(kBlankHeight, b.blankHeight);
        if (b.blankOffset != 0)
            m.insert(kBlankOffset, b.blankOffset);
        return m;
    }
    QVariantList pieces;
    for (const RegionPiece &p : b.pieces) {
        // The extra keys go in first so that the piece's own fields win if a name occurs in both.
        QVariantMap v = p.extra;
        v.insert(kPageNo, p.pageNo);
        v.insert(kBlankBookmd5, p.blankBookmd5);
        if (p.blankPageNo)
            v.insert(kBlankPageNo, p.blankPageNo);
        v.insert(kRect, p.rect);
        v.insert(kMediaRect, p.mediaRect);
        v.insert(kRotation, p.rotation);
        v.insert(kExtend, p.extend);
        pieces << v;
    }
    // Written even when there are no pieces, because the presence of this key is what makes
    // blankFromValue read the entry as a region.
    m.insert(kBlankSelList, pieces);
    return m;
}

BlankEntry BookPageMap::blankFromValue(const QVariantMap &m)
{
    BlankEntry b;
    b.pageNo = m.value(kPageNo).toInt();
    b.pos = pointOf(m.value(kPos));
    b.close = m.value(kClose).toBool();
    b.region = m.contains(kBlankSelList);
    if (!b.region) {
        b.blankPageNo = m.value(kBlankPageNo).toInt();
        b.blankHeight = m.value(kBlankHeight).toDouble();
        b.blankOffset = m.value(kBlankOffset).toDouble();
        return b;
    }
    // Keys outside this set are carried in extra and written back by blankValue, so fields this
    // code does not use survive a load and save. A new field of a piece must be added here as
    // well.
    static const QSet<QString> known{kPageNo,   kBlankBookmd5, kBlankPageNo, kRect,
                                     kMediaRect, kRotation,    kExtend};
    for (const QVariant &v : m.value(kBlankSelList).toList()) {
        const QVariantMap pm = v.toMap();
        RegionPiece p;
        p.pageNo = pm.value(kPageNo).toInt();
        p.blankBookmd5 = pm.value(kBlankBookmd5).toString();
        p.blankPageNo = pm.value(kBlankPageNo).toInt();
        p.rect = rectOf(pm.value(kRect));
        p.mediaRect = rectOf(pm.value(kMediaRect));
        p.rotation = pm.value(kRotation).toInt();
        p.extend = pm.value(kExtend).toBool();
        for (auto it = pm.cbegin(); it != pm.cend(); ++it) {
            if (!known.contains(it.key()))
                p.extra.insert(it.key(), it.value());
        }
        b.pieces << p;
    }
    return b;
}

QVector<PageMapEntry> BookPageMap::decodeMap(const QString &text)
{
    QVector<PageMapEntry> out;
    for (const QVariant &v : listOf(text)) {
        const QVariantMap m = v.toMap();
        PageMapEntry e;
        // An item that is not an object still yields an entry, with page 0, so the slots after it
        // keep their positions.
        e.pageNo = m.value(kPageNo).toInt();
        e.linkBookmd5 = m.value(kLinkBookmd5).toString();
        e.linkPageNo = m.value(kLinkPageNo).toInt();
        if (m.contains(kCropRect))
            e.cropRect = rectOf(m.value(kCropRect));
        if (m.contains(kBaseCropRect))
            e.baseCropRect = rectOf(m.value(kBaseCropRect));
        out << e;
    }
    return out;
}

QVector<BlankEntry> BookPageMap::decodeBlanks(const QString &text)
{
    QVector<BlankEntry> out;
    for (const QVariant &v : listOf(text))
        out << blankFromValue(v.toMap());
    return out;
}

QString BookPageMap::encodeMap(const QVector<PageMapEntry> &map)
{
    QVariantList list;
    for (const PageMapEntry &e : map)
        list << entryValue(e);
    return textOf(list);
}

QString BookPageMap::encodeBlanks(const QVector<BlankEntry> &blanks)
{
    QVariantList list;
    for (const BlankEntry &b : blanks)
        list << blankValue(b);
    return textOf(list);
}

// ---- Numbering ----

void BookPageMap::verify()
{
    // A map that already has entries is left alone. A document with no pages stays empty even
    // after this call, which is why the edits test their index afterwards.
    if (!map.isEmpty())
        return;
    map.reserve(pageCount);
    for (int i = 1; i <= pageCount; ++i)
        map << PageMapEntry{i, {}, 0, {}, {}};
}

int BookPageMap::maxPageNo() const
{
    // Starts above the numbers newPageNoForLink can compute, since a 16-bit checksum plus 256 is
    // at most 65791. A number one above this result is therefore free of both the entries in use
    // and later checksums.
    int m = pageCount + 65792;
    for (const PageMapEntry &e : map)
        m = std::max(m, e.pageNo);
    for (const BlankEntry &b : blanks) {
        for (int n : b.shownPageNos())
            m = std::max(m, n);
    }
    return m;
}

int BookPageMap::newPageNoForLink(const QString &md5, int linkPageNo) const
{
    QByteArray bytes = md5.toUtf8();
    const qint64 page = linkPageNo;
    // The page goes in as eight bytes, lowest first, so the checksum does not depend on the
    // machine's byte order: page 258 adds 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        bytes.append(char((quint64(page) >> (8 * i)) & 0xFF));
    // The same lent page gets the same number as long as the page count is unchanged. Adding the
    // page count and 256 keeps it above the document's own pages.
    const int h = int(crc_16(reinterpret_cast<const unsigned char *>(bytes.constData()),
                             std::size_t(bytes.size())))
                  + pageCount + 256;
    bool used = false;
    for (const PageMapEntry &e : map)
        used = used || e.pageNo == h;
    // Blanks are checked besides the map because a closed blank may have no slot but keeps its
    // number for when it opens again.
    for (const BlankEntry &b : blanks)
        used = used || b.shownPageNos().contains(h);
    return used ? maxPageNo() + 1 : h;
}

bool BookPageMap::isPageNoBlank(int pageNo) const
{
    return blankIndexOfPageNo(pageNo) >= 0;
}

bool BookPageMap::isPageNoWhiteBlank(int pageNo) const
{
    for (const BlankEntry &b : blanks) {
        if (!b.region && b.blankPageNo == pageNo)
            return true;
    }
    return false;
}

bool BookPageMap::isPageNoTopBlank(int pageNo) const
{
    // A region with a single piece is both its top and its bottom, so this test and
    // isPageNoBottomBlank can hold for the same number.
    for (const BlankEntry &b : blanks) {
        if (b.region && !b.pieces.isEmpty() && b.pieces.first().blankPageNo == pageNo)
            return true;
    }
    return false;
}

bool BookPageMap::isPageNoBottomBlank(int pageNo) const
{
    for (const BlankEntry &b : blanks) {
        if (b.region && !b.pieces.isEmpty() && b.pieces.last().blankPageNo == pageNo)
            return true;
    }
    return false;
}

int BookPageMap::blankIndexOfPageNo(int pageNo) const
{
    if (pageNo <= 0)
        return -1;
    for (int i = 0; i < blanks.size(); ++i) {
        // Closed blanks are found too; toggleBlank depends on this to open them again.
        if (blanks.at(i).shownPageNos().contains(pageNo))
            return i;
    }
    return -1;
}

QList<int> BookPageMap::pageArray(bool withBlanks) const
{
    QList<int> out;
    QSet<int> seen;
    for (const PageMapEntry &e : map) {
        // A split page fills several slots but is listed once, at its first position. An empty map
        // gives an empty list, as this const method does not write out the sequence.
        if (seen.contains(e.pageNo))
            continue;
        seen.insert(e.pageNo);
        if (!withBlanks && isPageNoBlank(e.pageNo))
            continue;
        out << e.pageNo;
    }
    return out;
}

const PageMapEntry *BookPageMap::lendingEntry(int pageNo) const
{
    for (const PageMapEntry &e : map) {
        if (e.pageNo == pageNo && !e.linkBookmd5.isEmpty())
            return &e;
    }
    return nullptr;
}

// ---- Edits ----

long long BookPageMap::addBlankPage(long long index, int pageNo)
{
    // The sequence is written out before the range check, so the index is tested against real
    // slots. A refused edit still leaves the map written out.
    verify();
    if (index < 0 || index >= map.size())
        return -1;
    map.insert(index + 1, PageMapEntry{pageNo ? pageNo : newPageNo(), {}, 0, {}, {}});
    return index + 1;
}

long long BookPageMap::addPDFPage(long long index, int pageNo, const QString &md5, int linkPageNo)
{
    verify();
    // Computed before the insertion, so the new entry cannot make its own number look taken.
    const int computed = newPageNoForLink(md5, linkPageNo);
    if (index < 0 || index >= map.size())
        return -1;
    map.insert(index + 1, PageMapEntry{pageNo ? pageNo : computed, md5, linkPageNo, {}, {}});
    return index + 1;
}

long long BookPageMap::removePage(long long index)
{
    verify();
    // The last remaining slot cannot be removed, because an empty map would mean the document's
    // whole sequence again.
    if (map.size() <= 1 || index < 0 || index >= map.size())
        return -1;
    map.remove(index);
    // The result is the slot to show next: the one that moved into the gap, or the new last slot
    // when the end was removed.
    return index < map.size() ? index : index - 1;
}

long long BookPageMap::upPage(long long index)
{
    verify();
    if (map.size() < 2 || index < 1 || index > map.size() - 1)
        return -1;
    // Whole entries are swapped, so links and crops travel with their page. The result is the slot
    // where the moved page now is.
    std::swap(map[index - 1], map[index]);
    return index - 1;
}

long long BookPageMap::downPage(long long index)
{
    verify();
    if (map.size() < 2 || index < 0 || index + 1 >= map.size())
        return -1;
    std::swap(map[index], map[index + 1]);
    return index + 1;
}

// ---- Blank space ----

QRectF BookPageMap::shownRect(QRectF media, const PageMapEntry &entry)
{
    // The order matters because cropRect holds fractions of the already narrowed page. With a base
    // of the lower half of an 800 high page, a crop from 0.5 to 1 shows y 200 to 400.
    return narrowed(narrowed(media, entry.baseCropRect), entry.cropRect);
}

QPointF BookPageMap::toDisplay(QPointF p, QRectF media, int rotation)
{
    const double px = p.x() - media.x();
    const double py = p.y() - media.y();
    const double w = media.width();
    const double h = media.height();
    // The result starts at 0, 0 with y still pointing up. On a 600 by 800 page at 90, the point
    // (100, 200) lands at (200, 500) of an 800 by 600 display.
    switch (rotation) {
    case 90:
        return QPointF(py, w - px);
    case 180:
        return QPointF(w - px, h - py);
    case 270:
        return QPointF(h - py, px);
    default:
        return QPointF(px, py);
    }
}

QRectF BookPageMap::toDisplay(QRectF r, QRectF media, int rotation)
{
    const QPointF a = toDisplay(r.topLeft(), media, rotation);
    const QPointF b = toDisplay(r.bottomRight(), media, rotation);
    // Turning can exchange which corner is the lower one, so the rectangle is put back in order.
    return QRectF(a, b).normalized();
}

QRectF BookPageMap::fromDisplay(QRectF r, QRectF media, int rotation)
{
    const double w = media.width();
    const double h = media.height();
    // The exact inverse of toDisplay for a point: at 90 on a 600 by 800 page, (200, 500) returns
    // to (100, 200) before the media origin is added back.
    const auto back = [&](QPointF q) {
        QPointF p;
        switch (rotation) {
        case 90:
            p = QPointF(w - q.y(), q.x());
            break;
        case 180:
            p = QPointF(w - q.x(), h - q.y());
            break;
        case 270:
            p = QPointF(q.y(), h - q.x());
            break;
        default:
            p = q;
        }
        return p + media.topLeft();
    };
    return QRectF(back(r.topLeft()), back(r.bottomRight())).normalized();
}

QRectF BookPageMap::pieceCrop(const RegionPiece &piece, QRectF c)
{
    QRectF r = piece.rect;
    QRectF m = narrowed(piece.mediaRect, c.isNull() ? QRectF(0, 0, 1, 1) : c);
    // Full width is meant as displayed. On a page turned by 90 or 270 that direction is the page's
    // own height, so y and height are replaced instead of x and width.
    if (piece.extend) {
        if (turned(piece.rotation))
            r = QRectF(r.x(), m.y(), r.width(), m.height());
        else
            r = QRectF(m.x(), r.y(), m.width(), r.height());
    }
    // A page without area cannot be divided into fractions, so the piece counts as the whole page.
    if (m.width() == 0 || m.height() == 0)
        return QRectF(0, 0, 1, 1);
    return QRectF((r.x() - m.x()) / m.width(), (r.y() - m.y()) / m.height(), r.width() / m.width(),
                  r.height() / m.height());
}

void BookPageMap::sortBlanks(const GeometryFn &geometry)
{
    // Blanks are ordered by host, then from top to bottom as displayed, then left to right.
    // splitPage relies on this as it cuts its way down the page. Blanks at the same point keep
    // their order.
    std::stable_sort(blanks.begin(), blanks.end(), [&](const BlankEntry &a, const BlankEntry &b) {
        if (a.pageNo != b.pageNo)
            return a.pageNo < b.pageNo;
        // Both blanks have the same host at this point, so one geometry serves for both.
        const PageGeometryInfo g = geometry(a.pageNo);
        const QPointF pa = toDisplay(a.pos, g.media, g.rotation);
        const QPointF pb = toDisplay(b.pos, g.media, g.rotation);
        // Display y points up, so the larger value is higher on the page and comes first.
        if (pa.y() != pb.y())
            return pa.y() > pb.y();
        return pa.x() < pb.x();
    });
}

bool BookPageMap::splitPage(int h, bool vertical, const GeometryFn &geometry, const CropFn &crop)
{
    // Tested before verify so that a refusal leaves an empty map empty; indicesOf copes with that
    // form.
    if (isPageNoBlank(h) || indicesOf(*this, h).isEmpty())
        return false;
    verify();
    // Closed blanks are included, so that slots left from when they were open are removed below.
    QSet<int> ofHost;
    for (const BlankEntry &b : blanks) {
        if (b.pageNo == h) {
            for (int n : b.shownPageNos())
                ofHost.insert(n);
        }
    }
    const QList<long long> own = BookPages::indicesFromPageNo(map, h);
    long long start = own.first();
    // A copy, because the entries it comes from are removed before the new slices are inserted.
    const PageMapEntry first = map.at(start);
    const PageGeometryInfo g = geometry(h);
    const QRectF full = g.media;
    // Just the base crop is applied. The cropRect left by an earlier split is dropped, so the page
    // is cut afresh from its whole shown area and splitting again is possible.
    const QRectF m = narrowed(full, first.baseCropRect);
    const QRectF d = toDisplay(m, full, g.rotation);
    double top = d.y() + d.height();

    QVector<PageMapEntry> pieces;
    // Cuts the strip between two display heights. It is turned back into the page's own space,
    // then stored as fractions of the base-cropped area, which is what shownRect expects.
    const auto pageSlice = [&](double low, double high) {
        const QRectF u = fromDisplay(QRectF(d.x(), low, d.width(), high - low), full, g.rotation);
        PageMapEntry e{h, first.linkBookmd5, first.linkPageNo, {}, {}};
        if (m.width() > 0 && m.height() > 0)
            e.cropRect = QRectF((u.x() - m.x()) / m.width(), (u.y() - m.y()) / m.height(),
                                u.width() / m.width(), u.height() / m.height());
        if (!first.baseCropRect.isEmpty())
            e.baseCropRect = first.baseCropRect;
        pieces << e;
    };
    // Without the vertical layout no blank is placed, and the single slice after this block joins
    // the page again.
    if (vertical) {
        for (const BlankEntry &b : blanks) {
            if (b.pageNo != h || b.close)
                continue;
            const double y = toDisplay(b.pos, full, g.rotation).y();
            // Two blanks at the same height, or one at the very top, leave no slice between them.
            // On an 800 high page with a blank at y 500, the upper slice is (0, 0.625, 1, 0.375)
            // and the lower one (0, 0, 1, 0.625).
            if (top - y > 0)
                pageSlice(y, top);
            if (!b.region) {
                pieces << PageMapEntry{b.blankPageNo, {}, 0, {}, {}};
            } else {
                for (const RegionPiece &p : b.pieces) {
                    if (!p.blankPageNo)
                        continue;
                    // The slot has the piece's own number, while the link names the lending
                    // document and its page; the crop is worked out from that page.
                    pieces << PageMapEntry{p.blankPageNo, p.blankBookmd5, p.pageNo,
                                           pieceCrop(p, crop ? crop(p.pageNo) : QRectF()), {}};
                }
            }
            top = y;
        }
    }
    if (top - d.y() > 0)
        pageSlice(d.y(), top);

    // Removed from the back, so that the remaining slot numbers in the list stay right.
    for (auto it = own.crbegin(); it != own.crend(); ++it)
        map.remove(*it);
    for (long long i = map.size() - 1; i >= 0; --i) {
        if (!ofHost.contains(map.at(i).pageNo))
            continue;
        map.remove(i);
        // Each slot removed ahead of the host moves the insertion point back by one, so the new
        // slices land where the page was.
        if (i < start)
            --start;
    }
    start = std::clamp<long long>(start, 0, map.size());
    for (int i = 0; i < pieces.size(); ++i)
        map.insert(start + i, pieces.at(i));
    return true;
}

bool BookPageMap::relayoutHosts(bool force, bool vertical, QList<int> *hosts) const
{
    QSet<int> shown;
    for (const PageMapEntry &e : map)
        shown.insert(e.pageNo);
    QSet<int> open;
    hosts->clear();
    // Just open blanks ask for slots. Each host is listed once even when it carries several
    // blanks.
    for (const BlankEntry &b : blanks) {
        if (b.close)
            continue;
        for (int n : b.shownPageNos())
            open.insert(n);
        if (!hosts->contains(b.pageNo))
            *hosts << b.pageNo;
    }
    bool any = false;
    for (int n : open)
        any = any || shown.contains(n);
    bool rebuild = force;
    if (!open.isEmpty() && !force)
        rebuild = vertical ? !any : any;
    // In the vertical layout a rebuild is due when none of the open blanks has a slot; in the
    // other it is due when any still has one. With blanks 301 and 302 open and 301 shown, vertical
    // keeps the slots and horizontal rebuilds.
    if (!rebuild)
        hosts->clear();
    return rebuild;
}

BookPageMap::InsertResult BookPageMap::canInsert(int h, QPointF p,
                                                 const GeometryFn &geometry) const
{
    if (isPageNoBlank(h))
        return InsertResult::HostIsBlank;
    const QList<long long> own = indicesOf(*this, h);
    if (own.isEmpty())
        return InsertResult::HostNotShown;
    const PageGeometryInfo g = geometry(h);
    // An empty map has no entry to take a base crop from, so the full media box is measured.
    const QRectF m = map.isEmpty() ? g.media : narrowed(g.media, map.at(own.first()).baseCropRect);
    const bool across = turned(g.rotation);
    // The distance is taken along the displayed vertical, which is the page's own x when it is
    // turned by 90 or 270.
    const double d = across ? p.x() - m.x() : p.y() - m.y();
    const double extent = across ? m.width() : m.height();
    // On an uncropped page 800 high starting at 0, y 9 and 791 are refused while 10 and 790 pass.
    if (std::abs(d) < 10 || std::abs(d - extent) < 10)
        return InsertResult::TooNearEdge;
    return InsertResult::Inserted;
}

BookPageMap::InsertResult BookPageMap::insertWhite(int h, QPointF p, const GeometryFn &geometry)
{
    // Checked before anything changes, so a refusal leaves both map and blanks as they were.
    const InsertResult r = canInsert(h, p, geometry);
    if (r != InsertResult::Inserted)
        return r;
    verify();
    BlankEntry b;
    b.pageNo = h;
    b.pos = p;
    b.blankPageNo = newPageNo();
    b.blankHeight = 100;
    blanks << b;
    // Restores the top to bottom order after appending. The blank has no slot yet; splitPage on
    // the host gives it one.
    sortBlanks(geometry);
    return r;
}

int BookPageMap::toggleBlank(int n, const std::function<bool(int)> &used)
{
    const int i = blankIndexOfPageNo(n);
    if (i < 0)
        return 0;
    BlankEntry b = blanks.at(i);
    const int host = b.pageNo;
    if (b.close) {
        // A region is closed, never dropped, and so is white space that is in use or cannot be
        // asked about. Other white space disappears together with its slots. Zero is returned when
        // the number belongs to no blank.
        b.close = false;
    } else if (b.region || !used || used(n)) {
        b.close = true;
    } else {
        dropShownPages(blanks.takeAt(i));
        return host;
    }
    blanks[i] = b;
    return host;
}

std::optional<BlankEntry> BookPageMap::removeBlank(int n)
{
    const int i = blankIndexOfPageNo(n);
    if (i < 0)
        return std::nullopt;
    BlankEntry b = blanks.takeAt(i);
    // Just the blank's own slots go. The host's slices stay as they are until splitPage joins
    // them, for which the caller has the host in the returned entry.
    dropShownPages(b);
    return b;
}

void BookPageMap::dropShownPages(const BlankEntry &gone)
{
    // A blank that is gone leaves no slot behind: its numbers would read as added blank pages.
    const QList<int> numbers = gone.shownPageNos();
    // Walks backwards because a removal shifts the slots after it.
    for (long long i = map.size() - 1; i >= 0; --i) {
        if (numbers.contains(map.at(i).pageNo))
            map.remove(i);
    }
}

int BookPageMap::setBlankHeight(int n, double height, double offset)
{
    for (BlankEntry &b : blanks) {
        // Regions are skipped, as their extent lies in the rectangles of their pieces.
        if (b.region || b.blankPageNo != n)
            continue;
        b.blankHeight = height;
        b.blankOffset = offset;
        return b.pageNo;
    }
    return 0;
}

QList<int> BookPageMap::moveRegionEdges(int n, double top, double bottom, const LendingFn &lending)
{
    // Collects the pages whose blanks changed, each once. The map itself is not updated here, so
    // their slots still show the old pieces until they are laid out again.
    QList<int> hosts;
    const auto note = [&hosts](int host) {
        if (!hosts.contains(host))
            hosts << host;
    };
    // Makes the piece that continues a region on a neighbouring page. It starts with no height and
    // the recursive call then grows it. There is no piece when the lending page cannot be
    // obtained.
    const auto pieceOnPage = [&](const RegionPiece &like, int pageNo, bool atTop) {
        std::optional<RegionPiece> out;
        const std::optional<LendingPage> page = lending ? lending(like.blankBookmd5, pageNo) : std::nullopt;
        if (!page)
            return out;
        RegionPiece q;
        q.pageNo = pageNo;
        q.blankBookmd5 = like.blankBookmd5;
        q.rotation = page->rotation;
        q.mediaRect = page->mediaRect;
        const QRectF m = toDisplay(q.mediaRect, q.mediaRect, q.rotation);
        // A strip of no height along the edge the region comes in by.
        const QRectF edge(m.x(), atTop ? m.y() + m.height() : m.y(), m.width(), 0);
        q.rect = fromDisplay(edge, q.mediaRect, q.rotation);
        q.blankPageNo = newPageNoForLink(q.blankBookmd5, pageNo);
        q.extend = like.extend;
        out = q;
        return out;
    };
    // A piece may have grown its rectangle to nothing: its display rectangle keeps its place
    // through the round trip only when taken from its corners.
    const auto setRect = [](RegionPiece &piece, const QRectF &display) {
        piece.rect = fromDisplay(display, piece.mediaRect, piece.rotation);
    };

    for (int i = 0; i < blanks.size(); ++i) {
        if (!blanks.at(i).region || blanks.at(i).pieces.isEmpty())
            continue;
        // Work is done on a copy, which must be written back to blanks before each recursive call,
        // since that call reads the list again.
        BlankEntry e = blanks.at(i);
        // A lone piece must stay higher than 12 units. With several pieces, one may shrink to
        // nothing and hand the rest to its neighbour.
        const double minH = e.pieces.size() == 1 ? 12 : 0;

        if (e.pieces.last().blankPageNo == n) {
            RegionPiece &P = e.pieces.last();
            QRectF r = toDisplay(P.rect, P.mediaRect, P.rotation);
            const QRectF m = toDisplay(P.mediaRect, P.mediaRect, P.rotation);
            r.setY(r.y() - bottom); // y up: the bottom edge goes down, the height grows
            if (r.height() <= minH) {
                const int count = int(e.pieces.size());
                // The remainder passes on only between consecutive pages of the same document;
                // otherwise the whole region is closed.
                if (count >= 2 && e.pieces.at(count - 2).pageNo + 1 == P.pageNo
                    && e.pieces.at(count - 2).blankBookmd5 == P.blankBookmd5) {
                    // The height left is zero or negative: a piece 30 high pulled in by 50 leaves
                    // -20, which shortens the piece before it by 20. P must not be used after
                    // removeLast, as it refers into the list.
                    const double left = r.height();
                    e.pieces.removeLast();
                    blanks[i] = e;
                    note(e.pageNo);
                    for (int h : moveRegionEdges(e.pieces.last().blankPageNo, top, left, lending))
                        note(h);
                } else if (const int host = toggleBlank(n, {})) {
                    note(host);
                }
                return hosts;
            }
            const std::optional<LendingPage> here = lending ? lending(P.blankBookmd5, P.pageNo) : std::nullopt;
            if (m.y() > r.y() && here && P.pageNo < here->pageCount) {
                // The part beyond the page's lower edge is cut off here and carried to the next
                // page, where the recursion may carry it on to further pages.
                const double over = m.y() - r.y();
                r.setY(m.y());
                setRect(P, r);
                if (std::optional<RegionPiece> q = pieceOnPage(P, P.pageNo + 1, true)) {
                    // The number is copied before the append, which may move the list's storage
                    // and leave P invalid.
                    const int next = q->blankPageNo;
                    e.pieces.append(*q);
                    blanks[i] = e;
                    note(e.pageNo);
                    for (int h : moveRegionEdges(next, top, over, lending))
                        note(h);
                    return hosts;
                }
            }
            setRect(P, r);
            blanks[i] = e;
            note(e.pageNo);
        }

        // Not an else: in a region with one piece, the same number carries both edges, and the top
        // is moved after the bottom has been stored.
        if (e.pieces.first().blankPageNo == n) {
            RegionPiece &F = e.pieces.first();
            QRectF r = toDisplay(F.rect, F.mediaRect, F.rotation);
            const QRectF m = toDisplay(F.mediaRect, F.mediaRect, F.rotation);
            // With y up, growing the height while y stays moves the upper edge.
            r.setHeight(r.height() + top);
            if (r.height() <= minH) {
                if (e.pieces.size() >= 2 && e.pieces.at(1).pageNo == F.pageNo + 1
                    && e.pieces.at(1).blankBookmd5 == F.blankBookmd5) {
                    // As at the bottom edge, but the zero or negative remainder goes to the piece
                    // after this one, as its change at the top.
                    const double left = r.height();
                    e.pieces.removeFirst();
                    blanks[i] = e;
                    note(e.pageNo);
                    for (int h : moveRegionEdges(e.pieces.first().blankPageNo, left, bottom, lending))
                        note(h);
                } else if (const int host = toggleBlank(n, {})) {
                    note(host);
                }
                return hosts;
            }
            // Growing upward stops at page 1, so no page count of the lending document is needed
            // here.
            if (r.y() + r.height() > m.y() + m.height() && F.pageNo > 1) {
                const double over = r.y() + r.height() - (m.y() + m.height());
                r.setHeight(r.height() - over);
                setRect(F, r);
                if (std::optional<RegionPiece> q = pieceOnPage(F, F.pageNo - 1, false)) {
                    const int previous = q->blankPageNo;
                    // The new piece goes in front and starts as a strip along the lower edge of
                    // the previous page, so the region continues upward without a gap.
                    e.pieces.prepend(*q);
                    blanks[i] = e;
                    note(e.pageNo);
                    for (int h : moveRegionEdges(previous, over, bottom, lending))
                        note(h);
                    return hosts;
                }
            }
            setRect(F, r);
            blanks[i] = e;
            note(e.pageNo);
        }
    }
    return hosts;
}
