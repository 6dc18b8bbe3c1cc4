// SPDX-License-Identifier: AGPL-3.0-or-later
// The contents popover's tabs and the document search over one or all documents of a
// notebook, with search operations that record what they were asked.
#include "DocumentPaneFixture.h"

#include <app/ui/QlUIView.h>
#include <board/DocumentPaneParts.h>
#include <board/QlUISummaryController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/SearchTexts.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewController.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/QlUIPopoverController.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QMutex>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>
#include <TestWait.h>

namespace {

const QString kSearchCur = QStringLiteral("cccccccccccccccccccccccccccccccc");
const QString kSearchX = QStringLiteral("dddddddddddddddddddddddddddddddd");
const QString kSearchY = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
const QString kSearchNoRecord = QStringLiteral("ffffffffffffffffffffffffffffffff");
const QString kSearchT = QStringLiteral("T");

struct AskedSearch
{
    QString query, md5;
};

// Records each step; on the main thread it reports halfway, runs the test's hook, then
// finishes unstopped (or stopped when cancelled).
struct FakeSearches
{
    QList<AskedSearch> asked;
    QList<double> progress;
    std::function<void(const QString &md5)> beforeFinish;

    // Reports after a test has ended are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    class Op final : public PdfSearchOperation, public std::enable_shared_from_this<Op>
    {
    public:
        Op(FakeSearches *owner, QString md5, DocumentPaneMakers::SearchProgress p,
           DocumentPaneMakers::SearchFinish f)
            : m_owner(owner), m_alive(owner->alive), m_md5(std::move(md5)), m_progress(std::move(p)),
              m_finish(std::move(f))
        {}
        void main(const SerialJob &) override
        {
            AsyncTaskManager::performBlockOnMain([self = shared_from_this()] { self->report(); });
        }
        void report()
        {
            if (!*m_alive)
                return;
            {
                m_progress(0.5);
                if (m_owner->beforeFinish)
                    m_owner->beforeFinish(m_md5);
                m_finish(m_cancelled);
            }
        }
        void cancel() override { m_cancelled = true; }

    private:
        FakeSearches *m_owner;
        std::shared_ptr<bool> m_alive;
        QString m_md5;
        DocumentPaneMakers::SearchProgress m_progress;
        DocumentPaneMakers::SearchFinish m_finish;
        bool m_cancelled = false;
    };

    void install()
    {
        DocumentPaneMakers::installed().pdfSearch =
            [this](const QString &query, const QString &, const QString &md5,
                   DocumentPaneMakers::SearchProgress p, DocumentPaneMakers::SearchFinish f,
                   QWidget *) -> std::shared_ptr<PdfSearchOperation> {
            asked << AskedSearch{query, md5};
            auto recordProgress = [this, p](double v) {
                progress << v;
                p(v);
            };
            return std::make_shared<Op>(this, md5, recordProgress, f);
        };
    }
    ~FakeSearches()
    {
        *alive = false;
        DocumentPaneMakers::installed().pdfSearch = nullptr;
    }
    QStringList documents() const
    {
        QStringList out;
        for (const AskedSearch &a : asked)
            out << a.md5;
        return out;
    }
};

// A notebook over the current document with more documents in its list (one twice, one
// without record), opened in the pane.
void openSearchNotebook(PaneFixture &f)
{
    ASSERT_TRUE(f.openNotebook(kSearchCur, kSearchT));
    f.addBook(kSearchX);
    f.addBook(kSearchY);
    QlTopic *topic = QlModelTool::globalInstance()->getTopicFromId(kSearchT);
    topic->setLocalbookmd5(kSearchX);
    topic->setBooklist(QStringList{kSearchY, kSearchCur, kSearchNoRecord, kSearchCur}.join(QLatin1Char('|')));
    f.board->fSearchViewController()->setCurrTopic(kSearchT);
}

} // namespace

TEST(DocumentSearch, DocumentsInOrderCurrentFirstAndOnce)
{
    PaneFixture f;
    openSearchNotebook(f);
    QlUIDetailViewController *pane = f.pane;
    // Outside search-in-documents mode: the current document alone.
    f.board->setStudyMode(2);
    EXPECT_EQ(pane->searchDocumentList(), QStringList{kSearchCur});
    pane->setSummaryInSearchMode(true);
    EXPECT_EQ(pane->searchDocumentList(), (QStringList{kSearchCur, kSearchX, kSearchY}));
    // Search-in-documents mode outside organise mode: the current document alone.
    f.board->setStudyMode(1);
    EXPECT_EQ(pane->searchDocumentList(), QStringList{kSearchCur});
}

TEST(DocumentSearch, WalksTheListWhileTheSummaryShowsAndStopsWhenItHides)
{
    PaneFixture f;
    openSearchNotebook(f);
    f.board->setStudyMode(2);
    QlUIDetailViewController *pane = f.pane;
    FakeSearches fake;
    fake.install();
    pane->popContents(nullptr);
    ASSERT_TRUE(pane->summaryViewShown());
    pane->setSummaryInSearchMode(true);
    QProgressBar *bar = pane->fSkUIView()->fProgress();

    pane->searchText(QStringLiteral("cell"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.asked.size() == 3 && bar->isHidden(); }, 20000));
    EXPECT_EQ(fake.documents(), (QStringList{kSearchCur, kSearchX, kSearchY}));
    for (const AskedSearch &a : std::as_const(fake.asked))
        EXPECT_EQ(a.query, QStringLiteral("cell"));
    // Overall progress: each document its third.
    EXPECT_EQ(fake.progress, (QList<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(bar->value(), 0);

    // Closing the popover during the first document ends the list there.
    fake.asked.clear();
    fake.beforeFinish = [&](const QString &md5) {
        if (md5 == kSearchCur)
            pane->togglePopContents(nullptr);
    };
    pane->searchText(QStringLiteral("cell"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->summaryViewShown(); }, 20000));
    QTest::qWait(100);
    EXPECT_EQ(fake.documents(), QStringList{kSearchCur});
    EXPECT_TRUE(bar->isHidden());
}

TEST(DocumentSearch, BuiltInSearchWalksEveryDocumentToTheEnd)
{
    PaneFixture f;
    openSearchNotebook(f);
    f.board->setStudyMode(2);
    QlUIDetailViewController *pane = f.pane;
    pane->popContents(nullptr);
    pane->setSummaryInSearchMode(true);
    const int before = pane->searchSteps();
    pane->searchText(QStringLiteral("cell"));
    // Documents the engine opens are searched on the queue, the others end at once; either
    // way the walk goes on to the next and the progress bar goes at the end.
    WAIT_FOR_EQ(pane->searchSteps() - before, 3, 10000);
    WAIT_FOR(pane->fSkUIView()->fProgress()->isHidden(), 10000);
}

TEST(DocumentSearch, TabsPutTheirQueriesAndAnEmptyFieldSearchesTheSketches)
{
    PaneFixture f;
    openSearchNotebook(f);
    QlUIDetailViewController *pane = f.pane;
    FakeSearches fake;
    fake.install();
    pane->popContents(nullptr);
    struct Case
    {
        int mode;
        QString field;
        bool gridShown;
    };
    const Case cases[] = {{1, QStringLiteral("###SKIM###"), true},
                          {2, QStringLiteral("###MARK###"), true},
                          {0, QStringLiteral("###MARK###"), false}};
    for (const Case &c : cases) {
        pane->setContentsMode(c.mode);
        pane->refreshContentsMode();
        EXPECT_EQ(pane->searchBar()->text(), c.field) << c.mode;
        EXPECT_EQ(pane->fSkUIView()->fSearchTableView()->isVisible(), c.gridShown) << c.mode;
        EXPECT_EQ(pane->fSkUIView()->thumbnailsMode(), c.gridShown) << c.mode;
    }
    // The tab's search starts one second after the change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.asked.isEmpty(); }, 20000));
    EXPECT_EQ(fake.asked.last().query, QStringLiteral("###MARK###"));
    pane->searchBar()->clear();
    pane->searchBarSearchButtonClicked();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fake.asked.last().query == QStringLiteral("###SKETCH###"); }, 20000));
    // Reopening from search-in-documents mode leaves that mode and shows the tab again.
    pane->setContentsMode(1);
    pane->setSummaryInSearchMode(true);
    pane->popContents(nullptr);
    EXPECT_FALSE(pane->summaryInSearchMode());
    EXPECT_EQ(pane->searchBar()->text(), QStringLiteral("###SKIM###"));
}

TEST(DocumentSearch, EpubCacheFolderNamesStayInsideAndShort)
{
    const QString md5 = QString(32, QLatin1Char('a'));
    struct Case
    {
        QString path;
        QString name;
    };
    const Case cases[] = {
        {QStringLiteral("/lib/Books/Story.epub"), md5 + QStringLiteral("_Story.epub")},
        {QStringLiteral("../../x/../Story.epub"), md5 + QStringLiteral("_Story.epub")},
        {QStringLiteral("/lib/") + QString(300, QLatin1Char('n')) + QStringLiteral(".epub"),
         (md5 + QStringLiteral("_") + QString(300, QLatin1Char('n'))).left(250)},
    };
    for (const Case &c : cases) {
        const QString name = QlUIDetailViewController::epubCacheFolderName(md5, c.path);
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
    }
}

// Searching documents from the notes side remembers the text per notebook, but only while one
// of the notes-side panels shows; a result picked in the search-in-documents panel offers the
// search as a shortcut a second later, never for a program query.
TEST(DocumentSearch, NotesSideTextIsKeptPerNotebookAndOfferedAsAShortcut)
{
    PaneFixture f;
    openSearchNotebook(f);
    QlUIDetailViewController *pane = f.pane;
    FakeSearches fake;
    fake.install();
    QWidget quick(f.board->view());
    QWidget books(f.board->view());
    QWidget result(&books);
    QWidget elsewhere(f.board->view());
    f.board->setQuickSearchPanel(&quick);
    f.board->setSearchBooksPanel(&books);
    const QString key = QStringLiteral("quillon_searchtextinbooks");
    struct Case
    {
        const char *what;
        bool searchMode, quickShown, booksShown;
        const char *typed;
        QString kept; // null: nothing kept
    } cases[] = {
        {"in the popover: not kept", false, true, true, "cell", QString()},
        {"notes-side mode, no panel shows", true, false, false, "wall", QString()},
        {"the notes search panel shows", true, true, false, "cell", QStringLiteral("cell")},
        {"the documents search panel shows", true, false, true, "wall", QStringLiteral("wall")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SearchTexts::setTextForKey(QString(), key, kSearchT);
        pane->setSummaryInSearchMode(c.searchMode);
        quick.setVisible(c.quickShown);
        books.setVisible(c.booksShown);
        pane->searchBarTextDidChange(QString::fromLatin1(c.typed));
        EXPECT_EQ(SearchTexts::textForKey(key, kSearchT), c.kept);
    }
    // Another notebook's text is its own.
    SearchTexts::setTextForKey(QStringLiteral("other"), key, QStringLiteral("U"));
    EXPECT_EQ(SearchTexts::textForKey(key, QStringLiteral("U")), QStringLiteral("other"));
    EXPECT_EQ(SearchTexts::textForKey(key, kSearchT), QStringLiteral("wall"));

    NotificationRecorder shortcut(QStringLiteral("SetShortcutUserActivity"));
    auto pick = [&](QObject *from, const QString &text) {
        shortcut.infos.clear();
        pane->searchBar()->setText(text);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshSearchBookShortcut"), from);
        QTest::qWait(1300);
    };
    books.show();
    pick(&elsewhere, QStringLiteral("wall"));
    EXPECT_TRUE(shortcut.infos.isEmpty());
    pick(&result, QStringLiteral("###SKIM###"));
    EXPECT_TRUE(shortcut.infos.isEmpty());
    pick(&result, QStringLiteral("wall"));
    WAIT_FOR_EQ(shortcut.infos.size(), 1, 20000);
    const QVariantMap activity = shortcut.infos.first();
    EXPECT_EQ(activity.value(QStringLiteral("type")).toString(),
              QStringLiteral("Ambrel.Tamsel.SearchDocument"));
    EXPECT_EQ(activity.value(QStringLiteral("title")).toString(),
              QStringLiteral("Searching wall from Notebook T(D)"));
    EXPECT_EQ(activity.value(QStringLiteral("suggestedInvocationPhrase")).toString(),
              QStringLiteral("wall"));
    EXPECT_EQ(activity.value(QStringLiteral("userInfo")).toMap(),
              (QVariantMap{{QStringLiteral("topicid"), kSearchT},
                           {QStringLiteral("keywords"), QStringLiteral("wall")}}));
    // The panel hidden: no shortcut.
    books.hide();
    pick(&result, QStringLiteral("wall"));
    EXPECT_TRUE(shortcut.infos.isEmpty());
    f.board->setQuickSearchPanel(nullptr);
    f.board->setSearchBooksPanel(nullptr);
}

// The documents search button, with floating chosen, shows the second notes search pane in a
// popover, switched to the documents: it shows the document pane's results and searches the
// notebook's remembered text there. Pressing again while it floats opens it afresh; closing
// the popover keeps the pane and its view.
TEST(DocumentSearch, TheSearchInDocumentsFloatsWithTheDocumentsResults)
{
    PaneFixture f;
    openSearchNotebook(f);
    QlUIDetailViewController *pane = f.pane;
    FakeSearches fake;
    fake.install();
    f.board->setStudyMode(1);
    f.board->setForceFloatSearch(true);
    SearchTexts::setTextForKey(QStringLiteral("wall"), QStringLiteral("quillon_searchtextinbooks"),
                               kSearchT);
    auto *button = qobject_cast<QAbstractButton *>(f.board->viewNamed(QStringLiteral("searchBookBtn")));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(f.board->searchBooksShown());

    QPointer<QlUIPopoverController> first;
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        button->click();
        WAIT_FOR(f.board->popover() && f.board->popover() != first.data(), 20000);
        first = f.board->popover();
        NoteQuickSearchController *search = f.board->searchBooksController(false);
        ASSERT_TRUE(search);
        EXPECT_TRUE(f.board->searchBooksShown());
        EXPECT_EQ(f.board->searchBooksPanel(), search->view());
        EXPECT_TRUE(search->searchBookMode());
        EXPECT_TRUE(search->popoverSearch());
        QWidget *results = pane->summaryView();
        ASSERT_TRUE(results);
        EXPECT_TRUE(search->view()->isAncestorOf(results));
        EXPECT_TRUE(results->isVisible());
        EXPECT_TRUE(pane->summaryInSearchMode());
        // The field and its results show, not the tabs' lists.
        EXPECT_EQ(pane->searchBar()->text(), QStringLiteral("wall"));
        EXPECT_TRUE(pane->searchBar()->isVisible());
        EXPECT_TRUE(pane->fSkUIView()->fSearchTableView()->isVisible());
    }

    QPointer<QWidget> view = f.board->searchBooksController(false)->view();
    f.board->dismissPopover();
    WAIT_FOR(!f.board->searchBooksShown(), 20000);
    EXPECT_TRUE(view);
    EXPECT_FALSE(f.board->popover());
}

// The summary panel's OCR switch: selected while recognised text is searched (no entry reads
// as searched); each press stores the other answer and says so for a second and a half.
TEST(DocumentSearch, TheOcrSwitchTogglesRecognisedTextInSearch)
{
    PaneFixture f;
    openSearchNotebook(f);
    QlUIDetailViewController *pane = f.pane;
    f.defaults().removeObjectForKey(QlUISummaryController::kDisableOcrKey);
    pane->popContents(nullptr);
    auto *ocr = pane->summaryView()->findChild<Button *>(QStringLiteral("summaryOcrButton"));
    ASSERT_TRUE(ocr);
    EXPECT_EQ(ocr->accessibleName(), QStringLiteral("OCR"));
    EXPECT_TRUE(ocr->isSelected());
    NotificationRecorder hud(QStringLiteral("ShowHUD"));
    const struct
    {
        bool disabledAfter, selectedAfter;
        const char *message;
    } presses[] = {{true, false, "OCR in search OFF"}, {false, true, "OCR in search ON"}};
    for (const auto &press : presses) {
        SCOPED_TRACE(press.message);
        hud.infos.clear();
        ocr->click();
        EXPECT_EQ(f.defaults().boolForKey(QlUISummaryController::kDisableOcrKey), press.disabledAfter);
        EXPECT_EQ(ocr->isSelected(), press.selectedAfter);
        ASSERT_EQ(hud.infos.size(), 1);
        EXPECT_EQ(hud.infos.first().value("message").toString(), QString::fromLatin1(press.message));
        EXPECT_DOUBLE_EQ(hud.infos.first().value("duration").toDouble(), 1.5);
        EXPECT_FALSE(hud.infos.first().value("frame").toRectF().isEmpty());
    }
    // A panel made later starts from the stored answer.
    PaneFixture g;
    openSearchNotebook(g);
    g.defaults().setBoolForKey(true, QlUISummaryController::kDisableOcrKey);
    g.pane->popContents(nullptr);
    auto *later = g.pane->summaryView()->findChild<Button *>(QStringLiteral("summaryOcrButton"));
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->isSelected());
}

namespace {

// The search notebook open in a pane with recording searches, and the board's search in
// documents docked beside the notes, its summary panel in it.
class DockedSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openSearchNotebook(f));
        pane = f.pane;
        fake.install();
        f.board->setStudyMode(1);
        f.board->setForceFloatSearch(false);
        ASSERT_TRUE(f.board->canDockSearch());
        f.board->searchInBooks(nullptr);
        WAIT_FOR(f.board->searchBooksShown(), 20000);
    }

    PaneFixture f{1200, 800};
    QlUIDetailViewController *pane = nullptr;
    FakeSearches fake;
};

} // namespace

TEST_F(DockedSearch, TheContentsOpenedFromTheDockedSearchTakeTheSearchAway)
{
    // The docked search in documents holds the summary; the contents popover takes it.
    ASSERT_TRUE(pane->summaryViewShown());
    pane->popContents(nullptr);
    EXPECT_FALSE(f.board->searchBooksShown()) << "an empty search stays beside the notes";
    EXPECT_TRUE(pane->summaryViewShown());
    EXPECT_FALSE(pane->summaryInSearchMode());
}

// Done shows only while the panel sits in the board's docked search in documents, where the
// field gives up room for it and the OCR switch; the switch hides with the field; the panel
// takes no keys.
TEST_F(DockedSearch, TheSummaryRowMakesRoomForDoneOnlyWhenDocked)
{
    QWidget *panel = pane->summaryView();
    auto *done = panel->findChild<Button *>(QStringLiteral("summaryDoneButton"));
    auto *ocr = panel->findChild<Button *>(QStringLiteral("summaryOcrButton"));
    ASSERT_TRUE(done && ocr);
    QWidget *container = ocr->parentWidget();
    EXPECT_TRUE(done->isVisible());
    EXPECT_TRUE(ocr->isVisible());
    // Done is as wide as its title needs, and never narrower than the row's 50 points.
    const int doneWidth = done->width();
    EXPECT_GE(doneWidth, 50);
    EXPECT_GE(doneWidth, done->sizeHint().width()) << "Done's title is cut";
    EXPECT_EQ(done->geometry(), QRect(container->width() - doneWidth, 0, doneWidth, 44));
    EXPECT_EQ(ocr->geometry(), QRect(container->width() - doneWidth - 50, 0, 50, 44));
    EXPECT_LE(pane->searchBar()->geometry().right(), container->width() - doneWidth - 50);
    QlUISummaryController *summary = pane->summaryController();
    ASSERT_TRUE(summary);
    bool checked = true;
    for (const char *key : {"f", "\r", "\x1b"}) {
        EXPECT_FALSE(summary->canProcessKeyDown(QString::fromLatin1(key), 0x100000, &checked));
        EXPECT_FALSE(summary->canProcessKeyDown(QString::fromLatin1(key), 0, nullptr));
    }
    done->click();
    WAIT_FOR(!f.board->searchBooksShown(), 20000);

    // In the contents popover: no Done, the switch beside the field, both hidden with it.
    pane->setSummaryInSearchMode(true);
    pane->popContents(nullptr);
    EXPECT_FALSE(pane->summaryInSearchMode());
    EXPECT_FALSE(done->isVisible());
    EXPECT_FALSE(pane->searchBar()->isVisible());
    EXPECT_FALSE(ocr->isVisible());
    pane->setSummaryInSearchMode(true);
    pane->refreshContentsMode();
    EXPECT_TRUE(ocr->isVisible());
    EXPECT_FALSE(done->isVisible());
    EXPECT_EQ(ocr->geometry(), QRect(container->width() - 50, 0, 50, 44));
}

// The panel inside the docked search in documents is on screen but is no contents popover: the
// contents commands, which close an open popover, open theirs over the docked search.
TEST_F(DockedSearch, TheDockedSearchsPanelIsNoContentsPopover)
{
    EXPECT_TRUE(pane->contentsViewShown());
    EXPECT_FALSE(pane->contentsPopoverShown());
    pane->popContents(nullptr);
    EXPECT_TRUE(pane->contentsPopoverShown());
    pane->dismissPopover();
    EXPECT_FALSE(pane->contentsPopoverShown());
}

// Escape closes the docked search in documents as Done does, after a popover over it, and the
// keys go back to the pages; an Escape from another window leaves it.
TEST_F(DockedSearch, EscapeClosesTheDockedSearchAfterWhatLiesOverIt)
{
    QObject elsewhere;
    ViewController content;
    auto *popover = new QlUIPopoverController(&content, 1);
    f.board->setPopover(popover);
    const struct
    {
        const char *name;
        QObject *from;
        bool popoverAfter, searchAfter;
    } presses[] = {{"from another window", &elsewhere, true, true},
                   {"a popover over it", f.board.get(), false, true},
                   {"nothing over it", f.board.get(), false, false}};
    for (const auto &p : presses) {
        SCOPED_TRACE(p.name);
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"),
                                                                  p.from);
        QTest::qWait(100);
        EXPECT_EQ(f.board->hasPopover(), p.popoverAfter);
        EXPECT_EQ(f.board->searchBooksShown(), p.searchAfter);
    }
    QWidget *focus = pane->view()->window()->focusWidget();
    EXPECT_TRUE(focus && (focus == pane->view() || pane->view()->isAncestorOf(focus)))
        << "the keys are with " << (focus ? focus->metaObject()->className() : "nothing");
}
