// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoTimelineMath.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace media::timeline {

// Turns video times, rates and view sizes into strings, tiles and heights without keeping state.
// Positions written here are read back by clipFraction, the result of tiling feeds tileTime, and
// the two rate functions translate between segments and stored rates.
QString clipPositionString(double duration, double fraction)
{
    return QStringLiteral("DA3DAVIV|%1|%2")
        .arg(QString::number(duration, 'g', 16), QString::number(fraction, 'g', 16));
}

std::optional<double> clipFraction(const QString &position)
{
    // A third field that is no number reads as 0, not as nullopt.
    const QStringList parts = position.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return std::nullopt;
    return parts.at(2).toDouble();
}

Tiling tiling(double stripWidth, double stripHeight)
{
    Tiling t;
    const double target = stripHeight * 4.0 / 3.0;
    if (stripWidth <= 0 || target <= 0)
        return t;
    // The 1e-9 keeps rounding noise from adding a tile. Strip 100 by 30: target 40, ceil(2.5) = 3
    // tiles of 33.33.
    t.count = int(std::ceil(stripWidth / target - 1e-9));
    t.width = stripWidth / t.count;
    return t;
}

double tileTime(int index, const Tiling &t, double stripWidth, double duration)
{
    if (stripWidth <= 0)
        return 0;
    // With those tiles and 600 s, tile 2 starts at 66.67, cut to 66, so 396 s.
    return std::trunc(t.width * index) * duration / stripWidth;
}

double timeScaleStep(double f)
{
    static const double ladder[] = {0.1, 0.25, 0.5, 1,   2,    5,    10,  30,
                                    60,  120,  300, 600, 1800, 3600, 7200};
    // Strictly greater: 1 gives 2, and 7200 already gives 18000.
    for (double g : ladder)
        if (g > f)
            return g;
    return 18000;
}

QString timeScaleLabel(double t)
{
    const double h = std::floor(t / 3600);
    const double m = std::floor((t - 3600 * h) / 60);
    const double s = t - 3600 * h - 60 * m;
    QString out;
    if (h > 0)
        out += QString::number(qint64(h)) + QLatin1Char('h');
    if (m > 0)
        out += QString::number(qint64(m)) + QLatin1Char('m');
    // 3600 leaves no seconds after "1h" and stops there; 0 has nothing before it and becomes "0s".
    if (std::abs(s) > 1e-8 || out.isEmpty()) {
        QLocale locale;
        QString text = locale.toString(std::round(s * 100) / 100, 'f', 2);
        const QChar point = locale.decimalPoint().at(0);
        // Zeros go only after a decimal point, so "10.00" becomes "10" and not "1".
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(point))
                text.chop(1);
        }
        out += text + QLatin1Char('s');
    }
    return out;
}

QString timeToStr(double seconds)
{
    // Rounds half up before splitting, so 59.5 shows "1:00"; negative times count as 0.
    const qint64 total = qint64(std::floor(std::max(0.0, seconds) + 0.5));
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

double rateForSegment(int segment)
{
    static const double rates[] = {0.5, 0.75, 0, 1.25, 1.5, 2.0};
    return segment >= 0 && segment < 6 ? rates[segment] : 0;
}

int segmentForRate(double rate)
{
    if (rate == 0)
        return 2;
    // The slack of 1e-9 lets 1.1 match 1 although the difference computes slightly above 0.1.
    static const struct
    {
        double rate;
        int segment;
    } order[] = {{1, 2}, {1.25, 3}, {1.5, 4}, {2, 5}, {0.75, 1}, {0.5, 0}};
    for (const auto &o : order)
        if (std::abs(o.rate - rate) <= 0.1 + 1e-9)
            return o.segment;
    return -1;
}

double sliderHeight(double height, double clearBelow)
{
    // Height 420 gives 130, and 630 gives 200, capped to 180. The clearBelow floor comes last and
    // may exceed that cap: 120 asks for 220.
    double s = std::max(100.0, (height - 30) / 3);
    if (height > 390)
        s = std::min(s, 180.0);
    // The strip's foot, (s - 60) / 4 + 60, stays at or above s - clearBelow; whole points, as
    // the timeline is placed.
    if (clearBelow > 0)
        s = std::max(s, std::ceil(60 + clearBelow * 4 / 3));
    return s;
}

} // namespace media::timeline
