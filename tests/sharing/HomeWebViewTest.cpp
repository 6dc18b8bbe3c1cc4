// SPDX-License-Identifier: AGPL-3.0-or-later
// The home web view with real pages: our home page and its links, the list of nearby devices,
// and the paired device's home page fetched with its code.
#include "SharingFixture.h"
#include "SharingTestSupport.h"

#include <db/QlModelTool.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>
#include <model/QlDocIdentity.h>
#include <sharing/HomeWebView.h>

#include <QDir>
#include <QSignalSpy>
#include <QWebEnginePage>

using namespace sharingtest;

namespace {

// The page hands over its HTML later through a callback, so this waits for it and lets callers use
// the text like an ordinary return value.
QString pageHtml(QWebEngineView &view)
{
    QString html;
    bool done = false;
    view.page()->toHtml([&](const QString &text) {
        html = text;
        done = true;
    });
    waitFor([&] { return done; });
    return html;
}

// The count runs from the creation of the spy, not from this call, so the spy has to exist before
// the load is started. A load that failed also ends in loadFinished; callers who care look at the
// signal's argument.
bool loadDone(QWebEngineView &view, QSignalSpy &spy, int count)
{
    Q_UNUSED(view);
    return waitFor([&] { return spy.size() >= count; }, 30000);
}

void shot(QWidget *w, const char *name)
{
    // Pictures are written only when this variable names a folder; an ordinary run returns here
    // and skips the wait below.
    const QByteArray dir = qgetenv("CORVANELLE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    // The condition is never true, so this spends the full 800 ms while events are handled.
    waitFor([] { return false; }, 800); // let the page paint
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

} // namespace

class HomeWeb : public SharingFixture
{
};

TEST_F(HomeWeb, OwnPagesFollowOurLinksOnly)
{
    HomeWebView view(m_session.get(), [this] { return tool().get(); });
    view.resize(800, 600);
    view.show();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    QSignalSpy books(&view, &HomeWebView::openBook);
    QSignalSpy friends(&view, &HomeWebView::connectToFriend);
    view.showHome();
    ASSERT_TRUE(loadDone(view, loaded, 1));
    const QString html = pageHtml(view);
    EXPECT_TRUE(html.contains(QStringLiteral("quillon://quillon/book/") + m_pdfIdentity));
    EXPECT_TRUE(view.showingOwnPage());
    shot(&view, "home-web-view.png");

    // A click from inside the page sends the navigation the way a user's click would, and the view
    // has to turn it into openBook.
    view.page()->runJavaScript(QStringLiteral("document.querySelector('a.cover').click()"));
    ASSERT_TRUE(waitFor([&] { return books.size() == 1; }));

    view.setServices({QStringLiteral("desk"), QStringLiteral("tablet")});
    view.showFriends();
    // The text is polled instead of counting loads, because what matters is that the page now on
    // show names the new devices.
    ASSERT_TRUE(waitFor([&] { return pageHtml(view).contains(QStringLiteral("tablet")); }, 30000));
    shot(&view, "home-web-peers.png");
    // The third link of the page, index 2, is the one for "tablet", which is device 1 in the list
    // set above.
    view.page()->runJavaScript(QStringLiteral("document.querySelectorAll('a')[2].click()"));
    ASSERT_TRUE(waitFor([&] { return friends.size() == 1; }));
    EXPECT_EQ(friends.at(0).at(0).toInt(), 1);

    // Addresses that are neither ours nor the paired device's do not load.
    EXPECT_TRUE(view.takeNavigation(QUrl(QStringLiteral("http://203.0.113.5/"))));
    // A true result means that the view has dealt with the address itself and the page must not
    // load it.
    EXPECT_TRUE(view.takeNavigation(QUrl(QStringLiteral("file:///etc/passwd"))));
    // Only devices 0 and 1 were set, so 7 is taken like any friend link but leads to no
    // connectToFriend.
    EXPECT_TRUE(view.takeNavigation(QUrl(QStringLiteral("quillon://quillon/friend/7"))));
    EXPECT_EQ(friends.size(), 1); // no such device
}

TEST_F(HomeWeb, ThePairedDevicesHomeLoadsWithItsCode)
{
    // The second device gets its own folder, store and library below B, so a received file can be
    // told from one that A already had.
    ASSERT_TRUE(QDir().mkpath(m_folders.filePath(QStringLiteral("B/Documents"))));
    auto storeB = dbtest::openNotebookStore(m_folders.filePath(QStringLiteral("B/Corvanelles.sqlite")));
    ASSERT_TRUE(storeB);
    auto ctx = store::Context::create(storeB);
    ASSERT_TRUE(ctx.ok());
    auto toolB = QlModelTool::sharedInstanceWith(ctx.value().get());
    SharingSession sessionB;
    sessionB.setLibrary(libraryOf(toolB.get(), m_folders.filePath(QStringLiteral("B"))));
    // Port 0 lets the system pick free ports, so B does not collide with whatever else is
    // listening on this machine.
    sessionB.setPorts(0, 0);
    sessionB.setGraceMs(0);
    ASSERT_TRUE(sessionB.turnOn(QHostAddress(QHostAddress::LocalHost)));

    HomeWebView view(&sessionB, [&] { return toolB.get(); });
    view.resize(800, 600);
    view.show();
    sessionB.connectToPeer(m_session->pairingUrl());
    // The connection has to stand before showFriends is called: with a paired device that call
    // opens the device's home page, without one the list of nearby devices as in the test above.
    ASSERT_TRUE(waitFor([&] { return sessionB.bonjourConnected(); }));
    EXPECT_EQ(view.friendsIP(), QStringLiteral("127.0.0.1"));
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.showFriends();
    ASSERT_TRUE(waitFor([&] { return loaded.size() >= 1; }, 30000));
    // loadFinished also comes for a failed load; its argument tells that the peer's page really
    // arrived.
    EXPECT_TRUE(loaded.last().at(0).toBool());
    EXPECT_FALSE(view.showingOwnPage());
    const QString html = pageHtml(view);
    EXPECT_TRUE(html.contains(QStringLiteral("babel"))) << html.left(400).toStdString(); // A's library
    shot(&view, "home-web-friend.png");
    // Our links on the peer's page are not followed.
    EXPECT_TRUE(view.takeNavigation(QUrl(QStringLiteral("quillon://quillon/book/abc"))));

    // A document picked on the peer's page is fetched into B's library, keeping its identity.
    QSignalSpy requested(&view, &HomeWebView::documentRequested);
    QSignalSpy received(sessionB.transfer(), &NotebookTransfer::documentReceived);
    // The cover is picked by the identity in its link, so the click lands on the PDF wherever it
    // stands on the page.
    view.page()->runJavaScript(QStringLiteral("document.querySelector(\"a.cover[href*='%1']\").click()").arg(m_pdfIdentity));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }, 30000));
    EXPECT_EQ(requested.size(), 1);
    const QString path = received.at(0).at(0).toString();
    EXPECT_TRUE(path.startsWith(m_folders.filePath(QStringLiteral("B/Documents/"))));
    // The identity is worked out again from the file that arrived, so this compares its content
    // and not just a name that was passed along.
    EXPECT_TRUE(QlDocIdentity::isEqualToMd5(QlDocIdentity::BookMd5FromPath(path), m_pdfIdentity));
    EXPECT_FALSE(view.showingOwnPage()); // the peer's page stays
    // Sharing goes off while the view, the library and the store that B uses are still alive.
    sessionB.turnOff();
}
