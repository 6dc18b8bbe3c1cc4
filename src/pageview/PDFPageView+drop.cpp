// SPDX-License-Identifier: AGPL-3.0-or-later
// Drops onto the page: onto the excerpt note under the pointer (the reader merges or links),
// or onto the page itself, where dropped text becomes text boxes and images image boxes.
#include "PDFPageView.h"

#include "AnnotTextBackView.h"
#include "ExcerptKeys_p.h"
#include "PageEditHosts.h"
#include "PageViewHosts.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/Rtf.h>
#include <widgets/QlWidgetHost.h>

#include <QBuffer>
#include <QImageReader>
#include <QMimeData>

namespace K = excerptkeys;

namespace {

// Name under which setDropNote replaces its highlight and hasDropHighlight finds it.
const QString kDropLayer = QStringLiteral("DropSel");
// What follows one of these prefixes is read as a note id. The closing slash keeps them apart: a
// "notecopy/" link does not match "note/".
const QStringList kLinkPrefixes{
    QStringLiteral("corvanelle3app://note/"), QStringLiteral("corvanelle3app://notecopy/"),
    QStringLiteral("corvanelle3app://notecut/"), QStringLiteral("corvanelle3app://noteref/")};

// Dropped pictures decode within this many megabytes, whatever their header claims.
constexpr int kDropImageLimitMb = 256;

// Id shared by a whole group: the group's id for a member, the note's own id otherwise. A member
// and its owner therefore compare equal. A null note gives an empty id.
QString groupOwnerId(QlBookNote *note)
{
    if (!note)
        return {};
    const QString group = note->groupnoteid();
    return group.isEmpty() ? note->noteid() : group;
}

// Returns a null image when the bytes cannot be decoded; the caller tests for that and tries the
// next format.
QImage decodeDroppedImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kDropImageLimitMb);
    reader.setAutoTransform(true); // the orientation is normalised
    return reader.read();
}

} // namespace

// Tells whether the note may take the drag. A drag from the selection is accepted at once.
// Otherwise one drawing-bind item, or one link to a note of the same group, refuses the whole
// drag, while items of other kinds do not count against it.
bool PDFPageView::testDragToNoteFromDragInfo(QlBookNote *note, const QVariantMap &info)
{
    if (info.value(QStringLiteral("draggingFromSelection")).toBool())
        return true;
    const QString bind = pasteboardMime(QStringLiteral("com.ambrex.quillon.drawingBind"));
    const QString link = pasteboardMime(QStringLiteral("com.ambrex.quillon.highlightLink"));
    auto tool = QlModelTool::sharedInstance();
    for (const QVariantMap &item : draggingItems(info)) {
        if (item.contains(bind))
            return false;
        if (!item.contains(link))
            continue;
        const QVariant value = item.value(link);
        // The link may arrive as raw bytes or as a string; both are brought to text before the
        // prefixes are compared.
        const QString text = value.typeId() == QMetaType::QByteArray
            ? QString::fromUtf8(value.toByteArray())
            : value.toString();
        for (const QString &prefix : kLinkPrefixes) {
            if (!text.startsWith(prefix))
                continue;
            QlBookNote *dragged = tool ? tool->getNoteFromId(text.mid(prefix.size()).trimmed())
                                       : nullptr;
            // A link naming no note compares as no id and blocks nothing.
            if (dragged && groupOwnerId(dragged) == groupOwnerId(note))
                return false;
        }
    }
    return true;
}

// Moves the drop highlight to the given note, or removes it for null. The old layer goes first, so
// repeated calls during a drag leave at most one. The repaint is requested before the early
// returns, so that a mere removal shows too.
void PDFPageView::setDropNote(QlBookNote *note)
{
    m_shapeLayers.removeIf([](const PageShapeLayer &l) { return l.name == kDropLayer; });
    update();
    if (!note)
        return;
    QPainterPath path;
    for (const QVariant &v : selectionData(note).value(K::selLst).toList()) {
        const QVariantMap e = v.toMap();
        // A note's selection can hold entries for several pages; only those of this page are drawn
        // here.
        if (e.value(QStringLiteral("pageNo")).toLongLong() != m_pageNo)
            continue;
        const QVariantList points = e.value(QStringLiteral("path")).toList();
        // An entry with a point list is outlined point by point, one without by its rectangle.
        // Both are stored in page coordinates and converted to the view.
        if (!points.isEmpty()) {
            QPolygonF polygon;
            for (const QVariant &p : points)
                polygon << cvtToView(p.toPointF());
            path.addPolygon(polygon);
            // addPolygon leaves the outline open; closing it makes the stroke run along the last
            // edge as well.
            path.closeSubpath();
        } else {
            path.addRect(cvtRectToView(e.value(K::rect).toRectF()));
        }
    }
    if (path.isEmpty())
        return;
    PageShapeLayer layer;
    layer.name = kDropLayer;
    layer.path = path;
    layer.strokeColor = QlWidgetHost::shared()->defaultMaskStrokeColor();
    // The fill copies the stroke colour before its alpha is halved, so the outline stays as it
    // was.
    layer.fillColor = layer.strokeColor;
    layer.fillColor.setAlphaF(0.5);
    layer.lineWidth = 2;
    addShapeLayer(layer);
}

bool PDFPageView::hasDropHighlight() const
{
    for (const PageShapeLayer &l : m_shapeLayers)
        if (l.name == kDropLayer)
            return true;
    return false;
}

// Answers whether the page takes the drag at this position and moves the highlight to match.
// Returning this page without a highlight means the drop would go to the page itself, not to a
// note.
QlDropTarget *PDFPageView::checkDragging(const QVariantMap &info)
{
    const QList<QVariantMap> items = draggingItems(info);
    if (anyItemHasMime(items, pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink"))))
        return nullptr;
    // The location comes in window coordinates. Mapped into this widget it is still zoomed, so it
    // is divided by the zoom: (200, 100) at zoom 2 becomes (100, 50). viewToCvt expects that
    // unzoomed position.
    const QPointF inView =
        QPointF(mapFrom(window(), info.value(QStringLiteral("draggingLocation")).toPointF()))
        / zoomFactor();
    QlBookNote *note = hitNoteForceRect(viewToCvt(inView), false);
    const bool fromSelection = info.value(QStringLiteral("draggingFromSelection")).toBool();
    // A dragged selection can only be dropped on a note, never on bare page space.
    if (fromSelection && !note) {
        setDropNote(nullptr);
        return nullptr;
    }
    if (note && testDragToNoteFromDragInfo(note, info)) {
        setDropNote(note);
        return this;
    }
    setDropNote(nullptr);
    // With no note to take them, dragged notes are refused, while other content may still land on
    // the page.
    return info.value(QStringLiteral("draggingNotes")).toBool() ? nullptr : this;
}

void PDFPageView::exitDragging(const QVariantMap &)
{
    setDropNote(nullptr);
}

// Finds the note again from the drop position instead of relying on the highlight, then posts
// "DragToNote" for observers to carry out. True is returned only for a drop on a note; a drop on
// the page posts its request and returns false.
bool PDFPageView::performDragOperation(const QVariantMap &info)
{
    setDropNote(nullptr);
    const QPointF inView =
        QPointF(mapFrom(window(), info.value(QStringLiteral("draggingLocation")).toPointF()))
        / zoomFactor();
    QlBookNote *note = hitNoteForceRect(viewToCvt(inView), false);
    // A drop on a grouped note goes to the group's owner. If the owner cannot be found, the note
    // that was hit is kept.
    if (note && !note->groupnoteid().isEmpty())
        if (auto tool = QlModelTool::sharedInstance())
            if (QlBookNote *owner = tool->getNoteFromId(note->groupnoteid()))
                note = owner;
    if (info.value(QStringLiteral("draggingFromSelection")).toBool() && !note)
        return false;
    if (note && testDragToNoteFromDragInfo(note, info)) {
        // The request is a copy of the drag info with the target note and its merge and link flags
        // added, so observers still see the original entries.
        QVariantMap request = info;
        request.insert(QStringLiteral("note"), QVariant::fromValue(note));
        request.insert(QStringLiteral("preferMerge"), true);
        request.insert(QStringLiteral("linkOnly"), true);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DragToNote"),
                                                                  this, request);
        return true;
    }
    // A note link is not dropped on bare page space.
    if (anyItemHasMime(draggingItems(info), pasteboardMime(QStringLiteral("com.ambrex.quillon.highlightLink"))))
        return false;
    QVariantMap request = info;
    // This request names the page as destination and carries no "note" added here.
    request.insert(QStringLiteral("destPageView"), QVariant::fromValue<QObject *>(this));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DragToNote"), this,
                                                              request);
    return false;
}

// Picks one representation, so a drop offering the same content in several formats is not inserted
// twice. RTF comes first, then the first image that decodes, then plain text; a failed image falls
// through to the next choice. The list holds at most one object.
QVariantList PDFPageView::dropObjectsFromMimeData(const QMimeData *mime)
{
    QVariantList objects;
    if (!mime)
        return objects;
    for (const QString &format : {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")})
        if (mime->hasFormat(format)) {
            objects.append(QVariantMap{{QStringLiteral("rtf"), mime->data(format)}});
            return objects;
        }
    for (const QString &format : mime->formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        const QImage image = decodeDroppedImage(mime->data(format));
        if (!image.isNull()) {
            objects.append(image);
            return objects;
        }
    }
    if (mime->hasText())
        objects.append(QVariantMap{{QStringLiteral("text"), mime->text()}});
    return objects;
}

// Creates the boxes in the reader view's coordinates, not the page's. Nothing happens without an
// edit reader or a view; the view comes from the edit reader, or failing that from the page's
// reader.
void PDFPageView::dropObjectsAtPos(const QVariantList &objects, QPointF windowPos)
{
    PageEditReader *edit = editReader();
    QWidget *readerView = edit ? edit->readerView() : nullptr;
    if (!readerView && m_reader)
        readerView = m_reader->view();
    if (!edit || !readerView)
        return;
    const double W = readerView->width();
    // The box starts 10 up and left of the pointer: a drop at (200, 150) puts its corner at (190,
    // 140). Sizes follow the reader's width, so at 900 a text box is 450 x 100 and an image box
    // 300 x 100.
    const QPointF P = QPointF(readerView->mapFrom(window(), windowPos.toPoint())) - QPointF(10, 10);
    // Dropped words are shown as typed ones are: in the box's font where they bring none.
    auto textBox = [&](const AttributedString &text) {
        // setTextForTextBox is told no box, so the text is set right after a successful creation
        // and skipped when none was made.
        if (edit->createTextBoxFromRectEdit(QRectF(P.x(), P.y(), W / 2, W / 9), false))
            edit->setTextForTextBox(AnnotTextBackView::inBoxFont(text));
    };
    // Accepts the maps and images built by dropObjectsFromMimeData and also plain strings; other
    // types are ignored. Several objects would all start at the same corner.
    for (const QVariant &object : objects) {
        if (object.typeId() == QMetaType::QVariantMap) {
            const QVariantMap d = object.toMap();
            if (d.contains(QStringLiteral("rtf"))) {
                // Text from elsewhere reads only through the RTF reader: a failure is no text.
                Result<AttributedString> text = Rtf::read(d.value(QStringLiteral("rtf")).toByteArray());
                textBox(text ? text.value() : AttributedString());
            } else if (d.contains(QStringLiteral("text"))) {
                textBox(AttributedString(d.value(QStringLiteral("text")).toString()));
            }
        } else if (object.typeId() == QMetaType::QString) {
            textBox(AttributedString(object.toString()));
        } else if (object.typeId() == QMetaType::QImage) {
            edit->createImageBoxFromRectImage(QRectF(P.x(), P.y(), W / 3, W / 9),
                                              object.value<QImage>());
        }
    }
}
