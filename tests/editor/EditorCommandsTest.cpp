// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's closing, splitting and Done, its keyboard commands in the window's
// key routing and drops onto its card.
#include "EditorFixture.h"

#include <TestWait.h>

#include <app/HostDragDrop.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <functional>

using namespace edtest;

namespace {

// The key names are UIKit's input strings, which the editor's key handling compares as text. The
// table of key cases spells them out again because its fields are plain char pointers.
const QString kLeft = QStringLiteral("UIKeyInputLeftArrow");
const QString kRight = QStringLiteral("UIKeyInputRightArrow");
const QString kUp = QStringLiteral("UIKeyInputUpArrow");
const QString kDown = QStringLiteral("UIKeyInputDownArrow");
const QString kPageDown = QStringLiteral("UIKeyInputPageDown");
// A modifier flag for the key cases. With it an arrow key is refused, while EditAddTitle and
// GoDocument are still accepted.
constexpr int kCommand = 0x100000;

// The window around the editor as these tests need it: the plain fields are answers a test may
// change at any moment, the counters record calls. The counters are not set back between the
// rounds of a test's loop, so such tests compare with the value read just before.
struct WindowServices : FakeServices
{
    int stopCardsCalls = 0;
    // What stopCards() reports back to the editor after counting the call.
    bool boardEndsReviews = true;
    int paneResets = 0;
    int goRoots = 0;
    int externalSyncs = 0;
    bool readOnly = false;
    bool sheet = false;
    // The topic open in the notebook pane. Closing selects the note in the pane while this is "T"
    // and does not for "Other"; it also becomes part of the key under which review progress is
    // kept.
    QString currTopic;
    // Handed out by cardHasNoteLine(). The split test sets it before each toggle and expects the
    // same value in the posted "hasNoteLine".
    bool hasNoteLineAfterSplit = true;
    bool stopCards() override
    {
        ++stopCardsCalls;
        return boardEndsReviews;
    }
    void notebookPaneEndReview() override { ++paneResets; }
    bool goRoot(bool) override
    {
        ++goRoots;
        return true;
    }
    void syncToExternal() override { ++externalSyncs; }
    bool notEditable() const override { return readOnly; }
    bool rootPresentsController() const override { return sheet; }
    QString notebookPaneCurrTopic() const override { return currTopic; }
    bool cardHasNoteLine() const override { return hasNoteLineAfterSplit; }
};

// Runs the editor against WindowServices instead of the base fixture's services. A test calls
// openWith() for its cards, then changes `window` to alter what the editor is told.
class EditorCommands : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Has to follow the base set-up, so that this provider is the one in force when openWith()
        // creates the editor.
        NoteEditViewHost::setProvider([this](const QObject *) { return &window; });
        window.board = QRectF(0, 0, 1000, 800);
        // User defaults outlive a single test. A value left by an earlier one would start the
        // editor split, zoomed or ready to draw.
        for (const char *key : {"quillon_lastcardpaint", "quillon_nonotelineinsplit",
                                "quillon_zoompaintfull", "quillon_flashcards_progressmap"})
            UserDefaults::standardUserDefaults()->removeObjectForKey(key);
        // The paste test relies on an empty clipboard.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // The editor goes first, while the provider still answers with `window`, so nothing it
        // asks for on its way out reaches the other services. The provider is put back before the
        // base fixture tidies up.
        editor.reset();
        NoteEditViewHost::setProvider([this](const QObject *) { return &services; });
        EditorFixture::TearDown();
    }
    // An editor over `count` notes; in review mode the cards show question and answer sides.
    NoteInfoList openWith(int count, int review = 0, int mode = 1, bool noteLine = false)
    {
        // Mode and review are set before open(), so the editor is created under them and not
        // switched afterwards.
        window.mode = mode;
        window.column.review = review;
        // The notes are made once; a test may open several editors over them.
        while (made.size() < count)
            made << NoteInfo{note(QStringLiteral("N%1").arg(made.size(), 2, 10, QLatin1Char('0')))};
        // Takes the first `count` notes, so openWith(1) after openWith(3) shows N00 alone although
        // three notes exist.
        const NoteInfoList list = made.mid(0, count);
        window.column.list = list;
        // Answers recorded in an earlier deck would otherwise still count for the same note ids.
        window.column.states.clear();
        open(noteLine);
        editor->refreshNoteList(list);
        // Lets queued layout and paging work run, so that callers can read the current card and
        // geometry at once.
        QCoreApplication::processEvents();
        return list;
    }
    // The id of the first note on the card shown, or an empty string if there is no card or it
    // holds no note.
    QString currentId() const
    {
        NoteCardView *card = editor->noteEditor();
        return card && !card->notes().isEmpty() ? card->notes().first()->noteid() : QString();
    }
    WindowServices window;
    // Notes made so far, named by their position with two digits: N00, N01 and so on. Keeping them
    // lets a second openWith() use the same records instead of creating the ids again.
    NoteInfoList made;
};

} // namespace

// ----- Closing -----

// A review closes with its progress saved and the review ended; the database is saved and
// "RepetitionDirty" posted only when answers were recorded.
TEST_F(EditorCommands, ClosingAReviewSavesAfterRecordedAnswersOnly)
{
    // The first round closes an untouched review, the second one with an answer. Ending the
    // review, resetting the pane and closing are expected in both.
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        window.currTopic = "T";
        const NoteInfoList deck = openWith(2, 2, 3);
        if (answered) {
            // The card is turned first because the answer is given on its answer side.
            editor->flip();
            editor->goodButton()->click();
            QCoreApplication::processEvents();
            ASSERT_TRUE(editor->studyDirty());
        }
        Recorder rec({"RepetitionDirty", "CancelEditNote", "OpenBookDigestView"});
        // The counter runs on through both rounds, so one more than this value is expected, not 1.
        const int resets = window.paneResets;
        editor->closeNoteEdit();
        EXPECT_EQ(rec.named("RepetitionDirty").size(), answered ? 1 : 0);
        EXPECT_FALSE(editor->studyDirty());
        EXPECT_EQ(window.column.review, 0);
        EXPECT_EQ(window.paneResets, resets + 1);
        EXPECT_EQ(rec.named("CancelEditNote").size(), 1);
        // Closing a review does not select the note in the notebook pane, even though the pane's
        // topic is the "T" that allows it outside a review.
        EXPECT_TRUE(rec.named("OpenBookDigestView").isEmpty());
        EXPECT_FALSE(editor->testResult()->isVisibleTo(editor.get()));
        // The progress names the card the review stopped at.
        const QVariantMap progress = UserDefaults::standardUserDefaults()->dictionaryForKey(
            "quillon_flashcards_progressmap");
        // Progress is kept per scope, with the topics written as JSON for the key. Comparing with
        // currentId() holds whether or not the answer moved the review on to the next card.
        EXPECT_EQ(progress.value(R"({"topics":["T"]})").toString(), currentId());
        if (answered) {
            EXPECT_FALSE(mainContext()->hasChanges());
        }
    }
}

TEST_F(EditorCommands, ClosingOutsideAReviewSelectsTheNoteInTheNotebookPane)
{
    // The first case meets all conditions and each of the others breaks one: a note line, an
    // editor opened from the notebook, another topic in the pane.
    struct Case
    {
        bool noteLine;
        bool fromNotebook;
        QString currTopic;
        bool selects;
    } cases[] = {{false, false, "T", true},
                 {true, false, "T", false},
                 {false, true, "T", false},
                 {false, false, "Other", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.noteLine << c.fromNotebook << c.currTopic.toStdString());
        window.currTopic = c.currTopic;
        openWith(1, 0, 1, c.noteLine);
        editor->setFromNotebook(c.fromNotebook);
        Recorder rec({"CancelEditNote", "OpenBookDigestView"});
        editor->closeButton()->click();
        EXPECT_EQ(rec.named("CancelEditNote").size(), 1);
        const QList<Notification> open = rec.named("OpenBookDigestView");
        // An assertion, not an expectation, because the checks below index into the list.
        ASSERT_EQ(open.size(), c.selects ? 1 : 0);
        if (c.selects) {
            EXPECT_EQ(open[0].userInfo.value("noteid"), "N00");
            EXPECT_EQ(open[0].userInfo.value("nomenu"), true);
            EXPECT_EQ(open[0].userInfo.value("NoteClick"), false);
        }
        // Drops the closed editor so that it cannot react to the notifications of the next round.
        editor.reset();
    }
}

TEST_F(EditorCommands, CloseButtonTurnsAFlippedCardBackFirst)
{
    openWith(1);
    FlashPageView *page = editor->currentPage();
    ASSERT_NE(page, nullptr);
    // Turns the card by hand. The first press on the close button then only hides the back, and
    // the second closes the editor.
    editor->createFlip(page);
    Recorder rec({"CancelEditNote"});
    editor->closeButton()->click();
    EXPECT_TRUE(rec.named("CancelEditNote").isEmpty());
    EXPECT_TRUE(page->flipView()->isHidden());
    editor->closeButton()->click();
    EXPECT_EQ(rec.named("CancelEditNote").size(), 1);
}

TEST_F(EditorCommands, EscapeClosesTheInlineCommentBeforeTheEditor)
{
    openWith(1);
    Recorder rec({"CancelEditNote"});
    ASSERT_TRUE(editor->startNoteEditMode());
    // Marks the inline editor as typed in. The text is set directly, so the flag has to be set
    // with it for the comment to count as changed.
    lastInline->isDirty = true;
    lastInline->text = "typed";
    NotificationCenter::defaultCenter()->postNotificationName("EscapeCommand", host.get());
    EXPECT_FALSE(editor->isCommenting());
    EXPECT_TRUE(rec.named("CancelEditNote").isEmpty());
    // Saved into the note.
    EXPECT_EQ(tool()->getNoteFromId("N00")->notes().size(), 1);
    // With no comment open any more, the same command now closes the editor.
    NotificationCenter::defaultCenter()->postNotificationName("EscapeCommand", host.get());
    EXPECT_EQ(rec.named("CancelEditNote").size(), 1);
}

TEST_F(EditorCommands, ACommentAddedToCloseAfterClosesASecondLater)
{
    openWith(1);
    Recorder rec({"CancelEditNote"});
    NotificationCenter::defaultCenter()->postNotificationName("CreateSubNote", host.get());
    // Longer than the one-second delay, so a close scheduled by mistake would have been posted by
    // now.
    QTest::qWait(1200);
    EXPECT_TRUE(rec.named("CancelEditNote").isEmpty()) << "not opened to add one comment";
    // Adding a comment through addText() is what makes the later CreateSubNote close the editor.
    // The same notification before it had no such effect.
    editor->addText();
    ASSERT_TRUE(editor->startNoteEditMode());
    editor->addTextAction(); // the comment button ends the edit
    // Started before the notification is posted, so the time measured is never shorter than the
    // editor's own wait.
    QElapsedTimer sinceAdded;
    sinceAdded.start();
    NotificationCenter::defaultCenter()->postNotificationName("CreateSubNote", host.get());
    EXPECT_BEFORE_DELAY(sinceAdded, 1000, rec.named("CancelEditNote").isEmpty());
    QTest::qWait(500);
    EXPECT_BEFORE_DELAY(sinceAdded, 1000, rec.named("CancelEditNote").isEmpty());
    // The limit is far above the one second expected, so a slow machine does not fail the test;
    // the lower bound is checked above.
    WAIT_FOR(!rec.named("CancelEditNote").isEmpty(), 20000);
}

// ----- Done -----

TEST_F(EditorCommands, DoneWithNothingOpenChangesNothing)
{
    openWith(1);
    UserDefaults::standardUserDefaults()->setBoolForKey(true, "quillon_lastcardpaint");
    Recorder rec({"RefreshCanvasResponder", "ShowHUD"});
    editor->done(editor->doneButton());
    // Leaves time for a delayed canvas refresh or message to show up before the list is checked
    // for being empty.
    QTest::qWait(500);
    EXPECT_TRUE(rec.posts.isEmpty());
    // Done clears this setting when it ends drawing. With no drawing going on it has to stay, or
    // drawing would not come back later.
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("quillon_lastcardpaint"));
    EXPECT_FALSE(editor->doneButton()->isVisibleTo(editor.get()));
}

// The Done button says drawing is over; a command that ends drawing on its way keeps the
// setting, so drawing comes back once that command's task is done.
TEST_F(EditorCommands, DrawingEndedByDoneStaysEndedByReorderingComesBack)
{
    openWith(1);
    NoteCardView *card = editor->noteEditor();
    UserDefaults *d = UserDefaults::standardUserDefaults();

    d->setBoolForKey(true, "quillon_lastcardpaint");
    editor->setPaintActive(true);
    editor->setCurrTool(3);
    // Supplies the frame to return to. Ending the drawing moves the panel there and clears the
    // value, so it is used once.
    editor->setBackFrame(QRectF(10, 10, 500, 400));
    Recorder rec({"RefreshCanvasResponder", "ShowHUD"});
    editor->doneButton()->click();
    EXPECT_FALSE(editor->paintController());
    EXPECT_FALSE(d->boolForKey("quillon_lastcardpaint"));
    // Done moves the current tool to lastTool() and leaves 0 as the current one: 3 and 0 become 0
    // and 3.
    EXPECT_EQ(editor->lastTool(), 3);
    EXPECT_EQ(editor->currTool(), 0);
    EXPECT_TRUE(editor->backFrame().isNull());
    EXPECT_EQ(editor->editFrameView()->geometry(), QRect(10, 10, 500, 400));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !rec.named("RefreshCanvasResponder").isEmpty(); }, 20000));

    // Done has just cleared the setting, so it is set again for the second way of ending drawing.
    d->setBoolForKey(true, "quillon_lastcardpaint");
    editor->setPaintActive(true);
    // Reordering ends drawing too but leaves the setting on. That is how the following Done knows
    // it should start drawing again.
    editor->reorder();
    EXPECT_FALSE(editor->paintController());
    EXPECT_TRUE(card->reorderEditing());
    EXPECT_TRUE(d->boolForKey("quillon_lastcardpaint"));
    rec.posts.clear();
    editor->doneButton()->click();
    // This Done finds reordering open and ends that first. Drawing restarts a little later, hence
    // the wait below.
    EXPECT_FALSE(card->reorderEditing());
    // Drawing starts again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->paintController(); }, 20000));
    EXPECT_NE(editor->paintLayer(), nullptr);
    // Done without a button as sender ends drawing as well.
    editor->done(nullptr);
    EXPECT_FALSE(editor->paintController());

    // Question editing ended: drawing does not resume.
    editor->editQuestion();
    rec.posts.clear();
    editor->doneButton()->click();
    EXPECT_FALSE(card->questionEditing());
    // Resuming is delayed, so the test waits before it concludes that drawing stayed off.
    QTest::qWait(400);
    EXPECT_FALSE(editor->paintController());
}

TEST_F(EditorCommands, SplitToggleRebuildsTheEditorAttachedOrFloating)
{
    openWith(1);
    UserDefaults *d = UserDefaults::standardUserDefaults();
    // The toggle always inverts the split setting. The zoom setting survives except when the
    // editor is drawing and leaves the split state, which is the last case.
    struct Case
    {
        bool before;
        bool painting;
        bool zoomAfter;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << c.painting);
        // Written as a number and read back as a bool below, so 1 has to read as true and 0 as
        // false.
        d->setIntegerForKey(c.before ? 1 : 0, "quillon_nonotelineinsplit");
        d->setBoolForKey(true, "quillon_zoompaintfull");
        editor->setPaintActive(c.painting);
        window.hasNoteLineAfterSplit = c.before;
        Recorder rec({"PopupEditNote"});
        // The counter keeps growing over the cases. The sync comes after the click has returned,
        // which is why it is waited for at the end of each round.
        const int syncs = window.externalSyncs;
        editor->splitButton()->click();
        EXPECT_EQ(d->boolForKey("quillon_nonotelineinsplit"), !c.before);
        EXPECT_EQ(d->boolForKey("quillon_zoompaintfull"), c.zoomAfter);
        ASSERT_EQ(rec.named("PopupEditNote").size(), 1);
        // The column takes the note record itself.
        QlBookNote *posted = rec.named("PopupEditNote")[0].userInfo.value("note").value<QlBookNote *>();
        ASSERT_NE(posted, nullptr);
        EXPECT_EQ(posted->noteid(), "N00");
        EXPECT_EQ(rec.named("PopupEditNote")[0].userInfo.value("hasNoteLine"), c.before);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.externalSyncs == syncs + 1; }, 20000));
    }
    // Two of the cases switch drawing on, the last among them, so it is switched off before the
    // editor is taken down.
    editor->setPaintActive(false);
}

TEST_F(EditorCommands, FloatModeDimsTheWindowAndIsRemembered)
{
    window.display = 1;
    openWith(1, 0, 1, true);
    UserDefaults *d = UserDefaults::standardUserDefaults();
    // The first toggle dims: the editor fills its background with a half-transparent colour, and 0
    // is stored. The second makes it float again with nothing painted around the panel, and 1 is
    // stored.
    editor->goFloat();
    EXPECT_TRUE(editor->modalMode());
    EXPECT_FALSE(editor->floatButton()->isSelected());
    EXPECT_EQ(d->integerForKey("quillon_noteline_floatmode"), 0);
    EXPECT_TRUE(editor->autoFillBackground());
    EXPECT_NEAR(editor->palette().color(QPalette::Window).alphaF(), 0.5, 0.01);
    editor->goFloat();
    EXPECT_FALSE(editor->modalMode());
    EXPECT_TRUE(editor->floatButton()->isSelected());
    EXPECT_EQ(d->integerForKey("quillon_noteline_floatmode"), 1);
    EXPECT_FALSE(editor->autoFillBackground());
}

TEST_F(EditorCommands, ZoomKeepsTheCurrentCardAndClosesOnANarrowWindow)
{
    openWith(3);
    editor->nextNote();
    QCoreApplication::processEvents();
    ASSERT_EQ(currentId(), "N01");
    Recorder rec({"CancelEditNote"});
    NotificationCenter::defaultCenter()->postNotificationName("ZoomNoteEdit", host.get());
    EXPECT_EQ(currentId(), "N01");
    // Pages lie side by side, each as wide as the view, so the second card stands at an offset of
    // exactly one width.
    EXPECT_DOUBLE_EQ(editor->pagesView()->contentOffset().x(), editor->pagesView()->width());
    EXPECT_TRUE(rec.named("CancelEditNote").isEmpty());
    // The same command closes the editor once the window reports itself as a phone. The switch is
    // flipped on an open editor, so the answer is asked for at each zoom.
    window.phone = true;
    NotificationCenter::defaultCenter()->postNotificationName("ZoomNoteEdit", host.get());
    EXPECT_EQ(rec.named("CancelEditNote").size(), 1);
    window.phone = false;
}

// ----- Keyboard commands -----

struct KeyCase
{
    const char *name;
    const char *command;
    // Modifier flags passed with the key; 0 means none.
    int flags;
    int review;     // the column's review mode
    // Has an effect only together with a review mode, since the card is not turned otherwise.
    bool answer;    // the card shows its answer side
    bool editable;  // the reader lets notes be edited
    bool popover;   // the editor shows its more menu
    bool sheet;     // the root presents a sheet
    bool accepted;
};

// Adds the parameter to the editor fixture, so that each KeyCase runs as a test of its own with a
// new editor and window.
class KeyAcceptance : public EditorCommands, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeyAcceptance, ClaimsWhatTheEditorCanDoNow)
{
    const KeyCase &c = GetParam();
    // Any review mode goes with window mode 3, no review with mode 1.
    openWith(2, c.review, c.review ? 3 : 1);
    // Changed after opening, so canProcessKeyDown() has to ask for the current values instead of
    // remembering those from its creation.
    window.editable = c.editable;
    window.sheet = c.sheet;
    if (c.review && c.answer)
        editor->flip();
    // Checks the set-up: a case meant for the answer side would prove nothing if the card had not
    // turned.
    ASSERT_EQ(editor->studyAnswer(), c.review && c.answer);
    if (c.popover)
        editor->moreMenu(editor->moreButton());
    const QString command = QString::fromLatin1(c.command);
    // The last argument receives a check mark and may be null for callers that do not need it.
    EXPECT_EQ(editor->canProcessKeyDown(command, c.flags, nullptr), c.accepted);
    // Closes the menu opened for the popover case, so it does not outlive the editor it belongs
    // to; in the other cases none was opened.
    editor->dismissMenu();
}

// Neighbouring cases differ in a single condition where possible, for example "hardOnTheQuestion"
// and "hardOnTheAnswer". The lambda turns the case name into the test's name, so names have to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyAcceptance,
    testing::Values(
        KeyCase{"arrow", "UIKeyInputLeftArrow", 0, 0, false, true, false, false, true},
        KeyCase{"arrowWithModifier", "UIKeyInputLeftArrow", kCommand, 0, false, true, false, false, false},
        KeyCase{"pageDownIsNotClaimed", "UIKeyInputPageDown", 0, 0, false, true, false, false, false},
        KeyCase{"anythingUnderAPopover", "UIKeyInputLeftArrow", 0, 0, false, true, true, false, false},
        KeyCase{"goDocumentOutsideExercise", "GoDocument", 0, 0, false, true, false, false, false},
        KeyCase{"goDocumentInExercise", "GoDocument", kCommand, 2, false, true, false, false, true},
        KeyCase{"goStudyInExercise", "GoStudy", 0, 2, false, true, false, false, true},
        KeyCase{"questionEditing", "FlashcardQuestion", 0, 0, false, true, false, false, true},
        KeyCase{"questionEditingInReview", "FlashcardQuestion", 0, 2, false, true, false, false, false},
        KeyCase{"questionEditingUnderASheet", "FlashcardQuestion", 0, 0, false, true, false, true, false},
        KeyCase{"bookAlwaysRefused", "FlashcardBook", 0, 2, true, true, false, false, false},
        KeyCase{"hardOnTheQuestion", "FlashcardHard", 0, 2, false, true, false, false, false},
        KeyCase{"hardOnTheAnswer", "FlashcardHard", 0, 2, true, true, false, false, true},
        KeyCase{"easyOnTheAnswer", "FlashcardEasy", 0, 2, true, true, false, false, true},
        KeyCase{"goodOutsideReview", "FlashcardGood", 0, 0, false, true, false, false, false},
        KeyCase{"addTitleAnyModifier", "EditAddTitle", kCommand, 0, false, true, false, false, true},
        KeyCase{"copyWhenNotEditable", "EditCopy", 0, 0, false, false, false, false, true},
        KeyCase{"copyLinkWhenNotEditable", "EditCopyLink", 0, 0, false, false, false, false, true},
        KeyCase{"referenceWhenNotEditable", "EditReference", 0, 0, false, false, false, false, true},
        KeyCase{"cut", "EditCut", 0, 0, false, true, false, false, true},
        KeyCase{"cutWhenNotEditable", "EditCut", 0, 0, false, false, false, false, false},
        KeyCase{"pasteWhenNotEditable", "EditPaste", 0, 0, false, false, false, false, false},
        KeyCase{"stopCommentWithoutComment", "EditStopComment", 0, 0, false, true, false, false, false},
        KeyCase{"other", "EditSelAll", 0, 0, false, true, false, false, false}),
    [](const testing::TestParamInfo<KeyCase> &i) { return std::string(i.param.name); });

TEST_F(EditorCommands, ArrowsPageAndScrollTheCardOrTurnIt)
{
    openWith(3);
    // keyDown() is called directly, without asking canProcessKeyDown() first. That is why Page
    // Down turns a page here although the key table shows it is not claimed.
    editor->keyDown(kRight, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(currentId(), "N01");
    editor->keyDown(kPageDown, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(currentId(), "N02");
    editor->keyDown(kLeft, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(currentId(), "N01");

    // A card shorter than its view stays at the top.
    NoteCardView *card = editor->noteEditor();
    editor->keyDown(kDown, 0);
    EXPECT_EQ(card->contentOffset(), 0);

    // A long card scrolls by 0.9 of its view and stops with its last screen visible.
    QVariantList comments;
    // Enough lines to make the card more than two views high, which is asserted below before any
    // scrolling is measured.
    for (int i = 0; i < 60; ++i)
        comments << QVariantMap{{"type", "TextNote"}, {"text", QStringLiteral("Comment line %1").arg(i)}};
    tool()->getNoteFromId("N01")->setNotesAndUpdateMediaList(comments);
    save();
    // The card has to lay out its rows again before its content height reflects the new comments.
    card->refresh();
    QCoreApplication::processEvents();
    const double visible = card->viewport()->height();
    // With more than two views of content the first step of 0.9 is not cut short by the end, and
    // there is room to scroll back up.
    ASSERT_GT(card->contentHeight(), 2 * visible);
    editor->keyDown(kDown, 0);
    EXPECT_NEAR(card->contentOffset(), 0.9 * visible, 1);
    // More presses than needed, to show that the offset stops at the end instead of growing: 40
    // steps would cover 36 views.
    for (int i = 0; i < 40; ++i)
        editor->keyDown(kDown, 0);
    EXPECT_NEAR(card->contentOffset(), card->contentHeight() - visible, 1);
    editor->keyDown(kUp, 0);
    // One step back from the end. With a view of 400 and content of 2000 the end is at 1600, and
    // 360 less gives 1240, which is 2000 minus 1.9 times 400.
    EXPECT_NEAR(card->contentOffset(), card->contentHeight() - 1.9 * visible, 1);
}

TEST_F(EditorCommands, UpAndDownTurnAReviewCardOnItsQuestion)
{
    openWith(2, 2, 3);
    ASSERT_TRUE(editor->studyQuestion());
    // On the question side Down turns the card instead of scrolling it. A second Down must not
    // turn it back.
    editor->keyDown(kDown, 0);
    EXPECT_TRUE(editor->studyAnswer());
    // The answer side scrolls instead.
    editor->keyDown(kDown, 0);
    EXPECT_TRUE(editor->studyAnswer());
}

TEST_F(EditorCommands, AnswerKeysRecordTheAnswer)
{
    openWith(2, 2, 3);
    editor->flip();
    ASSERT_TRUE(editor->canProcessKeyDown("FlashcardEasy", 0, nullptr));
    // The key does what the answer control does: the third segment is selected, the state 2 is
    // stored under the note's id and the review counts as changed.
    editor->keyDown("FlashcardEasy", 0);
    EXPECT_EQ(editor->testResult()->selectedSegmentIndex(), 2);
    EXPECT_EQ(window.column.states.value("N00").value("state"), 2);
    EXPECT_TRUE(editor->studyDirty());
}

TEST_F(EditorCommands, QuestionKeyTogglesQuestionEditingWithItsCheckMark)
{
    openWith(1);
    // Starts as true so that the false expected below must have been written by the call.
    bool checked = true;
    ASSERT_TRUE(editor->canProcessKeyDown("FlashcardQuestion", 0, &checked));
    EXPECT_FALSE(checked);
    editor->keyDown("FlashcardQuestion", 0);
    EXPECT_TRUE(editor->noteEditor()->questionEditing());
    // The command stays available while question editing is on, so the same key switches it off
    // again.
    ASSERT_TRUE(editor->canProcessKeyDown("FlashcardQuestion", 0, &checked));
    EXPECT_TRUE(checked);
    editor->keyDown("FlashcardQuestion", 0);
    EXPECT_FALSE(editor->noteEditor()->questionEditing());
}

TEST_F(EditorCommands, PasteWithNothingToPasteSaysSo)
{
    openWith(1);
    Recorder rec({"ShowHUD", "DragToNote"});
    // The clipboard was emptied in the set-up, so the command has nothing to insert and answers
    // with a message.
    editor->keyDown("EditPaste", 0);
    ASSERT_EQ(rec.named("ShowHUD").size(), 1);
    const QVariantMap hud = rec.named("ShowHUD")[0].userInfo;
    EXPECT_EQ(hud.value("message"), NoteEditView::localized("PasteEmptyWarning"));
    EXPECT_EQ(hud.value("duration").toDouble(), 2.0);
    // The size of the message's frame is the editor's own; its position is left open.
    EXPECT_EQ(hud.value("frame").toRectF().size(), QSizeF(editor->size()));
}

TEST_F(EditorCommands, StopCommentSavesTheCommentAndClosesASecondLater)
{
    openWith(1);
    // The command is refused until an inline comment is open. startNoteEditMode() makes the
    // difference for the second check.
    ASSERT_FALSE(editor->canProcessKeyDown("EditStopComment", 0, nullptr));
    ASSERT_TRUE(editor->startNoteEditMode());
    lastInline->isDirty = true;
    lastInline->text = "typed";
    ASSERT_TRUE(editor->canProcessKeyDown("EditStopComment", 0, nullptr));
    Recorder rec({"CancelEditNote"});
    editor->keyDown("EditStopComment", 0);
    EXPECT_FALSE(editor->isCommenting());
    // The comment is in the note as soon as the key returns. Just the closing is delayed.
    EXPECT_EQ(tool()->getNoteFromId("N00")->notes().size(), 1);
    EXPECT_TRUE(rec.named("CancelEditNote").isEmpty());
    WAIT_FOR(!rec.named("CancelEditNote").isEmpty(), 20000);
}

TEST_F(EditorCommands, CopyKeysTakeTheirDefaultNotes)
{
    openWith(1);
    // No note is named with the command, so it works on the note of the card shown.
    editor->keyDown("EditCopyLink", 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "corvanelle3app://note/N00");
}

// ----- Drops -----

TEST_F(EditorCommands, DropsAreRefusedWhereTheEditorCannotTakeThem)
{
    // Opened with a note line the panel floats and leaves part of the editor free, which the
    // outside case needs.
    openWith(1, 0, 1, true);
    const QRect panel = editor->editFrameView()->geometry();
    // Drag locations are given in window coordinates, so the panel's centre is mapped from its
    // parent to the window.
    const QPointF inside = QPointF(editor->editFrameView()->parentWidget()->mapTo(
                                       editor->window(), panel.center()));
    const QPointF outside = QPointF(editor->mapTo(editor->window(), QPoint(2, 2)));
    // Makes sure the point near the editor's corner really misses the panel, or the outside case
    // would test the same as the inside one.
    ASSERT_FALSE(panel.contains(editor->editFrameView()->parentWidget()->mapFrom(editor.get(), QPoint(2, 2))));
    QMimeData text;
    text.setText("dropped");
    QMimeData bookLink;
    // A link to a document is refused even over the panel, where plain text is taken.
    bookLink.setData(pasteboardMime("com.ambrex.quillon.bookLink"), "x");
    struct Case
    {
        const char *name;
        QMimeData *data;
        QPointF at;
        bool readOnly;
        bool editable;
        bool accepted;
    } cases[] = {{"inside", &text, inside, false, true, true},
                 {"outsideThePanel", &text, outside, false, true, false},
                 {"documentLink", &bookLink, inside, false, true, false},
                 {"boardNotEditable", &text, inside, true, true, false},
                 {"notesNotEditable", &text, inside, false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set in every round because the window object keeps them from the case
        // before.
        window.readOnly = c.readOnly;
        window.editable = c.editable;
        const QVariantMap info{{"draggingPasteboard", QVariant::fromValue<QObject *>(c.data)},
                               {"draggingLocation", c.at}};
        // Acceptance is expressed by returning the editor itself as the target; any other result
        // counts as refused.
        EXPECT_EQ(editor->checkDragging(info) == editor.get(), c.accepted);
    }
}

TEST_F(EditorCommands, ADropIsHandedToTheReaderWithoutTheSelectionMark)
{
    openWith(1);
    QMimeData text;
    text.setText("dropped");
    Recorder rec({"DragToNote"});
    // The drop keeps its other entries when it is passed on. "draggingLinkType" must survive
    // although its value is 0, so presence is checked and not the value.
    const QVariantMap info{{"draggingPasteboard", QVariant::fromValue<QObject *>(&text)},
                           {"draggingLocation", QPointF(100, 100)},
                           {"draggingFromSelection", true},
                           {"draggingLinkType", 0}};
    EXPECT_TRUE(editor->performDragOperation(info));
    ASSERT_EQ(rec.named("DragToNote").size(), 1);
    const QVariantMap posted = rec.named("DragToNote")[0].userInfo;
    EXPECT_EQ(posted.value("noteid"), "N00");
    EXPECT_FALSE(posted.contains("draggingFromSelection"));
    EXPECT_TRUE(posted.contains("draggingLinkType"));
    // The same pasteboard object is passed on, by pointer and not as a copy.
    EXPECT_EQ(posted.value("draggingPasteboard").value<QObject *>(), &text);

    // A card without a note takes nothing.
    editor->refreshNoteList({});
    // Opens a new editor after the list was emptied, so the card exists without a note. The
    // records are cleared next, because opening may have posted something.
    open(false);
    rec.posts.clear();
    EXPECT_FALSE(editor->performDragOperation(info));
    EXPECT_TRUE(rec.posts.isEmpty());
}

// ----- Presses and gestures -----

TEST(EditorPaging, PagesTurnOnlyForAMainlyHorizontalMove)
{
    // A move turns pages if its horizontal speed is at least as large as its vertical one,
    // whatever the direction: 50 by 50 passes, 40 by -300 does not. No movement at all is refused
    // even though both speeds are equal.
    const struct
    {
        QPointF velocity;
        bool pages;
    } cases[] = {{{300, 0}, true},  {{-300, 40}, true}, {{50, 50}, true},
                 {{0, 300}, false}, {{40, -300}, false}, {{0, 0}, false}};
    for (const auto &c : cases)
        EXPECT_EQ(NoteEditView::pagesPanMayBegin(c.velocity), c.pages)
            << c.velocity.x() << "," << c.velocity.y();
}

// A floating editor that does not dim the window leaves presses beside its panel to the
// document and the notes column below.
TEST_F(EditorCommands, PressesBesideAFloatingPanelReachTheViewsBelow)
{
    openWith(1, 0, 1, true);
    const QRectF panel = editor->editFrameInEditor();
    const QPointF beside(2, 2);
    ASSERT_FALSE(panel.contains(beside));
    EXPECT_FALSE(editor->takesPressAt(beside));
    EXPECT_TRUE(editor->takesPressAt(panel.center()));
    // The widget's mask leaves out the area beside the panel. Qt then delivers mouse events there
    // to the widget underneath, which takesPressAt() alone could not bring about.
    EXPECT_FALSE(editor->mask().contains(beside.toPoint()));
    EXPECT_TRUE(editor->mask().contains(panel.center().toPoint()));
    EXPECT_EQ(editor->childAt(beside.toPoint()), nullptr);

    // Dimming the window, it takes every press; a tap beside the panel ends typing and closes.
    editor->goFloat();
    EXPECT_TRUE(editor->takesPressAt(beside));
    // An empty mask means no restriction, so the whole editor receives presses again.
    EXPECT_TRUE(editor->mask().isEmpty());
    // The tap is recognised beside the panel but not on it, where it belongs to the card.
    EXPECT_TRUE(editor->tapMayBegin(beside));
    EXPECT_FALSE(editor->tapMayBegin(panel.center()));
    ASSERT_TRUE(editor->startNoteEditMode());
    Recorder rec({"CancelEditNote"});
    // One tap does both things here, unlike Escape, which needs one press for the comment and
    // another for the editor.
    editor->handleTap(beside);
    EXPECT_FALSE(editor->isCommenting());
    EXPECT_EQ(rec.named("CancelEditNote").size(), 1);

    // While drawing, a tap does not cancel it.
    rec.posts.clear();
    // An accidental touch beside the panel while drawing must not throw the editor away.
    editor->setPaintActive(true);
    editor->handleTap(beside);
    EXPECT_TRUE(rec.posts.isEmpty());
    editor->setPaintActive(false);
}

TEST_F(EditorCommands, AFullEditorTapsNothingAway)
{
    // Without a note line the editor covers its whole area, so no point counts as beside the
    // panel. handleTap() has to hold back by itself too, which is checked by calling it directly.
    openWith(1);
    EXPECT_TRUE(editor->mask().isEmpty());
    EXPECT_FALSE(editor->tapMayBegin(QPointF(2, 2)));
    Recorder rec({"CancelEditNote"});
    editor->handleTap(QPointF(2, 2));
    EXPECT_TRUE(rec.posts.isEmpty());
}

TEST_F(EditorCommands, AReviewTapBesideThePagesGoesToTheCard)
{
    openWith(1, 2, 3);
    const QRectF frame = editor->editFrameInEditor();
    const QRect pages = editor->pagesView()->geometry();
    // The margin left of the pages, below the top bar.
    const QPointF margin = frame.topLeft() + QPointF(pages.left() / 2.0, pages.center().y());
    EXPECT_TRUE(editor->reviewTapMayBegin(margin));
    // On the pages themselves the tap is not taken, since the card gets it there anyway.
    EXPECT_FALSE(editor->reviewTapMayBegin(frame.topLeft() + QPointF(pages.center())));
    // A visible button there works as the button.
    editor->flip();
    Button *good = editor->goodButton();
    ASSERT_TRUE(good->isVisible());
    EXPECT_FALSE(editor->reviewTapMayBegin(frame.topLeft() + QPointF(good->geometry().center())));
    // Ends the review behind the editor's back. The margin that accepted taps before now refuses
    // them, so the mode is read at each tap.
    window.column.review = 0;
    EXPECT_FALSE(editor->reviewTapMayBegin(margin));
}

// The answer keys ("1", "2", "3", Space) are the text field's while it types.
TEST_F(EditorCommands, AnswerKeysAreRefusedWhileTheReviewCommentTypes)
{
    openWith(1, 2, 3);
    // Keyboard focus is given only within an active window, and the refusal below depends on the
    // text field having it.
    host->activateWindow();
    editor->flip();
    ASSERT_TRUE(editor->canProcessKeyDown("FlashcardGood", 0, nullptr));
    editor->commentCards();
    auto *text = editor->findChild<QPlainTextEdit *>("reviewCommentText");
    ASSERT_NE(text, nullptr);
    text->setFocus();
    QCoreApplication::processEvents();
    // Asserted because the refusal would otherwise be tested without its condition.
    ASSERT_EQ(QApplication::focusWidget(), text);
    EXPECT_FALSE(editor->canProcessKeyDown("FlashcardGood", 0, nullptr));
    EXPECT_FALSE(editor->canProcessKeyDown("FlashcardHard", 0, nullptr));
    // The comment field is still open at this point. Focus alone decides, so the answer keys work
    // again as soon as it is gone.
    text->clearFocus();
    EXPECT_TRUE(editor->canProcessKeyDown("FlashcardGood", 0, nullptr));
    editor->commentCards();
}

// ----- Card drawing -----

namespace {

// Simulates a stroke with the left button on one widget. Positions are in that widget's
// coordinates, and sendEvent() delivers directly, so each event is handled before the next is
// sent.
void drag(QWidget *target, QPointF from, QPointF to, int steps = 6)
{
    auto send = [target](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, target->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The moves are spread evenly and the last one lands on `to`. From x 80 to 300 in six steps
    // the first move is at about 116.7.
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton);
    // Qt reports the buttons still down after the event, which is none once the left one is
    // released.
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

} // namespace

// Drawing on the card below its rows makes a paint comment; undo takes back only card drawing.
TEST_F(EditorCommands, PenStrokesOnTheCardBecomeAPaintCommentUndoneOnlyAsCardDrawing)
{
    // Pen choice and tool settings are remembered in the user defaults. Without clearing them the
    // drawing could start with another tool than the first pen.
    for (const char *key : {"quillon_paintmode", "quillon_peninfolist_card", "quillon_penindex_card",
                            "quillon_cardrectcutmode"})
        UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    openWith(1);
    NoteCardView *card = editor->noteEditor();
    ASSERT_NE(card, nullptr);
    QlBookNote *n = card->notes().first();
    // Comments are counted relative to this value, so whatever the fixture's note already holds
    // does not matter.
    const int before = int(n->comments().size());

    editor->addPaint();
    ASSERT_TRUE(editor->paintController());
    ASSERT_NE(editor->paintLayer(), nullptr);
    EXPECT_FALSE(editor->penButtonList().first()->isHidden());
    EXPECT_EQ(editor->currTool(), 1); // the first pen
    // Shaded strips beside the pages; the pen's button carries its colour.
    ASSERT_NE(editor->leftGrayView(), nullptr);
    ASSERT_NE(editor->rightGrayView(), nullptr);
    EXPECT_TRUE(editor->leftGrayView()->isVisible());
    EXPECT_EQ(editor->rightGrayView()->geometry().right(), editor->pagesView()->geometry().right());
    EXPECT_NE(editor->penButtonList().first()->findChild<QWidget *>("colorMark"), nullptr);
    // If this environment variable names a folder, pictures of the drawing are saved there. It
    // changes nothing in the checks.
    const QString screens = qEnvironmentVariable("EDITOR_SCREENS");

    QWidget *viewport = card->viewport();
    // Well down in the viewport, beneath the rows of this short card, where a stroke becomes a
    // comment of its own.
    const double y = viewport->height() - 120;
    drag(viewport, {80, y}, {300, y + 30});
    if (!screens.isEmpty())
        editor->window()->grab().save(screens + "/card-drawing.png");

    // Choosing the pen again opens its palette; once more closes it.
    editor->penDraw(editor->penButtonList().first());
    EXPECT_NE(editor->paletteMenu(), nullptr);
    if (!screens.isEmpty())
        editor->window()->grab().save(screens + "/card-drawing-palette.png");
    editor->penDraw(editor->penButtonList().first());
    EXPECT_EQ(editor->paletteMenu(), nullptr);

    // Finishes the open drawing and turns the stroke into a comment. The count is compared after
    // this call, once the drawing has been stored.
    card->closeDrawInternal();
    ASSERT_EQ(n->comments().size(), before + 1);
    EXPECT_EQ(n->comments().last().toMap().value("type").toString(), "PaintNote");

    // A step that is not card drawing on top: refused, nothing touched.
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // Puts a step of another kind on top of the drawing. It concerns the same note, so it must be
    // refused for its kind and not for belonging elsewhere.
    undo->beginUndoGroup("addNoteComment", {{"noteid", n->noteid()}, {"topicid", "T"}});
    n->setNotetitle("typed elsewhere");
    undo->endUndoGroup();
    Recorder rec({"ShowHUD"});
    editor->undoDraw();
    EXPECT_EQ(n->notetitle(), "typed elsewhere");
    // The other step is still the newest one, so the refused undo has not removed it from the
    // stack.
    EXPECT_EQ(undo->undoActionName(), "addNoteComment");
    ASSERT_EQ(rec.named("ShowHUD").size(), 1);
    EXPECT_EQ(rec.named("ShowHUD").first().userInfo.value("message"),
              NoteEditView::localized("CantUndoMessage"));

    // Takes the other step away with the general undo. The drawing is on top again, and undoDraw()
    // now removes it.
    undo->undo();
    editor->undoDraw();
    EXPECT_EQ(n->comments().size(), before);

    // The paint zoom fills the window and comes back, remembering the last state.
    const QRect frame = editor->editFrameView()->geometry();
    editor->zoomPaint();
    EXPECT_TRUE(editor->paintZoomed());
    // Zoomed, the panel is as high as its parent. The second call has to restore the exact frame
    // read before the first.
    EXPECT_EQ(editor->editFrameView()->height(), editor->editFrameView()->parentWidget()->height());
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("quillon_zoompaintfull"));
    editor->zoomPaint();
    EXPECT_FALSE(editor->paintZoomed());
    EXPECT_EQ(editor->editFrameView()->geometry(), frame);
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->boolForKey("quillon_zoompaintfull"));

    editor->done(editor->doneButton());
    EXPECT_FALSE(editor->paintController());
    EXPECT_EQ(editor->paintLayer(), nullptr);
    // Ending the drawing remembers the pen as the last tool, while the layer and the strips are
    // removed.
    EXPECT_EQ(editor->lastTool(), 1);
    EXPECT_EQ(editor->leftGrayView(), nullptr);
}

// An editor taken away (another note opened in its place) takes its pen palette and its menu
// with it: left on the window they would act for an editor that is gone.
TEST_F(EditorCommands, RemovedEditorLeavesNoPaletteOrMenuOnTheWindow)
{
    for (const char *key : {"quillon_paintmode", "quillon_peninfolist_card", "quillon_penindex_card",
                            "quillon_cardrectcutmode"})
        UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    openWith(1);
    editor->addPaint();
    ASSERT_TRUE(editor->paintController());
    editor->penDraw(editor->penButtonList().first());
    // A QPointer becomes null when its widget is deleted, so the check after the removal can tell
    // deletion from mere hiding without touching freed memory.
    QPointer<QWidget> palette = editor->paletteMenu();
    ASSERT_FALSE(palette.isNull());
    ASSERT_TRUE(palette->isVisible());
    editor->removeFromSuperview();
    // Objects released with deleteLater() wait for the event loop. Sending these events by hand
    // carries out the deletion before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Either way of going is accepted, deleted or hidden.
    EXPECT_TRUE(palette.isNull() || !palette->isVisible()) << "the pen palette stays on the window";

    // A new editor is needed since the first one was removed. The menu is then tested in the same
    // way as the palette.
    openWith(1);
    editor->moreMenu(editor->moreButton());
    QPointer<QlUIPopoverController> menu = editor->menuPopover();
    ASSERT_FALSE(menu.isNull());
    editor->removeFromSuperview();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull() || !menu->isPopoverVisible()) << "the more menu stays open";
}

// Undo while drawing takes back strokes of the card shown, not those left on a card paged from.
TEST_F(EditorCommands, DrawingUndoOnAnotherCardLeavesTheStrokesOfTheCardLeft)
{
    for (const char *key : {"quillon_paintmode", "quillon_peninfolist_card", "quillon_penindex_card",
                            "quillon_cardrectcutmode"})
        UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    const NoteInfoList list = openWith(2);
    list[1].note->setNotetitle("Second card"); // content of its own
    NoteCardView *card = editor->noteEditor();
    ASSERT_NE(card, nullptr);
    // Keeps the first card's note, because after paging the current card belongs to another one.
    QlBookNote *drawn = card->notes().first();
    const int before = int(drawn->comments().size());
    editor->addPaint();
    ASSERT_TRUE(editor->paintController());
    const double y = card->viewport()->height() - 120;
    drag(card->viewport(), {80, y}, {300, y + 30});
    card->closeDrawInternal();
    ASSERT_EQ(drawn->comments().size(), before + 1);

    editor->nextNote();
    QCoreApplication::processEvents();
    ASSERT_EQ(editor->noteInfoIndex(), 1);
    // Paging leaves drawing switched on, which is what makes the undo on the second card a
    // question at all.
    ASSERT_TRUE(editor->paintController());
    editor->refreshUndoRedo();
    EXPECT_FALSE(editor->undoButton()->isEnabled()) << "nothing drawn on this card";
    // Called directly although the button is disabled, so the method itself must hold back and not
    // depend on the button.
    editor->undoDraw();
    EXPECT_EQ(drawn->comments().size(), before + 1) << "the first card's strokes were undone";

    // Goes back to the card with the strokes before drawing is ended.
    editor->prevNote();
    QCoreApplication::processEvents();
    editor->done(editor->doneButton());
}

// While drawing, the bottom bar holds Done and the drawing tools alone, whatever refreshes the
// editor meanwhile: the picture, hashtag and drawing buttons stood under the tools and Done, so
// a click on Done landed on the drawing button.
TEST_F(EditorCommands, WhileDrawingTheBottomBarShowsDoneAndTheToolsApart)
{
    for (const char *key : {"quillon_paintmode", "quillon_peninfolist_card",
                            "quillon_brushinfolist_card", "quillon_cardrectcutmode"})
        UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    openWith(1);
    QWidget *frame = editor->editFrameView();
    // The button is visible before drawing starts, so its absence later is due to the drawing.
    ASSERT_TRUE(editor->imageButton()->isVisibleTo(editor.get()));
    editor->addPaint();
    ASSERT_TRUE(editor->paintController());
    // The card is refreshed while drawing, as a save or a page turn does.
    editor->refreshItemsEdit();
    QCoreApplication::processEvents();

    QList<QPair<Button *, QRect>> shown;
    // The bottom 60 points of the panel count as the bar; buttons starting higher are left out of
    // the comparison.
    const int barTop = frame->height() - 60;
    for (Button *b : frame->findChildren<Button *>()) {
        if (!b->isVisibleTo(frame))
            continue;
        // Buttons may have different parents, so each position is mapped into the panel before the
        // rectangles are compared.
        const QRect r(b->mapTo(frame, QPoint(0, 0)), b->size());
        if (r.top() >= barTop)
            shown.append({b, r});
    }
    // Compares every pair of visible buttons once and names both if they overlap.
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
                << shown[i].first->accessibleName().toStdString() << " over "
                << shown[j].first->accessibleName().toStdString();
    for (Button *b : {editor->imageButton(), editor->tagButton(), editor->paintButton()})
        EXPECT_FALSE(b->isVisibleTo(frame)) << b->accessibleName().toStdString();

    // A click at Done's middle reaches Done and ends drawing; the toolbar comes back.
    Button *done = editor->doneButton();
    const QPoint middle = done->mapTo(frame, done->rect().center());
    // childAt() returns the topmost visible widget at the point, so another button lying over Done
    // would be found here. The click below is sent to Done directly and could not reveal that.
    QWidget *hit = frame->childAt(middle);
    ASSERT_TRUE(hit == done || done->isAncestorOf(hit))
        << (hit ? hit->accessibleName().toStdString() : std::string("nothing"));
    QTest::mouseClick(done, Qt::LeftButton, Qt::NoModifier, done->rect().center());
    EXPECT_FALSE(editor->paintController());
    EXPECT_FALSE(done->isVisibleTo(frame));
    EXPECT_TRUE(editor->imageButton()->isVisibleTo(frame));
    EXPECT_TRUE(editor->tagButton()->isVisibleTo(frame));
    EXPECT_FALSE(editor->penButtonList().first()->isVisibleTo(frame));
}

// Resizing the editor while drawing re-lays out the drawing bar for the new width (undo and
// redo only on a frame wider than 380), and the layer and the shaded strips keep covering and
// edging the pages.
TEST_F(EditorCommands, ResizedWhileDrawingTheBarLayerAndStripsFollowThePages)
{
    for (const char *key : {"quillon_paintmode", "quillon_peninfolist_card",
                            "quillon_brushinfolist_card", "quillon_cardrectcutmode"})
        UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    window.metal = true;
    openWith(1);
    editor->addPaint();
    ASSERT_TRUE(editor->paintController());
    // Direct children alone, because a layer may have children of its own. Exactly one is
    // expected, and it is then followed through all sizes.
    const QList<QWidget *> layers =
        editor->paintContainer()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(layers.size(), 1);
    QWidget *layer = layers.first();

    struct Step
    {
        QSize size;
        bool undoRedo;
    };
    // 381 and 380 lie on either side of the limit. The order goes from narrow to wide and back, so
    // undo and redo have to appear and also disappear again.
    for (const Step &s : {Step{{360, 700}, false}, Step{{900, 760}, true}, Step{{381, 600}, true},
                          Step{{380, 600}, false}}) {
        SCOPED_TRACE(s.size.width());
        editor->resize(s.size);
        QCoreApplication::processEvents();
        ASSERT_EQ(editor->editFrameView()->width(), s.size.width());
        EXPECT_EQ(editor->undoButton()->isVisibleTo(editor.get()), s.undoRedo);
        // Undo and redo take the first 100 points when shown. The tools follow 44 apart, so at a
        // width of 900 they start at 100, 144, 188 and 232, and at 360 at 0, 44, 88 and 132.
        const int start = s.undoRedo ? 100 : 0;
        EXPECT_EQ(editor->penButtonList().first()->x(), start);
        EXPECT_EQ(editor->brushButtonList().first()->x(), start + 44);
        EXPECT_EQ(editor->eraserButton()->x(), start + 88);
        EXPECT_EQ(editor->rectcutButton()->x(), start + 132);

        // The layer has to fill its container after each resize, or strokes near the new edges
        // would have nothing to land on.
        EXPECT_EQ(layer->geometry(), editor->paintContainer()->rect());
        const QRect pages = editor->pagesView()->geometry();
        EXPECT_EQ(editor->leftGrayView()->x(), pages.x());
        EXPECT_EQ(editor->rightGrayView()->geometry().right(), pages.right());
        EXPECT_EQ(editor->leftGrayView()->height(), editor->rightGrayView()->height());
        // The strips end 40 above the lower edge of the pages.
        EXPECT_EQ(editor->rightGrayView()->geometry().bottom(), pages.bottom() - 40);
    }
    editor->done(editor->doneButton());
}

// Once the window is no longer dimmed (drawing done, zoomed or not; the float button), the
// views beside and above the floating panel show as they are, read from what the window holds
// on screen: a bar of the window below the editor lost its dimming only where the panel had
// been, and kept it everywhere else.
TEST_F(EditorCommands, TheViewsBesideTheFloatingPanelAreShownAgainOnceTheWindowIsNotDimmed)
{
    const QColor barColour(0, 0, 200);
    // Created before openWith() makes the editor, so it lies beneath it among the host's children.
    auto *bar = new QWidget(host.get()); // owned by the host, below the editor
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, barColour);
    bar->setPalette(palette);
    bar->setGeometry(0, 0, 1000, 60);
    bar->show();
    // Reads the window's pixels from the screen. Rendering the widgets again with grab() would
    // paint everything afresh and hide areas that were not repainted. Pending paint events are
    // handled first.
    const auto onScreen = [this] {
        QCoreApplication::processEvents();
        return host->screen()->grabWindow(host->winId()).toImage();
    };
    // Each case pairs a way to dim the window with the action that must undo it completely.
    struct Case
    {
        const char *name;
        std::function<void(NoteEditView *)> dim, undim;
    } cases[] = {
        {"drawing ended with Done", [](NoteEditView *e) { e->addPaint(); },
         [](NoteEditView *e) { e->done(e->doneButton()); }},
        {"zoomed drawing ended with Done", [](NoteEditView *e) { e->addPaint(); e->zoomPaint(); },
         [](NoteEditView *e) { e->done(e->doneButton()); }},
        {"the float button", [](NoteEditView *e) { e->goFloat(); },
         [](NoteEditView *e) { e->goFloat(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // zoomPaint() stores its state, and drawing started in another case could otherwise begin
        // zoomed.
        UserDefaults::standardUserDefaults()->removeObjectForKey("quillon_zoompaintfull");
        openWith(1, 0, 1, true);
        const QRect panel = editor->editFrameInEditor().toAlignedRect();
        // The middle point above the panel tests the bar only as long as the unzoomed panel does
        // not cover it.
        ASSERT_GT(panel.top(), bar->geometry().bottom()) << "the panel stands below the bar";
        // Left and right of the panel, and above it where the zoomed panel reached, also in
        // the rounded corners of its top, where its shadow showed.
        const QList<QPoint> points{{5, 30}, {panel.center().x(), 30}, {995, 30},
                                   {panel.left() + 1, 1}, {panel.right() - 1, 1}};
        c.dim(editor.get());
        const QImage dimmed = onScreen();
        // Proves that the window was dimmed at all. Without it the colour check below would also
        // pass if nothing had happened.
        ASSERT_NE(dimmed.pixelColor(points.first()), barColour) << "the window is not dimmed";
        c.undim(editor.get());
        const QImage shown = onScreen();
        // Colours are compared as names, so that a failure prints readable values together with
        // the point.
        for (const QPoint &p : points)
            EXPECT_EQ(shown.pixelColor(p).name().toStdString(), barColour.name().toStdString()) << p.x() << "," << p.y();
    }
}

// The floating panel's rounded corners show what lies below the editor, read from what the
// window holds on screen: neither the panel nor a square wedge of its shadow stands there.
TEST_F(EditorCommands, TheFloatingPanelsCornersShowWhatLiesBelow)
{
    // A strong colour for the host itself, so whatever shows through at the corners is easily told
    // from the panel and its shadow.
    const QColor below(0, 0, 200);
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, below);
    host->setPalette(palette);
    openWith(1, 0, 1, true);
    QCoreApplication::processEvents();
    const QImage shown = host->screen()->grabWindow(host->winId()).toImage();
    // The frame is given in the editor's coordinates and the picture in the host's, so the
    // editor's position is added.
    const QRect panel = editor->editFrameInEditor().toAlignedRect().translated(editor->pos());
    ASSERT_TRUE(host->rect().contains(panel)) << "the panel floats inside the window";
    // Two points in from each corner, well outside the corner's arc.
    const struct
    {
        const char *corner;
        QPoint point;
    } corners[] = {
        {"top left", panel.topLeft() + QPoint(2, 2)},
        {"top right", panel.topRight() + QPoint(-2, 2)},
        {"bottom left", panel.bottomLeft() + QPoint(2, -2)},
        {"bottom right", panel.bottomRight() + QPoint(-2, -2)},
    };
    for (const auto &c : corners)
        EXPECT_EQ(shown.pixelColor(c.point).name().toStdString(), below.name().toStdString())
            << c.corner;
    // Guards against a panel that is not drawn at all, with which the four corner checks would
    // pass as well.
    EXPECT_NE(shown.pixelColor(panel.center()), below) << "the panel itself shows";
}
