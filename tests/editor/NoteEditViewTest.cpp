// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor: its panel and remembered position, its card pages and counter, the
// flag, the inline comment editor and where it saves, and the controls' accessible names.
#include "EditorFixture.h"

#include <db/QlUndoManager.h>
#include <editor/EditorUndoNames.h>
#include <editor/NoteEditViewController.h> // NotePopoverEditor.h needs it whole
#include <editor/NotePopoverEditor.h>
#include <model/QlBookNote.h>
#include <PlayerStandIn.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QApplication>
#include <QTemporaryDir>
#include <TestWait.h>

using namespace edtest;

// ----- Panel frames -----

struct PanelCase
{
    // Each instantiation below ends with a lambda returning this name, so gtest reports the case
    // by it. gtest wants such names unique and made of letters and digits.
    const char *name;
    // The area the panel is centred in. An empty rectangle is a valid input: the smallest panel,
    // 300 by 200, is then centred on the origin, which gives (-150, -100).
    QRectF board;
    bool presentation;
    bool phone;
    // The expected frame. On 1000 by 800 the normal panel is 520 by 560, so x = (1000 - 520) / 2 =
    // 240 and y = (800 - 560) / 2 = 120. On 400 by 500 it shrinks to the board less 20 each way,
    // 380 by 480. Neither side goes below 300 by 200, so a board 210 high leaves y = 5.
    QRectF panel;
};

class PanelFrame : public testing::TestWithParam<PanelCase>
{
};

// Calls the static frame calculation directly, so no editor window is needed. The phone case caps
// the height at 450, giving y = (800 - 450) / 2 = 175; the presentation case takes a square of the
// board's height, giving x = (1000 - 800) / 2 = 100.
TEST_P(PanelFrame, CentredAndBounded)
{
    const PanelCase &c = GetParam();
    EXPECT_EQ(NoteEditView::noteLinePanelFrame(c.board, c.presentation, c.phone), c.panel);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, PanelFrame,
    testing::Values(PanelCase{"large", {0, 0, 1000, 800}, false, false, {240, 120, 520, 560}},
                    PanelCase{"medium", {0, 0, 400, 500}, false, false, {10, 10, 380, 480}},
                    PanelCase{"smallest", {0, 0, 300, 210}, false, false, {0, 5, 300, 200}},
                    PanelCase{"phoneCapsHeight", {0, 0, 1000, 800}, false, true, {240, 175, 520, 450}},
                    PanelCase{"presentationSquare", {0, 0, 1000, 800}, true, false, {100, 0, 800, 800}},
                    PanelCase{"noBoard", {}, false, false, {-150, -100, 300, 200}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorFixture, FloatingPanelIsCentredInTheBoardAndFullPanelFillsTheFrame)
{
    // In these tests the first argument of open chooses the floating panel (true) or the full one
    // (false); the size, where given, is the editor's own.
    open(true);
    EXPECT_EQ(editor->editFrameView()->geometry(), QRect(240, 120, 520, 560));
    ASSERT_NE(editor->dragHandler(), nullptr);
    EXPECT_NE(editor->reorderButton(), nullptr);

    open(false);
    EXPECT_EQ(editor->editFrameView()->geometry(), QRect(0, 0, 1000, 800));
    // The full panel has no grip, so code using dragHandler() must expect null there.
    EXPECT_EQ(editor->dragHandler(), nullptr);

    // "Edit comments" needs a panel 380 wide.
    services.board = QRectF(0, 0, 399, 500);
    // 399 less the margin of 20 gives a panel 379 wide, one short of the 380 the button needs, so
    // the button is not created at all.
    open(true, {399, 500});
    EXPECT_EQ(editor->editFrameView()->width(), 379);
    EXPECT_EQ(editor->reorderButton(), nullptr);
    services.board = QRectF(0, 0, 400, 500);
    open(true, {400, 500});
    ASSERT_NE(editor->reorderButton(), nullptr);
    // The geometry is relative to the panel, which is 380 by 480 here: the button fills the bottom
    // 40 and ends at 230 + 100 = 330, leaving 50 on its right.
    EXPECT_EQ(editor->reorderButton()->geometry(), QRect(230, 480 - 40, 100, 40));
}

TEST_F(EditorFixture, OrganisingOutsideNoteLineGrowsTheToolbarByTheSafeArea)
{
    services.mode = 2;
    services.safe = QMarginsF(0, 0, 0, 20);
    open(false);
    // The toolbar's usual 40 plus the bottom safe area of 20 makes 60, and it stays flush with the
    // lower edge of the editor.
    EXPECT_EQ(editor->toolbarView()->geometry(), QRect(0, 800 - 60, 1000, 60));
    EXPECT_EQ(editor->commentButton()->y(), 800 - 60);
    open(true);
    // The floating panel does not touch the editor's edge, so its toolbar keeps the plain 40
    // although the same safe area is still set.
    EXPECT_EQ(editor->toolbarView()->height(), 40);
}

struct ReviewLayoutCase
{
    const char *name;
    QSize size;
    bool inComment;
    // The expected place of the card pages. With the comment beside them the width is (914 - 20) /
    // 2 = 447 at full height. Stacked, the width stays whole and the height is halved: 1000 - 156
    // = 844, then (844 - 20) / 2 = 412, where 156 is what 800 loses to reach 644.
    QRect pages;
};

class ReviewLayout : public EditorFixture, public testing::WithParamInterface<ReviewLayoutCase>
{
};

// Changes the split between card and review comment by a stored default, while the editor's size
// decides between side by side and stacked.
TEST_P(ReviewLayout, CardAndCommentShareTheSpace)
{
    const ReviewLayoutCase &c = GetParam();
    // The default has to be in place before the editor is opened and laid out. It lives in the
    // shared defaults, so it is removed again at the end to keep it from reaching other tests.
    UserDefaults::standardUserDefaults()->setBoolForKey(c.inComment, "quillon_commentinreview");
    services.column.review = 1;
    open(false, c.size);
    // Lays out at once instead of waiting for the event loop, so the geometry can be read on the
    // next line.
    editor->layoutSubviews();
    EXPECT_EQ(editor->pagesView()->geometry(), c.pages);
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_commentinreview");
}

// 1000 wide: m = floor(500 / 26.2 + 24) = 43, V = 914; 800 high: A = 644.
INSTANTIATE_TEST_SUITE_P(
    Editor, ReviewLayout,
    testing::Values(ReviewLayoutCase{"alone", {1000, 800}, false, {43, 60, 914, 644}},
                    ReviewLayoutCase{"sideBySide", {1000, 800}, true, {43, 60, 447, 644}},
                    ReviewLayoutCase{"stacked", {600, 1000}, true, {27, 60, 546, 412}}),
    [](const auto &info) { return std::string(info.param.name); });

// Switches book view on and off again, so that a layout which moves the bar down but never back up
// would be caught too.
TEST_F(EditorFixture, BookViewPutsTheCardModeBarAtTheBottom)
{
    open(false);
    editor->setBookViewMode(true);
    editor->layoutSubviews();
    const int strip = NoteEditView::kCardStripHeight;
    EXPECT_EQ(editor->cardModeBack()->y(), 800 - strip);
    // The result control takes the same shift of 800 - strip as the bar, added to its place 60
    // above the bottom.
    EXPECT_EQ(editor->testResult()->y(), 800 - 60 + 800 - strip);
    editor->setBookViewMode(false);
    editor->layoutSubviews();
    EXPECT_EQ(editor->cardModeBack()->y(), 0);
}

// ----- Remembered positions -----

TEST_F(EditorFixture, DraggedPositionIsRememberedPerSizeAndDisplayMode)
{
    services.board = QRectF(0, 0, 1200, 800);
    open(true, {1200, 800});
    // Kept for the later comparison: (1200 - 520) / 2 = 340 and (800 - 560) / 2 = 120.
    const QRect centred = editor->editFrameView()->geometry();
    EXPECT_EQ(centred, QRect(340, 120, 520, 560));

    // Upwards the top stops at 50.
    editor->panBegan({600, 300});
    // The pointer moved by (-100, -200), so the panel would land at (240, -80); x is taken as it
    // is and y is held at 50.
    editor->panChanged({500, 100});
    EXPECT_EQ(editor->editFrameView()->pos(), QPoint(240, 50));
    // Almost off the editor the move is not applied; the last applied frame is saved.
    editor->panChanged({600 + 1200 - 360, 300});
    // The move of 840 to the right would put x at 1180 and leave a strip of 20 inside the 1200
    // wide editor, so the panel stays where the previous move left it.
    EXPECT_EQ(editor->editFrameView()->pos(), QPoint(240, 50));
    // Moves are measured from where the drag began, not from the last event: (400, 400) - (600,
    // 300) = (-200, 100), and (340, 120) plus that is (140, 220). Neither the held top nor the
    // refused move leaves an offset behind.
    editor->panChanged({400, 400});
    EXPECT_EQ(editor->editFrameView()->pos(), QPoint(140, 220));
    editor->panEnded();

    // Opening builds the editor again, so the position can come back only through the stored list.
    open(true, {1200, 800});
    EXPECT_EQ(editor->editFrameView()->pos(), QPoint(140, 220));
    // The display mode is part of what an entry is matched by. Another mode at the same size finds
    // nothing and falls back to the centred frame.
    services.display = 2;
    open(true, {1200, 800});
    EXPECT_EQ(editor->editFrameView()->geometry(), centred);
    services.display = 1;
    // The size is matched as well: at 1100 wide there is no entry, so the panel is centred at
    // (1100 - 520) / 2 = 290.
    services.board = QRectF(0, 0, 1100, 800);
    open(true, {1100, 800});
    EXPECT_EQ(editor->editFrameView()->geometry(), QRect(290, 120, 520, 560));

    // A second drag for the same size and mode replaces the entry.
    services.board = QRectF(0, 0, 1200, 800);
    open(true, {1200, 800});
    editor->panBegan({0, 0});
    editor->panChanged({10, 10});
    editor->panEnded();
    const QJsonArray list =
        QJsonDocument::fromJson(UserDefaults::standardUserDefaults()
                                    ->stringForKey("quillon_popupeditposlist").toUtf8()).array();
    // One entry is left after two drags at 1200 by 800. Opening with another mode or size in
    // between added none, since nothing was dragged there.
    EXPECT_EQ(list.size(), 1);
}

// The panel follows a drag that starts on its grip bar, in every direction and at any speed.
// The bar lies 13 points below the panel's top, so a quick drag upwards leaves the panel
// before it counts as a drag; it started nothing when the pointer's place at that moment,
// rather than the press, was asked to lie in the panel.
TEST_F(EditorFixture, ADragOnTheGripBarMovesThePanelWhicheverWayAndHoweverFast)
{
    services.board = QRectF(0, 0, 1200, 800);
    struct Case
    {
        const char *name;
        // The whole way of the drag, from press to release.
        QPointF by;
        // How many move events the way is split into. With one, the first move already arrives at
        // the far end, outside the panel for the upward cases.
        int moves;
    };
    // Each case starts where the one before left the panel, because the position is remembered.
    // From (340, 120) the tops run 160, 100, 50, 50, 50: the third case would reach 40 and the
    // fourth -10, and both are held at 50.
    const Case cases[] = {{"down", {30, 40}, 8},        {"up", {0, -60}, 8},
                          {"up in two moves", {0, -60}, 2}, {"up in one move", {-20, -60}, 1},
                          {"left in one move", {-80, 0}, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(true, {1200, 800});
        QWidget *grip = editor->dragHandler();
        ASSERT_NE(grip, nullptr);
        ASSERT_TRUE(grip->isVisible());
        // Read anew for each case, since the remembered position and not the centred one is the
        // starting point after the first.
        const QPoint before = editor->editFrameView()->pos();
        const QPointF from = QPointF(grip->mapTo(editor.get(), grip->rect().center()));
        // The widget under the press is looked up once and receives all later events, as Qt's
        // mouse grab does while a button is held, even when the pointer has left it.
        QWidget *target = editor->childAt(from.toPoint());
        ASSERT_NE(target, nullptr);
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            // The local point is worked out for each event, because the target travels with the
            // panel and the same editor point maps to another local one after every move.
            const QPointF local = QPointF(target->mapFrom(editor.get(), at.toPoint()));
            QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= c.moves; ++i)
            send(QEvent::MouseMove, from + c.by * (double(i) / c.moves), Qt::LeftButton);
        // A release carries the buttons still held after it, which is none, while the button that
        // caused it is still the left one.
        send(QEvent::MouseButtonRelease, from + c.by, Qt::NoButton);
        // The panel's top stays at least 50 below the editor's.
        const QPoint expected(before.x() + int(c.by.x()), std::max(50, before.y() + int(c.by.y())));
        EXPECT_EQ(editor->editFrameView()->pos(), expected);
    }
}

struct RestoreCase
{
    const char *name;
    // Only x and y are used; the size in the stored text is fixed at 520 by 560.
    QRectF saved;
    // With bounds of 1200 by 800, x = 900 would end at 1420 and is pulled back to 1200 - 520 =
    // 680, and x = -30 becomes 0. y is not pulled: -400 still leaves 160 of the height in view and
    // is kept, while 760 leaves only 40 and the entry is dropped.
    QPointF expected; // (-1, -1): the centred default stays
};

class RestorePosition : public testing::TestWithParam<RestoreCase>
{
};

// Feeds the stored text straight to the restoring function. A null rectangle is its answer for
// "nothing usable", which leaves the caller's default in force.
TEST_P(RestorePosition, PulledInsideOrIgnored)
{
    const RestoreCase &c = GetParam();
    const QRectF bounds(0, 0, 1200, 800);
    // The entry's windowRect and displayMode must agree with the bounds and the mode passed below,
    // otherwise every case would come back null for the wrong reason.
    const QString stored = QStringLiteral(
        R"([{"windowRect":"{{0, 0}, {1200, 800}}","displayMode":1,"editRect":"{{%1, %2}, {520, 560}}"}])")
                               .arg(c.saved.x()).arg(c.saved.y());
    const QRectF r = NoteEditView::restoredPanelFrame(stored, bounds, 1, QRectF(340, 120, 520, 560));
    if (c.expected == QPointF(-1, -1))
        EXPECT_TRUE(r.isNull());
    else
        EXPECT_EQ(r, QRectF(c.expected, QSizeF(520, 560)));
}

INSTANTIATE_TEST_SUITE_P(
    Editor, RestorePosition,
    testing::Values(RestoreCase{"asSaved", {100, 80, 0, 0}, {100, 80}},
                    RestoreCase{"sticksOutRight", {900, 80, 0, 0}, {680, 80}},
                    RestoreCase{"negativeX", {-30, 80, 0, 0}, {0, 80}},
                    RestoreCase{"yAboveButInside", {100, -400, 0, 0}, {100, -400}},
                    RestoreCase{"tooLittleInside", {100, 760, 0, 0}, {-1, -1}}),
    [](const auto &info) { return std::string(info.param.name); });

// Text that does not parse as JSON is treated like an empty list, so damaged defaults cannot keep
// the editor from opening.
TEST(EditorPositions, UnreadableListRestoresNothing)
{
    EXPECT_TRUE(NoteEditView::restoredPanelFrame("not json", {0, 0, 1200, 800}, 1,
                                                 {340, 120, 520, 560}).isNull());
}

// ----- Pages -----

TEST_F(EditorFixture, PagesLiveOnlyWhereTheyTouchTheView)
{
    open(false);
    const NoteInfoList list = notes(5);
    editor->refreshNoteList(list);
    const double W = editor->pagesView()->width();
    // The page ahead is already live at rest. The expected lists in this test fit a window from
    // offset + W/4 to offset + 5W/4, whose middle picks the current note: at offset 0 it spans
    // pages 0 and 1, with the middle at 0.75 W in page 0.
    EXPECT_EQ(pageIndexes(), QList<int>({0, 1}));
    EXPECT_EQ(editor->noteInfoIndex(), 0);
    EXPECT_EQ(editor->noteEditor()->notes().value(0), list[0].note);

    scrollTo(2 * W);
    // At 2W the window runs from 2.25 W to 3.25 W, so pages 0 and 1 have been dropped and 2 and 3
    // made.
    EXPECT_EQ(pageIndexes(), QList<int>({2, 3}));
    EXPECT_EQ(editor->noteInfoIndex(), 2);
    NoteCardView *third = editor->noteEditor();

    // Less than a quarter back: no previous page and no change of page.
    scrollTo(2 * W - W / 4 + 2);
    // Two points before the limit, the window starts at 2W + 2 and its middle is at 2.5 W + 2,
    // both still on page 2.
    EXPECT_EQ(pageIndexes(), QList<int>({2, 3}));
    EXPECT_EQ(editor->noteInfoIndex(), 2);
    // More than a quarter: the previous page exists and the midpoint moves.
    scrollTo(2 * W - W / 4 - 2);
    // Two points past the limit, the window starts at 2W - 2, which brings in page 1, and ends at
    // 3W - 2, which drops page 3.
    EXPECT_EQ(pageIndexes(), QList<int>({1, 2}));
    EXPECT_EQ(editor->noteInfoIndex(), 1);

    // The last entry alone at the end.
    scrollTo(4 * W);
    EXPECT_EQ(pageIndexes(), QList<int>({4}));
    EXPECT_EQ(editor->noteInfoIndex(), 4);
    // Coming back makes a fresh card.
    QPointer<NoteCardView> gone = third;
    // Dropped cards are released through deferred deletion, which would otherwise wait for the
    // event loop. Delivering those events now lets the QPointer show that the card is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    scrollTo(2 * W);
    EXPECT_NE(editor->noteEditor(), nullptr);
    // The new card is recognised by its note and not by its address, which a fresh allocation may
    // reuse.
    EXPECT_EQ(editor->noteEditor()->notes().value(0), list[2].note);
}

TEST_F(EditorFixture, PagingCommandsStopAtTheEnds)
{
    open(false);
    editor->refreshNoteList(notes(3));
    // Already on the first note, so the command leaves the index at 0 instead of wrapping round.
    editor->prevNote();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->noteInfoIndex(), 0);
    // Two commands without event processing between them must add up: the second counts from the
    // first one's target and not from the page still on screen.
    editor->nextNote();
    editor->nextNote();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->noteInfoIndex(), 2);
    editor->nextNote();
    EXPECT_EQ(editor->noteInfoIndex(), 2);
    // An unknown id is reported by the return value and leaves the current page alone.
    EXPECT_FALSE(editor->scrollToNote("missing"));
    EXPECT_EQ(editor->noteInfoIndex(), 2);
    EXPECT_TRUE(editor->scrollToNote("N00"));
    EXPECT_EQ(editor->noteInfoIndex(), 0);
    // The shared column state follows the page, so other users of popupKey see the note now shown.
    EXPECT_EQ(services.column.popupKey, "N00");
}

namespace {
// Reading aloud, remembering each hold of its note switches.
struct HeldSpeech final : SpeechService
{
    bool speaking() const override { return reading; }
    void lockNoteSwitch(double seconds) override { holds << seconds; }
    bool reading = false;
    QList<double> holds;
};
} // namespace

TEST_F(EditorFixture, PagingWhileReadingAloudHoldsTheReadingsNoteSwitches)
{
    HeldSpeech speech;
    // Only the address of a local object is handed over, so the service has to be uninstalled
    // before the test returns.
    SpeechService::install(&speech);
    open(false);
    editor->refreshNoteList(notes(3));
    editor->nextNote();
    QCoreApplication::processEvents();
    EXPECT_TRUE(speech.holds.isEmpty()) << "nothing is read";
    speech.reading = true;
    editor->nextNote();
    QCoreApplication::processEvents();
    editor->prevNote();
    // One hold for each command given while reading, and none from the earlier one. The last
    // command is checked without processing events, so its hold has to be made inside the call.
    EXPECT_EQ(speech.holds, (QList<double>{0.6, 0.6}));
    SpeechService::install(nullptr);
}


TEST_F(EditorFixture, TurningToAnotherCardStopsTheAudioOfTheCardLeftUnlessReadingAloud)
{
    HeldSpeech speech;
    SpeechService::install(&speech);
    auto owned = std::make_unique<RecordingPlayer>(QStringLiteral("A1"));
    // The player is moved into NotePlayer below, so a plain pointer is kept to go on driving and
    // watching it.
    RecordingPlayer *audio = owned.get();
    // A reference, so each check sees the count as it stands at that moment.
    const int &stops = audio->stops;
    NotePlayer::install(std::move(owned));
    open(false);
    editor->refreshNoteList(notes(4));
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 0) << "opening the editor on its first card stops nothing";

    // The page command, then a swipe two pages on (the left card's page goes at once).
    editor->nextNote();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->noteInfoIndex(), 1);
    // Stopped although this test has not started anything yet: the player built with "A1" counts
    // as sounding from the start.
    EXPECT_EQ(stops, 1) << "the audio of the card left plays on";
    // The stop before silenced the player, so it is set going again; otherwise the swipe would
    // have nothing to stop.
    audio->playStopAudio("A1", "N01", {});
    scrollTo(3 * editor->pagesView()->width());
    EXPECT_EQ(editor->noteInfoIndex(), 3);
    EXPECT_EQ(stops, 2);
    // A jump to a note with nothing sounding stops nothing.
    EXPECT_TRUE(editor->scrollToNote("N00"));
    QCoreApplication::processEvents();
    // The count stays at 2 because the swipe already stopped the audio and it was not started
    // again.
    EXPECT_EQ(stops, 2);

    // Reading aloud turns the pages with what it plays.
    audio->playStopAudio("A1", "N00", {});
    speech.reading = true;
    editor->nextNote();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->noteInfoIndex(), 1);
    // The page did turn, but the sound is left alone: stopping it here would cut off the very
    // reading that turned the page.
    EXPECT_EQ(stops, 2);
    audio->stopPlay(); // idle for the tests after, which keep the player
    SpeechService::install(nullptr);
}

TEST_F(EditorFixture, EmptyListHasNoPagesAndCountsZero)
{
    open(false);
    editor->refreshNoteList({});
    EXPECT_TRUE(editor->visiblePages().isEmpty());
    // Without pages the scrolled width is 0, so there is nothing to scroll to, and the counter
    // starts from 0 instead of showing a first note that does not exist.
    EXPECT_EQ(editor->pagesView()->contentSize().width(), 0);
    EXPECT_EQ(editor->titleButton()->title(), "0 / 0");
}

struct CounterCase
{
    const char *name;
    // The filter is shown from a width of 640 on: 640 shows it and 639 drops it, and an empty
    // filter adds no brackets at any width.
    int width;
    QString filter;
    QString title;
};

class Counter : public EditorFixture, public testing::WithParamInterface<CounterCase>
{
};

TEST_P(Counter, ShowsTheFilterOnWideEditors)
{
    const CounterCase &c = GetParam();
    services.column.filter = c.filter;
    open(false, {c.width, 800});
    editor->refreshNoteList(notes(12));
    // The index counts from 0 and the title from 1, so the note at index 2 reads "3 / 12".
    editor->scrollToNote("N02");
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->titleButton()->title(), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, Counter,
    testing::Values(CounterCase{"wide", 640, "cell", "3 / 12 (cell)"},
                    CounterCase{"narrow", 639, "cell", "3 / 12"},
                    CounterCase{"noFilter", 800, "", "3 / 12"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorFixture, PageChangeTellsThePanesAfterADelay)
{
    Recorder rec({"FocusNoteInDigestView", "OpenBookDigestView", "ChangeSpeechNote"});
    open(true);
    editor->refreshNoteList(notes(3));
    editor->nextNote();
    QCoreApplication::processEvents();
    // Processing the pending events is not enough to send anything: the panes are told after a
    // delay, so quick paging need not make them follow each page.
    EXPECT_TRUE(rec.posts.isEmpty());
    // Waits for the result instead of a fixed time. The focus message is then expected to be there
    // already, so it must not come later than this one.
    WAIT_FOR_EQ(rec.named("OpenBookDigestView").size(), 1, 20000);
    ASSERT_EQ(rec.named("FocusNoteInDigestView").size(), 1);
    EXPECT_EQ(rec.named("FocusNoteInDigestView")[0].userInfo.value("noteid"), "N01");
    EXPECT_EQ(rec.named("OpenBookDigestView")[0].userInfo.value("noaction"), false);
    EXPECT_EQ(rec.named("OpenBookDigestView")[0].object, editor.get());
}

TEST_F(EditorFixture, ReviewCommentOfTheCardLeftIsStoredOnceItChanged)
{
    services.column.review = 1;
    open(false);
    editor->refreshNoteList(notes(3));
    // Stored after the list is shown, so the text is put into the editor by hand on the next line
    // to match it.
    services.column.states["N00"] = {{"state", 1}, {"comment", "seen"}};
    editor->setCommentText("seen");
    editor->nextNote();
    QCoreApplication::processEvents();
    // Storing a comment writes an entry without "state", as the second half shows. The surviving
    // state therefore proves that the entry was not written again.
    EXPECT_EQ(services.column.states["N00"].value("state"), 1); // unchanged: kept as it was

    editor->setCommentText("changed");
    editor->prevNote();
    QCoreApplication::processEvents();
    EXPECT_EQ(services.column.states["N01"].value("comment"), "changed");
    // The text differs from what N01 had, which was nothing, so it is stored; no answer was given,
    // so no state comes with it.
    EXPECT_FALSE(services.column.states["N01"].contains("state"));
    // Back on the first card its stored comment and answer come back.
    EXPECT_EQ(editor->commentText(), "seen");
    // The stored state doubles as the index of the chosen segment.
    EXPECT_EQ(editor->testResult()->selectedSegmentIndex(), 1);
}

// ----- Flag -----

TEST_F(EditorFixture, FlagTogglesAsOneUndoGroupEach)
{
    services.mode = 3;
    open(false);
    const NoteInfoList list = notes(1);
    editor->refreshNoteList(list);
    QlBookNote *n = list[0].note;
    // The starting value is read and not assumed, so the checks hold whichever way the note was
    // made.
    const bool was = n->flagged();
    EXPECT_TRUE(editor->flagButton()->isVisibleTo(editor.get()));
    editor->setFlagged();
    EXPECT_NE(bool(n->flagged()), was);
    EXPECT_TRUE(editor->flagButton()->isSelected());
    editor->setFlagged();
    EXPECT_EQ(bool(n->flagged()), was);
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    EXPECT_EQ(undo->undoActionName(), EditorUndoNames::flagNote);
    undo->undo();
    // A single undo takes back only the second toggle. Had both been joined in one group, the flag
    // would be at its starting value here.
    EXPECT_NE(bool(n->flagged()), was);
    // The name now belongs to the first toggle's group, still waiting to be undone.
    EXPECT_EQ(undo->undoActionName(), EditorUndoNames::flagNote);
    undo->undo();
    EXPECT_EQ(bool(n->flagged()), was);
}

// ----- Inline comment editor -----

TEST_F(EditorFixture, InlineEditSavesIntoTheNoteItWasOpenedFor)
{
    Recorder rec({"SaveTextNote", "ShowHUD"});
    open(true);
    const NoteInfoList list = notes(2);
    // Gives the other note a comment of its own, so a save that went to the wrong note would show
    // either as a replaced text or as a second entry.
    list[1].note->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "keep"}}});
    save();
    editor->refreshNoteList(list);
    ASSERT_TRUE(editor->startNoteEditMode());
    EXPECT_TRUE(editor->isCommenting());
    EXPECT_TRUE(editor->writing());
    EXPECT_EQ(editor->commentButton()->title(), NoteEditView::localized("Done"));
    EXPECT_TRUE(editor->commentButton()->isVisibleTo(editor.get()));
    // The target is fixed when the edit opens and is held by id, so it does not depend on which
    // note other panes select later.
    EXPECT_EQ(editor->inlineTargetNoteId(), "N00");
    ASSERT_NE(lastInline, nullptr);
    // Plays the part of the user typing: the edit counts as changed only with isDirty set, and the
    // editor reads text, plain and size when it saves.
    lastInline->isDirty = true;
    lastInline->text = "<b>bold</b> text";
    lastInline->plain = "bold text";
    lastInline->size = QSizeF(200, 30);
    // Meanwhile another pane points the shared comment editor at the other note's comment.
    NotePopoverEditor::sharedInstance()->setNote(list[1].note);
    NotePopoverEditor::sharedInstance()->setCurrentNoteLinkIndex(0);

    // The comment button ends the edit with saving.
    editor->addTextAction();
    EXPECT_FALSE(editor->isCommenting());
    ASSERT_EQ(rec.named("SaveTextNote").size(), 1);
    const QVariantMap info = rec.named("SaveTextNote")[0].userInfo;
    EXPECT_EQ(info.value("noteid"), "N00");
    // -1 stands for a new comment and not for an existing position.
    EXPECT_EQ(info.value("index"), -1);
    // The message carries both forms: the plain words as text and the markup as html.
    EXPECT_EQ(info.value("text"), "bold text");
    EXPECT_EQ(info.value("html"), "<b>bold</b> text");
    EXPECT_EQ(info.value("size").toSizeF(), QSizeF(200, 30));
    // The comment is added to the note the edit was opened for; the other note is untouched.
    ASSERT_EQ(list[0].note->notes().size(), 1);
    EXPECT_EQ(list[0].note->notes()[0].toMap().value("html"), "<b>bold</b> text");
    EXPECT_EQ(list[0].note->notes()[0].toMap().value("text"), "bold text");
    ASSERT_EQ(list[1].note->notes().size(), 1);
    EXPECT_EQ(list[1].note->notes()[0].toMap().value("text"), "keep");
}

TEST_F(EditorFixture, InlineEditOfACommentReplacesThatComment)
{
    open(true);
    const NoteInfoList list = notes(1);
    QlBookNote *n = list[0].note;
    // One comment of each kind that matters: text, rich, audio, and a rich one that holds a
    // picture through medialst.
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "first"}},
                                   QVariantMap{{"type", "HtmlNote"}, {"text", "old"}, {"html", "<i>old</i>"}},
                                   QVariantMap{{"type", "AudioNote"}, {"audio", "a1"}},
                                   QVariantMap{{"type", "HtmlNote"}, {"text", ""}, {"html", "<en-media hash=\"m1\"/>"},
                                               {"medialst", QVariantList{QVariantMap{{"hash", "m1"}}}}}});
    save();
    // No card shows the note here: rich comment rows need a web view.
    struct Case
    {
        int index;
        int target; // where the edit saves (-1: a new comment)
        int count;  // comments afterwards
    };
    // A rich comment and a text comment are replaced; an audio comment or an index past the
    // end start a new comment instead (appended after the others).
    for (const Case c : {Case{1, 1, 4}, Case{0, 0, 4}, Case{2, -1, 5}, Case{9, -1, 6}}) {
        ASSERT_TRUE(editor->startNoteEditMode(n, c.index)) << c.index;
        EXPECT_EQ(editor->inlineTargetNoteId(), "N00");
        // The request and the target may differ: index 2 is the audio comment and 9 is past the
        // end, so both give -1.
        EXPECT_EQ(editor->inlineTargetIndex(), c.target) << c.index;
        const QString html = QStringLiteral("<b>new</b> %1").arg(c.index);
        lastInline->isDirty = true;
        lastInline->text = html;
        lastInline->plain = QStringLiteral("new %1").arg(c.index);
        editor->endNoteEditMode(true);
        ASSERT_EQ(n->notes().size(), c.count) << c.index;
        // A new comment goes to the end, so with 5 comments it is looked for at 4. Appending
        // leaves the first four positions unmoved, which the checks after the loop rely on.
        const int at = c.target < 0 ? c.count - 1 : c.target;
        EXPECT_EQ(n->notes().at(at).toMap().value("html"), html) << c.index;
    }
    EXPECT_EQ(n->notes().at(2).toMap().value("type"), "AudioNote");
    // A rich comment with a picture of its own would lose it there: nothing opens.
    EXPECT_FALSE(editor->startNoteEditMode(n, 3));
    EXPECT_FALSE(editor->isCommenting());
    EXPECT_EQ(n->notes().at(3).toMap().value("html"), "<en-media hash=\"m1\"/>");
}

TEST_F(EditorFixture, InlineEditSavesWhatThePageReportsWhenAsked)
{
    Recorder rec({"SaveTextNote"});
    open(true);
    const NoteInfoList list = notes(1);
    editor->refreshNoteList(list);
    ASSERT_TRUE(editor->startNoteEditMode());
    // The view may be destroyed once the save is through, and a QPointer turns null then instead
    // of dangling.
    QPointer<QWidget> view = lastInline->view();
    // Holds back the answer to the text request, as a web page answering asynchronously would.
    lastInline->deferFetch = true;
    lastInline->isDirty = true;
    lastInline->text = "half typ";
    editor->endNoteEditMode(true);
    EXPECT_FALSE(editor->isCommenting());
    // The edit is over for the user, yet nothing is posted, since the text known at this moment
    // may be out of date.
    EXPECT_TRUE(rec.posts.isEmpty());
    // The page answers with the last keystrokes; only then is the comment saved.
    lastInline->text = "half typed";
    // Moved out before it is called, so the callback stays alive while it runs even if saving lets
    // go of the inline editor.
    auto answer = std::move(lastInline->pendingFetch);
    ASSERT_TRUE(answer);
    answer();
    ASSERT_EQ(rec.posts.size(), 1);
    EXPECT_EQ(rec.posts[0].userInfo.value("text"), "half typed");
    EXPECT_EQ(list[0].note->notes().value(0).toMap().value("text"), "half typed");
    // Either ending will do: the view has been destroyed, or it is merely no longer visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull() || !view->isVisible(); }, 20000));
}

TEST_F(EditorFixture, InlineEditOfAVanishedNoteSavesNothingAndSaysSo)
{
    Recorder rec({"SaveTextNote", "ShowHUD"});
    open(true);
    const NoteInfoList list = notes(1);
    editor->refreshNoteList(list);
    ASSERT_TRUE(editor->startNoteEditMode());
    lastInline->isDirty = true;
    lastInline->text = "lost words";
    mainContext()->deleteObject(list[0].note);
    save();
    // Drops whatever was posted before, so that the counts below belong to ending the edit alone.
    rec.posts.clear();
    editor->endNoteEditMode(true);
    // The target note is gone by the time of saving, so the text is not put anywhere else; the
    // user gets a message instead of silence.
    EXPECT_TRUE(rec.named("SaveTextNote").isEmpty());
    ASSERT_EQ(rec.named("ShowHUD").size(), 1);
    EXPECT_EQ(rec.named("ShowHUD")[0].userInfo.value("message"),
              NoteEditView::localized("NoteVanished"));
}

TEST_F(EditorFixture, UnchangedOrUnsavedInlineEditsPostNothing)
{
    Recorder rec({"SaveTextNote"});
    UserDefaults *d = UserDefaults::standardUserDefaults();
    open(true);
    editor->refreshNoteList(notes(1));
    // Set to true so that a save can be told from a non-save: ending an edit without saving leaves
    // it, and a real save turns it off.
    d->setBoolForKey(true, "quillon_lasttitlefirst");

    ASSERT_TRUE(editor->startNoteEditMode());
    editor->endNoteEditMode(true); // empty and unchanged
    EXPECT_TRUE(rec.posts.isEmpty());
    EXPECT_TRUE(d->boolForKey("quillon_lasttitlefirst"));

    ASSERT_TRUE(editor->startNoteEditMode());
    lastInline->isDirty = true;
    lastInline->text = "typed";
    editor->endNoteEditMode(false); // discarded
    EXPECT_TRUE(rec.posts.isEmpty());

    ASSERT_TRUE(editor->startNoteEditMode());
    lastInline->isDirty = true;
    lastInline->text = "plain words";
    editor->endNoteEditMode(true);
    ASSERT_EQ(rec.posts.size(), 1);
    EXPECT_EQ(rec.posts[0].userInfo.value("text"), "plain words");
    // Text without markup is sent without html, unlike the bold text in the test above.
    EXPECT_FALSE(rec.posts[0].userInfo.contains("html"));
    EXPECT_FALSE(d->boolForKey("quillon_lasttitlefirst"));
}

TEST_F(EditorFixture, WithoutAnInlineEditorOpeningSaysItIsNotAvailable)
{
    // The factory may answer null. Opening then returns false, leaves the editor out of comment
    // mode and shows a message.
    InlineCommentEditor::setFactory([](QWidget *) { return nullptr; });
    Recorder rec({"ShowHUD"});
    open(true);
    editor->refreshNoteList(notes(1));
    EXPECT_FALSE(editor->startNoteEditMode());
    EXPECT_FALSE(editor->isCommenting());
    ASSERT_EQ(rec.posts.size(), 1);
    EXPECT_EQ(rec.posts[0].userInfo.value("message"),
              NoteEditView::localized("InlineEditorNotAvailable"));
}

TEST_F(EditorFixture, FullEditSwitchesTheInlineEditorsHeight)
{
    open(true);
    editor->refreshNoteList(notes(1));
    ASSERT_TRUE(editor->startNoteEditMode());
    const int H = editor->editFrameView()->height();
    editor->layoutSubviews();
    QWidget *v = lastInline->view();
    EXPECT_EQ(v->height(), 300);
    // QRect::bottom() is y + height - 1, hence the + 1. The view ends where the 40 high toolbar
    // begins: with H = 560 it runs from 220 to 520.
    EXPECT_EQ(v->geometry().bottom() + 1, H - 40);
    editor->zoomEdit();
    // Zoomed, the view starts 4 below the top and keeps its lower edge, so with H = 560 it grows
    // from 300 to 516; zooming again brings the 300 back.
    EXPECT_EQ(v->y(), 4);
    EXPECT_EQ(v->geometry().bottom() + 1, H - 40);
    editor->zoomEdit();
    EXPECT_EQ(v->height(), 300);
}

TEST_F(EditorFixture, LeavingReviewRecordsOnlyAChangedComment)
{
    services.column.review = 1;
    open(false);
    editor->refreshNoteList(notes(1));
    services.column.states["N00"] = {{"state", 2}, {"comment", "same"}};
    editor->setCommentText("same");
    editor->editMode();
    EXPECT_EQ(services.column.review, 0);
    // The state is still there, so the entry was left alone: a written comment would have removed
    // it, as the second half shows.
    EXPECT_EQ(services.column.states["N00"].value("state"), 2);

    // editMode() has just set this to 0, so review has to be entered again for the second half.
    services.column.review = 1;
    editor->setCommentText("better");
    editor->editMode();
    EXPECT_EQ(services.column.states["N00"].value("comment"), "better");
    EXPECT_FALSE(services.column.states["N00"].contains("state"));
}

TEST_F(EditorFixture, CardPicturesAndRecordingsGoThroughTheSharedCommentEditor)
{
    QTemporaryDir dir;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("p.png")));
    // Answers the file question with a prepared picture, so no dialog opens and blocks the test.
    NotePopoverEditor::sharedInstance()->setImageFileChooser(
        [&dir](QWidget *) { return dir.filePath("p.png"); });
    open(true);
    const NoteInfoList list = notes(1);
    editor->refreshNoteList(list);
    EXPECT_TRUE(editor->noteEditor()->addImage());
    // The chooser refers to the local directory, while the shared editor outlives this test, so it
    // has to be taken back here.
    NotePopoverEditor::sharedInstance()->setImageFileChooser({});
    ASSERT_EQ(list[0].note->notes().size(), 1);
    EXPECT_EQ(list[0].note->notes()[0].toMap().value("type"), "PaintNote");
    // No recorder in this build: the card is told so and nothing is added.
    EXPECT_EQ(editor->noteEditor()->addAudioFromMicrophone(),
              NotePopoverEditor::voiceRecorderAvailable());
    EXPECT_EQ(list[0].note->notes().size(), 1);
}

// ----- Layout never writes -----

namespace {
// Counts the calls that would commit the drawing, so the test can tell when they happen without
// any real drawing.
struct CountingEditor : NoteEditView
{
    using NoteEditView::NoteEditView;
    int closed = 0;
    bool closeDraw() override
    {
        ++closed;
        return false;
    }
};
} // namespace

TEST_F(EditorFixture, LayoutCommitsTheCardDrawingOnlyAfterLayout)
{
    // Built on the stack with the fixture's host as parent. It is destroyed first, which takes it
    // out of the host, so it is not deleted twice.
    CountingEditor e(QRectF(0, 0, 1000, 800), {false, false}, host.get());
    e.setPaintActive(true);
    e.layoutSubviews();
    // Committing writes to the note, and a layout can run at almost any time, so the layout merely
    // queues the call and the event loop makes it.
    EXPECT_EQ(e.closed, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(e.closed, 1);
}

// ----- Controls -----

TEST_F(EditorFixture, EveryButtonHasAnAccessibleName)
{
    open(true);
    const QList<QAbstractButton *> buttons = editor->findChildren<QAbstractButton *>();
    // Guards the loop below, which would pass without checking anything if the search found no
    // buttons.
    EXPECT_GT(buttons.size(), 30);
    for (QAbstractButton *b : buttons)
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->metaObject()->className();
    // Checked by themselves, because the search above covers only descendants of QAbstractButton.
    EXPECT_FALSE(editor->cardMode()->accessibleName().isEmpty());
    EXPECT_FALSE(editor->testResult()->accessibleName().isEmpty());
}

TEST_F(EditorFixture, StoredPensAndBrushesMakeOneButtonEach)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    // Stored before opening, because the button lists are made from these defaults when the editor
    // is built.
    d->setObjectForKey(QVariantList{QVariantMap{{"width", 1}}, QVariantMap{{"width", 2}},
                                    QVariantMap{{"width", 3}}},
                       "quillon_peninfolist_card");
    d->setObjectForKey(QVariantList{QVariantMap{{"width", 20}}, QVariantMap{{"width", 30}}},
                       "quillon_brushinfolist_card");
    open(false);
    EXPECT_EQ(editor->penButtonList().size(), 3);
    EXPECT_EQ(editor->brushButtonList().size(), 2);
    // Three pens, two brushes and the bar's five other buttons. A leftover or doubled button would
    // change the sum.
    EXPECT_EQ(editor->drawBar()->findChildren<QAbstractButton *>().size(), 3 + 2 + 5);
    for (QAbstractButton *b : editor->drawBar()->findChildren<QAbstractButton *>())
        EXPECT_FALSE(b->isVisibleTo(editor.get()));
    // Without a stored list the editor falls back to one pen and one brush, so the bar is never
    // left without either.
    d->removeObjectForKey("quillon_peninfolist_card");
    d->removeObjectForKey("quillon_brushinfolist_card");
    open(false);
    EXPECT_EQ(editor->penButtonList().size(), 1);
    EXPECT_EQ(editor->brushButtonList().size(), 1);
}

TEST_F(EditorFixture, ExerciseModeShowsTheStoredCardModeAndHidesTheTitle)
{
    UserDefaults::standardUserDefaults()->setIntegerForKey(2, "quillon_reviewcardmode");
    services.mode = 3;
    services.book = true;
    open(false);
    // isVisibleTo() asks whether the control would show if the editor did, so the answer does not
    // depend on the test window being on screen.
    EXPECT_TRUE(editor->cardMode()->isVisibleTo(editor.get()));
    EXPECT_EQ(editor->cardMode()->selectedSegmentIndex(), 2);
    EXPECT_FALSE(editor->titleButton()->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->toolbarView()->isVisibleTo(editor.get()));
    // With the exercise controls showing, the drawing bar starts at 10; in the other mode below it
    // starts at 60.
    EXPECT_EQ(editor->drawBar()->x(), 10);
    services.mode = 1;
    open(false);
    EXPECT_FALSE(editor->cardMode()->isVisibleTo(editor.get()));
    EXPECT_EQ(editor->drawBar()->x(), 60);
    UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_reviewcardmode");
}
