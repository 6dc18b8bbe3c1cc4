// SPDX-License-Identifier: AGPL-3.0-or-later
// The in-app browser with real pages from a loopback server: addresses and the probe, files
// a page leads to taken into the library under safe names, pages printed to PDF, the long
// press menu, and (with CORVANELLE_SHOTS set to a folder) screenshots of its states.
#include "BrowserServer.h"
#include "RecordingShell.h"
#include "WebWait.h"

#include <web/BrowserRules.h>
#include <web/PrintPDFWebView.h>
#include <web/RovaBrowserViewController.h>
#include <web/RovaWebView.h>
#include <web/TKADownloadDialog.h>
#include <web/WebCredentialDialog.h>

#include <app/QlTheme.h>
#include <engine/fitz/PdfEngine.h>
#include <platform/foundation/AppFolders.h>
#include <widgets/FlatSegmentedControl.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

namespace {

using browsertest::BrowserServer;
using webtest::waitUntil;

class Observer final : public WebDownloadObserver
{
public:
    QStringList told;
    bool want = true;
    bool webViewWillDownloadFile(QObject *, const QString &) override { return want; }
    void webViewDownloadOK(QObject *, const QString &md5) override { told << md5; }
};

QByteArray pdfBytes()
{
    QFile f(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString downloads()
{
    return AppFolders::documentsFolder() + QStringLiteral("/WebDownloads");
}

void shoot(QWidget *w, const char *name)
{
    const QString folder = qEnvironmentVariable("CORVANELLE_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    webtest::settle(300);
    w->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
}

class BrowserView : public testing::Test
{
protected:
    void SetUp() override
    {
        QDir(downloads()).removeRecursively();
        server.put(QStringLiteral("doc.pdf"), pdfBytes());
        QImage pic(40, 40, QImage::Format_RGB32);
        pic.fill(Qt::blue);
        pic.save(server.root() + QStringLiteral("/pic.png"));
        RovaBrowserViewController::environment().confirmDownload = [this](const QString &name) {
            asked << name;
            return true;
        };
    }
    void TearDown() override { RovaBrowserViewController::environment().confirmDownload = {}; }

    std::unique_ptr<RovaBrowserViewController> open(const QUrl &url, int mode = 0)
    {
        auto b = std::make_unique<RovaBrowserViewController>();
        b->setControllerThatObserves(&observer);
        b->setEnableWebDownload(true);
        b->loadURL(url); // remembered until the view exists
        b->setBrowserMode(mode);
        host.resize(1000, 700);
        host.show();
        QWidget *v = b->view();
        v->setParent(&host);
        v->setGeometry(680, 70, 320, 630);
        v->show();
        return b;
    }
    bool loaded(RovaBrowserViewController *b, const QString &path)
    {
        // Until the page's own title arrives the engine shows its address as the title.
        return waitUntil([&] {
            return b->webView()->url().path() == path && !b->webView()->title().isEmpty()
                   && !b->webView()->title().contains(QLatin1String("127.0.0.1"));
        }, 20000);
    }
    QStringList placed() const { return QDir(downloads()).entryList(QDir::Files); }

    BrowserServer server;
    Observer observer;
    QWidget host;
    QStringList asked;
};

TEST_F(BrowserView, LoadsTheRememberedAddressAndRefusesOtherSchemes)
{
    ASSERT_TRUE(server.isRunning());
    auto b = open(server.url(QStringLiteral("/page.html")));
    ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
    EXPECT_EQ(b->webView()->title(), QStringLiteral("Links & files"));
    EXPECT_EQ(b->MainRequest().url, server.url(QStringLiteral("/page.html")));
    // A script sending the page to a local file or to our own links goes nowhere.
    for (const char *target : {"file:///etc/hostname", "corvanelle3app://open"}) {
        b->webView()->page()->runJavaScript(QStringLiteral("location.href='%1'").arg(QLatin1String(target)));
        webtest::settle(400);
        EXPECT_EQ(b->webView()->url().path(), QStringLiteral("/page.html")) << target << " "
            << b->webView()->url().toString().toStdString();
    }
    for (const char *target : {"about:blank", "ftp://127.0.0.1/x", "corvanelle3app://open"}) {
        b->loadURL(QUrl(QString::fromLatin1(target)));
        webtest::settle(400);
        EXPECT_EQ(b->webView()->url().path(), QStringLiteral("/page.html")) << target;
    }
    // Typed text without a scheme is loaded with http in front.
    b->locationField()->setText(QStringLiteral("127.0.0.1:%1/bytes?n=10&type=text/html").arg(server.port()));
    emit b->locationField()->returnPressed();
    EXPECT_TRUE(waitUntil([&] { return b->webView()->url().path() == QStringLiteral("/bytes"); }, 20000));
    EXPECT_EQ(b->webView()->url().scheme(), QStringLiteral("http"));
}

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// What a script of ours reads in the page, once it answers.
QVariant evaluate(RovaBrowserViewController *b, const QString &script)
{
    std::optional<QVariant> out;
    b->webView()->runOwnScript(script, [&](const QVariant &v) { out = v; });
    waitUntil([&] { return out.has_value(); }, 5000);
    return out.value_or(QVariant());
}

} // namespace

// A page on this computer typed into the address field shows with its picture, and a link on
// it leads to another of its pages and back; the page's own script cannot take it to another
// local file, nor can a link of a page of the web.
TEST_F(BrowserView, APageOnThisComputerOpensWhereTheUserAsksForIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The page's folder, and a picture beside it that is none of its own.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("site/pictures")));
    const auto in = [&](const char *name) { return dir.filePath(QStringLiteral("site/") + QLatin1String(name)); };
    QImage pic(40, 30, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    ASSERT_TRUE(pic.save(in("pictures/pic.png")));
    ASSERT_TRUE(pic.save(dir.filePath(QStringLiteral("outside.png"))));
    writeFile(in("page.html"),
              "<html><head><title>Local page</title></head><body><img id='pic' src='pictures/pic.png'>"
              "<img id='outside' src='../outside.png'>"
              "<p><a id='next' href='next.html'>Next</a></p></body></html>");
    writeFile(in("next.html"),
              "<html><head><title>Next local page</title></head><body><p>next</p></body></html>");
    writeFile(in("other.html"),
              "<html><head><title>Other local file</title></head><body><p>other</p></body></html>");
    const QUrl page = QUrl::fromLocalFile(in("page.html"));
    const QUrl other = QUrl::fromLocalFile(in("other.html"));
    auto b = open(QUrl());
    const auto titled = [&](const char *title) {
        return waitUntil([&] { return b->webView()->title() == QLatin1String(title); }, 20000);
    };

    b->locationField()->setText(page.toString());
    emit b->locationField()->returnPressed();
    ASSERT_TRUE(titled("Local page")) << b->webView()->url().toString().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(b.get(), QStringLiteral("String(document.getElementById('pic').naturalWidth)")).toString()
               == QLatin1String("40");
    }, 10000)) << "the page's own picture is not shown";
    // Nothing else of the computer: no picture outside its folder, no file read by a request.
    EXPECT_EQ(evaluate(b.get(), QStringLiteral("String(document.getElementById('outside').naturalWidth)")).toString(),
              QStringLiteral("0"));
    for (const QString &file : {QStringLiteral("other.html"), QStringLiteral("../outside.png")}) {
        const QString read = evaluate(b.get(), QStringLiteral(
            "(function () { try { var x = new XMLHttpRequest(); x.open('GET', '%1', false); x.send();"
            " return 'read ' + x.status + ' ' + x.responseText.length; } catch (e) { return 'refused'; } })()")
            .arg(file)).toString();
        EXPECT_TRUE(read == QLatin1String("refused") || read.startsWith(QLatin1String("read 0 0")))
            << file.toStdString() << ": " << read.toStdString();
    }

    // The page's own script going to another local file goes nowhere, whether it sets the
    // address or clicks a link of its own.
    for (const QString &script : {QStringLiteral("location.href='%1'").arg(other.toString()),
                                  QStringLiteral("document.getElementById('next').click()")}) {
        b->webView()->page()->runJavaScript(script);
        webtest::settle(600);
        EXPECT_EQ(b->webView()->url(), page) << script.toStdString();
    }

    // A link the user clicks leads to its other page, shown in the field; back returns.
    const QStringList at = evaluate(b.get(), QStringLiteral(
        "(function () { var r = document.getElementById('next').getBoundingClientRect();"
        " return [String(r.left + r.width / 2), String(r.top + r.height / 2)]; })()")).toStringList();
    ASSERT_EQ(at.size(), 2);
    QWidget *target = b->webView()->focusProxy();
    ASSERT_NE(target, nullptr);
    const QPointF point(at[0].toDouble(), at[1].toDouble());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, point, target->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    ASSERT_TRUE(titled("Next local page"));
    EXPECT_EQ(b->locationField()->text(), QUrl::fromLocalFile(in("next.html")).toString());
    b->goBack();
    EXPECT_TRUE(titled("Local page"));

    // A page of the web cannot lead there.
    b->loadURL(server.url(QStringLiteral("/page.html")));
    ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
    b->webView()->page()->runJavaScript(
        QStringLiteral("var a = document.createElement('a'); a.href = '%1'; document.body.appendChild(a); a.click();")
            .arg(other.toString()));
    webtest::settle(600);
    EXPECT_EQ(b->webView()->url().path(), QStringLiteral("/page.html"));
}

namespace {

// A page of this computer in a folder of its own, with the files it names.
struct LocalSite
{
    QTemporaryDir dir;
    QString in(const QString &name) const { return dir.filePath(QStringLiteral("site/") + name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(in(name)); }
    bool put(const QString &name, const QByteArray &bytes) const
    {
        if (!QDir(dir.path()).mkpath(QStringLiteral("site")))
            return false;
        writeFile(in(name), bytes);
        return QFileInfo::exists(in(name));
    }
};

// A left click on the middle of the page's element `id`, as the user's pointer makes it.
bool clickOn(RovaBrowserViewController *b, const QString &id)
{
    const QStringList at =
        evaluate(b,
                 QStringLiteral(
                     "(function () { var e = document.getElementById('%1'); if (!e) return [];"
                     " var r = e.getBoundingClientRect();"
                     " return [String(r.left + r.width / 2), String(r.top + r.height / 2)]; })()")
                     .arg(id))
            .toStringList();
    QWidget *target = b->webView()->focusProxy();
    if (at.size() != 2 || !target)
        return false;
    const QPointF point(at[0].toDouble(), at[1].toDouble());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, point, target->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    return true;
}

// Return on the page's element `id`, given the keys first.
bool pressReturnOn(RovaBrowserViewController *b, const QString &id)
{
    if (evaluate(b, QStringLiteral(
                        "(function () { var e = document.getElementById('%1'); if (!e) return 'no';"
                        " e.focus(); return document.activeElement === e ? 'yes' : 'no'; })()")
                        .arg(id))
            .toString() != QLatin1String("yes"))
        return false;
    QWidget *target = b->webView()->focusProxy();
    if (!target)
        return false;
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(target, &e);
    }
    return true;
}

} // namespace

// Right after the user's click a page of this computer moves to another of its files only
// by the link the click (or Return on the focused link) was on: its own script, run by that
// click elsewhere or on a link of its own that it turns to another file, goes nowhere.
TEST_F(BrowserView, ALocalPageMovesOnlyByTheLinkTheUserClicked)
{
    LocalSite site;
    ASSERT_TRUE(site.dir.isValid());
    ASSERT_TRUE(
        site.put(QStringLiteral("page.html"),
                 "<html><head><title>Local page</title></head><body style='margin:0'>"
                 "<p id='words' style='font-size:40px'>Words to click on</p>"
                 "<p style='font-size:40px'><a id='next' href='next.html'>Next</a></p>"
                 "<p style='font-size:40px'><a id='turned' href='next.html'>Turned</a></p>"
                 "<script>"
                 "document.getElementById('words').addEventListener('click', function () {"
                 "  setTimeout(function () { location.href = 'other.html'; }, 200); });"
                 "document.getElementById('turned').addEventListener('click', function (e) {"
                 "  e.preventDefault(); location.href = 'other.html'; });"
                 "</script></body></html>"));
    ASSERT_TRUE(site.put(
        QStringLiteral("next.html"),
        "<html><head><title>Next local page</title></head><body><p>next</p></body></html>"));
    ASSERT_TRUE(site.put(
        QStringLiteral("other.html"),
        "<html><head><title>Other local file</title></head><body><p>other</p></body></html>"));
    const QUrl page = site.url(QStringLiteral("page.html"));
    auto b = open(QUrl());
    const auto titled = [&](const char *title) {
        return waitUntil([&] { return b->webView()->title() == QLatin1String(title); }, 20000);
    };
    struct Case
    {
        const char *what;
        const char *id;
        bool byKey;
        const char *lands; // the page's title after the gesture
    };
    const Case cases[] = {
        {"a click on the page's words, whose script moves on", "words", false, "Local page"},
        {"a click on a link the page's script turns elsewhere", "turned", false, "Local page"},
        {"Return on that link", "turned", true, "Local page"},
        {"a click on a link", "next", false, "Next local page"},
        {"Return on a link", "next", true, "Next local page"},
    };
    for (const Case &c : cases) {
        // A fresh copy of the page each time: the old one's marker gone, the new one complete.
        evaluate(b.get(), QStringLiteral("window.oldCopy = 'yes'"));
        b->loadURL(page);
        ASSERT_TRUE(waitUntil(
            [&] {
                return b->webView()->title() == QLatin1String("Local page") &&
                       evaluate(b.get(),
                                QStringLiteral("(window.oldCopy || '') + document.readyState"))
                               .toString() == QLatin1String("complete");
            },
            20000))
            << c.what;
        ASSERT_TRUE(c.byKey ? pressReturnOn(b.get(), QString::fromLatin1(c.id))
                            : clickOn(b.get(), QString::fromLatin1(c.id)))
            << c.what;
        if (QLatin1String(c.lands) == QLatin1String("Local page")) {
            webtest::settle(900);
            EXPECT_EQ(b->webView()->url(), page) << c.what;
            EXPECT_EQ(b->webView()->title(), QStringLiteral("Local page")) << c.what;
        } else {
            EXPECT_TRUE(titled(c.lands)) << c.what << ": " << b->webView()->title().toStdString();
            // The field may still show the page left for a moment, until the browser's look at
            // the page shown after the last load.
            const QString next = site.url(QStringLiteral("next.html")).toString();
            EXPECT_TRUE(waitUntil([&] { return b->locationField()->text() == next; }, 5000))
                << c.what << ": " << b->locationField()->text().toStdString();
        }
    }
}

// A PDF or EPUB file of this computer, typed into the address field or behind a link clicked
// on a local page, goes to the library's reader; the page shown and its address stay.
TEST_F(BrowserView, ALocalDocumentOpensInTheReader)
{
    LocalSite site;
    ASSERT_TRUE(site.dir.isValid());
    ASSERT_TRUE(site.put(
        QStringLiteral("page.html"),
        "<html><head><title>Local page</title></head><body>"
        "<p style='font-size:40px'><a id='doc' href='Paper.PDF'>The paper</a></p></body></html>"));
    ASSERT_TRUE(site.put(QStringLiteral("Paper.PDF"), pdfBytes()));
    ASSERT_TRUE(site.put(QStringLiteral("book.epub"), "PK"));
    QStringList opened;
    RovaBrowserViewController::environment().openDocument = [&](const QString &path) {
        opened << path;
    };
    const QUrl page = site.url(QStringLiteral("page.html"));
    {
        // A document's address the browser opens on (left in its field when it last closed)
        // waits in the field: opening the browser imports nothing.
        auto first = open(site.url(QStringLiteral("Paper.PDF")));
        webtest::settle(1000);
        EXPECT_TRUE(opened.isEmpty()) << opened.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(first->locationField()->text(), site.url(QStringLiteral("Paper.PDF")).toString());
    }
    auto b = open(QUrl());
    b->loadURL(page);
    ASSERT_TRUE(
        waitUntil([&] { return b->webView()->title() == QLatin1String("Local page"); }, 20000));
    struct Case
    {
        const char *what;
        QString typed; // typed into the field; empty: the link is clicked
        QString opens; // the file handed to the reader; empty: none
    };
    const Case cases[] = {
        {"a typed path", site.in(QStringLiteral("book.epub")),
         site.in(QStringLiteral("book.epub"))},
        {"a typed file: address", site.url(QStringLiteral("Paper.PDF")).toString(),
         site.in(QStringLiteral("Paper.PDF"))},
        {"a clicked link", QString(), site.in(QStringLiteral("Paper.PDF"))},
        {"a typed path of no file", site.in(QStringLiteral("gone.pdf")), QString()},
    };
    for (const Case &c : cases) {
        opened.clear();
        if (c.typed.isEmpty()) {
            ASSERT_TRUE(clickOn(b.get(), QStringLiteral("doc")));
        } else {
            b->locationField()->setText(c.typed);
            emit b->locationField()->returnPressed();
        }
        if (c.opens.isEmpty()) {
            webtest::settle(600);
            EXPECT_TRUE(opened.isEmpty()) << c.what;
        } else {
            EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 10000)) << c.what;
            EXPECT_EQ(opened, QStringList{c.opens}) << c.what;
        }
        EXPECT_EQ(b->webView()->url(), page) << c.what;
        // A path of no file stays in the field to be put right.
        EXPECT_EQ(b->locationField()->text(), c.opens.isEmpty() ? c.typed : page.toString())
            << c.what;
        EXPECT_TRUE(asked.isEmpty()) << c.what << ": a file of this computer is no download";
    }
    RovaBrowserViewController::environment().openDocument = {};
}

// "Open in the system browser" hands the desktop the web page or the page of this computer
// shown; a local path typed but not opened is not handed on.
TEST_F(BrowserView, TheSystemBrowserGetsThePageShown)
{
    LocalSite site;
    ASSERT_TRUE(site.dir.isValid());
    ASSERT_TRUE(
        site.put(QStringLiteral("page.html"),
                 "<html><head><title>Local page</title></head><body><p>local</p></body></html>"));
    ASSERT_TRUE(site.put(QStringLiteral("run.sh"), "#!/bin/sh\n"));
    QList<QUrl> handed;
    RovaBrowserViewController::environment().openExternally = [&](const QUrl &u) { handed << u; };
    auto b = open(QUrl());
    struct Case
    {
        const char *what;
        QUrl shown;    // loaded first
        QString field; // then typed into the field without Return (empty: left as shown)
        QUrl handed;   // empty: nothing
    };
    const QUrl page = site.url(QStringLiteral("page.html"));
    const QUrl web = server.url(QStringLiteral("/page.html"));
    const Case cases[] = {
        {"a web page", web, QString(), web},
        {"a page of this computer", page, QString(), page},
        {"another local file typed over it", page, site.in(QStringLiteral("run.sh")), QUrl()},
    };
    for (const Case &c : cases) {
        handed.clear();
        b->loadURL(c.shown);
        ASSERT_TRUE(waitUntil(
            [&] {
                return b->webView()->url() == c.shown && !b->webView()->title().isEmpty() &&
                       !b->webView()->title().contains(QLatin1String("127.0.0.1")) &&
                       !b->webView()->title().contains(QLatin1String("page.html"));
            },
            20000))
            << c.what;
        if (!c.field.isEmpty())
            b->locationField()->setText(c.field);
        b->openSafari();
        EXPECT_EQ(handed, c.handed.isEmpty() ? QList<QUrl>() : QList<QUrl>{c.handed}) << c.what;
    }
    RovaBrowserViewController::environment().openExternally = {};
}

// An address typed while the first one is still being probed is the one that stays: the
// probe's late answer loads nothing over it.
TEST_F(BrowserView, AnAddressTypedWhileTheFirstIsProbedStays)
{
    BrowserServer tls(true);
    ASSERT_TRUE(tls.isRunning());
    TKAURLProtocol::addTrustedHost(QStringLiteral("127.0.0.1"));
    auto b = open(tls.url(QStringLiteral("/slow?ms=1500")));
    const QUrl typed = server.url(QStringLiteral("/page.html"));
    b->locationField()->setText(typed.toString());
    emit b->locationField()->returnPressed();
    ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
    webtest::settle(5000); // the probe has answered, and a page it loaded would show by now
    EXPECT_EQ(b->locationField()->text(), typed.toString());
    EXPECT_EQ(b->webView()->url(), typed);
    TKAURLProtocol::removeTrustedHost(QStringLiteral("127.0.0.1"));
}

TEST_F(BrowserView, AProbeFindingAFileShowsTheSiteAndOffersTheFile)
{
    // The probe asks over https; the user accepted this host's own certificate.
    BrowserServer tls(true);
    ASSERT_TRUE(tls.isRunning());
    tls.put(QStringLiteral("doc.pdf"), pdfBytes());
    TKAURLProtocol::addTrustedHost(QStringLiteral("127.0.0.1"));
    const QUrl file = tls.url(QStringLiteral("/file?path=doc.pdf&name=doc.pdf&type=application/pdf"));
    auto b = open(file);
    ASSERT_TRUE(waitUntil([&] { return !placed().isEmpty(); }, 30000));
    EXPECT_EQ(tls.requests().constFirst().value(QStringLiteral("path")).toString(), file.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    ASSERT_EQ(asked.size(), 1);
    const QString name = placed().constFirst();
    EXPECT_EQ(name, QStringLiteral("doc_") + browserrules::addressDigest(file) + QStringLiteral(".pdf"));
    EXPECT_EQ(QFile(downloads() + QLatin1Char('/') + name).size(), pdfBytes().size());
    ASSERT_EQ(observer.told.size(), 1);
    EXPECT_EQ(observer.told.constFirst().size(), 64);
    // The site's origin is shown, not a bare host name.
    EXPECT_TRUE(waitUntil([&] { return b->webView()->url().path() == QStringLiteral("/"); }, 20000))
        << b->webView()->url().toString().toStdString() << " " << b->locationField()->text().toStdString();
    EXPECT_EQ(b->webView()->url().host(), QStringLiteral("127.0.0.1"));
    TKAURLProtocol::removeTrustedHost(QStringLiteral("127.0.0.1"));
}

TEST_F(BrowserView, LinkedFilesAreTakenUnderSafeNamesAndPicturesAreShown)
{
    auto b = open(server.url(QStringLiteral("/page.html")));
    ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
    // A suggested name that climbs out of the folder lands inside it, made safe.
    b->loadURL(server.url(QStringLiteral("/file?path=doc.pdf&name=..%2F..%2Fx.pdf&type=application/pdf")));
    ASSERT_TRUE(waitUntil([&] { return !placed().isEmpty(); }, 30000));
    const QString name = placed().constFirst();
    EXPECT_TRUE(name.startsWith(QLatin1String("x_"))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QLatin1String(".pdf")));
    EXPECT_FALSE(QFile::exists(AppFolders::documentsFolder() + QStringLiteral("/x.pdf")));
    EXPECT_FALSE(QFile::exists(QFileInfo(AppFolders::documentsFolder()).path() + QStringLiteral("/x.pdf")));

    // "No" downloads nothing.
    RovaBrowserViewController::environment().confirmDownload = [](const QString &) { return false; };
    b->loadURL(server.url(QStringLiteral("/file?path=doc.pdf&name=other.pdf&type=application/pdf")));
    webtest::settle(1500);
    EXPECT_EQ(placed().size(), 1);

    // A picture is shown in the page.
    b->loadURL(server.url(QStringLiteral("/file?path=pic.png&type=image/png")));
    EXPECT_TRUE(waitUntil([&] { return b->webView()->url().path() == QStringLiteral("/file"); }, 20000));
    webtest::settle(500);
    EXPECT_EQ(placed().size(), 1);
}

TEST_F(BrowserView, PrintingMakesAnA4PdfAndNeverReplacesAFile)
{
    auto b = open(server.url(QStringLiteral("/page.html")));
    ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
    QStringList paths;
    QObject::connect(b.get(), &RovaBrowserViewController::documentPlaced, &host,
                     [&](const QString &path, const QString &) { paths << path; });
    b->downloadPdf();
    ASSERT_TRUE(waitUntil([&] { return paths.size() == 1; }, 30000));
    const QString expected = QStringLiteral("Links & files_")
                             + browserrules::addressDigest(server.url(QStringLiteral("/page.html"))) + QStringLiteral(".pdf");
    EXPECT_EQ(QFileInfo(paths[0]).fileName(), expected) << paths[0].toStdString();
    QFile first(paths[0]);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = first.readAll();
    first.close();
    {
        const std::u16string name = paths[0].toStdU16String();
        std::unique_ptr<PdfEngine> engine(PdfEngine::CreateFromFileName(name.c_str(), nullptr));
        ASSERT_TRUE(engine);
        EXPECT_GE(engine->PageCount(), 1);
        const auto box = engine->PageMediabox(1);
        EXPECT_NEAR(box.dx, 595.22, 1.0);
        EXPECT_NEAR(box.dy, 841.85, 1.0);
    }
    b->downloadPdf();
    ASSERT_TRUE(waitUntil([&] { return paths.size() == 2; }, 30000));
    EXPECT_NE(paths[1], paths[0]);
    QFile again(paths[0]);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), firstBytes);
    EXPECT_EQ(observer.told.size(), 2);
}

TEST_F(BrowserView, OffScreenPrintingSettlesAfterTheLastLoad)
{
    PrintPDFWebView::setDelaysForTesting(300, 200, 20000);
    QWidget root;
    root.resize(800, 600);
    root.show();
    std::optional<WebPageToPdf::Outcome> outcome;
    {
        PrintPDFWebView printer(&root, &observer);
        printer.loadURL(server.url(QStringLiteral("/page.html")), [&](WebPageToPdf::Outcome o) { outcome = o; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
        EXPECT_EQ(*outcome, WebPageToPdf::Outcome::Stored);
    }
    EXPECT_EQ(placed().size(), 1);
    outcome.reset();
    {
        PrintPDFWebView printer(&root, &observer);
        printer.loadURL(QUrl(QStringLiteral("http://127.0.0.1:1/nothing")), [&](WebPageToPdf::Outcome o) { outcome = o; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
        EXPECT_EQ(*outcome, WebPageToPdf::Outcome::FailedForNow);
    }
    PrintPDFWebView::setDelaysForTesting(2000, 1000, 60000);
}

TEST_F(BrowserView, LongPressMenuOpensAndCopiesDecodedAddresses)
{
    auto b = open(server.url(QStringLiteral("/page.html")), 2);
    ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
    EXPECT_TRUE(b->researchModeSegControl()->isVisible());
    const QUrl link = server.url(QStringLiteral("/a%20b.html"));
    const QUrl image = server.url(QStringLiteral("/pic%20one.png"));
    b->showLongPressMenu(QPoint(50, 50), link, image);
    ASSERT_NE(b->longPressMenu(), nullptr);
    EXPECT_EQ(b->urlToHandle(), image); // the picture wins over the link
    shoot(b->longPressMenu(), "browser-longpress-menu");
    b->chooseLongPressEntry(1);
    EXPECT_EQ(QApplication::clipboard()->text(), image.toString(QUrl::FullyEncoded).replace(QStringLiteral("%20"), QStringLiteral(" ")));
    b->longPressMenu()->hide();
    b->showLongPressMenu(QPoint(50, 50), QUrl(), QUrl()); // plain text: nothing
    b->chooseLongPressEntry(0);
    b->showLongPressMenu(QPoint(50, 50), server.url(QStringLiteral("/bytes?n=5&type=text/html")), QUrl());
    b->longPressMenu()->hide();
    b->chooseLongPressEntry(0);
    EXPECT_TRUE(waitUntil([&] { return b->webView()->url().path() == QStringLiteral("/bytes"); }, 20000));
}

// A selection has its menu (shown once a selection by the pointer has settled, and as its
// context menu): Copy, Research and Excerpt, which puts the text on the clipboard for the notes.
TEST_F(BrowserView, ASelectionOffersCopyResearchAndExcerpt)
{
    auto b = open(server.url(QStringLiteral("/page.html")));
    ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
    EXPECT_EQ(b->selectionMenu(), nullptr);
    bool selected = false;
    b->webView()->page()->runJavaScript(
        QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.body);"
                       "var s=getSelection();s.removeAllRanges();s.addRange(r);return s.toString();})()"),
        [&](const QVariant &text) { selected = !text.toString().trimmed().isEmpty(); });
    ASSERT_TRUE(waitUntil([&] { return selected; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !b->webView()->page()->selectedText().isEmpty(); }, 10000));
    b->showSelectionMenu();
    ASSERT_TRUE(b->selectionMenu() && b->selectionMenu()->isVisible());
    QStringList entries;
    for (QAction *a : b->selectionMenu()->actions())
        entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Copy", "Research", "Excerpt"}));
    const QString text = b->webView()->page()->selectedText();
    QApplication::clipboard()->clear();
    b->selectionMenu()->actions().at(2)->trigger();
    EXPECT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == text; }, 10000))
        << QApplication::clipboard()->text().toStdString();
    // Without a selection there is no menu to show.
    b->selectionMenu()->hide();
    b->webView()->page()->runJavaScript(QStringLiteral("getSelection().removeAllRanges();"));
    ASSERT_TRUE(waitUntil([&] { return b->webView()->page()->selectedText().isEmpty(); }, 10000));
    b->showSelectionMenu();
    EXPECT_FALSE(b->selectionMenu() && b->selectionMenu()->isVisible());
}

// The bar's Done and its full-screen picture read on the bar in every theme, wherever the
// browser sits: here in a pane whose palette was made for the window's dark header (light words),
// as the window's own is, which a floating browser over the library lies in.
TEST_F(BrowserView, TheBarReadsInEveryTheme)
{
    RecordingShell shell;
    host.setPalette(QlTheme::windowPalette(host.palette(), QColor(64, 64, 64)));
    auto b = open(QUrl());
    QWidget *bar = b->view()->findChild<QWidget *>(QStringLiteral("browserNavigationBar"));
    ASSERT_TRUE(bar);
    const auto button = [bar](const QString &name) {
        for (QToolButton *t : bar->findChildren<QToolButton *>())
            if (t->accessibleName() == name)
                return t;
        return static_cast<QToolButton *>(nullptr);
    };
    QToolButton *done = button(QStringLiteral("Done"));
    QToolButton *full = button(QStringLiteral("Full screen"));
    ASSERT_TRUE(done && full);
    // The strongest contrast any drawn point of `w` has with the bar.
    const auto strongest = [bar](const QWidget *w, const QColor &under) {
        const QImage shot = bar->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QRect box(QPoint(int(w->x() * ratio), int(w->y() * ratio)), w->size() * ratio);
        double best = 1;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                best = std::max(best, QlTheme::contrastRatio(shot.pixelColor(x, y), under));
        return best;
    };
    for (const char *theme : {"Default", "Sepia", "Gray"}) {
        SCOPED_TRACE(theme);
        shell.app->setCurrentTheme(QString::fromLatin1(theme));
        QApplication::processEvents();
        const QColor header = shell.app->color(QlTheme::Role::BookHeader);
        EXPECT_EQ(bar->grab().toImage().pixelColor(1, 1).rgb(), header.rgb());
        EXPECT_GE(strongest(done, header), 4.5);
        EXPECT_GE(strongest(full, header), 3.0);
        b->goNotebook(); // the other picture, back from full screen
        EXPECT_GE(strongest(full, header), 3.0);
        b->goNotebook();
    }
}

TEST_F(BrowserView, Screenshots)
{
    if (qEnvironmentVariable("CORVANELLE_SHOTS").isEmpty())
        GTEST_SKIP() << "set CORVANELLE_SHOTS to a folder";
    {
        auto b = open(server.url(QStringLiteral("/page.html")));
        ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
        shoot(&host, "browser-floating");
        b->view()->setGeometry(700, 0, 300, 700);
        b->setDockMode(true);
        shoot(&host, "browser-docked");
        b->setDockMode(false);
        b->setFullScreenMode(true);
        b->view()->setGeometry(host.rect());
        shoot(&host, "browser-fullscreen");
    }
    {
        auto b = open(server.url(QStringLiteral("/page.html")), 2);
        ASSERT_TRUE(loaded(b.get(), QStringLiteral("/page.html")));
        shoot(&host, "browser-research");
        b->addBookmark();
        shoot(&host, "browser-addbookmark");
    }
    WebCredentialDialog dialog(QUrl(QStringLiteral("https://files.example:8443/")), QStringLiteral("ann"),
                               QStringLiteral("s3cret"), 2);
    dialog.show();
    shoot(&dialog, "browser-credentials");
    TKADownloadDialog progress;
    QWidget cover;
    cover.resize(320, 480);
    cover.show();
    progress.setCoverView(&cover);
}

} // namespace
