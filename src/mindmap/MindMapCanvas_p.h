// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "MindMapNote.h"

#include <QAbstractButton>
#include <QPainterPath>
#include <QPointer>
#include <QVariant>
#include <QVector>

#include <vector>
#include <QWidget>

namespace store {
class Record;
} // namespace store

class QLabel;
class QlDropTarget;

namespace mindmap {

class MindMapNoteFloatView;
class MapReorderPicture;

// Node frames and connector geometry for clicks and drags, kept while no node of the thread
// has changed (MindMapNote::changeEpoch) and the lists stay the same.
struct MapHitCache
{
    quint64 epoch = 0;
    std::vector<QRectF> frames;      // frame() of each node, in the canvas's order
    std::vector<char> drawing;       // hasDrawing() of each node
    struct Connector
    {
        bool valid = false;          // both ends set
        QPointF c1, c2;              // centres of the ends' inner frames
        QVector<QPointF> curve;      // a curved connector's points relative to c1; else empty
        QRectF curveBox;             // their bounds in map coordinates
    };
    std::vector<Connector> connectors;
};

// What one pan of the canvas is doing, from its began state to its drop.
struct MapDrag
{
    bool inGesture = false;
    bool draggingNote = false;
    bool draggingSize = false;
    bool rubberBand = false;
    QPointF draggingPoint;
    NodePtr node;
    std::vector<NodePtr> groupnotes;
    int indexInGroup = 0;
    QPointer<MindMapNoteFloatView> floatView;
    QPointer<MapReorderPicture> tempFloat; // the parent's picture of the last reorder
    QPointF panStartOffset;
    QPointF panStartResize;
    double panStartFontScale = 1;
    double panStartHeight = 1;
    QPainterPath floatPath; // connector preview, canvas units
    bool floatPathShown = false;
    QlDropTarget *currentDragging = nullptr;
    QPointer<QLabel> tooltip;
    QString tooltipKey;
    QPointer<QWidget> floatBtn;
    QPointer<QWidget> deleteBtn;
    bool floatBtnWasVisible = false;
};

// A record as notifications carry it: its object id (invalid for none).
QVariant recordValue(store::Record *record);

class MindMapCanvas;
class MindMapNote;

// Paints the outlines, group title bands, hulls and resize handles of the selected nodes that
// meet the exposed area; one widget over the whole canvas, transparent for the pointer.
class MapSelectionOverlay final : public QWidget
{
public:
    explicit MapSelectionOverlay(MindMapCanvas *canvas);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MindMapCanvas *m_canvas;
};

// One button of a selected node's resize bar (add a comment, a child, a sibling, an idea map).
class MapNodeButton final : public QAbstractButton
{
public:
    MapNodeButton(int kind, MindMapNote *node, QWidget *parent);
    int kind() const { return m_kind; }
    MindMapNote *mnote() const { return m_node; }
    static QString titleForKind(int kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_kind;
    MindMapNote *m_node;
};

} // namespace mindmap
