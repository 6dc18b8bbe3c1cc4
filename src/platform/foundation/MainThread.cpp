// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MainThread.h"

#include "Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

// Compares threads, hands calls to the main thread through the application's event queue, and runs
// bounded event passes. Even a call made on the main thread is queued, so fn never runs before
// runOnMainThread returns.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMainThread(QObject *context, std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !fn) {
        qCWarning(lcFoundation) << "runOnMainThread: no application; the call was dropped";
        return;
    }
    // A null guard alone could not tell a destroyed context from one never given.
    const bool guarded = context != nullptr;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        app,
        [guarded, guard, fn = std::move(fn)] {
            if (guarded && guard.isNull())
                return;
            fn();
        },
        Qt::QueuedConnection);
}

bool processEventsOnce(QEventLoop::ProcessEventsFlags flags)
{
    // Kept per thread, so a pass on one thread does not block another's.
    thread_local bool inPass = false;
    if (inPass)
        return false;
    inPass = true;
    QCoreApplication::processEvents(flags);
    inPass = false;
    return true;
}
