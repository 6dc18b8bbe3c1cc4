// SPDX-License-Identifier: AGPL-3.0-or-later
// The browser's creation, view, modes, layout, addresses and navigation, loading feedback and
// themes.
#include "RovaBrowserViewController.h"

#include "BrowserBookmarks.h"
#include "BrowserInterception.h"
#include "RovaWebView.h"
#include "WebProfiles.h"

#include <platform/ui/ClearButton.h>
#include <app/AppDelegate.h>
#include <app/DocumentImport.h>
#include <app/QlTheme.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

// Runs a web browser panel: it builds the page view with its address bar and toolbar, decides
// which addresses may open, and keeps the bars in step with the page. Nothing is built until
// view() is first called; that builds the widgets and then starts the first load from the address
// setURL() remembered. The first web address goes through a header probe that tells a page from a
// document to download, while later ones go straight through loadURL(). Navigations inside the
// page come back through shouldStartLoad(), which can refuse them. The visibility of the loading
// label is also the state that tells whether a load is running. Closing is a notification posted
// to others, not something done here.
Q_LOGGING_CATEGORY(lcBrowser, "web.browser")

namespace {

// Prefers the application's own settings and falls back to the standard ones while there is no
// application object. Callers test the result for null before they use it.
UserDefaults *browserDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : UserDefaults::standardUserDefaults();
}

// The list is created at the first call. Its entries are guarded pointers, so one whose browser
// has been destroyed reads as null, and readers must test each entry.
QList<QPointer<RovaBrowserViewController>> &liveBrowsers()
{
    static QList<QPointer<RovaBrowserViewController>> list;
    return list;
}

// Resizes follow the root view.
class RootResizeFilter final : public QObject
{
public:
    RootResizeFilter(QObject *parent, std::function<void()> onResize)
        : QObject(parent), m_onResize(std::move(onResize)) {}
    // Returning false lets the root view handle the event itself as well; the filter only listens.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Show counts too, so the children are placed even when the view appears without a change
        // of size.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_onResize();
        return false;
    }

private:
    std::function<void()> m_onResize;
};

// Maps the engine's navigation types to those of the browser's rules, so the rules need not know
// the engine. A type without a case of its own becomes Other.
browserrules::NavigationKind kindOf(QWebEnginePage::NavigationType type)
{
    using K = browserrules::NavigationKind;
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return K::LinkClicked;
    case QWebEnginePage::NavigationTypeTyped: return K::Typed;
    case QWebEnginePage::NavigationTypeFormSubmitted: return K::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return K::BackForward;
    case QWebEnginePage::NavigationTypeReload: return K::Reload;
    case QWebEnginePage::NavigationTypeRedirect: return K::Redirect;
    default: return K::Other;
    }
}

// A button without an icon shows its text, one with an icon shows the icon alone. The name
// therefore also goes to the tooltip and to assistive tools, which need words when only a picture
// is visible.
QToolButton *barButton(QWidget *parent, const QString &text, const QIcon &icon, const QString &name)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    if (!icon.isNull())
        b->setIcon(icon);
    b->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    b->setAccessibleName(name);
    b->setToolTip(name);
    return b;
}

} // namespace

// One set of hooks shared by all browsers. A hook may be unset: each use in this code tests it
// first and has a fallback.
BrowserEnvironment &RovaBrowserViewController::environment()
{
    static BrowserEnvironment env;
    return env;
}

// Returns the first live browser whose view lies in the given window. A browser whose view was not
// built yet cannot match, and null means none was found.
RovaBrowserViewController *RovaBrowserViewController::browserOfWindow(const QWidget *window)
{
    for (const QPointer<RovaBrowserViewController> &b : liveBrowsers())
        if (b && b->m_root && b->m_root->window() == window)
            return b;
    return nullptr;
}

RovaBrowserViewController::RovaBrowserViewController(QObject *parent) : QObject(parent)
{
    liveBrowsers().append(this);
}

RovaBrowserViewController::~RovaBrowserViewController()
{
    // The guarded pointer to this object is still set while this destructor runs, so it can be
    // found by value here. The second call drops entries that have already become null.
    liveBrowsers().removeAll(this);
    liveBrowsers().removeAll(nullptr);
    unregisterMainRequest();
    // Registration happens in loadView(), so a browser whose view was never built has nothing to
    // undo. The trust in self-signed certificates is switched off along with it.
    if (m_registered) {
        TKAURLProtocol::setTrustSelfSignedCertificates(false);
        TKAURLProtocol::unregisterProtocol();
    }
    // The theme observer's callback captures this object and must not outlive it.
    NotificationCenter::defaultCenter()->removeObserver(this);
    QlUIPopoverController::dismissAndRelease(m_bookmarkPopover, false);
    QlUIPopoverController::dismissAndRelease(m_addBookmarkPopover, false);
    // The interception was built on the web view's page, so it goes before the view that holds
    // that page.
    m_interception.reset();
    // The view goes with the browser, unless its new parent took it already.
    if (m_root && !m_root->parent())
        delete m_root;
    else if (m_root)
        m_root->deleteLater();
}

// Builds the view at the first call and returns the same one afterwards. viewDidLoad() starts the
// first load, so an address meant for it must be given to setURL() earlier. pageView() and
// window() build nothing and give null until then.
QWidget *RovaBrowserViewController::view()
{
    if (!m_root) {
        loadView();
        viewDidLoad();
    }
    return m_root;
}

QWidget *RovaBrowserViewController::pageView()
{
    return m_webView;
}

QWidget *RovaBrowserViewController::window() const
{
    return m_root ? m_root->window() : nullptr;
}

void RovaBrowserViewController::setDockMode(bool on)
{
    m_dockMode = on;
    if (m_root)
        layoutViews();
}

void RovaBrowserViewController::setURL(const QUrl &url)
{
    if (url.toString().isEmpty())
        return;
    m_urlToLoad = url.scheme().isEmpty() ? QUrl(QStringLiteral("http://") + url.toString()) : url;
}

// Before the view exists this is the remembered address. Afterwards it is whatever the address
// field holds, which may be text the user typed but has not opened, so callers that need the page
// really shown ask the web view.
QUrl RovaBrowserViewController::url() const
{
    if (!m_location)
        return m_urlToLoad;
    return browserrules::addressFromText(m_location->text());
}

// The way in for addresses the user or the window asks for. It checks the kind of address first,
// then cancels a probe still running, then sends a local document to the reader or loads the page.
// A refused address leaves the running probe and the current page alone.
void RovaBrowserViewController::loadURL(const QUrl &address)
{
    // Without a view there is nothing to load into: the address is kept and viewDidLoad() opens it
    // later.
    if (!m_webView) {
        setURL(address);
        return;
    }
    if (address.isEmpty())
        return;
    const QUrl url = address.scheme().isEmpty() ? QUrl(QStringLiteral("http://") + address.toString()) : address;
    // Addresses come here from the user (typed, a bookmark) or from the window: a page on this
    // computer is one the user asked for.
    if (!WebBrowsing::isWebAddress(url) && !WebBrowsing::isLocalPageAddress(url)) {
        qCInfo(lcBrowser) << "an address that is not a web page was not opened";
        postHud(tr("Only web pages and pages on this computer open here"), 2.0);
        return;
    }
    // abort() makes the reply emit finished() at once, which runs the probe's decide(). The mark
    // must therefore be set before the abort: decide() sees it and drops the reply instead of
    // loading the older address over this one.
    if (QNetworkReply *probe = m_pendingProbe) {
        m_pendingProbe = nullptr;
        probe->setProperty("superseded", true);
        probe->abort();
    }
    // A document of this computer is no page: it is read where the library's documents are.
    if (WebBrowsing::isLocalPageAddress(url) && browserrules::isDocumentName(url.path())) {
        openLocalDocument(url.toLocalFile());
        return;
    }
    m_location->setText(url.toString());
    // Shows the beginning of a long address, where the host stands, rather than its end.
    m_location->setCursorPosition(0);
    // Kept for loadFinished(), which sets the fragment again once the page is there.
    m_fragment = url.fragment();
    m_webView->load(url);
    m_webView->setFocus();
}

// Builds all widgets once. The order matters: the interception needs the web view's page, and
// applyBrowserMode() comes last because it touches the bars, the page, the quick-search row and
// the loading label.
void RovaBrowserViewController::loadView()
{
    // The interception: registered while the browser lives; self-signed certificates only
    // from the user's setting.
    TKAURLProtocol::registerProtocol();
    // Tells the destructor that there is a registration to undo.
    m_registered = true;
    UserDefaults *defaults = browserDefaults();
    if (defaults && defaults->boolForKey(QStringLiteral("quillon_trustselfsigned")))
        TKAURLProtocol::setTrustSelfSignedCertificates(true);
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                                                     [this](const Notification &) { refreshTheme(); });

    m_root = new QWidget;
    m_root->setObjectName(QStringLiteral("inAppBrowser"));
    m_root->setAccessibleName(tr("Web browser"));
    m_root->resize(320, 600);
    m_content = new QWidget(m_root);
    m_content->setObjectName(QStringLiteral("browserContent"));

    // Status strips above and below the docked panel.
    m_statusView = new QWidget(m_root);
    m_statusViewBottom = new QWidget(m_root);
    for (QWidget *s : {m_statusView, m_statusViewBottom})
        s->setAutoFillBackground(true);

    // Navigation bar: the left item, the location field with its stop-or-reload button, Done.
    m_navBar = new QWidget(m_content);
    m_navBar->setObjectName(QStringLiteral("browserNavigationBar"));
    m_navBar->setAutoFillBackground(true);
    auto *nav = new QHBoxLayout(m_navBar);
    nav->setContentsMargins(6, 8, 6, 8);
    QStyle *style = QApplication::style();
    m_leftButton = barButton(m_navBar, tr("Full screen"), {}, tr("Full screen"));
    // The mode is read at the click and not when the button is made, so setBrowserMode() can
    // change what the button does without a new connection.
    connect(m_leftButton, &QToolButton::clicked, this, [this] {
        if (m_browserMode == 1)
            closeWebView();
        else
            goNotebook();
    });
    nav->addWidget(m_leftButton);
    m_location = new QLineEdit(m_navBar);
    m_location->setObjectName(QStringLiteral("locationField"));
    m_location->setAccessibleName(tr("Address"));
    m_location->setPlaceholderText(tr("Address"));
    enableClearButton(m_location);
    QFont f(QStringLiteral("Helvetica"));
    f.setPixelSize(15);
    m_location->setFont(f);
    const QColor page = AppDelegate::themeColor(QlTheme::Role::BookPage, Qt::white);
    const QColor text = AppDelegate::themeColor(QlTheme::Role::Text, Qt::black);
    QPalette lp = m_location->palette();
    lp.setColor(QPalette::Base, page);
    // Softens the text by mixing in a fifth of the page colour. Black on white gives 0 * 0.8 + 1 *
    // 0.2 = 0.2 for each channel, a dark grey of about 51 out of 255.
    lp.setColor(QPalette::Text, QColor::fromRgbF(text.redF() * 0.8 + page.redF() * 0.2,
                                                 text.greenF() * 0.8 + page.greenF() * 0.2,
                                                 text.blueF() * 0.8 + page.blueF() * 0.2));
    m_location->setPalette(lp);
    // One action serves for both reload and stop; updateLoadingStatus() swaps its picture and
    // text, and reloadOrStop() decides at the click.
    m_reloadAction = m_location->addAction(style->standardIcon(QStyle::SP_BrowserReload), QLineEdit::TrailingPosition);
    m_reloadAction->setText(tr("Reload"));
    connect(m_reloadAction, &QAction::triggered, this, [this] { reloadOrStop(); });
    connect(m_location, &QLineEdit::returnPressed, this, [this] {
        const QUrl typed = browserrules::addressFromText(m_location->text());
        loadURL(typed);
        m_location->clearFocus();
    });
    nav->addWidget(m_location, 1);
    m_doneButton = barButton(m_navBar, tr("Done"), {}, tr("Done"));
    connect(m_doneButton, &QToolButton::clicked, this, [this] { closeWebView(); });
    nav->addWidget(m_doneButton);

    // Toolbar.
    m_toolbar = new QToolBar(m_content);
    m_toolbar->setObjectName(QStringLiteral("browserToolbar"));
    m_toolbar->setAccessibleName(tr("Browser tools"));
    m_toolbar->setIconSize(QSize(20, 20));
    // Page view, then the quick-search row floating over it.
    m_webView = new RovaWebView(m_content);
    m_webView->setObjectName(QStringLiteral("browserPage"));
    m_webView->setAccessibleName(tr("Web page"));
    // The delegate's answer decides whether the engine goes on with a navigation. It is in place
    // before viewDidLoad() starts the first load, so that load is checked as well.
    m_webView->setNavigationDelegate([this](const QUrl &url, QWebEnginePage::NavigationType type, bool main) {
        return shouldStartLoad(url, kindOf(type), main);
    });
    m_webView->setOpensLocalPages(true);
    connect(m_webView, &QWebEngineView::loadStarted, this, [this] { loadStarted(); });
    connect(m_webView, &QWebEngineView::loadFinished, this, [this](bool ok) { loadFinished(ok); });
    // Sites change their address without loading a page (a video picked inside the site).
    connect(m_webView, &QWebEngineView::urlChanged, this, [this] { updateVideoAction(); });
    connect(m_webView, &RovaWebView::contextMenuAsked, this, [this](const QPoint &p) { contextMenuAt(p); });
    // A selection gets its menu once it has settled and the button is up: a drag that goes on
    // changes it many times.
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setSingleShot(true);
    m_selectionTimer->setInterval(350);
    // The selection may have been emptied in the 350 ms since the timer was started, so it is read
    // again here.
    connect(m_selectionTimer, &QTimer::timeout, this, [this] {
        if (!m_webView || m_webView->page()->selectedText().isEmpty())
            return;
        // The user is still dragging: wait another 350 ms rather than open a menu under the moving
        // pointer.
        if (QApplication::mouseButtons() & Qt::LeftButton) {
            m_selectionTimer->start();
            return;
        }
        showSelectionMenu();
    });
    connect(m_webView->page(), &QWebEnginePage::selectionChanged, this, [this] {
        if (m_webView->page()->selectedText().isEmpty()) {
            // With no text selected a pending menu must not appear, and one already open has
            // nothing left to act on.
            m_selectionTimer->stop();
            if (m_selectionMenu)
                m_selectionMenu->close();
            return;
        }
        // Starting a timer that already runs begins its 350 ms anew, so the menu comes that long
        // after the last change, not after the first.
        m_selectionTimer->start();
    });
    m_interception = std::make_unique<BrowserInterception>(m_webView->page());
    TKADownloadDialog::followCookieStore(m_webView->page()->profile()->cookieStore());

    m_shadowBack = new QWidget(m_content);
    m_shadowBack->setAutoFillBackground(true);
    auto *shadow = new QGraphicsDropShadowEffect(m_shadowBack);
    shadow->setBlurRadius(5);
    shadow->setOffset(0, 0);
    m_shadowBack->setGraphicsEffect(shadow);
    m_segments = new FlatSegmentedControl(
        QVariantList{tr("Wiki"), tr("Web"), tr("Scholar"), tr("Q&A"), tr("Images"), tr("Translate"), tr("PDF")},
        false, m_content);
    m_segments->setObjectName(QStringLiteral("researchModeSegControl"));
    m_segments->setAccessibleName(tr("Quick search"));
    m_segments->setCornerRadius(5);
    m_segments->setFontSize(10);
    m_segments->setSelectedSegmentIndex(0);
    BrowserEnvironment &env = environment();
    const int mode = env.researchMode ? env.researchMode(nullptr) : 0;
    // Set before the signal is connected below, so showing the stored mode does not count as the
    // user changing it. Without a hook for the mode, 0 is used.
    m_segments->setSelectedSegmentIndex(browserrules::segmentForResearchMode(mode));
    connect(m_segments, &FlatSegmentedControl::valueChanged, this,
            [this] { researchModeChg(m_segments->selectedSegmentIndex()); });

    // More than decoration: updateLoadingStatus() and reloadOrStop() take its being visible to
    // mean that a page is loading.
    m_hud = new QLabel(tr("Loading…"), m_content);
    m_hud->setObjectName(QStringLiteral("loadingDisplay"));
    // The label lies over the page, and clicks must reach what is beneath it.
    m_hud->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hud->setAlignment(Qt::AlignCenter);
    m_hud->setStyleSheet(QStringLiteral("background: rgba(0,0,0,150); color: white; border-radius: 8px; padding: 8px;"));
    m_hud->hide();

    // The filter is a child of the root view it watches, so it is freed together with it.
    m_root->installEventFilter(new RootResizeFilter(m_root, [this] { layoutViews(); }));
    applyBrowserMode();
}

// Changes the state and the button pictures but not the geometry; updateFrame() is what moves the
// view.
void RovaBrowserViewController::setFullScreenMode(bool on)
{
    m_fullScreenMode = on;
    if (m_root)
        applyBrowserMode();
}

// Mode 1 offers Close on the left and no Done, mode 2 is research with the quick-search row, and
// any other value gives the bookmark tools. Before the view exists the value is only stored, and
// loadView() applies it.
void RovaBrowserViewController::setBrowserMode(int mode)
{
    m_browserMode = mode;
    if (m_root)
        applyBrowserMode();
}

// Empties the toolbar and fills it again for the current mode, so it can be called as often as the
// mode changes. The action members point to the new actions afterwards.
void RovaBrowserViewController::applyBrowserMode()
{
    QStyle *style = QApplication::style();
    if (m_browserMode == 1) {
        m_leftButton->setText(tr("Close"));
        m_leftButton->setAccessibleName(tr("Close"));
        m_leftButton->setToolTip(tr("Close"));
    } else {
        m_leftButton->setText(tr("Full screen"));
        m_leftButton->setAccessibleName(tr("Full screen"));
        m_leftButton->setToolTip(tr("Full screen"));
    }
    m_leftButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_doneButton->setVisible(m_browserMode != 1);
    m_toolbar->clear();
    // These three are made in some modes only, so they must not keep pointing at actions of the
    // previous mode. Back, Forward and the video action are replaced in every mode below.
    m_lockAction = m_addBookmarkAction = m_bookmarksAction = nullptr;
    // An empty widget that takes up spare width. One stands before the first button and one after
    // each, which spreads the buttons evenly: five buttons have six equal gaps.
    const auto spacer = [this] {
        auto *s = new QWidget(m_toolbar);
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_toolbar->addWidget(s);
    };
    const auto add = [&](QStyle::StandardPixmap icon, const QString &name, std::function<void()> run) {
        QAction *a = m_toolbar->addAction(style->standardIcon(icon), name);
        a->setToolTip(name);
        connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
        if (QWidget *w = m_toolbar->widgetForAction(a))
            w->setAccessibleName(name);
        spacer();
        return a;
    };
    spacer();
    m_backAction = add(QStyle::SP_ArrowBack, tr("Back"), [this] { goBack(); });
    m_forwardAction = add(QStyle::SP_ArrowForward, tr("Forward"), [this] { goForward(); });
    add(QStyle::SP_DialogSaveButton, tr("Save as PDF"), [this] { downloadPdf(); });
    add(QStyle::SP_FileDialogContentsView, tr("Save as EPUB"), [this] { generateEpub(); });
    m_videoAction = add(QStyle::SP_MediaPlay, tr("Add Video"), [this] { addOnlineVideo(); });
    if (m_browserMode != 1)
        add(QStyle::SP_DirLinkIcon, tr("Open in the system browser"), [this] { openSafari(); });
    if (m_browserMode == 2) {
        // The picture and the name are chosen from the lock state at the time the toolbar is
        // built.
        m_lockAction = add(m_lockMode ? QStyle::SP_DialogNoButton : QStyle::SP_DialogYesButton,
                           m_lockMode ? tr("Unlock research") : tr("Lock research"), [this] { lockResearch(); });
        add(QStyle::SP_FileDialogDetailedView, tr("Research settings"), [this] { viewSettings(); });
    } else {
        m_addBookmarkAction = add(QStyle::SP_FileDialogNewFolder, tr("Add bookmark"), [this] { actionButton(); });
        m_bookmarksAction = add(QStyle::SP_FileDialogListView, tr("Bookmarks"), [this] { viewBookmark(); });
    }
    // Made once and kept when the mode changes again, since it belongs to the root view and not to
    // the toolbar that is rebuilt.
    if (m_browserMode == 1 && !m_bottomFiller) {
        m_bottomFiller = new QWidget(m_root);
        m_bottomFiller->setAutoFillBackground(true);
    }
    const bool research = m_browserMode == 2;
    m_segments->setVisible(research);
    m_shadowBack->setVisible(research);
    // New actions start out enabled; this sets Back, Forward and the video action to what the page
    // allows.
    updateLoadingStatus();
    refreshTheme();
    layoutViews();
}

void RovaBrowserViewController::viewDidLoad()
{
    updateLoadingStatus();
    // With no address to open, the user is expected to type one, so the field gets the focus.
    if (m_urlToLoad.isEmpty()) {
        m_location->setFocus();
        return;
    }
    probeThenLoad(m_urlToLoad);
}

// Asks the server for the target and looks at the headers alone to tell a document from a page. A
// document leads to the site's front page plus a download; a page or a failed probe ends in
// loadURL() with the target unchanged. The answer comes later, and loadURL() can cancel it
// meanwhile.
void RovaBrowserViewController::probeThenLoad(const QUrl &target)
{
    // A page on this computer has nothing to probe: no server names it a file to download.
    // A document there, left in the field when the browser last closed, waits for the user's
    // Return: the browser opening is no wish to import it.
    if (WebBrowsing::isLocalPageAddress(target)) {
        if (browserrules::isDocumentName(target.path()))
            m_location->setText(target.toString());
        else
            loadURL(target);
        return;
    }
    // Only web pages: any other address is not followed, not even by the probe.
    if (!WebBrowsing::isWebAddress(target)) {
        qCInfo(lcBrowser) << "an address that is not a web page was not opened";
        m_location->setText(target.toString());
        return;
    }
    m_location->setText(target.toString());
    // The probe asks over https even when the target says http. The page itself is later loaded
    // with the scheme it was given.
    QUrl probeUrl(target.toString().replace(QStringLiteral("http://"), QStringLiteral("https://"), Qt::CaseInsensitive));
    if (!m_probe)
        m_probe = new QNetworkAccessManager(this);
    QNetworkRequest request(probeUrl);
    // Redirects are followed, but not from https down to http. Such a redirect ends the probe with
    // an error, and the target is then loaded as a page.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A server that stays silent for 15 seconds ends the probe, so the first page does not wait
    // for ever.
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_probe->get(request);
    // Lets loadURL() find the running probe and cancel it when the user goes elsewhere.
    m_pendingProbe = reply;
    // Certificates pass only as the interception lets them: hosts the user accepted.
    connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError> &) {
        if (TKAURLProtocol::acceptsServerTrust(reply->url().host()))
            reply->ignoreSslErrors();
    });
    // Both signals connected below lead to decide(), and its own abort() emits finished() once
    // more. The flag lets the first call through and stops the others; it is shared because each
    // connection holds its own copy of the lambda.
    auto settled = std::make_shared<bool>(false);
    const auto decide = [this, reply, target, probeUrl, settled] {
        if (*settled)
            return;
        *settled = true;
        // Must be cleared before loadURL() is called further down, which would otherwise take this
        // reply for a probe still running and abort it.
        if (m_pendingProbe == reply)
            m_pendingProbe = nullptr;
        // The user has opened another address in the meantime, so neither a page nor a download
        // may come from this answer.
        if (reply->property("superseded").toBool()) {
            reply->deleteLater();
            return;
        }
        const bool failed = reply->error() != QNetworkReply::NoError
                            && reply->error() != QNetworkReply::OperationCanceledError;
        // The suggested name of a Content-Disposition header, else the address's last part.
        static const QRegularExpression suggested(QStringLiteral(R"re(filename\*?\s*=\s*"?([^";]+))re"),
                                                  QRegularExpression::CaseInsensitiveOption);
        // Percent escapes are decoded before the name is looked for: attachment;
        // filename="a%20b.pdf" yields the name a b.pdf, without its quotes.
        const QString disposition = QUrl::fromPercentEncoding(
            reply->header(QNetworkRequest::ContentDispositionHeader).toString().toUtf8());
        const QRegularExpressionMatch m = suggested.match(disposition);
        // Without a suggested name the last part of the path is used: /files/a.pdf gives a.pdf,
        // and a path ending in a slash gives an empty name. The address is the one reached after
        // redirects.
        const QString name = m.hasMatch() ? m.captured(1).trimmed() : reply->url().path().section(QLatin1Char('/'), -1);
        // Keeps the type without its parameters: text/html; charset=utf-8 becomes text/html.
        const QString mime = reply->header(QNetworkRequest::ContentTypeHeader).toString().section(QLatin1Char(';'), 0, 0);
        // -1 stands for a length the server did not tell, which keeps it apart from a file of 0
        // bytes.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                                  ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() : -1;
        const QUrl finalUrl = reply->url();
        // The headers are enough, so the rest of the body is not fetched. All that is needed from
        // the reply has been copied by now.
        reply->abort();
        reply->deleteLater();
        if (!failed && browserrules::isDocumentName(name)) {
            // A file, not a page: the site's own page shows, and the file is offered.
            QUrl origin;
            // Keeps scheme, host and an explicit port and drops the rest: a file /files/a.pdf on
            // port 8443 gives the path / on the same port. port() is -1 when the address names
            // none.
            origin.setScheme(finalUrl.scheme());
            origin.setHost(finalUrl.host());
            if (finalUrl.port() > 0)
                origin.setPort(finalUrl.port());
            origin.setPath(QStringLiteral("/"));
            loadURL(origin);
            takeDownload({finalUrl, finalUrl, {}}, {finalUrl, mime, name, length}, {}, {}, {});
            return;
        }
        // Loads the address as it was asked for, not the https form used for the probe.
        loadURL(target);
    };
    // Deciding as soon as the headers are in means that a large file is not downloaded just to
    // learn its name.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, decide] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return; // a redirect still to follow
        decide();
    });
    // Covers the probes that end without usable headers, such as a failed connection. After a
    // decision made from the headers this call does nothing.
    connect(reply, &QNetworkReply::finished, this, decide);
}

// Places the children by hand from the root's size. For 320 x 600 the top bar takes 0 to 44, the
// page 44 to 556, the toolbar 556 to 600, and the quick-search row stands at (15, 520) with 290 x
// 30, over the lower edge of the page.
void RovaBrowserViewController::layoutViews()
{
    if (!m_root)
        return;
    const QRect bounds = m_root->rect();
    m_content->setGeometry(bounds);
    const int w = bounds.width(), h = bounds.height();
    m_statusView->setGeometry(0, -50, w, 50);
    m_statusViewBottom->setGeometry(0, h, w, 50);
    m_statusView->setVisible(m_dockMode);
    m_statusViewBottom->setVisible(m_dockMode);
    m_navBar->setGeometry(0, 0, w, 44);
    m_toolbar->setGeometry(0, h - 44, w, 44);
    // Both bars take 44 each, hence the 88. The floor of 0 keeps a very low view from giving a
    // negative height.
    m_webView->setGeometry(0, 44, w, std::max(0, h - 88));
    const QRect row(15, h - 80, std::max(0, w - 30), 30);
    m_segments->setGeometry(row);
    m_shadowBack->setGeometry(row);
    // The order matters: the shadow panel is raised above the page first, then the control above
    // the panel, which would otherwise cover it.
    m_shadowBack->raise();
    m_segments->raise();
    if (m_bottomFiller)
        m_bottomFiller->setGeometry(0, h, w, 100);
    // The label must have its final size before it can be centred.
    m_hud->adjustSize();
    m_hud->move((w - m_hud->width()) / 2, (h - m_hud->height()) / 2);
}

// Places the root view in its parent and does nothing without one. Full screen comes first, even
// for a docked browser; a docked one is otherwise left to the window, and the rest float.
void RovaBrowserViewController::updateFrame()
{
    if (!m_root || !m_root->parentWidget())
        return;
    QWidget *super = m_root->parentWidget();
    if (m_fullScreenMode) {
        BrowserEnvironment &env = environment();
        QWidget *board = env.boardView ? env.boardView(m_root->window()) : nullptr;
        // Covers the board if the window has one, else the whole parent. The board's corner is
        // converted to the parent's coordinates, so the board must lie somewhere inside that
        // parent.
        m_root->setGeometry(board ? QRect(board->mapTo(super, QPoint()), board->size()) : super->rect());
        return;
    }
    // Docked at the side, the window's layout places it.
    if (m_dockMode)
        return;
    std::optional<double> left;
    UserDefaults *defaults = browserDefaults();
    // A position that was never stored leaves the value empty, so the frame's rule can tell it
    // from a stored 0.
    if (defaults && defaults->objectForKey(QStringLiteral("quillon_webwindow_pos")).isValid())
        left = defaults->doubleForKey(QStringLiteral("quillon_webwindow_pos"));
    m_root->setGeometry(browserrules::floatingFrame(QRectF(super->rect()), left).toRect());
}

// Switches between full screen and the former place. The new state is set first, since both the
// button's picture and the frame are worked out from it, and the window is told last.
void RovaBrowserViewController::goNotebook()
{
    m_fullScreenMode = !m_fullScreenMode;
    updateLeftButtonIcon();
    updateFrame();
    // The window gives a docked browser's width back to the board, or takes it again.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshStatusBarPos"),
                                                              this);
}

// Takes the colours from the current theme. It runs on the theme notification and at the end of
// each mode change, and does nothing before the view exists.
void RovaBrowserViewController::refreshTheme()
{
    if (!m_root)
        return;
    const QColor notebook = AppDelegate::themeColor(QlTheme::Role::Notebook, QColor(240, 240, 240));
    const QColor header = AppDelegate::themeColor(QlTheme::Role::BookHeader, QColor(246, 246, 246));
    const QColor shadow = AppDelegate::themeColor(QlTheme::Role::Shadow, QColor(0, 0, 0, 128));
    // Changes only the background colour in a copy of the widget's palette, so its other colours
    // stay.
    const auto fill = [](QWidget *w, const QColor &c) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, c);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    };
    fill(m_root, Qt::white);
    fill(m_shadowBack, notebook);
    if (auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(m_shadowBack->graphicsEffect()))
        effect->setColor(shadow);
    // The bars' words and pictures take colours made for the bars' own fill: the view sits in
    // panes whose palettes were made for other colours (the window's dark header gives light
    // words, which vanish on a light bar).
    for (QWidget *w : {m_statusView, m_statusViewBottom, m_navBar, static_cast<QWidget *>(m_toolbar)}) {
        w->setPalette(QlTheme::windowPalette(w->palette(), header));
        w->setAutoFillBackground(true);
    }
    if (m_bottomFiller)
        fill(m_bottomFiller, header);
    // Comes after the bars have their new palettes, because the picture is coloured with the
    // navigation bar's text colour.
    updateLeftButtonIcon();
}

void RovaBrowserViewController::updateLeftButtonIcon()
{
    if (!m_leftButton)
        return;
    // A cross where the button closes the browser; otherwise the picture shows what a click will
    // do, shrink from full screen or grow to it.
    const QStyle::StandardPixmap which = m_browserMode == 1 ? QStyle::SP_TitleBarCloseButton
                                         : m_fullScreenMode ? QStyle::SP_TitleBarNormalButton
                                                            : QStyle::SP_TitleBarMaxButton;
    // The style draws these pictures dark whatever lies under them: redrawn in the bar's words'
    // colour, they read on the dark bar of the night theme too.
    const qreal ratio = m_leftButton->devicePixelRatioF();
    QPixmap picture = QApplication::style()->standardIcon(which).pixmap(m_leftButton->iconSize(), ratio);
    if (!picture.isNull()) {
        QPainter p(&picture);
        // This mode keeps the picture's transparency and replaces its colours, so only the drawn
        // shape is tinted and not the square around it.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(picture.rect(), m_navBar ? m_navBar->palette().color(QPalette::ButtonText)
                                            : m_leftButton->palette().color(QPalette::ButtonText));
    }
    m_leftButton->setIcon(QIcon(picture));
}

// Decides on one navigation; returning false stops it. The verdict comes from the browser's rules.
// Side effects such as the stored translation preference, the registered request and the address
// field happen only for a main frame that is allowed to go on.
bool RovaBrowserViewController::shouldStartLoad(const QUrl &url, browserrules::NavigationKind kind, bool isMainFrame)
{
    browserrules::TranslatorHosts hosts;
    if (environment().translatorHosts)
        hosts = environment().translatorHosts();
    UserDefaults *defaults = browserDefaults();
    const QString stored = defaults ? defaults->stringForKey(QStringLiteral("quillon_translatepref")) : QString();
    // A link on a page of this computer that the user clicked, not one its script followed:
    // another place on the same page goes at once; another file only once the link the click
    // was on is known to lead there (its address, read from the page), and then as the user's
    // own load.
    const QUrl shown = m_webView ? m_webView->url() : QUrl();
    // Stays false unless all the conditions below hold: main frame, clicked link, local address on
    // a local page, and a recent act of the user.
    bool clickedOnLocalPage = false;
    if (isMainFrame && kind == browserrules::NavigationKind::LinkClicked &&
        WebBrowsing::isLocalPageAddress(url) && WebBrowsing::isLocalPageAddress(shown) &&
        m_webView->userJustActed()) {
        // Compared without fragments: page.html#a and page.html#b are two places on the same page.
        if (url.adjusted(QUrl::RemoveFragment) == shown.adjusted(QUrl::RemoveFragment)) {
            clickedOnLocalPage = true;
        } else {
            // The link's address can only be read from the page later, so this navigation is
            // stopped now and followClickedLink() starts a new one if the link proves right.
            followClickedLink(url);
            return false;
        }
    }
    const browserrules::NavigationVerdict v =
        browserrules::decideNavigation(url, kind, hosts, stored, clickedOnLocalPage);
    // Frames inside a page get their verdict and nothing more: an embedded frame must not change
    // the address field, the preference or the main request.
    if (!isMainFrame)
        return v.allow;
    // loadStarted() reads this to decide whether the loading label is taken away early.
    m_googleInChina = v.googleInChina;
    if (!v.allow) {
        qCInfo(lcBrowser) << "refused a navigation to a scheme that is not the web:" << url.scheme();
        return false;
    }
    if (!v.prefKey.isEmpty() && defaults) {
        defaults->setStringForKey(v.prefValue, v.prefKey);
        defaults->synchronize();
    }
    m_req = url;
    // The delegates are tied to one request, so they have to move to each new main address.
    if (m_enableWebDownload)
        registerMainRequest(url);
    if (v.showInLocationField)
        m_location->setText(url.toString());
    return true;
}

// Hands a file to the reader instead of showing it as a page. A path that is not an existing file
// gets a message, and the browser stays open.
void RovaBrowserViewController::openLocalDocument(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        postHud(tr("There is no file at %1").arg(QDir::toNativeSeparators(path)), 2.0);
        return;
    }
    qCInfo(lcBrowser) << "a document of this computer goes to the reader";
    // As a document taken from a page: the browser leaves unless it is docked beside the
    // board, where the document joins the notebook being organised. Closing may end this
    // browser, so it goes last.
    const bool close = !m_dockMode;
    // The field names the page shown again: the address the browser leaves with, and opens
    // on next time, is a page's.
    m_location->setText(m_webView->url().toString());
    m_location->setCursorPosition(0);
    // The window's own way of opening documents is used if it has set one, else the general
    // import.
    if (environment().openDocument)
        environment().openDocument(path);
    else
        DocumentImport::importChosenFiles({path});
    if (close)
        closeWebView();
}

// Compares the address the page wants to open with that of the link the user really clicked, and
// loads it only if they agree. The answer comes back later through a callback, so the state is
// checked again there.
void RovaBrowserViewController::followClickedLink(const QUrl &url)
{
    const QUrl shown = m_webView->url();
    QPointer<RovaBrowserViewController> self = this;
    m_webView->linkOfLastGesture([self, url, shown](const QUrl &link) {
        // By the time of the answer the browser may be gone or may show another page, and a click
        // on the former page says nothing about this one.
        if (!self || !self->m_webView || self->m_webView->url() != shown)
            return;
        // Evens out dot segments, so that docs/x/../b.html and docs/b.html count as the same file.
        const auto plain = [](const QUrl &u) { return u.adjusted(QUrl::NormalizePathSegments); };
        if (link.isEmpty() || plain(link) != plain(url)) {
            qCInfo(lcBrowser) << "refused a page's own move to a file of this computer";
            return;
        }
        self->m_webView->useGesture();
        // This load is the browser's own and not a clicked link, so shouldStartLoad() does not
        // send it here again.
        self->loadURL(url);
    });
}

// Makes this browser the receiver of download, observer and login calls for one address. The
// previous registration is dropped first, so a browser has at most one main request at a time.
void RovaBrowserViewController::registerMainRequest(const QUrl &url)
{
    unregisterMainRequest();
    m_mainRequest = {url, url, {}};
    TKAURLProtocol::addDownloadDelegateForRequest(this, m_mainRequest);
    TKAURLProtocol::addObserverDelegateForRequest(this, m_mainRequest);
    TKAURLProtocol::addLoginDelegateForRequest(this, m_mainRequest);
    TKAURLProtocol::addSenderObjectForRequest(m_webView, m_mainRequest);
    if (m_interception)
        m_interception->setMainRequest(m_mainRequest);
}

void RovaBrowserViewController::unregisterMainRequest()
{
    // An empty address means that nothing is registered. Repeated calls, such as the one in the
    // destructor, then do nothing.
    if (m_mainRequest.url.isEmpty())
        return;
    TKAURLProtocol::removeDownloadDelegateForRequest(m_mainRequest);
    TKAURLProtocol::removeObserverDelegateForRequest(m_mainRequest);
    TKAURLProtocol::removeLoginDelegateForRequest(m_mainRequest);
    TKAURLProtocol::removeSenderObjectForRequest(m_mainRequest);
    // Reset only after the removals, which need the old request to find their entries.
    m_mainRequest = {};
}

void RovaBrowserViewController::loadStarted()
{
    updateLoadingStatus();
    m_hud->show();
    m_hud->raise();
    layoutViews();
    // Takes the label away after two seconds even if the load has not finished. The label is the
    // timer's context, so the call is dropped if the label is destroyed first.
    if (m_googleInChina)
        QTimer::singleShot(2000, m_hud, [h = m_hud] { h->hide(); });
}

void RovaBrowserViewController::loadFinished(bool ok)
{
    m_hud->hide();
    if (ok) {
        m_webView->runOwnScript(QStringLiteral("document.body && (document.body.style.webkitTouchCallout='none');"
                                               "document.documentElement.style.webkitTouchCallout='none';"));
        if (!m_fragment.isEmpty()) {
            // Prepares the fragment for a script string in single quotes. Backslashes must be
            // doubled before quotes are escaped: a'b becomes a\'b, while the other order would
            // double the new backslash and let the quote end the string.
            const QString escaped = QString(m_fragment).replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                                        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
            m_webView->runOwnScript(QStringLiteral("window.location.hash='%1';").arg(escaped));
        }
    }
    // The bars are brought up to date a second later, for failed loads as well. The timer is tied
    // to this object and does not fire once it is destroyed.
    QTimer::singleShot(1000, this, [this] {
        updateLocationField();
        updateLoadingStatus();
    });
}

// Sets the reload or stop button, Back, Forward and the video action from the present state. It
// needs the toolbar's actions, so it must not run before applyBrowserMode() has made them.
void RovaBrowserViewController::updateLoadingStatus()
{
    if (!m_webView)
        return;
    const bool loading = m_hud && m_hud->isVisible();
    m_reloadAction->setIcon(QApplication::style()->standardIcon(loading ? QStyle::SP_BrowserStop : QStyle::SP_BrowserReload));
    m_reloadAction->setText(loading ? tr("Stop") : tr("Reload"));
    m_backAction->setEnabled(m_webView->history()->canGoBack());
    m_forwardAction->setEnabled(m_webView->history()->canGoForward());
    updateVideoAction();
}

void RovaBrowserViewController::updateLocationField()
{
    // While the field has the focus the user may be typing, and the text must not be replaced
    // under the cursor. A view without an address leaves the field as it is too.
    if (m_webView && !m_webView->url().isEmpty() && !m_location->hasFocus()) {
        m_location->setText(m_webView->url().toString());
        m_location->setCursorPosition(0);
    }
}

void RovaBrowserViewController::reloadOrStop()
{
    if (m_hud->isVisible())
        m_webView->stop();
    else
        m_webView->reload();
}

void RovaBrowserViewController::goBack()
{
    m_webView->back();
    // Going back takes a moment, so the field is filled from the page's address a second later.
    // goForward() does the same.
    QTimer::singleShot(1000, this, [this] { updateLocationField(); });
}

void RovaBrowserViewController::goForward()
{
    m_webView->forward();
    QTimer::singleShot(1000, this, [this] { updateLocationField(); });
}

// Only asks to be closed: whoever listens for the notification takes the view away. That may
// destroy this browser, so callers should touch no member afterwards.
void RovaBrowserViewController::closeWebView()
{
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWebDownload"), this);
}

void RovaBrowserViewController::openSafari()
{
    QUrl u = url();
    // Web pages go to the system's browser, and a page of this computer the browser shows: the
    // file the user opened here, not any path typed into the field, which the desktop would
    // hand to whatever program opens its kind.
    if (WebBrowsing::isLocalPageAddress(u)) {
        const QUrl shown = m_webView ? m_webView->url() : QUrl();
        // The field must name the page shown, apart from the fragment, and the file must still
        // exist; otherwise nothing is opened.
        if (!WebBrowsing::isLocalPageAddress(shown) ||
            shown.adjusted(QUrl::RemoveFragment) != u.adjusted(QUrl::RemoveFragment) ||
            !QFileInfo(shown.toLocalFile()).isFile())
            return;
        // The page's own address is handed over, with the fragment it has now rather than the one
        // in the field.
        u = shown;
    } else if (!WebBrowsing::isWebAddress(u)) {
        return;
    }
    if (environment().openExternally)
        environment().openExternally(u);
    else
        QDesktopServices::openUrl(u);
}

// Shows a short message by way of a notification, which also works before the view exists; the
// frame is then left out. With a view, the frame is given in the window's coordinates.
void RovaBrowserViewController::postHud(const QString &message, double duration)
{
    QVariantMap info{{QStringLiteral("message"), message}, {QStringLiteral("duration"), duration}};
    if (m_root)
        info.insert(QStringLiteral("frame"), QRectF(QRect(m_root->mapTo(m_root->window(), QPoint()), m_root->size())));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowHUD"), this, info);
}

// Opens the bookmark list, or closes it if it is already showing. The popover for adding a
// bookmark is closed first, so the two are not open together.
void RovaBrowserViewController::viewBookmark()
{
    QlUIPopoverController::dismissAndRelease(m_addBookmarkPopover, false);
    m_addBookmarkPopover = nullptr;
    if (m_bookmarkPopover && m_bookmarkPopover->isPopoverVisible()) {
        QlUIPopoverController::dismissAndRelease(m_bookmarkPopover, true);
        m_bookmarkPopover = nullptr;
        return;
    }
    auto *list = new ViewBookmarkViewController;
    list->setBookmarkUrl(m_webView->title(), url());
    list->onOpen = [this](const QUrl &u) { openThisURL(u); };
    list->onDismiss = [this] { dismissViewBookmarkViewController(); };
    auto *popover = new QlUIPopoverController(list, 0, this);
    // The popover becomes the list's owner, so the list is freed with it and needs no deletion of
    // its own.
    list->setParent(popover);
    popover->setPopoverContentSize(QSize(320, 400));
    m_bookmarkPopover = popover;
    QWidget *anchor = m_toolbar->widgetForAction(m_bookmarksAction);
    // The popover points at the toolbar button, or at the toolbar as a whole when the button has
    // no widget.
    popover->presentPopoverFromBarButtonItem(anchor ? anchor : m_toolbar, PopoverArrow::Up | PopoverArrow::Down, true);
}

void RovaBrowserViewController::actionButton()
{
    // An empty address gives nothing to bookmark, so the press is ignored.
    if (!url().isEmpty())
        addBookmark();
}

void RovaBrowserViewController::addBookmark()
{
    // The counterpart of what viewBookmark() does: the list is closed before the form for a new
    // bookmark opens.
    QlUIPopoverController::dismissAndRelease(m_bookmarkPopover, false);
    m_bookmarkPopover = nullptr;
    auto *add = new AddBookmarkViewController;
    add->setBookmarkUrl(m_webView->title(), url());
    add->onDismiss = [this] { dismissAddBookmarkViewController(); };
    auto *popover = new QlUIPopoverController(add, 0, this);
    add->setParent(popover);
    popover->setPopoverContentSize(QSize(320, 150));
    m_addBookmarkPopover = popover;
    // This action is null in research mode, where the toolbar has no bookmark buttons; the toolbar
    // itself then serves as the anchor.
    QWidget *anchor = m_addBookmarkAction ? m_toolbar->widgetForAction(m_addBookmarkAction) : nullptr;
    popover->presentPopoverFromBarButtonItem(anchor ? anchor : m_toolbar, PopoverArrow::Up | PopoverArrow::Down, true);
}

void RovaBrowserViewController::dismissViewBookmarkViewController()
{
    QlUIPopoverController::dismissAndRelease(m_bookmarkPopover, true);
    // Cleared so that the next press opens a new list instead of acting on the released popover.
    m_bookmarkPopover = nullptr;
}

void RovaBrowserViewController::dismissAddBookmarkViewController()
{
    QlUIPopoverController::dismissAndRelease(m_addBookmarkPopover, true);
    m_addBookmarkPopover = nullptr;
}
