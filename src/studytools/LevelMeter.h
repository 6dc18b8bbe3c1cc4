// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Level meters of the voice recorder. LevelMeter draws one level (0…1) as a bar coloured in
// bands or as a row of lights with an optional peak light; AQLevelMeter keeps one LevelMeter
// per channel, polls a source's decibels 30 times a second through a MeterTable and, once the
// source is gone, lets the lights fall back to zero before it stops polling.
//
// What a meter draws is computed as a list of fills and strokes in the meter's own drawing
// space (y grows upwards from the low end, whatever the orientation), so the drawing can be
// checked without pixels. Main thread only.

#include "MeterTable.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class MeterSource;
class QTimer;

struct LevelMeterColorThreshold
{
    double upperLevel = 1.0;
    QColor bandColor;
};

// One fill or stroke of a meter, in drawing space: a rectangle of width W (across the meter)
// and height H (along it), origin at the low end.
struct MeterPaintOp
{
    enum Kind { Fill, Stroke };
    Kind kind = Fill;
    QRectF rect;
    QColor color;
    bool operator==(const MeterPaintOp &) const = default;
};

class LevelMeter : public QWidget
{
    Q_OBJECT
public:
    explicit LevelMeter(QWidget *parent = nullptr);
    LevelMeter(const QRect &frame, QWidget *parent = nullptr);

    double level() const { return m_level; }
    void setLevel(double level) { m_level = level; }
    double peakLevel() const { return m_peakLevel; }
    void setPeakLevel(double level) { m_peakLevel = level; }
    int numLights() const { return m_numLights; }
    void setNumLights(int n) { m_numLights = qMax(0, n); }
    bool isVertical() const { return m_vertical; }
    void setVertical(bool on) { m_vertical = on; }
    bool variableLightIntensity() const { return m_variableLightIntensity; }
    void setVariableLightIntensity(bool on) { m_variableLightIntensity = on; }
    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &c) { m_bgColor = c; }
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &c) { m_borderColor = c; }

    const QList<LevelMeterColorThreshold> &colorThresholds() const { return m_thresholds; }
    // Copies and sorts them by upper level, smallest first.
    void setColorThresholds(const QList<LevelMeterColorThreshold> &thresholds);

    // The drawing for the current values over a drawing rectangle of w × h (w across the
    // meter, h along it).
    QList<MeterPaintOp> paintOps(double w, double h) const;
    // The drawing rectangle of the widget's bounds: along the meter is the longer way for a
    // vertical meter, the width for a horizontal one.
    QSizeF drawingSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void performInit();

    double m_level = 0.0;
    double m_peakLevel = 0.0;
    int m_numLights = 0;
    bool m_vertical = false;
    bool m_variableLightIntensity = true;
    QColor m_bgColor;
    QColor m_borderColor;
    QList<LevelMeterColorThreshold> m_thresholds;
};

class AQLevelMeter : public QWidget
{
    Q_OBJECT
public:
    explicit AQLevelMeter(QWidget *parent = nullptr);
    ~AQLevelMeter() override;

    // The source polled while set (borrowed; the owner clears it before the source goes).
    MeterSource *audioSource() const { return m_source; }
    void setAudioSource(MeterSource *source);

    QList<int> channelNumbers() const { return m_channels; }
    void setChannelNumbers(const QList<int> &channels);
    double refreshHz() const { return m_refreshHz; }
    void setRefreshHz(double seconds);
    bool showsPeaks() const { return m_showsPeaks; }
    void setShowsPeaks(bool on) { m_showsPeaks = on; }
    bool vertical() const { return m_vertical; }
    void setVertical(bool on) { m_vertical = on; }
    void setMeterBackgroundColor(const QColor &c);
    void setMeterBorderColor(const QColor &c);

    const QList<LevelMeter *> &subLevelMeters() const { return m_subMeters; }
    const MeterTable &meterTable() const { return m_table; }
    void layoutSubLevelMeters();

    // Whether the refresh timer runs (polling or falling off).
    bool isRefreshing() const;
    // One tick of the timer.
    void refresh();
    // The clock, in seconds; tests step it by hand.
    void setClock(std::function<double()> now) { m_now = std::move(now); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startTimer();
    void stopTimer();

    MeterSource *m_source = nullptr;
    QList<int> m_channels{0};
    QList<LevelMeter *> m_subMeters;
    MeterTable m_table{-80.0f, 400, 2.0f};
    QTimer *m_timer = nullptr;
    double m_refreshHz = 1.0 / 30.0;
    bool m_showsPeaks = true;
    bool m_vertical = false;
    QColor m_bgColor;
    QColor m_borderColor;
    double m_peakFalloffLastFire = 0.0;
    std::function<double()> m_now;
};
