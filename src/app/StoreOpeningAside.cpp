// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StoreOpeningAside.h"

#include <platform/store/Store.h>

#include <system_error>

// Runs the given opening on a worker thread and passes its result to the one caller of take().
// Both sides meet through flags under m_mutex, and m_changed signals every change. If the opening
// asks for a notice, the worker sleeps until take() or the destructor answers.
StoreOpeningAside::StoreOpeningAside(Open open)
{
    try {
        m_thread = std::thread([this, open = std::move(open)] {
            Opened opened = open([this] {
                std::unique_lock lock(m_mutex);
                m_noticeWanted = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_noticeAnswered; });
                return m_noticeShown;
            });
            const std::lock_guard lock(m_mutex);
            m_opened.emplace(std::move(opened));
            m_changed.notify_all();
        });
    } catch (const std::system_error &) {
        // No thread: the caller opens the store itself.
    }
}

StoreOpeningAside::~StoreOpeningAside()
{
    // Not joinable means that no thread started or take() already joined it.
    if (!m_thread.joinable())
        return;
    answerNotice(false);
    m_thread.join();
}

void StoreOpeningAside::answerNotice(bool shown)
{
    const std::lock_guard lock(m_mutex);
    // The first answer stands, so later requests for the notice return at once with it.
    if (m_noticeAnswered)
        return;
    m_noticeAnswered = true;
    m_noticeShown = shown;
    m_changed.notify_all();
}

StoreOpeningAside::Opened StoreOpeningAside::take(const std::function<void()> &notice)
{
    if (!m_thread.joinable())
        return Error(QStringLiteral("the store is not being opened"));
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_opened || m_noticeWanted; });
        if (!m_opened) {
            // The opening waits for the notice: shown without the lock, then it goes on.
            lock.unlock();
            if (notice)
                notice();
            answerNotice(true);
        }
    }
    m_thread.join();
    std::optional<Opened> opened;
    // Joined, the worker can no longer touch m_opened; a second take() gets the error above.
    opened.swap(m_opened);
    return std::move(*opened);
}
