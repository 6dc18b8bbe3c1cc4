// SPDX-License-Identifier: AGPL-3.0-or-later
// Gesture arbitration of the board's root view (which recogniser may begin where, and what a
// handle drag moves), the quick-search panel drag, and the handle drags themselves: the split
// between notebook and document, the side-notes width, the docked web pane, the add-on toolbar
// and the recorder panel. A drag ends with a short fling: the release point is pushed along by
// a fraction of the horizontal velocity before the final place is chosen.
#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <notebookpane/NoteSearchViewController.h>

#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <outline/DigestTableView.h>
#include <platform/ui/GestureRouter.h>
#include <platform/ui/VirtualTableView.h>
#include <search/NoteQuickSearchController.h>
#include <platform/ui/ViewAnimation.h>
#include <widgets/SelectionPanGesture.h>

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace bgestures {

bool onScreen(const QWidget *w)
{
    return w && w->isVisible() && w->window();
}

// The point p of the board's root view lies in w (tested only while w is on screen).
bool inside(const QWidget *root, const QWidget *w, const QPointF &p)
{
    if (!onScreen(w))
        return false;
    return QRectF(w->rect()).contains(w->mapFrom(root, p.toPoint()));
}

// Floors, then clears down to a multiple of 8.
int roundTo8(double v)
{
    const int n = int(std::floor(v));
    return n - (((n % 8) + 8) % 8);
}

double horizontalVelocity(GestureRecognizer *g)
{
    auto *pan = qobject_cast<PanGestureRecognizer *>(g);
    return pan ? pan->velocity().x() : 0.0;
}

} // namespace bgestures

QPointF QlUIZizidozevuController::gestureStart(GestureRecognizer *g) const
{
    if (auto *pan = qobject_cast<SelectionPanGesture *>(g))
        return pan->panStartInView(m_root);
    return g->locationInView(m_root);
}

bool QlUIZizidozevuController::overMiniMaps(const QPointF &p) const
{
    return bgestures::inside(m_root, floatMapView(), p)
           || bgestures::inside(m_root, draftMapView(), p);
}

bool QlUIZizidozevuController::quickSearchPanShouldBegin(GestureRecognizer *g)
{
    using namespace bgestures;
    const QPointF p = gestureStart(g);
    if (draftMode() || overMiniMaps(p))
        return false;
    QWidget *panel = m_quickSearchPanel;
    if (!onScreen(panel))
        return false;
    // A sideways pan on a row swipes it while the outline may be edited, and paints the mask
    // in mask mode: the outline's own drags come first then.
    if (DigestTableView *outline =
            m_quickSearch && m_quickSearch->view() == panel ? m_quickSearch->tableView() : nullptr;
        outline && ((outline->swipeMode && !outline->disableEdit) || outline->maskMode))
        return false;
    // The side-notes editor in its line takes the pan in organize and exercise only.
    if (documentPane()->sideNoteEditorHasNoteLine() || (m_studyMode != 2 && m_studyMode != 3))
        return false;
    if (!inside(m_root, panel, p))
        return false;
    auto *pan = qobject_cast<PanGestureRecognizer *>(g);
    const QPointF v = pan ? pan->velocity() : QPointF();
    // A vertical pan belongs to the panel's own list.
    return std::abs(v.x()) > std::abs(v.y());
}

bool QlUIZizidozevuController::handleDragShouldBegin(GestureRecognizer *g, bool panRecogniser)
{
    using namespace bgestures;
    const QPointF p = gestureStart(g);
    m_dragTarget = DragTarget::None;
    if (overMiniMaps(p))
        return false;
    auto choose = [this](DragTarget target) {
        m_dragTarget = target;
        return true;
    };
    if (panRecogniser && onScreen(m_webPane) && inside(m_root, m_webPane, p)) {
        auto *pan = qobject_cast<PanGestureRecognizer *>(g);
        const QPointF v = pan ? pan->velocity() : QPointF();
        if (std::abs(v.x()) > std::abs(v.y()))
            return choose(DragTarget::Web);
    }
    // A bar that is fading out (alpha 0) lets the press through.
    const QVariant alpha = addonToolBar ? addonToolBar->property("alpha") : QVariant();
    if (addonToolBar && !addonToolBar->isHidden() && (!alpha.isValid() || alpha.toDouble() > 0)
        && inside(m_root, addonToolBar, p))
        return choose(DragTarget::Extensions);
    if (m_recorder && inside(m_root, m_recorder, p))
        return choose(DragTarget::Recorder);
    if ((m_studyMode == 2 || m_studyMode == 3) && resizeBtn
        && QRectF(resizeBtn->geometry()).contains(p)) {
        // The side-notes card under the finger keeps the press.
        if (documentPane()->sideNoteEditorHasNoteLine()) {
            QWidget *editor = m_sideNoteEditorView;
            if (editor && inside(m_root, editor, g->locationInView(m_root)))
                return false;
        }
        m_dragTarget = DragTarget::Split;
        return !resizeBtn->isHidden();
    }
    if (m_displayMode == 2) {
        QWidget *handle = documentPane()->sideNotesHandle();
        if (handle && inside(m_root, handle, p))
            return choose(DragTarget::Margin);
    }
    return false;
}

void QlUIZizidozevuController::handlePan(GestureRecognizer *g)
{
    QWidget *panel = m_quickSearchPanel;
    if (!panel || !panel->parentWidget())
        return;
    const QPointF l = g->locationInView(panel->parentWidget());
    switch (g->state()) {
    case GestureRecognizer::State::Began:
        m_startDragOutlinePos = l.x() - panel->x();
        m_backSearchFrame = panel->geometry();
        m_outlinePanning = true;
        break;
    case GestureRecognizer::State::Changed:
        panel->move(int(std::lround(l.x() - m_startDragOutlinePos)), panel->y());
        break;
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled: {
        m_outlinePanning = false;
        const double v = bgestures::horizontalVelocity(g);
        const double W = m_root->width();
        const double c = panel->geometry().center().x() + 1.5 * v;
        const bool close = rightMapMode() ? std::max(c, 0.0) > W : std::min(c, W) < 0;
        if (close)
            runCommand(QStringLiteral("search:"), searchOrganizeBtn);
        else
            ViewAnimation::animateGeometry(panel, m_backSearchFrame, 300);
        break;
    }
    default:
        break;
    }
}

void QlUIZizidozevuController::watchHandleButton(QAbstractButton *button)
{
    if (!button || m_handleButtons.contains(button))
        return;
    m_handleButtons.insert(button);
    button->installEventFilter(this);
    connect(button, &QObject::destroyed, this,
            [this](QObject *gone) { m_handleButtons.remove(gone); });
}

// A child that keeps the left button's press and its moves from the board's view (a handle
// that is a button, the quick-search list's rows) hands them to the board's gestures from here,
// as the board's view would have: a press `begins` lets through, its moves and its release.
QlUIZizidozevuController::FedPointer
QlUIZizidozevuController::feedBoardPointer(QWidget *from, QEvent *event, bool &pressed,
                                           const std::function<bool(QPointF)> &begins)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove
        && type != QEvent::MouseButtonRelease)
        return FedPointer::None;
    auto *e = static_cast<QMouseEvent *>(event);
    GestureRouter *router = GestureRouter::routerForView(m_root);
    if (!from || !router || (type != QEvent::MouseMove && e->button() != Qt::LeftButton))
        return FedPointer::None;
    GesturePointer pointer;
    pointer.pos = from->mapTo(m_root, e->position());
    pointer.windowPos = m_root->mapTo(m_root->window(), pointer.pos);
    const GesturePointerSet set{pointer};
    if (type == QEvent::MouseButtonPress) {
        pressed = !begins || begins(e->position());
        if (!pressed)
            return FedPointer::None;
        router->pointersBegan(set, e->timestamp());
        return FedPointer::Began;
    }
    if (!pressed)
        return FedPointer::None;
    if (type == QEvent::MouseMove) {
        router->pointersMoved(set, e->timestamp());
        return FedPointer::Moved;
    }
    pressed = false;
    router->pointersEnded(set, e->timestamp());
    return FedPointer::Ended;
}

void QlUIZizidozevuController::feedHandlePress(QAbstractButton *button, QEvent *event)
{
    // A handle that is a button too takes the press as buttons do, so the board's view never
    // sees it. A press that became a drag is released without the button's click.
    const FedPointer fed = feedBoardPointer(button, event, m_handlePressed, [this](QPointF) {
        m_handleDragBegan = false;
        return true;
    });
    if (fed == FedPointer::Ended && m_handleDragBegan)
        button->setDown(false);
}

void QlUIZizidozevuController::setQuickSearchPanel(QWidget *panel)
{
    if (m_quickSearchRows)
        m_quickSearchRows->removeEventFilter(this);
    m_quickSearchPanel = panel;
    auto *list = panel ? panel->findChild<VirtualTableView *>() : nullptr;
    m_quickSearchRows = list ? list->viewport() : nullptr;
    m_quickSearchRowPressed = false;
    if (m_quickSearchRows)
        m_quickSearchRows->installEventFilter(this);
}

void QlUIZizidozevuController::feedQuickSearchRows(QEvent *event)
{
    // The list keeps a press on a row, with its moves, from the board's view. A press beside
    // the rows reaches the board's view by itself and is not fed twice.
    QWidget *rows = m_quickSearchRows;
    auto *list = rows ? qobject_cast<VirtualTableView *>(rows->parentWidget()) : nullptr;
    if (!list)
        return;
    feedBoardPointer(rows, event, m_quickSearchRowPressed, [list](QPointF at) {
        return list->isValid(list->indexAt(at.toPoint()));
    });
}

void QlUIZizidozevuController::handleLongPress(GestureRecognizer *g)
{
    switch (g->state()) {
    case GestureRecognizer::State::Began:
        m_handleDragBegan = true;
        handleDragBegan(g);
        break;
    case GestureRecognizer::State::Changed:
        handleDragChanged(g->locationInView(m_root));
        break;
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled:
        handleDragEnded(g->locationInView(m_root), bgestures::horizontalVelocity(g));
        break;
    default:
        break;
    }
}

void QlUIZizidozevuController::handleDragBegan(GestureRecognizer *g)
{
    BoardDocumentPane *pane = documentPane();
    pane->dismissPaletteMenu();
    const QPointF L = g->locationInView(m_root);
    const double W = m_root->width();
    switch (m_dragTarget) {
    case DragTarget::Web:
        m_startDragSeparatorPos = g->locationInView(m_webPane).x();
        break;
    case DragTarget::Recorder:
        m_startDragRecorderPos = g->locationInView(m_recorder);
        break;
    case DragTarget::Extensions:
        m_startDragRecorderPos = g->locationInView(addonToolBar);
        break;
    case DragTarget::Margin: {
        // Taken up again while it settles: the drag moves the column from where it is, and
        // the pages stay held until this drag's own release.
        stopMarginSettle();
        DelayedCall::cancel(this, QStringLiteral("afterMarginDrag"));
        pane->closeHighlightEdit();
        holdPanesForDrag(DragTarget::Margin, true);
        QWidget *area = pane->sideNotesArea();
        const double sx = area ? area->mapTo(m_root, QPoint()).x() : L.x();
        m_startDragSeparatorPos = sx - L.x();
        m_backNotelineWidth = area ? area->width() : 0;
        if (pane->notemode() == 0) {
            boardsettings::defaults()->setDoubleForKey(std::floor(W - sx),
                                                       QStringLiteral("quillon_notelinewidth"));
            postFromBoard(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("notemode"), 1}});
            pane->layoutDetailView(false);
        }
        DelayedCall::perform(this, QStringLiteral("delayCloseAllFootage"), 200, [this] {
            postFromBoard(QStringLiteral("CloseAllFootBadge"));
        });
        break;
    }
    case DragTarget::Split:
        // A drag taken up again while the last one settles starts from where it settled.
        if (m_settleAnimation) {
            m_settleAnimation->stop();
            finishSplitSettle();
        }
        pane->closeHighlightEdit();
        m_rotateFocusNoteId.clear();
        if (pane->sideNoteEditorOpen() && !pane->sideNoteEditorHasNoteLine())
            m_rotateFocusNoteId = pane->sideNoteEditorNoteId();
        tintResizeBarHandler(1);
        m_startDragSeparatorPos = resizeBtn->geometry().center().x() - L.x();
        holdPanesForDrag(DragTarget::Split, true);
        m_backBoardPanelWidthOnResize = m_panelWidth;
        break;
    case DragTarget::None:
        break;
    }
}

void QlUIZizidozevuController::handleDragChanged(const QPointF &L)
{
    BoardDocumentPane *pane = documentPane();
    const double W = m_root->width();
    switch (m_dragTarget) {
    case DragTarget::Web:
        if (m_webPane)
            m_webPane->move(int(L.x() - m_startDragSeparatorPos), m_webPane->y());
        break;
    case DragTarget::Recorder:
        if (m_recorder)
            m_recorder->move((L - m_startDragRecorderPos).toPoint());
        break;
    case DragTarget::Extensions:
        addonToolBar->move((L - m_startDragRecorderPos).toPoint());
        break;
    case DragTarget::Margin: {
        if (pane->notemode() == 0)
            break;
        const double X = L.x() + m_startDragSeparatorPos;
        const double paneWidth = m_detail && m_detail->view() ? m_detail->view()->width() : W;
        const double width = std::clamp(std::floor(W - X), 0.0, paneWidth);
        boardsettings::defaults()->setDoubleForKey(width, QStringLiteral("quillon_notelinewidth"));
        pane->layoutDetailView(false);
        break;
    }
    case DragTarget::Split: {
        const double X = L.x() + m_startDragSeparatorPos;
        if (m_displayMode != 1)
            setDisplayMode(1);
        double r = W > 0 ? X / W : 0;
        if (rightMapMode())
            r = 1 - r;
        m_boardPanelRatio = std::clamp(r, 0.0, 1.0);
        // The layout runs only when the rounded width changes: most moves cost nothing.
        const int n = bgestures::roundTo8(m_boardPanelRatio * W);
        if (n != m_panelWidth) {
            m_panelWidth = n;
            viewWillLayoutSubviews();
        }
        break;
    }
    case DragTarget::None:
        break;
    }
}

void QlUIZizidozevuController::handleDragEnded(const QPointF &L, double v)
{
    UserDefaults *d = boardsettings::defaults();
    const double W = m_root->width();
    switch (m_dragTarget) {
    case DragTarget::Web: {
        if (!m_webPane)
            break;
        double x = std::max(0.0, L.x() - m_startDragSeparatorPos + 0.15 * v);
        if (x + m_webPane->width() > W)
            x = W - m_webPane->width();
        d->setDoubleForKey(x, QStringLiteral("quillon_webwindow_pos"));
        QRect to = m_webPane->geometry();
        to.moveLeft(int(x));
        ViewAnimation::animateGeometry(m_webPane, to, 300);
        break;
    }
    case DragTarget::Extensions: {
        const double x = L.x() - m_startDragRecorderPos.x() + 0.15 * v;
        const bool left = x < W / 2;
        m_addonToolBarLocation = (left && !rightMapMode()) || (!left && rightMapMode()) ? 1 : 0;
        d->setIntegerForKey(m_addonToolBarLocation, QStringLiteral("quillon_addonlocation"));
        // The bar glides from where it was dropped to its side.
        const QRect dropped = addonToolBar->geometry();
        viewWillLayoutSubviews();
        const QRect docked = addonToolBar->geometry();
        if (docked != dropped) {
            addonToolBar->setGeometry(dropped);
            ViewAnimation::animateGeometry(addonToolBar, docked, 300);
        }
        break;
    }
    case DragTarget::Recorder:
    case DragTarget::None:
        break;
    case DragTarget::Margin: {
        DelayedCall::cancel(this, QStringLiteral("delayCloseAllFootage"));
        tintResizeBarHandler(0.5);
        requireScrollToFocusAfterDrag();
        const double X = L.x() + m_startDragSeparatorPos + 0.15 * v;
        double c = W - X;
        // A quick flick near the old width restores it.
        if (std::abs(v) > 1000 && std::abs(c - m_backNotelineWidth) < 160)
            c = m_backNotelineWidth;
        if (c < 90) {
            d->setDoubleForKey(m_backNotelineWidth, QStringLiteral("quillon_notelinewidth"));
            postFromBoard(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("notemode"), 0}});
        } else {
            settleMargin(std::floor(std::min(std::max(c, 160.0), 450.0)));
        }
        // After the settle and a moment more, the pages take the column's new width once.
        QPointer<QlUIZizidozevuController> self(this);
        DelayedCall::perform(this, QStringLiteral("afterMarginDrag"), 500, [self] {
            BoardDocumentPane *p = self->documentPane();
            if (p->notemode() != 0) {
                self->postFromBoard(QStringLiteral("SwitchNoteLine"),
                                    {{QStringLiteral("refreshmargin"), 1.0}});
                p->refreshSideNotesSoon(0.3);
            }
            boardsettings::defaults()->setBoolForKey(p->notemode() != 0,
                                                     QStringLiteral("quillon_backnotemode"));
            self->holdPanesForDrag(DragTarget::Margin, false);
            p->refreshSideNotesSoon(0.2);
            p->layoutDetailView(false);
            self->postFromBoard(QStringLiteral("OpenAllFootBadge"));
        });
        break;
    }
    case DragTarget::Split:
        tintResizeBarHandler(0.5);
        requireScrollToFocusAfterDrag();
        settleSplit(v);
        break;
    }
}

void QlUIZizidozevuController::tintResizeBarHandler(double alpha)
{
    if (!resizeBarHandler)
        return;
    QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint);
    tint.setAlphaF(float(alpha));
    QPalette palette = resizeBarHandler->palette();
    palette.setColor(QPalette::Window, tint);
    resizeBarHandler->setPalette(palette);
    resizeBarHandler->setAutoFillBackground(true);
}

void QlUIZizidozevuController::requireScrollToFocusAfterDrag()
{
    // The outline's next reload after a drag brings the focus note back into view.
    DigestTableView *outline = digestTableViewInSearch();
    if (!outline)
        outline = m_notebookPane->noteTableView();
    if (outline)
        outline->requireScrollToFocusAfterReload = true;
}

void QlUIZizidozevuController::holdPanesForDrag(DragTarget target, bool hold)
{
    // The pages and the outline keep their layout until the drag settles. Beside that, the
    // split's drag keeps the side-note editor's scroll place, and the side-notes column lies
    // over the pages while its own width moves.
    BoardDocumentPane *pane = documentPane();
    pane->setLockBookRelayout(hold);
    if (target == DragTarget::Split)
        pane->setSideNoteEditorLockScrollUpdate(hold);
    if (target == DragTarget::Margin)
        pane->raiseSideNotes(hold);
    if (DigestTableView *outline = digestTableViewInSearch())
        outline->setLockRelayout(hold);
}

void QlUIZizidozevuController::settleMargin(double width)
{
    // The column glides from where it was let go to the width it keeps. The layout reads the
    // glide's width; the setting is written once, with the width kept.
    UserDefaults *d = boardsettings::defaults();
    const QString key = QStringLiteral("quillon_notelinewidth");
    const double from = d->doubleForKey(key);
    if (from <= 0 || from == width) {
        d->setDoubleForKey(width, key);
        documentPane()->layoutDetailView(false);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    m_marginAnimation = animation;
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(width);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        BoardDocumentPane *pane = documentPane();
        pane->setSettlingSideNotesWidth(std::floor(value.toDouble()));
        pane->layoutDetailView(false);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, key, width] {
        boardsettings::defaults()->setDoubleForKey(width, key);
        BoardDocumentPane *pane = documentPane();
        pane->setSettlingSideNotesWidth(-1);
        pane->layoutDetailView(false);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QlUIZizidozevuController::stopMarginSettle()
{
    if (!m_marginAnimation)
        return;
    // Taken again while it glides, the column keeps the width it shows: that is the one kept.
    const double shown = std::floor(m_marginAnimation->currentValue().toDouble());
    m_marginAnimation->stop();
    boardsettings::defaults()->setDoubleForKey(shown, QStringLiteral("quillon_notelinewidth"));
    documentPane()->setSettlingSideNotesWidth(-1);
}

double QlUIZizidozevuController::layoutPanelWidth() const
{
    return m_inAnimation && m_settlingPanelWidth >= 0 ? m_settlingPanelWidth : m_panelWidth;
}

void QlUIZizidozevuController::settleSplit(double v)
{
    UserDefaults *d = boardsettings::defaults();
    const QString key = m_studyMode == 3 ? QStringLiteral("quillon_boardpanelratio_review0")
                                         : QStringLiteral("quillon_boardpanelratio");
    const double W = m_root->width();
    const double r0 = d->doubleForKey(key);
    const double restore = std::clamp(r0 == 0 ? 0.5 : r0, 0.3, 0.7);
    // The width the panes show as the finger lets go: the layouts the snapping below runs
    // keep it, and the settle glides from it.
    const double shown = m_panelWidth;
    m_inAnimation = true;
    m_settlingPanelWidth = shown;
    double r = m_boardPanelRatio + (W > 0 ? v / W : 0) * (rightMapMode() ? -0.15 : 0.15);
    if (std::abs(v) > 1000)
        r = (r >= 0.3 && r <= 0.7) ? restore : (r < 0.3 ? 0 : 1);
    r = std::clamp(r, 0.01, 0.99);
    m_boardPanelRatio = r;
    const int n = bgestures::roundTo8(r * W);
    auto split = [this](int mode) {
        m_bookSplitMode = mode;
        if (m_studyMode == 2 || m_studyMode == 3)
            setBookSplitMode(mode);
    };
    bool relayout = false;
    if (W < n + 250) {
        if (W < n + 40 || isNarrowMode()) {
            m_panelWidth = m_backBoardPanelWidthOnResize;
            split(0);
        } else {
            const int m = int(W - 250);
            if (m != m_panelWidth) {
                m_boardPanelRatio = m / W;
                m_panelWidth = m;
                split(1);
                relayout = true;
            }
        }
    } else if (n > 249) {
        if (n != m_panelWidth) {
            m_panelWidth = n;
            relayout = true;
        }
        split(1);
    } else if (n < 40 || isNarrowMode()) {
        m_panelWidth = m_backBoardPanelWidthOnResize;
        split(2);
    } else if (m_panelWidth != 250) {
        m_boardPanelRatio = 250 / W;
        m_panelWidth = 250;
        split(1);
        relayout = true;
    }
    auto *animation = new QVariantAnimation(this);
    m_settleAnimation = animation;
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Side by side, the panes glide to the width they keep; a single pane shows at once.
    const bool glide = relayout && m_displayMode == 1;
    if (!glide)
        m_settlingPanelWidth = -1;
    animation->setStartValue(glide ? shown : double(m_panelWidth));
    animation->setEndValue(double(m_panelWidth));
    if (glide) {
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_settlingPanelWidth = value.toDouble();
            viewWillLayoutSubviews();
        });
    } else if (relayout) {
        viewWillLayoutSubviews();
    }
    QPointer<QlUIZizidozevuController> self(this);
    connect(animation, &QVariantAnimation::finished, this, [self] {
        // On the next turn, as the layout the last frame asked for has run.
        QTimer::singleShot(0, self, [self] {
            if (self && self->m_inAnimation)
                self->finishSplitSettle();
        });
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QlUIZizidozevuController::finishSplitSettle()
{
    m_inAnimation = false;
    m_settlingPanelWidth = -1;
    UserDefaults *d = boardsettings::defaults();
    const QString key = m_studyMode == 3 ? QStringLiteral("quillon_boardpanelratio_review0")
                                         : QStringLiteral("quillon_boardpanelratio");
    const double W = m_root->width();
    holdPanesForDrag(DragTarget::Split, false);
    documentPane()->layoutDetailView(false);
    // Side by side: the ratio is kept for the mode; otherwise the stored one comes back.
    if (m_displayMode == 1) {
        d->setDoubleForKey(m_boardPanelRatio, key);
    } else {
        const double stored = d->doubleForKey(key);
        m_boardPanelRatio = stored == 0 ? 0.5 : stored;
        int w = bgestures::roundTo8(m_boardPanelRatio * W);
        if (w < 251)
            w = 250;
        if (w + 250 > W)
            w = int(W) - 250;
        m_panelWidth = w;
    }
    if (!m_rotateFocusNoteId.isEmpty()) {
        postFromBoard(QStringLiteral("PopupEditNote"),
                      {{QStringLiteral("noteid"), m_rotateFocusNoteId},
                       {QStringLiteral("hasNoteLine"), cardHasNoteLine()}});
        m_rotateFocusNoteId.clear();
    }
}
