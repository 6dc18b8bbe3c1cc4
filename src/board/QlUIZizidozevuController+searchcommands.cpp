// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's search commands: where the notes search and the search in documents show in each
// study mode (beside the notebook, in the side-notes column, in a popover, docked beside the
// board) and how they come and go; and the pane-split commands that step the board between
// notebook only, side by side and document only.
#include "QlUIZizidozevuController.h"
#include "QlUIDetailViewController.h"

#include "BoardPanes.h"
#include "BoardSettings.h"

#include <mindmap/MindMapScrollView.h>
#include <notebookpane/NoteSearchViewController.h>
#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/CornerMask.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/ui/WidgetAnchor.h>
#include <search/NoteQuickSearchController.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/ShadowPlate.h>

#include <QApplication>

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <functional>

namespace searchcmd {

// A desktop build has no phone idiom: popovers never become dialogs, the side-notes column
// takes the notes search whatever the board's width and the search in documents may dock.
constexpr bool kPhoneIdiom = false;

using SearchCommand = std::function<void(QlUIZizidozevuController *, QObject *)>;

const QHash<QString, SearchCommand> &searchCommands()
{
    using B = QlUIZizidozevuController;
    static const QHash<QString, SearchCommand> commands = {
        {QStringLiteral("search:"), [](B *b, QObject *s) { b->search(s); }},
        {QStringLiteral("searchInBooks:"), [](B *b, QObject *s) { b->searchInBooks(s); }},
        {QStringLiteral("resizeLeft:"), [](B *b, QObject *) { b->resizeLeft(); }},
        {QStringLiteral("resizeRight:"), [](B *b, QObject *) { b->resizeRight(); }},
        {QStringLiteral("resizeTop:"), [](B *b, QObject *) { b->resizeTop(); }},
        {QStringLiteral("backToMap:"), [](B *b, QObject *) { b->backToMap(); }},
        {QStringLiteral("toggleNotebook:"), [](B *b, QObject *) { b->toggleNotebook(); }},
        {QStringLiteral("split:"), [](B *b, QObject *s) { b->toggleSearchFloat(s); }},
    };
    return commands;
}

Button *asButton(QObject *sender) { return qobject_cast<Button *>(sender); }

void setSelected(Button *button, bool selected)
{
    if (button)
        button->setSelected(selected);
}

bool isSelected(const Button *button) { return button && button->isSelected(); }

void setEnabled(Button *button, bool enabled)
{
    if (button)
        button->setEnabled(enabled);
}

// The first segment of the pane's scope selector (the notes); switchMode only when it moved.
void selectScope(NoteQuickSearchController *pane, int segment)
{
    FlatSegmentedControl *seg = pane->segControl();
    if (!seg || seg->selectedSegmentIndex() == segment)
        return;
    seg->setSelectedSegmentIndex(segment);
    pane->switchMode(seg);
}

void setEditingDisabled(NoteQuickSearchController *pane, bool disabled)
{
    if (DigestTableView *table = pane->tableView())
        table->disableEdit = disabled;
}

void setMaskModeOff(NoteQuickSearchController *pane)
{
    if (DigestTableView *table = pane->tableView())
        table->setMaskMode(false);
}

// A pane leaving a popover keeps the popover's rounded mask, which follows its size, unless it
// is taken away.
void detach(QWidget *view)
{
    roundCorners(view, 0);
    view->hide();
}

QRect anchorRect(QWidget *anchor, QWidget *in)
{
    return anchorRectIn(anchor, in);
}

QColor themeColor(QlTheme::Role role, double alpha = 1)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QColor c = app ? app->color(role) : (role == QlTheme::Role::Shadow ? QColor(Qt::black) : QColor(Qt::white));
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

// The pane's look where it is shown: floating over the board it casts a soft shadow (a blur of
// twice the radius) and has rounded corners; in the column and in popovers it is flat and
// square. A shadow radius of 0 is no shadow.
void setPaneLook(NoteQuickSearchController *pane, double shadowRadius, double opacity, double corner)
{
    QWidget *v = pane->view();
    if (shadowRadius > 0)
        ShadowPlate::cast(v, shadowRadius * 2, themeColor(QlTheme::Role::Shadow, opacity), corner);
    else
        ShadowPlate::remove(v);
    pane->setCornerRadius(corner);
}

void setFlatPopoverLook(QlUIPopoverController *popover)
{
    popover->configureFlatPopoverWithBackgroundColor(themeColor(QlTheme::Role::Background), 9);
}

} // namespace searchcmd

bool QlUIZizidozevuController::isSearchCommand(const QString &command)
{
    return searchcmd::searchCommands().contains(command);
}

bool QlUIZizidozevuController::runSearchCommand(const QString &command, QObject *sender)
{
    const auto &commands = searchcmd::searchCommands();
    auto it = commands.find(command);
    if (it == commands.end())
        return false;
    it.value()(this, sender);
    return true;
}

double QlUIZizidozevuController::organizeSearchWidth(double notebookWidth, double barWidth,
                                                     double boardWidth)
{
    const double W = notebookWidth;
    double width;
    if (W > 450)
        width = 400;
    else if (W > 350)
        width = (W - 350) * 0.7 + 330;
    else if (W > barWidth + 20)
        width = W - 20;
    else
        width = barWidth;
    width = std::min(width, boardWidth / 3);
    return std::max(width, barWidth);
}

// ---- The notes search ----

void QlUIZizidozevuController::search(QObject *sender)
{
    if (m_studyMode == 2) {
        if (!searchcmd::isSelected(searchOrganizeBtn)) {
            // Opened again over its closing slide, which stops without its end: the button
            // the slide held back is pressed again.
            searchcmd::setEnabled(searchOrganizeBtn, true);
            openOrganizeSearch();
        } else {
            closeOrganizeSearch(true);
        }
        return;
    }
    NoteLineViewController *column = sideNotesColumn();
    const bool inColumn = (m_studyMode == 0 || m_studyMode == 1)
                          && !(searchcmd::kPhoneIdiom && isNarrowMode()) && column && column->notelinePane();
    if (!inColumn) {
        showSearchPopover(sender);
        return;
    }
    NoteQuickSearchController *pane = quickSearchController();
    QWidget *v = pane->view();
    if (searchcmd::isSelected(searchBtn) && v->parentWidget() == column->notelinePane()) {
        // Kept so that the pane comes back beside the document after a visit to another mode.
        boardsettings::defaults()->setBoolForKey(false, QStringLiteral("quillon_bookoutlinemode"));
        searchcmd::setSelected(searchBtn, false);
        searchcmd::setSelected(searchOrganizeBtn, false);
        pane->beginAppearanceTransition(false, true);
        QPointer<QlUIZizidozevuController> self(this);
        ViewAnimation::animateGeometry(v, v->geometry().translated(0, v->height()), 200, [self] {
            if (!self || !self->m_quickSearch)
                return;
            NoteQuickSearchController *p = self->m_quickSearch.get();
            searchcmd::detach(p->view());
            searchcmd::setEditingDisabled(p, true);
            p->endAppearanceTransition();
            self->postFromBoard(QStringLiteral("OpenAllFootBadge"));
            self->refreshSideNotesSoon();
        });
        return;
    }
    if (documentPane()->notemode() == 0)
        postFromBoard(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("notemode"), 1}});
    boardsettings::defaults()->setBoolForKey(true, QStringLiteral("quillon_bookoutlinemode"));
    searchcmd::setSelected(searchBtn, true);
    searchcmd::setSelected(searchOrganizeBtn, true);
    pane->setMarginMode(true);
    pane->setPopoverSearch(false);
    searchcmd::selectScope(pane, 0);
    searchcmd::setMaskModeOff(pane);
    searchcmd::setEditingDisabled(pane, false);
    searchcmd::setPaneLook(pane, 0, 0, 0);
    QWidget *host = column->notelinePane();
    v->setParent(host);
    v->setGeometry(host->rect());
    column->layoutColumn();
    const QRect rest = v->geometry();
    v->move(rest.x(), rest.y() + rest.height());
    pane->beginAppearanceTransition(true, true);
    v->show();
    v->raise();
    QPointer<QlUIZizidozevuController> self(this);
    ViewAnimation::animateGeometry(v, rest, 200, [self] {
        if (self && self->m_quickSearch)
            self->m_quickSearch->endAppearanceTransition();
    });
    postFromBoard(QStringLiteral("CloseAllFootBadge"));
}

QRectF QlUIZizidozevuController::openSearchOutlineAtX(double x)
{
    searchcmd::setSelected(searchBtn, true);
    searchcmd::setSelected(searchOrganizeBtn, true);
    setOutlineOpen(true);
    NoteQuickSearchController *pane = quickSearchController();
    pane->setMarginMode(false);
    pane->setPopoverSearch(false);
    searchcmd::selectScope(pane, 0);
    searchcmd::setMaskModeOff(pane);
    searchcmd::setPaneLook(pane, 5, 0.35, 10);

    const QRectF rest = organizeSearchRestFrame();
    const double width = rest.width();
    QRectF start = rest.translated(rightMapMode() ? width : -width, 0);
    start.translate(x, 0);
    QWidget *v = pane->view();
    v->setParent(m_root);
    v->setGeometry(start.toRect());
    pane->beginAppearanceTransition(true, true);
    if (organizeEditBar && organizeEditBar->parentWidget() == m_root)
        v->stackUnder(organizeEditBar);
    v->show();
    pane->endAppearanceTransition();
    return rest;
}

QRectF QlUIZizidozevuController::organizeSearchRestFrame() const
{
    // Under the organize bar, as wide as the notebook side allows, its edge on the bar's.
    const QRectF bar = organizeNavigationBar ? QRectF(organizeNavigationBar->geometry())
                                             : QRectF();
    const double boardW = m_root->width();
    const double boardH = m_root->height();
    const double top = bar.y() + bar.height() + 20;
    double height = boardH - top - 20;
    if (m_outlineHeight > 0 && m_outlineHeight < height)
        height = m_outlineHeight;
    const double notebookW = m_notebookPane->view()->width();
    const double width = organizeSearchWidth(notebookW, bar.width(), boardW);
    const double left = rightMapMode() ? bar.x() - (width - bar.width()) : bar.x();
    return QRectF(left, top, width, height);
}

void QlUIZizidozevuController::openOrganizeSearch()
{
    const QRectF rest = openSearchOutline();
    const bool editOutline = boardsettings::defaults()->boolForKey(QStringLiteral("quillon_outline_edit"));
    QWidget *v = m_quickSearch->view();
    QPointer<QlUIZizidozevuController> self(this);
    ViewAnimation::animateGeometry(v, rest.toRect(), editOutline ? 100 : 300, [self, editOutline] {
        if (!self || !self->m_quickSearch)
            return;
        if (editOutline && (self->m_displayMode == 0 || self->m_displayMode == 1))
            self->m_quickSearch->edit(nullptr);
        self->viewWillLayoutSubviews();
        // The outline shown over the map takes the keys: left behind it, arrows and Return
        // would walk and edit nodes the user no longer sees.
        if (!self->sketchModeInMap()) {
            DigestTableView *outline = self->m_quickSearch->tableView();
            QWidget *holder = QApplication::focusWidget();
            if (outline && outline->QWidget::isVisible()
                && !(holder && self->m_quickSearch->view()->isAncestorOf(holder))) {
                self->m_keysBeforeOutline = holder;
                outline->setFocus(Qt::OtherFocusReason);
            }
        }
        DelayedCall::perform(self, QStringLiteral("searchMapResponder"), 500, [self] {
            if (!self || !self->sketchModeInMap())
                return;
            if (mindmap::MindMapScrollView *map = self->m_notebookPane->noteMindMap())
                map->setFocus();
        });
    });
}

QRectF QlUIZizidozevuController::organizeSearchClosedFrame() const
{
    QWidget *v = m_quickSearch->view();
    QRectF target = v->geometry();
    target.moveLeft(rightMapMode() ? m_root->width() + 20 : -(target.width() + 20));
    return target;
}

void QlUIZizidozevuController::closeOrganizeSearch(bool animated)
{
    NoteQuickSearchController *pane = quickSearchController();
    // The keys leave with the outline for where they were before it took them (the map when
    // that has gone), not for whatever control comes next in the window.
    if (QWidget *holder = QApplication::focusWidget(); holder && pane->view()->isAncestorOf(holder)) {
        QWidget *back = m_keysBeforeOutline;
        if (!back || !back->isVisible() || pane->view()->isAncestorOf(back))
            back = m_notebookPane->noteMindMap();
        if (back && back->isVisible())
            back->setFocus(Qt::OtherFocusReason);
    }
    m_keysBeforeOutline = nullptr;
    searchcmd::setSelected(searchBtn, false);
    searchcmd::setSelected(searchOrganizeBtn, false);
    pane->beginAppearanceTransition(false, animated);
    const QRectF target = organizeSearchClosedFrame();
    auto finish = [self = QPointer<QlUIZizidozevuController>(this)] {
        if (!self || !self->m_quickSearch)
            return;
        searchcmd::setEnabled(self->searchBtn, true);
        searchcmd::setEnabled(self->searchOrganizeBtn, true);
        NoteQuickSearchController *p = self->m_quickSearch.get();
        searchcmd::detach(p->view());
        searchcmd::setEditingDisabled(p, true);
        p->endAppearanceTransition();
        self->m_notebookPane->refreshEditBar();
        self->viewWillLayoutSubviews();
    };
    if (!animated) {
        // Closed on the way to a popover: the organize panel's open state is kept. Moved
        // through the animation so that a slide still running stops instead of winning.
        ViewAnimation::animateGeometry(pane->view(), target.toRect(), 0, finish);
        return;
    }
    searchcmd::setEnabled(searchOrganizeBtn, false);
    setOutlineOpen(false);
    ViewAnimation::animateGeometry(pane->view(), target.toRect(), 300, finish);
    if (sketchModeInMap())
        postFromBoard(QStringLiteral("RefreshCanvasResponder"));
}

bool QlUIZizidozevuController::organizeSearchShown() const
{
    return m_studyMode == 2 && searchcmd::isSelected(searchOrganizeBtn) && m_quickSearch
           && m_quickSearch->view()->parentWidget() == m_root && m_quickSearch->view()->isVisible();
}

bool QlUIZizidozevuController::organizeSearchClosing() const
{
    return m_studyMode == 2 && !searchcmd::isSelected(searchOrganizeBtn) && m_quickSearch
           && m_quickSearch->view()->parentWidget() == m_root && m_quickSearch->view()->isVisible();
}

bool QlUIZizidozevuController::quickSearchPlaced() const
{
    // Placed beside the notebook or in the side-notes column, even while the board is hidden
    // (a notebook reopening in another context passes through the library).
    QWidget *v = m_quickSearch ? m_quickSearch->view() : nullptr;
    return v && v->parentWidget() && !v->isHidden();
}

void QlUIZizidozevuController::closeQuickSearchForStudyMode()
{
    // A pane shown in a popover goes with the popover; one on the board stays behind in the
    // form of the mode it was opened for unless it is taken down here.
    if (!quickSearchPlaced() || m_popover)
        return;
    searchcmd::setSelected(searchOrganizeBtn, false);
    searchcmd::setSelected(searchBtn, false);
    // A slide still under way stops here: left running it went on moving the pane, into the
    // popover that shows it next. A closing slide held the outline button back until its end.
    searchcmd::setEnabled(searchBtn, true);
    searchcmd::setEnabled(searchOrganizeBtn, true);
    NoteQuickSearchController *pane = m_quickSearch.get();
    ViewAnimation::animateGeometry(pane->view(), pane->view()->geometry(), 0, {});
    pane->beginAppearanceTransition(false, false);
    searchcmd::detach(pane->view());
    searchcmd::setEditingDisabled(pane, true);
    pane->endAppearanceTransition();
    m_notebookPane->refreshEditBar();
}

void QlUIZizidozevuController::followStudyModeWithSearch(int mode)
{
    if (mode == 2) {
        if (!m_outlineOpen || quickSearchPlaced())
            return;
        QPointer<QlUIZizidozevuController> self(this);
        DelayedCall::perform(this, QStringLiteral("reopenOrganizeSearch"), 200, [self] {
            if (self && self->m_studyMode == 2 && self->m_displayMode != 2 && self->m_outlineOpen
                && !self->quickSearchPlaced() && !searchcmd::isSelected(self->searchOrganizeBtn))
                self->search(self->searchOrganizeBtn);
        });
        return;
    }
    NoteLineViewController *column = sideNotesColumn();
    if ((mode == 0 || mode == 1) && !searchcmd::kPhoneIdiom && column && column->notelinePane()) {
        const bool wanted =
            boardsettings::defaults()->boolForKey(QStringLiteral("quillon_bookoutlinemode"));
        if (wanted != searchcmd::isSelected(searchBtn))
            search(searchBtn);
    }
}

void QlUIZizidozevuController::setOutlineOpen(bool open)
{
    m_outlineOpen = open;
    boardsettings::defaults()->setBoolForKey(open, QStringLiteral("quillon_outlineopen"));
}

void QlUIZizidozevuController::showSearchPopover(QObject *sender)
{
    if (searchcmd::isSelected(searchOrganizeBtn) && m_quickSearch
        && m_quickSearch->view()->parentWidget() == m_root)
        closeOrganizeSearch(false);
    QWidget *anchor = searchcmd::asButton(sender) ? static_cast<QWidget *>(searchcmd::asButton(sender))
                                       : static_cast<QWidget *>(notetakeMoreBtn);
    dismissPopover();
    NoteQuickSearchController *pane = quickSearchController();
    pane->setMarginMode(false);
    searchcmd::setPaneLook(pane, 0, 0, 0);
    searchcmd::detach(pane->view());
    auto *popover = QlUIPopoverController::initWithContentViewController(pane, this);
    searchcmd::selectScope(pane, 0);
    pane->setPopoverSearch(false);
    setPopover(popover);
    searchcmd::setFlatPopoverLook(popover);
    const QSize size(350, int(std::min(600.0, m_root->height() * 0.75)));
    pane->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    popover->presentPopoverFromRect(searchcmd::anchorRect(anchor, m_root), m_root,
                                    PopoverArrow::Up | PopoverArrow::Down, true);
}

// ---- The search in documents ----

QWidget *QlUIZizidozevuController::rootControllerView() const
{
    return m_root ? m_root->parentWidget() : nullptr;
}

bool QlUIZizidozevuController::canDockSearch() const
{
    if (searchcmd::kPhoneIdiom)
        return false;
    QWidget *root = rootControllerView();
    const int width = root ? root->width() : 0;
    if (m_studyMode == 0 || m_studyMode == 1)
        return width >= 744;
    return width >= 1000;
}

void QlUIZizidozevuController::setForceFloatSearch(bool on)
{
    m_forceFloatSearch = on;
    boardsettings::defaults()->setBoolForKey(on, QStringLiteral("quillon_searchbookfloat"));
}

bool QlUIZizidozevuController::searchBooksDocked() const
{
    QWidget *root = rootControllerView();
    return m_searchBooks && root && m_searchBooks->isViewLoaded()
           && m_searchBooks->view()->parentWidget() == root && m_searchBooks->view()->isVisible();
}

void QlUIZizidozevuController::searchInBooks(QObject *sender)
{
    if (!draftMode())
        closeFloatMindMap();
    dismissPopover();
    if (searchBooksDocked()) {
        closeSearchBooks();
        return;
    }
    if (m_searchBooks && m_searchBooks->isViewLoaded())
        searchcmd::detach(m_searchBooks->view());
    if (m_webPane && m_webPane->isVisible())
        postFromBoard(QStringLiteral("StopWebDownload"));

    NoteQuickSearchController *pane = searchBooksController();
    pane->setMarginMode(false);
    pane->setSelectTextOnAppear(true);
    pane->setPopoverSearch(true);
    searchcmd::setPaneLook(pane, 0, 0, 0);
    QWidget *v = pane->view();
    if (pane->segControl()->selectedSegmentIndex() == 0)
        searchcmd::selectScope(pane, 1);
    // The document pane's results list it hosts shows its search field, not the contents
    // tabs of its own popover (which switches this off again when it opens).
    if (auto *documents = qobject_cast<QlUIDetailViewController *>(m_detail.data())) {
        documents->setSummaryInSearchMode(true);
        documents->refreshContentsMode();
    }
    const bool floats = m_forceFloatSearch || !canDockSearch();
    pane->setStatusViewsHidden(floats);
    if (floats) {
        auto *popover = QlUIPopoverController::initWithContentViewController(pane, this);
        setPopover(popover);
        searchcmd::setFlatPopoverLook(popover);
        const QSize size(400, int(std::min(800.0, m_root->height() * 5.0 / 6.0)));
        pane->setPreferredContentSize(size);
        popover->setPopoverPreferContentSize(size);
        QWidget *anchor = searchcmd::asButton(sender) ? static_cast<QWidget *>(searchcmd::asButton(sender))
                                           : static_cast<QWidget *>(moreBtn);
        popover->presentPopoverFromRect(searchcmd::anchorRect(anchor, m_root), m_root,
                                        PopoverArrow::Up | PopoverArrow::Down, true);
        setSearchBooksPanel(v);
        // The popover's panel may go before its close has handed the view back; the pane is
        // kept, so its view is taken out of the panel then (not when a newer popover holds it).
        QPointer<QWidget> content = v;
        QPointer<QWidget> panel = v->parentWidget();
        connect(popover, &QObject::destroyed, this, [content, panel] {
            if (content && panel && content->parentWidget() == panel) {
                content->hide();
                content->setParent(nullptr);
            }
        });
        return;
    }
    QWidget *root = rootControllerView();
    roundCorners(v, 0);
    v->setParent(root);
    // Directly above the board: under whatever the root keeps above it.
    const QObjectList &siblings = root->children();
    for (qsizetype i = siblings.indexOf(m_root) + 1; i > 0 && i < siblings.size(); ++i) {
        if (auto *w = qobject_cast<QWidget *>(siblings.at(i)); w && w != v && w->isVisible()) {
            v->stackUnder(w);
            break;
        }
    }
    pane->beginAppearanceTransition(true, false);
    v->show();
    layoutRootForDockedSearch();
    // Docked, it lifts off the board beside it with a shadow it does not clip.
    searchcmd::setPaneLook(pane, 3, 0.5, 0);
    pane->endAppearanceTransition();
    setSearchBooksPanel(v);
    searchcmd::setSelected(searchBookBtn, true);
    searchcmd::setSelected(searchBookNotetakeBtn, true);
}

int QlUIZizidozevuController::dockedSearchBooksWidth() const
{
    QWidget *root = rootControllerView();
    if (!root || !m_searchBooks || !m_searchBooks->isViewLoaded()
        || m_searchBooks->view()->parentWidget() != root || m_searchBooks->view()->isHidden())
        return 0;
    return std::min(400, root->width() / 2);
}

void QlUIZizidozevuController::layoutDockedSearchBooks()
{
    QWidget *root = rootControllerView();
    const int width = dockedSearchBooksWidth();
    if (width <= 0)
        return;
    const QRect board = m_root->geometry();
    // Beside the board where the root controller kept the room; else over its far edge from
    // the notebook.
    int x;
    if (board.right() + width < root->width())
        x = board.x() + board.width();
    else
        x = rightMapMode() ? board.x() : board.x() + board.width() - width;
    m_searchBooks->view()->setGeometry(x, board.y(), width, board.height());
}

// The root controller lays the window out again: the board gives up (or takes back) the room of
// the docked search in documents.
void QlUIZizidozevuController::layoutRootForDockedSearch()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (QlRootController *rootController = app ? app->rootViewController(window()) : nullptr;
        rootController && window())
        rootController->layoutLibrary();
    layoutDockedSearchBooks();
}

void QlUIZizidozevuController::closeSearchBooks()
{
    if (!m_searchBooks || !m_searchBooks->isViewLoaded())
        return;
    QWidget *v = m_searchBooks->view();
    if (v->parentWidget() == rootControllerView() && v->isVisible()) {
        m_searchBooks->beginAppearanceTransition(false, false);
        searchcmd::detach(v);
        m_searchBooks->endAppearanceTransition();
        setSearchBooksPanel(nullptr);
        layoutRootForDockedSearch();
    }
    searchcmd::setSelected(searchBookBtn, false);
    searchcmd::setSelected(searchBookNotetakeBtn, false);
}

void QlUIZizidozevuController::toggleSearchFloat(QObject *)
{
    setForceFloatSearch(!m_forceFloatSearch);
    if (m_searchBooks) {
        if (auto *split = searchcmd::asButton(m_searchBooks->control(QStringLiteral("splitButton"))))
            split->setSelected(!m_forceFloatSearch);
    }
    if (m_forceFloatSearch)
        searchInBooks(nullptr);
    else
        dismissPopover();
    DelayedCall::perform(this, QStringLiteral("searchInBooksAgain"), 400, [this] {
        Button *anchor = m_studyMode > 0 && m_displayMode > 0 ? searchBookNotetakeBtn
                         : m_displayMode == 0                 ? sortBtn
                                                              : searchBookBtn;
        searchInBooks(anchor);
    });
}

// ---- Pane split ----

namespace {
// The split one step towards the side that is widened: the map side and the document side
// mirror each other, so one table serves both buttons.
int splitStepTowards(bool widenFirstSide, int displayMode, bool narrow)
{
    if (widenFirstSide) {
        if (displayMode == 0)
            return narrow ? 2 : 1;
        if (displayMode == 1)
            return 2;
    } else {
        if (displayMode == 1)
            return 0;
        if (displayMode == 2)
            return narrow ? 0 : 1;
    }
    return -1;
}
} // namespace

bool QlUIZizidozevuController::floatingMapShown() const
{
    return m_floatController && m_floatController->view() && m_floatController->view()->window()
           && m_floatController->view()->isVisible();
}

void QlUIZizidozevuController::resizeLeft()
{
    const int to = splitStepTowards(!rightMapMode(), m_displayMode, isNarrowMode());
    if (to >= 0)
        setBookSplitMode(to);
}

void QlUIZizidozevuController::resizeRight()
{
    const int D = m_displayMode;
    const int to = splitStepTowards(rightMapMode(), D, isNarrowMode());
    // A note open in the side-notes column of the exercise mode is focused in the outline
    // once the notebook is shown alone.
    QString focusNoteId;
    if (m_studyMode == 3 && D == 2 && documentPane()->sideNoteEditorOpen())
        focusNoteId = documentPane()->sideNoteEditorNoteId();
    if (to < 0)
        return;
    setBookSplitMode(to);
    if (m_displayMode != 0 || focusNoteId.isEmpty())
        return;
    auto tool = modelTool();
    if (QlBookNote *note = tool ? tool->getNoteFromId(focusNoteId) : nullptr)
        postFromBoard(QStringLiteral("FocusNoteInDigestView"),
                      {{QStringLiteral("note"), QVariant::fromValue(note)}});
}

void QlUIZizidozevuController::resizeTop() { setBookSplitMode(1); }

void QlUIZizidozevuController::backToMap()
{
    if (m_displayMode == 2)
        setBookSplitMode(isNarrowMode() ? 0 : 1);
}

void QlUIZizidozevuController::toggleNotebook()
{
    if (m_displayMode == 2) {
        setBookSplitMode(m_backNotebookMode);
        return;
    }
    m_backNotebookMode = m_displayMode;
    boardsettings::defaults()->setIntegerForKey(m_displayMode, QStringLiteral("quillon_backnotebookmode"));
    setBookSplitMode(2);
}

// ---- Search focus ----

void QlUIZizidozevuController::focusOnSearchText(const QString &text)
{
    if (m_studyMode == 0 || m_studyMode == 1) {
        documentPane()->clearViewsFocus();
        setStudyMode(2);
    }
    setTopicFocusNoteId(QStringLiteral("SEARCH:") + text);
    postFromBoard(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), currTopic()}});
    postFromBoard(QStringLiteral("UpdateFromFocusChanged"));
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("FocusSearch"), {});
    dismissPopover();
    // The toggle closes a panel or column; a notes search in the popover closed with it, and
    // toggling then would open it again.
    if (searchcmd::isSelected(searchBtn) || searchcmd::isSelected(searchOrganizeBtn))
        search(nullptr);
}
