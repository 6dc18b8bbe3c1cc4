// SPDX-License-Identifier: AGPL-3.0-or-later
// Handwriting on the card: pen input handed to the popup editor's handwriting layer, and its
// draw actions written into the notes as strokes of the rows' pictures (the excerpt picture, a
// paint comment, a linked picture or a new paint comment below the last comment), or erased
// from them.
#include "NoteCardView.h"

#include "CardHandwriting.h"
#include "CardInkLayer.h"

#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <ink/StrokeEditing.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QTabletEvent>
#include <QTimer>

namespace {

// Writes and erasures both open their undo step under this name.
const QString kUndoPaint = QStringLiteral("cardPaint_paintSubNote");
const QString kStrokes = QStringLiteral("strokes");
const QString kSize = QStringLiteral("size");
const QString kPaint = QStringLiteral("paint");
// Holds the size a paint comment had before its image was first enlarged. Once set it is kept, and
// applyErase redraws the image for a changed size only when it is present.
const QString kOriginSize = QStringLiteral("originSize");

// None refuses the ink. Add has no picture yet, so a write appends a new paint comment, while an
// erase has nothing to work on and stops.
enum class Target { None, Excerpt, Paint, Link, Add };

// The picture a row's ink goes to.
struct RowPicture
{
    Target kind = Target::None;
    // A copy of the stored map. Changes to it reach the note when the caller puts the map back
    // into the comment list or the excerpt.
    QVariantMap picture;
};

// Rows run title 0, excerpt 1, comments from 2, then the add row. With 3 comments, rows 2 to 4 are
// comments 0 to 2, and row 5 or above means Add. The row number and the comment list must come
// from the same state of the note, or the ink lands on a neighbour.
RowPicture rowPicture(QlBookNote *note, int row, const QVariantList &comments, QlModelTool &tool)
{
    const int count = int(comments.size());
    // Tested before the comment lookup, so below the index row - 2 stays inside the list. A note
    // with no comments already gets Add at row 2.
    if (row >= count + 2)
        return {Target::Add, {}};
    if (row == 1) {
        const QVariantMap pic = note->highlight_pic(note->textFirst());
        return pic.isEmpty() ? RowPicture{} : RowPicture{Target::Excerpt, pic};
    }
    if (row < 2)
        return {};
    const QVariantMap c = comments.at(row - 2).toMap();
    const QString type = c.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("PaintNote"))
        return {Target::Paint, c};
    if (type == QLatin1String("LinkNote") && !note->textFirst() && c.contains(QStringLiteral("q_hpic"))) {
        // The mask rectangles come from the linked note as it is now. This map is later written
        // back as that note's own picture, and an older copy of the masks in the comment would
        // otherwise replace them.
        QVariantMap pic = c.value(QStringLiteral("q_hpic")).toMap();
        if (QlBookNote *linked = tool.getNoteFromId(c.value(QStringLiteral("noteid")).toString()))
            pic.insert(QStringLiteral("maskRects"),
                       linked->highlight_pic().value(QStringLiteral("maskRects")));
        return {Target::Link, pic};
    }
    return {};
}

// Only tablet events carry pressure and the stylus mark; a mouse pointer keeps the defaults of
// GesturePointer. The position is passed in because the caller has already mapped it to the ink
// view.
GesturePointer pointerOf(QEvent *event, QPointF pos)
{
    GesturePointer p;
    p.pos = pos;
    if (event->type() == QEvent::TabletPress || event->type() == QEvent::TabletMove ||
        event->type() == QEvent::TabletRelease) {
        auto *tablet = static_cast<QTabletEvent *>(event);
        p.pressure = tablet->pressure();
        p.stylus = true;
        p.touchType = 2;
    }
    return p;
}

// Qt stamps input events in milliseconds, so 2500 becomes 2.5. An event that is not an input event
// gives 0.
double eventSeconds(QEvent *event)
{
    if (auto *input = dynamic_cast<QInputEvent *>(event))
        return double(input->timestamp()) / 1000.0;
    return 0;
}

} // namespace

// The picture's image redrawn onto a taller canvas, stored as PNG under its MD5.
void NoteCardView::extendPaintImage(QVariantMap &picture, const QSizeF &oldSize,
                                    const QSizeF &newSize, QlModelTool &tool)
{
    // A picture without a hash, without its media or with bytes that do not decode is left as it
    // is, still pointing at its old image.
    const QString hash = picture.value(kPaint).toString();
    QlMedia *media = hash.isEmpty() ? nullptr : tool.getMediaObjectFromHash(hash);
    if (!media)
        return;
    const QImage old = QImage::fromData(media->data());
    if (old.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    CardHandwriting::extendedPicture(old, oldSize, newSize).save(&buffer, "PNG");
    const QString md5 = strokesDataMD5(png);
    tool.setMediaForHash(png, md5);
    // Only this map is switched to the new hash. The media under the old hash is not touched here,
    // so another picture naming it still finds its image.
    picture.insert(kPaint, md5);
}

// ---- Pen input ----

bool NoteCardView::viewportEvent(QEvent *event)
{
    // What routeInk takes ends here; other events go on to the table's own scrolling and
    // selection.
    if (routeInk(event, viewport()))
        return true;
    return VirtualTableView::viewportEvent(event);
}

bool NoteCardView::eventFilter(QObject *watched, QEvent *event)
{
    // Input over a row is addressed to the row's widget, not to the viewport. Only direct children
    // of the viewport are considered, and the widget is passed along so that positions can be
    // mapped from it.
    auto *row = qobject_cast<QWidget *>(watched);
    if (row && row->parentWidget() == viewport() && routeInk(event, row))
        return true;
    return VirtualTableView::eventFilter(watched, event);
}

// Turns mouse and tablet events into one sequence of press, move and release for the ink layer,
// with m_inkDown marking a stroke in progress. True means the event is used up and must not reach
// the table.
bool NoteCardView::routeInk(QEvent *event, QWidget *from)
{
    CardInkLayer *layer = m_host->paintLayer();
    if (m_popoverMode || !layer || !isPainting() || m_host->rectcutMode())
        return false;
    QPointF pos;
    bool press = false, move = false, release = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        // Synthesised presses and releases are swallowed, synthesised moves only during a stroke,
        // so a hover made from tablet input can still reach the table.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Tablet input arrives first; the mouse events synthesised from it are not ink twice.
        if (mouse->source() != Qt::MouseEventNotSynthesized)
            return event->type() != QEvent::MouseMove || m_inkDown;
        if (event->type() == QEvent::MouseButtonPress && mouse->button() != Qt::LeftButton)
            return false;
        // The sender may be a row, while testTouch and frameForRow work in viewport coordinates.
        pos = from->mapTo(viewport(), mouse->position());
        press = event->type() == QEvent::MouseButtonPress;
        move = event->type() == QEvent::MouseMove;
        release = event->type() == QEvent::MouseButtonRelease;
        break;
    }
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        pos = from->mapTo(viewport(), static_cast<QTabletEvent *>(event)->position());
        press = event->type() == QEvent::TabletPress;
        move = event->type() == QEvent::TabletMove;
        release = event->type() == QEvent::TabletRelease;
        // Qt synthesises mouse events from tablet events that are ignored, so accepting this one
        // holds that second stream back.
        event->accept();
        break;
    default:
        return false;
    }
    if ((move || release) && !m_inkDown)
        return move; // a hovering pen draws nothing
    // The layer wants points in the coordinates of its ink view, which need not share its origin
    // with the viewport; the mapping therefore goes through global coordinates. Without an ink
    // view the viewport point is used as it is.
    QWidget *ink = layer->inkView();
    const QPointF inLayer = ink ? ink->mapFromGlobal(viewport()->mapToGlobal(pos)) : pos;
    const GesturePointer p = pointerOf(event, inLayer);
    const double t = eventSeconds(event);
    if (press) {
        // closeDrawInternal hides the ink view after handing its actions over, so the next stroke
        // has to bring it back.
        if (ink && ink->isHidden())
            ink->show();
        m_inkDown = true;
        // The answer is kept until the pen lifts, when inkTouchEnded acts on it. The call also
        // sets the layer's line width scale, so it belongs before inkBegan.
        m_touchDrawable = testTouch(pos);
        layer->inkBegan({p}, t);
    } else if (move) {
        layer->inkMoved({p}, t);
        layer->drawTempAction();
    } else if (release) {
        m_inkDown = false;
        layer->inkEnded({p}, t);
        // Runs after inkEnded because it caches and reads the layer's actions, which should
        // include the stroke just finished.
        inkTouchEnded(pos);
    }
    return true;
}

// Decides at pen lift whether the ink is written now or waits in the layer. An eraser stroke, a
// press on a row that takes no ink and a pen lifted below a row of fixed height are handled now;
// other strokes wait for a later closeDrawInternal.
void NoteCardView::inkTouchEnded(QPointF viewportPoint)
{
    CardInkLayer *layer = m_host->paintLayer();
    if (!layer)
        return;
    const bool erasing = layer->drawMode() == QLatin1String("eraserMode");
    if (!erasing) {
        layer->cacheDrawActionList();
        const QVariantList list = layer->drawActionList();
        if (!list.isEmpty()) {
            const QVariantList path = list.last().toMap().value(QStringLiteral("pageIndex")).toList();
            // The action's pageIndex is a pair of section and row. With 3 comments the test below
            // accepts rows 0 to 3; the last comment at row 4 and the add row at 5 keep their ink
            // pending.
            const TableIndex index{path.value(0).toInt(), path.value(1).toInt()};
            QlBookNote *note = noteForSection(index.section);
            // Rows that cannot grow (the title, the excerpt, a comment other than the last) are
            // written once the pen leaves them downward.
            if (note && index.row < int(note->comments().size()) + 1 && isValid(index) &&
                viewportPoint.y() > frameForRow(index).bottom())
                closeDrawInternal();
        }
    }
    if (erasing || !m_touchDrawable) {
        layer->clearTempAction();
        closeDrawInternal();
    }
    // The switch back comes after closeDrawInternal has taken the eraser's action from the layer,
    // so the tool change cannot affect it.
    if (erasing && layer->autoDeselectEraser())
        m_host->goToPreviousTool();
}

bool NoteCardView::testTouch(QPointF viewportPoint)
{
    // Set before the early returns, so the scale follows the viewport width even when the answer
    // is false.
    if (CardInkLayer *layer = m_host->paintLayer())
        layer->setLineWidthScale(CardHandwriting::lineWidthScale(viewport()->width()));
    if (m_notes.isEmpty())
        return false;
    const int last = lastNoteSection();
    QlBookNote *lastNote = m_notes.last();
    const QVariantList lastComments = lastNote->comments();
    TableIndex p = indexAt(viewportPoint.toPoint());
    // A point below the last row counts as the add row of the last note. With 2 comments that is
    // row 4.
    if (!isValid(p))
        p = TableIndex{last, int(lastComments.size()) + 2};
    // If the last comment is a paint comment, ink in the add row continues it instead of starting
    // another: with 3 comments row 5 becomes row 4. This is the row isExtendIndexPath gives extra
    // height while painting.
    if (p.section == last && p.row == int(lastComments.size()) + 2 && !lastComments.isEmpty()) {
        const QVariantMap c = lastComments.last().toMap();
        if (c.value(QStringLiteral("type")).toString() == QLatin1String("PaintNote") &&
            !c.contains(QStringLiteral("multiquestionindices")))
            p.row = int(lastComments.size()) + 1;
    }
    QlBookNote *note = noteForSection(p.section);
    if (!note)
        return false;
    return CardHandwriting::rowTakesInk(p.row, note->comments(),
                                        !note->highlight_pic(note->textFirst()).isEmpty(),
                                        note->textFirst());
}

// ---- Writing ----

bool NoteCardView::closeDraw()
{
    // The result tells whether a write or an erase has finished since the last call. An erase
    // still on its worker is not counted yet; it sets the flag when it completes and a later call
    // reports it.
    closeDrawInternal();
    const bool changed = m_inkDirty;
    m_inkDirty = false;
    return changed;
}

// Moves the layer's pending actions into the queue of steps and starts it. The reload wish is
// stored with the steps because an erase may finish long after this call has returned.
void NoteCardView::closeDrawInternal(bool reload)
{
    if (m_popoverMode)
        return;
    // A cut stays open while its tool is chosen, through the writes that layout, zoom and
    // scrolling ask for; any other tool ends it.
    if (!m_host->rectcutMode())
        closeRectCut();
    CardInkLayer *layer = m_host->paintLayer();
    // Leaves the actions in the layer, so they are still there for a later call.
    if (!layer || !m_host->paintController() || m_notes.isEmpty())
        return;
    const QVariantList list = layer->drawActionList();
    if (list.isEmpty())
        return;
    const QList<CardHandwriting::Step> steps =
        CardHandwriting::writeSteps(list, m_notes.first()->noteid());
    // The actions now belong to the steps: the layer forgets them so none is written twice.
    QWidget *ink = layer->inkView();
    if (ink && !ink->isHidden()) {
        layer->clear();
        ink->hide();
    } else {
        layer->clear();
    }
    // Appended behind steps that may still wait for a running erase, which keeps the order in
    // which the user drew and erased.
    for (const CardHandwriting::Step &s : steps)
        m_inkSteps.append(InkStep{s.eraser, s.strokes, reload});
    runInkSteps();
}

// Works through the queue until it is empty or an erase is running. For write, erase, write, the
// first write is stored, the erase starts and the loop ends; the erase's completion calls this
// again for the last write. Strokes drawn after an erase are thus not touched by it.
void NoteCardView::runInkSteps()
{
    bool wrote = false;
    bool reload = false;
    while (!m_erasing && !m_inkSteps.isEmpty()) {
        InkStep step = m_inkSteps.takeFirst();
        reload = reload || step.reload;
        if (!step.eraser.isEmpty()) {
            startErase(step.eraser, step.reload);
            // startErase may return without starting anything, and then the loop goes on with the
            // next step. If it did start, m_erasing ends the loop.
            continue;
        }
        auto tool = modelTool();
        tool->lockSave();
        saveStrokeMaps(step.strokes);
        tool->unlockSave();
        wrote = true;
    }
    // Several writes in a row share one reload, done if any step taken in this pass asked for it.
    if (wrote)
        finishWrite(reload);
    // Signals that the queue is drained, not that one step is done. Code that needs the ink in the
    // notes should wait for this.
    if (!m_erasing && m_inkSteps.isEmpty())
        emit handwritingWritten();
}

void NoteCardView::finishWrite(bool reload)
{
    // Set before the reload, so the table is rebuilt with the flag already on; the delayed call
    // takes it off after 200 ms.
    m_inScroll = true;
    DelayedCall::perform(this, QStringLiteral("delayCancelInScroll"), 200,
                         [this] { m_inScroll = false; });
    if (reload)
        reloadData();
    m_inkDirty = true;
}

void NoteCardView::inkStillLoading(TableIndex row)
{
    // The frame is a strip 44 high at the top of the row, given in window coordinates.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), this,
        {{QStringLiteral("message"), localized("InkStillLoading")},
         {QStringLiteral("duration"), 2.0},
         {QStringLiteral("frame"), QRectF(viewport()->mapTo(window(), frameForRow(row).topLeft()),
                                          QSizeF(viewport()->width(), 44))}});
}

// Groups the strokes by note, so that all rows of one note change in a single undo step. The map
// is taken by reference and handed back empty.
void NoteCardView::saveStrokeMaps(QMap<TableIndex, QVariantList> &strokes)
{
    auto tool = modelTool();
    const double cardWidth = viewport()->width();
    QList<int> sections;
    for (auto it = strokes.cbegin(); it != strokes.cend(); ++it)
        if (!sections.contains(it.key().section))
            sections.append(it.key().section);
    for (int section : std::as_const(sections)) {
        QlBookNote *note = noteForSection(section);
        if (!note)
            continue;
        // Row numbers refer to the comments as they were at the start, so targets are looked up in
        // this copy while changes go to list. With 3 comments row 5 means Add; looked up after an
        // append, it would be the new comment.
        const QVariantList original = note->comments();
        QVariantList list = original;
        // Excerpt and linked pictures are collected first and set after beginUndo, so that their
        // changes fall inside the undo step.
        std::optional<QVariantMap> excerpt;
        QList<std::pair<QString, QVariantMap>> linkedPictures;
        bool changed = false;
        for (auto it = strokes.cbegin(); it != strokes.cend(); ++it) {
            if (it.key().section != section)
                continue;
            const TableIndex row = it.key();
            const QVariantList &added = it.value();
            const QRectF reach = CardHandwriting::strokesRect(added);
            RowPicture target = rowPicture(note, row.row, original, *tool);
            if (target.kind == Target::None)
                continue;
            if (target.kind == Target::Add) {
                const QVariant stored = saveStrokes(added, *tool);
                if (!stored.isValid())
                    continue;
                list.append(QVariantMap{{kSize, CardHandwriting::newCommentSize(cardWidth, reach)},
                                        {kStrokes, stored},
                                        {QStringLiteral("type"), QStringLiteral("PaintNote")}});
                m_heightCache.remove(row);
                changed = true;
                continue;
            }
            QVariantMap &d = target.picture;
            // A list that cannot be read yet (its ink has not arrived) takes no strokes: adding
            // to it would replace what is stored.
            const std::optional<QVariantList> old = readStrokes(d.value(kStrokes), *tool);
            if (!old) {
                inkStillLoading(row);
                continue;
            }
            const QVariant storedValue = d.value(kStrokes);
            std::optional<QVariant> stored;
            // When the stored value is a non-empty string, the save receives that string and the
            // new strokes separately besides the full list. Any other stored value, or an empty
            // addition, is saved whole.
            if (storedValue.typeId() == QMetaType::QString && !storedValue.toString().isEmpty() &&
                !added.isEmpty())
                stored = saveDeltaStrokes(*old + added, storedValue.toString(), added, *tool);
            else
                stored = saveStrokes(*old + added, *tool);
            // A failed save skips this row and leaves its stored strokes as they were; the note's
            // other rows are still written.
            if (!stored || !stored->isValid())
                continue;
            d.insert(kStrokes, *stored);
            // Only a paint comment grows to fit its strokes; excerpt and linked pictures keep
            // their size.
            if (target.kind == Target::Paint) {
                const QSizeF size = d.value(kSize).toSizeF();
                if (const std::optional<QSizeF> grown = CardHandwriting::grownSize(size, reach)) {
                    d.insert(kSize, *grown);
                    if (d.contains(kPaint)) {
                        // Recorded at the first growth only. A picture 600 by 200 that grows to
                        // height 300 and then 400 keeps 200 here, while the image is extended from
                        // its current size each time.
                        if (!d.contains(kOriginSize))
                            d.insert(kOriginSize, size);
                        extendPaintImage(d, size, *grown, *tool);
                    }
                }
            }
            switch (target.kind) {
            case Target::Excerpt:
                excerpt = d;
                break;
            case Target::Paint:
                list[row.row - 2] = d;
                break;
            case Target::Link: {
                // A linked picture lives in two places, the copy inside this comment and the
                // linked note itself. Both must receive the same strokes.
                QVariantMap c = list.at(row.row - 2).toMap();
                c.insert(QStringLiteral("q_hpic"), d);
                list[row.row - 2] = c;
                linkedPictures.append({c.value(QStringLiteral("noteid")).toString(), d});
                break;
            }
            default:
                break;
            }
            m_heightCache.remove(row);
            changed = true;
        }
        // If no row took a stroke, no empty undo step is opened and the note keeps its date.
        if (!changed)
            continue;
        beginUndo(kUndoPaint, note);
        note->setNote_date(QDateTime::currentDateTimeUtc());
        if (excerpt)
            note->setHighlight_pic(*excerpt);
        for (const auto &[id, pic] : std::as_const(linkedPictures)) {
            QlBookNote *linked = tool->getNoteFromId(id);
            if (linked && !linked->highlight_pic().isEmpty()) {
                linked->setHighlight_pic(pic);
                linked->setNote_date(QDateTime::currentDateTimeUtc());
            }
        }
        note->setNotesAndUpdateMediaList(list);
        endUndo();
        tool->setTopicDirty(note->topicid());
    }
    strokes.clear();
}

// ---- Erasing ----

void NoteCardView::startErase(const QVariantMap &action, bool reload)
{
    const QVariantList path = action.value(QStringLiteral("pageIndex")).toList();
    const TableIndex row{path.value(0).toInt(), path.value(1).toInt()};
    QlBookNote *note = noteForSection(row.section);
    auto tool = modelTool();
    if (!note)
        return;
    const QVariantList comments = note->comments();
    // Comments with this key have no height in the table, so an erase on them is refused.
    if (row.row >= 2 && row.row - 2 < comments.size() &&
        comments.at(row.row - 2).toMap().contains(QStringLiteral("multiquestionindices")))
        return;
    if (row.row == 1 && note->highlight_pic(note->textFirst()).isEmpty())
        return;
    const RowPicture target = rowPicture(note, row.row, comments, *tool);
    if (target.kind == Target::None || target.kind == Target::Add)
        return;
    const std::optional<QVariantList> strokes = readStrokes(target.picture.value(kStrokes), *tool);
    if (!strokes) {
        inkStillLoading(row);
        return;
    }
    // The geometry runs on a worker over plain values; the note is changed back here, and only
    // when nothing changed it meanwhile.
    m_erasing = true;
    // The id is kept rather than the pointer: the sections may hold other notes by the time the
    // worker is done, so the note is looked up again and compared.
    const QString noteId = note->noteid();
    const QVariant before = target.picture.value(kStrokes);
    QPointer<NoteCardView> self(this);
    // Shared by the timer and the completion, so that StopWaitHUD is posted only if this timer has
    // posted WaitHUD.
    auto hud = std::make_shared<bool>(false);
    QTimer::singleShot(1000, this, [this, hud] {
        if (!m_erasing)
            return;
        *hud = true;
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("WaitHUD"), this,
            {{QStringLiteral("view"), QVariant::fromValue<QObject *>(this)},
             {QStringLiteral("text"), localized("Erasing")}});
    });
    const QVariantList input = *strokes;
    // The result always comes back through the event loop, also when the pool, with no thread
    // to be had, erases here: the steps after this one run once this call has returned.
    ThreadPool::shared().start([self, input, action, row, noteId, before, hud, reload] {
        const std::optional<QVariantList> kept = StrokeEditing::erase(input, action);
        runOnMainThread(nullptr, [self, kept, row, noteId, before, hud, reload] {
            if (!self)
                return;
            NoteCardView *card = self.data();
            // Cleared before runInkSteps below, whose loop would otherwise stop at once and leave
            // the remaining steps waiting.
            card->m_erasing = false;
            if (*hud)
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("StopWaitHUD"), card);
            QlBookNote *note = card->noteForSection(row.section);
            if (kept && note && note->noteid() == noteId && card->applyErase(note, row, before, *kept))
                card->finishWrite(reload);
            // Called whether or not the erase changed the note, so a failed or outdated result
            // does not block the steps behind it.
            card->runInkSteps();
        });
    });
}

// Puts the worker's result into the note and returns true only if the note was changed. Everything
// that can fail comes before beginUndo, so a refused result leaves no undo step.
bool NoteCardView::applyErase(QlBookNote *note, TableIndex row, const QVariant &before,
                              const QVariantList &kept)
{
    auto tool = modelTool();
    QVariantList list = note->comments();
    RowPicture target = rowPicture(note, row.row, list, *tool);
    // Someone wrote to the picture meanwhile: this erase was computed on strokes now gone.
    if (target.kind == Target::None || target.kind == Target::Add ||
        target.picture.value(kStrokes) != before)
        return false;
    QVariantMap &d = target.picture;
    const CardHandwriting::EraseResult result = CardHandwriting::afterErase(d, kept);
    std::optional<QVariantMap> excerpt;
    QString linkedId;
    if (result.dropped) {
        // A paint comment with no stroke, image or drawing left goes; the excerpt picture stays.
        if (target.kind == Target::Excerpt)
            return false;
        list.removeAt(row.row - 2);
    } else {
        const QSizeF size = d.value(kSize).toSizeF();
        if (result.size != size) {
            d.insert(kSize, result.size);
            // The image is redrawn only if it was enlarged before, which the origin size shows.
            if (d.contains(kPaint) && d.contains(kOriginSize))
                extendPaintImage(d, size, result.size, *tool);
        }
        // Saved whole rather than as an addition, because strokes were removed.
        const QVariant stored = saveStrokes(kept, *tool);
        if (!stored.isValid())
            return false;
        d.insert(kStrokes, stored);
        if (target.kind == Target::Excerpt) {
            excerpt = d;
        } else if (target.kind == Target::Paint) {
            list[row.row - 2] = d;
        } else {
            QVariantMap c = list.at(row.row - 2).toMap();
            c.insert(QStringLiteral("q_hpic"), d);
            list[row.row - 2] = c;
            linkedId = c.value(QStringLiteral("noteid")).toString();
        }
    }
    m_heightCache.remove(row);
    beginUndo(kUndoPaint, note);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    note->setNotesAndUpdateMediaList(list);
    if (excerpt)
        note->setHighlight_pic(*excerpt);
    // The id is set for a linked picture only; the linked note then gets the same map as the
    // comment, within the same undo step.
    if (QlBookNote *linked = linkedId.isEmpty() ? nullptr : tool->getNoteFromId(linkedId)) {
        linked->setHighlight_pic(d);
        linked->setNote_date(QDateTime::currentDateTimeUtc());
    }
    endUndo();
    tool->setTopicDirty(note->topicid());
    return true;
}
