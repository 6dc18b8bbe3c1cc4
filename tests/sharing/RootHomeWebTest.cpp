// SPDX-License-Identifier: AGPL-3.0-or-later
// The root window's home web view: made when first asked for, shown over the whole window with
// our home page, rebuilt when the library changes, following the window's size, and closed by
// its button or by opening a document from the page.
#include "../rootwindow/RootFixture.h"
#include "SharingTestSupport.h"

#include <app/QlWindow.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>
#include <sharing/HomeWebView.h>

#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QTest>

#include <gtest/gtest.h>

using namespace sharingtest;

TEST(RootHomeWebView, ShownOverTheWindowWithOurHomeAndClosedAgain)
{
    installHomeWebView(); // the program's web views' module installs it
    RootFixture f;
    QlUIRootViewController *root = f.root();
    ASSERT_TRUE(root);
    root->view()->window()->resize(1000, 700);
    root->view()->window()->show(); // the web view draws only in a shown window
    EXPECT_EQ(root->homeWebViewIfMade(), nullptr) << "no web process at every start";
    EXPECT_FALSE(root->homeWebViewShown());

    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowHomeWebView"), root);
    auto *web = qobject_cast<HomeWebView *>(root->homeWebViewIfMade());
    ASSERT_NE(web, nullptr);
    ASSERT_NE(root->fWebView(), nullptr);
    EXPECT_EQ(web, root->fWebView()->pageView()) << "one view per window";
    QSignalSpy loaded(web, &QWebEngineView::loadFinished);
    ASSERT_TRUE(waitFor([&] { return loaded.size() >= 1; }, 30000));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_TRUE(root->homeWebViewShown());
    EXPECT_TRUE(web->showingOwnPage());
    EXPECT_EQ(web->geometry(), root->view()->rect());
    QString html;
    web->page()->toHtml([&](const QString &text) { html = text; });
    ASSERT_TRUE(waitFor([&] { return !html.isEmpty(); }, 10000));
    EXPECT_TRUE(html.contains(QStringLiteral("quillon://quillon/booksview"))) << html.left(400).toStdString();
    auto *close = root->view()->findChild<QPushButton *>(QStringLiteral("homeWebViewClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isHidden());
    EXPECT_FALSE(close->accessibleName().isEmpty());

    const QByteArray dir = qgetenv("CORVANELLE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        waitFor([] { return false; }, 2500); // for the picture only: the web process paints
        // The page is drawn by the web process: its picture goes over the window's.
        QImage picture = root->view()->window()->grab().toImage();
        QPainter painter(&picture);
        painter.drawPixmap(web->mapTo(root->view()->window(), QPoint()), web->grab());
        painter.drawPixmap(close->mapTo(root->view()->window(), QPoint()), close->grab());
        painter.end();
        picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/root-home-web.png"));
    }

    // The window grows: the view follows it, the Close button stays in its corner.
    root->view()->window()->resize(1100, 760);
    root->viewWillLayoutSubviews();
    EXPECT_EQ(web->geometry(), root->view()->rect());
    EXPECT_GT(close->geometry().left(), root->view()->width() - close->width() - 20);

    // The library changed: our page is built again.
    const qsizetype before = loaded.size();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshHomeWebView"), root);
    ASSERT_TRUE(waitFor([&] { return loaded.size() > before; }, 30000));

    // The Close button hides it.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(root->homeWebViewShown());
    EXPECT_TRUE(close->isHidden());

    // Shown again, a document link of our page opens the document and closes the view.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowHomeWebView"), root);
    ASSERT_TRUE(root->homeWebViewShown());
    ASSERT_TRUE(waitFor([&] { return web->showingOwnPage(); }, 30000));
    EXPECT_TRUE(web->takeNavigation(QUrl(QStringLiteral("quillon://quillon/book/") + QString(32, QLatin1Char('a')))));
    EXPECT_FALSE(root->homeWebViewShown());

    // It belongs to the library: the study board showing closes it.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowHomeWebView"), root);
    ASSERT_TRUE(root->homeWebViewShown());
    ASSERT_TRUE(f.board());
    f.board()->setViewHidden(false);
    root->viewWillLayoutSubviews();
    EXPECT_FALSE(root->homeWebViewShown());
    EXPECT_TRUE(close->isHidden());
}
