// SPDX-License-Identifier: AGPL-3.0-or-later
// Web pages made into books: the rules on addresses, titles and article HTML, the package
// (checked by the EPUB validator and opened by our engine), the extraction service and the
// direct fetch against loopback servers.
#include "LoopbackServer.h"
#include "WebWait.h"

#include <engine/epub/EPubApi.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/XmlStreamWriter.h>
#include <platform/web/WebBrowsing.h>
#include <web/EpubPackageWriter.h>
#include <web/WebPageToEpub.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

class MemoryKeyring final : public SecretBackend
{
public:
    SecretAnswer read(const QString &key) override
    {
        if (!m_values.contains(key))
            return {SecretAnswer::Kind::Missing, {}};
        return {SecretAnswer::Kind::Found, m_values.value(key)};
    }
    bool write(const QString &key, const QString &value) override
    {
        m_values.insert(key, value);
        return true;
    }
    bool remove(const QString &key) override
    {
        m_values.remove(key);
        return true;
    }

private:
    QHash<QString, QString> m_values;
};

class CountingObserver final : public WebDownloadObserver
{
public:
    bool webViewWillDownloadFile(QObject *, const QString &) override { return true; }
    void webViewDownloadOK(QObject *, const QString &bookmd5) override { told << bookmd5; }
    QStringList told;
};

QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The validator's verdict: empty when the book passes, else its report.
QString epubcheckErrors(const QString &book)
{
    // The validator is an executable jar; run it by its Java runtime, which needs no
    // registration of jar files with the kernel.
    const QString jar = QStandardPaths::findExecutable(QStringLiteral("epubcheck"));
    if (jar.isEmpty())
        return QStringLiteral("epubcheck is not installed (scripts/setup)");
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral("java"), {QStringLiteral("-jar"), jar, book});
    if (!check.waitForFinished(180000))
        return QStringLiteral("epubcheck did not finish");
    const QString out = QString::fromUtf8(check.readAll());
    return check.exitCode() == 0 ? QString() : out;
}

struct OpenedBook
{
    QString title, source;
    int pages = 0;
};

OpenedBook openWithEngine(const QString &book, const QString &folder)
{
    OpenedBook out;
    const auto extracted = ArchiveExtract::extractArchive(book, folder);
    if (!extracted)
        return out;
    if (EPUB_HANDLE reader = EPUB_Create(folder.toUtf8().constData())) {
        out.title = QString::fromUtf8(EPUB_GetTitle(reader));
        if (const char *source = EPUB_GetSourceURL(reader))
            out.source = QString::fromUtf8(source);
        out.pages = EPUB_GetPageCount(reader);
        EPUB_Destroy(reader);
    }
    return out;
}

class WebEpub : public testing::Test
{
protected:
    void SetUp() override
    {
        SecretStore::setSharedForTesting(std::make_unique<MemoryKeyring>(), m_dir.path());
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("webepub/extractionHost"));
        WebPageToEpub::setClockForTesting([] {
            return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        });
    }
    void TearDown() override { WebPageToEpub::setClockForTesting({}); }

    // Runs one conversion to its end; the outcome, or nullopt when `done` was never called.
    std::optional<bool> convert(WebPageToEpub &converter, const QString &address, bool fromExtension = false)
    {
        std::optional<bool> outcome;
        converter.generateEpubFromURLStringFromExtension(address, fromExtension,
                                                         [&](bool ok) { outcome = ok; });
        webtest::waitUntil([&] { return outcome.has_value(); }, 60000);
        return outcome;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(WebEpubRules, AddressesTitlesAndNames)
{
    EXPECT_EQ(WebPageToEpub::desktopAddress(QStringLiteral("https://en.m.wikipedia.org/wiki/Ant")),
              QStringLiteral("https://en.wikipedia.org/wiki/Ant"));
    UserDefaults::standardUserDefaults()->setObjectForKey(QStringLiteral("parser.example"),
                                                          QStringLiteral("webepub/extractionHost"));
    const QUrl service = WebPageToEpub::requestUrl(QStringLiteral("https://a.example/p?x=1&y=a+b"), false);
    EXPECT_EQ(service.toEncoded(),
              QByteArray("https://parser.example/parser?url=https%3A%2F%2Fa.example%2Fp%3Fx%3D1%26y%3Da+b"));
    EXPECT_EQ(WebPageToEpub::requestUrl(QStringLiteral("https://en.m.wikipedia.org/x"), true),
              QUrl(QStringLiteral("https://en.wikipedia.org/x")));
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("webepub/extractionHost"));

    EXPECT_EQ(WebPageToEpub::pageTitle(QStringLiteral("<html><TITLE lang=en>A &amp; B</TITLE>")),
              QStringLiteral("A & B"));
    EXPECT_EQ(WebPageToEpub::pageTitle(QStringLiteral("<html><body>none</body>")), QStringLiteral("NoTitle"));

    const QString slashes = WebPageToEpub::safeTitle(QStringLiteral("a/b\\c"));
    EXPECT_EQ(slashes, QStringLiteral("a_b_c"));
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    EXPECT_EQ(WebPageToEpub::bookFileName(slashes, at), QStringLiteral("a_b_c_2026-03-04 05-06-07"));
    const QString long600 = QString(600, QLatin1Char('t'));
    EXPECT_EQ(WebPageToEpub::safeTitle(long600), QString(512, QLatin1Char('t')));
    EXPECT_EQ(WebPageToEpub::safeTitle(QString(512, QLatin1Char('t'))).size(), 512);
    EXPECT_EQ(WebPageToEpub::bookFileName(WebPageToEpub::safeTitle(long600), at),
              QString(200, QLatin1Char('t')) + QStringLiteral("_2026-03-04 05-06-07"));
}

TEST(WebEpubRules, LazyPicturesAreCleaned)
{
    struct Case
    {
        const char *in, *out;
    } cases[] = {
        // srcset goes; a tag without data-actualsrc keeps its src.
        {"<img src=\"a.png\" srcset=\"a2.png 2x\">", "<img src=\"a.png\" >"},
        // Two lazy tags: the second is rewritten in its place after the first one grew.
        {"<p><img src=\"s.gif\" data-actualsrc=\"one.png\"> mid <img src='t.gif' data-actualsrc='two.png'></p>",
         "<p><img data-oldsrc=\"s.gif\" src=\"one.png\"> mid <img data-oldsrc='t.gif' src='two.png'></p>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebPageToEpub::cleanContent(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(WebEpubRules, XmlWriterEscapesWhatItWrites)
{
    XmlStreamWriter w;
    w.startDocument();
    w.startElement(QStringLiteral("t"));
    w.writeAttribute(QStringLiteral("a"), QStringLiteral("\"x\" & <y>"));
    w.writeText(QStringLiteral("Tom & Jerry </t><evil/>"));
    w.endDocument();
    ASSERT_TRUE(w.ok());
    QXmlStreamReader r(w.data());
    ASSERT_TRUE(r.readNextStartElement());
    EXPECT_EQ(r.attributes().value(QStringLiteral("a")).toString(), QStringLiteral("\"x\" & <y>"));
    EXPECT_EQ(r.readElementText(), QStringLiteral("Tom & Jerry </t><evil/>"));
    EXPECT_FALSE(r.hasError());
    EXPECT_EQ(XmlStreamWriter::escaped(QStringLiteral("a&'<")), QStringLiteral("a&amp;&#39;&lt;"));
}

// Readers find "mimetype" as the first entry, stored, without an extra field; a package path
// climbing out is refused before anything is written.
TEST(WebEpubRules, PackageStartsWithTheStoredMimetype)
{
    QTemporaryDir dir;
    EpubPackageWriter writer;
    EpubPackageWriter::Metadata metadata;
    metadata.title = QStringLiteral("Tom & Jerry");
    writer.setMetadata(metadata);
    writer.addItem({QStringLiteral("text/a.xhtml"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                    "<head><title>a</title></head><body><p>a</p></body></html>",
                    QStringLiteral("application/xhtml+xml"), true, QStringLiteral("A & B")});
    const QString book = dir.filePath(QStringLiteral("b.epub"));
    ASSERT_TRUE(writer.write(dir.filePath(QStringLiteral("work")), book));
    QFile f(book);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(64);
    ASSERT_TRUE(head.startsWith("PK\x03\x04"));
    const auto u16 = [&](int at) { return quint8(head[at]) | (quint8(head[at + 1]) << 8); };
    EXPECT_EQ(u16(8), 0);   // stored
    EXPECT_EQ(u16(26), 8);  // name length
    EXPECT_EQ(u16(28), 0);  // extra field length
    EXPECT_EQ(head.mid(30, 8), QByteArray("mimetype"));
    EXPECT_EQ(head.mid(38, 20), QByteArray("application/epub+zip"));
    EXPECT_EQ(epubcheckErrors(book).toStdString(), "");

    EpubPackageWriter bad;
    bad.addItem({QStringLiteral("../x.xhtml"), "x", QStringLiteral("application/xhtml+xml"), true, {}});
    EXPECT_FALSE(bad.write(dir.filePath(QStringLiteral("bad")), dir.filePath(QStringLiteral("bad.epub"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("bad.epub"))));
}

// Without a key the page itself is fetched: its title with "&" and "/" is escaped in the
// book, its pictures are stored in it, the validator passes it and the engine opens it with
// its address. A book of the same name already in the folder stays, and the observer learns
// the identity of the file stored.
TEST_F(WebEpub, DirectFetchMakesAValidBookUnderAFreeName)
{
    webtest::LoopbackServer server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("pic.png"), pngBytes());
    server.put(QStringLiteral("article.html"),
               "<html><head><meta charset='utf-8'><title>Tom &amp; Jerry / Cats</title>"
               "<script>alert(1)</script></head><body><h1 onclick='x()'>Cats &amp; mice</h1>"
               "<p>First <b>bold<p>unclosed <font color=red>red</font><br>"
               "<img src='/pic.png' alt='picture'> <img src='/missing.png' alt='gone'>"
               "<img src='lazy.gif' data-actualsrc='pic.png'>"
               "<a href='javascript:evil()'>js</a> <a href='/other.html'>other</a>"
               "<iframe src='http://127.0.0.1/'></iframe><form><input></form>"
               "<table><tr><td colspan=2>cell</td></tr></table></body></html>");
    const QString study = AppFolders::documentsFolder();
    QDir().mkpath(study);
    const QString existing = study + QStringLiteral("/Tom & Jerry _ Cats_2026-03-04 05-06-07.epub");
    // The folder is the program's for all its tests: the free name below is " 2" only in a
    // folder without this test's books of a run before.
    struct RemoveBooks
    {
        QStringList paths;
        ~RemoveBooks()
        {
            for (const QString &path : paths)
                QFile::remove(path);
        }
    } made{{existing}};
    {
        QFile old(existing);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older book");
    }
    CountingObserver observer;
    int closed = 0;
    WebEpubContext context;
    context.closeWebView = [&] { ++closed; };
    context.observer = [&]() -> WebDownloadObserver * { return &observer; };
    WebPageToEpub converter(context);
    const QString address = server.url(QStringLiteral("/article.html")).toString();
    EXPECT_EQ(convert(converter, address), std::optional<bool>(true));

    const QString book = converter.lastBookPath();
    made.paths << book;
    EXPECT_EQ(QFileInfo(book).fileName().toStdString(), "Tom & Jerry _ Cats_2026-03-04 05-06-07 2.epub");
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("an older book"));
    EXPECT_EQ(converter.lastBookmd5(), QlDocIdentity::BookMd5FromPath(book));
    // Told once the conversion has returned.
    webtest::waitUntil([&] { return !observer.told.isEmpty(); }, 5000);
    EXPECT_EQ(observer.told, QStringList{converter.lastBookmd5()});
    EXPECT_EQ(closed, 1);

    EXPECT_EQ(epubcheckErrors(book).toStdString(), "");
    QTemporaryDir unpacked;
    const OpenedBook opened = openWithEngine(book, unpacked.path());
    EXPECT_EQ(opened.title.toStdString(), "Tom & Jerry _ Cats");
    EXPECT_EQ(opened.source, address);
    EXPECT_EQ(opened.pages, 3);
    QFile content(unpacked.path() + QStringLiteral("/OEBPS/text/content.html"));
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    const QString xhtml = QString::fromUtf8(content.readAll());
    EXPECT_TRUE(xhtml.contains(QStringLiteral("Cats &amp; mice")));
    EXPECT_FALSE(xhtml.contains(QStringLiteral("alert")));
    EXPECT_FALSE(xhtml.contains(QStringLiteral("onclick")));
    EXPECT_FALSE(xhtml.contains(QStringLiteral("javascript")));
    EXPECT_FALSE(xhtml.contains(QStringLiteral("iframe")));
    EXPECT_TRUE(xhtml.contains(QStringLiteral("src=\"../images/picture1.png\""))) << xhtml.toStdString();
    EXPECT_TRUE(xhtml.contains(QStringLiteral("gone")));
    EXPECT_TRUE(xhtml.contains(server.url(QStringLiteral("/other.html")).toString()));
    // The lazy picture was the same file: stored once.
    EXPECT_FALSE(QFile::exists(unpacked.path() + QStringLiteral("/OEBPS/images/picture3.png")));
    EXPECT_TRUE(QFile::exists(unpacked.path() + QStringLiteral("/OEBPS/images/picture1.png")));
}

// As in the browser: the converter is the browser's child and deletes itself when done, and
// closing the browser deletes the browser (and the converter with it). The browser closes only
// after the conversion has finished, the observer hears of the book once, and a second save of
// the page stores a second file under a free name.
TEST_F(WebEpub, ClosingTheBrowserComesAfterTheConversion)
{
    webtest::LoopbackServer server;
    ASSERT_TRUE(server.isRunning());
    server.put(QStringLiteral("page.html"),
               "<html><head><title>Closing page</title></head><body><p>text</p></body></html>");
    const QString address = server.url(QStringLiteral("/page.html")).toString();
    CountingObserver observer;
    QStringList made;
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        QPointer<QObject> browser = new QObject;
        bool finished = false, closedAfterFinish = false;
        WebEpubContext context;
        context.browser = browser;
        context.closeWebView = [&] {
            closedAfterFinish = finished;
            delete browser.data();
        };
        context.observer = [&]() -> WebDownloadObserver * { return &observer; };
        QPointer<WebPageToEpub> converter = new WebPageToEpub(context, browser);
        QString path;
        converter->generateEpubFromURLStringFromExtension(address, false, [&](bool ok) {
            EXPECT_TRUE(ok);
            finished = true;
            path = converter->lastBookPath();
            converter->deleteLater();
        });
        webtest::waitUntil([&] { return observer.told.size() == save + 1; }, 60000);
        EXPECT_TRUE(finished);
        EXPECT_TRUE(closedAfterFinish);
        EXPECT_TRUE(browser.isNull());
        EXPECT_TRUE(converter.isNull());
        made << path;
    }
    ASSERT_EQ(made.size(), 2);
    EXPECT_NE(made[0], made[1]);
    EXPECT_TRUE(QFile::exists(made[0]) && QFile::exists(made[1]));
    for (const QString &path : made)
        QFile::remove(path);
}

// The service gets the page's address encoded and the key, over https only; an answer it
// marks as an error, or a garbled title, leads to the direct fetch; from outside the browser
// nobody is told but the library.
TEST_F(WebEpub, ServiceFirstThenThePageItself)
{
    QTemporaryDir certs;
    ASSERT_TRUE(webtest::makeCertificate(certs.path()));
    const QString key = QStringLiteral("k3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk");
    webtest::LoopbackServer service(key, certs.path() + QStringLiteral("/cert.pem"),
                                    certs.path() + QStringLiteral("/key.pem"));
    webtest::LoopbackServer site;
    ASSERT_TRUE(service.isRunning() && site.isRunning());
    site.put(QStringLiteral("p.html"), "<html><head><title>Direct page</title></head><body><p>direct</p></body></html>");
    UserDefaults::standardUserDefaults()->setObjectForKey(service.host(), QStringLiteral("webepub/extractionHost"));
    webepub::setExtractionKey(key);
    CountingObserver observer;
    WebEpubContext context;
    context.observer = [&]() -> WebDownloadObserver * { return &observer; };
    const QString address = site.url(QStringLiteral("/p.html?a=1&b=2")).toString();

    service.put(QStringLiteral("parser.json"),
                R"({"title": "From the service & more", "content": "<p>extracted</p>"})");
    {
        WebPageToEpub converter(context);
        EXPECT_EQ(convert(converter, address, true), std::optional<bool>(true));
        EXPECT_TRUE(converter.lastBookPath().contains(QStringLiteral("From the service & more")));
        EXPECT_EQ(epubcheckErrors(converter.lastBookPath()).toStdString(), "");
    }
    const QList<QVariantMap> asked = service.requests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].value("key").toString(), key);
    EXPECT_TRUE(asked[0].value("path").toString().endsWith(
        QString::fromLatin1(QUrl::toPercentEncoding(address, "+"))))
        << asked[0].value("path").toString().toStdString();
    EXPECT_TRUE(site.requests().isEmpty());
    EXPECT_TRUE(observer.told.isEmpty()); // from outside the browser

    for (const char *answer : {R"({"error": true})", "{\"title\": \"bad \xEF\xBF\xBD\xEF\xBF\xBD\", \"content\": \"x\"}",
                               R"({"title": "no content"})"}) {
        service.put(QStringLiteral("parser.json"), answer);
        const int before = int(site.requests().size());
        WebPageToEpub converter(context);
        EXPECT_EQ(convert(converter, address), std::optional<bool>(true)) << answer;
        EXPECT_EQ(site.requests().size(), before + 1) << answer;
        EXPECT_TRUE(converter.lastBookPath().contains(QStringLiteral("Direct page"))) << answer;
    }
    webtest::waitUntil([&] { return observer.told.size() == 3; }, 5000);
    EXPECT_EQ(observer.told.size(), 3);

    // Both fail: the outcome is told, and no book is made.
    WebPageToEpub converter(context);
    EXPECT_EQ(convert(converter, site.url(QStringLiteral("/absent.html")).toString()), std::optional<bool>(false));
    EXPECT_TRUE(converter.lastBookPath().isEmpty());
    webepub::setExtractionKey(QString());
}

// A page on this computer, saved from the browser, is read from its file, never handed to the
// service, and its book carries the page's own pictures; a page of the web gets no local
// picture, and an address shared from outside the browser never reads a local file.
TEST_F(WebEpub, APageOnThisComputerBecomesABookWithItsOwnPictures)
{
    QTemporaryDir certs;
    ASSERT_TRUE(webtest::makeCertificate(certs.path()));
    const QString key = QStringLiteral("k3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk3yk");
    webtest::LoopbackServer service(key, certs.path() + QStringLiteral("/cert.pem"),
                                    certs.path() + QStringLiteral("/key.pem"));
    webtest::LoopbackServer site;
    ASSERT_TRUE(service.isRunning() && site.isRunning());
    service.put(QStringLiteral("parser.json"), R"({"title": "From the service", "content": "<p>extracted</p>"})");
    UserDefaults::standardUserDefaults()->setObjectForKey(service.host(), QStringLiteral("webepub/extractionHost"));
    webepub::setExtractionKey(key);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("my pages/pictures")));
    {
        QFile pic(dir.filePath(QStringLiteral("my pages/pictures/pic.png")));
        ASSERT_TRUE(pic.open(QIODevice::WriteOnly));
        pic.write(pngBytes());
    }
    const QString localPicture = QUrl::fromLocalFile(dir.filePath(QStringLiteral("my pages/pictures/pic.png"))).toString();
    {
        QFile elsewhere(dir.filePath(QStringLiteral("elsewhere.png")));
        ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
        elsewhere.write(pngBytes());
    }
    {
        QFile page(dir.filePath(QStringLiteral("my pages/page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(
            QStringLiteral(
                "<html><head><meta charset='utf-8'><title>A page of my own</title></head><body>"
                "<h1>My own page</h1><p><img src='pictures/pic.png' alt='the picture'></p>"
                "<p><img src='../elsewhere.png' alt='not its own'></p>"
                "<p><a href='next.html'>next</a></p><p><a href='%1'>the site</a></p>"
                "<p><a href='there.html#part'>there</a></p></body></html>")
                .arg(site.url(QStringLiteral("/")).toString())
                .toUtf8());
        QFile there(dir.filePath(QStringLiteral("my pages/there.html")));
        ASSERT_TRUE(there.open(QIODevice::WriteOnly));
        there.write(
            "<html><head><title>There</title></head><body><p id='part'>there</p></body></html>");
    }
    site.put(QStringLiteral("web.html"), QStringLiteral("<html><head><title>Web page reaching out</title></head><body>"
                                                        "<p><img src='%1' alt='no local picture'></p></body></html>")
                                             .arg(localPicture).toUtf8());
    const QString address = QUrl::fromLocalFile(dir.filePath(QStringLiteral("my pages/page.html"))).toString();
    WebEpubContext context;
    QStringList made;
    {
        WebPageToEpub converter(context);
        EXPECT_EQ(convert(converter, address), std::optional<bool>(true));
        made << converter.lastBookPath();
        ASSERT_FALSE(converter.lastBookPath().isEmpty());
        EXPECT_TRUE(QFileInfo(converter.lastBookPath()).fileName().startsWith(QLatin1String("A page of my own_")));
        EXPECT_EQ(epubcheckErrors(converter.lastBookPath()).toStdString(), "");
        QTemporaryDir unpacked;
        const OpenedBook opened = openWithEngine(converter.lastBookPath(), unpacked.path());
        EXPECT_EQ(opened.title.toStdString(), "A page of my own");
        QFile content(unpacked.path() + QStringLiteral("/OEBPS/text/content.html"));
        ASSERT_TRUE(content.open(QIODevice::ReadOnly));
        const QString xhtml = QString::fromUtf8(content.readAll());
        EXPECT_TRUE(xhtml.contains(QStringLiteral("My own page")));
        // Its link to a file of its own that is not there leads nowhere in the book: the words
        // stay, as plain text rather than a link that does nothing; its link to the web stays a
        // link, and so does its link to another of its pages that is there, by that file's
        // address.
        EXPECT_TRUE(xhtml.contains(QStringLiteral("<p>next</p>"))) << xhtml.toStdString();
        QUrl thereAddress =
            QUrl::fromLocalFile(dir.filePath(QStringLiteral("my pages/there.html")));
        thereAddress.setFragment(QStringLiteral("part"));
        EXPECT_TRUE(xhtml.contains(QStringLiteral("<a href=\"%1\">there</a>")
                                       .arg(QString::fromUtf8(thereAddress.toEncoded()))))
            << xhtml.toStdString();
        EXPECT_FALSE(xhtml.contains(QStringLiteral("<a>")));
        EXPECT_TRUE(xhtml.contains(QStringLiteral("<a href=\"%1\">the site</a>").arg(site.url(QStringLiteral("/")).toString())))
            << xhtml.toStdString();
        EXPECT_TRUE(xhtml.contains(QStringLiteral("src=\"../images/picture1.png\""))) << xhtml.toStdString();
        QFile stored(unpacked.path() + QStringLiteral("/OEBPS/images/picture1.png"));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), pngBytes());
        // A picture outside the page's folder stays out of the book: its words show instead.
        EXPECT_FALSE(QFile::exists(unpacked.path() + QStringLiteral("/OEBPS/images/picture2.png")));
        EXPECT_TRUE(xhtml.contains(QStringLiteral("not its own")));
    }
    EXPECT_TRUE(service.requests().isEmpty());
    {
        WebPageToEpub converter(context);
        EXPECT_EQ(convert(converter, site.url(QStringLiteral("/web.html")).toString()), std::optional<bool>(true));
        made << converter.lastBookPath();
        QTemporaryDir unpacked;
        openWithEngine(converter.lastBookPath(), unpacked.path());
        EXPECT_FALSE(QFile::exists(unpacked.path() + QStringLiteral("/OEBPS/images/picture1.png")));
    }
    {
        WebPageToEpub converter(context);
        EXPECT_EQ(convert(converter, address, true), std::optional<bool>(false));
        EXPECT_TRUE(converter.lastBookPath().isEmpty());
    }
    for (const QString &path : made)
        QFile::remove(path);
    webepub::setExtractionKey(QString());
}

// A page's title reaches the book's title page, its contents and its metadata escaped exactly
// once, whatever its characters: read back as XML, each says the title itself.
TEST_F(WebEpub, TitlesKeepTheirCharactersThroughTheTitlePage)
{
    webtest::LoopbackServer server;
    ASSERT_TRUE(server.isRunning());
    const struct
    {
        const char *name;
        QString title;
    } cases[] = {
        {"markup", QStringLiteral("a & b < c > d \" e ' f")},
        {"entity-looking", QStringLiteral("&lt;tag&gt; &amp; &#39;")},
        {"Japanese", QStringLiteral("ライブシステム マニュアル")},
        {"Arabic", QStringLiteral("دليل الأنظمة الحية")},
        {"emoji", QStringLiteral("Books \U0001F4DA and \U0001F600")},
    };
    QStringList made;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = QStringLiteral("/%1.html").arg(QString::fromLatin1(c.name));
        server.put(page.mid(1), ("<html><head><meta charset='utf-8'><title>" + c.title.toHtmlEscaped()
                                 + "</title></head><body><p>text</p></body></html>").toUtf8());
        WebEpubContext context;
        WebPageToEpub converter(context);
        ASSERT_EQ(convert(converter, server.url(page).toString()), std::optional<bool>(true));
        made << converter.lastBookPath();
        QTemporaryDir unpacked;
        const OpenedBook opened = openWithEngine(converter.lastBookPath(), unpacked.path());
        EXPECT_EQ(opened.title, c.title);

        QFile file(unpacked.path() + QStringLiteral("/OEBPS/text/title.xhtml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString headTitle, heading;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("title"))
                headTitle = xml.readElementText();
            else if (xml.name() == QLatin1String("h1"))
                heading = xml.readElementText();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(headTitle, c.title);
        EXPECT_EQ(heading, c.title);
    }
    for (const QString &path : made)
        QFile::remove(path);
}
