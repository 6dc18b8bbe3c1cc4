// SPDX-License-Identifier: AGPL-3.0-or-later
// The note and browsing profiles: what each keeps, what a browsing page may load and what of
// ours it can reach.
#include "LoopbackServer.h"
#include "WebWait.h"

#include <platform/foundation/AppFolders.h>
#include <platform/web/NoteHtml.h>
#include <web/WebProfiles.h>

#include <QDesktopServices>
#include <QSignalSpy>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

// Both accessors hand out shared profiles, told apart by where they store data and by which of
// them carries a handler for the note scheme.
TEST(WebProfiles, BrowsingKeepsItsCookiesAndCacheInTheCacheFolderAndNothingOfOurs)
{
    QWebEngineProfile *browsing = WebProfiles::browsingProfile();
    QWebEngineProfile *note = WebProfiles::noteProfile();
    ASSERT_NE(browsing, note);
    // Off the record means cookies and cache stay in memory, so note pages leave no browsing data
    // on disk.
    EXPECT_TRUE(note->isOffTheRecord());
    EXPECT_FALSE(browsing->isOffTheRecord());
    const QString cache = AppFolders::cacheFolder();
    // The slash after WebBrowsing makes the prefix match a folder boundary: a sibling such as
    // WebBrowsingOld would fail.
    EXPECT_TRUE(browsing->persistentStoragePath().startsWith(cache + QStringLiteral("/WebBrowsing/")))
        << browsing->persistentStoragePath().toStdString();
    EXPECT_TRUE(browsing->cachePath().startsWith(cache + QStringLiteral("/WebBrowsing/")));
    EXPECT_EQ(browsing->persistentCookiesPolicy(), QWebEngineProfile::AllowPersistentCookies);
    // A null handler means this profile has nothing installed to answer note addresses; the next
    // check shows the note profile does.
    EXPECT_EQ(browsing->urlSchemeHandler(NoteHtml::kScheme.toLatin1()), nullptr);
    EXPECT_NE(note->urlSchemeHandler(NoteHtml::kScheme.toLatin1()), nullptr);
    // A second call must give the same pointer, since pages share cookies and cache only through
    // one profile.
    EXPECT_EQ(WebProfiles::browsingProfile(), browsing);
}

TEST(WebProfiles, OnlyWebAddressesAndAboutBlankMayBeBrowsed)
{
    struct Case
    {
        const char *url;
        bool browse;
    } cases[] = {
        {"http://example.org/a", true},
        {"https://example.org/", true},
        {"HTTPS://Example.org/", true},
        {"about:blank", true},
        {"about:config", false},
        {"file:///etc/passwd", false},
        {"corvanelle3app://open?note=1", false},
        {"corvanelle-note://host/page.html", false},
        {"javascript:alert(1)", false},
        {"mailto:a@example.org", false},
        {"ftp://example.org/x.pdf", false},
        {"data:text/html,hi", false},
        {"http:///nohost", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebProfiles::mayBrowse(QUrl(QString::fromLatin1(c.url))), c.browse) << c.url;
}

namespace {

// Records what the engine would hand to the desktop.
class DesktopHandOff : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name, "open", through the meta-object, so the name,
    // the QUrl parameter and Q_OBJECT must stay in step with setUrlHandler.
    void open(const QUrl &url) { urls << url; }
};

// Makes the navigation check public, so the test can ask for a verdict without loading anything.
class ProbePage : public BrowsingPage
{
public:
    using BrowsingPage::acceptNavigationRequest;
};

} // namespace

// A page of the web loads, finds no channel or object of ours and sends its cookies back; its
// links to files, our own links and mail stay in it, refused, and nothing goes to the desktop.
TEST(WebProfiles, BrowsingPageLoadsTheWebOnly)
{
    webtest::LoopbackServer server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("index.html"),
               "<html><head><title>Plain</title></head><body>"
               "<a id='f' href='file:///etc/hostname'>file</a>"
               "<a id='o' href='corvanelle3app://open'>ours</a>"
               "<a id='m' href='mailto:a@example.org'>mail</a></body></html>");
    DesktopHandOff desktop;
    // While these handlers are set, an address of these schemes passed to
    // QDesktopServices::openUrl lands in the list instead of starting a program.
    for (const char *scheme : {"corvanelle3app", "mailto", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    ProbePage page;
    // The last argument says whether the main frame navigates; the two calls cover both true and
    // false.
    EXPECT_FALSE(page.acceptNavigationRequest(QUrl(QStringLiteral("corvanelle3app://open")),
                                              QWebEnginePage::NavigationTypeLinkClicked, true));
    EXPECT_FALSE(page.acceptNavigationRequest(QUrl(QStringLiteral("file:///etc/hostname")),
                                              QWebEnginePage::NavigationTypeLinkClicked, false));
    // The spy exists before the first load so no signal is missed. Its count keeps growing: 1
    // after the first page, 2 after the second.
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(server.url(QStringLiteral("/cookie")));
    ASSERT_TRUE(webtest::waitUntil([&] { return loaded.count() == 1; }, 20000));
    EXPECT_TRUE(loaded.at(0).at(0).toBool());
    page.load(server.url(QStringLiteral("/index.html")));
    ASSERT_TRUE(webtest::waitUntil([&] { return loaded.count() == 2; }, 20000));
    EXPECT_EQ(page.title(), QStringLiteral("Plain"));
    // Stays false if the page was never requested; with several matching requests the last one
    // decides.
    bool cookieSent = false;
    for (const QVariantMap &r : server.requests())
        if (r.value("path") == QStringLiteral("/index.html"))
            cookieSent = r.value("cookie").toString().contains(QStringLiteral("visit=1"));
    EXPECT_TRUE(cookieSent);

    QString seen;
    // The script answers later, through the callback. typeof yields "undefined" for an undeclared
    // name instead of throwing, and the space between the two results keeps the answer from being
    // empty, so an empty string can mean "not yet".
    page.runJavaScript(QStringLiteral("typeof qt + ' ' + typeof QWebChannel"),
                       [&](const QVariant &v) { seen = v.toString(); });
    ASSERT_TRUE(webtest::waitUntil([&] { return !seen.isEmpty(); }, 10000));
    EXPECT_EQ(seen, QStringLiteral("undefined undefined"));
    EXPECT_EQ(page.webChannel(), nullptr);

    // These clicks go through the engine's own link handling, unlike the direct calls above.
    for (const char *id : {"f", "o", "m"})
        page.runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    // A refused click gives no result to wait for, so a fixed pause precedes the checks that
    // nothing changed.
    webtest::settle(1500);
    EXPECT_EQ(page.url(), server.url(QStringLiteral("/index.html")));
    EXPECT_TRUE(desktop.urls.isEmpty()) << desktop.urls.value(0).toString().toStdString();
    // The handlers are process-wide and point at a local object, so they are removed before it
    // goes out of scope.
    for (const char *scheme : {"corvanelle3app", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

#include "WebProfilesTest.moc"
