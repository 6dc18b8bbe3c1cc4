// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The floating picture of a dragged or resized node: the node drawn with its content (when
// its inner frame is below 1000 × 2000), its visible subtree and the other dragged nodes as
// outlines, its connectors and a border. Built once when the drag begins and only moved
// afterwards; it paints at the map's zoom in the host view's coordinates. Main thread only.

#include "MindMapNote.h"

#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <vector>

namespace mindmap {

class MindMapCanvas;

class MindMapNoteFloatView final : public QWidget
{
public:
    // `members`: the other dragged nodes; `selected`: the selected descendants of the node.
    MindMapNoteFloatView(MindMapCanvas *canvas, NodePtr node, std::vector<NodePtr> members,
                         int indexInGroup, const std::vector<MindMapNote *> &selected,
                         QWidget *host);

    const NodePtr &note() const { return m_node; }
    const std::vector<NodePtr> &groupnotes() const { return m_members; }
    int indexInGroup() const { return m_indexInGroup; }
    // The picture's rectangle in canvas units (the node's whole-subtree bounds when built).
    QRectF canvasFrame() const { return m_canvasFrame; }
    // Moves the picture so its origin is this canvas point.
    void moveToCanvas(const QPointF &origin);
    // Whether the node's own content is drawn (else the node floats as an outline).
    bool displaysNote() const { return !m_picture.isNull(); }
    int outlineCount() const { return int(m_outlines.size()); }
    // During a resize: the node's new frame size and the two size labels.
    void setMainSize(const QSizeF &size, const QString &horizontal, const QString &vertical);
    QString sizeLabelH() const { return m_sizeH; }
    QString sizeLabelV() const { return m_sizeV; }
    void setBorderWidth(double width);
    // Lays the picture out again after the map moved under it (zoom or scroll).
    void relayout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void renderMain();

    MindMapCanvas *m_canvas;
    NodePtr m_node;
    std::vector<NodePtr> m_members;
    int m_indexInGroup = 0;
    QRectF m_canvasFrame;
    QRectF m_mainFrame; // the node's frame, relative to the picture's origin
    std::vector<std::pair<QRectF, double>> m_outlines; // relative frames and corner radii
    std::vector<QRectF> m_selected;
    QPainterPath m_connectors;
    QColor m_pathColor;
    QColor m_mask;
    QImage m_picture;
    double m_borderWidth = 3;
    QString m_sizeH;
    QString m_sizeV;
};

// The parent's picture while a dropped node takes its new place among its siblings: the
// parent's connectors, half transparent, moving from the old order of the children into the
// new one (rather than being replaced). It shows nothing else and is closed shortly after the
// drop. Main thread only.
class MapReorderPicture final : public QWidget
{
    Q_OBJECT
public:
    // Takes the connectors of `parent`'s visible subtree as they are now.
    MapReorderPicture(MindMapCanvas *canvas, MindMapNote *parent, QWidget *host);

    // Builds the connectors of `parent`'s present layout and moves each old one into the new
    // one to the same child over `ms` milliseconds; a connector without a partner is replaced.
    void updateAnimation(MindMapNote *parent, int ms);
    bool animating() const { return m_animating; }
    int connectorCount() const { return int(m_connectors.size()); }
    // The connector to the child `noteid` as drawn now, in canvas units; empty when none.
    QPainterPath connectorOf(const QString &noteid) const;
    void relayout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Connector
    {
        QString noteid;
        QPainterPath from;
        QPainterPath to;
        QPainterPath now;
    };
    std::vector<Connector> connectorsOf(MindMapNote *parent) const;
    void step(double t);

    MindMapCanvas *m_canvas;
    QRectF m_canvasFrame;
    QColor m_pathColor;
    std::vector<Connector> m_connectors;
    bool m_animating = false;
};

} // namespace mindmap
