// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LogCopier.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

namespace store {

// Moves the copying of a SQLite write-ahead log off the committing threads. A commit's hook calls
// ask(), which sets a due moment under m_mutex and wakes run(); run() waits for that moment, does
// the quiet work if it was requested, and calls copy() with the mutex released. Queued tasks go
// ahead of copies. m_waiting stands for a copy requested and m_running for one under way;
// copyNow() and hold() wait on m_done until the flags they need are clear.
LogCopier::LogCopier(QByteArray fileName)
    : LogCopier(std::move(fileName), Options{})
{}

LogCopier::LogCopier(QByteArray fileName, Options options, std::function<void()> quietWork)
    : m_fileName(std::move(fileName))
    , m_options(options)
    , m_quietWork(std::move(quietWork))
{}

LogCopier::~LogCopier()
{
    stop();
}

void LogCopier::attach(sqlite3 *connection)
{
    // A connection has a single hook of this kind, and SQLite's automatic checkpoint uses it too,
    // so a later autocheckpoint setting on this connection would displace this one.
    sqlite3_wal_hook(connection, &LogCopier::committed, this);
}

int LogCopier::committed(void *self, sqlite3 *db, const char *schema, int pages)
{
    if (!static_cast<LogCopier *>(self)->ask(pages))
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // The transaction is already committed here, so a failed copy is not reported: an error code
    // would surface from the statement that committed.
    return SQLITE_OK;
}

bool LogCopier::ask(int pages)
{
    if (pages < m_options.pages)
        return true;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (m_stop)
        return true;
    // With the default limits, 1000 pages wait for the quiet time, 10000 make the copy due now,
    // and 40000 hand the copy to the commit unless a hold is on.
    if (!startThread() || (pages >= m_options.runawayPages && !m_held))
        return false;
    m_due = pages >= m_options.pagesAtOnce ? now : now + m_options.quiet;
    m_waiting = true;
    m_wake.notify_all();
    return true;
}

bool LogCopier::startThread()
{
    if (m_thread.joinable())
        return true;
    if (m_noThread)
        return false;
    // Started here rather than by the constructor: a store or an index that never writes much
    // keeps no thread. Inside a commit a failure to start cannot be reported, so the commits
    // copy the log themselves from then on.
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        m_noThread = true;
        return false;
    }
    return true;
}

void LogCopier::workWhenQuiet()
{
    std::lock_guard lock(m_mutex);
    if (m_stop || !startThread())
        return;
    m_workDue = true;
    m_due = std::chrono::steady_clock::now() + m_options.quiet;
    m_waiting = true;
    m_wake.notify_all();
}

bool LogCopier::runSoon(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (m_stop || !startThread())
        return false;
    m_tasks.push_back(std::move(task));
    m_wake.notify_all();
    return true;
}

void LogCopier::copyNow()
{
    std::unique_lock lock(m_mutex);
    m_held = false;
    if (m_waiting) {
        m_due = std::chrono::steady_clock::now();
        m_wake.notify_all();
    }
    m_done.wait(lock, [this] { return (!m_waiting && !m_running) || m_stop; });
}

void LogCopier::hold()
{
    std::unique_lock lock(m_mutex);
    m_held = true;
    m_wake.notify_all();
    m_done.wait(lock, [this] { return !m_running || m_stop; });
}

void LogCopier::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Callers of startThread() check m_stop under the mutex first, so once it is set no new
        // thread can appear and the join below needs no lock; holding it there would block run().
        m_stop = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    m_done.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LogCopier::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_tasks.empty()) {
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Unlocked, so that the task may itself call runSoon() and commits are not held up
            // meanwhile.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (!m_waiting || m_held) {
            m_wake.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_due) {
            m_wake.wait_until(lock, m_due); // a later commit moves the moment on
            continue;
        }
        // Cleared before the copy, not after: a commit that asks while copy() runs sets it again
        // and gets another round.
        m_waiting = false;
        m_running = true;
        const bool work = std::exchange(m_workDue, false);
        lock.unlock();
        if (work && m_quietWork)
            m_quietWork();
        copy();
        lock.lock();
        m_running = false;
        m_done.notify_all();
    }
    m_done.notify_all();
    lock.unlock();
    sqlite3_close(m_db);
    m_db = nullptr;
}

void LogCopier::copy()
{
    if (!m_db) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
        // A read first: a connection knows the file is in log mode only once it has read it.
        const char *setUp = "pragma synchronous = normal; select count(*) from sqlite_master";
        // sqlite3_open_v2 can leave a handle even when it fails, hence the close on failure here.
        if (sqlite3_open_v2(m_fileName.constData(), &m_db, flags, nullptr) != SQLITE_OK ||
            sqlite3_busy_timeout(m_db, 5000) != SQLITE_OK ||
            sqlite3_exec(m_db, setUp, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db); // tried again at the next copy
            m_db = nullptr;
            return;
        }
    }
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

} // namespace store
