// SPDX-License-Identifier: AGPL-3.0-or-later
// The note-service panel as the real root window shows it: the program's note-service start-up
// on a launched shell, the root's two note-service commands opening the settings table in the
// root's own popover, signing in from the table's row there and going on to the notebook
// chooser inside the same popover, and closing it (which must not delete the panel twice). Screenshots go to $CORVANELLE_SCREENSHOTS when set.
#include "../rootwindow/RootFixture.h"
#include "FakeNoteStore.h"

#include <notesync/EverNoteSyncManager.h>
#include <notesync/EvernoteSession.h>
#include <notesync/EvernoteSettingsController.h>
#include <notesync/NoteSyncStartup.h>
#include <notesync/NotebookChooserViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationController.h>

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

void rootPanelShot(QWidget *window, const char *name)
{
    const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    notesynctest::waitFor([] { return false; }, 100); // for the picture only: let it paint
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// The navigation controller the root's popover shows (the panel's root widget owns it).
NavigationController *panelNavigation(QlUIRootViewController *root)
{
    QWidget *popover = root->popover();
    return popover ? popover->findChild<NavigationController *>() : nullptr;
}

TEST(RootNoteServicePanel, TheRootsCommandsShowTheSettingsTableAndSignInThere)
{
    QString why;
    notesynctest::FakeNoteStore *fake = notesynctest::FakeNoteStore::shared(&why);
    if (!fake) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << qPrintable(why);
        GTEST_SKIP() << qPrintable(why);
    }
    RootFixture f;
    ASSERT_TRUE(f.root());
    QHash<QString, QString> keyring;
    fake->prepare(false, &keyring);
    QNetworkAccessManager browser;
    EvernoteSession::setBrowserOpener([&browser](const QUrl &url) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = browser.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        return true;
    });
    EvernoteSession::shared().setSignInTimeout(20);
    notesync::startNoteSync(*f.shell.app);
    // Stopped on every way out, a failed assertion included: left running, the service's
    // threads outlive the application and the program's end waits for them for ever.
    struct StopNoteSync
    {
        ~StopNoteSync()
        {
            notesync::stopNoteSync();
            EvernoteSession::setBrowserOpener(nullptr);
        }
    } stopNoteSync;
    QWidget *window = f.root()->view()->window();
    window->resize(1200, 800);
    window->show();

    // The export command: the settings table, signed out, in the root's popover.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("EvernoteExportSelect"), f.root(),
        {{QStringLiteral("config"), QVariantMap{{QStringLiteral("onlyFocus"), true}}}});
    QPointer<QWidget> popover = f.root()->popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->accessibleName(), QStringLiteral("Note service")) << "named as its page calls it";
    NavigationController *nav = panelNavigation(f.root());
    ASSERT_TRUE(nav);
    auto *settings = dynamic_cast<EvernoteSettingsController *>(nav->topViewController());
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->notesMode());
    EXPECT_EQ(settings->rowTexts(), QStringList{QStringLiteral("Sign In")});
    // Signed out, the page says what the one row is for and how to leave.
    auto *hint = settings->view()->findChild<QLabel *>(QStringLiteral("accountHint"));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains(QStringLiteral("Sign in"))) << qPrintable(hint->text());
    // The panel is as tall as its row and sentence, which it shows whole.
    const auto bottomIn = [](QWidget *w, QWidget *in) { return w->mapTo(in, QPoint(0, w->height())).y(); };
    EXPECT_LE(bottomIn(hint, popover), popover->height());
    EXPECT_LT(popover->height(), 300) << "mostly blank";
    rootPanelShot(window, "notesync-root-popover-signed-out");
    // Its Close button closes the root's popover; the command opens it again.
    ASSERT_FALSE(settings->navigationItem().leftBarItems.isEmpty());
    settings->navigationItem().leftBarItems.first()->trigger();
    EXPECT_FALSE(f.root()->popover());
    ASSERT_TRUE(notesynctest::waitFor([&] { return !popover || popover->isHidden(); }, 5000));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("EvernoteExportSelect"), f.root(),
        {{QStringLiteral("config"), QVariantMap{{QStringLiteral("onlyFocus"), true}}}});
    popover = f.root()->popover();
    ASSERT_TRUE(popover);
    nav = panelNavigation(f.root());
    ASSERT_TRUE(nav);
    settings = dynamic_cast<EvernoteSettingsController *>(nav->topViewController());
    ASSERT_TRUE(settings);
    hint = settings->view()->findChild<QLabel *>(QStringLiteral("accountHint"));
    ASSERT_TRUE(hint);

    // Its sign-in row signs in, and the table in the popover follows.
    settings->activateRow(0);
    ASSERT_TRUE(notesynctest::waitFor([&] {
        return settings->rowTexts().size() == 2 && settings->rowTexts().first() == QLatin1String("alice");
    })) << qPrintable(settings->rowTexts().join(QLatin1Char('|')));
    EXPECT_TRUE(EverNoteSyncManager::sharedInstance()->isAuthenticated());
    EXPECT_EQ(settings->rowTypeForRow(1), EvernoteSettingsController::RowType::SignOut);
    EXPECT_FALSE(hint->isVisible()) << "signed in, the rows say it";
    EXPECT_EQ(f.root()->popover(), popover.data()) << "still the same popover";
    // Signed in, the export goes on to its notebook in the same popover; with nothing
    // remembered, the service's default notebook comes to be the chosen one (a check mark
    // in its row, which is why the row is not compared while that answer may be on its way).
    NotebookChooserViewController *exportChooser = nullptr;
    const bool chosen = notesynctest::waitFor([&] {
        exportChooser = dynamic_cast<NotebookChooserViewController *>(nav->topViewController());
        return exportChooser && exportChooser->rowTexts() == QStringList{QStringLiteral("✓ Inbox")};
    });
    ASSERT_TRUE(chosen) << qPrintable(exportChooser ? exportChooser->rowTexts().join(QLatin1Char('|'))
                                                    : QStringLiteral("no chooser"));
    rootPanelShot(window, "notesync-root-popover-export-chooser");
    // The chooser's list takes the panel's full height, in the same popover.
    EXPECT_GT(popover->height(), 600);

    // The import command replaces the popover; signed in, the table goes on to the chooser.
    fake->control(QJsonObject{{"op", "addNotebook"}, {"name", "Course"}});
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookImportFromEvernote"),
                                                              f.root());
    // The first leaves the screen at once and is deleted when the event loop next runs.
    ASSERT_TRUE(notesynctest::waitFor([&] { return !popover || popover->isHidden(); }, 20000))
        << "one popover at a time";
    EXPECT_NE(f.root()->popover(), popover.data());
    ASSERT_TRUE(f.root()->popover());
    nav = panelNavigation(f.root());
    ASSERT_TRUE(nav);
    settings = dynamic_cast<EvernoteSettingsController *>(nav->viewControllers().value(0));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->notesMode());
    EXPECT_TRUE(settings->importBookMode());
    ASSERT_TRUE(notesynctest::waitFor([&] {
        auto *chooser = dynamic_cast<NotebookChooserViewController *>(nav->topViewController());
        return chooser && chooser->rowTexts().contains(QStringLiteral("Course"));
    }));
    rootPanelShot(window, "notesync-root-popover-chooser");

    f.root()->dismissPopover();
}

} // namespace
