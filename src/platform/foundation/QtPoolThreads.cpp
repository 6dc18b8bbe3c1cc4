// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QtPoolThreads.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>

namespace {

// Holds each thread that took a start until every start was made: a thread let go sooner would
// take a later start itself, and no new thread would be started for it.
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace

int QtPoolThreads::kept()
{
    return 2 * std::max(1, QThread::idealThreadCount());
}

void QtPoolThreads::start()
{
    static std::mutex serial;
    std::lock_guard lock(serial);
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool)
        return; // the application is ending
    const int count = kept();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(count);
    // As many held starts as the pool may run at once. Each takes a thread of its own while
    // the pool has fewer busy than that: an idle one (woken, it then waits for work without
    // an end) or, with none idle, a new one. Starts beyond wait their turn and pass at once;
    // a start waits its turn only when the pool has every thread it may have.
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < count; ++i)
        pool->start([gate] { gate->pass(); });
    gate->open();
}

QtPoolThreads::StartAside::StartAside()
{
    try {
        m_thread = std::thread([] { start(); });
    } catch (const std::system_error &) {
        start();
    }
}

QtPoolThreads::StartAside::~StartAside()
{
    if (m_thread.joinable())
        m_thread.join();
}
