// SPDX-License-Identifier: AGPL-3.0-or-later
// Rectangle cuts on card pictures: a dashed rectangle dragged over a picture row picks the
// strokes it crosses; they are lifted onto a floating image inside a frame that moves, scales
// (keeping its proportions) or deletes them. Every stored change is one undo group saved at
// once.
#include "NoteCardView.h"

#include "CardPicture.h"
#include "CardRectCut.h"
#include "CardText_p.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <ink/CCMetalView.h>
#include <platform/foundation/DelayedCall.h>
#include <db/StrokeStorage.h>
#include <model/QlBookNote.h>

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

const QString kCutUndoName = QStringLiteral("cardPaint_moveAnnotation");
const QString kCutStrokesKey = QStringLiteral("strokes");
const QString kCutSizeKey = QStringLiteral("size");
const QString kCutPaintKey = QStringLiteral("paint");
const QString kCutTypeKey = QStringLiteral("type");

// Looked up at each paint, so a changed theme colour shows at the next repaint.
QColor cutFrameColor()
{
    return AppDelegate::themeColor(QlTheme::Role::MaskStroke);
}

} // namespace

// The dashed rectangle of a cut being dragged out, over the card's rows.
class RectCutDragLayer final : public QWidget
{
public:
    // Lets mouse events through, so the drag that draws the rectangle keeps reaching the viewport
    // below. The geometry is taken from the parent once, at creation.
    explicit RectCutDragLayer(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        show();
    }
    void setRect(const QRectF &r)
    {
        m_rect = r;
        update();
    }
    QRectF rectShown() const { return m_rect; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(cutFrameColor(), 2);
        pen.setDashPattern({5, 1.5}); // 10 drawn, 3 blank at width 2
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawRect(m_rect);
    }

private:
    QRectF m_rect;
};

// Over a cut's row: the lifted strokes on their floating image, the frame around the cut with
// its resize handle, and the delete button above the frame's top-right corner. Covers the
// row; only the delete button takes presses, the card's recognisers handle the rest.
class RectCutFrameView final : public QWidget
{
public:
    // The frame knows nothing of the cut's strokes: deleting goes through onDelete, which the view
    // binds to deleteRectCut. Taps on the card are judged by handleTapRectCut.
    RectCutFrameView(NoteCardCell *cell, std::function<void()> onDelete) : QWidget(cell)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QStringLiteral("Rectangle cut"));
        m_delete = new QToolButton(this);
        m_delete->setAccessibleName(QStringLiteral("Delete the cut strokes"));
        m_delete->setAutoRaise(true);
        m_delete->setCursor(Qt::PointingHandCursor);
        m_delete->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent}"));
        connect(m_delete, &QToolButton::clicked, this, [onDelete] { onDelete(); });
        attach(cell);
    }
    // Also used to move a living frame to another cell. setParent hides a widget, so show() has to
    // follow it, and raise() puts the frame above the cell's other children.
    void attach(NoteCardCell *cell)
    {
        setParent(cell);
        setGeometry(cell->rect());
        show();
        raise();
        place();
    }
    // The picture's origin in the row; the frame and the floating image are in the picture's
    // coordinates.
    void setOrigin(QPointF origin)
    {
        m_origin = origin;
        place();
    }
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame)
    {
        // Goes through place(), since the delete button hangs on the frame's corner. The float
        // setters just repaint because the button does not depend on them.
        m_frame = frame;
        place();
    }
    QRectF floatFrame() const { return m_floatFrame; }
    void setFloat(const QImage &image, const QRectF &frame)
    {
        m_float = image;
        m_floatFrame = frame;
        update();
    }
    void setFloatFrame(const QRectF &frame)
    {
        m_floatFrame = frame;
        update();
    }
    QToolButton *deleteButton() const { return m_delete; }
    // A point of the card's viewport in the frame's own coordinates.
    QPointF inFrame(QPointF rowPoint) const { return rowPoint - m_origin - m_frame.topLeft(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // From here on everything is painted in the picture's coordinates, so m_frame and
        // m_floatFrame are used as they are.
        p.translate(m_origin);
        if (!m_float.isNull())
            p.drawImage(m_floatFrame, m_float);
        const QColor c = cutFrameColor();
        p.setPen(QPen(c, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_frame);
        // The resize handle: a ring with a diagonal arrow.
        const QRectF handle = CardRectCut::handleRect(m_frame.size()).translated(m_frame.topLeft());
        QColor ring = c;
        ring.setAlphaF(0.8);
        p.setPen(QPen(ring, 2));
        p.setBrush(palette().base());
        p.drawEllipse(handle.adjusted(2, 2, -2, -2));
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        const QPointF m = handle.center();
        // The diagonal runs to the lower right, and the next two lines add the arrow's barbs at
        // that end.
        p.drawLine(m - QPointF(5, 5), m + QPointF(5, 5));
        p.drawLine(m + QPointF(5, 5), m + QPointF(0, 5));
        p.drawLine(m + QPointF(5, 5), m + QPointF(5, 0));
        // The delete button: a filled disc with a cross.
        const QRectF del = CardRectCut::deleteButtonRect(m_frame.size()).translated(m_frame.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(del.adjusted(4, 4, -4, -4));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        const QPointF d = del.center();
        p.drawLine(d - QPointF(5, 5), d + QPointF(5, 5));
        p.drawLine(d + QPointF(-5, 5), d + QPointF(5, -5));
    }

private:
    // A child widget is not affected by the painter's translation, so the origin is added by hand
    // here to put the button where paintEvent draws its disc.
    void place()
    {
        m_delete->setGeometry(CardRectCut::deleteButtonRect(m_frame.size())
                                  .translated(m_origin + m_frame.topLeft())
                                  .toRect());
        update();
    }
    QPointF m_origin;
    QRectF m_frame;
    QImage m_float;
    QRectF m_floatFrame;
    QToolButton *m_delete;
};

// Removes just the frame; m_rectCut stays, so refreshRectCut can build a new frame for the same
// cut.
void NoteCardView::dropRectCutFrame()
{
    // Later: the frame's own delete button may be the one asking.
    if (RectCutFrameView *frame = m_rectCutFrame) {
        // Hidden at once because deleteLater waits for the event loop, and a replacement frame may
        // be created before then.
        frame->hide();
        frame->deleteLater();
    }
    m_rectCutFrame = nullptr;
}

QWidget *NoteCardView::rectCutFrame() const
{
    return m_rectCutFrame;
}

// The frame as it stands on screen. During a pan it runs ahead of m_rectCut->rect, which is
// updated when the pan ends.
std::optional<QRectF> NoteCardView::rectCutFrameRect() const
{
    if (!m_rectCutFrame)
        return std::nullopt;
    return m_rectCutFrame->frame();
}

// Returns the dictionary holding the strokes and size of the picture on a row; an empty map means
// the row has nothing to cut. Row 1 is the excerpt and row 2 the first comment.
QVariantMap NoteCardView::cutPicture(QlBookNote *note, int row) const
{
    if (!note)
        return {};
    if (row == 1)
        return note->highlight_pic(note->textFirst());
    const QVariantList comments = note->notes();
    // With three comments, rows 2 to 4 pass.
    if (row < 2 || row >= comments.size() + 2)
        return {};
    const QVariantMap entry = comments.at(row - 2).toMap();
    if (entry.contains(QStringLiteral("multiquestionindices")))
        return {};
    const QString type = entry.value(kCutTypeKey).toString();
    // The link's picture can be cut only while the note does not show text first; otherwise the
    // row offers no picture.
    if (type == QLatin1String("LinkNote") && entry.contains(QStringLiteral("q_hpic")))
        return note->textFirst() ? QVariantMap() : entry.value(QStringLiteral("q_hpic")).toMap();
    // A paint comment is its own picture dictionary: strokes and size sit directly in the entry.
    if (type == QLatin1String("PaintNote"))
        return entry;
    return {};
}

// Picks the row a drag belongs to: normally the one where it started, whatever row the pointer is
// over now.
TableIndex NoteCardView::rectCutRowFor(QPointF start, QPointF current) const
{
    const TableIndex p = indexAt(start.toPoint());
    QlBookNote *note = noteForSection(p.section);
    if (!note)
        return p;
    // A drag from the new-comment row up over a picture cuts that picture.
    const int addRow = int(note->notes().size()) + 2;
    const TableIndex c = indexAt(current.toPoint());
    // The new-comment row follows the last comment: with three comments it is row 5. The pointer
    // must be on a valid row above it for the cut to change rows.
    if (p.row == addRow && isValid(c) && c.row < addRow)
        return c;
    return p;
}

// Recomposes a row with a chosen set of strokes, from the inputs requestPicture left in
// cell->strokesDic. It runs in the calling thread, unlike requestPicture, so the result can be
// shown at once.
QImage NoteCardView::composeRowStrokes(NoteCardCell *cell, const QVariantList &strokes,
                                       bool withPicture) const
{
    CardPicture::Request request;
    const QVariantMap &d = cell->strokesDic;
    // Without the picture, the request carries strokes alone, which is what the floating image
    // needs.
    if (withPicture) {
        request.paintHash = d.value(QStringLiteral("hash")).toString();
        request.maskHash = d.value(QStringLiteral("mask")).toString();
        request.maskRects = d.value(QStringLiteral("maskRects")).toList();
        request.hotWordRanges = d.value(QStringLiteral("hotWordRanges")).toList();
        request.maskMode = d.value(QStringLiteral("maskMode")).toInt();
        request.drawingHash = d.value(QStringLiteral("drawing")).toString();
        request.options = m_maskOptions;
    }
    // The stored size is set in both cases, so the lifted strokes and the picture beneath share
    // one scale.
    request.size = d.value(kCutSizeKey).toSizeF();
    request.strokes = strokes;
    request.colors = CardPicture::Colors::fromTheme();
    // Device pixels, to stay sharp: a picture 200 wide at a ratio of 2 is composed 400 pixels
    // wide.
    request.pixelWidth = int(cell->pictureRect().width() * devicePixelRatioF());
    return CardPicture::compose(request, modelTool().get());
}

// Leaves out the cut's strokes, which the floating image draws instead. Strokes are matched by
// value, so the cut must hold them exactly as they appear in the list passed in.
QVariantList NoteCardView::realStrokes(const QVariantList &strokes) const
{
    if (!m_rectCut || m_rectCut->strokes.isEmpty())
        return strokes;
    QVariantList out;
    for (const QVariant &s : strokes)
        if (!m_rectCut->strokes.contains(s))
            out.append(s);
    return out;
}

// Splits the drawing in two: the row shows the strokes outside the cut, and the frame's floating
// image shows those inside it. Called when a frame is built or refreshed and after a stored move.
void NoteCardView::startFloatAnnotation(NoteCardCell *cell)
{
    if (!m_rectCut || !m_rectCutFrame)
        return;
    const QVariantList rest = realStrokes(m_rectCut->all);
    // With a live ink layer the strokes are drawn there and not in the cell's image, so the layer
    // is given the remaining ones.
    if (cell->metalViewAnnotation) {
        cell->metalViewAnnotation->setStrokes(rest);
        cell->metalViewAnnotation->redraw();
    } else {
        const QImage base = composeRowStrokes(cell, rest, true);
        // A failed composition keeps the image already shown instead of blanking the row.
        if (!base.isNull())
            cell->image = base;
        cell->update();
    }
    const QRectF picture = cell->pictureRect();
    QImage lifted = composeRowStrokes(cell, m_rectCut->strokes, false);
    lifted.setDevicePixelRatio(devicePixelRatioF());
    m_rectCutFrame->setOrigin(picture.topLeft());
    // The floating image starts out covering the whole picture, not just the cut, so each lifted
    // stroke lies exactly where it was before.
    m_rectCutFrame->setFloat(lifted, QRectF(QPointF(), picture.size()));
}

void NoteCardView::placeRectCut(NoteCardCell *cell, TableIndex index)
{
    // Rebuilt rows lose the frame and the player; they come back on their rows once the rows are
    // in place.
    if (!m_playerView.isNull())
        DelayedCall::perform(this, QStringLiteral("refreshPlayer"), 200, [this] { refreshPlayer(false); });
    // A cell that now serves another row must not keep the frame, so the branch below drops it
    // when this cell is its parent.
    if (m_rectCut && index == m_rectCut->row)
        DelayedCall::perform(this, QStringLiteral("refreshRectCut"), 200, [this] { refreshRectCut(); });
    else if (m_rectCutFrame && m_rectCutFrame->parentWidget() == cell)
        dropRectCutFrame();
}

// Puts a fresh frame on the cut's row and lifts the strokes into it. If the row has no widget,
// nothing changes and the cut itself remains.
void NoteCardView::moveRectCut()
{
    if (!m_rectCut)
        return;
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(m_rectCut->row));
    if (!cell)
        return;
    dropRectCutFrame();
    m_rectCutFrame = new RectCutFrameView(cell, [this] { deleteRectCut(); });
    // Origin and frame are set before the strokes are lifted, so the float joins a frame that is
    // already in place.
    m_rectCutFrame->setOrigin(cell->pictureRect().topLeft());
    m_rectCutFrame->setFrame(m_rectCut->rect);
    startFloatAnnotation(cell);
}

// Ends the cut without storing anything; a move that has already been stored stays.
void NoteCardView::closeRectCut()
{
    if (!m_rectCut)
        return;
    dropRectCutFrame();
    // Must come before the reload: requestPicture leaves the cut's strokes out of their row for as
    // long as m_rectCut is set, and they would be missing from the rebuilt picture.
    m_rectCut.reset();
    m_startDragMode = 0;
    reloadData();
}

// Brings the frame back after rows were rebuilt: it is moved to the row's new cell, fitted to the
// same cell, or created anew if it was dropped.
void NoteCardView::refreshRectCut()
{
    if (!m_rectCut)
        return;
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(m_rectCut->row));
    if (!cell) {
        // Off screen: the cut keeps its strokes and rectangle, without a frame.
        dropRectCutFrame();
        return;
    }
    if (m_rectCutFrame && m_rectCutFrame->parentWidget() != cell)
        m_rectCutFrame->attach(cell);
    else if (m_rectCutFrame)
        m_rectCutFrame->setGeometry(cell->rect());
    else
        m_rectCutFrame = new RectCutFrameView(cell, [this] { deleteRectCut(); });
    // The rectangle comes from m_rectCut, which outlives the frame, so a row scrolled away and
    // back shows the cut where it was.
    m_rectCutFrame->setFrame(m_rectCut->rect);
    startFloatAnnotation(cell);
}

// ---- Dragging out a new cut ----

void NoteCardView::handleCreateRectCut(GestureRecognizer::State state, QPointF start, QPointF current)
{
    using State = GestureRecognizer::State;
    // A new drag ends text editing and closes the earlier cut, so there is at most one cut. Later
    // states use m_createStart, the start kept here, not their own argument.
    if (state == State::Began) {
        if (m_editingTextView)
            resignTextView();
        m_startDragMode = 0;
        m_createStart = start;
        closeRectCut();
        return;
    }
    // Worked out again for each event, because a drag that began on the new-comment row changes
    // rows as it moves up.
    const TableIndex row = rectCutRowFor(m_createStart, current);
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(row));
    // The drag is in viewport coordinates while pictureRect() is in the cell's, so the picture is
    // shifted by the cell's position before the two are compared.
    auto pictureInViewport = [this](NoteCardCell *c) {
        return QRectF(c->pictureRect()).translated(c->mapTo(viewport(), QPoint()));
    };
    if (state == State::Changed) {
        if (!m_createRectCutLayer)
            m_createRectCutLayer = new RectCutDragLayer(viewport());
        // The start row's whole frame limits the rectangle until the drag is on a cell with a
        // picture; then the picture does.
        QRectF clamp = frameForRow(indexAt(m_createStart.toPoint()));
        if (cell && !cell->paintDic.isEmpty())
            clamp = pictureInViewport(cell);
        static_cast<RectCutDragLayer *>(m_createRectCutLayer.data())
            ->setRect(CardRectCut::dragRect(m_createStart, current, clamp));
        return;
    }
    // The layer is created by the first Changed, so a press released without moving cuts nothing.
    if (state == State::Ended && m_createRectCutLayer && cell) {
        const QRectF picture = pictureInViewport(cell);
        // Limited to the picture, then made relative to its corner: a rectangle at (50, 130) over
        // a picture at (20, 100) is kept as (30, 30).
        const QRectF cut =
            CardRectCut::dragRect(m_createStart, current, picture).translated(-picture.topLeft());
        const QVariantMap pic = cutPicture(noteForSection(row.section), row.row);
        const QSizeF size = pic.value(kCutSizeKey).toSizeF();
        const QVariantList strokes = transStrokes(pic.value(kCutStrokesKey), *modelTool());
        // The cut is measured on the shown picture and the strokes in its stored size, so both the
        // shown width and the stored size are passed.
        const QVariantList selected =
            CardRectCut::selectStrokes(strokes, cut, picture.width(), size);
        if (!selected.isEmpty()) {
            dropRectCutFrame();
            // Keeps the full stroke list beside the selected ones, since startFloatAnnotation
            // derives the row's remaining strokes from the two. A rectangle that crosses no stroke
            // creates no cut.
            m_rectCut = RectCut{row, selected, cut, size, strokes};
            moveRectCut();
        }
    }
    // Began and Changed have returned by now, so the dashed layer goes whether the drag ended with
    // a cut, without one, or was cancelled. Deleting a null pointer does nothing.
    delete m_createRectCutLayer.data();
}

// ---- Moving, resizing and deleting ----

void NoteCardView::handlePanRectCut(GestureRecognizer::State state, QPointF start, QPointF location)
{
    using State = GestureRecognizer::State;
    if (!m_rectCut)
        return;
    auto *cell = qobject_cast<NoteCardCell *>(widgetForRow(m_rectCut->row));
    if (!cell || !m_rectCutFrame)
        return;
    const QPointF origin = cell->pictureRect().topLeft();
    // Takes a viewport point to the picture's coordinates, in which the cut's rectangle and the
    // frame are kept.
    auto inImage = [&](QPointF viewportPoint) {
        return QPointF(cell->mapFrom(viewport(), viewportPoint.toPoint())) - origin;
    };
    switch (state) {
    case State::Began: {
        m_startDragMode = 0;
        // Both rectangles are kept as they were at the start. The float is computed from them at
        // each step, not from the step before, so rounding does not add up during a long drag.
        m_startDragRect = m_rectCut->rect;
        m_startDragViewFrame = m_rectCutFrame->floatFrame();
        const QPointF p = inImage(start);
        switch (CardRectCut::dragAt(p, m_startDragRect)) {
        case CardRectCut::Drag::Resize:
            m_startDragMode = 2;
            // Keeps the distance between the press and the corner being pulled, so the frame does
            // not jump when the drag begins.
            m_startDragSizeOffset = CardRectCut::resizeOffset(p, m_startDragRect);
            break;
        case CardRectCut::Drag::Move:
            m_startDragMode = 1;
            // Where the frame was gripped: with its corner at (30, 40) and a press at (35, 50) the
            // offset is (5, 10), so a pointer at (65, 90) puts the corner at (60, 80).
            m_startDragMoveOffset = p - m_startDragRect.topLeft();
            break;
        case CardRectCut::Drag::None:
            break;
        }
        break;
    }
    case State::Changed: {
        const QPointF l = inImage(location);
        std::optional<QRectF> frame;
        if (m_startDragMode == 1)
            frame = QRectF(l - m_startDragMoveOffset, m_rectCutFrame->frame().size());
        else if (m_startDragMode == 2)
            frame = CardRectCut::resized(m_rectCut->rect, l - m_startDragSizeOffset);
        // Mode 0 means the pan began off the frame and its handle, so nothing follows the pointer.
        if (!frame)
            break;
        m_rectCutFrame->setFrame(*frame);
        // The lifted strokes follow the frame.
        const QRectF r = m_startDragRect;
        const QRectF v = m_startDragViewFrame;
        const double kx = frame->width() / r.width();
        const double ky = frame->height() / r.height();
        // Scales the float about the cut's corner. If the cut (20, 20, 40, 40) grows to 80 by 80
        // in place, both factors are 2, and a float 200 wide at x 0 becomes 400 wide at x -20. In
        // a plain move the factors are 1 and it just shifts.
        m_rectCutFrame->setFloatFrame(QRectF(frame->x() + (v.x() - r.x()) * kx,
                                             frame->y() + (v.y() - r.y()) * ky, v.width() * kx,
                                             v.height() * ky));
        break;
    }
    case State::Ended:
        // A pan that started off the frame and its handle moved nothing: nothing to store.
        if (m_startDragMode == 0)
            break;
        // The new rectangle is set before storing, while m_startDragRect still holds the old one;
        // storeRectCutMove derives the strokes' change from this pair.
        m_rectCut->rect = m_rectCutFrame->frame();
        storeRectCutMove(cell);
        m_startDragMode = 0;
        break;
    case State::Cancelled:
        // Nothing was written during the pan, so closing the cut shows the strokes as last stored.
        closeRectCut();
        break;
    default:
        break;
    }
}

// Turns the frame's change on screen into moved strokes and stores them, then brings the cut in
// line so that it can be moved again.
void NoteCardView::storeRectCutMove(NoteCardCell *cell)
{
    RectCut &cut = *m_rectCut;
    const double imageWidth = cell->pictureRect().width();
    if (imageWidth <= 0)
        return;
    // Shown units to stored units: a picture stored 600 wide and shown 300 wide gives 2, so a move
    // of 15 on screen moves the strokes by 30.
    const double s = cut.imgsize.width() / imageWidth;
    auto scaled = [s](const QRectF &r) { return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s); };
    const QVariantList moved = CardRectCut::movedStrokes(cut.strokes, scaled(m_startDragRect), scaled(cut.rect));
    QlBookNote *note = noteForSection(cut.row.section);
    if (!note)
        return;
    bool reload = false;
    const std::optional<QVariantList> full =
        writeCutStrokes(note, cut.row.row, [&](const QVariantList &all) {
            return CardRectCut::replaced(all, cut.strokes, moved);
        }, [&](QVariantMap &entry, const QVariantList &all) {
            const QSizeF size = entry.value(kCutSizeKey).toSizeF();
            // Strokes moved past the edge may need a larger picture. writeCutStrokes applies this
            // rule to the note's own comments, not to the excerpt or to links.
            if (const std::optional<QSizeF> grown = CardRectCut::grownAfterMove(size, all)) {
                entry.insert(kCutSizeKey, *grown);
                // An entry with a stored image has that image extended to the same new size, so
                // that image and strokes keep sharing one coordinate space.
                if (entry.contains(kCutPaintKey))
                    extendPaintImage(entry, size, *grown, *modelTool());
                reload = true;
            }
            return true;
        });
    // The full list and the moved strokes have to change together: realStrokes finds the cut's
    // strokes by value, and a stale copy on either side would match nothing.
    if (full)
        cut.all = *full;
    cut.strokes = moved;
    if (reload) {
        // The row grew: rows are measured again and the frame comes back on the new row.
        m_heightCache.clear();
        reloadData();
    } else {
        startFloatAnnotation(cell);
    }
    m_inkDirty = true;
}

// Applies `change` to a row's stored strokes and writes them back as one undo group. Returns the
// full list written, or nullopt if nothing was stored. The early returns come before beginUndo, so
// they leave the note as it was and no undo group open.
std::optional<QVariantList> NoteCardView::writeCutStrokes(
    QlBookNote *note, int row, const std::function<QVariantList(const QVariantList &)> &change,
    const std::function<bool(QVariantMap &, const QVariantList &)> &commentRule)
{
    auto tool = modelTool();
    std::optional<QVariantList> full;
    auto store = [&](QVariantMap &picture) {
        const std::optional<QVariantList> all = readStrokes(picture.value(kCutStrokesKey), *tool);
        if (!all)
            return false; // ink not arrived: nothing is replaced
        full = change(*all);
        // An empty list is not stored; the key itself goes, so the picture counts as having no
        // strokes.
        if (full->isEmpty())
            picture.remove(kCutStrokesKey);
        else
            picture.insert(kCutStrokesKey, saveStrokes(*full, *tool));
        return true;
    };
    QVariantList comments = note->notes();
    std::optional<QVariantMap> excerpt;
    QlBookNote *linked = nullptr;
    QVariantMap linkedPicture;
    bool listChanged = false;
    if (row == 1) {
        QVariantMap pic = note->highlight_pic();
        if (!store(pic))
            return std::nullopt;
        excerpt = pic;
    } else if (row >= 2 && row < comments.size() + 2) {
        QVariantMap entry = comments.at(row - 2).toMap();
        if (entry.value(kCutTypeKey).toString() == QLatin1String("LinkNote")) {
            QVariantMap pic = entry.value(QStringLiteral("q_hpic")).toMap();
            // A link keeps its own copy of the picture. The linked note's current mask rectangles
            // are taken into it first, because the copy may be written back to that note below and
            // would otherwise overwrite its masks.
            linked = tool->getNoteFromId(entry.value(QStringLiteral("noteid")).toString());
            if (linked)
                pic.insert(QStringLiteral("maskRects"),
                           linked->highlight_pic().value(QStringLiteral("maskRects")));
            if (!store(pic))
                return std::nullopt;
            // The linked note is updated only if it still has a picture of its own; the link's
            // copy is updated either way.
            if (linked && !linked->highlight_pic().isEmpty())
                linkedPicture = pic;
            entry.insert(QStringLiteral("q_hpic"), pic);
            comments[row - 2] = entry;
        } else {
            if (!store(entry))
                return std::nullopt;
            // The rule may still edit the entry, for instance its size, and returning false
            // removes the whole comment. `full` is set by then, as store() has succeeded.
            if (commentRule(entry, *full))
                comments[row - 2] = entry;
            else
                comments.removeAt(row - 2);
        }
        listChanged = true;
    } else {
        return std::nullopt;
    }
    // From here on nothing can fail halfway: the new values are ready and are just assigned inside
    // the group.
    beginUndo(kCutUndoName, note);
    if (excerpt)
        note->setHighlight_pic(*excerpt);
    if (!linkedPicture.isEmpty()) {
        linked->setHighlight_pic(linkedPicture);
        linked->setNote_date(QDateTime::currentDateTimeUtc());
    }
    if (listChanged)
        note->setNotesAndUpdateMediaList(comments);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    endUndo();
    commitNote(note);
    return full;
}

// Removes the cut's strokes from the note and closes the cut. A comment made of strokes alone
// shrinks to what is left, or disappears when nothing is.
void NoteCardView::deleteRectCut()
{
    if (!m_rectCut)
        return;
    // A copy, so the row and strokes used by the callbacks do not depend on m_rectCut while the
    // note is being written.
    const RectCut cut = *m_rectCut;
    QlBookNote *note = noteForSection(cut.row.section);
    if (!note)
        return;
    bool reload = false;
    const std::optional<QVariantList> rest =
        writeCutStrokes(note, cut.row.row, [&](const QVariantList &all) {
            return CardRectCut::without(all, cut.strokes);
        }, [&](QVariantMap &entry, const QVariantList &left) {
            // Plain means strokes only. With an image or a drawing present the comment still has
            // content without its strokes, so it keeps its size and is not removed.
            const bool plain = !entry.contains(kCutPaintKey) && !entry.contains(QStringLiteral("drawing"));
            if (!plain)
                return true;
            if (left.isEmpty()) {
                reload = true;
                return false; // nothing left of the comment
            }
            // No value means the size stays as it is, and the cached row heights remain usable.
            if (const auto shrunk = CardRectCut::shrunkAfterDelete(entry.value(kCutSizeKey).toSizeF(), left)) {
                entry.insert(kCutSizeKey, *shrunk);
                reload = true;
            }
            return true;
        });
    Q_UNUSED(rest)
    if (reload)
        m_heightCache.clear();
    // Runs even if nothing could be stored, in which case the strokes return to their row. It
    // reloads the rows, so outdated heights are cleared before it.
    closeRectCut();
    m_inkDirty = true;
}

// A tap on the delete button deletes, a tap outside the frame closes the cut, and a tap inside
// leaves it alone.
void NoteCardView::handleTapRectCut(QPointF p)
{
    if (!m_rectCut || !m_rectCutFrame)
        return;
    const QPointF row = m_rectCutFrame->mapFrom(viewport(), p.toPoint());
    const QPointF inFrame = m_rectCutFrame->inFrame(row);
    const QSizeF size = m_rectCutFrame->frame().size();
    // Tested before the containment check because the button sits above the frame's corner: a tap
    // on it can lie outside the frame and would otherwise just close the cut.
    if (CardRectCut::tapDeletes(inFrame, size))
        deleteRectCut();
    else if (!QRectF(QPointF(), size).contains(inFrame))
        closeRectCut();
}
