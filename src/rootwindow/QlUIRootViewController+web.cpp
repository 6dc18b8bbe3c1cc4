// SPDX-License-Identifier: AGPL-3.0-or-later
// The in-app browser (floating, docked or full size), downloads that become documents, the
// web addresses the share extension saved, turned into documents one after another, and the
// library home's refresh.
#include "QlUIRootViewController.h"
#include <widgets/ShadowPlate.h>

#include "TagChooser.h"
#include "RootTimers.h"
#include "WebPlacement.h"

#include <app/AppDelegate.h>
#include <app/SharedWebPages.h>
#include <board/QlUIZizidozevuController.h>
#include <search/NoteQuickSearchController.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUINotebookShareController.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/CornerMask.h>
#include <platform/ui/ViewAnimation.h>
#include <sharing/HomePage.h>

#include <QPainter>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRootWeb, "rootwindow.web")

namespace {

// The result is null while there is no application delegate, so callers test it and fall back to
// an unset preference.
UserDefaults *appDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

// Shared by the shadow and the rounding of the floating view, so that the two outlines match.
constexpr double kFloatingCorner = 10;

} // namespace

// The pointer is borrowed and may be null. It turns null as soon as delayClearDownload() takes the
// browser out of the member, one turn of the event loop before the object itself is deleted.
InAppBrowser *QlUIRootViewController::webDownloadController() const
{
    return m_browser.get();
}

// isVisible() also needs each ancestor to be shown, so a floating browser inside a hidden board
// does not count as on screen, although m_browser is still set.
bool QlUIRootViewController::browserOnScreen() const
{
    return m_browser && m_browser->view() && m_browser->view()->isVisible();
}

QWidget *QlUIRootViewController::browserPageOnScreen() const
{
    return browserOnScreen() ? m_browser->pageView() : nullptr;
}

// The centre calls these for every window, hence the ownWindow() test in each. The closures hold a
// bare this, which the destructor makes possible by removing this object's observers.
void QlUIRootViewController::registerWebObservers()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("WebDownload"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            webDownload(n.userInfo);
    });
    center->addObserver(this, QStringLiteral("StopWebDownload"), nullptr,
                        [this](const Notification &n) {
                            // A close is accepted from this window or from the browser's own
                            // object; the latter is compared only while a browser exists.
                            if ((m_browser && n.object == m_browser->object()) || ownWindow(n))
                                stopWebDownload(n.userInfo);
                        });
    center->addObserver(this, QStringLiteral("WebBookFromExtension"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                webBookFromExtension();
                        });
    // A page made into a book from outside the browser: no notebook changes, no delegate.
    center->addObserver(this, QStringLiteral("WebBookFromURL"), nullptr, [this](const Notification &n) {
        if (!ownWindow(n))
            return;
        WebBrowsing::instance().makeBookFromAddress(view(), this,
                                                    n.userInfo.value(QStringLiteral("weburl")).toString());
    });
    center->addObserver(this, QStringLiteral("LoadWebThumb"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            loadWebThumb(n.userInfo);
    });
    center->addObserver(this, QStringLiteral("CaptureWebThumb"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                captureWebThumb(n.userInfo);
                        });
    center->addObserver(this, QStringLiteral("ShowHomeWebView"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            showHomeWebView(n.userInfo.value(QStringLiteral("friends")).toBool());
    });
    center->addObserver(this, QStringLiteral("HideHomeWebView"), nullptr, [this](const Notification &n) {
        if (ownWindow(n))
            hideHomeWebView();
    });
    center->addObserver(this, QStringLiteral("SetHomeWebViewURL"), nullptr,
                        [this](const Notification &n) {
                            if (ownWindow(n))
                                m_webViewURL = n.userInfo.value(QStringLiteral("URL")).toString();
                        });
}

// Replaces the current browser with a new one: it picks the placement, then the address, then puts
// the view into the board or the root. The placement is computed once and the later steps branch
// on that value.
void QlUIRootViewController::webDownload(const QVariantMap &info)
{
    // Runs first because it also cancels a close still waiting on its timer. Otherwise a floating
    // browser closed less than 0.2 s ago would have its delayed clearing hit the browser made
    // below.
    delayClearDownload();
    dismissPopover();
    // By now the previous browser is already gone, so this return leaves the window without one.
    if (richViewController())
        return;
    QWidget *root = view();
    // The cast gives null for a board of another class, and everything below then treats the
    // window as having no board: study mode 0 and the root as container.
    auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController());
    // The browser takes the place the search in documents had beside the board, or over it.
    if (board) {
        NoteQuickSearchController *search = board->searchBooksController(false);
        if (board->searchBooksShown())
            board->closeSearchBooks();
        else if (search && search->isViewLoaded() && search->view()->isVisible())
            board->dismissPopover();
    }
    m_browser = WebBrowsing::instance().makeBrowser(root);
    if (!m_browser) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), tr("The web browser is not available")},
             {QStringLiteral("duration"), 2.0}});
        return;
    }
    m_browser->setControllerThatObserves(this);
    m_browser->setEnableWebDownload(true);
    const bool web2Doc = info.value(QStringLiteral("Web2Doc")).toBool();
    UserDefaults *defaults = appDefaults();
    WebPlacement::Input in;
    in.web2Doc = web2Doc;
    // Without defaults the preference reads as off.
    in.researchFloat = defaults && defaults->boolForKey(QStringLiteral("quillon_researchfloat"));
    in.rootWidth = root->width();
    in.studyMode = board ? board->studyMode() : 0;
    const WebPlacement::Mode mode = WebPlacement::modeFor(in);
    m_browser->setDockMode(mode == WebPlacement::Mode::Docked);

    // Only web pages from the panes: an address of another kind would let a page read local
    // files. The page the browser showed last may be one on this computer that the user
    // opened there, and a book made from such a page leads to its other pages there when the
    // user clicks their links (the book's reader says so; they have to be there).
    QUrl url(info.value(QStringLiteral("url")).toString());
    // All three must hold: the caller marked the link as local, the address is a local page, and
    // the file exists now. A marked link to a deleted file falls through to the remembered
    // address.
    const bool localLink = info.value(QStringLiteral("localLink")).toBool() &&
                           WebBrowsing::isLocalPageAddress(url) &&
                           QFileInfo(url.toLocalFile()).isFile();
    if (!WebBrowsing::isWebAddress(url) && !localLink) {
        // The order is the requested address, then the one stopWebDownload() stored, then the
        // start page. With no "url" in the request and nothing stored, both tests fail and the
        // start page is loaded.
        url =
            defaults ? QUrl(defaults->stringForKey(QStringLiteral("quillon_downloadurl"))) : QUrl();
        // A remembered local page needs no localLink mark, but its file may have been removed
        // since, so it is looked up again.
        if (WebBrowsing::isLocalPageAddress(url) && !QFileInfo(url.toLocalFile()).isFile())
            url = QUrl();
    }
    if (!WebBrowsing::isWebAddress(url) && !WebBrowsing::isLocalPageAddress(url))
        url = WebBrowsing::instance().defaultStartPage();
    m_browser->loadURL(url);

    QWidget *v = m_browser->view();
    const bool boardVisible = boardShowing();
    // A missing "mode" reads as 0. Full screen placement sets mode 1 further down and so overrides
    // what is set here.
    if (boardVisible && !web2Doc) {
        m_browser->setBrowserMode(info.value(QStringLiteral("mode")).toInt());
        QColor shadow = AppDelegate::themeColor(QlTheme::Role::Shadow, QColor(Qt::black));
        shadow.setAlphaF(0.5);
        ShadowPlate::cast(v, mode == WebPlacement::Mode::Docked ? 3 : 8, shadow,
                          mode == WebPlacement::Mode::Floating ? kFloatingCorner : 0);
    }
    // Only the floating browser has rounded corners.
    roundCorners(v, mode == WebPlacement::Mode::Floating ? kFloatingCorner : 0);
    QWidget *boardView = board ? board->view() : nullptr;
    switch (mode) {
    case WebPlacement::Mode::FullScreen:
        // The layout call at the end of this case has to follow show(): viewWillLayoutSubviews()
        // counts a browser only when it is on screen, and then gives a full screen one the board's
        // frame.
        m_browser->setBrowserMode(1);
        m_browser->setFullScreenMode(true);
        // Inside the root, over the board: the badge an excerpt of the page asks for is raised
        // over it there, and the root's pointer handling reaches it.
        v->setParent(root);
        v->setGeometry(boardView ? boardView->geometry() : root->rect());
        v->show();
        v->raise();
        viewWillLayoutSubviews();
        break;
    case WebPlacement::Mode::Docked:
        v->setParent(root);
        v->setGeometry(WebPlacement::dockedFrame(root->size()).toRect());
        v->show();
        if (boardView) {
            // Just above the board.
            v->stackUnder(boardView);
            // The call before put the browser directly beneath the board; this one moves the board
            // directly beneath the browser. The two end up adjacent with the browser on top, and
            // siblings that lay above the board stay above both. Stacking works only between
            // children of one parent.
            boardView->stackUnder(v);
        } else {
            v->raise();
        }
        break;
    case WebPlacement::Mode::Floating: {
        // Coordinates and the saved position are relative to this container. As a child of the
        // board, the floating browser is also hidden and clipped with it.
        QWidget *container = boardVisible && boardView ? boardView : root;
        // Left empty when no position was saved, so that floatingFrame() can tell a window without
        // a stored place from one stored at 0.
        std::optional<double> left;
        if (defaults && defaults->objectForKey(QStringLiteral("quillon_webwindow_pos")).isValid())
            left = defaults->doubleForKey(QStringLiteral("quillon_webwindow_pos"));
        const QRect frame = WebPlacement::floatingFrame(container->size(), left).toRect();
        v->setParent(container);
        // The start is the final frame pushed down until its top meets the container's lower edge.
        // With a container 800 high and a frame at y = 100 the shift is 700, so it starts at y =
        // 800, out of view, and slides up.
        v->setGeometry(frame.translated(0, container->height() - frame.y()));
        v->show();
        v->raise();
        ViewAnimation::animateGeometry(v, frame, 300);
        break;
    }
    }
    if (boardVisible) {
        // The side notes make room for the browser, or take what it leaves them.
        if (QlDocumentPane *pane = fDetailController())
            pane->refreshNotelineAsync({{QStringLiteral("NotesDirty"), true}}, 0.2);
        // Only a docked browser takes width from the board, so only it needs the panes laid out
        // again here.
        if (mode == WebPlacement::Mode::Docked)
            viewWillLayoutSubviews();
    }
}

// Remembers the page and closes the browser. A floating one slides away first unless "nodelay" is
// set; a docked or full screen one goes at once.
void QlUIRootViewController::stopWebDownload(const QVariantMap &info)
{
    if (!m_browser)
        return;
    // An empty address is not stored, so closing a browser that never had a page keeps the earlier
    // remembered one.
    if (UserDefaults *defaults = appDefaults(); defaults && !m_browser->url().isEmpty())
        defaults->setStringForKey(m_browser->url().toString(),
                                  QStringLiteral("quillon_downloadurl"));
    const bool floating = !m_browser->dockMode() && !m_browser->fullScreenMode();
    if (floating && !info.value(QStringLiteral("nodelay")).toBool()) {
        QWidget *v = m_browser->view();
        ViewAnimation::animateGeometry(v, v->geometry().translated(0, v->height()), 200);
        // m_browser stays set during the slide. The timer's owner and name are the key by which
        // delayClearDownload() cancels it when something else clears the browser sooner.
        m_timers->perform(this, QStringLiteral("delayClearDownload"), 0.2,
                          [this] { delayClearDownload(); });
        return;
    }
    delayClearDownload();
}

// Takes the browser down now, whatever the name suggests; only the deletion of the object waits.
// Calling it with no browser just cancels the timer.
void QlUIRootViewController::delayClearDownload()
{
    m_timers->cancel(this, QStringLiteral("delayClearDownload"));
    if (!m_browser)
        return;
    // Read before the browser leaves the member, because the layout decision at the end still
    // needs it.
    const bool docked = m_browser->dockMode();
    // A badge that carries a selection of the browser's page goes with the page.
    if (m_draggingFromWeb && m_draggingView)
        removeDragging();
    // The member is emptied before the layout below, so viewWillLayoutSubviews() finds no browser
    // and gives the board its full width back. Ownership then passes to the zero timer, whose
    // context is the application, so the deletion does not depend on this controller still
    // existing.
    std::unique_ptr<InAppBrowser> gone = std::move(m_browser);
    if (QWidget *v = gone->view()) {
        v->hide();
        // Detached from the board or root, the view is no longer deleted along with that parent
        // before the browser itself goes.
        v->setParent(nullptr);
    }
    // Gone at the next turn of the event loop: the close is often the browser's own (its Done
    // button posts it), and the notification that brought it here, and the button's click,
    // are still on their way through the browser and to other observers.
    QTimer::singleShot(0, qApp, [browser = gone.release()] { delete browser; });
    if (boardShowing()) {
        if (QlDocumentPane *pane = fDetailController())
            pane->refreshNotelineAsync({{QStringLiteral("NotesDirty"), true}}, 0.2);
        if (docked)
            viewWillLayoutSubviews();
    }
}

// Returning false refuses the download. bookmd5 is compared with the library only for the home
// page; a download from another sender is accepted here.
bool QlUIRootViewController::webViewWillDownloadFile(QObject *sender, const QString &bookmd5)
{
    dismissPopover();
    // A docked browser stays open beside the board. webViewDownloadOK() later relies on that to
    // decide whether the document joins the notebook.
    if (m_browser && browserOnScreen() && !m_browser->dockMode())
        stopWebDownload({});
    // Downloads from the home web page of a document the library has are refused.
    if (sender && sender == m_homeWebPage) {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        if (tool && tool->getBookFromMd5(bookmd5)) {
            m_timers->perform(this, QStringLiteral("showHUDTimer"), 0.3, [this] {
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("ShowHUD"), this,
                    {{QStringLiteral("message"), tr("BookExistPropmt")},
                     {QStringLiteral("duration"), 2.0}});
            });
            return false;
        }
    }
    return true;
}

// Ends in one of two ways: the document is opened on its own, or it is added to the notebook being
// organised and opened beside the browser.
void QlUIRootViewController::webViewDownloadOK(QObject *, const QString &bookmd5)
{
    auto *board = dynamic_cast<QlUIZizidozevuController *>(fZizidozevuController());
    bool browserStillOpen = false;
    if (boardShowing()) {
        // A browser still open means the user is working beside the board, so the board is kept.
        // Otherwise it is sent back before the new document opens.
        if (browserOnScreen())
            browserStillOpen = true;
        else if (board)
            board->goRoot(QVariant(1));
    }
    populate(false);
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QString md5 = bookmd5;
    // A known book is referred to by its md5real() from here on, which is also what the notebook's
    // list is compared with. An unknown one keeps the value passed in.
    if (tool)
        if (QlBook *book = tool->getBookFromMd5(bookmd5))
            md5 = book->md5real();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // Joining the notebook needs all of these together: browser on screen over a showing board, a
    // board of the expected class, study mode 2 and a model. If one is missing, the document is
    // simply opened.
    if (!browserStillOpen || !board || board->studyMode() != 2 || !tool) {
        if (board)
            board->setContextIndex(0);
        center->postNotificationName(QStringLiteral("OpenDocument"), this,
                                     {{QStringLiteral("bookmd5"), md5}});
        return;
    }
    // Organising a notebook with the browser beside it: the document joins the notebook.
    const QString topicid = board->currTopic();
    QlTopic *topic = tool->getTopicFromId(topicid);
    if (!topic)
        return;
    // Identities are separated by a bar and empty pieces are skipped: "a||b" gives a and b, and an
    // empty list gives none.
    const QStringList documents = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // A document already in the notebook is opened without being added a second time.
    if (topic->localbookmd5() == md5 || documents.contains(md5)) {
        delayOpenBook({{QStringLiteral("bookmd5"), md5},
                       {QStringLiteral("clearhis"), false},
                       {QStringLiteral("topicid"), topicid}});
        return;
    }
    // It is filed under the tag the library shows, so it stays in view there.
    if (QlBookTag *tag = m_currentTag.isEmpty() ? nullptr : tool->getBookTag(m_currentTag))
        if (QlBookConfig *config = tool->getBookConfigFromMd5(md5))
            tool->addTagToBooks(tag->tagid(), {config});
    tool->addBookToMapToTopicWindow(md5, topicid, window());
    // Saved before the notifications below, so their observers run after the notebook's change has
    // been written.
    tool->savedb();
    center->postNotificationName(QStringLiteral("RefreshTopicBooks"), this);
    center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this,
                                 {{QStringLiteral("topicid"), topicid}});
    center->postNotificationName(QStringLiteral("RefreshBookTabs"), this,
                                 {{QStringLiteral("reload"), true}});
    QPointer<QlUIRootViewController> self = this;
    // Delayed so that the refreshes above come first. The controller may be gone by then, hence
    // the guarded pointer.
    m_timers->perform(this, QStringLiteral("openDownloadedBeside"), 0.2, [self, topicid, md5] {
        if (!self)
            return;
        NotificationCenter *c = NotificationCenter::defaultCenter();
        c->postNotificationName(QStringLiteral("ZoomToFit"), self);
        c->postNotificationName(QStringLiteral("ChangeCurrentTopic"), self,
                                {{QStringLiteral("topicid"), topicid},
                                 {QStringLiteral("bookmd5"), md5}});
    });
}

// Handles the first saved address and then calls itself by timer for the next, until the list is
// empty, no converter can be made, or a page fails for now.
void QlUIRootViewController::webBookFromExtension()
{
    // One chain at a time: the running one goes on to the next address by itself.
    if (m_webChainRunning)
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *group = app ? app->groupDefaults() : nullptr;
    if (!group)
        return;
    const QStringList urls = SharedWebPages::list(group);
    if (urls.isEmpty())
        return;
    // This stored text is also what forget() is given, so it has to stay unchanged; decoding is
    // done on copies.
    const QString address = urls.constFirst();
    // Addresses may be stored percent-encoded: "%2F" is read as a slash before parsing.
    const QUrl url = QUrl::fromUserInput(QUrl::fromPercentEncoding(address.toUtf8()));
    // The check parses the decoded text as it stands, not the result of fromUserInput(), which can
    // complete a bare host name or path into a full address.
    if (!WebBrowsing::isWebAddress(QUrl(QUrl::fromPercentEncoding(address.toUtf8())))) {
        // A local file or another scheme never becomes a library document.
        qCInfo(lcRootWeb) << "a saved address that is not a web page was dropped";
        SharedWebPages::forget(group, address);
        // The running flag is still unset here, so a notification arriving within the 0.2 s may
        // start on the next address first; the timed call then returns at the flag.
        m_timers->perform(this, QStringLiteral("webBookFromExtension"), 0.2,
                          [this] { webBookFromExtension(); });
        return;
    }
    QWidget *root = view();
    m_pageToPdf = WebBrowsing::instance().makePageToPdf(root, this);
    if (!m_pageToPdf)
        return; // the addresses wait for a version that can save pages
    // Set only once a converter exists, because the outcome callback is what clears it. Set any
    // earlier, the return above would block later chains.
    m_webChainRunning = true;
    if (QWidget *v = m_pageToPdf->view()) {
        v->setParent(root);
        // Shown, but outside the root's left edge: in a root of 1200 by 800 it lies at x = -1210
        // and is 1200 by 400, ending 10 short of the edge.
        v->setGeometry(-10 - root->width(), 0, root->width(), root->height() / 2);
        v->lower();
        v->show();
    }
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WaitHUD"), this, {{QStringLiteral("text"), tr("Downloading web page")}});
    QPointer<QlUIRootViewController> self = this;
    m_pageToPdf->loadURL(url, [self, address](WebPageToPdf::Outcome outcome) {
        // The view that called is let go only after it has returned.
        QMetaObject::invokeMethod(self, [self, address, outcome] {
        // Tested inside the queued call, since the controller can be destroyed between the outcome
        // and this turn of the event loop.
        if (!self)
            return;
        AppDelegate *app = AppDelegate::sharedInstance();
        UserDefaults *group = app ? app->groupDefaults() : nullptr;
        // The address leaves the list only once its page is stored or can never be: quitting
        // while it loads keeps it for the next start.
        if (group && outcome != WebPageToPdf::Outcome::FailedForNow)
            SharedWebPages::forget(group, address);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWaitHUD"),
                                                                  self);
        // The old converter goes before the flag is cleared, so the next run starts with neither
        // left over.
        self->m_pageToPdf.reset();
        self->m_webChainRunning = false;
        // After a temporary failure the address is still first in the list, and going on would
        // load the same page again every 0.2 s. The chain stops there until the next notification.
        if (outcome != WebPageToPdf::Outcome::FailedForNow)
            self->m_timers->perform(self, QStringLiteral("webBookFromExtension"), 0.2,
                                    [self] {
                                        if (self)
                                            self->webBookFromExtension();
                                    });
        }, Qt::QueuedConnection);
    });
}

namespace {

// In points, not pixels; thumbnailOf() multiplies it by the view's pixel ratio.
constexpr QSize kThumbSize(240, 120);

// The thumbnail's points in the screen's pixels, as the page was drawn: in pixels alone a
// dense screen shows a page already scaled down and blown up again.
QImage thumbnailOf(QWidget *web)
{
    // At a ratio of 2 the image has 480 by 240 pixels, and once the ratio is set the painter still
    // works in 240 by 120 points.
    const qreal dpr = web->devicePixelRatioF();
    QImage picture(kThumbSize * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, and the page rarely fills the whole picture, so the
    // rest must be cleared.
    picture.fill(Qt::transparent);
    const QPixmap shown = web->grab();
    if (!shown.isNull()) {
        // A view of 1200 by 400 becomes 240 by 80, drawn from the top left corner, which leaves
        // the lower 40 points transparent. A failed grab leaves the whole picture transparent.
        const QSizeF fitted = shown.deviceIndependentSize().scaled(QSizeF(kThumbSize), Qt::KeepAspectRatio);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRectF(QPointF(), fitted), shown, QRectF(shown.rect()));
    }
    return picture;
}

// The direct call runs setThumbImage before returning. A null picture tells the operation that no
// thumbnail is coming; a null operation is ignored.
void handThumb(QObject *operation, const QImage &picture)
{
    if (operation)
        QMetaObject::invokeMethod(operation, "setThumbImage", Qt::DirectConnection,
                                  Q_ARG(QImage, picture));
}

} // namespace

void QlUIRootViewController::loadWebThumb(const QVariantMap &info)
{
    QObject *operation = info.value(QStringLiteral("operation")).value<QObject *>();
    const QUrl url(info.value(QStringLiteral("url")).toString());
    // Only web pages: a local address would put a picture of a local file in the library.
    if (!WebBrowsing::isWebAddress(url)) {
        // A refused request is still answered, as is one for which no view can be made, so the
        // operation is not left waiting.
        handThumb(operation, QImage());
        return;
    }
    QWidget *root = view();
    // The callback has to be passed before the view it concerns exists, so it shares this holder,
    // which is filled in afterwards. If it runs before that, it finds null and does nothing, and
    // the 5 s timer below still delivers.
    auto guard = std::make_shared<QPointer<QWidget>>();
    QPointer<QlUIRootViewController> self = this;
    // Whatever the page shows after 5 s, or 0.1 s after it loaded (or failed).
    QWidget *web = WebBrowsing::instance().makeThumbnailView(root, url, [self, guard] {
        if (self && *guard)
            self->m_timers->perform(*guard, QStringLiteral("delayOutputThumb"), 0.1, [self, guard] {
                if (self && *guard)
                    self->outputWebThumb(*guard);
            });
    });
    if (!web) {
        handThumb(operation, QImage());
        return;
    }
    *guard = web;
    web->setGeometry(-10 - root->width(), 0, root->width(), root->height() / 2);
    web->lower();
    web->show();
    // An entry here means the thumbnail is still owed. outputWebThumb() removes it, and
    // captureWebThumb() searches it by operation.
    m_webThumbs.insert(web, operation);
    m_timers->perform(web, QStringLiteral("delayOutputThumb"), 5.0, [this, guard] {
        if (*guard)
            outputWebThumb(*guard);
    });
}

void QlUIRootViewController::outputWebThumb(QWidget *web)
{
    auto it = m_webThumbs.find(web);
    // Both the load callback and the 5 s limit lead here. Whichever comes second finds no entry
    // and returns, so an operation gets one picture for each view.
    if (it == m_webThumbs.end())
        return;
    QPointer<QObject> operation = it.value();
    // Removed before the picture is handed over, because that direct call may run code that
    // changes the map or comes back here.
    m_webThumbs.erase(it);
    handThumb(operation, thumbnailOf(web));
    WebBrowsing::loaded().stopThumbnailView(web);
    web->hide();
    QPointer<QWidget> gone = web;
    // The view is a child of the root and may be deleted with it during these 2 s, hence the
    // guarded pointer.
    m_timers->perform(this, QStringLiteral("releaseThumbView"), 2.0, [gone] {
        if (gone)
            gone->deleteLater();
    });
}

// Takes a picture of a page still loading for the given operation and passes it to the receiver's
// named method. The entry stays in the map, so the regular thumbnail still follows.
void QlUIRootViewController::captureWebThumb(const QVariantMap &info)
{
    QObject *operation = info.value(QStringLiteral("operation")).value<QObject *>();
    for (auto it = m_webThumbs.cbegin(); it != m_webThumbs.cend(); ++it) {
        if (it.value() != operation)
            continue;
        QObject *receiver = info.value(QStringLiteral("object")).value<QObject *>();
        const QByteArray method = info.value(QStringLiteral("selector")).toString().toLatin1();
        // The method is found by name at run time and must take one QVariantMap; "param" is handed
        // back as it came.
        if (receiver && !method.isEmpty())
            QMetaObject::invokeMethod(
                receiver, method.constData(), Qt::DirectConnection,
                Q_ARG(QVariantMap, (QVariantMap{{QStringLiteral("param"), info.value(QStringLiteral("param"))},
                                                {QStringLiteral("image"), thumbnailOf(it.key())}})));
        return;
    }
}

void QlUIRootViewController::refreshWebView()
{
    // Waits 0.05 s and tests what is showing when the timer fires, not when the refresh was asked
    // for.
    m_timers->perform(this, QStringLiteral("delayRefreshWebView"), 0.05, [this] {
        if (m_home && m_listHomePage)
            m_home->refreshHome();
        // Our own pages are built from the library: shown, they are built again.
        if (homeWebViewShown() && m_homePage->ownPageShown())
            m_homePage->showOwnHome();
    });
}

// Makes the page, its Close button and its handlers on first use and returns the same page while
// its view exists. The result is null when there is no root view or the page cannot be made.
HomePage *QlUIRootViewController::fWebView()
{
    if (m_webView)
        return m_homePage;
    QWidget *root = view();
    if (!root)
        return nullptr;
    // The model is passed as a function, so the page asks for the current one each time instead of
    // keeping a pointer from now.
    HomePage *page = HomePage::create(QlUINotebookShareController::sessionOfWindow(root),
                                      [] { return QlModelTool::globalInstance().get(); }, root);
    if (!page)
        return nullptr;
    m_homePage = page;
    m_webView = page->pageView();
    m_webView->setObjectName(QStringLiteral("homeWebView"));
    m_webView->setAccessibleName(tr("Home page"));
    m_webView->hide();
    // webViewWillDownloadFile() compares its sender with this to recognise downloads from the home
    // page.
    m_homeWebPage = m_webView.data();
    m_webViewClose = new QPushButton(tr("Close"), root);
    m_webViewClose->setObjectName(QStringLiteral("homeWebViewClose"));
    m_webViewClose->setAccessibleName(tr("Close the home page"));
    m_webViewClose->hide();
    connect(m_webViewClose.data(), &QPushButton::clicked, this, &QlUIRootViewController::hideHomeWebView);
    QPointer<QlUIRootViewController> self = this;
    // The page keeps these handlers, so they hold a guarded pointer to the controller instead of
    // this.
    HomePage::Handlers handlers;
    handlers.openBook = [self](const QString &identity) {
        if (!self)
            return;
        // The page covers the whole window, so it is hidden before the document is opened.
        self->hideHomeWebView();
        self->delayOpenBook({{QStringLiteral("bookmd5"), identity}});
    };
    handlers.connectToFriend = [self](int) {
        // Pairing needs the code the other device shows: the send dialog takes it.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowHUD"), self.data(),
            {{QStringLiteral("message"), tr("Type the other device's pairing address in Send to a nearby device")},
             {QStringLiteral("duration"), 2.0}});
    };
    handlers.localSearch = [self](const QString &query) {
        if (!self)
            return;
        self->hideHomeWebView();
        if (self->m_home)
            self->m_home->searchTextDidChange(query);
    };
    handlers.documentRequested = [self](const QString &) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowHUD"), self.data(),
            {{QStringLiteral("message"), tr("Fetching the document from the other device")},
             {QStringLiteral("duration"), 2.0}});
    };
    page->setHandlers(std::move(handlers));
    return m_homePage;
}

void QlUIRootViewController::showHomeWebView(bool friends)
{
    HomePage *page = fWebView();
    if (!page)
        return;
    dismissPopover();
    if (friends)
        page->showFriendsHome();
    else
        page->showOwnHome();
    // The page is raised first and the button after it: they are siblings, and in the other order
    // the page would cover its own Close button.
    m_webView->setGeometry(view()->rect());
    m_webView->show();
    m_webView->raise();
    // Sized before it is moved, since its place depends on its width: 80 wide in a root of 1200,
    // it goes to x = 1108. viewWillLayoutSubviews() repeats the sum when the window changes size.
    m_webViewClose->adjustSize();
    m_webViewClose->move(view()->width() - m_webViewClose->width() - 12, 12);
    m_webViewClose->show();
    m_webViewClose->raise();
}

// Both widgets are kept for the next showing. Besides the Close button, the layout calls this when
// the study board covers the library.
void QlUIRootViewController::hideHomeWebView()
{
    if (m_webView)
        m_webView->hide();
    if (m_webViewClose)
        m_webViewClose->hide();
}

// Unlike fWebView(), this does not make the page; it returns null until something else has.
QWidget *QlUIRootViewController::homeWebViewIfMade() const
{
    return m_webView.data();
}

// Tests the view's own hidden state, so it stays true while the window itself is off the screen,
// unlike browserOnScreen().
bool QlUIRootViewController::homeWebViewShown() const
{
    return m_webView && !m_webView->isHidden();
}
