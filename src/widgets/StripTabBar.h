// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "StripTab.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class StripTabBar;
struct StripTabsAppearance;

// What a strip reports; all optional. A tap only reports: the delegate decides and calls
// selectTab().
class StripTabBarDelegate
{
public:
    virtual ~StripTabBarDelegate() = default;
    virtual void tabBarDidChangeTabItem(StripTabBar *, StripTab *) {}
    virtual void tabBarWillRemoveTabItem(StripTabBar *, StripTab *) {}
    virtual void tabBarDidRemoveTabItem(StripTabBar *, StripTab *) {}
};

// A horizontally scrolling strip of overlapping tabs. Tabs are 320 points wide and overlap by
// 15; when they do not fit they shrink to share the strip, never below a process-wide minimum
// kept in the user defaults ("quillon_tabwidth", 130 when absent). Tabs scrolled out of view
// pile up at the visible edges, and tabs wholly covered by tabs in front of them are hidden.
//
// Coordinates: tab frames are in content coordinates; the visible area starts at
// contentOffset(). The strip owns its tabs. Main thread only.
class StripTabBar : public QWidget, public StripTabDelegate
{
    Q_OBJECT
public:
    static constexpr float kTabWidth = 320.0f;
    static constexpr float kTabOverlap = 15.0f;

    explicit StripTabBar(QWidget *parent = nullptr);
    ~StripTabBar() override;

    QList<StripTab *> items() const { return m_items; }
    StripTab *selectedTab() const { return m_selected; }
    void setSelectedTab(StripTab *tab) { m_selected = tab; }
    QWidget *highlightBar() const { return m_highlightBar; }
    void setHighlightBar(QWidget *bar);
    std::shared_ptr<StripTabsAppearance> appearance() const { return m_appearance; }
    void setAppearance(std::shared_ptr<StripTabsAppearance> appearance);
    StripTabBarDelegate *tabBarDelegeate() const { return m_delegate; }
    void setTabBarDelegeate(StripTabBarDelegate *delegate) { m_delegate = delegate; }
    QColor normalColor() const { return m_normalColor; }
    QColor highlightColor() const { return m_highlightColor; }
    double stackedTabOffset() const { return m_stackedTabOffset; }
    void setStackedTabOffset(double offset) { m_stackedTabOffset = offset; }
    bool lockArrangeTabs() const { return m_lock; }
    void setLockArrangeTabs(bool lock) { m_lock = lock; }
    float currentTabWidth() const { return m_tabWidth; }

    // The callback configures the new tab before it joins the strip.
    StripTab *addTabItemWithCompletition(const std::function<void(StripTab *)> &configure = {});
    // Takes the tab out and deletes it later. When it was the selected tab and the delegate did
    // not select another while being told, its right neighbour (else its left) is selected.
    void removeTabItem(StripTab *tab);
    void selectTab(StripTab *tab);
    qsizetype indexForTabItem(StripTab *tab) const;
    // Null for an index outside the strip.
    StripTab *tabItemForIndex(qsizetype index) const;

    static double tabMinWidth();
    // Stores the minimum for every strip of the process and in the user defaults, and
    // re-arranges this strip; other strips follow at their next arrangement.
    void setTabMinWidth(double width);

    void rearrangeTabs();
    void refreshTabsVisibility();
    float calcXPostionOfTab(StripTab *tab, qsizetype index, qsizetype count) const;

    double contentOffset() const { return m_contentOffset; }
    // Scrolls: the tabs move to their piled positions, then the strip is arranged again.
    void setContentOffset(double x);
    QSizeF contentSize() const { return m_contentSize; }

    // StripTabDelegate
    void didSelectTab(StripTab *tab) override;
    void tabDidSelectCloseButton(StripTab *tab, Button *button) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void placeOnScreen(StripTab *tab);
    void scrollViewDidScroll();

    QList<StripTab *> m_items;
    QPointer<StripTab> m_selected;
    QPointer<QWidget> m_highlightBar;
    std::shared_ptr<StripTabsAppearance> m_appearance;
    StripTabBarDelegate *m_delegate = nullptr;
    QColor m_normalColor;
    QColor m_highlightColor;
    double m_stackedTabOffset = 0;
    bool m_lock = false;
    float m_tabWidth = kTabWidth;
    double m_contentOffset = 0;
    QSizeF m_contentSize{0, 0};
    bool m_arranging = false;
};
