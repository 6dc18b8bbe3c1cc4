// SPDX-License-Identifier: AGPL-3.0-or-later
// The summary panel over the board's notebook pane, and the root's small forwarding entries.
#include "QlUIRootViewController.h"
#include <platform/foundation/ProviderSlot.h>

#include "TagChooser.h"
#include "MigrationPointer.h"
#include "RootTimers.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <board/QlUIZizidozevuController.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUITopicSwitchController.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/BubbleTooltipView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/ui/ViewController.h>
#include <widgets/QlWidgetHost.h>

#include <algorithm>

#include <QAction>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QLocale>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The colour is passed as a pointer to a member function of the host, so one null check serves
// every caller; without a host the fallback is used.
QColor themeColor(QColor (QlWidgetHost::*colour)() const, const QColor &fallback)
{
    QlWidgetHost *host = QlWidgetHost::shared();
    return host ? (host->*colour)() : fallback;
}

// One factory serves all windows. As a static inside the function it is built at the first call,
// so it can be set at any time, and the reference lets the setter replace it in place.
QlUIRootViewController::NoteServicePanel &noteServicePanel()
{
    static QlUIRootViewController::NoteServicePanel panel;
    return panel;
}

} // namespace

void QlUIRootViewController::setNoteServicePanel(NoteServicePanel panel)
{
    noteServicePanel() = std::move(panel);
}

// The check answers true as long as no factory has been set.
PROVIDER_SLOT("QlUIRootViewController::setNoteServicePanel", [] { return !noteServicePanel(); });

void QlUIRootViewController::registerSummaryObservers()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // Wraps a handler so that it runs for this window's notifications alone. Everything registered
    // below goes through it, so the handlers need no window check of their own.
    auto mine = [this, center](const char *name, std::function<void(const Notification &)> fn) {
        center->addObserver(this, QLatin1String(name), nullptr, [this, fn](const Notification &n) {
            if (ownWindow(n))
                fn(n);
        });
    };
    mine("BookSummary", [this](const Notification &n) { bookSummary(n.userInfo); });
    // Without a "force" entry the value is false, and the panel slides out instead of going at
    // once.
    mine("StopBookSummary", [this](const Notification &n) {
        stopBookSummary(n.userInfo.value(QStringLiteral("force")).toBool());
    });
    // Clears nothing: an open panel is put back on the place that summaryPaneRect() gives now. A
    // panel expanded over the whole board shrinks back as well.
    mine("ClearContentsView", [this](const Notification &) {
        if (QWidget *panel = m_summaryPanel.data())
            panel->setGeometry(summaryPaneRect().toRect());
    });
    mine("DropboxSelect", [this](const Notification &) { dismissPopover(); });
    mine("MigrateNotebookGuide", [this](const Notification &) { migrateNotebookGuide(); });
    // A request without "delay" gives 0, so the walk-through is then scheduled with no extra wait.
    mine("AppWalkThrough", [this](const Notification &n) {
        dismissPopover();
        m_timers->perform(this, QStringLiteral("startWalkThrough"),
                          n.userInfo.value(QStringLiteral("delay")).toDouble(),
                          [this] { startWalkThrough(); });
    });
    // The note-service export runs in the document pane; the root only closes its popover.
    mine("EvernoteExport", [this](const Notification &) { dismissPopover(); });
    mine("PopDropboxFolderList", [this](const Notification &) {
        dismissModalViewController();
        dismissPopover();
    });
    // The note-service panel; without the note-service library the request is refused, visibly.
    for (const char *name : {"EvernoteExportSelect", "BookImportFromEvernote"})
        mine(name, [this, name](const Notification &n) {
            // The open popover goes first in both outcomes, whether the panel takes its place or
            // the message is shown.
            dismissPopover();
            const bool importBook = qstrcmp(name, "BookImportFromEvernote") == 0;
            // No factory and a factory that returns null end the same way, in the message below.
            QWidget *panel = noteServicePanel() ? noteServicePanel()(n.userInfo, importBook) : nullptr;
            if (panel) {
                m_noteServicePanel = panel;
                // The popover hangs from the middle of the top edge: in a view 1000 wide the
                // anchor is at (500, 0).
                const QRect anchor(view()->width() / 2, 0, 1, 1);
                showPopover(panel, anchor, QSize(500, 600), tr("Note service"), true);
                return;
            }
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("ShowHUD"), this,
                {{QStringLiteral("message"), tr("The note service is not available")},
                 {QStringLiteral("duration"), 2.0}});
        });
    // Signing in and signing out both change what the cloud settings show, so either one refreshes
    // that page.
    for (const char *name : {"EvernoteAuthenticated", "EvernoteLogout"})
        mine(name, [this](const Notification &) {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("RefreshQuickDialog"), this,
                {{QStringLiteral("index"), QStringLiteral("cloudSetting")}});
        });
}

// Gives the panel's place in the root view's coordinates. It is worked out anew at each call, so
// callers get the present layout and not the one at opening.
QRectF QlUIRootViewController::summaryPaneRect() const
{
    auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController());
    QlUIViewController *pane = board ? board->fSearchViewController() : nullptr;
    QWidget *paneView = pane ? pane->view() : nullptr;
    // With the notebook pane put away (the document alone), the panel takes a column at the
    // board's side as wide as the summary asks (its popover's width), else the notebook pane's,
    // so the pages stay in sight beside it; the expand button still gives it the whole board.
    if (!paneView || !paneView->isVisible()) {
        // The column never takes more than half the board. With no width asked for, a panel width
        // of 400 and a board 700 wide, it becomes 350; a summary asking for 300 gets 300. Without
        // a board controller the width starts from 450.
        const QRectF boardRect = summaryBoardRect();
        auto *summary = qobject_cast<ViewController *>(m_summaryController.data());
        const int asked = summary ? summary->preferredContentSize().width() : 0;
        const double width = std::min<double>(
            asked > 0 ? asked : board ? board->boardPanelWidth() : 450, boardRect.width() / 2);
        // A negative width is raised to 0 here, so the rectangle stays valid.
        return QRectF(boardRect.topLeft(), QSizeF(std::max(0.0, width), boardRect.height()));
    }
    // Going through global coordinates works wherever the pane sits in the widget tree. The part
    // of the pane that reaches beyond the board is cut off below.
    const QRectF rect(QPointF(view()->mapFromGlobal(paneView->mapToGlobal(QPoint()))),
                      QSizeF(paneView->size()));
    return rect.intersected(summaryBoardRect());
}

// The area an expanded panel fills, in the root view's coordinates. While the board is missing or
// hidden it is the whole root view; otherwise it is the board, cut to what lies inside the root.
QRectF QlUIRootViewController::summaryBoardRect() const
{
    QlStudyBoard *board = fZizidozevuController();
    QWidget *boardView = board ? board->view() : nullptr;
    if (!boardView || !boardView->isVisible())
        return QRectF(view()->rect());
    const QRectF rect(QPointF(view()->mapFromGlobal(boardView->mapToGlobal(QPoint()))),
                      QSizeF(boardView->size()));
    return rect.intersected(QRectF(view()->rect()));
}

// Builds a panel with a title bar around a borrowed summary view and slides it up over the
// notebook pane. The view stays the property of its giver: its former parent is remembered here,
// and releaseSummaryView() puts it back before the panel is deleted.
void QlUIRootViewController::bookSummary(const QVariantMap &info)
{
    // A panel that is open goes at once, without its own animation.
    if (QWidget *old = m_summaryPanel.data()) {
        // Must come before the deletion: Qt deletes child widgets with their parent, so a view
        // still inside would be lost with the old panel.
        releaseSummaryView(old);
        old->hide();
        old->deleteLater();
    }
    m_summaryPanel = nullptr;
    dismissPopover();
    // The document pane's summary is a plain view controller; a pane of the shell's kind also
    // serves.
    QObject *given = info.value(QStringLiteral("summaryController")).value<QObject *>();
    // Stays null when the request names no controller or one of another kind; the panel then opens
    // with its bar alone and an empty title.
    QWidget *summaryView = nullptr;
    if (auto *pane = qobject_cast<QlUIViewController *>(given))
        summaryView = pane->view();
    else if (auto *plain = qobject_cast<ViewController *>(given))
        summaryView = plain->view();
    // Set before the panel is placed, because summaryPaneRect() reads the wanted width from this
    // controller.
    m_summaryController = given;
    QWidget *root = view();
    auto *panel = new QWidget(root);
    panel->setObjectName(QStringLiteral("summaryPanel"));
    panel->setAccessibleName(tr("Summary"));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window,
                     themeColor(&QlWidgetHost::defaultBackgroundColor, Qt::white));
    const QColor text = themeColor(&QlWidgetHost::defaultTextColor, Qt::black);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    panel->setPalette(palette);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(panel);
    bar->setObjectName(QStringLiteral("summaryBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window,
                        themeColor(&QlWidgetHost::defaultBookHeaderColor, QColor(240, 240, 240)));
    barPalette.setColor(QPalette::ButtonText,
                        themeColor(&QlWidgetHost::defaultTintColor, QColor(0, 122, 255)));
    barPalette.setColor(QPalette::WindowText,
                        themeColor(&QlWidgetHost::defaultTextColor, Qt::black));
    bar->setPalette(barPalette);
    bar->setFixedHeight(44);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto *close = new QPushButton(tr("Close"), bar);
    close->setObjectName(QStringLiteral("summaryClose"));
    close->setAccessibleName(tr("Close"));
    close->setFlat(true);
    auto *title = new QLabel(summaryView ? summaryView->windowTitle() : QString(), bar);
    title->setAlignment(Qt::AlignCenter);
    auto *expand = new QPushButton(QStringLiteral("\u2922"), bar);
    expand->setObjectName(QStringLiteral("summaryExpand"));
    expand->setAccessibleName(tr("Expand the summary"));
    expand->setFlat(true);
    row->addWidget(close);
    row->addWidget(title, 1);
    row->addWidget(expand);
    column->addWidget(bar);
    if (summaryView) {
        m_summaryView = summaryView;
        // Read before setParent() below, which would make the panel itself the answer.
        m_summaryViewHome = summaryView->parentWidget();
        summaryView->setParent(panel);
        column->addWidget(summaryView, 1);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        summaryView->show();
    } else {
        // The stretch takes the free height and keeps the bar at the top of an empty panel.
        column->addStretch(1);
    }
    // The Close button closes the panel of its own window, whatever window is active.
    QPointer<QlUIRootViewController> self = this;
    connect(close, &QPushButton::clicked, this, [self] {
        if (self)
            self->stopBookSummary(false);
    });
    connect(expand, &QPushButton::clicked, this, [self] {
        if (self)
            self->expandSummary();
    });
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(5);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 128));
    panel->setGraphicsEffect(shadow);
    m_summaryPanel = panel;
    const QRect place = summaryPaneRect().toRect();
    // The panel starts below its place by its own height: a place at (600, 0) that is 700 high
    // starts at (600, 700) and slides up.
    panel->setGeometry(place.translated(0, place.height()));
    panel->show();
    panel->raise();
    ViewAnimation::animateGeometry(panel, place, 300);
    // Runs once m_summaryPanel is set; stopBookSummary() makes the same call after clearing it, so
    // the board is laid out again at both changes.
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController()))
        board->viewWillLayoutSubviews();
}

// Hands the borrowed view back to its former parent. It acts only if the view still sits in the
// given panel, so a late call for a panel that is sliding out does not pull the view from a newer
// one.
void QlUIRootViewController::releaseSummaryView(QWidget *panel)
{
    QWidget *summaryView = m_summaryView.data();
    if (!summaryView || !panel || summaryView->parentWidget() != panel)
        return;
    summaryView->hide();
    // A view that had no parent goes back to having none. It was hidden first, so it does not turn
    // up as a window of its own.
    summaryView->setParent(m_summaryViewHome.data());
    m_summaryView = nullptr;
}

// Switches between two sizes by comparing the present place with the board's. On a board of 1200
// by 800, a panel 400 wide first grows to 1200 and at the next press returns to the pane's place.
// Any place other than the full board, also one in the middle of a slide, counts as not expanded.
void QlUIRootViewController::expandSummary()
{
    QWidget *panel = m_summaryPanel.data();
    if (!panel)
        return;
    const QRectF board = summaryBoardRect();
    panel->setGeometry(QRectF(panel->geometry()) == board ? summaryPaneRect().toRect()
                                                          : board.toRect());
}

void QlUIRootViewController::stopBookSummary(bool force)
{
    QWidget *panel = m_summaryPanel.data();
    if (!panel)
        return;
    // Both are cleared before the panel has gone, so a second call returns above and a new summary
    // can open while this one slides out.
    m_summaryPanel = nullptr;
    m_summaryController = nullptr;
    if (force) {
        releaseSummaryView(panel);
        panel->hide();
        panel->deleteLater();
    } else {
        // The summary view stays in the panel during the slide and is handed back in the delayed
        // step, so the panel does not leave empty.
        ViewAnimation::animateGeometry(panel, panel->geometry().translated(0, panel->height()), 200);
        QPointer<QWidget> gone = panel;
        QPointer<QlUIRootViewController> self = this;
        // Both objects may be gone when this runs, hence the guarded pointers. If the root has
        // gone but the panel has not, the panel is still hidden and deleted, without handing the
        // view back.
        m_timers->perform(panel, QStringLiteral("delayClearSummary"), 0.2, [gone, self] {
            if (gone) {
                if (self)
                    self->releaseSummaryView(gone);
                gone->hide();
                gone->deleteLater();
            }
        });
    }
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController()))
        board->viewWillLayoutSubviews();
}

// --- Small entries ---

void QlUIRootViewController::setting()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->openPreferences();
}

// Shows nothing by itself: it has the application import the quick guide, and does nothing while
// there is no application object.
void QlUIRootViewController::startWalkThrough()
{
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->importQuickGuide();
}

void QlUIRootViewController::migrateNotebookGuide()
{
    dismissPopover();
    dismissModalViewController();
    // The window is the parent, so the page goes with it at the latest;
    // dismissModalViewController() normally deletes it sooner.
    auto *page = new QDialog(view()->window());
    page->setObjectName(QStringLiteral("migrationGuide"));
    page->setWindowTitle(tr("Notebook migration One by One"));
    page->setAccessibleName(tr("Notebook migration One by One"));
    page->resize(500, 600);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window,
                     themeColor(&QlWidgetHost::defaultBookPageColor, Qt::white));
    palette.setColor(QPalette::WindowText, themeColor(&QlWidgetHost::defaultTextColor, Qt::black));
    page->setPalette(palette);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(30, 10, 30, 90);
    auto *close = new QPushButton(tr("Close"), page);
    close->setObjectName(QStringLiteral("migrationClose"));
    close->setAccessibleName(tr("Close"));
    close->setFlat(true);
    column->addWidget(close, 0, Qt::AlignLeft);
    auto *text = new QLabel(tr("Notebook migration"), page);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPointSizeF(16);
    text->setFont(font);
    text->setMinimumHeight(100);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(text);
    // The picture of the steps, in the language the user reads.
    const QString language = QLocale().uiLanguages().value(0);
    auto *picture = new QLabel(page);
    // The choice rests on the first interface language: "zh-CN" gives the name ending in cn, while
    // "de-DE" or an empty list gives the one ending in en.
    picture->setObjectName(language.startsWith(QLatin1String("zh"))
                               ? QStringLiteral("notebook_migrate_cn")
                               : QStringLiteral("notebook_migrate_en"));
    picture->setFrameShape(QFrame::Box);
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture, 1);
    // No picture of the steps is bundled: an empty frame would stand where the steps belong,
    // so the words say them and the frame stays out of sight.
    if (picture->pixmap().isNull()) {
        picture->hide();
        column->addStretch(1);
    }
    // Closing goes through the common dismissal, so m_presented is cleared together with the page.
    connect(close, &QPushButton::clicked, this, [this] { dismissModalViewController(); });
    presentModalViewController(page);
}

// Shows one page at a time over the window and keeps it in m_presented, replacing the one before.
// The page is deleted on dismissal, so a caller must not use it afterwards.
void QlUIRootViewController::presentModalViewController(QWidget *page)
{
    // A page already presented is left as it is: going on would dismiss it, and so delete the very
    // page to be shown.
    if (!page || page == m_presented)
        return;
    dismissModalViewController();
    m_presented = page;
    // Has to be set before show(), since Qt does not apply a new modality to a window that is
    // already visible.
    page->setWindowModality(Qt::WindowModal);
    // The page holds the keyboard while the window's menus wait under it: the menu's Quit
    // key still quits from the page, as it does from the window.
    if (QWidget *window = view() ? view()->window() : nullptr)
        if (auto *quit = window->findChild<QAction *>(QStringLiteral("quitItem")))
            page->addAction(quit);
    page->show();
}

// The popover closes in any case; the result is false when there is no window or the guide could
// not be shown.
bool QlUIRootViewController::videoUserGuide()
{
    dismissPopover();
    QWidget *window = view() ? view()->window() : nullptr;
    return window && QlCoachTaskManager::sharedInstance()->tours().showVideoGuide(window);
}

// Null is allowed and takes the present bubble away without a new one.
void QlUIRootViewController::holdTip(BubbleTooltipView *tip)
{
    // The window shows one tip bubble, held by the notebook pane: a new one hides the last.
    auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController());
    // When the board has a notebook pane, the pane does the holding and m_heldTip is not touched;
    // the member serves windows without one.
    if (NoteSearchViewController *pane = board ? board->fSearchViewController() : nullptr) {
        pane->setBookToolTip(tip);
        return;
    }
    // Holding the same bubble twice must not hide it, hence the comparison.
    if (QWidget *old = m_heldTip.data(); old && old != tip)
        old->hide();
    m_heldTip = tip;
}

// Ends the tour by closing its page, and points at the add button when the count of added files is
// still 0. Without a home, a books controller or a button the bubble is left out, but the page is
// still dismissed.
void QlUIRootViewController::endWalkThrough()
{
    if (m_home && QlCoachTaskManager::sharedInstance()->taskAddFileCount() == 0) {
        m_home->goBook();
        QlUITopicSwitchController *books = m_home->fBooksController();
        QWidget *add = books ? books->addButton() : nullptr;
        if (add && books->view()) {
            // The earlier bubble is hidden before the new one is built; the call further down then
            // hands over the new one.
            holdTip(nullptr);
            auto *tip = new BubbleTooltipView(add, books->view(),
                                              tr("Start here: add your first document with +"), 0, 300);
            tip->setObjectName(QStringLiteral("walkThroughTip"));
            tip->setAccessibleName(tip->tooltipText());
            QFont font = tip->font();
            font.setPointSizeF(18);
            tip->setFont(font);
            tip->show();
            m_walkThroughTip = tip;
            holdTip(tip);
        }
    }
    dismissModalViewController();
}

// Shows the migration bubble once per set of defaults. The flag is tested here, but written at the
// very end of the delayed step, so an attempt that stops early leaves the bubble to a later call.
void QlUIRootViewController::showMigration()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *defaults = app ? app->defaults() : nullptr;
    if (!defaults || defaults->boolForKey(QStringLiteral("quillon_migrateprompt_shown")))
        return;
    m_timers->perform(this, QStringLiteral("showMigration"), 1.0, [this] {
        // Over a notebook nothing shows, and the pointer waits for the next start.
        if (boardShowing() || !m_home || !m_home->moreButton())
            return;
        // Only where the earlier version is installed: something opens its addresses. The
        // desktop's entries are read here, after the window, not in the start's own work.
        if (!MigrationPointer::earlierVersionInstalled(MigrationPointer::applicationFolders()))
            return;
        // Fetched again, because the pointers read above belong to the time before the delay.
        AppDelegate *app = AppDelegate::sharedInstance();
        UserDefaults *defaults = app ? app->defaults() : nullptr;
        if (!defaults)
            return;
        holdTip(nullptr);
        QlWidgetHost *host = QlWidgetHost::shared();
        auto *tip = new BubbleTooltipView(m_home->moreButton(), m_home->view(),
                                          tr("Migrate from Corvanelle 2.x"), 3, 350);
        tip->setObjectName(QStringLiteral("migrationTip"));
        tip->setAccessibleName(tip->tooltipText());
        tip->setTextColour(host->defaultHighlightBlendColor());
        tip->setTooltipBackgroundColour(host->defaultTintColorForSelected());
        tip->setButtonTintColor(host->defaultTintColor());
        QFont font = tip->font();
        font.setPointSizeF(18);
        tip->setFont(font);
        tip->show();
        holdTip(tip);
        m_migrationTip = tip;
        defaults->setBoolForKey(true, QStringLiteral("quillon_migrateprompt_shown"));
    });
}

// Does nothing without a presented page, so callers may use it freely, and the status bar
// notification goes out just when a page really went.
void QlUIRootViewController::dismissModalViewController()
{
    QWidget *presented = m_presented.data();
    if (!presented)
        return;
    // Cleared first, so code that runs because of the hiding or the notification finds no page
    // presented.
    m_presented = nullptr;
    presented->hide();
    // The deletion must wait for the event loop: the migration page's Close button calls this from
    // its own clicked signal, and deleting at once would destroy the button during that call.
    presented->deleteLater();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshStatusBarPos"),
                                                              this);
}

// --- Import menu and user guide ---

void QlUIRootViewController::addBook(QWidget *anchor)
{
    // The library home covers the root view from its origin: the anchor's place in either.
    QRect place;
    // Mapping needs the root view as an ancestor. For a missing anchor or one in another window
    // the place stays empty. A button at (10, 10) inside a bar at (0, 50) gives (10, 60).
    if (anchor && view()->isAncestorOf(anchor))
        place = QRect(anchor->mapTo(view(), QPoint(0, 0)), anchor->size());
    dismissPopover();
    QlUIViewController *menu = fFileImport();
    QWidget *content = menu ? menu->view() : nullptr;
    // The notice takes the place of the menu's view, so both cases go through the same
    // showPopover() call below.
    if (!content) {
        // The import menu comes with the documents subsystem; until then the popover says so.
        auto *notice = new QLabel(tr("Importing documents is not available"));
        notice->setObjectName(QStringLiteral("importUnavailable"));
        notice->setAccessibleName(tr("Importing documents is not available"));
        notice->setAlignment(Qt::AlignCenter);
        notice->setWordWrap(true);
        QPalette palette = notice->palette();
        palette.setColor(QPalette::WindowText,
                         themeColor(&QlWidgetHost::defaultTextColor, Qt::black));
        notice->setPalette(palette);
        content = notice;
    }
    // The popover draws the page colour itself: the menu stays clear over it.
    content->setAutoFillBackground(false);
    showPopover(content, place, QSize(300, 240), tr("Import"));
}

// Also false before the library home exists.
bool QlUIRootViewController::hasUserManual() const
{
    return m_home && m_home->hasUserGuide();
}

// Tries the guide directly instead of asking hasUserManual(), so the message covers a missing home
// as well as a guide that did not open.
void QlUIRootViewController::userManual(QObject *sender)
{
    Q_UNUSED(sender)
    if (m_home && m_home->goUserGuide())
        return;
    showHUD(tr("The user guide is not available"), QString(), QImage(), QRect(), 2.0, 0.9,
            nullptr, view());
}
