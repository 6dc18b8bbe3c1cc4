// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the reminder commands let tests and the board's other tools set and read.

#include "ReviewSchedule.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QlModelTool;
class QlUIZizidozevuController;
class QWidget;

namespace reviewreminders {

// The clock the schedule is built with (the system's unless set); the argument is the stored
// time base.
using ClockSource = std::function<reviewschedule::ScheduleClock(std::optional<double>)>;
void setClockSource(ClockSource source);
// Where the schedule is built (the general background task manager unless set).
using Runner = std::function<void(std::function<void()>, std::shared_ptr<QlModelTool>)>;
void setRunner(Runner run);

// Every "UpdateRepetitionNotifications", from any window, builds the schedule of every deck on
// a worker and hands it to the shell as "UpdateUserNotifications"; no board takes part.
void installRefresh();

// The open deck's due cards as last counted, and their badge (nullptr when none shows).
int dueCount(QlUIZizidozevuController &board);
QWidget *dueBadge(QlUIZizidozevuController &board);

// The layers badge's number: the layers other than the open notebook (none without one).
int layersBadgeCount(const QStringList &layers, const QString &openTopic);

} // namespace reviewreminders
