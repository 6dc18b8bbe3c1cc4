// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardPictureQueue.h"

#include <platform/foundation/ThreadPool.h>
#include <mindmap/MediaComposite.h>

#include <QThread>

#include <algorithm>

// Draws pictures ahead of need: a listed picture becomes a packaged task whose shared future waits
// in m_pending, while the task itself waits in m_listed until a batch goes to the pool. Early
// pictures wait in m_early and join m_pending once list finds the same form for a positioned note.
// Results are then taken by form and dropped note by note with forget. The containers belong to
// the one export thread; the works share with it the futures, the per-note flags and the m_toDraw
// counter.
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
    // Works on the caller's pool are not waited for; they hold the flag and the counter by shared
    // pointer and can end later.
    if (m_ownPool)
        m_ownPool->waitForDone();
}

int CardPictureQueue::threads() const
{
    return m_pool->maxThreadCount();
}

// Wraps the drawing in a task and files its future with the picture; nothing is drawn yet. m_work
// is called here, on the listing thread, and the work it returns is what runs on the pool.
void CardPictureQueue::add(Pending pending)
{
    auto task = std::make_shared<std::packaged_task<AnkiNoteHtml::CardPicture(mindmap::DecodedMedia *)>>(
        [work = m_work(pending.picture, pending.withMask, pending.cardForm), counted = pending.toDraw,
         toDraw = m_toDraw](mindmap::DecodedMedia *decoded) {
            // Its note counted off, by the first of its pictures to end, before its result is
            // ready, however the drawing ends. A note is counted only before its pictures'
            // task starts (see list).
            struct Drawn
            {
                std::atomic<bool> &counted;
                std::atomic<qsizetype> &toDraw;
                ~Drawn()
                {
                    // The plain load spares an exchange when the note is already counted off; the
                    // exchange lets just one of several pictures ending together take it off. The
                    // release below pairs with the acquire in notesToDraw.
                    if (counted.load(std::memory_order_relaxed) && counted.exchange(false, std::memory_order_relaxed))
                        toDraw.fetch_sub(1, std::memory_order_release);
                }
            } drawn{*counted, *toDraw};
            return AnkiNoteHtml::cardPicture(work(decoded), true);
        });
    pending.result = task->get_future().share();
    m_listed.push_back([task](mindmap::DecodedMedia *decoded) { (*task)(decoded); });
    if (pending.note >= 0 && !m_firstNotStarted)
        m_firstNotStarted = pending.note;
    if (pending.note < 0) {
        // The hash keeps indexes into m_early, so entries are not removed from that vector.
        m_earlyByPaint.insert(pending.picture.value(QStringLiteral("paint")).toString(), m_early.size());
        m_early.push_back(std::move(pending));
    } else {
        m_pending.push_back(std::move(pending));
    }
}

void CardPictureQueue::list(qsizetype note, const QVariantMap &picture, bool withMaskLayer, bool cardForm)
{
    if (!m_work)
        return;
    // Positions never go back, so the last pending picture tells whether this note already has
    // one.
    const bool newNote = m_pending.empty() || m_pending.back().note != note;
    // A note waits while one of its pictures is still to be drawn.
    const auto counting = [this, note](Pending &pending) {
        // An early picture's flag is its early note's: a note taking over another form of it
        // is not counted by that flag again (only one count would be taken off).
        if (m_lastCounted == note || pending.toDraw->exchange(true, std::memory_order_relaxed))
            return;
        // With two pictures for note 7, the first raises both counters by one; the second finds
        // m_lastCounted at 7 and returns, even if the first is drawn by then and has cleared the
        // flag.
        m_lastCounted = note;
        pending.counted = true;
        ++m_notesWaiting;
        m_toDraw->fetch_add(1, std::memory_order_relaxed);
    };
    if (!m_earlyByPaint.isEmpty()) {
        const QString paint = picture.value(QStringLiteral("paint")).toString();
        for (auto it = m_earlyByPaint.find(paint); it != m_earlyByPaint.end() && it.key() == paint; ++it) {
            Pending &early = m_early[it.value()];
            // The paint string only narrows the search; the whole form has to match.
            if (early.withMask != withMaskLayer || early.cardForm != cardForm || early.picture != picture)
                continue;
            // A copy, since the indexes in m_earlyByPaint must stay valid; it shares the future
            // and the flag with the original.
            Pending taken = early;
            taken.note = note;
            taken.counted = false;
            // A started picture may have ended already, and then no work would be left to count
            // its note off.
            if (!taken.started) {
                counting(taken);
                if (!m_firstNotStarted)
                    m_firstNotStarted = note;
            }
            m_earlyByPaint.erase(it);
            m_pending.push_back(std::move(taken));
            return;
        }
    }
    if (newNote)
        ++m_notesListed;
    // The pictures of one note share its flag.
    if (!m_noteToDraw || m_noteToDrawOf != note) {
        m_noteToDraw = std::make_shared<std::atomic<bool>>(false);
        m_noteToDrawOf = note;
    }
    Pending pending{note, picture, withMaskLayer, cardForm, {}};
    pending.toDraw = m_noteToDraw;
    counting(pending);
    add(std::move(pending));
}

void CardPictureQueue::listEarly(const std::vector<Form> &forms)
{
    if (!m_work || forms.empty())
        return;
    const auto toDraw = std::make_shared<std::atomic<bool>>(false); // its note's, once positioned
    for (const Form &form : forms) {
        Pending pending{-1, form.picture, form.withMaskLayer, form.cardForm, {}};
        pending.toDraw = toDraw;
        add(std::move(pending));
    }
    // Each call counts as one note: at 4 notes per task, with nothing else listed since the last
    // start, the fourth call starts the batch.
    if (++m_notesListed >= m_notesPerTask)
        startListed();
}

bool CardPictureQueue::listedEarly(const std::vector<Form> &forms) const
{
    if (forms.empty() || m_earlyByPaint.isEmpty())
        return false;
    return std::all_of(forms.cbegin(), forms.cend(), [this](const Form &form) {
        const QString paint = form.picture.value(QStringLiteral("paint")).toString();
        for (auto it = m_earlyByPaint.constFind(paint); it != m_earlyByPaint.cend() && it.key() == paint; ++it) {
            const Pending &early = m_early[it.value()];
            if (early.withMask == form.withMaskLayer && early.cardForm == form.cardForm && early.picture == form.picture)
                return true;
        }
        return false;
    });
}

void CardPictureQueue::startListed()
{
    if (m_listed.empty())
        return;
    // Early pictures taken over join the positioned ones out of listing order: all are looked at.
    for (Pending &p : m_pending)
        p.started = true;
    for (Pending &p : m_early)
        p.started = true;
    // The batch is one pool job: its works run in turn on one thread and share one DecodedMedia,
    // which therefore needs no lock.
    m_pool->start(
        [works = std::move(m_listed)] {
            mindmap::DecodedMedia decoded(AnkiNoteHtml::decodedPng);
            for (const auto &work : works)
                work(&decoded);
        },
        m_priority);
    // A moved-from vector has no promised content, so it is emptied before it is used again.
    m_listed.clear();
    m_firstNotStarted.reset();
    m_notesListed = 0;
}

void CardPictureQueue::startDue(qsizetype building)
{
    if (m_listed.empty())
        return;
    // With 4 notes per task, two listed notes at 10 and 11 wait while note 9 is built and start
    // once building reaches 10.
    if (m_notesListed >= m_notesPerTask || (m_firstNotStarted && *m_firstNotStarted <= building))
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

// Blocks until the picture is drawn, starting its batch through claim if needed. An exception
// thrown by the drawing comes out of get() here.
std::optional<AnkiNoteHtml::CardPicture> CardPictureQueue::take(const QVariantMap &picture, bool withMaskLayer,
                                                                bool cardForm)
{
    if (const auto made = claim(picture, withMaskLayer, cardForm))
        return made->get();
    return std::nullopt;
}

// m_pending is ordered by note, so dropping from the front is enough. A work not started yet stays
// in m_listed and is still drawn with its batch, where it counts its note off m_toDraw.
void CardPictureQueue::forget(qsizetype note)
{
    while (!m_pending.empty() && m_pending.front().note <= note) {
        if (m_pending.front().counted)
            --m_notesWaiting;
        m_pending.pop_front();
    }
}
