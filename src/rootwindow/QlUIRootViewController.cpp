// SPDX-License-Identifier: AGPL-3.0-or-later
// The root controller's construction, panes, observers, theme, layout and drops.
#include "QlUIRootViewController.h"

#include "TagChooser.h"
#include "ProgressHud.h"
#include "RootLayout.h"
#include "WebPlacement.h"
#include "RootTimers.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/ShellServices.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUIFileImportViewController.h>
#include <library/QlUINotebookShareController.h>
#include <QPushButton>
#include <sharing/SharingSession.h>
#include <platform/cloud/CloudKeyValueStore.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/ViewController.h>
#include <platform/web/WebBrowsing.h>
#include <pageview/PageEditHosts.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>

#include "BookInfo.h"

#include <app/PasswordMap.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMenu>
#include <QMutex>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {

void paintStrip(QWidget *strip, const QColor &color)
{
    if (!strip)
        return;
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, color);
    strip->setPalette(palette);
}

} // namespace

BookInfoThread::BookInfoThread(QVariantList entries, QObject *parent)
    : QThread(parent)
    , m_entries(std::move(entries))
{}

BookInfoThread::Body &BookInfoThread::body()
{
    static Body installed;
    return installed;
}

void BookInfoThread::run()
{
    if (const Body &work = body()) {
        work(this, m_entries);
        return;
    }
    // A thread told to stop finishes the document it is reading while the next scan's thread
    // starts: one document at a time across them, so two never unpack one book into its
    // folder together.
    static QMutex oneDocument;
    for (const QVariant &v : std::as_const(m_entries)) {
        if (isInterruptionRequested())
            return;
        const QMutexLocker lock(&oneDocument);
        if (isInterruptionRequested())
            return;
        const QVariantMap entry = v.toMap();
        const QString password = PasswordMap::shared().password(BookInfo::fullPath(entry));
        QVariantMap info = BookInfo::read(entry, m_tempPath, password);
        if (!info.isEmpty())
            emit infoRead(info);
    }
}

void registerRootOutlineServices(); // +keys

QlUIRootViewController::QlUIRootViewController(UIKitBridgeAppDelegate *owner, QObject *parent)
    : QlRootController(parent ? parent : owner)
    , m_owner(owner)
    , m_timers(&RootTimers::eventLoop())
{
    setObjectName(QStringLiteral("rootViewController"));
    registerRootOutlineServices();
    viewDidLoad();
}

QlUIRootViewController::~QlUIRootViewController()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    DelayedCall::cancelAll(this);
    if (m_hud)
        delete m_hud.data();
    // Reading threads are children: each is told to stop and waited for before it goes.
    for (BookInfoThread *thread : findChildren<BookInfoThread *>()) {
        thread->requestInterruption();
        thread->wait();
    }
}

namespace {

// Marks on two children of the root view: the library, and the study board that lies over
// it and fills it while it shows. Whether the board covers the library is read from the
// board itself each time, so no path by which it goes (hidden, taken down with its window,
// moved elsewhere) can leave the library out of what a screen reader is offered.
constexpr char kUnderBoardProperty[] = "liesUnderBoard";
constexpr char kCoversLibraryProperty[] = "coversLibrary";

bool boardCoversLibrary(const QWidget *root)
{
    for (QObject *object : root->children()) {
        auto *w = qobject_cast<QWidget *>(object);
        if (w && !w->isHidden() && w->property(kCoversLibraryProperty).toBool())
            return true;
    }
    return false;
}

// The root view as a screen reader walks it. The library stays shown under the study board
// (its panes follow the board's covering themselves), so a reader told its controls were
// showing and offered them, "Select" among them, to a user who could not see them: while
// covered, the library is left out of the root view's children.
class RootViewAccessible final : public QAccessibleWidget
{
public:
    explicit RootViewAccessible(QWidget *view) : QAccessibleWidget(view, QAccessible::Client) {}

    int childCount() const override { return int(readable().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> list = readable();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index))
                                                 : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(readable().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    QList<QWidget *> readable() const
    {
        const bool covered = boardCoversLibrary(widget());
        QList<QWidget *> list;
        for (QObject *object : widget()->children()) {
            auto *w = qobject_cast<QWidget *>(object);
            if (w && !w->isWindow() && !qobject_cast<QMenu *>(w)
                && !(covered && w->property(kUnderBoardProperty).toBool()))
                list << w;
        }
        return list;
    }
};

QAccessibleInterface *rootViewAccessible(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (w && w->metaObject() == &QWidget::staticMetaObject
        && w->objectName() == QLatin1String("rootView"))
        return new RootViewAccessible(w);
    return nullptr;
}

} // namespace

void QlUIRootViewController::viewDidLoad()
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rootViewAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled)
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("rootView"));
    view->setAccessibleName(tr("Library"));
    view->resize(1200, 800);
    setView(view);
    view->setAutoFillBackground(true);
    m_status = new QWidget(view);
    m_status->setObjectName(QStringLiteral("statusView"));
    m_status->setAutoFillBackground(true);
    m_status->setGeometry(0, 0, view->width(), 50);
    // The library list is the window's home page.
    m_listHomePage = true;
    // The strips along the other edges take the insets there, none with the usual ones.
    const auto strip = [view](const char *name, const QColor &color) {
        auto *w = new QWidget(view);
        w->setObjectName(QString::fromLatin1(name));
        w->setAutoFillBackground(true);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setGeometry(0, 0, 0, 0);
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, color);
        w->setPalette(palette);
        return w;
    };
    m_statusBottom = strip("statusViewBottom",
                           AppDelegate::themeColor(QlTheme::Role::DarkBookHeader, QColor(Qt::black)));
    m_statusLeft = strip("statusViewLeft", Qt::black);
    m_statusRight = strip("statusViewRight", Qt::black);
    m_home = new QlUIBookShelfViewController(this, this);
    m_home->setContainerController(this);
    m_home->view()->setParent(view);
    m_home->view()->setGeometry(view->rect());
    m_home->view()->setProperty(kUnderBoardProperty, true);
    m_home->view()->show();
    m_tags = QlTagChooser::make(this);
    m_tags->setContainerController(this);
    m_appStartTime = AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->now()
                                                   : QDateTime::currentDateTimeUtc();
    // The library shows its documents tab first, with the tag it last had.
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->defaults()) {
        const QString stored =
            app->defaults()->stringForKey(QStringLiteral("quillon_currenttag_book"));
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        const bool known = stored == QLatin1String("Uncategorized")
                           || stored == QLatin1String("$$$Folders")
                           || (!stored.isEmpty() && tool && tool->managedObjectContext()
                               && tool->getBookTag(stored));
        m_currentTag = known ? stored : QString();
    }
    refreshTheme();
    registerObservers();
    // The account's synchronised keys, changed on another device.
    cloud::CloudKeyValueStore *keyValues = cloud::CloudKeyValueStore::defaultStore();
    NotificationCenter::defaultCenter()->addObserver(this, cloud::CloudKeyValueStore::DidChangeExternally, keyValues,
                                                     [this](const Notification &n) { updateKVStoreItems(n); });
    keyValues->synchronize();
    // The first start of the installation is recorded once the application has started.
    if (AppDelegate *app = AppDelegate::sharedInstance();
        app && app->defaults()
        && !app->defaults()->boolForKey(QStringLiteral("quillon_isappstarted")))
        m_timers->perform(this, QStringLiteral("logAppStarted"), 1.0, [this] { logAppStarted(); });
    monitorDocDir();
    view->installEventFilter(this);
    qApp->installEventFilter(this);
    refreshTagButton();
    viewWillLayoutSubviews();
}

void QlUIRootViewController::setPanes(QlStudyBoard *board, QlDocumentPane *documentPane)
{
    m_board = board;
    m_detail = documentPane;
    if (board) {
        board->setContainerController(this);
        if (QWidget *boardView = board->view(); boardView && boardView->parentWidget() != view()) {
            boardView->setParent(view());
            boardView->hide();
        }
    }
    if (documentPane)
        documentPane->setContainerController(this);
    viewWillLayoutSubviews();
}

QlStudyBoard *QlUIRootViewController::fZizidozevuController() const
{
    if (m_board)
        return m_board;
    return m_owner ? m_owner->zizidozevuController() : nullptr;
}

QlStudyBoard *QlUIRootViewController::madeStudyBoard() const
{
    if (m_board)
        return m_board;
    return m_owner ? m_owner->existingZizidozevuController() : nullptr;
}

QlDocumentPane *QlUIRootViewController::madeDocumentPane() const
{
    if (m_detail)
        return m_detail;
    return m_owner ? m_owner->existingReaderController() : nullptr;
}

QlDocumentPane *QlUIRootViewController::fDetailController() const
{
    if (m_detail)
        return m_detail;
    return m_owner ? m_owner->readerController() : nullptr;
}

QlUIViewController *QlUIRootViewController::fFileImport()
{
    if (!m_fileImportGiven)
        setFileImport(new QlUIFileImportViewController(this));
    return m_fileImport;
}

QObject *QlUIRootViewController::shelfController() const
{
    return m_home;
}

bool QlUIRootViewController::libraryContinueUserActivity(const QlUserActivity &activity)
{
    return m_home && m_home->continueUserActivity(activity);
}

void QlUIRootViewController::processShareNotebook(const QString &messageBody, const QString &address)
{
    // The window's sharing asks the user and fetches only from the device it is paired with.
    SharingSession *session = QlUINotebookShareController::sessionOfWindow(view());
    if (session && session->takeHandOff(messageBody, address))
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), this,
        {{QStringLiteral("message"), tr("Pair with the other device in Send to a nearby device first")},
         {QStringLiteral("duration"), 2.0}});
}

int QlUIRootViewController::homeIndex() const
{
    return m_home ? m_home->currentHomeIndex() : 0;
}

void QlUIRootViewController::goBook()
{
    if (m_home)
        m_home->goBook();
}

void QlUIRootViewController::goNoteBook()
{
    if (m_home)
        m_home->goNoteBook();
}

void QlUIRootViewController::goDeck()
{
    if (m_home)
        m_home->goDeck();
}

QlWindow *QlUIRootViewController::window() const
{
    if (QlWindow *w = CheckNotify::windowOfView(view()))
        return w;
    return m_owner ? m_owner->window() : nullptr;
}

bool QlUIRootViewController::boardShowing() const
{
    QlStudyBoard *board = madeStudyBoard();
    return board && board->view() && !board->isViewHidden();
}

void QlUIRootViewController::setTimers(RootTimers *timers)
{
    m_timers = timers ? timers : &RootTimers::eventLoop();
}

bool QlUIRootViewController::ownWindow(const Notification &n) const
{
    return CheckNotify::checkNotifyObject(this, &n);
}

void QlUIRootViewController::registerObservers()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    auto on = [this, center](const char *name, std::function<void(const Notification &)> fn) {
        center->addObserver(this, QLatin1String(name), nullptr, std::move(fn));
    };
    // Window notifications: only this window's.
    auto mine = [this, on](const char *name, std::function<void(const Notification &)> fn) {
        on(name, [this, fn](const Notification &n) {
            if (ownWindow(n))
                fn(n);
        });
    };
    mine("DismissPopover", [this](const Notification &) { dismissPopover(); });
    on("UpdateHashtags", [this](const Notification &n) { onUpdateHashtags(n); });
    on("UpgradeComments", [this](const Notification &n) { onUpgradeComments(n); });
    on("RefreshStatusBarPos", [this](const Notification &) { viewWillLayoutSubviews(); });
    on("ShowHUD", [this](const Notification &n) { onShowHUD(n); });
    on("WaitHUD", [this](const Notification &n) { onWaitHUD(n); });
    on("StopWaitHUD", [this](const Notification &n) { onStopWaitHUD(n); });
    mine("RefreshHomeWebView", [this](const Notification &) { refreshWebView(); });
    on("RefreshTheme", [this](const Notification &) { refreshTheme(); });
    on("PopulateShelf", [this](const Notification &n) { onPopulateShelf(n); });
    on("SwitchTag", [this](const Notification &n) { onSwitchTag(n); });
    on("ShelfEditTags", [this](const Notification &n) { onShelfEditTags(n); });
    on("UpdateBooks", [this](const Notification &n) { onUpdateBooks(n); });
    registerRichViewObservers();
    registerDraggingObservers();
    registerWebObservers();
    registerSummaryObservers();
}

RootKeyValues::Target QlUIRootViewController::keyValuesTarget()
{
    RootKeyValues::Target t;
    AppDelegate *app = AppDelegate::sharedInstance();
    t.defaults = app ? app->defaults() : nullptr;
    t.timers = m_timers;
    t.root = this;
    t.appStarted = [] {
        AppDelegate *a = AppDelegate::sharedInstance();
        return a && a->appStarted();
    };
    QPointer<QlUIRootViewController> self = this;
    t.libraryShowing = [self] { return self && !self->boardShowing(); };
    return t;
}

void QlUIRootViewController::updateKVStoreItems(const Notification &n)
{
    if (auto *store = qobject_cast<cloud::CloudKeyValueStore *>(n.object))
        RootKeyValues::updateKVStoreItems(n, *store, keyValuesTarget());
}

void QlUIRootViewController::logAppStarted()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !app->defaults())
        return;
    if (!app->appStarted()) {
        m_timers->perform(this, QStringLiteral("logAppStarted"), 0.2, [this] { logAppStarted(); });
        return;
    }
    startWalkThrough();
    // Later starts are an existing installation's: they offer what an upgrade brings instead.
    app->defaults()->setBoolForKey(true, QStringLiteral("quillon_appwalkthrough_3_0_4"));
    app->defaults()->setBoolForKey(true, QStringLiteral("quillon_isappstarted"));
    app->analytics().event(QStringLiteral("AppStarted"), {});
}

void QlUIRootViewController::delayUpdateTagRootLinks()
{
    RootKeyValues::delayUpdateTagRootLinks(keyValuesTarget());
}

void QlUIRootViewController::refreshTheme()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return;
    const QColor header = app->color(QlTheme::Role::DarkBookHeader);
    if (!boardShowing()) {
        setStatusViewColor(header);
        paintStrip(m_statusBottom, header);
    } else
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshStatusView"), this);
    QPalette palette = view()->palette();
    palette.setColor(QPalette::Window, header);
    // Texts drawn straight on the header colour (the library's title and hints) take the
    // contrasting one, so they stay readable on the dark header of every theme.
    palette.setColor(QPalette::WindowText,
                     header.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black));
    view()->setPalette(palette);
}

void QlUIRootViewController::setStatusViewColor(const QColor &color)
{
    paintStrip(m_status, color);
}

void QlUIRootViewController::setStatusViewColors(const QColor &top, const QColor &bottom,
                                                 const QColor &left, const QColor &right)
{
    paintStrip(m_status, top);
    paintStrip(m_statusBottom, bottom);
    paintStrip(m_statusLeft, left);
    paintStrip(m_statusRight, right);
}

void QlUIRootViewController::refreshWebView(bool reload)
{
    if (m_home && m_listHomePage)
        m_home->refreshHome(reload);
}

// --- Layout ---

QMarginsF QlUIRootViewController::safeAreaInsets() const
{
    return RootLayout::insets(false);
}

void QlUIRootViewController::viewWillLayoutSubviews()
{
    QWidget *root = view();
    if (!root)
        return;
    QlStudyBoard *board = madeStudyBoard(); // one not made yet is laid out as it is made
    auto *studyBoard = dynamic_cast<QlUIZizidozevuController *>(board);
    // A size change ends the excerpt editing of every open document view.
    if (root->rect() != m_lastLayoutRect) {
        if (boardShowing())
            BoardDocumentPane::of(fDetailController())->closeHighlightEdit();
        m_lastLayoutRect = root->rect();
    }
    const bool presenting = studyBoard && studyBoard->presentationDisplay();
    // A docked browser takes its width from the board; over the whole window it takes none,
    // and the board underneath keeps its full width.
    const bool browserShown = m_browser && browserOnScreen();
    const bool browserFull = browserShown && m_browser->fullScreenMode();
    const bool browserDocked = browserShown && m_browser->dockMode() && !browserFull;
    double dock = browserDocked ? RootLayout::kDockWidth : 0;
    // So does the board's docked search in documents, which the board then places there.
    if (studyBoard && boardShowing())
        dock = std::max(dock, double(studyBoard->dockedSearchBooksWidth()));
    const RootLayout::Frames f =
        RootLayout::frames(root->size(), root->size(), presenting, dock);
    m_status->setGeometry(f.status.toRect());
    m_statusBottom->setGeometry(f.statusBottom.toRect());
    m_statusLeft->setGeometry(f.statusLeft.toRect());
    m_statusRight->setGeometry(f.statusRight.toRect());
    // The docked browser keeps to the right edge as the window's size changes.
    if (browserDocked && m_browser->view()->parentWidget() == root)
        m_browser->view()->setGeometry(WebPlacement::dockedFrame(root->size()).toRect());
    if (board && board->view()) {
        // The board's frame is the root's to set (below the status strip), also when the
        // board is shown.
        Autoresize::setMask(board->view(), {});
        if (studyBoard)
            studyBoard->setFillsParentWhenShown(false);
        board->view()->setGeometry(f.board.toRect());
        if (studyBoard)
            studyBoard->layoutDockedSearchBooks();
    }
    // The browser over the whole window (the one that makes pages into documents, or a docked
    // one its full-screen button spread) covers the board's frame.
    if (browserFull && m_browser->view()->parentWidget() == root && board && board->view())
        m_browser->view()->setGeometry(board->view()->geometry());
    if (m_home && m_home->view())
        m_home->view()->setGeometry(f.library.toRect());
    // The home web view belongs to the library: the study board showing closes it; shown, it
    // covers the whole window with its Close button.
    if (homeWebViewShown() && boardShowing())
        hideHomeWebView();
    if (homeWebViewShown()) {
        homeWebViewIfMade()->setGeometry(root->rect());
        if (m_webViewClose)
            m_webViewClose->move(root->width() - m_webViewClose->width() - 12, 12);
    }
    if (m_hud)
        m_hud->raise();
    // The board's side panel.
    if (studyBoard) {
        const int p = RootLayout::sidePanelWidth(studyBoard->boardPanelRatio(),
                                                 studyBoard->view()->width());
        if (p != studyBoard->boardPanelWidth()) {
            studyBoard->setBoardPanelWidth(p);
            studyBoard->viewWillLayoutSubviews();
        }
    }
}

// --- Drops ---

QlDropTarget *QlUIRootViewController::checkDragging(const QVariantMap &info)
{
    if (boardShowing()) {
        if (auto *board = dynamic_cast<QlDropTarget *>(fZizidozevuController()))
            if (QlDropTarget *target = board->checkDragging(info))
                return target;
    }
    if (m_home)
        return m_home->checkDragging(info);
    return nullptr;
}

void QlUIRootViewController::exitDragging(const QVariantMap &) {}

bool QlUIRootViewController::performDragOperation(const QVariantMap &)
{
    return false;
}

bool QlUIRootViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view() && event->type() == QEvent::Resize)
        viewWillLayoutSubviews();
    // Sent also while the window is not on the screen.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        && m_home && m_home->view()) {
        // The board covers the library whole while it shows, but the library's controls stay
        // in the window's Tab chain: a focus handed on (Tab, a panel closing) would land on a
        // control no one can see. Disabled under the board, they take no keys.
        // A board not made yet neither shows nor hides.
        QlStudyBoard *board = madeStudyBoard();
        if (board && board->view() && watched == board->view()) {
            const bool covered = !board->view()->isHidden();
            // Keys left in the library (a document opened by Return) go to the board, not on
            // along the chain to whichever control follows.
            QWidget *focus = QApplication::focusWidget();
            if (covered && focus && m_home->view()->isAncestorOf(focus))
                board->view()->setFocus(Qt::OtherFocusReason);
            m_home->view()->setEnabled(!covered);
            // Known from now on as the board over the library; a screen reader that keeps
            // the root view's children is told they changed.
            board->view()->setProperty(kCoversLibraryProperty, true);
            if (board->view()->parentWidget() == view()) {
                QAccessibleEvent reorder(view(), QAccessible::ObjectReorder);
                QAccessible::updateAccessibility(&reorder);
            }
        }
    }
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        return handleKeyEvent(watched, event);
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
        || event->type() == QEvent::MouseButtonRelease)
        return handlePointerEvent(watched, event);
    return QlRootController::eventFilter(watched, event);
}

namespace {

// Sheets the page views present (the page picker of an inserted PDF) go over the root
// controller's view. The presenter borrows that view: it never deletes it.
class RootSheetPresenter final : public ViewController
{
public:
    explicit RootSheetPresenter(QlRootController *root)
        : ViewController(root)
        , m_root(root)
    {
    }
    ~RootSheetPresenter() override { setView(nullptr); }

protected:
    void loadView() override { setView(m_root ? m_root->view() : nullptr); }

private:
    QPointer<QlRootController> m_root;
};

ViewController *sheetPresenterOf(const QWidget *w)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QlRootController *root = app && w ? app->rootViewController(w->window()) : nullptr;
    if (!root || !root->view())
        return nullptr;
    auto *presenter = root->findChild<RootSheetPresenter *>(QString(), Qt::FindDirectChildrenOnly);
    return presenter ? presenter : new RootSheetPresenter(root);
}

} // namespace

void installRootWindowMakers()
{
    PageEditHosts::shared().rootViewController = [](const QWidget *w) { return sheetPresenterOf(w); };
    QlPaneFactory::makers().root = [](UIKitBridgeAppDelegate *owner) -> QlRootController * {
        return new QlUIRootViewController(owner);
    };
    // An EPUB page asks whether the research browser covers the point of its menu.
    ReaderHosts::shared().researchBrowserView = [](const BookViewController *reader) -> QWidget * {
        AppDelegate *app = AppDelegate::sharedInstance();
        QWidget *view = reader ? reader->view() : nullptr;
        auto *root = app && view ? qobject_cast<QlUIRootViewController *>(app->rootViewController(view->window()))
                                 : nullptr;
        InAppBrowser *browser = root ? root->webDownloadController() : nullptr;
        return browser ? browser->view() : nullptr;
    };
    const auto browserOf = [](const BookViewController *reader) -> InAppBrowser * {
        AppDelegate *app = AppDelegate::sharedInstance();
        QWidget *view = reader ? reader->view() : nullptr;
        auto *root = app && view ? qobject_cast<QlUIRootViewController *>(app->rootViewController(view->window()))
                                 : nullptr;
        return root ? root->webDownloadController() : nullptr;
    };
    // A browser over the whole window leaves the page's selection nothing to act on.
    ReaderHosts::shared().browserFullScreen = [browserOf](const BookViewController *reader) {
        InAppBrowser *browser = browserOf(reader);
        return browser && browser->view() && browser->view()->isVisible() && browser->fullScreenMode();
    };
    ReaderHosts::shared().browserResearching = [browserOf](const BookViewController *reader) {
        InAppBrowser *browser = browserOf(reader);
        return browser && browser->browserMode() == 2;
    };
    // A drag out of the in-app browser carries the address of the page it shows.
    ReaderHosts::shared().browserPageAddress = [](const BookViewController *reader) -> QString {
        AppDelegate *app = AppDelegate::sharedInstance();
        QWidget *view = reader ? reader->view() : nullptr;
        auto *root = app && view ? qobject_cast<QlUIRootViewController *>(app->rootViewController(view->window()))
                                 : nullptr;
        InAppBrowser *browser = root ? root->webDownloadController() : nullptr;
        const QUrl address = browser ? browser->url() : QUrl();
        return address.isValid() ? address.toString() : QString();
    };
}
