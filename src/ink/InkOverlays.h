// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Two transparent overlays that show a shape while the user draws it with the pointer and
// hand the finished path to the code that drew it: `LassoView` (a free polygon with a marked
// start point, or a rectangle; dashed) and `ScratchView` (a wide, faint stroke with round ends).
// Their creators switch input off on them, add them on top and remove them when the gesture
// ends. Points are in the view's own coordinates. Main thread only.

#include <QColor>
#include <QPainterPath>
#include <QWidget>

class LassoView : public QWidget
{
    Q_OBJECT
public:
    explicit LassoView(const QRect &frame, QWidget *parent = nullptr);

    void beginScribble(QPointF p);
    void appendScribble(QPointF p);
    void endScribble();
    void clearScribble();
    void startRect(QPointF p);
    void endRect(QPointF p);

    QPointF startPoint() const { return m_startPoint; }
    int pointCount() const { return m_pointCount; }
    bool isRect() const { return m_isRect; }
    // The shape as drawn so far (empty until the first append, close or rectangle end).
    QPainterPath path() const { return m_drawn; }
    bool hasPath() const { return m_hasDrawn; }
    // The start circle (radius 10 around the first point), empty before beginScribble.
    QPainterPath startCircle() const { return m_startCircle; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPath(const QPainterPath &path);

    QPainterPath m_startCircle;
    QPainterPath m_simplePath;
    QPainterPath m_drawn;
    bool m_hasDrawn = false;
    QPointF m_startPoint;
    int m_pointCount = 0;
    bool m_isRect = false;
    QColor m_color;
};

class ScratchView : public QWidget
{
    Q_OBJECT
public:
    explicit ScratchView(const QRect &frame, QWidget *parent = nullptr);

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double w);
    void beginScratch(QPointF p);
    void appendScratch(QPointF p);
    void endScratch();
    void clearScratch();

    QPointF startPoint() const { return m_startPoint; }
    int pointCount() const { return m_pointCount; }
    QPainterPath path() const { return m_drawn; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPainterPath m_simplePath;
    QPainterPath m_drawn;
    QPointF m_startPoint;
    int m_pointCount = 0;
    double m_lineWidth = 20;
    QColor m_color;
};
