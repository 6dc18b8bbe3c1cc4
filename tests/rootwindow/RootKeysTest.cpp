// SPDX-License-Identifier: AGPL-3.0-or-later
// Key translation and routing of the window.
#include "RootFixture.h"

#include <TestWait.h>

#include <app/AppDelegate.h>
#include <app/QlUIKeyProcess.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/WebBrowsing.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopoverWindow.h>
#include <platform/ui/ViewController.h>

#include <widgets/FlatSegmentedControl.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QMainWindow>
#include <QDeadlineTimer>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace RootKeys;

namespace {

TEST(RootKeysTable, RowsSpaceReturnAndTextFocus)
{
    struct Case
    {
        const char *input;
        int flags;
        State state;
        const char *command;
        int flagsOut;
    };
    const State none;
    State typing;
    typing.keyboardShowing = true;
    State commenting;
    commenting.commenting = true;
    State question;
    question.studyQuestion = true;
    State answer;
    answer.studyAnswer = true;
    State documentOnly;
    documentOnly.displayMode = 2;
    State editing;
    editing.notebookEditing = true;
    const Case cases[] = {
        {"c", kCommand | kControl, none, "EditReference", 0},
        {"d", kCommand | kShift, none, "DraftMindMap", 0},
        {"d", kCommand, none, "BookTOC", 0},
        {"1", 0, none, "FlashcardHard", 0},
        {"9", kCommand | kControl, none, "ViewExpandAll", 0},
        {"u", kCommand | kShift, none, "SetEmphasisHighlightOutline", 0},
        {"\b", kCommand, none, "EditDeleteNote", 0},
        {".", 0, none, "ToggleExpand", 0},
        {"n", kCommand, none, "EditAddText", 0},
        {"n", kCommand, commenting, "EditStopComment", 0},
        {"\r", kCommand, commenting, "EditStopComment", 0},
        {"\r", kCommand, none, "EditAddTitle", 0},
        {" ", 0, none, " ", 0},
        {" ", 0, question, "FlashcardFlip", 0},
        {" ", 0, answer, "FlashcardGood", 0},
        {"\r", 0, none, "NewSiblingNote", 0},
        {"\r", 0, editing, "DoneMultiEdit", 0},
        {"\r", 0, documentOnly, "\r", 0},
        {"z", kCommand, none, "z", kCommand},
        {"UIKeyInputUpArrow", kShift, none, "UIKeyInputUpArrow", kShift},
        {"EditCopy", 0, none, "EditCopy", 0},
    };
    for (const Case &c : cases) {
        const Translation t = translate(QString::fromLatin1(c.input), c.flags, c.state);
        EXPECT_EQ(t.command, QString::fromLatin1(c.command)) << c.input << " " << c.flags;
        EXPECT_EQ(t.flags, c.flagsOut) << c.input;
        EXPECT_FALSE(t.refused);
    }
    // While a text widget types, nothing is translated, the comment stop excepted.
    for (const char *key : {"1", "2", "3", " ", ".", "\r", "UIKeyInputUpArrow"})
        EXPECT_TRUE(translate(QString::fromLatin1(key), 0, typing).refused) << key;
    // A command chosen from a menu while a text field has the focus is no typed key: it runs.
    for (const char *command : {"GoStudy", "GoDocument", "NoteSearch", "EditCopy"}) {
        const Translation t = translate(QString::fromLatin1(command), 0, typing);
        EXPECT_FALSE(t.refused) << command;
        EXPECT_EQ(t.command, QString::fromLatin1(command));
    }
    typing.commenting = true;
    EXPECT_EQ(translate(QStringLiteral("n"), kCommand, typing).command,
              QStringLiteral("EditStopComment"));
}

// The keys a menu item shows for its command are keys that run it: each command of the table,
// written as Qt writes keys and pressed, translates back to the same command.
TEST(RootKeysTable, TheKeysShownForACommandRunIt)
{
    QSet<QString> seen;
    for (const Row &row : table()) {
        const QString command = QString::fromLatin1(row.command);
        if (seen.contains(command))
            continue; // the first row of a command is the one shown
        seen.insert(command);
        SCOPED_TRACE(row.command);
        const QKeySequence keys = keysOf(command);
        ASSERT_EQ(keys.count(), 1);
        const QKeyCombination combination = keys[0];
        const QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        const Press press = fromKeyEvent(event);
        EXPECT_EQ(translate(press.input, press.flags, State()).command, command);
    }
    const struct
    {
        const char *command;
        const char *shown; // empty: no keys
    } pinned[] = {
        {"BookTOC", "Ctrl+D"},
        {"DraftMindMap", "Ctrl+Shift+D"},
        {"ToggleTextLink", "Ctrl+Alt+L"},
        {"EditAddTitle", "Ctrl+Return"},
        {"NewChildNote", "Ctrl+."},
        {"BookPageList", ""},
        {"MindMapZoomIn", "Ctrl++"},
        {"MindMapZoomOut", "Ctrl+-"},
        {"ZoomToFit", "Ctrl+G"},
    };
    for (const auto &p : pinned)
        EXPECT_EQ(keysOf(QString::fromLatin1(p.command)).toString(), QString::fromLatin1(p.shown))
            << p.command;
}

TEST(RootKeysTable, QtPressesInTheVocabulary)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers mods;
        const char *input;
        int flags;
    };
    const Case cases[] = {
        {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, "d", kCommand | kShift},
        {Qt::Key_C, Qt::ControlModifier | Qt::MetaModifier, "c", kCommand | kControl},
        {Qt::Key_L, Qt::ControlModifier | Qt::AltModifier, "l", kCommand | kOption},
        {Qt::Key_Return, Qt::NoModifier, "\r", 0},
        {Qt::Key_Space, Qt::NoModifier, " ", 0},
        {Qt::Key_Escape, Qt::NoModifier, "UIKeyInputEscape", 0},
        {Qt::Key_PageDown, Qt::NoModifier, "UIKeyInputPageDown", 0},
        {Qt::Key_Backspace, Qt::ControlModifier, "\b", kCommand},
        {Qt::Key_Delete, Qt::NoModifier, "\b", kCommand},
        {Qt::Key_Delete, Qt::ShiftModifier, "\b", kShift},
        {Qt::Key_F2, Qt::NoModifier, "\r", kCommand},
        {Qt::Key_9, Qt::ControlModifier, "9", kCommand},
    };
    for (const Case &c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
        const Press press = fromKeyEvent(event);
        EXPECT_EQ(press.input, QString::fromLatin1(c.input)) << c.key;
        EXPECT_EQ(press.flags, c.flags) << c.key;
    }
}

// A board that takes the commands a test lists and records what it performs, through the
// shell's board interface alone, as the study board does.
class KeyBoard final : public QlStudyBoard
{
public:
    KeyBoard()
    {
        auto *v = new QWidget;
        setView(v);
    }
    bool isViewHidden() const override { return !shown; }
    void setViewHidden(bool hidden) override { shown = !hidden; }
    bool canProcessKeyDown(const QString &input, int, bool *checked) override
    {
        if (checked)
            *checked = true;
        return takes.contains(input);
    }
    void keyDown(const QString &input, int flags) override { performed << QStringList{input, QString::number(flags)}; }
    QStringList takes;
    QList<QStringList> performed;
    bool shown = false;
};

class RootKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.root());
        timers = std::make_unique<RootManualTimers>(&f.shell.clock);
        f.root()->setTimers(timers.get());
    }
    void TearDown() override
    {
        f.root()->setPanes(nullptr, nullptr);
        f.root()->setTimers(nullptr);
    }
    // The window's own menu bar, emptied for the menus a test adds to it.
    QMenuBar *emptyMenuBar()
    {
        auto *main = qobject_cast<QMainWindow *>(f.root()->view()->window());
        if (!main)
            return nullptr;
        QMenuBar *bar = main->menuBar();
        bar->clear();
        return bar;
    }
    // Shows the window and gives the keys to the root's plain view, which takes no key itself:
    // what happens to a press there is the window's doing. Null when the focus never came.
    QWidget *focusPlainView()
    {
        QWidget *window = f.root()->view()->window();
        window->show();
        QApplication::setActiveWindow(window);
        QWidget *plain = f.root()->view();
        plain->setFocus();
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == plain; }, 5000))
            return nullptr;
        return plain;
    }
    RootFixture f;
    std::unique_ptr<RootManualTimers> timers;
};

TEST_F(RootKeysTest, RoutesToTheBoardAndPostsTheCommand)
{
    KeyBoard board;
    board.takes = {QStringLiteral("BookTOC"), QStringLiteral("FlashcardHard")};
    f.root()->setPanes(&board, nullptr);
    QList<QVariantMap> posted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("CommandPosted"), nullptr,
        [&](const Notification &n) { posted << n.userInfo; });
    bool checked = false;
    EXPECT_TRUE(f.root()->canProcessKeyDown(QStringLiteral("d"), kCommand, &checked));
    EXPECT_TRUE(checked);
    f.root()->keyDown(QStringLiteral("d"), kCommand);
    ASSERT_EQ(board.performed.size(), 1);
    EXPECT_EQ(board.performed.first(), (QStringList{"BookTOC", "0"}));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().value(QStringLiteral("command")).toString(), QStringLiteral("BookTOC"));

    // "1" is in the window's key list while the board takes it ...
    EXPECT_TRUE(f.root()->keyCommands().contains(Press{QStringLiteral("1"), 0}));
    // ... and a press at the window reaches the board.
    f.root()->view()->window()->show();
    QWidget *plain = f.root()->view();
    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_1);
    EXPECT_EQ(board.performed.last().first(), QStringLiteral("FlashcardHard"));

    // A text widget with the focus types "1" itself.
    auto *field = new QLineEdit(f.root()->view());
    field->show();
    field->setFocus();
    QCoreApplication::processEvents();
    const qsizetype before = board.performed.size();
    QTest::keyClick(field, Qt::Key_1);
    EXPECT_EQ(board.performed.size(), before);
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    EXPECT_FALSE(f.root()->keyCommands().contains(Press{QStringLiteral("1"), 0}));
    delete field;

    // The key lock refuses everything; a delayed release waits for its time.
    f.root()->setLockKeyprocess(true);
    EXPECT_FALSE(f.root()->canProcessKeyDown(QStringLiteral("d"), kCommand, nullptr));
    f.root()->setLockKeyprocess(false, 0.4);
    timers->advance(0.2);
    f.root()->setLockKeyprocess(true); // cancels the delayed release
    timers->advance(1);
    EXPECT_TRUE(f.root()->lockKeyprocess());
    f.root()->setLockKeyprocess(false, 0.4);
    timers->advance(0.3);
    EXPECT_FALSE(f.root()->canProcessKeyDown(QStringLiteral("d"), kCommand, nullptr));
    timers->advance(0.2);
    EXPECT_TRUE(f.root()->canProcessKeyDown(QStringLiteral("d"), kCommand, nullptr));
}

// A widget that takes input-method text, answering whether it can be typed into now as a web
// page does: yes only while a field of it has the caret.
class PageLikeWidget final : public QWidget
{
public:
    explicit PageLikeWidget(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_InputMethodEnabled);
        setFocusPolicy(Qt::StrongFocus);
    }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        if (query == Qt::ImEnabled && answers)
            return editable;
        return QWidget::inputMethodQuery(query);
    }
    bool answers = true;
    bool editable = false;
};

// The window's keys reach the board from a focused page that has no field with the caret (a
// book's chapter): such a page keeps the input-method flag set all the time. A field with the
// caret, and a widget that takes input-method text without saying when, type the keys.
TEST_F(RootKeysTest, APageWithoutACaretLeavesTheKeysToTheWindow)
{
    KeyBoard board;
    board.takes = {QStringLiteral("BookTOC")};
    f.root()->setPanes(&board, nullptr);
    f.root()->view()->window()->show();
    auto *page = new PageLikeWidget(f.root()->view());
    page->show();
    page->setFocus();
    QCoreApplication::processEvents();
    const struct
    {
        const char *what;
        bool answers, editable, typed;
    } cases[] = {
        {"a chapter page with no caret", true, false, false},
        {"a field of the page with the caret", true, true, true},
        {"a text widget that does not say", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        page->answers = c.answers;
        page->editable = c.editable;
        EXPECT_EQ(f.root()->keyboardShowing(), c.typed);
        const qsizetype before = board.performed.size();
        QTest::keyClick(page, Qt::Key_D, Qt::ControlModifier);
        EXPECT_EQ(board.performed.size(), before + (c.typed ? 0 : 1));
    }
    delete page;
}

// Alt gives the keyboard to the window's menu bar: its arrows move between the menus and are
// not the board's (where Right turns the book's page).
TEST_F(RootKeysTest, TheMenuBarHeldByAltKeepsItsArrows)
{
    KeyBoard board;
    board.takes = {kRightArrow};
    f.root()->setPanes(&board, nullptr);
    QMenuBar *bar = emptyMenuBar();
    ASSERT_NE(bar, nullptr);
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Open"));
    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Copy"));
    QWidget *plain = focusPlainView();
    ASSERT_NE(plain, nullptr);
    QTest::keyClick(plain, Qt::Key_Right);
    ASSERT_EQ(board.performed.size(), 1);

    QTest::keyClick(plain, Qt::Key_Alt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == bar; }, 5000));
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(board.performed.size(), 1);
    EXPECT_EQ(bar->activeAction(), edit->menuAction());
    QTest::keyClick(bar, Qt::Key_Escape);

    // A bar with the focus but no menu marked (left so by a command chosen through a screen
    // reader's action) leaves the arrows to the window.
    bar->setActiveAction(nullptr);
    bar->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == bar; }, 5000));
    ASSERT_EQ(bar->activeAction(), nullptr);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(board.performed.size(), 2) << "Right turns the page";
}

// A control with the focus that the arrows move (the video's speed, the timeline's zoom)
// keeps the arrows, Home and End; elsewhere they are the window's (Right turns the page).
TEST_F(RootKeysTest, AControlTheArrowsMoveKeepsThem)
{
    KeyBoard board;
    board.takes = {kRightArrow, kLeftArrow, kHome, kEnd};
    f.root()->setPanes(&board, nullptr);
    QWidget *plain = focusPlainView();
    ASSERT_NE(plain, nullptr);
    auto *speed = new FlatSegmentedControl(
        QVariantList{QStringLiteral("0.5"), QStringLiteral("1x"), QStringLiteral("2x")}, false, plain);
    speed->setFocusPolicy(Qt::StrongFocus);
    speed->setSelectedSegmentIndex(1);
    auto *zoom = new QSlider(Qt::Horizontal, plain);
    zoom->setRange(0, 10);
    for (QWidget *w : {static_cast<QWidget *>(speed), static_cast<QWidget *>(zoom)}) {
        w->resize(200, 30);
        w->show();
    }
    const struct
    {
        const char *what;
        QWidget *focus;
        Qt::Key key;
        bool window;
    } cases[] = {
        {"the plain view: Right", plain, Qt::Key_Right, true},
        {"the speed: Right", speed, Qt::Key_Right, false},
        {"the speed: Home", speed, Qt::Key_Home, false},
        {"the zoom slider: Right", zoom, Qt::Key_Right, false},
        {"the zoom slider: End", zoom, Qt::Key_End, false},
        {"the plain view again: Left", plain, Qt::Key_Left, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c.focus; }, 5000));
        const qsizetype before = board.performed.size();
        QTest::keyClick(c.focus, c.key);
        EXPECT_EQ(board.performed.size(), before + (c.window ? 1 : 0));
    }
    EXPECT_EQ(speed->selectedSegmentIndex(), 0) << "Right then Home chose the first speed";
    EXPECT_EQ(zoom->value(), 10) << "Right then End moved the slider to its end";
    delete speed;
    delete zoom;
}

namespace {

// A browser whose page is a plain focusable widget inside its view.
class PageBrowser final : public QObject, public InAppBrowser
{
public:
    PageBrowser()
    {
        page = new QWidget(&m_view);
        page->setFocusPolicy(Qt::StrongFocus);
        page->resize(300, 300);
        inner = new QWidget(page); // where a web page's own focus lies
        inner->setFocusPolicy(Qt::StrongFocus);
        inner->resize(100, 100);
    }
    QObject *object() override { return this; }
    QWidget *view() override { return &m_view; }
    QWidget *pageView() override { return page; }
    void setControllerThatObserves(WebDownloadObserver *) override {}
    void setEnableWebDownload(bool) override {}
    bool dockMode() const override { return m_dock; }
    void setDockMode(bool on) override { m_dock = on; }
    bool fullScreenMode() const override { return false; }
    void setFullScreenMode(bool) override {}
    void setBrowserMode(int) override {}
    QUrl url() const override { return {}; }
    void loadURL(const QUrl &) override {}
    QWidget *page = nullptr;
    QWidget *inner = nullptr;

private:
    QWidget m_view;
    bool m_dock = false;
};

class PageBrowsing final : public WebBrowsing
{
public:
    std::unique_ptr<InAppBrowser> makeBrowser(QWidget *) override
    {
        auto b = std::make_unique<PageBrowser>();
        last = b.get();
        return b;
    }
    std::unique_ptr<WebPageToPdf> makePageToPdf(QWidget *, WebDownloadObserver *) override
    {
        return nullptr;
    }
    PageBrowser *last = nullptr;
};

} // namespace

// The built-in browser's page with the focus keeps the page keys and arrows, which scroll it;
// elsewhere in the window they are the window's (Page Down turns the document's page).
TEST_F(RootKeysTest, TheBrowsersPageKeepsThePageKeys)
{
    auto owned = std::make_unique<PageBrowsing>();
    PageBrowsing *browsing = owned.get();
    WebBrowsing::setInstance(std::move(owned));
    KeyBoard board;
    board.takes = {kPageDown, kPageUp, kDownArrow, QStringLiteral(" ")};
    f.root()->setPanes(&board, nullptr);
    QWidget *plain = focusPlainView();
    ASSERT_NE(plain, nullptr);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("WebDownload"), f.root(), {{QStringLiteral("url"), QStringLiteral("https://example.org/")}});
    ASSERT_TRUE(browsing->last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return browsing->last->page->isVisible(); }, 5000));
    const struct
    {
        const char *what;
        QWidget *focus;
        Qt::Key key;
        bool window;
    } cases[] = {
        {"the page: Page Down", browsing->last->page, Qt::Key_PageDown, false},
        {"inside the page: Page Up", browsing->last->inner, Qt::Key_PageUp, false},
        {"inside the page: Down", browsing->last->inner, Qt::Key_Down, false},
        {"inside the page: Space", browsing->last->inner, Qt::Key_Space, false},
        {"the plain view beside it: Page Down", plain, Qt::Key_PageDown, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c.focus; }, 5000));
        const qsizetype before = board.performed.size();
        QTest::keyClick(c.focus, c.key);
        EXPECT_EQ(board.performed.size(), before + (c.window ? 1 : 0));
    }
    f.root()->delayClearDownload();
    WebBrowsing::setInstance(nullptr);
}

namespace {

// A key pressed on a control with the keys: whether the window took it as a command, and which
// control has the keys after it.
struct FocusKeyCase
{
    const char *what;
    QWidget *focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool window;
    QWidget *focusAfter;
};

template <size_t N>
void pressEach(const KeyBoard &board, const FocusKeyCase (&cases)[N])
{
    for (const FocusKeyCase &c : cases) {
        SCOPED_TRACE(c.what);
        c.focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c.focus; }, 5000));
        const qsizetype before = board.performed.size();
        QTest::keyClick(c.focus, c.key, c.modifiers);
        EXPECT_EQ(board.performed.size(), before + (c.window ? 1 : 0));
        EXPECT_EQ(QApplication::focusWidget(), c.focusAfter);
    }
}

} // namespace

// A popover over the board with the keys keeps the keys its controls use: Tab goes round its
// own controls (taken by the window, Tab indented the outline's row behind the hashtag
// chooser), Return makes no note and Space presses the control with the focus. Keys with Ctrl
// are still the window's commands, and outside the popover every key is the window's.
TEST_F(RootKeysTest, APopoverWithTheKeysKeepsItsSingleKeys)
{
    KeyBoard board;
    board.takes = {QStringLiteral("\t"), QStringLiteral("NewSiblingNote"), QStringLiteral("1"),
                   QStringLiteral("BookTOC")};
    f.root()->setPanes(&board, nullptr);
    QWidget *plain = focusPlainView();
    ASSERT_NE(plain, nullptr);
    ViewController content;
    content.setPreferredContentSize(QSize(200, 100));
    auto *first = new QPushButton(QStringLiteral("Rename"), content.view());
    auto *last = new QPushButton(QStringLiteral("Done"), content.view());
    last->move(0, 50);
    int pressed = 0;
    QObject::connect(last, &QPushButton::clicked, [&pressed] { ++pressed; });
    for (QPushButton *b : {first, last})
        b->setFocusPolicy(Qt::StrongFocus);
    PopoverWindow popover(&content);
    popover.presentFromRect(QRect(10, 10, 20, 20), plain, PopoverArrow::Any, false);
    ASSERT_TRUE(popover.isVisible());
    const FocusKeyCase cases[] = {
        {"Tab from the popover's last control", last, Qt::Key_Tab, Qt::NoModifier, false, first},
        {"Shift+Tab from its first", first, Qt::Key_Backtab, Qt::ShiftModifier, false, last},
        {"Return on a button", last, Qt::Key_Return, Qt::NoModifier, false, last},
        {"Space on a button", last, Qt::Key_Space, Qt::NoModifier, false, last},
        {"a digit on a button", last, Qt::Key_1, Qt::NoModifier, false, last},
        {"Ctrl+D from the popover", last, Qt::Key_D, Qt::ControlModifier, true, last},
        {"Tab on the board behind it", plain, Qt::Key_Tab, Qt::NoModifier, true, plain},
        {"Return on the board", plain, Qt::Key_Return, Qt::NoModifier, true, plain},
    };
    pressEach(board, cases);
    EXPECT_EQ(pressed, 1) << "Space pressed the button with the focus";
    last->setFocus();
    QTest::keyClick(last, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    f.root()->setPanes(nullptr, nullptr);
}

// Tab and Shift+Tab on a control that Tab reaches move the focus on, as everywhere on the
// desktop: taken by the window, Tab on the pages or a bar's button made a child of the node
// chosen in the map behind. On a view that does not take part (the board's own), Tab is
// still the window's command.
TEST_F(RootKeysTest, TabOnAControlMovesTheFocusOn)
{
    KeyBoard board;
    board.takes = {QStringLiteral("\t")};
    f.root()->setPanes(&board, nullptr);
    QWidget *plain = focusPlainView();
    ASSERT_NE(plain, nullptr);
    auto *first = new QPushButton(QStringLiteral("Library"), plain);
    auto *second = new QPushButton(QStringLiteral("Outline"), plain);
    second->move(0, 40);
    for (QPushButton *b : {first, second}) {
        b->setFocusPolicy(Qt::StrongFocus);
        b->show();
    }
    QWidget::setTabOrder(first, second);
    // The outline takes Tab (it indents the chosen row), but a row's own button is a control:
    // taken by the window, Tab indented the row again and again with the keys left there.
    auto *outline = new DigestTableView(plain);
    outline->setGeometry(0, 80, 300, 200);
    outline->setFocusPolicy(Qt::StrongFocus);
    auto *related = new QPushButton(QStringLiteral("Show related notes"), outline->viewport());
    related->setFocusPolicy(Qt::StrongFocus);
    auto *after = new QPushButton(QStringLiteral("New Line"), plain);
    after->move(0, 300);
    after->setFocusPolicy(Qt::StrongFocus);
    outline->show();
    related->show();
    after->show();
    QWidget::setTabOrder(second, outline);
    QWidget::setTabOrder(outline, related);
    QWidget::setTabOrder(related, after);
    const FocusKeyCase cases[] = {
        {"Tab on a button", first, Qt::Key_Tab, Qt::NoModifier, false, second},
        {"Shift+Tab on the next", second, Qt::Key_Backtab, Qt::ShiftModifier, false, first},
        {"Tab on the board's view", plain, Qt::Key_Tab, Qt::NoModifier, true, plain},
        {"Tab on a row's button", related, Qt::Key_Tab, Qt::NoModifier, false, after},
        {"Shift+Tab on a row's button", related, Qt::Key_Backtab, Qt::ShiftModifier, false, outline},
        {"Tab on the outline", outline, Qt::Key_Tab, Qt::NoModifier, true, outline},
    };
    pressEach(board, cases);
    delete after;
    delete outline;
    delete first;
    delete second;
    f.root()->setPanes(nullptr, nullptr);
}

// The root's own popover keeps Tab among its controls too: handed on along the window's
// chain, the keys went to the library's controls behind it.
TEST_F(RootKeysTest, TabGoesRoundTheRootsPopover)
{
    QPointer<QPushButton> first, last;
    QlUIRootViewController::setNoteServicePanel([&](const QVariantMap &, bool) -> QWidget * {
        auto *panel = new QWidget;
        auto *column = new QVBoxLayout(panel);
        first = new QPushButton(QStringLiteral("first"), panel);
        last = new QPushButton(QStringLiteral("last"), panel);
        column->addWidget(first);
        column->addWidget(last);
        for (QPushButton *b : {first.data(), last.data()})
            b->setFocusPolicy(Qt::StrongFocus);
        return panel;
    });
    QWidget *window = f.root()->view()->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EvernoteExportSelect"), f.root());
    ASSERT_TRUE(f.root()->popover() && first && last);
    last->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first.data());
    QTest::keyClick(first, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), last.data());
    QTest::keyClick(last, Qt::Key_Escape);
    EXPECT_EQ(f.root()->popover(), nullptr);
    QlUIRootViewController::setNoteServicePanel({});
}

// F10 opens the first menu of the bar, as on the Linux desktops, with its first item ready.
TEST_F(RootKeysTest, F10OpensTheFirstMenu)
{
    QMenuBar *bar = emptyMenuBar();
    ASSERT_NE(bar, nullptr);
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Open"));
    bar->addMenu(QStringLiteral("&Edit"))->addAction(QStringLiteral("Copy"));
    QWidget *plain = focusPlainView();
    ASSERT_NE(plain, nullptr);
    QTest::keyClick(plain, Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 5000));
    EXPECT_EQ(bar->activeAction(), file->menuAction());
    QTest::keyClick(file, Qt::Key_Escape);
}

// A menu item that only shows the window's keys for its command leaves the press to the
// window, which runs it; an item that owns its keys takes the press while it is enabled.
TEST_F(RootKeysTest, KeysShownBesideAMenuItemStillRunTheCommand)
{
    KeyBoard board;
    board.takes = {QStringLiteral("BookTOC"), QStringLiteral("BookMarkAdd")};
    f.root()->setPanes(&board, nullptr);
    QMenuBar *bar = emptyMenuBar();
    ASSERT_NE(bar, nullptr);
    QMenu *menu = bar->addMenu(QStringLiteral("&Reading"));
    QAction *shown = menu->addAction(QStringLiteral("Contents"));
    shown->setShortcutContext(Qt::WidgetShortcut);
    shown->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_D));
    QAction *owned = menu->addAction(QStringLiteral("Add Bookmark"));
    owned->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_I));
    int ownedRuns = 0;
    QObject::connect(owned, &QAction::triggered, [&ownedRuns] { ++ownedRuns; });
    QWidget *plain = focusPlainView();
    ASSERT_NE(plain, nullptr);
    const struct
    {
        const char *what;
        Qt::Key key;
        bool ownedEnabled;
        const char *boardRuns; // nullptr: the board runs nothing
        int itemRuns;
    } cases[] = {
        {"keys only shown beside the item", Qt::Key_D, true, "BookTOC", 0},
        {"keys of an enabled item", Qt::Key_I, true, nullptr, 1},
        {"keys of a disabled item", Qt::Key_I, false, "BookMarkAdd", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        owned->setEnabled(c.ownedEnabled);
        board.performed.clear();
        ownedRuns = 0;
        QTest::keyClick(plain, c.key, Qt::ControlModifier);
        if (c.boardRuns) {
            ASSERT_EQ(board.performed.size(), 1);
            EXPECT_EQ(board.performed.first().first(), QString::fromLatin1(c.boardRuns));
        } else {
            EXPECT_TRUE(board.performed.isEmpty());
        }
        EXPECT_EQ(ownedRuns, c.itemRuns);
    }
    bar->clear();
}

TEST_F(RootKeysTest, GoLibraryOnlyWhileTheBoardShows)
{
    EXPECT_FALSE(f.root()->canProcessKeyDown(QStringLiteral("GoLibrary"), 0, nullptr));
    EXPECT_TRUE(f.root()->canProcessKeyDown(QStringLiteral("UIKeyInputEscape"), 0, nullptr));
    f.board()->setViewHidden(false);
    EXPECT_TRUE(f.root()->canProcessKeyDown(QStringLiteral("GoLibrary"), 0, nullptr));
    f.root()->keyDown(QStringLiteral("GoLibrary"), 0);
    WAIT_FOR(f.board()->isViewHidden(), 20000); // the board fades out first
}

// The library's own screens open by their commands (scripts and add-ons send them), whatever
// the window shows.
TEST_F(RootKeysTest, PageCommandsOpenTheLibrarysScreens)
{
    const struct
    {
        const char *command;
        const char *dialog;
    } pages[] = {
        {"OpenTrash", "trashDialog"},
        {"OpenHistory", "historyArchiveDialog"},
        {"OpenLostNotes", "lostNotesDialog"},
    };
    auto shown = [](const char *name) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                return w;
        }
        return static_cast<QWidget *>(nullptr);
    };
    f.shell.prompts->answers = {0}; // "No Lost Notes Found": OK
    for (const auto &page : pages) {
        SCOPED_TRACE(page.command);
        const QString command = QString::fromLatin1(page.command);
        ASSERT_TRUE(f.root()->canProcessKeyDown(command, 0, nullptr));
        f.root()->keyDown(command, 0);
        QWidget *dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (dialog = shown(page.dialog)) != nullptr; }, 5000));
        if (dialog)
            dialog->close();
    }
}

TEST_F(RootKeysTest, ClearTempFromAnOutsideLinkAsksFirst)
{
    const QString temp = f.shell.app->tempPath();
    ASSERT_FALSE(temp.isEmpty());
    const QString file = temp + QStringLiteral("/scratch.bin");
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    f.shell.prompts->answers = {1}; // Cancel
    f.scene()->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://command/ClearTemp")), true);
    EXPECT_EQ(f.shell.prompts->asked.size(), 1);
    EXPECT_TRUE(QFile::exists(file));
    f.shell.prompts->answers = {0}; // Run
    bool swept = false;
    f.root()->setCleanupFinished([&](qint64) { swept = true; });
    f.scene()->appCallFromUrl(QUrl(QStringLiteral("corvanelle3app://command/ClearTemp")), true);
    QDeadlineTimer deadline(20000);
    while (!swept && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    f.root()->setCleanupFinished(nullptr);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QDir(temp).exists());
}

} // namespace

TEST_F(RootKeysTest, ReturnInTheNoteServiceChooserConfirmsTheExport)
{
    // The note-service panel as the window's provider builds it: a navigation that holds the
    // settings page and, once pushed, the notebook chooser.
    QPointer<NavigationController> navigation;
    QlUIRootViewController::setNoteServicePanel([&navigation](const QVariantMap &, bool) -> QWidget * {
        auto *panel = new QWidget;
        auto *nav = new NavigationController(new ViewController);
        auto *layout = new QVBoxLayout(panel);
        layout->addWidget(nav->view());
        nav->setParent(panel);
        navigation = nav;
        return panel;
    });
    QObject observer;
    int accepted = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("AcceptNotebookExport"), nullptr,
                                                     [&](const Notification &) { ++accepted; });
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EvernoteExportSelect"), f.root());
    ASSERT_TRUE(navigation);
    ASSERT_TRUE(f.root()->popover());

    // The settings page alone: Return is no command while the popover is open.
    EXPECT_FALSE(f.root()->canProcessKeyDown(QStringLiteral("\r"), 0, nullptr));
    f.root()->keyDown(QStringLiteral("\r"), 0);
    EXPECT_EQ(accepted, 0);

    navigation->pushViewController(new ViewController, false);
    ASSERT_EQ(navigation->viewControllers().size(), 2);
    EXPECT_TRUE(f.root()->noteServiceChooserShown());
    // Return is the new-sibling command except over the document alone.
    EXPECT_EQ(f.root()->canProcessKeyDown(QStringLiteral("\r"), 0, nullptr), f.board()->displayMode() != 2);
    EXPECT_TRUE(f.root()->canProcessKeyDown(QStringLiteral("NewSiblingNote"), 0, nullptr));
    EXPECT_FALSE(f.root()->canProcessKeyDown(QStringLiteral("d"), kCommand, nullptr));
    f.root()->keyDown(QStringLiteral("\r"), 0);
    EXPECT_EQ(accepted, 1);

    // Once the popover is gone, Return confirms nothing.
    f.root()->dismissPopover();
    f.root()->keyDown(QStringLiteral("\r"), 0);
    EXPECT_EQ(accepted, 1);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    QlUIRootViewController::setNoteServicePanel({});
}

TEST_F(RootKeysTest, EscapeClosesTheRootsPopover)
{
    QPointer<QPushButton> inside;
    QlUIRootViewController::setNoteServicePanel([&inside](const QVariantMap &, bool) -> QWidget * {
        auto *panel = new QWidget;
        inside = new QPushButton(QStringLiteral("inside"), panel);
        inside->setFocusPolicy(Qt::StrongFocus);
        return panel;
    });
    QWidget *window = f.root()->view()->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A control in the middle of the window's chain: the chain's first would take the keys
    // handed on from the popover, which comes last, too.
    auto *decks = f.root()->view()->findChild<QWidget *>(QStringLiteral("decksButton"));
    ASSERT_TRUE(decks);
    decks->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), decks);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EvernoteExportSelect"), f.root());
    QPointer<QWidget> popover = f.root()->popover();
    ASSERT_TRUE(popover && inside);
    inside->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), inside.data());
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_EQ(f.root()->popover(), nullptr);
    ASSERT_TRUE(!popover || popover->isHidden());
    // The keys go back where they were, not on along the window's chain.
    EXPECT_EQ(QApplication::focusWidget(), decks);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
    QlUIRootViewController::setNoteServicePanel({});
}

// The note-service chooser's Save posts the export with itself as the object; the root closes
// its popover on it, and the document pane, which hears it next, still finds its window through
// that object. The chooser lived inside the popover and went with it at once: the next observer
// read a deleted object and the program crashed.
TEST_F(RootKeysTest, APopoverClosedByItsContentsNotificationOutlivesTheNotification)
{
    QPointer<QWidget> content;
    QlUIRootViewController::setNoteServicePanel([&content](const QVariantMap &, bool) -> QWidget * {
        content = new QWidget;
        return content;
    });
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EvernoteExportSelect"), f.root());
    QPointer<QWidget> popover = f.root()->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(content);
    QObject observer;
    bool objectAlive = false;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("EvernoteExport"), nullptr,
                                                     [&](const Notification &n) {
                                                         objectAlive = !content.isNull() && n.object == content;
                                                     });
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EvernoteExport"), content,
                                                              {{QStringLiteral("notebookGuid"), QStringLiteral("nb")}});
    EXPECT_TRUE(objectAlive);
    EXPECT_EQ(f.root()->popover(), nullptr);
    EXPECT_TRUE(popover.isNull() || popover->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
    EXPECT_TRUE(content.isNull());
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    QlUIRootViewController::setNoteServicePanel({});
}

// The window's import and research commands hand over to what carries them out: the note
// service's import panel, the browser (making a page into a document, or for research) and the
// cloud sync page while the cloud is used and signed in.
TEST_F(RootKeysTest, ImportResearchAndCloudCommandsPostWhatCarriesThemOut)
{
    QObject observer;
    QList<Notification> posted;
    for (const char *name : {"BookImportFromEvernote", "WebDownload", "iCloudManage"})
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString::fromLatin1(name), nullptr, [&](const Notification &n) { posted << n; });
    const struct
    {
        const char *command;
        bool useCloud;
        bool taken;
        const char *posts; // nullptr: nothing
        bool web2Doc;
    } cases[] = {
        {"ImportEvernote", false, true, "BookImportFromEvernote", false},
        {"ImportWeb", false, true, "WebDownload", true},
        {"StudyResearch", false, true, "WebDownload", false},
        {"GoiCloud", false, false, nullptr, false},
        {"GoiCloud", true, false, nullptr, false}, // used, but no account signed in
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        f.shell.defaults->setBoolForKey(c.useCloud, QStringLiteral("quillon_useicloudsync"));
        posted.clear();
        const QString command = QString::fromLatin1(c.command);
        EXPECT_EQ(f.root()->canProcessKeyDown(command, 0, nullptr), c.taken);
        if (!c.taken)
            continue;
        f.root()->keyDown(command, 0);
        ASSERT_EQ(posted.size(), 1);
        EXPECT_EQ(posted.first().name, QString::fromLatin1(c.posts));
        EXPECT_EQ(posted.first().userInfo.value(QStringLiteral("Web2Doc")).toBool(), c.web2Doc);
        f.root()->dismissPopover();
    }
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(RootKeysTest, TheCloudDriveImportClosesThePopoverOutsideAReview)
{
    QObject observer;
    int selects = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("DropboxSelect"), nullptr,
                                                     [&](const Notification &) { ++selects; });
    EXPECT_TRUE(f.root()->canProcessKeyDown(QStringLiteral("ImportFromDropbox"), 0, nullptr));
    f.root()->keyDown(QStringLiteral("ImportFromDropbox"), 0);
    EXPECT_EQ(selects, 1);
    // The import menu's popover makes way for the cloud drive's own list.
    f.root()->addBook(f.root()->view());
    ASSERT_TRUE(f.root()->popover());
    f.root()->keyDown(QStringLiteral("ImportFromDropbox"), 0);
    EXPECT_FALSE(f.root()->popover());
    EXPECT_EQ(selects, 2);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}
