// SPDX-License-Identifier: AGPL-3.0-or-later
// The summary panel over the board's notebook pane: replacing, expanding, closing.
#include "RootFixture.h"

#include <board/QlUIZizidozevuController.h>
#include <app/AppDelegate.h>
#include <app/EnglishTexts.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/ViewController.h>
#include <studytools/StudyCommands.h>

#include <algorithm>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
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
    // It slides up into the notebook pane's place; waiting for the end of the slide rather than
    // its length keeps a loaded machine from failing this.
    const QRect pane = f.root()->summaryPaneRect().toRect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel && panel->geometry() == pane; }, 20000));
    ASSERT_TRUE(panel);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel || panel->isHidden(); }, 20000));
    // The summary is the document pane's: its page goes back to where it lived, kept for the
    // next time the contents open.
    QTest::qWait(300);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->view());
    EXPECT_TRUE(page->view()->isHidden());

    // The document pane's summary (a plain view controller) living in the pane is shown in
    // the panel and goes back there, also when the panel closes at once.
    QWidget home;
    ViewController contents;
    contents.view()->setParent(&home);
    post("BookSummary", {{QStringLiteral("summaryController"), QVariant::fromValue(static_cast<QObject *>(&contents))}});
    panel = f.root()->summaryPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(contents.view()->parentWidget(), panel.data());
    EXPECT_TRUE(contents.view()->isVisibleTo(panel));
    post("StopBookSummary", {{QStringLiteral("force"), true}});
    EXPECT_FALSE(f.root()->summaryPanel());
    EXPECT_TRUE(!panel || panel->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(contents.view()->parentWidget(), &home);
    contents.view()->setParent(nullptr);
    post("StopBookSummary"); // without a panel: nothing
}

// With no notebook pane shown (the document alone), the kept-open contents stand in a column
// at the board's side as wide as their popover was, never over more than half the board, so
// the pages stay in sight; the expand button still gives them the whole board.
TEST_F(RootSummaryTest, WithoutTheNotebookPaneThePanelIsASideColumn)
{
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(f.root()->fZizidozevuController()))
        if (QlUIViewController *notebook = board->fSearchViewController())
            notebook->view()->hide();
    const QRect whole = f.root()->summaryBoardRect().toRect();
    ASSERT_GT(whole.width(), 900);
    const struct {
        int asked;
        int width;
    } cases[] = {{400, 400}, {540, 540}, {5000, whole.width() / 2}};
    for (const auto &c : cases) {
        ViewController contents;
        contents.setPreferredContentSize(QSize(c.asked, 700));
        post("BookSummary", {{QStringLiteral("summaryController"),
                              QVariant::fromValue(static_cast<QObject *>(&contents))}});
        QPointer<QWidget> panel = f.root()->summaryPanel();
        ASSERT_TRUE(panel);
        const QRect column(whole.topLeft(), QSize(c.width, whole.height()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel && panel->geometry() == column; }, 20000))
            << "asked " << c.asked << ", the panel stands at " << panel->geometry().x() << ","
            << panel->geometry().y() << " " << panel->geometry().width() << "x"
            << panel->geometry().height();
        auto *expand = panel->findChild<QPushButton *>(QStringLiteral("summaryExpand"));
        ASSERT_TRUE(expand);
        expand->click();
        EXPECT_EQ(panel->geometry(), whole);
        expand->click();
        EXPECT_EQ(panel->geometry(), column);
        post("StopBookSummary", {{QStringLiteral("force"), true}});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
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
        QWidget *picture = page->findChild<QWidget *>(QLatin1String(c.picture));
        EXPECT_TRUE(picture) << c.language;
        // The guide says its steps in words: the heading's key has an English text that
        // names the command, and no empty picture frame stands in for steps not bundled.
        const QString english = englishtexts::sharedKeyText("Notebook migration");
        EXPECT_TRUE(english.contains(QStringLiteral("Import"))) << english.toStdString();
        const auto labels = page->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *l) {
            return l->text() == english || l->text() == QStringLiteral("Notebook migration");
        })) << c.language;
        if (picture && !picture->isHidden()) {
            EXPECT_FALSE(static_cast<QLabel *>(picture)->pixmap().isNull()) << c.language;
        }
        auto *close = page->findChild<QPushButton *>(QStringLiteral("migrationClose"));
        ASSERT_TRUE(close);
        close->click();
        EXPECT_FALSE(f.root()->presentedView());
    }
    post("MigrateNotebookGuide");
    post("PopDropboxFolderList");
    EXPECT_FALSE(f.root()->presentedView());
}

class ImportMenu final : public QlUIViewController
{
public:
    ImportMenu() { setView(new QWidget); }
};

TEST_F(RootSummaryTest, ImportPopoverBelowItsAnchorKeepsTheMenu)
{
    // Every window has its import menu; without one the popover says importing cannot be
    // done here.
    ASSERT_TRUE(f.root()->fFileImport());
    EXPECT_TRUE(f.root()->fFileImport()->view()->findChild<QPushButton *>(QStringLiteral("importFiles")));
    f.root()->setFileImport(nullptr);
    f.root()->addBook(nullptr);
    QPointer<QWidget> popover = f.root()->popover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->accessibleName(), QStringLiteral("Import"));
    auto *notice = popover->findChild<QLabel *>(QStringLiteral("importUnavailable"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("not available")));
    EXPECT_FALSE(notice->accessibleName().isEmpty());

    ImportMenu menu;
    QPointer<QWidget> menuView = menu.view();
    f.root()->setFileImport(&menu);
    auto *anchor = new QPushButton(QStringLiteral("+"), f.root()->view());
    anchor->setGeometry(500, 40, 40, 30);
    for (int round = 0; round < 2; ++round) {
        f.root()->addBook(anchor);
        EXPECT_TRUE(!popover || popover != f.root()->popover()); // one popover at a time
        popover = f.root()->popover();
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->size(), QSize(300, 240));
        EXPECT_GE(popover->y(), anchor->geometry().bottom());
        EXPECT_LE(std::abs(popover->geometry().center().x() - anchor->geometry().center().x()), 1);
        EXPECT_TRUE(popover->isAncestorOf(menuView));
        // Closing the popover keeps the borrowed menu for the next time.
        f.root()->dismissPopover();
        EXPECT_FALSE(f.root()->popover());
        ASSERT_TRUE(menuView) << round;
        EXPECT_FALSE(menuView->parentWidget());
    }
    f.root()->setFileImport(nullptr);
    delete anchor;
}

// An installation's first start is remembered once the application has started, with the
// start's usage event, so that later starts run as an existing installation's.
TEST_F(RootSummaryTest, TheFirstStartIsRememberedAfterTheApplicationStarted)
{
    UserDefaults *defaults = f.shell.app->defaults();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return defaults->boolForKey(QStringLiteral("quillon_isappstarted")); }, 5000));
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("quillon_appwalkthrough_3_0_4")));
    EXPECT_EQ(f.shell.usage->names.count(QStringLiteral("AppStarted")), 1);
}

TEST_F(RootSummaryTest, UserGuideWithoutOneSaysSo)
{
    // The home opens the guide note, importing the sample notebooks first when it is missing;
    // where even they hold no guide, the call says so instead of opening nothing.
    EXPECT_TRUE(f.root()->hasUserManual());
    QAction guide;
    guide.setProperty("Command", QStringLiteral("UserGuide"));
    f.shell.app->validateMenuItem(&guide);
    EXPECT_TRUE(guide.isEnabled());
    // The import leaves its copies in the process's temporary folder, which later tests of this
    // process find empty.
    const QDir temp(f.shell.app->tempPath());
    const QStringList before = temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    f.root()->userManual(nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return f.root()->lastShownHUD()
                   && f.root()->lastShownHUD()->labelText().contains(QStringLiteral("not available"));
        },
        5000));
    for (const QString &name : temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (!before.contains(name)) {
            QDir(temp.filePath(name)).removeRecursively();
            QFile::remove(temp.filePath(name));
        }
    }
}

} // namespace

TEST_F(RootSummaryTest, BoardCommandsOpeningAChooserCloseTheModalScreenFirst)
{
    installStudyCommands();
    QlUIZizidozevuController *board = f.board();
    ASSERT_TRUE(board);
    for (const char *command : {"manageDictionaries:", "autoreview:"}) {
        post("MigrateNotebookGuide");
        QPointer<QWidget> page = f.root()->presentedView();
        ASSERT_TRUE(page) << command;
        board->studyCommands().perform(QLatin1String(command), nullptr);
        EXPECT_FALSE(f.root()->presentedView()) << command;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(page) << command;
    }
    BoardStudyCommands::setMaker({});
}
