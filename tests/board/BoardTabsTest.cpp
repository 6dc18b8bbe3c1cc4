// SPDX-License-Identifier: AGPL-3.0-or-later
// Document tabs (which documents, in which order, the temporary tab, choosing a tab) and the
// study contexts the reopen commands choose.
#include "BoardFixture.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <platform/store/Context.h>
#include <widgets/StripTab.h>

#include <QFont>
#include <QTest>
#include <MediaPictures.h>
#include <TestWait.h>

namespace {

const QString kTabTopic = QStringLiteral("7A000000-0000-4000-8000-000000000001");

// Pads the number on the left with the letter a to 32 characters, the length of an MD5 in hex: 4
// gives 31 letters and "4", 12 gives 30 letters and "12". Decimal digits never contain that
// letter, so different numbers give different ids.
QString docMd5(int n)
{
    return QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('a'));
}

// Inserts a book into the main context without saving; each test saves once after adding all its
// books. The visit is counted back from now, so a larger number of days means a book visited
// longer ago.
QlBook *addDoc(BoardFixture &f, int n, const QString &file, int visitedDaysAgo)
{
    store::Context *main = f.shell.app->managedObjectContext();
    auto *b = dynamic_cast<QlBook *>(main->insertNewObject(QStringLiteral("Book")));
    b->setIdentity(docMd5(n));
    b->setFile(file);
    b->setLastvisit(QDateTime::currentDateTimeUtc().addDays(-visitedDaysAgo));
    return b;
}

// Reads the titles from the board's tab data, not from the strip, so tests check the strip's items
// separately.
QStringList tabTitles(QlUIZizidozevuController &board)
{
    QStringList out;
    for (const QVariant &v : board.booksTabInfoArray())
        out << v.toMap().value("title").toString();
    return out;
}

} // namespace

// Thirteen documents compete for eleven tabs. The main one keeps its place although its last visit
// was 50 days ago; of the other twelve, Books 1 and 2 drop out.
TEST(BoardTabs, TwelveDocumentsGiveTheMainOneAndTheTenMostRecent)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QlTopic *topic = f.addTopic(kTabTopic, QStringLiteral("Twelve"), false);
    // The main document is named in its own field and is not repeated in the book list, which
    // holds the other twelve ids joined by "|".
    topic->setLocalbookmd5(docMd5(0));
    addDoc(f, 0, QStringLiteral("Main.pdf"), 50);
    QStringList list;
    // Visits lie 101 and 102 days back for Books 1 and 2, and 3 to 12 days back for the rest, so
    // the ten most recent are Books 3 to 12.
    for (int i = 1; i <= 12; ++i) {
        // Books 1 and 2 were visited longest ago.
        addDoc(f, i, QStringLiteral("Book %1.pdf").arg(i), i <= 2 ? 100 + i : i);
        list << docMd5(i);
    }
    topic->setBooklist(list.join('|'));
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.fSearchViewController()->setCurrTopic(kTabTopic);
    board.fSearchViewController()->setCurrBook(docMd5(4));
    board.refreshBookTabs(true);
    // Main first, then the ten most recent in the notebook's order.
    EXPECT_EQ(tabTitles(board), QStringList({"Main", "Book 3", "Book 4", "Book 5", "Book 6",
                                             "Book 7", "Book 8", "Book 9", "Book 10", "Book 11",
                                             "Book 12"}));
    ASSERT_EQ(board.booksTabBar->items().size(), 11);
    // Book 4 is the current document. With the main one at 0 and Book 3 at 1, its tab is at index
    // 2.
    EXPECT_EQ(board.booksTabBar->selectedTab(), board.booksTabBar->items().at(2));
    EXPECT_EQ(board.booksTabBar->items().at(2)->toolTip(), QStringLiteral("Book 4"));

    // Organising beside the document, the selected tab's document is announced in a small
    // notice over the pages.
    board.setStudyMode(2);
    board.setDisplayMode(1);
    // Created only now, so that nothing announced by the earlier refresh is counted.
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    board.refreshBookTabs(false);
    // The notice need not be posted within the refresh itself, so the test waits for it, five
    // seconds at most.
    WAIT_FOR_EQ(hud.infos.size(), 1, 5000);
    EXPECT_EQ(hud.infos.first().value("message").toString(), QStringLiteral("Book 4"));
    EXPECT_EQ(hud.infos.first().value("font").value<QFont>().pixelSize(), 14);
    EXPECT_DOUBLE_EQ(hud.infos.first().value("opacity").toDouble(), 0.6);
}

// Follows a temporary tab through its life: it appears for a document the notebook does not list,
// survives being chosen again, and is removed after another tab has been chosen.
TEST(BoardTabs, ADocumentOutsideTheNotebookGetsATemporaryTabThatGoesWhenLeft)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QlTopic *topic = f.addTopic(kTabTopic, QStringLiteral("Two"), false);
    topic->setLocalbookmd5(docMd5(1));
    // The notebook owns documents 1 and 2 only. Document 3 is in the store but in neither field,
    // which is what makes its tab temporary.
    topic->setBooklist(docMd5(2));
    addDoc(f, 1, QStringLiteral("One.pdf"), 1);
    addDoc(f, 2, QString(), 1); // no title: "NONAME"
    addDoc(f, 3, QStringLiteral("Visitor.pdf"), 1);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.fSearchViewController()->setCurrTopic(kTabTopic);
    board.fSearchViewController()->setCurrBook(docMd5(3));
    board.checkBooksTab();
    // Titles are file names without their extension, and the visitor comes after the notebook's
    // own documents.
    EXPECT_EQ(tabTitles(board), QStringList({"One", "NONAME", "Visitor"}));
    EXPECT_TRUE(board.booksTabInfoArray().at(2).toMap().value("temp").toBool());
    StripTab *visitor = board.booksTabBar->items().at(2);
    ASSERT_TRUE(visitor->isHighlighted());

    // Choosing the temporary tab itself again keeps it.
    NotificationRecorder change(QStringLiteral("ChangeCurrentTopic"));
    board.tabBarDidChangeTabItem(board.booksTabBar, visitor);
    // Nothing is expected to happen here, so there is no event to wait for. The pause is longer
    // than the one second after which a left temporary tab goes, so a wrong removal would show.
    QTest::qWait(1200);
    EXPECT_EQ(board.booksTabBar->items().size(), 3);
    WAIT_FOR_EQ(change.infos.size(), 1, 20000);
    // Choosing a tab saves the view status of the document being shown, once for this one choice.
    EXPECT_EQ(f.pane->calls.count("saveBookViewStatus"), 1);

    // Leaving it for the main document: the document opens, the tab goes a second later.
    board.fSearchViewController()->setCurrBook(docMd5(1));
    board.tabBarDidChangeTabItem(board.booksTabBar, board.booksTabBar->items().at(0));
    // Checked without waiting: this change of document must be announced before the call returns.
    ASSERT_EQ(change.infos.size(), 2);
    EXPECT_EQ(change.infos.last().value("bookmd5").toString(), docMd5(1));
    EXPECT_TRUE(change.infos.last().value("switchinview").toBool());
    EXPECT_EQ(change.infos.last().value("topicid").toString(), kTabTopic);
    // The tab is still there right after the choice; its removal is delayed, and the next line
    // waits for the count to fall from 3 to 2.
    EXPECT_EQ(board.booksTabBar->items().size(), 3);
    WAIT_FOR_EQ(board.booksTabBar->items().size(), 2, 20000);

    // A tab that names no document is selected but opens nothing.
    StripTab *stray = board.booksTabBar->addTabItemWithCompletition(
        [](StripTab *tab) { tab->setProperty("tabTag", -1); });
    board.tabBarDidChangeTabItem(board.booksTabBar, stray);
    EXPECT_EQ(board.booksTabBar->selectedTab(), stray);
    // Still the two changes from before: the stray tab moved the selection without announcing a
    // document.
    EXPECT_EQ(change.infos.size(), 2);
}

// A document's picture on its tab holds the screen's pixels at its size in points, 16 high and
// 19 on the chosen tab (board_ratio_tests runs this at a ratio of 2): scaled to points it was
// blown up again, blurred.
TEST(BoardTabs, ATabsPictureKeepsTheScreensPixels)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QlTopic *topic = f.addTopic(kTabTopic, QStringLiteral("Pictured"), false);
    topic->setLocalbookmd5(docMd5(1));
    addDoc(f, 1, QStringLiteral("Cover.pdf"), 1)->setThumbnail(testpictures::filled({120, 160}, Qt::darkBlue));
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.fSearchViewController()->setCurrTopic(kTabTopic);
    board.fSearchViewController()->setCurrBook(docMd5(1));
    board.refreshBookTabs(true);
    ASSERT_EQ(board.booksTabBar->items().size(), 1);
    // The notebook's single document is also the current one, so this one tab supplies both the
    // plain and the highlighted picture.
    StripTab *tab = board.booksTabBar->items().first();
    const struct
    {
        const char *what;
        QImage image;
        double height;
    } cases[] = {{"a tab", tab->iconImage(), 16}, {"the chosen tab", tab->iconHighlightedImage(), 19}};
    for (const auto &c : cases) {
        ASSERT_FALSE(c.image.isNull()) << c.what;
        // Both checks are needed. At a ratio of 2 a picture 16 points high must have 32 pixels and
        // the chosen one 38; an image of 16 pixels at ratio 1 would pass the height check and fail
        // here.
        EXPECT_EQ(c.image.devicePixelRatio(), tab->devicePixelRatioF()) << c.what;
        // The height in points is pixels divided by the ratio; half a point is allowed for
        // rounding to whole pixels.
        EXPECT_NEAR(c.image.deviceIndependentSize().height(), c.height, 0.5) << c.what;
    }
}

TEST(BoardContexts, TheContextIndexIsStoredOnlyWhenItChanges)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    board.setContextIndex(2);
    EXPECT_EQ(f.defaults().integerForKey("quillon_contextindex"), 2);
    // Puts a different value behind the board's back. If setting 2 again wrote to the defaults,
    // the 7 would be overwritten; it stays, while the board still answers 2.
    f.defaults().setIntegerForKey(7, "quillon_contextindex");
    board.setContextIndex(2);
    EXPECT_EQ(f.defaults().integerForKey("quillon_contextindex"), 7);
    EXPECT_EQ(board.contextIndex(), 2);
}

TEST(BoardContexts, ANoteReopensItsNotebookInTheNotebooksOwnContext)
{
    BoardFixture f;
    // The size matters at the end of the test, where the split returns to side by side because the
    // board is wide.
    QlUIZizidozevuController &board = f.make(1000, 800);
    const QString deck = QStringLiteral("7A000000-0000-4000-8000-0000000000DE");
    const QString mapped = QStringLiteral("7A000000-0000-4000-8000-0000000000AA");
    QlTopic *deckTopic = f.addTopic(deck, QStringLiteral("Deck"), false);
    // This option is what sets the deck apart from the other two notebooks; its context index is
    // checked to be 2 below.
    deckTopic->setOptions({{QStringLiteral("CV3_FlashcardsDeck009"), true}});
    f.addTopic(mapped, QStringLiteral("Mapped"), false);
    f.addTopic(kTabTopic, QStringLiteral("Plain"), false);
    f.addNote("N-DECK", deck);
    f.addNote("N-MAP", mapped);
    f.addNote("N-PLAIN", kTabTopic, {{QStringLiteral("zindex"), 0}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    auto tool = QlModelTool::globalInstance();
    struct Case
    {
        const char *note;
        // A reference, so the strings it is bound to must outlive the table; all three do.
        const QString &topic;
    } cases[] = {{"N-DECK", deck}, {"N-MAP", mapped}, {"N-PLAIN", kTabTopic}};
    // Each switch focuses its own note a second later; none drops an earlier one's focus.
    NotificationRecorder focused(QStringLiteral("FocusNoteInDigestView"));
    for (const Case &c : cases) {
        // These two recorders are made anew for each note, so one switch must give exactly one of
        // each notification, and at once. The focus recorder stays outside the loop because
        // focusing comes later.
        NotificationRecorder change(QStringLiteral("ChangeCurrentTopic"));
        NotificationRecorder open(QStringLiteral("OpenBookDigestView"));
        board.switchMindMapContext({{QStringLiteral("note"), QString::fromLatin1(c.note)}});
        EXPECT_EQ(board.contextIndex(), tool->contextIndexFromTopicId(c.topic)) << c.note;
        ASSERT_EQ(change.infos.size(), 1) << c.note;
        EXPECT_EQ(change.infos.first().value("topicid").toString(), c.topic);
        EXPECT_TRUE(change.infos.first().value("sync").toBool());
        ASSERT_EQ(open.infos.size(), 1);
        EXPECT_EQ(open.infos.first().value("noteid").toString(), QString::fromLatin1(c.note));
    }
    EXPECT_EQ(tool->contextIndexFromTopicId(deck), 2);
    WAIT_FOR_EQ(focused.infos.size(), 3, 20000);
    // The focus notifications must arrive in the order of the switches, which is why entry i is
    // compared with case i.
    for (int i = 0; i < 3; ++i) {
        auto *n = focused.infos.at(i).value(QStringLiteral("note")).value<QlBookNote *>();
        ASSERT_NE(n, nullptr) << cases[i].note;
        EXPECT_EQ(n->noteid(), QString::fromLatin1(cases[i].note));
        EXPECT_TRUE(focused.infos.at(i).value(QStringLiteral("quitFocusIfNeeded")).toBool());
    }
    // The split that showed the document alone comes back a second later: side by side on a
    // wide board.
    board.setStudyMode(2);
    board.setBookSplitMode(2);
    // A new recorder, since the earlier one already holds three entries. Waiting for this focus
    // also gives the split time to come back before it is checked.
    NotificationRecorder focus(QStringLiteral("FocusNoteInDigestView"));
    board.switchMindMapContext({{QStringLiteral("note"), QStringLiteral("N-MAP")}});
    WAIT_FOR_EQ(focus.infos.size(), 1, 20000);
    EXPECT_EQ(board.bookSplitMode(), 1);
}

TEST(BoardContexts, SmallCommandsOfTheStudyBars)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    // Note-taking toggles with reading, 0 to 1 and 1 to 0, while modes 2 and 3 both go to reading.
    struct Case
    {
        int from, to;
    } modes[] = {{0, 1}, {1, 0}, {2, 0}, {3, 0}};
    for (const Case &c : modes) {
        board.setStudyMode(c.from);
        board.notetakeMode();
        EXPECT_EQ(board.studyMode(), c.to) << c.from;
    }
    // Text highlight toggles with panning and is remembered.
    f.pane->tool = 0;
    board.toggleTextHighlight();
    EXPECT_EQ(f.pane->calls.last(), QStringLiteral("textHighlight:"));
    EXPECT_EQ(f.defaults().integerForKey("quillon_backhighlightmode"), 1);
    f.pane->tool = 1;
    board.toggleTextHighlight();
    EXPECT_EQ(f.pane->calls.last(), QStringLiteral("panHighlight:"));
    EXPECT_EQ(board.backHighlightMode(), 0);
    // In read mode, a notebook whose notes are all hidden starts a new map instead of
    // reopening.
    board.setStudyMode(0);
    f.addTopic(kTabTopic, QStringLiteral("Hidden notes"), true);
    board.fSearchViewController()->setCurrTopic(kTabTopic);
    NotificationRecorder send(QStringLiteral("SendNoteToMap"));
    NotificationRecorder change(QStringLiteral("ChangeCurrentTopic"));
    board.goMindMap();
    ASSERT_EQ(send.infos.size(), 1);
    EXPECT_TRUE(send.infos.first().value("GoToNewMap").toBool());
    // Runs the event loop briefly, so that a reopening that was only scheduled would be recorded
    // before the list is checked to be empty.
    QTest::qWait(50);
    EXPECT_TRUE(change.infos.isEmpty());
}
