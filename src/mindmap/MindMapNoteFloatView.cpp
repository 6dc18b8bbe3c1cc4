// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MindMapNoteFloatView.h"
#include "MindMapCanvas.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"
#include "NodeShapes.h"
#include "TreeDrawer.h"

#include <db/QlModelTool.h>

#include <QPainter>
#include <QVariantAnimation>

namespace mindmap {

// Paints a floating copy of a node and lets the caller move it. The constructor takes geometry out
// of the live nodes once, relative to the top left of the subtree's bounds, so a move only changes
// m_canvasFrame. relayout turns that canvas rectangle into host widget coordinates, and paintEvent
// applies the same mapping and the canvas zoom when drawing. A second widget keeps its connector
// paths in absolute canvas units instead and blends them point by point from an old layout to a
// new one. Both keep a plain pointer to the canvas, which must outlive them.
MindMapNoteFloatView::MindMapNoteFloatView(MindMapCanvas *canvas, NodePtr node,
                                           std::vector<NodePtr> members, int indexInGroup,
                                           const std::vector<MindMapNote *> &selected,
                                           QWidget *host)
    : QWidget(host)
    , m_canvas(canvas)
    , m_node(std::move(node))
    , m_members(std::move(members))
    , m_indexInGroup(indexInGroup)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    MindMapNote *n = m_node.get();
    MindMapScrollView *sv = canvas->parentScrollView();
    m_mask = sv ? sv->environment().maskStrokeColor : QColor(0, 0, 255);
    m_pathColor = n->pathColor().isValid() ? n->pathColor() : QColor(Qt::gray);
    m_canvasFrame = n->allBounds();
    const QPointF o = m_canvasFrame.topLeft();
    // Everything stored from here on is shifted by -o. A subtree starting at (300, 200) with a
    // node frame at (340, 260) keeps that frame at (40, 60).
    m_mainFrame = n->frame().translated(-o);
    const bool group = n->groupMode();

    // Connectors of the visible subtree, unless the node is a group box.
    const std::vector<MindMapNote *> visible = n->getAllNotes(true);
    if (!group)
        for (MindMapNote *c : visible)
            for (const NodePtr &child : c->childNotes())
                if (!child->flags().hidden && c->expandSwitch())
                    m_connectors.addPath(pathToNoteFrame(c->layoutMode(), c->frame().translated(-o),
                                                         child->frame().translated(-o)));
    // Outlines: everything but the node itself when it draws its content.
    const QRectF inner = n->innerFrame();
    // Both limits are exclusive: an inner frame of 999 × 1999 is rendered, one 1000 wide falls
    // back to an outline. A group box is always an outline.
    const bool content = !group && inner.width() < 1000 && inner.height() < 2000;
    auto outline = [&](MindMapNote *c) {
        // When a group box is dragged, nested groups that cannot be dragged themselves get no
        // outline; the box itself is kept by the c != n test.
        if (group && c != n && c->groupMode() && c->dragDisable())
            return;
        m_outlines.emplace_back(c->frame().translated(-o), c->cornerRadius());
    };
    for (MindMapNote *c : visible)
        if (c != n || !content)
            outline(c);
    for (const NodePtr &m : m_members)
        for (MindMapNote *c : m->getAllNotes(true))
            outline(c);
    for (MindMapNote *s : selected)
        m_selected.push_back(s->frame().translated(-o));
    if (content)
        renderMain();
    relayout();
    // Qt does not show a child widget by itself when it is added to a host that is already
    // visible.
    show();
    raise();
}

// Draws the node's present frame and content into m_picture at device resolution, or leaves the
// picture null when it would be too large. It reads the frame from the node, not from m_mainFrame,
// so a resize has to reach the node before this runs.
void MindMapNoteFloatView::renderMain()
{
    MindMapNote *n = m_node.get();
    MindMapScrollView *sv = m_canvas->parentScrollView();
    const double z = std::max(m_canvas->zoomScale(), 0.01);
    const QRectF f = n->frame();
    // A 200 × 100 frame at zoom 0.5 on a display with pixel ratio 2 gives 200 × 100 pixels. The
    // lower bound of one pixel keeps a tiny or empty frame from making a null image.
    const QSize px = (f.size() * z * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
    // Either side above 4096 pixels drops the picture: a frame 900 wide at zoom 3 and pixel ratio
    // 2 would need 5400. displaysNote then answers false.
    if (px.width() > 4096 || px.height() > 4096) {
        m_picture = QImage();
        return;
    }
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished before the image is assigned;
        // copying a QImage that is still being painted makes a deep copy.
        QPainter p(&image);
        p.scale(z * devicePixelRatioF(), z * devicePixelRatioF());
        // A child's published frame counts from its parent's frame origin.
        const QPointF base = n->parentNote() ? n->parentNote()->frame().topLeft() : QPointF();
        // Cancels the offset the node is drawn at. With the parent at (100, 50) and the node at
        // (300, 80), the cell is drawn at (200, 30) and the painter is moved by (-200, -30), which
        // puts it at the image's origin.
        p.translate(base - f.topLeft());
        auto tool = sv ? sv->dbTool() : QlModelTool::globalInstance();
        MindMapTiledViewCV *tiled = m_canvas->tiledView();
        drawTreeStill(&p, n->drawCell(), f.translated(-base),
                      sv ? sv->environment() : n->environment(), tool.get(),
                      tiled ? tiled->mapLayer().imageCache().get() : nullptr);
    }
    m_picture = image;
}

void MindMapNoteFloatView::relayout()
{
    QWidget *host = parentWidget();
    const QRectF r = m_canvas->canvasRectToWidget(m_canvasFrame, host);
    // The border pen is 3 widget pixels wide by default, so 1.5 of them fall outside the frame;
    // the margin of 2 keeps them from being clipped.
    setGeometry(r.toAlignedRect().adjusted(-2, -2, 2, 2));
    update();
}

void MindMapNoteFloatView::moveToCanvas(const QPointF &origin)
{
    m_canvasFrame.moveTopLeft(origin);
    relayout();
}

void MindMapNoteFloatView::setMainSize(const QSizeF &size, const QString &horizontal,
                                       const QString &vertical)
{
    m_mainFrame.setSize(size);
    m_sizeH = horizontal;
    m_sizeV = vertical;
    if (!m_picture.isNull())
        renderMain();
    // The rectangle only grows. While the main frame lies right of and below the picture's origin,
    // the union keeps its top left corner, on which all the stored relative frames depend.
    m_canvasFrame = m_canvasFrame.united(m_mainFrame.translated(m_canvasFrame.topLeft()));
    relayout();
}

void MindMapNoteFloatView::setBorderWidth(double width)
{
    m_borderWidth = width;
    update();
}

void MindMapNoteFloatView::paintEvent(QPaintEvent *)
{
    const double z = std::max(m_canvas->zoomScale(), 1e-6);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = m_canvas->canvasRectToWidget(m_canvasFrame, parentWidget());
    // The widget's position was rounded outwards and has the margin in it. With r.left() at 100.4
    // the widget sits at 98, and the painter moves by 2.4, so the fraction is not lost.
    p.translate(r.topLeft() - QPointF(pos()));
    p.setOpacity(0.5);
    p.scale(z, z);
    p.setBrush(Qt::NoBrush);
    if (!m_connectors.isEmpty()) {
        p.setPen(QPen(m_pathColor, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(m_connectors);
    }
    // The image is stretched to the frame, so a picture rendered at an earlier zoom still fits
    // after the map is zoomed; it is not rendered again by relayout.
    if (!m_picture.isNull())
        p.drawImage(m_mainFrame, m_picture);
    // Dividing by the zoom undoes the painter's scale, so outlines stay 3 pixels wide. The
    // connectors above have a width of 5 canvas units and do scale with the map.
    const QPen outlinePen(m_mask, 3 / z);
    p.setPen(outlinePen);
    for (const auto &[frame, radius] : m_outlines)
        p.drawRoundedRect(frame, radius, radius);
    for (const QRectF &s : m_selected)
        p.drawRoundedRect(s, 30, 30);
    if (m_borderWidth > 0) {
        p.setPen(QPen(m_mask, m_borderWidth / z));
        p.drawRoundedRect(m_mainFrame, m_node->cornerRadius(), m_node->cornerRadius());
    }
    if (!m_sizeH.isEmpty() || !m_sizeV.isEmpty()) {
        p.setOpacity(1);
        QFont f(QStringLiteral("Helvetica"));
        f.setPixelSize(30);
        p.setFont(f);
        p.setPen(Qt::blue);
        p.drawText(QRectF(m_mainFrame.left(), m_mainFrame.bottom(), 500, 100),
                   Qt::AlignHCenter | Qt::AlignTop, m_sizeH);
        p.save();
        // After the quarter turn the text runs downwards. Its 500 long box starts 150 above the
        // frame's top, so the label is centred 100 below that top whatever the node's height.
        p.translate(m_mainFrame.left() + m_mainFrame.width() + 50, m_mainFrame.top() - 150);
        p.rotate(90);
        p.drawText(QRectF(0, 0, 500, 100), Qt::AlignHCenter | Qt::AlignTop, m_sizeV);
        p.restore();
    }
}

} // namespace mindmap

namespace mindmap {

MapReorderPicture::MapReorderPicture(MindMapCanvas *canvas, MindMapNote *parent, QWidget *host)
    : QWidget(host)
    , m_canvas(canvas)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_pathColor = parent->pathColor().isValid() ? parent->pathColor() : QColor(Qt::gray);
    m_canvasFrame = parent->allBounds();
    m_connectors = connectorsOf(parent);
    // connectorsOf fills in the id and the target path only; with all three paths equal, the
    // picture can be painted before an animation has started.
    for (Connector &c : m_connectors)
        c.now = c.from = c.to;
    relayout();
    show();
    raise();
}

std::vector<MapReorderPicture::Connector> MapReorderPicture::connectorsOf(MindMapNote *parent) const
{
    std::vector<Connector> out;
    if (parent->groupMode())
        return out;
    for (MindMapNote *c : parent->getAllNotes(true))
        if (c->expandSwitch())
            for (const NodePtr &child : c->childNotes())
                if (!child->flags().hidden)
                    out.push_back({child->noteid(), {},
                                   pathToNoteFrame(c->layoutMode(), c->frame(), child->frame()), {}});
    return out;
}

// Matches old and new connectors by the child's id. Starting from the old one's drawn path, not
// its target, means that a call during a running animation continues from what is on screen.
void MapReorderPicture::updateAnimation(MindMapNote *parent, int ms)
{
    std::vector<Connector> next = connectorsOf(parent);
    for (Connector &n : next) {
        // A connector without an old partner starts at its own target and therefore does not move.
        n.from = n.to;
        for (const Connector &old : m_connectors)
            if (old.noteid == n.noteid) {
                n.from = old.now;
                break;
            }
        n.now = n.from;
    }
    m_connectors = std::move(next);
    // The union covers the old and the new layout, so a connector is not cut off at either end of
    // its way.
    m_canvasFrame = m_canvasFrame.united(parent->allBounds());
    relayout();
    m_animating = true;
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { step(v.toDouble()); });
    connect(anim, &QVariantAnimation::finished, this, [this] {
        // The closing step at exactly 1 is what switches connectors whose element counts differ.
        step(1);
        m_animating = false;
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void MapReorderPicture::step(double t)
{
    for (Connector &c : m_connectors) {
        // Paths of one layout mode share their shape, so points move one by one; a connector
        // that changed its shape jumps at the end.
        if (c.from.elementCount() != c.to.elementCount()) {
            c.now = t >= 1 ? c.to : c.from;
            continue;
        }
        // Copying the start path brings its element types along; only the positions are then
        // replaced. A point going from x 100 to 200 stands at 125 when t is 0.25.
        c.now = c.from;
        for (int i = 0; i < c.from.elementCount(); ++i) {
            const QPainterPath::Element a = c.from.elementAt(i);
            const QPainterPath::Element b = c.to.elementAt(i);
            c.now.setElementPositionAt(i, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
        }
    }
    update();
}

QPainterPath MapReorderPicture::connectorOf(const QString &noteid) const
{
    for (const Connector &c : m_connectors)
        if (c.noteid == noteid)
            return c.now;
    return {};
}

void MapReorderPicture::relayout()
{
    // The margin is in canvas units, as the pen is: half of its width of 5 lies outside the path,
    // and 5 on each side covers that at any zoom.
    const QRectF r = m_canvas->canvasRectToWidget(m_canvasFrame.adjusted(-5, -5, 5, 5), parentWidget());
    setGeometry(r.toAlignedRect());
    update();
}

void MapReorderPicture::paintEvent(QPaintEvent *)
{
    const double z = std::max(m_canvas->zoomScale(), 1e-6);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The paths are in absolute canvas units, so the painter needs the place of canvas point (0,
    // 0), not that of m_canvasFrame.
    const QRectF r = m_canvas->canvasRectToWidget(QRectF(0, 0, 1, 1), parentWidget());
    p.translate(r.topLeft() - QPointF(pos()));
    p.setOpacity(0.5);
    p.scale(z, z);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_pathColor, 5, Qt::SolidLine, Qt::RoundCap));
    for (const Connector &c : m_connectors)
        p.drawPath(c.now);
}

} // namespace mindmap
