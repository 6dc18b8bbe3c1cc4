// SPDX-License-Identifier: AGPL-3.0-or-later
// The video guide's outline on fixtures of our own: languages, nesting, folding and the choice
// of the video a row plays.

#include <guidance/TutorialController.h>
#include <guidance/VideoGuideController.h>
#include <media/QlUIVideoPlayerController.h>
#include <media/VideoPlayerView.h>
#include <platform/foundation/NotificationCenter.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <QTest>

#include <gtest/gtest.h>

using guidance::VideoGuideController;

namespace {

// Tests address entries by row number, counted in document order with all branches open: Start 0,
// Only child 1, Heading 2, Sub A 3, Deep 4, Sub B 5, Sub C 6, Title only 7, Escape 8, bold 9. An
// entry added in the middle shifts every expectation after it.
const char *const kGuideOutline = R"(<?xml version="1.0"?>
<opml version="2.0"><head/><body>
  <outline text="Start" zh-Hans="开始" ja="はじめ" zh-Hant-HK="開始HK">
    <outline text="Only child" video="one.mp4" info="First"/>
  </outline>
  <outline text="Heading" _note="ignored">
    <outline text="Sub A">
      <outline text="Deep" video="deep.mp4"/>
    </outline>
    <outline text="Sub B" video="b.mp4" info="Bee"/>
    <outline text="Sub C"/>
  </outline>
  <outline text="Title only" info="No video here"/>
  <outline text="Escape" video="../secret.mp4"/>
  <outline text="&lt;b&gt;bold&lt;/b&gt;" video="page.webarchive"/>
</body></opml>)";

// Writes the outline to a temporary folder, points the controller at it and records what the guide
// posts. The folder and the languages are static settings of the controller, so TearDown puts both
// back before another test runs.
class VideoGuide : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both language files carry the same tree, so row numbers hold whichever of them is read.
        for (const char *name : {"corvanelle_userguide.opml", "corvanelle_userguide_cn.opml"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray text(kGuideOutline);
            // "Start" occurs once in the outline, so this changes one title, and that title tells
            // which file was loaded.
            if (QByteArray(name).contains("_cn"))
                text.replace("Start", "Start CN");
            f.write(text);
        }
        VideoGuideController::setOutlineFolder(dir.path());
        // Playing a row shows up here as a notification, so the tests check the choice of video
        // without a player.
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("openVideoGuide"), nullptr,
            [this](const Notification &n) { posted << n.userInfo; });
    }
    // The callback captures this fixture, so it has to be unregistered before the fixture goes
    // away. GoogleTest calls TearDown even after a failed assertion.
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        VideoGuideController::setOutlineFolder(QString());
        VideoGuideController::setPreferredLanguages(std::nullopt);
    }
    // Reads the labels of the cells rather than the entries behind them, so the tests compare what
    // the user sees.
    QStringList titles(const VideoGuideController &g) const
    {
        QStringList out;
        for (int i = 0; i < g.rowCount(); ++i)
            out << g.cellAt(i)->textLabel()->text();
        return out;
    }
    // The mark of each row: "-" for an open branch, "+" for a folded one, "·" for an entry without
    // children.
    QStringList marks(const VideoGuideController &g) const
    {
        QStringList out;
        for (int i = 0; i < g.rowCount(); ++i)
            out << g.cellAt(i)->levelPoint()->text();
        return out;
    }
    QTemporaryDir dir;
    QObject observer;
    // The userInfo of each openVideoGuide notification, oldest first.
    QList<QVariantMap> posted;
};

TEST_F(VideoGuide, RowsTakeTheTitleOfTheFirstPreferredLanguage)
{
    struct Case
    {
        QStringList languages;
        const char *first;
    };
    // zh-Hans-CN and ja-JP have a region that the attributes zh-Hans and ja lack, and still match
    // them. zh-Hant-TW matches no attribute, so it shows the plain text of the Chinese file,
    // "Start CN".
    const Case cases[] = {
        {{"zh-Hans-CN"}, "开始"},
        {{"zh-Hant-HK"}, "開始HK"}, // the Chinese file, the attribute of exactly that name
        {{"zh-Hant-TW"}, "Start CN"},
        {{"ja-JP", "en"}, "はじめ"},
        {{"en-GB"}, "Start"},
        {{}, "Start"}, // no language counts as English
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.languages.join(',').toStdString());
        VideoGuideController::setPreferredLanguages(c.languages);
        VideoGuideController guide;
        guide.loadOutline();
        // Stops here on an empty list, since the next line needs a cell 0.
        ASSERT_GT(guide.rowCount(), 0);
        EXPECT_EQ(guide.cellAt(0)->textLabel()->text(), QString::fromUtf8(c.first));
    }
}

TEST_F(VideoGuide, EveryEntryComesBeforeItsChildrenIndentedByLevel)
{
    VideoGuideController::setPreferredLanguages(QStringList{"en"});
    VideoGuideController guide;
    guide.resize(400, 600);
    guide.loadOutline();
    EXPECT_EQ(titles(guide), (QStringList{"Start", "Only child", "Heading", "Sub A", "Deep", "Sub B", "Sub C",
                                          "Title only", "Escape", "<b>bold</b>"}));
    EXPECT_EQ(marks(guide), (QStringList{"-", "·", "-", "-", "·", "·", "·", "·", "·", "·"}));
    // childCount counts direct children only: Heading has four entries below it but three
    // children, as Deep belongs to Sub A.
    EXPECT_EQ(guide.tocAll().at(0)->value("childCount").toInt(), 1);
    EXPECT_EQ(guide.tocAll().at(2)->value("childCount").toInt(), 3);
    // The outline gives Heading a _note attribute, which must not reach the entry.
    EXPECT_FALSE(guide.tocAll().at(2)->contains("_note"));
    // Titles are plain text, never markup.
    EXPECT_EQ(guide.cellAt(9)->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(guide.cellAt(0))->role(), QAccessible::ListItem);
    EXPECT_EQ(guide.cellAt(0)->accessibleName(), "Start");
    // 20 points a level.
    for (int row : {2, 3, 4}) {
        guide.cellAt(row)->resize(400, 40);
        // Rows 2, 3 and 4 each lie one level deeper than the row before. Taking the level from the
        // entry ties the three offsets below to the same number.
        const int level = guide.toc().at(row)->value("level").toInt();
        EXPECT_EQ(guide.cellAt(row)->textLabel()->x(), 20 * level + 40);
        EXPECT_EQ(guide.cellAt(row)->levelPoint()->x(), 20 * level + 10);
        // The mark starts at 20 * level + 10 and the button is 24 wider than that, so the
        // clickable width grows with the indent.
        EXPECT_EQ(guide.cellAt(row)->levelBtn()->width(), 20 * level + 10 + 24);
        EXPECT_FALSE(guide.cellAt(row)->levelBtn()->accessibleName().isEmpty());
    }
}

TEST_F(VideoGuide, ATitleOfSeveralLinesMakesItsRowTallEnoughForThem)
{
    VideoGuideController::setPreferredLanguages(QStringList{"en"});
    VideoGuideController guide;
    guide.resize(130, 600); // "Only child" wraps beside its mark, "Start" does not
    guide.show();
    guide.loadOutline();
    ASSERT_GT(guide.rowCount(), 1);
    // Runs the event loop for a moment so that pending layout work is done before heights are
    // read.
    QTest::qWait(50);
    for (int row : {0, 1}) {
        QLabel *text = guide.cellAt(row)->textLabel();
        SCOPED_TRACE(text->text().toStdString());
        EXPECT_GE(text->height(), text->heightForWidth(text->width())); // no line cut off
    }
    // 40 is the height of a row with a one-line title; the wrapped title in row 1 has to exceed
    // it.
    EXPECT_EQ(guide.cellAt(0)->height(), 40);
    EXPECT_GT(guide.cellAt(1)->height(), 40);
    VideoGuideController::setPreferredLanguages(std::nullopt);
}

TEST_F(VideoGuide, FoldingDeletesAndInsertsTheRowsBelowTheBranch)
{
    VideoGuideController::setPreferredLanguages(QStringList{"en"});
    VideoGuideController guide;
    guide.loadOutline();
    // Both entries are fetched while everything is open, because rows below a folded branch move
    // up.
    const auto heading = guide.toc().at(2);
    const auto subA = guide.toc().at(3);
    guide.expandOrCollapseTOCEntry(subA);
    // Sub A hides just Deep, so ten rows become nine.
    EXPECT_EQ(guide.lastChange().count, -1);
    EXPECT_EQ(guide.rowCount(), 9);
    guide.expandOrCollapseTOCEntry(heading);
    // The branch's own row 2 is reloaded to change its mark, and the removal starts at the row
    // after it.
    EXPECT_EQ(guide.lastChange().reloaded, 2);
    EXPECT_EQ(guide.lastChange().first, 3);
    EXPECT_EQ(guide.lastChange().count, -3); // the three visible rows under it
    EXPECT_EQ(marks(guide).at(2), "+");
    guide.expandOrCollapseTOCEntry(heading);
    EXPECT_EQ(guide.lastChange().count, 3); // Sub A stays closed
    EXPECT_EQ(titles(guide), (QStringList{"Start", "Only child", "Heading", "Sub A", "Sub B", "Sub C",
                                          "Title only", "Escape", "<b>bold</b>"}));
    // A leaf's mark toggles nothing but itself.
    guide.expandOrCollapseTOCEntry(guide.toc().at(1));
    EXPECT_EQ(guide.lastChange().count, 0);
    EXPECT_EQ(marks(guide).at(1), "·");
    // Folding and unfolding must not start a video.
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(VideoGuide, SelectingARowPlaysItsVideoOrTheFirstDeeperOne)
{
    VideoGuideController::setPreferredLanguages(QStringList{"en"});
    VideoGuideController guide;
    guide.loadOutline();
    // The row that is selected, the row the selection ends on, and the whole notification
    // expected.
    struct Case
    {
        int row;
        int selected;
        QVariantMap info;
    };
    // Row 2 has no video and neither has Sub A, so the search goes down to Deep in row 4. The
    // search stays within the branch: row 7 does not pick up the video of row 9, which is its
    // sibling.
    const Case cases[] = {
        {0, 1, {{"title", "Only child"}, {"video", "one.mp4"}, {"info", "First"}}},
        {2, 4, {{"title", "Deep"}, {"video", "deep.mp4"}}},
        {5, 5, {{"title", "Sub B"}, {"video", "b.mp4"}, {"info", "Bee"}}},
        {6, 6, {{"title", "Sub C"}}},
        {7, 7, {{"title", "Title only"}}},           // no video: the title alone, not the info
        {8, 8, {{"title", "Escape"}}},               // not a file of the guide: nothing plays
        {9, 9, {{"title", "<b>bold</b>"}, {"video", "page.webarchive"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        posted.clear();
        guide.selectRow(c.row);
        EXPECT_EQ(guide.selectedRow(), c.selected);
        // One notification is posted per selection even when there is no video to play.
        ASSERT_EQ(posted.size(), 1);
        // Compares the whole map, so a stray key fails too; Deep, for example, must come without
        // "info".
        EXPECT_EQ(posted.first(), c.info);
    }
    // A heading whose children are folded away finds nothing below it.
    guide.expandOrCollapseTOCEntry(guide.toc().at(3));
    // Sub A goes first, while it is still visible in row 3, then Heading above it.
    guide.expandOrCollapseTOCEntry(guide.toc().at(2));
    posted.clear();
    guide.selectRow(2);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first(), (QVariantMap{{"title", "Heading"}}));
}

TEST_F(VideoGuide, ShowingPlaysTheFirstRowHalfASecondLater)
{
    VideoGuideController::setPreferredLanguages(QStringList{"en"});
    // loadOutline is not called here: showing the guide has to load the outline by itself.
    VideoGuideController guide;
    guide.resize(400, 500);
    guide.show();
    EXPECT_TRUE(posted.isEmpty());
    // The limit is only an upper bound for slow machines. The loop ends with the first
    // notification, and processing events is what lets the delayed start happen.
    QDeadlineTimer deadline(20000);
    while (posted.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().value("video"), "one.mp4"); // the heading's first video below
    EXPECT_EQ(guide.selectedRow(), 1);

    // No outline at all: an empty list, nothing selected.
    VideoGuideController::setOutlineFolder(dir.filePath("missing"));
    VideoGuideController empty;
    empty.loadOutline();
    EXPECT_EQ(empty.rowCount(), 0);
}

} // namespace

namespace {

// This suite has no fixture, so the language set here is put back by hand at the end.
TEST(VideoGuideSheet, OpensOverTheMiddleOfItsWindow)
{
    VideoGuideController::setPreferredLanguages(QStringList{"en"});
    QWidget window;
    window.setGeometry(60, 40, 1000, 700);
    window.show();
    QWidget *sheet = VideoGuideController::present(&window);
    ASSERT_NE(sheet, nullptr);
    // The two centres compare only if both geometries are in screen coordinates, which means the
    // sheet is a window of its own.
    const QPoint offset = sheet->geometry().center() - window.geometry().center();
    // Integer centres round when a size is even, so a couple of pixels are allowed.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    sheet->close();
    VideoGuideController::setPreferredLanguages(std::nullopt);
}

TEST(VideoGuideSheet, Screenshot)
{
    const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set CORVANELLE_SCREENSHOTS to write the guide's picture";
    VideoGuideController::setPreferredLanguages(QStringList{"en"});
    QWidget window;
    window.resize(1200, 800);
    window.show();
    QWidget *sheet = VideoGuideController::present(&window);
    ASSERT_NE(sheet, nullptr);
    // This loop runs for its full time, unlike the waits that end on a condition, so the delayed
    // first selection is over before the picture is taken.
    QDeadlineTimer deadline(1500);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QDir().mkpath(folder);
    sheet->grab().save(QDir(folder).filePath("video-guide.png"));
    sheet->close();
    VideoGuideController::setPreferredLanguages(std::nullopt);
}

} // namespace

namespace {

// Keeps the event loop turning until the condition holds or the time is up. The condition is asked
// once more at the end, so one that comes true in the last round still counts.
template <typename Pred>
bool mediaWaitFor(Pred done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Every entry of the guide's own outlines names a file the program ships; the clips play in
// the guide's player and the tutorial's movies in the tutorial's movie view.
TEST(ShippedGuideMedia, EveryClipAndMovieIsThereAndPlays)
{
    const QString share = QStringLiteral(CORVANELLE_SHARE_DIR);
    media::QlUIVideoPlayerController::setGuideFolder(share + QStringLiteral("/guide"));
    QStringList videos;
    for (const char *name : {":/guidance/corvanelle_userguide.opml", ":/guidance/corvanelle_userguide_cn.opml"}) {
        QFile opml(QString::fromLatin1(name));
        ASSERT_TRUE(opml.open(QIODevice::ReadOnly)) << name;
        QXmlStreamReader xml(&opml);
        // The reader also reports its end on malformed XML, hence the error check after the loop.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.attributes().hasAttribute(QStringLiteral("video")))
                videos << xml.attributes().value(QStringLiteral("video")).toString();
        }
        EXPECT_FALSE(xml.hasError()) << name;
    }
    videos.removeDuplicates();
    // Keeps the test from passing with nothing to play if the outlines hold few or no videos.
    ASSERT_GE(videos.size(), 5);
    media::QlUIVideoPlayerController player;
    player.resize(480, 360);
    player.show();
    for (const QString &video : std::as_const(videos)) {
        SCOPED_TRACE(video.toStdString());
        if (video.endsWith(QLatin1String(".webarchive"))) {
            // A web archive entry is shipped as a page of the same base name: "page.webarchive"
            // needs "page.html" in the guide folder.
            EXPECT_TRUE(QFileInfo(share + QStringLiteral("/guide/") + QFileInfo(video).completeBaseName() + ".html").isFile());
            continue;
        }
        ASSERT_TRUE(QFileInfo(share + QStringLiteral("/guide/") + video).isFile());
        // The player is driven by the same notification that the guide posts when a row is
        // selected.
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("openVideoGuide"), nullptr, {{QStringLiteral("video"), video}, {QStringLiteral("info"), video}});
        media::VideoPlayerView *view = player.playerView();
        // A known duration shows that the clip was opened, an advancing time that it really runs.
        EXPECT_TRUE(mediaWaitFor([view] { return view->duration() > 1.0 && view->currentTime() > 0.2; }, 15000))
            << "duration " << view->duration() << " at " << view->currentTime();
    }
    media::QlUIVideoPlayerController::setGuideFolder(QString());

    guidance::TutorialPageController::setMovieFolder(share + QStringLiteral("/tutorial"));
    for (const char *movie : {"OSXHighlight.mov", "OSXNoteTaking.mov", "OSXOrganize.mov", "OSXFlashcards.mov"}) {
        SCOPED_TRACE(movie);
        // A new view per movie, so a position left by the previous one cannot satisfy the wait.
        guidance::TutorialVideoView view;
        view.resize(320, 240);
        view.show();
        ASSERT_TRUE(view.playerWithResource(QString::fromLatin1(movie)));
        view.playFromStart();
        EXPECT_TRUE(mediaWaitFor([&view] { return view.position() > 200; }, 15000)) << view.position();
    }
    guidance::TutorialPageController::setMovieFolder(QString());
}

} // namespace
