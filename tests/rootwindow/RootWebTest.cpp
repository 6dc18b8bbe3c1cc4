// SPDX-License-Identifier: AGPL-3.0-or-later
// The in-app browser's placement (with a fake browser), and the web addresses the share
// extension saved, turned into documents one after another against a loopback web server.
#include "RootFixture.h"

#include <app/AppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <gtest/gtest.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/WebPageImport.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <rootwindow/TagChooser.h>
#include <rootwindow/WebPlacement.h>
#include <widgets/ShadowPlate.h>
#include <web/RovaBrowsing.h>

#include <TestWait.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>


namespace {

// The placement rules are checked as plain arithmetic, with no window. The fields of an Input are,
// in order: a Web2Doc page, a phone, kept floating, the window's width and the study mode (0
// library, 1 reading, 2 organising).
TEST(WebPlacementTable, ModesAndFloatingFrames)
{
    using WebPlacement::Mode;
    // `why` is printed when a row fails. The same width can give two answers: 900 floats in study
    // mode 2, where docking needs 1,000, and docks in study mode 1, where 744 is enough. The last
    // row is only 500 wide, so it also shows that Web2Doc wins over the rule for narrow windows.
    struct Case { WebPlacement::Input in; Mode mode; const char *why; };
    const Case cases[] = {
        {{false, false, false, 1200, 2}, Mode::Docked, "wide, organising"},
        {{false, false, false, 900, 2}, Mode::Floating, "900 is below 1,000"},
        {{false, false, false, 900, 1}, Mode::Docked, "900 is at least 744 while reading"},
        {{false, false, false, 700, 0}, Mode::Floating, "narrow"},
        {{false, false, true, 1200, 2}, Mode::Floating, "kept floating"},
        {{false, true, false, 1200, 2}, Mode::Floating, "a phone"},
        {{true, false, false, 500, 0}, Mode::FullScreen, "Web2Doc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebPlacement::modeFor(c.in), c.mode) << c.why;
    // The dock is a strip 360 wide at the right edge, over the full height: 1200 - 360 = 840.
    EXPECT_EQ(WebPlacement::dockedFrame({1200, 800}), QRectF(840, 0, 360, 800));
    const QSizeF container(1000, 700);
    // A remembered left edge and the one really used. Nothing remembered puts the browser at the
    // right edge, 1000 - 360 = 640; 100 fits and is kept; 900 would run off the right and is held
    // at 640; -20 is held at 0.
    struct Left { std::optional<double> remembered; double x; };
    // The floating frame leaves 70 free at the top and reaches the bottom, so its height is 700 -
    // 70 = 630 whatever its left edge is.
    for (const Left &l : {Left{std::nullopt, 640}, Left{100, 100}, Left{900, 640}, Left{-20, 0}})
        EXPECT_EQ(WebPlacement::floatingFrame(container, l.remembered), QRectF(l.x, 70, 360, 630));
}

// Stands in for the browser without loading anything: the setters just store what the root
// controller asked for, and the tests read it back. Switching a mode here moves no widget. The
// geometry the tests see on view() was set from outside this class.
class FakeBrowser final : public QObject, public InAppBrowser
{
public:
    QObject *object() override { return this; }
    // The view is a member, so it goes with the browser. Code holding this pointer must let go of
    // it before the browser is deleted.
    QWidget *view() override { return &m_view; }
    void setControllerThatObserves(WebDownloadObserver *o) override { observer = o; }
    void setEnableWebDownload(bool on) override { downloads = on; }
    bool dockMode() const override { return m_dock; }
    void setDockMode(bool on) override { m_dock = on; }
    bool fullScreenMode() const override { return m_full; }
    void setFullScreenMode(bool on) override { m_full = on; }
    void setBrowserMode(int mode) override { browserMode = mode; }
    QUrl url() const override { return m_url; }
    // Stores the address even if it is unusable, so url() tells exactly what the root controller
    // chose to open.
    void loadURL(const QUrl &url) override { m_url = url; }
    // Borrowed, never deleted here.
    WebDownloadObserver *observer = nullptr;
    bool downloads = false;
    // -1 means that no browser mode has been set yet.
    int browserMode = -1;

private:
    QWidget m_view;
    bool m_dock = false, m_full = false;
    QUrl m_url;
};

// Saves a page by fetching it from the web and writing its bytes into the study folder.
class FetchingPageToPdf final : public WebPageToPdf
{
public:
    // The two counters and the list belong to the FakeBrowsing that made this object and are
    // shared by its converters, so that object has to outlive them. Sharing them is what lets
    // overlapping loads be noticed.
    FetchingPageToPdf(QString folder, int *running, int *mostAtOnce, QStringList *loaded)
        : m_folder(std::move(folder)), m_running(running), m_most(mostAtOnce), m_loaded(loaded)
    {}
    QWidget *view() override { return &m_view; }
    // Counts the load as running before the request goes out, and raises the highest count if this
    // load overlaps another. With two loads at the same time `mostAtOnce` would become 2.
    void loadURL(const QUrl &url, Done done) override
    {
        *m_most = std::max(*m_most, ++*m_running);
        *m_loaded << url.toString();
        QNetworkReply *reply = m_net.get(QNetworkRequest(url));
        // The reply is the context of its own connection, so the lambda cannot run after the reply
        // is gone. `done` is copied into the lambda because loadURL returns long before the page
        // arrives.
        QObject::connect(reply, &QNetworkReply::finished, reply, [=, this] {
            // Counted down before `done` is called: if `done` starts the next page at once, the
            // two must not look as if they ran together.
            --*m_running;
            const bool ok = reply->error() == QNetworkReply::NoError;
            if (ok) {
                // The number is how many loads have been started by now. One after another they
                // give page1.pdf and page2.pdf; two overlapping loads would both finish at 2 and
                // write the same file.
                QFile out(m_folder + QStringLiteral("/page%1.pdf").arg(m_loaded->size()));
                out.open(QIODevice::WriteOnly);
                out.write(reply->readAll());
            }
            reply->deleteLater();
            // Comes last, when the file has been written, so whatever goes on from here finds the
            // page in the folder.
            done(ok ? Outcome::Stored : Outcome::FailedForGood);
        });
    }

private:
    QString m_folder;
    int *m_running, *m_most;
    QStringList *m_loaded;
    QWidget m_view;
    QNetworkAccessManager m_net;
};

class FakeBrowsing final : public WebBrowsing
{
public:
    // Ownership goes to the caller, and `last` keeps a plain pointer for the tests.
    std::unique_ptr<InAppBrowser> makeBrowser(QWidget *) override
    {
        auto b = std::make_unique<FakeBrowser>();
        last = b.get();
        return b;
    }
    std::unique_ptr<WebPageToPdf> makePageToPdf(QWidget *, WebDownloadObserver *) override
    {
        // Hands out pointers to this object's own members, so the counts go on from one page to
        // the next even if a new converter is made for each.
        return std::make_unique<FetchingPageToPdf>(folder, &running, &mostAtOnce, &loaded);
    }
    // A page made into a book from outside the browser goes through the real converter.
    void makeBookFromAddress(QWidget *window, QObject *owner, const QString &address) override
    {
        makeBookFromWebAddress(window, owner, address);
    }
    // A page of one colour that has loaded as soon as the events run.
    QWidget *makeThumbnailView(QWidget *parent, const QUrl &, std::function<void()> settled) override
    {
        auto *page = new QWidget(parent);
        // Without this a plain QWidget with a parent does not paint its palette's window colour,
        // and a picture taken of it would lack the page's colour.
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, kPageColour);
        page->setPalette(palette);
        // A zero timer calls `settled` from the event loop, after this function has returned the
        // page to its caller. With `page` as the context, a page deleted before that is never
        // reported as settled.
        QTimer::singleShot(0, page, std::move(settled));
        return page;
    }
    void stopThumbnailView(QWidget *) override {}
    static constexpr QRgb kPageColour = 0xff2060a0;
    QString folder;
    // Borrowed from whoever owns the browser, and not cleared when that browser is deleted. Read
    // it again after a "WebDownload" instead of keeping it across a close. Null means that no
    // browser has been made so far.
    FakeBrowser *last = nullptr;
    int running = 0, mostAtOnce = 0;
    QStringList loaded;
};

// Answers every request after `delayMs`, with the path as the page.
class SlowServer : public QObject
{
public:
    // Listens on the loopback address with a port picked by the system, so tests running side by
    // side do not collide. The replies are sent from this thread's event loop, so a test has to
    // let events run while it waits for a page.
    explicit SlowServer(int delayMs)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this, delayMs] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, delayMs] {
                const QByteArray request = socket->readAll();
                // The second word of the request line is the path: "GET /one HTTP/1.1" gives
                // "/one".
                const QByteArray path = request.split(' ').value(1);
                // The socket is the timer's context, so a client that hung up, and whose socket
                // has been deleted, gets no late answer.
                QTimer::singleShot(delayMs, socket, [socket, path] {
                    // The 5 counts the characters of "%PDF " ahead of the path. For "/one" the
                    // body is "%PDF /one" and the length 4 + 5 = 9. Changing the prefix means
                    // changing this number too, or the client would cut the body short or wait for
                    // more.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n"
                                  "Content-Length: " + QByteArray::number(path.size() + 5)
                                  + "\r\nConnection: close\r\n\r\n%PDF " + path);
                    // Qt sends what is still waiting to be written before it closes, so the answer
                    // is not cut off.
                    socket->disconnectFromHost();
                });
            });
        });
    }
    // `path` comes without its leading slash, which is added here. The port is known only once the
    // constructor has started listening.
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }

private:
    QTcpServer m_server;
};

// Gives each test a root controller 1,200 by 800 with the fake browsing installed. The tests drive
// it by posting notifications and then look at the browser, the saved addresses or the study
// folder.
class RootWebTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.root());
        auto owned = std::make_unique<FakeBrowsing>();
        // The plain pointer is taken before ownership moves to WebBrowsing. It is valid only until
        // another instance is set, so `browsing` must not be used after setInstance(nullptr).
        browsing = owned.get();
        // Pages saved by the fake converter land in the study folder of this test's own shell.
        browsing->folder = f.shell.documents();
        WebBrowsing::setInstance(std::move(owned));
        // The frames expected below, such as a dock starting at 840, are worked out from this
        // size.
        f.root()->view()->resize(1200, 800);
    }
    void TearDown() override
    {
        // Called while the browsing that made the browser is still installed; the instance is
        // taken away only afterwards.
        f.root()->delayClearDownload();
        WebBrowsing::setInstance(nullptr);
    }
    // Posts with the root controller as the sender. Most tests look at the outcome right after
    // this returns, so they depend on the observers being called during the post and not from a
    // later event.
    void post(const char *name, const QVariantMap &info = {})
    {
        NotificationCenter::defaultCenter()->postNotificationName(QLatin1String(name), f.root(), info);
    }
    UserDefaults *group() const { return f.shell.app->groupDefaults(); }
    // Writes the archived list under the key that "WebBookFromExtension" works through, replacing
    // what was there.
    void saveUrls(const QStringList &urls)
    {
        QVariantList list;
        for (const QString &u : urls)
            list << u;
        group()->setObjectForKey(Archive::encode(list), QStringLiteral("quillon_saved_weburls"));
    }
    // A value that cannot be decoded reads as an empty list, just like a list with no addresses
    // left.
    QStringList savedUrls() const
    {
        Result<QVariant> v = Archive::decode(group()->dataForKey(QStringLiteral("quillon_saved_weburls")));
        return v ? v->toStringList() : QStringList();
    }
    RootFixture f;
    FakeBrowsing *browsing = nullptr;
};

TEST_F(RootWebTest, BrowserOpensDockedOrFloatingAndRemembersItsPage)
{
    post("WebDownload", {{QStringLiteral("url"), QStringLiteral("https://example.org/a")}});
    FakeBrowser *browser = browsing->last;
    ASSERT_TRUE(browser);
    EXPECT_EQ(f.root()->webDownloadController(), browser);
    EXPECT_TRUE(browser->downloads);
    EXPECT_EQ(browser->observer, f.root());
    // The library shows (study mode 0) in a 1,200 wide window: docked at the right edge.
    EXPECT_TRUE(browser->dockMode());
    EXPECT_EQ(browser->view()->geometry(), QRect(840, 0, 360, 800));
    EXPECT_EQ(browser->url(), QUrl(QStringLiteral("https://example.org/a")));

    // "nodelay" makes the browser go during the post, which is why the next line can already
    // expect none.
    post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
    EXPECT_FALSE(f.root()->webDownloadController());
    // The next browser starts at the page the last one showed; addresses other than web
    // pages are not loaded.
    post("WebDownload", {{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}});
    ASSERT_TRUE(browsing->last);
    EXPECT_EQ(browsing->last->url(), QUrl(QStringLiteral("https://example.org/a")));
    // A page on this computer that the browser showed last is opened again while its file is
    // there; gone, the browser starts at its start page.
    {
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("kept.html"));
        QFile page(kept);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>Kept</title></head><body>kept</body></html>");
        page.close();
        // Closed before the key is written, so that the page this browser showed cannot replace
        // the local one as the remembered page.
        post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
        f.shell.app->defaults()->setStringForKey(QUrl::fromLocalFile(kept).toString(),
                                                 QStringLiteral("quillon_downloadurl"));
        post("WebDownload");
        ASSERT_TRUE(browsing->last);
        EXPECT_EQ(browsing->last->url(), QUrl::fromLocalFile(kept));
        post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
        // The key still names the file, so the next opening has to notice that the file itself is
        // gone.
        QFile::remove(kept);
        post("WebDownload");
        ASSERT_TRUE(browsing->last);
        EXPECT_TRUE(WebBrowsing::isWebAddress(browsing->last->url()))
            << browsing->last->url().toString().toStdString();
    }

    f.shell.app->defaults()->setBoolForKey(true, QStringLiteral("quillon_researchfloat"));
    // 5,000 lies far outside the window, so the left edge is held at 1200 - 360 = 840. The height
    // is 800 - 70 = 730.
    f.shell.app->defaults()->setDoubleForKey(5000, QStringLiteral("quillon_webwindow_pos"));
    post("WebDownload");
    browser = browsing->last;
    EXPECT_FALSE(browser->dockMode());
    WAIT_FOR_EQ(browser->view()->geometry(), QRect(840, 70, 360, 730), 20000); // it slides up
    f.shell.app->defaults()->setBoolForKey(false, QStringLiteral("quillon_researchfloat"));
}

// A book made from a page of this computer leads, by a link the user clicked in its reader,
// to another page there while that file is there; no other pane's address of a file opens.
TEST_F(RootWebTest, ABooksLinkOpensAPageOfThisComputerThatIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString next = dir.filePath(QStringLiteral("next.html"));
    QFile page(next);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>Next</title></head><body>next</body></html>");
    page.close();
    const QUrl remembered(QStringLiteral("https://example.org/remembered"));
    struct Case
    {
        const char *what;
        QUrl url;
        bool localLink;
        QUrl opens;
    };
    // The same existing file appears with and without `localLink`, so only the flag decides
    // between those two rows. The folder row shows that a path which merely exists is not enough:
    // it has to be a file.
    const Case cases[] = {
        {"a book's link to a page that is there", QUrl::fromLocalFile(next), true,
         QUrl::fromLocalFile(next)},
        {"a book's link to a page that is gone",
         QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.html"))), true, remembered},
        {"another pane's file address", QUrl::fromLocalFile(next), false, remembered},
        {"a book's link to a folder", QUrl::fromLocalFile(dir.path()), true, remembered},
    };
    for (const Case &c : cases) {
        // Set anew for each row, because a page opened by the row before would otherwise be the
        // remembered one. The first row leaves next.html behind, and the third must not open it.
        f.shell.app->defaults()->setStringForKey(remembered.toString(),
                                                 QStringLiteral("quillon_downloadurl"));
        post("WebDownload", {{QStringLiteral("url"), c.url.toString()},
                             {QStringLiteral("localLink"), c.localLink}});
        ASSERT_TRUE(browsing->last) << c.what;
        EXPECT_EQ(browsing->last->url(), c.opens) << c.what;
        post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
    }
}

// A docked browser keeps to the window's right edge as the window's size changes.
TEST_F(RootWebTest, ADockedBrowserFollowsTheWindowsSize)
{
    QWidget *root = f.root()->view();
    QWidget *window = root->window();
    window->show();
    // The frames are reckoned from the root view's width, so the test waits until showing the
    // window has settled it at 1,200.
    WAIT_FOR(root->width() == 1200, 5000);
    post("WebDownload", {{QStringLiteral("url"), QStringLiteral("https://example.org/a")}});
    FakeBrowser *browser = browsing->last;
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->dockMode());
    const QSize was = window->size();
    // First 1,000 wide, then 1,300, both reckoned from the starting size. The dock's left edge
    // goes to 640 and then to 940, which covers a window that shrinks and one that grows.
    for (const QSize size : {was - QSize(200, 100), was + QSize(100, 0)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        WAIT_FOR(root->width() == size.width(), 5000);
        WAIT_FOR_EQ(browser->view()->geometry(),
                    QRect(root->width() - 360, 0, 360, root->height()), 5000);
    }
    post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
}

// A docked browser's full-screen button spreads it over the whole window (the board underneath
// taking the dock's width back) and back to the side; closed, it leaves the board the window.
TEST_F(RootWebTest, ADockedBrowserGoesFullScreenAndBack)
{
    QWidget *root = f.root()->view();
    root->window()->show();
    // The board has to be showing, as its frame is half of what this test compares.
    f.board()->setViewHidden(false);
    WAIT_FOR(root->width() == 1200, 5000);
    post("WebDownload", {{QStringLiteral("url"), QStringLiteral("https://example.org/a")}});
    FakeBrowser *browser = browsing->last;
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->dockMode());
    QWidget *board = f.board()->view();
    // The board starts below the window's top edge. A docked browser begins at 0, while a
    // full-screen one takes the board's frame and so begins at `top`.
    const int top = board->geometry().top(), h = root->height() - top;
    struct Step { const char *what; bool full; QRect board, browser; };
    const Step steps[] = {
        {"docked", false, QRect(0, top, 840, h), QRect(840, 0, 360, root->height())},
        {"full screen", true, QRect(0, top, 1200, h), QRect(0, top, 1200, h)},
        {"docked again", false, QRect(0, top, 840, h), QRect(840, 0, 360, root->height())},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // On the fake this only sets a flag. The notification that follows is what makes the root
        // controller read the flag and lay out both views.
        browser->setFullScreenMode(s.full);
        post("RefreshStatusBarPos");
        EXPECT_EQ(board->geometry(), s.board);
        EXPECT_EQ(browser->view()->geometry(), s.browser);
        EXPECT_TRUE(browser->view()->isVisible());
    }
    // Closing from full screen is a case of its own: the board must end up 1,200 wide, not with
    // the 840 it has beside a dock.
    browser->setFullScreenMode(true);
    post("RefreshStatusBarPos");
    post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
    EXPECT_EQ(board->geometry(), QRect(0, top, 1200, h)) << "closed from full screen";
    post("WebDownload", {{QStringLiteral("url"), QStringLiteral("https://example.org/a")}});
    ASSERT_TRUE(browsing->last && browsing->last->dockMode());
    EXPECT_EQ(board->geometry(), QRect(0, top, 840, h)) << "open again, docked";
    post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
    EXPECT_EQ(board->geometry(), QRect(0, top, 1200, h)) << "closed while docked";
    f.board()->setViewHidden(true);
}

// A docked browser closed from its own Done button posts "StopWebDownload" itself: it lives on
// until every observer has been told (the boards read the sender's window), and goes after.
TEST_F(RootWebTest, ABrowserClosingItselfLivesUntilEveryObserverIsTold)
{
    post("WebDownload", {{QStringLiteral("url"), QStringLiteral("https://example.org/a")}});
    FakeBrowser *browser = browsing->last;
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->dockMode());
    // Becomes null when the browser is deleted, so it can be asked about after the plain pointer
    // has stopped being usable.
    QPointer<QObject> alive(browser);
    bool toldWhileAlive = false;
    QObject later;
    NotificationCenter::defaultCenter()->addObserver(
        &later, QStringLiteral("StopWebDownload"), nullptr, [&](const Notification &n) {
            // `alive` is tested first, so the sender is touched only while it still exists.
            // Calling metaObject() makes real use of it, as an observer reading the sender would.
            toldWhileAlive = alive && n.object == alive.data() && n.object->metaObject();
        });
    // Posted directly because post() would name the root controller as the sender. Here the
    // browser itself must be the sender, and "nodelay" is left out.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopWebDownload"),
                                                              browser);
    // The observer's lambda refers to local variables, so it is taken off before they go.
    NotificationCenter::defaultCenter()->removeObserver(&later);
    EXPECT_FALSE(f.root()->webDownloadController());
    EXPECT_TRUE(toldWhileAlive) << "the browser was deleted while its notification went round";
    // Waiting runs the event loop, where the postponed deletion happens. The root controller has
    // already let go of the browser by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000)) << "the browser stays";
}

// A document pane that records the side-notes refreshes asked of it.
class SideNotesPane final : public QlDocumentPane
{
public:
    // The pane gets a bare widget as its view, so it can take the real pane's place in the window.
    SideNotesPane() { setView(new QWidget); }
    // Keeps the arguments and lays nothing out, so the number of entries is exactly the number of
    // requests.
    void refreshNotelineAsync(const QVariantMap &params, double seconds) override
    {
        refreshes << qMakePair(params, seconds);
    }
    QList<QPair<QVariantMap, double>> refreshes;
};

// Beside a notebook the browser takes the search in documents' place, the side notes are laid
// out again as it comes and goes, and only the floating browser has rounded corners, with the
// theme's shadow.
TEST_F(RootWebTest, BesideANotebookTheBrowserMakesRoomAndFloatsRounded)
{
    SideNotesPane pane;
    // Kept so that it can be put back at the end: `pane` lives on this function's stack and must
    // not stay with the root controller.
    QlDocumentPane *const realPane = f.root()->fDetailController();
    f.root()->setPanes(f.board(), &pane);
    f.root()->view()->window()->show();
    f.board()->setViewHidden(false);
    // Study mode 1 at 1,200 wide is well over the 744 that docking needs there, so the browser
    // opened below is docked.
    f.board()->setStudyMode(1);
    f.board()->setForceFloatSearch(false);
    ASSERT_TRUE(f.board()->canDockSearch());
    f.board()->searchInBooks(nullptr);
    WAIT_FOR(f.board()->searchBooksShown(), 20000);

    const QVariantMap dirty{{QStringLiteral("NotesDirty"), true}};
    post("WebDownload", {{QStringLiteral("url"), QStringLiteral("https://example.org/a")}});
    FakeBrowser *browser = browsing->last;
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->dockMode());
    EXPECT_FALSE(f.board()->searchBooksShown()) << "the search in documents stays under the browser";
    EXPECT_TRUE(browser->view()->mask().isEmpty()) << "a docked browser has square corners";
    // One refresh for opening and, further down, a second for closing. Another count would mean a
    // missed layout or one done twice.
    ASSERT_EQ(pane.refreshes.size(), 1);
    EXPECT_EQ(pane.refreshes.last(), qMakePair(dirty, 0.2));
    post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
    ASSERT_EQ(pane.refreshes.size(), 2) << "closing the browser leaves the side notes as they were";
    EXPECT_EQ(pane.refreshes.last(), qMakePair(dirty, 0.2));

    f.shell.app->defaults()->setBoolForKey(true, QStringLiteral("quillon_researchfloat"));
    post("WebDownload");
    browser = browsing->last;
    ASSERT_FALSE(browser->dockMode());
    QWidget *v = browser->view();
    // The second size checks that the mask is made again when the view is resized. A mask left
    // from the first size would fail the comparison with the view's rectangle.
    for (const QSize size : {v->size(), QSize(360, 300)}) {
        SCOPED_TRACE(size.height());
        v->resize(size);
        const QRegion mask = v->mask();
        ASSERT_FALSE(mask.isEmpty());
        // Together with the corner checks this says that rounding takes away the corners alone:
        // the mask still reaches all four edges.
        EXPECT_EQ(mask.boundingRect(), v->rect());
        for (const QPoint corner : {QPoint(0, 0), QPoint(v->width() - 1, 0), QPoint(0, v->height() - 1),
                                    QPoint(v->width() - 1, v->height() - 1)})
            EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
        // With a radius of 10 the curve meets the top edge at x = 10 and the left edge at y = 10,
        // so these points already belong to the browser.
        EXPECT_TRUE(mask.contains(QPoint(10, 0)) && mask.contains(QPoint(0, 10)));
    }
    ShadowPlate *plate = ShadowPlate::of(v);
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->cornerRadius(), 10);
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(plate->graphicsEffect());
    ASSERT_TRUE(shadow);
    // The expected shadow is the theme's shadow colour at half opacity, taken from the theme so
    // that the test holds for whichever one is active.
    QColor theme = f.shell.app->color(QlTheme::Role::Shadow);
    theme.setAlphaF(0.5);
    EXPECT_EQ(shadow->color(), theme);
    EXPECT_EQ(shadow->blurRadius(), 8);
    post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
    f.shell.app->defaults()->setBoolForKey(false, QStringLiteral("quillon_researchfloat"));
    f.board()->setViewHidden(true);
    f.root()->setPanes(f.board(), realPane);
}

// File > Import a Web Page while a document is open: the browser covers the board, and the
// badge its Excerpt asks for is on top of it, where the pointer reaches it.
TEST_F(RootWebTest, APageImportedOverTheBoardShowsItsExcerptsBadgeAboveIt)
{
    QWidget *root = f.root()->view();
    QWidget *window = root->window();
    window->show();
    f.board()->setViewHidden(false);
    WAIT_FOR(root->width() == 1200, 5000);
    post("WebDownload", {{QStringLiteral("Web2Doc"), true}});
    FakeBrowser *browser = browsing->last;
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->fullScreenMode());
    QWidget *v = browser->view();
    EXPECT_EQ(v->geometry(), f.board()->view()->geometry());

    const QPoint inRoot = v->geometry().center();
    // The point is given in the window's coordinates, so the centre of the browser is mapped from
    // the root view first. The browser's view is the sender.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("CreateDraggingAtPoint"), v,
        {{QStringLiteral("point"), QPointF(root->mapTo(window, inRoot))},
         {QStringLiteral("fromWeb"), true}});
    QWidget *badge = f.root()->draggingView();
    ASSERT_TRUE(badge);
    const QPoint centre = badge->geometry().center();
    // childAt returns the widget on top at that place, the one a real click would reach. It may be
    // a part of the badge, so a descendant counts as well.
    QWidget *top = window->childAt(root->mapTo(window, centre));
    EXPECT_TRUE(top == badge || badge->isAncestorOf(top)) << (top ? top->metaObject()->className() : "none");
    // A tap on it takes it away, as anywhere else.
    QTest::mouseClick(top ? top : badge, Qt::LeftButton, {}, (top ? top : badge)->mapFrom(root, centre));
    EXPECT_FALSE(f.root()->draggingView());
    post("StopWebDownload", {{QStringLiteral("nodelay"), true}});
    f.board()->setViewHidden(true);
}

TEST_F(RootWebTest, WithoutABrowserItSaysSo)
{
    // Takes away the fake installed by SetUp. From here on `browsing` points to nothing usable.
    WebBrowsing::setInstance(nullptr);
    post("WebDownload");
    EXPECT_FALSE(f.root()->webDownloadController());
    ASSERT_TRUE(f.root()->lastShownHUD());
    EXPECT_TRUE(f.root()->lastShownHUD()->labelText().contains(QStringLiteral("not available")));
    // Saved addresses wait for a version that can save pages.
    saveUrls({QStringLiteral("https://example.org/")});
    post("WebBookFromExtension");
    EXPECT_EQ(savedUrls(), QStringList{QStringLiteral("https://example.org/")});
}

TEST_F(RootWebTest, ADownloadJoiningTheOrganisedNotebookTakesTheLibrarysTag)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    store::Context *context = tool->managedObjectContext();
    store::Record *tag = context->insertNewObject(QlBookTag::entityName());
    tag->setValueForKey(QStringLiteral("tagid"), QStringLiteral("tag-reading"));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("Reading"));
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(QStringLiteral("T"));
    topic->setTitle(QStringLiteral("Organised"));
    // Saved first, so that the tag and the notebook are in the store before the root controller
    // and the model tool look them up.
    ASSERT_TRUE(context->save().ok());

    // Organising notebook T with the browser beside it.
    f.root()->view()->window()->show();
    f.board()->setViewHidden(false);
    // Study mode 2 with T as the current topic is what makes T the notebook a finished download
    // joins.
    f.board()->setStudyMode(2);
    f.board()->fSearchViewController()->setCurrTopic(QStringLiteral("T"));
    post("WebDownload", {{QStringLiteral("url"), QStringLiteral("https://example.org/")}});
    ASSERT_TRUE(f.root()->browserOnScreen());

    struct Case
    {
        const char *file;
        const char *currentTag;
        const char *taglist; // the reading state's tags after the download
    };
    // Only a tag the library shows is given; the folders view and no tag give none.
    for (const Case &c : {Case{"a.pdf", "tag-reading", "tag-reading"},
                          Case{"b.pdf", "$$$Folders", ""}, Case{"c.pdf", "", ""}}) {
        // The file's name is part of its contents, so the three files have different md5 sums and
        // become three books.
        f.writeFile(QLatin1String(c.file), QByteArray("%PDF-1.4 ") + c.file);
        f.root()->populate(false);
        // The book is looked up by its file, which works only once the scan started by populate
        // has entered it.
        f.waitForScans();
        QlBook *book = tool->getBookFromFile(QLatin1String(c.file));
        ASSERT_TRUE(book) << c.file;
        const QString md5 = book->md5real();
        f.root()->setCurrentTag(QLatin1String(c.currentTag));
        // Called directly, as the browser's observer would be at the end of a download. No browser
        // is passed, only the md5 of the finished file.
        f.root()->webViewDownloadOK(nullptr, md5);
        QlBookConfig *config = tool->getBookConfigFromMd5(md5);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->taglist(), QLatin1String(c.taglist)) << c.file;
        QlTopic *joined = tool->getTopicFromId(QStringLiteral("T"));
        ASSERT_TRUE(joined);
        // The first document of an empty notebook becomes its main one.
        EXPECT_TRUE(joined->localbookmd5() == md5 || joined->booklist().contains(md5)) << c.file;
    }
    f.root()->setCurrentTag(QString());
}

// Receives the picture of a thumbnail request. The notification carries it as a plain QObject, so
// setThumbImage is marked invokable to be reachable by name. Counting the answers shows a missing
// or a double one.
class ThumbOperation : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void setThumbImage(const QImage &image)
    {
        ++answers;
        last = image;
    }
    int answers = 0;
    QImage last;
};

TEST_F(RootWebTest, ThumbnailsOnlyOfWebPages)
{
    ThumbOperation operation;
    for (const char *address : {"file:///etc/hostname", "/etc/hostname", "data:text/html,x",
                                "javascript:alert(1)"}) {
        // The cast matters: the variant then holds a QObject pointer, not a ThumbOperation
        // pointer, which is a different type to QVariant.
        post("LoadWebThumb", {{QStringLiteral("url"), QString::fromLatin1(address)},
                              {QStringLiteral("operation"),
                               QVariant::fromValue(static_cast<QObject *>(&operation))}});
        EXPECT_EQ(f.root()->webThumbsLoading(), 0) << address;
    }
    // Each refused address still answers its operation, with no picture.
    EXPECT_EQ(operation.answers, 4);
    EXPECT_TRUE(operation.last.isNull());
}

TEST_F(RootWebTest, SavedAddressesBecomeDocumentsOneAfterAnother)
{
    // The delay of 300 ms keeps the first page loading while the checks right after the start are
    // made.
    SlowServer server(300);
    // The file address stands between two web pages, so the chain has to pass over it and still
    // reach the second page.
    saveUrls({server.url("one"), QStringLiteral("file:///etc/passwd"), server.url("two")});
    post("WebBookFromExtension");
    EXPECT_TRUE(f.root()->webChainRunning());
    // While the first page loads its address stays saved, and a second start joins nothing.
    EXPECT_EQ(savedUrls().size(), 3);
    post("WebBookFromExtension");
    QDeadlineTimer deadline(15000);
    // Both conditions are needed: the test goes on only when no address is left and the chain has
    // stopped. The deadline keeps a chain that hangs from blocking the run.
    while ((!savedUrls().isEmpty() || f.root()->webChainRunning()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(savedUrls().isEmpty());
    // The exact list shows the order, that the file address was never loaded, and that the second
    // start did not load a page twice.
    EXPECT_EQ(browsing->loaded, (QStringList{server.url("one"), server.url("two")}));
    EXPECT_EQ(browsing->mostAtOnce, 1);
    EXPECT_EQ(QDir(f.shell.documents()).entryList({QStringLiteral("page*.pdf")}).size(), 2);
}

} // namespace

#include "RootWebTest.moc"

#include <TestWait.h>

// A page made into a book from outside the browser lands in the study folder; no browser is
// made for it.
TEST_F(RootWebTest, APageBecomesABookFromOutsideTheBrowser)
{
    SlowServer server(10);
    const QDir study(f.shell.documents());
    // Counted beforehand, so the wait below ends on a new book and not on one that was already
    // there.
    const int before = int(study.entryList({QStringLiteral("*.epub")}, QDir::Files).size());
    post("WebBookFromURL", {{QStringLiteral("weburl"), server.url("page")}});
    QDeadlineTimer deadline(20000);
    while (int(study.entryList({QStringLiteral("*.epub")}, QDir::Files).size()) == before && !deadline.hasExpired())
        QTest::qWait(50);
    // The page served is just "%PDF /page" and has no title, hence the file name beginning with
    // NoTitle_.
    const QStringList books = study.entryList({QStringLiteral("NoTitle_*.epub")}, QDir::Files);
    EXPECT_EQ(books.size(), 1);
    // `last` is set only in makeBrowser, so null proves that no browser was asked for.
    EXPECT_EQ(browsing->last, nullptr);
}

// A web address given to the documents pane's import becomes a book of the library through the
// window's root controller; anything but a web page is refused before anything is asked.
TEST_F(RootWebTest, AWebAddressImportedFromTheLibraryBecomesABook)
{
    QObject observer;
    QStringList asked;
    // The null sender means notifications from anywhere are recorded, so `asked` also proves that
    // a refused address posted nothing.
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("WebBookFromURL"), nullptr,
        [&](const Notification &n) { asked << n.userInfo.value(QStringLiteral("weburl")).toString(); });
    QWidget *anchor = f.root()->view();
    for (const char *text : {"", "   ", "file:///etc/passwd", "javascript:alert(1)", "data:text/html,x",
                             "corvanelle3app://note/1", "ftp://example.org/a.pdf", "http://"}) {
        QString why;
        EXPECT_TRUE(webimport::webAddress(QLatin1String(text), &why).isEmpty()) << text;
        EXPECT_FALSE(why.isEmpty()) << text;
        EXPECT_FALSE(webimport::fileWebPage(anchor, QLatin1String(text))) << text;
    }
    EXPECT_TRUE(asked.isEmpty());
    // Typed text is tidied: the outer spaces go, a missing scheme becomes http, and the inner
    // space is written as %20.
    EXPECT_EQ(webimport::webAddress(QStringLiteral(" example.org/a b ")),
              QUrl(QStringLiteral("http://example.org/a%20b")));
    // The scheme is recognised whatever its case.
    EXPECT_FALSE(webimport::webAddress(QStringLiteral("HTTPS://Example.org/x")).isEmpty());

    SlowServer server(10);
    const QDir study(f.shell.documents());
    // True says only that the import was asked for. The notification has gone out by then, but the
    // book is written later, so the loop below waits for its file.
    ASSERT_TRUE(webimport::fileWebPage(anchor, server.url("imported")));
    EXPECT_EQ(asked, QStringList{server.url("imported")});
    QDeadlineTimer deadline(20000);
    QStringList books;
    while (books.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(50);
        books = study.entryList({QStringLiteral("*.epub")}, QDir::Files);
    }
    ASSERT_EQ(books.size(), 1);
    // The library lists it once it has looked at the folder again.
    f.root()->populate(false);
    f.waitForScans();
    EXPECT_TRUE(QlModelTool::globalInstance()->getBookFromFile(books.constFirst()));
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(RootWebTest, TheImportDialogTakesOnlyWebPages)
{
    QObject observer;
    QStringList asked;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("WebBookFromURL"), nullptr,
        [&](const Notification &n) { asked << n.userInfo.value(QStringLiteral("weburl")).toString(); });
    QWidget *window = f.root()->view()->window();
    // What the clipboard holds when the dialog is made and the address the dialog then offers.
    // Text that is not a web address leaves the field empty.
    struct Case
    {
        const char *clipboard;
        const char *field; // what the dialog starts with
    };
    for (const Case &c : {Case{"file:///etc/passwd", ""}, Case{"some words", ""},
                          Case{"https://example.org/from-clipboard", "https://example.org/from-clipboard"}}) {
        QApplication::clipboard()->setText(QLatin1String(c.clipboard));
        WebPageImportDialog dialog(window);
        EXPECT_EQ(dialog.address(), QLatin1String(c.field)) << c.clipboard;
        // An empty field disables the button but gives no reason: the user has not entered
        // anything wrong yet.
        EXPECT_EQ(dialog.importButton()->isEnabled(), *c.field != 0) << c.clipboard;
        EXPECT_TRUE(dialog.reasonLabel()->text().isEmpty()) << c.clipboard;
    }
    // Emptied so that the dialog made next starts without an address from the last row.
    QApplication::clipboard()->clear();
    WebPageImportDialog dialog(window);
    EXPECT_FALSE(dialog.importButton()->accessibleName().isEmpty());
    EXPECT_FALSE(dialog.addressField()->accessibleName().isEmpty());
    dialog.setAddress(QStringLiteral("javascript:alert(1)"));
    EXPECT_FALSE(dialog.importButton()->isEnabled());
    EXPECT_FALSE(dialog.reasonLabel()->text().isEmpty());
    // Refused here as well and not just by the disabled button. The single entry expected in
    // `asked` at the end depends on this call posting nothing.
    EXPECT_FALSE(dialog.importPage(window));
    dialog.show();
    // Pictures of both states are saved only when the variable names a folder. The checks after
    // this block set their own address, so they do not depend on it.
    if (const QString shots = qEnvironmentVariable("CORVANELLE_SHOTS"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        QTest::qWait(100);
        dialog.grab().save(shots + QStringLiteral("/web-import-refused.png"));
        dialog.setAddress(QStringLiteral("https://example.org/article"));
        QTest::qWait(100);
        dialog.grab().save(shots + QStringLiteral("/web-import-ready.png"));
    }
    dialog.setAddress(QStringLiteral("https://example.org/article"));
    ASSERT_TRUE(dialog.importButton()->isEnabled());
    // Goes through the button like a user, so one click has to both accept the dialog and post the
    // address exactly once.
    dialog.importButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(asked, QStringList{QStringLiteral("https://example.org/article")});
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

// A web page's thumbnail is 240 × 120 points in the window's pixels (rootwindow_ratio_tests runs
// this at a ratio of 2): made in pixels alone, a dense screen drew a page already shrunk and
// blown up again. The page, three times as wide as high, fills the top and leaves the rest clear.
TEST_F(RootWebTest, AThumbnailIsItsSizeInPointsInTheScreensPixels)
{
    ThumbOperation operation;
    post("LoadWebThumb", {{QStringLiteral("url"), QStringLiteral("https://example.org/page")},
                          {QStringLiteral("operation"), QVariant::fromValue(static_cast<QObject *>(&operation))}});
    // The fake page settles from a zero timer, so the answer comes only once events have run.
    WAIT_FOR_EQ(operation.answers, 1, 20000);
    const QImage thumb = operation.last;
    ASSERT_FALSE(thumb.isNull());
    const qreal dpr = f.root()->view()->devicePixelRatioF();
    EXPECT_EQ(thumb.devicePixelRatio(), dpr);
    // At a ratio of 2 the image has 480 by 240 pixels, and dividing by its ratio gives 240 by 120
    // points again.
    EXPECT_EQ(thumb.deviceIndependentSize(), QSizeF(240, 120));
    // A page three times as wide as high is 80 points high at a width of 240, so a point at 70 is
    // on the page and one at 90 is below it. The points are multiplied by the ratio because
    // pixel() counts in pixels: at 2, (120, 70) is read at (240, 140).
    EXPECT_EQ(thumb.pixel((QPointF(120, 70) * dpr).toPoint()), FakeBrowsing::kPageColour);
    EXPECT_EQ(qAlpha(thumb.pixel((QPointF(120, 90) * dpr).toPoint())), 0);
}
