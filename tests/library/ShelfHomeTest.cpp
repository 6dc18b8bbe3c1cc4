// SPDX-License-Identifier: AGPL-3.0-or-later
// The library home over a launched shell and its store: the home index it starts with and
// stores, switching panes, memory warnings, its keyboard command, the search in both modes
// with its sender checks, the edit bar, and the routing of activities and search results.
#include "../app/ShellFixture.h"
#include "../studytools/PostedNotifications.h"

#include <app/ActivityContinuation.h>
#include <app/QlPanes.h>
#include <db/QlModelTool.h>
#include <outline/DigestTableView.h>
#include <library/LibraryPanes.h>
#include <library/QlShelfHost.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUITopicSwitchController.h>
#include <library/QlUITopicSelectController.h>
#include <library/SearchItemId.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewController.h>
#include <studytools/FlashcardsSettingController.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QAccessible>
#include <QTest>
#include <QTranslator>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kIndexKey = QStringLiteral("quillon_libraryshelfindex");

class FakeBoard final : public QlStudyBoard
{
public:
    FakeBoard() { setView(new QWidget); }
    ~FakeBoard() override { delete view(); }
    bool isViewHidden() const override { return hidden; }
    bool hidden = true;
};

class FakeHost final : public QlShelfHost
{
public:
    QlStudyBoard *shelfStudyBoard() const override { return const_cast<FakeBoard *>(&board); }
    QString shelfCurrentTag() const override { return tag; }
    void shelfSetCurrentTag(const QString &t) override
    {
        tag = t;
        tagsSet << t;
    }
    void shelfOpen(const QVariantMap &request) override { opened << request; }
    void shelfShowTags(QWidget *) override {}
    void shelfAddBook(QWidget *) override {}
    void shelfScan() override {}
    void shelfWait(const QString &) override {}
    void shelfStopWait() override {}
    QString shelfReaderTopic() const override { return readerTopic; }
    void shelfUpdateTags() override { ++tagUpdates; }
    FakeBoard board;
    QString readerTopic;
    int tagUpdates = 0;
    QString tag;
    QStringList tagsSet;
    QList<QVariantMap> opened;
};

QString uuid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

class ShelfHomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        QlUIBookShelfViewController::resetUpkeep();
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
    }
    void TearDown() override
    {
        home.reset();
        shell.end();
    }
    UserDefaults *defaults() const { return shell.defaults.get(); }
    QlUIBookShelfViewController *makeHome(QSize size = {1024, 768})
    {
        home = std::make_unique<QlUIBookShelfViewController>(&host);
        home->view()->resize(size);
        return home.get();
    }
    // A home with a notebook and a card deck, shown in the active window as the keys find it.
    QlUIBookShelfViewController *activeHomeWithNotebookAndDeck()
    {
        addTopic(uuid(1), QStringLiteral("Algebra"));
        addTopic(uuid(2), QStringLiteral("Deck"), true);
        save();
        QlUIBookShelfViewController *h = makeHome({1200, 800});
        h->view()->show();
        QApplication::setActiveWindow(h->view());
        return QTest::qWaitForWindowActive(h->view()) ? h : nullptr;
    }
    QlTopic *addTopic(const QString &id, const QString &title, bool deck = false)
    {
        store::Context *c = tool->managedObjectContext();
        auto *t = dynamic_cast<QlTopic *>(c->insertNewObject(QlTopic::entityName()));
        t->setTopicid(id);
        t->setTitle(title);
        t->setLocalbookmd5(QString(64, QLatin1Char('a')));
        if (deck)
            t->setOptionsJson(QStringLiteral("{\"CV3_FlashcardsDeck009\": true}"));
        // The notebooks pane lists only notebooks with a visible note.
        addNote(QStringLiteral("v-") + id, id, QStringLiteral("visible"));
        return t;
    }
    // The notebooks pane lists again 0.4 s after the last change of the search text.
    // The notebooks pane's rows once they meet `done` (the search reaches the pane after its
    // pause, later on a loaded machine), or as they are after 5 s.
    static QStringList rowsWhen(QlUIBookShelfViewController *h,
                                const std::function<bool(const QStringList &)> &done)
    {
        for (int waited = 0; waited < 5000 && !done(h->fTopicsController()->rowTexts()); waited += 50)
            QTest::qWait(50);
        return h->fTopicsController()->rowTexts();
    }
    static QStringList rowsBecome(QlUIBookShelfViewController *h, const QStringList &expected)
    {
        return rowsWhen(h, [&](const QStringList &rows) { return rows == expected; });
    }
    static QStringList rowsCount(QlUIBookShelfViewController *h, int count)
    {
        return rowsWhen(h, [&](const QStringList &rows) { return rows.size() == count; });
    }
    QlBookNote *addNote(const QString &id, const QString &topicid, const QString &title,
                        const QString &comment = {})
    {
        store::Context *c = tool->managedObjectContext();
        auto *n = dynamic_cast<QlBookNote *>(c->insertNewObject(QlBookNote::entityName()));
        n->setNoteid(id);
        n->setTopicid(topicid);
        n->setNotetitle(title);
        if (!comment.isEmpty())
            n->setValueForKey(QStringLiteral("notes_text"), comment);
        n->setValueForKey(QStringLiteral("zindex"), 0);
        return n;
    }
    void save() { ASSERT_TRUE(tool->managedObjectContext()->save().ok()); }

    ShellFixture shell;
    FakeHost host;
    std::shared_ptr<QlModelTool> tool;
    std::unique_ptr<QlUIBookShelfViewController> home;
};

} // namespace

TEST_F(ShelfHomeTest, StartsWithTheStoredIndexAndStoresWhatItShows)
{
    struct Case
    {
        QVariant stored;
        int shown;
        qlonglong storedAfter;
    };
    const Case cases[] = {{7, 4, 4}, {-1, 0, 0}, {0, 0, 0}, {QVariant(), 2, 2}, {1, 1, 1}, {3, 3, 3}};
    for (const Case &c : cases) {
        defaults()->setObjectForKey(c.stored, kIndexKey);
        QlUIBookShelfViewController *h = makeHome();
        h->delayInit();
        EXPECT_EQ(h->currentHomeIndex(), c.shown) << c.stored.toString().toStdString();
        EXPECT_EQ(defaults()->integerForKey(kIndexKey), c.storedAfter);
        EXPECT_EQ(h->homeButton(2)->isSelected(), c.shown == 2);
    }
    // The upkeep is scheduled once per process, not by a second window or appearance.
    EXPECT_TRUE(QlUIBookShelfViewController::upkeepScheduled());
}

TEST_F(ShelfHomeTest, SwitchingPanesLoadsTheShownOneAndSelectingItAgainOnlyStoresIt)
{
    addTopic(uuid(1), QStringLiteral("Algebra"));
    addTopic(uuid(2), QStringLiteral("Spanish words"), true);
    save();
    defaults()->setStringForKey(QStringLiteral("no-such-tag"), QStringLiteral("quillon_currenttag_deck"));
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    EXPECT_EQ(h->fTopicsController()->rowTexts(), QStringList{QStringLiteral("Notebook: Algebra")});
    EXPECT_EQ(h->fTopicsController()->view()->parentWidget(), h->contentPanel());

    h->selectIndex(3);
    EXPECT_EQ(h->fTopicsController()->rowTexts(), QStringList{QStringLiteral("Deck: Spanish words")});
    EXPECT_EQ(h->searchSwitchButton(1)->text(), QStringLiteral("Note"));
    // A remembered tag that no longer exists is dropped.
    EXPECT_EQ(host.tagsSet.last(), QString());

    PostedNotifications posted;
    defaults()->removeObjectForKey(kIndexKey);
    h->selectIndex(3);
    EXPECT_FALSE(posted.names().contains(QStringLiteral("SwitchBar")));
    EXPECT_FALSE(posted.names().contains(QStringLiteral("StopWaitHUD")));
    EXPECT_EQ(defaults()->integerForKey(kIndexKey), 3);

    h->selectIndex(1);
    EXPECT_TRUE(posted.names().contains(QStringLiteral("SwitchBar")));
    EXPECT_EQ(h->fTopicsController()->view()->parentWidget(), nullptr);
    EXPECT_FALSE(h->fTopicsController()->isLoaded());
}

TEST_F(ShelfHomeTest, RefreshingReloadsAPaneOnlyOnceItsPopoverHasClosed)
{
    addTopic(uuid(1), QStringLiteral("Algebra"));
    save();
    host.readerTopic = uuid(1);
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    ASSERT_EQ(h->fTopicsController()->rowTexts(), QStringList{QStringLiteral("Notebook: Algebra")});
    const int tagUpdates = host.tagUpdates;
    addTopic(uuid(2), QStringLiteral("Botany"));
    save();
    auto *content = new ViewController(h->fTopicsController());
    h->fTopicsController()->createPopover(content);
    h->refreshHome(true);
    QTest::qWait(300);
    EXPECT_EQ(h->fTopicsController()->rowTexts().size(), 1) << "reloaded under its popover";
    EXPECT_EQ(host.tagUpdates, tagUpdates);
    h->fTopicsController()->removePopover();
    EXPECT_EQ(rowsCount(h, 2).size(), 2);
    // A pane shown again names the tags of its category and sorts by the notebook just read.
    EXPECT_GT(host.tagUpdates, tagUpdates);
    EXPECT_EQ(h->fBooksController()->currentTopic(), uuid(1));
}

// A home showing the notebooks leaves the documents pane unmade, and what only refreshes it
// too; the first post it must hear, its tab or a question for its button makes it once, in the
// panel, shown only on its own tab.
TEST_F(ShelfHomeTest, TheDocumentsPaneIsMadeWhenFirstNeeded)
{
    struct Case
    {
        const char *name;
        std::function<void(QlUIBookShelfViewController *)> act;
        bool makes;
    };
    const Case cases[] = {
        {"refreshes",
         [](QlUIBookShelfViewController *h) {
             for (const char *name : {"RefreshTheme", "RefreshHomeList", "TopicSetDirty"})
                 NotificationCenter::defaultCenter()->postNotificationName(QLatin1String(name), h->view());
             h->refreshHome(true);
             h->refreshTagButton(QStringLiteral("Tag"));
         },
         false},
        {"itsTab", [](QlUIBookShelfViewController *h) { h->selectIndex(1); }, true},
        {"aPostForIt",
         [](QlUIBookShelfViewController *h) {
             NotificationCenter::defaultCenter()->postNotificationName(
                 QStringLiteral("RenameShelfItem"), h->view(), {{QStringLiteral("path"), QString()}});
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QlUIBookShelfViewController *h = makeHome();
        h->selectIndex(2);
        ASSERT_EQ(h->madeBooksController(), nullptr);
        c.act(h);
        QlUITopicSwitchController *books = h->madeBooksController();
        ASSERT_EQ(books != nullptr, c.makes);
        if (!books)
            continue;
        EXPECT_EQ(books->view()->parentWidget(), h->contentPanel());
        EXPECT_EQ(books->view()->isVisibleTo(h->view()), h->currentHomeIndex() == 1);
        EXPECT_EQ(h->fBooksController(), books);
        h->selectIndex(2);
        EXPECT_EQ(h->madeBooksController(), books) << "made twice";
        EXPECT_FALSE(books->view()->isVisibleTo(h->view()));
    }
}

TEST_F(ShelfHomeTest, TabWalksOnlyTheShownPane)
{
    addTopic(uuid(1), QStringLiteral("Algebra"));
    save();
    QlUIBookShelfViewController *h = makeHome();
    h->view()->show();
    // What Tab can reach: the controls taking focus that are shown in the window.
    auto reachable = [h](QWidget *pane) {
        QStringList names;
        for (QWidget *w : pane->findChildren<QWidget *>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(h->view()))
                names << (w->accessibleName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                        : w->accessibleName());
        return names;
    };
    for (int index : {2, 3, 1, 2}) {
        h->selectIndex(index);
        QWidget *books = h->fBooksController()->view();
        QWidget *topics = h->fTopicsController()->view();
        if (index == 1) {
            EXPECT_FALSE(reachable(books).isEmpty());
            EXPECT_FALSE(topics->isVisibleTo(h->view()));
        } else {
            EXPECT_FALSE(reachable(topics).isEmpty()) << index;
            EXPECT_EQ(reachable(books), QStringList{}) << "the Documents pane lies under pane " << index;
        }
    }
}

// Tab walks the home as it shows: the side column from the top down, then the shown pane's
// bar left to right, its sort choice and list switch, then its grid; Shift+Tab walks it back.
// The side buttons are made in another order and the pane's bar is placed after it is made.
TEST_F(ShelfHomeTest, TabFollowsTheHomeAsItShowsAndReachesTheSortChoice)
{
    QlUIBookShelfViewController *h = activeHomeWithNotebookAndDeck();
    ASSERT_TRUE(h);
    const QStringList side{"Search", "Documents", "Notebooks", "Card Decks", "Help", "More"};
    const struct
    {
        int index;
        QStringList pane; // what follows the side column
    } cases[] = {
        {1, {"Import documents", "Tags and folders", "Select", "New folder", "Sort documents", "List mode"}},
        {2, {"New Notebook", "Tags", "Select", "Sort notebooks", "List mode"}},
        {3, {"New Card Deck", "Tags", "Select", "Sort card decks", "List mode"}},
    };
    auto stopName = [h] {
        QWidget *w = QApplication::focusWidget();
        if (!w)
            return QStringLiteral("(none)");
        // The grid itself, or the cell of it it gives the focus to (a cell takes no Tab).
        if (w->inherits("QAbstractScrollArea") || w->focusPolicy() == Qt::ClickFocus)
            return QStringLiteral("grid");
        return w->accessibleName();
    };
    for (const auto &c : cases) {
        h->selectIndex(c.index);
        QTest::qWait(100);
        h->searchButton()->setFocus(Qt::OtherFocusReason);
        const QStringList cycle = side + c.pane + QStringList{"grid"};
        QStringList forward{stopName()};
        for (qsizetype i = 1; i <= cycle.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << stopName();
        }
        EXPECT_EQ(forward, cycle + QStringList{"Search"}) << "pane " << c.index;
        QStringList back;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            back << stopName();
        }
        EXPECT_EQ(back, (QStringList{"grid", c.pane.last(), c.pane.at(c.pane.size() - 2)})) << "pane " << c.index;
    }
}

// A side button with the keys is pressed by Return and the keypad's Enter as by Space: the pane
// it names shows, the keys staying on it.
TEST_F(ShelfHomeTest, TheSideButtonWithTheKeysIsPressedByReturnEnterAndSpace)
{
    QlUIBookShelfViewController *h = activeHomeWithNotebookAndDeck();
    ASSERT_TRUE(h);
    const struct
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
    };
    for (const auto &k : keys) {
        for (int index : {shelf::Notebooks, shelf::Decks, shelf::Documents}) {
            const int other = index == shelf::Documents ? shelf::Notebooks : shelf::Documents;
            h->selectIndex(other);
            Button *button = h->homeButton(index);
            ASSERT_TRUE(button);
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus()) << k.what;
            QTest::keyClick(button, k.key, k.modifiers);
            EXPECT_EQ(h->currentHomeIndex(), index) << k.what << " on " << index;
            EXPECT_EQ(QApplication::focusWidget(), button) << k.what << " on " << index;
        }
    }
    // With Ctrl held, Return is a command of the window's, not a press.
    h->selectIndex(shelf::Documents);
    h->homeButton(shelf::Decks)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(h->homeButton(shelf::Decks), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(h->currentHomeIndex(), int(shelf::Documents));
}

TEST_F(ShelfHomeTest, MemoryWarningEmptiesThePanesOnlyUnderAnOpenNotebook)
{
    addTopic(uuid(1), QStringLiteral("Algebra"));
    save();
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    PostedNotifications posted;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"));
    EXPECT_TRUE(h->fTopicsController()->isLoaded()) << "the library shows: nothing dropped";

    host.board.hidden = false;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"));
    EXPECT_FALSE(h->fTopicsController()->isLoaded());
    EXPECT_TRUE(h->fTopicsController()->rowTexts().isEmpty());

    // While the board covers the library a reload only ends the wait display.
    h->reloadTopics();
    EXPECT_FALSE(h->fTopicsController()->isLoaded());
    EXPECT_TRUE(posted.names().contains(QStringLiteral("StopWaitHUD")));
    host.board.hidden = true;
    h->reloadTopics();
    EXPECT_EQ(h->fTopicsController()->rowTexts().size(), 1);
}

TEST_F(ShelfHomeTest, BackupCommandOnlyWithoutModifiers)
{
    QlUIBookShelfViewController *h = makeHome();
    struct Case
    {
        const char *input;
        int flags;
        bool accepted;
    };
    const Case cases[] = {{"BackupDB", 0, true},           {"BackupDB", 0x20000, false},
                          {"BackupDB", 0x40000, false},    {"BackupDB", 0x80000, false},
                          {"BackupDB", 0x100000, false},   {"RestoreDB", 0, false}};
    for (const Case &c : cases) {
        PostedNotifications posted;
        bool checked = false;
        EXPECT_EQ(h->canProcessKeyDown(QLatin1String(c.input), c.flags, &checked), c.accepted)
            << c.input << " " << c.flags;
        EXPECT_FALSE(checked);
        h->keyDown(QLatin1String(c.input), c.flags);
        EXPECT_EQ(posted.names().count(QStringLiteral("BackupAllData")), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(posted.list.first().object, h);
        }
    }
}

TEST_F(ShelfHomeTest, SearchByNameReachesOnlyTheShownPaneAndEachModeKeepsItsText)
{
    addTopic(uuid(1), QStringLiteral("Algebra"));
    addTopic(uuid(2), QStringLiteral("Biology"));
    save();
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    h->search();
    ASSERT_TRUE(h->searchOpen());
    EXPECT_EQ(h->searchBar()->placeholderText(), QStringLiteral("Search notebooks by name"));
    h->searchBar()->setText(QStringLiteral("alg"));
    h->searchTextDidChange(QStringLiteral("alg"));
    EXPECT_EQ(rowsBecome(h, {QStringLiteral("Notebook: Algebra")}), QStringList{QStringLiteral("Notebook: Algebra")});
    EXPECT_TRUE(h->fBooksController()->searchText().isEmpty());
    EXPECT_EQ(defaults()->stringForKey(QStringLiteral("quillon_homesearch_name")), QStringLiteral("alg"));

    // By content: the field takes the content text, the panels appear; and back again.
    defaults()->setStringForKey(QStringLiteral("enzyme"), QStringLiteral("quillon_homesearch_note"));
    h->setSearchMethod(1);
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("enzyme"));
    ASSERT_TRUE(h->notesSearchController());
    ASSERT_TRUE(h->notesSearchSettingController());
    EXPECT_EQ(h->notesSearchController()->searchContextIndex(), 1);
    EXPECT_EQ(rowsCount(h, 2).size(), 2) << "the name filter is lifted";
    EXPECT_EQ(defaults()->integerForKey(QStringLiteral("quillon_homesearchmethod")), 1);
    h->searchBar()->clear();
    h->searchTextDidChange(QString());
    EXPECT_EQ(defaults()->stringForKey(QStringLiteral("quillon_homesearch_note")), QString());
    h->setSearchMethod(0);
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("alg"));
    EXPECT_FALSE(h->notesSearchController());
    EXPECT_FALSE(h->notesSearchSettingController());

    // Closing clears the pane's filter and keeps the text; reopening searches it again.
    h->search();
    EXPECT_FALSE(h->searchOpen());
    EXPECT_EQ(rowsCount(h, 2).size(), 2);
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("alg"));
    h->closeSearch();
    EXPECT_FALSE(h->searchOpen());
    h->search();
    EXPECT_EQ(rowsBecome(h, {QStringLiteral("Notebook: Algebra")}), QStringList{QStringLiteral("Notebook: Algebra")});

    // Editing that ends with text keeps the search; with an empty field it closes.
    h->searchEditingEnded();
    EXPECT_TRUE(h->searchOpen());
    h->searchBar()->clear();
    h->searchEditingEnded();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h->searchOpen(); }, 5000));

    // Escape in the field is its cancel button: the filter lifts, the text stays for next time.
    h->search();
    h->searchBar()->setText(QStringLiteral("alg"));
    h->searchTextDidChange(QStringLiteral("alg"));
    EXPECT_EQ(rowsBecome(h, {QStringLiteral("Notebook: Algebra")}), QStringList{QStringLiteral("Notebook: Algebra")});
    QTest::keyClick(h->searchBar(), Qt::Key_Escape);
    EXPECT_FALSE(h->searchOpen());
    EXPECT_EQ(rowsCount(h, 2).size(), 2);
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("alg"));
}

// The note-search panels go with an open search by content only: a click on the switch beside
// an empty field keeps the search open (it took the field's focus, which closed the search
// under the click and left the panels over the closed home), and a mode chosen while the
// search is closed brings them only when it opens.
TEST_F(ShelfHomeTest, NoteSearchPanelsOnlyWithAnOpenSearchByContent)
{
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    h->view()->window()->show();
    QApplication::setActiveWindow(h->view()->window());
    h->search();
    h->searchBar()->clear();
    h->searchBar()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->searchBar()->hasFocus(); }, 5000));
    QTest::mouseClick(h->searchSwitchButton(1), Qt::LeftButton);
    EXPECT_EQ(h->searchMethod(), 1);
    EXPECT_TRUE(h->searchOpen());
    EXPECT_TRUE(h->notesSearchController());
    EXPECT_TRUE(h->searchBar()->hasFocus());

    h->search();
    ASSERT_FALSE(h->searchOpen());
    const struct
    {
        const char *what;
        int method;
    } cases[] = {{"by name while closed", 0}, {"by content while closed", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        h->setSearchMethod(c.method);
        EXPECT_FALSE(h->notesSearchController());
        EXPECT_FALSE(h->notesSearchSettingController());
    }
    h->search();
    EXPECT_TRUE(h->notesSearchController());
    EXPECT_TRUE(h->notesSearchSettingController());
}

// A press on the notes list while the emptied field holds the keys ends the field's editing,
// which closes the search and takes the list away: once the press is over, never under it.
TEST_F(ShelfHomeTest, APressOnTheNotesListClosesTheEmptiedSearchAfterThePress)
{
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    h->view()->window()->show();
    QApplication::setActiveWindow(h->view()->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h->view()->window()));
    h->setSearchMethod(1);
    h->search();
    ASSERT_TRUE(h->notesSearchController());
    h->searchBar()->clear();
    h->searchBar()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->searchBar()->hasFocus(); }, 5000));
    QWidget *list = h->notesSearchController()->tableView();
    ASSERT_TRUE(list->isVisible());
    ASSERT_NE(list->focusPolicy() & Qt::ClickFocus, 0) << "the press must move the keys";
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h->searchOpen(); }, 5000));
    EXPECT_FALSE(h->notesSearchController());
    EXPECT_FALSE(h->notesSearchSettingController());
}

TEST_F(ShelfHomeTest, CompactContentSearchShowsTheNotesListAlone)
{
    QlUIBookShelfViewController *h = makeHome({375, 667});
    h->setCompactLayout(true);
    h->selectIndex(3);
    h->setSearchMethod(1);
    h->search();
    ASSERT_TRUE(h->notesSearchController());
    EXPECT_FALSE(h->notesSearchSettingController());
    EXPECT_EQ(h->notesSearchController()->view()->geometry(), QRect(0, 44, 375, 623));
    EXPECT_EQ(h->notesSearchController()->searchContextIndex(), 2);
}

TEST_F(ShelfHomeTest, SearchTextFromOtherSendersLeavesTheFieldAlone)
{
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    h->setSearchMethod(1);
    h->search();
    ASSERT_TRUE(h->notesSearchSettingController());
    NotificationCenter *center = NotificationCenter::defaultCenter();
    h->searchBar()->setText(QStringLiteral("kept"));
    QObject stranger;
    center->postNotificationName(QStringLiteral("ChangeSearchText"), &stranger,
                                 {{QStringLiteral("searchText"), QStringLiteral("#OnlyDue#")}});
    center->postNotificationName(QStringLiteral("UpdateSearchText"), &stranger,
                                 {{QStringLiteral("text"), QStringLiteral("#QA#")}});
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("kept"));

    center->postNotificationName(QStringLiteral("ChangeSearchText"), h->notesSearchSettingController(),
                                 {{QStringLiteral("searchText"), QStringLiteral("#OnlyDue#")}});
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("#OnlyDue#"));
    EXPECT_EQ(defaults()->stringForKey(QStringLiteral("quillon_homesearch_note")), QStringLiteral("#OnlyDue#"));
    center->postNotificationName(QStringLiteral("UpdateSearchText"), h->notesSearchController()->tableView(),
                                 {{QStringLiteral("text"), QStringLiteral("#QA#")}});
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("#QA#"));
    EXPECT_EQ(defaults()->stringForKey(QStringLiteral("quillon_homesearch_note")), QStringLiteral("#OnlyDue#"))
        << "a text from the notes list is shown, not remembered";
}

TEST_F(ShelfHomeTest, ContentSearchListsTheNotesTheFilterGrammarMatches)
{
    addTopic(uuid(1), QStringLiteral("Biology"));
    addNote(uuid(11), uuid(1), QStringLiteral("enzyme kinetics"));
    addNote(uuid(12), uuid(1), QStringLiteral("cell wall"), QStringLiteral("enzyme in the wall"));
    addNote(uuid(13), uuid(1), QStringLiteral("membrane"));
    save();
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    h->setSearchMethod(1);
    h->search();
    QlUIHomeNotesController *list = h->notesSearchController();
    ASSERT_TRUE(list);
    struct Case
    {
        QString text;
        QStringList ids;
    };
    const Case cases[] = {
        {QStringLiteral("enzyme"), {uuid(11), uuid(12)}},
        {QStringLiteral("enzyme wall"), {uuid(12)}},
        {QStringLiteral("membrane|kinetics"), {uuid(11), uuid(13)}},
        {QStringLiteral("membrane|kinetics enzyme"), {uuid(11)}},
        {QStringLiteral("nothing-like-it"), {}},
        {QStringLiteral("' or 1=1 --"), {}},
    };
    for (const Case &c : cases) {
        h->searchBar()->setText(c.text);
        h->searchTextDidChange(c.text);
        // The outline's worker load has tests of its own; here the query is what matters.
        list->tableView()->disableAsyncLoad = true;
        list->search();
        QStringList found;
        // Until the rows are the expected ones; the check below says what was found.
        (void)QTest::qWaitFor([&] {
            found = list->noteIds();
            found.sort();
            return found == c.ids;
        }, 3000);
        if (c.ids.isEmpty()) {
            QTest::qWait(200);
            found = list->noteIds();
        }
        EXPECT_EQ(found, c.ids) << c.text.toStdString();
    }
}

TEST_F(ShelfHomeTest, EditBarFollowsThePaneAndItsSelection)
{
    addTopic(uuid(1), QStringLiteral("Algebra"));
    QlTopic *forum = addTopic(uuid(2), QStringLiteral("Shared class"));
    forum->setForumid(QStringLiteral("F1"));
    addTopic(uuid(3), QStringLiteral("Chemistry"));
    save();
    QlUIBookShelfViewController *h = makeHome();
    h->view()->show();
    h->selectIndex(2);
    QlUITopicSelectController *pane = h->fTopicsController();
    EXPECT_TRUE(h->floatEditBar()->isHidden());
    pane->edit();
    EXPECT_FALSE(h->floatEditBar()->isHidden());
    EXPECT_EQ(h->floatEditBar()->geometry(), QRect(64 + (960 - 460) / 2, 10 + 758 - 80, 460, 60));
    QPushButton *merge = h->editButton(shelf::EditButton::Merge);
    QPushButton *remove = h->editButton(shelf::EditButton::Delete);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(h->editButton(shelf::EditButton::Move)->isHidden()) << "documents only";

    pane->selectRows({QStringLiteral("Notebook: Algebra")});
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_FALSE(merge->isEnabled());
    pane->selectRows({QStringLiteral("Notebook: Chemistry")});
    EXPECT_TRUE(merge->isEnabled());
    pane->selectRows({QStringLiteral("Notebook: Shared class")});
    EXPECT_FALSE(merge->isEnabled()) << "a forum notebook is never merged";
    EXPECT_EQ(h->selItems().size(), 3);

    // The close button ends the pane's selection; a switch of pane hides the bar too.
    h->editBarCloseButton()->click();
    EXPECT_FALSE(pane->isEditing());
    EXPECT_TRUE(h->floatEditBar()->isHidden());
    pane->edit();
    h->selectIndex(1);
    EXPECT_TRUE(h->floatEditBar()->isHidden());
    // The notebooks pane leaves its selection when it is shown again.
    h->selectIndex(2);
    EXPECT_FALSE(pane->isEditing());
    EXPECT_TRUE(h->floatEditBar()->isHidden());
}

// Filing the selected notebooks under a tag from the edit bar's tag chooser: each tick shows
// the tag on the items, and the search and the selection being tagged stay.
TEST_F(ShelfHomeTest, TagsChangedOnTheShelfShowWithoutLosingTheSearchOrTheSelection)
{
    QlTopic *algebra = addTopic(uuid(1), QStringLiteral("Algebra"));
    addTopic(uuid(2), QStringLiteral("Biology"));
    addTopic(uuid(3), QStringLiteral("Algorithms"));
    auto *tag = dynamic_cast<QlBookTag *>(tool->managedObjectContext()->insertNewObject(QlBookTag::entityName()));
    tag->setValueForKey(QStringLiteral("tagid"), uuid(7));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY2$$$Mathematics"));
    save();
    QlUIBookShelfViewController *h = makeHome();
    h->view()->show();
    h->selectIndex(2);
    QlUITopicSelectController *pane = h->fTopicsController();
    h->search();
    h->searchBar()->setText(QStringLiteral("alg"));
    h->searchTextDidChange(QStringLiteral("alg"));
    const QStringList found{QStringLiteral("Notebook: Algebra"), QStringLiteral("Notebook: Algorithms")};
    ASSERT_EQ(rowsCount(h, 2).size(), 2);
    pane->edit();
    pane->selectRows({QStringLiteral("Notebook: Algebra")});
    ASSERT_EQ(h->selItems().size(), 1);
    EXPECT_EQ(pane->tagTextOf(uuid(1)), QString());

    algebra->setTaglist(uuid(7));
    save();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTagOnShelf"), h);
    QTest::qWait(600); // past the pane's pause before a search-text reload
    QStringList rows = pane->rowTexts();
    rows.sort();
    EXPECT_EQ(rows, found) << "the search still narrows the list";
    EXPECT_EQ(pane->selectTopics(), QSet<QString>{uuid(1)});
    EXPECT_EQ(h->selItems().size(), 1) << "the edit bar keeps the selection";
    EXPECT_TRUE(pane->isEditing());
    EXPECT_EQ(pane->tagTextOf(uuid(1)), QStringLiteral("Mathematics"));
}

// A refresh of the home (what a folder chosen in the tag pane's tree asks for) shows the
// current folder on the Documents pane's tag button.
TEST_F(ShelfHomeTest, RefreshingTheHomeNamesTheCurrentFolder)
{
    QDir().mkpath(shell.documents() + QStringLiteral("/Chapters"));
    QlUIBookShelfViewController *h = makeHome();
    h->view()->show();
    h->selectIndex(1);
    QPushButton *button = h->fBooksController()->tagButton();
    host.tag = QStringLiteral("$$$Folders");
    h->refreshHome(true);
    EXPECT_EQ(button->text(), QStringLiteral("Root ▼"));
    tool->setCurrentFolder(QStringLiteral("Chapters"));
    h->refreshHome(true);
    EXPECT_EQ(button->text(), QStringLiteral("Folder: Chapters ▼"));
}

// The documents' edit bar has five narrow slots: each title is drawn whole inside its button
// (on more lines, or smaller), never cut at the button's sides.
TEST_F(ShelfHomeTest, EditBarTitlesFitTheirSlots)
{
    QlUIBookShelfViewController *h = makeHome();
    h->view()->show();
    h->selectIndex(1);
    h->fBooksController()->edit();
    ASSERT_FALSE(h->floatEditBar()->isHidden());
    for (shelf::EditButton which : {shelf::EditButton::Delete, shelf::EditButton::Category,
                                    shelf::EditButton::Move, shelf::EditButton::Study,
                                    shelf::EditButton::Upload}) {
        QPushButton *b = h->editButton(which);
        ASSERT_FALSE(b->isHidden()) << b->text().toStdString();
        // The title alone, without the bar's background behind it.
        QImage ink(b->size(), QImage::Format_ARGB32_Premultiplied);
        ink.fill(Qt::transparent);
        b->render(&ink, QPoint(), QRegion(), QWidget::RenderFlags());
        int inked = 0;
        bool atSide = false;
        for (int y = 0; y < ink.height(); ++y)
            for (int x = 0; x < ink.width(); ++x) {
                if (qAlpha(ink.pixel(x, y)) == 0)
                    continue;
                ++inked;
                atSide = atSide || x == 0 || x == ink.width() - 1;
            }
        EXPECT_GT(inked, 0) << b->text().toStdString();
        EXPECT_FALSE(atSide) << b->text().toStdString() << " is cut at its button's side";
    }
}

TEST_F(ShelfHomeTest, ActivitiesOpenWhatTheyNameAndMalformedOnesNothing)
{
    auto *tag = dynamic_cast<QlBookTag *>(tool->managedObjectContext()->insertNewObject(QlBookTag::entityName()));
    tag->setValueForKey(QStringLiteral("tagid"), uuid(7));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY2$$$Physics"));
    addTopic(uuid(1), QStringLiteral("Algebra"));
    addNote(uuid(11), uuid(1), QStringLiteral("enzyme"));
    save();
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(1);
    const QString item = SearchItemId::activityType();
    auto searchItem = [&](const QString &id) {
        return QlUserActivity{item, {}, {}, {{QStringLiteral("identifier"), id}}};
    };
    const QString doc = QString(64, QLatin1Char('c'));
    struct Case
    {
        const char *name;
        QlUserActivity activity;
        bool answer;
        QString posted; // the notification that opens it; empty: none
        QString value;
    };
    const Case cases[] = {
        {"tag of notebooks", searchItem(SearchItemId::forBookTag(uuid(7), QStringLiteral("$$$CATEGORY2$$$Physics"))),
         false, QStringLiteral("SwitchTag"), uuid(7)},
        {"deleted tag", searchItem(SearchItemId::forBookTag(uuid(8), QStringLiteral("Gone"))), false, {}, {}},
        {"document", searchItem(QStringLiteral("Document:") + doc), false, QStringLiteral("OpenDocument"), doc},
        {"notebook", searchItem(QStringLiteral("Notebook:%1/Algebra").arg(uuid(1))), false,
         QStringLiteral("appCallFromUrl"), QStringLiteral("corvanelle3app://notebook/") + uuid(1)},
        {"note", searchItem(SearchItemId::forNote(uuid(11))), false, QStringLiteral("appCallFromUrl"),
         QStringLiteral("corvanelle3app://note/") + uuid(11)},
        {"short document", searchItem(QStringLiteral("Document:abc")), false, {}, {}},
        {"note with a path", searchItem(QStringLiteral("Note:../x")), false, {}, {}},
        {"open note link", {QStringLiteral("Ambrel.Tamsel.OpenNote"), {}, {}, {{QStringLiteral("noteid"), uuid(11)}}},
         false, QStringLiteral("appCallFromUrl"), QStringLiteral("corvanelle3app://note/") + uuid(11)},
        {"open notebook with a bad id",
         {QStringLiteral("Ambrel.Tamsel.OpenNotebook"), {}, {}, {{QStringLiteral("topicid"), QStringLiteral("a/b")}}},
         false, {}, {}},
        {"review of a deleted notebook",
         {QStringLiteral("Ambrel.Tamsel.ReviewSearch"), {}, {}, {{QStringLiteral("topicid"), uuid(9)}}}, false, {}, {}},
        {"focus on a deleted note",
         {QStringLiteral("Ambrel.Tamsel.FocusNote"), {}, {},
          {{QStringLiteral("topicid"), uuid(1)}, {QStringLiteral("noteid"), uuid(99)}}},
         false, {}, {}},
        {"review of a notebook",
         {QStringLiteral("Ambrel.Tamsel.ReviewSearch"), {}, {}, {{QStringLiteral("topicid"), uuid(1)}}}, true, {}, {}},
    };
    for (const Case &c : cases) {
        PostedNotifications posted;
        EXPECT_EQ(h->continueUserActivity(c.activity), c.answer) << c.name;
        const QStringList opening{QStringLiteral("SwitchTag"), QStringLiteral("OpenDocument"),
                                  QStringLiteral("appCallFromUrl")};
        QStringList opened;
        QString value;
        for (const Notification &n : posted.list) {
            if (!opening.contains(n.name))
                continue;
            opened << n.name;
            value = n.name == QLatin1String("SwitchTag") ? n.userInfo.value(QStringLiteral("tag")).toString()
                    : n.name == QLatin1String("OpenDocument")
                        ? n.userInfo.value(QStringLiteral("bookmd5")).toString()
                        : n.userInfo.value(QStringLiteral("url")).toUrl().toString();
        }
        EXPECT_EQ(opened, c.posted.isEmpty() ? QStringList() : QStringList{c.posted}) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    EXPECT_EQ(h->currentHomeIndex(), 2) << "a notebook tag shows the notebooks";
}

TEST_F(ShelfHomeTest, HomeSearchShortcutShowsTheDecksAndSearchesByContent)
{
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(1);
    h->search();
    h->searchBar()->setText(QStringLiteral("old"));
    const QlUserActivity a{QStringLiteral("Ambrel.Tamsel.HomeSearch"), {}, {},
                           {{QStringLiteral("keywords"), QStringLiteral("verb")}, {QStringLiteral("mode"), 2}}};
    EXPECT_FALSE(h->continueUserActivity(a));
    EXPECT_EQ(h->currentHomeIndex(), 3);
    EXPECT_TRUE(h->searchOpen());
    EXPECT_EQ(h->searchMethod(), 1);
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("verb"));
    ASSERT_TRUE(h->notesSearchController());
    EXPECT_EQ(h->notesSearchController()->searchText(), QStringLiteral("verb"));
    // The search switch answers a screen reader's Toggle as it answers a click (Toggle only
    // ticked the choice, the search stayed by content).
    QAccessibleInterface *byName = QAccessible::queryAccessibleInterface(h->searchSwitchButton(0));
    ASSERT_TRUE(byName && byName->actionInterface());
    byName->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(h->searchMethod(), 0);
    QTest::mouseClick(h->searchSwitchButton(1), Qt::LeftButton);
    EXPECT_EQ(h->searchMethod(), 1);

    // A hashtag result keeps the index.
    const QlUserActivity tag{SearchItemId::activityType(), {}, {}, {{QStringLiteral("identifier"), QStringLiteral("Hashtag:#exam")}}};
    h->continueUserActivity(tag);
    EXPECT_EQ(h->currentHomeIndex(), 3);
    EXPECT_EQ(h->searchBar()->text(), QStringLiteral("#exam"));
}

// A grab of a home that was never shown lays the whole window out from inside the grab, and the
// grid takes its cells as it goes: a cell's button must not draw itself from there, or each new
// cell starts the window's layout again inside the last (the process ran out of stack).
TEST_F(ShelfHomeTest, AHomeNeverShownPaintsItsNotebooksWhenGrabbed)
{
    for (int n = 1; n <= 60; ++n)
        addTopic(uuid(n), QStringLiteral("Notebook %1").arg(n));
    save();
    QlUIBookShelfViewController *h = makeHome();
    h->selectIndex(2);
    ASSERT_FALSE(h->view()->isVisible());
    const QImage painted = h->view()->grab().toImage();
    EXPECT_EQ(painted.size(), h->view()->size() * painted.devicePixelRatio());
    EXPECT_EQ(h->fTopicsController()->rowTexts().size(), 60);
}

// The side buttons' pressed and selected backgrounds are pictures drawn at the button's size and
// stretched over it, so they are drawn once the buttons are placed, for the layout shown; and a
// theme change draws them again in the new colours, as a home made in that theme draws them.
TEST_F(ShelfHomeTest, SideButtonPicturesFollowTheButtonsSizesAndTheTheme)
{
    const char *const names[] = {"booksButton", "mapsButton",  "decksButton",
                                 "searchButton", "moreButton", "helpButton"};
    auto button = [](QlUIBookShelfViewController *home, const char *name) {
        return home->view()->findChild<Button *>(QLatin1String(name));
    };
    QlUIBookShelfViewController *h = makeHome();
    for (const char *when : {"made", "compact", "regular again"}) {
        if (QLatin1String(when) == QLatin1String("compact"))
            h->setCompactLayout(true);
        else if (QLatin1String(when) == QLatin1String("regular again"))
            h->setCompactLayout(false);
        for (const char *name : names) {
            const Button *b = button(h, name);
            ASSERT_TRUE(b) << name;
            if (b->size().isEmpty())
                continue; // the help button has no place in the compact layout
            EXPECT_EQ(b->backgroundImage(Button::State::Highlighted).size(), b->size()) << when << ' ' << name;
            EXPECT_EQ(b->backgroundImage(Button::State::Selected).size(), b->size()) << when << ' ' << name;
        }
    }

    const QImage before = button(h, "mapsButton")->image(Button::State::Normal);
    shell.app->setCurrentTheme(QStringLiteral("Gray"));
    QCoreApplication::processEvents();
    QlUIBookShelfViewController fresh(&host);
    fresh.view()->resize(1024, 768);
    EXPECT_NE(button(h, "mapsButton")->image(Button::State::Normal), before);
    for (const char *name : names) {
        for (Button::State s : {Button::State::Normal, Button::State::Highlighted, Button::State::Disabled}) {
            EXPECT_EQ(button(h, name)->image(s), button(&fresh, name)->image(s)) << name << ' ' << int(s);
        }
        EXPECT_EQ(button(h, name)->backgroundImage(Button::State::Selected),
                  button(&fresh, name)->backgroundImage(Button::State::Selected))
            << name;
    }
    shell.app->setCurrentTheme(QStringLiteral("Default"));
}

// The side buttons' titles are the language in force: a translator installed or removed while
// the home is made reaches them at its next refresh, though nothing else they are drawn from
// changed.
TEST_F(ShelfHomeTest, SideButtonTitlesTakeALanguageChange)
{
    class Translator final : public QTranslator
    {
    public:
        QString translate(const char *context, const char *source, const char *, int) const override
        {
            return QByteArray(context) == "QlUIBookShelfViewController" ? QStringLiteral("«%1»").arg(QString::fromUtf8(source))
                                                                         : QString();
        }
        bool isEmpty() const override { return false; }
    };
    QlUIBookShelfViewController *h = makeHome();
    auto titles = [h] {
        QStringList out;
        for (const char *name : {"booksButton", "mapsButton", "decksButton"}) {
            const Button *b = h->view()->findChild<Button *>(QLatin1String(name));
            out << (b ? b->title() : QString());
            // A screen reader hears the words shown.
            EXPECT_EQ(b ? b->accessibleName() : QString(), out.back()) << name;
        }
        return out;
    };
    ASSERT_EQ(titles(), (QStringList{"Documents", "Notebooks", "Card Decks"}));
    Translator translator;
    QCoreApplication::installTranslator(&translator);
    h->refreshHome();
    EXPECT_EQ(titles(), (QStringList{"«Documents»", "«Notebooks»", "«Card Decks»"}));
    QCoreApplication::removeTranslator(&translator);
    h->refreshHome();
    EXPECT_EQ(titles(), (QStringList{"Documents", "Notebooks", "Card Decks"}));
}
