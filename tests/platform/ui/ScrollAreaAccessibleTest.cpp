// SPDX-License-Identifier: AGPL-3.0-or-later
// A screen reader asks for a scroll area's children one call at a time; a scroll bar that goes
// away between the calls must leave it a missing child, not a crash.

#include <platform/ui/ScrollAreaAccessible.h>

#include <QAccessible>
#include <QGraphicsView>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTreeView>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Checks which widgets Qt's accessibility query answers with a ScrollAreaAccessible, and how that
// interface numbers its children once a scroll bar is hidden. Both tests call install() before
// their first query, because Qt caches the interface it makes for an object. One test runs a table
// of widget makers through the query; the other holds one interface across a policy change and
// compares its answers.
struct InterfaceCase
{
    const char *name;
    std::function<QWidget *()> make;
    bool ours;
};

} // namespace

TEST(ScrollAreaAccessible, PlainScrollAreasGetItAndQtsParticularViewsKeepTheirs)
{
    ScrollAreaAccessible::install();
    const InterfaceCase cases[] = {
        {"abstract scroll area", [] { return new QAbstractScrollArea; }, true},
        {"scroll area", [] { return new QScrollArea; }, true},
        {"graphics view", [] { return new QGraphicsView; }, true},
        {"text edit", [] { return new QTextEdit; }, false},
        {"tree view", [] { return new QTreeView; }, false},
        {"list view", [] { return new QListView; }, false},
    };
    for (const InterfaceCase &c : cases) {
        std::unique_ptr<QWidget> widget(c.make());
        // Qt's cache owns the interface, so the test holds a plain pointer and must not delete it.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget.get());
        ASSERT_NE(iface, nullptr) << c.name;
        EXPECT_EQ(dynamic_cast<ScrollAreaAccessible *>(iface) != nullptr, c.ours) << c.name;
    }
}

TEST(ScrollAreaAccessible, AScrollBarHiddenBetweenTwoQuestionsLeavesNoChildAtItsIndex)
{
    ScrollAreaAccessible::install();
    QAbstractScrollArea area;
    // With nothing to scroll, bars shown as needed would stay hidden; forcing both on fixes the
    // child count at 3.
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.resize(200, 150);
    area.show();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(iface, nullptr);
    ASSERT_EQ(iface->childCount(), 3); // the viewport and both bars' containers
    QAccessibleInterface *vertical = iface->child(2);
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(vertical->object(), area.verticalScrollBar()->parentWidget());

    // Hiding the horizontal bar closes the gap in the numbering: the vertical container moves from
    // index 2 to 1, the viewport stays at 0, and index 2 is now past the end.
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(iface->child(2), nullptr);
    EXPECT_EQ(iface->child(-1), nullptr);
    EXPECT_EQ(iface->indexOfChild(vertical), 1);
    EXPECT_EQ(iface->child(0)->object(), area.viewport());
}
