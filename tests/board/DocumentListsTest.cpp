// SPDX-License-Identifier: AGPL-3.0-or-later
// The documents of a notebook (switch, manage, reconnect) and the offer to import the notes
// other notebooks hold on new documents, with lists that record what they are asked.
#include "DocumentPaneFixture.h"

#include <TestWait.h>

#include <app/ui/QlUIMenuController.h>
#include <board/DocumentPaneParts.h>
#include <reader/BookViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopoverWindow.h>
#include <widgets/QlUIPopoverController.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kListDoc = QStringLiteral("abababababababababababababababab");
const QString kListTopic = QStringLiteral("LIST");

// Writes its calls down as strings in the order they arrive, so one comparison with a QStringList
// checks the calls, their arguments and their order together.
class FakeSwitchList final : public DocumentSwitchList
{
public:
    void configure(const QString &topicid, bool switchMode) override
    {
        // The flag is written as a number: configuring LIST in switch mode gives
        // "configure:LIST:1", and the reconnect and manage openings give "configure:LIST:0".
        calls << QStringLiteral("configure:%1:%2").arg(topicid).arg(switchMode);
    }
    // The popover's height is worked out from this count: 4 * 30 + 110 = 230. Changing the 4 means
    // changing the sizes the tests expect.
    int documentCount() const override { return 4; }
    void edit() override { calls << QStringLiteral("edit"); }
    void reconnect(const QString &md5) override { calls << QStringLiteral("reconnect:") + md5; }
    void configureInMenu(const QString &topicid) override
    {
        calls << QStringLiteral("inMenu:") + topicid;
    }
    QStringList calls;
};

// Answers with the counts a test puts in its fields, and keeps the document list it was given so
// the test can check which documents were asked about.
class FakeImportList final : public ImportableNotesList
{
public:
    void load(const QStringList &bookList, int *notebooks, int *referring) override
    {
        loaded = bookList;
        *notebooks = holding;
        *referring = referringCount;
    }
    void importNotesFromBoards() override { ++imports; }
    void setSelectionChanged(std::function<void(bool)> changed) override
    {
        // Kept so that the test can play the user: calling selectionChanged(true) is what choosing
        // a notebook in the list would do.
        selectionChanged = std::move(changed);
    }
    int holding = 2;
    int referringCount = 1;
    QStringList loaded;
    int imports = 0;
    std::function<void(bool)> selectionChanged;
};

// The first button on one side of the list's navigation bar, or nullptr when that side has none.
// In these lists the left one closes and the right one, on the import list, imports.
QAction *barItem(ViewController *list, bool right)
{
    const QList<QAction *> items =
        right ? list->navigationItem().rightBarItems : list->navigationItem().leftBarItems;
    return items.isEmpty() ? nullptr : items.first();
}

} // namespace

TEST(DocumentLists, DocumentsOfANotebookToSwitchManageOrReconnect)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kListDoc, kListTopic));
    QlUIDetailViewController *pane = f.pane;
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    // With no maker there is no list to show, so the pane must return false and tell the user
    // through one ShowHUD message instead of opening something empty.
    DocumentPaneMakers::installed().bookSwitch = nullptr;
    EXPECT_FALSE(pane->popTopicList(nullptr));
    ASSERT_EQ(hud.infos.size(), 1);
    EXPECT_TRUE(hud.infos.first().value(QStringLiteral("message")).toString().contains(
        QStringLiteral("not available")));

    // Becomes null when the pane deletes the list; the sheet case below relies on that to prove
    // that the list went with its sheet.
    QPointer<FakeSwitchList> made;
    DocumentPaneMakers::installed().bookSwitch = [&made]() -> DocumentSwitchList * {
        made = new FakeSwitchList;
        return made;
    };
    struct Case
    {
        const char *what;
        // Run inside the loop, not when the table is built, so each list is made, checked and
        // closed before the next one is asked for.
        std::function<bool()> open;
        // Compared with the whole record. Every opening makes a new FakeSwitchList, so nothing
        // from an earlier case is left in it.
        QStringList calls; // right after opening
        bool popover;      // else a sheet
        QSize size;
        // Left empty where no further call is expected, which skips the wait. Reconnect alone
        // fills it: its third call names the document and comes after the list is already showing.
        QStringList later = {}; // after 0.3 s
    } cases[] = {
        {"switch", [&] { return pane->popTopicList(nullptr); },
         {QStringLiteral("configure:LIST:1")}, true, QSize(450, 4 * 30 + 110)},
        {"another notebook, arrow down", [&] {
             // The list must be configured for the notebook named here, not for the one open in
             // the pane; the size stays 450 x 230, since the count comes from the fake.
             return pane->popTopicList(nullptr, QStringLiteral("OTHER"), 2, false);
         },
         {QStringLiteral("configure:OTHER:1")}, true, QSize(450, 4 * 30 + 110)},
        {"reconnect", [&] { return pane->popTopicListReconnect(nullptr, kListTopic, kListDoc); },
         {QStringLiteral("configure:LIST:0"), QStringLiteral("edit")}, true, QSize(450, 500),
         {QStringLiteral("configure:LIST:0"), QStringLiteral("edit"),
          QStringLiteral("reconnect:") + kListDoc}},
        {"manage", [&] { return pane->popTopicListManage(nullptr); },
         {QStringLiteral("configure:LIST:0"), QStringLiteral("edit")}, false, QSize(500, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.open());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->calls, c.calls);
        if (c.popover) {
            ASSERT_NE(pane->topicSwitchPopover(), nullptr);
            EXPECT_EQ(pane->topicSwitchPopover()->popoverContentSize(), c.size);
            // The two ways of showing exclude each other: a popover leaves the modal sheet null,
            // and a sheet leaves the popover null.
            EXPECT_EQ(f.pane->modalSheet(), nullptr);
            // The list asks for another size while it shows: the popover follows it.
            const QSize asked(c.size.width() + 20, c.size.height() + 60);
            // Setting the size on the list is the first half; the notification sent in the list's
            // name is what makes the popover take it. The switch case goes from 450 x 230 to 470 x
            // 290.
            made->setPreferredContentSize(asked);
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("RefreshPopoverSize"), made.data());
            EXPECT_EQ(pane->topicSwitchPopover()->popoverContentSize(), asked);
        } else {
            EXPECT_EQ(pane->topicSwitchPopover(), nullptr);
            auto *sheet = qobject_cast<NavigationController *>(f.pane->modalSheet());
            ASSERT_NE(sheet, nullptr);
            // value(0) gives nullptr for an empty stack where at(0) would assert, so a sheet
            // without a list fails the comparison and does not abort the run.
            EXPECT_EQ(sheet->viewControllers().value(0), made.data());
            EXPECT_EQ(made->preferredContentSize(), c.size);
        }
        if (!c.later.isEmpty()) {
            // Has to come before the list is closed below, because the delayed reconnect call is
            // recorded by the list itself.
            WAIT_FOR_EQ(made->calls, c.later, 20000);
        }
        QAction *close = barItem(made, false);
        ASSERT_NE(close, nullptr);
        if (!c.popover) {
            // Escape, from a field inside it, takes the sheet down as its Close does.
            auto *field = new QLineEdit(made->view());
            // The key goes to the field, not to the sheet, so this passes only if Escape finds its
            // way from a focusable child up to whatever closes the sheet.
            QTest::keyClick(field, Qt::Key_Escape);
            WAIT_FOR(!f.pane->modalSheet(), 5000);
            EXPECT_FALSE(made) << "the list goes with its sheet";
            // The list is already deleted here, so its close button must not be triggered as it is
            // for a popover.
            continue;
        }
        // Its close button takes it down.
        close->trigger();
        EXPECT_EQ(pane->topicSwitchPopover(), nullptr);
        EXPECT_EQ(f.pane->modalSheet(), nullptr);
    }
    DocumentPaneMakers::installed().bookSwitch = nullptr;
}

// Opens the same reconnect list from two anchors. The anchor's window decides where the popover's
// panel lives, and the document and notebook play no part in it.
TEST(DocumentLists, AListAskedForFromADialogShowsInThatDialog)
{
    // The lost notes' rebind buttons sit in a window-modal dialog: a list shown in the window
    // behind it would take no click.
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kListDoc, kListTopic));
    QPointer<FakeSwitchList> made;
    DocumentPaneMakers::installed().bookSwitch = [&made]() -> DocumentSwitchList * {
        made = new FakeSwitchList;
        return made;
    };
    f.window->show();
    // Lives on the stack although the window is its parent. It is declared after the fixture and
    // so is destroyed first, which takes it out of the window's children before the fixture
    // deletes the window.
    QDialog dialog(f.window);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.resize(600, 600);
    auto *button = new QPushButton(QStringLiteral("Rebind"), &dialog);
    button->setGeometry(500, 60, 90, 22);
    dialog.show();
    const struct
    {
        const char *what;
        // The widget the list is asked from; shownIn is the window its panel must then belong to.
        QWidget *anchor;
        QWidget *shownIn;
    } cases[] = {
        {"a button of the dialog", button, &dialog},
        {"a view of the window", f.library, f.window},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(f.pane->popTopicListReconnect(c.anchor, kListTopic, kListDoc));
        QlUIPopoverController *popover = f.pane->topicSwitchPopover();
        ASSERT_NE(popover, nullptr);
        ASSERT_NE(popover->popover(), nullptr);
        QWidget *panel = popover->popover()->panel();
        ASSERT_NE(panel, nullptr);
        // window() climbs to the nearest ancestor that is a window, so this holds for a panel at
        // any depth inside the expected one.
        EXPECT_EQ(panel->window(), c.shownIn);
        ASSERT_TRUE(made);
        // Closing in each round matters: the second round must find a popover made for its own
        // anchor, not the one left over in the dialog.
        barItem(made, false)->trigger();
        EXPECT_EQ(f.pane->topicSwitchPopover(), nullptr);
    }
    DocumentPaneMakers::installed().bookSwitch = nullptr;
}

TEST(DocumentLists, NotesOfNewDocumentsAreOfferedFromTheNotebooksThatHoldThem)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kListDoc, kListTopic));
    QPointer<FakeImportList> made;
    // Captured by reference, so the value a case sets just before posting is what the next list
    // made will report.
    int holding = 2;
    DocumentPaneMakers::installed().importableNotes = [&]() -> ImportableNotesList * {
        made = new FakeImportList;
        made->holding = holding;
        // Keeps the two counts consistent: when no notebook holds the documents, none refers to
        // them either.
        made->referringCount = holding > 0 ? 1 : 0;
        return made;
    };
    // The sender is a parameter because the pane answers by where a request comes from; the last
    // step posts the same request from a widget outside its window.
    auto post = [&](QObject *from, const QVariantMap &info) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("QueryImportableNotes"), from, info);
    };
    const QString other = QStringLiteral("cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd");
    struct Case
    {
        const char *what;
        QVariantMap info;
        int holding;
        // The documents the list must be asked to load, in the order given. Without a usable
        // bookList this is the pane's current document, kListDoc.
        QStringList loaded;
        bool shown;
    } cases[] = {
        {"listed documents", {{QStringLiteral("bookList"), QStringList{other, kListDoc}}}, 2,
         {other, kListDoc}, true},
        {"no list: the current document", {}, 2, {kListDoc}, true},
        {"not a list: the current document", {{QStringLiteral("bookList"), 7}}, 2, {kListDoc},
         true},
        {"no notebook holds them", {{QStringLiteral("bookList"), QStringList{other}}}, 0,
         {other}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        holding = c.holding;
        post(f.pane->view(), c.info);
        // Fails only when a sheet is expected and no list was made. With nothing to offer, made
        // may be null or not, since the pane can drop the list once it has seen the counts.
        ASSERT_FALSE(made.isNull() && c.shown);
        auto *sheet = qobject_cast<NavigationController *>(f.pane->modalSheet());
        if (!c.shown) {
            EXPECT_EQ(sheet, nullptr);
            // Runs the event loop briefly so that work queued by the unshown list is done before
            // the next case replaces made.
            QTest::qWait(10);
            continue;
        }
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(made->loaded, c.loaded);
        // Two notebooks give (2 + 1) * 60 + 44 = 224, so the height is that of one row more than
        // the notebooks found.
        EXPECT_EQ(made->preferredContentSize(), QSize(440, (c.holding + 1) * 60 + 44));
        EXPECT_EQ(made->navigationItem().title,
                  QStringLiteral("Import notes of new books from following notebooks"));
        // "Import" waits for a chosen notebook.
        QAction *import = barItem(made, true);
        ASSERT_NE(import, nullptr);
        EXPECT_FALSE(import->isEnabled());
        // Calls the function the pane handed over through setSelectionChanged. If the pane had set
        // none, the empty std::function would throw here.
        made->selectionChanged(true);
        EXPECT_TRUE(import->isEnabled());
        import->trigger();
        EXPECT_EQ(made->imports, 1);
        barItem(made, false)->trigger();
        EXPECT_EQ(f.pane->modalSheet(), nullptr);
    }
    // Closing the summary closes the sheet too.
    holding = 2;
    // Empty info falls back to the current document and holding is 2 again, so a sheet is sure to
    // be up for the dismissal to close.
    post(f.pane->view(), {});
    ASSERT_NE(f.pane->modalSheet(), nullptr);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DismissSummary"),
                                                              f.pane, {});
    EXPECT_EQ(f.pane->modalSheet(), nullptr);
    // Another window's request changes nothing here.
    QWidget elsewhere;
    // Cleared by hand so that a non-null pointer afterwards can only mean that the request made a
    // new list.
    made = nullptr;
    // This widget has no parent, so it is its own window and does not belong to the fixture's
    // window.
    post(&elsewhere, {});
    EXPECT_TRUE(made.isNull());
    DocumentPaneMakers::installed().importableNotes = nullptr;
}

TEST(DocumentLists, TheSplitViewMenuListsAViewsDocumentsInsideItAndFitsItsSize)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kListDoc, kListTopic));
    QlUIDetailViewController *pane = f.pane;
    QPointer<FakeSwitchList> made;
    DocumentPaneMakers::installed().bookSwitch = [&made]() -> DocumentSwitchList * {
        made = new FakeSwitchList;
        return made;
    };
    // Reads the menu from the pane at each call, since opening it again may replace it. Without a
    // menu the result is empty, not a crash.
    const auto rowTitles = [pane] {
        QStringList titles;
        QlUIMenuController *menu = pane->splitViewMenu();
        for (const QVariant &row : menu ? menu->commandTable() : QVariantList{})
            titles << row.toMap().value(QStringLiteral("title")).toString();
        return titles;
    };

    // One view: nothing to choose a document for.
    pane->multiView(QRect(), nullptr);
    ASSERT_NE(pane->splitViewMenu(), nullptr);
    EXPECT_EQ(rowTitles().size(), 6);

    pane->setMultiViewCount(2);
    pane->multiView(QRect(), nullptr);
    QlUIMenuController *menu = pane->splitViewMenu();
    ASSERT_NE(menu, nullptr);
    const QStringList titles = rowTitles();
    // Six rows as before plus one for each of the two views, so the views stand at 6 and 7 of the
    // flat table.
    ASSERT_EQ(titles.size(), 8);
    EXPECT_TRUE(titles.at(6).startsWith(QStringLiteral("View 1: ")));
    EXPECT_TRUE(titles.at(7).startsWith(QStringLiteral("View 2: ")));
    QlUIPopoverController *popover = pane->popover();
    ASSERT_NE(popover, nullptr);
    // Remembered for later: after the list has resized the popover twice, going back must restore
    // exactly this size.
    const QSize menuSize = popover->popoverContentSize();
    EXPECT_EQ(menuSize, menu->preferredContentSize());

    // Out of range: nothing.
    pane->manageBooks(2);
    // Two views have the indexes 0 and 1, so 2 is the first one past the end. A null made shows
    // that the index is checked before a list is created.
    pane->manageBooks(-1);
    EXPECT_TRUE(made.isNull());

    // The second view's row makes that view active and pushes the documents list into the
    // menu; the popover takes the list's size as the list asks for it.
    BookViewController *second = pane->bookViewControllers().at(1);
    ASSERT_TRUE(menu->commandTable().at(7).toMap().value(QStringLiteral("selector")).isValid());
    // The pair (2, 1) picks the row that the flat commandTable holds at index 7, the one for the
    // second view.
    menu->didSelectRow(2, 1);
    EXPECT_EQ(pane->fBookViewController(), second);
    ASSERT_TRUE(made);
    // Inside the menu the list gets configureInMenu alone, without the configure and edit calls of
    // the standalone openings.
    EXPECT_EQ(made->calls, QStringList{QStringLiteral("inMenu:") + kListTopic});
    auto *nav = qobject_cast<NavigationController *>(popover->contentViewController());
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->topViewController(), made.data());
    // The same popover stays up and only its content changes, so the pointers taken above remain
    // usable.
    EXPECT_EQ(pane->popover(), popover);
    // 4 * 30 + 110 + 44 = 274, which is 44 more than the same list gets in its own popover.
    EXPECT_EQ(popover->popoverContentSize(), QSize(450, 4 * 30 + 110 + 44));
    const QSize asked(470, 300);
    made->setPreferredContentSize(asked);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshPopoverSize"),
                                                              made.data());
    EXPECT_EQ(popover->popoverContentSize(), asked);

    // Back in the menu, the popover is the menu's size again, and the menu marks the view now
    // active.
    nav->popViewController(true);
    EXPECT_EQ(popover->popoverContentSize(), menuSize);
    // Read again from the table because the active view changed while the menu was covered: the
    // mark must have moved from row 6 to row 7.
    EXPECT_TRUE(menu->commandTable().at(7).toMap().value(QStringLiteral("checked")).toBool());
    EXPECT_FALSE(menu->commandTable().at(6).toMap().value(QStringLiteral("checked")).toBool());

    // A choice of views closes the menu.
    menu->didSelectRow(0, 0);
    EXPECT_EQ(pane->popover(), nullptr);
    EXPECT_EQ(pane->bookViewControllers().size(), 1);
    DocumentPaneMakers::installed().bookSwitch = nullptr;
}
