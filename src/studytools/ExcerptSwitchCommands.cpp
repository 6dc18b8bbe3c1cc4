// SPDX-License-Identifier: AGPL-3.0-or-later
// Switches of how excerpts are made and shown: the outline's cloze masks, the emphasis tool,
// new excerpts into the mind map, excerpting versus pen drawing.
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>

#include <QCoreApplication>
#include <QPointer>

namespace excerptcmd {

using B = QlUIZizidozevuController;

// Flips the switches that govern how excerpts are made and shown, and registers them as study
// commands. Each switch changes the board or the outline first; the emphasis and mind map switches
// then store the new value in the defaults and report it in a HUD. Later steps read the mode back
// from the board, so they must stay behind the flip. The cloze masks are not stored here: their
// state lives in the outline table, which may not exist until the board has been resized.
QString text(const char *key)
{
    return QCoreApplication::translate("StudyCommands", key);
}

UserDefaults *defaults()
{
    return AppDelegate::sharedInstance()->defaults();
}

// Without a detail controller the whole board view is used. The rect is in window coordinates, as
// it is sent along as the HUD's frame.
QRectF paneInWindow(B &b)
{
    QWidget *view = b.detailController() ? b.detailController()->view() : b.view();
    return QRectF(view->rect().translated(view->mapTo(view->window(), QPoint())));
}

// Takes a weak pointer because it may run after a delay, when the board can be gone. If the
// outline still does not exist, nothing is flipped.
void flipMasks(QPointer<B> board)
{
    if (!board)
        return;
    if (DigestTableView *table = board->fSearchViewController()->noteTableView()) {
        table->setMaskMode(!table->maskMode);
        // Loaded after the flip, so the notes are read with the new mask mode already set.
        table->loadBookNotes(nullptr);
    }
}

void cloze(B &b)
{
    if (b.displayMode() == 2)
        b.resizeRight();
    QPointer<B> board(&b);
    // An outline that already exists is flipped at once; waiting is needed only when the resize
    // has yet to create it.
    if (b.fSearchViewController()->noteTableView()) {
        flipMasks(board);
        return;
    }
    // The outline comes with the resize.
    DelayedCall::perform(&b, QStringLiteral("clozeAfterResize"), 200,
                         [board] { flipMasks(board); });
}

void emphasisHighlight(StudyCommands &c, QObject *sender)
{
    B &b = c.board();
    // Emphasis is not used in study mode 0, so the board moves to mode 1 before the flip.
    if (b.studyMode() == 0)
        b.setStudyMode(1);
    b.setEmphasisMode(!b.emphasisMode());
    if (b.underlineBtn)
        b.underlineBtn->setSelected(b.emphasisMode());
    // The excerpt settings on screen show whether emphasis hides words: they open again with
    // the new state.
    if (b.emphasisAsClozeOnBookFlag() && b.popover()) {
        // The panel's rows are a snapshot, so it is closed and built anew. Passing the button as
        // sender makes it an anchored popover; with a null button it would come up as a sheet.
        b.setPopover(nullptr);
        b.runCommandIfAvailable(QStringLiteral("excerptSetting:"), b.addtomapBtn);
    }
    // A call without a sender shows no message, but the mode is still stored and the search
    // results refreshed.
    if (sender)
        c.post(QStringLiteral("ShowHUD"),
               {{QStringLiteral("message"),
                 b.emphasisMode() ? text("EmphasisOn") : text("EmphasisOff")},
                {QStringLiteral("frame"), paneInWindow(b)},
                {QStringLiteral("duration"), 2.0}});
    defaults()->setBoolForKey(b.emphasisMode(), QStringLiteral("quillon_emphasiswordmode"));
    c.post(QStringLiteral("RefreshSearchResult"), {{QStringLiteral("force"), true}});
}

void toggleAddMap(StudyCommands &c)
{
    B &b = c.board();
    b.updateAddMapMode();
    auto tool = b.modelTool();
    // Reached only when switching on in study mode 0 or 1. It returns before the flip, so the
    // mode, the stored value and the HUD stay as they were.
    if (b.studyMode() <= 1 && !b.addToMapMode() && !b.currTopic().isEmpty() && tool
        && !tool->hasNotesNotHidden(b.currTopic())) {
        // A notebook without visible notes starts its mind map from the document instead.
        c.post(QStringLiteral("SendNoteToMap"), {{QStringLiteral("topicid"), b.currTopic()}});
        return;
    }
    b.setAddToMapMode(!b.addToMapMode());
    b.refreshDisplayModeFocus();
    // Study mode 2 has its own key, so the choice made there does not overwrite the one for the
    // other modes. The value read here is already the new one.
    defaults()->setBoolForKey(b.addToMapMode(), b.studyMode() == 2
                                                    ? QStringLiteral("quillon_addtomapmode")
                                                    : QStringLiteral("quillon_addtomapmode_inread"));
    c.post(QStringLiteral("ShowHUD"),
           {{QStringLiteral("message"),
             b.addToMapMode() ? text("NewHighlightIntoMap") : text("NewHighlightIntoMapOff")},
            {QStringLiteral("frame"), paneInWindow(b)},
            {QStringLiteral("duration"), 2.0}});
}

} // namespace excerptcmd

void addExcerptSwitchCommands(StudyCommandTable &table)
{
    using namespace excerptcmd;
    using Call = const StudyCommandCall &;
    table.add(QStringLiteral("cloze:"), [](StudyCommands &c, Call) { cloze(c.board()); });
    table.add(QStringLiteral("updateMaskModeChg:"), [](StudyCommands &c, Call) {
        B &b = c.board();
        DigestTableView *table = b.fSearchViewController()->noteTableView();
        // Without an outline the button shows as off.
        if (b.clozeBtn)
            b.clozeBtn->setSelected(table && table->maskMode);
    });
    table.add(QStringLiteral("emphasisHighlight:"),
              [](StudyCommands &c, Call call) { emphasisHighlight(c, call.sender); });
    table.add(QStringLiteral("toggleAddMap:"), [](StudyCommands &c, Call) { toggleAddMap(c); });
    table.add(QStringLiteral("forceEnableAddMap"), [](StudyCommands &c, Call) {
        c.board().updateAddMapMode();
        // Toggles only from off, so repeated calls do not switch the mode back. A notebook without
        // visible notes may still take the early return in toggleAddMap and stay off.
        if (!c.board().addToMapMode())
            toggleAddMap(c);
    });
    table.add(QStringLiteral("annoSegChange:"), [](StudyCommands &c, Call call) {
        auto *pane = qobject_cast<QlUIDetailViewController *>(c.board().detailController());
        auto *seg = qobject_cast<FlatSegmentedControl *>(call.sender);
        if (!pane || !seg)
            return;
        // Segment 1 starts highlighting with the pencil; any other index, including -1 for no
        // selection, ends drawing.
        if (seg->selectedSegmentIndex() == 1)
            pane->pencilHighlight();
        else
            pane->doneDraw();
    });
}
