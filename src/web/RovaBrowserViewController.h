// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The web browser inside a study window: one page with its location field, back and forward,
// stop or reload, bookmarks and page commands. It floats as a narrow panel over the study
// board, docks beside it or covers it; in research mode a quick-search row drives the board's
// research; PDF and EPUB files a page leads to are downloaded into the library (only after
// the user agreed, into "WebDownloads" of the documents folder under safe names), and the page
// shown can be printed into a PDF document. Only http and https pages load, and the pages of
// this computer the user asks for; a PDF or EPUB file of this computer opens in the reader.
//
// The window's root controller makes it (through WebBrowsing), places its view and is told
// about the documents it adds (WebDownloadObserver). Main thread.

#include "BrowserRules.h"
#include "TKADownloadDialog.h"
#include "TKAURLProtocol.h"

#include <platform/web/WebBrowsing.h>

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

class FlatSegmentedControl;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
class QToolBar;
class QToolButton;
class QWidget;
class RovaWebView;
class BrowserInterception;
class QlUIPopoverController;

// What the browser reads of the study around it; set at start-up by the study tools.
struct BrowserEnvironment
{
    std::function<int(QWidget *window)> researchMode;
    std::function<void(QWidget *window, int mode)> setResearchMode;
    std::function<QWidget *(QWidget *window)> boardView;
    std::function<browserrules::TranslatorHosts()> translatorHosts;
    // Asks whether to download the named file; the standard question unless set (tests).
    std::function<bool(const QString &fileName)> confirmDownload;
    // The system's browser for "open in the system browser"; QDesktopServices unless set.
    std::function<void(const QUrl &url)> openExternally;
    // A document file of this computer the user opened in the browser; the Import command's
    // way into the library and the reader unless set.
    std::function<void(const QString &path)> openDocument;
};

class RovaBrowserViewController final : public QObject,
                                        public InAppBrowser,
                                        public TKAURLProtocolDelegate,
                                        public TKADownloadDialogDelegate
{
    Q_OBJECT
public:
    explicit RovaBrowserViewController(QObject *parent = nullptr);
    ~RovaBrowserViewController() override;

    static BrowserEnvironment &environment();
    // The live browser whose view is in `window`, if any.
    static RovaBrowserViewController *browserOfWindow(const QWidget *window);

    // InAppBrowser
    QObject *object() override { return this; }
    QWidget *view() override;
    QWidget *pageView() override;
    void setControllerThatObserves(WebDownloadObserver *observer) override { m_observer = observer; }
    void setEnableWebDownload(bool on) override { m_enableWebDownload = on; }
    bool dockMode() const override { return m_dockMode; }
    void setDockMode(bool on) override;
    bool fullScreenMode() const override { return m_fullScreenMode; }
    void setFullScreenMode(bool on) override;
    // Read when the view is built; a change afterwards rebuilds the bars.
    void setBrowserMode(int mode) override;
    QUrl url() const override;
    void loadURL(const QUrl &url) override;

    int browserMode() const override { return m_browserMode; }
    bool lockMode() const { return m_lockMode; }
    bool isViewLoaded() const { return m_root; }
    RovaWebView *webView() const { return m_webView; }
    QLineEdit *locationField() const { return m_location; }
    FlatSegmentedControl *researchModeSegControl() const { return m_segments; }
    QToolBar *toolbar() const { return m_toolbar; }
    QString Fragment() const { return m_fragment; }
    WebRequest MainRequest() const { return m_mainRequest; }
    QUrl urlToHandle() const { return m_urlToHandle; }
    void setURL(const QUrl &url);

    // Commands.
    void goBack();
    void goForward();
    void reloadOrStop();
    void closeWebView();
    void goNotebook();
    void viewBookmark();
    void actionButton();
    void addBookmark();
    void openSafari();
    void researchModeChg(int segment);
    void lockResearch();
    void viewSettings();
    void copy();
    void goWiki();
    void dragDrop();
    void downloadPdf();
    void generateEpub();
    // The video of the page shown, on a site the online player plays, joins the library as a
    // link document ("cvvlink": the page's address, the video's length and its picture's
    // address) and opens. Shown only on such pages.
    void addOnlineVideo();
    QAction *addVideoAction() const { return m_videoAction; }
    void openThisURL(const QUrl &url) { loadURL(url); }
    void dismissViewBookmarkViewController();
    void dismissAddBookmarkViewController();

    // The floating panel's place in its superview (or the board's bounds in full screen).
    void updateFrame();
    void refreshTheme();

    // Long press (or right click) at a point of the page view: a menu for the link or picture
    // under it. Image addresses win over links.
    void showLongPressMenu(const QPoint &position, const QUrl &link, const QUrl &image);
    QMenu *longPressMenu() const { return m_longPressMenu; }
    // The selection's menu: shown over the selection once the pointer lets go of it, and as
    // the context menu of a selection: Copy, Research and Excerpt (into the notes).
    void showSelectionMenu();
    QMenu *selectionMenu() const { return m_selectionMenu; }
    void chooseLongPressEntry(int index); // 0 "Open", 1 "Copy"

    // Navigation decisions of the page view.
    bool shouldStartLoad(const QUrl &url, browserrules::NavigationKind kind, bool isMainFrame);

    // Downloads.
    QString GetDocumentsFolder() const;
    bool presentDownloadDialog(TKAURLProtocol *protocol) override;
    bool getCertificateCredentialForChallenge(TKAURLProtocol *, const AuthChallenge &) override { return false; }
    bool willDownloadFile(const QString &md5) override;
    void DoDownload();
    // Hands a known file (request and response) to the download path.
    void takeDownload(const WebRequest &request, const WebResponse &response, const QString &user,
                      const QString &password, const QUrl &credentialsUrl);
    bool downloading() const { return m_downloading; }

signals:
    // A printed page or downloaded file was placed (its path); for tests and the library.
    void documentPlaced(const QString &path, const QString &identity);
    void downloadEnded(bool placed);
    void printEnded(bool placed);
    // A video's link document was placed (its path; empty when the library had it already).
    void videoAdded(const QString &path, const QString &identity);

private:
    void loadView();
    void viewDidLoad();
    void layoutViews();
    void applyBrowserMode();
    // The left item's picture (close, or full screen and back) in the bar's own word colour.
    void updateLeftButtonIcon();
    void probeThenLoad(const QUrl &url);
    // A link clicked on a page of this computer to another of its files: loaded when it is
    // the link the user's click was on.
    void followClickedLink(const QUrl &url);
    // A PDF or EPUB file of this computer the user asked for: into the library and the reader.
    void openLocalDocument(const QString &path);
    void updateLoadingStatus();
    void updateLocationField();
    void loadStarted();
    void loadFinished(bool ok);
    void registerMainRequest(const QUrl &url);
    void unregisterMainRequest();
    QString privateTemporaryFolder();
    void placePrintedFile(const QString &printed, const QUrl &address, const QString &title);
    void updateVideoAction();
    void readVideoThenPlace(const QUrl &page, int triesLeft);
    void placeVideoLink(const QUrl &page, double duration, const QUrl &thumbnail, const QString &title);
    void postHud(const QString &message, double duration);
    QWidget *window() const;

    QPointer<QWidget> m_root;
    QWidget *m_content = nullptr;
    QWidget *m_navBar = nullptr;
    QLineEdit *m_location = nullptr;
    QAction *m_reloadAction = nullptr;
    QToolButton *m_leftButton = nullptr;
    QToolButton *m_doneButton = nullptr;
    QToolBar *m_toolbar = nullptr;
    QAction *m_backAction = nullptr;
    QAction *m_forwardAction = nullptr;
    QAction *m_lockAction = nullptr;
    QAction *m_addBookmarkAction = nullptr;
    QAction *m_bookmarksAction = nullptr;
    QAction *m_videoAction = nullptr;
    bool m_addingVideo = false;
    QWidget *m_bottomFiller = nullptr;
    RovaWebView *m_webView = nullptr;
    FlatSegmentedControl *m_segments = nullptr;
    QWidget *m_shadowBack = nullptr;
    QWidget *m_statusView = nullptr;
    QWidget *m_statusViewBottom = nullptr;
    QLabel *m_hud = nullptr;
    QMenu *m_longPressMenu = nullptr;
    QMenu *m_selectionMenu = nullptr;
    QTimer *m_selectionTimer = nullptr;
    // Opens the selection's menu, or the context menu of a link or picture, at a point.
    void contextMenuAt(const QPoint &position);
    QPointer<QlUIPopoverController> m_bookmarkPopover;
    QPointer<QlUIPopoverController> m_addBookmarkPopover;
    std::unique_ptr<BrowserInterception> m_interception;
    QNetworkAccessManager *m_probe = nullptr;
    // The probe of the first address while it has not answered: an address loaded meanwhile
    // (typed, say) takes its place, and its answer then loads nothing.
    QPointer<QNetworkReply> m_pendingProbe;

    WebDownloadObserver *m_observer = nullptr;
    int m_browserMode = 0;
    bool m_dockMode = false;
    bool m_fullScreenMode = false;
    bool m_lockMode = false;
    bool m_enableWebDownload = false;
    bool m_googleInChina = false;
    bool m_downloading = false;
    bool m_registered = false;
    QUrl m_urlToLoad;
    QUrl m_urlToHandle;
    QUrl m_req;
    QString m_fragment;
    WebRequest m_mainRequest;
    WebRequest m_downloadRequest;
    WebResponse m_downloadResponse;
    QString m_downloadUser;
    QString m_downloadPassword;
    QUrl m_downloadCredentialsUrl;
    std::unique_ptr<QTemporaryDir> m_temporary;
};
