// SPDX-License-Identifier: AGPL-3.0-or-later
// The study board's guidance panel over a store made in the test.
#include "../db/NotebookFixture.h"

#include <app/AppPrompts.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookBoardView.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QAccessible>
#include <QMenu>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <AccessibleTree.h>
#include <TestWait.h>
#include <platform/foundation/DelayedCall.h>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

class BoardPrompts final : public AppPrompts
{
public:
    int runAlert(const AlertRequest &request) override
    {
        asked << request.message;
        return answer;
    }
    void openUrl(const QUrl &) override {}
    int answer = 1;
    QStringList asked;
};

class PanelHost final : public BookBoardHost
{
public:
    QString currTopic() override { return topic; }
    int displayMode() override { return mode; }
    void setDisplayMode(int m) override { mode = m; }
    void goRoot() override { ++roots; }
    void dismissGuidance() override { ++dismissed; }
    void runKind(int kind) override { kinds << kind; }
    void popAddDocument(QWidget *, const QString &topicid) override { added << topicid; }
    QString readerBookMd5() override { return reader; }
    bool speaking() override { return false; }
    AppPrompts *prompts() override { return &alerts; }
    bool sideNotesReviewing() override { return reviewing; }
    int notesSwitchSegment() override { return segment; }
    void closeNoteEdit() override { ++editorsClosed; }
    void popupGuidanceLater(int delayMs) override { reopened << delayMs; }
    std::shared_ptr<SerialJob> runThumbnailJob(std::function<void(const SerialJob &)>) override
    {
        // Kept, never run: the test answers for the renderer.
        jobs << std::make_shared<SerialJob>();
        return jobs.last();
    }
    void removeLocalCacheOfTopic(const QString &topicid) override { uncached << topicid; }
    std::optional<QString> askText(const QString &, const QString &) override { return typed; }
    QString topic, reader;
    int mode = 2, roots = 0, dismissed = 0, segment = 0, editorsClosed = 0;
    bool reviewing = false;
    QList<int> kinds, reopened;
    QStringList added, uncached;
    std::optional<QString> typed;
    QList<std::shared_ptr<SerialJob>> jobs;
    BoardPrompts alerts;
};

// Collects what the panel posts.
struct BoardHeard
{
    explicit BoardHeard(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(&owner, name, nullptr,
                                                             [this](const Notification &n) { seen << n; });
    }
    ~BoardHeard() { NotificationCenter::defaultCenter()->removeObserver(&owner); }
    QStringList names() const
    {
        QStringList out;
        for (const Notification &n : seen)
            out << n.name;
        return out;
    }
    QObject owner;
    QList<Notification> seen;
};

void postPicture(const QString &topicid, const QImage &image, const QVariantMap &more = {})
{
    QVariantMap info{{"topicid", topicid}};
    if (!image.isNull())
        info.insert("image", image);
    for (auto it = more.begin(); it != more.end(); ++it)
        info.insert(it.key(), it.value());
    NotificationCenter::defaultCenter()->postNotificationName("SaveMindMapThumbnail", nullptr, info);
}

QImage filled(QColor colour)
{
    QImage image(320, 320, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class BookBoard : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        host = std::make_shared<PanelHost>();
        host->topic = topicA;
    }
    std::shared_ptr<PanelHost> host;
};

} // namespace

TEST_F(BookBoard, ModesDocumentsAndSelection)
{
    QlUIBookBoardView panel(host);
    panel.loadData(docA());
    EXPECT_EQ(panel.bookmd5(), docA());
    ASSERT_EQ(panel.booksOfCurrentTopic(), (QStringList{docA(), docB()}));
    // (0,0), the documents, the add row, then the kinds 1 to 5.
    EXPECT_EQ(panel.menuIndexList(), (QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}));
    EXPECT_TRUE(panel.isSectionCheck(0)) << "display mode 2: reading";
    EXPECT_EQ(QlUIBookBoardView::bookIndexInTopic(docB(), tool()->getTopicFromId(topicA)), 1);
    EXPECT_EQ(QlUIBookBoardView::bookIndexInTopic(docA(), tool()->getTopicFromId(topicA)), 0);
    QObject watcher;
    QList<Notification> heard;
    NotificationCenter::defaultCenter()->addObserver(&watcher, QStringLiteral("ChangeCurrentTopic"), nullptr,
                                                     [&](const Notification &n) { heard << n; });
    panel.didSelectRow(1, 2); // the second document
    EXPECT_EQ(host->editorsClosed, 1) << "the side notes' editor closes first";
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().userInfo.value("bookmd5"), docB());
    EXPECT_EQ(host->dismissed, 1);
    panel.didSelectRow(1, 3); // the add row keeps the panel open
    EXPECT_EQ(host->added, QStringList{topicA});
    EXPECT_EQ(host->dismissed, 1);
    panel.didSelectRow(1, 5); // the mind map leaves the document-only mode
    EXPECT_EQ(host->mode, 0);
    EXPECT_EQ(host->kinds, QList<int>{2});
    panel.didSelectRow(0, 0);
    EXPECT_EQ(host->roots, 1);
    NotificationCenter::defaultCenter()->removeObserver(&watcher);
    panel.clearData();
    EXPECT_TRUE(panel.bookmd5().isEmpty());
    EXPECT_TRUE(panel.topicInfoList().isEmpty());
}

TEST_F(BookBoard, NotebooksArePublishedInBatchesAtDocumentBoundaries)
{
    auto *ctx = mainContext();
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
    // 40 documents with 5 notebooks each: runs of 5.
    for (int d = 0; d < 40; ++d) {
        const QString md5 = QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')) + QString(62, QLatin1Char('f'));
        auto *b = dynamic_cast<QlBook *>(ctx->insertNewObject(QStringLiteral("Book")));
        b->setIdentity(md5);
        b->setFile(QStringLiteral("doc%1.pdf").arg(d));
        for (int n = 0; n < 5; ++n) {
            auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            t->setTopicid(QStringLiteral("N%1-%2").arg(d).arg(n));
            t->setTitle(QStringLiteral("Notebook %1-%2").arg(d).arg(n));
            t->setLocalbookmd5(md5);
            t->setLastvisit(base.addSecs(d * 60 + n));
        }
    }
    tool()->savedb();
    QlUIBookBoardView panel(host);
    panel.loadData(docA());
    const int first = int(panel.topicInfoList().size());
    EXPECT_GT(first, 50);
    EXPECT_LT(first, 60) << "a batch ends at the first document boundary past 50 rows";
    EXPECT_EQ(panel.topicInfoList().first().topicid, topicA) << "the current notebook first";
    WAIT_FOR(panel.topicInfoList().size() >= 200, 3000);
    // Past the first batch, the rows below the viewport come in one batch of the typing step.
    EXPECT_EQ(panel.publishedBatches(), 2);
    // Rows of one document stay together, and every notebook is listed once.
    QSet<QString> ids;
    for (const BoardTopicRow &e : panel.topicInfoList())
        ids.insert(e.topicid);
    EXPECT_EQ(ids.size(), panel.topicInfoList().size());
    // The first row cannot be deleted; another asks, and cancelling keeps it.
    EXPECT_FALSE(panel.deleteTopicRow(0));
    EXPECT_EQ(host->alerts.asked.size(), 1);
    host->alerts.answer = 1;
    EXPECT_FALSE(panel.deleteTopicRow(3));
    const QString victim = panel.topicInfoList().at(3).topicid;
    EXPECT_TRUE(host->uncached.isEmpty());
    host->alerts.answer = 0;
    EXPECT_TRUE(panel.deleteTopicRow(3));
    tool()->savedb();
    EXPECT_EQ(tool()->getTopicFromId(victim), nullptr);
    // Other devices learn of it through the settings record; the sync engine forgets it.
    EXPECT_EQ(host->uncached, QStringList{victim});
    const QStringList deleted = tool()->getSetting()->valueForKey("uistatus").toMap().value("deltopics").toStringList();
    EXPECT_EQ(deleted, QStringList{victim});
}

// Past the first batch a batch takes the typing step's 1,000 rows while the list's end is out of
// view (below the viewport, or the panel hidden), so a long list needs few batches; followed to
// its end, the list grows by the first batch's steps. Every list comes whole.
TEST_F(BookBoard, BatchesGrowOnlyWhileTheListsEndIsOutOfView)
{
    auto *ctx = mainContext();
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
    // 240 documents with 5 notebooks each: runs of 5.
    for (int d = 0; d < 240; ++d) {
        const QString md5 = QStringLiteral("%1").arg(d, 3, 10, QLatin1Char('0')) + QString(61, QLatin1Char('c'));
        for (int n = 0; n < 5; ++n) {
            auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            t->setTopicid(QStringLiteral("G%1-%2").arg(d).arg(n));
            t->setTitle(QStringLiteral("Notebook %1-%2").arg(d).arg(n));
            t->setLocalbookmd5(md5);
            t->setLastvisit(base.addSecs(d * 60 + n));
        }
    }
    tool()->savedb();
    const int all = 1200 + 2; // and the fixture's A and B
    for (const bool followed : {false, true}) {
        SCOPED_TRACE(followed ? "followed to its end" : "hidden");
        QlUIBookBoardView panel(host);
        panel.resize(400, 600);
        if (followed) {
            panel.show();
            // Kept at the end of what is there whenever rows come.
            QObject::connect(panel.verticalScrollBar(), &QScrollBar::rangeChanged, &panel,
                             [&panel](int, int max) { panel.verticalScrollBar()->setValue(max); });
        }
        QList<int> batches;
        QObject::connect(panel.model(), &QAbstractItemModel::rowsInserted, &panel,
                         [&batches](const QModelIndex &, int first, int last) { batches << last - first + 1; });
        panel.loadData(docA());
        const int first = int(panel.topicInfoList().size());
        EXPECT_GT(first, 50);
        EXPECT_LT(first, 60);
        WAIT_FOR_EQ(panel.topicInfoList().size(), all, 10000);
        ASSERT_FALSE(batches.isEmpty());
        EXPECT_EQ(batches.first(), first);
        int shown = 0;
        for (qsizetype i = 0; i < batches.size(); ++i) {
            const int rows = batches.at(i);
            if (followed) {
                EXPECT_LT(rows, 60) << "batch " << i;
            } else if (i > 0 && i + 1 < batches.size()) {
                EXPECT_GT(rows, 1000) << "batch " << i;
            }
            shown += rows;
        }
        EXPECT_EQ(shown, all);
        EXPECT_EQ(panel.publishedBatches(), batches.size());
        if (!followed) {
            EXPECT_EQ(batches.size(), 3);
        }
    }
}

namespace {

struct ListedNotebook
{
    QString id, doc, title;
    QDateTime visit;
};

// The titles of the notebook rows the table shows, top to bottom.
QStringList shownNotebookTitles(QlUIBookBoardView &panel)
{
    QStringList titles;
    const QAbstractItemModel *rows = panel.model();
    for (int i = 0; i < rows->rowCount(); ++i)
        if (rows->index(i, 0).data(Qt::UserRole).toInt() == 2)
            titles << rows->index(i, 0).data().toString();
    return titles;
}

} // namespace

// Opening the panel lists its first batch from a short read of the store; the whole list
// follows and must continue it exactly, or replace it when the library changed in between.
TEST_F(BookBoard, TheFirstBatchFromAShortReadIsContinuedByTheWholeList)
{
    struct Case
    {
        const char *name;
        int docs, perDoc;        // recent notebooks: `perDoc` on each of `docs` documents
        bool visitAfterFirst;    // a notebook near the end is visited once the first batch shows
    } cases[] = {
        {"runs of three", 60, 3, false},
        {"one run past the short read", 1, 150, false},
        {"a visit between the reads", 60, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a store of its own.
        TearDown();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(storePath() + QLatin1String(suffix));
        SetUp();
        auto *ctx = mainContext();
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
        QList<ListedNotebook> listed;
        auto notebook = [&](const QString &id, const QString &doc, const QDateTime &visit) {
            auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            t->setTopicid(id);
            t->setTitle(id);
            t->setLocalbookmd5(doc);
            t->setLastvisit(visit);
            return t;
        };
        int minute = 0;
        for (int d = 0; d < c.docs; ++d) {
            const QString md5 = QStringLiteral("%1").arg(d, 3, 10, QLatin1Char('0')) + QString(61, QLatin1Char('e'));
            for (int n = 0; n < c.perDoc; ++n) {
                // Visits interleave across documents, so order alone never groups them.
                const QString id = QStringLiteral("R%1-%2").arg(d, 3, 10, QLatin1Char('0')).arg(n);
                const QDateTime visit = base.addSecs(60 * (n * c.docs + d));
                notebook(id, md5, visit);
                listed.append({id, md5, id, visit});
                minute = std::max(minute, n * c.docs + d);
            }
        }
        // The current document's notebooks, visited long ago: still right below the current one.
        for (int n = 0; n < 3; ++n) {
            const QString id = QStringLiteral("A-old-%1").arg(n);
            notebook(id, docA(), base.addDays(-100 - n));
            listed.append({id, docA(), id, base.addDays(-100 - n)});
        }
        // Never listed, however recent: a deck, an archived notebook, one without a document.
        notebook("Deck", docB(), base.addSecs(60 * (minute + 5)))->setOptionsJson(QStringLiteral("{\"CV3_FlashcardsDeck009\": true}"));
        notebook("Archived", docB(), base.addSecs(60 * (minute + 6)))->setHistorydate(base);
        notebook("Loose", QString(), base.addSecs(60 * (minute + 7)));
        tool()->savedb();
        // The fixture's notebooks: A (current, on docA) and B (never visited).
        listed.append({topicA, docA(), QStringLiteral("Alpha"), {}});
        listed.append({topicB, docB(), QStringLiteral("Beta"), {}});

        auto expected = [&] {
            // Current notebook, then the current document's by last visit, then the others.
            QList<ListedNotebook> order = listed;
            auto rank = [&](const ListedNotebook &e) { return e.id == topicA ? 2 : e.doc == docA() ? 1 : 0; };
            std::stable_sort(order.begin(), order.end(), [&](const ListedNotebook &a, const ListedNotebook &b) {
                if (rank(a) != rank(b))
                    return rank(a) > rank(b);
                return a.visit > b.visit;
            });
            QStringList titles;
            for (const ListedNotebook &e : order)
                titles << e.title;
            return titles;
        };

        QlUIBookBoardView panel(host);
        panel.loadData(docA());
        QStringList first;
        for (const BoardTopicRow &e : panel.topicInfoList())
            first << e.title;
        QStringList whole = expected();
        ASSERT_GT(first.size(), 50);
        EXPECT_EQ(first, whole.mid(0, first.size())) << "the first batch is the start of the whole list";
        EXPECT_EQ(shownNotebookTitles(panel), first);
        if (c.perDoc == 150)
            EXPECT_EQ(first.size(), 4 + 150) << "the run of one document is never cut";
        else
            EXPECT_LT(first.size(), 60) << "the first batch ends at the first document boundary past 50 rows";

        if (c.visitAfterFirst) {
            // The last shown notebook but one of the others is visited now: the whole list
            // lists it right below the current document's notebooks.
            const QString moved = first.at(first.size() - 2);
            QlTopic *t = tool()->getTopicFromId(moved);
            ASSERT_NE(t, nullptr);
            t->setLastvisit(base.addSecs(60 * (minute + 1)));
            tool()->savedb();
            for (ListedNotebook &e : listed)
                if (e.id == moved)
                    e.visit = t->lastvisit();
            whole = expected();
            ASSERT_NE(whole.mid(0, first.size()), first);
        }
        WAIT_FOR_EQ(panel.topicInfoList().size(), whole.size(), 5000);
        QStringList published;
        for (const BoardTopicRow &e : panel.topicInfoList())
            published << e.title;
        EXPECT_EQ(published, whole);
        EXPECT_EQ(shownNotebookTitles(panel), whole) << "the table shows each notebook once, in order";
        // The first batch from the short read, the rest of the whole list in one more.
        EXPECT_GE(panel.publishedBatches(), c.perDoc == 150 ? 1 : 2);
    }
}

TEST_F(BookBoard, CheckMarksFollowTheSideNotesTheModeAndTheSwitch)
{
    QlUIBookBoardView panel(host);
    panel.loadData(docA());
    struct Case
    {
        const char *name;
        bool reviewing;
        int mode, segment;
        QList<int> marked;
    } cases[] = {
        {"reviewing cards wins", true, 2, 0, {3}},
        {"documents alone", false, 2, 1, {0}},
        {"notes beside, outline", false, 0, 0, {1}},
        {"notes alone, mind map", false, 1, 1, {2}},
        {"another mode", false, 3, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->reviewing = c.reviewing;
        host->mode = c.mode;
        host->segment = c.segment;
        QList<int> marked;
        for (int kind = 0; kind <= 5; ++kind)
            if (panel.isSectionCheck(kind))
                marked << kind;
        EXPECT_EQ(marked, c.marked);
        // The rows carry the marks as shown.
        panel.reloadTable();
        QList<int> shown;
        for (int i = 0; i < panel.model()->rowCount(); ++i) {
            const QModelIndex item = panel.model()->index(i, 0);
            if (item.data(Qt::UserRole).toInt() == 1 && item.data(Qt::CheckStateRole) == Qt::Checked) {
                const QPoint entry = panel.menuIndexList().at(item.data(Qt::UserRole + 1).toInt());
                if (entry.x() == 0)
                    shown << entry.y();
            }
        }
        EXPECT_EQ(shown, c.marked);
    }

    // The mark is a check at the row's right end (it was a tick box at its left, as if the
    // row could be ticked).
    host->reviewing = false;
    host->mode = 0;
    host->segment = 0;
    panel.reloadTable();
    panel.resize(300, 900);
    panel.show();
    QApplication::processEvents();
    const QImage shot = panel.viewport()->grab().toImage();
    auto rowRect = [&](int kind) {
        for (int i = 0; i < panel.model()->rowCount(); ++i) {
            const QModelIndex item = panel.model()->index(i, 0);
            if (item.data(Qt::UserRole).toInt() == 1
                && panel.menuIndexList().at(item.data(Qt::UserRole + 1).toInt()) == QPoint(0, kind))
                return panel.visualRect(item);
        }
        return QRect();
    };
    const QColor background = shot.pixelColor(shot.width() / 2, rowRect(1).top() + 2);
    // The leftmost column between fromX and toX where the row has ink, or -1.
    auto inked = [&](const QRect &r, int fromX, int toX) {
        for (int x = fromX; x < toX; ++x)
            for (int y = r.top() + 4; y < r.bottom() - 4; ++y)
                if (std::abs(shot.pixelColor(x, y).lightness() - background.lightness()) > 60)
                    return x;
        return -1;
    };
    const QRect marked = rowRect(1), plain = rowRect(2);
    ASSERT_FALSE(marked.isEmpty());
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_GE(inked(marked, marked.right() - 40, marked.right()), 0) << "no mark at the right";
    EXPECT_LT(inked(plain, plain.right() - 40, plain.right()), 0);
}

// The library and mode rows lead with their pictures; the notebook's documents and the add row
// stand indented under the reading mode, each with its own picture. Without, every row began
// with its bare text at the panel's left edge.
TEST_F(BookBoard, ModeAndDocumentRowsShowPicturesWithTheDocumentsIndented)
{
    QlUIBookBoardView panel(host);
    panel.loadData(docA());
    panel.resize(320, 1000);
    panel.show();
    QApplication::processEvents();
    const QImage shot = panel.viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    // The leftmost column (in points) where the row has ink, -1 when none.
    auto firstInk = [&](const QRect &r, const QColor &background) {
        for (int x = 0; x < int((r.width() - 40) * scale); ++x)
            for (int y = int((r.top() + 4) * scale); y < int((r.bottom() - 4) * scale); ++y)
                if (std::abs(shot.pixelColor(x, y).lightness() - background.lightness()) > 60)
                    return int(x / scale);
        return -1;
    };
    struct Case
    {
        int section, row;
        int inkFrom, inkTo; // where the row's picture begins
        const char *what;
    } cases[] = {
        {0, 0, 15, 30, "the library row"},
        {1, 0, 15, 30, "the reading mode"},
        {1, 1, 50, 65, "the first document"},
        {1, 2, 50, 65, "the second document"},
        {1, 3, 50, 65, "the add row"},
        {1, 4, 15, 30, "the outline mode"},
        {1, 8, 15, 30, "the export mode"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QModelIndex item;
        for (int i = 0; i < panel.model()->rowCount() && !item.isValid(); ++i) {
            const QModelIndex at = panel.model()->index(i, 0);
            if (at.data(Qt::UserRole).isValid() && at.data(Qt::UserRole).toInt() == c.section
                && at.data(Qt::UserRole + 1).toInt() == c.row)
                item = at;
        }
        ASSERT_TRUE(item.isValid());
        const QRect r = panel.visualRect(item);
        ASSERT_FALSE(r.isEmpty());
        const QColor background = shot.pixelColor(int((r.right() - 2) * scale), int((r.top() + 2) * scale));
        const int ink = firstInk(r, background);
        EXPECT_GE(ink, c.inkFrom);
        EXPECT_LT(ink, c.inkTo);
    }
}

TEST_F(BookBoard, ANewNotebookOpensAndThePanelReturnsToAddADocument)
{
    QlUIBookBoardView panel(host);
    panel.loadData(docA());
    BoardHeard heard({"ChangeCurrentTopic", "saveDatabase", "RefreshHomeWebView"});
    // Cancelled: nothing made, nothing said.
    host->typed.reset();
    panel.createNewNotebook();
    EXPECT_TRUE(heard.seen.isEmpty());
    EXPECT_EQ(host->dismissed, 0);
    host->typed = QStringLiteral("Week 3 – Optics");
    panel.createNewNotebook();
    EXPECT_EQ(heard.names(), (QStringList{"saveDatabase", "RefreshHomeWebView", "ChangeCurrentTopic"}));
    const QVariantMap info = heard.seen.last().userInfo;
    const QString id = info.value("topicid").toString();
    tool()->savedb();
    QlTopic *made = tool()->getTopicFromId(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->title(), *host->typed);
    EXPECT_EQ(made->localbookmd5(), QlDocIdentity::dataMD5(host->typed->toUtf8()));
    EXPECT_EQ(info.value("bookmd5"), made->localbookmd5());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(made->localbookmd5()).hasMatch());
    EXPECT_TRUE(made->syncdirty().toBool());
    EXPECT_EQ(host->dismissed, 1);
    EXPECT_EQ(host->reopened, QList<int>{500});
    // Reopened over the new notebook, the panel offers to add its first document.
    panel.clearData();
    host->topic = id;
    panel.loadData(made->localbookmd5());
    EXPECT_TRUE(host->added.isEmpty());
    WAIT_FOR_EQ(host->added, QStringList{id}, 2000);
    // The header offers the command with a name.
    auto *button = panel.findChild<QToolButton *>("boardNewNotebook");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->accessibleName().isEmpty());
}

TEST_F(BookBoard, TheNotebooksHeaderKeepsItsSearchFieldInside)
{
    // At the panel's narrower widths the search field narrows so the title still shows whole,
    // down to a width still fit for a few words, and then the title gives way; the field and
    // the new notebook button stay whole inside the row and clear of the title.
    QlUIBookBoardView panel(host);
    panel.show();
    panel.loadData(docA());
    auto *field = panel.findChild<QLineEdit *>("boardSearch");
    auto *create = panel.findChild<QToolButton *>("boardNewNotebook");
    ASSERT_TRUE(field && create);
    const struct
    {
        int width;
        bool wholeTitle;
        int fieldWidth; // 0: anywhere between the field's narrowest and widest
    } widths[] = {{420, true, 195}, {285, true, 0}, {200, false, 120}};
    for (const auto &[width, wholeTitle, fieldWidth] : widths) {
        SCOPED_TRACE(width);
        panel.resize(width, 900);
        QApplication::processEvents();
        QWidget *row = field->parentWidget();
        const QRect inRow = row->rect();
        EXPECT_LE(row->width(), panel.viewport()->width());
        EXPECT_TRUE(inRow.contains(field->geometry())) << "field at " << field->geometry().x()
                                                        << "+" << field->width();
        EXPECT_TRUE(inRow.contains(create->geometry()));
        const auto *title = row->findChild<QLabel *>();
        ASSERT_TRUE(title);
        EXPECT_LE(title->geometry().right(), std::min(field->x(), create->x()));
        EXPECT_EQ(title->text() == QStringLiteral("Notebooks"), wholeTitle) << title->text().toStdString();
        if (fieldWidth) {
            EXPECT_EQ(field->width(), fieldWidth);
        }
        EXPECT_GE(field->width(), 120);
        EXPECT_LE(field->width(), 195);
    }
}

TEST_F(BookBoard, NotebookPicturesAreDrawnOnceCachedAndRetried)
{
    // Enough notebooks that some rows stay below the viewport.
    for (int n = 0; n < 30; ++n) {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(QStringLiteral("P%1").arg(n, 2, 10, QLatin1Char('0')));
        t->setTitle(QStringLiteral("Notebook %1").arg(n));
        t->setLocalbookmd5(QString(64, QLatin1Char('c')));
        t->setLastvisit(QDateTime::currentDateTimeUtc().addSecs(-n * 60));
    }
    tool()->savedb();
    QlUIBookBoardView panel(host);
    panel.resize(400, 1400);
    panel.show();
    panel.loadData(docA());
    ASSERT_GT(panel.topicInfoList().size(), 20);
    WAIT_FOR(!host->jobs.isEmpty(), 2000);
    const QString first = panel.topicInfoList().at(0).topicid;
    const QString last = panel.topicInfoList().last().topicid;
    EXPECT_TRUE(panel.thumbnailPending(first));
    EXPECT_FALSE(panel.thumbnailPending(last)) << "a row off screen asks for nothing";
    const int asked = int(host->jobs.size());
    panel.requestVisibleThumbnails();
    EXPECT_EQ(host->jobs.size(), asked) << "one pending render per notebook";
    // A picture lands in the cache and in the row showing it.
    postPicture(first, filled(Qt::red));
    EXPECT_FALSE(panel.thumbnailPending(first));
    EXPECT_FALSE(panel.cachedThumbnail(first).isNull());
    EXPECT_FALSE(panel.rowThumbnail(0).isNull());
    // One drawn for a focused note replaces it, as one from another window would.
    postPicture(first, filled(Qt::blue), {{"focusNoteId", "N1"}});
    EXPECT_EQ(panel.cachedThumbnail(first).pixelColor(35, 35), QColor(Qt::blue));
    // A render that gave nothing may be asked again, but only 5 s later.
    const QString second = panel.topicInfoList().at(1).topicid;
    ASSERT_TRUE(panel.thumbnailPending(second));
    QElapsedTimer sinceEmpty;
    sinceEmpty.start();
    postPicture(second, QImage(), {{"tokenId", "BoardThumbnail"}, {"renderEnded", true}});
    QTest::qWait(300);
    EXPECT_BEFORE_DELAY(sinceEmpty, 5000, panel.thumbnailPending(second));
    WAIT_FOR(!panel.thumbnailPending(second), 20000);
    panel.requestVisibleThumbnails();
    EXPECT_TRUE(panel.thumbnailPending(second)) << "asked again";
    EXPECT_FALSE(panel.thumbnailPending(first)) << "a cached picture is not drawn again";
    // Cleared, the cache goes with the rows.
    panel.clearData();
    EXPECT_TRUE(panel.cachedThumbnail(first).isNull());
}

TEST_F(BookBoard, TheSearchFieldMakesRoomForTheKeyboardWhileEdited)
{
    struct Case
    {
        const char *name;
        QSize window;
        int inset;
    } cases[] = {
        {"wider than tall", {900, 500}, 452},
        {"taller than wide", {500, 900}, 364},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(c.window);
        auto *panel = new QlUIBookBoardView(host, &window);
        panel->resize(400, c.window.height());
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        panel->loadData(docA());
        QLineEdit *field = panel->searchBar();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(panel->contentInsetBottom(), 0);
        field->setFocus();
        WAIT_FOR(field->hasFocus(), 20000);
        EXPECT_EQ(panel->contentInsetBottom(), c.inset);
        // A reload while typing keeps the focus and the room.
        panel->reloadTable();
        WAIT_FOR(panel->searchBar() && panel->searchBar()->hasFocus(), 20000);
        EXPECT_EQ(panel->contentInsetBottom(), c.inset);
        // The reload gives the field the focus once more 0.2 s later, which would take back
        // an edit ended before it; the user's edit ends after that.
        WAIT_FOR(!DelayedCall::isPending(panel, QStringLiteral("refreshFocus")), 20000);
        ASSERT_TRUE(panel->searchBar()->hasFocus());
        EXPECT_EQ(panel->contentInsetBottom(), c.inset);
        // Ending the edit gives the room back 0.3 s later.
        panel->searchBar()->clearFocus();
        EXPECT_EQ(panel->contentInsetBottom(), c.inset);
        WAIT_FOR_EQ(panel->contentInsetBottom(), 0, 20000);
        panel->clearData();
    }
}

// The table reads its notebook rows from the published list in place: rows arriving while it
// is scrolled, and a search that leaves fewer rows, must keep what it shows, names and draws
// in step with that list.
TEST_F(BookBoard, RowsArrivingWhileScrolledAndANarrowingSearchKeepTheTableInStep)
{
    auto *ctx = mainContext();
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
    // 40 documents with 5 notebooks each; the first of each is about optics.
    for (int d = 0; d < 40; ++d) {
        const QString md5 = QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')) + QString(62, QLatin1Char('d'));
        for (int n = 0; n < 5; ++n) {
            auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            t->setTopicid(QStringLiteral("S%1-%2").arg(d).arg(n));
            t->setTitle(n == 0 ? QStringLiteral("Optics %1").arg(d) : QStringLiteral("Notebook %1-%2").arg(d).arg(n));
            t->setLocalbookmd5(md5);
            t->setLastvisit(base.addSecs(d * 60 + n));
        }
    }
    tool()->savedb();
    QlUIBookBoardView panel(host);
    panel.resize(400, 600);
    panel.show();
    panel.loadData(docA());
    const QAbstractItemModel *rows = panel.model();
    const qsizetype first = panel.topicInfoList().size();
    ASSERT_LT(first, 100) << "the rest still to come";
    // Scrolled to the end of what is there, as a user waiting for more would be.
    panel.scrollTo(rows->index(rows->rowCount() - 1, 0), QAbstractItemView::PositionAtBottom);
    QCoreApplication::processEvents();
    const int scrolled = panel.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const QString topShown = panel.indexAt(QPoint(1, 1)).data().toString();
    WAIT_FOR(panel.topicInfoList().size() >= 202, 5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.verticalScrollBar()->value(), scrolled) << "rows arriving below move nothing shown";
    EXPECT_EQ(panel.indexAt(QPoint(1, 1)).data().toString(), topShown);

    // What the table shows and names, row by row, against the published list.
    auto expectInStep = [&](const char *when) {
        SCOPED_TRACE(when);
        QStringList published;
        for (const BoardTopicRow &e : panel.topicInfoList())
            published << e.title;
        EXPECT_EQ(shownNotebookTitles(panel), published);
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(&panel);
        ASSERT_NE(table, nullptr);
        int offset = 0;
        while (offset < rows->rowCount() && rows->index(offset, 0).data(Qt::UserRole).toInt() != 2)
            ++offset;
        // Below the notebooks, at most the room kept for the keyboard while the search is edited.
        const int below = panel.contentInsetBottom() > 0 ? 1 : 0;
        EXPECT_EQ(rows->rowCount(), offset + published.size() + below) << "no row left over from another list";
        EXPECT_EQ(table->childCount(), rows->rowCount() - below) << "the keyboard's room is no row";
        for (int i = 0; i < published.size(); ++i) {
            QAccessibleInterface *cell = table->child(offset + i);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->role(), QAccessible::TreeItem);
            const bool current = panel.topicInfoList().at(i).topicid == host->topic;
            EXPECT_EQ(cell->text(QAccessible::Name), published.at(i) + (current ? QStringLiteral(" (current)") : QString()));
        }
        // Drawing what is on screen reads only rows that exist.
        EXPECT_FALSE(panel.grab().isNull());
        EXPECT_LE(panel.verticalScrollBar()->value(), panel.verticalScrollBar()->maximum());
    };
    expectInStep("every batch in");

    // A search leaves the optics notebooks alone, in one table of fewer rows.
    panel.searchBar()->setText(QStringLiteral("optics"));
    panel.searchTextChanged();
    WAIT_FOR_EQ(panel.topicInfoList().size(), 40, 3000);
    QCoreApplication::processEvents();
    for (const BoardTopicRow &e : panel.topicInfoList())
        EXPECT_TRUE(e.title.startsWith(QStringLiteral("Optics"))) << qPrintable(e.title);
    expectInStep("narrowed by a search");
    // Cleared, the whole list comes back.
    panel.searchBar()->setText(QString());
    panel.searchTextChanged();
    WAIT_FOR(panel.topicInfoList().size() >= 202, 5000);
    QCoreApplication::processEvents();
    expectInStep("the search cleared");
}

// Rows of one moment go by document, then in the store's order; the rows of one document (the
// first 32 characters of its identity) all carry the greatest form of it that any of them has.
// A notebook visited later than now (another device's clock) still goes by its visit, above the
// current one.
TEST_F(BookBoard, RowsOfOneMomentGoByDocumentAndShareTheDocumentsForm)
{
    auto *ctx = mainContext();
    const QDateTime moment = QDateTime::currentDateTimeUtc().addDays(-3);
    const QString p = QString(32, QLatin1Char('7'));
    const QString pa = p + QString(32, QLatin1Char('a')), pb = p + QString(32, QLatin1Char('b'));
    const QString q = QString(32, QLatin1Char('3')) + QString(32, QLatin1Char('c'));
    struct Row
    {
        const char *id;
        QString doc;
        QDateTime visit;
    } rows[] = {
        {"M-pb", pb, moment}, {"M-pa", pa, moment}, {"M-q", q, moment}, {"Later-pa", pa, moment.addSecs(60)},
        {"Ahead", QString(32, QLatin1Char('5')) + QString(32, QLatin1Char('d')), moment.addDays(4)},
    };
    for (const Row &r : rows) {
        auto *t = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(QString::fromLatin1(r.id));
        t->setTitle(QString::fromLatin1(r.id));
        t->setLocalbookmd5(r.doc);
        t->setLastvisit(r.visit);
    }
    tool()->savedb();
    QlUIBookBoardView panel(host);
    panel.loadData(docA());
    QStringList order, docs;
    for (const BoardTopicRow &e : panel.topicInfoList()) {
        order << e.topicid;
        docs << e.doc;
    }
    EXPECT_EQ(order, (QStringList{"Ahead", topicA, "Later-pa", "M-q", "M-pa", "M-pb", topicB}));
    EXPECT_EQ(docs.mid(2, 4), (QStringList{pb, q, pb, pb}));
}

// A screen reader walks the panel's rows in order: both section headers by their titles, the
// notebooks' New and Search controls inside their header (and back up to it), and presses a
// row as a click does; a header takes no press.
TEST_F(BookBoard, HeadersAndTheirControlsAreReachableByAScreenReader)
{
    QlUIBookBoardView panel(host);
    panel.resize(400, 900);
    panel.show();
    panel.loadData(docA());
    QCoreApplication::processEvents();
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_NE(tree, nullptr);
    const QString notebook = tool()->getTopicFromId(topicA)->title();
    const auto rows = testsupport::accessibleByRole(tree, QAccessible::TreeItem);
    for (const QString &header : {notebook, QStringLiteral("Notebooks")}) {
        ASSERT_TRUE(rows.contains(header)) << header.toStdString() << " in " << rows.keys().join(u',').toStdString();
        EXPECT_TRUE(rows.value(header)->actionInterface()->actionNames().isEmpty()) << "a header takes no press";
    }
    const struct
    {
        QAccessible::Role role;
        const char *name;
    } controls[] = {{QAccessible::Button, "New notebook"}, {QAccessible::EditableText, "Search notebooks"}};
    for (const auto &c : controls) {
        QAccessibleInterface *control = testsupport::accessibleByRole(tree, c.role).value(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(testsupport::accessibleAncestorNamed(control, "Notebooks"), rows.value("Notebooks")) << c.name;
        EXPECT_TRUE(rows.value("Notebooks")->rect().contains(control->rect())) << c.name;
    }
    // The Library row, pressed, goes to the library; New notebook asks for a title.
    ASSERT_TRUE(rows.contains("Library"));
    rows.value("Library")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(host->roots, 1);
    BoardHeard heard({"ChangeCurrentTopic"});
    host->typed = QStringLiteral("Made by ear");
    testsupport::accessibleByRole(tree, QAccessible::Button)
        .value("New notebook")
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    WAIT_FOR_EQ(heard.seen.size(), 1, 3000);
}

// A notebook row goes to the Trash from its menu, the Delete key on it or a screen reader's
// action, each asking first; the rows above the notebooks have no such menu.
TEST_F(BookBoard, ANotebookRowIsDeletedFromItsMenuTheKeyboardOrAScreenReader)
{
    for (int n = 0; n < 3; ++n) {
        auto *t = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(QStringLiteral("GONE%1").arg(n));
        t->setTitle(QStringLiteral("Gone %1").arg(n));
        t->setLocalbookmd5(QString(64, QLatin1Char('d')));
    }
    tool()->savedb();
    QlUIBookBoardView panel(host);
    panel.resize(400, 900);
    panel.show();
    panel.loadData(docA());
    enum Way { Menu, Key, Reader };
    for (Way way : {Menu, Key, Reader}) {
        SCOPED_TRACE(int(way));
        WAIT_FOR(panel.topicInfoList().size() >= 2, 3000);
        const int offset = panel.model()->rowCount() - int(panel.topicInfoList().size())
                           - (panel.contentInsetBottom() > 0 ? 1 : 0);
        const QModelIndex row = panel.model()->index(offset + 1, 0);
        const QString victim = panel.topicInfoList().at(1).topicid;
        ASSERT_EQ(row.data().toString(), panel.topicInfoList().at(1).title);
        const qsizetype asked = host->alerts.asked.size();
        host->alerts.answer = 0;
        if (way == Menu) {
            std::unique_ptr<QMenu> menu(panel.topicRowMenu(row, &panel));
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 1);
            menu->actions().first()->trigger();
        } else if (way == Key) {
            panel.setFocus();
            panel.setCurrentIndex(row);
            QTest::keyClick(&panel, Qt::Key_Delete);
        } else {
            QAccessibleInterface *cell = QAccessible::queryAccessibleInterface(&panel)->child(offset + 1);
            ASSERT_NE(cell, nullptr);
            ASSERT_TRUE(cell->actionInterface()->actionNames().contains("Delete Notebook"));
            cell->actionInterface()->doAction("Delete Notebook");
        }
        WAIT_FOR_EQ(host->alerts.asked.size(), asked + 1, 2000);
        tool()->savedb();
        EXPECT_EQ(tool()->getTopicFromId(victim), nullptr) << "in the Trash";
    }
    EXPECT_EQ(panel.topicRowMenu(panel.model()->index(0, 0), &panel), nullptr) << "the Library row";
}
