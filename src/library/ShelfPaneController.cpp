// SPDX-License-Identifier: AGPL-3.0-or-later
// The lifecycle and header strip the library's shelf panes share.
#include "ShelfPaneController.h"

#include "QlShelfHost.h"
#include "TopicGridLayout.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/FlatLook.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QEvent>
#include <QPushButton>
#include <QWidget>

namespace {

// Gives the shelf panes their common behaviour: events of the pane's view are turned into
// lifecycle calls, and the list or grid choice is kept in step between the button, the stored
// defaults and the grid. A tick of the list button runs toggleList, which stores the choice, has
// the pane rebuild its grid and posts a notice; refreshList takes the stored value up without
// posting. The controls have to be created and kept in the members before restoreListAndSort runs.
// The static helpers at the end only build, style and place widgets.
const QString kListModeKey = QStringLiteral("quillon_bookslistmode");

// Centres the sort control in the strip and keeps the list button at its right end.
void placeStripControls(QWidget *strip, QWidget *sortSegment, QWidget *listButton)
{
    const int width = strip->width();
    // 208 by 25 is the size addSortAndListButtons gives the sort control, and 40 the strip's
    // height without the inset. In a strip 500 wide it starts at 146, and the list button covers
    // 436 to 476.
    sortSegment->move((width - 208) / 2, (40 - 25) / 2 + 1);
    listButton->move(width - 64, 0);
}

// The grid widens or narrows its header as its scroll bar comes and goes, which lays out no
// pane: the strip's controls follow its width themselves, or the sort control sat off centre
// and the list button short of the edge by the scroll bar's width.
class StripControlsFollower final : public QObject
{
public:
    // The strip is the parent, so the follower is deleted along with it and nobody needs to keep a
    // pointer.
    StripControlsFollower(QWidget *strip, QWidget *sortSegment, QWidget *listButton)
        : QObject(strip), m_sortSegment(sortSegment), m_listButton(listButton)
    {
        strip->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            placeStripControls(static_cast<QWidget *>(watched), m_sortSegment, m_listButton);
        // The event is only observed; returning true would keep the resize from the strip itself.
        return false;
    }

private:
    QWidget *m_sortSegment;
    QWidget *m_listButton;
};

} // namespace

// Falls back to the standard defaults while there is no application delegate. Callers still check
// the result for null.
UserDefaults *ShelfPaneController::shelfDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : UserDefaults::standardUserDefaults();
}

QImage ShelfPaneController::blendedThumb(const QImage &image)
{
    return FlatLook::multiplied(image, AppDelegate::themeColor(QlTheme::Role::HighlightBlend));
}

QWidget *ShelfPaneController::makePaneView(const QString &objectName, const QString &accessibleName, bool watched)
{
    auto *view = new QWidget;
    view->setObjectName(objectName);
    view->setAccessibleName(accessibleName);
    view->setAutoFillBackground(true);
    view->resize(500, 300);
    setView(view);
    // eventFilter compares the watched object with view(), so setView has to come first for these
    // events to be recognised.
    if (watched)
        view->installEventFilter(this);
    return view;
}

VirtualTableView *ShelfPaneController::makeGrid(QWidget *view, const QString &objectName, const QString &accessibleName)
{
    auto *grid = new VirtualTableView(view);
    grid->setObjectName(objectName);
    grid->setAccessibleName(accessibleName);
    grid->setReusesRows(true);
    grid->setAllowsSelection(false);
    return grid;
}

// Uses m_sortSegment and m_listBtn without a check, so both must be set. Any stored sort value
// other than 1 selects segment 0.
void ShelfPaneController::restoreListAndSort(const QString &sortKey)
{
    if (UserDefaults *d = shelfDefaults()) {
        m_listMode = d->boolForKey(kListModeKey);
        m_sortSegment->setSelectedSegmentIndex(int(d->integerForKey(sortKey)) == 1 ? 1 : 0);
    } else {
        m_sortSegment->setSelectedSegmentIndex(0);
    }
    // m_listMode already holds the restored value here, so the toggled handler sees no difference
    // and does not call toggleList, which would flip the choice and store it.
    m_listBtn->setChecked(m_listMode);
}

// The host may be null, but it is captured as a plain pointer and so has to outlive the
// registration. Both handlers ignore notices meant for another window.
void ShelfPaneController::observePopoverClosing(QlShelfHost *host)
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("EscapeCommand"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            removePopover();
    });
    center->addObserver(this, QStringLiteral("CloseTopicSwitchPopover"), nullptr, [this, host](const Notification &n) {
        if (!ownWindow(n))
            return;
        if (host)
            host->shelfDismissPresented();
        removePopover();
    });
}

// The pane passes itself as the notice's object.
void ShelfPaneController::post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, this, info);
}

bool ShelfPaneController::ownWindow(const Notification &n) const
{
    return CheckNotify::checkNotifyObject(this, &n);
}

// Gives 0 while the control does not exist yet or has no segment selected.
int ShelfPaneController::sortIndex() const
{
    return m_sortSegment && m_sortSegment->selectedSegmentIndex() == 1 ? 1 : 0;
}

void ShelfPaneController::toggleList()
{
    // Flipped before the button is ticked: setChecked emits toggled, and the handler calls back
    // into toggleList only when the tick and m_listMode differ.
    m_listMode = !m_listMode;
    if (m_listBtn)
        m_listBtn->setChecked(m_listMode);
    // Stored before the notice goes out, so a pane that answers it with refreshList reads the new
    // value, and this pane would find nothing changed.
    if (UserDefaults *d = shelfDefaults())
        d->setBoolForKey(m_listMode, kListModeKey);
    applyListMode();
    reloadGrid();
    post(QStringLiteral("RefreshHomeList"));
}

void ShelfPaneController::refreshList()
{
    UserDefaults *d = shelfDefaults();
    const bool list = d && d->boolForKey(kListModeKey);
    // Nothing is reloaded when the stored form is the one already shown. Without defaults the grid
    // form is assumed.
    if (list == m_listMode)
        return;
    // As in toggleList, the member changes before the tick; otherwise the handler would toggle the
    // choice back and store that.
    m_listMode = list;
    if (m_listBtn)
        m_listBtn->setChecked(list);
    applyListMode();
    reloadGrid();
}

// On a miss *count is left untouched; count may be null to ask only whether an entry exists. The
// cache is bounded and may evict entries, so a count once stored can be missing later.
bool ShelfPaneController::cachedCount(const QString &id, qint64 *count) const
{
    const qint64 *c = m_countCache.object(id);
    if (c && count)
        *count = *c;
    return c != nullptr;
}

QlUIPopoverController *ShelfPaneController::createPopover(ViewController *content)
{
    removePopover();
    auto *popover = new QlUIPopoverController(content, 1, this);
    m_popover = popover;
    return popover;
}

void ShelfPaneController::removePopover()
{
    if (QlUIPopoverController *p = m_popover) {
        // Cleared before the dismissal, so code that runs during it finds hasPopover() false and
        // cannot dismiss the same popover twice.
        m_popover = nullptr;
        QlUIPopoverController::dismissAndRelease(p, false);
    }
}

// Emptying m_countsAsked as well lets the same ids be asked for again, and the raised generation
// tells requests begun earlier from new ones.
void ShelfPaneController::forgetCounts()
{
    m_countCache.clear();
    m_countsAsked.clear();
    ++m_generation;
}

bool ShelfPaneController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view()) {
        switch (event->type()) {
        case QEvent::Resize:
            viewWillLayoutSubviews();
            break;
        case QEvent::Show:
            // This filter reads m_appeared but does not set it; as long as it stays false, each
            // Show event calls viewWillAppear again.
            if (!m_appeared)
                viewWillAppear();
            break;
        case QEvent::Hide:
            // Qt also sends Hide when the window system hides the window, as on minimising, while
            // isVisible() stays true. That does not count as disappearing.
            if (m_appeared && !view()->isVisible())
                viewWillDisappear();
            break;
        default:
            break;
        }
    }
    return QlUIViewController::eventFilter(watched, event);
}

// The members are not set here: the caller keeps the returned pair in m_sortSegment and m_listBtn.
// Both controls are children of the strip.
std::pair<FlatSegmentedControl *, QPushButton *> ShelfPaneController::addSortAndListButtons(QWidget *strip,
                                                                                          const QString &sortName)
{
    auto *sort = new FlatSegmentedControl(QVariantList{tr("Recent"), tr("Name")}, false, strip);
    sort->setObjectName(QStringLiteral("sortSegment"));
    sort->setAccessibleName(sortName);
    sort->resize(208, 25);
    // A Tab stop whose arrow keys choose the order; a click leaves the focus where it was.
    sort->setFocusPolicy(Qt::TabFocus);
    auto *list = new QPushButton(QStringLiteral("☰"), strip);
    list->setObjectName(QStringLiteral("listButton"));
    list->setAccessibleName(tr("List mode"));
    list->setToolTip(tr("List mode"));
    list->setCheckable(true);
    list->setFlat(true);
    list->resize(40, 40);
    new StripControlsFollower(strip, sort, list);
    // By its ticked state, not its click: a screen reader's Toggle ticks it without a click.
    connect(list, &QPushButton::toggled, this, [this](bool on) {
        if (on != m_listMode)
            toggleList();
    });
    connect(sort, &FlatSegmentedControl::valueChanged, this, [this, sort] { updateSort(sort->selectedSegmentIndex()); });
    return {sort, list};
}

void ShelfPaneController::styleListButton(QPushButton *button)
{
    // The ticked background is the tint at 15 percent opacity; HexArgb carries that alpha into the
    // style sheet, where a plain RGB name would drop it.
    QColor back = AppDelegate::themeColor(QlTheme::Role::Tint);
    back.setAlphaF(0.15f);
    const QString sheet =
        QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }"
                       "QPushButton:hover { color: %2; }"
                       "QPushButton:checked { color: %2; background: %3; border-radius: 6px; }")
            .arg(AppDelegate::themeColor(QlTheme::Role::Tint).name(QColor::HexArgb),
                 AppDelegate::themeColor(QlTheme::Role::TintForSelected).name(QColor::HexArgb),
                 back.name(QColor::HexArgb));
    // Setting a style sheet makes Qt restyle the widget even if the text is the same, so an
    // unchanged one is skipped.
    if (button->styleSheet() != sheet)
        button->setStyleSheet(sheet);
}

QPushButton *ShelfPaneController::barButton(QWidget *parent, const QString &name, const QString &title)
{
    auto *b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setAccessibleName(title);
    b->setFlat(true);
    QFont f = b->font();
    f.setPixelSize(15);
    b->setFont(f);
    return b;
}

// The grid starts at 44 while the bar reaches 46, so they overlap by two pixels, with the
// separator at 45 among them; the stacking order decides what shows there. The tag button shrinks
// to nothing at widths of 200 and below.
void ShelfPaneController::placeBar(const QSize &view, QWidget *bar, QWidget *allButton, QWidget *tagButton,
                                   QWidget *editButton, QWidget *line, QWidget *grid)
{
    const int w = view.width(), h = view.height();
    bar->setGeometry(0, 0, w, 46);
    allButton->setGeometry(30, 1, 60, 44);
    tagButton->setGeometry(100, 1, std::max(0, w - 200), 44);
    editButton->setGeometry(w - 90, 1, 60, 44);
    line->setGeometry(30, 45, std::max(0, w - 60), 1);
    grid->setGeometry(0, 44, w, std::max(0, h - 44));
}

void ShelfPaneController::placeHeaderStrip(VirtualTableView *grid, QWidget *strip, QWidget *sortSegment,
                                           QWidget *listButton, bool listMode)
{
    // The viewport's width leaves out a visible scroll bar, so the controls are centred over the
    // cells rather than the whole frame.
    const int stripWidth = grid->viewport()->width();
    const topicgrid::Metrics m = topicgrid::metrics(stripWidth, listMode);
    strip->resize(stripWidth, 40 + int(m.insets.top()));
    placeStripControls(strip, sortSegment, listButton);
}
