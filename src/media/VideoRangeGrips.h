// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The self-drawn pieces of the video timeline: the grips at the two ends of the selected
// range and the speech bubble under the strip that shows a time, its pointer pointing up at
// the range. The timeline places, colours, shows and hides them. Main thread only.

#include <QColor>
#include <QPainterPath>
#include <QWidget>

namespace media {

class VideoRangeGrip : public QWidget
{
    Q_OBJECT
public:
    QColor color() const { return m_color; }
    // Stores the colour and repaints.
    void setColor(const QColor &color);
    // The dark bar down the middle; takes effect at the next repaint.
    bool handler() const { return m_handler; }
    void setHandler(bool on) { m_handler = on; }

protected:
    VideoRangeGrip(bool left, QWidget *parent);
    void paintEvent(QPaintEvent *e) override;

private:
    bool m_left;
    bool m_handler = true;
    QColor m_color;
};

class VideoRangeLeftGrip final : public VideoRangeGrip
{
    Q_OBJECT
public:
    explicit VideoRangeLeftGrip(QWidget *parent = nullptr) : VideoRangeGrip(true, parent) {}
};

class VideoRangeRightGrip final : public VideoRangeGrip
{
    Q_OBJECT
public:
    explicit VideoRangeRightGrip(QWidget *parent = nullptr) : VideoRangeGrip(false, parent) {}
};

class VideoRangeTimeBubble final : public QWidget
{
    Q_OBJECT
public:
    explicit VideoRangeTimeBubble(QWidget *parent = nullptr);
    // The pointer's frame (59 × 46) and the outline in the bubble's own (unflipped)
    // coordinates.
    static QRectF pointerFrame(const QRectF &bounds);
    static QPainterPath outline(const QRectF &bounds);

protected:
    void paintEvent(QPaintEvent *e) override;
};

} // namespace media
