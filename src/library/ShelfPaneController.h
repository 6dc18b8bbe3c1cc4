// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the documents and the notebooks panes share: the lifecycle their view's events drive
// (a resize lays the view out, its first show makes it appear, its own hiding disappear), the
// note counts kept while the pane is on screen, and the header strip over their grid with its
// sort control and list button. Main thread only.

#include <app/QlPanes.h>

#include <QCache>
#include <QRect>
#include <QSet>
#include <QString>

#include <utility>

class FlatSegmentedControl;
class QPushButton;
class QWidget;
class VirtualTableView;

class ShelfPaneController : public QlUIViewController
{
    Q_OBJECT
public:
    using QlUIViewController::QlUIViewController;

    virtual void viewWillAppear() = 0;
    virtual void viewWillDisappear() = 0;
    virtual void viewWillLayoutSubviews() = 0;
    // The header strip's controls: the sort (0 recent use, 1 name) and the list form switched.
    virtual void updateSort(int index) = 0;
    virtual void toggleList() = 0;
    // Notes changed somewhere, or the pane comes and goes: every count is read again when its
    // cell next fills (answers still on their way are dropped).
    void forgetCounts();

protected:
    // Watches the view (the pane installs the filter on it).
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Adds the sort control (named `sortName` for assistive technology) and the list button to
    // the header strip, wired to updateSort and toggleList.
    std::pair<FlatSegmentedControl *, QPushButton *> addSortAndListButtons(QWidget *strip, const QString &sortName);
    // Sizes the header strip to the grid's width (40 points over the top inset) and centres the
    // sort control in it, the list button at its right end.
    static void placeHeaderStrip(VirtualTableView *grid, QWidget *strip, QWidget *sortSegment, QWidget *listButton,
                                 bool listMode);

    bool m_appeared = false;
    QCache<QString, qint64> m_countCache{256};
    QSet<QString> m_countsAsked;
    quint64 m_generation = 0; // bumped whenever the caches are dropped
    // The view's bounds last laid out for: a change fits the strips and refills the grid.
    QRect m_lastBounds;
};
