// SPDX-License-Identifier: AGPL-3.0-or-later
// Passes over whole books in a hidden chapter view: the corpus book paginated, cached and
// searched; passes stopped and restarted; chapters that never report; footnote texts read on
// a queue while the footnote chapter shows.
#include <web/EPubDocument.h>
#include <web/EPubWebView.h>
#include <web/EpubChapterPass.h>
#include <web/EpubSearch.h>
#include <web/EpubXML.h>

#include "../db/NotebookFixture.h"
#include "EpubTestBook.h"
#include "WebWait.h"

#include <db/QlModelTool.h>
#include <platform/foundation/ArchiveExtract.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

const QString kShort = QString(32, QLatin1Char('e'));
const QString kLong = QString(64, QLatin1Char('e'));

// The screen the small books are measured on: 500 × 400 at the normal text size, in the
// default font and margins. A chapter view that shows what a pass measured uses the same.
const QSizeF kScreen(500, 400);
constexpr int kTextSize = 116;

// Starts measuring the chapters of a book (or of a search's book) on that screen.
template<typename Book>
void measureChapters(Book &book)
{
    book.refreshPages(kScreen, kTextSize, QString(), 0, 0);
}

class EpubPassTest : public dbtest::NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        const auto unpacked = ArchiveExtract::unpackEpub(
            QStringLiteral(CORVANELLE_CORPUS_DIR "/epub/live-manual.en.epub"), kLong, m_cache.path());
        ASSERT_TRUE(unpacked) << unpacked.error().message.toStdString();
        m_folder = *unpacked;
    }
    std::unique_ptr<EPubDocument> openBook(const QString &folder)
    {
        auto doc = EPubDocument::open(folder, kShort, kLong);
        if (doc)
            doc->setManagedObjectContext(mainContext());
        return doc;
    }
    static bool waitReady(EPubDocument *doc, int ms = 180000)
    {
        return webtest::waitUntil([doc] { return doc->pageRangeOK(); }, ms);
    }
    QTemporaryDir m_cache;
    QString m_folder;
};

bool blank(const QImage &image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// With CORVANELLE_SHOTS set to a folder, result pictures are kept there to be looked at.
void keepShot(const QString &name, const QImage &picture)
{
    const QString folder = qEnvironmentVariable("CORVANELLE_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Where two pictures part, for a failure's message: sizes, how many pixels differ and the
// rectangle holding them (a blank band tells an unfinished frame from a shifted page).
std::string pictureDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.devicePixelRatio() != b.devicePixelRatio())
        return QStringLiteral("sizes %1x%2@%3 and %4x%5@%6")
            .arg(a.width()).arg(a.height()).arg(a.devicePixelRatio())
            .arg(b.width()).arg(b.height()).arg(b.devicePixelRatio())
            .toStdString();
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    QRect differ;
    int count = 0, blankInSecond = 0;
    const QRgb background = y.pixel(0, 0);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            if (x.pixel(col, row) != y.pixel(col, row)) {
                ++count;
                differ |= QRect(col, row, 1, 1);
                blankInSecond += y.pixel(col, row) == background;
            }
    return QStringLiteral("%1 pixels differ within %2,%3 %4x%5 (%6 of them plain in the second)")
        .arg(count).arg(differ.x()).arg(differ.y()).arg(differ.width()).arg(differ.height()).arg(blankInSecond)
        .toStdString();
}

TEST_F(EpubPassTest, TheCorpusBookPaginatesOnceAndOpensFromTheCacheAfterwards)
{
    auto doc = openBook(m_folder);
    ASSERT_TRUE(doc);
    const int chapters = doc->pageCount();
    ASSERT_GT(chapters, 10);
    doc->refreshPages(QSizeF(900, 640), 116, QStringLiteral("Helvetica Neue"), 0, 0.05);
    EXPECT_FALSE(doc->pageRangeOK());
    ASSERT_TRUE(waitReady(doc.get()));
    EXPECT_FALSE(doc->fromCache());
    const QList<QlEpubRange::Range> ranges = doc->pageRangeLst();
    ASSERT_EQ(ranges.size(), chapters);
    quint32 at = 0;
    for (const auto &r : ranges) {
        EXPECT_EQ(r.location, at);
        EXPECT_GE(r.length, 1u);
        at += r.length;
    }
    EXPECT_GT(at, quint32(chapters)); // some chapters take several screens
    // The anchors of the table of contents inside chapters, one dictionary per book.
    store::Record *setting = tool()->getSetting();
    ASSERT_TRUE(setting);
    const QVariantMap book = setting->valueForKey("uistatus").toMap().value("epubpercents").toMap().value(kLong).toMap();
    EXPECT_FALSE(book.isEmpty());
    for (auto it = book.cbegin(); it != book.cend(); ++it) {
        EXPECT_TRUE(it.key().contains('#')) << it.key().toStdString();
        EXPECT_GT(it.value().toDouble(), 0);
        EXPECT_LE(it.value().toDouble(), 1);
    }
    ASSERT_TRUE(mainContext()->save().ok());

    // A second open with the same setting needs no pass; another font size does.
    auto again = openBook(m_folder);
    again->refreshPages(QSizeF(900, 640), 116, QStringLiteral("Helvetica Neue"), 0, 0.05);
    EXPECT_TRUE(again->pageRangeOK());
    EXPECT_TRUE(again->fromCache());
    EXPECT_EQ(again->pageRangeLst(), ranges);
    again->refreshPages(QSizeF(900, 640), 140, QStringLiteral("Helvetica Neue"), 0, 0.05);
    EXPECT_FALSE(again->pageRangeOK());
}

// A pass stopped half-way ends at once and finishes nothing; a stale timer or load of it
// never reaches the next pass, which completes; a book without chapters completes empty.
TEST_F(EpubPassTest, StoppedPassesLeaveNothingAndTheNextCompletes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", "<p>a</p>"}, {"b.xhtml", "<p>b</p>"}, {"c.xhtml", "<p>c</p>"}}, {}));
    auto doc = openBook(dir.path());
    ASSERT_TRUE(doc);
    QSignalSpy ready(doc.get(), &EPubDocument::pagesReady);
    measureChapters(*doc);
    ASSERT_TRUE(webtest::waitUntil([&] { return doc->pageRangeLst().size() >= 1; }, 30000));
    const int startIndex = doc->pass()->startIndex();
    doc->stopRefresh();
    EXPECT_TRUE(doc->pageRangeLst().isEmpty());
    EXPECT_FALSE(doc->pass()->running());
    EXPECT_EQ(doc->pass()->view(), nullptr);
    webtest::settle(500);
    EXPECT_EQ(ready.count(), 0);
    EXPECT_TRUE(doc->pageRangeLst().isEmpty());

    measureChapters(*doc);
    EXPECT_EQ(doc->pass()->startIndex(), startIndex + 3);
    ASSERT_TRUE(waitReady(doc.get(), 30000));
    EXPECT_EQ(doc->pageRangeLst().size(), 3);
    EXPECT_EQ(ready.count(), 1);

    QTemporaryDir emptyDir;
    ASSERT_TRUE(epubtest::writeBook(emptyDir.path(), {}, {}));
    if (auto empty = openBook(emptyDir.path())) {
        measureChapters(*empty);
        ASSERT_TRUE(waitReady(empty.get(), 10000));
        EXPECT_TRUE(empty->pageRangeLst().isEmpty());
    }
}

// Chapters that never report loading still count, with the page count the view has, so a
// pass always ends.
TEST_F(EpubPassTest, AChapterThatNeverReportsCountsAfterTheTimeOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", "<p>a</p>"}, {"b.xhtml", "<p>b</p>"}}, {}));
    auto doc = openBook(dir.path());
    ASSERT_TRUE(doc);
    doc->pass()->setChapterTimeoutMs(1);
    measureChapters(*doc);
    ASSERT_TRUE(waitReady(doc.get(), 10000));
    ASSERT_EQ(doc->pageRangeLst().size(), 2);
    for (const auto &r : doc->pageRangeLst())
        EXPECT_EQ(r.length, 0u);
}

// The chapter page a reader waits for loads alone: a pass started at once beside it in the
// same window (as a new font or size counts again while a chapter loads) starts no chapter of
// its own until that page has loaded, and then counts the whole book.
TEST_F(EpubPassTest, APassStartsNoChapterWhileTheReadingPageOfItsWindowLoads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", "<p>a</p>"}, {"b.xhtml", "<p>b</p>"}}, {}));
    auto doc = openBook(dir.path());
    ASSERT_TRUE(doc);
    QWidget window;
    window.resize(kScreen.toSize());
    window.show();
    doc->pass()->setHost(&window);
    auto *page = new EPubWebView(&window);
    page->resize(kScreen.toSize());
    page->setBookFolder(dir.path());
    page->show();

    bool beside = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (doc->pass()->currentChapter() >= 0 && page->inLoading())
            beside = true;
    });
    watch.start();
    measureChapters(*doc);
    page->loadUrl(doc->getPageUrl(0), 0);
    ASSERT_TRUE(waitReady(doc.get(), 30000));
    EXPECT_TRUE(page->loaded());
    EXPECT_FALSE(beside) << "a chapter of the pass loaded while the reading page loaded its own";
    EXPECT_EQ(doc->pageRangeLst().size(), 2);
}

// Books may list places inside a file as chapters of their own ("long.xhtml#mid"): such a
// chapter is its whole file, shown at the element; a fragment the file lacks shows its start;
// a listed file that is missing is one empty screen page.
TEST_F(EpubPassTest, ChaptersListedWithFragmentsShowTheirFileAtTheElement)
{
    QTemporaryDir dir;
    QString longText;
    for (int i = 0; i < 80; ++i)
        longText += QStringLiteral("<p%1>Paragraph %2 with enough words to fill a line or two of the page.</p>")
                        .arg(i == 40   ? QStringLiteral(" id=\"mid\"")
                             : i == 60 ? QStringLiteral(" id=\"half%way\"")
                                       : QString())
                        .arg(i);
    ASSERT_TRUE(epubtest::writeBook(dir.path(),
                                    {{"long.xhtml", longText},
                                     {"long.xhtml#mid", QString()},
                                     {"long.xhtml#nowhere", QString()},
                                     {"gone.xhtml", QString()},
                                     {"short.xhtml", "<p>s</p>"}},
                                    {{"Middle", "long.xhtml#mid", {}}, {"Later", "long.xhtml#half%25way", {}}}));
    auto doc = openBook(dir.path());
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 5);
    const QString longFile = QFileInfo(dir.path() + "/OEBPS/long.xhtml").absoluteFilePath();
    EXPECT_EQ(EPubWebView::splitAddress(doc->getPageUrl(1)).file, longFile);
    EXPECT_EQ(EPubWebView::splitAddress(doc->getPageUrl(1)).fragment, "mid");

    measureChapters(*doc);
    ASSERT_TRUE(waitReady(doc.get(), 60000));
    const QList<QlEpubRange::Range> ranges = doc->pageRangeLst();
    ASSERT_EQ(ranges.size(), 5);
    const quint32 whole = ranges.at(0).length;
    EXPECT_GT(whole, 3u);
    const quint32 expected[] = {whole, whole, whole, 1, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ranges.at(i).length, expected[i]) << "chapter " << i;
    // The table of contents' place inside the file, found while its chapters paginated.
    const QVariantMap book = tool()->getSetting()->valueForKey("uistatus").toMap().value("epubpercents").toMap().value(kLong).toMap();
    const double mid = book.value(doc->getPageUrl(1)).toDouble();
    EXPECT_GT(mid, 0.3);
    EXPECT_LT(mid, 0.7);
    // An anchor name holding "%" is listed with it written "%25": its place is measured by the
    // name itself and kept under the link as listed.
    const double later = book.value(longFile + "#half%25way").toDouble();
    EXPECT_GT(later, mid + 0.1);
    EXPECT_LT(later, 0.95);

    // In a chapter view: the page at the element; the start where the element is missing; a
    // place asked for while loading wins over the fragment.
    struct Case
    {
        const char *name;
        int chapter;
        std::optional<int> askedPage;
        bool expectMiddle;
    };
    const Case cases[] = {
        {"fragment", 1, std::nullopt, true},
        {"absent fragment", 2, std::nullopt, false},
        {"no fragment", 0, std::nullopt, false},
        {"page asked while loading", 1, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EPubWebView view;
        view.resize(kScreen.toSize());
        view.setFontSize(kTextSize); // as the pass measured
        view.setBookFolder(dir.path());
        view.show();
        QSignalSpy loaded(&view, &EPubWebView::loadedWithSuccess);
        view.loadUrl(doc->getPageUrl(c.chapter), 0);
        if (c.askedPage)
            view.setPageOff(*c.askedPage);
        ASSERT_TRUE(loaded.wait(30000));
        EXPECT_EQ(view.currentUrl(), doc->getPageUrl(c.chapter));
        EXPECT_EQ(view.chapterFile(), longFile);
        EXPECT_EQ(view.pageFile(), "long.xhtml");
        EXPECT_EQ(view.pageCount(), whole);
        ASSERT_TRUE(webtest::waitUntil([&] { return view.pageState().contains("scroll"); }, 20000));
        const int page = view.pageOff();
        if (c.expectMiddle) {
            EXPECT_GT(page, 0);
            EXPECT_LT(page, int(whole) - 1);
        } else {
            EXPECT_EQ(page, 0);
        }
    }
}

struct SearchRun
{
    QList<QVariantMap> results;
    QList<double> progress;
    QList<bool> finished;
};

// Searches the book in `folder` for `text` in a hidden view of the screen above, for `container`,
// its results and finishes collected in `run`, and waits up to a minute for the search to finish;
// `container` then stops observing results unless `keepObserving`. `pictureHelpers` >= 0 sets
// the search's hidden helper views. The search, for its counts; null when it could not be made
// or did not finish.
std::unique_ptr<EpubSearch> searchToTheEnd(const QString &folder, const QString &text, QWidget &container,
                                           SearchRun &run, int pictureHelpers = -1, bool keepObserving = false,
                                           const std::function<void(EpubSearch &)> &prepare = {})
{
    NotificationCenter::defaultCenter()->addObserver(&container, QStringLiteral("AppendSearchResult"), &container,
                                                     [&run](const Notification &n) { run.results << n.userInfo; });
    auto search = EpubSearch::create(folder, QString(), text, {},
                                     [&run](bool stopped) { run.finished << stopped; }, &container);
    if (!search) {
        ADD_FAILURE() << "no search for " << text.toStdString();
        return nullptr;
    }
    if (pictureHelpers >= 0)
        search->setPictureHelpers(pictureHelpers);
    if (prepare)
        prepare(*search);
    measureChapters(*search);
    const bool finished = webtest::waitUntil([&run] { return !run.finished.isEmpty(); }, 60000);
    if (!keepObserving)
        NotificationCenter::defaultCenter()->removeObserver(&container);
    if (!finished) {
        ADD_FAILURE() << "the search for " << text.toStdString() << " did not finish";
        return nullptr;
    }
    return search;
}

// Results arrive for the container view that asked, with the chapter's stored page, the
// screen page across the book and a picture that is not blank.
TEST_F(EpubPassTest, SearchingTheCorpusBookFindsAKnownWordWithPictures)
{
    QWidget container;
    SearchRun run;
    NotificationCenter::defaultCenter()->addObserver(&container, QStringLiteral("AppendSearchResult"), &container,
                                                     [&](const Notification &n) { run.results << n.userInfo; });
    auto search = EpubSearch::create(m_folder, kLong, QStringLiteral("syslinux"),
                                     [&](double p) { run.progress << p; },
                                     [&](bool stopped) { run.finished << stopped; }, &container);
    ASSERT_TRUE(search);
    const int chapters = search->document()->pageCount();
    search->refreshPages(QSizeF(600, 800), 116, QStringLiteral("Helvetica Neue"), 0, 0);
    ASSERT_TRUE(webtest::waitUntil([&] { return !run.finished.isEmpty(); }, 180000));
    EXPECT_EQ(run.finished, QList<bool>{false});
    EXPECT_EQ(run.progress.size(), chapters);
    EXPECT_NEAR(run.progress.last(), 1.0, 1e-9);
    ASSERT_GE(run.results.size(), 2);
    int lastBookpage = 0;
    // The book lists its files many times over, at elements inside them: a hit is listed once,
    // and a rank and words around it name it within its file.
    QSet<QString> hits;
    for (const QVariantMap &r : std::as_const(run.results)) {
        const QString hit = QStringList{r.value("_hit").toString(), r.value("text").toString(),
                                        r.value("match").toString(), r.value("after").toString()}
                                .join(QLatin1Char('|'));
        EXPECT_FALSE(hits.contains(hit)) << "listed again on page " << r.value("bookpage").toInt() << ": "
                                         << hit.toStdString();
        hits << hit;
        EXPECT_EQ(r.value("md5").toString(), kLong);
        EXPECT_GE(r.value("page").toInt(), 1);
        EXPECT_GE(r.value("bookpage").toInt(), lastBookpage);
        lastBookpage = r.value("bookpage").toInt();
        EXPECT_EQ(r.value("match").toString().toLower(), QStringLiteral("syslinux"));
        const QImage picture = QImage::fromData(r.value("image").toByteArray(), "PNG");
        EXPECT_EQ(picture.size(), QSize(700, 154));
        EXPECT_FALSE(blank(picture));
        keepShot(QStringLiteral("epub-search-%1-%2").arg(lastBookpage, 4, 10, QLatin1Char('0')).arg(&r - run.results.constData()),
                 picture);
    }
    NotificationCenter::defaultCenter()->removeObserver(&container);
}

// Four screen pages, each of its own colour with one hit: every hit's picture is taken after
// the hidden page shows that screen, not the one before it.
TEST_F(EpubPassTest, EachHitPictureShowsTheScreenPageOfItsHit)
{
    QTemporaryDir dir;
    const QList<QColor> colours{QColor(220, 0, 0), QColor(0, 200, 0), QColor(0, 0, 230), QColor(230, 200, 0)};
    QString body;
    for (const QColor &c : colours)
        body += QStringLiteral("<div style=\"background:%1;height:250px;break-after:column;\">"
                               "<p>Some words before the</p><p>quarry</p><p>and after it.</p></div>")
                    .arg(c.name());
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", body}}, {}));
    QWidget container;
    SearchRun run;
    const auto search = searchToTheEnd(dir.path(), QStringLiteral("quarry"), container, run);
    ASSERT_TRUE(search);
    ASSERT_EQ(run.results.size(), colours.size());
    // The pictures followed the frame that showed their scroll's mark, at whatever device pixel
    // ratio the test runs (a second run sets a fractional one), not the wait's time-out: a mark
    // looked for in the wrong rows is never seen, so every picture waits it out. On a loaded
    // machine one frame can come later than the wait, so only all of them counts as the fault.
    EXPECT_LT(search->timedOutMarks(), run.results.size());
    EXPECT_EQ(search->unpicturedPages(), 0);
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    for (int i = 0; i < run.results.size(); ++i) {
        const QVariantMap &r = run.results.at(i);
        EXPECT_EQ(r.value("bookpage").toInt(), i + 1);
        const QImage picture = QImage::fromData(r.value("image").toByteArray(), "PNG");
        ASSERT_FALSE(picture.isNull());
        QList<int> seen(colours.size(), 0);
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2)
                for (int k = 0; k < colours.size(); ++k)
                    seen[k] += near(picture.pixelColor(x, y), colours.at(k));
        for (int k = 0; k < colours.size(); ++k) {
            if (k == i)
                EXPECT_GT(seen.at(k), 1000) << "hit " << i;
            else
                EXPECT_EQ(seen.at(k), 0) << "hit " << i << " shows the colour of page " << k;
        }
    }
}

// Every hit's picture shows its hit marked, whichever view drew it: the pass's view alone or
// with helpers, a view's first picture of a chapter or a later one. The file's second chapter
// lists none of them again.
TEST_F(EpubPassTest, EveryHitPictureShowsItsHitMarked)
{
    QTemporaryDir dir;
    QString body;
    for (int i = 0; i < 5; ++i)
        body += QStringLiteral("<div id=\"p%1\" style=\"height:250px;break-after:column;\"><p>Plain words before "
                               "the quarry and plain words after it.</p></div>")
                    .arg(i);
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", body}, {"a.xhtml#p3", QString()}}, {}));
    // The search's mark: yellow under the text, white pages and black text around it.
    const auto marked = [](const QImage &picture) {
        int yellow = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                yellow += c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() < 120;
            }
        return yellow;
    };
    for (const int helpers : {0, EpubSearch::kPictureHelpers}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        QWidget container;
        SearchRun run;
        // The pass's view waits for a helper: on a busy machine it could picture all five pages
        // before the helpers had loaded theirs, and the helpers' pictures would go unchecked.
        const auto search = searchToTheEnd(dir.path(), QStringLiteral("quarry"), container, run, helpers,
                                           false, [](EpubSearch &s) { s.setPassWaitsForAHelper(true); });
        ASSERT_TRUE(search);
        ASSERT_EQ(run.results.size(), 5);
        EXPECT_EQ(search->drawnPages(), 5);
        if (helpers > 0) {
            EXPECT_GT(search->helperPictures(), 0);
        }
        for (int i = 0; i < run.results.size(); ++i) {
            const QImage picture = QImage::fromData(run.results.at(i).value("image").toByteArray(), "PNG");
            ASSERT_FALSE(picture.isNull()) << "result " << i;
            EXPECT_GT(marked(picture), 500) << "result " << i << " shows its hit unmarked";
        }
    }
}

// A page whose frames never show the search's mark (here the chapter's style hides it) is
// scrolled and waited for again, a bounded number of times, and its results then go without
// pictures: a picture taken when the wait ran out may show another page, and never passes for
// the one waited for. The search still ends with every result.
TEST_F(EpubPassTest, APageNeverSeenMarkedGivesResultsWithoutPictures)
{
    QTemporaryDir dir;
    const QString body = QStringLiteral("<style>#quills-frame-mark { display: none !important; }</style>"
                                        "<div style=\"height:250px;break-after:column;\"><p>One quarry.</p></div>"
                                        "<div style=\"height:250px;\"><p>Another quarry.</p></div>");
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", body}}, {}));
    QWidget container;
    SearchRun run;
    const auto search = searchToTheEnd(dir.path(), QStringLiteral("quarry"), container, run);
    ASSERT_TRUE(search);
    EXPECT_EQ(run.finished, QList<bool>{false});
    ASSERT_EQ(run.results.size(), 2);
    EXPECT_EQ(search->unpicturedPages(), 2);
    EXPECT_EQ(search->timedOutMarks(), 2 * EpubSearch::kMarkTries);
    for (int i = 0; i < run.results.size(); ++i) {
        const QVariantMap &r = run.results.at(i);
        EXPECT_EQ(r.value("bookpage").toInt(), i + 1);
        EXPECT_EQ(r.value("match").toString(), QStringLiteral("quarry"));
        EXPECT_FALSE(r.contains("image")) << "result " << i;
    }
}

// The hidden views that help picture a chapter's pages give the results the pass's view gives
// alone: the same records in the same order, pictures alike pixel for pixel, hits and skims.
TEST_F(EpubPassTest, HelperViewsPictureAsThePassViewAlone)
{
    QTemporaryDir dir;
    QString many, few;
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("<p>Line %1 of a long chapter%2, words enough to wrap once or twice in a narrow "
                               "page.</p>").arg(i).arg(i % 3 == 0 ? QStringLiteral(" with a quarry and a second quarry") : QString());
    few = QStringLiteral("<p>Only one quarry here.</p>");
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", many}, {"b.xhtml", few}, {"c.xhtml", many}}, {}));
    for (const QString &text : {QStringLiteral("quarry"), QString::fromLatin1(EpubSearch::kSkim)}) {
        QList<QList<QVariantMap>> runs;
        int helped = 0;
        for (const int helpers : {0, EpubSearch::kPictureHelpers}) {
            QWidget container;
            SearchRun run;
            const auto search = searchToTheEnd(dir.path(), text, container, run, helpers);
            ASSERT_TRUE(search);
            EXPECT_EQ(run.finished, QList<bool>{false});
            if (helpers == 0) {
                EXPECT_EQ(search->helperPictures(), 0);
            }
            helped = search->helperPictures();
            runs << run.results;
        }
        EXPECT_GT(helped, 2) << text.toStdString();
        ASSERT_GT(runs.at(0).size(), 6) << text.toStdString();
        ASSERT_EQ(runs.at(0).size(), runs.at(1).size()) << text.toStdString();
        for (qsizetype i = 0; i < runs.at(0).size(); ++i) {
            QVariantMap alone = runs.at(0).at(i), helped = runs.at(1).at(i);
            const QImage a = QImage::fromData(alone.take("image").toByteArray(), "PNG");
            const QImage b = QImage::fromData(helped.take("image").toByteArray(), "PNG");
            EXPECT_EQ(alone, helped) << text.toStdString() << " result " << i;
            ASSERT_FALSE(a.isNull());
            EXPECT_FALSE(blank(a)) << text.toStdString() << " result " << i;
            EXPECT_TRUE(a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32))
                << text.toStdString() << " result " << i << ": " << pictureDifference(a, b);
        }
    }
}

// The engine may show a frame that carries a scroll's mark before the rest of the page is
// drawn (plain background where text is). Here the first marked frame of every scroll lacks a
// band of the page: the results and their pictures are still those of a search whose frames
// came whole, hits and skims, pass view alone and with helpers.
TEST_F(EpubPassTest, AMarkedFrameShownBeforeThePageIsDrawnIsNotPictured)
{
    QTemporaryDir dir;
    QString many;
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("<p>Line %1 of a long chapter%2, words enough to wrap once or twice in a narrow "
                               "page.</p>").arg(i).arg(i % 3 == 0 ? QStringLiteral(" with a quarry") : QString());
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", many}}, {}));
    // The band from a third to two thirds of the page's height painted as the top margin.
    const auto unfinished = [](const QImage &frame) {
        QImage out = frame.copy();
        const QColor plain = out.pixelColor(out.width() / 2, 1);
        for (int y = out.height() / 3; y < 2 * out.height() / 3; ++y)
            for (int x = 0; x < out.width(); ++x)
                out.setPixelColor(x, y, plain);
        return out;
    };
    for (const QString &text : {QStringLiteral("quarry"), QString::fromLatin1(EpubSearch::kSkim)}) {
        for (const int helpers : {0, EpubSearch::kPictureHelpers}) {
            SCOPED_TRACE(text.toStdString() + " with " + std::to_string(helpers) + " helpers");
            QList<QList<QVariantMap>> runs;
            for (const bool cut : {false, true}) {
                QWidget container;
                SearchRun run;
                const auto search = searchToTheEnd(dir.path(), text, container, run, helpers, false, [&](EpubSearch &s) {
                    if (cut)
                        s.setFirstMarkedFrameFilter(unfinished);
                });
                ASSERT_TRUE(search);
                EXPECT_EQ(run.finished, QList<bool>{false});
                EXPECT_EQ(search->unpicturedPages(), 0);
                EXPECT_EQ(search->unsettledPictures(), 0);
                if (cut) {
                    EXPECT_GE(search->changedFrames(), search->drawnPages());
                }
                runs << run.results;
            }
            ASSERT_GT(runs.at(0).size(), 2);
            ASSERT_EQ(runs.at(0).size(), runs.at(1).size());
            for (qsizetype i = 0; i < runs.at(0).size(); ++i) {
                QVariantMap whole = runs.at(0).at(i), cut = runs.at(1).at(i);
                const QImage a = QImage::fromData(whole.take("image").toByteArray(), "PNG");
                const QImage b = QImage::fromData(cut.take("image").toByteArray(), "PNG");
                EXPECT_EQ(whole, cut) << "result " << i;
                ASSERT_FALSE(a.isNull());
                EXPECT_FALSE(blank(a)) << "result " << i;
                EXPECT_TRUE(a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32))
                    << "result " << i << ": " << pictureDifference(a, b);
            }
        }
    }
}

// A page that never stops changing (an endless animation beside its text) gives no two frames
// alike: each page's picture is taken after a bounded number of new marks and counted as
// unsettled, and the search ends with every result pictured.
TEST_F(EpubPassTest, APageThatNeverSettlesIsPicturedAfterBoundedTries)
{
    QTemporaryDir dir;
    const QString body = QStringLiteral(
        "<style>@keyframes turn { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }"
        "#turning { position: fixed; left: 200px; top: 150px; width: 80px; height: 80px;"
        " background: linear-gradient(90deg, red, blue); animation: turn 0.7s linear infinite; }</style>"
        "<div id=\"turning\"></div>"
        "<div style=\"height:250px;break-after:column;\"><p>One quarry.</p></div>"
        "<div style=\"height:250px;\"><p>Another quarry.</p></div>");
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", body}}, {}));
    QWidget container;
    SearchRun run;
    QElapsedTimer clock;
    clock.start();
    const auto search = searchToTheEnd(dir.path(), QStringLiteral("quarry"), container, run, 0);
    ASSERT_TRUE(search);
    EXPECT_EQ(run.finished, QList<bool>{false});
    ASSERT_EQ(run.results.size(), 2);
    EXPECT_EQ(search->drawnPages(), 2);
    EXPECT_EQ(search->unsettledPictures(), 2);
    EXPECT_GT(search->changedFrames(), 0);
    EXPECT_LE(search->changedFrames(), 2 * EpubSearch::kSettleTries);
    for (int i = 0; i < run.results.size(); ++i) {
        const QImage picture = QImage::fromData(run.results.at(i).value("image").toByteArray(), "PNG");
        ASSERT_FALSE(picture.isNull()) << "result " << i;
        EXPECT_FALSE(blank(picture)) << "result " << i;
    }
}

// A book may list one file several times, at elements inside it, and each of those chapters
// shows the whole file. A search lists the file's hits once, with its first chapter (they were
// listed again with every later chapter of the file); a skim gives every chapter's screen pages,
// a chapter of the file before taking that chapter's pictures, which are the pictures the file's
// pages give when drawn afresh.
TEST_F(EpubPassTest, AFileListedSeveralTimesGivesItsHitsOnceAndItsSkimPagesEveryTime)
{
    QTemporaryDir dir;
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("<p%1>Line %2 of a long chapter%3, words enough to wrap once or twice in a "
                               "narrow page.</p>")
                    .arg(i == 20 ? QStringLiteral(" id=\"mid\"") : i == 39 ? QStringLiteral(" id=\"end\"") : QString())
                    .arg(i)
                    .arg(i % 4 == 0 ? QStringLiteral(" with a quarry") : QString());
    ASSERT_TRUE(epubtest::writeBook(dir.path(),
                                    {{"a.xhtml", text},
                                     {"a.xhtml#mid", QString()},
                                     {"b.xhtml", "<p>One quarry.</p>"},
                                     {"a.xhtml#end", QString()}},
                                    {}));
    for (const QString &find : {QStringLiteral("quarry"), QString::fromLatin1(EpubSearch::kSkim)}) {
        SCOPED_TRACE(find.toStdString());
        const bool skimming = find == QLatin1String(EpubSearch::kSkim);
        QWidget container;
        SearchRun run;
        const auto search = searchToTheEnd(dir.path(), find, container, run);
        ASSERT_TRUE(search);
        QList<QList<QVariantMap>> chapters(4);
        for (const QVariantMap &r : std::as_const(run.results))
            chapters[r.value("page").toInt() - 1] << r;
        ASSERT_EQ(chapters.at(2).size(), 1);
        QSet<int> pagesOfA;
        for (const QVariantMap &r : std::as_const(chapters.at(0)))
            pagesOfA << r.value("bookpage").toInt();
        ASSERT_GT(pagesOfA.size(), 2);
        if (!skimming) {
            ASSERT_EQ(chapters.at(0).size(), 10);
            for (const int c : {1, 3})
                EXPECT_TRUE(chapters.at(c).isEmpty()) << "chapter " << c << " listed the hits of its file again";
            // The hit of b lies past every screen page of the chapters before it.
            const int pagesBeforeB = chapters.at(2).first().value("bookpage").toInt() - 1;
            EXPECT_GE(pagesBeforeB, 2 * *std::max_element(pagesOfA.cbegin(), pagesOfA.cend()));
            EXPECT_EQ(search->drawnPages(), pagesOfA.size() + 1);
            continue;
        }
        ASSERT_EQ(chapters.at(0).size(), pagesOfA.size());
        // The chapter after its own file drew nothing; the one after another file drew its pages.
        EXPECT_EQ(search->drawnPages(), 2 * pagesOfA.size() + 1);
        for (const int c : {1, 3}) {
            ASSERT_EQ(chapters.at(c).size(), chapters.at(0).size()) << "chapter " << c;
            // The same screen pages, further on in the book.
            const int shift = chapters.at(c).first().value("bookpage").toInt() - chapters.at(0).first().value("bookpage").toInt();
            EXPECT_GE(shift, chapters.at(0).last().value("bookpage").toInt()) << "chapter " << c;
            for (qsizetype i = 0; i < chapters.at(0).size(); ++i) {
                QVariantMap first = chapters.at(0).at(i), again = chapters.at(c).at(i);
                EXPECT_EQ(again.value("bookpage").toInt(), first.value("bookpage").toInt() + shift);
                const QImage a = QImage::fromData(first.take("image").toByteArray(), "PNG");
                const QImage b = QImage::fromData(again.take("image").toByteArray(), "PNG");
                ASSERT_FALSE(a.isNull());
                EXPECT_FALSE(blank(a));
                EXPECT_TRUE(a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32))
                    << "chapter " << c << " result " << i << ": " << pictureDifference(a, b);
                for (const char *key : {"bookpage", "page"}) {
                    first.remove(key);
                    again.remove(key);
                }
                EXPECT_EQ(first, again) << "chapter " << c << " result " << i;
            }
        }
    }
}

TEST_F(EpubPassTest, ASkimGivesEveryScreenPageAndAStoppedSearchSaysSo)
{
    QTemporaryDir dir;
    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QStringLiteral("<p>Paragraph %1 with enough words to fill a line or two of the page.</p>").arg(i);
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", longText}, {"b.xhtml", "<p>b</p>"}}, {}));
    QWidget container;
    SearchRun run;
    const auto search = searchToTheEnd(dir.path(), QString::fromLatin1(EpubSearch::kSkim), container, run, -1, true);
    ASSERT_TRUE(search);
    ASSERT_GE(run.results.size(), 3);
    const int firstChapterPages = int(run.results.size()) - 1;
    for (int i = 0; i < run.results.size(); ++i) {
        const QVariantMap &r = run.results.at(i);
        EXPECT_FALSE(r.contains("md5")); // a book without identity
        EXPECT_EQ(r.value("bookpage").toInt(), i + 1);
        if (i < firstChapterPages) {
            EXPECT_NEAR(r.value("_percent").toDouble(), double(i) / firstChapterPages, 1e-9);
        }
        const QImage picture = QImage::fromData(r.value("image").toByteArray(), "PNG");
        keepShot(QStringLiteral("epub-skim-%1").arg(i), picture);
        EXPECT_EQ(picture.height(), 400);
        EXPECT_EQ(picture.width(), 500);
        // The bottom margin is as blank at the left, where the search marks its frames, as in
        // the middle.
        for (int x = 0; x < 24; ++x)
            EXPECT_EQ(picture.pixel(x, 399), picture.pixel(250, 399)) << "page " << i << " x " << x;
    }

    // Stopped while it runs: the finish says so, once, and nothing more arrives.
    run = {};
    measureChapters(*search);
    ASSERT_TRUE(webtest::waitUntil([&] { return !run.results.isEmpty(); }, 30000));
    search->stopRefresh();
    EXPECT_EQ(run.finished, QList<bool>{true});
    const auto count = run.results.size();
    webtest::settle(500);
    EXPECT_EQ(run.results.size(), count);
    EXPECT_EQ(run.finished, QList<bool>{true});
    NotificationCenter::defaultCenter()->removeObserver(&container);
}

// The document pane's search: a view of 600 × 800 at font 120 and margin 30, nothing asked for
// before its second's delay, and every chapter's results a moment (0.2 s) after the page has
// answered — its hit list, or its load for a skim.
TEST_F(EpubPassTest, ThePanesSearchStartsLateAndResultsFollowEachAnswerAfterAPause)
{
    QTemporaryDir dir;
    ASSERT_TRUE(epubtest::writeBook(dir.path(),
                                    {{"a.xhtml", "<p>The quarry lies east.</p><p>Another quarry.</p>"},
                                     {"b.xhtml", "<p>No quarry here? One quarry.</p>"}},
                                    {}));
    for (const QString &text : {QStringLiteral("quarry"), QString::fromLatin1(EpubSearch::kSkim)}) {
        SCOPED_TRACE(text.toStdString());
        QWidget container;
        QList<qint64> resultAt;
        QList<int> resultPage;
        QList<qint64> loadedAt;
        QElapsedTimer clock;
        NotificationCenter::defaultCenter()->addObserver(
            &container, QStringLiteral("AppendSearchResult"), &container, [&](const Notification &n) {
                resultAt << clock.elapsed();
                resultPage << n.userInfo.value("page").toInt();
                const QImage picture = QImage::fromData(n.userInfo.value("image").toByteArray(), "PNG");
                EXPECT_EQ(picture.size(), text == QLatin1String(EpubSearch::kSkim) ? QSize(300, 400) : QSize(700, 154));
            });
        bool finished = false;
        auto search = EpubSearch::create(dir.path(), QString(), text, {}, [&](bool) { finished = true; }, &container);
        ASSERT_TRUE(search);
        clock.start();
        search->start(&container);
        EPubWebView *view = search->pass()->view();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->size(), QSize(600, 800));
        EXPECT_EQ(view->fontSize(), 120);
        EXPECT_EQ(view->fontName(), QStringLiteral("Helvetica Neue"));
        EXPECT_EQ(view->marginPro(), 30);
        QObject::connect(view, &EPubWebView::loadedWithSuccess, &container, [&] { loadedAt << clock.elapsed(); });
        webtest::settle(800);
        EXPECT_EQ(search->pass()->currentChapter(), -1) << "a chapter was asked for before the delay";
        EXPECT_TRUE(loadedAt.isEmpty());
        ASSERT_TRUE(webtest::waitUntil([&] { return finished; }, 60000));
        NotificationCenter::defaultCenter()->removeObserver(&container);
        ASSERT_EQ(loadedAt.size(), 2);
        EXPECT_GE(loadedAt.first(), 1000);
        ASSERT_GE(resultAt.size(), 2);
        for (int i = 0; i < resultAt.size(); ++i) {
            const int chapter = resultPage.at(i) - 1;
            ASSERT_TRUE(chapter == 0 || chapter == 1) << resultPage.at(i);
            // The page's hits come with its first state, which the search takes before the view
            // tells others it has loaded: the load seen here can come a few milliseconds after the
            // pause began (199 ms were measured once under load).
            EXPECT_GE(resultAt.at(i) - loadedAt.at(chapter), EpubSearch::kResultPauseMs - 20) << "result " << i;
        }
        EXPECT_TRUE(resultPage.contains(2)) << "the second chapter gave no result";
    }
}

// A search asked for from a window on the screen lays its chapters out inside that window,
// beyond its edge: no window of its own is shown (one would show through the window and hold
// back the drawing of its pages), and its hits are still pictured.
TEST_F(EpubPassTest, ASearchFromAShownWindowMakesNoWindowOfItsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(epubtest::writeBook(dir.path(), {{"a.xhtml", "<p>The quarry lies east.</p>"}}, {}));
    QWidget window;
    window.resize(500, 400);
    auto *container = new QWidget(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<QImage> pictures;
    NotificationCenter::defaultCenter()->addObserver(
        &window, QStringLiteral("AppendSearchResult"), container, [&](const Notification &n) {
            pictures << QImage::fromData(n.userInfo.value("image").toByteArray(), "PNG");
        });
    auto cleanup = qScopeGuard([&] { NotificationCenter::defaultCenter()->removeObserver(&window); });
    bool finished = false;
    auto search = EpubSearch::create(dir.path(), QString(), QStringLiteral("quarry"), {},
                                     [&](bool) { finished = true; }, container);
    ASSERT_TRUE(search);
    search->refreshPages(QSizeF(EpubSearch::kViewWidth, EpubSearch::kViewHeight), EpubSearch::kFontSize,
                         QStringLiteral("Helvetica Neue"), EpubSearch::kMarginPro, 0);
    EPubWebView *view = search->pass()->view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->window(), &window);
    EXPECT_TRUE(view->isVisible());
    // Nowhere inside the window's own area.
    const QRect inWindow(view->mapTo(&window, QPoint()), view->size());
    EXPECT_FALSE(inWindow.intersects(window.rect())) << inWindow.x() << ", " << inWindow.y();
    ASSERT_TRUE(webtest::waitUntil([&] { return finished; }, 60000));
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top != &window && top->isVisible() && qobject_cast<EPubWebView *>(top))
            << "a chapter view shows as a window of its own";
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_FALSE(pictures.first().isNull());
}

// A footnote book made here: the chapter shows, and the note text behind its link is read on
// a queue and delivered on the main thread.
TEST_F(EpubPassTest, AFootnoteBookShowsItsNote)
{
    QTemporaryDir dir;
    ASSERT_TRUE(epubtest::writeBook(
        dir.path(),
        {{"text.xhtml", "<p>A claim.<a href=\"notes.xhtml#fn1\" id=\"r1\">1</a></p>"},
         {"notes.xhtml", "<aside id=\"fn1\"><p>The source&nbsp;of<br/>the claim.</p></aside>"}},
        {}));
    EPubWebView view;
    view.resize(600, 400);
    view.setBookFolder(dir.path());
    view.show();
    QSignalSpy loaded(&view, &EPubWebView::loadedWithSuccess);
    view.loadUrl(dir.path() + "/OEBPS/text.xhtml", 0);
    ASSERT_TRUE(loaded.wait(30000));
    // The note line: the link's text arrives once the other chapter file has been read.
    QString contents;
    QObject::connect(&view, &EPubWebView::notelineUpdated, &view, [&](const QVariantMap &info) {
        for (const QVariant &v : info.value("noteline").toList()) {
            const QVariantMap link = v.toMap().value("link").toMap();
            if (link.value("type") == "FootNote" && link.contains("contents"))
                contents = link.value("contents").toString();
        }
    });
    view.updateNoteline();
    ASSERT_TRUE(webtest::waitUntil([&] { return !contents.isEmpty(); }, 10000));
    EXPECT_EQ(contents, QString::fromUtf8("The source\u00a0of\nthe claim."));

    EpubXMLRequest request(dir.path() + "/OEBPS/notes.xhtml", nullptr);
    QSignalSpy parsed(&request, &EpubXMLRequest::parsed);
    ASSERT_TRUE(parsed.wait(10000));
    ASSERT_TRUE(request.xml());
    EXPECT_EQ(request.xml()->getTextByFragment("fn1"), contents);
}

// The footnote texts of a chapter and of the files it links to are parsed on the pane's one
// link queue, one file after the other in the order asked, not each on a queue of its own.
TEST_F(EpubPassTest, FootnoteFilesAreParsedOneAfterTheOtherOnThePanesLinkQueue)
{
    QSemaphore gate;
    struct Pane final : EPubWebViewDelegate
    {
        SerialQueue links{nullptr};
        SerialQueue *linkQueue(EPubWebView *) override { return &links; }
    } pane;
    // A failed check still lets the queue go, so that its end does not wait for ever.
    bool released = false;
    const auto letGo = qScopeGuard([&] {
        if (!released)
            gate.release();
    });
    QTemporaryDir dir;
    ASSERT_TRUE(epubtest::writeBook(
        dir.path(),
        {{"text.xhtml", "<p>A claim.<a href=\"a.xhtml#fa\" id=\"ra\">1</a> And another.<a href=\"b.xhtml#fb\" "
                        "id=\"rb\">2</a></p>"},
         {"a.xhtml", "<aside id=\"fa\"><p>First source.</p></aside>"},
         {"b.xhtml", "<aside id=\"fb\"><p>Second source.</p></aside>"}},
        {}));
    EPubWebView view;
    view.setControllerThatObserves(&pane);
    view.resize(600, 400);
    view.setBookFolder(dir.path());
    view.show();
    // The queue is held until every file has been asked for.
    pane.links.async([&gate] { gate.acquire(); });
    QSignalSpy loaded(&view, &EPubWebView::loadedWithSuccess);
    view.loadUrl(dir.path() + "/OEBPS/text.xhtml", 0);
    ASSERT_TRUE(loaded.wait(30000));
    QStringList contents;
    QObject::connect(&view, &EPubWebView::notelineUpdated, &view, [&](const QVariantMap &info) {
        contents.clear();
        for (const QVariant &v : info.value("noteline").toList()) {
            const QVariantMap link = v.toMap().value("link").toMap();
            if (link.value("type") == "FootNote")
                contents << link.value("contents").toString();
        }
    });
    view.updateNoteline();
    ASSERT_TRUE(webtest::waitUntil([&] { return contents.size() == 2; }, 10000));
    const QList<EpubXMLRequest *> requests = view.findChildren<EpubXMLRequest *>();
    ASSERT_EQ(requests.size(), 3);
    QStringList parsedFiles;
    for (EpubXMLRequest *request : requests)
        QObject::connect(request, &EpubXMLRequest::parsed, &view,
                         [&parsedFiles, request] { parsedFiles << QFileInfo(request->xmlFile()).fileName(); });
    webtest::settle(300);
    EXPECT_TRUE(parsedFiles.isEmpty()) << "parsed beside the held link queue: " << parsedFiles.join(',').toStdString();

    // Let go, the parses come one after the other in the order the files were asked for.
    released = true;
    gate.release();
    ASSERT_TRUE(webtest::waitUntil([&] { return parsedFiles.size() == 3; }, 10000));
    EXPECT_EQ(parsedFiles, QStringList({"text.xhtml", "a.xhtml", "b.xhtml"}));
    view.updateNoteline();
    ASSERT_TRUE(webtest::waitUntil([&] { return contents == QStringList({"First source.", "Second source."}); },
                                   10000))
        << contents.join('|').toStdString();
}

} // namespace

