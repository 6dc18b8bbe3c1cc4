// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BoardPanes.h"
#include "QlUIDetailViewController.h"
#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <mindmap/MapBoardHost.h>
#include <db/QlModelTool.h>
#include <cards/NoteCardView.h>
#include <editor/NoteEditView.h>
#include <editor/NoteEditorServices.h>
#include <editor/NotePopoverEditor.h>
#include <mindmap/ForumMindMapController.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <pageview/ExportPDFViewController.h>
#include <pageview/PageNoteHosts.h>
#include <pageview/PageViewHosts.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/web/WebBrowsing.h>

namespace {

// Answers what map views, page views, readers, the note editor and the PDF export ask about the
// study board and document pane of their window. A question starts from a widget or object, finds
// its window and asks the app delegate for that window's controller; a dynamic_cast turns a
// missing or different controller into nullptr. No board or pane pointer is stored between calls,
// so answers follow the windows as they change. Without a board, methods fall back to a neutral
// value such as false, 0 or an empty string. installStudyBoardMakers() registers it all, and
// nothing here is reached before it runs.
QlUIDetailViewController *documentPaneOfView(const QWidget *view)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlWindow *window = view ? CheckNotify::windowOfView(view) : nullptr;
    return app && window ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(window))
                         : nullptr;
}

// The board of the window that holds `view`, or nullptr when there is no app delegate, no view, or
// the window's controller is not this board class. Callers test the result each time because a map
// can also live in a window without a board.
QlUIZizidozevuController *boardOfView(const QWidget *view)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !view)
        return nullptr;
    return dynamic_cast<QlUIZizidozevuController *>(
        app->zizidozevuController(CheckNotify::windowOfView(view)));
}

// Reads the opacity from the dynamic property "alpha" of the pane's view. An invalid QVariant
// means that the property was never set or that there is no pane, and both count as fully opaque.
// At 0.4 the pane is translucent but not transparent; at 0 it is both.
double notebookPaneAlpha(const QWidget *view)
{
    QlUIZizidozevuController *board = boardOfView(view);
    QWidget *pane = board ? board->fSearchViewController()->view() : nullptr;
    const QVariant alpha = pane ? pane->property("alpha") : QVariant();
    return alpha.isValid() ? alpha.toDouble() : 1.0;
}

// The note editor of the side-notes column of the window of `view`, while it is open.
NoteEditView *sideNotesEditor(const QWidget *view)
{
    // noteEditorOpen() is asked first, so a column that still has an editor view but is not open
    // gives nullptr. The methods that read or steer the side-notes editor rely on this and need no
    // check of their own for a closed editor.
    QlUIDetailViewController *pane = documentPaneOfView(view);
    return pane && pane->noteEditorOpen() ? dynamic_cast<NoteEditView *>(pane->sideNoteEditView())
                                          : nullptr;
}

// What the map views of a window ask of its study board.
class BoardMapHost final : public mindmap::MapBoardHost
{
public:
    // A map's menus and notices stand within its board: the window holds the menu bar too,
    // and a menu over a map's top edge covered it.
    QWidget *boardView(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        QWidget *root = board ? board->view() : nullptr;
        // The board's view is used only when it really contains the asking view. isAncestorOf() is
        // false for a widget in another top-level window, and also for the root itself; in those
        // cases the base class chooses the view.
        if (root && root->isAncestorOf(view))
            return root;
        return MapBoardHost::boardView(view);
    }
    bool studyCommandAvailable(const QWidget *view, const QString &handler) override
    {
        return BoardStudyCommands::of(boardOfView(view)).canPerform(handler);
    }
    std::optional<QString> boardFocusNoteId(const QWidget *view, const QString &topicid) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        // The board keeps a focus note for its current notebook only. If it shows notebook A and a
        // map of notebook B asks, the answer is nullopt, meaning that the board cannot say, and
        // not A's focus note. An empty string, by contrast, is an answer from the board itself.
        if (!board || topicid.isEmpty() || board->currTopic() != topicid)
            return std::nullopt;
        return board->topicFocusNoteId();
    }
    bool setBoardFocusNoteId(const QWidget *view, const QString &topicid,
                             const QString &noteid) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        // The same test as for reading, since setTopicFocusNoteId() takes no notebook id: without
        // it a map of another notebook would overwrite the focus note of the one the board shows.
        // False tells the caller that nothing was stored.
        if (!board || topicid.isEmpty() || board->currTopic() != topicid)
            return false;
        board->setTopicFocusNoteId(noteid);
        return true;
    }
    bool openIdeaFromDraft(const QWidget *view, QObject *sender) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        // False means that there was no pane to open the idea in; true says only that the request
        // was passed on.
        if (!board || !board->fSearchViewController())
            return false;
        board->fSearchViewController()->openIdea(sender, true);
        return true;
    }
    QString notebookPaneTopic(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board ? board->currTopic() : QString();
    }
    bool sketchModeInMap(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->sketchModeInMap();
    }
    mindmap::MapInkTool mapInkTool(const QWidget *) override
    {
        // The pen or the highlighter brush the map's pen commands chose last, as for pages.
        const UserDefaults *d = UserDefaults::standardUserDefaults();
        // Only the exact value "brush" selects the highlighter brush. Any other stored value, and
        // a setting never written, passes false. The setting belongs to the user and not to a
        // window, so the view is ignored.
        return mindmap::MapInkTool::fromSettings(
            d->stringForKey(QStringLiteral("quillon_lastpenmode")) == QLatin1String("brush"));
    }
    bool dragAndDropMode(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->dragAndDropMode();
    }
    int studyMode(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        // 0 stands for having no board, here and in displayMode(), so a caller cannot tell a
        // missing board from one whose mode is 0.
        return board ? board->studyMode() : 0;
    }
    int displayMode(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board ? board->displayMode() : 0;
    }
    bool isNarrowMode(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->isNarrowMode();
    }
    bool isNotebookPaneMainMap(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        // Compares identity, not containment: a child widget of the main map answers false. The
        // test of `view` keeps a null view from matching a pane whose map is null too, and the
        // cast brings both sides to the same pointer type.
        return board && view
               && static_cast<const QWidget *>(board->fSearchViewController()->noteMindMap()) == view;
    }
    bool notebookPaneMixMode(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->fSearchViewController() &&
               board->fSearchViewController()->isMixMode();
    }
    QWidget *quickSearchOutline(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board ? board->digestTableViewInSearch() : nullptr;
    }
    QWidget *mapTopCover(const QWidget *view) override
    {
        if (!isNotebookPaneMainMap(view))
            return nullptr;
        // isNotebookPaneMainMap() has just answered true for this view, which it does only when
        // the board exists, so the board is used here without another test. Keep that check first
        // if the method is changed; mapBottomCover() depends on it in the same way.
        QlUIZizidozevuController *board = boardOfView(view);
        return board->fSearchViewController()->ideaButton();
    }
    QWidget *mapBottomCover(const QWidget *view) override
    {
        if (!isNotebookPaneMainMap(view))
            return nullptr;
        QlUIZizidozevuController *board = boardOfView(view);
        // Faded out, it fades in again over the same place at the next excerpt or choice of
        // where excerpts go: a fit keeps clear of it all the while it is shown.
        return board->fSearchViewController()->insertBtn();
    }
    bool handOverVideo(const QWidget *view, const QString &noteid) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->handOverVideo(noteid);
    }
    bool documentVideoPlaying(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->documentVideoPlaying();
    }
    bool hasBlockingPopover(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->hasPopover();
    }
    // The board fades the notebook pane through its "alpha" (1 when never set).
    bool notebookPaneTransparent(const QWidget *view) override
    {
        // Zero or below counts as gone. A pane in the middle of a fade, say at 0.1, is still not
        // transparent, though notebookPaneTranslucent() already reports it.
        return notebookPaneAlpha(view) <= 0;
    }
    bool notebookPaneTranslucent(const QWidget *view) override
    {
        return notebookPaneAlpha(view) < 1;
    }
    bool sideNotesEditorOpen(const QWidget *view) override
    {
        // The column's editor counts only while the side notes show beside the notebook.
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->displayMode() == 1 && board->documentPane()->sideNoteEditorOpen();
    }
    QString sideNotesEditorNoteId(const QWidget *view) override
    {
        const NoteEditView *editor = sideNotesEditor(view);
        const NoteCardView *card = editor ? editor->noteEditor() : nullptr;
        // A card can show several notes, and the first one stands for the editor: a card with
        // notes n1 and n2 answers n1. A closed editor, a missing card, an empty list and a null
        // first entry all give an empty id.
        const QList<QlBookNote *> notes = card ? card->notes() : QList<QlBookNote *>();
        return notes.isEmpty() || !notes.front() ? QString() : notes.front()->noteid();
    }
    // A notebook shown as it was on a day of its history takes no edits from the map.
    bool notEditable(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->notEditable();
    }
    bool enableWiki(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        // Unlike the yes/no questions around it, this one answers true without a board, so a map
        // outside any board keeps its wiki links on. Writing it as `board && ...` like its
        // neighbours would turn them off there.
        return !board || board->enableWiki();
    }
    bool sideNotesCommenting(const QWidget *view) override
    {
        const NoteEditView *editor = sideNotesEditor(view);
        return editor && editor->isCommenting();
    }
    bool popoverEditorEditing(const QWidget *) override
    {
        // The popover editor is one shared instance, so the answer is the same whichever view
        // asks.
        return NotePopoverEditor::sharedInstance()->editing();
    }
    bool researchBrowserOpen(const QWidget *view) override
    {
        // The view is tested first because its window() is needed for the lookup; a null view
        // answers false.
        return view && WebBrowsing::loaded().browserModeOfWindow(view->window()) == 2;
    }
    void clearDictNotesInfo(const QWidget *view, const QString &noteid) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        // The local shared_ptr keeps the model tool alive for the whole call while the plain note
        // pointer obtained from it is in use. An empty id is never looked up, and an id that finds
        // no note leaves the pane untouched.
        const std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
        QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
        if (board && note)
            board->fSearchViewController()->clearDictNotesInfo(note);
    }
    void closeSideNotesEditor(const QWidget *view) override
    {
        // The pane is asked to close its editor only when one is open, so calling this twice in a
        // row does nothing the second time.
        if (QlUIDetailViewController *pane = documentPaneOfView(view); pane && pane->noteEditorOpen())
            pane->closeSideNoteEditor();
    }
    // The map's copies into a notebook or a deck go to the document pane's notebook picker,
    // with the map's notebook as the one they come from.
    bool selectTopicForNotes(const QWidget *view, const QRectF &, const QStringList &noteids,
                             bool flashcards, const QStringList &topNoteids, bool alert) override
    {
        QlUIDetailViewController *pane = documentPaneOfView(view);
        // The source notebook is known only when the asking view is itself a map scroll view. For
        // any other widget the cast fails and the request goes out with an empty topicid, but it
        // still goes out.
        const auto *map = dynamic_cast<const mindmap::MindMapScrollView *>(view);
        // With no pane to show the picker or no notes to copy, nothing opens and the caller gets
        // false. Otherwise the result is the pane's own answer to the request.
        if (!pane || noteids.isEmpty())
            return false;
        QlUIDetailViewController::PickerRequest request;
        request.topicid = map ? map->currTopic() : QString();
        request.notes = noteids;
        request.exerciseMode = flashcards;
        request.topLevelNotes = topNoteids;
        request.alert = alert;
        return pane->selectTopic(request);
    }
    void setSideNotesEditorLockScrollUpdate(const QWidget *view, bool on) override
    {
        if (NoteEditView *editor = sideNotesEditor(view))
            editor->setLockScrollUpdate(on);
    }
    QWidget *draftMapView(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        QWidget *draft = board ? board->draftMindMap() : nullptr;
        // isVisible() is also false when a parent is hidden, so a draft map on a hidden pane is
        // reported as nullptr. Callers therefore get a draft map only while it is shown.
        return draft && draft->isVisible() ? draft : nullptr;
    }
    bool floatingMapShown(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        ForumMindMapController *mini = board ? board->floatMindMapController() : nullptr;
        // Having a controller is not enough: its view may not be there or may be hidden, and both
        // mean that no floating map is shown. The tests run in this order so that view() is never
        // asked of a null controller.
        return mini && mini->view() && mini->view()->isVisible();
    }
    void dismissBookTips(const QWidget *view) override
    {
        if (QlUIZizidozevuController *board = boardOfView(view))
            board->dismissBookTips();
    }
    bool doubleClickFocus(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->doubleClickFocus();
    }
    bool cardHasNoteLine(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->cardHasNoteLine();
    }
    int draggingCopy(const QWidget *view) override
    {
        // A drag out of a mini map takes that window's own mode.
        for (const QWidget *w = view; w; w = w->parentWidget())
            if (auto *map = qobject_cast<const mindmap::MindMapScrollView *>(w)) {
                // The drag may start on a child widget deep inside the map, so the loop climbs the
                // parents until it meets a map scroll view. That map's controller tells whether it
                // is a mini map, whose mode then wins over the board's.
                if (auto *mini = dynamic_cast<ForumMindMapController *>(map->mindmapController()))
                    return int(mini->draggingCopy());
                // Only the nearest map counts. When it is not a mini map the climb ends here, so a
                // map further up cannot answer for it, and the board's mode below is used.
                break;
            }
        QlUIZizidozevuController *board = boardOfView(view);
        return board ? int(board->draggingCopy()) : 0;
    }
    bool sideNotesReviewing(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->documentPane()->sideNotesReviewing();
    }
    bool lockFocusNote(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->lockFocusNote();
    }
    void setLockFocusNote(const QWidget *view, bool on) override
    {
        if (QlUIZizidozevuController *board = boardOfView(view))
            board->holdFocusNote(on);
    }
    void clearNotebookPaneFocus(const QWidget *view) override
    {
        // The board and its notebook pane are tested separately, as either can be missing. The
        // next methods that act on the pane use the same pattern and do nothing then.
        if (QlUIZizidozevuController *board = boardOfView(view);
            board && board->fSearchViewController())
            board->fSearchViewController()->clearFocus();
    }
    void cancelNotebookPaneRestorePos(const QWidget *view) override
    {
        if (QlUIZizidozevuController *board = boardOfView(view);
            board && board->fSearchViewController())
            board->fSearchViewController()->cancelRestorePos();
    }
    void toggleNotebookPaneEditMode(const QWidget *view) override
    {
        if (QlUIZizidozevuController *board = boardOfView(view);
            board && board->fSearchViewController())
            board->fSearchViewController()->edit();
    }
    QString memberShortName(const QWidget *view, const QString &authorId) override
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        // A null view is a valid question here, for callers that have an author id but no widget:
        // the app delegate then picks the board without being given a window. A view whose window
        // has no board does not fall back to that one and gives an empty name.
        QlUIZizidozevuController *board =
            view ? boardOfView(view)
                 : app ? dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController())
                       : nullptr;
        return board ? board->memberShortName(authorId) : QString();
    }
    void restoreNotebookPaneMultiEditButton(const QWidget *view) override
    {
        if (QlUIZizidozevuController *board = boardOfView(view);
            board && board->fSearchViewController())
            board->fSearchViewController()->restoreMultiEditButton();
    }
    QWidget *notebookPaneMap(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->fSearchViewController() ? board->fSearchViewController()->noteMindMap()
                                                        : nullptr;
    }
    void widenNotebookSide(const QWidget *view) override
    {
        if (QlUIZizidozevuController *board = boardOfView(view))
            board->growMindMap();
    }
    void setReviewingNote(const QWidget *view, const QString &noteid) override
    {
        if (QlUIZizidozevuController *board = boardOfView(view))
            board->setReviewingNote(noteid);
    }
    bool presentationDisplay(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->presentationDisplay();
    }
    void resizeBoardRight(const QWidget *view) override
    {
        if (QlUIZizidozevuController *board = boardOfView(view))
            board->resizeRight();
    }
    QWidget *notebookPaneIdeaButton(const QWidget *view) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        return board && board->fSearchViewController()
                   ? board->fSearchViewController()->ideaButton()
                   : nullptr;
    }
    // The map's multi-selection and link commands are the notebook pane's, which knows which
    // of its views holds the selection.
    bool startLinking(const QWidget *view, const QString &) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr;
        // False tells the map that no pane took the command. The note id in the second parameter
        // is not used, because the pane works from its own selection; the view is passed on only
        // as the sender, which is why its const is cast away.
        if (!pane)
            return false;
        pane->copylink(const_cast<QWidget *>(view));
        return true;
    }
    bool cutOrCopySelection(const QWidget *view, int mode) override
    {
        using Pane = NoteSearchViewController;
        // The mode arrives as a plain int, so it is checked against the three values the pane
        // knows before anything is looked up. Any other number returns false and never reaches
        // cutOrCopyNote().
        if (mode != Pane::CopyNotes && mode != Pane::CutNotes && mode != Pane::ReferenceNotes)
            return false;
        QlUIZizidozevuController *board = boardOfView(view);
        Pane *pane = board ? board->fSearchViewController() : nullptr;
        if (!pane)
            return false;
        pane->cutOrCopyNote(mode);
        // True means that the pane was given the command, not that notes were copied:
        // cutOrCopyNote() may find nothing selected, and its outcome is not passed back.
        return true;
    }
    // A new audio comment through the shared comment editor, anchored where the map's menu
    // was (board coordinates).
    bool recordAudio(const QWidget *view, const QString &noteid, const QRectF &rect) override
    {
        QlUIZizidozevuController *board = boardOfView(view);
        const std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
        QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
        // Everything the recording needs is checked before the shared editor is touched: a board
        // with a view to anchor in, an existing note and an available recorder. If one is missing
        // the caller gets false and no editor opens.
        if (!board || !board->view() || !note || !NotePopoverEditor::voiceRecorderAvailable())
            return false;
        // toAlignedRect() rounds outwards, so the integer anchor covers the whole menu: a rect at
        // (10.4, 20.6) of size 30 x 12 becomes (10, 20) of size 31 x 13. The rect is in the
        // coordinates of the board's view, so that view must be the one passed with it.
        NotePopoverEditor::sharedInstance()->audioHighlightViewTargetPopoverRectIndex(
            note, board->view(), const_cast<QWidget *>(view), rect.toAlignedRect(), -1);
        return true;
    }
};

// The question editing of the note editor in a window's side-notes column, which the picture
// panel offers after pictures were added to a flashcard.
class ColumnEditorQuestions final : public PopupEditorQuestions
{
public:
    // Constant, because it says only that these questions can be put here. Whether a given window
    // has an editor is settled by the other two methods, which look it up at each call.
    bool available() const override { return true; }
    bool questionEditing(QWidget *window) const override
    {
        NoteEditView *editor = editorOf(window);
        // An editor without a card is not editing a question, so both are tested before the card
        // is asked.
        return editor && editor->noteEditor() && editor->noteEditor()->questionEditing();
    }
    void questionSetting(QWidget *window) override
    {
        if (NoteEditView *editor = editorOf(window))
            editor->editQuestion();
    }

private:
    // Goes from the window to its document pane, then to the side-notes column and its editor
    // view, and gives nullptr at the first step that is missing. It starts from a window where
    // sideNotesEditor() starts from a view, and it does not ask noteEditorOpen().
    static NoteEditView *editorOf(QWidget *window)
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        auto *pane = app && window ? dynamic_cast<QlUIDetailViewController *>(app->readerViewController(window))
                                   : nullptr;
        SideNotesColumn *column = pane ? pane->fNoteLineController() : nullptr;
        return column ? dynamic_cast<NoteEditView *>(column->noteEditView()) : nullptr;
    }
};

} // namespace

// Fills the slots through which other libraries reach the board. The functions stored here capture
// nothing and look up the app delegate and window when called, so they stay valid after this
// returns and can be installed before any window or board exists.
void installStudyBoardMakers()
{
    NoteEditorServices::setPopupEditorQuestions(std::make_unique<ColumnEditorQuestions>());
    // A reference to the shared makers, so the assignments below change the ones the factory uses;
    // a copy would be lost at the end of the function.
    QlPaneMakers &makers = QlPaneFactory::makers();
    installDocumentPaneMakers();
    makers.studyBoard = [](UIKitBridgeAppDelegate *owner,
                           QlDocumentPane *pane) -> QlStudyBoard * {
        // The maker receives the owner first and the pane second, while the board's constructor
        // takes the pane first.
        return new QlUIZizidozevuController(pane, owner);
    };
    // The library's own posts at a start and while it shows, which neither the board nor the
    // document pane (nor anything they hold) observes, or which they need not hear before they
    // are made: a document that arrives for a notice the pane does not show yet, a picture the
    // notebook pane did not ask for, the scroll places of views not made when the window loses
    // the focus, the review reminders (built from the store alone), a notebook's change (saved
    // without a board while none is made). Every other post makes them first.
    installUnboardedSaves();
    // The assignment replaces the whole set, and the names must match the posted ones exactly. Add
    // a name only if neither the board nor the document pane observes it: posted before they are
    // made, it would no longer cause them to be made and they would miss it.
    makers.studyPanesNeedNotHear = {
        QStringLiteral("AppWalkThrough"),        QStringLiteral("ApplicationResignActive"),
        QStringLiteral("CloudKitSuspendCountChanged"),
        QStringLiteral("RefreshBookThumbmails"), QStringLiteral("RefreshHomeWebView"),
        QStringLiteral("RefreshSpotLightOfTopic"), QStringLiteral("SaveMindMapThumbnail"),
        QStringLiteral("StopWaitHUD"),
        QStringLiteral("SwitchBar"),             QStringLiteral("TopicSetDirty"),
        QStringLiteral("UpdateHashtags"),
        QStringLiteral("UpdateRepetitionNotifications"), QStringLiteral("UpdateUserNotifications"),
    };
    // The readers ask the board of their own window.
    ReaderHosts::shared().studyBoard = [](const QObject *reader) -> ReaderStudyBoard * {
        AppDelegate *app = AppDelegate::sharedInstance();
        QlWindow *window = CheckNotify::windowOfObject(reader);
        if (!app || !window)
            return nullptr;
        auto *board = dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(window));
        // The board is handed out only if it says itself that it stands in the reader's window.
        // Should the lookup give a board of another window, the reader gets nullptr and not a
        // neighbour's board.
        return board && board->window() == window ? board : nullptr;
    };
    ReaderHosts::shared().otherBoards = [](const QObject *reader) {
        QList<ReaderStudyBoard *> out;
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app)
            return out;
        QlWindow *own = CheckNotify::windowOfObject(reader);
        for (QlWindow *window : app->windowsInActive()) {
            // The reader's own window is left out. With windows A, B and C, a reader in A and no
            // board in C, the list holds only B's board. A reader that is in no window has nothing
            // to leave out and gets the boards of all the listed windows.
            if (window == own)
                continue;
            auto *board = dynamic_cast<QlUIZizidozevuController *>(app->zizidozevuController(window));
            if (board && board->window() == window)
                out << board;
        }
        return out;
    };
    // The map host is handed over as a unique_ptr, so its life is no longer managed here. It has
    // no fields, and one instance can therefore serve the maps of every window.
    mindmap::MapBoardHost::install(std::make_unique<BoardMapHost>());
    // The page views ask the board of their own window.
    PageViewHosts::shared().studyBoard = [](const QWidget *view) -> StudyBoardHost * {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app)
            return nullptr;
        // The cast goes to the concrete board class, and the return then converts it to the host
        // interface the page views know; a failed cast stays nullptr through that conversion.
        return dynamic_cast<QlUIZizidozevuController *>(
            app->zizidozevuController(CheckNotify::windowOfView(view)));
    };
    // The page views' search hits, drawing modes, undo of the eraser, and the board's modes come
    // from the document pane and the board of their own window.
    PageViewHosts::shared().documentPane = [](const QWidget *view) -> DocumentPaneHost * {
        // The same pane object serves two interfaces: here it is returned as a DocumentPaneHost,
        // and just below as a PageNotesPane. Both come from documentPaneOfView(), so page views
        // and their notes agree on the pane of a window.
        return documentPaneOfView(view);
    };
    PageNoteHosts &notes = PageNoteHosts::shared();
    notes.pane = [](const QWidget *view) -> PageNotesPane * { return documentPaneOfView(view); };
    notes.studyMode = [](const QWidget *view) {
        const QlUIZizidozevuController *board = boardOfView(view);
        // Without a board this is 0, the same fallback as BoardMapHost::studyMode(), so pages and
        // maps in a window without a board see the same mode.
        return board ? board->studyMode() : 0;
    };
    notes.sketchModeInDoc = [](const QWidget *view) {
        const QlUIZizidozevuController *board = boardOfView(view);
        return board && board->sketchModeInDoc();
    };
    // The PDF export panel shows its map and outline rows from the organising modes on.
    ExportPDFViewController::studyModeLookup() = [](const QWidget *view) {
        const QlUIZizidozevuController *board = boardOfView(view);
        return board ? board->studyMode() : 0;
    };
    notes.studyBoardView = [](const QWidget *view) -> QWidget * {
        QlUIZizidozevuController *board = boardOfView(view);
        // Page notes get the board's root widget, or nullptr in a window without a board, which
        // callers must expect.
        return board ? board->view() : nullptr;
    };
}
