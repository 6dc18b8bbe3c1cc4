// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDateTime>

// The spaced-repetition rule: from the interval and ease factor a card was scheduled with and a
// grade, the next interval (days, may be fractional) and factor. Grades: 0 hard, 1 good, 2 or
// more easy; callers pass the magnitude of a weak (negative) grade. Plain functions of their
// arguments, so any thread may call them and tests can give any "now".
class QlReviewSchedule final
{
public:
    QlReviewSchedule() = delete;

    static constexpr double kMinFactor = 1.3;
    static constexpr double kMaxFactor = 2.5;
    static constexpr double kFactorStep = 0.15;

    struct Step
    {
        double interval = 0; // days
        double factor = 0;
    };

    // The factor moved by the grade and clamped to [1.3, 2.5].
    static double nextFactor(double factor, int ease);
    // The interval the rule gives for a base interval and the already adjusted factor.
    static double nextInterval(double interval, double newFactor, int ease);
    static Step next(double interval, double factor, int ease);

    // Whether a review at `now` comes before the local calendar day of `due`.
    static bool isEarly(const QDateTime &now, const QDateTime &due);
    // 23:59:59 local time of the calendar day of `now`: cards due by then are due today.
    static QDateTime endOfLocalDay(const QDateTime &now);
    // `now` plus whole seconds of the interval (days of 86,400 s, whatever the clock does).
    static QDateTime dueTime(const QDateTime &now, double intervalDays);
};
