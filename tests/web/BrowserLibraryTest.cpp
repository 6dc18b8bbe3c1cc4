// SPDX-License-Identifier: AGPL-3.0-or-later
// A file a page leads to that the library already has is not downloaded again: the browser
// says so and has the library open it; a refusal for any other reason says the download failed.
// The video of a page on a video site joins the library as a link to it, once.
#include "../db/NotebookFixture.h"
#include "BrowserServer.h"
#include "WebWait.h"

#include <web/RovaBrowserViewController.h>
#include <web/RovaWebView.h>

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {

using browsertest::BrowserServer;
using webtest::waitUntil;

// Turns down each download it is asked about and keeps both sides of the exchange: asked holds the
// hashes offered to it, told the ones reported as OK. Since it accepts nothing, an entry in told
// can only come from the browser finding the book in the library, which the tests below rely on.
class RefusingObserver final : public WebDownloadObserver
{
public:
    QStringList asked, told;
    bool webViewWillDownloadFile(QObject *, const QString &md5) override
    {
        asked << md5;
        return false;
    }
    void webViewDownloadOK(QObject *, const QString &md5) override { told << md5; }
};

// Lets each download through, so a test using it sees what the browser reports when nothing is
// refused.
class Observer final : public WebDownloadObserver
{
public:
    QStringList told;
    bool webViewWillDownloadFile(QObject *, const QString &) override { return true; }
    void webViewDownloadOK(QObject *, const QString &md5) override { told << md5; }
};

class BrowserLibrary : public dbtest::NotebookFixture
{
protected:
    // The base fixture is set up first and torn down last. A failed ASSERT here keeps the test
    // body from running, while TearDown still runs.
    void SetUp() override
    {
        NotebookFixture::SetUp();
        QFile pdf(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        server.put(QStringLiteral("doc.pdf"), pdf.readAll());
        // The environment is shared by all browser controllers, so this answer stays in force
        // until TearDown puts an empty function back. Saying yes here leaves the decision to the
        // observer alone.
        RovaBrowserViewController::environment().confirmDownload = [](const QString &) { return true; };
        // The hud object serves only as the key under which this observer is registered and later
        // removed. The lambda captures the fixture, so it must be removed before the fixture is
        // destroyed.
        NotificationCenter::defaultCenter()->addObserver(&hud, QStringLiteral("ShowHUD"), nullptr,
                                                         [this](const Notification &n) {
                                                             messages << n.userInfo.value(QStringLiteral("message")).toString();
                                                         });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&hud);
        RovaBrowserViewController::environment().confirmDownload = {};
        NotebookFixture::TearDown();
    }
    // Follows a link to the PDF in a browser the observer refuses downloads for.
    void followPdfLink()
    {
        browser = std::make_unique<RovaBrowserViewController>();
        browser->setControllerThatObserves(&observer);
        browser->setEnableWebDownload(true);
        browser->loadURL(server.url(QStringLiteral("/page.html")));
        host.resize(900, 700);
        browser->view()->setParent(&host);
        browser->view()->setGeometry(500, 40, 360, 640);
        host.show();
        // The title shows that the page has loaded; only then is the file's address requested, so
        // the download starts from a settled page.
        ASSERT_TRUE(waitUntil([&] { return browser->webView()->title() == QStringLiteral("Links & files"); }, 20000));
        browser->loadURL(server.url(QStringLiteral("/file?path=doc.pdf&name=doc.pdf&type=application/pdf")));
        // Either outcome ends in a HUD message, so waiting for the first one serves both tests,
        // and each then checks which message it was.
        ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }, 30000));
    }
    // A folder that does not exist yet gives an empty list, so comparing before and after also
    // works when nothing was ever downloaded.
    QStringList placed() const
    {
        return QDir(AppFolders::documentsFolder() + QStringLiteral("/WebDownloads")).entryList(QDir::Files);
    }

    BrowserServer server;
    RefusingObserver observer;
    QWidget host;
    QObject hud;
    QStringList messages;
    // Declared last and so destroyed first, before the host widget, observer and server it was
    // given.
    std::unique_ptr<RovaBrowserViewController> browser;
};

TEST_F(BrowserLibrary, ABookTheLibraryHasIsOpenedNotDownloadedAgain)
{
    // Hashes the same corpus file that SetUp serves. The two sizes have to agree with what the
    // browser uses, because the hash it offers the observer is compared with this one.
    const QString head = QlDocIdentity::FileMD5HashCreateWithPath(
        QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"), 4096, 65536);
    ASSERT_FALSE(head.isEmpty());
    auto *book = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QStringLiteral("Book")));
    book->setIdentity(head);
    book->setFile(QStringLiteral("ltnews20.pdf"));
    book->setPath(QString());
    ASSERT_TRUE(mainContext()->save().ok());
    // Kept apart from head: the observer is asked with the hash of the downloaded file but told
    // the hash the stored book answers with.
    const QString known = book->md5real();

    const QStringList before = placed();
    followPdfLink();
    EXPECT_EQ(observer.asked, QStringList{head});
    EXPECT_EQ(messages, QStringList{QStringLiteral("BookExistPropmt")});
    // The library is asked to open the book it has.
    EXPECT_EQ(observer.told, QStringList{known});
    EXPECT_EQ(placed(), before);
}

TEST_F(BrowserLibrary, ARefusedFileTheLibraryLacksIsReportedAsNotDownloaded)
{
    const QStringList before = placed();
    followPdfLink();
    // No book was inserted here, so the same refusal takes the other branch. Only the number of
    // questions matters, not the hash.
    EXPECT_EQ(observer.asked.size(), 1);
    EXPECT_EQ(messages, QStringList{QStringLiteral("CannotDownload")});
    EXPECT_TRUE(observer.told.isEmpty());
    EXPECT_EQ(placed(), before);
}

// Silence as a WAV file: what a page's video element learns a length from.
QByteArray silentWav(double seconds)
{
    const quint32 rate = 8000;
    // Two bytes a sample, with the sample count cut to a whole number before doubling. For 2.5
    // seconds that is 20000 samples and 40000 bytes.
    const quint32 data = quint32(seconds * rate) * 2;
    QByteArray wav;
    // WAV fields are little-endian, so values are converted before their bytes are appended,
    // whatever the host's byte order.
    const auto u32 = [&wav](quint32 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 2); };
    wav += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus the data,
    // 40036 for 2.5 seconds.
    u32(36 + data);
    wav += "WAVEfmt ";
    // The format block: 16 bytes long, PCM, one channel, the sample rate, bytes per second, bytes
    // per sample frame and bits per sample. A player gets the length from data over bytes per
    // second, here 40000 / 16000 = 2.5.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(data);
    wav.append(QByteArray(int(data), '\0'));
    return wav;
}

TEST_F(BrowserLibrary, AVideoOfASitePageJoinsAsItsLinkOnce)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    // Names the host that counts as a video site. These defaults are shared, so the key is removed
    // at the end of the test.
    d->setObjectForKey(QStringLiteral("127.0.0.1"), QStringLiteral("onlineVideoElementDomain"));
    server.put(QStringLiteral("tone.wav"), silentWav(2.5));
    server.put(QStringLiteral("lecture.html"),
               "<html><head><title>Waves/sound</title><meta property='og:image' content='/file?path=pic.png'>"
               "</head><body><video src='/file?path=tone.wav&type=audio/wav' preload='auto'></video></body></html>");
    Observer told;
    browser = std::make_unique<RovaBrowserViewController>();
    browser->setControllerThatObserves(&told);
    // A page of another host is not on the site: no Add Video there.
    browser->loadURL(server.url(QStringLiteral("/page.html"), QStringLiteral("localhost")));
    host.resize(900, 700);
    browser->view()->setParent(&host);
    browser->view()->setGeometry(500, 40, 360, 640);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return browser->webView()->title() == QStringLiteral("Links & files"); }, 20000));
    ASSERT_TRUE(browser->addVideoAction());
    EXPECT_FALSE(browser->addVideoAction()->isVisible());

    const QUrl page = server.url(QStringLiteral("/file?path=lecture.html&type=text/html"));
    browser->loadURL(page);
    ASSERT_TRUE(waitUntil([&] { return browser->webView()->title() == QStringLiteral("Waves/sound"); }, 20000));
    // Waited for separately, as the action may appear only some time after the title has changed.
    ASSERT_TRUE(waitUntil([&] { return browser->addVideoAction()->isVisible(); }, 5000));
    QStringList paths, identities;
    QObject::connect(browser.get(), &RovaBrowserViewController::videoAdded, &host,
                     [&](const QString &path, const QString &identity) {
                         paths << path;
                         identities << identity;
                     });
    browser->addVideoAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !paths.isEmpty(); }, 20000));
    // Named after the page: the name becomes the document's title.
    EXPECT_EQ(QFileInfo(paths[0]).fileName(), QStringLiteral("Waves_sound.cvvlink"));
    EXPECT_TRUE(paths[0].startsWith(AppFolders::documentsFolder() + QStringLiteral("/WebDownloads/")));
    QFile file(paths[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject link = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(QUrl(link.value(QStringLiteral("url")).toString()), page);
    // The tolerance allows for rounding in the length the media element reports.
    EXPECT_NEAR(link.value(QStringLiteral("duration")).toDouble(), 2.5, 0.05);
    // The page gives its image as a relative address; the link must hold it resolved against the
    // page.
    EXPECT_EQ(QUrl(link.value(QStringLiteral("thumbnail")).toString()), server.url(QStringLiteral("/file?path=pic.png")));
    EXPECT_EQ(identities[0], QlDocIdentity::BookMd5FromPath(paths[0]));
    EXPECT_EQ(told.told, QStringList{identities[0]});

    // Once the library has it, adding the same video opens it and places nothing more.
    auto *book = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QStringLiteral("Book")));
    book->setIdentity(identities[0]);
    book->setFile(QFileInfo(paths[0]).fileName());
    book->setPath(QStringLiteral("WebDownloads"));
    ASSERT_TRUE(mainContext()->save().ok());
    const QStringList before = placed();
    browser->addVideoAction()->trigger();
    // The signal comes for a known video too, but with an empty path, so the count of signals
    // rather than a new file marks the end.
    ASSERT_TRUE(waitUntil([&] { return paths.size() == 2; }, 20000));
    EXPECT_TRUE(paths[1].isEmpty());
    EXPECT_EQ(placed(), before);
    EXPECT_EQ(told.told, (QStringList{identities[0], identities[0]}));
    d->removeObjectForKey(QStringLiteral("onlineVideoElementDomain"));
}

} // namespace
