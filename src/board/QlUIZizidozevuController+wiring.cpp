// SPDX-License-Identifier: AGPL-3.0-or-later
// The notifications the board hears from the panes of every window, filtered by window, and
// the gesture recognisers of its root view. Handlers the board carries out itself are called
// directly; the rest belong to the study commands above the board and reach them through
// BoardStudyCommands, which refuses them (nothing happens) until that library installs itself.
#include "QlUIDetailViewController.h"
#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabBar.h>
#include <widgets/SelectionPanGesture.h>

#include <QHash>
#include <QLoggingCategory>

// Feeds window notifications and root-view gestures into the board. A post first passes the window
// test in its observer, then handleNotification picks the work by handler name: a method of the
// board if it has one, otherwise the study commands, otherwise just a debug line. A gesture first
// asks its should-begin callback and then acts on the document pane, posts a notification, or goes
// to the study commands or the board's drag handlers. Both paths ask studyCommands() at the moment
// of use, so commands installed after the wiring was built are still found.
Q_LOGGING_CATEGORY(lcBoardWiring, "board.wiring", QtInfoMsg)

namespace {

// Which posts a handler acts on: those of its own window, those of the other windows, or any.
enum class From { Own, Others, Any };

// One row per notification name. Two names may share a handler, as RefreshStraightMode and
// AnnotationLineSettingChanged do with refreshDrawChanged:.
struct Observed
{
    const char *name;
    From from;
    // Matched as plain text in handleNotification, so case and the trailing colon count:
    // recalcDueCount has none. A misspelt handler still compiles and shows up only as the debug
    // line at the end of that method.
    const char *handler;
};

// The names the board registers here, in registration order; the handlers of the names it
// registers with its saving, modes and theme code are not repeated.
constexpr Observed kObserved[] = {
    {"RefreshTocList", From::Own, "refreshTocList:"},
    {"SketchEnableChanged", From::Own, "sketchEnableChanged:"},
    {"CheckBooksTab", From::Own, "checkBooksTab:"},
    {"SyncTextLinks", From::Others, "syncTextLinks:"},
    {"OpenReference", From::Own, "openReference:"},
    {"OpenHotword", From::Own, "openHotword:"},
    {"ClonePen", From::Own, "clonePen:"},
    {"DeletePen", From::Own, "deletePen:"},
    {"RefreshStraightMode", From::Own, "refreshDrawChanged:"},
    {"AnnotationLineSettingChanged", From::Own, "refreshDrawChanged:"},
    {"PlayStateChanged", From::Own, "playStateChanged:"},
    {"StopPlayVideo", From::Any, "stopPlayVideo:"},
    {"ShowExcerptSettingGuide", From::Own, "showExcerptSettingGuide:"},
    {"DonateNoteShortcut", From::Own, "donateNoteShortcut:"},
    {"OpenDraftMindMap", From::Own, "openDraftMindMap:"},
    {"OpenFloatMindMap", From::Own, "openFloatMindMap:"},
    {"CloseDraftMindMap", From::Own, "closeDraftMindMap:"},
    {"CloseFloatMindMap", From::Own, "closeFloatMindMap:"},
    {"UpdateUserActivityDic", From::Own, "updateUserActivityDic:"},
    {"SetShortcutUserActivity", From::Own, "setShortcutUserActivity:"},
    {"SetNotebookViewUserActivity", From::Own, "setNotebookViewUserActivity:"},
    {"AddToReview", From::Own, "addToReview:"},
    {"ReviewNote", From::Own, "reviewNote:"},
    {"RefreshInsertPrompt", From::Own, "refreshInsertPrompt:"},
    {"UpdateMaskModeChg", From::Own, "updateMaskModeChg:"},
    {"DismissPopover", From::Own, "dismissPopover:"},
    {"OCRForNote", From::Own, "OCRForNote:"},
    {"SwitchMindMapContext", From::Own, "switchMindMapContext:"},
    {"highlightModeChanged", From::Own, "updateFocus:"},
    {"ViewNotePicture", From::Own, "viewNotePicture:"},
    {"StopWebDownload", From::Own, "stopWebDownload:"},
    {"RepetitionDirty", From::Own, "repetitionDirty:"},
    {"UpdateResearchOnWeb", From::Own, "updateResearchOnWeb:"},
    {"ResearchOnWeb", From::Own, "researchOnWeb:"},
    {"NotelineSizeChange", From::Own, "NotelineSizeChange:"},
    {"UpdateSearch", From::Own, "UpdateSearch:"},
    {"ClearSearch", From::Own, "ClearSearch:"},
    {"RecalcDueCount", From::Any, "recalcDueCount"},
    {"RefreshBookTabs", From::Any, "refreshBookTabsFromNotify:"},
};

} // namespace

// The callbacks hold a bare pointer to the board. They are registered under this as observer, so
// the single removeObserver(this) in the destructor, or on destruction of the root view, ends them
// all; an observer added under another key would outlive the board.
void QlUIZizidozevuController::observeStudyNotifications()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    for (const Observed &row : kObserved) {
        const From from = row.from;
        const QString handler = QString::fromLatin1(row.handler);
        // No sender is named here; the window test inside the callback does the filtering. The
        // callback copies from and handler because it runs long after the loop's locals are gone.
        center->addObserver(this, QString::fromLatin1(row.name), nullptr,
                            [this, from, handler](const Notification &n) {
                                // For SyncTextLinks (Others), a post from this window gives own =
                                // true and is dropped, while one from a second window goes
                                // through. For an Own row it is the reverse, and Any fails both
                                // tests, so it is never dropped.
                                const bool own = ownWindow(n);
                                if ((from == From::Own && !own) || (from == From::Others && own))
                                    return;
                                handleNotification(handler, n.userInfo);
                            });
    }
    // Note focus across panes and windows.
    observeFocusNotifications();
    // "onlyOthers": the posting window already shows the change, and a window in the
    // background refreshes when it comes back.
    center->addObserver(this, QStringLiteral("RefreshAfterDBChange"), nullptr,
                        [this](const Notification &n) {
                            // A post without the flag reads as false and refreshes every window
                            // that hears it, the posting one included. With the flag, if window A
                            // posts while B is in front and C in the background, only B goes on.
                            // With no app delegate, no window counts as being in the background.
                            if (n.userInfo.value(QStringLiteral("onlyOthers")).toBool()) {
                                AppDelegate *app = AppDelegate::sharedInstance();
                                if (ownWindow(n) || (app && app->appInBackground(window())))
                                    return;
                            }
                            handleNotification(QStringLiteral("refreshAfterDBChange:"),
                                               n.userInfo);
                        });
}

void QlUIZizidozevuController::handleNotification(const QString &handler, const QVariantMap &info)
{
    // Set before any branch, so it also names a handler that nobody then carries out.
    m_lastHandled = handler;
    // Handlers the board carries out itself.
    if (handler == QLatin1String("dismissPopover:")) {
        dismissPopover();
        return;
    }
    if (handler == QLatin1String("updateFocus:")) {
        refreshDisplayModeFocus();
        updateFocus();
        return;
    }
    using Own = std::function<void(QlUIZizidozevuController *, const QVariantMap &)>;
    // Built once and shared by every board, which is why the entries take the board as an argument
    // instead of capturing this. A capture would tie all later boards to the first one.
    static const QHash<QString, Own> own = {
        {QStringLiteral("openDraftMindMap:"),
         [](QlUIZizidozevuController *b, const QVariantMap &i) { b->openDraftMindMap(i); }},
        {QStringLiteral("closeDraftMindMap:"),
         [](QlUIZizidozevuController *b, const QVariantMap &i) { b->closeDraftMindMap(i); }},
        {QStringLiteral("openFloatMindMap:"),
         [](QlUIZizidozevuController *b, const QVariantMap &i) { b->openFloatMindMap(i); }},
        {QStringLiteral("closeFloatMindMap:"),
         [](QlUIZizidozevuController *b, const QVariantMap &) { b->closeFloatMindMap(); }},
        {QStringLiteral("UpdateSearch:"),
         [](QlUIZizidozevuController *b, const QVariantMap &i) {
             // A post without text searches for the empty string.
             b->updateSearch(i.value(QStringLiteral("text")).toString());
         }},
        {QStringLiteral("ClearSearch:"),
         [](QlUIZizidozevuController *b, const QVariantMap &) { b->clearSearch(); }},
        {QStringLiteral("refreshTocList:"),
         [](QlUIZizidozevuController *b, const QVariantMap &) {
             // The topic comes from the notebook pane, not from the post, and is empty while that
             // pane does not exist.
             b->loadChildMindMapTOC(b->currTopic());
         }},
        {QStringLiteral("updateUserActivityDic:"),
         [](QlUIZizidozevuController *b, const QVariantMap &) { b->updateUserActivityDic(); }},
        {QStringLiteral("setNotebookViewUserActivity:"),
         [](QlUIZizidozevuController *b, const QVariantMap &) {
             b->setNotebookViewUserActivity();
         }},
        {QStringLiteral("setShortcutUserActivity:"),
         [](QlUIZizidozevuController *b, const QVariantMap &i) { b->setShortcutUserActivity(i); }},
        {QStringLiteral("donateNoteShortcut:"),
         [](QlUIZizidozevuController *b, const QVariantMap &i) { b->donateNoteShortcut(i); }},
    };
    // A handler found here never reaches the study commands, even if they could perform it too.
    if (auto it = own.find(handler); it != own.end()) {
        it.value()(this, info);
        return;
    }
    if (handler == QLatin1String("checkBooksTab:")) {
        checkBooksTab();
        return;
    }
    if (handler == QLatin1String("refreshBookTabsFromNotify:")) {
        // A missing reload entry reads as false.
        refreshBookTabs(info.value(QStringLiteral("reload")).toBool());
        // The tabs follow a document's new title; so do the bars that name it.
        documentPane()->refreshDocumentTitles();
        return;
    }
    if (handler == QLatin1String("switchMindMapContext:")) {
        switchMindMapContext(info);
        return;
    }
    if (handler == QLatin1String("NotelineSizeChange:")) {
        // In other display modes the post still counts as handled: it returns here and is not
        // offered to the study commands.
        if (m_displayMode == 1)
            checkBookViewSize();
        return;
    }
    // What is left goes by name to the study commands, for example openReference:, clonePen: or
    // refreshAfterDBChange:.
    BoardStudyCommands &commands = studyCommands();
    if (commands.canPerform(handler)) {
        commands.performWithInfo(handler, info);
        return;
    }
    // The category starts at info level, so this line appears only once debug output is switched
    // on for board.wiring.
    qCDebug(lcBoardWiring) << handler << "is not available in this version";
}

// The callbacks read the board's members when a gesture happens, not now. That matters because
// viewDidLoad calls this before buildToolBars, so views may still be missing at this point.
void QlUIZizidozevuController::buildGestures()
{
    // Needs the root view, which loadView makes before viewDidLoad runs.
    GestureRouter *router = GestureRouter::routerForView(m_root);

    // A single tap outside the open pen palette closes it.
    auto *tap = new TapGestureRecognizer;
    tap->setObjectName(QStringLiteral("tapG"));
    // The point is taken in the palette's own coordinates, where its rectangle starts at 0,0. With
    // a palette 200 wide and 40 high, a tap at (20, 10) is left to the palette and one at (-5, 10)
    // begins the gesture.
    tap->setShouldBegin([this](GestureRecognizer *g) {
        auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data());
        QWidget *palette = pane ? pane->paletteView() : nullptr;
        if (!palette || !palette->isVisible())
            return false;
        const QPointF p = g->locationInView(palette);
        return !QRectF(palette->rect()).contains(p);
    });
    connect(tap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        if (g->state() != GestureRecognizer::State::Ended)
            return;
        if (auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data()))
            pane->cancelPalette();
    });
    router->addGestureRecognizer(tap);

    auto *doubleTap = new TapGestureRecognizer;
    doubleTap->setObjectName(QStringLiteral("dtapG"));
    doubleTap->setNumberOfTapsRequired(2);
    // The text view blocks a double tap only while it is visible and under the pointer; when it is
    // absent or hidden, the switch alone decides.
    doubleTap->setShouldBegin([this](GestureRecognizer *g) {
        if (!m_enableDoubleClickCheck)
            return false;
        QWidget *check = m_doubleClickCheckTextView;
        return !check || !check->isVisible()
               || !QRectF(check->rect()).contains(g->locationInView(check));
    });
    connect(doubleTap, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        // The outline and the map convert the point from the board's view, the object.
        if (g->state() == GestureRecognizer::State::Ended)
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("DoubleClickZizidozevu"), m_root,
                {{QStringLiteral("pos"), g->locationInView(m_root)}});
    });
    router->addGestureRecognizer(doubleTap);

    // Dragging a document tab out of the tab band: the study commands carry the drag.
    auto *tabDrag = new SelectionPanGesture;
    tabDrag->setObjectName(QStringLiteral("panGDrag"));
    tabDrag->setShouldBegin([this](GestureRecognizer *g) {
        // Whether the drag can be carried out is settled here, since the triggered handler below
        // performs it without asking again.
        if (!booksTabBar || booksTabBar->isHidden()
            || !studyCommands().canPerform(QStringLiteral("handleDrag:")))
            return false;
        // The cast relies on the callback being handed the gesture it was set on, a
        // SelectionPanGesture.
        const QPointF start = static_cast<SelectionPanGesture *>(g)->panStartInView(booksTabBar);
        if (!QRectF(booksTabBar->rect()).contains(start))
            return false;
        for (StripTab *tab : booksTabBar->items()) {
            // Lying in the band is not enough, as it may have room beside its tabs. The start
            // point goes through global coordinates into each tab's own: with a tab whose left
            // edge is at 100 in the band, a start at 130 becomes 30 and is tested against that
            // tab's rectangle.
            if (QRectF(tab->rect()).contains(tab->mapFromGlobal(booksTabBar->mapToGlobal(start))))
                return true;
        }
        return false;
    });
    connect(tabDrag, &GestureRecognizer::triggered, this, [this](GestureRecognizer *g) {
        // Passed on in every state, unlike the taps, which act on Ended only, so the receiver has
        // to read the state from the gesture itself.
        studyCommands().perform(QStringLiteral("handleDrag:"), g);
    });
    router->addGestureRecognizer(tabDrag);

    // The quick-search panel drag and the handle drags begin only where the board's gesture
    // arbitration allows; the arbitration also chooses what a handle drag moves.
    auto *pan = new SelectionPanGesture;
    pan->setObjectName(QStringLiteral("panG"));
    pan->setShouldBegin([this](GestureRecognizer *g) { return quickSearchPanShouldBegin(g); });
    connect(pan, &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *g) { handlePan(g); });
    router->addGestureRecognizer(pan);
    // A pan despite its object name. It shares handleLongPress with the real long press below; the
    // flag given to handleDragShouldBegin is what tells the two apart when they ask to begin.
    auto *longPan = new SelectionPanGesture;
    longPan->setObjectName(QStringLiteral("longG"));
    longPan->setShouldBegin(
        [this](GestureRecognizer *g) { return handleDragShouldBegin(g, true); });
    connect(longPan, &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *g) { handleLongPress(g); });
    router->addGestureRecognizer(longPan);
    auto *longPress = new LongPressGestureRecognizer;
    longPress->setObjectName(QStringLiteral("longG2"));
    longPress->setShouldBegin(
        [this](GestureRecognizer *g) { return handleDragShouldBegin(g, false); });
    connect(longPress, &GestureRecognizer::triggered, this,
            [this](GestureRecognizer *g) { handleLongPress(g); });
    router->addGestureRecognizer(longPress);
}

// Lends the queue that the document pane owns, so the pointer must not be deleted or kept beyond
// the pane. It is null when the pane is gone or is of another type, and callers have to test for
// that.
SerialQueue *QlUIZizidozevuController::searchQueue() const
{
    auto *pane = qobject_cast<QlUIDetailViewController *>(m_detail.data());
    return pane ? &pane->queueSearch() : nullptr;
}
