// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LevelMeter.h"

#include <platform/media/VoiceRecorder.h>

#include <QDateTime>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

// ----- LevelMeter -----

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    // No frame is known here, so the orientation comes from the widget's initial size; an owner
    // that needs a certain one calls setVertical().
    performInit();
}

LevelMeter::LevelMeter(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    // The geometry has to be set before performInit(), which compares height with width to pick
    // the orientation.
    setGeometry(frame);
    performInit();
}

void LevelMeter::performInit()
{
    m_level = 0.0;
    m_numLights = 0;
    // Each limit is the upper end of its band and the lower end of the next: green up to 0.25,
    // yellow up to 0.8, red up to 1.0.
    m_thresholds = {{0.25, QColor::fromRgbF(0, 1, 0)},
                    {0.8, QColor::fromRgbF(1, 1, 0)},
                    {1.0, QColor::fromRgbF(1, 0, 0)}};
    m_variableLightIntensity = true;
    m_bgColor = QColor::fromRgbF(0, 0, 0, 0.6);
    m_borderColor = QColor::fromRgbF(0, 0, 0, 1);
    m_vertical = height() > width();
    // Clicks go through to the widget underneath, so a meter never takes input from its parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LevelMeter::setColorThresholds(const QList<LevelMeterColorThreshold> &thresholds)
{
    m_thresholds = thresholds;
    // paintOps() walks the bands from low to high and relies on this order. Bands with equal
    // limits keep the order they were given in.
    std::stable_sort(m_thresholds.begin(), m_thresholds.end(),
                     [](const LevelMeterColorThreshold &a, const LevelMeterColorThreshold &b) {
                         return a.upperLevel < b.upperLevel;
                     });
}

QSizeF LevelMeter::drawingSize() const
{
    if (m_vertical)
        return QSizeF(width(), height());
    // A horizontal meter swaps the sides, because the second number is the length along the meter;
    // paintEvent() turns the result back.
    return QSizeF(height(), width());
}

// Builds the drawing in painting order, later entries covering earlier ones. With no lights it is
// one bar cut into colour bands; otherwise each light gets its background, its colour and its
// border. An invalid colour leaves out that part.
QList<MeterPaintOp> LevelMeter::paintOps(double w, double h) const
{
    QList<MeterPaintOp> ops;
    // A pen one unit wide is centred on its line, so moving the rectangle in by half a unit keeps
    // the whole border inside it.
    const auto strokeInset = [&](const QRectF &r) {
        if (m_borderColor.isValid())
            ops << MeterPaintOp{MeterPaintOp::Stroke, r.adjusted(0.5, 0.5, -0.5, -0.5), m_borderColor};
    };
    if (m_numLights == 0) {
        const QRectF whole(0, 0, w, h);
        if (m_bgColor.isValid())
            ops << MeterPaintOp{MeterPaintOp::Fill, whole, m_bgColor};
        double bottom = 0.0;
        for (const LevelMeterColorThreshold &t : m_thresholds) {
            // Each band is filled from the previous limit up to the level or its own limit,
            // whichever is lower. With the default bands, level 0.5 gives green from 0 to 0.25 and
            // yellow from 0.25 to 0.5, then the loop ends before red.
            const double top = std::min(t.upperLevel, m_level);
            ops << MeterPaintOp{MeterPaintOp::Fill, QRectF(0, bottom * h, w, (top - bottom) * h),
                                t.bandColor};
            if (m_level < t.upperLevel)
                break;
            bottom = top;
        }
        strokeInset(whole);
        return ops;
    }

    const int n = m_numLights;
    const double lightLength = h / n;
    // The gap around a light shrinks with its length so that short lights keep some area: none
    // below 4, half a unit below 8, otherwise one.
    const double inset = lightLength < 4 ? 0.0 : lightLength < 8 ? 0.5 : 1.0;
    int peakLight = -1;
    // A peak of 0 leaves the index at -1, which matches no light. A peak of 1.0 with 30 lights
    // would give index 30, so it is held at 29, the last one.
    if (m_peakLevel > 0.0)
        peakLight = std::min(int(std::floor(m_peakLevel * n)), n - 1);
    double lastTop = 0.0;
    for (int i = 0; i < n; ++i) {
        const double top = double(i + 1) / n;
        const double bottom = lastTop;
        lastTop = top;
        double intensity;
        if (i == peakLight) {
            intensity = 1.0;
        } else {
            // The share of this light's span that the level covers. With 10 lights and level 0.25,
            // lights 0 and 1 are full, light 2 (0.2 to 0.3) is about half lit and the rest are
            // dark.
            intensity = std::clamp((m_level - bottom) / (top - bottom), 0.0, 1.0);
            if (!m_variableLightIntensity && intensity > 0.0)
                intensity = 1.0;
        }
        // The colour follows the light's upper end: each limit at or below it moves on to the next
        // band. With 30 lights and the default bands, light 6 ends at 0.233 and is green, light 7
        // ends at 0.267 and is yellow. The last limit is not consulted, so the top band has no
        // upper end here.
        QColor color = m_thresholds.isEmpty() ? QColor() : m_thresholds.first().bandColor;
        for (int k = 0; k + 1 < m_thresholds.size(); ++k)
            if (m_thresholds.at(k).upperLevel <= top)
                color = m_thresholds.at(k + 1).bandColor;
        const QRectF rect = QRectF(0, h * i / n, w, lightLength).adjusted(inset, inset, -inset, -inset);
        if (m_bgColor.isValid())
            ops << MeterPaintOp{MeterPaintOp::Fill, rect, m_bgColor};
        if (color.isValid() && intensity > 0.0) {
            QColor c = color;
            // A partly lit light is its colour made more transparent, so the background filled
            // just before shows through.
            if (intensity < 1.0)
                c.setAlphaF(float(color.alphaF() * intensity));
            ops << MeterPaintOp{MeterPaintOp::Fill, rect, c};
        }
        strokeInset(rect);
    }
    return ops;
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QSizeF size = drawingSize();
    // Drawing space has its origin at the low end with y along the meter: bottom-up when
    // vertical, left-to-right when horizontal.
    QTransform t;
    if (m_vertical)
        t = QTransform(1, 0, 0, -1, 0, height());
    else
        t = QTransform(0, -1, 1, 0, 0, height());
    // Vertical maps (x, y) to (x, height - y); horizontal maps it to (y, height - x), so the
    // length along the meter runs to the right.
    painter.setTransform(t);
    for (const MeterPaintOp &op : paintOps(size.width(), size.height())) {
        if (op.kind == MeterPaintOp::Fill) {
            painter.fillRect(op.rect, op.color);
        } else {
            painter.setPen(QPen(op.color, 1.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(op.rect);
        }
    }
}

// ----- AQLevelMeter -----

AQLevelMeter::AQLevelMeter(QWidget *parent)
    : QWidget(parent)
    , m_now([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    // The default channel list holds channel 0, so one meter exists from the start; resizeEvent()
    // lays it out again for the real size.
    layoutSubLevelMeters();
}

AQLevelMeter::~AQLevelMeter()
{
    stopTimer();
}

void AQLevelMeter::setAudioSource(MeterSource *source)
{
    // Only a change between having a source and having none matters to the timer. It may still run
    // for the fall-off, so it is stopped before a new one starts. Clearing the source leaves it
    // running and notes the time, so the first fall-off step counts from this moment.
    if (source && !m_source) {
        stopTimer();
        startTimer();
    } else if (!source && m_source) {
        m_peakFalloffLastFire = m_now();
    }
    m_source = source;
    if (!m_source)
        for (LevelMeter *meter : std::as_const(m_subMeters))
            meter->update();
}

void AQLevelMeter::setChannelNumbers(const QList<int> &channels)
{
    m_channels = channels;
    layoutSubLevelMeters();
}

void AQLevelMeter::setRefreshHz(double seconds)
{
    // The value is the time between ticks in seconds, not a frequency. A running timer is replaced
    // so that the new interval applies at once.
    m_refreshHz = seconds;
    if (m_timer) {
        stopTimer();
        startTimer();
    }
}

void AQLevelMeter::setMeterBackgroundColor(const QColor &c)
{
    m_bgColor = c;
    for (LevelMeter *meter : std::as_const(m_subMeters))
        meter->setBgColor(c);
}

void AQLevelMeter::setMeterBorderColor(const QColor &c)
{
    m_borderColor = c;
    for (LevelMeter *meter : std::as_const(m_subMeters))
        meter->setBorderColor(c);
}

// Deletes all meters and builds one per channel, so pointers taken from subLevelMeters() are
// invalid afterwards and the new meters start at level 0. Colours are kept in this class because
// each new meter needs them again.
void AQLevelMeter::layoutSubLevelMeters()
{
    for (LevelMeter *meter : std::as_const(m_subMeters))
        delete meter;
    m_subMeters.clear();
    const int n = int(m_channels.size());
    if (n == 0)
        return;
    // Two units are added because each meter gives up two for the gap, including the last. With
    // width 98 and two vertical meters, the total is 100: they start at 0 and 50, each 48 wide,
    // and the second ends at 98.
    const double totalW = m_vertical ? width() + 2 : width();
    const double totalH = m_vertical ? height() : height() + 2;
    for (int i = 0; i < n; ++i) {
        QRectF fr;
        if (m_vertical)
            fr = QRectF(double(i) / n * totalW, 0, totalW / n - 2, totalH);
        else
            fr = QRectF(0, double(i) / n * totalH, totalW, totalH / n - 2);
        auto *meter = new LevelMeter(fr.toRect(), this);
        meter->setNumLights(30);
        meter->setVertical(m_vertical);
        meter->setBgColor(m_bgColor);
        meter->setBorderColor(m_borderColor);
        meter->show();
        m_subMeters << meter;
    }
}

void AQLevelMeter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubLevelMeters();
}

bool AQLevelMeter::isRefreshing() const
{
    return m_timer != nullptr;
}

void AQLevelMeter::startTimer()
{
    m_timer = new QTimer(this);
    // The default of 1/30 second is rounded to 33 ms.
    m_timer->setInterval(int(std::lround(m_refreshHz * 1000)));
    connect(m_timer, &QTimer::timeout, this, &AQLevelMeter::refresh);
    m_timer->start();
}

void AQLevelMeter::stopTimer()
{
    if (m_timer) {
        m_timer->stop();
        // refresh() can get here from the timer's own timeout signal, so deletion waits for the
        // event loop. Clearing the pointer makes isRefreshing() false right away.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

void AQLevelMeter::refresh()
{
    if (m_source) {
        bool success = false;
        const int count = int(m_subMeters.size());
        for (int channel : std::as_const(m_channels)) {
            // The channel number is also the index into the meters, so one outside the list ends
            // the pass.
            if (channel >= 128 || channel >= count || channel < 0)
                break;
            m_source->updateMeters();
            LevelMeter *meter = m_subMeters.at(channel);
            meter->setLevel(m_table.levelForDecibels(float(m_source->averagePower(channel))));
            meter->setPeakLevel(m_showsPeaks ? m_table.levelForDecibels(float(m_source->peakPower(channel))) : 0.0);
            meter->update();
            success = true;
        }
        // Nothing was read, either because there are no channels or because the first one was out
        // of range; the levels drop to zero instead of freezing.
        if (!success) {
            for (LevelMeter *meter : std::as_const(m_subMeters)) {
                meter->setLevel(0);
                meter->update();
            }
            std::fputs("ERROR: metering failed\n", stdout);
        }
        return;
    }
    // No source: the lights fall back, the level at 0.8 and the peak at 0.7 per second.
    const double now = m_now();
    // The fall depends on the time passed, not on the number of ticks: after 0.5 seconds the level
    // is down by 0.4 and the peak by 0.35.
    const double elapsed = now - m_peakFalloffLastFire;
    double maxLevel = -1.0;
    for (LevelMeter *meter : std::as_const(m_subMeters)) {
        meter->setLevel(std::max(0.0, meter->level() - 0.8 * elapsed));
        if (m_showsPeaks) {
            meter->setPeakLevel(std::max(0.0, meter->peakLevel() - 0.7 * elapsed));
            maxLevel = std::max(maxLevel, meter->peakLevel());
        } else {
            maxLevel = std::max(maxLevel, meter->level());
        }
        meter->update();
    }
    // With peaks shown the highest peak decides, otherwise the highest level. The start value of
    // -1 also stops the timer when there are no meters.
    if (maxLevel <= 0.0)
        stopTimer();
    m_peakFalloffLastFire = now;
}
