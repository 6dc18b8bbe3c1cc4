// SPDX-License-Identifier: AGPL-3.0-or-later
// The summary panel over the board's notebook pane: replacing, expanding, closing.
#include "RootFixture.h"

#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>

#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SummaryPage final : public QlUIViewController
{
public:
    SummaryPage()
    {
        auto *v = new QWidget;
        v->setWindowTitle(QStringLiteral("Summary of the book"));
        setView(v);
    }
};

class RootSummaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.root());
        f.root()->view()->window()->resize(1200, 800);
        f.root()->view()->window()->show();
        QCoreApplication::processEvents();
    }
    void post(const char *name, const QVariantMap &info = {})
    {
        NotificationCenter::defaultCenter()->postNotificationName(QLatin1String(name), f.root(), info);
    }
    void open()
    {
        page = new SummaryPage;
        post("BookSummary", {{QStringLiteral("summaryController"),
                              QVariant::fromValue(static_cast<QObject *>(page.data()))}});
    }
    RootFixture f;
    QPointer<SummaryPage> page;
};

TEST_F(RootSummaryTest, ReplaceExpandAndClose)
{
    open();
    QPointer<QWidget> first = f.root()->summaryPanel();
    ASSERT_TRUE(first);
    open();
    QPointer<QWidget> panel = f.root()->summaryPanel();
    EXPECT_NE(first.data(), panel.data());
    EXPECT_TRUE(!first || first->isHidden()); // the old one went without sliding
    QTest::qWait(400); // slides up into the notebook pane's place
    const QRect pane = f.root()->summaryPaneRect().toRect();
    EXPECT_EQ(panel->geometry(), pane);
    auto *expand = panel->findChild<QPushButton *>(QStringLiteral("summaryExpand"));
    auto *close = panel->findChild<QPushButton *>(QStringLiteral("summaryClose"));
    ASSERT_TRUE(expand && close);
    EXPECT_FALSE(expand->accessibleName().isEmpty());
    expand->click();
    EXPECT_EQ(panel->geometry(), f.root()->summaryBoardRect().toRect());
    expand->click();
    EXPECT_EQ(panel->geometry(), pane);

    close->click();
    EXPECT_FALSE(f.root()->summaryPanel());
    EXPECT_TRUE(panel); // it slides down first
    QTest::qWait(500);
    EXPECT_TRUE(!panel || panel->isHidden());

    open();
    panel = f.root()->summaryPanel();
    post("StopBookSummary", {{QStringLiteral("force"), true}});
    EXPECT_FALSE(f.root()->summaryPanel());
    EXPECT_TRUE(!panel || panel->isHidden());
    post("StopBookSummary"); // without a panel: nothing
}

TEST_F(RootSummaryTest, MigrationGuideAndItsClosing)
{
    post("PopDropboxFolderList"); // nothing open: nothing changes
    EXPECT_FALSE(f.root()->presentedView());
    struct Case { const char *language; const char *picture; };
    for (const Case &c : {Case{"zh_CN", "notebook_migrate_cn"}, Case{"de_DE", "notebook_migrate_en"}}) {
        const QLocale before;
        QLocale::setDefault(QLocale(QLatin1String(c.language)));
        post("MigrateNotebookGuide");
        QLocale::setDefault(before);
        QPointer<QWidget> page = f.root()->presentedView();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->size(), QSize(500, 600));
        EXPECT_TRUE(page->findChild<QWidget *>(QLatin1String(c.picture))) << c.language;
        auto *close = page->findChild<QPushButton *>(QStringLiteral("migrationClose"));
        ASSERT_TRUE(close);
        close->click();
        EXPECT_FALSE(f.root()->presentedView());
    }
    post("MigrateNotebookGuide");
    post("PopDropboxFolderList");
    EXPECT_FALSE(f.root()->presentedView());
}

} // namespace
