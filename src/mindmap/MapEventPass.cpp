// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapEventPass.h"

#include "MindMapNote_p.h"

#include <model/QlAppServices.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>

namespace mindmap {

namespace {

int g_defaultInterval = 1000;

// Holds back deletions asked for during a pass (a timer dropping a map view, a window closed
// by the window manager) until the pass ends, when they are asked for again and run at the
// outer loop: the work that is serving events may be a member of what would go.
class DeferredDeleteHold final : public QObject
{
public:
    DeferredDeleteHold() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeferredDeleteHold() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QObject> &held : std::as_const(m_held))
            if (held)
                held->deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::DeferredDelete)
            return false;
        m_held << watched;
        return true;
    }

private:
    QList<QPointer<QObject>> m_held;
};

bool onMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

int MapEventPass::defaultInterval()
{
    return g_defaultInterval;
}

void MapEventPass::setDefaultInterval(int ms)
{
    g_defaultInterval = ms;
}

MapEventPass::MapEventPass(int intervalMs)
    : m_interval(intervalMs)
    , m_main(onMainThread())
{
    if (m_main)
        m_clock.start();
}

void MapEventPass::check()
{
    if (!m_main || m_clock.elapsed() <= m_interval)
        return;
    serve();
    m_clock.restart();
}

void MapEventPass::serve()
{
    QlAppServices &services = QlAppServices::instance();
    const bool before = services.inRunLoop();
    if (before)
        return;
    services.setInRunLoop(true);
    // What the pass serves is other work: its node changes publish as they happen, not when
    // this build or drawing ends.
    const int quiet = t_quietDepth;
    t_quietDepth = 0;
    {
        DeferredDeleteHold hold;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    t_quietDepth = quiet;
    services.setInRunLoop(before);
    ++m_passes;
}

} // namespace mindmap
