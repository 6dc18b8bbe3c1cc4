// SPDX-License-Identifier: AGPL-3.0-or-later
// What the shell installs for the layers below it at start-up, and how it answers the failures
// they report.
#include "ShellFixture.h"

#include <app/QlTheme.h>

#include <db/QlUndoManager.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/QlWidgetHost.h>

#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

void post(const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, nullptr, info);
}

} // namespace

TEST(ShellInstalls, WidgetHostAnswersForTheShellUntilItEnds)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    f.app->rawSetCurrentTheme(QStringLiteral("Sepia"));
    f.app->setBaseFontSize(19);
    QlWidgetHost *host = QlWidgetHost::shared();
    EXPECT_EQ(host->currentTheme(), QStringLiteral("Sepia"));
    EXPECT_EQ(host->defaultBookPageColor(),
              QlTheme::color(QlTheme::Role::BookPage, QStringLiteral("Sepia")));
    EXPECT_EQ(host->titleLinkColor(2),
              QlTheme::color(QlTheme::Role::TitleLink2, QStringLiteral("Sepia")));
    EXPECT_EQ(host->titleLinkColor(9), host->titleLinkColor(0));
    EXPECT_DOUBLE_EQ(host->baseFontSize(), 19);
    // The undo manager of every window is the one shared manager over the database.
    EXPECT_EQ(f.app->undoManager(nullptr), QlUndoManager::sharedInstance());

    f.end();
    // The stand-in comes back: nothing points at the ended delegate.
    EXPECT_NE(QlWidgetHost::shared(), host);
    EXPECT_FALSE(QlWidgetHost::shared()->currentTheme().isNull());
}

TEST(ShellAlerts, FailedSaveIsShownOnceAndNotWhileQuitting)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    f.prompts->asked.clear();
    post(QStringLiteral("DatabaseSaveFailed"),
         {{QStringLiteral("message"), QStringLiteral("disk full")}, {QStringLiteral("code"), 13}});
    ASSERT_EQ(f.prompts->asked.size(), 1);
    EXPECT_EQ(f.prompts->asked.first(), QStringLiteral("Your changes could not be saved."));

    f.app->applicationWillTerminate();
    post(QStringLiteral("DatabaseSaveFailed"), {{QStringLiteral("message"), QStringLiteral("x")}});
    EXPECT_EQ(f.prompts->asked.size(), 1);
}

TEST(ShellAlerts, UndeletableFileIsNamedAndItsFolderShown)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    const QString path = f.m_dir.path() + QStringLiteral("/Kept Book.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    f.prompts->asked.clear();
    post(QStringLiteral("FileDeletionFailed"),
         {{QStringLiteral("path"), path}, {QStringLiteral("name"), QStringLiteral("Kept Book.pdf")}});
    ASSERT_EQ(f.prompts->asked.size(), 1);
    EXPECT_TRUE(f.prompts->asked.first().contains(QStringLiteral("Kept Book.pdf")));
    ASSERT_EQ(f.prompts->opened.size(), 1);
    EXPECT_EQ(f.prompts->opened.first(), QUrl::fromLocalFile(f.m_dir.path()));

    // A file that has gone since is only named.
    post(QStringLiteral("FileDeletionFailed"),
         {{QStringLiteral("path"), f.m_dir.path() + QStringLiteral("/gone.pdf")}});
    EXPECT_EQ(f.prompts->asked.size(), 2);
    EXPECT_EQ(f.prompts->opened.size(), 1);
}

TEST(ShellMenus, ProductNamesAndMarkedItemsAreTranslatedRecursively)
{
    ShellFixture f;
    ASSERT_TRUE(f.launch());
    EXPECT_EQ(f.app->quitItemTitle(), QStringLiteral("Quit Corvanelle"));
    EXPECT_EQ(f.app->aboutItemTitle(), QStringLiteral("About Corvanelle"));

    // Without translations every title stays; unmarked items are walked into all the same.
    QMenu top;
    QAction *marked = top.addAction(QStringLiteral("Open"));
    marked->setProperty("AutoTranslate", true);
    QMenu *sub = top.addMenu(QStringLiteral("More"));
    QAction *deep = sub->addAction(QStringLiteral("Deep"));
    deep->setProperty("AutoTranslate", true);
    AppDelegate::translateMenu(&top);
    AppDelegate::translateMenu(nullptr);
    EXPECT_EQ(marked->text(), QStringLiteral("Open"));
    EXPECT_EQ(deep->text(), QStringLiteral("Deep"));
}
