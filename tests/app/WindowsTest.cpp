// SPDX-License-Identifier: AGPL-3.0-or-later
// Two windows side by side: the registry's lookups and active-window stack, the routing of
// window notifications, menu validation and dispatch through a stand-in root controller, app
// links, and the coalesced refresh.
#include "ShellFixture.h"

#include <TestWait.h>

#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <app/QlTheme.h>
#include <app/QlUICloneController.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/UserGuideWindow.h>

#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/ViewController.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A root controller that knows two commands: "ToggleMap" (a toggle, on) and "DeleteNote".
class StandInRoot final : public QlRootController
{
public:
    using QlRootController::QlRootController;
    // Answers for a command by name and reports the check mark when asked for it; the pointer may
    // be null. The key "z" is possible only while canUndo is set and with one of two exact flag
    // values. "EditCopy" is known as well, so a copy without an editing field can land here.
    bool canProcessKeyDown(const QString &key, int flags, bool *checked) override
    {
        if (checked)
            *checked = key == QLatin1String("ToggleMap");
        if (key == QLatin1String("z"))
            return canUndo && (flags == 0x100000 || flags == 0x120000);
        return key == QLatin1String("ToggleMap") || key == QLatin1String("DeleteNote") ||
               key == QLatin1String("EditCopy");
    }
    void keyDown(const QString &key, int) override { performed << key; }
    void layoutLibrary() override { performed << QStringLiteral("layout"); }
    void goBook() override { performed << QStringLiteral("books"); }
    void goNoteBook() override { performed << QStringLiteral("notebooks"); }
    void goDeck() override { performed << QStringLiteral("decks"); }
    void refreshWebView(bool) override { performed << QStringLiteral("home"); }
    // One log for commands and library calls alike, in the order they came in. The going-home
    // tests compare it whole, so an additional or reordered call fails them.
    QStringList performed;
    bool canUndo = false;
};

// Stands in for the study board: what the program asks of it is logged or counted, and what it
// answers is set by the test through plain fields.
class StandInBoard final : public QlStudyBoard
{
public:
    using QlStudyBoard::QlStudyBoard;
    int studyMode() const override { return mode; }
    bool isViewHidden() const override { return hidden; }
    void goRoot(const QVariant &) override { calls << QStringLiteral("goRoot"); }
    void closeFloatingMindMaps() override { calls << QStringLiteral("maps"); }
    void clearReviewingNote() override { calls << QStringLiteral("review"); }
    // Logs the call for either value, so the log shows that the visibility was set and the hidden
    // field shows to what.
    void setViewHidden(bool on) override
    {
        hidden = on;
        calls << QStringLiteral("hidden");
    }
    bool hidden = true; // the library shows until a notebook opens
    QStringList calls;
    QWidget *bookToolTip() const override { return tip; }
    void dismissBookTips() override { ++tipDismissals; }
    QWidget *floatingPopoverContent() const override { return popover; }
    void dismissFloatPopover() override { ++popoverDismissals; }
    int mode = 0;
    // A null pointer means that no such overlay is showing. Dismissing only raises the counters
    // and leaves the pointers set, so an overlay goes on counting as shown until the test clears
    // its pointer.
    QWidget *tip = nullptr;
    QWidget *popover = nullptr;
    int tipDismissals = 0;
    int popoverDismissals = 0;
};

// Three answers about the document pane that a test sets freely; together with the board's mode
// they decide the main window's colour in the status tests.
class StandInPane final : public QlDocumentPane
{
public:
    using QlDocumentPane::QlDocumentPane;
    bool noteEditorOpen() const override { return editor; }
    int reviewMode() const override { return review; }
    bool navigationBarHidden() const override { return barHidden; }
    bool editor = false;
    int review = 0;
    bool barHidden = false;
};

class StandInFactory final : public QlPaneFactory
{
public:
    // The root view gets a layout and a line edit because tests use both: one adds a controller's
    // view to the layout, others give the field the keyboard. Board and document pane are handed
    // over at once, without views of their own.
    QlWindowPanes createPanes(UIKitBridgeAppDelegate *owner) override
    {
        QlWindowPanes panes;
        panes.root = new StandInRoot(owner);
        auto *view = new QWidget;
        new QVBoxLayout(view);
        view->layout()->addWidget(new QLineEdit(view));
        panes.root->setView(view);
        panes.studyBoard = new StandInBoard(owner);
        panes.documentPane = new StandInPane(owner);
        return panes;
    }
};

class TwoWindows : public testing::Test
{
protected:
    // The factory has to be in place before the launch, since the windows get their panes from it.
    // The first window appears through the event loop, hence the wait. The second is opened last
    // and is the active one at the start of each test, while the first remains the main window.
    void SetUp() override
    {
        QlPaneFactory::setInstance(std::make_unique<StandInFactory>());
        ASSERT_TRUE(f.launch(true));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
        first = f.app->uikitBridgeApp();
        second = f.app->openNewWindow();
    }
    void TearDown() override
    {
        f.end();
        QlPaneFactory::setInstance(nullptr);
    }
    // The cast holds because the fixture's factory gives each window a StandInRoot; it would not
    // hold with another factory installed.
    StandInRoot *root(UIKitBridgeAppDelegate *d)
    {
        return static_cast<StandInRoot *>(d->rootViewController());
    }

    ShellFixture f;
    UIKitBridgeAppDelegate *first = nullptr;
    UIKitBridgeAppDelegate *second = nullptr;
};

// The three forms differ: window() gives the active window, rootViewController() without an
// argument belongs to the main window, and the same call with a null argument means the active
// one. With the second window active, mixing them up gives the wrong window and fails.
TEST_F(TwoWindows, ArgumentFreeLookupsMeanTheMainWindowAndNilTheActiveOne)
{
    EXPECT_EQ(f.app->window(), second->window());
    EXPECT_EQ(f.app->rootViewController(), first->rootViewController());
    EXPECT_EQ(f.app->rootViewController(nullptr), second->rootViewController());
    EXPECT_EQ(f.app->zizidozevuController(first->window()), first->zizidozevuController());
    // Anything that is not a window resolves to the active one.
    QObject stranger;
    EXPECT_EQ(f.app->zizidozevuController(&stranger), second->zizidozevuController());
    // Even a widget inside the first window resolves to the active window, since this lookup takes
    // a window itself and does not search upwards from a view.
    EXPECT_EQ(f.app->zizidozevuController(first->rootView()), second->zizidozevuController());
}

// Ending the active window leaves no active delegate, yet lookups must go on giving a usable
// window. Asking with the root controller of the ended window also leads to the one still open.
TEST_F(TwoWindows, EndedActiveWindowFallsBackToAnOpenOne)
{
    second->sceneWillTerminate();
    EXPECT_EQ(f.app->activeDelegate(), nullptr);
    EXPECT_EQ(f.app->zizidozevuController(nullptr), first->zizidozevuController());
    EXPECT_EQ(f.app->window(), first->window());
    EXPECT_EQ(f.app->windowFromRootViewController(second->rootViewController()), first->window());
}

// Pushing remembers the second window and makes the first active; popping brings the remembered
// one back.
TEST_F(TwoWindows, PushAndPopRestoreTheActiveWindow)
{
    f.app->pushActiveWindow(first->window());
    EXPECT_EQ(f.app->window(), first->window());
    f.app->popActiveWindow();
    EXPECT_EQ(f.app->window(), second->window());
    f.app->popActiveWindow(); // empty stack: nothing changes
    EXPECT_EQ(f.app->window(), second->window());
}

// With the second window ended there is no active window to remember, so the push makes the first
// one active and leaves the stack empty. The pop then has nothing to restore and must not clear
// the active window.
TEST_F(TwoWindows, PushWithoutActiveWindowPushesNothing)
{
    second->sceneWillTerminate();
    f.app->pushActiveWindow(first->window());
    EXPECT_EQ(f.app->window(), first->window());
    f.app->popActiveWindow();
    EXPECT_EQ(f.app->window(), first->window());
}

TEST_F(TwoWindows, ClickActivatesTheWindowAndRecordsTheTouch)
{
    // The shell's clock is moved on first, so the recorded date can equal it only if this click
    // set it; a date left from the start would be 30 s behind. The click goes to the root view, so
    // a press on a view inside the window has to count for the window.
    f.clock = f.clock.addSecs(30);
    QTest::mouseClick(first->rootView(), Qt::LeftButton);
    EXPECT_EQ(f.app->window(), first->window());
    EXPECT_EQ(first->window()->lastTouchDate(), f.clock);
}

TEST_F(TwoWindows, PressOutsideAnOverlayClosesItAndInsideKeepsIt)
{
    auto *board = static_cast<StandInBoard *>(first->zizidozevuController());
    QWidget *view = first->rootView();
    first->window()->show();
    // The tip covers x from 0 to 60 and the popover from 100 to 160, so no press falls into both.
    // The small widget is a child of the tip, which makes the first press one on a descendant of
    // an overlay and not on the overlay itself.
    board->tip = new QWidget(view);
    board->tip->setGeometry(0, 0, 60, 60);
    board->popover = new QWidget(view);
    board->popover->setGeometry(100, 0, 60, 60);
    auto *insideTip = new QWidget(board->tip);
    insideTip->setGeometry(10, 10, 20, 20);
    for (QWidget *w : {board->tip, board->popover, insideTip})
        w->show();

    // A press inside the tip is outside the popover, so just the popover is dismissed. The next
    // press lies in the popover and does the reverse: the tip's count goes to 1 and the popover's
    // stays at 1.
    QTest::mouseClick(insideTip, Qt::LeftButton);
    // Pending events are processed before the counts are read, so a dismissal that was put off to
    // the event loop is counted as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(board->tipDismissals, 0);
    EXPECT_EQ(board->popoverDismissals, 1);

    QTest::mouseClick(board->popover, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(board->tipDismissals, 1);
    EXPECT_EQ(board->popoverDismissals, 1);

    // Moves and releases never close anything; nor do presses with no overlay showing.
    QTest::mouseMove(view, QPoint(3, 3));
    board->tip = nullptr;
    board->popover = nullptr;
    QTest::mouseClick(view, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(board->tipDismissals, 1);
    EXPECT_EQ(board->popoverDismissals, 1);
}

TEST_F(TwoWindows, NotificationsReachOnlyTheirWindow)
{
    Notification none{QStringLiteral("RefreshMap"), nullptr, {}};
    // No object: the active (second) window's panes take it, the main window's do not.
    EXPECT_TRUE(CheckNotify::checkNotifyObject(second->rootView(), &none));
    EXPECT_FALSE(CheckNotify::checkNotifyObject(first->rootView(), &none));
    // A missing notification is treated like one without an object and belongs to the active
    // window.
    EXPECT_TRUE(CheckNotify::checkNotifyObject(second->rootViewController(), nullptr));
    EXPECT_TRUE(second->checkNotifyObject(&none));
    EXPECT_FALSE(first->checkNotifyObject(&none));

    // The object is now a view of the first window, and the answers turn round although the second
    // window is still active: the sender's window goes before the active one.
    Notification fromFirst{QStringLiteral("RefreshMap"), first->rootView(), {}};
    EXPECT_TRUE(CheckNotify::checkNotifyObject(first->rootViewController(), &fromFirst));
    EXPECT_FALSE(CheckNotify::checkNotifyObject(second->rootViewController(), &fromFirst));
    EXPECT_TRUE(first->checkNotifyObject(&fromFirst));

    // A root controller takes its window's notifications even with no view in a window.
    Notification byController{QStringLiteral("ShowHUD"), first->rootViewController(), {}};
    EXPECT_TRUE(CheckNotify::checkNotifyObject(first->rootViewController(), &byController));
    EXPECT_FALSE(second->checkNotifyObject(&byController));

    // An embedded controller is routed through its container.
    QlUIViewController embedded;
    embedded.setContainerController(first->rootViewController());
    Notification byEmbedded{QStringLiteral("RefreshNoteList"), &embedded, {}};
    EXPECT_TRUE(CheckNotify::checkNotifyObject(first->rootView(), &byEmbedded));
    EXPECT_TRUE(CheckNotify::checkNotifyObject(first->rootViewController(), &byEmbedded));

    // A view in no window ignores everything while windows exist.
    QWidget loose;
    EXPECT_FALSE(CheckNotify::checkNotifyObject(&loose, &none));
    // An object that is no view or controller belongs to no window, so it matches not even the
    // window asked for.
    QObject holder;
    Notification byString{QStringLiteral("X"), &holder, {}};
    EXPECT_FALSE(f.app->checkObjectInWindow(byString, first->window()));
    EXPECT_TRUE(f.app->checkObjectInWindow(fromFirst, first->window()));
}

// Both kinds of controller route by their own window, whichever window is active: a platform
// view controller whose view is in a window, one still unloaded under a pane of that window,
// and one presented by such a controller.
TEST_F(TwoWindows, PlatformControllersRouteToTheirOwnWindow)
{
    // The other window is made active on purpose: a route that failed and fell back to the active
    // window would pick the second and fail the checks.
    f.app->activateWindow(second->window());
    ASSERT_EQ(f.app->window(), second->window());

    // Each object reaches the first window in its own way: by a view in its layout, by the root
    // controller handed over at construction, by a parent controller, or by the window's delegate.
    // The one called presented has no link yet. The child is declared after its parent so that it
    // is destroyed first; the other way round, the parent would delete an object on the stack.
    ViewController shown;
    first->rootView()->layout()->addWidget(shown.view());
    ViewController unloaded(first->rootViewController());
    ViewController child;
    child.setParent(&shown);
    ViewController presented;
    QlUIViewController paneOfFirst(first);

    struct Poster
    {
        const char *name;
        QObject *object;
    };
    // Each poster must be accepted by the first window and refused by the second through all the
    // checks offered: the delegate, the view, the root controller and the application.
    for (const Poster &p : {Poster{"shown", &shown}, Poster{"unloadedUnderPane", &unloaded},
                            Poster{"childController", &child},
                            Poster{"paneOfTheDelegate", &paneOfFirst}}) {
        SCOPED_TRACE(p.name);
        const Notification n{QStringLiteral("RefreshNoteList"), p.object, {}};
        EXPECT_TRUE(first->checkNotifyObject(&n));
        EXPECT_FALSE(second->checkNotifyObject(&n));
        EXPECT_TRUE(CheckNotify::checkNotifyObject(first->rootView(), &n));
        EXPECT_FALSE(CheckNotify::checkNotifyObject(second->rootView(), &n));
        EXPECT_TRUE(CheckNotify::checkNotifyObject(first->rootViewController(), &n));
        EXPECT_FALSE(CheckNotify::checkNotifyObject(second->rootViewController(), &n));
        EXPECT_TRUE(f.app->checkObjectInWindow(n, first->window()));
        EXPECT_FALSE(f.app->checkObjectInWindow(n, second->window()));
        // An observing platform controller in the first window takes it; one in none does not.
        EXPECT_TRUE(CheckNotify::checkNotifyObject(&shown, &n));
        EXPECT_FALSE(CheckNotify::checkNotifyObject(&presented, &n));
    }
    EXPECT_FALSE(unloaded.isViewLoaded()) << "routing must not load views";

    // Presented by the shown controller: routed through it.
    shown.presentViewController(&presented, false);
    const Notification fromPresented{QStringLiteral("RefreshNoteList"), &presented, {}};
    EXPECT_EQ(CheckNotify::windowOfObject(&presented), first->window());
    EXPECT_TRUE(first->checkNotifyObject(&fromPresented));
    EXPECT_FALSE(second->checkNotifyObject(&fromPresented));
    shown.dismissViewController(false);
}

TEST_F(TwoWindows, MenuItemsFollowTheActiveWindowsRootController)
{
    QAction toggle;
    toggle.setCheckable(true);
    toggle.setProperty("Command", QStringLiteral("ToggleMap"));
    QAction unknown;
    unknown.setProperty("Command", QStringLiteral("NoSuchCommand"));
    QAction feedback;
    feedback.setProperty("Command", QStringLiteral("SendFeedback"));
    QAction undo;
    undo.setProperty("Role", QStringLiteral("undo"));
    undo.setProperty("Command", QStringLiteral("Undo"));

    // The feedback item depends on this address and not on the root controller, which does not
    // know "SendFeedback". Without the setting the item would be disabled.
    f.app->defaults()->setStringForKey(QStringLiteral("https://help.corvanelle.test"),
                                       QStringLiteral("quillon_helpsite"));
    // The toggle takes both its enabled state and its check mark from the active window's root
    // controller; the unknown command is refused there and ends up disabled.
    f.app->validateMenuItem(&toggle);
    f.app->validateMenuItem(&unknown);
    f.app->validateMenuItem(&feedback);
    f.app->validateMenuItem(&undo);
    EXPECT_TRUE(toggle.isEnabled());
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_FALSE(unknown.isEnabled());
    EXPECT_TRUE(feedback.isEnabled());
    EXPECT_FALSE(undo.isEnabled());
    root(second)->canUndo = true;
    f.app->validateMenuItem(&undo);
    EXPECT_FALSE(
        undo.isEnabled()); // the window can undo, but "Undo" itself is not a command it knows

    // The command runs in the active second window alone; the first window's log has to stay
    // empty.
    f.app->doCommand(QStringLiteral("ToggleMap"));
    EXPECT_EQ(root(second)->performed, QStringList{QStringLiteral("ToggleMap")});
    EXPECT_TRUE(root(first)->performed.isEmpty());
    EXPECT_EQ(
        f.app->queryCommandStatus(QStringLiteral("NoSuchCommand"), 0, first->window()),
        (QVariantMap{{QStringLiteral("checked"), false}, {QStringLiteral("disabled"), true}}));
}

// One configuration of the two address settings and what the two Help items must open with it. The
// null and empty strings differ in meaning: null leaves a setting out, empty expects nothing to be
// opened.
struct HelpCase
{
    const char *name;
    const char *site;   // "quillon_helpsite"; null: unset
    const char *manual; // "quillon_manualurl"; null: unset
    const char *manualOpens; // empty: the item is disabled and opens nothing
    const char *forumOpens;
};

class HelpItems : public TwoWindows, public testing::WithParamInterface<HelpCase>
{};

// Help addresses come from the help-site setting (a page's own setting overrides it); with no
// address the items are disabled and choosing them opens nothing. The user guide, which no pane
// offers yet, is disabled too.
TEST_P(HelpItems, OpenTheConfiguredPageOrAreDisabled)
{
    const HelpCase &c = GetParam();
    // The settings are written after the launch, so the items have to read them when they are
    // validated and chosen.
    if (c.site)
        f.app->defaults()->setStringForKey(QLatin1String(c.site), QStringLiteral("quillon_helpsite"));
    if (c.manual)
        f.app->defaults()->setStringForKey(QLatin1String(c.manual),
                                           QStringLiteral("quillon_manualurl"));
    const struct
    {
        const char *command;
        const char *opens;
    } items[] = {{"ManualHelp", c.manualOpens}, {"SendFeedback", c.forumOpens}};
    // Each item is checked twice, by its enabled state and by choosing it regardless. The second
    // matters because doCommand can be reached without the menu and must then open nothing for a
    // disabled item.
    for (const auto &item : items) {
        SCOPED_TRACE(item.command);
        QAction action;
        action.setProperty("Command", QLatin1String(item.command));
        f.app->validateMenuItem(&action);
        EXPECT_EQ(action.isEnabled(), *item.opens != 0);
        // The count is taken before each command since the list of opened addresses keeps growing
        // over the two items.
        const qsizetype before = f.prompts->opened.size();
        f.app->doCommand(QLatin1String(item.command));
        if (*item.opens) {
            ASSERT_EQ(f.prompts->opened.size(), before + 1);
            EXPECT_EQ(f.prompts->opened.last(), QUrl(QLatin1String(item.opens)));
        } else {
            EXPECT_EQ(f.prompts->opened.size(), before);
        }
    }
    // The user's guide is built in: there whatever is configured.
    QAction guide;
    guide.setProperty("Command", QStringLiteral("UserGuide"));
    f.app->validateMenuItem(&guide);
    EXPECT_TRUE(guide.isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    TwoWindows, HelpItems,
    testing::Values(
        HelpCase{"nothingConfigured", nullptr, nullptr, "", ""},
        HelpCase{"site", "https://help.corvanelle.test", nullptr,
                 "https://help.corvanelle.test/manual", "https://help.corvanelle.test/forum"},
        HelpCase{"siteWithFolder", "https://corvanelle.test/help/", nullptr,
                 "https://corvanelle.test/help/manual", "https://corvanelle.test/help/forum"},
        HelpCase{"ownManualAddress", "https://help.corvanelle.test", "https://docs.test/guide",
                 "https://docs.test/guide", "https://help.corvanelle.test/forum"},
        HelpCase{"localFileRefused", "file:///etc", "file:///etc/passwd", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The Help menu ends with About, which says which program and version this is.
TEST_F(TwoWindows, HelpEndsWithAboutNamingTheVersion)
{
    QMenuBar *bar = first->window()->menuBar();
    auto *about = bar->findChild<QAction *>(QStringLiteral("aboutItem"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("About Corvanelle"));
    const QList<QAction *> menus = bar->actions();
    ASSERT_FALSE(menus.isEmpty());
    ASSERT_TRUE(menus.last()->menu());
    EXPECT_EQ(menus.last()->menu()->actions().last(), about);
    // The message box runs its own event loop inside trigger(), so nothing after that call could
    // close it. The timer fires within that loop every 50 ms until it finds the visible box, keeps
    // its text and accepts it. Without it the test would hang.
    QString said;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&said] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                said = box->text();
                box->accept();
            }
        }
    });
    answer.start(50);
    about->trigger();
    answer.stop();
    EXPECT_TRUE(said.contains(QRegularExpression(QStringLiteral("Corvanelle \\d+\\.\\d+"))))
        << said.toStdString();
}

// Help ▸ User Guide shows the user's guide built into the program, not the developers' README,
// and every menu item the guide names (File ▸ Import…) is one the menu bar has, so the guide
// does not send the user looking for a command that is not there.
TEST_F(TwoWindows, TheUserGuideIsBuiltInAndNamesOnlyMenuItemsThatExist)
{
    QFile file(UserGuideWindow::guidePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no guide built in";
    const QString guide = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(guide.contains(QStringLiteral("# Corvanelle User Guide")));
    EXPECT_FALSE(guide.contains(QStringLiteral("Getting started"))) << "the README's build steps";

    QMenuBar *bar = first->window()->menuBar();
    // The menus are keyed by title without the ampersand that marks the Alt letter, because the
    // guide writes the titles as the user sees them.
    QMap<QString, QMenu *> menus;
    for (QAction *a : bar->actions())
        if (a->menu())
            menus.insert(a->text().remove(QLatin1Char('&')), a->menu());
    // Looks through submenus at any depth. A lambda cannot name itself, so it is handed to itself
    // as the last argument.
    const auto hasItem = [](QMenu *menu, const QString &title, const auto &self) -> bool {
        for (QAction *a : menu->actions()) {
            if (a->text().remove(QLatin1Char('&')) == title)
                return true;
            if (a->menu() && self(a->menu(), title, self))
                return true;
        }
        return false;
    };
    // Finds bold text of the form menu, triangle, item: for "File ▸ Import…" the first group is
    // "File" and the second "Import…". The menu part is a single word.
    static const QRegularExpression named(QStringLiteral("\\*\\*(\\w+) ▸ ([^*]+)\\*\\*"));
    int checked = 0;
    for (auto it = named.globalMatch(guide); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QMenu *menu = menus.value(m.captured(1));
        if (!menu)
            continue; // a window's page (Preferences ▸ Sync Server), not a menu
        ++checked;
        // The name may be broken over two lines in the guide's source; simplified() turns the
        // break and any doubled spaces into one space, so it can match the menu's text.
        const QString item = m.captured(2).simplified();
        EXPECT_TRUE(hasItem(menu, item, hasItem)) << m.captured(0).toStdString();
    }
    // Guards the loop itself: if the guide's notation changed and the pattern found nothing, the
    // test would otherwise pass without having checked an item.
    EXPECT_GT(checked, 0) << "the guide names no menu item";

    // The window shows it as text, the notes for whoever edits the file left out.
    ASSERT_TRUE(UserGuideWindow::showGuide(first->window()));
    auto *shown = first->window()->findChild<UserGuideWindow *>();
    ASSERT_NE(shown, nullptr);
    const QString text = shown->findChild<QTextBrowser *>()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Corvanelle User Guide"))) << text.left(80).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("SPDX-License-Identifier")));
    shown->close();
}

// Qt::CTRL is the Control key on Linux and the Command key on macOS, so the one combination gives
// the usual shortcut on both.
TEST_F(TwoWindows, PreferencesHaveCommandCommaOnLinux)
{
    auto *prefs = first->window()->menuBar()->findChild<QAction *>(QStringLiteral("preferencesItem"));
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(prefs->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

TEST_F(TwoWindows, CopyGoesToAnEditingFieldElseToTheWindow)
{
    // Without a focused widget the copy has no field to serve, so it has to reach the active
    // window's root controller, which logs it.
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    f.app->editAction(QStringLiteral("EditCopy"));
    EXPECT_EQ(root(second)->performed, QStringList{QStringLiteral("EditCopy")});

    auto *field = second->rootView()->findChild<QLineEdit *>();
    second->window()->show();
    // Qt reports a focus widget only in its active window, so the window is activated before the
    // field asks for the keyboard.
    QApplication::setActiveWindow(second->window());
    field->setText(QStringLiteral("abc"));
    field->selectAll();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 20000));
    f.app->editAction(QStringLiteral("EditCopy"));
    // The log still holds just the first copy: the second went to the field and was not passed on
    // to the window as well.
    EXPECT_EQ(root(second)->performed.size(), 1);
    second->window()->hide();
}

// Alt gives the keyboard to the menu bar; the Edit menu it opens still serves the field that
// had the keyboard, as a menu opened with the pointer does, and not the window's own commands.
TEST_F(TwoWindows, EditItemsServeTheFieldWhileAltHoldsTheMenuBar)
{
    auto *field = second->rootView()->findChild<QLineEdit *>();
    second->window()->show();
    QApplication::setActiveWindow(second->window());
    field->setText(QStringLiteral("abc"));
    field->deselect();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 20000));
    // A press and release of Alt alone moves the focus to the menu bar. From here the focus widget
    // is no longer the field, so the program has to remember which field the Edit items are meant
    // for.
    QTest::keyClick(field, Qt::Key_Alt);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<QMenuBar *>(QApplication::focusWidget()) != nullptr; }, 5000))
        << "Alt did not give the keyboard to the menu bar";
    for (const char *command : {"EditCopy", "EditPaste", "EditSelAll"}) {
        QAction *item = nullptr;
        for (QAction *a : second->window()->menuBar()->findChildren<QAction *>())
            if (a->property("Command").toString() == QLatin1String(command))
                item = a;
        ASSERT_NE(item, nullptr) << command;
        item->setEnabled(false);
        f.app->validateMenuItem(item);
        EXPECT_TRUE(item->isEnabled()) << command;
    }
    // The text was unselected before, so the selection shows that the command reached the field
    // while the menu bar had the keyboard.
    f.app->editAction(QStringLiteral("EditSelAll"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
    EXPECT_TRUE(root(second)->performed.isEmpty());
    // Escape takes the keyboard back from the menu bar before the window is hidden.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    second->window()->hide();
}

// A screen reader opens a menu and activates its item through the accessibility actions, with
// or without Alt first: the item serves the field, its menu closes and the keyboard goes back
// to the field, so the next keys are the window's and not the bar's.
TEST_F(TwoWindows, AnItemActivatedByAScreenReaderGivesTheKeyboardBack)
{
    auto *field = second->rootView()->findChild<QLineEdit *>();
    QMenuBar *bar = second->window()->menuBar();
    QAction *selectAll = nullptr;
    for (QAction *a : bar->findChildren<QAction *>())
        if (a->property("Command").toString() == QLatin1String("EditSelAll"))
            selectAll = a;
    ASSERT_NE(selectAll, nullptr);
    // The Edit menu is found through the item it contains, so the test does not depend on the
    // menu's title.
    QMenu *edit = nullptr;
    for (QAction *title : bar->actions())
        if (title->menu() && title->menu()->actions().contains(selectAll))
            edit = title->menu();
    ASSERT_NE(edit, nullptr);
    second->window()->show();
    QApplication::setActiveWindow(second->window());

    // Both ways run in the same window, one after the other, so text, selection and focus are set
    // afresh each time; a menu left open or a bar left active by the first round would show in the
    // second.
    for (bool altFirst : {false, true}) {
        SCOPED_TRACE(altFirst ? "after Alt" : "without Alt");
        field->setText(QStringLiteral("abc"));
        field->deselect();
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 20000));
        if (altFirst) {
            QTest::keyClick(field, Qt::Key_Alt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == bar; }, 5000));
        }
        // In the accessibility tree the children of a menu bar or menu stand in the order of its
        // actions, so the action's index leads to its interface. The actions are then called on
        // that interface as a screen reader does, with no mouse or key event that could close the
        // menu by itself.
        QAccessibleInterface *barItem =
            QAccessible::queryAccessibleInterface(bar)->child(bar->actions().indexOf(edit->menuAction()));
        ASSERT_TRUE(barItem && barItem->actionInterface());
        barItem->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->isVisible(); }, 5000));
        QAccessibleInterface *item =
            QAccessible::queryAccessibleInterface(edit)->child(edit->actions().indexOf(selectAll));
        ASSERT_TRUE(item && item->actionInterface());
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

        EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !edit->isVisible(); }, 5000))
            << "the menu stays open over the window";
        // An action that stays active would keep the bar ready to take keys although its menu has
        // gone.
        EXPECT_EQ(bar->activeAction(), nullptr) << "the menu's title stays marked";
        EXPECT_EQ(QApplication::focusWidget(), field);
        // The key a user presses next to close what they believe is open reaches the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_NE(QApplication::focusWidget(), bar) << "Escape gave the keyboard to the bar";
    }
    EXPECT_TRUE(root(second)->performed.isEmpty());
    second->window()->hide();
}

TEST_F(TwoWindows, CommandLinksRunOnlyWhatTheWindowCanAndAskWhenFromOutside)
{
    // The second argument says whether the link came from outside the application. An unknown
    // command is dropped even from inside, and the toggle runs from outside without a question.
    second->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://command/NoSuchCommand")), false);
    EXPECT_TRUE(root(second)->performed.isEmpty());
    second->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://command/ToggleMap")), true);
    EXPECT_EQ(root(second)->performed, QStringList{QStringLiteral("ToggleMap")});
    EXPECT_TRUE(f.prompts->asked.isEmpty());

    // Deleting from outside has to be confirmed. Answer 1 leaves the log at its single entry;
    // answer 0 lets the command through on the next call.
    f.prompts->answers = {1}; // Cancel
    second->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://command/DeleteNote")), true);
    EXPECT_EQ(f.prompts->asked.size(), 1);
    EXPECT_EQ(root(second)->performed.size(), 1);
    f.prompts->answers = {0}; // Run
    second->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://command/DeleteNote")), true);
    EXPECT_EQ(root(second)->performed.last(), QStringLiteral("DeleteNote"));
    // From inside the application nothing is asked.
    f.prompts->asked.clear();
    // The link is given to the first window and runs there, although the second is active: the
    // delegate that is called handles it itself.
    first->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://command/DeleteNote")), false);
    EXPECT_TRUE(f.prompts->asked.isEmpty());
    EXPECT_EQ(root(first)->performed, QStringList{QStringLiteral("DeleteNote")});
}

// The notification names no sender, so it belongs to the active window. The first window must
// leave it alone, or one link would run the command twice.
TEST_F(TwoWindows, LinkNotificationWithoutObjectReachesTheActiveWindow)
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("appCallFromUrl"), nullptr,
        {{QStringLiteral("url"), QUrl(QStringLiteral("corvanelle3app://command/ToggleMap"))}});
    EXPECT_EQ(root(second)->performed, QStringList{QStringLiteral("ToggleMap")});
    EXPECT_TRUE(root(first)->performed.isEmpty());
}

// Counts "RefreshAfterDBChange" and keeps the last user info.
struct RefreshSpy : QObject
{
    RefreshSpy()
    {
        // The spy is its own observer and counts from its construction on, so it has to be created
        // before the change it is meant to notice.
        NotificationCenter::defaultCenter()->addObserver(
            this, QStringLiteral("RefreshAfterDBChange"), nullptr, [this](const Notification &n) {
                ++count;
                last = n.userInfo;
            });
    }
    int count = 0;
    QVariantMap last;
};

TEST_F(TwoWindows, OutsideChangesAreAnnouncedOnceWhenTheUserIsIdle)
{
    // The last touch is put 60 s back so that the user counts as idle and nothing but the joining
    // of calls decides the result: three requests for the same notebook have to give one
    // announcement that still names it.
    second->window()->setLastTouchDate(f.clock.addSecs(-60));
    RefreshSpy spy;
    for (int i = 0; i < 3; ++i)
        f.app->refreshAfterDBChange({{QStringLiteral("topicid"), QStringLiteral("T1")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count == 1; }, 20000));
    EXPECT_EQ(spy.last, (QVariantMap{{QStringLiteral("topicid"), QStringLiteral("T1")}}));

    // Within 10 s of the last announcement nothing goes out; two notebooks give no user info.
    f.app->refreshAfterDBChange({{QStringLiteral("topicid"), QStringLiteral("T1")}});
    f.app->refreshAfterDBChange({{QStringLiteral("topics"), QVariantList{QStringLiteral("T2")}}});
    // Calls the delayed step directly instead of waiting for it. The clock has not moved since the
    // last announcement, so it must hold back and keep the request.
    f.app->delayRefreshAfterDBChange();
    EXPECT_EQ(spy.count, 1);
    // Moves the shell's clock past the 10 s limit. The request kept from before then goes out by
    // itself, without another call from the test.
    f.clock = f.clock.addSecs(11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count == 2; }, 20000));
    EXPECT_TRUE(spy.last.isEmpty());
}

// What a sync brought is told to the library's tiles at once, notebook by notebook, while the
// announcement to every pane still waits for the user to be idle.
TEST_F(TwoWindows, OutsideChangesNameTheirNotebooksToTheLibraryAtOnce)
{
    // A touch 3 s ago holds the general announcement back, so what arrives below is the immediate
    // notice alone.
    second->window()->setLastTouchDate(f.clock.addSecs(-3));
    RefreshSpy spy;
    QStringList told;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("RefreshTopicFlagMap"), nullptr,
        [&told](const Notification &n) { told << n.userInfo.value(QStringLiteral("topicid")).toString(); });
    // A single id and a list of ids both end up as one notice for each notebook, in the order
    // given. T1 is told again when it comes a second time, as it has changed again, and a change
    // without names tells nothing.
    const struct
    {
        const char *what;
        QVariantMap info;
        QStringList told;
    } cases[] = {
        {"one notebook", {{QStringLiteral("topicid"), QStringLiteral("T1")}}, {QStringLiteral("T1")}},
        {"a sync's list", {{QStringLiteral("topics"), QVariantList{QStringLiteral("T2"), QStringLiteral("T3")}}},
         {QStringLiteral("T2"), QStringLiteral("T3")}},
        {"the same notebook again", {{QStringLiteral("topicid"), QStringLiteral("T1")}}, {QStringLiteral("T1")}},
        {"none named", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        // The list is compared straight after the call, without running the event loop, so the
        // notices have to be sent before it returns.
        f.app->refreshAfterDBChange(c.info);
        EXPECT_EQ(told, c.told);
    }
    EXPECT_EQ(spy.count, 0) << "the user touched the window 3 s ago";
    // The handler writes into a local list, so it is taken off before the list goes away; ending
    // the shell afterwards could post again.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(TwoWindows, RecentTouchHoldsTheAnnouncementBack)
{
    second->window()->setLastTouchDate(f.clock.addSecs(-3));
    RefreshSpy spy;
    f.app->refreshAfterDBChange({{QStringLiteral("topicid"), QStringLiteral("T1")}});
    // Even the delayed step called directly must not announce anything 3 s after a touch. With 8
    // more seconds on the clock the touch is 11 s old, and the kept request goes out through the
    // event loop.
    f.app->delayRefreshAfterDBChange();
    EXPECT_EQ(spy.count, 0);
    f.clock = f.clock.addSecs(8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count == 1; }, 20000));
}

// Keeps every notification of one name.
struct Spy : QObject
{
    // Keeps copies of the notifications with the sender's pointer in them, so a test can look at
    // sender and contents after the post has returned.
    explicit Spy(const QString &name)
    {
        NotificationCenter::defaultCenter()->addObserver(
            this, name, nullptr, [this](const Notification &n) { seen << n; });
    }
    QList<Notification> seen;
};

TEST_F(TwoWindows, HudRequestsGoToTheViewsWindowAndToleratesScriptValues)
{
    Spy show(QStringLiteral("ShowHUD"));
    Spy wait(QStringLiteral("WaitHUD"));
    // A script may pass a value that is no number as the duration; it has to become 2 s instead of
    // reaching the display. The post carries the root controller of the view's window as its
    // object, so that just that window shows the message.
    f.app->showHUD(QStringLiteral("Saved"), first->rootView(), std::nan(""));
    ASSERT_EQ(show.seen.size(), 1);
    EXPECT_EQ(show.seen[0].object, first->rootViewController());
    EXPECT_FLOAT_EQ(show.seen[0].userInfo.value(QStringLiteral("duration")).toFloat(), 2.0f);
    // A view in no window and an object that is no view have no window to show a message in. Both
    // requests are dropped, not sent to the active window, so the count stays at 1.
    QWidget loose;
    f.app->showHUD(QStringLiteral("Lost"), &loose, 1);
    QObject notAView;
    f.app->showHUD(QStringLiteral("Lost"), &notAView, 1);
    EXPECT_EQ(show.seen.size(), 1);

    // The text "undefined" is what a script's missing value turns into. It is left out of the user
    // info, so the word is not shown to the user.
    f.app->waitHUD(QStringLiteral("undefined"), second->rootView());
    ASSERT_EQ(wait.seen.size(), 1);
    EXPECT_FALSE(wait.seen[0].userInfo.contains(QStringLiteral("text")));
    EXPECT_EQ(wait.seen[0].object, second->rootViewController());
}

// Only the window the user last worked in is in front; a dialog of its own taking the keyboard
// (and then none, as without a window manager once it closes) leaves it there, so its panes
// keep laying themselves out.
TEST_F(TwoWindows, OnlyTheMainWindowIsInFrontWhateverHasTheKeyboard)
{
    QlWindow *one = first->window();
    QlWindow *two = second->window();
    one->show();
    two->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(one));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(two));
    // Both windows are visible at this point, so being in front is decided by the activation and
    // not by visibility.
    f.app->activateWindow(one);
    EXPECT_FALSE(f.app->appInBackground(one));
    EXPECT_TRUE(f.app->appInBackground(two));

    QWidget dialog(one, Qt::Dialog);
    dialog.resize(200, 100);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_FALSE(f.app->appInBackground(one)) << "a dialog in front";
    dialog.hide();
    // Nothing has the keyboard (no window manager hands it back, or another program has it).
    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(one->isActiveWindow());
    EXPECT_FALSE(f.app->appInBackground(one)) << "no window active";

    f.app->activateWindow(two);
    EXPECT_TRUE(f.app->appInBackground(one)) << "another window made main";
    EXPECT_FALSE(f.app->appInBackground(two));
    // The second window is still the one last activated, but a hidden window counts as in the
    // background all the same.
    two->hide();
    EXPECT_TRUE(f.app->appInBackground(two)) << "hidden";
}

TEST_F(TwoWindows, DismissCloneClosesEveryShowingContainer)
{
    for (UIKitBridgeAppDelegate *d : {first, second}) {
        // The container needs the controller it opens for before it is presented; the place it
        // takes on the screen is checked against that controller's window.
        d->cloneController()->setHolderController(d->rootViewController());
        d->cloneController()->present();
        ASSERT_TRUE(d->cloneController()->isPresented());
        // Each opens over the middle of its own window.
        const QRect sheet = d->cloneController()->view()->geometry();
        const QRect window = d->window()->geometry();
        // A distance of 2 is allowed because the centre of a rectangle is rounded to whole pixels
        // for sheet and window alike.
        EXPECT_LE((sheet.center() - window.center()).manhattanLength(), 2)
            << sheet.x() << "," << sheet.y() << " over " << window.x() << "," << window.y();
    }
    // The sender belongs to the first window, yet both containers have to close: this notification
    // is not limited to the sender's window.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DismissClone"),
                                                              first->rootViewController());
    EXPECT_FALSE(first->cloneController()->isPresented());
    EXPECT_FALSE(second->cloneController()->isPresented());
}

TEST_F(TwoWindows, TheContainerStandsApartFromTheWindowItCovers)
{
    // A white sheet over a white page read as part of the page: the window behind it is dimmed
    // while it shows, and the sheet is outlined with the popovers' hairline.
    QlUICloneController *clone = first->cloneController();
    clone->setHolderController(first->rootViewController());
    QWidget *window = first->window();
    // A point near the window's bottom left corner, away from the centred sheet, so its lightness
    // shows the page behind and not the sheet itself.
    const QPoint corner(4, window->height() - 4);
    auto lightness = [](const QImage &image, QPoint at) { return image.pixelColor(at).lightness(); };
    const int before = lightness(window->grab().toImage(), corner);
    // Shown twice to make sure that the dimming comes back the second time and is taken off again
    // each time; a layer left behind would keep the corner darker than at first.
    for (int shown = 0; shown < 2; ++shown) {
        clone->present();
        QWidget *sheet = clone->view();
        EXPECT_LT(lightness(window->grab().toImage(), corner), before - 20) << "shown " << shown;
        const QImage face = sheet->grab().toImage();
        // Compares the sheet's face, 20 pixels above its lower edge, with the outermost pixels on
        // the left, the right and the bottom. The outline has to be at least 30 steps darker than
        // the face to be seen.
        const QPoint inside(face.width() / 2, face.height() - 20);
        for (const QPoint edge : {QPoint(0, inside.y()), QPoint(face.width() - 1, inside.y()),
                                  QPoint(inside.x(), face.height() - 1)})
            EXPECT_LT(lightness(face, edge), lightness(face, inside) - 30)
                << edge.x() << "," << edge.y();
        clone->dismiss();
        EXPECT_EQ(lightness(window->grab().toImage(), corner), before) << "shown " << shown;
    }
}

TEST_F(TwoWindows, EscapeClosesTheShowingContainer)
{
    QlUICloneController *clone = first->cloneController();
    clone->setHolderController(first->rootViewController());
    clone->present();
    QWidget *sheet = clone->view();
    // The sheet is a window of its own, so it has to be active before the key is sent to it.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(clone->isPresented());
    EXPECT_EQ(clone->dismissButton()->accessibleName(), QStringLiteral("Close"));
}

TEST_F(TwoWindows, QuickDialogSelectsAPaneOnlyOfAnOpenPreferencesWindow)
{
    // The pane is chosen by name; "research" is the tab at index 1. While no preferences window
    // exists the notification must not open one, so the same post has an effect only the second
    // time.
    const QVariantMap research{{QStringLiteral("index"), QStringLiteral("research")}};
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshQuickDialog"),
                                                              nullptr, research);
    EXPECT_EQ(f.app->preferencesWindow(), nullptr);
    f.app->openPreferences();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshQuickDialog"),
                                                              nullptr, research);
    EXPECT_EQ(f.app->preferencesWindow()->findChild<QTabWidget *>()->currentIndex(), 1);
    // The window is deleted here, so it is gone before the fixture ends the shell.
    delete f.app->preferencesWindow();
}

// One way of going home and the calls it must cause. The two lists are compared whole and in
// order, so they say as much about what must not be called.
struct HomeCase
{
    const char *name;
    QVariant argument;
    int context;
    QStringList board;   // what the study board is asked, in order
    QStringList library; // what the root controller is asked, in order
};

class GoingHome : public TwoWindows, public testing::WithParamInterface<HomeCase>
{
};

TEST_P(GoingHome, ClosesTheNotebookAndShowsTheLibraryPaneOfItsContext)
{
    const HomeCase &c = GetParam();
    auto *board = static_cast<StandInBoard *>(first->zizidozevuController());
    // The context decides which library pane is shown: 0 books, 1 notebooks, 2 decks. The hidden
    // field is set directly and not through setViewHidden, so opening the notebook leaves no entry
    // in the log; with the board hidden, going home would do nothing.
    board->setContextIndex(c.context);
    board->hidden = false;
    f.app->defaults()->setStringForKey(QStringLiteral("B1"), QStringLiteral("quillon_lastbookmd5"));
    f.app->goRootHome(c.argument, first->window());
    // The board fades out and the library pane shows once the transition is over.
    WAIT_FOR_EQ(board->calls, c.board, 20000);
    WAIT_FOR_EQ(root(first)->performed, c.library, 20000);
    // An empty expected list matches from the start, before anything has happened. This check
    // makes sure that no later step is waiting, so the list is empty for good in the case that
    // keeps the board.
    EXPECT_FALSE(DelayedCall::isPending(f.app.get(), QStringLiteral("goRootInner")))
        << "more is still to come";
    // A crash from here on reopens nothing.
    EXPECT_FALSE(f.app->defaults()->objectForKey(QStringLiteral("quillon_lastbookmd5")).isValid());
    // The window takes the library's dark header; the menu bar over it must still read.
    if (c.context != 1 || c.argument.isValid())
        return;
    QMenuBar *bar = first->window()->menuBar();
    first->window()->resize(900, 500);
    // Measured on the painted bar and not on the palette, so a title colour left over from the
    // notebook's header is found. 4.5 to 1 is the contrast that WCAG asks of normal text.
    const ImageContrast m = measureContrast(bar->grab().toImage());
    EXPECT_EQ(m.background.name(), f.app->color(QlTheme::Role::DarkBookHeader).name());
    EXPECT_GE(m.ratio, 4.5) << "text " << m.text.name().toStdString() << " on "
                            << m.background.name().toStdString();
}

// With context 5, which has no pane of its own, the library is laid out and refreshed without a
// pane being chosen. With an argument given, the board is told to go to its root and close its
// maps, but it is not hidden and the library is not called.
INSTANTIATE_TEST_SUITE_P(
    TwoWindows, GoingHome,
    testing::Values(
        HomeCase{"documents", QVariant(), 0, {"goRoot", "maps", "review", "hidden"},
                 {"layout", "books", "home"}},
        HomeCase{"notebooks", QVariant(), 1, {"goRoot", "maps", "review", "hidden"},
                 {"layout", "notebooks", "home"}},
        HomeCase{"decks", QVariant(), 2, {"goRoot", "maps", "review", "hidden"},
                 {"layout", "decks", "home"}},
        HomeCase{"otherContext", QVariant(), 5, {"goRoot", "maps", "review", "hidden"},
                 {"layout", "home"}},
        // A card under review keeps the board, its review and the undo groups.
        HomeCase{"keepBoard", QVariant(1), 1, {"goRoot", "maps"}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TwoWindows, GoingHomeFromTheLibraryChangesNothing)
{
    const QColor before = first->window()->palette().color(QPalette::Window);
    f.app->goRootHome(QVariant(), first->window());
    EXPECT_EQ(first->window()->palette().color(QPalette::Window), before);
}

struct ThemeChange
{
    const char *name;
    const char *from;
    const char *to;
};

class MenuBarTheme : public TwoWindows, public testing::WithParamInterface<ThemeChange>
{};

// The menu bar is drawn over the window's colour; after any theme change its titles must read
// well on it (the contrast asked of normal text), in the main window and in a further one.
TEST_P(MenuBarTheme, TitlesStayReadableAfterAChange)
{
    const ThemeChange &c = GetParam();
    // The starting theme is set first, so the check covers what a change leaves behind and not
    // only how a theme looks from the start.
    f.app->setCurrentTheme(QString::fromLatin1(c.from));
    f.app->setCurrentTheme(QString::fromLatin1(c.to));
    const QString shots = qEnvironmentVariable("CORVANELLE_SHOTS");
    for (UIKitBridgeAppDelegate *d : {first, second}) {
        QlWindow *window = d->window();
        ASSERT_NE(window, nullptr);
        window->resize(900, 500);
        QMenuBar *bar = window->menuBar();
        ASSERT_FALSE(bar->actions().isEmpty());
        const QImage shot = bar->grab().toImage();
        // Pictures are saved only when the variable names a directory; the window's object name
        // keeps the two windows' files apart.
        if (!shots.isEmpty())
            window->grab().save(QStringLiteral("%1/menubar-%2-%3.png")
                                    .arg(shots, QLatin1String(c.name), window->objectName()));
        const ImageContrast m = measureContrast(shot);
        SCOPED_TRACE(window->objectName().toStdString());
        // The bar's measured background has to equal the window's palette colour, so a bar that
        // paints a colour of its own fails even when its text is readable.
        EXPECT_EQ(m.background.name(), window->palette().color(QPalette::Window).name())
            << "the bar shows the window's colour";
        EXPECT_GE(m.ratio, 4.5) << "text " << m.text.name().toStdString() << " on "
                                << m.background.name().toStdString();
    }
}

// The pairs go between light and dark themes in both directions, since text and background could
// each be left at the old value.
INSTANTIATE_TEST_SUITE_P(
    TwoWindows, MenuBarTheme,
    testing::Values(ThemeChange{"toGray", "Default", "Gray"},
                    ThemeChange{"sepiaToWhite", "Sepia", "White"},
                    ThemeChange{"grayToDefault", "Gray", "Default"},
                    ThemeChange{"whiteToGreen", "White", "Green"},
                    ThemeChange{"greenToSepia", "Green", "Sepia"}),
    [](const auto &info) { return std::string(info.param.name); });

// A start with a theme stored paints the main window as a change to that theme does: its
// menu bar over the library's dark header, its titles readable there.
TEST(StartTheme, MainWindowStartsInTheStoredThemesColours)
{
    for (const char *theme : {"Sepia", "Gray", "Green"}) {
        SCOPED_TRACE(theme);
        QlPaneFactory::setInstance(std::make_unique<StandInFactory>());
        // Taking the factory away also has to happen when an ASSERT leaves the test early. The
        // guard is declared before the shell, so the shell is destroyed first and the factory
        // outlasts it.
        const auto reset = qScopeGuard([] { QlPaneFactory::setInstance(nullptr); });
        ShellFixture f;
        // The theme is stored before the launch, so the window has to read it while it is being
        // built; no theme change is announced afterwards that could put the colours right.
        f.defaults->setStringForKey(QString::fromLatin1(theme), QStringLiteral("quillon_uitheme"));
        ASSERT_TRUE(f.launch(true));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
        QlWindow *window = f.app->uikitBridgeApp()->window();
        window->resize(900, 500);
        const QColor header = QlTheme::color(QlTheme::Role::DarkBookHeader, QString::fromLatin1(theme));
        EXPECT_EQ(window->palette().color(QPalette::Window).name().toStdString(),
                  header.name().toStdString());
        QMenuBar *bar = window->menuBar();
        ASSERT_FALSE(bar->actions().isEmpty());
        const ImageContrast m = measureContrast(bar->grab().toImage());
        EXPECT_EQ(m.background.name().toStdString(), header.name().toStdString())
            << "the bar shows the header's colour";
        EXPECT_GE(m.ratio, 4.5) << "text " << m.text.name().toStdString() << " on "
                                << m.background.name().toStdString();
        f.end();
    }
}

// One state of the board and the document pane with the colour role the main window has to take
// from it.
struct StatusCase
{
    const char *name;
    int mode;
    bool barHidden;
    bool editor;
    int review;
    QlTheme::Role role;
};

class StatusColour : public TwoWindows, public testing::WithParamInterface<StatusCase>
{
};

TEST_P(StatusColour, MainWindowTakesThePanesColour)
{
    const StatusCase &c = GetParam();
    // A theme other than the default is used, so the background has to follow the theme as well as
    // the role.
    f.app->rawSetCurrentTheme(QStringLiteral("Sepia"));
    static_cast<StandInBoard *>(first->zizidozevuController())->mode = c.mode;
    auto *pane = static_cast<StandInPane *>(first->readerController());
    pane->barHidden = c.barHidden;
    pane->editor = c.editor;
    pane->review = c.review;
    // The fields were changed without the program noticing, so the notification makes it look
    // again. It carries the first window's root controller, because with no object it would go to
    // the active second window.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshStatusView"),
                                                              first->rootViewController());
    EXPECT_EQ(f.app->mainWindowBackground(), QlTheme::color(c.role, QStringLiteral("Sepia")));
}

// Mode 2 takes the mind map's colour. In mode 1 the page's colour is used only with the navigation
// bar hidden and no editor open: an open editor or a visible bar gives the header's colour. Mode
// 0, and mode 3 while reviewing, take the dark header.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusColour,
    testing::Values(StatusCase{"organising", 2, true, false, 0, QlTheme::Role::MindMap},
                    StatusCase{"pageOnly", 1, true, false, 0, QlTheme::Role::BookPage},
                    StatusCase{"pageWithEditor", 1, true, true, 0, QlTheme::Role::BookHeader},
                    StatusCase{"reading", 0, false, false, 0, QlTheme::Role::DarkBookHeader},
                    StatusCase{"exerciseReviewing", 3, false, false, 1,
                               QlTheme::Role::DarkBookHeader},
                    StatusCase{"studying", 1, false, false, 0, QlTheme::Role::BookHeader}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The program's factory leaves the board and the document pane until they are needed: the
// first post they must hear, or the first who asks for them.
class LaterFactory final : public QlPaneFactory
{
public:
    // Board and document pane are left unset here; createStudyPanes supplies them when they are
    // first needed.
    QlWindowPanes createPanes(UIKitBridgeAppDelegate *owner) override
    {
        QlWindowPanes panes;
        panes.root = new StandInRoot(owner);
        panes.root->setView(new QWidget);
        return panes;
    }
    bool makesStudyPanesLater() const override { return true; }
    // The board gets a view without a parent, so the test can check that the program itself puts
    // it into the window. The observer counts through this factory, which therefore has to outlast
    // the panes.
    void createStudyPanes(UIKitBridgeAppDelegate *owner, QlWindowPanes &panes) override
    {
        ++made;
        panes.documentPane = new StandInPane(owner);
        auto *board = new StandInBoard(owner);
        board->setView(new QWidget);
        // What a real board hears from its construction on.
        NotificationCenter::defaultCenter()->addObserver(
            board, QStringLiteral("OpenNotebook"), nullptr,
            [this](const Notification &) { ++heard; });
        panes.studyBoard = board;
    }
    // The window's own start posts much; of it all, these panes hear one name.
    bool studyPanesHear(const QString &name) const override
    {
        return name == QLatin1String("OpenNotebook");
    }
    int made = 0;
    int heard = 0;
};

// One way in which the panes may come to be needed, or, for "close", a window that ends without
// needing them.
struct LaterCase
{
    const char *name;
    const char *how; // "post": a post they must hear; "ask": the accessor; "close": neither
};

class LaterPanes : public testing::TestWithParam<LaterCase>
{
};

TEST_P(LaterPanes, AreMadeOnceWhenFirstNeededAndLieUnderWhatTheLibraryShowsSince)
{
    const LaterCase &c = GetParam();
    // The factory is handed over, but a plain pointer is kept to read its counters. It may be used
    // only until setInstance replaces the factory at the end.
    auto owned = std::make_unique<LaterFactory>();
    LaterFactory *factory = owned.get();
    QlPaneFactory::setInstance(std::move(owned));
    ShellFixture f;
    ASSERT_TRUE(f.launch(true));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.app->uikitBridgeApp() && f.app->uikitBridgeApp()->window(); }));
    UIKitBridgeAppDelegate *window = f.app->uikitBridgeApp();
    ASSERT_TRUE(window->rootView());
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // This post is not one the panes hear, so it must not make them. The accessors used next only
    // look for the panes, unlike zizidozevuController, which makes them.
    center->postNotificationName(QStringLiteral("LibraryOnly"));
    EXPECT_EQ(factory->made, 0);
    EXPECT_FALSE(window->existingZizidozevuController());
    EXPECT_FALSE(f.app->madeReaderViewController(nullptr));
    auto *overLibrary = new QWidget(window->rootView()); // a panel shown after the start

    const QString how = QString::fromLatin1(c.how);
    if (how == QLatin1String("post")) {
        // The board begins to listen only while it is being made. A count of 1 means that the
        // panes were made before the post was delivered and that it reached them once.
        center->postNotificationName(QStringLiteral("OpenNotebook"));
        EXPECT_EQ(factory->heard, 1) << "the post that made them reached them";
    } else if (how == QLatin1String("ask")) {
        EXPECT_TRUE(f.app->zizidozevuController(nullptr));
    } else {
        window->sceneWillTerminate(); // nothing to save in panes never made
        EXPECT_EQ(factory->made, 0);
        // The same order as at the end of the test: first the shell, then the factory that its
        // panes still refer to.
        f.end();
        QlPaneFactory::setInstance(nullptr);
        return;
    }
    ASSERT_EQ(factory->made, 1);
    QlStudyBoard *board = window->existingZizidozevuController();
    ASSERT_TRUE(board && window->existingReaderController());
    // The board's view is put into the window's root view but stays hidden, so making the panes
    // does not cover the library.
    EXPECT_EQ(board->view()->parentWidget(), window->rootView());
    EXPECT_TRUE(board->view()->isHidden());
    const QObjectList order = window->rootView()->children();
    // Child widgets are stacked in the order of the children list, later ones on top. The panel
    // was added before the board was made, so the board's view has to be moved below it, or it
    // would cover the panel once shown.
    EXPECT_LT(order.indexOf(board->view()), order.indexOf(overLibrary));
    // Another post and another request must find the same board; the count of 1 shows that nothing
    // was made a second time.
    center->postNotificationName(QStringLiteral("OpenNotebook"));
    EXPECT_EQ(window->zizidozevuController(), board);
    EXPECT_EQ(factory->made, 1);
    f.end();
    QlPaneFactory::setInstance(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Needs, LaterPanes,
                         testing::Values(LaterCase{"byAPostTheyHear", "post"},
                                         LaterCase{"byAsking", "ask"},
                                         LaterCase{"neverForAClosingWindow", "close"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
