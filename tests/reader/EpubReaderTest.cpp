// SPDX-License-Identifier: AGPL-3.0-or-later
// EPUB books in the reader over a fake book model and chapter page: the open (unpacking,
// font from the reading record), font sizes, the pagination watch and the slider, a chapter
// that grows, one screen forward, files that cannot be unpacked, and the EPUB's focus note.
#include "ReaderFixtures.h"
#include "SelectionFixtures.h"
#include "StandInPane.h"
#include "ReaderStandIns.h"

#include <UnlaunchedApp.h>
#include <TestWait.h>

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <reader/BookViewController.h>
#include <reader/QlUIBookScrollView.h>
#include <reader/ReaderEpub.h>
#include <reader/ReaderServices.h>

#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NotePlayer.h>
#include <platform/foundation/UserDefaults.h>

#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace readertest;

namespace {

const QString kEpubMd5 = QString(32, QLatin1Char('e'));
const QString kEpubTopic = QStringLiteral("topic-e");

struct EpubShared
{
    QList<ReaderEpubBook::Range> ranges;
    bool ok = false;
    int chapters = 5;
    QList<QSizeF> refreshSizes;
    QStringList loaded;
    QList<double> scrolledTo;
    double offsetX = 0, contentWidth = 0;
    unsigned pages = 1;
    QStringList penExcerpting; // "on"/"off" as the chapter was told
    bool chapterScrolls = true; // the chapter's own scrolling, as it was last told
    QStringList currentNotes;  // the notes the chapter was told to mark as current
    QStringList anchors;       // "note noselect hasMenu" as the chapter was told to go to them
    QList<QVariantMap> notelines; // the reader's note line requests, with their parameters
    QStringList places;           // "screen N" / "percent P" as the chapter was told
    QList<int> notesGiven;        // how many notes each chapter was given
    QElapsedTimer highlightEdit;  // since the page's last highlight edit (invalid: none)
    bool loading = false;
    QVariantList toc;              // the book's contents, as a tree
    QHash<QString, int> chapterOf; // chapter file -> chapter index
    double percent = 0;            // where the reading is in the chapter on screen
    QHash<QString, double> fragmentPlaces; // fragment -> where it lies in that chapter
    QString bookmark; // the place the chapter's screen starts at, as its page answers it
    QString visibleFocus; // the current note whose highlight the screen shows (empty: none)
    bool paged = true;    // whether the chapter shows side by side screens
};

class FakeEpubBook final : public ReaderEpubBook
{
public:
    explicit FakeEpubBook(EpubShared *s) : m_s(s) {}
    int pageCount() const override { return m_s->chapters; }
    QString pageUrl(int i) const override { return QStringLiteral("/book/c%1.xhtml").arg(i); }
    QString coverUrl() const override { return {}; }
    int findUrlIndex(const QString &path) const override { return m_s->chapterOf.value(path, -1); }
    QVariantList flatToc() const override { return {}; }
    QVariantList tocTree() const override { return m_s->toc; }
    QString sourceUrl() const override { return {}; }
    void refreshPages(const QSizeF &size, int, const QString &, double, double) override
    {
        m_s->refreshSizes << size;
    }
    void stopRefresh() override {}
    QList<Range> pageRanges() const override { return m_s->ranges; }
    bool pageRangeOK() const override { return m_s->ok; }

private:
    EpubShared *m_s;
};

class FakeEpubPage final : public ReaderEpubPage
{
public:
    FakeEpubPage(EpubShared *s, QWidget *parent) : m_s(s), m_widget(parent) { m_widget.resize(600, 800); }
    QWidget *widget() override { return &m_widget; }
    void loadChapter(const QString &path, int) override
    {
        m_s->loaded << path;
        m_s->offsetX = 0;
    }
    unsigned pageCount() const override { return m_s->pages; }
    double marginPro() const override { return 0; }
    void setFontSize(double size) override { fontSize = size; }
    void setFontName(const QString &) override {}
    void setPercent(double p) override { m_s->places << QStringLiteral("percent %1").arg(p); }
    double percent() const override { return m_s->percent; }
    double percentOfAnchor(const QString &fragment) const override { return m_s->fragmentPlaces.value(fragment, -1); }
    void setPageOff(int page) override
    {
        m_s->places << QStringLiteral("screen %1").arg(page);
        m_s->offsetX = page * m_widget.width();
    }
    void setNotes(const QList<QlBookNote *> &notes) override { m_s->notesGiven << int(notes.size()); }
    qint64 msSinceHighlightEdit() const override
    {
        return m_s->highlightEdit.isValid() ? m_s->highlightEdit.elapsed() : -1;
    }
    bool inLoading() const override { return m_s->loading; }
    double contentOffsetX() const override { return m_s->offsetX; }
    double contentWidth() const override { return m_s->contentWidth; }
    void scrollToX(double x) override { m_s->scrolledTo << x; }
    void setAnchorNote(const QString &noteid, bool noselect, bool hasMenu) override
    {
        m_s->anchors << QStringLiteral("%1 %2 %3").arg(noteid).arg(noselect).arg(hasMenu);
    }
    void setAnchor(const QString &) override {}
    void setSearchText(const QString &) override {}
    void updateNoteline(bool) override {}
    void refreshNoteline(const QVariantMap &params) override { m_s->notelines << params; }
    void setCurrentNoteNoMenu(const QString &noteid) override { m_s->currentNotes << noteid; }
    void enablePanHighlight() override { m_s->penExcerpting << "on"; }
    void disablePanHighlight() override { m_s->penExcerpting << "off"; }
    void setScrollEnabled(bool on) override { m_s->chapterScrolls = on; }
    QString bookmarkString() const override { return m_s->bookmark; }
    bool paged() const override { return m_s->paged; }
    void setReadingMark(const QString &mark, double percent) override
    {
        m_s->places << QStringLiteral("mark %1 at %2").arg(mark).arg(percent);
    }
    QlBookNote *visibleFocusNote() override
    {
        return m_s->visibleFocus.isEmpty() ? nullptr
                                           : QlModelTool::globalInstance()->getNoteFromId(m_s->visibleFocus);
    }
    double fontSize = 0;

private:
    EpubShared *m_s;
    QWidget m_widget;
};

// A player with a sound playing, that counts how often it is stopped.
class PlayingPlayer final : public NotePlayer
{
public:
    explicit PlayingPlayer(std::shared_ptr<int> stops) : m_stops(std::move(stops)) {}
    bool isAvailable() const override { return true; }
    bool playStopAudio(const QString &, const QString &, const MediaLoader &) override { return false; }
    bool playStopAudioList(const QStringList &, const QString &, const MediaLoader &) override { return false; }
    QString currentPlay() const override { return QStringLiteral("a1"); }
    QString currentAudio() const override { return currentPlay(); }
    double currentTime() const override { return 0; }
    void stopPlay() override { ++*m_stops; }

private:
    std::shared_ptr<int> m_stops; // the player outlives the test
};

class EpubReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        book = dir.filePath(QStringLiteral("Story.epub"));
        ASSERT_TRUE(writeZip(book, {{QStringLiteral("mimetype"), "application/epub+zip"},
                                    {QStringLiteral("META-INF/container.xml"), "<container/>"}}));
        scope.store->paths.insert(kEpubMd5, book);
        ReaderEpubMakers &m = ReaderEpubMakers::installed();
        saved = m;
        m.openBook = [this](const QString &folder, const QString &, const QString &) {
            folders << folder;
            return std::make_unique<FakeEpubBook>(&shared);
        };
        m.makePage = [this](BookViewController *, QWidget *parent) {
            return std::make_unique<FakeEpubPage>(&shared, parent);
        };
    }
    void TearDown() override { ReaderEpubMakers::installed() = saved; }
    std::unique_ptr<BookViewController> open(double fontScale, const QString &fontName = {},
                                             const QString &topic = kEpubTopic)
    {
        scope.store->states[kEpubMd5].fontScale = fontScale;
        scope.store->states[kEpubMd5].fontName = fontName;
        auto r = std::make_unique<BookViewController>();
        r->view()->resize(600, 800);
        EXPECT_TRUE(r->openDocument({kEpubMd5, QStringLiteral("Story.epub"), true}, topic, {}, std::nullopt))
            << r->lastOpenError().toStdString();
        return r;
    }
    QTemporaryDir dir;
    StoreScope scope;
    ReaderEpubMakers saved;
    EpubShared shared;
    QString book;
    QStringList folders;
};

TEST_F(EpubReaderTest, OpeningTakesTheFontOfTheReadingRecordAndUnpacksOnce)
{
    struct Case
    {
        double stored;
        int size;        // the reader's size after the open
        double storedAfter;
    };
    const Case cases[] = {{0, 116, 116}, {140.7, 140, 140}, {90, 100, 100}};
    auto stops = std::make_shared<int>(0);
    NotePlayer::install(std::make_unique<PlayingPlayer>(stops));
    for (const Case &c : cases) {
        const int stopsBefore = *stops;
        auto r = open(c.stored);
        EXPECT_TRUE(r->isEpubOpen());
        EXPECT_EQ(*stops, stopsBefore + 1) << "a note's sound plays on over the book";
        // The reader's own tap leaves an open book's page to the page.
        const ReaderGestureRules::Situation s = r->gestureSituation(nullptr, {10, 10});
        EXPECT_TRUE(s.epubOpen);
        EXPECT_FALSE(ReaderGestureRules::shouldBegin(ReaderGestureRules::Recognizer::Tap, s));
        EXPECT_EQ(r->epubFontSize(), c.size) << c.stored;
        EXPECT_EQ(scope.store->states[kEpubMd5].fontScale, c.storedAfter) << c.stored;
        EXPECT_EQ(scope.store->states[kEpubMd5].fontName, QStringLiteral("Helvetica Neue"));
        EXPECT_EQ(static_cast<FakeEpubPage *>(r->epubPage())->fontSize, c.size);
        EXPECT_EQ(shared.loaded.last(), QStringLiteral("/book/c0.xhtml"));
    }
    // Every open found the one unpacked folder, named by identity and file name.
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders.first(), folders.last());
    EXPECT_TRUE(folders.first().endsWith(kEpubMd5 + QStringLiteral("_Story.epub")));
    EXPECT_TRUE(QFileInfo::exists(folders.first() + QStringLiteral("/META-INF/container.xml")));

    auto r = open(0, QStringLiteral("Georgia"));
    EXPECT_EQ(r->epubFontName(), QStringLiteral("Georgia"));
    const struct
    {
        int asked, kept;
    } sizes[] = {{90, 100}, {100, 100}, {101, 101}, {250, 250}};
    for (const auto &s : sizes) {
        r->setEpubFontSize(s.asked);
        EXPECT_EQ(r->epubFontSize(), s.kept);
        EXPECT_EQ(scope.store->states[kEpubMd5].fontScale, s.kept);
    }
    // The font command steps a book's text size, as it steps a PDF's zoom: kept, given to the
    // chapter on screen, and the book counted again at it.
    r->setEpubFontSize(116);
    const qsizetype counts = shared.refreshSizes.size();
    r->fontChanged();
    EXPECT_EQ(r->epubFontSize(), 126);
    EXPECT_EQ(scope.store->states[kEpubMd5].fontScale, 126);
    EXPECT_EQ(static_cast<FakeEpubPage *>(r->epubPage())->fontSize, 126);
    EXPECT_GT(shared.refreshSizes.size(), counts);
}

// The chapter page decides whether its screens count, not the layout the reader keeps for PDF
// pages: a reader set to scroll kept the slider's end of a chapter laid out anew.
TEST_F(EpubReaderTest, ThePaginationFillsTheSliderAndAGrowingChapterMovesTheRestWhenItPages)
{
    const struct
    {
        const char *what;
        int readerLayout; // the reader's stored layout: 0 page by page, 1 scrolling
        bool chapterPages;
        int maximum;      // the slider's end once chapter 3 takes 12 screens
    } cases[] = {
        {"reader page by page, chapter paged", 0, true, 26},
        {"reader scrolling, chapter paged", 1, true, 26},
        {"reader page by page, chapter scrolling", 0, false, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scope.store->status[QStringLiteral("bookviewmode_new")] = c.readerLayout;
        shared.paged = c.chapterPages;
        shared.ok = false;
        shared.ranges.clear();
        auto r = open(0);
        EXPECT_EQ(r->epubSliderMaximum(), 0);
        ASSERT_FALSE(shared.refreshSizes.isEmpty());
        shared.ranges = {{0, 3}, {3, 4}, {7, 10}, {17, 2}, {19, 5}};
        shared.pages = 3; // the chapter on screen measures what the pagination said
        shared.ok = true;
        WAIT_FOR_EQ(r->epubSliderMaximum(), 24, 20000);
        // Chapter 3 of 5 takes 12 screens where the pagination said 10.
        shared.pages = 12;
        r->showEpubChapter(2);
        r->epubChapterPageCountChanged(r->epubPage());
        EXPECT_EQ(r->epubSliderMaximum(), c.maximum);
        shared.pages = 1;
    }
    shared.paged = true;
}

// The pages' view taking another size (the notebook shown beside the book or not, the window
// resized) counts the book's screens again for it, in either layout of the reader: the chapter
// on screen alone was laid out anew, and the slider ran over the other chapters' screens of
// the size before. While the count runs the slider stays usable on the count before, the
// chapter on screen counted anew in it, rather than falling to a step a chapter.
TEST_F(EpubReaderTest, PagesOfAnotherSizeAreCountedAgainForIt)
{
    QSlider slider;
    QLabel label;
    readertest::StandInPane pane;
    ReaderHosts &hosts = ReaderHosts::shared();
    const auto savedPane = hosts.documentPane;
    hosts.documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    auto restore = qScopeGuard([&] { hosts.documentPane = savedPane; });
    const struct
    {
        const char *what;
        int readerLayout; // 0 page by page, 1 scrolling
        QSizeF size;      // the pages' view's new size
    } cases[] = {
        {"narrower, page by page", 0, {300, 800}},
        {"narrower, scrolling", 1, {300, 800}},
        {"lower, scrolling", 1, {600, 500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scope.store->status[QStringLiteral("bookviewmode_new")] = c.readerLayout;
        shared.ok = false;
        shared.ranges.clear();
        shared.refreshSizes.clear();
        auto r = open(0);
        r->setSliderControls(&slider, &label, nullptr, nullptr);
        r->view()->show();
        pane.frame = QRectF(0, 0, 600, 800);
        r->layoutBookView(true);
        shared.ranges = {{0, 3}, {3, 4}, {7, 10}, {17, 2}, {19, 5}};
        shared.pages = 3;
        shared.ok = true;
        WAIT_FOR_EQ(r->epubSliderMaximum(), 24, 20000);
        ASSERT_FALSE(shared.refreshSizes.isEmpty());
        EXPECT_EQ(shared.refreshSizes.last(), QSizeF(600, 800));
        const qsizetype counts = shared.refreshSizes.size();
        // Another size: its screens, once the size has settled.
        shared.ok = false;
        shared.ranges.clear();
        pane.frame = QRectF(QPointF(0, 0), c.size);
        r->layoutBookView(false);
        WAIT_FOR_EQ(shared.refreshSizes.size(), counts + 1, 20000);
        EXPECT_EQ(shared.refreshSizes.last(), c.size);
        // Counting: the chapters counted so far are none.
        r->epubUpdateSlider();
        EXPECT_TRUE(slider.isEnabled());
        EXPECT_EQ(slider.maximum(), 24);
        EXPECT_TRUE(label.text().endsWith(QStringLiteral(" / 24"))) << label.text().toStdString();
        shared.pages = 6;
        r->epubChapterPageCountChanged(r->epubPage());
        EXPECT_EQ(slider.maximum(), 27) << "the chapter on screen, 6 screens now, in the count before";
        shared.ranges = {{0, 6}, {6, 8}, {14, 20}, {34, 4}, {38, 10}};
        shared.pages = 6;
        shared.ok = true;
        WAIT_FOR_EQ(r->epubSliderMaximum(), 48, 20000);
        shared.pages = 1;
    }
    pane.frame = {};
}

// The chapter page stays over the pages' view, whatever the reader does with that view's
// offset for PDF pages: a layout switched at a later chapter, then the view resized, moved the
// page a chapter's widths off to the left and the reader saw a blank pane.
TEST_F(EpubReaderTest, TheChapterPageStaysOverThePagesViewAcrossLayoutsAndSizes)
{
    readertest::StandInPane pane;
    ReaderHosts &hosts = ReaderHosts::shared();
    const auto savedPane = hosts.documentPane;
    hosts.documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    auto restore = qScopeGuard([&] { hosts.documentPane = savedPane; });
    for (const int layout : {0, 1}) {
        SCOPED_TRACE(layout ? "from scrolling" : "from page by page");
        scope.store->status[QStringLiteral("bookviewmode_new")] = layout;
        scope.store->states[kEpubMd5].currpage = 4;
        auto r = open(0);
        r->view()->show();
        pane.frame = QRectF(0, 0, 600, 800);
        r->layoutBookView(true);
        shared.ranges = {{0, 3}, {3, 4}, {7, 10}, {17, 2}, {19, 5}};
        shared.pages = 2; // the chapter on screen, as counted
        shared.ok = true;
        WAIT_FOR_EQ(r->epubSliderMaximum(), 24, 20000);
        ASSERT_EQ(r->currPageNo(), 4);
        QWidget *page = r->epubPage()->widget();
        const auto onView = [&](const char *when) {
            QCoreApplication::processEvents();
            EXPECT_EQ(page->pos(), QPoint(0, 0)) << when;
        };
        onView("opened");
        r->transLayoutDir();
        onView("the layout switched");
        pane.frame = QRectF(0, 0, 300, 800);
        r->layoutBookView(false);
        onView("narrower");
        r->transLayoutDir();
        onView("the layout switched back");
        pane.frame = QRectF(0, 0, 600, 800);
        r->layoutBookView(false);
        onView("wide again");
    }
    shared.pages = 1;
    pane.frame = {};
}

// The pagination is complete at once when the store holds it, while the chapter on screen is
// still loading: its count then is none, or the chapter's before it.
TEST_F(EpubReaderTest, ACountFromTheStoreIsKeptWhileTheChapterOnScreenHasNoCountOfItsOwn)
{
    struct Case
    {
        const char *name;
        bool loading;
        unsigned pages;
    } cases[] = {
        {"loading, no count yet", true, 0},
        {"loading, the count of the chapter before", true, 9},
        {"loaded without a count", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shared.ranges = {{0, 3}, {3, 4}, {7, 10}, {17, 2}, {19, 5}};
        shared.ok = true;
        shared.loading = c.loading;
        shared.pages = c.pages;
        auto r = open(0);
        WAIT_FOR_EQ(r->epubSliderMaximum(), 24, 20000);
        r->epubChapterPageCountChanged(r->epubPage());
        EXPECT_EQ(r->epubSliderMaximum(), 24);
        // The slider's start is the first chapter's first screen.
        shared.loading = false;
        shared.pages = 3;
        shared.loaded.clear();
        r->showEpubChapter(3);
        r->epubGoToSliderValue(1);
        ASSERT_FALSE(shared.loaded.isEmpty());
        EXPECT_EQ(shared.loaded.last(), QStringLiteral("/book/c0.xhtml"));
    }
    shared.pages = 1;
}

TEST_F(EpubReaderTest, OneScreenForwardWithinAChapterOnToTheNextAndNotPastTheEnd)
{
    auto r = open(0);
    struct Case
    {
        int chapter;
        double offsetX, contentWidth;
        int answer;
        int chapterAfter;
    };
    const Case cases[] = {
        {0, 0, 1800, 1, 0},      // first of three screens
        {0, 1200, 1800, 2, 1},   // last screen: the next chapter
        {4, 600, 1200, 0, 4},    // last screen of the last chapter
        {4, 0, 600, 0, 4},       // a chapter of one screen, the last
    };
    for (const Case &c : cases) {
        r->showEpubChapter(c.chapter);
        shared.offsetX = c.offsetX;
        shared.contentWidth = c.contentWidth;
        shared.scrolledTo.clear();
        EXPECT_EQ(r->epubScrollToNext(), c.answer) << c.chapter << " " << c.offsetX;
        EXPECT_EQ(r->currPageIndex(), c.chapterAfter);
        EXPECT_EQ(shared.scrolledTo, c.answer == 1 ? QList<double>{600} : QList<double>{});
    }
}

TEST(EpubReading, SliderValuesAreScreensOfChaptersCountedOrNot)
{
    using R = ReaderEpubBook::Range;
    using EpubReading::BookPlace;
    const QList<R> ranges{{0, 10}, {10, 0}, {10, 25}, {35, 5}};
    struct Case
    {
        int value;
        BookPlace place;
    };
    // A chapter of no screens is never landed on; past the end is the last screen.
    const Case cases[] = {{1, {0, 0}}, {10, {0, 9}}, {11, {2, 0}}, {20, {2, 9}}, {40, {3, 4}},
                          {41, {3, 4}}, {0, {0, 0}}};
    for (const Case &c : cases) {
        EXPECT_EQ(EpubReading::placeOfValue(ranges, c.value), c.place) << c.value;
        if (c.value >= 1 && c.value <= 40) {
            EXPECT_EQ(EpubReading::valueOfPlace(ranges, c.place.chapter, c.place.screen), c.value);
        }
    }
    EXPECT_EQ(EpubReading::valueOfPlace(ranges, 0, 30), 10) << "a screen past the chapter's end";
    EXPECT_EQ(EpubReading::valueOfPlace(ranges, 4, 0), 0);

    // While counting: the counted chapters, then the screens a chapter showed when loaded, else one.
    const QList<R> provisional = EpubReading::provisionalRanges({{0, 3}, {3, 4}}, 5, {{4, 6}});
    EXPECT_EQ(provisional, (QList<R>{{0, 3}, {3, 4}, {7, 1}, {8, 6}, {14, 1}}));
    EXPECT_TRUE(EpubReading::provisionalRanges({}, 0, {}).isEmpty());
}

TEST(EpubReading, TheDraggedLabelTakesAScreenAFifthInOnlySideBySide)
{
    using R = ReaderEpubBook::Range;
    const QList<R> ranges{{0, 10}, {10, 25}, {35, 5}, {40, 0}};
    struct Case
    {
        int chapter, screen;
        bool sideBySide;
        int percent; // as the label shows it
    } const cases[] = {
        {1, 9, false, 36}, {1, 9, true, 36}, // 0.36 and 0.368
        {2, 4, false, 80}, {2, 4, true, 84},
        {0, 0, false, 0},  {0, 0, true, 2},
        {3, 0, true, 0},   // a chapter of no screens
        {7, 0, true, 0},   // outside the ranges
    };
    for (const Case &c : cases)
        EXPECT_EQ(int(EpubReading::placeFraction(ranges, {c.chapter, c.screen}, c.sideBySide) * 100), c.percent)
            << c.chapter << ":" << c.screen << (c.sideBySide ? " side by side" : " scrolled");
}

TEST(EpubReading, APlaceLiesOnTheScreenFromItsStartToTheNextScreensStart)
{
    const QString start = QStringLiteral("t7|12|0.375000"), end = QStringLiteral("t9|3|0.500000");
    struct Case
    {
        const char *pos, *end;
        bool on;
    } const cases[] = {
        {"t7|12|0.375000", "t9|3|0.5", true}, // the screen's start itself
        {"t7|12|0.370000", "t9|3|0.5", true}, // the same character, its percent read elsewhere
        {"t7|11|0.3", "t9|3|0.5", false},
        {"t8|0|0.4", "t9|3|0.5", true},
        {"t9|2|0.4", "t9|3|0.5", true},
        {"t9|3|0.5", "t9|3|0.5", false},      // the next screen's start
        {"t10|0|0.6", "t9|3|0.5", false},
        {"t40|0|0.9", "", true},              // the chapter's last screen
        {"#note", "t9|3|0.5", false},
        {"", "t9|3|0.5", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EpubReading::placeWithin(QString::fromLatin1(c.pos), start, QString::fromLatin1(c.end)), c.on)
            << c.pos << " before " << c.end;
    EXPECT_FALSE(EpubReading::placeWithin(start, QString(), end)) << "no screen read yet";
}

TEST(EpubReading, APlacesPercentIsTruncatedPastTheErrorOfItsWriting)
{
    const struct
    {
        double fraction;
        int percent;
    } cases[] = {
        {0.0, 0},           {6.0 / 7, 85},     {0.857143, 85}, // a screen's start, as stored
        {29.0 / 50, 58},    {0.58, 58},        {0.57, 57},     // × 100 is a hair below the whole
        {0.849999999, 85},  {0.8499, 84},      {0.999, 99},
        {1.0, 100},         {1.2, 100},        {-0.1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EpubReading::percentOfFraction(c.fraction), c.percent) << c.fraction;
}

// The contents mark the entry of the place read: the last entry starting at or before it, a
// place in a chapter counting by how far down the chapter its anchor lies.
TEST(EpubReading, TheContentsMarkTheEntryOfThePlaceRead)
{
    using E = EpubReading::TocPlace;
    const QList<E> book{{0, -1}, {1, -1}, {1, 0.5}, {-1, -1}, {2, -1}, {2, 0.2}};
    const struct
    {
        QList<E> entries;
        int chapter;
        double percent;
        int row;
    } cases[] = {
        {book, 0, 0.9, 0},  // the first chapter, anywhere in it
        {book, 1, 0.3, 1},  // before the chapter's second place
        {book, 1, 0.7, 3},  // past it: a link to no chapter after it stands for it too
        {book, 2, 0.1, 4},  // the last chapter before its place
        {book, 2, 0.6, 5},  // and past it: the last entry
        {book, 5, 0.0, 5},  // a chapter past every entry
        {{{1, -1}, {2, -1}}, 0, 0.5, -1}, // read before the first entry
        {{{0, -1}, {0, -1}}, 0, 0.0, 1},  // an anchor not found counts as the chapter's start
        {{}, 0, 0.0, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EpubReading::tocFocusRow(c.entries, c.chapter, c.percent), c.row)
            << "chapter " << c.chapter << " at " << c.percent;
}

TEST(EpubReading, APageTurnMovesAScreenAndCrossesChapters)
{
    using EpubReading::BookPlace;
    struct Case
    {
        int chapter, screen, screens, direction;
        bool moves;
        BookPlace to;
        bool toEnd;
    };
    const Case cases[] = {
        {0, 0, 3, 1, true, {0, 1}, false},
        {0, 2, 3, 1, true, {1, 0}, false},  // the last screen: the next chapter's first
        {4, 0, 1, 1, false, {}, false},     // the end of the book
        {2, 1, 3, -1, true, {2, 0}, false},
        {2, 0, 3, -1, true, {1, 0}, true},  // the previous chapter's last screen
        {0, 0, 3, -1, false, {}, false},    // the start of the book
        {1, 7, 3, -1, true, {1, 2}, false}, // a place past a chapter that shrank
    };
    for (const Case &c : cases) {
        BookPlace to;
        bool toEnd = true;
        EXPECT_EQ(EpubReading::turnPage(c.chapter, c.screen, c.screens, 5, c.direction, &to, &toEnd), c.moves)
            << c.chapter << ":" << c.screen << " " << c.direction;
        if (c.moves) {
            EXPECT_EQ(to, c.to) << c.chapter << ":" << c.screen << " " << c.direction;
            EXPECT_EQ(toEnd, c.toEnd) << c.chapter << ":" << c.screen << " " << c.direction;
        }
    }
    EXPECT_EQ(EpubReading::screenAt(0, 600), 0);
    EXPECT_EQ(EpubReading::screenAt(1199, 600), 2) << "the screen holding the view's middle";
    EXPECT_EQ(EpubReading::screenAt(1200, 0), 0);
}

// Keys, the slider and its buttons go through the book's screens: the chapter page shows the
// screen asked for, the slider follows the page, and a turn asked for while a chapter loads
// waits for it.
TEST_F(EpubReaderTest, PagesTurnBySliderAndKeysAndTheSliderFollowsThePage)
{
    auto r = open(0);
    QSlider slider;
    QLabel label;
    r->setSliderControls(&slider, &label, nullptr, nullptr);
    shared.ranges = {{0, 3}, {3, 4}, {7, 10}, {17, 2}, {19, 5}};
    shared.pages = 3;
    shared.ok = true;
    WAIT_FOR_EQ(r->epubSliderMaximum(), 24, 20000);
    EXPECT_EQ(slider.maximum(), 24);
    EXPECT_EQ(slider.value(), 1);

    // Dragged to 9: the label names the third chapter's second screen, side by side a fifth
    // into it, where letting go lands.
    slider.setValue(9);
    r->refreshSliderLabel();
    EXPECT_EQ(label.text(), QStringLiteral("(3:12) 9 / 24"));
    // Let go there.
    shared.places.clear();
    r->refreshSlider();
    EXPECT_EQ(r->currPageIndex(), 2);
    EXPECT_EQ(shared.loaded.last(), QStringLiteral("/book/c2.xhtml"));
    EXPECT_EQ(shared.places, QStringList{"screen 1"});
    shared.pages = 10;
    shared.contentWidth = 6000;
    r->epubChapterLoaded(r->epubPage());
    EXPECT_EQ(slider.value(), 9);
    EXPECT_EQ(label.text(), QStringLiteral("(3:10) 9 / 24"));

    // Forward within the chapter, then back over its start to the chapter before's last screen.
    ASSERT_TRUE(r->epubTurnPage(1));
    EXPECT_EQ(slider.value(), 10);
    shared.places.clear();
    ASSERT_TRUE(r->epubTurnPage(-1));
    ASSERT_TRUE(r->epubTurnPage(-1));
    ASSERT_TRUE(r->epubTurnPage(-1));
    EXPECT_EQ(r->currPageIndex(), 1);
    EXPECT_EQ(shared.places, (QStringList{"screen 1", "screen 0", "percent 1"}));

    // Two turns while the chapter loads wait for it and are made once it has.
    shared.loading = true;
    EXPECT_TRUE(r->epubTurnPage(1));
    EXPECT_TRUE(r->epubTurnPage(1));
    shared.places.clear();
    shared.loading = false;
    shared.pages = 4;
    shared.offsetX = 3 * 600; // the chapter opened on its last screen
    r->epubChapterLoaded(r->epubPage());
    EXPECT_EQ(r->currPageIndex(), 2) << "the first turn went on to the next chapter";
    EXPECT_EQ(shared.places, QStringList{"screen 1"}) << "the second turned in that one";

    // The end of the book turns nothing; every chapter shown was given its notes.
    r->showEpubChapter(4);
    shared.pages = 5;
    shared.offsetX = 4 * 600;
    EXPECT_FALSE(r->epubTurnPage(1));
    EXPECT_EQ(shared.notesGiven.size(), shared.loaded.size());
}

// The words of the screen read are kept beside the reading record only as long as the record
// holds the place they were read at, and only when the page's mark is of that screen.
TEST(EpubReading, TheWordsReadAreKeptWhileTheRecordHoldsTheirPlace)
{
    const struct
    {
        const char *mark;
        double fraction;
        const char *kept;
    } screens[] = {
        {"t5|3|0.400000", 0.4, "t5|3|0.400000"},
        {"t5|3|0.400000", 0.4000004, "t5|3|0.400000"}, // six decimals of the same share
        {"t5|3|0.300000", 0.4, ""},  // read before the page told its new place
        {"t5|3", 0.9, "t5|3"},       // a place the screen was put at
        {"t5", 0.4, ""},
        {"", 0.4, ""},
    };
    for (const auto &c : screens)
        EXPECT_EQ(EpubReading::markOfScreen(QString::fromLatin1(c.mark), c.fraction), QString::fromLatin1(c.kept))
            << c.mark << " at " << c.fraction;

    const QString book = QStringLiteral("book-a"), mark = QStringLiteral("t5|3|0.800000");
    const QVariantMap marks = EpubReading::withReadingMark({}, book, 3, 12, 0.8, mark, 1);
    const struct
    {
        const char *md5;
        QVariant page, screen, percent;
        bool found;
    } places[] = {
        {"book-a", 3, 12.0, 0.8, true}, // the record as it was written (its screen a double)
        {"book-a", 3, 12, 0.8, true},
        {"book-a", 4, 12, 0.8, false},  // another chapter given since
        {"book-a", 3, 11, 0.8, false},
        {"book-a", 3, 12, 0.5, false},  // a link or a search hit in the same chapter
        {"book-a", 3, QVariant(), 0.8, false},
        {"book-b", 3, 12, 0.8, false},
    };
    for (const auto &c : places)
        EXPECT_EQ(EpubReading::readingMarkOf(marks, QString::fromLatin1(c.md5), c.page, c.screen, c.percent),
                  c.found ? mark : QString())
            << c.md5 << " " << c.page.toString().toStdString() << " " << c.screen.toString().toStdString()
            << " " << c.percent.toString().toStdString();
    EXPECT_TRUE(EpubReading::readingMarkOf(QVariant(QStringLiteral("junk")), book, 3, 12, 0.8).isEmpty());
    // A screen read without words drops the book's entry.
    EXPECT_FALSE(EpubReading::withReadingMark(marks, book, 3, 12, 0.8, QString(), 2).contains(book));

    // The same words at the same place leave the entry as stored, its stamp too; other words
    // or another place write it anew.
    const struct
    {
        const char *what;
        QVariant page, screen, percent;
        const char *mark;
        bool kept;
    } rewrites[] = {
        {"the same words at the same place", 3, 12, 0.8, "t5|3|0.800000", true},
        {"the same place told as doubles", 3.0, 12.0, 0.8, "t5|3|0.800000", true},
        {"other words at the same place", 3, 12, 0.8, "t5|4|0.800000", false},
        {"the same words at another screen", 3, 13, 0.8, "t5|3|0.800000", false},
        {"the same words with no screen", 3, QVariant(), 0.8, "t5|3|0.800000", false},
    };
    for (const auto &c : rewrites) {
        const QVariantMap again =
            EpubReading::withReadingMark(marks, book, c.page, c.screen, c.percent, QString::fromLatin1(c.mark), 7);
        EXPECT_EQ(again == marks, c.kept) << c.what;
        EXPECT_EQ(again.value(book).toMap().value(QStringLiteral("at")).toLongLong(), c.kept ? 1 : 7) << c.what;
    }

    // The entries are bounded: the oldest goes, never the book written.
    QVariantMap many;
    for (int i = 0; i < EpubReading::kMaxReadingMarks; ++i)
        many = EpubReading::withReadingMark(many, QStringLiteral("b%1").arg(i), 1, 0, 0.0, mark, 100 + i);
    many = EpubReading::withReadingMark(many, QStringLiteral("b0"), 1, 1, 0.1, mark, 1000);
    many = EpubReading::withReadingMark(many, QStringLiteral("new"), 1, 0, 0.0, mark, 5);
    EXPECT_EQ(many.size(), EpubReading::kMaxReadingMarks);
    EXPECT_TRUE(many.contains(QStringLiteral("new")));
    EXPECT_TRUE(many.contains(QStringLiteral("b0"))) << "written again, it is the newest";
    EXPECT_FALSE(many.contains(QStringLiteral("b1")));
}

// A book opens at the screen holding the words last read where the record still holds their
// place: its screen number was counted in the layout it was read in.
TEST_F(EpubReaderTest, TheBookOpensAtTheWordsReadWhereTheRecordKeptThem)
{
    const QString key = QString::fromLatin1(EpubReading::kReadingMarksKey);
    const QString mark = QStringLiteral("t5|3|0.800000");
    const struct
    {
        const char *what;
        QVariant marks;
        const char *told;
    } cases[] = {
        {"the words of the place in the record",
         EpubReading::withReadingMark({}, kEpubMd5, 2, 12, 0.8, mark, 1), "mark t5|3|0.800000 at 0.8"},
        {"words of another place of the chapter",
         EpubReading::withReadingMark({}, kEpubMd5, 2, 11, 0.75, mark, 1), "screen 12"},
        {"no words kept", QVariant(), "screen 12"},
    };
    for (const auto &c : cases) {
        scope.store->states[kEpubMd5].currpage = 2;
        scope.store->states[kEpubMd5].currpageoff = 12.0;
        scope.store->states[kEpubMd5].currpagepercent = 0.8;
        scope.store->status[key] = c.marks;
        shared.places.clear();
        auto r = open(0);
        EXPECT_EQ(r->currPageIndex(), 1) << c.what;
        EXPECT_EQ(shared.places, QStringList{QString::fromLatin1(c.told)}) << c.what;
    }

    // The place read follows the page, its words with it, and is kept for the next opening;
    // words the page answered for the screen before are not the screen's.
    auto r = open(0);
    shared.ranges = {{0, 3}, {3, 12}, {15, 2}, {17, 2}, {19, 5}};
    shared.pages = 12;
    shared.ok = true;
    WAIT_FOR_EQ(r->epubSliderMaximum(), 24, 20000);
    shared.contentWidth = 12 * 600;
    shared.offsetX = 3 * 600;
    shared.bookmark = QStringLiteral("t9|0|0.250000");
    r->epubUpdateSlider();
    r->keepReadingMark();
    const QVariant kept = scope.store->status.value(key);
    EXPECT_EQ(EpubReading::readingMarkOf(kept, kEpubMd5, 2, 3, 0.25), QStringLiteral("t9|0|0.250000"));
    // Saved again unmoved, the status stays as stored, the entry's stamp too: a save of the
    // view status that changes nothing writes nothing.
    scope.store->status[key] =
        EpubReading::withReadingMark({}, kEpubMd5, 2, 3, 0.25, QStringLiteral("t9|0|0.250000"), 1);
    const QVariantMap before = scope.store->status;
    r->epubUpdateSlider();
    r->keepReadingMark();
    EXPECT_EQ(scope.store->status, before) << "an unchanged place rewrote the reading marks";
    // The page answering no words for the same place (reloading, or going as the window
    // closes) leaves them.
    shared.bookmark.clear();
    r->epubUpdateSlider();
    r->keepReadingMark();
    EXPECT_EQ(EpubReading::readingMarkOf(scope.store->status.value(key), kEpubMd5, 2, 3, 0.25),
              QStringLiteral("t9|0|0.250000"));
    shared.bookmark = QStringLiteral("t9|0|0.250000");
    shared.offsetX = 4 * 600;
    r->epubUpdateSlider();
    r->keepReadingMark();
    EXPECT_FALSE(scope.store->status.value(key).toMap().contains(kEpubMd5))
        << "the screen before's words kept for screen 4";
}

// A chapter page pages in either layout of the reader (paged or scrolled, which the PDF pages
// follow): its words are kept and the book comes back at them in both.
TEST_F(EpubReaderTest, TheWordsReadAreKeptInEitherLayoutOfTheReader)
{
    const QString key = QString::fromLatin1(EpubReading::kReadingMarksKey);
    for (const int layout : {0, 1}) {
        SCOPED_TRACE(layout ? "the reader scrolls" : "the reader pages");
        scope.store->status[QStringLiteral("bookviewmode_new")] = layout;
        scope.store->status.remove(key);
        scope.store->states[kEpubMd5].currpage = 2;
        auto r = open(0);
        ASSERT_EQ(r->viewmode(), layout);
        shared.ranges = {{0, 3}, {3, 12}, {15, 2}, {17, 2}, {19, 5}};
        shared.pages = 12;
        shared.ok = true;
        WAIT_FOR_EQ(r->epubSliderMaximum(), 24, 20000);
        shared.contentWidth = 12 * 600;
        shared.offsetX = 3 * 600;
        shared.bookmark = QStringLiteral("t9|0|0.250000");
        r->epubUpdateSlider();
        r->keepReadingMark();
        EXPECT_EQ(EpubReading::readingMarkOf(scope.store->status.value(key), kEpubMd5, 2, 3, 0.25),
                  QStringLiteral("t9|0|0.250000"));
        r.reset();
        scope.store->states[kEpubMd5].currpageoff = 3;
        scope.store->states[kEpubMd5].currpagepercent = 0.25;
        shared.places.clear();
        r = open(0);
        EXPECT_EQ(shared.places, QStringList{QStringLiteral("mark t9|0|0.250000 at 0.25")});
    }
}

// Back and forward through the reader's history come back to the words read at each place:
// the screen numbers were counted in the layout of the time, which a relayout since changes.
TEST_F(EpubReaderTest, BackAndForwardComeBackToTheWordsRead)
{
    const struct
    {
        const char *what;
        const char *there, *here; // the words the page answers at screen 3, then at screen 5
        const char *back, *forward;
    } cases[] = {
        {"words at both places", "t9|0|0.250000", "t9|40|0.416667", "mark t9|0|0.250000 at 0.25",
         "mark t9|40|0.416667 at 0.416667"},
        {"no words at the place left", "", "t9|40|0.416667", "screen 3", "mark t9|40|0.416667 at 0.416667"},
    };
    scope.store->states[kEpubMd5].currpage = 2; // the chapter of twelve screens
    auto r = open(0);
    shared.ranges = {{0, 3}, {3, 12}, {15, 2}, {17, 2}, {19, 5}};
    shared.pages = 12;
    shared.ok = true;
    WAIT_FOR_EQ(r->epubSliderMaximum(), 24, 20000);
    shared.contentWidth = 12 * 600;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        r->clearAnchorHistory();
        shared.offsetX = 3 * 600;
        shared.bookmark = QString::fromLatin1(c.there);
        r->epubUpdateSlider();
        r->addCurrToAnchorHistory();
        shared.offsetX = 5 * 600;
        shared.bookmark = QString::fromLatin1(c.here);
        r->epubUpdateSlider();
        shared.places.clear();
        r->goBackAnchorHistory();
        EXPECT_EQ(shared.places, QStringList{QString::fromLatin1(c.back)});
        shared.places.clear();
        r->goForwardAnchorHistory();
        EXPECT_EQ(shared.places, QStringList{QString::fromLatin1(c.forward)});
    }
}

TEST_F(EpubReaderTest, FilesThatCannotBeUnpackedOpenNothingAndSaySo)
{
    QFile plain(dir.filePath(QStringLiteral("Plain.epub")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a zip");
    plain.close();
    const QString noBook = dir.filePath(QStringLiteral("NoBook.epub"));
    ASSERT_TRUE(writeZip(noBook, {{QStringLiteral("OEBPS/a.xhtml"), "<p/>"}}));
    const QString other = QString(32, QLatin1Char('f'));
    for (const QString &path : {plain.fileName(), noBook}) {
        scope.store->paths.insert(other, path);
        auto r = std::make_unique<BookViewController>();
        EXPECT_FALSE(r->openDocument({other, QFileInfo(path).fileName(), true}, kEpubTopic, {}, std::nullopt));
        EXPECT_TRUE(r->lastOpenError().contains(QFileInfo(path).fileName())) << r->lastOpenError().toStdString();
        EXPECT_FALSE(r->isEpubOpen());
    }
    EXPECT_TRUE(folders.isEmpty());
    // Without the web library's makers EPUB reading is not available.
    ReaderEpubMakers::installed() = {};
    auto r = std::make_unique<BookViewController>();
    EXPECT_FALSE(r->openDocument({kEpubMd5, QStringLiteral("Story.epub"), true}, kEpubTopic, {}, std::nullopt));
    EXPECT_TRUE(r->lastOpenError().contains(QStringLiteral("not available")));
}

} // namespace

namespace {

class StudyBoard final : public StandInBoard
{
public:
    int studyMode() const override { return mode; }
    int displayMode() const override { return 0; }
    bool topicReadOnly() const override { return readOnly; }
    int mode = 0;
    bool readOnly = false;
};

// A click on a note in the notebook pane (its outline row, map node or search hit) with the
// book open goes to the note's chapter and to the note on it; the reader went to a PDF page
// the book does not have and stayed where it was.
TEST_F(EpubReaderTest, ALinkToANoteGoesToItsChapterAndToTheNote)
{
    std::shared_ptr<store::Store> db =
        seltest::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")), true);
    ASSERT_TRUE(db);
    auto restoreStore = qScopeGuard([] { QlModelTool::setMainStore(nullptr); });
    auto tool = QlModelTool::globalInstance();
    auto *n = dynamic_cast<QlBookNote *>(
        tool->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
    n->setNoteid(QStringLiteral("ON-C3"));
    n->setTopicid(seltest::kTopic);
    n->setBookmd5(kEpubMd5);
    n->setStartpage(4);
    n->setEndpage(4);
    n->setStartpos(QStringLiteral("a|1"));
    n->setEndpos(QStringLiteral("a|9"));
    n->setHighlight_text(QStringLiteral("words"));
    tool->savedb();
    int reopened = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("openBookByNote"), nullptr, [&](const Notification &) { ++reopened; });
    auto removeObserver =
        qScopeGuard([&] { NotificationCenter::defaultCenter()->removeObserver(&observer); });

    auto r = open(0, {}, seltest::kTopic);
    ASSERT_TRUE(r->isEpubOpen());
    struct Case
    {
        const char *name;
        QVariantMap extra;
        const char *anchor;
    };
    const Case cases[] = {
        {"with its menu", {}, "ON-C3 0 1"},
        {"no menu", {{"nomenu", true}}, "ON-C3 0 0"},
        {"scrolled to only", {{"noselect", true}}, "ON-C3 1 1"},
    };
    for (const Case &c : cases) {
        shared.loaded.clear();
        shared.anchors.clear();
        QVariantMap info = c.extra;
        info.insert(QStringLiteral("noteid"), QStringLiteral("ON-C3"));
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("openLinkWithNote"),
                                                                  nullptr, info);
        EXPECT_EQ(reopened, 0) << c.name;
        EXPECT_EQ(r->currPageNo(), 4) << c.name;
        EXPECT_EQ(shared.anchors, QStringList{QString::fromLatin1(c.anchor)}) << c.name;
        // The chapter loads for the first link only: the others find it on screen.
        EXPECT_EQ(shared.loaded.size(), &c == cases ? 1 : 0) << c.name;
    }

    // The note already current: the page is left alone while its highlight is in sight (the
    // menu its click opened stays), and goes back to it once the screens have moved away
    // (turned, or laid out again at another width).
    r->setEpubFocusNote(n);
    const struct
    {
        const char *name;
        const char *inSight;
        QStringList anchors;
    } current[] = {
        {"in sight", "ON-C3", {}},
        {"scrolled away", "", {QStringLiteral("ON-C3 0 0")}},
    };
    for (const auto &c : current) {
        shared.anchors.clear();
        shared.visibleFocus = QString::fromLatin1(c.inSight);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("openLinkWithNote"), nullptr,
            {{QStringLiteral("noteid"), QStringLiteral("ON-C3")}, {QStringLiteral("NoteClick"), true}});
        EXPECT_EQ(shared.anchors, c.anchors) << c.name;
        EXPECT_EQ(r->currPageNo(), 4) << c.name;
    }
    r->closeBook();
}

// A book's screen is bookmarked as a PDF page is, at the place the screen starts: once per
// place, in the shared bookmarks notebook, with the place's section and percent. The contents
// list the book's bookmarks in reading order, each leading to its place; a page note sits at
// the screen's start, in the open notebook.
TEST_F(EpubReaderTest, ABooksScreensAreBookmarkedListedAndTakePageNotes)
{
    std::shared_ptr<store::Store> db =
        seltest::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")), true);
    ASSERT_TRUE(db);
    auto restoreStore = qScopeGuard([] { QlModelTool::setMainStore(nullptr); });
    auto r = open(0, {}, seltest::kTopic);
    ASSERT_TRUE(r->isEpubOpen());
    shared.ranges = {{0, 2}, {2, 3}, {5, 8}, {13, 1}, {14, 1}};
    shared.pages = 2; // the chapter on screen as counted
    shared.ok = true;
    WAIT_FOR_EQ(r->epubSliderMaximum(), 15, 20000);

    r->showEpubChapter(2);
    shared.bookmark = QStringLiteral("t7|12|0.375000");
    EXPECT_EQ(r->getCurrentBookMark(), QStringLiteral("3@@t7|12|0.375000##") + kEpubMd5);
    EXPECT_FALSE(r->isCurrentPageBookmarking());
    ASSERT_TRUE(r->addBookmarkForCurrentPage());
    EXPECT_FALSE(r->addBookmarkForCurrentPage()) << "one per place";
    QlBookNote *mark = r->currentBookmark();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->topicid(), QStringLiteral("B8A3326A-A857-4C43-9C5D-FF49131DAE4A"));
    EXPECT_EQ(mark->bookmd5(), kEpubMd5);
    EXPECT_EQ(mark->startpage().toInt(), 3);
    EXPECT_EQ(mark->endpage().toInt(), 3);
    EXPECT_EQ(mark->startpos(), QStringLiteral("t7|12|0.375000"));
    EXPECT_EQ(mark->endpos(), mark->startpos());
    ASSERT_EQ(mark->notes().size(), 1);
    EXPECT_EQ(mark->notes().at(0).toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("#bookmarks Section 3, pos 37%"));

    // The chapter's screen before, and another chapter, are other places.
    shared.bookmark = QStringLiteral("t2|0|0.125000");
    EXPECT_FALSE(r->isCurrentPageBookmarking());
    ASSERT_TRUE(r->addBookmarkForCurrentPage());
    r->showEpubChapter(0);
    shared.bookmark = QStringLiteral("t0|0|0.000000");
    ASSERT_TRUE(r->addBookmarkForCurrentPage());
    // A chapter that answers no place (still loading) has none to mark.
    shared.bookmark.clear();
    EXPECT_TRUE(r->getCurrentBookMark().isEmpty());
    EXPECT_FALSE(r->addBookmarkForCurrentPage());

    // Listed in reading order, each with its place and the slider's value there.
    const QVariantList results = r->epubBookmarkResults();
    ASSERT_EQ(results.size(), 3);
    const struct
    {
        int page;
        double percent;
        int bookpage;
    } expected[] = {{1, 0, 1}, {3, 0.125, 7}, {3, 0.375, 9}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap m = results.at(i).toMap();
        EXPECT_EQ(m.value(QStringLiteral("md5")).toString(), kEpubMd5) << i;
        EXPECT_EQ(m.value(QStringLiteral("page")).toInt(), expected[i].page) << i;
        EXPECT_DOUBLE_EQ(m.value(QStringLiteral("_percent")).toDouble(), expected[i].percent) << i;
        EXPECT_EQ(m.value(QStringLiteral("bookpage")).toInt(), expected[i].bookpage) << i;
    }
    // Going to one: its chapter, at its place.
    shared.places.clear();
    r->openLinkWithEpubPageNo(3, 0.375);
    EXPECT_EQ(r->currPageIndex(), 2);
    EXPECT_EQ(shared.places, QStringList{"percent 0.375"});

    // Removed where it was set; the others stay.
    shared.bookmark = QStringLiteral("t7|12|0.375000");
    ASSERT_TRUE(r->removeBookmarkOfCurrentPage());
    EXPECT_FALSE(r->isCurrentPageBookmarking());
    EXPECT_FALSE(r->removeBookmarkOfCurrentPage());
    EXPECT_EQ(r->epubBookmarkResults().size(), 2);

    // The pane's page note: a hidden point note of the open notebook at the screen's start.
    ASSERT_TRUE(r->canAddPageNote());
    QlBookNote *anchor = r->addPageNoteNearTopOfCurrentPage();
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->topicid(), seltest::kTopic);
    EXPECT_TRUE(anchor->hidden());
    EXPECT_EQ(anchor->startpage().toInt(), 3);
    EXPECT_EQ(anchor->startpos(), QStringLiteral("t7|12|0.375000"));
    EXPECT_EQ(anchor->endpos(), anchor->startpos());
    r->closeBook();
}

// The bookmarks' pictures are drawn once for their section, place and theme: asking for the
// list again hands the same pictures (no new drawing, no new encoding); another theme draws
// them anew in its colours, and so does a new layout of the book.
TEST_F(EpubReaderTest, BookmarkPicturesAreDrawnOncePerSectionPlaceAndTheme)
{
    std::shared_ptr<store::Store> db =
        seltest::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")), true);
    ASSERT_TRUE(db);
    auto restoreStore = qScopeGuard([] { QlModelTool::setMainStore(nullptr); });
    UnlaunchedApp shell;
    AppDelegate &app = *shell.app;
    app.rawSetCurrentTheme(QStringLiteral("Default"));

    auto r = open(0, {}, seltest::kTopic);
    ASSERT_TRUE(r->isEpubOpen());
    shared.ranges = {{0, 2}, {2, 3}, {5, 8}};
    shared.chapters = 3;
    shared.pages = 2; // the chapter on screen as counted
    shared.ok = true;
    WAIT_FOR_EQ(r->epubSliderMaximum(), 13, 20000);
    for (const char *place : {"t2|0|0.125000", "t7|12|0.375000"}) {
        r->showEpubChapter(2);
        shared.bookmark = QString::fromLatin1(place);
        ASSERT_TRUE(r->addBookmarkForCurrentPage()) << place;
    }
    auto pictures = [&] {
        QList<QByteArray> out;
        for (const QVariant &v : r->epubBookmarkResults())
            out << v.toMap().value(QStringLiteral("image")).toByteArray();
        return out;
    };
    const QList<QByteArray> first = pictures();
    ASSERT_EQ(first.size(), 2);
    EXPECT_NE(first.at(0), first.at(1)) << "each shows its own place";
    EXPECT_FALSE(QImage::fromData(first.at(0), "PNG").isNull());

    struct Step
    {
        const char *what;
        std::function<void()> change;
        bool drawnAgain, sameLook;
    };
    const Step steps[] = {
        {"listed again", [] {}, false, true},
        {"another theme", [&] { app.rawSetCurrentTheme(QStringLiteral("Gray")); }, true, false},
        {"the same theme listed again", [] {}, false, true},
        {"the book laid out anew", [&] { r->setEpubFontSize(140); }, true, true},
    };
    QList<QByteArray> before = first;
    for (const Step &s : steps) {
        s.change();
        const QList<QByteArray> now = pictures();
        ASSERT_EQ(now.size(), before.size()) << s.what;
        for (qsizetype i = 0; i < now.size(); ++i) {
            // A picture not drawn again is the very one kept, not a copy of its bytes.
            EXPECT_EQ(now.at(i).constData() != before.at(i).constData(), s.drawnAgain) << s.what << " " << i;
            EXPECT_EQ(now.at(i) == before.at(i), s.sameLook) << s.what << " " << i;
        }
        before = now;
    }
    r->closeBook();
}

} // namespace

// A stylus stroke on a chapter page holds the book's scrolling and the chapter's own while it
// lasts, and turns the chapter's pen excerpting on and off around it when notes may be edited;
// a stroke that starts off the page, or while the pan tool is chosen, changes nothing, and
// neither does its end.
TEST_F(EpubReaderTest, AStylusStrokeOnAChapterHoldsScrollingAndExcerptsWhileItLasts)
{
    StudyBoard board;
    ReaderHosts::shared().studyBoard = [&board](const QObject *) -> ReaderStudyBoard * { return &board; };
    auto r = open(1.0);
    ASSERT_TRUE(r->isEpubOpen());
    r->view()->show();
    QWidget *window = r->view()->window();
    QWidget *page = r->epubPage()->widget();
    ASSERT_TRUE(window->isAncestorOf(page));
    const QPointF onPage = page->mapTo(window, QPoint(100, 100));
    auto pencil = [&](bool start, QPointF pos = {}) {
        QVariantMap info{{start ? "start" : "end", true}};
        if (start)
            info.insert("pos", pos);
        NotificationCenter::defaultCenter()->postNotificationName("ApplePencilDraw", r->pagingScrollView(), info);
    };
    struct Case
    {
        const char *what;
        int studyMode;
        int tool;
        bool readOnly;
        bool onThePage;
        bool holds;
        QStringList excerpting;
    };
    const QList<Case> cases{
        {"pen on the page", 0, 4, false, true, true, {"on", "off"}},
        {"second study mode", 2, 4, false, true, true, {"on", "off"}},
        {"read-only notebook", 0, 4, true, true, true, {}},
        {"off the page", 0, 4, false, false, false, {}},
        {"pan tool", 0, 0, false, true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        board.mode = c.studyMode;
        board.readOnly = c.readOnly;
        r->setHighlightMode(c.tool);
        shared.penExcerpting.clear();
        pencil(true, c.onThePage ? onPage : QPointF(-50, -50));
        EXPECT_EQ(r->inPointerDrawing(), true);
        EXPECT_EQ(!r->pagingScrollView()->isScrollEnabled(), c.holds);
        EXPECT_EQ(!shared.chapterScrolls, c.holds);
        pencil(false);
        EXPECT_FALSE(r->inPointerDrawing());
        EXPECT_TRUE(r->pagingScrollView()->isScrollEnabled());
        EXPECT_TRUE(shared.chapterScrolls);
        EXPECT_EQ(shared.penExcerpting, c.excerpting);
    }
    ReaderHosts::shared().studyBoard = nullptr;
}

TEST_F(EpubReaderTest, TheEpubsFocusNoteIsMarkedOnThePageAndAnEmptyOldOneIsDropped)
{
    std::shared_ptr<store::Store> db =
        seltest::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")), true);
    ASSERT_TRUE(db);
    auto tool = QlModelTool::globalInstance();
    auto note = [&](const char *id, const char *text) {
        auto *n = dynamic_cast<QlBookNote *>(
            tool->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
        n->setNoteid(QString::fromLatin1(id));
        n->setTopicid(seltest::kTopic);
        n->setHighlight_text(QString::fromLatin1(text));
        return n;
    };
    note("EMPTY", "");
    QlBookNote *kept = note("KEPT", "some words");
    QlBookNote *blank = note("BLANK", "");
    tool->savedb();
    QStringList refreshed, shown;
    int activations = 0;
    QObject observer;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(&observer, QStringLiteral("RefreshAfterDBChange"), nullptr,
                        [&](const Notification &n) {
                            refreshed << n.userInfo.value(QStringLiteral("topicid")).toString();
                        });
    center->addObserver(&observer, QStringLiteral("FocusNoteInDigestView"), nullptr,
                        [&](const Notification &n) {
                            shown << n.userInfo.value(QStringLiteral("noteid")).toString();
                        });
    center->addObserver(&observer, QStringLiteral("ActiveBookViewController"), nullptr,
                        [&](const Notification &) { ++activations; });
    // Another reader is the window's active one: a new focus makes this one active.
    ReaderHosts &hosts = ReaderHosts::shared();
    struct Restore
    {
        ReaderHosts &hosts;
        std::function<BookViewController *(const QObject *)> main;
        QObject *observer;
        ~Restore()
        {
            hosts.mainReader = main;
            NotificationCenter::defaultCenter()->removeObserver(observer);
            QlModelTool::setMainStore(nullptr);
        }
    } restore{hosts, hosts.mainReader, &observer};
    hosts.mainReader = [](const QObject *) -> BookViewController * { return nullptr; };

    auto r = open(0, {}, seltest::kTopic);
    ASSERT_TRUE(r->isEpubOpen());

    // An EPUB keeps a focus of its own, and its page marks the note without a menu.
    r->setFocusNote(QStringLiteral("EMPTY"));
    EXPECT_EQ(r->focusNoteId(), QStringLiteral("EMPTY"));
    ASSERT_NE(r->epubFocusNote(), nullptr);
    EXPECT_EQ(r->focusNote(), r->epubFocusNote());
    EXPECT_EQ(r->pdfFocusNote(), nullptr);
    EXPECT_EQ(shared.currentNotes, QStringList{QStringLiteral("EMPTY")});
    EXPECT_EQ(shown, QStringList{QStringLiteral("EMPTY")});

    // A new focus drops the empty old note 0.2 s later and tells the notebook.
    r->setEpubFocusNote(kept);
    WAIT_FOR(!tool->getNoteFromId(QStringLiteral("EMPTY")), 20000);
    WAIT_FOR_EQ(refreshed, QStringList{seltest::kTopic}, 20000);
    EXPECT_EQ(r->epubFocusNote(), kept);
    EXPECT_EQ(activations, 2) << "one activation per new focus";

    // The same note twice: nothing dropped and one activation; a note with text is never
    // dropped.
    r->setEpubFocusNote(blank);
    r->setEpubFocusNote(blank);
    QTest::qWait(400);
    EXPECT_NE(tool->getNoteFromId(QStringLiteral("BLANK")), nullptr);
    EXPECT_NE(tool->getNoteFromId(QStringLiteral("KEPT")), nullptr);
    EXPECT_EQ(activations, 3);

    // No focus is kept as none, and closing forgets the focus.
    r->setEpubFocusNote(nullptr);
    EXPECT_EQ(r->focusNote(), nullptr);
    EXPECT_TRUE(r->focusNoteId().isEmpty());
    r->setEpubFocusNote(kept);
    r->closeBook();
    EXPECT_TRUE(r->focusNoteId().isEmpty());
}

// A change made elsewhere (a note deleted, recoloured or undone) reaches the chapter as the
// store's notes at once; within 2 s of an edit on the page they wait, since the page's own list
// is then the newer one.
TEST_F(EpubReaderTest, TheChapterTakesTheStoresNotesAgainButNotOverAFreshEditOfItsPage)
{
    auto r = open(0);
    ASSERT_TRUE(r->isEpubOpen());
    const qsizetype before = shared.notesGiven.size();
    r->RefreshHighlights({});
    EXPECT_EQ(shared.notesGiven.size(), before + 1) << "no edit on the page: at once";

    shared.highlightEdit.start();
    r->RefreshHighlights({});
    QTest::qWait(300);
    EXPECT_EQ(shared.notesGiven.size(), before + 1) << "not over the page's fresh edit";
    WAIT_FOR(shared.notesGiven.size() == before + 2, 10000);
    EXPECT_GE(shared.highlightEdit.elapsed(), 2000) << "given once the edit has settled";
    QTest::qWait(300);
    EXPECT_EQ(shared.notesGiven.size(), before + 2) << "and once only";
}

// A comment on a note beside a book starts once the note's card is in the side notes, which a
// chapter fills only once it has drawn its notes, later still when the opening column lays it
// out anew: the reader tries again a quarter of a second apart, and stops at the card or after
// a few seconds.
TEST_F(EpubReaderTest, ACommentBesideABookWaitsForItsNotesCard)
{
    readertest::StandInPane pane;
    ReaderHosts &hosts = ReaderHosts::shared();
    const auto savedPane = hosts.documentPane;
    hosts.documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    auto restore = qScopeGuard([&] { hosts.documentPane = savedPane; });
    auto r = open(0);
    ASSERT_TRUE(r->isEpubOpen());
    const struct
    {
        const char *name;
        int cardFrom;
        int tries;
    } cases[] = {{"there at once", 1, 1}, {"there at the fourth try", 4, 4}, {"never there", 0, 21}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pane.commentsStarted.clear();
        pane.inlineNoteId.clear();
        pane.cardFrom = c.cardFrom;
        r->appendSubnoteToNote(QStringLiteral("N1"));
        WAIT_FOR_EQ(int(pane.commentsStarted.size()), c.tries, 10000);
        QTest::qWait(600);
        EXPECT_EQ(int(pane.commentsStarted.size()), c.tries) << "no try after the card, nor past the last";
    }
    r->closeBook();
}

// The page note Comment in the Margin makes beside a book: when the chapter, laid out anew for
// the opening column, shows another screen than the note's, it is turned to the note's (not
// selecting it), so that the card and its comment come beside the page; a note whose comment
// never starts is dropped while nothing is in it, and kept once it holds something.
TEST_F(EpubReaderTest, APageNoteMadeForACommentIsShownOrDroppedWhenTheCommentNeverStarts)
{
    std::shared_ptr<store::Store> db =
        seltest::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")), true);
    ASSERT_TRUE(db);
    auto restoreStore = qScopeGuard([] { QlModelTool::setMainStore(nullptr); });
    readertest::StandInPane pane;
    ReaderHosts &hosts = ReaderHosts::shared();
    const auto savedPane = hosts.documentPane;
    hosts.documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    auto restore = qScopeGuard([&] { hosts.documentPane = savedPane; });
    auto r = open(0, {}, seltest::kTopic);
    ASSERT_TRUE(r->isEpubOpen());
    auto tool = QlModelTool::globalInstance();
    const struct
    {
        const char *name;
        int cardFrom;          // as the pane's stand-in takes it (0: never)
        bool screenMoves;      // the chapter shows another screen once the note is made
        bool titled;           // the note holds something when its comment fails
        bool kept;
    } cases[] = {
        {"card at once", 1, false, false, true},
        {"screen moved, card once turned there", 3, true, false, true},
        {"never a card, empty", 0, false, false, false},
        {"never a card, titled", 0, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shared.bookmark = QStringLiteral("t7|12|0.375000");
        QlBookNote *note = r->addPageNoteNearTopOfCurrentPage();
        ASSERT_NE(note, nullptr);
        const QString id = note->noteid();
        if (c.titled)
            note->setNotetitle(QStringLiteral("Kept"));
        if (c.screenMoves)
            shared.bookmark = QStringLiteral("t9|0|0.500000");
        pane.commentsStarted.clear();
        pane.inlineNoteId.clear();
        pane.cardFrom = c.cardFrom;
        shared.anchors.clear();
        r->appendSubnoteToNote(id);
        const int tries = c.cardFrom > 0 ? c.cardFrom : 21;
        WAIT_FOR_EQ(int(pane.commentsStarted.size()), tries, 10000);
        QTest::qWait(400);
        const QString turned = id + QStringLiteral(" 1 0");
        if (c.screenMoves)
            EXPECT_TRUE(shared.anchors.contains(turned)) << shared.anchors.join(", ").toStdString();
        else
            EXPECT_TRUE(shared.anchors.isEmpty()) << "the note's own screen stays";
        EXPECT_EQ(tool->getNoteFromId(id) != nullptr, c.kept);
    }
    r->closeBook();
}

// With the side-notes column on, the rows of an EPUB come from its chapter page, which is
// handed the reader's parameters; the reader posts no rows of its own, which would clear the
// chapter's notes and footnotes from the column.
TEST_F(EpubReaderTest, TheNoteLineOfAnEpubComesFromItsChapterPage)
{
    readertest::StandInPane pane;
    pane.notes = true;
    ReaderHosts &hosts = ReaderHosts::shared();
    const auto savedPane = hosts.documentPane;
    hosts.documentPane = [&](const QObject *) -> ReaderDocumentPane * { return &pane; };
    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("UpdateNoteline"), nullptr,
                                                     [&](const Notification &) { ++posted; });
    auto restore = qScopeGuard([&] {
        hosts.documentPane = savedPane;
        NotificationCenter::defaultCenter()->removeObserver(&observer);
    });
    auto r = open(0);
    ASSERT_TRUE(r->isEpubOpen());
    shared.notelines.clear();
    posted = 0;
    r->refreshNoteline({{QStringLiteral("NotesDirty"), true}});
    EXPECT_EQ(shared.notelines, (QList<QVariantMap>{{{QStringLiteral("NotesDirty"), true}}}));
    EXPECT_EQ(posted, 0);

    // The page moved to another screen of the chapter, by a key or its own scripts: the side
    // notes follow it, once for a burst of its reports; a report of the same screen asks for
    // nothing.
    const struct
    {
        const char *name;
        double offsetX;
        QString bookmark;
        int refreshes;
    } moves[] = {
        {"next screen", 600, QStringLiteral("t4|0|0.500000"), 1},
        {"the same screen again", 600, QStringLiteral("t4|0|0.500000"), 0},
        {"the screen before", 0, QStringLiteral("t1|0|0.000000"), 1},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.name);
        shared.notelines.clear();
        shared.offsetX = m.offsetX;
        shared.bookmark = m.bookmark;
        for (int i = 0; i < 3; ++i)
            r->epubPageMoved(r->epubPage());
        QTest::qWait(200);
        ASSERT_EQ(int(shared.notelines.size()), m.refreshes);
        if (m.refreshes) {
            EXPECT_TRUE(shared.notelines.first().value(QStringLiteral("inScroll")).toBool());
        }
    }
    r->closeBook();
}

// An EPUB's outline notes sit on their chapters' pages at their entries' places, and an
// excerpt goes under the last entry before it: by chapter, then within the chapter by the
// note's reading fraction against the entries' recorded ones, or, for the place being read,
// by the page's own fraction against the entries' places on it.
TEST_F(EpubReaderTest, OutlineNotesFollowTheChaptersAndThePlacesInThem)
{
    std::shared_ptr<store::Store> db =
        seltest::openMainStore(dir.filePath(QStringLiteral("Corvanelles.sqlite")), true);
    ASSERT_TRUE(db);
    auto restoreStore = qScopeGuard([] { QlModelTool::setMainStore(nullptr); });
    auto tool = QlModelTool::globalInstance();
    shared.chapterOf = {{QStringLiteral("c1.xhtml"), 1}, {QStringLiteral("c2.xhtml"), 2}};
    const auto entry = [](const char *title, const char *link, QVariantList children = {}) {
        QVariantMap e{{QStringLiteral("title"), QString::fromLatin1(title)},
                      {QStringLiteral("link"), QString::fromLatin1(link)}};
        if (!children.isEmpty())
            e.insert(QStringLiteral("childrenContents"), children);
        return QVariant(e);
    };
    shared.toc = {entry("One", "c1.xhtml"),
                  entry("Two", "c2.xhtml#part%252", {entry("Two later", "c2.xhtml#later")})};
    shared.fragmentPlaces = {{QStringLiteral("part%2"), 0.1}, {QStringLiteral("later"), 0.6}};
    scope.store->status.insert(
        QStringLiteral("epubpercents"),
        QVariantMap{{kEpubMd5, QVariantMap{{QStringLiteral("c2.xhtml#part%252"), 0.1},
                                           {QStringLiteral("c2.xhtml#later"), 0.6}}}});
    auto r = open(1.0, {}, seltest::kTopic);
    ASSERT_EQ(r->tocAll().size(), 3);
    ASSERT_NE(r->importTOCNotes(), nullptr);
    QlTopic *topic = tool->getTopicFromId(seltest::kTopic);
    ASSERT_NE(topic, nullptr);
    const QStringList ids = topic->options()
                                .value(QStringLiteral("bookGroupNotes"))
                                .toMap()
                                .value(kEpubMd5)
                                .toMap()
                                .value(QStringLiteral("tocNoteIds"))
                                .toStringList();
    ASSERT_EQ(ids.size(), 3);
    const struct
    {
        int page;
        const char *pos;
    } placed[] = {{2, ""}, {3, "#part%2"}, {3, "#later"}};
    for (int i = 0; i < 3; ++i) {
        QlBookNote *n = tool->getNoteFromId(ids.at(i));
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->startpage().toInt(), placed[i].page) << i;
        EXPECT_EQ(n->startpos(), QString::fromLatin1(placed[i].pos)) << i;
        EXPECT_EQ(n->endpos(), QString::fromLatin1(placed[i].pos)) << i;
    }
    const auto titleOf = [](QlBookNote *n) { return n ? n->notetitle() : QStringLiteral("(none)"); };
    // A note's place: its chapter, then its reading fraction (third field of its position).
    const struct
    {
        int page;
        const char *pos;
        const char *section;
    } notes[] = {{2, "/4/2|0|0.9", "One"}, {3, "/4/2|0|0.3", "Two"}, {3, "/4/2|0|0.8", "Two later"},
                 {3, "no fraction", "One"}};
    for (const auto &c : notes) {
        QlBookNote *note = tool->createAnnotateNoteInPageTopicidBookmd5(c.page, seltest::kTopic, kEpubMd5);
        ASSERT_NE(note, nullptr);
        note->setStartpos(QString::fromLatin1(c.pos));
        EXPECT_EQ(titleOf(r->currentGroupNoteForNote(true, note)), QString::fromLatin1(c.section)) << c.pos;
    }
    // The place being read: the chapter on screen and the page's own fraction.
    r->openLinkWithEpubPageNo(3, 0, QString(), 0);
    ASSERT_EQ(r->pageNoFromIndex(r->currPageIndex()), 3);
    shared.percent = 0.5;
    EXPECT_EQ(titleOf(r->currentGroupNote(true)), QStringLiteral("Two"));
    shared.percent = 0.7;
    EXPECT_EQ(titleOf(r->currentGroupNote(true)), QStringLiteral("Two later"));
}
