// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StripTabBar.h"

#include "StripTabsAppearance.h"

#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QThread>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace {

// Keeps an ordered row of tabs, fits their width to the strip and scrolls them by moving the child
// widgets. An arranging pass gives each tab a natural place (orgFrame) and a drawn place (frame),
// both in content coordinates; the scroll offset is subtracted when the widget is placed, and tabs
// covered by others are then hidden. Adding, removing, resizing and scrolling all lead to that
// pass. A click is only reported to the delegate; the selection changes through selectTab().
const QString kTabWidthKey = QStringLiteral("quillon_tabwidth");

// One value shared by every strip in the process. It is read from the user defaults at the first
// call, 130 if nothing is stored, and returned by reference so that setTabMinWidth() can write to
// it.
float &processMinimumTabWidth()
{
    static float width = [] {
        const QVariant stored = UserDefaults::standardUserDefaults()->objectForKey(kTabWidthKey);
        return stored.isValid() ? float(stored.toDouble()) : 130.0f;
    }();
    return width;
}

} // namespace

StripTabBar::StripTabBar(QWidget *parent)
    : QWidget(parent), m_appearance(std::make_shared<StripTabsAppearance>())
{
}

StripTabBar::~StripTabBar() = default;

void StripTabBar::setHighlightBar(QWidget *bar)
{
    m_highlightBar = bar;
    if (bar && bar->parentWidget() != this)
        bar->setParent(this);
}

void StripTabBar::setAppearance(std::shared_ptr<StripTabsAppearance> appearance)
{
    m_appearance = appearance ? std::move(appearance) : std::make_shared<StripTabsAppearance>();
    // The tabs already shown take it too: a new theme reached only tabs made afterwards, and
    // the chosen tab kept the old theme's page colour under the new theme's text.
    for (StripTab *tab : std::as_const(m_items))
        tab->setAppearance(m_appearance);
    update();
}

double StripTabBar::tabMinWidth() { return processMinimumTabWidth(); }

void StripTabBar::setTabMinWidth(double width)
{
    processMinimumTabWidth() = float(width);
    // Stores the value after its conversion to float, so the next start reads the same number that
    // is in use now.
    UserDefaults::standardUserDefaults()->setDoubleForKey(double(processMinimumTabWidth()), kTabWidthKey);
    // Other strips pick up the new minimum at their own next arrangement.
    rearrangeTabs();
}

StripTab *StripTabBar::addTabItemWithCompletition(const std::function<void(StripTab *)> &configure)
{
    // Provisional, with no width yet; rearrangeTabs() below gives the tab its real frame.
    const QRectF frame(double(m_items.size()) * m_tabWidth, 0, 0, height() - 1);
    auto *tab = new StripTab(frame, this);
    tab->setAppearance(m_appearance);
    tab->setTitle(QCoreApplication::translate("StripTabBar", "New tab"));
    tab->setDelegate(this);
    // Runs before the tab joins the list, so its title, icon and flags are ready for the first
    // arrangement, but indexForTabItem() still answers -1 inside the callback.
    if (configure)
        configure(tab);
    m_items.append(tab);
    placeOnScreen(tab);
    tab->show();
    tab->raise();
    rearrangeTabs();
    return tab;
}

void StripTabBar::removeTabItem(StripTab *tab)
{
    // A tab that is not in this strip, or was already removed, is ignored without telling the
    // delegate.
    const qsizetype index = indexForTabItem(tab);
    if (index < 0)
        return;
    if (m_delegate)
        m_delegate->tabBarWillRemoveTabItem(this, tab);
    tab->hide();
    tab->setParent(nullptr);
    m_items.removeAll(tab);
    rearrangeTabs();
    // The selection stays with the removed tab: the delegate chooses the next one (a strip
    // rebuilt tab by tab would otherwise select each tab on its way out). Once the tab is
    // gone the strip selects none.
    if (m_delegate)
        m_delegate->tabBarDidRemoveTabItem(this, tab);
    // Deletion waits for the event loop because this may run inside the click of the tab's own
    // close button, which is a child of the tab. It also keeps the tab valid during the delegate
    // call above.
    tab->deleteLater();
}

void StripTabBar::selectTab(StripTab *tab)
{
    for (StripTab *item : std::as_const(m_items)) {
        item->setHighlighted(item == tab);
        // Each tab goes below those handled before it, so the first tab ends up highest and the
        // last lowest. The highlight bar is then raised over them all, and the selected tab over
        // the bar.
        item->lower();
    }
    m_selected = tab;
    if (m_highlightBar)
        m_highlightBar->raise();
    if (tab)
        tab->raise();
    refreshTabsVisibility();
}

void StripTabBar::didSelectTab(StripTab *tab)
{
    if (m_delegate)
        m_delegate->tabBarDidChangeTabItem(this, tab);
}

void StripTabBar::tabDidSelectCloseButton(StripTab *tab, Button *) { removeTabItem(tab); }

qsizetype StripTabBar::indexForTabItem(StripTab *tab) const { return m_items.indexOf(tab); }

StripTab *StripTabBar::tabItemForIndex(qsizetype index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// Finds the drawn x in content coordinates: the left edge of the view for a tab scrolled past it,
// the right edge for one that would stick out there, otherwise the natural place. With offset 100,
// strip width 400 and tabs 130 wide, a natural x of 60 gives 100, 200 gives 200 + s, and 450 gives
// 500 - 130 + s. The shift s depends on how many tabs follow and is 0 for the last.
float StripTabBar::calcXPostionOfTab(StripTab *tab, qsizetype index, qsizetype count) const
{
    const double ox = tab->orgFrame().x();
    const double cx = m_contentOffset;
    if (cx >= ox)
        return float(cx);
    const double s = std::trunc(m_stackedTabOffset * double(count - index - 1));
    if (ox + tab->orgFrame().width() > cx + width())
        return float(cx + width() - tab->orgFrame().width() + s);
    return float(ox + s);
}

void StripTabBar::rearrangeTabs()
{
    // A call that arrives while a pass is running is dropped, so a pass cannot start another
    // inside itself.
    if (m_lock || m_arranging)
        return;
    m_arranging = true;
    const qsizetype n = m_items.size();
    float w = kTabWidth;
    const float nf = float(n);
    // With no tabs both sides are 0 or the strip is wider, so the division by nf is not reached.
    if (nf * kTabWidth - nf * kTabOverlap > float(width())) {
        w = float(width()) / nf;
        // If five tabs do not fit a strip of 600, each would get 120 and is raised to a minimum of
        // 130. The row may then be wider than the strip, and scrolling covers the rest.
        if (w < processMinimumTabWidth())
            w = processMinimumTabWidth();
    }
    m_tabWidth = w;
    m_contentSize = QSizeF(double(nf * w - nf * kTabOverlap), height());
    for (qsizetype i = 0; i < n; ++i) {
        StripTab *tab = m_items.at(i);
        const QRectF current = tab->frame();
        // Must be set before calcXPostionOfTab() is called below, which reads the natural place
        // from it.
        tab->setOrgFrame(QRectF(double((w - kTabOverlap) * float(i)), current.y(), double(w),
                                current.height()));
        tab->setFrame(QRectF(double(calcXPostionOfTab(tab, i, n)), 0, double(w), height() - 1));
        placeOnScreen(tab);
        tab->update();
        // Called explicitly because setFrame() leads to a layout only when the size changes, while
        // the highlight or the icon may have changed at the same size.
        tab->layout();
    }
    if (m_highlightBar)
        m_highlightBar->raise();
    if (m_selected)
        m_selected->raise();
    m_arranging = false;
    refreshTabsVisibility();
}

// Walks the children from the topmost down, since Qt keeps them in stacking order, and marks the
// pixel columns each tab takes. A tab with no free column left is hidden. Below a tab on columns
// 100 to 230, another on the same columns disappears, while one on 90 to 220 still shows 10
// columns and stays.
void StripTabBar::refreshTabsVisibility()
{
    const double bx = m_contentOffset;
    const int columns = int(std::ceil(width() + 1));
    std::vector<char> covered(size_t(std::max(columns, 0)), 0);
    const QObjectList kids = children();
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto *tab = qobject_cast<StripTab *>(*it);
        if (!tab || !m_items.contains(tab))
            continue;
        const QRectF visible = tab->frame().intersected(QRectF(bx, 0, width(), height()));
        int from = 0, to = 0;
        if (!visible.isEmpty()) {
            from = std::max(0, int(std::floor(visible.left() - bx)));
            to = std::min(columns, int(std::ceil(visible.right() - bx)));
        }
        // A tab outside the visible range has an empty span, so the loop finds no free column and
        // it stays hidden.
        bool hidden = true;
        for (int c = from; c < to; ++c)
            if (!covered[size_t(c)]) {
                hidden = false;
                break;
            }
        tab->setVisible(!hidden);
        for (int c = from; c < to; ++c)
            covered[size_t(c)] = 1;
    }
}

void StripTabBar::placeOnScreen(StripTab *tab)
{
    const QRectF f = tab->frame();
    tab->setGeometry(QRectF(f.x() - m_contentOffset, f.y(), f.width(), f.height()).toRect());
}

void StripTabBar::setContentOffset(double x)
{
    // Content of 650 in a strip of 600 scrolls by at most 50; content that fits cannot scroll at
    // all.
    const double max = std::max(0.0, m_contentSize.width() - width());
    x = std::clamp(x, 0.0, max);
    if (x == m_contentOffset)
        return;
    m_contentOffset = x;
    scrollViewDidScroll();
}

void StripTabBar::scrollViewDidScroll()
{
    const qsizetype n = m_items.size();
    for (qsizetype i = 0; i < n; ++i) {
        StripTab *tab = m_items.at(i);
        // The drawn place depends on the offset, so it is worked out again before the tab is
        // moved. This also happens while m_lock is set, when rearrangeTabs() returns at once.
        tab->setFrame(QRectF(double(calcXPostionOfTab(tab, i, n)), 0, tab->frame().width(),
                             height() - 1));
        placeOnScreen(tab);
    }
    // The platform lays a scroll view out again as it scrolls.
    rearrangeTabs();
    if (m_highlightBar)
        m_highlightBar->move(0, m_highlightBar->y());
}

void StripTabBar::resizeEvent(QResizeEvent *)
{
    rearrangeTabs();
    if (m_highlightBar)
        m_highlightBar->move(0, m_highlightBar->y());
}

void StripTabBar::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // The larger component counts, so an ordinary vertical wheel scrolls the strip sideways. One
    // usual notch of 120 moves it by 60 points, towards the start when positive.
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    setContentOffset(m_contentOffset - step / 2.0);
    event->accept();
}

// Draws nothing, as the tabs paint themselves; it only refreshes the cached colours from the
// current appearance.
void StripTabBar::paintEvent(QPaintEvent *)
{
    if (QThread::currentThread() == thread()) {
        m_normalColor = m_appearance->tabBackgroundColorEnabled;
        m_highlightColor = m_appearance->tabBackgroundColorHighlighted;
    }
}
