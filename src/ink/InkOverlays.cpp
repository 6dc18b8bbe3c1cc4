// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/InkOverlays.h"

#include "ink/InkIcons.h"

#include <app/AppDelegate.h>

#include <QPainter>

// Shows a gesture in progress as two mouse-transparent widgets that paint a stored path. The begin
// and append calls grow a working path, m_simplePath; append and end copy it to m_drawn, which
// paintEvent() strokes once update() has asked for a repaint. A rectangle needs startRect() before
// endRect(), which reads the corner kept there. Both widgets take their colour from the theme
// once, at construction.
LassoView::LassoView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_color = AppDelegate::themeColor(QlTheme::Role::Tint, QColor(20, 111, 225));
}

void LassoView::showPath(const QPainterPath &path)
{
    m_drawn = path;
    m_hasDrawn = true;
    update();
}

void LassoView::beginScribble(QPointF p)
{
    m_simplePath = QPainterPath();
    m_startCircle = QPainterPath();
    m_startCircle.addEllipse(p, 10, 10);
    m_simplePath.moveTo(p);
    m_startPoint = p;
    m_pointCount = 1;
    m_isRect = false;
    update();
}

void LassoView::appendScribble(QPointF p)
{
    m_simplePath.lineTo(p);
    showPath(m_simplePath);
    m_isRect = false;
    ++m_pointCount;
}

void LassoView::endScribble()
{
    // Closing joins the last point to the first, so the path handed out by path() bounds an area.
    m_simplePath.closeSubpath();
    showPath(m_simplePath);
    m_isRect = false;
}

void LassoView::clearScribble()
{
    m_drawn = QPainterPath();
    m_hasDrawn = false;
    update();
}

void LassoView::startRect(QPointF p)
{
    m_startPoint = p;
    m_isRect = true;
}

// Can be called for each new pointer position, as the path is built afresh from the fixed corner.
// From (10, 20) to (30, 50) it runs through (10, 50), (30, 50) and (30, 20).
void LassoView::endRect(QPointF p)
{
    m_simplePath = QPainterPath();
    m_simplePath.moveTo(m_startPoint);
    m_simplePath.lineTo(m_startPoint.x(), p.y());
    m_simplePath.lineTo(p);
    m_simplePath.lineTo(p.x(), m_startPoint.y());
    m_simplePath.closeSubpath();
    showPath(m_simplePath);
    m_isRect = true;
}

void LassoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, 2);
    pen.setDashPattern({5, 5}); // 10 on, 10 off at width 2
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(m_startCircle);
    if (m_hasDrawn)
        p.drawPath(m_drawn);
}

ScratchView::ScratchView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_color = AppDelegate::themeColor(QlTheme::Role::BookPage, QColor(Qt::white));
    // The stroke is painted as one path, so places where it crosses itself do not get denser at
    // this alpha.
    m_color.setAlphaF(0.2f);
}

void ScratchView::setLineWidth(double w)
{
    m_lineWidth = w;
    update();
}

void ScratchView::beginScratch(QPointF p)
{
    m_simplePath = QPainterPath();
    m_simplePath.moveTo(p);
    m_startPoint = p;
    m_pointCount = 1;
}

void ScratchView::appendScratch(QPointF p)
{
    m_simplePath.lineTo(p);
    m_drawn = m_simplePath;
    ++m_pointCount;
    update();
}

void ScratchView::endScratch()
{
    m_drawn = m_simplePath;
    update();
}

// Empties what is shown but keeps m_simplePath, the start point and the count until the next
// beginScratch().
void ScratchView::clearScratch()
{
    m_drawn = QPainterPath();
    update();
}

void ScratchView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(m_drawn);
}
