// SPDX-License-Identifier: AGPL-3.0-or-later
// The browser's decisions: navigation and translator preferences, the interception's tables
// and rules, credentials with a fake keyring, bookmarks, file names.
#include <web/BrowserBookmarks.h>
#include <web/BrowserRules.h>
#include <web/TKAURLProtocol.h>

#include <platform/foundation/FileNames.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>

#include <MessageCapture.h>
#include <gtest/gtest.h>

#include <optional>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

using namespace browserrules;

namespace {

// Feeds the browser's decisions with tables of inputs and compares the answers, without loading a
// page. The rules are plain calls whose result is checked at once, while the interception, the
// secret store and the bookmarks are reached through static calls and keep state from one call to
// the next. Tests of that second kind therefore set up their state first, act, and mostly take
// back what they added, some of them through a fixture. Recorder, FakeKeyring and a scripted
// dialog take the place of the page, the system keyring and the user, so a test can see what was
// asked or kept.
TranslatorHosts hosts()
{
    return {QStringLiteral("translate.example.com"), QStringLiteral("translate.example.cn"),
            QStringLiteral("fanyi.example.com"), QStringLiteral("third.example.com")};
}

// One navigation and the verdict expected for it. stored is the target language already kept; an
// empty prefKey and prefValue mean that nothing is to be written.
struct NavCase
{
    const char *name;
    const char *url;
    NavigationKind kind;
    const char *stored;
    bool allow;
    const char *prefKey;
    const char *prefValue;
    bool showInField;
    // Rows that leave this out get false, so a local address reached by a link is refused unless
    // the row says otherwise.
    bool clickedOnLocalPage = false; // the user clicked on a page of this computer shown
};

class Navigation : public testing::TestWithParam<NavCase>
{};

TEST_P(Navigation, OnlyTheWebLoadsAndScriptNavigationsTeachTheTarget)
{
    const NavCase &c = GetParam();
    // The kept preference goes in as an argument and the one to write comes back in the verdict,
    // so this test needs no stored settings.
    const NavigationVerdict v = decideNavigation(QUrl(QString::fromUtf8(c.url)), c.kind, hosts(),
                                                 QString::fromUtf8(c.stored), c.clickedOnLocalPage);
    EXPECT_EQ(v.allow, c.allow);
    EXPECT_EQ(v.prefKey, QString::fromUtf8(c.prefKey));
    EXPECT_EQ(v.prefValue, QString::fromUtf8(c.prefValue));
    EXPECT_EQ(v.showInLocationField, c.showInField);
}

INSTANTIATE_TEST_SUITE_P(
    Browser, Navigation,
    testing::Values(
        NavCase{"https", "https://example.com/a", NavigationKind::Typed, "", true, "", "", false},
        NavCase{"upperScheme", "HTTP://example.com/a", NavigationKind::Typed, "", true, "", "", false},
        NavCase{"aboutBlank", "about:blank", NavigationKind::Other, "", false, "", "", false},
        NavCase{"file", "file:///etc/passwd", NavigationKind::LinkClicked, "", false, "", "", false},
        NavCase{"ownLink", "corvanelle3app://open?x=1", NavigationKind::LinkClicked, "", false, "", "", false},
        NavCase{"ftp", "ftp://example.com/x", NavigationKind::LinkClicked, "", false, "", "", false},
        NavCase{"javascript", "javascript:alert(1)", NavigationKind::LinkClicked, "", false, "", "", false},
        NavCase{"translatorScript", "https://translate.example.com/#sl=auto&tl=fr&text=x",
                NavigationKind::Other, "de", true, "quillon_translatepref", "fr", false},
        NavCase{"translatorUnchanged", "https://translate.example.com/#sl=auto&tl=fr",
                NavigationKind::Other, "fr", true, "", "", false},
        NavCase{"translatorByLink", "https://translate.example.com/#tl=fr",
                NavigationKind::LinkClicked, "de", true, "", "", true},
        NavCase{"chinaHost", "https://translate.example.cn/#tl=ja", NavigationKind::Other, "", true,
                "quillon_translatepref", "ja", false},
        NavCase{"secondFiveParts", "https://fanyi.example.com/#/en/zh/x", NavigationKind::Other, "", true,
                "quillon_translatepref_cn", "en", false},
        NavCase{"secondFourParts", "https://fanyi.example.com/#", NavigationKind::Other, "", true, "", "", false},
        NavCase{"pdfLinkNotShown", "https://example.com/files/Paper.PDF", NavigationKind::LinkClicked, "",
                true, "", "", false},
        NavCase{"pageLinkShown", "https://example.com/files/paper.html", NavigationKind::LinkClicked, "",
                true, "", "", true},
        // A page on this computer opens where the user asked for it, never where a page goes
        // there by itself.
        NavCase{"localTyped", "file:///home/reader/page.html", NavigationKind::Typed, "", true, "", "", false},
        NavCase{"localHostTyped", "file://localhost/home/reader/page.html", NavigationKind::Typed, "", true,
                "", "", false},
        NavCase{"localReload", "file:///home/reader/page.html", NavigationKind::Reload, "", true, "", "", false},
        NavCase{"localBack", "file:///home/reader/page.html", NavigationKind::BackForward, "", true, "", "",
                false},
        NavCase{"localLinkOnLocalPage", "file:///home/reader/next.html", NavigationKind::LinkClicked, "", true,
                "", "", true, true},
        NavCase{"localPdfLinkNotShown", "file:///home/reader/paper.PDF", NavigationKind::LinkClicked, "", true,
                "", "", false, true},
        NavCase{"localScriptOnLocalPage", "file:///etc/hostname", NavigationKind::Other, "", false, "", "",
                false, true},
        NavCase{"localRedirect", "file:///etc/hostname", NavigationKind::Redirect, "", false, "", "", false,
                true},
        NavCase{"localForm", "file:///etc/hostname", NavigationKind::FormSubmitted, "", false, "", "", false,
                true},
        NavCase{"otherHostFile", "file://server.example/share/page.html", NavigationKind::Typed, "", false,
                "", "", false},
        NavCase{"webLinkOnLocalPage", "https://example.com/a.html", NavigationKind::LinkClicked, "", true, "",
                "", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BrowserAddress, TypedTextWithoutSchemeGetsHttp)
{
    EXPECT_EQ(addressFromText(QStringLiteral("example.com/path")), QUrl(QStringLiteral("http://example.com/path")));
    EXPECT_EQ(addressFromText(QStringLiteral("https://a.b/")), QUrl(QStringLiteral("https://a.b/")));
    EXPECT_TRUE(addressFromText(QStringLiteral("  ")).isEmpty());
    // A path from the root is a page on this computer.
    const QString page = QDir::tempPath() + QStringLiteral("/my page.html");
    // The spaces put around the path must go, but the one inside "my page.html" belongs to the
    // file name and must stay.
    EXPECT_EQ(addressFromText(QLatin1Char(' ') + page + QLatin1Char(' ')), QUrl::fromLocalFile(page));
    EXPECT_EQ(addressFromText(QStringLiteral("file:///tmp/a.html")), QUrl(QStringLiteral("file:///tmp/a.html")));
}

// The panel is 320 wide, so in a width of 1000 its left edge may lie between 0 and 680: -30
// becomes 0, 900 becomes 680 and 200 stays. Without a remembered position it sits at the right
// edge. It starts at 70 and is 630 high, which ends exactly at the bottom, 700.
TEST(BrowserPanel, FloatingFrameStaysInside)
{
    const QRectF super(0, 0, 1000, 700);
    EXPECT_EQ(floatingFrame(super, -30.0), QRectF(0, 70, 320, 630));
    EXPECT_EQ(floatingFrame(super, 900.0), QRectF(680, 70, 320, 630));
    EXPECT_EQ(floatingFrame(super, std::nullopt), QRectF(680, 70, 320, 630));
    EXPECT_EQ(floatingFrame(super, 200.0).left(), 200);
}

// The two directions are not inverses: modes 6 and 4 share segment 3, and segment 6 gives mode 10.
// An unknown mode such as 42 falls back to segment 0, whereas 5 and 9 give -1; a segment past the
// last, 7, gives -1 too.
TEST(BrowserResearch, SegmentsAndModes)
{
    EXPECT_EQ(segmentForResearchMode(6), 3);
    EXPECT_EQ(segmentForResearchMode(4), 3);
    EXPECT_EQ(segmentForResearchMode(5), -1);
    EXPECT_EQ(segmentForResearchMode(9), -1);
    EXPECT_EQ(segmentForResearchMode(42), 0);
    EXPECT_EQ(researchModeForSegment(6), 10);
    EXPECT_EQ(researchModeForSegment(0), 7);
    EXPECT_EQ(researchModeForSegment(7), -1);
}

// A suggested name and the parts expected of the result. An empty ext marks a suggestion that must
// be refused.
struct NameCase
{
    const char *name;
    const char *suggested;
    const char *expectedStem; // before "_<digest>."
    const char *ext;
};

class DownloadName : public testing::TestWithParam<NameCase>
{};

TEST_P(DownloadName, IsSafeAndCarriesTheAddressDigest)
{
    const NameCase &c = GetParam();
    const QUrl address(QStringLiteral("https://example.com/get?id=1"));
    const QString name = downloadFileName(QString::fromUtf8(c.suggested), address);
    // Refusal shows as an empty name, and there is no stem or digest left to compare, so the test
    // ends here for such rows.
    if (!*c.ext) {
        EXPECT_TRUE(name.isEmpty()) << name.toStdString();
        return;
    }
    // For "paper.pdf" this is "paper_", the digest of the address and ".pdf". The digest comes
    // from the address alone, so the same suggestion from two addresses can give two names.
    EXPECT_EQ(name, QString::fromUtf8(c.expectedStem) + QLatin1Char('_') + addressDigest(address)
                        + QLatin1Char('.') + QString::fromUtf8(c.ext));
    EXPECT_FALSE(name.contains(QLatin1Char('/')));
    EXPECT_FALSE(name.startsWith(QLatin1Char('.')));
}

// Escapes are decoded before the folders are cut off: "..%2F..%2Fx.pdf" is "../../x.pdf" and
// leaves "x". Backslashes count as separators as well. "...pdf" has no stem once its dots are gone
// and gets "Download". The control row splits its literal in two because "\x1fb" would be read as
// one longer hex number.
INSTANTIATE_TEST_SUITE_P(
    Browser, DownloadName,
    testing::Values(NameCase{"plain", "paper.pdf", "paper", "pdf"},
                    NameCase{"upperExt", "Paper.PDF", "Paper", "pdf"},
                    NameCase{"escapedTraversal", "..%2F..%2Fx.pdf", "x", "pdf"},
                    NameCase{"backslashes", "..\\..\\y.epub", "y", "epub"},
                    NameCase{"hidden", ".profile.pdf", "profile", "pdf"},
                    NameCase{"control", "a\x01\x1f" "b.pdf", "ab", "pdf"},
                    NameCase{"onlyDots", "...pdf", "Download", "pdf"},
                    NameCase{"notADocument", "run.sh", "", ""},
                    NameCase{"noExtension", "paper", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A title is free text and not a path, so its slash becomes an underscore instead of cutting off
// what stands before it, as it would in a download name.
TEST(BrowserNames, PrintedPageTitleLosesItsSlashesAndLongStemsAreCapped)
{
    const QUrl address(QStringLiteral("https://example.com/a"));
    EXPECT_EQ(printedFileName(QStringLiteral("A/B & C"), address),
              QStringLiteral("A_B & C_") + addressDigest(address) + QStringLiteral(".pdf"));
    // The length limit below counts on these 32 characters.
    EXPECT_EQ(addressDigest(address).size(), 32);
    const QString longName = downloadFileName(QString(500, QLatin1Char('a')) + QStringLiteral(".pdf"), address);
    // At most 100 characters of stem, the underscore, 32 of digest and 4 for ".pdf", 137 in all.
    // The next check makes sure that the cap shortens the stem and not the digest or the
    // extension.
    EXPECT_LE(longName.size(), 100 + 1 + 32 + 4);
    EXPECT_TRUE(longName.endsWith(addressDigest(address) + QStringLiteral(".pdf")));
}

// --- the interception's tables ---

class Recorder final : public TKAURLProtocolDelegate
{
public:
    // Names of the callbacks in the order they came, so a test can compare the whole sequence and
    // not just whether a call happened.
    QStringList calls;
    // What presentDownloadDialog answers: true takes the response as a download.
    bool take = true;
    // Together with cancelFlag this scripts the login question: true lets the dialog come up,
    // false leaves the decision to cancelFlag.
    bool present = true;
    bool cancelFlag = false;
    bool presentDownloadDialog(TKAURLProtocol *) override { calls << QStringLiteral("present"); return take; }
    void navigationDownloadWillStart(TKAURLProtocol *) override { calls << QStringLiteral("navWill"); }
    void navigationDownloadStarted(TKAURLProtocol *) override { calls << QStringLiteral("navStarted"); }
    void contentDownloadWillStart(TKAURLProtocol *) override { calls << QStringLiteral("contentWill"); }
    void contentDownloadStarted(TKAURLProtocol *) override { calls << QStringLiteral("contentStarted"); }
    // Not written to calls, so the sequences compared by the tests hold download callbacks only.
    bool shouldPresentLoginDialogCancelAuthentication(TKAURLProtocol *, bool *cancel) override
    {
        *cancel = cancelFlag;
        return present;
    }
};

// Builds a request for url made on behalf of the page main. The same address twice is the page
// itself, two different ones are something the page loads, and "" stands for a request without a
// page.
WebRequest req(const char *url, const char *main)
{
    return {QUrl(QString::fromUtf8(url)), QUrl(QString::fromUtf8(main)), {}};
}

// Keeps the protocol registered during a test and afterwards empties the tables of every request
// that went through registerPage. The tables are static, so an entry left behind would be seen by
// the next test.
class Interception : public testing::Test
{
protected:
    void SetUp() override { TKAURLProtocol::registerProtocol(); }
    void TearDown() override
    {
        // Entries are found by request, so no delegate has to be named here; the recorders were
        // locals of the test body and are already gone. registerPage adds no sender object, but
        // that table is covered as well.
        for (const WebRequest &r : registered) {
            TKAURLProtocol::removeDownloadDelegateForRequest(r);
            TKAURLProtocol::removeObserverDelegateForRequest(r);
            TKAURLProtocol::removeLoginDelegateForRequest(r);
            TKAURLProtocol::removeSenderObjectForRequest(r);
        }
        TKAURLProtocol::unregisterProtocol();
    }
    // Enters one recorder in the download, observer and login tables and remembers the request for
    // TearDown. Tests that call the add functions themselves must remove their entries themselves.
    void registerPage(const WebRequest &r, Recorder *d)
    {
        TKAURLProtocol::addDownloadDelegateForRequest(d, r);
        TKAURLProtocol::addObserverDelegateForRequest(d, r);
        TKAURLProtocol::addLoginDelegateForRequest(d, r);
        registered << r;
    }
    QList<WebRequest> registered;
};

// Follows one table from absent to three entries and back to absent. It adds and removes by hand,
// since the exact count after each step is what matters.
TEST_F(Interception, TablesStayParallelAndVanishWhenEmpty)
{
    using T = TKAURLProtocol::Table;
    Recorder d;
    const WebRequest a = req("https://a.example/", "https://a.example/");
    const WebRequest b = req("https://b.example/", "https://b.example/");
    EXPECT_FALSE(TKAURLProtocol::tableExists(T::Download));
    TKAURLProtocol::removeDownloadDelegateForRequest(a); // empty table: nothing changes
    TKAURLProtocol::addDownloadDelegateForRequest(nullptr, a); // a missing object adds nothing
    EXPECT_FALSE(TKAURLProtocol::tableExists(T::Download));
    TKAURLProtocol::addDownloadDelegateForRequest(&d, a);
    TKAURLProtocol::addDownloadDelegateForRequest(&d, a); // the same request twice: two entries
    TKAURLProtocol::addDownloadDelegateForRequest(&d, b);
    EXPECT_EQ(TKAURLProtocol::tableCount(T::Download), 3);
    // A request that was not added must leave the other entries alone, so the count stays at 3.
    TKAURLProtocol::removeDownloadDelegateForRequest(req("https://c.example/", "https://c.example/"));
    EXPECT_EQ(TKAURLProtocol::tableCount(T::Download), 3);
    // One removal takes one entry, not each match: of the two for a, one remains, the count falls
    // from 3 to 2 and a still has its delegate.
    TKAURLProtocol::removeDownloadDelegateForRequest(a);
    EXPECT_EQ(TKAURLProtocol::tableCount(T::Download), 2);
    EXPECT_TRUE(TKAURLProtocol::hasDownloadDelegateForRequest(a));
    TKAURLProtocol::removeDownloadDelegateForRequest(a);
    TKAURLProtocol::removeDownloadDelegateForRequest(b);
    // After the last entry is removed the table itself is gone, not just empty, and asking it for
    // a delegate must still work.
    EXPECT_FALSE(TKAURLProtocol::tableExists(T::Download));
    EXPECT_FALSE(TKAURLProtocol::hasDownloadDelegateForRequest(a));
}

// SetUp has registered once already, so the call below makes two. The first unregister leaves one
// and requests are still taken; the second leaves none, although the page is still in the tables.
TEST_F(Interception, RegistrationsCount)
{
    Recorder d;
    const WebRequest page = req("https://a.example/", "https://a.example/");
    registerPage(page, &d);
    TKAURLProtocol::registerProtocol(); // two registrations
    TKAURLProtocol::unregisterProtocol();
    EXPECT_TRUE(TKAURLProtocol::canInitWithRequest(page));
    TKAURLProtocol::unregisterProtocol(); // as many as registrations: nothing is taken
    EXPECT_FALSE(TKAURLProtocol::canInitWithRequest(page));
    // Gives TearDown a registration to take back, so the count is zero after this test.
    TKAURLProtocol::registerProtocol();
}

struct TakeCase
{
    const char *name;
    const char *url;
    const char *main;
    bool marked;
    bool taken;
};

class Taking : public testing::TestWithParam<TakeCase>
{};

// Registers and cleans up by itself, because a parameterised test on this class does not get the
// SetUp and TearDown of Interception.
TEST_P(Taking, TheRulesDecideWhichRequestsBelongToARegisteredPage)
{
    const TakeCase &c = GetParam();
    TKAURLProtocol::registerProtocol();
    Recorder d;
    const WebRequest page = req("https://site.example/page", "https://site.example/page");
    TKAURLProtocol::addDownloadDelegateForRequest(&d, page);
    WebRequest r = req(c.url, c.main);
    // The protocol loads a page through a request of its own that carries this header. Refusing
    // marked requests keeps that inner load from being taken a second time.
    if (c.marked)
        r.setHeader("X-TKAURLProtocol", QByteArray());
    EXPECT_EQ(TKAURLProtocol::canInitWithRequest(r), c.taken);
    TKAURLProtocol::removeDownloadDelegateForRequest(page);
    TKAURLProtocol::unregisterProtocol();
}

INSTANTIATE_TEST_SUITE_P(
    Interception, Taking,
    testing::Values(TakeCase{"mainPage", "https://site.example/page", "https://site.example/page", false, true},
                    TakeCase{"upperScheme", "HTTPS://site.example/page", "https://site.example/page", false, true},
                    TakeCase{"subResource", "https://cdn.example/a.png", "https://site.example/page", false, true},
                    TakeCase{"ftp", "ftp://site.example/page", "https://site.example/page", false, false},
                    TakeCase{"file", "file:///tmp/x", "https://site.example/page", false, false},
                    TakeCase{"marked", "https://site.example/page", "https://site.example/page", true, false},
                    TakeCase{"otherPage", "https://other.example/", "https://other.example/", false, false},
                    TakeCase{"noMainDocument", "https://site.example/page", "", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Compares a file that a page loads with the page's own address when that is a file. Both find
// their delegates through the same registration.
TEST_F(Interception, SubResourcesGetNoDownloadDelegateAndOnlyMainFilesAreOffered)
{
    Recorder d;
    const WebRequest page = req("https://site.example/doc.pdf", "https://site.example/doc.pdf");
    registerPage(page, &d);
    // Its main document is the registered page, so the observer and the login delegate are found.
    // The download delegate is withheld, since just the main document may be offered as a
    // download.
    TKAURLProtocol sub(req("https://cdn.example/x.pdf", "https://site.example/doc.pdf"));
    EXPECT_EQ(sub.DownloadDelegate(), nullptr);
    EXPECT_EQ(sub.ObserverDelegate(), &d);
    EXPECT_EQ(sub.LoginDelegate(), &d);
    EXPECT_FALSE(sub.IsLoadingMainDocument());
    // The response is a PDF and would qualify by type; it is turned down because it is not the
    // main document, and the user is not asked.
    EXPECT_FALSE(sub.didReceiveResponse({QUrl(QStringLiteral("https://cdn.example/x.pdf")),
                                         QStringLiteral("application/pdf"), QStringLiteral("x.pdf"), 10}));
    EXPECT_FALSE(d.calls.contains(QStringLiteral("present")));

    TKAURLProtocol main(page);
    EXPECT_TRUE(main.URLRequest().hasHeader("X-TKAURLProtocol")); // the inner request is marked
    EXPECT_TRUE(main.IsLoadingMainDocument());
    // Drops whatever the sub-resource recorded, so the list compared below belongs to main alone.
    d.calls.clear();
    main.startLoading();
    EXPECT_TRUE(main.didReceiveResponse({page.url, QStringLiteral("application/pdf"), QStringLiteral("doc.pdf"), 10}));
    // The order is part of the contract: both announcements come before the question to the user,
    // and contentStarted follows only after present was answered with take, which is true here.
    EXPECT_EQ(d.calls, (QStringList{QStringLiteral("navWill"), QStringLiteral("contentWill"),
                                    QStringLiteral("present"), QStringLiteral("contentStarted")}));
    main.wasRedirectedToRequest(main.URLRequest(), {});
    EXPECT_FALSE(main.URLRequest().hasHeader("X-TKAURLProtocol")); // dropped after a redirect
}

// A response and whether it should be offered as a download. The file name is separate from the
// address because an address need not show an extension.
struct CandidateCase
{
    const char *name;
    const char *url;
    const char *mime;
    const char *file;
    bool candidate;
};

class Candidate : public testing::TestWithParam<CandidateCase>
{};

TEST_P(Candidate, FilesAreOfferedPagesAndPreviewsAreNot)
{
    const CandidateCase &c = GetParam();
    EXPECT_EQ(TKAURLProtocol::isDownloadCandidate({QUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.mime),
                                                   QString::fromUtf8(c.file), -1}),
              c.candidate);
}

INSTANTIATE_TEST_SUITE_P(
    Interception, Candidate,
    testing::Values(CandidateCase{"pdf", "https://a.example/d.pdf", "application/pdf", "d.pdf", true},
                    CandidateCase{"upperPdf", "https://a.example/d", "application/pdf", "D.PDF", true},
                    CandidateCase{"preview", "https://a.example/d.pdf?dl&preview", "application/pdf", "d.pdf", false},
                    CandidateCase{"previewOfZip", "https://a.example/d.zip?dl&preview", "application/zip", "d.zip", true},
                    CandidateCase{"html", "https://a.example/", "text/html", "index.html", false},
                    CandidateCase{"htmlCapitals", "https://a.example/", "TEXT/HTML", "index.html", false},
                    CandidateCase{"shortAddress", "https://a/", "application/pdf", "x.pdf", true}),
    [](const auto &info) { return std::string(info.param.name); });

// Two parts: first a callback re-enters the class from inside startLoading, then several threads
// change one table at once. With a lock that is not reentrant the first part would hang instead of
// failing.
TEST(InterceptionLock, IsReentrantPerThreadAndExcludesOtherThreads)
{
    // A delegate called under the class lock may call back into the class on the same thread.
    class Reentrant final : public TKAURLProtocolDelegate
    {
    public:
        void contentDownloadWillStart(TKAURLProtocol *) override
        {
            // Called while startLoading is still running on the same thread; this call needs the
            // class lock again.
            TKAURLProtocol::addTrustedHost(QStringLiteral("Inner.Example"));
        }
    } d;
    TKAURLProtocol::registerProtocol();
    const WebRequest page = req("https://x.example/", "https://x.example/");
    TKAURLProtocol::addObserverDelegateForRequest(&d, page);
    TKAURLProtocol p(page);
    p.startLoading();
    // Shows that the callback ran and returned, and that hosts are compared without regard to
    // case, since it was added as "Inner.Example".
    EXPECT_TRUE(TKAURLProtocol::isTrustedHost(QStringLiteral("inner.example")));
    // Many threads changing the tables at once leave them consistent.
    QList<QThread *> threads;
    // Four threads with 500 rounds each make 2000 pairs of add and remove. t is captured by value
    // because the loop goes on changing it.
    for (int t = 0; t < 4; ++t)
        threads << QThread::create([t] {
            for (int i = 0; i < 500; ++i) {
                const WebRequest r{QUrl(QStringLiteral("https://t%1.example/%2").arg(t).arg(i)),
                                   QUrl(QStringLiteral("https://t%1.example/").arg(t)), {}};
                // One object for all threads, created once even if they arrive together, since C++
                // guards the initialisation of a local static. It lives until the program ends, so
                // no thread can leave the table with a pointer to a dead local.
                static Recorder shared;
                TKAURLProtocol::addLoginDelegateForRequest(&shared, r);
                TKAURLProtocol::removeLoginDelegateForRequest(r);
            }
        });
    for (QThread *t : threads)
        t->start();
    // Each thread must have finished before its QThread is deleted, and all of them before the
    // table is examined below.
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    // Each thread removed exactly what it added, so the table must have vanished. A lost or
    // doubled change would leave an entry behind.
    EXPECT_FALSE(TKAURLProtocol::tableExists(TKAURLProtocol::Table::Login));
    TKAURLProtocol::removeObserverDelegateForRequest(page);
    TKAURLProtocol::removeTrustedHost(QStringLiteral("INNER.example"));
    EXPECT_FALSE(TKAURLProtocol::isTrustedHost(QStringLiteral("inner.example")));
    TKAURLProtocol::unregisterProtocol();
}

// With the general switch off, a host is accepted only between addTrustedHost and
// removeTrustedHost, in whatever capitals it is written, and adding one host does not open the
// door to another. The last step also takes the entry out of the static list.
TEST(InterceptionTrust, AcceptAllStaysOffAndHostsOnlyByChoice)
{
    EXPECT_FALSE(TKAURLProtocol::getTrustSelfSignedCertificates());
    EXPECT_FALSE(TKAURLProtocol::acceptsServerTrust(QStringLiteral("self.example")));
    TKAURLProtocol::addTrustedHost(QStringLiteral("Self.Example"));
    EXPECT_TRUE(TKAURLProtocol::acceptsServerTrust(QStringLiteral("self.EXAMPLE")));
    EXPECT_FALSE(TKAURLProtocol::acceptsServerTrust(QStringLiteral("other.example")));
    TKAURLProtocol::removeTrustedHost(QStringLiteral("self.example"));
    EXPECT_FALSE(TKAURLProtocol::acceptsServerTrust(QStringLiteral("self.example")));
}

// --- credentials ---

class FakeKeyring final : public SecretBackend
{
public:
    // Works on the caller's map instead of a copy, so the fixture can count and read the entries
    // that the store writes.
    explicit FakeKeyring(QHash<QString, QString> *entries) : m_entries(entries) {}
    SecretAnswer read(const QString &key) override
    {
        // value() would return an empty string for a missing key, so presence is checked first;
        // the store can then tell "nothing kept" from an empty secret.
        if (!m_entries->contains(key))
            return {SecretAnswer::Kind::Missing, {}};
        return {SecretAnswer::Kind::Found, m_entries->value(key)};
    }
    bool write(const QString &key, const QString &value) override
    {
        m_entries->insert(key, value);
        return true;
    }
    bool remove(const QString &key) override
    {
        m_entries->remove(key);
        return true;
    }

private:
    QHash<QString, QString> *m_entries;
};

// Gives each test an empty keyring, an empty memory and a dialog that answers by script, and
// checks at the end that the password never reached the log.
class Credentials : public testing::Test
{
protected:
    void SetUp() override
    {
        keyring.clear();
        SecretStore::setSharedForTesting(std::make_unique<FakeKeyring>(&keyring), folder.path());
        // Credentials kept in memory by an earlier test would answer a challenge and spare the
        // dialog that this test counts.
        WebCredentials::clearMemory();
        // Debug messages are switched on, so the check for the password covers them too and not
        // just warnings.
        log.emplace(MessageCapture::Options().withRules(QStringLiteral("*.debug=true")));
        TKAURLProtocol::registerProtocol();
    }
    void TearDown() override
    {
        // The lines are taken before the capture ends, and checked after it, so a failure message
        // is not captured itself.
        const QStringList logged = log->take();
        log.reset();
        for (const QString &line : logged)
            EXPECT_FALSE(line.contains(QLatin1String("s3cret"))) << line.toStdString();
        // The dialog set by answerDialogWith holds a pointer to this fixture, which is destroyed
        // after the test; it must not stay behind in the class.
        TKAURLProtocol::setCredentialDialog({});
        TKAURLProtocol::unregisterProtocol();
    }
    // Uses a new protocol for each call, so a challenge answered without a dialog must have been
    // answered from what the class or the keyring kept. The realm stays the same, which leaves the
    // address as the only difference between sites. failures above 0 says that earlier credentials
    // were refused.
    ChallengeAnswer challenge(const QUrl &url, int failures = 0)
    {
        TKAURLProtocol p({url, url, {}});
        AuthChallenge c;
        c.url = url;
        c.realm = QStringLiteral("files");
        c.previousFailureCount = failures;
        return p.didReceiveAuthenticationChallenge(c);
    }
    // Replaces the user's answer from here on: result 1 accepts, 0 cancels. The count in dialogs
    // goes on, so the tests compare running totals.
    void answerDialogWith(int result, int persistence)
    {
        TKAURLProtocol::setCredentialDialog([this, result, persistence](const TKAURLProtocol &p) {
            ++dialogs;
            // Noted before answering, so it is the choice offered to the user and not the one
            // given back.
            shownPersistence = p.CredentialsPresistance();
            return CredentialDialogResult{result, QStringLiteral("ann"), QStringLiteral("s3cret"), persistence};
        });
    }
    QHash<QString, QString> keyring;
    QTemporaryDir folder;
    std::optional<MessageCapture> log; // what the test logs, from its start to its end
    int dialogs = 0;
    // Stays -1 until a dialog has been shown.
    int shownPersistence = -1;
};

// Keeps credentials for one origin, forgets the memory, and then varies the address to see which
// requests the keyring may answer. An origin here is scheme, host and port.
TEST_F(Credentials, PermanentGoesToTheKeyringAndAnswersOnlyItsOrigin)
{
    const QUrl site(QStringLiteral("https://files.example:8443/auth/a.pdf"));
    answerDialogWith(1, CredentialPermanent);
    ChallengeAnswer a = challenge(site);
    EXPECT_EQ(a.kind, ChallengeAnswer::Kind::UseCredential);
    EXPECT_EQ(a.user, QStringLiteral("ann"));
    EXPECT_EQ(dialogs, 1);
    // Must stop the test when it fails, since the next line reads the first entry.
    ASSERT_EQ(keyring.size(), 1);
    EXPECT_TRUE(keyring.constBegin().key().contains(QLatin1String("https://files.example:8443")));
    // The choice is preselected in every later dialog.
    EXPECT_EQ(TKAURLProtocol::defaultCredentialPersistence(), int(CredentialPermanent));

    // Same origin after the process forgot its memory: from the keyring, no dialog.
    WebCredentials::clearMemory();
    // The path and the capitals of the host differ, but the origin is the same, so the dialog
    // count stays at 1.
    a = challenge(QUrl(QStringLiteral("https://FILES.example:8443/other")));
    EXPECT_EQ(a.kind, ChallengeAnswer::Kind::UseCredential);
    EXPECT_EQ(dialogs, 1);
    // Another port, scheme or host: asked again, never answered from what was kept.
    answerDialogWith(0, CredentialForSession);
    // Each address differs from the kept site in one part: the port, the scheme, the host. Each
    // brings up a dialog, which cancels, so the count goes from 1 to 4.
    for (const char *other : {"https://files.example/x", "http://files.example:8443/x", "https://evil.example:8443/x"}) {
        a = challenge(QUrl(QString::fromUtf8(other)));
        EXPECT_EQ(a.kind, ChallengeAnswer::Kind::Cancel) << other;
    }
    EXPECT_EQ(dialogs, 4);
    // These dialogs answered with CredentialForSession but were cancelled, and a cancelled choice
    // does not replace the permanent one as the default.
    EXPECT_EQ(shownPersistence, int(CredentialPermanent));
    // After a refusal of the kept credentials the user is asked.
    a = challenge(site, 1);
    // The credentials for this origin are still in the keyring, yet a failure count of 1 passes
    // them over. Otherwise the same refused password would be sent again.
    EXPECT_EQ(dialogs, 5);
    // This dialog does not count itself. It is accepted with CredentialForSession, so that choice,
    // not the permanent one, is now offered by default.
    TKAURLProtocol::setCredentialDialog([](const TKAURLProtocol &) {
        return CredentialDialogResult{1, QStringLiteral("ann"), QStringLiteral("s3cret"), CredentialForSession};
    });
    challenge(QUrl(QStringLiteral("https://temp.example/")));
    WebCredentials::forget(site);
}

// Both halves run the same two challenges to one origin: kept for the session, the second is
// answered from memory; with CredentialNone both ask.
TEST_F(Credentials, TemporaryStaysInMemoryAndDontSaveKeepsNothing)
{
    answerDialogWith(1, CredentialForSession);
    challenge(QUrl(QStringLiteral("https://temp.example/")));
    EXPECT_TRUE(keyring.isEmpty());
    EXPECT_EQ(challenge(QUrl(QStringLiteral("https://temp.example/b"))).kind, ChallengeAnswer::Kind::UseCredential);
    EXPECT_EQ(dialogs, 1);
    answerDialogWith(1, CredentialNone);
    challenge(QUrl(QStringLiteral("https://once.example/")));
    challenge(QUrl(QStringLiteral("https://once.example/")));
    // One dialog from the first half and two from the second.
    EXPECT_EQ(dialogs, 3); // kept for nothing: asked each time
    EXPECT_TRUE(keyring.isEmpty());
}

// The login delegate is asked before any dialog. With present false its cancel flag alone decides
// between going on without credentials and cancelling, and the scripted dialog, which would
// accept, must not appear.
TEST_F(Credentials, ALoginDelegateThatDeclinesDecides)
{
    Recorder d;
    d.present = false;
    const QUrl url(QStringLiteral("https://d.example/"));
    const WebRequest page{url, url, {}};
    TKAURLProtocol::addLoginDelegateForRequest(&d, page);
    answerDialogWith(1, CredentialForSession);
    TKAURLProtocol p(page);
    AuthChallenge c;
    c.url = url;
    EXPECT_EQ(p.didReceiveAuthenticationChallenge(c).kind, ChallengeAnswer::Kind::ContinueWithout);
    d.cancelFlag = true;
    EXPECT_EQ(p.didReceiveAuthenticationChallenge(c).kind, ChallengeAnswer::Kind::Cancel);
    EXPECT_EQ(dialogs, 0);
    // cancelFlag is still true, yet the answer is not Cancel: for this method the delegate's wish
    // does not count.
    c.method = AuthChallenge::Method::ClientCertificate; // no client certificate is ever sent
    EXPECT_EQ(p.didReceiveAuthenticationChallenge(c).kind, ChallengeAnswer::Kind::ContinueWithout);
    // The table holds a pointer to the local d, so the entry has to go before the test returns.
    TKAURLProtocol::removeLoginDelegateForRequest(page);
}

// --- bookmarks ---

TEST(Bookmarks, AddListReorderEditDelete)
{
    // The list lives in the shared user defaults, so whatever was stored there before is removed
    // first.
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("bookmarks"));
    {
        ViewBookmarkViewController empty;
        empty.view();
        EXPECT_EQ(empty.table()->count(), 0);
    }
    // Runs the add view as a user would: it opens with the page's name, another name is typed over
    // it, and saving closes the view. The view closes for a duplicate as well, which the last of
    // the four calls relies on.
    const auto add = [](const char *name, const char *url, const char *typed) {
        AddBookmarkViewController a;
        a.setBookmarkUrl(QString::fromUtf8(name), QUrl(QString::fromUtf8(url)));
        bool closed = false;
        a.onDismiss = [&] { closed = true; };
        a.view();
        a.nameField()->setText(QString::fromUtf8(typed));
        a.saveAction();
        EXPECT_TRUE(closed);
    };
    add("One", "https://one.example/", "First");
    add("Two", "https://two.example/", "Second");
    add("Three", "https://three.example/", "Third");
    add("Again", "https://one.example/", "Ignored"); // already there: nothing added
    BookmarkList list = browserbookmarks::read();
    // Four calls, three entries: the fourth repeats the address of the first, and its different
    // name does not make it new. The test stops here on failure, since the lines below index the
    // list.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0)->name, QStringLiteral("First"));
    EXPECT_EQ(list.at(2)->name, QStringLiteral("Third"));

    {
        ViewBookmarkViewController v;
        v.view();
        // First, Second, Third becomes Third, First, Second; the row numbers below refer to this
        // new order.
        v.moveRow(2, 0); // stored at once
        EXPECT_EQ(browserbookmarks::read().at(0)->name, QStringLiteral("Third"));
        v.editButtonAction();
        // The same call opens a page when the list is not being edited, so editButtonAction has to
        // come first.
        v.selectRow(1); // editing: the edit view for "First"
        ASSERT_NE(v.editor(), nullptr);
        v.editor()->nameField()->setText(QStringLiteral("Renamed"));
        v.editor()->urlField()->setText(QStringLiteral("https://renamed.example/"));
        // Takes the texts from the editor back into row 1.
        v.backFromEditor();
        // Row 2 is "Second" after the move.
        v.deleteRow(2);
        EXPECT_EQ(browserbookmarks::read().size(), 3); // deletions wait for the next store
        QUrl opened;
        bool closed = false;
        v.onOpen = [&](const QUrl &u) { opened = u; };
        v.onDismiss = [&] { closed = true; };
        // Ends editing, so that selecting a row opens it again instead of bringing up the editor.
        v.doneEditingButtonAction();
        v.selectRow(0);
        EXPECT_EQ(opened, QUrl(QStringLiteral("https://three.example/")));
        EXPECT_TRUE(closed);
    }
    list = browserbookmarks::read();
    // Read after the view is gone, when the deletion must have been stored: of Third, First and
    // Second, the first two remain, and First has its new name and address.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(1)->name, QStringLiteral("Renamed"));
    EXPECT_EQ(list.at(1)->url, QUrl(QStringLiteral("https://renamed.example/")));

    // An unreadable entry is an empty list.
    UserDefaults::standardUserDefaults()->setObjectForKey(QByteArray("garbage"), QStringLiteral("bookmarks"));
    // Reading must survive bytes that are not a bookmark list, since the entry is ordinary stored
    // data.
    EXPECT_TRUE(browserbookmarks::read().isEmpty());
}

// Source and existing file hold different text, so the contents show which of them ended up under
// which name.
TEST(FreeNames, CopyNeverReplacesAFileAlreadyThere)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src.bin"));
    QFile s(source);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write("new");
    // Closing writes out the buffered bytes; the copy made below would otherwise miss them.
    s.close();
    const QString folder = dir.filePath(QStringLiteral("WebDownloads"));
    QDir().mkpath(folder);
    QFile old(folder + QStringLiteral("/Page.pdf"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const Result<QString> placed = FileNames::copyUnderFreeName(source, folder, QStringLiteral("Page.pdf"));
    ASSERT_TRUE(placed);
    // "Page.pdf" is taken, so the number goes between the stem and the extension, and it starts at
    // 2.
    EXPECT_EQ(QFileInfo(placed.value()).fileName(), QStringLiteral("Page 2.pdf"));
    QFile check(folder + QStringLiteral("/Page.pdf"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // The new name alone would not prove that the file already there was left as it was.
    EXPECT_EQ(check.readAll(), QByteArray("old"));
}

} // namespace
