// SPDX-License-Identifier: AGPL-3.0-or-later
// The document search-results panel: results grouped by document, the grid's item sizes,
// the thumbnail file, renders of missing thumbnails, routing between windows and opening a
// selected result.
#include <app/QlWindow.h>
#include <app/ui/QlSearchGridView.h>
#include <app/ui/QlSearchPanelHost.h>
#include <app/ui/QlSearchTableViewCell.h>
#include <app/ui/QlSearchThumbnailRenderer.h>
#include <app/ui/QlUIView.h>

#include <platform/foundation/NotificationCenter.h>
#include <widgets/BadgeView.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <deque>

namespace {

// One call to open a page, as the fake host received it. PDF openings leave the last two fields at
// their defaults; a rank of −1 means no hit, because 0 is a real rank.
struct Opened
{
    QString kind;
    int page;
    double percent;
    QString hitText = {};
    int hitRank = -1;
};

// Stands in for the reader around the panel. It records what the panel asks to open and holds back
// background work until a test calls runQueue(), so the order of scrolling and rendering is under
// the test's control.
class FakeHost final : public QlSearchPanelHost
{
public:
    int studyMode() override { return mode; }
    void dismissPopover() override { ++dismissals; }
    std::shared_ptr<QlModelTool> modelTool() override { return nullptr; }
    QString bookTitle(const QString &md5) override { return QStringLiteral("Title of ") + md5; }
    // The same object is returned for every document, and md5Of() ignores its argument. Whether a
    // result belongs to the open document therefore depends on currentMd5 alone.
    QObject *bestBookViewControllerForMd5(const QString &) override { return &bookView; }
    QObject *currentBookViewController() override { return &bookView; }
    QString md5Of(QObject *) override { return currentMd5; }
    QString topicIdOf(QObject *) override { return QStringLiteral("T1"); }
    bool hasPdf(QObject *) override { return true; }
    void openPdfPage(QObject *, int page, const QRectF &) override { opened.push_back({"pdf", page, 0}); }
    void openEpubPage(QObject *, int page, double percent, const QString &hitText, int hitRank) override
    {
        opened.push_back({"epub", page, percent, hitText, hitRank});
    }
    int noteCount(const QString &, const QString &, int page) override { return page == 2 ? 3 : 0; }
    void performInBackground(std::function<void()> block) override { queue.push_back(block); }
    // Runs the queued blocks as the worker would.
    void runQueue()
    {
        while (!queue.empty()) {
            // Copied and taken off the queue before it runs, so a block that queues another leaves
            // the deque in order, and the new one runs in the same loop.
            auto block = queue.front();
            queue.pop_front();
            block();
        }
    }

    int mode = 0;
    int dismissals = 0;
    QObject bookView;
    QString currentMd5 = QStringLiteral("A");
    std::vector<Opened> opened;
    std::deque<std::function<void()>> queue;
};

// Returns a fixed 40 × 60 picture and counts the calls. The size differs from the 20 × 30 of
// png(), so a test can tell a rendered thumbnail from one that came with the result.
class CountingRenderer final : public QlSearchThumbnailRenderer
{
public:
    QImage render(const QVariantMap &, const std::shared_ptr<QlModelTool> &) override
    {
        ++calls;
        QImage image(40, 60, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
    std::atomic<int> calls{0};
};

// The same colour gives the same bytes each time, so a test can call this again to learn how long
// a stored picture should be. PNG is lossless, which allows exact comparison of pixels.
QByteArray png(QColor color)
{
    QImage image(20, 30, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The extra values are taken by value and extended, so the caller's map is untouched. An "md5" or
// "page" in extra would be replaced by the arguments.
QVariantMap result(const QString &md5, int page, QVariantMap extra = {})
{
    extra.insert(QStringLiteral("md5"), md5);
    extra.insert(QStringLiteral("page"), page);
    return extra;
}

// A window with a panel and a grid; searches post with the window's central widget.
struct PanelWindow
{
    PanelWindow()
    {
        auto h = std::make_unique<FakeHost>();
        host = h.get();
        // Shared with the panel, so a test can read the call count while the panel uses the same
        // renderer.
        renderer = std::make_shared<CountingRenderer>();
        panel = new QlUIView(std::move(h), renderer);
        window.setCentralWidget(panel);
        grid = new QlSearchGridView(panel);
        grid->setGeometry(0, 0, 700, 400);
        // The grid is a child of the panel, but the panel knows it as its result grid only through
        // this call.
        panel->setFSearchTableView(grid);
        window.resize(700, 400);
        window.show();
    }
    void init() { post(QStringLiteral("InitSearchResult"), {}); }
    void append(const QVariantMap &r) { post(QStringLiteral("AppendSearchResult"), r); }
    void post(const QString &name, const QVariantMap &info)
    {
        // The panel is the sender, which is how the panels of several windows tell their searches
        // apart. Tests read the panel right after posting, so it has to take in the result during
        // this call.
        NotificationCenter::defaultCenter()->postNotificationName(name, panel, info);
    }

    QlWindow window;
    QlUIView *panel;
    QlSearchGridView *grid;
    FakeHost *host;
    std::shared_ptr<CountingRenderer> renderer;
};

// Lists where each section begins in the flat list of results. Results A, A, B, A give 0, 2, 3.
QList<int> offsets(const QlUIView &panel)
{
    QList<int> out;
    for (const QVariant &s : panel.fSearchResultSections())
        out << s.toMap().value(QStringLiteral("offset")).toInt();
    return out;
}

} // namespace

TEST(SearchPanel, RunsOfOneDocumentFormSections)
{
    PanelWindow w;
    w.init();
    for (const char *md5 : {"A", "A", "B", "A"})
        w.append(result(QString::fromLatin1(md5), 1));
    // A section is a run of neighbours with the same document, not a group of all its results, so
    // the last A opens a third section instead of joining the first.
    EXPECT_EQ(offsets(*w.panel), (QList<int>{0, 2, 3}));
    ASSERT_EQ(w.panel->numberOfSections(), 3);
    EXPECT_EQ(w.panel->numberOfItemsInSection(0), 2);
    EXPECT_EQ(w.panel->numberOfItemsInSection(1), 1);
    EXPECT_EQ(w.panel->numberOfItemsInSection(2), 1);
    // There are only sections 0 to 2. Asking past the end gives 0 items, just as a row past the
    // end of a section gives index −1 below.
    EXPECT_EQ(w.panel->numberOfItemsInSection(3), 0);
    EXPECT_EQ(w.panel->resultIndex(2, 0), 3);
    EXPECT_EQ(w.panel->resultIndex(2, 1), -1);
    // Highlights are gathered over the whole list by page and document, across sections: results
    // 0, 1 and 3 match.
    EXPECT_EQ(w.panel->getSearchHighlights(1, QStringLiteral("A")).size(), 3);

    // A new search starts empty.
    w.init();
    EXPECT_TRUE(w.panel->fSearchResult().isEmpty());
    EXPECT_EQ(w.panel->numberOfSections(), 0);
}

TEST(SearchPanel, AShorterListLeavesNoCellOfTheLongerOneShowing)
{
    // The pages of a document listed, then its one bookmark: only that one shows.
    PanelWindow w;
    w.init();
    for (int page = 1; page <= 6; ++page)
        w.append(result(QStringLiteral("A"), page, {{"image", png(Qt::red)}}));
    w.grid->reloadData();
    // All six must be on screen first; with fewer cells in use, the shorter list could not leave
    // any behind.
    ASSERT_EQ(w.grid->visibleCells().size(), 6);
    w.init();
    w.append(result(QStringLiteral("A"), 124, {{"image", png(Qt::red)}}));
    w.grid->reloadData();
    QStringList shown;
    // Looks through every cell in the widget tree, not only those in visibleCells(), so a cell
    // that the grid no longer lists but forgot to hide is found as well.
    for (QlSearchTableViewCell *cell : w.grid->findChildren<QlSearchTableViewCell *>())
        if (cell->isVisibleTo(w.grid))
            shown << cell->accessibleName();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Result 1, page 124")});
}

TEST(SearchPanel, AnotherWindowsSearchChangesNothing)
{
    PanelWindow mine;
    PanelWindow other;
    mine.init();
    mine.append(result(QStringLiteral("A"), 1));
    other.init();
    other.append(result(QStringLiteral("B"), 2));
    // The other window's start would have cleared this list and its result would have made it
    // longer, so one entry with document A rules out both.
    ASSERT_EQ(mine.panel->fSearchResult().size(), 1);
    EXPECT_EQ(mine.panel->fSearchResult().at(0).toMap().value(QStringLiteral("md5")),
              QStringLiteral("A"));
}

struct SizeCase
{
    const char *name;
    bool thumbnails;
    double width;
    QSizeF expect;
};

class SearchItemSize : public testing::TestWithParam<SizeCase>
{};

TEST_P(SearchItemSize, FollowsTheGridWidth)
{
    const SizeCase &c = GetParam();
    // No window or grid is needed, since the width is passed in.
    QlUIView panel(std::make_unique<FakeHost>(), std::make_shared<CountingRenderer>());
    panel.setThumbnailsMode(c.thumbnails);
    const QSizeF size = panel.itemSize(c.width);
    EXPECT_NEAR(size.width(), c.expect.width(), 0.01);
    EXPECT_NEAR(size.height(), c.expect.height(), 0.01);
}

// At 1000 wide, three items take 940, which is (1000 − 60) / 3 = 313.33 each; a single column
// takes the width less 20, so 599 gives 579 and 150 gives 130. The widths are rounded here, hence
// the tolerance of 0.01 in the test.
INSTANTIATE_TEST_SUITE_P(
    SearchPanel, SearchItemSize,
    testing::Values(SizeCase{"threeColumns", false, 1000, {313.33, 97}},
                    SizeCase{"oneColumn", false, 599, {579, 97}},
                    SizeCase{"narrowKeepsOneColumn", false, 150, {130, 97}},
                    SizeCase{"pageSkim", true, 1000, {150, 200}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SearchPanel, HeadersShowOnlyInStudyModes)
{
    PanelWindow w;
    w.init();
    w.append(result(QStringLiteral("A"), 1));
    EXPECT_EQ(w.panel->headerHeight(0), 0);
    EXPECT_FALSE(w.panel->headerView(0));
    // Only the host's answer changes, with no new search or reload, so the panel must ask for the
    // mode each time a header is wanted.
    w.host->mode = 2;
    EXPECT_EQ(w.panel->headerHeight(0), 30);
    // The caller owns the header it gets, so it is held here and deleted at the end of the test.
    std::unique_ptr<QWidget> header(w.panel->headerView(0));
    ASSERT_TRUE(header);
}

TEST(SearchPanel, ThumbnailsLiveInTheFileAndEachSearchHasItsOwn)
{
    PanelWindow first;
    first.init();
    first.append(result(QStringLiteral("A"), 10, {{"image", png(Qt::red)}, {"bookpage", 12}}));
    first.append(result(QStringLiteral("A"), 11, {{"image", png(Qt::blue)}}));
    // The picture's bytes leave the record, and a range in the thumbnail file takes their place.
    // The first picture starts at 0.
    const QVariantMap r0 = first.panel->fSearchResult().at(0).toMap();
    EXPECT_FALSE(r0.contains(QStringLiteral("image")));
    EXPECT_EQ(r0.value(QStringLiteral("imageRange")).toMap().value(QStringLiteral("location")), 0);
    const QString path = QDir(QlUIView::thumbnailFolder()).filePath(QlUIView::thumbnailFileName());
    // The file holds the pictures end to end with nothing between them, so its size is the sum of
    // the two.
    EXPECT_EQ(QFileInfo(path).size(), png(Qt::red).size() + png(Qt::blue).size());
    EXPECT_EQ(first.panel->thumbnailForResult(1).pixelColor(5, 5), QColor(Qt::blue));

    // A search in another window replaces the file; the first panel still reads its own.
    PanelWindow second;
    second.init();
    second.append(result(QStringLiteral("B"), 1, {{"image", png(Qt::green)}}));
    // Both panels use the same path, and the green picture now starts at 0 there, just as the red
    // one did. Reading by path and range alone would return green, so the first panel must hold on
    // to its own file.
    EXPECT_EQ(first.panel->thumbnailForResult(0).pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(second.panel->thumbnailForResult(0).pixelColor(5, 5), QColor(Qt::green));

    // The badge reads "bookpage" when there is one.
    first.grid->reloadData();
    ASSERT_FALSE(first.grid->visibleCells().isEmpty());
    QlSearchTableViewCell *cell = first.grid->visibleCells().at(0);
    ASSERT_TRUE(cell->pageBadge());
    EXPECT_EQ(cell->pageBadge()->badgeText(), QStringLiteral("12"));
    EXPECT_TRUE(cell->hasThumbnail());
    // Both results brought their pictures, so nothing was left to render.
    EXPECT_EQ(first.renderer->calls, 0);
}

// A page badge shows its whole number, however many digits: the badge's own drawing, made
// unclipped, lies within the frame the cell gives it, which keeps its right edge and its
// height and stays inside the cell.
TEST(SearchPanel, PageBadgeShowsTheWholeNumber)
{
    PanelWindow w;
    w.init();
    const int pages[] = {1, 38, 1138, 12345};
    for (int page : pages)
        w.append(result(QStringLiteral("A"), page, {{"image", png(Qt::white)}}));
    w.grid->reloadData();
    const QList<QlSearchTableViewCell *> cells = w.grid->visibleCells();
    // All four cells must be on screen, or some of the numbers would go unchecked.
    ASSERT_EQ(cells.size(), int(std::size(pages)));
    for (QlSearchTableViewCell *cell : cells) {
        BadgeView *badge = cell->pageBadge();
        ASSERT_TRUE(badge);
        const QString text = badge->badgeText();
        const QRect frame = badge->geometry();
        // QRect::right() is the last column inside, so width − 17 leaves 16 columns free. The top
        // at height − 32 and the height of 32 put the badge on the cell's bottom edge, and a
        // longer number may widen it only to the left.
        EXPECT_EQ(frame.right(), cell->width() - 17) << text.toStdString();
        EXPECT_EQ(frame.top(), cell->height() - 32) << text.toStdString();
        EXPECT_EQ(frame.height(), 32) << text.toStdString();
        EXPECT_GE(frame.width(), 32) << text.toStdString();
        EXPECT_TRUE(cell->rect().contains(frame)) << text.toStdString();

        // Much wider than any badge here, so the drawing is not cut by the image. It starts
        // transparent, so any pixel with alpha was painted by the badge.
        QImage drawn(400, 40, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            badge->drawBadge(p, QRectF(QPointF(0, 0), BadgeView::badgeSizeForString(
                                                          text, badge->badgeScaleFactor())));
        }
        int rightmost = -1;
        // Each row is searched from the right and only as far as the best column so far, so the
        // result is the last painted column of the whole drawing.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = drawn.width() - 1; x > rightmost; --x)
                if (qAlpha(drawn.pixel(x, y)) > 0) {
                    rightmost = x;
                    break;
                }
        // Were nothing drawn, the column would still be −1 and the next check would pass for no
        // reason.
        EXPECT_GE(rightmost, 0) << text.toStdString();
        EXPECT_LT(rightmost, frame.width()) << text.toStdString() << " is cut";
    }
    QStringList shown;
    for (QlSearchTableViewCell *cell : cells)
        shown << cell->pageBadge()->badgeText();
    EXPECT_EQ(shown, (QStringList{"1", "38", "1138", "12345"}));
}

TEST(SearchPanel, MissingThumbnailIsRenderedAndRecorded)
{
    PanelWindow w;
    w.init();
    w.append(result(QStringLiteral("A"), 2, {{"linkPage", 2}}));
    // The grid reloads shortly after the result (the search's start reloaded it just now).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.host->queue.empty(); }));
    // One missing picture must queue one render, even if the grid has reloaded more than once by
    // now.
    ASSERT_EQ(w.host->queue.size(), 1u);
    w.host->runQueue();
    // The finished picture is recorded through the event loop, not within runQueue(), so the test
    // has to wait again before reading the record.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return w.panel->fSearchResult().at(0).toMap().contains(QStringLiteral("imageRange"));
    }));
    EXPECT_EQ(w.renderer->calls, 1);
    // 40 × 60 is the size the counting renderer makes, so this picture went through the file and
    // came back.
    EXPECT_EQ(w.panel->thumbnailForResult(0).size(), QSize(40, 60));
    EXPECT_TRUE(w.grid->visibleCells().at(0)->hasThumbnail());
}

TEST(SearchPanel, RenderIsSkippedWhenTheCellLeftTheScreen)
{
    PanelWindow w;
    w.init();
    // None of the 40 results has a picture, and they are more than a 700 × 400 grid can show, so
    // there is something to scroll away.
    for (int i = 0; i < 40; ++i)
        w.append(result(QStringLiteral("A"), i + 1));
    w.grid->reloadData();
    ASSERT_GT(w.host->queue.size(), 0u);
    // Scrolled to the end before the worker starts: the first cells are gone.
    w.grid->verticalScrollBar()->setValue(w.grid->verticalScrollBar()->maximum());
    w.panel->checkOp();
    // Counted after checkOp(), so whatever that call queues is included.
    const size_t requested = w.host->queue.size();
    w.host->runQueue();
    // A block must check that its cell is still on screen when it runs, not when it is queued. The
    // blocks for cells scrolled away end without a render, which leaves one render for each
    // visible cell.
    EXPECT_EQ(w.renderer->calls, int(w.grid->visibleCells().size()));
    EXPECT_LT(w.renderer->calls, int(requested));
}

// A screen reader hears the words each result shows in its picture: a document's hit brings
// its line, a book's the words before, the match and the words after.
TEST(SearchPanel, ResultsAreNamedWithTheWordsFound)
{
    PanelWindow w;
    w.init();
    w.append(result(QStringLiteral("A"), 4, {{"image", png(Qt::red)}, {"text", "the  quick fox"}}));
    w.append(result(QStringLiteral("A"), 7, {{"image", png(Qt::red)}, {"bookpage", 12},
                                              {"text", "over "}, {"match", "the"}, {"after", " lazy\ndog"}}));
    w.append(result(QStringLiteral("A"), 9, {{"image", png(Qt::red)}}));
    w.grid->reloadData();
    ASSERT_EQ(w.grid->visibleCells().size(), 3);
    // The two spaces in the text become one. In the next result the line break becomes a space
    // too, the three parts join into one phrase, and the page is the "bookpage" 12 instead of 7.
    // Without any words the name ends after the page, with no colon.
    EXPECT_EQ(w.grid->visibleCells().at(0)->accessibleName(),
              QStringLiteral("Result 1, page 4: the quick fox"));
    EXPECT_EQ(w.grid->visibleCells().at(1)->accessibleName(),
              QStringLiteral("Result 2, page 12: over the lazy dog"));
    EXPECT_EQ(w.grid->visibleCells().at(2)->accessibleName(), QStringLiteral("Result 3, page 9"));
}

TEST(SearchPanel, PageSkimShowsNoteCounts)
{
    PanelWindow w;
    w.panel->setThumbnailsMode(true);
    w.init();
    w.append(result(QStringLiteral("A"), 1, {{"image", png(Qt::red)}}));
    w.append(result(QStringLiteral("A"), 2, {{"image", png(Qt::red)}}));
    w.grid->reloadData();
    ASSERT_EQ(w.grid->visibleCells().size(), 2);
    // The fake host reports 3 notes for page 2 and none elsewhere. A count of 0 must give no badge
    // at all, not one that reads 0.
    EXPECT_FALSE(w.grid->visibleCells().at(0)->noteBadge());
    ASSERT_TRUE(w.grid->visibleCells().at(1)->noteBadge());
    // Only the digit is looked for, so the badge may carry other characters around the count.
    EXPECT_TRUE(w.grid->visibleCells().at(1)->noteBadge()->badgeText().contains(QLatin1Char('3')));
}

struct SelectCase
{
    const char *name;
    QVariantMap record;
    const char *openedKind; // "" for nothing
    const char *hitText = "";
    int hitRank = -1;
};

class SearchSelect : public testing::TestWithParam<SelectCase>
{};

TEST_P(SearchSelect, OpensThePageAndClosesThePopover)
{
    const SelectCase &c = GetParam();
    PanelWindow w;
    w.init();
    w.append(c.record);
    QStringList posted;
    QObject observer;
    // Added after the search has been posted, so the list starts with what the selection sends.
    NotificationCenter::defaultCenter()->addObserver(&observer, QString(), nullptr,
                                                     [&](const Notification &n) { posted << n.name; });
    w.panel->didSelectItem(0, 0);
    EXPECT_TRUE(posted.contains(QStringLiteral("ClearContentsView")));
    // The popover closes in every case, including the one that opens nothing.
    EXPECT_EQ(w.host->dismissals, 1);
    if (*c.openedKind) {
        ASSERT_EQ(w.host->opened.size(), 1u);
        EXPECT_EQ(w.host->opened.at(0).kind, QString::fromLatin1(c.openedKind));
        // An EPUB hit is found again by its text and rank in the reader's own layout.
        EXPECT_EQ(w.host->opened.at(0).hitText, QString::fromUtf8(c.hitText));
        EXPECT_EQ(w.host->opened.at(0).hitRank, c.hitRank);
    } else {
        EXPECT_TRUE(w.host->opened.empty());
    }
}

// Every record belongs to document A, the one the fake reports as open, so no change of notebook
// comes in between. Page 0 opens when the record has a "_percent" and does nothing without one.
// The last EPUB case uses 0.0 and rank 0 to show that zeros there are real values, not missing
// ones.
INSTANTIATE_TEST_SUITE_P(
    SearchPanel, SearchSelect,
    testing::Values(SelectCase{"pdfPage", result("A", 3), "pdf"},
                    SelectCase{"epubPageZeroOpensByPercent", result("A", 0, {{"_percent", 0.4}}),
                               "epub"},
                    SelectCase{"epubHitOpensByItsTextAndRank",
                               result("A", 2, {{"_percent", 0.4}, {"_hit", 3}, {"_hitText", "Persistence"}}),
                               "epub", "Persistence", 3},
                    SelectCase{"epubFirstHitOfAChapterHasRankZero",
                               result("A", 2, {{"_percent", 0.0}, {"_hit", 0}, {"_hitText", "word"}}), "epub",
                               "word", 0},
                    SelectCase{"pdfPageZeroOpensNothing", result("A", 0), ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SearchPanel, ResultOfAnotherDocumentChangesTheNotebookFirst)
{
    PanelWindow w;
    w.init();
    // The fake reports A as the open document, so B is the other one and the panel has to ask for
    // a change first.
    w.append(result(QStringLiteral("B"), 4));
    QVariantMap change;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("ChangeCurrentTopic"), nullptr,
        [&](const Notification &n) { change = n.userInfo; });
    w.panel->didSelectItem(0, 0);
    EXPECT_EQ(change.value(QStringLiteral("bookmd5")).toString(), QStringLiteral("B"));
    EXPECT_EQ(change.value(QStringLiteral("topicid")).toString(), QStringLiteral("T1"));
    // The page must not open within the selection itself, because the change of notebook has only
    // just been asked for.
    EXPECT_TRUE(w.host->opened.empty());
    // The opening comes later through the event loop. The wait ends as soon as it happens; 20
    // seconds is only the upper limit. The fake goes on reporting A all the while, and the page is
    // still opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.host->opened.empty(); }, 20000));
    EXPECT_EQ(w.host->opened.at(0).page, 4);
}

