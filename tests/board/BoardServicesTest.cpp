// SPDX-License-Identifier: AGPL-3.0-or-later
// The table of contents of child maps, add-on command buttons, the card-deck update, the speech
// toolbar, the side panel and the window's activity record.
#include "BoardFixture.h"

#include <app/ActivityContinuation.h>
#include <app/AppDelegate.h>
#include <app/ui/QlMenuCommands.h>
#include <board/BoardServices.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/SpeechService.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <TestWait.h>

namespace {

const QString kTocTopic = QStringLiteral("70C00000-0000-4000-8000-000000000001");

// Flattens the tree so that one list comparison checks both order and nesting: a node gives its
// id, followed, if it has children, by one bracketed string of theirs. For A with child B with
// child C, the innermost call returns "C", the next one "B", "(C)", and the outermost "A", "(B
// (C))".
QStringList tocIds(const QVariantList &nodes)
{
    QStringList out;
    for (const QVariant &v : nodes) {
        const QVariantMap node = v.toMap();
        out << node.value("noteid").toString();
        const QStringList children = tocIds(node.value("childrenContents").toList());
        // A leaf adds no empty brackets, so a child that was left out cannot be told from one that
        // was never linked; the expected lists rely on that.
        if (!children.isEmpty())
            out << QStringLiteral("(") + children.join(' ') + QStringLiteral(")");
    }
    return out;
}

// The status is read from a public field at every query, so a test changes what the add-on offers
// by editing the map between two refreshes. Left at its default, the map is empty and the add-on
// offers no command.
class FakeAddon final : public BoardAddon
{
public:
    QVariantMap queryAddonCommandStatus() override { return status; }
    QString path() const override { return folder; }
    QVariantMap status;
    QString folder;
};

// Writes each command it receives into a list kept by the test, in order of arrival, while the
// public flags decide what the toolbar is told about the state of the reading.
class FakeSpeech final : public SpeechService
{
public:
    explicit FakeSpeech(QStringList *log) : calls(log) {}
    bool available() const override { return true; }
    bool paused() const override { return pausedNow; }
    void stopSpeech() override { *calls << "stop"; }
    void pauseSpeech() override
    {
        *calls << "pause";
        // The flag changes along with the log entry, so that paused() agrees with the last command
        // when the toolbar asks, and a second click on play finds a paused reading to continue.
        pausedNow = true;
    }
    void continueSpeech() override
    {
        *calls << "continue";
        pausedNow = false;
    }
    void prevSpeech() override { *calls << "prev"; }
    void nextSpeech() override { *calls << "next"; }
    bool canPrev() const override { return prev; }
    bool canNext() const override { return next; }
    bool pausedNow = false;
    // The defaults describe a reading at the first entry of a longer list: nothing before it,
    // something after it.
    bool prev = false;
    bool next = true;
    // Not owned: the list has to outlive this object, so tests declare it first.
    QStringList *calls;
};

} // namespace

// The list is built asynchronously and announced by a notification, so the first half waits for
// that, and the second shows that a result for a notebook no longer open is not announced.
TEST(BoardToc, ChildMapsWithADeletedNoteAndACycle)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QlTopic *topic = f.addTopic(kTocTopic, QStringLiteral("Contents"), false);
    // A → B → C → A (a cycle in damaged links), B also lists a deleted note; D is a second head
    // whose child is C again, and "GONE" a deleted head.
    topic->setOptions({{QStringLiteral("tocChildMindMapList"), QStringLiteral("A|GONE|D")}});
    // Links are note ids joined with "|", the same form as the list of heads in the notebook's
    // options.
    f.addNote("A", kTocTopic, {{QStringLiteral("mindlinks"), QStringLiteral("B")}});
    f.addNote("B", kTocTopic, {{QStringLiteral("mindlinks"), QStringLiteral("MISSING|C")}});
    f.addNote("C", kTocTopic, {{QStringLiteral("mindlinks"), QStringLiteral("A")}});
    f.addNote("D", kTocTopic, {{QStringLiteral("mindlinks"), QStringLiteral("C")}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    // The notebook asked for must also be the current one, or the finished list is dropped, as the
    // end of this test shows.
    board.fSearchViewController()->setCurrTopic(kTocTopic);
    // Created before the load starts, so that the notification cannot slip by unrecorded.
    NotificationRecorder refreshed(QStringLiteral("RefreshNoteTOC"));
    board.loadChildMindMapTOC(kTocTopic);
    // GONE and MISSING leave no trace in the result, not even a gap. Below D the walk gives C but
    // not A again, although A is no ancestor there.
    WAIT_FOR_EQ(refreshed.infos.size(), 1, 20000);
    // The cycle is cut where it comes back to A; C shows under both its parents.
    EXPECT_EQ(tocIds(board.tocNoteList()), QStringList({"A", "(B (C))", "D", "(C)"}));
    // Another notebook opened before the walk ended: the list is dropped.
    board.loadChildMindMapTOC(kTocTopic);
    // Switched straight after the request, while its result is still to come; a result delivered
    // all the same would raise the count to 2.
    board.fSearchViewController()->setCurrTopic(QStringLiteral("OTHER"));
    // The test expects nothing to happen, so there is no event to wait for; the fixed pause gives
    // a late notification time to show up in the count.
    QTest::qWait(500);
    EXPECT_EQ(refreshed.infos.size(), 1);
}

// All rows run in order on one board and one notebook, and the ids must match exactly, so a
// refresh also has to clear what the row before it left behind: the third row expects an empty
// list right after the second filled it.
TEST(BoardTitleLinks, SourcesFollowTheNotebooksOptions)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString own = QStringLiteral("LINKS-OWN");
    const QString other = QStringLiteral("LINKS-OTHER");
    QlTopic *otherTopic = f.addTopic(other, QStringLiteral("Other"), false);
    // These two options are set so that the last row can tell them apart: the entry for this
    // notebook must say selfDictionary is true in spite of the false here, yet carry over the
    // index 4.
    otherTopic->setOptions({{QStringLiteral("selfDictionary"), false}, {"dictIndex", 4}});
    QlTopic *topic = f.addTopic(own, QStringLiteral("Own"), false);
    board.fSearchViewController()->setCurrTopic(own);
    struct Case
    {
        const char *what;
        QVariantMap options;
        QStringList sources;
        // Marks the row whose source is the other notebook, the one with an index to compare.
        bool otherSelf;
    } cases[] = {
        {"links off", {{"selfDictionary", true}}, {}, false},
        {"nothing said: its own titles", {{"enableTextLinks", true}}, {own}, false},
        {"own titles off, nothing else", {{"enableTextLinks", true}, {"selfDictionary", false}},
         {}, false},
        {"another notebook without branches gives all its titles",
         {{"enableTextLinks", true}, {"selfDictionary", false}, {"dicTopics", QVariantList{other}}},
         {other}, true},
    };
    for (const Case &c : cases) {
        topic->setOptions(c.options);
        ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
        board.refreshTextLinks(own);
        QStringList ids;
        for (const QVariant &v : board.dictionaryTopics())
            ids << v.toMap().value("topicid").toString();
        EXPECT_EQ(ids, c.sources) << c.what;
        // Rows without sources have no first entry, and first() must not be called on an empty
        // list.
        if (!ids.isEmpty()) {
            const QVariantMap entry = board.dictionaryTopics().first().toMap();
            EXPECT_TRUE(entry.value("selfDictionary").toBool()) << c.what;
            if (c.otherSelf) {
                EXPECT_EQ(entry.value("index").toInt(), 4);
            }
        }
    }
}

// Button identity is the point of this test: a QPointer to a button turns null once that button is
// destroyed, which tells a restyled button from a replaced one that looks the same.
TEST(BoardAddons, ButtonsAreReusedRestyledOrReplaced)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QTemporaryDir dir;
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("icon.png")));
    // A valid picture that can be read, so a null result for it further down comes from its size
    // of 2000 × 2000 and not from a broken file.
    QImage huge(2000, 2000, QImage::Format_RGB32);
    huge.fill(Qt::blue);
    ASSERT_TRUE(huge.save(dir.filePath("huge.png")));
    QObject target;
    int runs = 0;
    // This is the one selector registered for the target. "other:" and later "run2:" have no
    // handler, so their buttons can be shown and clicked without raising the count.
    QlMenuCommands::registerCommand(&target, QStringLiteral("run:"),
                                    [&runs](const QVariant &) { ++runs; });
    // The middle add-on keeps its empty status, so three add-ons must give two buttons.
    FakeAddon one, none, three;
    one.folder = three.folder = dir.path();
    // Here the picture is a file name, looked up in the add-on's folder; the third add-on hands
    // over an image object instead. Both forms must yield a button.
    one.status = {{"image", "icon.png"},
                  {"object", QlMenuCommands::object(&target)},
                  {"selector", "run:"}};
    three.status = {{"image", QImage(16, 16, QImage::Format_ARGB32)},
                    {"object", QlMenuCommands::object(&target)},
                    {"selector", "other:"}};
    QList<BoardAddon *> loaded{&one, &none, &three};
    // The list is captured by reference, so clearing it later is enough for the next refresh to
    // see no add-ons, with no new provider.
    BoardAddons::setProvider([&loaded](QlWindow *) { return loaded; });

    board.refreshAddonCommands();
    QList<Button *> buttons = board.addonButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->geometry(), QRect(0, 0, 40, 40));
    // The second button sits directly under the first, at y = 40: the add-on without a command
    // leaves no gap in the column.
    EXPECT_EQ(buttons.at(1)->geometry(), QRect(0, 40, 40, 40));
    EXPECT_FALSE(board.viewNamed("addonToolBar")->isHidden());
    // Only a registered command runs.
    buttons.at(0)->click();
    buttons.at(1)->click();
    EXPECT_EQ(runs, 1);
    // Unchanged: the same buttons. Checked and disabled alone: restyled.
    QPointer<Button> first = buttons.at(0);
    // Just these two keys change, while picture, target and selector stay the same, which is the
    // case where the existing button has to be kept.
    one.status.insert("checked", true);
    one.status.insert("disabled", true);
    board.refreshAddonCommands();
    // Compared before the button is used, because the next two lines dereference the pointer.
    // value(0) gives null for an empty list where at(0) would not be allowed.
    ASSERT_EQ(board.addonButtons().value(0), first.data());
    EXPECT_TRUE(first->isSelected());
    EXPECT_FALSE(first->isEnabled());
    // A changed selector replaces the button; forcing replaces every button.
    one.status.insert("selector", "run2:");
    board.refreshAddonCommands();
    // The old button is already destroyed when the refresh returns, so nobody may keep a plain
    // pointer to an add-on button across a refresh.
    EXPECT_FALSE(first);
    // This is the third add-on's button. Its status has not changed since the start, so its
    // disappearance after the next call is due to the force flag alone.
    QPointer<Button> second = board.addonButtons().value(1);
    board.refreshAddonCommands(true);
    EXPECT_FALSE(second);
    // An add-on that stops offering a command loses its button.
    one.status.clear();
    board.refreshAddonCommands();
    // The button that remains belongs to the third add-on.
    EXPECT_EQ(board.addonButtons().size(), 1);
    loaded.clear();
    board.refreshAddonCommands();
    EXPECT_EQ(board.addonButtonCount(), 0);
    EXPECT_TRUE(board.viewNamed("addonToolBar")->isHidden());
    // The provider is shared by all boards and refers to a local list, so it has to be removed
    // before this test returns.
    BoardAddons::setProvider({});

    // Pictures only from inside the add-on's folder, and not too large.
    EXPECT_FALSE(QlUIZizidozevuController::addonImage(dir.path(), "icon.png").isNull());
    EXPECT_TRUE(QlUIZizidozevuController::addonImage(dir.path(), "huge.png").isNull());
    EXPECT_TRUE(QlUIZizidozevuController::addonImage(dir.path(), "../icon.png").isNull());
    QTemporaryDir outside;
    ASSERT_TRUE(picture.save(outside.filePath("secret.png")));
    // The relative path leads to a picture that exists and was just written, so a null result
    // shows that the folder rule refused it, not that the file was absent.
    const QString climb = QDir(dir.path()).relativeFilePath(outside.filePath("secret.png"));
    EXPECT_TRUE(QlUIZizidozevuController::addonImage(dir.path(), climb).isNull());
    // The link's own name lies inside the folder and has no "..", so comparing path text would let
    // it through. The check has to resolve the link and look at where it points.
    ASSERT_TRUE(QFile::link(outside.filePath("secret.png"), dir.filePath("link.png")));
    EXPECT_TRUE(QlUIZizidozevuController::addonImage(dir.path(), "link.png").isNull());
}

// The add-on bar is made of its buttons: a drag that starts on one carries the bar to the
// other side of the board, and a click without a drag still runs the command.
TEST(BoardAddons, TheBarIsDraggedByItsButtons)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1200, 800);
    QObject target;
    int runs = 0;
    QlMenuCommands::registerCommand(&target, QStringLiteral("run:"),
                                    [&runs](const QVariant &) { ++runs; });
    FakeAddon one;
    one.status = {{"image", QImage(16, 16, QImage::Format_ARGB32)},
                  {"object", QlMenuCommands::object(&target)},
                  {"selector", "run:"}};
    QList<BoardAddon *> loaded{&one};
    BoardAddons::setProvider([&loaded](QlWindow *) { return loaded; });
    board.refreshAddonCommands();
    QWidget *bar = board.viewNamed("addonToolBar");
    // The bar is 40 wide on a board of 1200, so docked right means x = 1160 and docked left means
    // x = 0.
    ASSERT_EQ(bar->x(), 1200 - 40) << "on the right at first";
    Button *button = board.addonButtons().value(0);
    ASSERT_TRUE(button && button->isVisible());
    QWidget *root = board.rootView();
    const QPoint start(20, 20);
    // Taken once, before the bar moves. Mouse events are given in the button's coordinates, and
    // the button travels with the bar, so each later point is converted from board coordinates at
    // the moment it is sent.
    const QPoint from = button->mapTo(root, start);
    // The bar follows the pointer: each point is where the pointer is over the board.
    auto over = [&](int dx) { return button->mapFrom(root, from - QPoint(dx, 0)); };
    QTest::mousePress(button, Qt::LeftButton, {}, start);
    // Twenty steps of 45 take the pointer 900 to the left, from x = 1180 to x = 280, well past the
    // middle of the board at 600.
    for (int step = 1; step <= 20; ++step)
        QTest::mouseMove(button, over(45 * step), 20);
    // Repeats the last point after a longer delay, so the button is released with the pointer at
    // rest.
    QTest::mouseMove(button, over(900), 200);
    QTest::mouseRelease(button, Qt::LeftButton, {}, over(900), 20);
    // Polled, since the bar need not be at the edge yet when the release returns.
    WAIT_FOR(bar->x() == 0, 2000);
    // The side is also written to the defaults, with 1 standing for the left edge reached here.
    EXPECT_EQ(f.defaults().integerForKey("quillon_addonlocation"), 1);
    EXPECT_EQ(runs, 0) << "a drag is no click";
    // The same button is pressed again after the drag, which also shows that no drag state is left
    // over to swallow the click.
    QTest::mouseClick(button, Qt::LeftButton, {}, start, 20);
    EXPECT_EQ(runs, 1);
    // As in the test before, the provider refers to a local list and must go before that list
    // does.
    BoardAddons::setProvider({});
}

TEST(BoardDeck, ChangedSourcesAreCopiedIntoTheirCardsInOneStep)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString deck = QStringLiteral("DECK-UPDATE");
    f.addTopic(deck, QStringLiteral("Deck"), false);
    QlBookNote *source = f.addNote("SRC", QStringLiteral("NOTEBOOK"),
                                   {{QStringLiteral("notetitle"), QStringLiteral("Old title")}});
    // Fixed times make the order of the two edits independent of the clock: the source moves from
    // here to a later date together with its new title.
    source->setNote_date(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // Two cards built from the source, each with a remark of the user's after the build; the
    // first also links a note made for one of its parts, which the rebuild makes anew.
    f.addNote("LINKED", deck);
    // Leaves a card as if it had just been built and then annotated. The hashes are stored last,
    // because they have to cover the added comments; taken earlier, they would not match the card,
    // and it would look edited by hand.
    auto build = [&](const char *id) {
        QlBookNote *card = f.addNote(id, deck, {{QStringLiteral("evernoteid"), QStringLiteral("SRC")}});
        source->copyToFlashcardNew(card);
        QVariantList comments = card->notes();
        // The link goes into the card that will be rebuilt, so that the fate of LINKED shows
        // whether the rebuild clears away the notes belonging to the old parts.
        if (QLatin1String(id) == QLatin1String("CARD"))
            comments << QVariantMap{{"type", "LinkNote"}, {"noteid", "LINKED"}};
        comments << QVariantMap{{"type", "TextNote"}, {"text", "my own remark"}};
        card->setNotesAndUpdateMediaList(comments);
        QVariantMap options = card->options();
        options.insert("contentHash", card->contentHash());
        options.insert("autoContentHash", card->contentHash());
        card->setOptions(options);
        return card;
    };
    build("CARD");
    build("EDITED");
    // Changed after both cards were built, so each still holds "Old title" and is due.
    source->setNotetitle(QStringLiteral("New title"));
    source->setNote_date(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    auto tool = QlModelTool::globalInstance();
    // The result is a snapshot. It still names EDITED when it is passed on below, so the update
    // cannot rely on it and has to look at the card's present state again.
    const QList<QVariantMap> due = tool->checkCardDeckTopicUpdate(deck);
    ASSERT_EQ(due.size(), 2);
    // The user edits one card between the check and the rebuild: that edit stays.
    tool->getNoteFromId("EDITED")->setNotetitle(QStringLiteral("my wording"));
    board.fSearchViewController()->setCurrTopic(deck);
    NotificationRecorder refresh(QStringLiteral("RefreshAfterDBChange"));
    board.applyDeckUpdate(deck, due);
    // The note made for the old part is deleted by the rebuild rather than left behind in the
    // deck.
    EXPECT_EQ(tool->getNoteFromId("LINKED"), nullptr);
    // Looked up again by id, since the update may have changed or replaced what an earlier pointer
    // referred to.
    QlBookNote *updated = tool->getNoteFromId("CARD");
    ASSERT_TRUE(updated);
    bool remark = false;
    for (const QVariant &c : updated->notes())
        remark = remark || c.toMap().value("text").toString() == QLatin1String("my own remark");
    EXPECT_TRUE(remark);
    EXPECT_EQ(tool->getNoteFromId("EDITED")->notetitle(), QStringLiteral("my wording"));
    // Nothing is due any more, and that includes EDITED: a card with the user's own wording drops
    // out of the check although it was not rebuilt.
    EXPECT_TRUE(tool->checkCardDeckTopicUpdate(deck).isEmpty());
    // One refresh for the whole update, not one for each card in the list.
    ASSERT_EQ(refresh.infos.size(), 1);
    EXPECT_EQ(refresh.infos.first().value("topicid").toString(), deck);
}

// The toolbar learns about a reading from notifications, whose object is a widget that tells which
// window it belongs to, and sends its commands to the installed service.
TEST(BoardSpeechToolbar, PlayPausesAndContinuesAndOtherWindowsAreIgnored)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QStringList calls;
    FakeSpeech speech(&calls);
    // The service is installed for the whole process while this one lives on the stack, so it is
    // taken out again at the end.
    SpeechService::install(&speech);
    auto *play = qobject_cast<Button *>(board.viewNamed("playBtn"));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SpeechStarted"),
                                                              board.view());
    EXPECT_FALSE(board.viewNamed("speechToolbar")->isHidden());
    EXPECT_EQ(play->property("speechImage").toString(), QStringLiteral("pause"));
    const QImage speaking = play->image();
    play->click();
    EXPECT_EQ(play->property("speechImage").toString(), QStringLiteral("playcard"));
    // A theme change keeps the picture of a paused reading.
    const QImage paused = play->image();
    // Makes sure the two pictures differ at all; were they equal, the comparison after the theme
    // change would prove nothing.
    EXPECT_NE(paused, speaking);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTheme"),
                                                              nullptr);
    EXPECT_EQ(play->image(), paused);
    play->click();
    EXPECT_EQ(play->property("speechImage").toString(), QStringLiteral("pause"));
    qobject_cast<Button *>(board.viewNamed("nextBtn"))->click();
    qobject_cast<Button *>(board.viewNamed("stopBtn"))->click();
    EXPECT_EQ(calls, QStringList({"pause", "continue", "next", "stop"}));
    // The step buttons follow the list's ends and are off while paused.
    const struct
    {
        // The first three values are what the service reports, the last two what the buttons must
        // then show. In the last row there is an entry on both sides, but the pause overrides that
        // and both buttons are off.
        bool prev, next, paused;
        bool prevOn, nextOn;
    } steps[] = {{false, true, false, false, true},
                 {true, false, false, true, false},
                 {true, true, true, false, false}};
    for (const auto &c : steps) {
        speech.prev = c.prev;
        speech.next = c.next;
        speech.pausedNow = c.paused;
        // The button states are read straight after this call, so the speech part of the refresh
        // has to be done when it returns, whatever its name suggests.
        board.delayRefreshUndoRedo();
        EXPECT_EQ(board.viewNamed("prevBtn")->isEnabled(), c.prevOn);
        EXPECT_EQ(board.viewNamed("nextBtn")->isEnabled(), c.nextOn);
    }
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SpeechStopped"),
                                                              board.view());
    EXPECT_TRUE(board.viewNamed("speechToolbar")->isHidden());
    // Speech started in another window leaves this toolbar hidden.
    QWidget elsewhere;
    // The widget has no parent and so is a window of its own, outside the one that holds the
    // board.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("SpeechStarted"),
                                                              &elsewhere);
    EXPECT_TRUE(board.viewNamed("speechToolbar")->isHidden());
    SpeechService::install(nullptr);
}

TEST(BoardSidePanel, SlidesInOnceAndOutOnce)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QWidget *panel = board.viewNamed("topPanel");
    QWidget *back = board.viewNamed("backView");
    ASSERT_TRUE(back->isHidden());
    // Dismissing a panel that is not out must change nothing: it stays at x = -300, its resting
    // place beyond the left edge.
    board.dismissGuidance();
    EXPECT_EQ(panel->x(), -300);
    board.popupGuidance();
    // The backdrop appears at once, while the panel slides in over time; that is why only the
    // position is waited for.
    EXPECT_FALSE(back->isHidden());
    WAIT_FOR_EQ(panel->x(), 0, 20000);
    // A second call while the panel is out must not restart the slide, so x is read immediately
    // and has to be 0 still.
    board.popupGuidance();
    EXPECT_EQ(panel->x(), 0);
    board.dismissGuidance();
    // On the way out the backdrop also goes first, before the panel has reached its resting place.
    EXPECT_TRUE(back->isHidden());
    WAIT_FOR_EQ(panel->x(), -300, 20000);
}

// While the guidance is out its panel has the keys (its rows, and Escape, which a text field
// behind it would keep for itself); once it goes they are back where they were, or nowhere when
// that is gone, and never left on the panel that slid off.
TEST(BoardSidePanel, TakesTheKeysWhileOutAndGivesThemBack)
{
    // The smallest panel that can take the keys: a list widget accepts focus. The widget belongs
    // to its Qt parent, so this struct does not delete it.
    struct Panel final : BookBoardPanel
    {
        explicit Panel(QWidget *parent) : view(new QListWidget(parent)) {}
        QWidget *panelView() override { return view; }
        void loadData(const QString &) override {}
        void clearData() override {}
        QWidget *view;
    };
    // The maker is one shared value. It is replaced before the board exists, so the board gets
    // this panel whenever it asks for one, and it is put back at the end for the tests that
    // follow.
    BookBoardPanel::Maker saved = BookBoardPanel::maker();
    BookBoardPanel::maker() = [](QlUIZizidozevuController *, QWidget *panel) { return new Panel(panel); };
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    board.view()->window()->show();
    // Qt reports a focus widget only for an active window, so without this the checks below would
    // see null and say nothing about the board.
    ASSERT_TRUE(QTest::qWaitForWindowActive(board.view()->window()));
    auto *field = new QLineEdit(board.view());
    field->show();
    QWidget *panel = board.viewNamed("topPanel");
    const struct
    {
        const char *name;
        bool fieldBefore;
        bool fieldGone;
    } cases[] = {{"a field had the keys", true, false},
                 {"nothing had them", false, false},
                 {"the field went meanwhile", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fieldBefore) {
            // Sets up who has the keys before the panel opens, which is what the board must
            // remember; in the other branch any focus left from the previous row is cleared.
            field->setFocus();
        } else if (QWidget *w = QApplication::focusWidget()) {
            w->clearFocus();
        }
        QApplication::processEvents();
        board.popupGuidance();
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && panel->isAncestorOf(focus)) << "the panel has not the keys";
        if (c.fieldGone) {
            // Hiding stands in for a field that went away: a hidden widget cannot take the keys,
            // and the same field can be shown again for later use.
            field->hide();
        }
        board.dismissGuidance();
        focus = QApplication::focusWidget();
        EXPECT_FALSE(focus && panel->isAncestorOf(focus)) << "the keys stayed on the panel";
        // True in the first row alone. In the second the field never had the keys, and in the
        // third it can no longer take them, so focus must not land on it.
        EXPECT_EQ(focus == field, c.fieldBefore && !c.fieldGone);
        field->show();
        // Lets the slide finish, so the next row opens the panel from its resting place and not
        // halfway.
        WAIT_FOR_EQ(panel->x(), -300, 20000);
    }
    BookBoardPanel::maker() = saved;
}

TEST(BoardActivity, RecordFillsAndScrollPositionsRescale)
{
    BoardFixture f;
    // Exactly half of 1,000 × 800 in both directions, which the rescaling below depends on.
    QlUIZizidozevuController &board = f.make(500, 400);
    const QString topicid = QStringLiteral("ACT-TOPIC");
    QlTopic *topic = f.addTopic(topicid, QStringLiteral("Activity notebook"), false);
    // Names a main document that the test never adds.
    topic->setLocalbookmd5(QStringLiteral("MISSINGMAIN"));
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(3);
    QlUserActivity activity;
    activity.type = QlUserActivity::notebookViewType();
    activity.userInfo = {{"topicid", topicid}, {"bookmd5", "B"}};
    board.updateUserActivityState(activity);
    // Study mode and context index are numbered differently: mode 3 is recorded as 2, while mode
    // 0, further down, stays 0.
    EXPECT_EQ(activity.userInfo.value("contextindex").toInt(), 2);
    EXPECT_EQ(activity.title, QStringLiteral("Activity notebook"));
    // The main document is not in the database: the list leaves it out.
    EXPECT_TRUE(activity.userInfo.value("booklist").toStringList().isEmpty());
    EXPECT_FALSE(activity.userInfo.contains("sharetopic"));
    // A second fill changes the modes but not the title.
    activity.title = QStringLiteral("kept");
    board.setStudyMode(0);
    board.updateUserActivityState(activity);
    EXPECT_EQ(activity.userInfo.value("contextindex").toInt(), 0);
    EXPECT_EQ(activity.title, QStringLiteral("kept"));

    // A map position from a board of 1,000 × 800 is stored for this 500 × 400 board at half
    // the zoom.
    board.setScrollPosOfTopic(
        topicid, {{"mindMapScrollPos", QVariantMap{{"scale", 1.0}, {"x", 12}}},
                  {"digestViewScrollPos", 340},
                  {"size", QVariantMap{{"width", 1000}, {"height", 800}}}});
    // The position is read back from the stored UI status, where each kind of position has its own
    // map keyed by notebook id.
    const QVariantMap status = QlModelTool::getUiStatus();
    const QVariantMap map = status.value("MindMapScrollPosEx").toMap().value(topicid).toMap();
    // Width gives 500 / 1000 and height 400 / 800, both 0.5, so 1.0 becomes 0.5 whichever side is
    // used. The zoom alone is scaled: x stays 12 and the outline's 340 is stored as it came.
    EXPECT_NEAR(map.value("scale").toDouble(), 0.5, 1e-6);
    EXPECT_EQ(map.value("x").toInt(), 12);
    EXPECT_EQ(status.value("DigestViewScrollPos").toMap().value(topicid).toInt(), 340);

    // Backup info restores the remembered modes without saving them.
    board.restoreFromBackupInfo({{"backBookSplitMode", 2}, {"draggingCopyMode", 1}});
    EXPECT_EQ(board.backBookSplitMode(), 2);
    EXPECT_EQ(board.draggingCopy(), 1);
    // A continuation stream starts nothing while the local-network sharing is not there.
    EXPECT_FALSE(board.continuationStreamRequested());
}

// A continued activity hands its outline place to the board, which the open notebook's
// outline then shows (the board took the positions but never put them back).
TEST(BoardActivity, AContinuedOutlinePlaceScrollsTheOpenNotebook)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(900, 500);
    const QString topicid = QStringLiteral("CONT-TOPIC");
    f.addTopic(topicid, QStringLiteral("Continued"), false);
    // Numbers 10 to 89 make 80 notes, all with two digits, so sorting by text and by number gives
    // the same order.
    for (int n = 10; n < 90; ++n)
        f.addNote(QStringLiteral("CONT-%1").arg(n), topicid,
                  {{QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(n)}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    board.setDisplayMode(0);
    NoteSearchViewController *pane = board.fSearchViewController();
    pane->setCurrTopic(topicid);
    // Switches the pane to its outline by way of the board's named key command; the table fetched
    // below is the one that must show the notes.
    board.keyDown(QStringLiteral("OutlineMode"), 0);
    board.viewWillLayoutSubviews();
    DigestTableView *outline = pane->noteTableView();
    ASSERT_TRUE(outline);
    // The rows arrive asynchronously, and a place can only be scrolled to once its row exists.
    WAIT_FOR_EQ(outline->infoLst().size(), 80, 20000);
    QTest::qWait(400); // the pane's own delayed restore runs first
    // Gives the note id of the topmost visible row, or an empty string when no row is visible, so
    // that first() is not called on an empty list.
    const auto firstShown = [&] {
        const QList<TableIndex> rows = outline->indexesForVisibleRows();
        return rows.isEmpty() ? QString() : outline->rowFromIndexPath(rows.first())->noteid;
    };
    // Rules out that the outline starts at the target, in which case the last check would pass
    // without any scrolling. CONT-60 is the 51st of the 80 notes, and the 29 after it leave room
    // to bring it to the top.
    ASSERT_NE(firstShown(), QStringLiteral("CONT-60"));
    board.setScrollPosOfTopic(
        topicid, {{"digestViewScrollPos", QVariantMap{{"noteid", QStringLiteral("CONT-60")}}}});
    // The call before this one stores the place, and this one applies it. The place is a note id
    // here, where the test above passed a plain number; both forms are accepted.
    board.loadScrollPos();
    EXPECT_EQ(firstShown().toStdString(), "CONT-60");
}

TEST(BoardActivity, ANoteShortcutCarriesItsFirstLine)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    f.addNote("SHORT", QStringLiteral("T"),
              {{QStringLiteral("notetitle"), QStringLiteral("First line")}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    // Recorded from the start, so that the count covers the first shortcut and the one for an
    // unknown note.
    NotificationRecorder shortcut(QStringLiteral("SetShortcutUserActivity"));
    board.donateNoteShortcut({{"noteid", "SHORT"}, {"openfrom", 3}});
    ASSERT_EQ(shortcut.infos.size(), 1);
    EXPECT_TRUE(shortcut.infos.first().value("title").toString().startsWith("Open Note: First line"));
    // The caller's values travel inside userInfo, apart from the title, which is composed from the
    // note.
    EXPECT_EQ(shortcut.infos.first().value("userInfo").toMap().value("openfrom").toInt(), 3);
    // No note: nothing.
    board.donateNoteShortcut({{"noteid", "NOPE"}});
    EXPECT_EQ(shortcut.infos.size(), 1);

    // The board keeps the shortcut its window posts; with a notebook open the window's own
    // activity is brought back and saved again.
    EXPECT_EQ(board.shortcutActivity().value("title").toString(),
              shortcut.infos.first().value("title").toString());
    NotificationRecorder record(QStringLiteral("UpdateUserActivityDic"));
    NotificationRecorder current(QStringLiteral("SetNotebookViewUserActivity"));
    EXPECT_TRUE(record.infos.isEmpty());
    // Until now no notebook was open. From here on a shortcut must also bring the window's own
    // activity back, which the two new recorders count.
    board.fSearchViewController()->setCurrTopic(QStringLiteral("T"));
    board.donateNoteShortcut({{"noteid", "SHORT"}, {"openfrom", 0}});
    EXPECT_EQ(record.infos.size(), 1);
    EXPECT_EQ(current.infos.size(), 1);
    // The second shortcut replaces the first in the board's keeping: openfrom goes from 3 to 0.
    EXPECT_EQ(board.shortcutActivity().value("userInfo").toMap().value("openfrom").toInt(), 0);
    // A request without a title is ignored.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SetShortcutUserActivity"), &board,
        {{"type", QStringLiteral("Ambrel.Tamsel.OpenNote")}, {"title", QString()}});
    EXPECT_EQ(board.shortcutActivity().value("userInfo").toMap().value("openfrom").toInt(), 0);
    // The count stays at 1, so the request without a title did not set off another save of the
    // window's activity.
    EXPECT_EQ(record.infos.size(), 1);
}
