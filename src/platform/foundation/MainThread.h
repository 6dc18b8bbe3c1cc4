// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QEventLoop>

#include <functional>

class QObject;

// Whether the calling thread is the application's main thread; false without an application.
bool onMainThread();

// Queues fn to the main thread and returns at once. When context is given and has been
// destroyed by the time the main thread gets to it, fn is dropped (a worker handing a result
// back to a view that has since closed). Without an application object nothing runs.
void runOnMainThread(QObject *context, std::function<void()> fn);

// One pass of the current thread's event loop inside a long operation. Refuses (returns false
// and does nothing) when called from inside such a pass on the same thread, so handlers run by
// the pass cannot nest passes without bound. Prefer moving long work to a worker.
bool processEventsOnce(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
