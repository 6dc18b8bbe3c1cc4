// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The excerpt pictures of the notes a little ahead of the one being made, drawn, named and
// encoded on a pool while the export's thread makes the notes before them. What a picture
// reads of the model is fetched when it is listed, on the export's thread; the export takes
// the results in its own order, and a picture it asks for that was not listed is drawn as
// before. One export thread uses a queue.

#include "AnkiNoteHtml.h"

#include <QMultiHash>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class ThreadPool;

class CardPictureQueue
{
public:
    // `pool` (kept by the caller; its own when null) draws the pictures at `priority`.
    CardPictureQueue(AnkiNoteHtml::Services::PictureWorkMaker work, ThreadPool *pool = nullptr, int priority = 0);
    ~CardPictureQueue(); // waits for the pictures started on its own pool

    bool active() const { return bool(m_work); }
    // The threads that draw.
    int threads() const;
    // Pictures of this many notes go to the pool in one task from now on (4 at first). Each
    // hand-over takes the pool's lock, which the export's thread waits for under load.
    void setNotesPerTask(int notes) { m_notesPerTask = std::max(1, notes); }

    // Lists a picture of the note at `note` (the export's position of it; positions never go
    // back). A picture listed early with the same form is taken over rather than drawn again.
    void list(qsizetype note, const QVariantMap &picture, bool withMaskLayer, bool cardForm);
    // Lists the pictures of one note whose position is not known yet (the notes are still being
    // read), in the forms its cards will ask for; they start in tasks of a few notes, as listed
    // ones do. Until its note is listed at a position, an early picture is not handed out.
    struct Form
    {
        QVariantMap picture;
        bool withMaskLayer = false, cardForm = false;
    };
    void listEarly(const std::vector<Form> &forms);
    // Whether every one of these forms was listed early and is not taken over yet (what they
    // read was fetched then).
    bool listedEarly(const std::vector<Form> &forms) const;
    // Starts the pictures listed and not started, as one task.
    void startListed();
    // Starts the pictures listed and not started as one task when they are of a few notes or
    // one is of a note at or before `building`. A task's pictures share what they decode, and
    // waking a pool thread for every picture cost the export's thread more than listing it.
    void startDue(qsizetype building);

    // How many notes ahead have pictures listed and not done with, not counting a note whose
    // pictures were all taken over from those listed early: they were drawn while the notes were
    // read, and counting them held back the listing of the pictures after them.
    qsizetype notesWaiting() const { return m_notesWaiting; }
    // How many of those still have a picture to be drawn (listed, or drawing now). The export
    // lists ahead by this count, bounded by the one above: notes whose pictures were drawn and
    // not yet taken held back the listing while the pool had nothing left to draw.
    qsizetype notesToDraw() const { return m_toDraw->load(std::memory_order_acquire); }

    std::optional<AnkiNoteHtml::CardPicture> take(const QVariantMap &picture, bool withMaskLayer, bool cardForm);
    // The same picture to wait for on any thread, started when it was not.
    std::optional<std::shared_future<AnkiNoteHtml::CardPicture>> claim(const QVariantMap &picture, bool withMaskLayer,
                                                                       bool cardForm);

    // The pictures of the notes up to and including `note` are done with.
    void forget(qsizetype note);

private:
    struct Pending
    {
        qsizetype note;
        QVariantMap picture;
        bool withMask, cardForm;
        std::shared_future<AnkiNoteHtml::CardPicture> result;
        bool started = false;
        bool counted = false; // its note is counted as waiting (once, on its first picture that counts)
        // Its note's (every picture of the note holds the same): set while the note is counted
        // as still to draw; the first of their works to end counts it off.
        std::shared_ptr<std::atomic<bool>> toDraw = nullptr;
    };
    void add(Pending pending);

    AnkiNoteHtml::Services::PictureWorkMaker m_work;
    std::unique_ptr<ThreadPool> m_ownPool;
    ThreadPool *m_pool;
    int m_priority;
    std::deque<Pending> m_pending;
    // Listed early, by their base picture's hash; taken out as their notes are listed.
    std::vector<Pending> m_early;
    QMultiHash<QString, size_t> m_earlyByPaint;
    std::vector<std::function<void(mindmap::DecodedMedia *)>> m_listed; // not started yet
    std::optional<qsizetype> m_firstNotStarted; // the note of the first positioned one of those
    qsizetype m_notesWaiting = 0, m_notesListed = 0;
    qsizetype m_lastCounted = -1; // the note last counted as waiting
    // The flag of the note last listed at a position, and its position.
    std::shared_ptr<std::atomic<bool>> m_noteToDraw;
    qsizetype m_noteToDrawOf = -1;
    // Shared with the works, which may end after the queue on a pool that is not its own.
    std::shared_ptr<std::atomic<qsizetype>> m_toDraw = std::make_shared<std::atomic<qsizetype>>(0);
    int m_notesPerTask = 4;
};
