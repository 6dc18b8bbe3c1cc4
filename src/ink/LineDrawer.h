// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The stroke engine behind the pen canvas: touch samples (position, event time, pressure, the
// canvas's bounds) become smoothed, width-varying strokes and draw actions. The drawer keeps
// the finished drawing in a main layer and translucent strokes in a second layer (premultiplied
// ARGB images at the device pixel ratio), rasterises each newly committed stretch of the
// current stroke into a layer and, per frame, composes the layers and draws the live tail.
// Its draw action list is also the undo history, rebuilt from the base image, and can be
// replayed against a clock.
//
// Drawing coordinates: canvas points with the origin at the bottom-left corner, y upwards.
// When another renderer draws the strokes (`setRenders(false)`) the drawer only captures:
// every layer operation returns at once, `uiImage` gives a null image.
//
// Main thread (or one thread at a time).

#include "ink/StrokePainter.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <memory>

class LowpassFilter;
class QPainter;

namespace ink {

class LineDrawer
{
public:
    LineDrawer();
    ~LineDrawer();
    LineDrawer(const LineDrawer &) = delete;
    LineDrawer &operator=(const LineDrawer &) = delete;

    // Whether this drawer draws (false: only captures, another view shows the strokes).
    bool renders() const { return m_renders; }
    void setRenders(bool on) { m_renders = on; }
    // Device pixels per canvas point of the layers (the screen's scale).
    double scale() const { return m_scale; }
    void setScale(double scale) { m_scale = scale > 0 ? scale : 1; }
    // The "Gray" theme over a document page draws pen colours at full brightness.
    void setGrayTheme(bool on) { m_grayTheme = on; }

    // --- Settings ---
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double w) { m_lineWidth = w; }
    double eraserWidth() const { return m_eraserWidth; }
    void setEraserWidth(double w) { m_eraserWidth = w; }
    qint64 eraserMode() const { return m_eraserMode; }
    void setEraserMode(qint64 mode) { m_eraserMode = mode; }
    bool invarWidth() const { return m_invarWidth; }
    void setInvarWidth(bool on);
    qint64 straightLineMode() const { return m_straightLineMode; }
    void setStraightLineMode(qint64 mode) { m_straightLineMode = mode; }
    bool ballPen() const { return m_ballPen; }
    void setBallPen(bool on) { m_ballPen = on; }
    QColor brushColor() const { return m_brushColor; }
    void setBrushColor(const QColor &c) { m_brushColor = c; }
    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor &c) { m_backColor = c; }
    QRectF limitBounds() const { return m_limitBounds; }
    void setLimitBounds(const QRectF &r) { m_limitBounds = r; }
    double timestampAdjust() const { return m_timestampAdjust; }
    void setTimestampAdjust(double t) { m_timestampAdjust = t; }
    bool onBook() const { return m_onBook; }
    void setOnBook(bool on) { m_onBook = on; }
    double fringeWidth() const { return m_fringeWidth; }

    const QVariantList &drawActionList() const { return m_actions; }
    qint64 drawActionIndex() const { return m_actionIndex; }
    // The stroke being drawn in its recorded form (its moves brought in first).
    const QVariantMap &currentDrawAction() const
    {
        flushMoves();
        return m_current;
    }
    // The recorded moves of the stroke being drawn, as plain values: what each "movedPoints"
    // entry holds, for live views that follow the pen without reading the records.
    struct MoveSample
    {
        QPointF touchPoint; // canvas coordinates
        double timestamp = 0;
        double force = 0;
        QRectF bounds;
        double penSize = 0;
        QVariant estimation; // "estimationUpdateIndex" when given
    };
    const QVector<MoveSample> &currentMoves() const { return m_moves; }
    bool hasCurrentStroke() const { return m_current.contains(QStringLiteral("startPoint")); }
    bool hasPredictedMoves() const { return m_hasPredicted; }

    // --- Touch protocol (canvas coordinates, event time in seconds) ---
    void ccTouchesBegan(QPointF p, double timestamp, double force, const QRectF &bounds,
                        double penSize = 0);
    void ccTouchesMoved(QPointF p, double timestamp, double force, const QRectF &bounds,
                        const QVariant &estimationUpdateIndex = {}, double penSize = 0,
                        bool predict = false);
    void ccTouchesEnded(QPointF p, double timestamp, double force, const QRectF &bounds,
                        double penSize = 0);
    void ccTouchesEstimatedPropertiesUpdated() {}
    void cancelTempDraw();

    // The smoothed path split into the live tail and the committed part; empty (size 0) with
    // fewer than two points. Commits: the committed points leave the point list.
    QVector<QVector<LinePoint>> calculateSmoothLinePoints();

    // Point intake (drawing coordinates, event times).
    void startNewLineFrom(QPointF p, double timestamp, double size);
    void addPoint(QPointF p, double timestamp, double size, bool predict = false);
    void endLineAt(QPointF p, double timestamp, double size);

    // The points not yet committed, oldest first (for tests and the stroke view).
    const QVector<LinePoint> &points() const { return m_points; }
    bool finishing() const { return m_finishing; }
    bool pressureMode() const { return m_pressureMode; }
    // The speed filter's current x (0 without one).
    double filterX() const;

    // --- Layers ---
    void resize(QSizeF size);
    QSizeF size() const { return m_size; }
    // One frame: commits the newly committed stretch into its layer and, with a painter,
    // composes the layers and draws the live tail on it.
    void draw(QPainter *canvas);
    void clear();
    // The main layer with the translucent strokes composed over it as shown.
    QImage uiImage() const;
    void setUiImage(const QImage &image);
    const QImage &mainLayer() const { return m_main; }
    const QImage &translucentLayer() const { return m_translucent; }
    bool translucentInUse() const { return m_translucentInUse; }
    // The opacity the translucent layer is composed at.
    double translucentOpacity() const;
    QImage baseImage() const { return m_baseImage; }
    bool contentDirty() const { return m_contentDirty; }

    // --- History and replay ---
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    void setUndoList(const QVariantList &list);
    void perfDrawAction(const QVariantMap &action);
    void playDrawActionList(const QVariantList &list, double timestamp);
    // One step against the wall clock; true when the replay is finished.
    bool runDrawActionList();
    // The same with the clock given (seconds since the replay's last step).
    bool runDrawActionListElapsed(double elapsed);
    bool runDrawActionListFromTime(double from, double end);
    void stopPlayDrawActionList();
    bool replaying() const { return m_lastDateValid; }
    double lastTimeStamp() const { return m_lastTimeStamp; }
    void setLastTimeStamp(double t) { m_lastTimeStamp = t; }
    bool inUndoOrReplay() const { return m_inUndoOrReplay; }

    // A stored or synced action list made safe to feed back: actions lacking keys a replay
    // needs, holding non-finite numbers or more than `MaxSamplesPerAction` samples are left out.
    static QVariantList sanitizedActionList(const QVariantList &list);
    static constexpr int MaxSamplesPerAction = 100000;

    // The width rules for one sample (force of the sample, filtered speed v).
    double widthFor(double force, double v) const;

private:
    struct Sample
    {
        QPointF canvas;  // clamped (and snapped) canvas point
        QPointF drawing; // the same in drawing coordinates
    };
    Sample intake(QPointF p, const QRectF &bounds) const;
    QPointF snap(QPointF drawing) const;
    QPointF toCanvas(QPointF drawing, const QRectF &bounds) const;
    QVariantMap entry(QPointF canvas, double timestamp, double force, const QRectF &bounds,
                      double penSize) const;
    void writeSettings(QVariantMap &action) const;
    void takeSettings(const QVariantMap &action);
    void commit(const QVariantMap &action);
    void dropPredicted();
    void restoreFilter();
    void recomputeWidth(int i);
    void appendSegment(QVector<LinePoint> &out, const LinePoint &a, const LinePoint &b) const;
    void drawLines(QPainter *p, const QVector<LinePoint> &points, const QColor &color,
                   bool finishing, bool erase);
    void setUiImageBackBuffer(const QImage &image, QImage &layer);
    QImage makeLayer() const;
    void rebuild(int delta);

    struct Connection
    {
        bool connecting = false;
        QPointF bodyA;
        QPointF bodyB;
    };

    bool m_renders = true;
    double m_scale = 1;
    bool m_grayTheme = false;

    double m_lineWidth = 0;
    double m_eraserWidth = 0;
    qint64 m_eraserMode = 0;
    bool m_invarWidth = false;
    qint64 m_straightLineMode = 0;
    bool m_ballPen = false;
    QColor m_brushColor;
    QColor m_backColor;
    QRectF m_limitBounds;
    double m_timestampAdjust = 0;
    bool m_onBook = false;
    double m_fringeWidth = 0.5;

    QVariantList m_actions;
    qint64 m_actionIndex = 0;
    mutable QVariantMap m_current;
    // The stroke's moves; those from m_movesRecorded on are not in m_current yet.
    QVector<MoveSample> m_moves;
    mutable qsizetype m_movesRecorded = 0;
    void flushMoves() const;
    void forgetMoves()
    {
        m_moves.clear();
        m_movesRecorded = 0;
    }

    QVector<LinePoint> m_points;
    QVector<double> m_rawWidths;
    int m_pointOffset = 0;
    QPointF m_startPoint;
    QPointF m_lastPenPoint;
    double m_startTime = 0;
    double m_lastPenTime = 0;
    std::unique_ptr<LowpassFilter> m_filter;
    QVariantMap m_filterBackup;
    bool m_hasPredicted = false; // m_current holds predicted samples
    bool m_pressureMode = false;
    bool m_finishing = false;
    bool m_active = false; // between a touch-down and its touch-up or cancel
    bool m_inUndoOrReplay = false;

    // Rendering state.
    QSizeF m_size{320, 480};
    QImage m_main;
    QImage m_translucent;
    bool m_translucentInUse = false;
    double m_translucentAlpha = 1; // the alpha the translucent strokes were last drawn at
    bool m_contentDirty = false;
    QImage m_baseImage;
    Connection m_connection;
    QVector<QPair<LinePoint, LinePoint>> m_endCaps;
    QVector<LinePoint> m_eraserTrail;
    bool m_eraserTrailMode = false;

    // Replay.
    QVariantMap m_replayBackup;
    bool m_lastDateValid = false;
    qint64 m_lastDateMs = 0;
    double m_lastTimeStamp = 0;
};

} // namespace ink
