// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

namespace store {

// Copies the write-ahead log of one SQLite file into the file on a thread of its own, through a
// connection of its own, in place of SQLite's copy at a commit: there the commit that leaves the
// log long waits for every page written before it. The copy is passive: it takes no lock a
// commit or a read waits for, and what it cannot reach yet (pages a reader still needs) stays in
// the log, which SQLite reads as part of the file, for the next copy.
//
// The thread starts at the first request. A commit copies the log itself, as SQLite would, when
// no thread can be started, and when the log has grown past runawayPages while copies are not
// held (the thread's connection does not open, or readers held back every copy): so the log
// cannot grow without bound. Safe to call from any thread.
class LogCopier
{
public:
    struct Options
    {
        // A commit that leaves the log this long asks for a copy (SQLite's own limit).
        int pages = 1000;
        // The copy waits until no commit has asked for this long (each one moves the moment
        // on), so that a run of commits writes its pages without copies between them ...
        std::chrono::milliseconds quiet{0};
        // ... unless the log holds this many pages.
        int pagesAtOnce = 10000;
        int runawayPages = 40000;
    };

    // `fileName` as the writing connections open it. `quietWork`, when given, runs on the thread
    // before the copy at the moment one is due once workWhenQuiet() asked for it.
    explicit LogCopier(QByteArray fileName);
    LogCopier(QByteArray fileName, Options options, std::function<void()> quietWork = {});
    ~LogCopier();
    LogCopier(const LogCopier &) = delete;
    LogCopier &operator=(const LogCopier &) = delete;

    // Hands the commits of `connection` to this copier (its own copy at a commit is off from
    // then on). The copier must outlive the connection's commits.
    void attach(sqlite3 *connection);

    // The quiet work is due: it runs at the next moment a copy is due, and the log is copied
    // after it (with nothing more to copy, at the quiet moment after this call).
    void workWhenQuiet();
    // Runs `task` on the thread as soon as it is free, before any copy that is due, whether or
    // not copies are held: for work that should neither wait for the caller nor hold it up.
    // False when it will not run (no thread, or stopped).
    bool runSoon(std::function<void()> task);
    // Runs what is waiting for its moment now and returns once nothing is waiting or running;
    // ends a hold.
    void copyNow();
    // No copy (nor quiet work) runs from the return on, one under way waited for, however long
    // the log grows, until copyNow(): for a caller that times its writes apart from the copies.
    void hold();
    // Ends the thread, a copy or task under way waited for; nothing runs from the return on, and
    // later commits copy nothing.
    void stop();

private:
    static int committed(void *self, sqlite3 *db, const char *schema, int pages);
    // False when the commit is to copy the log itself.
    bool ask(int pages);
    // With m_mutex held; false when no thread runs.
    bool startThread();
    void run();
    void copy();

    const QByteArray m_fileName;
    const Options m_options;
    const std::function<void()> m_quietWork;
    sqlite3 *m_db = nullptr; // used on the thread alone
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::chrono::steady_clock::time_point m_due;
    std::deque<std::function<void()>> m_tasks;
    bool m_waiting = false, m_running = false, m_stop = false, m_held = false, m_workDue = false;
    bool m_noThread = false;
    std::thread m_thread;
};

} // namespace store
