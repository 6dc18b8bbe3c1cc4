// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The desktop's memory warning: the kernel's pressure figures (/proc/pressure/memory) read every
// few seconds; when the share of time tasks stalled on memory over the last 10 s passes a
// threshold, "UIApplicationDidReceiveMemoryWarningNotification" is posted on the main thread, at
// most once a minute. One monitor per process, started by the first reader.

#include <QObject>
#include <QString>

class QTimer;

class MemoryPressure final : public QObject
{
    Q_OBJECT
public:
    static void ensureStarted();
    // "some avg10" of the pressure file's text, or -1 when it holds none.
    static double someAvg10(const QString &text);
    // Whether a reading warns, given the last warning's age in seconds (negative: never).
    static bool warns(double avg10, double secondsSinceLast);

private:
    explicit MemoryPressure(QObject *parent);
    void poll();

    QTimer *m_timer = nullptr;
    qint64 m_lastWarning = -1;
};
