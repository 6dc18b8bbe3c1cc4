// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pen canvas: the view on which the user writes by hand. It turns pointer input (stylus
// with pressure as force, mouse with force 0) into samples for its line drawer, runs a redraw
// loop while the pen is down and for 3 s after, mirrors the pen settings onto the drawer and
// drives undo, redo and timed replay. When another renderer draws strokes (the stroke view
// setting) the canvas only captures and paints nothing.
//
// `PaintEditViewController` holds one canvas as its view (100 × 100, resizing with its
// container); the drawing pad and the note editor's handwriting layer use both directly.
//
// Main thread only.

#include "ink/LineDrawer.h"

#include <platform/ui/GestureRouter.h>
#include <platform/ui/ViewController.h>

#include <QColor>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class QTimer;

class PaintGLView : public QWidget
{
    Q_OBJECT
public:
    // `renders`: draw strokes here (false: another view shows them).
    explicit PaintGLView(QWidget *parent = nullptr, bool renders = true);
    ~PaintGLView() override;

    ink::LineDrawer &drawer() { return m_drawer; }

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double w);
    double lineWidthScale() const { return m_lineWidthScale; }
    // Sends the scaled line width; the eraser keeps its scaled width until set again.
    void setLineWidthScale(double scale);
    double eraserWidth() const { return m_eraserWidth; }
    void setEraserWidth(double w);
    qint64 eraserMode() const { return m_drawer.eraserMode(); }
    void setEraserMode(qint64 mode) { m_drawer.setEraserMode(mode); }
    qint64 straightLineMode() const { return m_drawer.straightLineMode(); }
    void setStraightLineMode(qint64 mode) { m_drawer.setStraightLineMode(mode); }
    bool ballPen() const { return m_drawer.ballPen(); }
    void setBallPen(bool on) { m_drawer.setBallPen(on); }
    bool invarWidth() const { return m_drawer.invarWidth(); }
    void setInvarWidth(bool on) { m_drawer.setInvarWidth(on); }
    bool onBook() const { return m_drawer.onBook(); }
    void setOnBook(bool on) { m_drawer.setOnBook(on); }
    QColor brushColor() const { return m_drawer.brushColor(); }
    void setBrushColor(const QColor &c) { m_drawer.setBrushColor(c); }
    QColor backColor() const { return m_drawer.backColor(); }
    void setBackColor(const QColor &c) { m_drawer.setBackColor(c); }
    double timestampAdjust() const { return m_drawer.timestampAdjust(); }
    void setTimestampAdjust(double t) { m_drawer.setTimestampAdjust(t); }
    QRectF limitBounds() const { return m_drawer.limitBounds(); }
    void setLimitBounds(const QRectF &r) { m_drawer.setLimitBounds(r); }
    const QVariantList &drawActionList() const { return m_drawer.drawActionList(); }
    qint64 drawActionIndex() const { return m_drawer.drawActionIndex(); }
    const QVariantMap &currentDrawAction() const { return m_drawer.currentDrawAction(); }

    bool dirty() const { return m_dirty; }
    void setDirty(bool on) { m_dirty = on; }
    bool applePencilMode() const { return m_applePencilMode; }
    void setApplePencilMode(bool on) { m_applePencilMode = on; }
    bool loopRunning() const { return m_loopRunning; }

    // Touch callbacks, fed by the view's gesture router (tests may call them directly).
    void touchesBegan(const GesturePointerSet &set, double timestamp);
    void touchesMoved(const GesturePointerSet &set, double timestamp,
                      const GesturePointerSet &predicted = {});
    void touchesEnded(const GesturePointerSet &set, double timestamp);
    void touchesCancelled();

    // Sample entry points; a sample is {"pos": point, "force", "timestamp"[,
    // "estimationUpdateIndex"]} in the canvas's coordinates.
    void ccTouchesBeganTimestampForce(QPointF pos, double timestamp, double force);
    void ccTouchesMovedPredictedPosArr(const QVariantList &samples, const QVariantList &predicted);
    void ccTouchesMoved(const QVariantList &samples) { ccTouchesMovedPredictedPosArr(samples, {}); }
    void ccTouchesEnded(const QVariantList &samples);
    void ccTouchesCancelled();
    void cancelTempDraw() { m_drawer.cancelTempDraw(); }

    QImage uiImage() const { return m_drawer.uiImage(); }
    void setUiImage(const QImage &image);
    void clear();
    void undo();
    void redo();
    bool canUndo() const { return m_drawer.canUndo(); }
    bool canRedo() const { return m_drawer.canRedo(); }
    void setUndoList(const QVariantList &list) { m_drawer.setUndoList(list); }
    void playDrawActionListTimestamp(const QVariantList &list, double timestamp);
    void runDrawActionList();
    void stopPlayDrawActionList();

    // The redraw loop: about 60 frames a second while drawing and for 3 s after.
    void startLoop();
    void endLoop();

signals:
    // The picture changed (a stroke began, moved, ended or the history moved).
    void drawingChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void frame();
    QVariantMap sample(const GesturePointer &p, double timestamp) const;
    const GesturePointer *mainTouch(const GesturePointerSet &set);

    ink::LineDrawer m_drawer;
    double m_lineWidth = 1;
    double m_lineWidthScale = 1;
    double m_eraserWidth = 0;
    bool m_dirty = false;
    bool m_applePencilMode = false;
    bool m_touchMoved = false;
    bool m_loopRunning = false;
    QTimer *m_frameTimer = nullptr;
    QTimer *m_stopTimer = nullptr;
    QTimer *m_replayTimer = nullptr;
};

// The controller that holds a pen canvas as its view.
class PaintEditViewController : public ViewController
{
    Q_OBJECT
public:
    explicit PaintEditViewController(QObject *parent = nullptr);
    PaintGLView *canvas();

protected:
    void loadView() override;
};
