// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PopupActionMenu.h"

#include "FlatLook.h"
#include "PopupActionMenuItemView.h"
#include "PopupActionMenuPagenatorView.h"
#include "QlWidgetHost.h"

#include <platform/ui/ApplicationFilter.h>
#include <platform/ui/Button.h>
#include <platform/ui/OutsideClickFilter.h>
#include <platform/ui/ViewAnimation.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace {

// Runs a bar-shaped popup menu: it splits the entries into pages, places the bar beside a target
// rectangle and paints it. showInView() picks the side and groups the entries by the room there,
// then showPage() lays out the views, sets frame and arrow, and renders the pictures, in that
// order because each stage reads what the one before left. The menu now open is held in a global,
// and application-wide filters bring it the wheel, key and press events it reacts to.
// dismissAnimated() hands back the keys, clears that global, removes the filters and leaves hiding
// and detaching to finishDismiss().
QPointer<PopupActionMenu> g_currentMenu;
// Asked before an outside press closes the menu; a false answer keeps it open. With no guard set,
// such presses close it unless it is locked.
std::function<bool(QWidget *)> g_outsidePressGuard;
qint64 g_dismissingTag = 0;
double g_dismissingDate = 0;

// The lower bound wins when the bounds cross, as for a bar narrower than two corner radii:
// clampD(5, 8, 4) gives 8.
double clampD(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

// Set for the rest of the turn in which the Menu key or Shift+F10 asked for a context menu.
bool g_keyedTurn = false;
// Held by KeyedOpening scopes (an entry performed by keys, its action run later).
int g_keyedScopes = 0;

// Notes a context menu asked for by keys: the menu it shows, in the same turn, takes the keys.
class KeyboardMenuWatch final : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // An ignored context menu event is offered to one parent after another and passes here
        // each time; the flag check keeps that to one timer. The zero timer clears the flag once
        // control is back in the event loop, so a menu opened later by a click does not count as
        // keyed.
        if (event->type() == QEvent::ContextMenu
            && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard
            && !g_keyedTurn) {
            g_keyedTurn = true;
            QTimer::singleShot(0, this, [] { g_keyedTurn = false; });
        }
        return false;
    }
};

// Closes the current menu, without animation, when the user starts scrolling anywhere or gives
// a command outside it, and hands the menu the keys while they are in it: a shortcut or the
// window's own handling of Tab, Return or Escape would take them first.
class WheelWatch final : public QObject
{
public:
    explicit WheelWatch(PopupActionMenu *menu) : QObject(menu), m_menu(menu)
    {
        // Installed on the application because the scroll or command may go to widgets the menu
        // knows nothing about.
        qApp->installEventFilter(this);
    }
    ~WheelWatch() override
    {
        // The application object may already be gone when the menu is destroyed late in shutdown.
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Events are left alone once another menu has become current or this one is closing, as
        // dismissAnimated() clears the global first.
        if (!m_menu || g_currentMenu != m_menu)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Shortcut || (type == QEvent::KeyPress && isCommandChord(event)))
            closeAfterCommand(watched);
        if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
            // Only while the keys are in the menu: a menu opened by a click leaves every key to
            // the outline, the map or the page it stands over.
            auto *w = qobject_cast<QWidget *>(watched);
            // Needs three things: an entry that holds the keys, a visible menu, and an event bound
            // for the menu or a widget inside it.
            if (!w || !m_menu->keyedItemView() || !m_menu->isVisible()
                || (w != m_menu && !m_menu->isAncestorOf(w)))
                return false;
            auto *key = static_cast<QKeyEvent *>(event);
            if (type == QEvent::ShortcutOverride) {
                if (!PopupActionMenu::isMenuKey(key))
                    return false;
                // Accepting the override tells Qt that the key is wanted here, so it arrives as an
                // ordinary KeyPress instead of firing a shortcut. The KeyPress then comes back
                // through this filter and reaches handleKey().
                event->accept();
                return true;
            }
            return m_menu->handleKey(key);
        }
        if (type != QEvent::Wheel)
            return false;
        const auto phase = static_cast<QWheelEvent *>(event)->phase();
        // Only the start of a scroll counts, or a plain wheel that reports no phases. Updates and
        // momentum from a scroll begun before the menu opened therefore do not close it.
        if (phase == Qt::ScrollBegin || phase == Qt::NoScrollPhase)
            m_menu->dismissAnimated(false);
        return false;
    }

private:
    // Ctrl, Alt or Meta with a key: a command of the window, whoever handles it.
    static bool isCommandChord(QEvent *event)
    {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Shift:
            return false;
        default:
            return key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        }
    }

    // A command of the menu bar or the window (Ctrl+3 showing the outline) changes what the
    // menu stood over: it goes, as a desktop's context menu does, once the command has run on
    // what the menu was about. Not for the menu's own keys.
    void closeAfterCommand(QObject *watched)
    {
        auto *w = qobject_cast<QWidget *>(watched);
        // A press inside the menu does not count as an outside command, and one close waiting in
        // the queue is not doubled.
        if (m_closeQueued || !m_menu->isVisible()
            || (w && (w == m_menu || m_menu->isAncestorOf(w))))
            return;
        // The filter sees a key once for every widget it passes on its way up to whoever
        // takes it: one close is enough.
        m_closeQueued = true;
        QPointer<PopupActionMenu> menu = m_menu;
        // The command may close the menu itself and so delete this watch before the queued call
        // runs; the guarded pointers let the call find that out.
        QPointer<WheelWatch> watch(this);
        QMetaObject::invokeMethod(
            menu,
            [menu, watch] {
                if (watch)
                    watch->m_closeQueued = false;
                if (menu)
                    menu->dismissAnimated(false);
            },
            Qt::QueuedConnection);
    }

    QPointer<PopupActionMenu> m_menu;
    bool m_closeQueued = false;
};

// True when the bar stands above or below its target. The arrow then adds to the menu's height,
// otherwise to its width.
bool isVertical(quint64 d)
{
    return d == PopupActionMenuArrowDirectionUp || d == PopupActionMenuArrowDirectionDown;
}

} // namespace

// Views are created here but get no size or place until showInView(). The explicit hide keeps Qt
// from showing the menu along with its parent.
PopupActionMenu::PopupActionMenu(const QList<PopupActionMenuItemPtr> &items, QWidget *parent)
    : QWidget(parent), m_highlightedColor(QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3, 0.8))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setItems(items);
    QWidget::hide();
}

PopupActionMenu::~PopupActionMenu() { unregisterOutsideFilter(); }

PopupActionMenu *PopupActionMenu::currentMenu() { return g_currentMenu.data(); }
void PopupActionMenu::setOutsidePressGuard(std::function<bool(QWidget *)> guard)
{
    g_outsidePressGuard = std::move(guard);
}

// Tag and time of the last current menu to be dismissed, in seconds since the epoch: 1500 ms is
// stored as 1.5. They stay readable after that menu has been destroyed.
qint64 PopupActionMenu::dismissingViewTag() { return g_dismissingTag; }
double PopupActionMenu::dismissingDate() { return g_dismissingDate; }

PopupActionMenuItemView *PopupActionMenu::createItemView(const PopupActionMenuItemPtr &item)
{
    return new PopupActionMenuItemView(item, this);
}

// The pager is a child of the menu and its action captures the menu, so it cannot outlive what it
// calls. showPage() makes new ones for every page.
PopupActionMenuPagenatorView *PopupActionMenu::createPagenatorView(int direction)
{
    auto action = [this, direction](PopupActionMenuPagenatorView *) {
        if (direction == PopupActionMenuPagenatorView::Left)
            showPreviousPage();
        else
            showNextPage();
    };
    return new PopupActionMenuPagenatorView(direction, this, action, this);
}

// Deletes the old views at once, so the page and frame lists that refer to them are emptied as
// well. Nothing is regrouped here: the new entries come into view with the next showInView().
void PopupActionMenu::setItems(const QList<PopupActionMenuItemPtr> &items)
{
    m_items = items;
    qDeleteAll(m_itemViews);
    m_itemViews.clear();
    m_grouped.clear();
    m_visibleViews.clear();
    m_visibleFrames.clear();
    for (const auto &item : items) {
        PopupActionMenuItemView *view = createItemView(item);
        view->setPopupMenu(this);
        view->hide();
        m_itemViews.append(view);
    }
}

// This is the height of the bar alone. layoutVisibleItemViews() adds the arrow when it points up
// or down.
void PopupActionMenu::setHeight(double height)
{
    m_height = height;
    m_frame.setHeight(height);
    resize(width(), int(std::round(height)));
}

// The target is stored in the host's coordinates; this moves it into those of the host's window.
// Without a host the result is an empty rectangle.
QRectF PopupActionMenu::targetWinRect() const
{
    if (!m_view)
        return {};
    const QPoint origin = m_view->mapTo(m_view->window(), QPoint(0, 0));
    return m_targetRect.translated(origin);
}

// The direction names where the arrow points, so Down means a menu above the target. Above is
// tried first, then below, then the wider side. With height 36, arrow 9 and a top inset of 20, a
// target at 100 leaves 55 and gives Down; one at 30 leaves -15, so the room below is tested next.
// A direction asked for explicitly is taken without checking the room.
quint64 PopupActionMenu::resolveDirection(quint64 asked, const QRectF &t, const QSizeF &host,
                                          double height, double arrowSize,
                                          const QMarginsF &insets)
{
    if (asked != PopupActionMenuArrowDirectionDefault)
        return asked;
    if (t.top() - (height + arrowSize) >= insets.top())
        return PopupActionMenuArrowDirectionDown;
    if (t.bottom() + height + arrowSize < host.height() - insets.bottom())
        return PopupActionMenuArrowDirectionUp;
    const double leftRoom = t.left() - insets.left();
    const double rightRoom = host.width() - (t.right() + insets.right());
    // A Left arrow puts the menu to the right of the target, so it goes with the right room.
    return rightRoom >= leftRoom ? PopupActionMenuArrowDirectionLeft
                                 : PopupActionMenuArrowDirectionRight;
}

// Above or below, the menu may use the host's whole width between the insets, at least 40. At the
// side it gets what is left there: host 400, target ending at 300, margin 5 and inset 10 leave 85.
// A budget of 0 still works, since grouping puts at least one entry on a page.
double PopupActionMenu::widthBudget(quint64 direction, const QRectF &t, const QSizeF &host,
                                    double margin, const QMarginsF &insets)
{
    switch (direction) {
    case PopupActionMenuArrowDirectionUp:
    case PopupActionMenuArrowDirectionDown:
        return std::max(host.width() - (insets.left() + insets.right()), 40.0);
    case PopupActionMenuArrowDirectionLeft:
        return std::max(0.0, host.width() - (t.right() + margin + insets.right()));
    case PopupActionMenuArrowDirectionRight:
        return std::max(0.0, t.left() - margin - insets.left());
    default:
        return 0;
    }
}

// Does nothing while the menu is already open. The direction has to be settled before grouping,
// because both the width budget and the room kept for the arrow depend on it.
void PopupActionMenu::showInView(QWidget *host, const QRectF &targetRect, bool animated)
{
    if (m_visible)
        return;
    leaveKeys(false);
    // One menu at a time: the other is closed without a fade, so it has left the screen before
    // this one is placed.
    if (PopupActionMenu *current = g_currentMenu.data(); current && current != this)
        current->dismissAnimated(false);
    m_view = host;
    m_targetRect = targetRect;
    const QSizeF hostSize = host ? QSizeF(host->size()) : QSizeF();
    m_actualDirection = resolveDirection(m_arrowDirection, targetRect, hostSize, m_height,
                                         m_arrowSize, m_insets);
    groupItemViewsWithMaximumWidth(
        widthBudget(m_actualDirection, targetRect, hostSize, m_margin, m_insets));
    // Changing the parent hides a widget in Qt, which is why show() is called explicitly further
    // down.
    if (host)
        setParent(host);
    showPage(0);
    if (m_delegate)
        m_delegate->popupMenuWillAppear(this);
    g_currentMenu = this;

    QPointer<PopupActionMenu> self(this);
    // Drops an earlier registration first, so a menu shown again does not answer one press twice.
    unregisterOutsideFilter();
    m_filterToken = OutsideClickFilter::instance()->add(this, {}, [self](QWidget *pressed, QPoint) {
        if (!self || !self->m_visible || g_currentMenu != self)
            return false;
        if (g_outsidePressGuard && !g_outsidePressGuard(pressed))
            return false;
        // Up to and including the lock time, presses outside leave the menu open. An invalid date
        // means no lock.
        if (self->m_lockDate.isValid() && QDateTime::currentDateTimeUtc() <= self->m_lockDate)
            return false;
        self->dismissAnimated(true);
        return false; // the press still reaches what it landed on
    });

    if (!m_wheelWatch)
        m_wheelWatch = new WheelWatch(this);

    if (animated) {
        ViewAnimation::setAlpha(this, 0.0);
        QWidget::show();
        raise();
        // Set before the fade ends, so that a press or key during those 200 ms can already dismiss
        // the menu.
        m_visible = true;
        ViewAnimation::animateAlpha(this, 1.0, 200, [self] {
            if (!self)
                return;
            self->m_visible = true;
            if (self->m_delegate)
                self->m_delegate->popupMenuDidAppear(self);
        });
    } else {
        ViewAnimation::setAlpha(this, 1.0);
        QWidget::show();
        raise();
        m_visible = true;
        if (m_delegate)
            m_delegate->popupMenuDidAppear(this);
    }
    // Asked for by keys, the menu has them at once on its first entry: a keyboard user has
    // no other way in, and a menu opened by a click leaves them where they were.
    if (openingByKeys())
        takeKeys();
}

// Qt sends WindowBlocked when a modal window takes over; a menu left open behind it could no
// longer be used.
bool PopupActionMenu::event(QEvent *event)
{
    // On the next turn: the host is still handing the event to its children, the menu among them.
    if (event->type() == QEvent::WindowBlocked && m_visible)
        QMetaObject::invokeMethod(this, [this] { dismissAnimated(false); }, Qt::QueuedConnection);
    return QWidget::event(event);
}

// Can be called repeatedly, as each handle is cleared once released. The destructor, showInView()
// and dismissAnimated() all rely on that.
void PopupActionMenu::unregisterOutsideFilter()
{
    if (m_wheelWatch) {
        // May run inside the watch's own filter call: stop it now, delete it later.
        if (qApp)
            qApp->removeEventFilter(m_wheelWatch);
        m_wheelWatch->deleteLater();
        m_wheelWatch = nullptr;
    }
    if (m_filterToken) {
        if (auto *filter = OutsideClickFilter::instance())
            filter->remove(m_filterToken);
        m_filterToken = 0;
    }
}

// A second call during the fade stops at the first test, because the animated branch clears
// m_visible at once. The current menu is forgotten before the delegate is told, so a delegate
// asking for currentMenu() no longer gets this one.
void PopupActionMenu::dismissAnimated(bool animated)
{
    if (!m_visible)
        return;
    // Closed with the keys in it (by its own Escape or the window's): they go back, not on
    // to whatever control follows the hidden entry.
    leaveKeys(isAncestorOf(QApplication::focusWidget()));
    if (g_currentMenu == this) {
        g_dismissingTag = m_tag;
        g_dismissingDate = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        g_currentMenu = nullptr;
    }
    unregisterOutsideFilter();
    if (m_delegate)
        m_delegate->popupMenuWillDisappear(this);
    if (animated) {
        m_visible = false;
        QPointer<PopupActionMenu> self(this);
        // Ends a fade-in still under way, which would otherwise work against the fade to 0.
        ViewAnimation::stopAll(this);
        ViewAnimation::animateAlpha(this, 0.0, 200, [self] {
            if (self)
                self->finishDismiss();
        });
    } else {
        ViewAnimation::stopAll(this);
        finishDismiss();
    }
}

// Hidden before it is detached, since a widget without a parent is a window of its own. From then
// on the host does not own the menu, and destroying the host leaves it alive.
void PopupActionMenu::finishDismiss()
{
    QWidget::hide();
    setParent(nullptr);
    if (m_dismissBlock)
        m_dismissBlock();
    m_visible = false;
    if (m_delegate)
        m_delegate->popupMenuDidDisappear(this);
}

// Removes what the last layout left in the view, so the size asked for next does not depend on an
// earlier page or arrow side.
void PopupActionMenu::resetView(PopupActionMenuItemView *view)
{
    view->button()->setContentEdgeInsets(QMarginsF());
    view->setImage(QImage());
    view->setHighlightedImage(QImage());
}

// Fills pages greedily and keeps room for a pager after each entry. With budget 300, a pager of 20
// and three entries of 100, the first two fit (220 at most), the third would need 320 and opens a
// new page, which starts at 20 for its pager back. An entry wider than the budget gets a page to
// itself, because an empty page is never closed.
void PopupActionMenu::groupItemViewsWithMaximumWidth(double budget)
{
    m_grouped.clear();
    const double pager = PopupActionMenuPagenatorView::pagenatorWidth();
    // An arrow at the side takes its width from the bar, so that much is used up before the first
    // entry.
    const double start = isVertical(m_actualDirection) ? 0 : m_arrowSize;
    double w = start;
    QList<PopupActionMenuItemView *> page;
    for (PopupActionMenuItemView *view : std::as_const(m_itemViews)) {
        resetView(view);
        const double s = view->sizeThatFits().width();
        if (!page.isEmpty() && w + s + pager > budget) {
            m_grouped.append(page);
            page.clear();
            w = pager + start;
        }
        page.append(view);
        w += s;
    }
    if (!page.isEmpty())
        m_grouped.append(page);
}

// Entry views are only hidden and return with their page, while pagers are made afresh. Of three
// pages, the first gets a pager at the right, the middle one at both ends and the last at the
// left; a single page gets none.
void PopupActionMenu::showPage(quint64 n)
{
    m_page = n;
    for (PopupActionMenuItemView *view : std::as_const(m_visibleViews)) {
        if (qobject_cast<PopupActionMenuPagenatorView *>(view))
            view->deleteLater();
        view->hide();
    }
    m_visibleViews.clear();
    const qsizetype pages = m_grouped.size();
    if (pages > 1 && n != 0)
        m_visibleViews.append(createPagenatorView(PopupActionMenuPagenatorView::Left));
    if (qsizetype(n) < pages)
        m_visibleViews.append(m_grouped.at(qsizetype(n)));
    if (pages > 1 && qsizetype(n) != pages - 1)
        m_visibleViews.append(createPagenatorView(PopupActionMenuPagenatorView::Right));
    layoutVisibleItemViews();
    updatePopupMenuFrameAndArrowPosition();
    updatePopupMenuImage();
}

// Stops at the first page; going round the ends is left to moveKeys().
void PopupActionMenu::showPreviousPage()
{
    if (m_page > 0)
        showPage(m_page - 1);
}

// Expects a later page to exist. The right-hand pager, which calls this, is made only on pages
// before the last.
void PopupActionMenu::showNextPage() { showPage(m_page + 1); }

PopupActionMenuItemView *PopupActionMenu::keyedItemView() const { return m_keyed.data(); }

// Left to right, as the views stand on the bar, so the first and last of the list are what Home
// and End reach. Disabled entries and views without an item are passed over.
QList<PopupActionMenuItemView *> PopupActionMenu::keyableViews() const
{
    QList<PopupActionMenuItemView *> views;
    for (PopupActionMenuItemView *view : m_visibleViews)
        if (view->item() && view->item()->enabled())
            views.append(view);
    return views;
}

// Releases the old entry before pressing the new one, so that one entry at most looks pressed.
// Passing null takes the keys away without moving the focus.
void PopupActionMenu::keyTo(PopupActionMenuItemView *view)
{
    if (m_keyed && m_keyed != view)
        m_keyed->button()->setDown(false);
    m_keyed = view;
    if (!view)
        return;
    // The pressed look is the one the bar has for its entries: the keys' place shows with it.
    view->button()->setDown(true);
    view->button()->setFocus(Qt::TabFocusReason);
}

void PopupActionMenu::leaveKeys(bool giveBack)
{
    // Read before keyTo(nullptr) clears it; the focus is handed back only if the menu really had
    // the keys.
    const bool had = m_keyed;
    keyTo(nullptr);
    // The control gone from sight (a title editor closed), the view the menu stands in.
    QWidget *back = m_keysFrom && m_keysFrom->isVisible() ? m_keysFrom.data() : m_view.data();
    if (had && giveBack && back)
        back->setFocus(Qt::OtherFocusReason);
    m_keysFrom = nullptr;
}

// The step is 1 or -1. With no entry keyed, it starts at the first going forward and at the last
// going back.
void PopupActionMenu::moveKeys(int step)
{
    QList<PopupActionMenuItemView *> views = keyableViews();
    const qsizetype at = views.indexOf(m_keyed.data());
    const qsizetype next = at < 0 ? (step > 0 ? 0 : views.size() - 1) : at + step;
    if (next >= 0 && next < views.size()) {
        keyTo(views.at(next));
        return;
    }
    // Off the end of a page: on to the next or back to the one before, else round it.
    const qsizetype pages = m_grouped.size();
    if (pages > 1) {
        // Adding pages - 1 steps back without going negative: from page 0 of 3 that is (0 + 2) % 3
        // = 2, the last page.
        const qsizetype page = (qsizetype(m_page) + (step > 0 ? 1 : pages - 1)) % pages;
        if (m_keyed)
            m_keyed->button()->setDown(false);
        // The keyed entry is about to be hidden with its page. If the new page has no enabled
        // entry, the keys stay with none.
        m_keyed = nullptr;
        showPage(quint64(page));
        views = keyableViews();
    }
    if (!views.isEmpty())
        keyTo(step > 0 ? views.first() : views.last());
}

// Without this filter the keyed turn is never noted, and only KeyedOpening scopes make
// openingByKeys() true.
void PopupActionMenu::watchKeyboardOpenings() { installApplicationFilter<KeyboardMenuWatch>(); }

// Counts scopes instead of setting a flag, so the end of an inner scope does not cancel an outer
// one. With false, the scope has no effect.
PopupActionMenu::KeyedOpening::KeyedOpening(bool keyed) : m_keyed(keyed)
{
    if (m_keyed)
        ++g_keyedScopes;
}

PopupActionMenu::KeyedOpening::~KeyedOpening()
{
    if (m_keyed)
        --g_keyedScopes;
}

bool PopupActionMenu::openingByKeys() { return g_keyedTurn || g_keyedScopes > 0; }

void PopupActionMenu::takeKeys()
{
    if (!m_visible || m_keyed || keyableViews().isEmpty())
        return;
    // Must be noted before moveKeys() moves the focus to the first entry, or leaveKeys() would
    // have nowhere to return it.
    m_keysFrom = QApplication::focusWidget();
    moveKeys(1);
}

// Decides both which shortcuts are held back and which presses are handled, so the two steps
// agree. The keypad flag is ignored to let the keypad's Enter count; Shift is let through for
// going back with Tab. Up and Down are not taken.
bool PopupActionMenu::isMenuKey(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool PopupActionMenu::handleKey(const QKeyEvent *key)
{
    if (!m_visible || !m_keyed || !isMenuKey(key))
        return false;
    const int k = key->key();
    // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier, so both are read as going
    // back.
    const bool back = k == Qt::Key_Backtab || (k == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    switch (k) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        moveKeys(back ? -1 : 1);
        return true;
    case Qt::Key_Left:
        moveKeys(-1);
        return true;
    case Qt::Key_Right:
        moveKeys(1);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End: {
        const QList<PopupActionMenuItemView *> views = keyableViews();
        if (!views.isEmpty())
            keyTo(k == Qt::Key_Home ? views.first() : views.last());
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        // Kept aside because leaveKeys() clears m_keyed. The focus goes back first, so an action
        // that moves it has the last word.
        QPointer<PopupActionMenuItemView> view = m_keyed;
        leaveKeys(true);
        // The entry's action runs on a later turn and may move the keys on itself; a menu it
        // opens (Copy's Clone and Reference) takes the keys in turn.
        KeyedOpening keyed;
        if (view)
            view->performAction();
        return true;
    }
    case Qt::Key_Escape:
        // With the keys already returned, the leaveKeys() inside dismissAnimated() finds none and
        // does not move the focus again.
        leaveKeys(true);
        dismissAnimated(true);
        return true;
    default:
        return false;
    }
}

// Places the views edge to edge from x = 0 and records their frames in the same order; the drawing
// code pairs the two lists by index. A vertical arrow makes every view taller by its size, a
// sideways one widens only the view at that end.
void PopupActionMenu::layoutVisibleItemViews()
{
    const bool vertical = isVertical(m_actualDirection);
    const double viewHeight = vertical ? m_height + m_arrowSize : m_height;
    const bool left = m_actualDirection == PopupActionMenuArrowDirectionLeft;
    const bool right = m_actualDirection == PopupActionMenuArrowDirectionRight;
    double x = 0;
    m_visibleFrames.clear();
    const qsizetype n = m_visibleViews.size();
    for (qsizetype i = 0; i < n; ++i) {
        PopupActionMenuItemView *view = m_visibleViews.at(i);
        resetView(view);
        QMarginsF insets;
        if (i == 0 && left)
            insets.setLeft(m_arrowSize);
        else if (i == n - 1 && right)
            insets.setRight(m_arrowSize);
        else if (m_actualDirection == PopupActionMenuArrowDirectionDown)
            insets.setBottom(m_arrowSize);
        else if (m_actualDirection == PopupActionMenuArrowDirectionUp)
            insets.setTop(m_arrowSize);
        // The inset keeps an entry's content in the bar and out of the strip that belongs to the
        // arrow.
        view->button()->setContentEdgeInsets(insets);
        double width = view->sizeThatFits().width();
        if ((i == 0 && left) || (i == n - 1 && right))
            width += m_arrowSize;
        const QRectF frame(x, 0, width, viewHeight);
        m_visibleFrames.append(frame);
        view->setParent(this);
        view->setGeometry(frame.toRect());
        view->show();
        // Adds up unrounded widths, so the rounding of each view's geometry does not build up
        // along the bar.
        x += width;
    }
}

// Turns the laid-out width and height into a place in the host. The arrow point is relative to the
// menu, not to the host. With no views, the frame and geometry become empty.
void PopupActionMenu::updatePopupMenuFrameAndArrowPosition()
{
    if (m_visibleFrames.isEmpty()) {
        m_frame = QRectF();
        m_arrowPoint = QPointF();
        setGeometry(QRect());
        return;
    }
    const QRectF last = m_visibleFrames.last();
    const double W = last.right(), H = last.bottom();
    const QRectF &T = m_targetRect;
    const double m = m_margin, r = m_cornerRadius;
    const QSizeF F = m_view ? QSizeF(m_view->size()) : QSizeF();
    const QMarginsF &I = m_insets;
    double x = 0, y = 0;
    QPointF arrow;
    switch (m_actualDirection) {
    case PopupActionMenuArrowDirectionDown:
    case PopupActionMenuArrowDirectionUp:
        // Centred on the target, then pushed in from the right and last from the left, so a bar
        // too wide for the host keeps its left end in view. A target from 10 to 30 and a width of
        // 100 give x = -30, moved to an inset of 5; the arrow, at 20 - 5 = 15, still points to the
        // target's centre.
        x = T.left() + (T.width() - W) / 2;
        if (x + W > F.width() - I.right())
            x = F.width() - I.right() - W;
        if (x < I.left())
            x = I.left();
        if (m_actualDirection == PopupActionMenuArrowDirectionDown) {
            y = T.top() - (H + m);
            arrow = QPointF(clampD(T.center().x() - x, r, W - r), H);
        } else {
            y = T.bottom() + m;
            arrow = QPointF(clampD(T.center().x() - x, r, W - r), 0);
        }
        break;
    case PopupActionMenuArrowDirectionLeft:
    case PopupActionMenuArrowDirectionRight:
        x = m_actualDirection == PopupActionMenuArrowDirectionLeft ? T.right() + m
                                                                  : T.left() - (W + m);
        // Kept inside the host sideways as well, so no placement runs out of it.
        if (x + W > F.width() - I.right())
            x = F.width() - I.right() - W;
        if (x < I.left())
            x = I.left();
        y = T.top() + (T.height() - H) / 2;
        if (y + H > F.height() - I.bottom())
            y = F.height() - I.bottom() - H;
        if (y < I.top())
            y = I.top();
        arrow = QPointF(m_actualDirection == PopupActionMenuArrowDirectionLeft ? 0 : W,
                        clampD(T.center().y() - y, r, H - r));
        break;
    default:
        m_frame = QRectF();
        m_arrowPoint = QPointF();
        setGeometry(QRect());
        return;
    }
    auto rnd = [](double v) { return std::round(v); }; // halves away from zero
    // Whole units keep the bar's edges and the one-unit gaps sharp.
    m_frame = QRectF(rnd(x), rnd(y), rnd(W), rnd(H));
    m_arrowPoint = QPointF(rnd(arrow.x()), rnd(arrow.y()));
    setGeometry(m_frame.toRect());
}

// Follows a target that moves while the menu is open. Direction, pages and entry frames stay as
// they were; position, arrow and pictures are renewed.
void PopupActionMenu::updateWithTargetRect(const QRectF &targetRect)
{
    m_targetRect = targetRect;
    updatePopupMenuFrameAndArrowPosition();
    updatePopupMenuImage();
}

// ---- drawing ----

QPainterPath PopupActionMenu::headPathInRect(const QRectF &rc, double r)
{
    const double x = rc.x(), y = rc.y(), w = rc.width(), h = rc.height();
    QPainterPath p;
    // Only the left corners are round. Their arcs use the left half of a 2r box, so a head just r
    // wide is enough.
    p.moveTo(x, y + r);
    p.arcTo(QRectF(x, y, 2 * r, 2 * r), 180, -90);
    p.lineTo(x + w, y);
    p.lineTo(x + w, y + h);
    p.lineTo(x + r, y + h);
    p.arcTo(QRectF(x, y + h - 2 * r, 2 * r, 2 * r), 270, -90);
    p.closeSubpath();
    return p;
}

QPainterPath PopupActionMenu::tailPathInRect(const QRectF &rc, double r)
{
    const double x = rc.x(), y = rc.y(), w = rc.width(), h = rc.height();
    QPainterPath p;
    p.moveTo(x, y);
    p.lineTo(x + w - r, y);
    p.arcTo(QRectF(x + w - 2 * r, y, 2 * r, 2 * r), 90, -90);
    p.lineTo(x + w, y + h - r);
    p.arcTo(QRectF(x + w - 2 * r, y + h - 2 * r, 2 * r, 2 * r), 0, -90);
    p.lineTo(x, y + h);
    p.closeSubpath();
    return p;
}

QPainterPath PopupActionMenu::bodyPathInRect(const QRectF &rect)
{
    QPainterPath p;
    p.addRect(rect);
    return p;
}

// A triangle with its tip in the given direction and its base along the opposite edge, where the
// bar joins. An unknown direction gives an empty path, which draws nothing.
QPainterPath PopupActionMenu::arrowPathInRect(const QRectF &r, quint64 direction)
{
    QPainterPath p;
    switch (direction) {
    case PopupActionMenuArrowDirectionDown:
        p.moveTo(r.left(), r.top());
        p.lineTo(r.right(), r.top());
        p.lineTo(r.center().x(), r.bottom());
        break;
    case PopupActionMenuArrowDirectionUp:
        p.moveTo(r.left(), r.bottom());
        p.lineTo(r.right(), r.bottom());
        p.lineTo(r.center().x(), r.top());
        break;
    case PopupActionMenuArrowDirectionLeft:
        p.moveTo(r.right(), r.top());
        p.lineTo(r.right(), r.bottom());
        p.lineTo(r.left(), r.center().y());
        break;
    case PopupActionMenuArrowDirectionRight:
        p.moveTo(r.left(), r.top());
        p.lineTo(r.left(), r.bottom());
        p.lineTo(r.right(), r.center().y());
        break;
    default:
        return p;
    }
    p.closeSubpath();
    return p;
}

void PopupActionMenu::drawHeadInRect(QPainter &p, const QRectF &rect, double radius,
                                     bool highlighted)
{
    p.fillPath(headPathInRect(rect, radius), highlighted ? m_highlightedColor : m_color);
}

void PopupActionMenu::drawTailInRect(QPainter &p, const QRectF &rect, double radius,
                                     bool highlighted)
{
    p.fillPath(tailPathInRect(rect, radius), highlighted ? m_highlightedColor : m_color);
}

// The gap is cut into the entry's own last unit, so the neighbour needs no matching cut and the
// widths still add up.
void PopupActionMenu::drawBodyInRect(QPainter &p, const QRectF &rect, bool, bool last,
                                     bool highlighted)
{
    p.fillPath(bodyPathInRect(rect), highlighted ? m_highlightedColor : m_color);
    if (!last)
        drawSeparatorInRect(p, QRectF(rect.right() - 1, rect.top(), 1, rect.height()));
}

void PopupActionMenu::drawSeparatorInRect(QPainter &p, const QRectF &rect)
{
    p.save();
    // Clear erases what is there; painting a transparent colour in the normal mode would change
    // nothing. Antialiasing is off so that the gap does not get half-erased edges.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect, Qt::transparent);
    p.restore();
}

// The base is 2s - 1 wide: with s = 9 and a point at 50 the arrow spans 42 to 59. Above or below,
// x is limited so that the base stays clear of the round corners; at the side, the point was
// already limited when the frame was set.
QRectF PopupActionMenu::arrowRectAtPoint(QPointF pt, double s, quint64 direction) const
{
    const double r = m_cornerRadius;
    const double W = m_frame.width();
    switch (direction) {
    case PopupActionMenuArrowDirectionDown:
    case PopupActionMenuArrowDirectionUp: {
        double x = pt.x() - s + 1;
        x = std::min(std::max(x, r), W - r - (2 * s - 1));
        const double y = direction == PopupActionMenuArrowDirectionDown ? pt.y() - s : 0;
        return {x, y, 2 * s - 1, s};
    }
    case PopupActionMenuArrowDirectionLeft:
        return {0, pt.y() - s + 1, s, 2 * s - 1};
    case PopupActionMenuArrowDirectionRight:
        return {pt.x() - s, pt.y() - s + 1, s, 2 * s - 1};
    default:
        return {};
    }
}

void PopupActionMenu::drawArrowAtPoint(QPainter &p, QPointF point, double size, quint64 direction,
                                       bool highlighted)
{
    drawArrowInRect(p, arrowRectAtPoint(point, size, direction), direction, highlighted);
}

void PopupActionMenu::drawArrowInRect(QPainter &p, const QRectF &rect, quint64 direction,
                                      bool highlighted)
{
    p.fillPath(arrowPathInRect(rect, direction), highlighted ? m_highlightedColor : m_color);
    if (!isVertical(direction))
        return;
    // An arrow may straddle two entries, so the gap between them is carried on through the arrow's
    // strip.
    for (const QRectF &frame : std::as_const(m_visibleFrames))
        drawSeparatorInRect(p, QRectF(frame.right() - 1, rect.top(), 1, rect.height()));
}

// Draws the whole bar in one state, to be cut into a picture per entry afterwards. Drawing in one
// go lets the arrow cross entry borders. An empty frame gives a null image.
QImage PopupActionMenu::popupMenuImageWithHighlighted(bool highlighted)
{
    const double scale = FlatLook::screenScale();
    const QSizeF size = m_frame.size();
    if (size.isEmpty())
        return {};
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // From here on coordinates are logical units, and the painter scales them to device pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = m_arrowSize, r = m_cornerRadius, h = m_height;
    // Only an arrow pointing up sits above the bar and pushes it down.
    const double y0 = m_actualDirection == PopupActionMenuArrowDirectionUp ? s : 0;
    const bool left = m_actualDirection == PopupActionMenuArrowDirectionLeft;
    const bool right = m_actualDirection == PopupActionMenuArrowDirectionRight;
    const qsizetype n = m_visibleFrames.size();
    for (qsizetype i = 0; i < n; ++i) {
        const double fx = m_visibleFrames.at(i).x(), fw = m_visibleFrames.at(i).width();
        auto piece = [&](double x, double w) { return QRectF(x, y0, w, h); };
        // A lone entry needs both round ends. With a Left arrow, s = 9, r = 8 and a width of 100,
        // the head covers 9 to 17, the body 17 to 92 and the tail 92 to 100.
        if (n == 1) {
            if (left) {
                drawHeadInRect(p, piece(s, r), r, highlighted);
                drawBodyInRect(p, piece(s + r, fw - (s + 2 * r)), true, true, highlighted);
                drawTailInRect(p, piece(fw - r, r), r, highlighted);
            } else if (right) {
                drawHeadInRect(p, piece(0, r), r, highlighted);
                drawBodyInRect(p, piece(r, fw - (s + 2 * r)), true, true, highlighted);
                drawTailInRect(p, piece(fw - s - r, r), r, highlighted);
            } else {
                drawHeadInRect(p, piece(0, r), r, highlighted);
                drawBodyInRect(p, piece(r, fw - 2 * r), true, true, highlighted);
                drawTailInRect(p, piece(fw - r, r), r, highlighted);
            }
        } else if (i == 0) {
            if (left) {
                drawHeadInRect(p, piece(s, r), r, highlighted);
                drawBodyInRect(p, piece(s + r, fw - (s + r)), true, false, highlighted);
            } else {
                drawHeadInRect(p, piece(0, r), r, highlighted);
                drawBodyInRect(p, piece(r, fw - r), true, false, highlighted);
            }
        } else if (i == n - 1) {
            // The last entry's frame includes a Right arrow, so the tail ends s before the frame
            // does.
            if (right) {
                drawBodyInRect(p, piece(fx, fw - (r + s)), false, true, highlighted);
                drawTailInRect(p, piece(fx + fw - r - s, r), r, highlighted);
            } else {
                drawBodyInRect(p, piece(fx, fw - r), false, true, highlighted);
                drawTailInRect(p, piece(fx + fw - r, r), r, highlighted);
            }
        } else {
            drawBodyInRect(p, piece(fx, fw), false, false, highlighted);
        }
    }
    drawArrowAtPoint(p, m_arrowPoint, s, m_actualDirection, highlighted);
    return image;
}

// Outlines the same bar and arrow as the pictures, but without the gaps, so the colour beneath
// shows through them.
QPainterPath PopupActionMenu::backdropPath() const
{
    if (m_frame.isEmpty() || m_visibleFrames.isEmpty())
        return {};
    const double s = m_arrowSize, r = m_cornerRadius;
    const double left = m_actualDirection == PopupActionMenuArrowDirectionLeft ? s : 0;
    const double right = m_actualDirection == PopupActionMenuArrowDirectionRight ? s : 0;
    const double y0 = m_actualDirection == PopupActionMenuArrowDirectionUp ? s : 0;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(left, y0, m_frame.width() - left - right, m_height), r, r);
    return bar.united(arrowPathInRect(arrowRectAtPoint(m_arrowPoint, s, m_actualDirection),
                                      m_actualDirection));
}

void PopupActionMenu::paintEvent(QPaintEvent *)
{
    // The bar's colour is translucent and the gaps between items are cut out of it; over a
    // page the text would run through the menu. Underlaid with the page colour, the menu
    // looks as it does over a blank page wherever it stands.
    const QPainterPath shape = backdropPath();
    if (shape.isEmpty())
        return;
    QColor base = QlWidgetHost::shared()->defaultBookPageColor();
    // Any transparency left in the page colour would let the text behind show through again.
    base.setAlpha(255);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, base);
}

// Both states are drawn in full and cut along the same frames, so an entry can change its look
// without a new drawing. It must run after the frames and the arrow point are up to date.
void PopupActionMenu::updatePopupMenuImage()
{
    const QImage normal = popupMenuImageWithHighlighted(false);
    const QImage highlighted = popupMenuImageWithHighlighted(true);
    const double scale = FlatLook::screenScale();
    auto crop = [scale](const QImage &image, const QRectF &rect) {
        if (image.isNull())
            return QImage();
        // Cropping works in device pixels: at scale 2, an entry starting at 50.5 is cut from pixel
        // 101.
        const QRect pixels(int(std::round(rect.x() * scale)), int(std::round(rect.y() * scale)),
                           int(std::round(rect.width() * scale)),
                           int(std::round(rect.height() * scale)));
        QImage out = image.copy(pixels);
        out.setDevicePixelRatio(scale);
        return out;
    };
    for (qsizetype i = 0; i < m_visibleViews.size(); ++i) {
        m_visibleViews.at(i)->setImage(crop(normal, m_visibleFrames.at(i)));
        m_visibleViews.at(i)->setHighlightedImage(crop(highlighted, m_visibleFrames.at(i)));
    }
    update(); // the backdrop follows the arrow
}
