// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebooks pane over a store made in the test: which notebooks it lists and in which
// order in home and chooser mode, the sizes of its grid and list, late results reaching only
// the cell still showing their notebook, what its cells show, the more menu, deleting,
// copying notes, title-link sources, creating, cloning, merging and the search index items.
#include "../app/ShellFixture.h"
#include "../studytools/PostedNotifications.h"

#include <app/AppDocuments.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <app/QlPanes.h>
#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <library/NotebookSearchIndex.h>
#include <library/QlShelfHost.h>
#include <library/QlTopicCollectionViewCell.h>
#include <library/QlUITopicSelectController.h>
#include <library/TopicGridLayout.h>
#include <library/TrashViewController.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlDocIdentity.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/BadgeView.h>
#include <widgets/DragListSelection.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <TestWait.h>

#include <functional>
#include <utility>

namespace {

class PaneBoard final : public QlStudyBoard
{
public:
    PaneBoard() { setView(new QWidget); }
    ~PaneBoard() override { delete view(); }
    bool isViewHidden() const override { return view()->isHidden(); }
};

class PaneHost final : public QlShelfHost
{
public:
    QlStudyBoard *shelfStudyBoard() const override { return const_cast<PaneBoard *>(&board); }
    QString shelfCurrentTag() const override { return tag; }
    void shelfSetCurrentTag(const QString &t) override { tag = t; }
    void shelfOpen(const QVariantMap &request) override { opened << request; }
    void shelfShowTags(QWidget *) override {}
    void shelfAddBook(QWidget *) override {}
    void shelfScan() override {}
    void shelfWait(const QString &) override {}
    void shelfStopWait() override {}
    PaneBoard board;
    QString tag;
    QList<QVariantMap> opened;
};

QString nbUuid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// An index that remembers what it holds.
class NotebookMemoryIndex final : public HashtagSearchIndex
{
public:
    Result<void> deleteIdentifiers(const QStringList &ids) override
    {
        ++deletes;
        for (const QString &id : ids)
            items.remove(id);
        return {};
    }
    Result<void> indexItems(const QList<HashtagItem> &list) override
    {
        ++writes;
        if (failing)
            return Error(QStringLiteral("index refused"));
        for (const HashtagItem &i : list)
            items.insert(i.identifier, i);
        return {};
    }
    QStringList search(const QString &, int) override { return {}; }
    QHash<QString, HashtagItem> items;
    int deletes = 0, writes = 0;
    bool failing = false;
};

class NotebooksPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.launch(false));
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool && tool->managedObjectContext());
    }
    void TearDown() override
    {
        QlUITopicSelectController::setTextPrompt({});
        pane.reset();
        shell.end();
    }
    QlUITopicSelectController *makePane(QSize size = {1000, 700})
    {
        pane = std::make_unique<QlUITopicSelectController>(&host);
        pane->view()->resize(size);
        // Pictures and covers are not drawn here unless a test asks.
        pane->setJobRunners({}, {});
        return pane.get();
    }
    // The pane as the deck chooser for these notes of notebook 1, its decks loaded.
    void chooseDeckFor(QlUITopicSelectController *p, const QStringList &notes)
    {
        NotebookSelectRequest r;
        r.topicid = nbUuid(1);
        r.noteids = notes;
        r.exerciseMode = true;
        p->configure(r);
        p->loadTopics();
    }
    QlTopic *addTopic(const QString &id, const QString &title, const QString &book = {}, bool deck = false,
                      int visitedDaysAgo = -1)
    {
        auto *t = dynamic_cast<QlTopic *>(tool->managedObjectContext()->insertNewObject(QlTopic::entityName()));
        t->setTopicid(id);
        t->setTitle(title);
        t->setLocalbookmd5(book.isEmpty() ? QString(64, QLatin1Char('a')) : book);
        t->setDate(shell.clock);
        if (visitedDaysAgo >= 0)
            t->setLastvisit(shell.clock.addDays(-visitedDaysAgo));
        if (deck)
            t->setOptionsJson(QStringLiteral("{\"CV3_FlashcardsDeck009\": true}"));
        return t;
    }
    QlBookNote *addNote(const QString &id, const QString &topicid, qint64 zindex = 0, bool card = false)
    {
        auto *n = dynamic_cast<QlBookNote *>(tool->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
        n->setNoteid(id);
        n->setTopicid(topicid);
        n->setNotetitle(id);
        n->setValueForKey(QStringLiteral("zindex"), zindex);
        if (card)
            n->setFlashcard(true);
        return n;
    }
    void save() { ASSERT_TRUE(tool->managedObjectContext()->save().ok()); }
    // A new pane on screen with its notebooks loaded, and the tile of notebook `id` once its
    // note count shows (null when it never does).
    QlTopicCollectionViewCell *shownCell(const QString &id)
    {
        QlUITopicSelectController *p = makePane();
        p->view()->show();
        p->loadTopics(QString());
        if (!QTest::qWaitFor([&] {
                QlTopicCollectionViewCell *c = p->visibleCellOf(id);
                return c && c->noteCountShown();
            }))
            return nullptr;
        return p->visibleCellOf(id);
    }
    QStringList titles() const
    {
        QStringList out;
        for (const QVariantMap &e : pane->topicInfoList())
            out << e.value(QStringLiteral("title")).toString();
        return out;
    }
    UserDefaults *defaults() const { return shell.defaults.get(); }

    ShellFixture shell;
    PaneHost host;
    std::shared_ptr<QlModelTool> tool;
    std::unique_ptr<QlUITopicSelectController> pane;
};

} // namespace

TEST_F(NotebooksPaneTest, HomeListsNotebooksWithVisibleNotesByTextOrTag)
{
    auto *tag = dynamic_cast<QlBookTag *>(tool->managedObjectContext()->insertNewObject(QStringLiteral("BookTag")));
    tag->setValueForKey(QStringLiteral("tagid"), nbUuid(90));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY2$$$Science"));
    addTopic(nbUuid(1), QStringLiteral("Algebra"), {}, false, 1)->setTaglist(nbUuid(90));
    addTopic(nbUuid(2), QStringLiteral("Biology"), {}, false, 2);
    addTopic(nbUuid(3), QStringLiteral("Hidden only"), {}, false, 0);
    addTopic(nbUuid(4), QStringLiteral("Spanish"), {}, true, 0);
    addTopic(nbUuid(5), QStringLiteral("Empty"), {}, false, 0);
    addNote(QStringLiteral("n1"), nbUuid(1));
    addNote(QStringLiteral("n2"), nbUuid(2));
    addNote(QStringLiteral("n3"), nbUuid(3), 16384); // every note hidden
    addNote(QStringLiteral("n4"), nbUuid(4));
    save();
    makePane();
    struct Case
    {
        const char *name;
        QString tag;
        QString text;
        bool decks;
        QStringList listed;
    };
    const Case cases[] = {
        {"all, recent first", {}, {}, false, {QStringLiteral("Algebra"), QStringLiteral("Biology")}},
        {"tag filter", nbUuid(90), {}, false, {QStringLiteral("Algebra")}},
        {"text lifts the tag", nbUuid(90), QStringLiteral("bio"), false, {QStringLiteral("Biology")}},
        {"decks apart", {}, {}, true, {QStringLiteral("Spanish")}},
    };
    for (const Case &c : cases) {
        host.tag = c.tag;
        pane->setExerciseMode(c.decks);
        EXPECT_EQ(pane->loadTopics(c.text), c.listed.size()) << c.name;
        EXPECT_EQ(titles(), c.listed) << c.name;
    }

    // A hidden-only notebook shows once it holds a visible note and a change named it.
    pane->setExerciseMode(false);
    host.tag.clear();
    addNote(QStringLiteral("n5"), nbUuid(3));
    save();
    pane->loadTopics(QString());
    EXPECT_FALSE(titles().contains(QStringLiteral("Hidden only"))) << "the flag is cached";
    PostedNotifications posted;
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), pane.get(),
                                                              {{QStringLiteral("topicid"), nbUuid(3)},
                                                               {QStringLiteral("onlyOthers"), true}});
    pane->loadTopics(QString());
    EXPECT_FALSE(titles().contains(QStringLiteral("Hidden only"))) << "only others: this pane keeps its flags";
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), nullptr,
                                                              {{QStringLiteral("topicid"), nbUuid(3)}});
    pane->loadTopics(QString());
    EXPECT_TRUE(titles().contains(QStringLiteral("Hidden only")));
}

// An empty page says what it is for and how to fill it, or why a filter left it empty; a page
// that lists something says nothing over it; the pane is named for what it shows.
TEST_F(NotebooksPaneTest, AnEmptyPageSaysWhatItHoldsAndHowToMakeOne)
{
    auto *tag = dynamic_cast<QlBookTag *>(tool->managedObjectContext()->insertNewObject(QStringLiteral("BookTag")));
    tag->setValueForKey(QStringLiteral("tagid"), nbUuid(90));
    tag->setValueForKey(QStringLiteral("tagname"), QStringLiteral("$$$CATEGORY2$$$Science"));
    addTopic(nbUuid(1), QStringLiteral("Algebra"), {}, false, 1);
    addNote(QStringLiteral("n1"), nbUuid(1));
    save();
    makePane();
    pane->view()->resize(900, 600);
    pane->view()->show();
    struct Case
    {
        const char *name;
        bool decks;
        QString tag, text;
        QString says; // a part of the words shown; empty: no words
    };
    const Case cases[] = {
        {"no deck yet", true, {}, {}, QStringLiteral("Add to Review")},
        {"no deck matches", true, {}, QStringLiteral("zebra"), QStringLiteral("\u201czebra\u201d")},
        {"no deck under the tag", true, nbUuid(90), {}, QStringLiteral("chosen tag")},
        {"notebooks listed", false, {}, {}, {}},
        {"no notebook matches", false, {}, QStringLiteral("zebra"), QStringLiteral("No notebook's title")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.tag = c.tag;
        pane->setExerciseMode(c.decks);
        pane->setSearchText(c.text);
        pane->loadTopics(c.text);
        QApplication::processEvents();
        // The one pane serves both: a screen reader hears the name the sidebar shows.
        EXPECT_EQ(pane->view()->accessibleName(), c.decks ? "Card Decks" : "Notebooks");
        QLabel *words = pane->emptyLabel();
        ASSERT_TRUE(words);
        if (c.says.isEmpty()) {
            EXPECT_TRUE(words->isHidden()) << words->text().toStdString();
            continue;
        }
        EXPECT_TRUE(words->isVisible());
        EXPECT_TRUE(words->text().contains(c.says)) << words->text().toStdString();
        EXPECT_EQ(words->accessibleName(), words->text());
        EXPECT_GT(words->width(), 100);
        EXPECT_GT(words->height(), words->fontMetrics().height());
    }
}

// Notebooks visited at one moment (or of one title, sorted by name) go by main document, then
// newest first.
TEST_F(NotebooksPaneTest, TiesOfTheSortGoByDocumentThenNewestFirst)
{
    const QString bookA = QString(64, QLatin1Char('a')), bookB = QString(64, QLatin1Char('b'));
    const struct
    {
        const QString &book;
        int daysOld;
    } notebooks[] = {{bookB, 4}, {bookA, 3}, {bookA, 1}, {bookB, 2}, {bookA, 5}};
    for (int i = 0; i < 5; ++i) {
        addTopic(nbUuid(i + 1), QStringLiteral("Same"), notebooks[i].book, false, 3)
            ->setDate(shell.clock.addDays(-notebooks[i].daysOld));
        addNote(QStringLiteral("n%1").arg(i + 1), nbUuid(i + 1));
    }
    addTopic(nbUuid(9), QStringLiteral("Later"), bookB, false, 0);
    addNote(QStringLiteral("n9"), nbUuid(9));
    save();
    makePane();
    const QStringList ties{nbUuid(3), nbUuid(2), nbUuid(5), nbUuid(4), nbUuid(1)};
    for (int sort : {0, 1}) {
        defaults()->setIntegerForKey(sort, QStringLiteral("quillon_currenttopicsort"));
        pane->sortSegment()->setSelectedSegmentIndex(sort);
        pane->loadTopics();
        QStringList ids;
        for (const QVariantMap &e : pane->topicInfoList())
            ids << e.value(QStringLiteral("topicid")).toString();
        EXPECT_EQ(ids, QStringList{nbUuid(9)} + ties) << "sort " << sort;
    }
}

TEST_F(NotebooksPaneTest, ChooserPutsThePlaceholderFirstAndSortsAroundTheCurrentNotebook)
{
    const QString bookA = QString(64, QLatin1Char('a')), bookB = QString(64, QLatin1Char('b'));
    addTopic(nbUuid(1), QStringLiteral("Current"), bookA, false, 5);
    addTopic(nbUuid(2), QStringLiteral("Zeta same book"), bookA, false, 9);
    addTopic(nbUuid(3), QStringLiteral("Alpha other"), bookB, false, 1);
    addTopic(nbUuid(4), QStringLiteral("Mid other"), bookB, false, 2);
    for (int i = 1; i <= 4; ++i)
        addNote(QStringLiteral("n%1").arg(i), nbUuid(i));
    save();
    makePane();
    NotebookSelectRequest r;
    r.topicid = nbUuid(1);
    r.noteids = {QStringLiteral("n1")};
    struct Case
    {
        const char *name;
        int sort;
        QStringList order; // topic ids after the placeholder
    };
    const Case cases[] = {
        // Recent: the current document's notebooks count as visited now.
        {"recent", 0, {nbUuid(2), nbUuid(3), nbUuid(4)}},
        {"name", 1, {nbUuid(3), nbUuid(4), nbUuid(2)}},
    };
    for (const Case &c : cases) {
        defaults()->setIntegerForKey(c.sort, QStringLiteral("quillon_currenttopicsort"));
        pane->configure(r);
        pane->sortSegment()->setSelectedSegmentIndex(c.sort);
        EXPECT_EQ(pane->loadTopics(), 4) << c.name << ": the placeholder counts";
        QStringList ids;
        for (const QVariantMap &e : pane->topicInfoList())
            ids << e.value(QStringLiteral("topicid")).toString();
        EXPECT_EQ(ids.first(), nbUuid(1)) << c.name;
        EXPECT_FALSE(pane->topicInfoList().first().contains(QStringLiteral("objectID"))) << "the placeholder";
        EXPECT_EQ(ids.mid(1), c.order) << c.name;
    }

    // A new notebook's chooser with nothing else found holds only the placeholder.
    NotebookSelectRequest fresh;
    fresh.noteids = {QStringLiteral("n1")};
    pane->configure(fresh);
    pane->setSearchText(QStringLiteral("nothing like this"));
    EXPECT_EQ(pane->loadTopics(QStringLiteral("nothing like this")), 1);
    int rows = 0;
    for (const QlUITopicSelectController::Section &section : pane->books())
        rows += section.count;
    EXPECT_EQ(rows, 1) << "sections may be empty; the rows are the placeholder's alone";

    // Dictionary mode: the chosen dictionaries first, the current notebook's row hidden.
    QlTopic *current = tool->getTopicFromId(nbUuid(1));
    current->setOptions({{QStringLiteral("enableTextLinks"), true},
                         {QStringLiteral("selfDictionary"), false},
                         {QStringLiteral("dicTopics"), QVariantList{nbUuid(4)}}});
    NotebookSelectRequest dict;
    dict.topicid = nbUuid(1);
    dict.dictionary = true;
    pane->configure(dict);
    pane->loadTopics();
    EXPECT_EQ(pane->topicInfoList().value(1).value(QStringLiteral("topicid")).toString(), nbUuid(4));
    EXPECT_EQ(pane->tableView()->rectForRow({0, 0}).height(), 0);

    // Back in the library the pane shows its grid again, not the chooser's list.
    EXPECT_TRUE(pane->tableView()->isVisibleTo(pane->view()));
    pane->resetChooser();
    pane->loadTopics();
    EXPECT_FALSE(pane->tableView()->isVisibleTo(pane->view()));
    EXPECT_TRUE(pane->collectionView()->isVisibleTo(pane->view()));
}

TEST(TopicGridLayout, ListRowsAtMost800WideAndGridItemsWithTheirInsets)
{
    struct Case
    {
        double width;
        bool list;
        QSizeF item;
        double side;
    };
    const Case cases[] = {{1000, true, {800, 60}, 70},  {600, true, {540, 60}, 0},
                          {2000, true, {940, 60}, 500}, {1000, false, {160, 200}, 30}};
    for (const Case &c : cases) {
        const topicgrid::Metrics m = topicgrid::metrics(c.width, c.list);
        EXPECT_EQ(m.item, c.item) << c.width;
        EXPECT_DOUBLE_EQ(m.insets.left(), c.side) << c.width;
        EXPECT_DOUBLE_EQ(m.insets.right(), c.side) << c.width;
    }
    const topicgrid::Metrics grid = topicgrid::metrics(1000, false);
    EXPECT_EQ(grid.columns, 5);
    EXPECT_EQ(topicgrid::rowCount(11, grid), 3);
    EXPECT_GE(topicgrid::columnX(1, 1000, grid) - topicgrid::columnX(0, 1000, grid), 180);
    EXPECT_EQ(topicgrid::pictureSize(grid.item), QSizeF(140, 120));
}

// A grid title too long for the lines of its box ends on a last whole line that keeps the
// title's end and leaves its middle out, never on a line cut off at the box's foot.
TEST(TopicCellTitle, LongTitlesKeepTheirEndsOnTheLinesTheirBoxHolds)
{
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const QSize box(140, 36);
    const int most = box.height() / metrics.lineSpacing();
    ASSERT_GE(most, 1);
    const struct Case
    {
        QString title;
        bool cut;
    } cases[] = {
        {QStringLiteral("Thermodynamics"), false},
        {QStringLiteral("History of Rome"), false},
        {QStringLiteral("A very long notebook title that does not fit in two lines of its cell"), true},
        {QStringLiteral("Supercalifragilisticexpialidocious-and-then-some-more-without-any-space-to-wrap"), true},
    };
    for (const Case &c : cases) {
        const QString shown = QlTopicCollectionViewCell::fittedTitle(c.title, box, font);
        if (!c.cut) {
            EXPECT_EQ(shown, c.title);
            continue;
        }
        const QStringList lines = shown.split(QChar(QChar::LineSeparator));
        EXPECT_LE(lines.size(), most) << shown.toStdString();
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), box.width()) << line.toStdString();
        EXPECT_TRUE(lines.last().contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(c.title.startsWith(lines.first().left(4))) << shown.toStdString();
        EXPECT_TRUE(c.title.endsWith(lines.last().right(3))) << shown.toStdString();
    }
}

TEST_F(NotebooksPaneTest, LateResultsReachOnlyTheCellStillShowingTheirNotebook)
{
    for (int i = 1; i <= 40; ++i) {
        addTopic(nbUuid(i), QStringLiteral("Notebook %1").arg(i), {}, false, i);
        addNote(QStringLiteral("n%1").arg(i), nbUuid(i));
        if (i == 1)
            addNote(QStringLiteral("m1"), nbUuid(1));
    }
    save();
    QlUITopicSelectController *p = makePane({1000, 700});
    std::vector<std::pair<std::function<void(const SerialJob &)>, std::shared_ptr<SerialJob>>> pictures;
    p->setJobRunners({}, [&pictures](std::function<void(const SerialJob &)> job) {
        auto handle = std::make_shared<SerialJob>();
        pictures.emplace_back(std::move(job), handle);
        return handle;
    });
    p->view()->show();
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->visibleCellOf(nbUuid(1)) && p->cachedCount(nbUuid(1), nullptr); }));
    QlTopicCollectionViewCell *first = p->visibleCellOf(nbUuid(1));
    EXPECT_EQ(first->noteBadge()->badgeText(), QStringLiteral("2"));
    EXPECT_EQ(first->accessibleDescription(), QStringLiteral("Notebook, 2 notes")) << "the screen reader hears the badge";
    EXPECT_TRUE(p->pictureWaiting(nbUuid(1)));
    const size_t asked = pictures.size();
    EXPECT_GT(asked, 0u);

    // The cell shows another notebook now: its render is cancelled, and a late picture of the
    // first notebook never lands on it.
    first->fill(p, nbUuid(30));
    EXPECT_FALSE(p->pictureWaiting(nbUuid(1)));
    const auto cancelled = std::find_if(pictures.begin(), pictures.end(),
                                        [](const auto &j) { return j.second->isCancelled(); });
    EXPECT_NE(cancelled, pictures.end());
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const int reloads = p->gridReloads();
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 3; ++i)
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("SaveMindMapThumbnail"), nullptr,
            {{QStringLiteral("tokenId"), QStringLiteral("NotebookThumbnail")},
             {QStringLiteral("topicid"), nbUuid(1)},
             {QStringLiteral("tokenObject"), QVariant::fromValue<QObject *>(p)},
             {QStringLiteral("image"), red}});
    EXPECT_TRUE(first->picture().isNull()) << "shows another notebook";
    EXPECT_FALSE(p->cachedPicture(nbUuid(1)).isNull());
    // Pictures for notebooks no cell shows reload the grid once a second at most: a burst
    // within the second, once.
    const bool quick = testwait::beforeDelay(burst, 1000);
    WAIT_FOR(p->gridReloads() > reloads, 20000);
    if (quick) {
        EXPECT_EQ(p->gridReloads(), reloads + 1);
    }

    // A picture another window's pane asked for is not taken here.
    QlUITopicSelectController other(&host);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SaveMindMapThumbnail"), nullptr,
        {{QStringLiteral("tokenId"), QStringLiteral("NotebookThumbnail")},
         {QStringLiteral("topicid"), nbUuid(2)},
         {QStringLiteral("tokenObject"), QVariant::fromValue<QObject *>(&other)},
         {QStringLiteral("image"), red}});
    EXPECT_TRUE(p->cachedPicture(nbUuid(2)).isNull());
}

TEST_F(NotebooksPaneTest, CellsShowCountsDueSquaresAndTheirEditingState)
{
    addTopic(nbUuid(1), QStringLiteral("Deck due"), {}, true, 1);
    addTopic(nbUuid(2), QStringLiteral("Deck done"), {}, true, 2);
    addNote(QStringLiteral("c1"), nbUuid(1), 0, true);
    addNote(QStringLiteral("c2"), nbUuid(2), 0, true);
    addNote(QStringLiteral("c3"), nbUuid(2), 16384, true); // hidden: not counted
    save();
    ASSERT_TRUE(tool->studyNoteEase(QStringLiteral("c1"), -1));
    QlUITopicSelectController *p = makePane();
    p->setExerciseMode(true);
    p->view()->show();
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QlTopicCollectionViewCell *c = p->visibleCellOf(nbUuid(2));
        return c && c->dueCount() >= 0 && p->visibleCellOf(nbUuid(1)) && p->visibleCellOf(nbUuid(1))->dueCount() >= 0;
    }));
    QlTopicCollectionViewCell *due = p->visibleCellOf(nbUuid(1));
    QlTopicCollectionViewCell *done = p->visibleCellOf(nbUuid(2));
    EXPECT_EQ(due->dueCount(), 1);
    EXPECT_EQ(done->dueCount(), 0);
    const QColor red = due->dueSquareColor();
    const QColor green = done->dueSquareColor();
    EXPECT_GT(red.red(), red.green());
    EXPECT_GT(green.green(), green.red());
    EXPECT_EQ(done->noteBadge()->badgeText(), QStringLiteral("1"));
    // A screen reader hears both badges.
    EXPECT_EQ(done->accessibleDescription(), QStringLiteral("Notebook, 1 note, 0 due"));
    EXPECT_TRUE(due->accessibleDescription().endsWith(QStringLiteral(", 1 due"))) << due->accessibleDescription().toStdString();

    // A notebook without visible notes counted shows no badge, and none is read out.
    due->setNoteCount(0);
    EXPECT_FALSE(due->noteCountShown());
    EXPECT_FALSE(due->accessibleDescription().contains(QStringLiteral("note"))) << due->accessibleDescription().toStdString();

    // Editing: no more button, no menu, selection marks.
    p->edit();
    due = p->visibleCellOf(nbUuid(1));
    EXPECT_TRUE(due->moreButton()->isHidden());
    EXPECT_TRUE(due->selectionMarkShown());
    p->didSelectItem(0);
    EXPECT_TRUE(p->selectTopics().contains(p->topicInfoList().first().value(QStringLiteral("topicid")).toString()));
    EXPECT_TRUE(host.opened.isEmpty()) << "a click while editing only selects";
    p->toggleAll();
    EXPECT_EQ(p->selectTopics().size(), 2);
    p->toggleAll();
    EXPECT_TRUE(p->selectTopics().isEmpty());

    // Sync modes show swapped: stored 0 (cloud) is the cloud segment 1.
    EXPECT_EQ(syncDisplayIndex(0), 1);
    EXPECT_EQ(syncDisplayIndex(1), 0);
    EXPECT_EQ(syncDisplayIndex(2), 2);
}

// What a notebook's count leaves out, whether a few notebooks are asked (each looked up) or
// nearly all of them (one pass over every note): hidden, trashed and grouped notes, notes
// without an id, unsaved ones and other notebooks' notes. An asked notebook without notes or
// not in the store counts 0; one not asked is not answered.
TEST_F(NotebooksPaneTest, NoteCountsLeaveOutWhatListsDoNotShowHoweverManyNotebooksAreAsked)
{
    struct Case
    {
        const char *name;
        qint64 zindex;
        bool deck, grouped, withoutId;
        bool counts;
    };
    const Case cases[] = {
        {"shown", 0, false, false, false, true},
        {"other flag bits", 8192 | 4, false, false, false, true},
        {"hidden", 16384, false, false, false, false},
        {"hidden with other bits", 16384 | 8192, false, false, false, false},
        {"trashed", -1, false, false, false, false},
        {"trashed and hidden", -16384, false, false, false, false},
        {"in a group", 0, false, true, false, false},
        {"without an id", 0, false, false, true, false},
        {"card", 0, true, false, false, true},
        {"hidden card", 16384, true, false, false, false},
    };
    QStringList asked;
    int n = 0;
    for (const Case &c : cases) {
        const QString topic = nbUuid(100 + n);
        asked << topic;
        addTopic(topic, QString::fromLatin1(c.name), {}, c.deck);
        QlBookNote *note = addNote(QStringLiteral("c%1").arg(n++), topic, c.zindex, c.deck);
        if (c.grouped)
            note->setValueForKey(QStringLiteral("groupnoteid"), QStringLiteral("c0"));
        if (c.withoutId)
            note->setValueForKey(QStringLiteral("noteid"), QVariant());
    }
    const QString empty = nbUuid(1), other = nbUuid(2), gone = nbUuid(3);
    addTopic(empty, QStringLiteral("Empty"));
    addTopic(other, QStringLiteral("Other"));
    addNote(QStringLiteral("o1"), other);
    QStringList fillers;
    for (int i = 10; i < 30; ++i) {
        fillers << nbUuid(i);
        addTopic(nbUuid(i), QStringLiteral("Filler %1").arg(i));
        addNote(QStringLiteral("f%1").arg(i), nbUuid(i));
    }
    save();
    // A note being copied in, not yet saved.
    addNote(QStringLiteral("unsaved"), asked.first());
    asked << empty << gone;

    const struct
    {
        const char *form;
        QStringList ids;
    } forms[] = {{"a few notebooks asked", asked},
                 {"every notebook but one asked, one of them twice",
                  asked + fillers + QStringList{asked.first()}}};
    for (const auto &f : forms) {
        const QHash<QString, qint64> counts =
            QlUITopicSelectController::getNoteCounts(f.ids, *tool);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(counts.value(nbUuid(100 + i), -1), cases[i].counts ? 1 : 0)
                << cases[i].name << ", " << f.form;
        EXPECT_EQ(counts.value(empty, -1), 0) << f.form;
        EXPECT_EQ(counts.value(gone, -1), 0) << f.form;
        EXPECT_FALSE(counts.contains(other)) << f.form;
        for (const QString &id : fillers)
            EXPECT_EQ(counts.value(id, -1), f.ids.contains(id) ? 1 : -1) << f.form;
        EXPECT_EQ(counts.size(), QSet<QString>(f.ids.begin(), f.ids.end()).size()) << f.form;
    }
}

// A count too long for the count's square widens it to the left, so no digit is cut off; a
// short one keeps the square.
TEST_F(NotebooksPaneTest, ALongCountWidensItsSquareInsteadOfBeingCut)
{
    addTopic(nbUuid(1), QStringLiteral("Anatomy"), {}, false, 1);
    addNote(QStringLiteral("n0"), nbUuid(1));
    save();
    QlTopicCollectionViewCell *cell = shownCell(nbUuid(1));
    ASSERT_NE(cell, nullptr);
    const int W = cell->width();
    // The count square's colour, read where every count paints it.
    const QColor square = cell->grab().toImage().pixelColor(W - 1, 29);
    const struct
    {
        qint64 count;
        bool wider;
    } cases[] = {{3, false}, {99, false}, {10001, true}, {123456, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        cell->setNoteCount(c.count);
        const QImage shot = cell->grab().toImage();
        // Left of the usual 30-point square, at its bottom row (below the digits).
        EXPECT_EQ(shot.pixelColor(W - 36, 29) == square, c.wider) << qPrintable(shot.pixelColor(W - 36, 29).name());
    }
}

// The map's picture runs under the squares at the tile's top corners (the note count, the
// documents' cover). A node passing under a square fades out before it, instead of a sliver of
// it standing beside the square; further off the picture shows as it is.
TEST_F(NotebooksPaneTest, TheMapFadesOutBesideTheCornerSquares)
{
    addTopic(nbUuid(1), QStringLiteral("Anatomy"), {}, false, 1);
    addNote(QStringLiteral("n0"), nbUuid(1));
    save();
    QlTopicCollectionViewCell *cell = shownCell(nbUuid(1));
    ASSERT_NE(cell, nullptr);
    const int W = cell->width();
    const QColor background = cell->grab().toImage().pixelColor(W / 2, 4);
    QImage map(4 * W, 4 * cell->height(), QImage::Format_ARGB32_Premultiplied);
    map.fill(Qt::red);
    cell->setPicture(map);
    QImage cover(60, 60, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::blue);
    cell->setCover(cover);
    const QImage shot = cell->grab().toImage();
    // How far a pixel has gone from the picture's red towards the background: 0 red, 1 gone
    // (read in green, which red lacks and the light background has).
    ASSERT_GT(background.green(), 100);
    auto faded = [&](int x, int y) { return shot.pixelColor(x, y).green() / double(background.green()); };
    const struct
    {
        const char *where;
        QPoint at;
        bool gone;
    } cases[] = {
        {"just left of the count", {W - 32, 20}, true},
        {"just below the count", {W - 20, 32}, true},
        {"just right of the cover", {31, 20}, true},
        {"just below the cover", {20, 32}, true},
        {"well clear of both", {W / 2, 20}, false},
        {"the middle of the map", {W / 2, cell->height() / 3}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        const double f = faded(c.at.x(), c.at.y());
        if (c.gone) {
            EXPECT_GT(f, 0.7) << qPrintable(shot.pixelColor(c.at).name());
        } else {
            EXPECT_LT(f, 0.05) << qPrintable(shot.pixelColor(c.at).name());
        }
    }
}

// On a high-density screen a tile's picture keeps the screen's pixels: scaled to the tile's
// points it was blown up again and blurred. Run at a device pixel ratio of 2 (library_ratio_tests).
TEST_F(NotebooksPaneTest, ATilesPictureKeepsTheScreensPixels)
{
    addTopic(nbUuid(1), QStringLiteral("Anatomy"), {}, false, 1);
    addNote(QStringLiteral("n0"), nbUuid(1));
    save();
    QlTopicCollectionViewCell *cell = shownCell(nbUuid(1));
    ASSERT_NE(cell, nullptr);
    const qreal dpr = cell->devicePixelRatioF();
    if (dpr < 2)
        GTEST_SKIP() << "needs a device pixel ratio of 2";
    // Columns one device pixel wide, black and white, as large as the tile in device pixels.
    const QSize size = (cell->size() * dpr);
    QImage stripes(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x)
        for (int y = 0; y < size.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? 0xffffffff : 0xff000000);
    cell->setPicture(stripes);
    const QImage shot = cell->grab().toImage();
    ASSERT_EQ(shot.width(), int(cell->width() * dpr));
    // Two neighbouring device pixels in the middle of the picture: one dark, one light.
    const int x = shot.width() / 2, y = shot.height() / 3;
    const int a = qGray(shot.pixel(x, y)), b = qGray(shot.pixel(x + 1, y));
    EXPECT_GT(std::abs(a - b), 150) << a << " " << b;
}

// The colours a cell paints, read back from a grab of it, against the theme colours it asks
// for: the grid cell's background and count square, the list row's separator and "Note"
// square, the title text, and the tint over a cell under the pointer.
TEST_F(NotebooksPaneTest, CellsPaintTheThemeColoursTheyAskFor)
{
    addTopic(nbUuid(1), QStringLiteral("Anatomy"), {}, false, 1);
    for (int n = 0; n < 3; ++n)
        addNote(QStringLiteral("n%1").arg(n), nbUuid(1));
    save();
    // `over` laid over `under`, as the cell's painter blends it.
    auto over = [](const QColor &under, const QColor &top) {
        QImage px(1, 1, QImage::Format_ARGB32_Premultiplied);
        px.fill(under);
        QPainter(&px).fillRect(0, 0, 1, 1, top);
        return px.pixelColor(0, 0);
    };
    auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
               std::abs(a.blue() - b.blue()) <= 1;
    };
    for (const char *themeName : {"Default", "Gray"}) {
        const QString theme = QString::fromLatin1(themeName);
        SCOPED_TRACE(themeName);
        shell.app->setCurrentTheme(theme);
        auto color = [&](QlTheme::Role role) { return QlTheme::color(role, theme); };
        const QColor mindMap = color(QlTheme::Role::MindMap);
        const QColor background = theme == QLatin1String("Gray") ? QlTheme::blend(mindMap, Qt::black, 0.7) : mindMap;
        const QColor countBack = QlTheme::blend(color(QlTheme::Role::DarkBookHeader), color(QlTheme::Role::Notebook), 0.3);

        QlTopicCollectionViewCell *cell = shownCell(nbUuid(1));
        ASSERT_NE(cell, nullptr);
        const int W = cell->width();
        QImage shot = cell->grab().toImage();
        EXPECT_TRUE(near(shot.pixelColor(W / 2, 4), background)) << qPrintable(shot.pixelColor(W / 2, 4).name());
        EXPECT_TRUE(near(shot.pixelColor(W - 1, 29), countBack)) << qPrintable(shot.pixelColor(W - 1, 29).name());
        bool textSeen = false;
        const QRect title = cell->titleRect();
        for (int y = title.top(); y <= title.bottom() && !textSeen; ++y)
            for (int x = title.left(); x <= title.right() && !textSeen; ++x)
                textSeen = near(shot.pixelColor(x, y), color(QlTheme::Role::Text));
        EXPECT_TRUE(textSeen) << "the title in the theme's text colour";
        // The cover's square shows only with a picture in it: a notebook whose documents have
        // none gets a clear cover, and an empty box stood at the tile's corner.
        QImage clear(60, 60, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        QImage red(60, 60, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        for (const QImage &cover : {QImage(), clear, red}) {
            cell->setCover(cover);
            const QImage corner = cell->grab().toImage();
            const bool square = !near(corner.pixelColor(1, 15), background);
            EXPECT_EQ(square, cover == red) << "cover " << cover.isNull();
            if (cover == red) {
                EXPECT_TRUE(near(corner.pixelColor(15, 15), Qt::red));
            }
        }
        cell->setCover(QImage());

        // Under the pointer the cell takes a faint tint of the dark header colour.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(cell, &enter);
        shot = cell->grab().toImage();
        QColor hover = color(QlTheme::Role::DarkBookHeader);
        hover.setAlphaF(0.03f);
        ASSERT_FALSE(near(over(background, hover), background)) << "a tint the test can tell";
        EXPECT_TRUE(near(shot.pixelColor(W / 2, 4), over(background, hover)));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(cell, &leave);

        // The list row: clear, with its separator along the top and the square behind "Note".
        pane->toggleList();
        cell = pane->visibleCellOf(nbUuid(1));
        ASSERT_TRUE(cell);
        shot = cell->grab().toImage();
        const QColor under = cell->palette().color(QPalette::Window);
        QColor line = color(QlTheme::Role::OutlineSeparator);
        line.setAlphaF(0.7f);
        EXPECT_TRUE(near(shot.pixelColor(cell->width() / 2, 0), over(under, line)));
        EXPECT_TRUE(near(shot.pixelColor(cell->width() / 2, 5), under));
        EXPECT_TRUE(near(shot.pixelColor(1, 16), color(QlTheme::Role::TintForSelected)));
        // The word is drawn whole in its square: its letters are inside, none at the sides.
        const QColor letters = color(QlTheme::Role::HighlightBlend);
        const auto inked = [&](int x) {
            for (int y = 15; y < 45; ++y)
                if (std::abs(shot.pixelColor(x, y).lightness() - letters.lightness()) < 60)
                    return true;
            return false;
        };
        EXPECT_TRUE(inked(15)) << "the word of the square";
        EXPECT_FALSE(inked(0) || inked(29)) << "the word cut at its square's side";
        pane->toggleList();
        pane.reset();
    }
}

// The more button at rest is drawn by its cell; pressed or under the pointer it paints itself
// in full and the cell leaves its resting look out, so the button shows once over the cell.
TEST_F(NotebooksPaneTest, TheMoreButtonShowsOnceOverItsCellInEachState)
{
    addTopic(nbUuid(1), QStringLiteral("Anatomy"), {}, false, 1);
    addNote(QStringLiteral("n1"), nbUuid(1));
    save();
    QlUITopicSelectController *p = makePane();
    p->view()->show();
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->visibleCellOf(nbUuid(1)); }));
    QlTopicCollectionViewCell *cell = p->visibleCellOf(nbUuid(1));
    QPushButton *more = cell->moreButton();
    const QRect at = more->geometry();
    const QImage resting = cell->grab().toImage().copy(at);

    // Each state, then back at rest (the press without the click that would open the menu).
    const struct
    {
        const char *name;
        std::function<void(bool)> set;
    } states[] = {
        {"pressed", [&](bool on) { more->setDown(on); }},
        {"under the pointer", [&](bool on) { more->setAttribute(Qt::WA_UnderMouse, on); }},
    };
    for (const auto &state : states) {
        SCOPED_TRACE(state.name);
        state.set(true);
        // The cell's plain background there, then the button painted over it.
        QImage expected(at.size(), resting.format());
        expected.fill(QlTopicCollectionViewCell::look().background);
        {
            QPainter painter(&expected);
            more->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        EXPECT_EQ(cell->grab().toImage().copy(at), expected);
        state.set(false);
        EXPECT_EQ(cell->grab().toImage().copy(at), resting) << "back at rest";
    }
    EXPECT_EQ(more->accessibleName(), QStringLiteral("More"));
}

// Drags by the mouse over the grid's cells: while editing they select the items under the
// rectangle they span (and give back those it leaves), the release is no click, and a click
// still toggles one item; outside editing a drag selects nothing.
TEST_F(NotebooksPaneTest, DraggingAcrossTheGridWhileEditingSelectsTheItemsItSpans)
{
    for (int i = 0; i < 12; ++i) {
        addTopic(nbUuid(i), QStringLiteral("Plan %1").arg(i, 2, 10, QLatin1Char('0')), {}, false, i);
        addNote(QStringLiteral("n%1").arg(i), nbUuid(i));
    }
    save();
    QlUITopicSelectController *p = makePane();
    p->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p->view()));
    p->loadTopics(QString());
    const int columns = topicgrid::metrics(p->view()->findChild<VirtualTableView *>(QStringLiteral("notebooksGrid"))->viewport()->width(), false).columns;
    ASSERT_GE(columns, 3);
    auto idOf = [&](int item) { return p->topicInfoList().value(item).value(QStringLiteral("topicid")).toString(); };
    auto cellOf = [&](int item) { return p->visibleCellOf(idOf(item)); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellOf(columns + 1) != nullptr; }));
    auto selected = [&] {
        QSet<int> items;
        for (int i = 0; i < p->topicInfoList().size(); ++i)
            if (p->selectTopics().contains(idOf(i)))
                items.insert(i);
        return items;
    };
    // Pressed on a cell, moved in steps to points given in that cell's coordinates.
    auto drag = [&](int from, const QList<QPoint> &path, bool release = true) {
        QWidget *cell = cellOf(from);
        const QPoint start = cell->rect().center();
        QTest::mousePress(cell, Qt::LeftButton, {}, start);
        QPoint at = start;
        for (const QPoint &to : path) {
            for (int step = 1; step <= 4; ++step)
                QTest::mouseMove(cell, at + (to - at) * step / 4);
            at = to;
        }
        if (release)
            QTest::mouseRelease(cell, Qt::LeftButton, {}, at);
    };
    auto centreOf = [&](int from, int item) { return cellOf(from)->mapFromGlobal(cellOf(item)->mapToGlobal(cellOf(item)->rect().center())); };

    drag(0, {centreOf(0, columns + 1)});
    EXPECT_TRUE(selected().isEmpty()) << "not editing";

    p->edit();
    PostedNotifications posted;
    drag(0, {centreOf(0, columns + 1)}, false);
    EXPECT_EQ(selected(), (QSet<int>{0, 1, columns, columns + 1}));
    EXPECT_TRUE(p->dragSelection()->isDragging());
    // Back over the first cell: the items the rectangle left are deselected.
    const QPoint back = cellOf(0)->rect().center() + QPoint(5, 5);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(cellOf(0), centreOf(0, columns + 1) + (back - centreOf(0, columns + 1)) * step / 4);
    EXPECT_EQ(selected(), QSet<int>{0});
    QTest::mouseRelease(cellOf(0), Qt::LeftButton, {}, back);
    EXPECT_FALSE(p->dragSelection()->isDragging());
    EXPECT_EQ(selected(), QSet<int>{0}) << "the release is not a click that toggles";
    EXPECT_GE(countPosted(posted, "UpdateShelfEditSelection"), 3) << "one update per changed item";
    EXPECT_TRUE(host.opened.isEmpty());

    // A click still toggles, and a second drag from another cell starts a new rectangle.
    QTest::mouseClick(cellOf(2), Qt::LeftButton, {}, cellOf(2)->rect().center());
    EXPECT_EQ(selected(), (QSet<int>{0, 2}));
    drag(2, {centreOf(2, 3)});
    EXPECT_EQ(selected(), (QSet<int>{2, 3})) << "straight across a row; what it does not span is given back";

    // Leaving editing switches dragging off.
    p->edit();
    drag(4, {centreOf(4, 5)});
    EXPECT_TRUE(selected().isEmpty());
}

TEST_F(NotebooksPaneTest, CloudMarksShowSharedNotebooksOnlyWhileTheyAreShared)
{
    addTopic(nbUuid(1), QStringLiteral("Shared"), {}, false, 1);
    addTopic(nbUuid(2), QStringLiteral("Private"), {}, false, 2);
    addTopic(nbUuid(3), QStringLiteral("Local"), {}, false, 3)->setSyncmode(1);
    for (int i = 1; i <= 3; ++i)
        addNote(QStringLiteral("n%1").arg(i), nbUuid(i));
    save();
    // The cloud sync answers later, on the main thread; the test holds the answers back.
    QSet<QString> shared{nbUuid(1)};
    bool signedIn = true;
    std::vector<std::pair<QString, std::function<void(bool)>>> asked;
    SyncServices::CloudSharing &cloud = SyncServices::cloudSharing();
    cloud.signedIn = [&signedIn] { return signedIn; };
    cloud.isTopicShare = [&asked](const QString &id, std::function<void(bool)> done) { asked.emplace_back(id, done); };
    auto answerAll = [&] {
        for (auto &[id, done] : std::exchange(asked, {}))
            done(shared.contains(id));
    };
    struct Reset { ~Reset() { SyncServices::cloudSharing() = {}; } } reset;

    QlUITopicSelectController *p = makePane();
    p->view()->show();
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->visibleCellOf(nbUuid(1)) && p->visibleCellOf(nbUuid(3)); }));
    auto mark = [&](int i) { return p->visibleCellOf(nbUuid(i)); };
    auto isShared = [&](int i) { return mark(i)->cloudMarkShared(); };
    answerAll();
    EXPECT_TRUE(isShared(1));
    EXPECT_FALSE(mark(1)->cloudMark().isNull());
    EXPECT_EQ(mark(1)->cloudMarkName(), QStringLiteral("Shared notebook"));
    EXPECT_TRUE(mark(1)->accessibleDescription().contains(QStringLiteral("Shared notebook"))) << "the screen reader hears it";
    EXPECT_FALSE(isShared(2));
    EXPECT_EQ(mark(2)->cloudMarkName(), QStringLiteral("Synced with the cloud"));
    EXPECT_TRUE(mark(2)->cloudMarkShown());
    EXPECT_FALSE(mark(3)->cloudMarkShown()) << "a local notebook has no cloud mark";

    // Sharing stopped: the next fill shows the plain cloud again.
    shared.clear();
    QlTopicCollectionViewCell *cell = p->visibleCellOf(nbUuid(1));
    cell->fill(p, nbUuid(1));
    answerAll();
    EXPECT_FALSE(isShared(1));
    EXPECT_EQ(mark(1)->cloudMarkName(), QStringLiteral("Synced with the cloud"));

    // An answer for a notebook the cell no longer shows changes nothing.
    shared = {nbUuid(1)};
    cell->fill(p, nbUuid(1));
    cell->fill(p, nbUuid(2));
    answerAll();
    EXPECT_FALSE(cell->cloudMarkShared());

    // Without a signed-in cloud account there is no mark and nothing is asked.
    signedIn = false;
    cell->fill(p, nbUuid(1));
    EXPECT_FALSE(cell->cloudMarkShown());
    EXPECT_TRUE(asked.empty());
}

TEST_F(NotebooksPaneTest, MenuRowsFollowTheKindOfNotebook)
{
    addTopic(nbUuid(1), QStringLiteral("Deck"), {}, true);
    addTopic(nbUuid(2), QStringLiteral("Local"));
    addTopic(nbUuid(3), QStringLiteral("Forum"))->setForumid(QStringLiteral("F1"));
    addTopic(QStringLiteral("6B85936C-8141-4C37-ADEF-FA79076B1B5B"), QStringLiteral("Sample deck"), {}, true);
    save();
    QlUITopicSelectController *p = makePane();
    auto rows = [&](const QString &id, bool decks) {
        p->setExerciseMode(decks);
        QlTopicCollectionViewCell cell;
        cell.fill(p, id);
        QStringList selectors;
        for (const QVariant &row : cell.menuItems())
            selectors << row.toMap().value(QStringLiteral("selector")).toString();
        return selectors;
    };
    EXPECT_TRUE(rows(nbUuid(1), true).contains(QStringLiteral("editNotification:")));
    EXPECT_FALSE(rows(nbUuid(1), true).contains(QStringLiteral("cloneNotebook:")));
    EXPECT_TRUE(rows(nbUuid(2), false).contains(QStringLiteral("cloneNotebook:")));
    EXPECT_FALSE(rows(nbUuid(2), false).contains(QStringLiteral("editNotification:")));
    const QStringList forum = rows(nbUuid(3), false);
    EXPECT_FALSE(forum.contains(QStringLiteral("cloneNotebook:")));
    EXPECT_FALSE(forum.contains(QStringLiteral("delNotebook:")));
    EXPECT_TRUE(forum.contains(QStringLiteral("copyUrl:")));

    // The menu is 40 points a row, 280 wide.
    p->setExerciseMode(false);
    const int expectedRows = int(rows(nbUuid(2), false).size());
    p->view()->show();
    QlTopicCollectionViewCell cell(p->view());
    cell.fill(p, nbUuid(2));
    cell.more();
    ASSERT_TRUE(p->popover());
    EXPECT_EQ(p->popover()->popoverPreferContentSize(), QSize(280, 40 * expectedRows));
    p->removePopover();

    // A sample deck starts with reminders off; one toggle turns them on.
    p->setExerciseMode(true);
    QlTopicCollectionViewCell sample;
    sample.fill(p, QStringLiteral("6B85936C-8141-4C37-ADEF-FA79076B1B5B"));
    EXPECT_EQ(sample.menuItems().first().toMap().value(QStringLiteral("checked")).toInt(), 0);
    PostedNotifications posted;
    sample.editNotification(true);
    EXPECT_EQ(sample.topic()->options().value(QStringLiteral("noReviewNotification")), QVariant(false));
    EXPECT_TRUE(posted.names().contains(QStringLiteral("UpdateRepetitionNotifications")));
}

// Without the cloud, a chooser row's switch offers the note service: choosing it signs in
// first when needed and asks before the notebook moves there; a refusal anywhere leaves the
// notebook as it was.
TEST_F(NotebooksPaneTest, TheRowSwitchSignsInAndAsksBeforeTheNoteService)
{
    // Whether the cloud is used is read when the application starts.
    shell.end();
    shell.defaults->setBoolForKey(true, QStringLiteral("quillon_newcloudmodeset2"));
    shell.defaults->setBoolForKey(false, QStringLiteral("quillon_useicloudsync"));
    ASSERT_TRUE(shell.launch(false));
    ASSERT_FALSE(shell.app->useiCloud());
    tool = QlModelTool::globalInstance();
    addTopic(nbUuid(1), QStringLiteral("Kept here"));
    save();
    QlUITopicSelectController *p = makePane();
    auto *service = new ScriptedNoteService;
    shell.app->setSyncServices(std::unique_ptr<SyncServices>(service));
    struct Case
    {
        const char *name;
        int storedBefore;
        int segment; // 0 local, 1 Dropbox, 2 the note service
        bool signedIn, signInWorks;
        std::deque<int> answers; // to the question before the note service
        int storedAfter;
        int signIns;
        bool asked;
    } cases[] = {
        {"signed in, the move confirmed", 1, 2, true, false, {0}, 2, 0, true},
        {"signed in, the move declined", 1, 2, true, false, {1}, 1, 0, true},
        {"signed out, the sign-in works, the move confirmed", 1, 2, false, true, {0}, 2, 1, true},
        {"signed out, the sign-in fails", 1, 2, false, false, {}, 1, 1, false},
        {"already with the note service: nothing to ask", 2, 2, true, false, {}, 2, 0, false},
        {"back to this computer", 2, 0, true, false, {}, 1, 0, false},
    };
    for (const Case &c : cases) {
        tool->getTopicFromId(nbUuid(1))->setSyncmode(c.storedBefore);
        service->signedIn = c.signedIn;
        service->signInWorks = c.signInWorks;
        service->signIns = 0;
        shell.prompts->answers = c.answers;
        shell.prompts->asked.clear();
        QlTopicSelectTableViewCell row;
        row.fill(p, nbUuid(1));
        PostedNotifications posted;
        row.cloudModeSwitch(c.segment);
        EXPECT_EQ(tool->getTopicFromId(nbUuid(1))->syncmode().toInt(), c.storedAfter) << c.name;
        EXPECT_EQ(service->signIns, c.signIns) << c.name;
        EXPECT_EQ(shell.prompts->asked.contains(QStringLiteral("EvernoteSyncWarning")), c.asked) << c.name;
        EXPECT_EQ(posted.names().contains(QStringLiteral("ClearCloudSetting")), c.signIns > 0) << c.name;
    }
}

// The pane stays on screen under the Trash and the study board: what changed the notes there
// must reach the notebooks it lists and the counts their cards show without a new start.
TEST_F(NotebooksPaneTest, ANotebookBackFromTheTrashAndANewNoteShowAtOnce)
{
    addTopic(nbUuid(1), QStringLiteral("Chemistry"), {}, false, 1);
    addTopic(nbUuid(2), QStringLiteral("Physics"), {}, false, 2);
    addNote(QStringLiteral("c1"), nbUuid(1));
    addNote(QStringLiteral("c2"), nbUuid(1));
    addNote(QStringLiteral("p1"), nbUuid(2));
    save();
    QlUITopicSelectController *p = makePane();
    p->view()->show();
    p->loadTopics(QString());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Chemistry"), QStringLiteral("Physics")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->visibleCellOf(nbUuid(2)) && p->cachedCount(nbUuid(2), nullptr); }));

    shell.prompts->answers = {2}; // Delete
    QlTopicCollectionViewCell cell;
    cell.fill(p, nbUuid(1));
    cell.delNotebook();
    save();
    p->loadTopics(QString());
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Physics")});

    TrashViewController trash(false);
    trash.setSectionIndex(2);
    trash.setTicked(QStringLiteral("DELETED_") + nbUuid(1), true);
    trash.recover();
    p->loadTopics(QString());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Chemistry"), QStringLiteral("Physics")}));

    // A note made in the board names its notebook; the card counts it when the library shows.
    addNote(QStringLiteral("p2"), nbUuid(2));
    save();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshAfterDBChange"), nullptr,
                                                              {{QStringLiteral("topicid"), nbUuid(2)}});
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QlTopicCollectionViewCell *c = p->visibleCellOf(nbUuid(2));
        return c && c->noteBadge()->badgeText() == QStringLiteral("2");
    })) << "the card still counts "
        << (p->visibleCellOf(nbUuid(2)) ? p->visibleCellOf(nbUuid(2))->noteBadge()->badgeText().toStdString() : "");
}

// Notes made and deleted while the library shows, as a script makes them (the notebook marked
// dirty, the store saved, no load of the pane): the card on screen counts them, and only the
// changed notebook's count changes.
TEST_F(NotebooksPaneTest, ACardOnScreenCountsNotesMadeAndDeletedWithoutALoad)
{
    addTopic(nbUuid(1), QStringLiteral("Chemistry"), {}, false, 1);
    addTopic(nbUuid(2), QStringLiteral("Physics"), {}, false, 2);
    addNote(QStringLiteral("c1"), nbUuid(1));
    addNote(QStringLiteral("c2"), nbUuid(1));
    addNote(QStringLiteral("p1"), nbUuid(2));
    save();
    QlUITopicSelectController *p = makePane();
    p->view()->show();
    p->loadTopics(QString());
    const auto badge = [&](int n) {
        QlTopicCollectionViewCell *c = p->visibleCellOf(nbUuid(n));
        return c ? c->noteBadge()->badgeText() : QStringLiteral("<no card>");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge(1) == QStringLiteral("2") && badge(2) == QStringLiteral("1"); }))
        << badge(1).toStdString() << " " << badge(2).toStdString();

    const struct Step
    {
        const char *what;
        std::function<void()> change;
        const char *chemistry, *physics;
    } steps[] = {
        {"a note made", [&] { addNote(QStringLiteral("p2"), nbUuid(2)); tool->setTopicDirty(nbUuid(2)); },
         "2", "2"},
        {"a note deleted", [&] { tool->deleteBookNote(QStringLiteral("c1")); tool->setTopicDirty(nbUuid(1)); },
         "1", "2"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        save();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return badge(1) == QLatin1String(step.chemistry) && badge(2) == QLatin1String(step.physics);
        })) << badge(1).toStdString() << " " << badge(2).toStdString();
    }
}

TEST_F(NotebooksPaneTest, DeletingKeepsWhatCardsReferToAndTheTrashGivesItBack)
{
    addTopic(nbUuid(1), QStringLiteral("Referred"));
    addTopic(nbUuid(2), QStringLiteral("Deck"), {}, true);
    addNote(QStringLiteral("kept"), nbUuid(1));
    addNote(QStringLiteral("loose"), nbUuid(1));
    QlBookNote *card = addNote(QStringLiteral("card"), nbUuid(2), 32768, true);
    card->setValueForKey(QStringLiteral("evernoteid"), QStringLiteral("kept"));
    save();
    QlUITopicSelectController *p = makePane();
    ASSERT_TRUE(tool->hasDeckRefBookmd5(nbUuid(1), QString()));
    shell.prompts->answers = {2}; // Delete
    QlTopicCollectionViewCell cell;
    cell.fill(p, nbUuid(1));
    PostedNotifications posted;
    cell.delNotebook();
    save();
    EXPECT_TRUE(posted.names().contains(QStringLiteral("RefreshTopicFlagMap")));
    QlBookNote *kept = tool->getNoteFromId(QStringLiteral("kept"));
    ASSERT_TRUE(kept) << "a note a card refers to stays";
    EXPECT_FALSE(tool->hasNotesNotHidden(nbUuid(1))) << "…hidden";
    EXPECT_FALSE(tool->getNoteFromId(QStringLiteral("loose")));
    EXPECT_FALSE(tool->getTopicsInTrash().isEmpty());
    tool->recoverTopic(QStringLiteral("DELETED_") + nbUuid(1));
    save();
    EXPECT_TRUE(tool->getNoteFromId(QStringLiteral("loose"))) << "recovered from the Trash";

    // Cancel deletes nothing.
    addTopic(nbUuid(3), QStringLiteral("Other"));
    addNote(QStringLiteral("o1"), nbUuid(3));
    save();
    shell.prompts->answers = {0};
    cell.fill(p, nbUuid(3));
    cell.delNotebook();
    EXPECT_TRUE(tool->hasNotesNotHidden(nbUuid(3)));
}

TEST_F(NotebooksPaneTest, CopyingIntoADeckMakesCardsOfNotesInOneUndoStep)
{
    addTopic(nbUuid(1), QStringLiteral("Source"));
    addTopic(nbUuid(2), QStringLiteral("Deck"), {}, true);
    addTopic(nbUuid(3), QStringLiteral("Second deck"), {}, true);
    addNote(QStringLiteral("plain1"), nbUuid(1));
    addNote(QStringLiteral("plain2"), nbUuid(1));
    addNote(QStringLiteral("card1"), nbUuid(1), 0, true);
    save();
    QlUITopicSelectController *p = makePane();
    struct Case
    {
        const char *name;
        QStringList notes;
        bool cards;
        QString deck; // each its own: a deck reuses the card it has of a note
    };
    const Case cases[] = {{"notes become cards", {QStringLiteral("plain1"), QStringLiteral("plain2")}, true, nbUuid(2)},
                          {"cards stay cards", {QStringLiteral("card1"), QStringLiteral("plain1")}, false, nbUuid(3)}};
    for (const Case &c : cases) {
        chooseDeckFor(p, c.notes);
        QSet<QString> before;
        for (QlBookNote *n : tool->getTopicNotes(c.deck))
            before.insert(n->noteid());
        PostedNotifications posted;
        p->copyNoteTo(c.deck);
        ASSERT_TRUE(QTest::qWaitFor([&] { return posted.names().contains(QStringLiteral("DismissClone")); })) << c.name;
        EXPECT_TRUE(posted.names().contains(QStringLiteral("ShowHUD")));
        // The copy of the plain note is a card only when the first note was not one.
        int added = 0;
        for (QlBookNote *n : tool->getTopicNotes(c.deck)) {
            if (before.contains(n->noteid()))
                continue;
            ++added;
            if (n->notetitle() == QLatin1String("plain1")) {
                EXPECT_EQ(n->flashcard() != 0, c.cards) << c.name;
            }
            if (n->notetitle() == QLatin1String("card1")) {
                EXPECT_NE(n->flashcard(), 0) << "a card stays a card";
            }
        }
        EXPECT_EQ(added, 2) << c.name;
    }
    QlUndoManager *undo = shell.app->undoManager(nullptr);
    ASSERT_TRUE(undo && undo->canUndo());
    const qint64 copied = QlUITopicSelectController::getNoteCount(nbUuid(3), *tool);
    undo->undo();
    EXPECT_EQ(QlUITopicSelectController::getNoteCount(nbUuid(3), *tool), copied - 2) << "one undo, one copy";
}

TEST_F(NotebooksPaneTest, ByKeysTheDeckChooserOpensInItsSearchAndReturnGoesOnToWhatItFound)
{
    addTopic(nbUuid(1), QStringLiteral("Source"));
    addTopic(nbUuid(2), QStringLiteral("Biology"), {}, true);
    addTopic(nbUuid(3), QStringLiteral("Chemistry"), {}, true);
    addNote(QStringLiteral("n1"), nbUuid(1));
    // Only decks with cards are listed.
    addNote(QStringLiteral("b1"), nbUuid(2), 0, true);
    addNote(QStringLiteral("c1"), nbUuid(3), 0, true);
    save();
    QlUITopicSelectController *p = makePane({500, 400});
    QWidget *window = p->view();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    chooseDeckFor(p, {QStringLiteral("n1")});
    QLineEdit *search = p->searchBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); })) << "the keys start in the search";
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search card decks"));

    auto keyedRow = [&]() -> std::string {
        for (QWidget *w : p->tableView()->visibleRowWidgets()) {
            auto *row = static_cast<QlTopicSelectTableViewCell *>(w);
            if (row->cpyBtn()->hasFocus())
                return row->topicid().toStdString();
        }
        QWidget *focus = QApplication::focusWidget();
        return std::string("(none: ") + (focus ? focus->metaObject()->className() : "nothing") + ")";
    };
    struct Case
    {
        const char *typed;
        QString row; // whose button has the keys after Return
    };
    const Case cases[] = {
        {"chem", nbUuid(3)},
        {"", nbUuid(1)},            // no search: the new deck's row, the first
        {"nothing like", nbUuid(1)}, // nothing found: the new deck's row still
    };
    for (const Case &c : cases) {
        search->setFocus();
        search->clear();
        QTest::keyClicks(search, QString::fromLatin1(c.typed));
        QTest::keyClick(search, Qt::Key_Return);
        EXPECT_EQ(keyedRow(), c.row.toStdString()) << c.typed;
    }
    // Tab from the search goes to the new deck's button, passing no stop of the list itself.
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Tab);
    EXPECT_EQ(keyedRow(), nbUuid(1).toStdString());

    // Return on a row's button presses it: the note goes into that deck.
    search->setFocus();
    search->clear();
    QTest::keyClicks(search, QStringLiteral("chem"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_EQ(keyedRow(), nbUuid(3).toStdString());
    PostedNotifications posted;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted.names().contains(QStringLiteral("DismissClone")); }));
    EXPECT_EQ(QlUITopicSelectController::getNoteCount(nbUuid(3), *tool), 2);
}

// The deck chooser's search found no deck by that name: the new deck's button offers the
// typed words as its title, and a deck by that title holds the card.
TEST_F(NotebooksPaneTest, TheNewDeckRowOffersTheSearchedWordsAsItsTitle)
{
    addTopic(nbUuid(1), QStringLiteral("Source"));
    addNote(QStringLiteral("n1"), nbUuid(1));
    save();
    QlUITopicSelectController *p = makePane({500, 400});
    p->view()->show();
    struct Case
    {
        const char *typed;
        const char *offered;
    };
    const Case cases[] = {
        {"Genetics", "Genetics"},
        {"  Cell biology ", "Cell biology"}, // the spaces around the words are no part of a title
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        chooseDeckFor(p, {QStringLiteral("n1")});
        QLineEdit *search = p->searchBar();
        search->setFocus();
        QTest::keyClicks(search, QString::fromLatin1(c.typed));
        std::optional<QString> offered;
        QlUITopicSelectController::setTextPrompt(
            [&offered](const QString &, const QString &, const std::function<bool(const QString &)> &,
                       const QString &initial) -> std::optional<QString> {
                offered = initial;
                return initial.isEmpty() ? std::nullopt : std::optional<QString>(initial);
            });
        QPushButton *add = nullptr;
        for (QWidget *w : p->tableView()->visibleRowWidgets()) {
            auto *row = static_cast<QlTopicSelectTableViewCell *>(w);
            if (row->topicid() == nbUuid(1))
                add = row->cpyBtn();
        }
        ASSERT_NE(add, nullptr) << "the new deck's row";
        PostedNotifications posted;
        add->click();
        ASSERT_TRUE(offered.has_value()) << "no title was asked";
        EXPECT_EQ(*offered, QString::fromLatin1(c.offered));
        if (*offered == QString())
            continue;
        ASSERT_TRUE(QTest::qWaitFor([&] { return posted.names().contains(QStringLiteral("DismissClone")); }));
        QString deck;
        for (QlTopic *t : tool->getTopics())
            if (t->title() == *offered && t->isFlashcardDeck())
                deck = t->topicid();
        ASSERT_FALSE(deck.isEmpty()) << "no deck titled " << offered->toStdString();
        EXPECT_EQ(QlUITopicSelectController::getNoteCount(deck, *tool), 1);
    }
}

TEST_F(NotebooksPaneTest, DictionarySourcesTurnLinksOnAndOff)
{
    addTopic(nbUuid(1), QStringLiteral("Current"));
    addTopic(nbUuid(2), QStringLiteral("Glossary"));
    addTopic(nbUuid(3), QStringLiteral("Older"));
    save();
    tool->getTopicFromId(nbUuid(1))->setOptions({{QStringLiteral("dicTopics"), QVariantList{nbUuid(3)}},
                                               {QStringLiteral("selfDictionary"), false}});
    QlUITopicSelectController *p = makePane();
    NotebookSelectRequest r;
    r.topicid = nbUuid(1);
    r.dictionary = true;
    p->configure(r);
    EXPECT_EQ(p->actionTitle(nbUuid(2)), QStringLiteral("Add"));
    p->copyNoteTo(nbUuid(2));
    QVariantMap options = tool->getTopicFromId(nbUuid(1))->options();
    EXPECT_TRUE(options.value(QStringLiteral("enableTextLinks")).toBool());
    EXPECT_TRUE(p->linkSources().contains(nbUuid(3))) << "kept ids count again";
    EXPECT_EQ(p->actionTitle(nbUuid(2)), QStringLiteral("Remove"));
    EXPECT_TRUE(p->linksPending());
    p->copyNoteTo(nbUuid(2));
    p->copyNoteTo(nbUuid(3));
    options = tool->getTopicFromId(nbUuid(1))->options();
    EXPECT_FALSE(options.value(QStringLiteral("enableTextLinks")).toBool()) << "the last source went";
}

TEST_F(NotebooksPaneTest, CreatingNamesOpensAndFillsTheNewNotebook)
{
    QlUITopicSelectController *p = makePane();
    struct Case
    {
        const char *name;
        bool deck;
        int context;
    };
    for (const Case &c : {Case{"notebook", false, 1}, Case{"deck", true, 2}}) {
        p->resetChooser();
        p->setExerciseMode(c.deck);
        QlUITopicSelectController::setTextPrompt(
            [](const QString &, const QString &, const std::function<bool(const QString &)> &valid,
               const QString &) -> std::optional<QString> {
                EXPECT_FALSE(valid(QString()));
                EXPECT_TRUE(valid(QStringLiteral("   "))) << "spaces count";
                return QStringLiteral("Biology");
            });
        PostedNotifications posted;
        p->createNewNotebook();
        ASSERT_TRUE(posted.names().contains(QStringLiteral("saveDatabase"))) << c.name;
        QString id;
        for (QlTopic *t : tool->getTopics())
            if (t->title() == QLatin1String("Biology") && t->isFlashcardDeck() == c.deck)
                id = t->topicid();
        ASSERT_FALSE(id.isEmpty()) << c.name;
        QlTopic *t = tool->getTopicFromId(id);
        EXPECT_EQ(t->localbookmd5(), QlDocIdentity::dataMD5(QByteArrayLiteral("Biology")));
        EXPECT_EQ(t->localbookmd5().size(), 32);
        EXPECT_EQ(t->isFlashcardDeck(), c.deck);
        EXPECT_FALSE(posted.names().contains(QStringLiteral("ChangeCurrentTopic"))) << "not before 0.3 s";
        ASSERT_TRUE(QTest::qWaitFor([&] { return posted.names().contains(QStringLiteral("ChangeCurrentTopic")); }));
        EXPECT_EQ(host.board.contextIndex(), c.context);
    }

    // A document list adds each listed document once, in order.
    addTopic(nbUuid(7), QStringLiteral("Target"));
    save();
    const QString a = QString(64, QLatin1Char('1')), b = QString(64, QLatin1Char('2'));
    p->importBooksFromURLToTopicId(QStringLiteral("books://%1|%2|%1").arg(a, b), nbUuid(7));
    const QString list = tool->getTopicFromId(nbUuid(7))->booklist();
    EXPECT_EQ(list.count(a), 1);
    EXPECT_LT(list.indexOf(a), list.indexOf(b));

    // Share links: only the https form.
    EXPECT_TRUE(QlUITopicSelectController::validShareLink(QStringLiteral("https://share.example/abc")));
    EXPECT_FALSE(QlUITopicSelectController::validShareLink(QStringLiteral("http://share.example/abc")));
    EXPECT_FALSE(QlUITopicSelectController::validShareLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(QlUITopicSelectController::validShareLink(QStringLiteral("nonsense")));
}

TEST_F(NotebooksPaneTest, ANotebookOpensWithTheDocumentItRemembersWhileItStillHasIt)
{
    // A notebook made empty opens first on its stand-in document (its title's digest), which
    // the document pane remembers; its first real document then takes the stand-in's place.
    const QString real = QString(64, QLatin1Char('d'));
    const QString standIn = QlDocIdentity::dataMD5(QByteArrayLiteral("Biology"));
    auto *book = dynamic_cast<QlBook *>(tool->managedObjectContext()->insertNewObject(QlBook::entityName()));
    book->setMd5(real.left(32));
    book->setMd5long(real);
    book->setFile(QStringLiteral("biology.pdf"));
    QlTopic *t = addTopic(nbUuid(41), QStringLiteral("Biology"), standIn);
    addNote(QStringLiteral("N41"), nbUuid(41));
    save();
    struct Case
    {
        const char *what;
        QString localDocument, remembered, opens;
    } cases[] = {
        {"the stand-in remembered while still the notebook's own", standIn, standIn, standIn},
        {"the stand-in remembered after the first document came", real, standIn, real},
        {"a document of the library remembered", standIn, real, real},
        {"nothing remembered", real, QString(), real},
    };
    QlUITopicSelectController *p = makePane();
    for (const Case &c : cases) {
        t->setLocalbookmd5(c.localDocument);
        save();
        QVariantMap remembered;
        if (!c.remembered.isEmpty())
            remembered.insert(nbUuid(41), c.remembered);
        QlModelTool::setUiStatusValue(QStringLiteral("TopicStatusMap"), remembered);
        host.opened.clear();
        p->loadTopics(QString());
        int item = -1;
        for (int i = 0; i < p->topicInfoList().size(); ++i)
            if (p->topicInfoList().at(i).value(QStringLiteral("topicid")) == nbUuid(41))
                item = i;
        ASSERT_GE(item, 0) << c.what;
        p->didSelectItem(item); // as a click on its cell
        ASSERT_EQ(host.opened.size(), 1) << c.what;
        EXPECT_EQ(host.opened.first().value(QStringLiteral("bookmd5")).toString(), c.opens) << c.what;
    }
}

TEST_F(NotebooksPaneTest, CloneTakesADatedTitleAndMergeJoinsTheNotebooks)
{
    shell.clock = QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9), Qt::LocalTime);
    addTopic(nbUuid(1), QStringLiteral("Plan (2)"), {}, false, 3);
    addNote(QStringLiteral("p1"), nbUuid(1));
    save();
    QlUITopicSelectController *p = makePane();
    QString clone;
    bool finished = false;
    p->cloneTopic(nbUuid(1), [&](const QString &id) {
        clone = id;
        finished = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    ASSERT_FALSE(clone.isEmpty());
    EXPECT_EQ(tool->getTopicFromId(clone)->title(), QStringLiteral("Plan (2025-03-03-14-05-09)"));
    EXPECT_EQ(QlUITopicSelectController::getNoteCount(clone, *tool), 1);
    EXPECT_TRUE(QDir(QlStorePaths::processTempFolder(QStringLiteral("notebookclone")))
                    .entryList(QDir::Files)
                    .isEmpty())
        << "the temporary store is gone";

    // Merge: the most recent is the base, every note is kept, "No" trashes every source.
    addTopic(nbUuid(2), QStringLiteral("Today"), {}, false, 0);
    addTopic(nbUuid(3), QStringLiteral("Last week"), {}, false, 7);
    addNote(QStringLiteral("t1"), nbUuid(2));
    addNote(QStringLiteral("w1"), nbUuid(3));
    addNote(QStringLiteral("w2"), nbUuid(3));
    save();
    p->loadTopics(QString());
    p->edit();
    p->selectRows({QStringLiteral("Notebook: Today"), QStringLiteral("Notebook: Last week")});
    shell.prompts->answers = {1};
    QString merged;
    finished = false;
    p->mergeCurrent([&](const QString &id) {
        merged = id;
        finished = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    ASSERT_FALSE(merged.isEmpty());
    QlTopic *target = tool->getTopicFromId(merged);
    EXPECT_TRUE(target->title().startsWith(QStringLiteral("Today"))) << "the base";
    EXPECT_EQ(QlUITopicSelectController::getNoteCount(merged, *tool), 3);
    EXPECT_FALSE(tool->hasNotesNotHidden(nbUuid(2)));
    EXPECT_FALSE(tool->hasNotesNotHidden(nbUuid(3)));
    EXPECT_FALSE(target->syncmode().isValid());
}

TEST_F(NotebooksPaneTest, IndexItemsFollowTheListOfEachKindLoadedLast)
{
    QTemporaryDir folder;
    NotebookMemoryIndex index;
    auto entry = [](int n, const QString &title) {
        return QVariantMap{{QStringLiteral("objectID"), n}, {QStringLiteral("topicid"), nbUuid(n)},
                           {QStringLiteral("title"), title}};
    };
    const QList<QVariantMap> two{entry(1, QStringLiteral("Algebra")), entry(2, QStringLiteral("Biology"))};
    // An index that refuses the items leaves them unrecorded, so the next pass offers them again.
    index.failing = true;
    notebookindex::UpdateResult r = notebookindex::update(two, false, index, folder.path());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.indexed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(notebookindex::statePath(folder.path(), false)));
    index.failing = false;
    r = notebookindex::update(two, false, index, folder.path());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.indexed.size(), 2);
    EXPECT_TRUE(index.items.contains(QStringLiteral("Notebook:%1/Algebra").arg(nbUuid(1))));
    EXPECT_EQ(index.items.value(QStringLiteral("Notebook:%1/Algebra").arg(nbUuid(1))).domain,
              QStringLiteral("Ambrel.Tamsel.Notebook"));
    // The same list again changes nothing and does not rewrite the state.
    const QDateTime written = QFileInfo(notebookindex::statePath(folder.path(), false)).lastModified();
    r = notebookindex::update(two, false, index, folder.path());
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(QFileInfo(notebookindex::statePath(folder.path(), false)).lastModified(), written);
    // A renamed notebook: the old item goes, the new one comes. Decks keep their own items.
    r = notebookindex::update({entry(1, QStringLiteral("Algebra II")), entry(2, QStringLiteral("Biology"))}, false, index,
                              folder.path());
    EXPECT_EQ(r.removed, QStringList{QStringLiteral("Notebook:%1/Algebra").arg(nbUuid(1))});
    notebookindex::update({entry(5, QStringLiteral("Spanish"))}, true, index, folder.path());
    EXPECT_EQ(index.items.size(), 3);
    // The chooser's placeholder has no title: it is indexed without one.
    r = notebookindex::update({QVariantMap{{QStringLiteral("topicid"), nbUuid(9)}}, entry(5, QStringLiteral("Spanish"))},
                              true, index, folder.path());
    const QString untitled = QStringLiteral("Notebook:%1/(null)").arg(nbUuid(9));
    EXPECT_EQ(r.indexed, QStringList{untitled});
    EXPECT_TRUE(index.items.value(untitled).title.isEmpty());

    // Through the pane: the items mirror the list loaded last, so a search withdraws the
    // notebooks it does not find until a wider list is loaded.
    addTopic(nbUuid(1), QStringLiteral("Algebra"));
    addTopic(nbUuid(2), QStringLiteral("Biology"));
    addNote(QStringLiteral("a"), nbUuid(1));
    addNote(QStringLiteral("b"), nbUuid(2));
    save();
    auto owned = std::make_unique<NotebookMemoryIndex>();
    NotebookMemoryIndex *live = owned.get();
    HashtagSearchIndex::setDefaultIndex(std::move(owned));
    defaults()->setBoolForKey(true, QStringLiteral("quillon_enablespotlight"));
    QlUITopicSelectController *p = makePane();
    const QString algebra = QStringLiteral("Notebook:%1/Algebra").arg(nbUuid(1));
    const QString biology = QStringLiteral("Notebook:%1/Biology").arg(nbUuid(2));
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->items.contains(algebra) && live->items.contains(biology); }));
    p->loadTopics(QStringLiteral("alg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live->items.contains(biology); }));
    EXPECT_TRUE(live->items.contains(algebra));
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->items.contains(biology); }));
    HashtagSearchIndex::setDefaultIndex(nullptr);
}

TEST_F(NotebooksPaneTest, MergeJoinsTheGroupAndContentsNotesOfADocumentAndKeepsTheBasePages)
{
    const QString doc = QString(64, QLatin1Char('d'));
    QlTopic *a = addTopic(nbUuid(1), QStringLiteral("Base"), doc, false, 0);
    QlTopic *b = addTopic(nbUuid(2), QStringLiteral("Second"), doc, false, 1);
    auto note = [&](const QString &id, const QString &topic, const QString &children = {}) {
        QlBookNote *n = addNote(id, topic);
        n->setMindlinks(children);
        return n;
    };
    note(QStringLiteral("gA"), nbUuid(1), QStringLiteral("a1|a2|x"));
    note(QStringLiteral("a1"), nbUuid(1));
    note(QStringLiteral("a2"), nbUuid(1));
    note(QStringLiteral("x"), nbUuid(1));
    note(QStringLiteral("gB"), nbUuid(2), QStringLiteral("b1|b2|y"));
    note(QStringLiteral("b1"), nbUuid(2), QStringLiteral("z"));
    note(QStringLiteral("b2"), nbUuid(2));
    note(QStringLiteral("y"), nbUuid(2));
    note(QStringLiteral("z"), nbUuid(2));
    a->setMindlinks(QStringLiteral("gA"));
    b->setMindlinks(QStringLiteral("gB"));
    a->setOptions({{QStringLiteral("bookGroupNotes"),
                    QVariantMap{{doc, QVariantMap{{QStringLiteral("noteid"), QStringLiteral("gA")},
                                                  {QStringLiteral("tocNoteIds"), QStringList{QStringLiteral("a1"), QStringLiteral("a2")}}}}}},
                   {QStringLiteral("bookPageMap"), QVariantMap{{doc, QVariantMap{{QStringLiteral("1"), 1}}}}}});
    b->setOptions({{QStringLiteral("bookGroupNotes"),
                    QVariantMap{{doc, QVariantMap{{QStringLiteral("noteid"), QStringLiteral("gB")},
                                                  {QStringLiteral("tocNoteIds"), QStringList{QStringLiteral("b1"), QStringLiteral("b2")}}}}}},
                   {QStringLiteral("bookPageMap"), QVariantMap{{doc, QVariantMap{{QStringLiteral("1"), 2}}}}}});
    save();
    QlBookNote *second = tool->getNoteFromId(QStringLiteral("y"));
    ASSERT_TRUE(second && !second->isFault());
    QTemporaryDir temp;
    const QlUITopicSelectController::MergeResult r =
        QlUITopicSelectController::mergeTopics(*tool, {nbUuid(1), nbUuid(2)}, temp.path());
    ASSERT_FALSE(r.target.isEmpty());
    EXPECT_TRUE(second->isFault()) << "a merged notebook's notes leave memory once saved";
    EXPECT_EQ(second->notetitle(), QStringLiteral("y")) << "and come back when asked";
    EXPECT_EQ(r.mapsNotTaken, QStringList{QStringLiteral("Second")});
    QlTopic *target = tool->getTopicFromId(r.target);
    const QVariantMap options = target->options();
    EXPECT_EQ(options.value(QStringLiteral("bookPageMap")).toMap().value(doc).toMap().value(QStringLiteral("1")).toInt(), 1)
        << "the base's page map stays";
    const QVariantMap entry = options.value(QStringLiteral("bookGroupNotes")).toMap().value(doc).toMap();
    QlBookNote *group = tool->getNoteFromId(entry.value(QStringLiteral("noteid")).toString());
    ASSERT_TRUE(group);
    const QStringList toc = entry.value(QStringLiteral("tocNoteIds")).toStringList();
    ASSERT_EQ(toc.size(), 2);
    const QStringList children = QlModelTool::mindlinksToArray(group->mindlinks());
    EXPECT_EQ(children.mid(0, 2), toc) << "contents entries first, in order";
    EXPECT_EQ(children.size(), 4) << "x and y joined, b1 and b2 replaced";
    auto titleOf = [&](const QString &id) { return tool->getNoteFromId(id) ? tool->getNoteFromId(id)->notetitle() : QString(); };
    QStringList others{titleOf(children.value(2)), titleOf(children.value(3))};
    others.sort();
    EXPECT_EQ(others, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    // b1's child now hangs under the joined first contents note.
    QlBookNote *first = tool->getNoteFromId(toc.first());
    ASSERT_TRUE(first);
    const QStringList under = QlModelTool::mindlinksToArray(first->mindlinks());
    ASSERT_EQ(under.size(), 1);
    EXPECT_EQ(titleOf(under.first()), QStringLiteral("z"));
    int groups = 0;
    for (QlBookNote *n : tool->getTopicNotes(r.target))
        groups += n->notetitle() == QLatin1String("gA") || n->notetitle() == QLatin1String("gB");
    EXPECT_EQ(groups, 1) << "one group note for the document";
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
}

// The grid by keyboard: Tab reaches a notebook's cell, the arrow keys, Home, End and the page
// keys move between cells (down by a whole grid row, never off either end), Return opens the
// notebook the focus is on, and Shift+Tab leaves the grid instead of coming back to it.
TEST_F(NotebooksPaneTest, TheKeysMoveBetweenNotebooksAndReturnOpensOne)
{
    const int count = 11;
    for (int i = 0; i < count; ++i) {
        addTopic(nbUuid(100 + i), QStringLiteral("Notebook %1").arg(i), {}, false, i);
        addNote(QStringLiteral("K%1").arg(i), nbUuid(100 + i));
    }
    save();
    QlUITopicSelectController *p = makePane({1000, 420});
    QWidget window;
    QPushButton before(QStringLiteral("Before"), &window);
    p->view()->setParent(&window);
    p->view()->move(0, 40);
    p->view()->show();
    window.resize(1000, 460);
    QWidget::setTabOrder(&before, p->view());
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->visibleCellOf(nbUuid(100)) != nullptr; }));
    auto *grid = p->view()->findChild<VirtualTableView *>(QStringLiteral("notebooksGrid"));
    ASSERT_TRUE(grid);
    const int columns = topicgrid::metrics(grid->viewport()->width(), false).columns;
    ASSERT_GE(columns, 3);
    ASSERT_LT(columns, count);
    // The item the focused cell shows, or -1.
    auto focusedItem = [&]() -> int {
        for (int i = 0; i < count; ++i)
            if (QlTopicCollectionViewCell *c = p->visibleCellOf(nbUuid(100 + i)); c && c->hasFocus())
                return i;
        return -1;
    };

    before.setFocus(Qt::OtherFocusReason);
    QWidget *reached = nullptr;
    for (int tab = 0; tab < 12 && focusedItem() < 0; ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget();
    }
    ASSERT_EQ(focusedItem(), 0) << "Tab never reached a notebook; it stopped at "
                                << (reached ? reached->objectName().toStdString() : "nothing");

    const int last = count - 1;
    const struct
    {
        const char *what;
        Qt::Key key;
        int item;
    } steps[] = {
        {"left of the first stays", Qt::Key_Left, 0},
        {"right", Qt::Key_Right, 1},
        {"down a grid row", Qt::Key_Down, 1 + columns},
        {"up again", Qt::Key_Up, 1},
        {"up from the first row stays", Qt::Key_Up, 1},
        {"end", Qt::Key_End, last},
        {"right of the last stays", Qt::Key_Right, last},
        {"home", Qt::Key_Home, 0},
        {"page down, as far as there are notebooks", Qt::Key_PageDown, -2},
        {"page up", Qt::Key_PageUp, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        QTest::keyClick(QApplication::focusWidget(), s.key);
        if (s.item == -2) {
            EXPECT_GT(focusedItem(), 0);
            EXPECT_EQ(focusedItem() % columns, 0) << "page keys keep the column";
        } else {
            EXPECT_EQ(focusedItem(), s.item);
        }
    }
    // Down from a cell above the short last row's end goes to the last notebook.
    const int lastRowStart = (last / columns) * columns;
    ASSERT_NE(last % columns, columns - 1) << "the last row is meant to be short";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    for (int i = last; i > lastRowStart - 1; --i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    ASSERT_EQ(focusedItem(), lastRowStart - 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(focusedItem(), last);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    const int opened = focusedItem();
    ASSERT_GE(opened, 0);
    host.opened.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(host.opened.size(), 1);
    EXPECT_EQ(host.opened.first().value(QStringLiteral("topicid")).toString(),
              p->topicInfoList().at(opened).value(QStringLiteral("topicid")).toString());

    // Shift+Tab goes on to the button before the grid; Tab comes back to the same notebook.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_NE(focusedItem(), opened);
    EXPECT_FALSE(grid->hasFocus());
    before.setFocus(Qt::OtherFocusReason);
    for (int tab = 0; tab < 12 && focusedItem() < 0; ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedItem(), opened);

    // The grid is one stop: Tab from a cell goes on past the grid, not to a cell's own More
    // button (the menu key opens what it does).
    QPushButton after(QStringLiteral("After"), &window);
    after.setObjectName(QStringLiteral("after"));
    after.move(0, 0);
    after.show();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *next = QApplication::focusWidget();
    EXPECT_EQ(next, &after) << "Tab went to " << (next ? next->objectName().toStdString() : "nothing")
                            << " in " << (next && next->parentWidget()
                                              ? next->parentWidget()->objectName().toStdString()
                                              : "");
}

// A click on a tile's title opens its rename field holding the keyboard with the old title
// selected: what is typed right away replaces the title; Escape and a field left as it was
// keep it.
TEST_F(NotebooksPaneTest, TheRenameFieldTakesTheKeysAtOnceOverTheOldTitle)
{
    addTopic(nbUuid(1), QStringLiteral("Chemistry"), {}, false, 1);
    addNote(QStringLiteral("c1"), nbUuid(1));
    save();
    QlUITopicSelectController *p = makePane();
    QWidget window;
    p->view()->setParent(&window);
    p->view()->show();
    window.resize(p->view()->size());
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->visibleCellOf(nbUuid(1)) != nullptr; }));

    const struct
    {
        const char *what;
        QString typed;
        Qt::Key end;
        QString title;
    } cases[] = {
        {"typed at once and Return", QStringLiteral("Organic"), Qt::Key_Return, QStringLiteral("Organic")},
        {"typed and Escape", QStringLiteral("Physics"), Qt::Key_Escape, QStringLiteral("Organic")},
        {"nothing typed", QString(), Qt::Key_Return, QStringLiteral("Organic")},
        {"typed again", QStringLiteral("Biochemistry"), Qt::Key_Enter, QStringLiteral("Biochemistry")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QlTopicCollectionViewCell *cell = p->visibleCellOf(nbUuid(1));
        ASSERT_TRUE(cell);
        const QString before = cell->titleText();
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->titleRect().center());
        auto *editor = p->view()->findChild<NotebookTitleEditView2 *>();
        ASSERT_TRUE(editor);
        // No wait: the keys go where the keyboard is.
        EXPECT_EQ(QApplication::focusWidget(), editor->textView());
        EXPECT_EQ(editor->textView()->textCursor().selectedText(), before);
        if (!c.typed.isEmpty())
            QTest::keyClicks(nullptr, c.typed);
        QTest::keyClick(static_cast<QWidget *>(nullptr), c.end);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !p->view()->findChild<NotebookTitleEditView2 *>(); }));
        QWidget *keys = QApplication::focusWidget();
        EXPECT_TRUE(keys && p->collectionView()->isAncestorOf(keys)) << "the keys go back to the tile";
        EXPECT_EQ(tool->getTopicFromId(nbUuid(1))->title(), c.title);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QlTopicCollectionViewCell *shown = p->visibleCellOf(nbUuid(1));
            return shown && shown->titleText() == c.title;
        }));
        EXPECT_EQ(p->collectionView()->contentInsets().bottom(), 0);
    }
}

// A notebook that changes while its tile shows (notes taken on the board, a sync's arrival)
// has its map's picture drawn again, that tile alone, the old picture shown until the new one
// comes; under the study board it waits until the library is in view again.
TEST_F(NotebooksPaneTest, ATilesPictureFollowsItsNotebooksChangesAlone)
{
    addTopic(nbUuid(1), QStringLiteral("Chemistry"), {}, false, 1);
    addTopic(nbUuid(2), QStringLiteral("Physics"), {}, false, 2);
    addNote(QStringLiteral("c1"), nbUuid(1));
    addNote(QStringLiteral("p1"), nbUuid(2));
    save();
    QlUITopicSelectController *p = makePane();
    int renders = 0;
    p->setJobRunners({}, [&renders](std::function<void(const SerialJob &)>) {
        ++renders;
        return std::make_shared<SerialJob>();
    });
    const auto deliver = [&](int n, const QColor &colour) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(colour);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("SaveMindMapThumbnail"), nullptr,
            {{QStringLiteral("tokenId"), QStringLiteral("NotebookThumbnail")},
             {QStringLiteral("topicid"), nbUuid(n)},
             {QStringLiteral("tokenObject"), QVariant::fromValue<QObject *>(p)},
             {QStringLiteral("image"), image}});
    };
    const auto shown = [&](int n) {
        QlTopicCollectionViewCell *c = p->visibleCellOf(nbUuid(n));
        const QImage image = c ? c->picture().toImage() : QImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    p->view()->show();
    p->loadTopics(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->pictureWaiting(nbUuid(1)) && p->pictureWaiting(nbUuid(2)); }));
    deliver(1, Qt::red);
    deliver(2, Qt::blue);
    ASSERT_EQ(shown(1), QColor(Qt::red));
    ASSERT_EQ(shown(2), QColor(Qt::blue));

    const auto changed = [&](int n) { return [this, n] { tool->setTopicDirty(nbUuid(n)); }; };
    const auto arrived = [n = 2] {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTopicFlagMap"), nullptr,
                                                                  {{QStringLiteral("topicid"), nbUuid(n)}});
    };
    const struct
    {
        const char *what;
        std::function<void()> change;
        int redrawn, kept;
        QColor old, fresh;
    } cases[] = {
        {"notes taken in one notebook", changed(1), 1, 2, Qt::red, Qt::green},
        {"the other notebook's notes arriving", arrived, 2, 1, Qt::blue, Qt::yellow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = renders;
        c.change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->pictureWaiting(nbUuid(c.redrawn)); }));
        EXPECT_EQ(renders, before + 1) << "one tile drawn again";
        EXPECT_FALSE(p->pictureWaiting(nbUuid(c.kept)));
        EXPECT_EQ(shown(c.redrawn), c.old) << "the old picture shows until the new one comes";
        deliver(c.redrawn, c.fresh);
        EXPECT_EQ(shown(c.redrawn), c.fresh);
        EXPECT_FALSE(p->pictureWaiting(nbUuid(c.redrawn)));
    }

    // A note typed and not saved yet (the board saves after a pause): saved before the
    // picture is drawn from the store, so that it shows.
    addNote(QStringLiteral("c2"), nbUuid(1));
    changed(1)();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->pictureWaiting(nbUuid(1)); }));
    EXPECT_FALSE(tool->managedObjectContext()->hasChanges());
    deliver(1, Qt::darkGreen);

    // A change while the picture is being drawn: drawn once more when that one comes.
    changed(1)();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->pictureWaiting(nbUuid(1)); }));
    changed(1)();
    QTest::qWait(400);
    const int drawing = renders;
    deliver(1, Qt::cyan);
    EXPECT_EQ(shown(1), QColor(Qt::cyan));
    EXPECT_TRUE(p->pictureWaiting(nbUuid(1)));
    EXPECT_EQ(renders, drawing + 1);
    deliver(1, Qt::magenta);
    EXPECT_FALSE(p->pictureWaiting(nbUuid(1)));

    // Under the study board nothing is drawn; the board going away draws it.
    host.board.view()->show();
    const int covered = renders;
    changed(2)();
    QTest::qWait(400);
    EXPECT_EQ(renders, covered);
    EXPECT_FALSE(p->pictureWaiting(nbUuid(2)));
    host.board.view()->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->pictureWaiting(nbUuid(2)); }));
    EXPECT_EQ(shown(2), QColor(Qt::yellow)) << "the old picture shows meanwhile";
    EXPECT_FALSE(p->pictureWaiting(nbUuid(1))) << "the unchanged notebook's picture is kept";
}

// A notebook's cover square is its document's cover: a cover stored anew is drawn again in
// the square at once, the old one shown until the new one comes.
TEST_F(NotebooksPaneTest, ANotebooksCoverFollowsItsDocumentsCoverStoredAnew)
{
    const QString real = QString(64, QLatin1Char('e'));
    auto *book = dynamic_cast<QlBook *>(tool->managedObjectContext()->insertNewObject(QlBook::entityName()));
    book->setMd5(real.left(32));
    book->setMd5long(real);
    book->setFile(QStringLiteral("covered.pdf"));
    const auto cover = [](Qt::GlobalColor colour) {
        QImage image(60, 80, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    book->setThumbnail(cover(Qt::blue));
    addTopic(nbUuid(51), QStringLiteral("Covered"), real);
    addNote(QStringLiteral("N51"), nbUuid(51));
    save();
    QlUITopicSelectController *p = makePane();
    // Covers drawn at once, as the window's queue would a moment later.
    p->setJobRunners(
        [](std::function<void(const SerialJob &)> job) {
            auto handle = std::make_shared<SerialJob>();
            job(*handle);
            return handle;
        },
        {});
    p->view()->show();
    p->loadTopics(QString());
    const auto shown = [p] {
        const QImage image = p->cachedCover(nbUuid(51));
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().isValid(); }));
    EXPECT_GT(shown().blue(), shown().red());
    book = tool->getBookFromMd5(real);
    ASSERT_NE(book, nullptr);
    book->setThumbnail(cover(Qt::red));
    save();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown().isValid() && shown().red() > shown().blue(); }))
        << qPrintable(shown().name());
}

// A deck's picture is its first cards from the top: its top shows just below the due and
// count squares, so the first card's title is not under them; a notebook's map stays centred.
TEST_F(NotebooksPaneTest, ADecksPictureStartsBelowItsSquaresFromItsTop)
{
    addTopic(nbUuid(61), QStringLiteral("Deck"), {}, true);
    addNote(QStringLiteral("N61"), nbUuid(61), 0, true);
    addTopic(nbUuid(62), QStringLiteral("Notebook"));
    addNote(QStringLiteral("N62"), nbUuid(62));
    save();
    // A tall picture: a red band along its top, the rest white.
    QImage picture(200, 600, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(QRect(0, 0, 200, 40), Qt::red);
    const struct
    {
        bool deck;
        const char *id;
        bool topShown;
    } cases[] = {{true, "deck", true}, {false, "notebook", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        QlUITopicSelectController *p = makePane();
        p->setExerciseMode(c.deck);
        p->view()->show();
        p->loadTopics(QString());
        const QString id = nbUuid(c.deck ? 61 : 62);
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->visibleCellOf(id) != nullptr; }));
        QlTopicCollectionViewCell *cell = p->visibleCellOf(id);
        cell->setPicture(picture);
        const QImage shot = cell->grab().toImage().scaled(cell->size());
        const int x = shot.width() / 2;
        // The band's rows just below the squares, and nothing of it under them.
        const QColor below = shot.pixelColor(x, 36);
        EXPECT_EQ(below.red() > 200 && below.green() < 80, c.topShown) << qPrintable(below.name());
        if (c.deck) {
            for (int y = 0; y < 31; ++y)
                EXPECT_NE(shot.pixelColor(x, y), QColor(Qt::red)) << "row " << y << " under the squares";
        }
        pane.reset();
    }
}
