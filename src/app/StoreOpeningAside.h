// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace store {
class Store;
}

// Opens the notebook database on a thread of its own while the launch goes on, for the main
// thread to take once it needs the store. The thread opens it and never touches it again: the
// store, its opening connection among them, is handed over whole when take() returns, so every
// connection is still used by one thread at a time.
//
// An opening that is about to upgrade the file asks first for the notice the user must see
// before it runs; only the taking thread may show it, so the opening waits until take() has
// shown it there. An upgrade never runs unannounced: an owner that goes without taking the
// store refuses it, and the file waits for the next start's notice.
class StoreOpeningAside final
{
public:
    using Opened = Result<std::shared_ptr<store::Store>>;
    // Runs on the thread; calling its argument waits for the notice to have been shown and
    // answers whether the upgrade may run (false once the owner went without taking).
    using Open = std::function<Opened(const std::function<bool()> &beforeUpgrade)>;

    // Starts the thread; started() is false when none could be had.
    explicit StoreOpeningAside(Open open);
    // Waits for the thread. An opening still waiting for its notice, or asking for it later,
    // hears that its upgrade may not run: only an owner that never took the store ends here
    // first.
    ~StoreOpeningAside();
    StoreOpeningAside(const StoreOpeningAside &) = delete;
    StoreOpeningAside &operator=(const StoreOpeningAside &) = delete;

    bool started() const { return m_thread.joinable(); }
    // Waits for the opening, showing `notice` on this thread first when it asks for it. Once.
    Opened take(const std::function<void()> &notice);

private:
    void answerNotice(bool shown);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_noticeWanted = false;
    // Answered once, by take() or by the destructor; `m_noticeShown` says which.
    bool m_noticeAnswered = false;
    bool m_noticeShown = false;
    std::optional<Opened> m_opened;
    std::thread m_thread;
};
