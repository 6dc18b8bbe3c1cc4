// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardPictureQueue.h"

#include <platform/foundation/ThreadPool.h>
#include <mindmap/MediaComposite.h>

#include <QThread>

#include <algorithm>

namespace {

// Pictures of this many notes go to the pool in one task.
constexpr qsizetype kNotesPerTask = 4;

} // namespace

CardPictureQueue::CardPictureQueue(AnkiNoteHtml::Services::PictureWorkMaker work, ThreadPool *pool, int priority)
    : m_work(std::move(work)), m_pool(pool), m_priority(priority)
{
    if (!m_pool) {
        m_ownPool = std::make_unique<ThreadPool>(std::clamp(QThread::idealThreadCount(), 1, 8), "card pictures");
        m_pool = m_ownPool.get();
    }
}

CardPictureQueue::~CardPictureQueue()
{
    if (m_ownPool)
        m_ownPool->waitForDone();
}

int CardPictureQueue::threads() const
{
    return m_pool->maxThreadCount();
}

void CardPictureQueue::list(qsizetype note, const QVariantMap &picture, bool withMaskLayer, bool cardForm)
{
    if (!m_work)
        return;
    auto task = std::make_shared<std::packaged_task<AnkiNoteHtml::CardPicture(mindmap::DecodedMedia *)>>(
        [work = m_work(picture, withMaskLayer, cardForm)](mindmap::DecodedMedia *decoded) {
            return AnkiNoteHtml::cardPicture(work(decoded), true);
        });
    if (m_pending.empty() || m_pending.back().note != note) {
        ++m_notesWaiting;
        ++m_notesListed;
    }
    m_pending.push_back({note, picture, withMaskLayer, cardForm, task->get_future().share()});
    m_listed.push_back([task](mindmap::DecodedMedia *decoded) { (*task)(decoded); });
}

void CardPictureQueue::startListed()
{
    if (m_listed.empty())
        return;
    for (auto it = m_pending.rbegin(); it != m_pending.rend() && !it->started; ++it)
        it->started = true;
    m_pool->start(
        [works = std::move(m_listed)] {
            mindmap::DecodedMedia decoded;
            for (const auto &work : works)
                work(&decoded);
        },
        m_priority);
    m_listed.clear();
    m_notesListed = 0;
}

void CardPictureQueue::startDue(qsizetype building)
{
    if (m_listed.empty())
        return;
    const auto firstListed = std::find_if(m_pending.begin(), m_pending.end(), [](const Pending &p) { return !p.started; });
    if (m_notesListed >= kNotesPerTask || (firstListed != m_pending.end() && firstListed->note <= building))
        startListed();
}

std::optional<std::shared_future<AnkiNoteHtml::CardPicture>>
CardPictureQueue::claim(const QVariantMap &picture, bool withMaskLayer, bool cardForm)
{
    for (Pending &p : m_pending)
        if (p.withMask == withMaskLayer && p.cardForm == cardForm && p.picture == picture) {
            if (!p.started)
                startListed(); // never wait for a picture nobody draws
            return p.result;
        }
    return std::nullopt;
}

std::optional<AnkiNoteHtml::CardPicture> CardPictureQueue::take(const QVariantMap &picture, bool withMaskLayer,
                                                                bool cardForm)
{
    if (const auto made = claim(picture, withMaskLayer, cardForm))
        return made->get();
    return std::nullopt;
}

void CardPictureQueue::forget(qsizetype note)
{
    while (!m_pending.empty() && m_pending.front().note <= note) {
        const qsizetype gone = m_pending.front().note;
        while (!m_pending.empty() && m_pending.front().note == gone)
            m_pending.pop_front();
        --m_notesWaiting;
    }
}
