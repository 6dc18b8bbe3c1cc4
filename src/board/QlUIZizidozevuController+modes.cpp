// SPDX-License-Identifier: AGPL-3.0-or-later
// Display modes (notebook alone, side by side, document alone), study modes (read, notetake,
// organize, exercise), the book split of organize and exercise, and the panel ratio.
#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include "BoardPanes.h"
#include "QlUIDetailViewController.h"
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <sidenotes/NoteLineViewController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <platform/store/Context.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/ShadowPlate.h>

#include <QPointer>

#include <cmath>

using boardsettings::defaults;


void QlUIZizidozevuController::postFromBoard(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

void QlUIZizidozevuController::setDisplayMode(int mode)
{
    const int previous = m_displayMode;
    m_displayMode = mode;
    BoardDocumentPane *pane = documentPane();
    QWidget *paneView = m_detail ? m_detail->view() : nullptr;
    QWidget *notebookView = m_notebookPane->view();
    if (mode != previous) {
        postFromBoard(QStringLiteral("StopPlayVideo"));
        // A burst of changes counts once, when the mode has stood for 30 s.
        DelayedCall::perform(this, QStringLiteral("delayTrackDisplayMode"), 30000, [this] {
            QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
            const int count = coach->taskDisplayModeChangeCount() + 1;
            coach->setTaskDisplayModeChangeCount(count);
            const AppDelegate *app = AppDelegate::sharedInstance();
            if (!app)
                return;
            if (count <= 10)
                app->analytics().event(QStringLiteral("DisplayModeChange"),
                                       {{QStringLiteral("newMode"), m_displayMode}});
            else if (count % 16 == 0)
                app->analytics().event(QStringLiteral("DisplayModeChange0x10"),
                                       {{QStringLiteral("count"), count / 16}});
        });
        // The pen palette points at a bar the new layout may move or hide.
        if (pane->paletteMenuShown())
            pane->dismissPaletteMenu();
        pane->closeHighlightEdit();
        m_root->setFocus();
    }
    // A switch back within 0.3 s keeps the notebook pane in the board.
    DelayedCall::cancel(this, QStringLiteral("delayRemoveSearchView"));
    auto showNotebook = [&] {
        if (notebookView->parentWidget() != m_root) {
            notebookView->setParent(m_root);
            notebookView->stackUnder(bookShadowView);
        }
        notebookView->show();
    };
    if (mode == 0) {
        pane->closeHighlightEdit();
        // The pages leave the board: a menu left open over them would float over the notebook,
        // pointing at nothing.
        pane->closeMenusOverPages();
        resizeBar->hide();
        pane->showBar(true);
        if (paneView)
            paneView->hide();
        showNotebook();
        if (previous == 1) {
            layoutMapAndBooks();
            viewWillLayoutSubviews(false);
        } else {
            viewWillLayoutSubviews();
        }
        if (previous != 0)
            notebookPaneResized();
        postFromBoard(QStringLiteral("StopBookSummary"), {{QStringLiteral("force"), true}});
        postFromBoard(QStringLiteral("ClearBookPages"));
        // Organising, the outline left open comes back beside the notebook.
        if (m_studyMode == 2)
            followStudyModeWithSearch(2);
    } else if (mode == 1) {
        resizeBar->hide();
        if (paneView)
            paneView->show();
        showNotebook();
        if (previous == 0) {
            layoutMapAndBooks();
            viewWillLayoutSubviews(false);
        } else {
            viewWillLayoutSubviews();
        }
        if (previous != 1)
            notebookPaneResized();
        const double x = paneView ? paneView->x() : 0;
        resizeBar->move(int(x - (resizeBar->width() - 10) / 2.0),
                        int((m_root->height() - resizeBar->height()) / 2.0));
        pane->layoutDetailView(false);
        if (previous == 2 && !m_loading && m_studyMode <= 2)
            defaults()->setBoolForKey(pane->notemode() != 0, QStringLiteral("quillon_backnotemode"));
        if (mode != previous)
            checkBookViewSize();
        if (m_studyMode == 2)
            followStudyModeWithSearch(2);
        postFromBoard(QStringLiteral("ShowBar"), {{QStringLiteral("show"), true}});
    } else if (mode == 2) {
        resizeBar->hide();
        // The organising outline belongs beside the notebook: over the document alone it
        // would cover the pages.
        if (m_studyMode == 2)
            closeQuickSearchForStudyMode();
        DelayedCall::perform(this, QStringLiteral("delayRemoveSearchView"), 300, [this] {
            if (m_displayMode == 2)
                m_notebookPane->view()->setParent(m_parking);
        });
        if (paneView)
            paneView->show();
        viewWillLayoutSubviews();
        pane->layoutDetailView(false);
        postFromBoard(QStringLiteral("StopBookSummary"), {{QStringLiteral("force"), true}});
        if (m_studyMode <= 2 && defaults()->boolForKey(QStringLiteral("quillon_backnotemode"))
            && pane->notemode() == 0)
            postFromBoard(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("notemode"), 1}});
        if (mode != previous)
            checkBookViewSize();
    }
    if (pane->notemode() != 0)
        postFromBoard(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("refreshmargin"), 1.0}});
    // A review's card folded over the document pane goes where the new view put the pane.
    if (NoteLineViewController *column = sideNotesColumn())
        column->documentPaneLaidOut();
    refreshDisplayModeFocus();
    postFromBoard(QStringLiteral("UpdateUserActivityDic"));
    postFromBoard(QStringLiteral("SetNotebookViewUserActivity"));
}

// The notebook pane took a new width: a hybrid view lays its two halves out again, and the map
// brings its notes back into view when the new frame shows too little of them.
void QlUIZizidozevuController::notebookPaneResized()
{
    if (m_notebookPane->mixMode())
        m_notebookPane->updateViewStatus();
    m_notebookPane->refreshAfterResize();
}

void QlUIZizidozevuController::checkBookViewSize()
{
    BoardDocumentPane *pane = documentPane();
    if (pane->notemode() != 0 && (m_displayMode == 1 || (m_displayMode == 2 && m_studyMode == 3))) {
        m_lockNotelineChange = true;
        postFromBoard(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("notemode"), false}});
        m_lockNotelineChange = false;
    }
}

// The study commands carry the note chosen in one pane over to the other after the switch.
void QlUIZizidozevuController::notebookViewMode()
{
    if (!runCommandIfAvailable(QStringLiteral("notebookViewMode:"), nullptr))
        setDisplayMode(0);
}

void QlUIZizidozevuController::booknotesViewMode()
{
    if (!runCommandIfAvailable(QStringLiteral("booknotesViewMode:"), nullptr))
        setDisplayMode(1);
}

void QlUIZizidozevuController::bookViewMode()
{
    if (!runCommandIfAvailable(QStringLiteral("bookViewMode:"), nullptr))
        setDisplayMode(2);
}

void QlUIZizidozevuController::setRightMapMode(bool on)
{
    // The map's side belongs to organize mode.
    if (m_studyMode != 2)
        return;
    m_rightMapMode = on;
    defaults()->setBoolForKey(!on, QStringLiteral("quillon_leftmindmap_mode"));
    viewWillLayoutSubviews();
    m_notebookPane->viewWillLayoutSubviews();
    postFromBoard(QStringLiteral("RefreshAfterRightModeChanged"));
    // The boards of the other windows follow.
    postFromBoard(QStringLiteral("SyncRightMapMode"));
}

void QlUIZizidozevuController::updateBoardPanelRation()
{
    double r = m_studyMode == 3
                   ? 0.5
                   : defaults()->doubleForKey(QStringLiteral("quillon_boardpanelratio"));
    if (r == 0)
        r = 0.5;
    m_boardPanelRatio = r;
    const int W = m_root->width();
    int w = int(std::floor(r * W));
    w -= w % 8;
    if (w < 251)
        w = 250;
    if (w + 250 > W)
        w = W - 250;
    m_panelWidth = w;
}

void QlUIZizidozevuController::setSpeechToolbarShadow(double radius)
{
    // The bar floats over the pages; its shadow's softness tells the modes apart. A layer's
    // shadow radius is drawn as a blur of twice that many points.
    if (speechToolbar)
        ShadowPlate::cast(speechToolbar, radius * 2, QColor::fromRgbF(0, 0, 0, 0.5), 5);
}

void QlUIZizidozevuController::applyStudyModeBars(int m, int p)
{
    BoardDocumentPane *pane = documentPane();
    // Every mode button leaves its bar; the mode puts back what it shows.
    for (QWidget *v : std::initializer_list<QWidget *>{
             undoBtn, redoBtn, undoBtn2, redoBtn2, searchOrganizeBtn, sortBtn,
             exportOrganizeBtn, clipBar, drawBar, separateLineView, searchBtn, underlineBtn,
             contentsNotetakeBtn, titleLabel, notetakeBtn, epubTextHighlightBtn, videoPlayBtn,
             videoPauseBtn, searchBookNotetakeBtn})
        park(v);
    if (m != p)
        pane->closeHighlightEdit();
    DelayedCall::cancel(this, QStringLiteral("delayEnableStudyNavigation"));
    if (p == 1 && m != 1) {
        m_backHighlightMode = pane->highlightMode();
        defaults()->setIntegerForKey(m_backHighlightMode,
                                     QStringLiteral("quillon_backhighlightmode"));
        // The tool buttons follow the new mode's layout, not this passing pan tool.
        const bool locked = m_lockUpdateToolFocus;
        m_lockUpdateToolFocus = true;
        pane->setHighlightMode(0);
        m_lockUpdateToolFocus = locked;
    }
    auto insertToolBars = [this] {
        for (QWidget *v : {clipBar, separateLineView, drawBar}) {
            v->setParent(m_root);
            v->stackUnder(organizeEditBar);
        }
    };
    const int rememberedTool = m_sketchModeInDoc ? 0 : int(m_backHighlightMode);
    auto applySplit = [this] {
        if (m_bookSplitMode == 0)
            notebookViewMode();
        else if (m_bookSplitMode == 2)
            bookViewMode();
        else
            booknotesViewMode();
    };
    setSpeechToolbarShadow(m == 2 ? 5 : m == 3 ? 1 : 3);
    switch (m) {
    case 0:
        // Reading takes no handwriting: it ends through the switch, so the buttons, the stored
        // modes and the drawing layers end with it.
        if (const int sketching = (m_sketchModeInDoc ? 2 : 0) | (m_sketchModeInMap ? 1 : 0))
            editSketch(nullptr, sketching);
        pane->setHighlightMode(0);
        resizeBtn->hide();
        DelayedCall::perform(this, QStringLiteral("delayEnableStudyNavigation"), 400,
                             [this] { tempDisableView->hide(); });
        DelayedCall::perform(this, QStringLiteral("delayRefreshLayers"), 500,
                             [this] { refreshLayersOfDocument(); });
        bookViewMode();
        postFromBoard(QStringLiteral("CancelEditNote"));
        paintBoardBackground(false);
        putOn(studyNavigationBar, {epubTextHighlightBtn, videoPlayBtn, videoPauseBtn,
                                   notetakeBtn, searchBtn, titleLabel});
        notetakeBtn->setSelected(false);
        break;
    case 1:
        tempDisableView->show();
        putOn(notetakeNavigationBar, {notetakeBtn, undoBtn, redoBtn, searchBtn, underlineBtn,
                                      contentsNotetakeBtn, searchBookNotetakeBtn});
        notetakeBtn->setSelected(true);
        insertToolBars();
        clipBar->show();
        drawBar->show();
        resizeBtn->hide();
        bookViewMode();
        pane->setHighlightMode(rememberedTool);
        willAppear();
        postFromBoard(QStringLiteral("CancelEditNote"));
        paintBoardBackground(false);
        // A narrow board's document tool bar has its room only once the note-taking bars are
        // in place.
        if (isNarrowMode())
            DelayedCall::perform(this, QStringLiteral("delayLayoutNarrowToolBar"), 200, [this] {
                if (auto *opening = dynamic_cast<QlDocumentPaneOpening *>(m_detail.data()))
                    opening->layoutToolBar();
            });
        break;
    case 2: {
        // The notebook pane takes its organising view while it shows, before the split and,
        // when the split brings it on screen, after.
        const bool notebookShown = m_displayMode == 0 || m_displayMode == 1;
        if (notebookShown)
            m_notebookPane->updateFromStudyMode();
        tempDisableView->show();
        putOn(organizeNavigationBar, {searchOrganizeBtn, sortBtn, exportOrganizeBtn});
        putOn(notetakeNavigationBar, {epubTextHighlightBtn, videoPlayBtn, videoPauseBtn,
                                      undoBtn2, redoBtn2, underlineBtn});
        putOn(organizeNavigationBar, {undoBtn, redoBtn});
        putOn(notetakeNavigationBar, {contentsNotetakeBtn, searchBookNotetakeBtn});
        insertToolBars();
        resizeBtn->show();
        pane->setHighlightMode(rememberedTool);
        // Emphasis shows in the notes search only while the pages select text.
        if (pane->highlightMode() <= 3)
            postFromBoard(QStringLiteral("RefreshSearchResult"), {{QStringLiteral("force"), true}});
        willAppear();
        applySplit();
        if (!notebookShown && (m_displayMode == 0 || m_displayMode == 1))
            m_notebookPane->updateFromStudyMode();
        postFromBoard(QStringLiteral("CancelEditNote"));
        paintBoardBackground(true);
        checkBookViewSize();
        break;
    }
    case 3: {
        const bool editable = pane->noteEditable();
        clozeBtn->setEnabled(editable);
        browseBtn->setEnabled(editable);
        pane->setHighlightMode(0);
        m_notebookPane->updateFromStudyMode();
        tempDisableView->show();
        resizeBtn->hide();
        putOn(exerciseNavigationBar, {undoBtn, redoBtn, exportOrganizeBtn});
        putOn(flashcardsNavigationBar, {titleLabel});
        applySplit();
        // The card in front comes up in the side notes' editor: the document's focus note,
        // else the notebook's, else the one the last review stopped at.
        QPointer<QlUIZizidozevuController> self(this);
        DelayedCall::perform(this, QStringLiteral("delayPopupExerciseNote"), 200, [self] {
            if (!self || self->m_studyMode != 3)
                return;
            QlBookNote *note = nullptr;
            std::shared_ptr<QlModelTool> tool = self->modelTool();
            const QString focus = self->documentPane()->focusNoteId();
            if (tool && !focus.isEmpty())
                note = tool->getNoteFromId(focus);
            if (!note)
                note = self->m_notebookPane->focusNote();
            if (!note && tool) {
                const QString remembered = self->m_notebookPane->loadFlashcardsProgress();
                if (!remembered.isEmpty())
                    note = tool->getNoteFromId(remembered);
            }
            if (note)
                self->postFromBoard(QStringLiteral("PopupEditNote"),
                                    {{QStringLiteral("note"), QVariant::fromValue(note)}});
        });
        paintBoardBackground(false);
        checkBookViewSize();
        break;
    }
    default:
        break;
    }
}

void QlUIZizidozevuController::setStudyMode(int m)
{
    const int p = m_studyMode;
    const bool applying = m_applyingStudyMode;
    m_applyingStudyMode = true;
    m_studyMode = m;
    defaults()->setIntegerForKey(m, QStringLiteral("quillon_studymode"));
    // Split mode: the remembered one of the new mode; exercise shows both panes on a wide board.
    if (m != p) {
        const qint64 remembered = m == 2 ? m_backBookSplitMode : m_backBookSplitModeExercise;
        m_bookSplitMode = remembered < 0 ? 1 : int(remembered);
    }
    if (m == 3 && !isNarrowMode() && !documentPane()->sideNotesReviewing())
        m_bookSplitMode = 1;
    // The study mode of each notebook opened from a document is remembered; read mode is the
    // absence of an entry.
    const QString topic = currTopic();
    if (!topic.isEmpty() && m_contextIndex == 0) {
        QVariantMap map =
            archivedDefault(QStringLiteral("quillon_studymodemap"), int(Archive::Type::Map))
                .toMap();
        const int stored = map.value(topic, 0).toInt();
        if (stored != m) {
            if (m != 0)
                map.insert(topic, m);
            else
                map.remove(topic);
            defaults()->setObjectForKey(Archive::encode(map), QStringLiteral("quillon_studymodemap"));
        }
    }
    refreshDisplayModeFocus();
    applyStudyModeBars(m, p);
    refreshCopyCaption();
    if (p == 3) {
        // Masks shown for review leave with it: the outline shows the notes whole again.
        clozeBtn->setSelected(false);
        if (DigestTableView *table = m_notebookPane->noteTableView(); table && table->maskMode) {
            table->setMaskMode(false);
            table->loadBookNotes(nullptr);
        }
    }
    if (m != p) {
        updateBoardPanelRation();
        // Between reading and note-taking the notes search keeps its place in the side-notes
        // column; every other change leaves it in the wrong form for the new mode.
        const bool readAndNoteTake = (p == 0 && m == 1) || (p == 1 && m == 0);
        if (!readAndNoteTake)
            closeQuickSearchForStudyMode();
        else if (m_emphasisMode)
            postFromBoard(QStringLiteral("RefreshSearchResult"), {{QStringLiteral("force"), true}});
        postFromBoard(QStringLiteral("RefreshAfterStudyModeChanged"));
    }
    if (m != p && m_studyCommands)
        runCommandIfAvailable(QStringLiteral("refreshLayersBadge"), nullptr);
    if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data()))
        pane->checkPageLayout();
    followStudyModeWithSearch(m);
    updateAddMapMode();
    viewWillLayoutSubviews();
    postFromBoard(QStringLiteral("UpdateStatusBarHidden"));
    postFromBoard(QStringLiteral("RefreshStatusView"));
    m_applyingStudyMode = applying;
}

void QlUIZizidozevuController::refreshLayersOfDocument()
{
    const QString md5 = documentPane()->currentBookMd5();
    std::shared_ptr<QlModelTool> tool = modelTool();
    QPointer<QlUIZizidozevuController> self(this);
    auto job = [self, tool, md5] {
        QStringList ids;
        if (tool) {
            // The worker reads what is stored now, not what its context read before.
            if (store::Context *context = tool->managedObjectContext(); context && !context->hasChanges())
                context->reset();
            ids = tool->getNonEmptyTopicsOfBook(md5);
        }
        AsyncTaskManager::performBlockOnMain([self, ids] {
            if (!self || self->m_studyMode != 0)
                return;
            self->setLayers(ids);
            if (self->m_studyCommands)
                self->runCommandIfAvailable(QStringLiteral("refreshLayersBadge"), nullptr);
        });
    };
    AppDelegate *app = AppDelegate::sharedInstance();
    if (AsyncTaskManager *manager = app ? app->asyncTaskManager() : nullptr)
        manager->performBlockDbTool(job, tool);
    else
        job();
}

void QlUIZizidozevuController::setBookSplitMode(int s)
{
    const int q = m_bookSplitMode;
    BoardDocumentPane *pane = documentPane();
    const QString editing = pane->sideNoteEditorOpen() ? pane->sideNoteEditorNoteId() : QString();
    if ((m_studyMode == 2 || m_studyMode == 3) && s >= 0 && s <= 2) {
        if (s == 0)
            notebookViewMode();
        else if (s == 1)
            booknotesViewMode();
        else
            bookViewMode();
    }
    m_bookSplitMode = s;
    // The note open in the side notes' editor is shown again where the new split puts it.
    if (!editing.isEmpty() && s != q && (m_studyMode < 3 || s != 0)) {
        std::shared_ptr<QlModelTool> tool = modelTool();
        QlBookNote *note = tool ? tool->getNoteFromId(editing) : nullptr;
        QVariantMap info{{QStringLiteral("noteid"), editing},
                         {QStringLiteral("topicid"), note ? note->topicid() : QString()},
                         {QStringLiteral("noselect"), false},
                         {QStringLiteral("NoteClick"), true},
                         {QStringLiteral("hasNoteLine"), cardHasNoteLine()},
                         {QStringLiteral("FromNotebook"), true}};
        QPointer<QlUIZizidozevuController> self(this);
        const int context = m_contextIndex;
        AsyncTaskManager::performBlockDelay(
            [self, info, context] {
                if (!self)
                    return;
                NoteLineViewController *column = self->sideNotesColumn();
                if (column && !column->tempReviewNoteIds().isEmpty())
                    return;
                // An editor closed meanwhile stays closed: leaving review changes the split
                // on its way to closing the card, and would bring the card back for editing.
                if (!self->documentPane()->sideNoteEditorOpen())
                    return;
                // Nor does a board closing or left meanwhile (another document opened in its
                // place): the card would take the reader back to its own document.
                if (self->isViewHidden() || self->m_contextIndex != context)
                    return;
                self->postFromBoard(QStringLiteral("OpenBookDigestView"), info);
            },
            0);
    }
    refreshDisplayModeFocus();
    if (!pane->sideNotesReviewing()) {
        if (m_studyMode == 2) {
            m_backBookSplitMode = s;
            defaults()->setIntegerForKey(s, QStringLiteral("quillon_booksplitmode"));
        } else {
            m_backBookSplitModeExercise = s;
            defaults()->setIntegerForKey(s, QStringLiteral("quillon_booksplitmode_exercise"));
        }
    }
}
