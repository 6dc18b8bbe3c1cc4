// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlReviewSchedule.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

double roundHalfUp(double value)
{
    // Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
    return std::floor(value + 0.5);
}

QString localDay(const QDateTime &time)
{
    // Year, month and day in fixed width make text order the same as date order, which isEarly()
    // relies on.
    return time.toLocalTime().toString(QStringLiteral("yyyyMMdd"));
}

} // namespace

double QlReviewSchedule::nextFactor(double factor, int ease)
{
    double f = factor;
    if (ease <= 0)
        f -= kFactorStep;
    else if (ease >= 2)
        f += kFactorStep;
    return std::clamp(f, kMinFactor, kMaxFactor);
}

double QlReviewSchedule::nextInterval(double interval, double newFactor, int ease)
{
    const double l = interval;
    if (l >= 0 && l < 1) {
        if (ease <= 0)
            return 1.0 / 12.0;
        return ease == 1 ? 1.0 : 2.0;
    }
    if (l >= 1 && l < 5) {
        if (ease <= 0)
            return l;
        return ease == 1 ? 5.0 : 9.0;
    }
    // Long intervals, and a negative one from a damaged record.
    const double grown = roundHalfUp(l * newFactor);
    // For an interval of 10 and a factor of 2.0, `grown` is 20: hard gives min(19, 12) = 12, good
    // 20 and easy max(21, 22) = 22.
    if (ease <= 0)
        return std::min(grown - 1, roundHalfUp(1.2 * l));
    if (ease == 1)
        return grown;
    // The added day keeps easy above good when rounding hides the bonus: 5 days at 1.3 grow to 7,
    // the bonus also rounds to 7, and the result is 8.
    return std::max(grown + 1, roundHalfUp(1.1 * l * newFactor));
}

QlReviewSchedule::Step QlReviewSchedule::next(double interval, double factor, int ease)
{
    Step step;
    // The factor goes first because the interval is computed from the adjusted one.
    step.factor = nextFactor(factor, ease);
    step.interval = nextInterval(interval, step.factor, ease);
    return step;
}

bool QlReviewSchedule::isEarly(const QDateTime &now, const QDateTime &due)
{
    if (!due.isValid())
        return false;
    return localDay(now) < localDay(due);
}

QDateTime QlReviewSchedule::endOfLocalDay(const QDateTime &now)
{
    const QDate day = now.toLocalTime().date();
    return QDateTime(day, QTime(23, 59, 59), Qt::LocalTime);
}

QDateTime QlReviewSchedule::dueTime(const QDateTime &now, double intervalDays)
{
    // Rounding to milliseconds keeps fractional days: 1/12 day adds 7,200,000 ms, two hours.
    return now.addMSecs(qint64(std::llround(intervalDays * 24.0 * 3600.0 * 1000.0)));
}
