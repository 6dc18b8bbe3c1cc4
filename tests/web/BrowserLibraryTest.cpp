// SPDX-License-Identifier: AGPL-3.0-or-later
// A file a page leads to that the library already has is not downloaded again: the browser
// says so and has the library open it; a refusal for any other reason says the download failed.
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
#include <platform/store/Context.h>

#include <QDir>
#include <QFile>

namespace {

using browsertest::BrowserServer;
using webtest::waitUntil;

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

class BrowserLibrary : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        QFile pdf(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        server.put(QStringLiteral("doc.pdf"), pdf.readAll());
        RovaBrowserViewController::environment().confirmDownload = [](const QString &) { return true; };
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
        ASSERT_TRUE(waitUntil([&] { return browser->webView()->title() == QStringLiteral("Links & files"); }, 20000));
        browser->loadURL(server.url(QStringLiteral("/file?path=doc.pdf&name=doc.pdf&type=application/pdf")));
        ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }, 30000));
    }
    QStringList placed() const
    {
        return QDir(AppFolders::documentsFolder() + QStringLiteral("/WebDownloads")).entryList(QDir::Files);
    }

    BrowserServer server;
    RefusingObserver observer;
    QWidget host;
    QObject hud;
    QStringList messages;
    std::unique_ptr<RovaBrowserViewController> browser;
};

TEST_F(BrowserLibrary, ABookTheLibraryHasIsOpenedNotDownloadedAgain)
{
    const QString head = QlDocIdentity::FileMD5HashCreateWithPath(
        QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"), 4096, 65536);
    ASSERT_FALSE(head.isEmpty());
    auto *book = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QStringLiteral("Book")));
    book->setIdentity(head);
    book->setFile(QStringLiteral("ltnews20.pdf"));
    book->setPath(QString());
    ASSERT_TRUE(mainContext()->save().ok());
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
    EXPECT_EQ(observer.asked.size(), 1);
    EXPECT_EQ(messages, QStringList{QStringLiteral("CannotDownload")});
    EXPECT_TRUE(observer.told.isEmpty());
    EXPECT_EQ(placed(), before);
}

} // namespace
