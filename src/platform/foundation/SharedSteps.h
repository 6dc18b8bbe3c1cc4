// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// Steps 0 … count-1 of one job, each run by the first thread to reach it: helper threads as
// they start and the caller, which takes every step nobody has taken and then waits only for
// the steps under way. A caller that waited for a helper not yet started (behind other work,
// or being started) would lose what handing the steps out gained.
class SharedSteps
{
public:
    explicit SharedSteps(int count = 0) : m_count(count) {}
    SharedSteps(const SharedSteps &) = delete;
    SharedSteps &operator=(const SharedSteps &) = delete;

    // Before any thread takes a step.
    void reset(int count)
    {
        m_count = count;
        m_next.store(0);
        m_done = 0;
    }

    // Runs step(i) for every step not yet taken; returns when none is left to take.
    template<typename Step>
    void take(Step &&step)
    {
        for (int i = m_next.fetch_add(1); i < m_count; i = m_next.fetch_add(1)) {
            step(i);
            ended(1);
        }
    }
    // Counts every step not yet taken as ended without running it.
    void drop()
    {
        int dropped = 0;
        for (int i = m_next.fetch_add(1); i < m_count; i = m_next.fetch_add(1))
            ++dropped;
        ended(dropped);
    }
    // Waits until every step has ended (taken ones run, dropped ones counted).
    void wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_done >= m_count; });
    }
    // take, then wait: everything is done when it returns.
    template<typename Step>
    void finish(Step &&step)
    {
        take(std::forward<Step>(step));
        wait();
    }

    // Starts `helpers` tasks on `pool` that take steps of `steps` as they start. `step` must
    // stay until finish (or drop, then wait) has returned: a task starting after that finds no
    // step left and touches nothing but `steps`, which it keeps.
    template<typename Step>
    static void startHelpers(ThreadPool &pool, const std::shared_ptr<SharedSteps> &steps,
                             int helpers, const Step &step)
    {
        for (int helper = 0; helper < helpers; ++helper)
            pool.start([steps, at = &step] { steps->take([at](int i) { (*at)(i); }); });
    }
    // Runs step(0) … step(count - 1), each once, on this thread and on up to `helpers` tasks of
    // `pool`; returns when all have ended. With no thread to be had, all run here.
    template<typename Step>
    static void run(ThreadPool &pool, int count, int helpers, const Step &step)
    {
        const auto steps = std::make_shared<SharedSteps>(count);
        startHelpers(pool, steps, std::min(helpers, count - 1), step);
        steps->finish(step);
    }

private:
    void ended(int steps)
    {
        if (steps == 0)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_done += steps;
        if (m_done >= m_count)
            m_changed.notify_all();
    }

    int m_count;
    std::atomic<int> m_next{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_done = 0;
};
