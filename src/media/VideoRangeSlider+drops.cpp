// SPDX-License-Identifier: AGPL-3.0-or-later
// Clip notes as drop targets, and where the visible clips sit for the side notes' note line.
#include "VideoRangeSlider.h"

#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <QMimeData>

namespace media {

namespace {

// These names are not looked up directly: pasteboardMime turns them into the keys a dragged item
// is tested for.
const QString kDrawingBind = QStringLiteral("com.ambrex.quillon.drawingBind");
const QString kHighlightLink = QStringLiteral("com.ambrex.quillon.highlightLink");
const QString kBookLink = QStringLiteral("com.ambrex.quillon.bookLink");

// Gives merged clips one common id. A clip in group "G" and the group note "G" itself, whose
// groupnoteid is empty, both yield "G", so they compare as equal. The note must not be null.
QString groupOf(QlBookNote *note)
{
    const QString g = note->groupnoteid();
    return g.isEmpty() ? note->noteid() : g;
}

// A drag counts as ours when its pasteboard object is of our own class; a missing or foreign
// object casts to null.
bool ownDrag(const QVariantMap &info)
{
    return qobject_cast<QlPasteboardItems *>(
               info.value(QStringLiteral("draggingPasteboard")).value<QObject *>()) != nullptr;
}

// The drag location is given in window coordinates and is rounded to whole pixels for the mapping.
QPointF locationIn(const QVariantMap &info, QWidget *view)
{
    const QPointF p = info.value(QStringLiteral("draggingLocation")).toPointF();
    QWidget *top = view->window();
    return QPointF(view->mapFrom(top, p.toPoint()));
}

} // namespace

// Decides whether the drag may land on this note. One refused item refuses the whole drag, while
// items with none of our types don't stand in the way.
bool VideoRangeSlider::testDragToNoteFromDragInfo(QlBookNote *note, const QVariantMap &info) const
{
    if (!note)
        return false;
    const QList<QVariantMap> items = draggingItems(info);
    const QString drawing = pasteboardMime(kDrawingBind);
    const QString link = pasteboardMime(kHighlightLink);
    const QString book = pasteboardMime(kBookLink);
    // Our own types in a drag from another program are not ours to trust: such a drag is
    // never taken, so text that looks like a note link is never read as one.
    if (!ownDrag(info)) {
        for (const QVariantMap &item : items)
            if (item.contains(drawing) || item.contains(link) || item.contains(book))
                return false;
        return true;
    }
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    for (const QVariantMap &item : items) {
        if (item.contains(drawing))
            return false;
        // An item of our own without a note link has nothing to compare, so the other items
        // decide.
        if (!item.contains(link))
            continue;
        const QString text = QString::fromUtf8(item.value(link).toByteArray());
        if (text.startsWith(QLatin1String("corvanelle3app://note/"))) {
            const QString id = text.mid(int(qstrlen("corvanelle3app://note/")));
            // A link whose note can't be found does not block the drop, as there is no group to
            // compare.
            QlBookNote *dragged = tool ? tool->getNoteFromId(id) : nullptr;
            // Stops a note from being merged into itself or into a group it already shares: with
            // two clips of group "G", dragging one onto the other is refused.
            if (dragged && groupOf(dragged) == groupOf(note))
                return false;
        } else if (text.startsWith(QLatin1String("corvanelle3app://notecopy/")) ||
                   text.startsWith(QLatin1String("corvanelle3app://notecut/")) ||
                   text.startsWith(QLatin1String("corvanelle3app://noteref/"))) {
            // The copy, cut and reference forms of a link are refused whatever note they name.
            return false;
        }
    }
    return true;
}

// Marks the first entry that matches either id; null, or a note not on the timeline, leaves -1.
// The mark is an index into m_notes, so code that reorders or erases entries has to reset it.
void VideoRangeSlider::setDropNote(QlBookNote *note)
{
    m_dropIndex = -1;
    if (note) {
        const QString id = note->noteid();
        for (size_t i = 0; i < m_notes.size(); ++i) {
            if (m_notes[i].objectID == note->objectId() || m_notes[i].noteid == id) {
                m_dropIndex = int(i);
                break;
            }
        }
    }
    viewport()->update();
}

// Returns this slider when the note under the pointer accepts the drag, and null otherwise. Book
// links are turned away before any hit test.
QlDropTarget *VideoRangeSlider::checkDragging(const QVariantMap &info)
{
    if (anyItemHasMime(draggingItems(info, false), pasteboardMime(kBookLink)))
        return nullptr;
    const QPointF p = locationIn(info, viewport());
    if (!viewport()->rect().contains(p.toPoint()))
        return nullptr;
    QlBookNote *note = hitNote(p);
    if (!note) {
        // Over the timeline but off any clip, the earlier mark is taken away.
        setDropNote(nullptr);
        return nullptr;
    }
    if (!testDragToNoteFromDragInfo(note, info))
        return nullptr;
    setDropNote(note);
    return this;
}

void VideoRangeSlider::exitDragging(const QVariantMap &)
{
    setDropNote(nullptr);
}

// The note is found and tested again from the drop position; the mark left by checkDragging is not
// used. True means the request was posted, not that the merge is done.
bool VideoRangeSlider::performDragOperation(const QVariantMap &info)
{
    const QPointF p = locationIn(info, viewport());
    if (!viewport()->rect().contains(p.toPoint()))
        return false;
    QlBookNote *note = hitNote(p);
    if (!note || !testDragToNoteFromDragInfo(note, info))
        return false;
    QlBookNote *target = note;
    if (!note->groupnoteid().isEmpty()) {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        // A merged clip passes the drop on to its group note. If that record is missing the drop
        // is refused, not sent to the clip.
        target = tool ? tool->getNoteFromId(note->groupnoteid()) : nullptr;
    }
    if (!target)
        return false;
    // The drag's own entries are passed on, with note, noteid and preferMerge replacing any of the
    // same name.
    QVariantMap out = info;
    out.insert(QStringLiteral("note"), QVariant::fromValue(target));
    out.insert(QStringLiteral("noteid"), target->noteid());
    out.insert(QStringLiteral("preferMerge"), true);
    postNamed(QStringLiteral("DragToNote"), out);
    return true;
}

// Works out one anchor point for each clip in view and posts the list, even when it is empty,
// together with the caller's params.
void VideoRangeSlider::updateNoteline(const QVariantMap &params)
{
    QVariantList entries;
    const QRectF s = stripRect();
    // Clips count as visible inside a band 20 pixels in from both sides: for a width of 800, x
    // from 20 to 780.
    const QRectF band = QRectF(0, 0, viewWidth(), viewHeight()).adjusted(20, 0, -20, 0);
    QWidget *view = bookView ? bookView.data() : parentWidget();
    for (const TimelineNote &e : m_notes) {
        // Fractions of the clip become viewport pixels: with the strip at 0, 1000 wide and
        // scrolled by 200, a clip from 0.3 to 0.5 starts at 100 and is 200 wide.
        const QRectF r(s.x() + e.start * s.width() - m_offset, s.y(), (e.end - e.start) * s.width(),
                       s.height());
        // QRectF reports no intersection for a rectangle of zero width, so such a clip is tested
        // by its corner instead.
        if (!r.intersects(band) && !(r.width() <= 0 && band.contains(r.topLeft())))
            continue;
        QlBookNote *note = noteOfEntry(e);
        if (!note)
            continue;
        QPointF anchor;
        // The left corner is preferred, then the right, then the band's own edge. In a view 800
        // wide, a clip from -100 to 60 anchors at 60, and one from -100 to 900 covers the band and
        // anchors at 20.
        if (band.contains(r.topLeft()))
            anchor = r.topLeft();
        else if (band.contains(r.topRight()))
            anchor = r.topRight();
        else
            anchor = r.intersected(band).topLeft();
        QPointF inView = anchor;
        double viewW = viewWidth();
        if (view) {
            // mapTo needs view to be an ancestor of the viewport.
            inView = QPointF(viewport()->mapTo(view, anchor.toPoint()));
            viewW = view->width();
        }
        // xoff is measured from the view's right edge, so it is negative inside the view: x 100 in
        // a width of 800 gives -700.
        entries << QVariantMap{{QStringLiteral("pos"), float(inView.y())},
                               {QStringLiteral("xoff"), float(inView.x() - viewW)},
                               {QStringLiteral("note"), QVariant::fromValue(note)},
                               {QStringLiteral("key"), note->noteid()}};
    }
    postNamed(QStringLiteral("UpdateNoteline"),
              {{QStringLiteral("noteline"), entries}, {QStringLiteral("params"), params}});
}

} // namespace media
