// SPDX-License-Identifier: AGPL-3.0-or-later
// The browser's page view with pages from a loopback server: load events answered by blocks
// (and silenced by a delegate), the viewport read through scripts, and the browser's own
// selection commands (research the selection, drag it into the notes).
#include "BrowserServer.h"
#include "WebWait.h"

#include <web/RovaBrowserViewController.h>
#include <web/RovaWebView.h>

#include <platform/foundation/NotificationCenter.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTcpServer>

namespace {

using browsertest::BrowserServer;
using webtest::settle;
using webtest::waitUntil;

// Builds a complete page around a body fragment. The title matters most to callers, since the
// tests tell which page is showing by comparing view.title() with it, as in "One" or "Two".
QByteArray htmlPage(const QString &title, const QString &body)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the title or body
    // would stay as it is. The zero body margin keeps positions given in a fragment free of the
    // browser's default page margin.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'><title>%1</title></head>"
                          "<body style='margin:0'>%2</body></html>")
        .arg(title, body)
        .toUtf8();
}

// Fixture with a server and a shown 640 by 480 view. Members are destroyed in reverse order, so
// the view goes while the server object still exists.
class RovaWebViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning());
        // The link's address has no host, so clicking it stays on this server. The tests reach the
        // link through its id, "next".
        server.put(QStringLiteral("one.html"),
                   htmlPage(QStringLiteral("One"), QStringLiteral("<a id='next' href='/file?path=two.html&type=text/html'>two</a>")));
        server.put(QStringLiteral("two.html"), htmlPage(QStringLiteral("Two"), QStringLiteral("<p>two</p>")));
        // Larger than the 640 by 480 view in both directions, so the page can scroll both ways and
        // has room for the offset (120, 500).
        server.put(QStringLiteral("tall.html"),
                   htmlPage(QStringLiteral("Tall"), QStringLiteral("<div style='width:3000px;height:5000px'>tall</div>")));
        view.resize(640, 480);
        view.show();
    }
    QUrl page(const char *name) const
    {
        return server.url(QStringLiteral("/file?path=%1&type=text/html").arg(QLatin1String(name)));
    }
    // Loads a page and waits for the load to end, well or badly: the flag of loadFinished is
    // ignored, so true means only that the signal came within 20 seconds. That lets the tests use
    // it for refused and failing loads as well.
    bool loadAndWait(const QUrl &url)
    {
        bool done = false;
        // Connected before load() so that an early signal is not missed.
        auto c = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { done = true; });
        view.load(url);
        const bool ok = waitUntil([&] { return done; }, 20000);
        // The handler writes to a local variable by reference. It must be gone before this method
        // returns, also after a timeout, or a late signal would write to a dead variable.
        QObject::disconnect(c);
        return ok;
    }

    BrowserServer server;
    RovaWebView view;
};

// One view is taken through successive states, and each part relies on what the part before left:
// the blocks that are set, the page that is showing and the cleared event list. Reordering the
// parts changes what the later checks mean.
TEST_F(RovaWebViewTest, BlocksAnswerLoadsUntilADelegateIsSet)
{
    QStringList events;
    view.setFinishLoadBlock([&](RovaWebView *v) { events << QStringLiteral("finish ") + v->title(); });
    view.setFailLoadBlock([&](RovaWebView *v, const QString &error) {
        EXPECT_EQ(v, &view);
        EXPECT_FALSE(error.isEmpty());
        events << QStringLiteral("fail");
    });
    EXPECT_TRUE(view.blocksActive());
    // Without a should-start block every load may start.
    ASSERT_TRUE(loadAndWait(page("one.html")));
    // loadAndWait() listens to the signal on its own, so its return does not prove that the block
    // has run yet. The list is therefore waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 20000));
    EXPECT_EQ(events, QStringList{QStringLiteral("finish One")});

    // A port nobody listens on: the fail block.
    QTcpServer closed;
    // Listening without a port number lets the system choose a free one. The port has to be read
    // before close(), because a server that is not listening reports port 0.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    events.clear();
    ASSERT_TRUE(loadAndWait(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 20000));
    // Comparing the whole list also shows that the finish block stays silent for a failed load.
    EXPECT_EQ(events, QStringList{QStringLiteral("fail")});

    // The should-start block sees the address a link leads to and may refuse it.
    ASSERT_TRUE(loadAndWait(page("one.html")));
    // Collects the addresses put to the should-start block. Because that block returns false, an
    // entry here stands for a load that was refused.
    QList<QUrl> asked;
    view.setShouldStartLoadBlock([&](RovaWebView *, const QUrl &url) {
        asked << url;
        return false;
    });
    // An empty block changes nothing.
    view.setShouldStartLoadBlock({});
    view.setFinishLoadBlock({});
    // The click runs inside the page and returns at once, so the test waits for the block to be
    // asked instead of for a load to finish.
    view.page()->runJavaScript(QStringLiteral("document.getElementById('next').click()"));
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 20000));
    // A refusal gives no event to wait for here. The pause gives a wrongly admitted load time to
    // replace the title "One" before it is checked.
    settle(300);
    // path() leaves out the query, so "/file?path=two.html&type=text/html" is compared as "/file".
    EXPECT_EQ(asked.constFirst().path(), QStringLiteral("/file"));
    EXPECT_EQ(view.title(), QStringLiteral("One"));
    // Still set, although an empty block was passed a few lines above.
    ASSERT_TRUE(view.finishLoadBlock());

    // A delegate set afterwards silences all three blocks.
    int delegated = 0;
    // The delegate admits everything while the kept should-start block would refuse. Page two can
    // therefore load only if the delegate alone decides.
    view.setNavigationDelegate([&](const QUrl &, QWebEnginePage::NavigationType, bool) {
        ++delegated;
        return true;
    });
    EXPECT_FALSE(view.blocksActive());
    events.clear();
    asked.clear();
    ASSERT_TRUE(loadAndWait(page("two.html")));
    settle(200);
    EXPECT_GE(delegated, 1);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(events.isEmpty());
    // Setting a block again takes the view back from the delegate, with every block it kept:
    // the refusing should-start block holds again.
    view.setFinishLoadBlock([&](RovaWebView *v) { events << QStringLiteral("finish ") + v->title(); });
    delegated = 0;
    // This load is refused, yet loadAndWait() must still succeed: a refused load ends with
    // loadFinished too and reaches the fail block.
    ASSERT_TRUE(loadAndWait(page("one.html")));
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }, 20000));
    EXPECT_EQ(delegated, 0);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.constFirst(), page("one.html"));
    EXPECT_EQ(events, QStringList{QStringLiteral("fail")}) << events.join(QLatin1Char('|')).toStdString();
    // Page two, loaded under the delegate, is still showing, so the refused load did not replace
    // it.
    EXPECT_EQ(view.title(), QStringLiteral("Two"));
}

TEST_F(RovaWebViewTest, ViewportIsReadFromThePage)
{
    ASSERT_TRUE(loadAndWait(page("tall.html")));
    // The answer comes through a callback. A width of -1 cannot be a real result, so it marks that
    // none has arrived.
    QSizeF size(-1, -1);
    view.windowSize([&](QSizeF s) { size = s; });
    ASSERT_TRUE(waitUntil([&] { return size.width() >= 0; }, 20000));
    // CSS pixels of an unscaled view: the view's own size, less any scroll bars.
    EXPECT_GT(size.width(), 600);
    // The bounds leave room for scroll bars: a bar 15 pixels wide would give 625, which passes,
    // while 600 or less would not.
    EXPECT_LE(size.width(), 640);
    EXPECT_GT(size.height(), 440);
    EXPECT_LE(size.height(), 480);

    view.page()->runJavaScript(QStringLiteral("window.scrollTo(120, 500)"));
    QPointF offset(-1, -1);
    // Both the scrolling and the answer are asynchronous, so an answer may still describe the page
    // before it moved. Each round asks anew until (120, 500) comes back.
    ASSERT_TRUE(waitUntil(
        [&] {
            view.scrollOffset([&](QPointF p) { offset = p; });
            settle(50);
            return offset == QPointF(120, 500);
        },
        20000))
        << offset.x() << "," << offset.y();
}

// The browser's selection commands on a page whose paragraph the test selects.
class BrowserSelection : public RovaWebViewTest
{
protected:
    // The article must be on the server before loadURL() asks for it. The browser's view is placed
    // at (500, 40) inside a larger window, so a point given in page coordinates by mistake would
    // differ clearly from one in window coordinates.
    void SetUp() override
    {
        RovaWebViewTest::SetUp();
        server.put(QStringLiteral("article.html"),
                   htmlPage(QStringLiteral("Article"),
                            QStringLiteral("<p id='p' style='position:absolute;left:20px;top:200px;width:280px'>"
                                           "The students read the first chapter of the book before the "
                                           "lecture, and they wrote down the questions that they wanted "
                                           "to ask the teacher about the history of the city.</p>")));
        browser = std::make_unique<RovaBrowserViewController>();
        browser->loadURL(page("article.html"));
        host.resize(900, 700);
        browser->view()->setParent(&host);
        browser->view()->setGeometry(500, 40, 360, 640);
        host.show();
        ASSERT_TRUE(waitUntil([&] { return browser->webView()->title() == QStringLiteral("Article"); }, 20000));
        // Both notifications go into one list, so a single emptiness check covers both commands.
        for (const char *name : {"UpdateResearchOnWeb", "CreateDraggingAtPoint"})
            NotificationCenter::defaultCenter()->addObserver(
                &observer, QLatin1String(name), browser.get(),
                [this](const Notification &n) { posted << std::make_pair(n.name, n.userInfo); });
    }
    // The handler captures the fixture and appends to its list, so it is removed here, before the
    // members are destroyed.
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&observer); }
    // Selects the whole paragraph or clears the selection, then waits until the Qt side reports
    // the same state, because the commands under test run right afterwards. A timeout is recorded
    // as a failure but leaves only this helper, not the calling test.
    void select(bool on)
    {
        browser->webView()->page()->runJavaScript(
            on ? QStringLiteral("var r=document.createRange();r.selectNodeContents(document.getElementById('p'));"
                                "getSelection().removeAllRanges();getSelection().addRange(r);")
               : QStringLiteral("getSelection().removeAllRanges();"));
        ASSERT_TRUE(
            waitUntil([&] { return browser->webView()->page()->hasSelection() == on; }, 20000));
    }

    QWidget host;
    std::unique_ptr<RovaBrowserViewController> browser;
    QObject observer;
    QList<std::pair<QString, QVariantMap>> posted;
};

TEST_F(BrowserSelection, WithoutASelectionNothingIsSent)
{
    select(false);
    // A known text in the clipboard reveals a drag that writes to it despite the missing
    // selection.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    browser->goWiki();
    browser->dragDrop();
    settle(300);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(BrowserSelection, TheSelectionIsResearchedWithItsLanguage)
{
    select(true);
    browser->goWiki();
    // There is no wait here: the test requires the notification to be posted before goWiki()
    // returns.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].first, QStringLiteral("UpdateResearchOnWeb"));
    const QVariantMap info = posted[0].second;
    const QString text = info.value(QStringLiteral("text")).toString();
    EXPECT_TRUE(text.startsWith(QLatin1String("The students read"))) << text.toStdString();
    // htmlPage() writes no lang attribute, so "en" cannot come from the page's markup.
    EXPECT_EQ(info.value(QStringLiteral("lan")).toString(), QStringLiteral("en"));
}

TEST_F(BrowserSelection, TheSelectionIsDraggedFromItsPlaceOnThePage)
{
    select(true);
    browser->dragDrop();
    // Unlike the research command, the drag may post after dragDrop() has returned.
    ASSERT_TRUE(waitUntil([&] { return !posted.isEmpty(); }, 20000));
    EXPECT_EQ(posted[0].first, QStringLiteral("CreateDraggingAtPoint"));
    EXPECT_TRUE(posted[0].second.value(QStringLiteral("fromWeb")).toBool());
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QLatin1String("The students read")));
    // The paragraph's box in the window: the page view's place plus its box on the page.
    QVariantList box;
    // The box is measured in the page instead of being taken from the style, because the
    // paragraph's default margin also shifts it. getBoundingClientRect() counts from the visible
    // area's corner, which is what adding the view's origin needs.
    browser->webView()->page()->runJavaScript(
        QStringLiteral("(function(){var r=document.getElementById('p').getBoundingClientRect();"
                       "return [r.left,r.top,r.width,r.height];})()"),
        [&](const QVariant &v) { box = v.toList(); });
    ASSERT_TRUE(waitUntil([&] { return box.size() == 4; }, 20000));
    const QPoint origin = browser->webView()->mapTo(&host, QPoint());
    // If the page view starts at the window's x of 500, a box with left 20 and width 280 spans 520
    // to 800.
    const QRectF paragraph(origin.x() + box[0].toDouble(), origin.y() + box[1].toDouble(), box[2].toDouble(),
                           box[3].toDouble());
    const QPointF point = posted[0].second.value(QStringLiteral("point")).toPointF();
    // Two pixels of slack on each side allow for rounding between page and window coordinates.
    EXPECT_TRUE(paragraph.adjusted(-2, -2, 2, 2).contains(point))
        << point.x() << "," << point.y() << " outside " << paragraph.x() << "," << paragraph.y();
}

} // namespace
