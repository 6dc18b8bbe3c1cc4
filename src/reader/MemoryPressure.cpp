// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/MemoryPressure.h"

#include <platform/foundation/NotificationCenter.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr double kStallPercent = 10.0;  // of the last 10 s spent waiting for memory
constexpr double kQuietSeconds = 60.0;  // between two warnings
constexpr int kPollMs = 5000;

} // namespace

void MemoryPressure::ensureStarted()
{
    // Nothing is made while there is no application object, so a later call tries again. Call it
    // on the application's thread: the monitor becomes a child of that object, and its timer fires
    // there.
    static MemoryPressure *monitor = nullptr;
    if (!monitor && QCoreApplication::instance())
        monitor = new MemoryPressure(QCoreApplication::instance());
}

MemoryPressure::MemoryPressure(QObject *parent) : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, [this] { poll(); });
    // Without pressure figures (an older kernel, a container) there is nothing to watch.
    if (QFile::exists(QStringLiteral("/proc/pressure/memory")))
        m_timer->start();
}

double MemoryPressure::someAvg10(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^some\\s+avg10=([0-9.]+)"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = form.match(text);
    bool ok = false;
    const double v = m.hasMatch() ? m.captured(1).toDouble(&ok) : -1;
    return ok ? v : -1;
}

bool MemoryPressure::warns(double avg10, double secondsSinceLast)
{
    // A reading of 10.0 warns when 60 s have passed, not at 59.9 s. The -1 of an unreadable text
    // lies below the threshold and so cannot warn.
    return avg10 >= kStallPercent && (secondsSinceLast < 0 || secondsSinceLast >= kQuietSeconds);
}

void MemoryPressure::poll()
{
    QFile f(QStringLiteral("/proc/pressure/memory"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const double avg10 = someAvg10(QString::fromLatin1(f.read(4096)));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const double since = m_lastWarning < 0 ? -1 : double(now - m_lastWarning) / 1000.0;
    if (!warns(avg10, since))
        return;
    // Kept even if nobody listens: the quiet time runs from the posting.
    m_lastWarning = now;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"));
}
