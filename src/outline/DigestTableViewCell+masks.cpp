// SPDX-License-Identifier: AGPL-3.0-or-later
// Cloze masks on rows: dragging a word range or a rectangle, moving and resizing a picture's
// masks by their bodies and corner handles, toggling words by a tap, the mask menu, and saving
// with one undo group. Picture masks are kept in the page coordinates of the pages the picture
// was cut from; this file maps them to the picture part and back.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"
#include "RowComments_p.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <pageview/ExcerptRanges.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/DelayedCall.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <widgets/WidgetImages.h>

#include <QCollator>
#include <QDateTime>

#include <algorithm>

namespace {

// Keys into a note's highlight_pic() map. A maskRects entry holds "rect", "pageNo" and optionally
// "group"; a selLst entry holds the cut as "rect" in page coordinates, "imgRect" as its place in
// the picture, "pageNo" and optionally "rotation". imgRect is in the units of the picture's
// "size".
const QString kMaskRects = QStringLiteral("maskRects");
const QString kSelLst = QStringLiteral("selLst");

// Decides which mapping applies. For a video the mask rectangles are stored directly in the units
// of the picture's size with page number 1, so no selection or rotation is looked up. A null note
// takes the page path.
bool isVideo(QlBookNote *note)
{
    return note && note->startpos().startsWith(QLatin1String("DA3DAVIV"));
}

// A rotation stored in the selection wins; otherwise the page's rotation is asked for by book,
// topic and page number. With neither a stored value nor a note the angle is 0, and 360 is folded
// to 0 so that a full turn counts as upright.
int rotationOf(const QVariantMap &selection, QlBookNote *note)
{
    int angle = 0;
    if (selection.contains(QStringLiteral("rotation"))) {
        angle = selection.value(QStringLiteral("rotation")).toInt();
    } else if (note) {
        // Rows are drawn and hit tested often: the document is not opened again for each.
        angle = PageNoteHosts::pageRotation(note->bookmd5(), note->topicid(),
                                            selection.value(QStringLiteral("pageNo")).toInt());
    }
    return angle == 360 ? 0 : angle;
}

// The first selection with this page number is returned, and an empty map when there is none,
// which pageToView takes as "cannot be placed".
QVariantMap selectionOnPage(const QVariantMap &picture, int page)
{
    for (const QVariant &v : picture.value(kSelLst).toList()) {
        if (v.toMap().value(QStringLiteral("pageNo")).toInt() == page)
            return v.toMap();
    }
    return {};
}

// A page rectangle on page n as a rectangle of the picture part (null when the page is not
// among the picture's selections).
QRectF pageToView(QlBookNote *note, const QVariantMap &picture, QSizeF viewSize, QRectF R, int page)
{
    // The mapping goes in two steps: page to picture units through the selection's imgRect, then
    // picture units to the part by the ratio of viewSize to size. A null rectangle means that the
    // mask or character has no place here, and callers test for it.
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    QRectF img;
    if (isVideo(note)) {
        img = R;
    } else {
        const QVariantMap s = selectionOnPage(picture, page);
        if (s.isEmpty())
            return {};
        const int angle = rotationOf(s, note);
        // Rectangle and cut are turned by the same angle before they are compared, so the
        // fractions below are taken along the picture's axes and not the page's.
        const QRectF a = PDFPageView::transPdfRectRotationFakeAngle(R, angle);
        const QRectF b = PDFPageView::transPdfRectRotationFakeAngle(s.value(QStringLiteral("rect")).toRectF(), angle);
        const QRectF I = s.value(QStringLiteral("imgRect")).toRectF();
        if (b.width() <= 0 || b.height() <= 0)
            return {};
        // Page y grows upwards and picture y downwards, so the offset and the height are both
        // taken off the bottom of imgRect to reach the top edge. With a = (150, 220, 50, 20), b =
        // (100, 200, 200, 100) and I = (0, 0, 400, 200): x = 50/200*400 = 100, y = 200 - 40 - 40 =
        // 120, and the result is 100 by 40.
        img = QRectF((a.x() - b.x()) / b.width() * I.width(),
                     I.y() + I.height() - (a.y() - b.y()) / b.height() * I.height() -
                         a.height() / b.height() * I.height(),
                     a.width() / b.width() * I.width(), a.height() / b.height() * I.height());
    }
    // A picture 400 wide shown in a part 200 wide gives sx = 0.5. The axes scale separately, so a
    // part with another aspect ratio stretches the masks along with the picture.
    const double sx = viewSize.width() / size.width();
    const double sy = viewSize.height() / size.height();
    return QRectF(img.x() * sx, img.y() * sy, img.width() * sx, img.height() * sy);
}

// Compares element by element, so order counts. The tap code uses it to leave without saving when
// a tap or drag changed nothing.
bool sameRanges(const QList<TextRange> &a, const QList<TextRange> &b)
{
    return a == b;
}

// Wraps each range in "**" marks. The text "alpha beta" with the ranges {0, 5} and {6, 4} becomes
// "**alpha** **beta**".
QString markedText(const QString &text, const QList<TextRange> &ranges)
{
    QString m = text;
    QList<TextRange> sorted = ranges;
    // Ranges are handled from the last to the first, and the end mark goes in before the start
    // mark, because an insertion shifts the characters behind it. In ascending order the later
    // locations would no longer fit the text.
    std::sort(sorted.begin(), sorted.end(), [](TextRange x, TextRange y) { return x.location > y.location; });
    for (const TextRange &r : sorted) {
        if (r.location < 0 || r.end() > m.size())
            continue;
        m.insert(r.end(), QStringLiteral("**"));
        m.insert(r.location, QStringLiteral("**"));
    }
    return m;
}

} // namespace

// ----- Geometry -----

QVariantList DigestTableViewCell::sortedMaskRects(const QVariantList &masks)
{
    // Order in which masks are stored: by group name in collator order, then by page. Masks
    // without a group compare as an empty name and come first. The sort is stable, so masks equal
    // in both keep their sequence and saving an already sorted list again does not reorder it.
    QVariantList sorted = masks;
    QCollator collator;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QVariant &x, const QVariant &y) {
        const QVariantMap a = x.toMap();
        const QVariantMap b = y.toMap();
        const int g = collator.compare(a.value(QStringLiteral("group")).toString(),
                                       b.value(QStringLiteral("group")).toString());
        if (g != 0)
            return g < 0;
        return a.value(QStringLiteral("pageNo")).toDouble() < b.value(QStringLiteral("pageNo")).toDouble();
    });
    return sorted;
}

// Gives one entry for each stored mask, in stored order. A mask that cannot be placed keeps its
// slot with a null rectangle, because callers use the index to reach the same mask in the stored
// list.
QVariantList DigestTableViewCell::getMaskScreenRectsOfNoteView(QlBookNote *note, const RowPart *view) const
{
    QVariantList out;
    if (!note || !view)
        return out;
    const QVariantMap picture = note->highlight_pic();
    for (const QVariant &v : picture.value(kMaskRects).toList()) {
        const QVariantMap m = v.toMap();
        QVariantMap entry{{QStringLiteral("rect"),
                           pageToView(note, picture, view->frame.size(), m.value(QStringLiteral("rect")).toRectF(),
                                      m.value(QStringLiteral("pageNo")).toInt())}};
        // The key is copied only when present, so that a mask without a group is still without one
        // after a drag has written it back.
        if (m.contains(QStringLiteral("group")))
            entry.insert(QStringLiteral("group"), m.value(QStringLiteral("group")));
        out.append(entry);
    }
    return out;
}

// The result has one rectangle per character, so an index into it is also an index into the text.
// Hit testing and range drawing depend on this match.
QList<QRectF> DigestTableViewCell::getTextCoordsOfNoteViewAttributedText(QlBookNote *note, const RowPart *view,
                                                                         const AttributedString &text) const
{
    QList<QRectF> out;
    if (!note || !view)
        return out;
    const QVariantMap picture = note->highlight_pic();
    out.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        const QVariantMap a = text.attributesAt(i);
        const QRectF r = a.value(QStringLiteral("char_rect")).toRectF();
        // Characters without a usable rectangle get a null placeholder. Skipping them would shift
        // the rectangles of the characters that follow.
        if (!a.contains(QStringLiteral("char_rect")) || r.isEmpty()) {
            out.append(QRectF());
            continue;
        }
        out.append(pageToView(note, picture, view->frame.size(), r, a.value(QStringLiteral("char_page")).toInt()));
    }
    return out;
}

// Inverse of pageToView, used when a drag is saved. The rectangle is cut along the picture's
// selections, so one drawn over two of them becomes two masks with their own page numbers, and one
// that touches none gives an empty list.
QVariantList DigestTableViewCell::getMaskRectsOfNoteViewMaskRectGroup(QlBookNote *note, const RowPart *view,
                                                                      QRectF viewRect, const QString &group) const
{
    QVariantList out;
    if (!note || !view || view->frame.width() <= 0 || view->frame.height() <= 0)
        return out;
    const QVariantMap picture = note->highlight_pic();
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    const double sx = size.width() / view->frame.width();
    const double sy = size.height() / view->frame.height();
    const QRectF scaled(viewRect.x() * sx, viewRect.y() * sy, viewRect.width() * sx, viewRect.height() * sy);
    auto entry = [&](QRectF rect, int page) {
        QVariantMap e{{QStringLiteral("rect"), rect}, {QStringLiteral("pageNo"), page}};
        // A null string means "no group" and leaves the key out; an empty string that is not null
        // would still be stored as a group.
        if (!group.isNull())
            e.insert(QStringLiteral("group"), group);
        return e;
    };
    if (isVideo(note)) {
        out.append(entry(scaled, 1));
        return out;
    }
    for (const QVariant &v : picture.value(kSelLst).toList()) {
        const QVariantMap s = v.toMap();
        const QRectF P = s.value(QStringLiteral("rect")).toRectF();
        const QRectF I = s.value(QStringLiteral("imgRect")).toRectF();
        // Clipping keeps the part of the mask that belongs to this selection, so the stored
        // rectangle does not reach past the cut.
        const QRectF X = I.intersected(scaled);
        if (X.isEmpty())
            continue;
        const int angle = rotationOf(s, note);
        const QRectF a = PDFPageView::untransPdfRectRotationFakeAngleFromScreen(X, angle, true);
        const QRectF b = PDFPageView::untransPdfRectRotationFakeAngleFromScreen(I, angle, true);
        if (b.width() <= 0 || b.height() <= 0)
            continue;
        // The position inside the turned imgRect is carried over as a fraction of the page cut.
        // With a = (100, 40, 100, 40), b = (0, 0, 400, 200) and P = (100, 200, 200, 100) the
        // result is (150, 220, 50, 20), the rectangle that the example in pageToView starts from.
        const QRectF page(P.x() + (a.x() - b.x()) / b.width() * P.width(),
                          P.y() + (a.y() - b.y()) / b.height() * P.height(), a.width() / b.width() * P.width(),
                          a.height() / b.height() * P.height());
        out.append(entry(page, s.value(QStringLiteral("pageNo")).toInt()));
    }
    return out;
}

// Collects the group names in use on the row's note and on the notes it links to directly; links
// of those linked notes are not followed. The set drops duplicates, and masks with an empty group
// name are left out. Without a tool only the row's own note counts.
QSet<QString> DigestTableViewCell::groups() const
{
    QSet<QString> names;
    auto collect = [&](QlBookNote *note) {
        for (const QVariant &v : note->highlight_pic().value(kMaskRects).toList()) {
            const QString g = v.toMap().value(QStringLiteral("group")).toString();
            if (!g.isEmpty())
                names.insert(g);
        }
    };
    if (!m_note)
        return names;
    collect(m_note);
    const std::shared_ptr<QlModelTool> t = tool();
    for (const QVariant &v : m_note->notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
            continue;
        if (QlBookNote *linked = t ? t->getNoteFromId(c.value(QStringLiteral("noteid")).toString()) : nullptr)
            collect(linked);
    }
    return names;
}

// Called after a change to the masks, since it may alter the text and with it the row's height.
// Does nothing when the cell has no row in the table.
void DigestTableViewCell::recalcHeight()
{
    if (!m_table || !m_note)
        return;
    const TableIndex index = m_table->indexPathForCell(this);
    OutlineRow *row = m_table->rowFromIndexPath(index);
    if (!row)
        return;
    m_table->measureRow(row, m_note);
    // The height is blended between the two limits: foldScale 0.5 gives minHeight and 1.5 gives
    // maxHeight. With limits 40 and 120 a scale of 1.0 gives 80. The row is measured first, before
    // the limits are read.
    row->currHeight = float(row->minHeight + (row->maxHeight - row->minHeight) * (m_table->foldScale() - 0.5));
}

// ----- Saving -----

void DigestTableViewCell::saveMaskRects(QlBookNote *note, const QVariantList &masks, const QString &undoNoteId)
{
    // The given list replaces the stored masks as a whole, so callers must pass the unchanged
    // masks too. Working on a copy of the map keeps the picture's other keys, such as its size and
    // selections.
    QVariantMap picture = note->highlight_pic();
    picture.insert(kMaskRects, sortedMaskRects(masks));
    // The masks belong to the note's own notebook: its undo record and dirty mark name it, so
    // the change syncs whichever list it was made in.
    const QString topicid = note->topicid();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("HighlightMask"),
                             {{QStringLiteral("topicid"), topicid}, {QStringLiteral("noteid"), undoNoteId}});
    // The picture and both dates are set between the begin and end of the undo group, so one undo
    // step covers them. The row's own note is dated as well, because the masked note may be a
    // linked one.
    note->setHighlight_pic(picture);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    note->setNote_date(now);
    if (m_note)
        m_note->setNote_date(now);
    if (undo)
        undo->endUndoGroup();
    if (const std::shared_ptr<QlModelTool> t = tool())
        t->setTopicDirty(topicid);
}

// ----- Drags -----

bool DigestTableViewCell::checkDragable(QPointF rowPoint)
{
    // Answers whether a press at this point lies on the row's picture, its label or the part of a
    // linked note. It changes no drag state, so it can be asked before beginDragMaskOnCell.
    if (!m_note)
        return false;
    if (!m_highlightViewHidden && !m_highlightImg.hidden &&
        m_highlightImg.bounds().contains(rowPointToPart(&m_highlightImg, rowPoint)))
        return true;
    if (!m_highlightViewHidden && !m_highlightLabel.hidden &&
        m_highlightLabel.bounds().contains(rowPointToPart(&m_highlightLabel, rowPoint)))
        return true;
    for (const auto &part : m_comments) {
        if (part->kind != RowPart::Kind::Audio && linkedNoteOfComment(part.get()) &&
            part->bounds().contains(rowPointToPart(part.get(), rowPoint)))
            return true;
    }
    return false;
}

// Starts a drag and returns whether one began. The first part that contains the point and accepts
// it is remembered with its note and start point, and draggingMaskOnCell and endDragMaskOnCell
// work from these.
bool DigestTableViewCell::beginDragMaskOnCell(QPointF rowPoint)
{
    // What an earlier drag left behind is cleared first. A leftover snapshot of masks would turn
    // the new drag into a move, and a leftover word range would block drawing a rectangle.
    m_maskRange = {-1, 0};
    m_draggingMaskRects.reset();
    m_draggingMaskRectsIndex = -1;
    m_draggingMaskRectsResize = false;
    if (!m_note)
        return false;
    // A part is paired with the note that owns its masks: the row's note for picture and label,
    // the linked note for a comment part. Saving through m_note instead would put a linked note's
    // masks on the wrong note.
    QList<std::pair<RowPart *, QlBookNote *>> targets;
    if (!m_highlightViewHidden && !m_highlightImg.hidden)
        targets.append({&m_highlightImg, m_note});
    if (!m_highlightViewHidden && !m_highlightLabel.hidden)
        targets.append({&m_highlightLabel, m_note});
    for (const auto &part : m_comments) {
        if (part->kind == RowPart::Kind::Audio)
            continue;
        if (QlBookNote *linked = linkedNoteOfComment(part.get()))
            targets.append({part.get(), linked});
    }
    for (const auto &[view, note] : targets) {
        const QPointF p = rowPointToPart(view, rowPoint);
        if (!view->bounds().contains(p))
            continue;
        // On a picture an existing mask under the pointer is tried first, so pressing on it moves
        // or resizes it instead of starting a new one. The second call gets the same point as
        // start and end, which marks the pressed word or a smallest rectangle at once.
        const bool accepted = (view->kind == RowPart::Kind::Picture && beginDragRectViewAtPos(note, view, p)) ||
                              dragMaskViewStartPosEndPos(note, view, p, p);
        if (accepted) {
            m_maskOnView = view;
            m_maskOnNote = note;
            m_maskStart = p;
            return true;
        }
    }
    return false;
}

// Looks for a mask under the point and takes a snapshot of all the picture's masks in part
// coordinates. The drag edits this snapshot, and the note stays untouched until endDragMaskOnCell.
// Where masks overlap, the first in stored order wins.
bool DigestTableViewCell::beginDragRectViewAtPos(QlBookNote *note, RowPart *view, QPointF pos)
{
    m_draggingMaskRects.reset();
    m_draggingMaskRectsIndex = -1;
    m_draggingMaskRectsResize = false;
    if (!view || view->kind != RowPart::Kind::Picture)
        return false;
    const QVariantList masks = getMaskScreenRectsOfNoteView(note, view);
    for (int i = 0; i < masks.size(); ++i) {
        const QRectF r = masks.at(i).toMap().value(QStringLiteral("rect")).toRectF();
        if (r.isNull())
            continue;
        // Both arrays run in step: opposite[k] is the corner that stays fixed while corners[k] is
        // pulled.
        const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        const QPointF opposite[4] = {r.bottomRight(), r.bottomLeft(), r.topLeft(), r.topRight()};
        int corner = -1;
        for (int k = 0; k < 4 && corner < 0; ++k) {
            // The handle is a 10 by 10 square centred on the corner, so it can also be caught up
            // to 5 outside the mask. Corners are tested before the body, otherwise the inner part
            // of a handle would start a move.
            if (QRectF(corners[k] - QPointF(5, 5), QSizeF(10, 10)).contains(pos))
                corner = k;
        }
        if (corner < 0 && !r.contains(pos))
            continue;
        m_draggingMaskRects = masks;
        m_draggingMaskRectsIndex = i;
        if (corner < 0) {
            // Keeps the distance between pointer and mask so that it does not jump at the first
            // movement. A press at (62, 64) on a mask at (50, 60) gives (12, 4); with the pointer
            // later at (82, 74) the mask sits at (70, 70).
            m_draggingMaskRectsPivotOffset = pos - r.topLeft();
            m_draggingMaskRectsResize = false;
        } else {
            m_draggingMaskRectsResize = true;
            m_draggingMaskRectsPivotOffset = pos - corners[corner];
            m_draggingMaskRectsResizePoint = opposite[corner];
        }
        return true;
    }
    return false;
}

// Previews a new mask from start to end and returns whether the preview was updated. Words are
// tried first; a free rectangle is the fallback, for pictures only. The outcome is left in
// m_maskRange or m_maskRect for the end of the drag.
bool DigestTableViewCell::dragMaskViewStartPosEndPos(QlBookNote *note, RowPart *view, QPointF start, QPointF end)
{
    if (!note || !view)
        return false;
    QString text;
    QList<QRectF> coords;
    if (view->kind == RowPart::Kind::Picture) {
        const std::shared_ptr<PdfObjCAPI> api = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid());
        // The text positions are worked out when the selection data does not have them yet, so
        // later movements of the same drag can use the stored ones.
        if (!PDFPageView::selectionData(note).value(QStringLiteral("hasTextCoords")).toBool() && api)
            PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
        const AttributedString doc = PDFPageView::attributedTextOf(PDFPageView::selectionData(note));
        text = doc.string();
        coords = getTextCoordsOfNoteViewAttributedText(note, view, doc);
    } else {
        text = view->text.string();
        coords = textCoordsForLabel(view);
    }
    // With fewer rectangles than characters a range could index past the end of coords, so such
    // text is treated as having no words.
    if (!text.isEmpty() && coords.size() >= text.size()) {
        const QList<TextRange> a = tapMaskTextCoordsMaskRangeListAtPos(text, coords, std::nullopt, start);
        const QList<TextRange> b = tapMaskTextCoordsMaskRangeListAtPos(text, coords, std::nullopt, end);
        if (!a.isEmpty() && !b.isEmpty()) {
            // The span covers the words at both ends, whichever way the drag went. Start word {10,
            // 4} and end word {2, 3} give lo = 2 and hi = 14, so the range is {2, 12}.
            const int lo = std::min(a.first().location, b.first().location);
            const int hi = std::max(a.first().end(), b.first().end());
            if (lo < hi) {
                QPainterPath path;
                for (const QRectF &piece : rectListFromRange({lo, hi - lo}, coords)) {
                    if (!piece.isNull())
                        path.addRoundedRect(piece, piece.height() / 5, piece.height() / 5);
                }
                // The pieces are in part coordinates while the drag path is drawn in the row's,
                // hence the shift by the part's corner.
                m_dragPath = path.translated(rowRectOf(view).topLeft());
                m_maskRange = {lo, hi - lo};
                m_maskRect = QRectF();
                update();
                return true;
            }
        }
    }
    // Once a drag has caught words it stays a word drag: between words or past them it returns
    // here and the last range is kept. In the same way a rectangle keeps its last shape while the
    // pointer is outside the picture.
    if (view->kind != RowPart::Kind::Picture || m_maskRange.location >= 0 || !view->bounds().contains(end))
        return false;
    // Normalizing allows dragging up or to the left. A side under 10 grows by 5 at both ends, so a
    // press without movement gives a 10 by 10 mask around the point and a width of 4 becomes 14.
    QRectF r = QRectF(start, end).normalized();
    if (r.width() < 10)
        r.adjust(-5, 0, 5, 0);
    if (r.height() < 10)
        r.adjust(0, -5, 0, 5);
    m_maskRect = r;
    QPainterPath path;
    path.addRect(r);
    m_dragPath = path.translated(rowRectOf(view).topLeft());
    m_maskRange = {-1, 0};
    update();
    return true;
}

void DigestTableViewCell::draggingMaskOnCell(QPointF rowPoint)
{
    if (!m_maskOnView)
        return;
    const QPointF p = rowPointToPart(m_maskOnView, rowPoint);
    // The snapshot decides the kind of drag: without it words or a new rectangle are being marked,
    // with it an existing mask is moved or resized.
    if (!m_draggingMaskRects) {
        dragMaskViewStartPosEndPos(m_maskOnNote, m_maskOnView, m_maskStart, p);
        return;
    }
    QVariantMap entry = m_draggingMaskRects->at(m_draggingMaskRectsIndex).toMap();
    const QRectF r = entry.value(QStringLiteral("rect")).toRectF();
    const QPointF q = p - m_draggingMaskRectsPivotOffset;
    // When resizing, the mask spans from the pulled corner to the fixed one, and normalizing lets
    // the pointer cross over: q = (120, 80) with (100, 100) fixed gives a 20 by 20 mask at (100,
    // 80). When moving, the size is kept.
    entry.insert(QStringLiteral("rect"), m_draggingMaskRectsResize
                                             ? QRectF(q, m_draggingMaskRectsResizePoint).normalized()
                                             : QRectF(q, r.size()));
    (*m_draggingMaskRects)[m_draggingMaskRectsIndex] = entry;
    // The part holds a single path for its masks, so it is rebuilt from the whole snapshot and not
    // just from the dragged one.
    QPainterPath masks;
    for (const QVariant &v : *m_draggingMaskRects) {
        const QRectF m = v.toMap().value(QStringLiteral("rect")).toRectF();
        if (m.isNull())
            continue;
        masks.addRect(m);
        if (m_table && m_table->maskMode) {
            for (const QPointF &c : {m.topLeft(), m.topRight(), m.bottomRight(), m.bottomLeft()})
                masks.addEllipse(c, 5, 5);
        }
    }
    m_maskOnView->masks = masks;
    update();
}

// Finishes the drag in one of four ways: a moved or resized mask is written back, a word range is
// toggled, a new rectangle is added, or the preview is dropped. A cancel drops words and new
// rectangles.
void DigestTableViewCell::endDragMaskOnCell(bool cancelled)
{
    QPointer<DigestTableView> list(m_table.data());
    if (m_draggingMaskRects && m_maskOnNote && m_maskOnView) {
        // A move or resize is kept also when the gesture is cancelled. Only the masks that
        // could be placed in the picture are written back from it; the others stay as stored.
        const QVariantList stored = m_maskOnNote->highlight_pic().value(kMaskRects).toList();
        QVariantList masks;
        for (int i = 0; i < m_draggingMaskRects->size(); ++i) {
            const QVariantMap e = m_draggingMaskRects->at(i).toMap();
            const QRectF r = e.value(QStringLiteral("rect")).toRectF();
            // Snapshot and stored list share their indexes, so the entry at i is the original of
            // this mask. Mapping a null rectangle back would find no selection and lose the mask.
            if (r.isNull() && i < stored.size()) {
                masks.append(stored.at(i));
                continue;
            }
            // Mapping back can give several entries for one mask when it now spans more than one
            // selection, so the results are joined as lists.
            masks += getMaskRectsOfNoteViewMaskRectGroup(m_maskOnNote, m_maskOnView, r,
                                                         e.contains(QStringLiteral("group"))
                                                             ? e.value(QStringLiteral("group")).toString()
                                                             : QString());
        }
        // The drag members are cleared before saving and the note is kept in a local. The reload
        // below replaces this row, so its members must not be needed after that.
        QlBookNote *note = m_maskOnNote;
        m_draggingMaskRects.reset();
        m_maskOnView = nullptr;
        m_maskOnNote = nullptr;
        m_dragPath = QPainterPath();
        saveMaskRects(note, masks, note->noteid());
        if (list) {
            list->delayRefreshDB(500);
            list->reloadData(); // replaces this row
        }
        return;
    }
    if (!cancelled && m_maskRange.location >= 0 && m_maskOnNote && m_maskOnView) {
        RowPart *view = m_maskOnView;
        QlBookNote *note = m_maskOnNote;
        m_maskOnView = nullptr;
        m_maskOnNote = nullptr;
        m_dragPath = QPainterPath();
        // The position is not used here: a range with a location of 0 or more marks the call as a
        // drag, not a tap.
        tapMaskViewAtPosDragRange(note, view, QPointF(), m_maskRange);
        return;
    }
    if (!cancelled && !m_maskRect.isEmpty() && m_maskOnNote && m_maskOnView &&
        !m_maskOnNote->highlight_pic().isEmpty()) {
        QVariantList masks = m_maskOnNote->highlight_pic().value(kMaskRects).toList();
        // The null string stores the new mask without a group; it can be put into one later
        // through the mask menu.
        masks += getMaskRectsOfNoteViewMaskRectGroup(m_maskOnNote, m_maskOnView, m_maskRect, QString());
        QlBookNote *note = m_maskOnNote;
        m_maskOnView = nullptr;
        m_maskOnNote = nullptr;
        m_dragPath = QPainterPath();
        // The undo record names the row's note here, which differs from the masked note when the
        // rectangle was drawn on a linked picture. A move or resize names the masked note itself.
        saveMaskRects(note, masks, m_note ? m_note->noteid() : note->noteid());
        if (list) {
            list->reloadData(); // replaces this row
            list->delayRefreshDB(2000);
        }
        return;
    }
    m_maskOnView = nullptr;
    m_maskOnNote = nullptr;
    m_dragPath = QPainterPath();
    update();
}

// ----- Taps -----

bool DigestTableViewCell::tapMaskViewAtPosDragRange(QlBookNote *note, RowPart *view, QPointF pos, TextRange range)
{
    DigestTableView *list = m_table;
    if (!note || !view || !list)
        return false;
    // A negative location stands for a tap at pos; otherwise the range is toggled and pos is
    // ignored. The result is true when a menu was opened or the masks changed.
    const bool tap = range.location < 0;
    const std::shared_ptr<PdfObjCAPI> api = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid());
    if (view->kind == RowPart::Kind::Picture) {
        if (tap) {
            // A tap on a rectangle mask opens its menu and returns before the words beneath are
            // looked at, so nothing is toggled or saved. The index i is valid for the stored masks
            // too, as both lists match slot by slot.
            const QVariantList masks = getMaskScreenRectsOfNoteView(note, view);
            for (int i = 0; i < masks.size(); ++i) {
                if (!masks.at(i).toMap().value(QStringLiteral("rect")).toRectF().contains(pos))
                    continue;
                showMaskMenu(note, i, rowRectOf(view).topLeft() + pos);
                return true;
            }
        }
        if (!PDFPageView::selectionData(note).value(QStringLiteral("hasTextCoords")).toBool() && api)
            PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
        QVariantMap data = PDFPageView::selectionData(note);
        const QList<TextRange> L = rangeListFromVariant(data.value(QStringLiteral("maskRangeList")));
        const AttributedString T = PDFPageView::attributedTextOf(data);
        // N starts as the stored ranges, so a picture without text ends in the comparison below
        // and returns false with nothing written.
        QList<TextRange> N = L;
        if (!T.isEmpty()) {
            N = tap ? tapMaskTextCoordsMaskRangeListAtPos(T.string(), getTextCoordsOfNoteViewAttributedText(note, view, T),
                                                          L, pos)
                    : QlNoteMarkup::rangeListXorWithRange(T.string(), L, range);
        }
        if (sameRanges(N, L))
            return false;
        // The new ranges have to be in the note's selection data before textCoordsToHighlightsApi
        // runs, since that call is handed just the note and the api.
        data.insert(QStringLiteral("maskRangeList"), variantFromRangeList(N));
        PDFPageView::setSelectionData(note, data);
        QlUndoManager *undo = QlUndoManager::sharedInstance();
        if (undo)
            undo->beginUndoGroup(QStringLiteral("HighlightMask"),
                                 {{QStringLiteral("topicid"), note->topicid()}, {QStringLiteral("noteid"), note->noteid()}});
        PDFPageView::textCoordsToHighlightsApi(note, api.get());
        note->setNote_date(QDateTime::currentDateTimeUtc());
        if (list->syncTitle && !list->deckMode() && !list->focusBookMode())
            note->syncTitle();
        recalcHeight();
        if (const std::shared_ptr<QlModelTool> t = tool())
            t->setTopicDirty(note->topicid());
        if (undo)
            undo->endUndoGroup();
    } else {
        // A label's masks are read from the markup in the note's highlight text, not from the
        // selection data. A note without such ranges starts with an empty list.
        const std::optional<QList<TextRange>> stored = QlNoteMarkup::highlightTextRanges(note->highlight_text());
        const QList<TextRange> L = stored.value_or(QList<TextRange>());
        const QString S = view->text.string();
        const QList<QRectF> coords = textCoordsForLabel(view);
        const QList<TextRange> N =
            tap ? tapMaskTextCoordsMaskRangeListAtPos(S, coords, L, pos) : QlNoteMarkup::rangeListXorWithRange(S, L, range);
        if (sameRanges(N, L))
            return false;
        applyLabelMasks(note, view, N, markedText(S, N));
    }
    // Restarts the wait, so several taps in a row lead to one delayed refresh after the last of
    // them.
    DelayedCall::cancel(list, QStringLiteral("delayRefreshDB"));
    list->delayRefreshDB(2000);
    // This row and the rows that show the masked note through a link (its group note's row, a
    // note linking to it, or its own row when it was masked where it is linked) are drawn at
    // once; the delayed refresh above is for the other panes.
    const TableIndex index = list->indexPathForCell(this);
    QSet<QString> shown{note->noteid()};
    if (m_note)
        shown.insert(m_note->noteid());
    // A negative section means that the cell has no place in the list at the moment, so the whole
    // list is reloaded instead of single rows.
    if (index.section >= 0)
        list->reloadRowsShowingNotes(shown); // replaces this row
    else
        list->reloadData();
    return true;
}

// Stores new label masks in the places that hold them: the selection data if the text is found
// there, the group note's link comment, and the note's own highlight text. One undo group spans
// these steps. The ranges count characters of the label's plain text; marked is the same text with
// its "**" marks.
void DigestTableViewCell::applyLabelMasks(QlBookNote *note, RowPart *view, const QList<TextRange> &ranges,
                                          const QString &marked)
{
    Q_UNUSED(view);
    const std::shared_ptr<PdfObjCAPI> api = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid());
    const std::shared_ptr<QlModelTool> t = tool();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("HighlightMask"),
                             {{QStringLiteral("topicid"), note->topicid()}, {QStringLiteral("noteid"), note->noteid()}});
    const QString S = QlNoteMarkup::highlightTextPlain(marked);
    bool stored = false;
    if (api) {
        if (!PDFPageView::selectionData(note).value(QStringLiteral("hasTextCoords")).toBool())
            PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
        QVariantMap data = PDFPageView::selectionData(note);
        // The label can be just a part of the selection's text, so its start is looked up and the
        // ranges are shifted by it. With "The alpha beta" as selection and "alpha beta" as label,
        // k is 4 and {6, 4} becomes {10, 4}.
        const qsizetype k = PDFPageView::attributedTextOf(data).string().indexOf(S);
        // Text that is not found, for instance after an edit, leaves the selection data alone and
        // the masks live in the marked text. An empty text would match at 0, so it is ruled out
        // separately.
        if (k >= 0 && !S.isEmpty()) {
            QList<TextRange> shifted;
            for (const TextRange &r : ranges)
                shifted.append({r.location + int(k), r.length});
            data.insert(QStringLiteral("maskRangeList"), variantFromRangeList(shifted));
            PDFPageView::setSelectionData(note, data);
            PDFPageView::textCoordsToHighlightsApi(note, api.get());
            stored = true;
        }
    }
    Q_UNUSED(stored);
    // The group note keeps this member's text in its link comment.
    if (!note->groupnoteid().isEmpty() && t) {
        if (QlBookNote *group = t->getNoteFromId(note->groupnoteid())) {
            QVariantList comments = group->notes();
            for (QVariant &v : comments) {
                QVariantMap c = v.toMap();
                if (c.contains(QStringLiteral("q_htext")) && c.value(QStringLiteral("noteid")).toString() == note->noteid()) {
                    c.insert(QStringLiteral("q_htext"), marked);
                    // toMap() returns a copy, so the changed map has to be put back into the list,
                    // which is itself written to the group note below.
                    v = c;
                }
            }
            group->setNotesAndUpdateMediaList(comments);
            group->setNote_date(QDateTime::currentDateTimeUtc());
        }
    }
    note->setHighlight_text(marked);
    if (m_table && m_table->syncTitle && !m_table->deckMode() && !m_table->focusBookMode())
        note->syncTitle();
    recalcHeight();
    note->setNote_date(QDateTime::currentDateTimeUtc());
    if (t)
        t->setTopicDirty(note->topicid());
    if (undo)
        undo->endUndoGroup();
}

void DigestTableViewCell::showMaskMenu(QlBookNote *note, int index, QPointF rowPoint)
{
    DigestTableView *list = m_table;
    if (!list)
        return;
    const QVariantList masks = note->highlight_pic().value(kMaskRects).toList();
    QVariantList without = masks;
    if (index < without.size())
        without.removeAt(index);
    // The menu's actions pass no mask along; what they work on is laid out here before the menu
    // opens. One map has the list with the mask already removed, the other the full list and the
    // index of the mask.
    list->deleteMaskDic = {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("maskRects"), without}};
    list->groupMaskDic = {{QStringLiteral("noteid"), note->noteid()},
                          {QStringLiteral("maskRects"), masks},
                          {QStringLiteral("maskRectIndex"), index}};
    QList<PopupActionMenuItemPtr> items;
    // The actions run later, when the list may be gone, so they hold a guarded pointer and test it
    // first.
    QPointer<DigestTableView> guard(list);
    if (list->deckMode()) {
        items.append(PopupActionMenuItem::itemWithTitleTargetAction(
            tr("Edit Cloze Group"), list, [guard](auto *) {
                if (guard)
                    guard->groupMask();
            }));
        // A set has no order, so the names are sorted with the collator to keep the entries in the
        // same sequence each time the menu opens.
        QStringList names = groups().values();
        QCollator collator;
        std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
        for (const QString &name : names) {
            items.append(PopupActionMenuItem::itemWithTitleTargetAction(
                QStringLiteral(" %1 ").arg(name), list, [guard, name](auto *) {
                    if (guard)
                        guard->groupMaskShortcut(name);
                }));
        }
    }
    const QImage trash = WidgetImages::drawnImage(QSize(30, 30), [](QPainter &p) {
        p.setPen(QPen(rowtheme::color(QlTheme::Role::HighlightBlend).darker(160), 2));
        p.drawLine(QPointF(9, 9), QPointF(21, 21));
        p.drawLine(QPointF(21, 9), QPointF(9, 21));
    });
    auto del = PopupActionMenuItem::itemWithImageTargetAction(trash, list, [guard](auto *) {
        if (guard)
            guard->deleteMask();
    });
    del->setTooltip(tr("Delete the mask"));
    items.append(del);
    m_menu = std::make_unique<PopupActionMenu>(items);
    m_menu->setTag(qint64(quintptr(this)));
    // The menu is placed in the window, so the row point is converted first. The anchor is a 10 by
    // 10 square around it: a point at (200, 150) gives a square from (195, 145) to (205, 155).
    const QPointF inWindow = mapTo(window(), rowPoint.toPoint());
    m_menu->showInView(window(), QRectF(inWindow - QPointF(5, 5), QSizeF(10, 10)), true);
}
