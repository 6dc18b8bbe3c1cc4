// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the library's shelf panes (documents, notebooks, projects) share: the grid or list form
// stored once for all of them, the one popover a pane shows at a time and the notices it posts
// and takes; and, for the documents and notebooks panes, the lifecycle their view's events
// drive (a resize lays the view out, its first show makes it appear, its own hiding
// disappear), the note counts kept while the pane is on screen, and the header strip over
// their grid with its sort control and list button. Main thread only.

#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <widgets/QlUIPopoverController.h>

#include <QCache>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <utility>

class FlatSegmentedControl;
class QPushButton;
class QlShelfHost;
class QWidget;
class UserDefaults;
class ViewController;
class VirtualTableView;
struct Notification;

class ShelfPaneController : public QlUIViewController
{
    Q_OBJECT
public:
    using QlUIViewController::QlUIViewController;

    // Driven by the filter a pane installs on its view (the projects pane lays itself out).
    virtual void viewWillAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewWillLayoutSubviews() {}
    // The header strip's sort control: 0 recent use, 1 name.
    virtual void updateSort(int index) { Q_UNUSED(index) }
    int sortIndex() const;

    // The grid or the list form, one stored choice for every shelf pane: toggling stores it and
    // tells the home; refreshing takes up what another pane stored.
    bool listMode() const { return m_listMode; }
    void toggleList();
    void refreshList();

    // Notes changed somewhere, or the pane comes and goes: every count is read again when its
    // cell next fills (answers still on their way are dropped).
    void forgetCounts();
    bool cachedCount(const QString &id, qint64 *count) const;

    // The pane shows one popover at a time: a new one closes the one before.
    QlUIPopoverController *createPopover(ViewController *content);
    bool hasPopover() const { return m_popover != nullptr; }
    void removePopover();

    // A thumbnail tinted by the theme's highlight blend, its transparent parts kept; unchanged
    // under a white blend.
    static QImage blendedThumb(const QImage &image);

protected:
    virtual void applyListMode() = 0;
    virtual void reloadGrid() = 0;
    static UserDefaults *shelfDefaults();
    // Makes the pane's view (named for assistive technology) and, with `watched`, installs the
    // lifecycle filter on it.
    QWidget *makePaneView(const QString &objectName, const QString &accessibleName, bool watched = true);
    // The pane's grid of cells: rows reused, cells taking their own clicks.
    static VirtualTableView *makeGrid(QWidget *view, const QString &objectName, const QString &accessibleName);
    // Takes up the stored list form and the sort stored under `sortKey`.
    void restoreListAndSort(const QString &sortKey);
    // Escape closes the pane's popover; closing the switch popover also dismisses what the
    // home presents over the pane.
    void observePopoverClosing(QlShelfHost *host);
    void post(const QString &name, const QVariantMap &info = {});
    // Whether a notice concerns this pane's window.
    bool ownWindow(const Notification &n) const;

    // Watches the view (the pane installs the filter on it).
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Adds the sort control (named `sortName` for assistive technology) and the list button to
    // the header strip, wired to updateSort and toggleList.
    std::pair<FlatSegmentedControl *, QPushButton *> addSortAndListButtons(QWidget *strip, const QString &sortName);
    // The theme's look of the list button, the same in every pane: the tint colour, and a
    // tinted square behind it while the list is on.
    static void styleListButton(QPushButton *button);
    // A button of the bar over the pane: flat, its title at 15 pixels, named by it.
    static QPushButton *barButton(QWidget *parent, const QString &name, const QString &title);
    // Lays out the bar over the pane (46 points high, its buttons 44: the select-all button at
    // the left, the tag button in the middle, the edit button at the right, a separator line
    // along its bottom) and the grid under it.
    static void placeBar(const QSize &view, QWidget *bar, QWidget *allButton, QWidget *tagButton, QWidget *editButton,
                         QWidget *line, QWidget *grid);
    // Sizes the header strip to the grid's width (40 points over the top inset) and centres the
    // sort control in it, the list button at its right end.
    static void placeHeaderStrip(VirtualTableView *grid, QWidget *strip, QWidget *sortSegment, QWidget *listButton,
                                 bool listMode);

    bool m_listMode = false;
    FlatSegmentedControl *m_sortSegment = nullptr;
    QPushButton *m_listBtn = nullptr;
    QPointer<QlUIPopoverController> m_popover;
    bool m_appeared = false;
    QCache<QString, qint64> m_countCache{256};
    QSet<QString> m_countsAsked;
    quint64 m_generation = 0; // bumped whenever the caches are dropped
    // The view's bounds last laid out for: a change fits the strips and refills the grid.
    QRect m_lastBounds;
};
