// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's toolbar, display-mode and card review actions: playing, reading aloud, flipping,
// commenting, listing and stopping a card review; the review filter tokens; the note chosen in
// one pane opened in the other after a display-mode switch; the buttons that only forward to
// the notebook pane or the document pane.
#include "NotesBrowser.h"
#include "ReviewFilterToggle.h"
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/SpeechService.h>
#include <platform/ui/Button.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPointer>

namespace cardplaycmd {

using B = QlUIZizidozevuController;

// Adds the board's review, display-mode and forwarding commands to a command table, each under its
// selector-like name. The handlers keep no state of their own: they read and change the board
// passed in with the call, and reach the notebook pane, the document pane and the side-note
// column's editor through it. Work that has to wait for a review or a mode switch to take effect
// goes through DelayedCall under a name on the board. Such late steps hold guarded pointers and
// note ids instead of note pointers, because the board, a button or a note may be gone by then.
NoteEditView *cardEditor(B &b)
{
    NoteLineViewController *column = b.sideNotesColumn();
    return column ? column->noteEditView() : nullptr;
}

QlUIDetailViewController *detailPane(B &b)
{
    // The cast gives nullptr when there is no detail controller or it is of another type, so
    // callers have to test the result.
    return qobject_cast<QlUIDetailViewController *>(b.detailController());
}

void reloadOutline(B &b)
{
    if (DigestTableView *table = b.fSearchViewController()->noteTableView())
        table->reloadData();
}

// Shared by starting and stopping a review, so that the outline, the focus and the status bar are
// brought up to date in the same order both ways.
void refreshAfterReview(StudyCommands &c)
{
    reloadOutline(c.board());
    c.board().refreshDisplayModeFocus();
    c.post(QStringLiteral("RefreshStatusView"));
    c.post(QStringLiteral("UpdateStatusBarHidden"));
}

void playCards(StudyCommands &c)
{
    c.board().fSearchViewController()->study();
    refreshAfterReview(c);
}

void playCardsFromUI(StudyCommands &c)
{
    // Progress in the editor is saved before study() runs; playCards itself skips this, so a start
    // from the user interface has to come through here.
    if (NoteEditView *editor = cardEditor(c.board()))
        editor->saveProgress();
    playCards(c);
}

void stopCards(StudyCommands &c)
{
    B &b = c.board();
    if (SpeechService::shared().speaking())
        SpeechService::shared().stopSpeech();
    // A quick second press of the review's done button must not end the review twice.
    if (b.flashcardsDoneBtn)
        b.flashcardsDoneBtn->setEnabled(false);
    if (NoteEditView *editor = cardEditor(b))
        editor->editModeAction();
    refreshAfterReview(c);
    // Only the button is needed later, so only the button is guarded; it stays disabled for 500 ms
    // and is left alone if it has been destroyed meanwhile.
    QPointer<Button> done = b.flashcardsDoneBtn;
    DelayedCall::perform(&b, QStringLiteral("enableExerciseDone"), 500, [done] {
        if (done)
            done->setEnabled(true);
    });
}

void speechCards(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    b.dismissPopover();
    NoteLineViewController *column = b.sideNotesColumn();
    QPointer<QObject> from(sender);
    // In study mode 3 with no review under way (no column, or review mode 0) the cards are started
    // first and speech follows 500 ms later. In other cases speech begins at once.
    if (b.studyMode() == 3 && (!column || column->reviewMode() == 0)) {
        playCardsFromUI(c);
        QPointer<B> board(&b);
        DelayedCall::perform(&b, QStringLiteral("speechCards"), 500, [board, from] {
            if (board)
                board->fSearchViewController()->speech(QVariant::fromValue(from.data()));
        });
        return;
    }
    b.fSearchViewController()->speech(QVariant::fromValue(sender));
}

void listCards(StudyCommands &c)
{
    B &b = c.board();
    if (!b.listBtn)
        return;
    // The button's selected state is the switch: it is flipped first, then read to choose the
    // direction. An unselected button becomes selected and the board resizes right; the next press
    // resizes it left.
    b.listBtn->setSelected(!b.listBtn->isSelected());
    if (b.listBtn->isSelected())
        b.resizeRight();
    else
        b.resizeLeft();
}

void toggleReviewFilter(StudyCommands &c, const QString &token)
{
    B &b = c.board();
    // The token is switched within the board's focus string, which has to be stored before the
    // notifications go out, since they tell listeners to refresh from it.
    b.setTopicFocusNoteId(reviewtoggle::toggled(b.topicFocusNoteId(), token));
    c.post(QStringLiteral("UpdateFromFocusChanged"));
    // Stays empty when there is no model tool or current topic; the refresh is posted all the
    // same.
    QString topicid;
    if (auto tool = b.modelTool())
        if (QlTopic *topic = tool->getTopicFromId(b.currTopic()))
            topicid = topic->topicid();
    c.post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topicid}});
}

// ---- Display modes: the note chosen in one pane opens in the other ----

// At most one open waits (the run loop's next pass); each display-mode switch cancels the one
// before it.
void scheduleOpen(StudyCommands &c, QlBookNote *note)
{
    B &b = c.board();
    // Cancelling comes before the null test, so passing nullptr is the way to drop a waiting open
    // without scheduling another.
    DelayedCall::cancel(&b, QStringLiteral("delayOpenDigestNote"));
    if (!note)
        return;
    // The ids are copied now, because the note object may no longer exist when the call runs.
    const QVariantMap info{{QStringLiteral("noteid"), note->noteid()},
                           {QStringLiteral("topicid"), note->topicid()},
                           {QStringLiteral("nomenu"), true}};
    QPointer<B> board(&b);
    DelayedCall::perform(&b, QStringLiteral("delayOpenDigestNote"), 0, [board, info] {
        if (board)
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("OpenBookDigestView"), board.data(), info);
    });
}

void focusInNotebookLater(B &b, const QString &noteid, int delayMs)
{
    if (noteid.isEmpty())
        return;
    QPointer<B> board(&b);
    DelayedCall::perform(&b, QStringLiteral("delayFocusInDigestView"), delayMs, [board, noteid] {
        if (board)
            board->delayFocusInDigestView({{QStringLiteral("noteid"), noteid}});
    });
}

void bookViewMode(StudyCommands &c)
{
    B &b = c.board();
    // Read before setDisplayMode, which changes the layout this choice depends on. Only split mode
    // 0 has a notebook note to carry over; from the others, nullptr just cancels a waiting open.
    QlBookNote *open = b.bookSplitMode() == 0 ? b.fSearchViewController()->focusNote() : nullptr;
    b.setDisplayMode(2);
    scheduleOpen(c, open);
}

void booknotesViewMode(StudyCommands &c)
{
    B &b = c.board();
    QString focus;
    QlBookNote *open = nullptr;
    // From split mode 2 the document pane's note is focused in the notebook after 1000 ms and no
    // open is scheduled. From 0 the notebook's note is opened on the next pass and the focus id
    // stays empty. From 1 neither happens.
    if (b.bookSplitMode() == 2)
        focus = b.documentPane()->focusNoteId();
    else if (b.bookSplitMode() == 0)
        open = b.fSearchViewController()->focusNote();
    b.setDisplayMode(1);
    focusInNotebookLater(b, focus, 1000);
    scheduleOpen(c, open);
}

void notebookViewMode(StudyCommands &c)
{
    B &b = c.board();
    // The document pane's focus is taken before the switch to mode 0, and only when coming from
    // split mode 2; otherwise the empty id makes the later focus a no-op.
    const QString focus = b.bookSplitMode() == 2 ? b.documentPane()->focusNoteId() : QString();
    b.setDisplayMode(0);
    focusInNotebookLater(b, focus, 400);
    // Drops an open left waiting by an earlier switch, which would otherwise still be posted after
    // this one.
    scheduleOpen(c, nullptr);
}

// ---- Back to the library ----

void goRootNow(StudyCommands &c)
{
    B &b = c.board();
    b.dismissPopover();
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->goRootHome(QVariant(), b.window());
}

// A home button pressed after a review went to a note's document or map leads back to that
// note's notebook; a menu, a key or the program itself goes to the library.
void goRootFromButton(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    const QString noteid = b.reviewingNoteId();
    // The way back to the note needs a remembered note, a real button as sender, a visible board
    // and a study mode other than 3. If one of these fails, the remembered note is forgotten and
    // the library opens.
    if (noteid.isEmpty() || !qobject_cast<QAbstractButton *>(sender) || b.isViewHidden()
        || b.studyMode() == 3) {
        b.clearReviewingNote();
        goRootNow(c);
        return;
    }
    QPointer<B> board(&b);
    // Runs on the next pass of the run loop, so that the button's own click handling is over
    // before the notebook closes.
    DelayedCall::perform(&b, QStringLiteral("goRootToReviewedNote"), 0, [board, noteid] {
        if (!board)
            return;
        auto tool = board->modelTool();
        QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
        // Both ids are copied before goRoot closes the notebook; after that the note pointer is
        // only compared with null, never read.
        const QString topicid = note ? note->topicid() : QString();
        const QString bookmd5 = note ? note->bookmd5() : QString();
        // 1: the notebook closes to be reopened at once; the window keeps its undo history.
        board->goRoot(QVariant(1));
        board->setContextIndex(2);
        NotificationCenter *center = NotificationCenter::defaultCenter();
        center->postNotificationName(QStringLiteral("ChangeCurrentTopic"), board.data(),
                                     {{QStringLiteral("topicid"), topicid},
                                      {QStringLiteral("bookmd5"), bookmd5},
                                      {QStringLiteral("sync"), true}});
        if (note) {
            center->postNotificationName(QStringLiteral("OpenBookDigestView"), board.data(),
                                         {{QStringLiteral("noteid"), noteid},
                                          {QStringLiteral("topicid"), topicid},
                                          {QStringLiteral("noselect"), false},
                                          {QStringLiteral("NoteClick"), false}});
            // The mind map gets a second to load the reopened notebook before the note is focused;
            // the board is checked again because it may close in that time.
            DelayedCall::perform(board.data(), QStringLiteral("delayFocusNote2"), 1000,
                                 [board, noteid] {
                                     if (board)
                                         board->focusNoteInMindMapById(noteid);
                                 });
        }
        // With the remembered note cleared, the next press of the home button goes to the library.
        board->clearReviewingNote();
    });
}

// ---- The split-view menu: the document pane's, under the note-taking bar ----

void multiView(StudyCommands &c)
{
    B &b = c.board();
    b.setPopover(nullptr);
    QlUIDetailViewController *pane = detailPane(b);
    QWidget *boardView = b.view();
    if (!pane || !boardView)
        return;
    QWidget *anchor = b.notetakeMoreBtn;
    const QRect shown = anchor && anchor->isVisible() ? QlUIPopoverController::anchorRect(anchor, boardView)
                                                      : QRect();
    // Without a visible button the menu hangs from a 44 by 44 square in the board's top right
    // corner: on a view 1000 wide it starts at x = 956, y = 0.
    const QRect from = !shown.isNull() ? shown : QRect(boardView->width() - 44, 0, 44, 44);
    pane->multiView(from, boardView);
}

// ---- Forwarding buttons ----

QWidget *anchorOr(StudyCommands &c, QObject *sender, QWidget *fallback)
{
    // A Button that sent the command serves as the anchor and the popover is left as it is. For a
    // menu, a key or no sender, the popover is cleared and the fallback is used, which may itself
    // be null.
    if (auto *button = qobject_cast<Button *>(sender))
        return button;
    c.board().setPopover(nullptr);
    return fallback;
}

} // namespace cardplaycmd

void addCardPlayCommands(StudyCommandTable &table)
{
    using namespace cardplaycmd;
    using Call = const StudyCommandCall &;
    // The availability condition for commands that use the editor without a null test of their
    // own. Removing it from commentCards: or flipCards: would let them dereference nullptr when
    // the board has no side-note column.
    const auto hasEditor = [](const StudyCommands &c) { return cardEditor(c.board()) != nullptr; };
    table.add(QStringLiteral("playCardsFromUI:"), [](StudyCommands &c, Call) { playCardsFromUI(c); });
    table.add(QStringLiteral("playCards:"), [](StudyCommands &c, Call) { playCards(c); });
    table.add(QStringLiteral("speechCards:"),
              [](StudyCommands &c, Call call) { speechCards(c, call.sender); });
    table.add(QStringLiteral("commentCards:"),
              [](StudyCommands &c, Call) { cardEditor(c.board())->commentCards(); }, hasEditor);
    table.add(QStringLiteral("flipCards:"),
              [](StudyCommands &c, Call) { cardEditor(c.board())->flipWithAnimation(); },
              hasEditor);
    table.add(QStringLiteral("stopCards:"), [](StudyCommands &c, Call) { stopCards(c); });
    table.add(QStringLiteral("listCards:"), [](StudyCommands &c, Call) { listCards(c); });
    table.add(QStringLiteral("goList:"), [](StudyCommands &c, Call) {
        // Does nothing in display modes other than 2.
        if (c.board().displayMode() == 2)
            c.board().resizeRight();
    });
    // {"token"}: one of the review filter's tokens.
    table.add(QStringLiteral("toggleReviewFilter:"), [](StudyCommands &c, Call call) {
        toggleReviewFilter(c, call.info.value(QStringLiteral("token")).toString());
    });
    table.add(QStringLiteral("bookViewMode:"), [](StudyCommands &c, Call) { bookViewMode(c); });
    table.add(QStringLiteral("booknotesViewMode:"),
              [](StudyCommands &c, Call) { booknotesViewMode(c); });
    table.add(QStringLiteral("notebookViewMode:"),
              [](StudyCommands &c, Call) { notebookViewMode(c); });
    table.add(QStringLiteral("flashcardsViewMode:"), [](StudyCommands &c, Call call) {
        // A sender that is not a widget arrives as nullptr, so flashcards() is then called without
        // an anchor.
        c.board().fSearchViewController()->flashcards(qobject_cast<QWidget *>(call.sender));
    });
    table.add(QStringLiteral("exportNotebook:"), [](StudyCommands &c, Call call) {
        c.board().fSearchViewController()->actionNotebook(
            anchorOr(c, call.sender, c.board().moreBtn));
    });
    table.add(QStringLiteral("styleSetting:"), [](StudyCommands &c, Call call) {
        B &b = c.board();
        // In study mode 2 the fallback anchor is the note-taking bar's button, otherwise the
        // general one.
        QWidget *anchor = anchorOr(c, call.sender, b.studyMode() == 2 ? b.notetakeMoreBtn : b.moreBtn);
        if (QlUIDetailViewController *pane = detailPane(b))
            pane->fontChanged(anchor);
    }, [](const StudyCommands &c) { return detailPane(c.board()) != nullptr; });
    // The notebook's cloud panel, shown by the document pane; without a button it hangs from
    // the organize bar's sort button, which is where the organize mode keeps its menus.
    table.add(QStringLiteral("cloudSetting:"), [](StudyCommands &c, Call call) {
        B &b = c.board();
        QWidget *anchor = anchorOr(c, call.sender, b.studyMode() == 2 ? b.sortBtn : b.moreBtn);
        if (QlUIDetailViewController *pane = detailPane(b))
            pane->evernoteSetting(anchor, b.currTopic());
    }, [](const StudyCommands &c) { return detailPane(c.board()) != nullptr; });
    table.add(QStringLiteral("browseNotes:"), [](StudyCommands &c, Call) {
        c.board().setPopover(nullptr);
        notesbrowser::openNotesBrowser(c.board());
    });
    table.add(QStringLiteral("goRootFromButton:"),
              [](StudyCommands &c, Call call) { goRootFromButton(c, call.sender); });
    table.add(QStringLiteral("multiView:"), [](StudyCommands &c, Call) { multiView(c); },
              [](const StudyCommands &c) { return detailPane(c.board()) != nullptr; });
    // Has no availability condition, unlike the other document pane commands: without a pane it
    // still clears the popover and then stops.
    table.add(QStringLiteral("stopPencil:"), [](StudyCommands &c, Call) {
        c.board().setPopover(nullptr);
        if (QlUIDetailViewController *pane = detailPane(c.board()))
            pane->stopApplePencil();
    });
}
