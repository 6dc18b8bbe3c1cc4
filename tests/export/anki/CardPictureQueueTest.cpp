// SPDX-License-Identifier: AGPL-3.0-or-later
#include <export/anki/CardPictureQueue.h>
#include <platform/foundation/ThreadPool.h>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

QVariantMap picture(int n)
{
    return {{"paint", QString("p%1").arg(n)}};
}

// A picture of one colour a paint: what a card would take for it drawn alone.
QImage drawn(const QVariantMap &p, bool withMask)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(p.value("paint").toString().mid(1).toInt() * 37 % 360, 200, withMask ? 120 : 240));
    return image;
}

// Draws each picture as `drawn` does, counting the drawings in `made`.
AnkiNoteHtml::Services::PictureWorkMaker countedDrawing(std::atomic<int> &made)
{
    return [&made](const QVariantMap &p, bool withMask, bool) -> ExportOperation::PictureWork {
        return [&made, p, withMask](mindmap::DecodedMedia *) {
            ++made;
            return drawn(p, withMask);
        };
    };
}

// Each case lists pictures for notes, starts what is due while building one note, and takes a
// picture: the picture drawn alone, never a wait for a picture that no task draws, and the
// notes still waiting counted by note.
TEST(CardPictureQueue, TakesWhatWasListedInAnyOrderWithoutWaitingForAnUnstartedPicture)
{
    struct Case
    {
        const char *name;
        QList<int> listed; // one note each, in order
        int building;      // startDue for this note
        int asked;         // the paint taken
        bool withMask;
        bool found;
    };
    const Case cases[] = {
        {"the note being built, started as due", {0, 1}, 0, 0, false, true},
        {"a later note's picture, not due yet", {0, 1, 2}, -1, 2, false, true},
        {"nothing due: fewer notes than a task holds, none built", {5, 6}, -1, 5, false, true},
        {"a task's worth of notes is due at once", {0, 1, 2, 3, 4}, -1, 4, false, true},
        {"another form than listed", {0}, 0, 0, true, false},
        {"a paint never listed", {0, 1}, 0, 9, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> made{0};
        ThreadPool pool(2);
        {
            CardPictureQueue queue(countedDrawing(made), &pool);
            for (qsizetype at = 0; at < c.listed.size(); ++at)
                queue.list(at, picture(c.listed.at(at)), false, true);
            EXPECT_EQ(queue.notesWaiting(), c.listed.size());
            queue.startDue(c.building);
            const std::optional<AnkiNoteHtml::CardPicture> taken = queue.take(picture(c.asked), c.withMask, true);
            ASSERT_EQ(taken.has_value(), c.found);
            if (c.found) {
                EXPECT_EQ(taken->name, AnkiNoteHtml::cardPicture(drawn(picture(c.asked), false), true).name);
            }
            queue.forget(0);
            EXPECT_EQ(queue.notesWaiting(), c.listed.size() - 1);
            queue.forget(c.listed.size());
            EXPECT_EQ(queue.notesWaiting(), 0);
            EXPECT_FALSE(queue.take(picture(c.listed.last()), false, true).has_value());
        }
        pool.waitForDone();
        EXPECT_LE(made.load(), c.listed.size()); // each listed picture drawn at most once
    }
}

// Pictures listed before the notes' places are known: a picture later listed at a place in the
// same form is the one drawn early, not drawn again; one never listed at a place is not handed
// out; another form is drawn for itself. Only notes with a picture still to draw wait: the
// export lists pictures ahead while fewer notes than the pool draws at a time wait, so notes
// drawn early that counted held back the pictures after them.
TEST(CardPictureQueue, TakesOverPicturesListedEarlyInTheirForm)
{
    struct Case
    {
        const char *name;
        QList<std::pair<int, bool>> early; // paint and mask form, one note each
        QList<int> placed;                 // one note each, in order, without mask
        int asked;
        bool found;
        int made;
        qsizetype waiting; // placed notes with a picture not drawn early
        bool askedEarly;   // the asked paint, without mask, was listed early
    };
    const Case cases[] = {
        {"listed early, then at its place", {{1, false}}, {1}, 1, true, 1, 0, true},
        {"several early, placed in another order", {{1, false}, {2, false}, {3, false}}, {3, 1, 2}, 2, true, 3, 0, true},
        {"listed early with its mask, asked without", {{1, true}}, {1}, 1, true, 2, 1, false},
        {"listed early, never at a place", {{1, false}, {2, false}}, {1}, 2, false, 2, 0, true},
        {"one picture on two notes: a drawing each", {{4, false}, {4, false}}, {4, 4}, 4, true, 2, 0, true},
        {"early notes between notes to draw", {{2, false}}, {1, 2, 3}, 3, true, 3, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> made{0};
        ThreadPool pool(2);
        {
            CardPictureQueue queue(countedDrawing(made), &pool);
            for (const auto &[paint, withMask] : c.early)
                queue.listEarly({{picture(paint), withMask, true}});
            queue.startListed();
            EXPECT_EQ(queue.notesWaiting(), 0);
            EXPECT_EQ(queue.listedEarly({{picture(c.asked), false, true}}), c.askedEarly);
            for (qsizetype at = 0; at < c.placed.size(); ++at)
                queue.list(at, picture(c.placed.at(at)), false, true);
            EXPECT_EQ(queue.notesWaiting(), c.waiting);
            queue.startDue(0);
            for (qsizetype at = 0; at < c.placed.size(); ++at) {
                const auto taken = queue.take(picture(c.placed.at(at)), false, true);
                ASSERT_TRUE(taken.has_value());
                EXPECT_EQ(taken->name, AnkiNoteHtml::cardPicture(drawn(picture(c.placed.at(at)), false), true).name);
                EXPECT_FALSE(taken->jpeg.isEmpty());
            }
            EXPECT_EQ(queue.take(picture(c.asked), false, true).has_value(), c.found);
            queue.forget(c.placed.size());
            EXPECT_EQ(queue.notesWaiting(), 0);
        }
        pool.waitForDone();
        EXPECT_EQ(made.load(), c.made);
    }
}

// The export lists pictures ahead while few notes have a picture still to draw. A note counts
// from its listing at a place until its pictures are drawn, not until it is done with: counted
// until forgotten, drawn notes whose cards were not made yet held the listing back while the
// pool had nothing to draw. Pictures drawn early count only when their drawing had not started.
// However a note's pictures are taken over, every count goes once they are drawn (one left
// over would hold the listing back for the rest of the export).
TEST(CardPictureQueue, CountsNotesToDrawUntilTheirPicturesAreDrawn)
{
    // A form: its paint, with the mask layer from 100 on.
    struct Case
    {
        const char *name;
        QList<QList<int>> early; // per note listed early, its forms, not started
        bool earlyStarted;       // the early ones started before the notes are placed
        QList<QList<int>> notes; // per placed note, its forms
        qsizetype toDraw;        // before any drawing ends
    };
    const Case cases[] = {
        {"one count a note, whatever its pictures", {}, false, {{1, 101}, {2}, {3}}, 3},
        {"taken over from early pictures not started yet", {{1}, {2}}, false, {{1}, {2}, {3}}, 3},
        {"taken over from early pictures started", {{1}, {2}}, true, {{1}, {2}, {3}}, 1},
        {"an early note's two forms taken over by one note", {{1, 101}, {2}}, false, {{1, 101}, {2}}, 2},
        {"an early form taken over, the other drawn anew", {{1}}, false, {{1, 101}, {3}}, 2},
        {"an early note's forms taken over by two notes", {{1, 101}}, false, {{1}, {101}, {3}}, 2},
        {"an early note's forms over two notes, started", {{1, 101}}, true, {{1}, {101}, {3}}, 1},
    };
    const auto form = [](int code) { return CardPictureQueue::Form{picture(code % 100), code >= 100, true}; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> open;
        const std::shared_future<void> gate = open.get_future().share();
        ThreadPool pool(2);
        {
            const AnkiNoteHtml::Services::PictureWorkMaker held = [gate](const QVariantMap &p, bool withMask,
                                                                        bool) -> ExportOperation::PictureWork {
                return [gate, p, withMask](mindmap::DecodedMedia *) {
                    gate.wait();
                    return drawn(p, withMask);
                };
            };
            CardPictureQueue queue(held, &pool);
            for (const QList<int> &forms : c.early) {
                std::vector<CardPictureQueue::Form> listed;
                for (const int code : forms)
                    listed.push_back(form(code));
                queue.listEarly(listed);
            }
            if (c.earlyStarted)
                queue.startListed();
            for (qsizetype at = 0; at < c.notes.size(); ++at)
                for (const int code : c.notes.at(at))
                    queue.list(at, form(code).picture, form(code).withMaskLayer, true);
            queue.startListed();
            EXPECT_EQ(queue.notesToDraw(), c.toDraw);
            const qsizetype waiting = queue.notesWaiting();
            open.set_value();
            for (qsizetype at = 0; at < c.notes.size(); ++at)
                for (const int code : c.notes.at(at))
                    ASSERT_TRUE(queue.take(form(code).picture, form(code).withMaskLayer, true).has_value());
            EXPECT_EQ(queue.notesToDraw(), 0);
            EXPECT_EQ(queue.notesWaiting(), waiting); // drawn, not done with
            queue.forget(c.notes.size());
            EXPECT_EQ(queue.notesWaiting(), 0);
        }
        pool.waitForDone();
    }
}

} // namespace
