// SPDX-License-Identifier: AGPL-3.0-or-later
// Outline rows: level indents, heights without a row (the edge cases as one table), the fold
// threshold, card outlines, badge texts, render keys and pending renders, comment part
// positions and tags, the title block as drawn, hit-test margins, and search marks across case
// and accents.
#include "../db/OrderingFixture.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/StrokeStorage.h>
#include <ink/InkDrawing.h>
#include <mindmap/MediaImageLoader.h>
#include <db/NoteMediaImageLoader.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <model/QlStrokeRecord.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <outline/RowMetrics.h>
#include <db/QlUndoManager.h>
#include <model/QlColorQueue.h>
#include <model/QlNoteFlags.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NoteAudioBar.h>
#include <platform/text/Rtf.h>
#include <platform/ui/Button.h>
#include <widgets/AudioButton.h>
#include <widgets/BadgeView.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <widgets/QlWidgetHost.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace dbtest;

namespace {

// Fonts pinned to an installed family, so measured texts do not depend on the desktop.
RowMetrics pinned(double width, int level = 0)
{
    RowMetrics m;
    m.rowWidth = width;
    m.indent = RowMetrics::levelWidth(level, width);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(17);
    m.titleFont = f;
    f.setPointSizeF(16);
    m.highlightFont = f;
    m.commentFont = f;
    f.setPointSizeF(15);
    m.questionFont = f;
    return m;
}

QByteArray pngBytes(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(RowIndent, BandsShrinkBySevenEighthsUpToTenLevels)
{
    struct Case
    {
        int level;
        double width;
        double indent;
    };
    const Case cases[] = {{0, 600, 0},    {1, 600, 30},  {2, 600, 56},   {10, 600, 164},
                          {12, 400, 164}, {15, 600, 164}, {-1, 600, 0},  {1, 375, 20},
                          {2, 375, 37},   {10, 375, 103}, {12, 375, 103}, {1, 376, 30}};
    for (const Case &c : cases)
        EXPECT_EQ(RowMetrics::levelWidth(c.level, c.width), c.indent) << c.level << " at " << c.width;
}

TEST(RowText, CutsAt10240CharactersKeepingAttributes)
{
    const QString longText(12000, QLatin1Char('x'));
    EXPECT_EQ(rowtext::validateTextForDisplay(longText).size(), 10240);
    EXPECT_EQ(rowtext::validateTextForDisplay(QString(10240, 'y')).size(), 10240);
    AttributedString rich(longText, {{QStringLiteral("bold"), true}});
    const AttributedString cut = rowtext::validateTextForDisplay(rich);
    EXPECT_EQ(cut.length(), 10240);
    EXPECT_TRUE(cut.attributesAt(10239).value(QStringLiteral("bold")).toBool());
    // Plain text never measures taller than 1000 points, however long.
    QFont f(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(rowtext::heightFromString(QString(40000, 'w') + " end", f, 200).height(), 1000);
    EXPECT_EQ(rowtext::heightFromString(QString(), f, 200), QSizeF(200, 0));
    // Attributed heights are even, plus 4.
    const double h = rowtext::boundingHeightForWidth(300, AttributedString("one line"), f).height();
    EXPECT_EQ(int(h) % 2, 0);
}

// A row measures its texts and then draws them; the drawing may take the measure's layout. Each
// text is drawn once before it is measured and once after: the two drawings must be the same,
// whatever the measure differed in (width, font, runs, a plain text cut off at 1000 points).
TEST(RowText, ATextDrawnAfterItsMeasureDrawsAsOneLaidOutAfresh)
{
    QFont base(QStringLiteral("DejaVu Sans"));
    base.setPointSizeF(14);
    QFont larger = base;
    larger.setPointSizeF(19);
    const QString tall = QString(QStringLiteral("tall words ")).repeated(600) + QStringLiteral("end");
    AttributedString runs(QStringLiteral("bold red then plain words that wrap onto a second line"));
    runs.addAttribute(QStringLiteral("bold"), true, {0, 4});
    runs.addAttribute(QStringLiteral("foregroundColor"), QColor(Qt::red), {5, 3});
    struct Case
    {
        const char *name;
        AttributedString text;
        bool attributed;      // drawn as attributed text (else plain)
        bool measureAttributed;
        QFont measureFont;
        double measureWidth;
        double drawWidth;
    };
    const Case cases[] = {
        {"plain, same measure", AttributedString(QStringLiteral("plain words measured then drawn in blue")), false,
         false, base, 180, 180},
        {"runs, same measure", runs, true, true, base, 200, 200},
        {"measured at another width", runs, true, true, base, 120, 200},
        {"measured in another font", AttributedString(QStringLiteral("a text measured in a larger font")), false,
         false, larger, 180, 180},
        {"measured without its runs", runs, true, false, base, 200, 200},
        {"plain cut off by the measure", AttributedString(tall), false, false, base, 300, 300},
    };
    const QColor pen(20, 40, 200);
    auto drawn = [&](const Case &c, double *height) {
        rowtext::Text text;
        if (c.attributed)
            text.setAttributed(c.text, base, pen);
        else
            text.setPlain(c.text.string(), base, pen);
        *height = text.layout(c.drawWidth);
        QImage image(int(c.drawWidth) + 20, int(std::min(*height, 1500.0)) + 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        text.draw(p, QPointF(4, 4), c.drawWidth);
        p.end();
        return image;
    };
    for (const Case &c : cases) {
        double freshHeight = 0;
        const QImage fresh = drawn(c, &freshHeight);
        if (c.measureAttributed)
            rowtext::boundingHeightForWidth(c.measureWidth, c.text, c.measureFont);
        else
            rowtext::heightFromString(c.text.string(), c.measureFont, c.measureWidth);
        double height = 0;
        const QImage after = drawn(c, &height);
        EXPECT_EQ(height, freshHeight) << c.name;
        EXPECT_TRUE(after == fresh) << c.name;
        // The text keeps the colour it was given: a run without its own colour takes the pen.
        bool penColour = false;
        for (int y = 0; y < after.height() && !penColour; ++y)
            for (int x = 0; x < after.width() && !penColour; ++x)
                penColour = after.pixelColor(x, y) == pen;
        EXPECT_TRUE(penColour) << c.name;
    }
}

class Rows : public OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        // Row pictures come through the note-media loader the application installs.
        mindmap::installMediaImageLoader();
        QlModelTool::setUiStatus({});
        topic("T", "");
    }
    QlBookNote *note(const QString &id, const QVariantMap &values)
    {
        QlBookNote *n = add(id, values);
        save();
        return n;
    }
};

TEST_F(Rows, HeightsWithoutARow)
{
    const RowMetrics m = pinned(500);
    const double w = m.commentLabelWidth();
    const float html = float(w);
    struct Case
    {
        const char *name;
        QVariantMap values;
        bool deck;
        int full;
        int folded;
    };
    const QVariantMap audio{{"type", "AudioNote"}, {"audio", "aa"}};
    const int audioFull = 4 + (40 + 2) + 2 + 8 + 9;
    const int htmlBlock = int(6.0f + html * 2 / 3 + 4);
    const float htmlSized = std::min(2000.0f, html) * 2048 / 2000; // capped at 2048 source points
    const QVariantList cases{};
    const Case table[] = {
        {"empty", {}, false, 32, 32},
        {"audio", {{"notes", QVariantList{audio}}}, false, audioFull, 32},
        {"audioInDeck", {{"notes", QVariantList{audio}}}, true, audioFull - 6, 32},
        {"htmlWithoutSize",
         {{"notes", QVariantList{QVariantMap{{"type", "HtmlNote"}, {"html", "<b>x</b>"}, {"text", "x"}}}}},
         false, 4 + htmlBlock + 2 + 2 + 8 + 9, 32},
        {"htmlUnreadableRtf",
         {{"notes", QVariantList{QVariantMap{
                        {"type", "HtmlNote"}, {"html", "<b>x</b>"}, {"text", "x"}, {"rtf", QByteArray("not rtf")}}}}},
         false, 4 + int(6.0f + html * 2 / 3) + 2 + 2 + 8 + 9, 32},
        {"htmlTallSize",
         {{"notes", QVariantList{QVariantMap{{"type", "HtmlNote"}, {"html", "<p>x</p>"}, {"text", "x"},
                                             {"htmlSize", QSizeF(2000, 4000)}}}}},
         false, 4 + int(6.0f + htmlSized) + 2 + 2 + 8 + 9, 32},
        {"tallPicture",
         {{"notes", QVariantList{QVariantMap{{"type", "PaintNote"}, {"paint", "p"}, {"size", QSizeF(100, 2000)}}}}},
         false, 4 + (6 + 644) + 2 + 2 + 8 + 9, 52}, // its question is that picture
        {"questionPartsOnly",
         {{"notes", QVariantList{QVariantMap{{"type", "PaintNote"}, {"multiquestionindices", QVariantList{1}},
                                             {"size", QSizeF(10, 10)}},
                                 QVariantMap{{"type", "SketchNote"}}}}},
         false, 32, 32},
        {"longComment",
         {{"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", QString(30000, 'w') + " x"}}}}},
         false, 4 + (6 + 1000) + 2 + 2 + 8 + 9, 32},
        {"pictureQuestion",
         {{"highlight_pic", QVariantMap{{"paint", "p"}, {"size", QSizeF(800, 400)}}}},
         false, 4 + (2 + 2) + 2 + 191 + 12 + 9, 52}, // no comments: a block of 2
    };
    int n = 0;
    for (const Case &c : table) {
        QlBookNote *x = note(QStringLiteral("H%1").arg(n++), c.values);
        RowMetrics mm = m;
        mm.deckMode = c.deck;
        EXPECT_EQ(DigestTableViewCell::getHeight(x, mm, 0), c.full) << c.name;
        EXPECT_EQ(DigestTableViewCell::getHeight(x, mm, 1), c.folded) << c.name;
    }
    // Read-only lists lose 6 like deck lists.
    RowMetrics readOnly = m;
    readOnly.disableEdit = true;
    EXPECT_EQ(DigestTableViewCell::getHeight(note("RO", {{"notes", QVariantList{audio}}}), readOnly, 0),
              audioFull - 6);
}

TEST_F(Rows, TitleAndExcerptBlocks)
{
    const RowMetrics m = pinned(500);
    // A one-line title counts at least 36; a title of 12,000 characters is measured on 10,240.
    EXPECT_EQ(DigestTableViewCell::getNoteHeight(note("T1", {{"notetitle", "Short"}}), m), 36);
    EXPECT_EQ(DigestTableViewCell::getNoteHeight(note("T0", {}), m), 0);
    const QString huge(12000, 'a');
    EXPECT_EQ(DigestTableViewCell::getNoteHeight(note("T2", {{"notetitle", huge}}), m),
              DigestTableViewCell::getNoteHeight(note("T3", {{"notetitle", huge.left(10240)}}), m));
    // An 800 × 400 picture is shrunk to the room when wider than twice it, else halved.
    const QVariantMap picture{{"highlight_pic", QVariantMap{{"paint", "p"}, {"size", QSizeF(800, 400)}}}};
    EXPECT_EQ(DigestTableViewCell::getHighlightHeight(note("P1", picture), pinned(500)), 191);
    EXPECT_EQ(DigestTableViewCell::getHighlightHeight(note("P2", picture), pinned(600)), 200);
    // A picture without a usable size falls back to the excerpt text, or to none.
    EXPECT_EQ(DigestTableViewCell::getHighlightHeight(
                  note("P3", {{"highlight_pic", QVariantMap{{"paint", "p"}, {"size", QSizeF(0, 400)}}}}), m),
              0);
    // Auto-title notes show no excerpt block.
    EXPECT_EQ(DigestTableViewCell::getHighlightHeight(
                  note("P4", {{"notetitle", "same text"}, {"highlight_text", " same text "}}), m),
              0);
    EXPECT_GT(DigestTableViewCell::getHighlightHeight(note("P5", {{"highlight_text", "an excerpt"}}), m), 0);
}

TEST(RowBadges, PositionDurationInitialsAndScale)
{
    EXPECT_EQ(DigestTableViewCell::durationText(61), "1:01");
    EXPECT_EQ(DigestTableViewCell::durationText(3725), "1:02:05");
    EXPECT_EQ(DigestTableViewCell::initialsOf("Red Fox"), "RF");
    EXPECT_EQ(DigestTableViewCell::initialsOf("  "), "");
    EXPECT_DOUBLE_EQ(DigestTableViewCell::badgeScale("12345678"), 0.5);
    EXPECT_DOUBLE_EQ(DigestTableViewCell::badgeScale("12345"), 0.8);
}

TEST_F(Rows, PagePositionTexts)
{
    struct Case
    {
        const char *name;
        QString startpos;
        QVariant page;
        int bookIndex;
        int studyMode;
        QString text;
    };
    const Case cases[] = {
        {"page", "1.5,2,3.25,4", 12, 0, 2, "12"},
        {"pageSecondDocument", "1.5,2,3.25,4", 12, 2, 2, " (2) 12"},
        {"pageSecondDocumentReading", "1.5,2,3.25,4", 12, 2, 1, "12"},
        {"singleNumberIsNoPdfPosition", "12", 12, 0, 2, ""},
        {"emptyRunIsNoPdfPosition", "1.5,,2", 12, 0, 2, ""},
        {"lastNewlineIsNoPdfPosition", "1.5,2\n", 12, 0, 2, ""},
        {"epub", "3|0|0.45", 3, 0, 2, "3:45"},
        {"epubSecondDocument", "3|0|0.45", 3, 2, 2, " (2) 3:45"},
        {"video", "DA3DAVIV|2|30.5", QVariant(), 0, 2, "1:01"},
        {"twoParts", "3|0", 3, 0, 2, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        QVariantMap values{{"startpos", c.startpos}};
        if (c.page.isValid())
            values.insert("startpage", c.page);
        QlBookNote *x = note(QStringLiteral("B%1").arg(n++), values);
        EXPECT_EQ(DigestTableViewCell::positionText(x, c.bookIndex, c.studyMode), c.text) << c.name;
    }
}

// The list keeps at most 100 rendered pictures within 20 MiB (at screen scale 1).
TEST(RowRenders, ImageCacheHoldsAHundredPicturesWithinItsBytes)
{
    DigestTableView list;
    ASSERT_EQ(list.imageCache().maxCost(), 20 * 1024 * 1024);
    QImage small(10, 10, QImage::Format_ARGB32);
    small.fill(Qt::red);
    for (int i = 0; i < 150; ++i)
        list.cacheImage(QString::number(i), small, QStringLiteral("n"));
    EXPECT_EQ(list.imageCache().count(), 100);
    EXPECT_TRUE(list.imageCache().contains("149"));
    QImage big(2000, 1500, QImage::Format_ARGB32); // 12 MB each
    big.fill(Qt::blue);
    list.cacheImage("big1", big, "n");
    list.cacheImage("big2", big, "n");
    EXPECT_TRUE(list.imageCache().contains("big2"));
    EXPECT_FALSE(list.imageCache().contains("big1"));
    EXPECT_LE(list.imageCache().totalCost(), list.imageCache().maxCost());
}

TEST(RowRenders, KeysAreStableAndSensitive)
{
    QVariantMap a{{"hash", "h"}, {"noteid", "n"}, {"size", QSizeF(20, 10)}, {"maskMode", false}};
    QVariantMap b;
    b.insert("maskMode", false);
    b.insert("size", QSizeF(20, 10));
    b.insert("noteid", "n");
    b.insert("hash", "h");
    EXPECT_EQ(DigestTableViewCell::renderKey(a), DigestTableViewCell::renderKey(b));
    EXPECT_EQ(DigestTableViewCell::renderKey(a).size(), 32);
    b.insert("size", QSizeF(40, 20));
    EXPECT_NE(DigestTableViewCell::renderKey(a), DigestTableViewCell::renderKey(b));
    b.insert("size", QSizeF(20, 10));
    b.insert("maskMode", 0); // a number is not a boolean
    EXPECT_NE(DigestTableViewCell::renderKey(a), DigestTableViewCell::renderKey(b));
    // Picture identity: image, strokes and drawing.
    EXPECT_TRUE(DigestTableViewCell::compareBetweenImage1Image2({{"paint", "x"}}, {{"hash", "x"}}));
    EXPECT_FALSE(DigestTableViewCell::compareBetweenImage1Image2({{"paint", "x"}, {"drawing", "d"}},
                                                                 {{"paint", "x"}}));
}

// Rows shown by a list.
class ListRows : public Rows
{
protected:
    void SetUp() override
    {
        Rows::SetUp();
        list = std::make_unique<DigestTableView>();
        list->setHost(&host);
        list->resize(600, 700);
        list->show();
    }
    void TearDown() override
    {
        list.reset();
        Rows::TearDown();
    }
    void load()
    {
        list->currTopic = "T";
        list->loadBookNotes();
    }
    DigestTableViewCell *cellOf(const QString &noteid)
    {
        for (QWidget *w : list->visibleRowWidgets()) {
            auto *cell = qobject_cast<DigestTableViewCell *>(w);
            if (cell && cell->note() && cell->note()->noteid() == noteid)
                return cell;
        }
        return nullptr;
    }
    class Host : public OutlineHost
    {
    public:
        int mode = 2;
        int studyMode() const override { return mode; }
    } host;
    std::unique_ptr<DigestTableView> list;
};

TEST_F(ListRows, FoldedLineShowsAtTheFoldedHeight)
{
    add("A", {{"notetitle", "Alpha"}, {"highlight_text", "an excerpt of the note"}});
    save();
    load();
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    const OutlineRow *row = list->rowOfNoteId("A");
    ASSERT_GT(row->maxHeight, row->minHeight);
    cell->resize(cell->width(), int(row->minHeight));
    EXPECT_TRUE(cell->isFolded());
    cell->resize(cell->width(), int(row->minHeight) + 1);
    EXPECT_FALSE(cell->isFolded());
}

// A folded row shows its whole picture in one line, many times smaller than the picture was
// made. Thin ink across it shows there at every height: drawn straight, the painter took one
// pixel row in every few, so a line drawn on the card showed or vanished by where it lay.
TEST_F(ListRows, AFoldedLineShowsThinLinesOfItsPicture)
{
    const int heights[] = {101, 163, 229, 307};
    QImage lined(400, 400, QImage::Format_RGB32);
    lined.fill(Qt::white);
    for (int y : heights)
        for (int x = 40; x < 360; ++x)
            for (int dy = 0; dy < 2; ++dy)
                lined.setPixel(x, y + dy, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    lined.save(&buffer, "PNG");
    const QString plainHash = QStringLiteral("0123456789abcdef0123456789abcd01");
    const QString linedHash = QStringLiteral("0123456789abcdef0123456789abcd02");
    tool()->setMediaForHash(pngBytes(QSize(400, 400), Qt::white), plainHash);
    tool()->setMediaForHash(bytes, linedHash);
    add("plain", {{"highlight_pic", QVariantMap{{"paint", plainHash}, {"size", QSizeF(400, 400)}}}});
    add("lined", {{"highlight_pic", QVariantMap{{"paint", linedHash}, {"size", QSizeF(400, 400)}}}});
    save();
    load();
    QImage shots[2];
    int n = 0;
    for (const char *id : {"plain", "lined"}) {
        DigestTableViewCell *cell = cellOf(id);
        ASSERT_NE(cell, nullptr) << id;
        const OutlineRow *row = list->rowOfNoteId(id);
        cell->resize(cell->width(), int(row->minHeight));
        ASSERT_TRUE(cell->isFolded()) << id;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cell->highlightImgViewMin().image.isNull(); }, 20000)) << id;
        shots[n++] = cell->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    ASSERT_EQ(shots[0].size(), shots[1].size());
    // The pixel rows where the lined picture is clearly darker than the plain one, in bands.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < shots[0].height(); ++y) {
        int darker = 0;
        for (int x = 0; x < shots[0].width(); ++x)
            darker += qGray(shots[0].pixel(x, y)) - qGray(shots[1].pixel(x, y)) > 12;
        const bool line = darker >= 10;
        bands += line && !inBand;
        inBand = line;
    }
    EXPECT_EQ(bands, 4);
}

TEST_F(ListRows, CardOutlines)
{
    add("A", {{"notetitle", "Alpha"}});
    save();
    struct Case
    {
        int width;
        double fold;
        QRectF expected; // height relative: h - 4 or h - 10
    };
    const Case cases[] = {{600, 1.0, QRectF(30, 2, 520, -4)},
                          {400, 1.0, QRectF(20, 2, 360, -4)},
                          {600, 1.5, QRectF(30, 5, 520, -10)}};
    for (const Case &c : cases) {
        list->resize(c.width, 700);
        load();
        list->setFoldScale(c.fold);
        ASSERT_EQ(list->viewport()->width(), c.width);
        DigestTableViewCell *cell = cellOf("A");
        ASSERT_NE(cell, nullptr);
        const QRectF r = cell->cardBoundaryPathBounds();
        EXPECT_EQ(r, QRectF(c.expected.x(), c.expected.y(), c.expected.width(),
                            cell->height() + c.expected.height()))
            << c.width << " " << c.fold;
    }
}

// An application of the test's own, its settings in a temporary folder, for rows that read
// the theme or the title case from it.
struct OwnApplication
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + "/app.defaults"};
    UserDefaults groupDefaults{dir.path() + "/group.defaults"};
    std::unique_ptr<AppDelegate> app;

    OwnApplication()
    {
        AppEnvironment env;
        env.defaults = &defaults;
        env.groupDefaults = &groupDefaults;
        env.dbFolder = dir.path();
        env.createFirstWindow = false;
        app = std::make_unique<AppDelegate>(env);
    }
};

// Row colours are asked of the application's theme each time a row is bound, so a row built
// after a theme change, or while themes are switched off, draws in the theme then in force.
TEST_F(ListRows, ColoursFollowTheThemeInForce)
{
    OwnApplication own;
    AppDelegate *app = own.app.get();
    add("R", {{"notetitle", "Rich"}, {"highlight_text", "a rich excerpt"}});
    tool()->getNoteFromId("R")->setHighlight_text_rtf(AttributedString("a rich excerpt"));
    add("P", {{"notetitle", "Plain"}, {"highlight_text", "a plain excerpt"}});
    save();
    using Role = QlTheme::Role;
    ASSERT_NE(QlTheme::color(Role::Text, "Gray"), QlTheme::color(Role::Text, "Default"));
    struct Case
    {
        const char *name;
        const char *theme;
        bool themesOff;
        const char *inForce;
    };
    const Case cases[] = {{"light", "Default", false, "Default"},
                          {"dark", "Gray", false, "Gray"},
                          {"dark with themes off", "Gray", true, "Default"}};
    for (const Case &c : cases) {
        app->rawSetCurrentTheme(c.theme);
        app->setDisableTheme(c.themesOff);
        host.mode = 2;
        load();
        DigestTableViewCell *cell = cellOf("R");
        ASSERT_NE(cell, nullptr) << c.name;
        const QString theme = QString::fromLatin1(c.inForce);
        EXPECT_EQ(cell->noteLabel().text.color(), QlTheme::color(Role::Text, theme)) << c.name;
        EXPECT_EQ(cell->highlightLabel().text.color(), QlTheme::color(Role::Text, theme)) << c.name;
        // Rich excerpts sit on the blend colour in the dark theme only.
        EXPECT_EQ(cell->highlightLabel().background,
                  theme == "Gray" ? QlTheme::color(Role::HighlightBlend, theme) : QColor())
            << c.name;
        // Note texts carry the colour the notes' own markup gives them, from the same theme.
        DigestTableViewCell *plain = cellOf("P");
        ASSERT_NE(plain, nullptr) << c.name;
        const QColor excerpt =
            plain->highlightLabel().text.attributed().attributeAt("foregroundColor", 0).value<QColor>();
        EXPECT_EQ(excerpt.lightness() > 150, theme == "Gray") << c.name << " " << excerpt.name().toStdString();
        cell->selNote(false);
        cell->selNote(true);
        EXPECT_EQ(cell->backColor(),
                  QlTheme::blend(QlTheme::color(Role::Tint, theme), QlTheme::color(Role::OutlineColor1, theme), 0.15))
            << c.name;
        EXPECT_EQ(cell->cardBorderWidth(), 0) << c.name;
        // Contents rows of a document list are greyed towards the outline colour.
        host.mode = 0;
        for (bool toc : {false, true}) {
            DigestTableViewCell row;
            row.initCell(list.get());
            row.setToc(toc);
            row.setNote(tool()->getNoteFromId("R"));
            EXPECT_EQ(row.noteLabel().text.color(),
                      toc ? QlTheme::blend(QlTheme::color(Role::Text, theme),
                                           QlTheme::color(Role::OutlineColor1, theme), 0.5)
                          : QlTheme::color(Role::Text, theme))
                << c.name << " toc " << toc;
        }
    }
    app->setDisableTheme(false);
    own.app.reset();
}

// A title is given the height of the text the row draws: upper-cased when titles are shown in
// upper case, and at the narrower width a grouped list or a row with audio leaves it. The
// excerpt box below it starts under the drawn title, in the list and on the PDF page.
TEST_F(ListRows, TheTitleBlockHoldsTheTitleAsDrawn)
{
    OwnApplication own;
    AppDelegate *app = own.app.get();
    // The longest run of "ill" that fills three lines at the measuring width: its upper-case
    // form, and the same text 21 or 44 points narrower, wrap to more lines (past the 36 a title
    // block has at least).
    const RowMetrics m = RowMetrics::forList(list.get(), 0);
    auto height = [&](const QString &text, double width) {
        return rowtext::heightFromString(text, m.titleFont, width).height();
    };
    const double oneLine = height("ill", m.titleWidth());
    QString title = "ill";
    while (height(title + " ill", m.titleWidth()) < 3.5 * oneLine)
        title += " ill";
    const double stored = height(title, m.titleWidth());
    ASSERT_GT(height(title.toUpper(), m.titleWidth()), stored + oneLine / 2);
    ASSERT_GT(height(title, m.titleWidth() - 21), stored + oneLine / 2);
    const QVariantList audio{QVariantMap{{"type", "AudioNote"}, {"audio", "aa"}}};
    // Each in a notebook of its own, so that a page shows one row.
    topic("TA", "");
    topic("TB", "");
    add("A", {{"topicid", "TA"}, {"notetitle", title}, {"highlight_text", "excerpt"}});
    add("B", {{"topicid", "TB"}, {"notetitle", title}, {"highlight_text", "excerpt"}, {"notes", audio}});
    save();
    struct Case
    {
        const char *name;
        bool uppercase;
        const char *noteid;
        const char *topic;
        int sortType;
    };
    const Case cases[] = {{"stored case", false, "A", "TA", 0},
                          {"upper case", true, "A", "TA", 0},
                          {"stored case beside audio", false, "B", "TB", 0},
                          {"upper case beside audio", true, "B", "TB", 0},
                          {"stored case in a grouped list", false, "A", "TA", 1}};
    static const QRegularExpression word(
        R"re(<word xMin="[-\d.]+" yMin="([-\d.]+)" xMax="[-\d.]+" yMax="([-\d.]+)">(\w+)</word>)re");
    for (const Case &c : cases) {
        app->rawSetUppercaseTitle(c.uppercase);
        list->currTopic = c.topic;
        list->sortType = c.sortType;
        list->loadBookNotes();
        list->setFoldScale(1.5);
        DigestTableViewCell *cell = cellOf(c.noteid);
        ASSERT_NE(cell, nullptr) << c.name;
        const RowPart &label = cell->noteLabel();
        EXPECT_EQ(label.text.string(), c.uppercase ? title.toUpper() : title) << c.name;
        const double drawn = label.text.layout(label.frame.width());
        EXPECT_LE(label.frame.y() + drawn, label.frame.bottom()) << c.name;
        EXPECT_LE(label.frame.bottom(), cell->highlightViewFrame().y()) << c.name;
        // On the page: every word of the title ends above the excerpt's word.
        const QString path = own.dir.filePath(QStringLiteral("%1.pdf").arg(c.name));
        ASSERT_GE(list->renderToPDFFile(path, QSizeF(612, 792)), 1) << c.name;
        QProcess words;
        words.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        ASSERT_TRUE(words.waitForFinished(20000)) << c.name;
        double titleBottom = 0;
        double excerptTop = -1;
        auto it = word.globalMatch(QString::fromUtf8(words.readAllStandardOutput()));
        while (it.hasNext()) {
            const QRegularExpressionMatch w = it.next();
            if (w.captured(3).compare(QLatin1String("ill"), Qt::CaseInsensitive) == 0)
                titleBottom = std::max(titleBottom, w.captured(2).toDouble());
            else if (w.captured(3) == QLatin1String("excerpt"))
                excerptTop = w.captured(1).toDouble();
        }
        EXPECT_GT(titleBottom, 0) << c.name;
        EXPECT_GT(excerptTop, titleBottom) << c.name;
    }
    own.app.reset();
}

// A row's measured heights hold at the measures they were taken at: titles switched to or from
// capitals between two loads of the same notebook give the row, and its title block, the height
// of the title as now drawn.
TEST_F(ListRows, ATitleCaseChangeMeasuresTheRowAgain)
{
    OwnApplication own;
    AppDelegate *app = own.app.get();
    app->rawSetUppercaseTitle(false);
    const RowMetrics m = RowMetrics::forList(list.get(), 0);
    auto height = [&](const QString &text) {
        return rowtext::heightFromString(text, m.titleFont, m.titleWidth()).height();
    };
    QString title = "ill";
    while (height(title.toUpper()) < height(title) + height("ill") / 2 && title.size() < 2000)
        title += " ill";
    add("A", {{"notetitle", title}, {"highlight_text", "excerpt"}});
    save();
    for (const bool uppercase : {false, true, false}) {
        app->rawSetUppercaseTitle(uppercase);
        load();
        list->setFoldScale(1.5);
        QlBookNote *note = tool()->getNoteFromId("A");
        EXPECT_EQ(list->rowOfNoteId("A")->maxHeight,
                  DigestTableViewCell::getHeight(note, RowMetrics::forList(list.get(), 0), 0))
            << uppercase;
        // The measures the row and the list hand out are those of the case now drawn.
        ASSERT_NE(list->rowOfNoteId("A")->measures, nullptr) << uppercase;
        EXPECT_EQ(list->rowOfNoteId("A")->measures->uppercaseTitles, uppercase);
        EXPECT_EQ(list->metricsForLevel(0).uppercaseTitles, uppercase);
        DigestTableViewCell *cell = cellOf("A");
        ASSERT_NE(cell, nullptr) << uppercase;
        const RowPart &label = cell->noteLabel();
        EXPECT_EQ(label.text.string(), uppercase ? title.toUpper() : title);
        EXPECT_LE(label.frame.y() + label.text.layout(label.frame.width()), label.frame.bottom())
            << uppercase;
    }
    own.app.reset();
}

TEST_F(ListRows, CommentPartsStackWithTheirTags)
{
    const QVariantList comments{
        QVariantMap{{"type", "TextNote"}, {"text", "first<br/>second"}},
        QVariantMap{{"type", "PaintNote"}, {"multiquestionindices", QVariantList{1}}, {"paint", "p"},
                    {"size", QSizeF(50, 50)}},
        QVariantMap{{"type", "AudioNote"}, {"audio", "aa"}},
        QVariantMap{{"type", "TextNote"}, {"text", "last"}}};
    add("A", {{"notetitle", "Alpha"}, {"notes", comments}});
    save();
    load();
    list->setFoldScale(1.5);
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    const auto &parts = cell->commentParts();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0]->tag, 1024);
    EXPECT_EQ(parts[0]->frame.y(), 5);
    EXPECT_EQ(parts[0]->frame.x(), 8);
    EXPECT_TRUE(parts[0]->text.string().contains('\n')); // "<br/>" is a line break
    EXPECT_EQ(parts[1]->tag, 1025);
    EXPECT_TRUE(parts[1]->hidden); // question parts are not shown and take no room
    EXPECT_EQ(parts[2]->tag, 0);   // audio bars carry no tag
    EXPECT_EQ(parts[2]->frame.y(), 5 + parts[0]->frame.height());
    EXPECT_EQ(parts[2]->frame.height(), 30);
    EXPECT_EQ(parts[2]->frame.width(), cell->containerFrame().width() - 16);
    EXPECT_EQ(parts[3]->tag, 1027);
    EXPECT_EQ(parts[3]->frame.y(), parts[2]->frame.y() + 34);
    EXPECT_EQ(cell->subLabelMap().value(3), parts[0].get());
    EXPECT_EQ(cell->subLabelMap().value(6), parts[3].get());
}

// Plain text comments are counted as plain text in the row's height; drawn 4 points taller
// each, the comments after them slid down and the last ran past the row's end.
TEST_F(ListRows, PlainCommentsStandWhereTheirHeightsWereCounted)
{
    QVariantList comments;
    for (const char *text : {"one", "two words", "a **marked** word", "four", "five<br/>lines"})
        comments << QVariantMap{{"type", "TextNote"}, {"text", text}};
    comments << QVariantMap{{"type", "AudioNote"}, {"audio", "aa"}};
    add("P", {{"notetitle", "Plain"}, {"notes", comments}});
    save();
    load();
    list->setFoldScale(1.5);
    DigestTableViewCell *cell = cellOf("P");
    ASSERT_NE(cell, nullptr);
    const auto &parts = cell->commentParts();
    ASSERT_EQ(parts.size(), 6u);
    for (size_t i = 1; i < parts.size(); ++i)
        EXPECT_EQ(parts[i]->frame.y(), parts[i - 1]->frame.bottom()) << i;
    EXPECT_EQ(parts.back()->kind, RowPart::Kind::Audio);
    EXPECT_LE(parts.back()->frame.bottom(), cell->containerFrame().height());
}

// The comment block's height holds every comment the row shows, rich text kept without its
// plain form among them; before, such a comment was counted as empty and the comments after
// it were drawn past the row's end.
TEST_F(ListRows, TheCommentBlockHoldsRichTextWithoutItsPlainForm)
{
    const AttributedString rich(QStringLiteral("Rich words that wrap over a few lines of the row ").repeated(5));
    const QVariantList comments{
        QVariantMap{{"type", "HtmlNote"}, {"html", "<p>rich</p>"}, {"rtf", Rtf::write(rich)}},
        QVariantMap{{"type", "HtmlNote"}, {"html", "<table><tr><td></td></tr></table>"}, {"text", ""}},
        QVariantMap{{"type", "HtmlNote"}, {"html", ""}, {"text", ""}},
        QVariantMap{{"type", "AudioNote"}, {"audio", "aa"}}};
    add("R", {{"notetitle", "Rich"}, {"notes", comments}});
    save();
    load();
    DigestTableViewCell *cell = cellOf("R");
    ASSERT_NE(cell, nullptr);
    const auto &parts = cell->commentParts();
    ASSERT_EQ(parts.size(), 3u); // the empty comment gets no part
    EXPECT_GT(parts.front()->frame.height(), 40);
    for (const auto &part : parts)
        EXPECT_LE(part->frame.bottom(), cell->containerFrame().height()) << part->tag;
    EXPECT_EQ(parts.back()->kind, RowPart::Kind::Audio);
}

// An audio comment shows the bar media playback installs, in its part's place and at the row's
// width, playing the comment's item from the window's store; a row taken again for a note
// without audio keeps no bar, and without media playback a play button stands in.
TEST_F(ListRows, AnAudioCommentShowsTheInstalledBarInItsPlace)
{
    QList<NotePlayer::MediaLoader> loads;
    NoteAudioBar::installFactory([&](const QString &hash, const NotePlayer::MediaLoader &load,
                                     QWidget *parent) {
        auto *bar = new QWidget(parent);
        bar->setObjectName(QStringLiteral("bar ") + hash);
        loads << load;
        return bar;
    });
    const auto uninstall = qScopeGuard([] { NoteAudioBar::installFactory({}); });
    tool()->setMediaForHash("tone bytes", "snd");
    add("A", {{"notetitle", "Alpha"},
              {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "said"}},
                                     QVariantMap{{"type", "AudioNote"}, {"audio", "snd"}}}}});
    add("B", {{"notetitle", "Beta"}});
    save();
    load();
    list->setFoldScale(1.5); // comments shown
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    QPointer<QWidget> bar = cell->findChild<QWidget *>(QStringLiteral("bar snd"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.first()("snd"), QByteArray("tone bytes"));
    const RowPart *part = cell->commentParts().at(1).get();
    EXPECT_EQ(part->kind, RowPart::Kind::Audio);
    EXPECT_TRUE(bar->isVisibleTo(cell));
    EXPECT_EQ(bar->geometry(), cell->rowRectOf(part).toRect());
    EXPECT_EQ(bar->height(), 30);
    EXPECT_EQ(bar->width(), int(cell->containerFrame().width()) - 16);
    for (QAbstractButton *b : cell->findChildren<QAbstractButton *>())
        EXPECT_NE(b->accessibleName(), "Play the audio comment") << "the bar alone plays it";
    const int narrow = bar->width();
    list->resize(800, 700);
    QApplication::processEvents();
    cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    bar = cell->findChild<QWidget *>(QStringLiteral("bar snd"));
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->width(), narrow) << "the bar follows the row's width";
    EXPECT_EQ(cell->findChildren<QWidget *>(QStringLiteral("bar snd")).size(), 1);
    cell->setNote(tool()->getNoteFromId("B"));
    QApplication::processEvents();
    EXPECT_FALSE(bar) << "a row bound again keeps no bar of the note it showed";

    NoteAudioBar::installFactory({});
    load();
    cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    bool stand = false;
    for (QAbstractButton *b : cell->findChildren<QAbstractButton *>())
        stand = stand || b->accessibleName() == "Play the audio comment";
    EXPECT_TRUE(stand);
}

// A row bound to one note after another (the PDF export draws every note through one row)
// shows the badges of its note only, as a row bound once would: page badges, the related-notes
// and idea buttons of a notebook's list, date badges.
TEST_F(ListRows, ABadgeAreaBoundAgainShowsWhatANewRowShows)
{
    const QDateTime day(QDate(2026, 3, 14), QTime(12, 0));
    const int draft = QlNoteFlags::setDraft(0, true);
    add("A", {{"notetitle", "Twelve"}, {"startpage", 12}, {"startpos", "1,2,3,4"}, {"note_date", day}});
    add("B", {{"notetitle", "Seven"}, {"startpage", 7}, {"startpos", "1,2,3,4"},
              {"note_date", day.addDays(40)}});
    add("C", {{"notetitle", "Nowhere"}});
    add("D", {{"notetitle", "Idea"}, {"zindex", draft}, {"startpage", 3}, {"startpos", "1,2,3,4"}});
    save();
    load();
    list->setFoldScale(1.5);
    // What the badge area holds: its widgets with their texts, names and places.
    auto badges = [](DigestTableViewCell &cell) {
        QStringList out{cell.pageBadgeText(), cell.pageButtonImage()};
        for (QWidget *w : cell.findChildren<QWidget *>()) {
            if (w->parentWidget() == &cell || !w->isVisibleTo(&cell))
                continue;
            QString text;
            if (auto *badge = qobject_cast<BadgeView *>(w))
                text = QStringLiteral("badge %1 %2 %3 %4")
                           .arg(badge->badgeText(), badge->badgeTextColor().name())
                           .arg(badge->badgeScaleFactor())
                           .arg(badge->badgeInsetColor().name());
            else if (auto *button = qobject_cast<Button *>(w))
                text = QStringLiteral("button %1 %2").arg(button->title(), button->titleColor().name());
            else
                continue;
            const QRect g = w->geometry();
            out << QStringLiteral("%1 '%2' %3,%4 %5x%6")
                       .arg(text, w->accessibleName())
                       .arg(g.x())
                       .arg(g.y())
                       .arg(g.width())
                       .arg(g.height());
        }
        return out;
    };
    auto boundTo = [&](DigestTableViewCell &cell, const QString &id) {
        cell.setNote(nullptr);
        cell.setNote(tool()->getNoteFromId(id));
    };
    struct Case
    {
        const char *name;
        const char *topic; // the list's notebook: related-notes buttons instead of page badges
        int sortType;      // 1: date badges
    };
    const Case cases[] = {{"page badges", "", 0}, {"buttons of a notebook", "T", 0}, {"date badges", "", 1}};
    const QStringList order{"A", "C", "B", "D", "B", "A"};
    for (const Case &c : cases) {
        list->currTopic = c.topic;
        list->sortType = c.sortType;
        DigestTableViewCell reused(list->viewport());
        reused.initCell(list.get());
        reused.resize(600, DigestTableViewCell::kInitialHeight);
        bool anyShown = false;
        for (const QString &id : order) {
            boundTo(reused, id);
            DigestTableViewCell fresh(list->viewport());
            fresh.initCell(list.get());
            fresh.resize(600, DigestTableViewCell::kInitialHeight);
            boundTo(fresh, id);
            const QStringList expected = badges(fresh);
            anyShown = anyShown || expected.size() > 2;
            EXPECT_EQ(badges(reused), expected) << c.name << ", " << id.toStdString();
        }
        EXPECT_TRUE(anyShown) << c.name;
    }
}

// A date badge shows the note's local day in the zone in force when the list loads, also after
// the zone changed while the program runs.
TEST_F(ListRows, DateBadgesShowTheDayOfTheZoneInForce)
{
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    add("A", {{"notetitle", "Late"},
              {"note_date", QDateTime(QDate(2026, 3, 14), QTime(23, 30), QTimeZone::utc())}});
    save();
    list->sortType = 1;
    struct Case
    {
        const char *zone; // POSIX rules: no zone files needed
        const char *day;
    };
    const Case cases[] = {{"UTC0", "03-14"}, {"JST-9", "03-15"}, {"EST5", "03-14"}, {"JST-9", "03-15"}};
    for (const Case &c : cases) {
        qputenv("TZ", c.zone);
        load();
        DigestTableViewCell cell(list->viewport());
        cell.initCell(list.get());
        cell.resize(600, DigestTableViewCell::kInitialHeight);
        cell.setNote(tool()->getNoteFromId("A"));
        EXPECT_EQ(cell.pageBadgeText(), c.day) << c.zone;
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
}

TEST_F(ListRows, HitTestMarginsAndHalfCharacters)
{
    add("A", {{"notetitle", "Title"}, {"highlight_text", "The excerpt text"},
              {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "A comment"}}}}});
    save();
    load();
    list->setFoldScale(1.5);
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    const QRectF excerpt = cell->rowRectOf(&cell->highlightLabel());
    ASSERT_FALSE(excerpt.isEmpty());
    EXPECT_TRUE(cell->checkTapCharIndex(QPointF(excerpt.right() + 2, excerpt.center().y())));
    EXPECT_EQ(cell->lastNoteSubIndex(), 2);
    const QRectF title = cell->rowRectOf(&cell->noteLabel());
    EXPECT_TRUE(cell->checkTapCharIndex(QPointF(title.x() + 4, title.top() - 8)));
    EXPECT_EQ(cell->lastNoteSubIndex(), 1);
    RowPart *comment = cell->subLabelMap().value(3);
    ASSERT_NE(comment, nullptr);
    const QRectF c = cell->rowRectOf(comment);
    EXPECT_TRUE(cell->checkTapCharIndex(QPointF(c.x() + 2, c.center().y())));
    EXPECT_EQ(cell->lastNoteSubIndex(), 3);
    cell->checkTapCharIndex(QPointF(c.x() - 5, c.center().y()));
    EXPECT_NE(cell->lastNoteSubIndex(), 3);
    // A point past the middle of a character answers the next index.
    const QList<QRectF> rects = cell->textCoordsForLabel(comment);
    ASSERT_GE(rects.size(), 2);
    const QRectF first = rects.at(0);
    EXPECT_EQ(cell->checkTapCharIndexTextLabel(QPointF(first.left() + first.width() * 0.25, first.center().y()),
                                               comment),
              0);
    EXPECT_EQ(cell->checkTapCharIndexTextLabel(QPointF(first.left() + first.width() * 0.75, first.center().y()),
                                               comment),
              1);
}

TEST_F(ListRows, SearchMarksIgnoreCaseAndAccents)
{
    add("A", {{"notetitle", "Nothing here"},
              {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "Foo, FOO and Föo"}}}}});
    save();
    load();
    list->setFoldScale(1.5);
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    cell->searchWords({"foo"});
    RowPart *comment = cell->subLabelMap().value(3);
    ASSERT_NE(comment, nullptr);
    int marked = 0;
    for (const AttributeRun &run : comment->text.attributed().runs()) {
        if (run.attributes.value(QStringLiteral("backgroundColor")).value<QColor>() == QColor(Qt::yellow))
            marked += run.range.length;
    }
    EXPECT_EQ(marked, 9);
    // A label without a match keeps its text as it was.
    EXPECT_FALSE(cell->noteLabel().text.isAttributed());
}

// A picture many rows show is drawn on every row of the PDF and written into the file once.
TEST_F(ListRows, APictureSharedByRowsIsWrittenIntoThePdfOnce)
{
    const QString hash = QStringLiteral("fedcba9876543210fedcba9876543210");
    tool()->setMediaForHash(pngBytes(QSize(120, 60), Qt::darkCyan), hash);
    const QVariantMap picture{{"paint", hash}, {"size", QSizeF(120, 60)}};
    for (int i = 0; i < 12; ++i)
        add(QStringLiteral("P%1").arg(i), {{"notetitle", QStringLiteral("Row %1").arg(i)},
                                            {"highlight_pic", picture}});
    save();
    load();
    list->setFoldScale(1.5);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.pdf"));
    ASSERT_GE(list->renderToPDFFile(path, QSizeF(612, 792)), 1);
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    ASSERT_TRUE(images.waitForFinished(20000));
    // One line per picture drawn: page, number, type, size, ..., object id, generation, ...
    QSet<QString> objects;
    int drawn = 0;
    for (const QString &line : QString::fromUtf8(images.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // The row pictures are the images as wide as twice their height (the picture's shape).
        if (f.size() < 12 || f.at(2) != QLatin1String("image") || f.at(3).toInt() != 2 * f.at(4).toInt())
            continue;
        ++drawn;
        objects.insert(f.at(10));
    }
    EXPECT_EQ(drawn, 12);
    EXPECT_EQ(objects.size(), 1);
}

TEST_F(ListRows, PendingRendersOnePerKeyAndStaleResultsDropped)
{
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    tool()->setMediaForHash(pngBytes(QSize(80, 40), Qt::red), hash);
    add("A", {{"notetitle", "Picture"}, {"highlight_pic", QVariantMap{{"paint", hash}, {"size", QSizeF(80, 40)}}}});
    save();
    load();
    list->setFoldScale(1.5);
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    const QString key = cell->highlightImgView().renderKey;
    ASSERT_FALSE(key.isEmpty());
    auto bindAnother = [&] {
        auto *row = new DigestTableViewCell(list->viewport());
        row->initCell(list.get());
        row->resize(cell->size());
        row->setNote(cell->note());
        return row;
    };
    // The first request is pending; a second row for the same note replaces it.
    std::shared_ptr<SerialJob> first = list->waitingMap().value(key);
    ASSERT_NE(first, nullptr);
    DigestTableViewCell *second = bindAnother();
    EXPECT_TRUE(first->isCancelled());
    ASSERT_NE(list->waitingMap().value(key), nullptr);
    EXPECT_NE(list->waitingMap().value(key), first);
    // The second row leaves the window before its result arrives: nothing is installed and
    // its pending entry goes.
    second->setParent(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->waitingMap().contains(key); }, 20000));
    EXPECT_FALSE(list->waitingMap().contains(key));
    EXPECT_TRUE(second->highlightImgView().image.isNull());
    delete second;
    // A new row renders anew; one made after that shows the cached picture at once.
    DigestTableViewCell *third = bindAnother();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !third->highlightImgView().image.isNull(); }, 20000));
    EXPECT_FALSE(third->highlightImgView().image.isNull());
    ASSERT_NE(list->imageCache().object(key), nullptr);
    EXPECT_FALSE(list->waitingMap().contains(key));
    DigestTableViewCell *fourth = bindAnother();
    EXPECT_FALSE(fourth->highlightImgView().image.isNull());
    EXPECT_FALSE(list->waitingMap().contains(key));
}

// An excerpt picture is tinted with the theme in force, as every note picture is; a picture
// made under one theme is not shown again under another.
TEST_F(ListRows, AnExcerptPictureTakesTheThemesTint)
{
    OwnApplication own;
    AppDelegate *app = own.app.get();
    const QString hash = QStringLiteral("00112233445566778899aabbccddeeff");
    tool()->setMediaForHash(pngBytes(QSize(80, 40), QColor(200, 220, 240)), hash);
    add("A", {{"notetitle", "Picture"}, {"highlight_pic", QVariantMap{{"paint", hash}, {"size", QSizeF(80, 40)}}}});
    save();
    using Role = QlTheme::Role;
    ASSERT_NE(QlTheme::color(Role::HighlightBlend, "Gray"), QColor(Qt::white));
    QSet<QString> keys;
    for (const char *theme : {"Default", "Gray"}) {
        app->rawSetCurrentTheme(theme);
        load();
        list->setFoldScale(1.5);
        DigestTableViewCell *cell = cellOf("A");
        ASSERT_NE(cell, nullptr) << theme;
        keys.insert(cell->highlightImgView().renderKey);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cell->highlightImgView().image.isNull(); }, 20000)) << theme;
        const QImage &image = cell->highlightImgView().image;
        const QColor shown = image.pixelColor(image.width() / 2, image.height() / 2);
        const QColor blend = QlTheme::color(Role::HighlightBlend, theme);
        EXPECT_NEAR(shown.red(), 200 * blend.redF(), 2) << theme;
        EXPECT_NEAR(shown.green(), 220 * blend.greenF(), 2) << theme;
        EXPECT_NEAR(shown.blue(), 240 * blend.blueF(), 2) << theme;
    }
    EXPECT_EQ(keys.size(), 2);
    own.app.reset();
}

// The ink over an excerpt picture is drawn in its row, as the map draws it: an ink drawing
// kept as a medium, and strokes too long to stay inline, which are kept as a medium as well.
// Before, the drawing was left out and such strokes were not read.
TEST_F(ListRows, InkOverAnExcerptPictureIsDrawnInItsRow)
{
    const QString paint = QStringLiteral("0123456789abcdef0123456789abcdef");
    tool()->setMediaForHash(pngBytes(QSize(80, 40), Qt::white), paint);
    // A thick black line across the middle of the picture: the drawing's own coordinates are
    // 1024 across the picture, the strokes' the picture's size.
    ink::InkStroke line;
    for (int i = 0; i <= 16; ++i) {
        ink::InkPoint p;
        p.location = QPointF(20 + i * 61.0, 256);
        p.size = {80, 80};
        line.points.append(p);
    }
    const QString drawing = saveDrawing(ink::InkDrawing({line}).toBytes(), QString(), *tool());
    QList<QPointF> points;
    QList<double> weights;
    for (int i = 0; i <= 40; ++i) {
        points << QPointF(2 + i * 1.9, 20);
        weights << 8;
    }
    // Kept as the stroke store keeps a long list: its JSON text as a medium, named by its MD5.
    const std::optional<QByteArray> json = QlJsonCompat::jsonData(
        QVariantList{QlStrokeRecord::make(points, weights, QlStrokeRecord::colorString(Qt::black))});
    ASSERT_TRUE(json.has_value());
    const QString strokes = strokesDataMD5(*json);
    tool()->setMediaForHash(*json, strokes);
    const struct
    {
        const char *name;
        QVariantMap picture;
    } cases[] = {
        {"drawing", {{"paint", paint}, {"size", QSizeF(80, 40)}, {"drawing", drawing}}},
        {"strokes", {{"paint", paint}, {"size", QSizeF(80, 40)}, {"strokes", strokes}}},
        {"none", {{"paint", paint}, {"size", QSizeF(80, 40)}}},
    };
    for (const auto &c : cases)
        add(c.name, {{"notetitle", c.name}, {"highlight_pic", c.picture}});
    save();
    load();
    list->setFoldScale(1.5);
    for (const auto &c : cases) {
        DigestTableViewCell *cell = cellOf(c.name);
        ASSERT_NE(cell, nullptr) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cell->highlightImgView().image.isNull(); }, 20000)) << c.name;
        const QImage &image = cell->highlightImgView().image;
        // Against the picture above the line (tinted by whatever theme is in force).
        const int above = qGray(image.pixel(image.width() / 2, 1));
        const int middle = qGray(image.pixel(image.width() / 2, image.height() / 2));
        EXPECT_GT(above, 60) << c.name;
        if (QLatin1String(c.name) == QLatin1String("none"))
            EXPECT_NEAR(middle, above, 8) << c.name;
        else
            EXPECT_LT(middle, above / 3) << c.name;
    }
}

// A drawing made over an area of a page shows that area of the page under it, from the
// row's document; a drawing of its own shows its own picture.
TEST_F(ListRows, ADrawingOverAPageAreaShowsThePageUnderIt)
{
    struct PageAreas final : NoteMediaImageLoader
    {
        QImage loadImageFromMediaEx(QlModelToolApi *, const QString &, bool, double w, double h) override
        {
            QImage image(QSize(int(w), int(h)), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            return image;
        }
        QImage loadImageFromPaintNote(QlModelToolApi *, const QVariantMap &paint, const QString &book) override
        {
            QMutexLocker lock(&mutex);
            asked.append({paint.value("paint").toString(), book});
            QImage image(QSize(120, 110), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::blue);
            return image;
        }
        QMutex mutex;
        QList<std::pair<QString, QString>> asked;
    };
    auto owned = std::make_unique<PageAreas>();
    PageAreas *loader = owned.get();
    NoteMediaImageLoader::install(std::move(owned));
    auto restore = qScopeGuard([] { mindmap::installMediaImageLoader(); });

    const QVariantList comments{
        QVariantMap{{"type", "PaintNote"}, {"paint", "aa"}, {"size", QSizeF(100, 60)},
                    {"pdf_rect", QRectF(50, 500, 100, 60)}, {"pdf_page", 2}},
        QVariantMap{{"type", "PaintNote"}, {"paint", "bb"}, {"size", QSizeF(100, 60)}}};
    add("A", {{"notetitle", "Drawn"}, {"bookmd5", "0123456789abcdef"}, {"notes", comments}});
    save();
    load();
    list->setFoldScale(1.5);
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    const auto &parts = cell->commentParts();
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !parts[0]->image.isNull() && !parts[1]->image.isNull(); }, 20000));
    auto centre = [](const QImage &image) { return image.pixelColor(image.width() / 2, image.height() / 2); };
    EXPECT_EQ(centre(parts[0]->image), QColor(Qt::blue));
    EXPECT_EQ(centre(parts[1]->image), QColor(Qt::red));
    QMutexLocker lock(&loader->mutex);
    EXPECT_EQ(loader->asked, (QList<std::pair<QString, QString>>{{"aa", "0123456789abcdef"}}));
}

TEST(ColourQueue, ChosenColoursMoveToTheFrontUnlessQueuedOrLocked)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + "/q.defaults");
    EXPECT_EQ(QlColorQueue::read(&defaults), (QList<int>{0, 1, 2, 3})); // missing
    struct Step
    {
        const char *name;
        bool lock;
        int color;
        bool changed;
        QList<int> queue;
    };
    const Step steps[] = {{"new colour goes first", false, 7, true, {7, 0, 1, 2}},
                          {"queued colour keeps its place", false, 2, false, {7, 0, 1, 2}},
                          {"locked queue stays", true, 9, false, {7, 0, 1, 2}},
                          {"unlocked again", false, 9, true, {9, 7, 0, 1}}};
    for (const Step &s : steps) {
        defaults.setBoolForKey(s.lock, "quillon_colorqueue_lock");
        EXPECT_EQ(QlColorQueue::useColor(&defaults, s.color), s.changed) << s.name;
        EXPECT_EQ(QlColorQueue::read(&defaults), s.queue) << s.name;
    }
    EXPECT_EQ(DigestTableViewCell::getHighlightStyleFromColorTypeFillType(10, 2), "quills-annotation2a");
    EXPECT_EQ(DigestTableViewCell::getHighlightStyleFromColorTypeFillType(0, -1), "quills-annotation0");
}

// Every notification posted while a test runs, by name.
class Posted
{
public:
    Posted()
    {
        for (const char *name : {"OpenBookDigestView", "ActiveDigestNote", "DonateNoteShortcut",
                                 "OpenFloatMindMap", "OpenReference", "OpenDraftMindMap",
                                 "UpdateColorQueueMenu", "FocusNoteInDigestView", "PopupMenuOnNote",
                                 "OutlineEdit", "ChangeNoteColor"})
            NotificationCenter::defaultCenter()->addObserver(&m_owner, QString::fromLatin1(name), nullptr,
                                                             [this](const Notification &n) {
                                                                 names << n.name;
                                                                 infos << n.userInfo;
                                                             });
    }
    ~Posted() { NotificationCenter::defaultCenter()->removeObserver(&m_owner); }
    QVariantMap first(const QString &name) const
    {
        const qsizetype i = names.indexOf(name);
        return i < 0 ? QVariantMap() : infos.at(i);
    }
    QVariantMap last(const QString &name) const
    {
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            if (names.at(i) == name)
                return infos.at(i);
        }
        return {};
    }
    QStringList names;
    QList<QVariantMap> infos;

private:
    QObject m_owner;
};

class RowCommands : public ListRows
{
protected:
    QStringList menu(const QString &id)
    {
        DigestTableViewCell *cell = cellOf(id);
        EXPECT_NE(cell, nullptr);
        QStringList out;
        if (!cell)
            return out;
        for (const DigestTableViewCell::MenuEntry &e : cell->menuEntriesForNote(cell->note()))
            out << (e.image.isEmpty() ? e.title : e.image);
        return out;
    }
};

TEST_F(RowCommands, MenuItemsFollowTheListMode)
{
    // A card of a deck (the flashcard flag), shown in every list.
    add("A", {{"notetitle", "Alpha"}, {"highlight_text", "an excerpt"}, {"zindex", 32768}});
    save();
    struct Case
    {
        const char *name;
        int studyMode;
        int sortType;
        bool mask;
        QStringList items;
        const char *focus = "";
    };
    const Case cases[] = {
        {"outline", 2, 0, false,
         {"editcard", "color", "tag", "cut", "copy", "paste", "indent_left", "indent_right", "reviewadd", "trash",
          "LinkNote", "Focus"}},
        {"byDate", 2, 1, false,
         {"editcard", "color", "tag", "cut", "copy", "indent_left", "indent_right", "mindmap", "reviewadd",
          "trash", "LinkNote", "Focus"}},
        // The notebook's focus a kept search: the rows are its matches, not the tree.
        {"savedSearch", 2, 0, false,
         {"editcard", "color", "tag", "cut", "copy", "paste", "reviewadd", "trash", "LinkNote", "Focus"},
         "SEARCH:Alpha"},
        {"maskMode", 2, 0, true, {"editcard", "trash"}},
        {"deck", 3, 0, false, {"trash"}},
    };
    for (const Case &c : cases) {
        struct ModeHost : OutlineHost
        {
            int mode = 2;
            QString focus;
            int studyMode() const override { return mode; }
            QString topicFocusNoteId() const override { return focus; }
        } modeHost;
        modeHost.mode = c.studyMode;
        modeHost.focus = QString::fromLatin1(c.focus);
        list->setHost(&modeHost);
        list->sortType = c.sortType;
        list->maskMode = c.mask;
        load();
        EXPECT_EQ(menu("A"), c.items) << c.name;
        list->setHost(&host);
    }
}

TEST_F(RowCommands, TheMenuSaysItsCommandsInWords)
{
    // A picture item is read by its tooltip, a title item by its title: words, never keys.
    add("A", {{"notetitle", "Alpha"}, {"highlight_text", "an excerpt"}});
    save();
    load();
    auto words = [&](const QString &id) {
        QStringList out;
        DigestTableViewCell *cell = cellOf(id);
        EXPECT_NE(cell, nullptr) << qPrintable(id);
        if (!cell)
            return out;
        PopupActionMenu *menu = cell->createMenuForNote(cell->note());
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return out;
        EXPECT_EQ(menu->accessibleName(), "Note menu");
        for (const PopupActionMenuItemPtr &item : menu->items())
            out << (item->title().isEmpty() ? item->tooltip() : item->title());
        return out;
    };
    EXPECT_EQ(words("A"), (QStringList{"Edit Note", "Color", "Hashtag", "Cut", "Copy", "Paste", "Outdent",
                                       "Indent", "Add to Review", "Delete", "Link", "Focus"}));
}

TEST_F(RowCommands, DeckCardsAreDueByTheEndOfTodayAndDrawnAsCards)
{
    const QDateTime now = QDateTime::currentDateTime();
    add("Today", {{"notetitle", "Today"}, {"zindex", 32768}, {"highlight_date", now}});
    add("Tomorrow", {{"notetitle", "Tomorrow"}, {"zindex", 32768}, {"highlight_date", now.addDays(1)}});
    save();
    struct DeckHost : OutlineHost
    {
        int studyMode() const override { return 3; }
    } deck;
    list->setHost(&deck);
    load();
    ASSERT_NE(cellOf("Today"), nullptr);
    ASSERT_NE(cellOf("Tomorrow"), nullptr);
    EXPECT_TRUE(cellOf("Today")->due());
    EXPECT_FALSE(cellOf("Tomorrow")->due());
    const QDate d = now.date();
    EXPECT_EQ(cellOf("Today")->pageBadgeText(),
              QStringLiteral("%1-%2").arg(d.month(), 2, 10, QChar('0')).arg(d.day(), 2, 10, QChar('0')));

    // Exercise lists draw each row as a card on its clear row, the due card's edge darker.
    using Role = QlTheme::Role;
    const QColor page = QlTheme::color(Role::BookPage, "Default");
    const QColor text = QlTheme::color(Role::Text, "Default");
    for (double fold : {1.0, 1.5}) {
        list->setFoldScale(fold);
        QCoreApplication::processEvents();
        for (const char *id : {"Today", "Tomorrow"}) {
            DigestTableViewCell *cell = cellOf(id);
            ASSERT_NE(cell, nullptr) << id;
            EXPECT_TRUE(cell->cardLook()) << id;
            EXPECT_FALSE(cell->testAttribute(Qt::WA_OpaquePaintEvent)) << id << ": a clear row is painted over";
            EXPECT_EQ(cell->cardLookRadius(), fold > 1 ? 8 : 5) << id;
        }
    }
    EXPECT_EQ(cellOf("Today")->cardLookEdgeColor(), QlTheme::blend(page, text, 0.7));
    EXPECT_EQ(cellOf("Tomorrow")->cardLookEdgeColor(), QlTheme::blend(page, text, 0.9));
    // Rows of other lists cover themselves and are no cards.
    list->setHost(&host);
    load();
    ASSERT_NE(cellOf("Today"), nullptr);
    EXPECT_FALSE(cellOf("Today")->cardLook());
    EXPECT_TRUE(cellOf("Today")->testAttribute(Qt::WA_OpaquePaintEvent));
}

// A date badge (a deck's due dates, a date-sorted list's days) shows its whole pill inside the
// corner it is given: the widest days ("12-28", "10-04") were cut at the right edge.
TEST_F(ListRows, DateBadgesShowTheirWholePill)
{
    struct DeckHost : OutlineHost
    {
        int studyMode() const override { return 3; }
    } deck;
    const QDateTime days[] = {QDateTime(QDate(2027, 1, 4), QTime(12, 0)),
                              QDateTime(QDate(2026, 12, 28), QTime(12, 0)),
                              QDateTime(QDate(2026, 10, 4), QTime(12, 0))};
    int n = 0;
    for (const QDateTime &day : days) {
        const QString id = QStringLiteral("c%1").arg(n++);
        add(id, {{"notetitle", id}, {"zindex", 32768}, {"highlight_date", day}, {"note_date", day}});
    }
    save();
    struct Case
    {
        const char *name;
        OutlineHost *host;
        int sortType;
    };
    const Case cases[] = {{"deck list", &deck, 0}, {"date-sorted list", &host, 1}};
    for (const Case &c : cases) {
        list->setHost(c.host);
        list->sortType = c.sortType;
        load();
        list->setFoldScale(1.5);
        QCoreApplication::processEvents();
        for (int i = 0; i < n; ++i) {
            const QString id = QStringLiteral("c%1").arg(i);
            DigestTableViewCell *cell = cellOf(id);
            ASSERT_NE(cell, nullptr) << c.name << " " << id.toStdString();
            int seen = 0;
            for (BadgeView *badge : cell->findChildren<BadgeView *>()) {
                if (!badge->isVisibleTo(cell))
                    continue;
                ++seen;
                EXPECT_LE(badge->badgeSize().width(), badge->width()) << c.name << " " << badge->badgeText().toStdString();
                EXPECT_TRUE(badge->parentWidget()->rect().contains(badge->geometry()))
                    << c.name << " " << badge->badgeText().toStdString();
            }
            EXPECT_EQ(seen, 1) << c.name << " " << id.toStdString();
        }
    }
    list->sortType = 0;
    list->setHost(&host);
}

TEST_F(RowCommands, AddToReviewIsGreyedAndSilentWithoutTheStudyCommands)
{
    add("A", {{"notetitle", "Alpha"}, {"highlight_text", "an excerpt"}});
    save();
    struct StudyHost : OutlineHost
    {
        bool available = false;
        int studyMode() const override { return 2; }
        bool studyCommandAvailable(const QString &handler) const override
        {
            return available && handler == QLatin1String("addToReview:");
        }
    } study;
    QObject owner;
    int requests = 0;
    NotificationCenter::defaultCenter()->addObserver(&owner, QStringLiteral("AddToReview"), nullptr,
                                                     [&](const Notification &) { ++requests; });
    list->setHost(&study);
    for (bool available : {false, true}) {
        study.available = available;
        load();
        DigestTableViewCell *cell = cellOf("A");
        ASSERT_NE(cell, nullptr);
        const QList<DigestTableViewCell::MenuEntry> entries = cell->menuEntriesForNote(cell->note());
        const auto review = std::find_if(entries.begin(), entries.end(),
                                         [](const auto &e) { return e.image == QLatin1String("reviewadd"); });
        ASSERT_NE(review, entries.end()) << available;
        EXPECT_EQ(review->enabled, available);
        // The menu the user sees, and the keyboard's review command.
        PopupActionMenu *menu = cell->createMenuForNote(cell->note());
        ASSERT_NE(menu, nullptr);
        const QList<PopupActionMenuItemPtr> items = menu->items();
        const auto item = std::find_if(items.begin(), items.end(), [](const PopupActionMenuItemPtr &i) {
            return i->userInfo().toString() == QLatin1String("reviewadd");
        });
        ASSERT_NE(item, items.end());
        EXPECT_EQ((*item)->enabled(), available);
        requests = 0;
        cell->doCommand(QStringLiteral("EditReviewNote"));
        EXPECT_EQ(requests, available ? 1 : 0) << "a review request nobody would answer";
    }
    NotificationCenter::defaultCenter()->removeObserver(&owner);
    list->setHost(&host);
}

// Text first from a row's menu turns the note's text first and reloads the list; the views that
// show the note beside it (the side notes' editor, the document search list) are told to
// refresh, and nobody is when neither shows.
TEST_F(RowCommands, TextFirstTellsTheOtherViewsOfTheNote)
{
    add("F", {{"notetitle", "Figure"}, {"highlight_text", "the caption"}});
    save();
    struct Case
    {
        const char *name;
        const char *editorNote;
        bool searchList;
        bool told;
    };
    const Case cases[] = {{"alone", "", false, false},
                          {"sideNotesEditor", "F", false, true},
                          {"documentSearchList", "", true, true}};
    for (const Case &c : cases) {
        struct ViewsHost : OutlineHost
        {
            QString editor;
            bool search = false;
            int studyMode() const override { return 2; }
            QString popupEditorNoteId() const override { return editor; }
            bool documentSearchListShown() const override { return search; }
        } viewsHost;
        viewsHost.editor = QString::fromLatin1(c.editorNote);
        viewsHost.search = c.searchList;
        list->setHost(&viewsHost);
        load();
        QObject observer;
        QList<QVariantMap> told;
        NotificationCenter::defaultCenter()->addObserver(&observer, "RefreshAfterDBChange", nullptr,
                                                         [&](const Notification &n) { told << n.userInfo; });
        const bool before = tool()->getNoteFromId("F")->textFirst();
        DigestTableViewCell *cell = cellOf("F");
        ASSERT_NE(cell, nullptr) << c.name;
        cell->textFirstForNote();
        EXPECT_NE(tool()->getNoteFromId("F")->textFirst(), before) << c.name;
        EXPECT_EQ(told.size(), c.told ? 1 : 0) << c.name;
        if (c.told && !told.isEmpty()) {
            EXPECT_EQ(told.first().value("topicid"), "T") << c.name;
            EXPECT_EQ(told.first().value("norefreshhighlights"), true) << c.name;
        }
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        list->setHost(&host);
    }
}

TEST_F(RowCommands, HiddenNotesAreSentBackToTheMap)
{
    add("H", {{"notetitle", "Hidden"}});
    save();
    tool()->getNoteFromId("H")->setHidden(true);
    save();
    list->showHidden = true;
    load();
    EXPECT_TRUE(menu("H").contains("SendToStudy"));
    add("V", {{"notetitle", "Visible"}});
    save();
    load();
    EXPECT_TRUE(menu("H").contains("SendToMap"));
}

TEST_F(RowCommands, ColourChangesKeepTheFillAndFeedTheQueue)
{
    UserDefaults *d = UserDefaults::standardUserDefaults();
    QlColorQueue::write(d, {0, 1, 2, 3});
    d->setBoolForKey(false, "quillon_colorqueue_lock");
    add("A", {{"notetitle", "Alpha"}, {"highlight_style", "quills-annotation21"}});
    save();
    load();
    Posted posted;
    cellOf("A")->setColorTypeRawColorType(7, true);
    EXPECT_EQ(tool()->getNoteFromId("A")->highlight_style(), "quills-annotation27");
    EXPECT_EQ(QlColorQueue::read(d), (QList<int>{7, 0, 1, 2}));
    EXPECT_EQ(posted.names.count("UpdateColorQueueMenu"), 1);
    cellOf("A")->setColorType(3); // position 3 of the queue: colour 2, already queued
    EXPECT_EQ(tool()->getNoteFromId("A")->highlight_style(), "quills-annotation22");
    EXPECT_EQ(posted.names.count("UpdateColorQueueMenu"), 1);
}

// The palette asked for from a row's menu opens where the menu opened: the rectangle comes with
// the view it is measured in, and there it covers the row.
TEST_F(RowCommands, ThePaletteOpensAtTheRowsMenu)
{
    add("A", {{"notetitle", "Alpha"}});
    add("B", {{"notetitle", "Beta"}});
    save();
    load();
    DigestTableViewCell *cell = cellOf("B");
    ASSERT_NE(cell, nullptr);
    Posted posted;
    cell->openMenuAtRect(QRectF(cell->mapTo(list.get(), QPoint(100, 10)), QSizeF(1, 1)), true);
    if (PopupActionMenu *m = PopupActionMenu::currentMenu())
        m->dismissAnimated(false);
    cell->goPalette();
    const QVariantMap info = posted.last("ChangeNoteColor");
    ASSERT_FALSE(info.isEmpty());
    auto *view = qobject_cast<QWidget *>(info.value("view").value<QObject *>());
    ASSERT_NE(view, nullptr) << "the rectangle comes without its view";
    const QRect rect = info.value("rect").toRectF().toRect();
    const QRect row(cell->mapTo(view, QPoint()), cell->size());
    EXPECT_TRUE(rect.intersects(row)) << rect.y() << " against the row at " << row.y();
}

class DispatchHost : public OutlineHost
{
public:
    int mode = 2;
    int display = 0;
    int splits = 0;
    bool talking = false;
    bool boardHidden = false;
    const QObject *searchList = nullptr;
    QString paneTopic = QStringLiteral("T");
    int contextIndex = -1;
    int roots = 0;
    int studyMode() const override { return mode; }
    int displayMode() const override { return display; }
    void resizeSplit() override { ++splits; }
    bool speaking() const override { return talking; }
    bool studyBoardHidden() const override { return boardHidden; }
    void setBoardContextIndex(int index) override { contextIndex = index; }
    void goBoardRoot() override { ++roots; }
    bool isDocumentSearchList(const QObject *list) const override { return list && list == searchList; }
    QString notebookPaneTopic() const override { return paneTopic; }
};

class RowTaps : public RowCommands
{
protected:
    void SetUp() override
    {
        RowCommands::SetUp();
        list->setHost(&fake);
    }
    void TearDown() override
    {
        list->setHost(&host);
        RowCommands::TearDown();
    }
    DispatchHost fake;
    // Alpha's row with a link to the note L (made with `linked` besides its title and text),
    // loaded; the link's point in the row.
    void linkedRow(QVariantMap linked, DigestTableViewCell **cell, QPointF *point)
    {
        linked.insert("notetitle", "Linked");
        linked.insert("highlight_text", "linked text");
        add("L", linked);
        add("A", {{"notetitle", "Alpha"},
                  {"notes", QVariantList{QVariantMap{{"type", "LinkNote"}, {"noteid", "L"}, {"q_htext", "linked text"}}}}});
        save();
        load();
        list->setFoldScale(1.5);
        *cell = cellOf("A");
        ASSERT_NE(*cell, nullptr);
        ASSERT_TRUE((*cell)->linkNotesMap().contains("L"));
        *point = (*cell)->linkNotesMap().value("L").center() + (*cell)->boundFrame().topLeft() +
                 (*cell)->containerFrame().topLeft();
    }
};

TEST_F(RowTaps, LinkedNoteOpensTheFloatingMapOrItsDocumentOnADoubleClick)
{
    DigestTableViewCell *cell = nullptr;
    QPointF point;
    ASSERT_NO_FATAL_FAILURE(linkedRow({}, &cell, &point));
    Posted posted;
    cell->tapCellMenuRightClick(point, false, false);
    EXPECT_EQ(posted.first("DonateNoteShortcut").value("openfrom").toInt(), 3);
    EXPECT_EQ(cell->floatLinkNoteId(), "L");
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted.names.contains("OpenFloatMindMap"); }, 20000));
    EXPECT_EQ(posted.last("OpenFloatMindMap").value("noteid"), "L");
    // A double click instead opens the linked note in its document, without the map.
    posted.names.clear();
    posted.infos.clear();
    cell->tapCellMenuRightClick(point, false, false);
    cell->doubleClick(point);
    EXPECT_TRUE(cell->floatLinkNoteId().isEmpty());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return posted.names.contains("OpenBookDigestView"); }, 20000));
    EXPECT_EQ(posted.last("OpenBookDigestView").value("noteid"), "L");
    EXPECT_DOUBLE_EQ(posted.last("OpenBookDigestView").value("delay").toDouble(), 0.2);
    QTest::qWait(600);
    EXPECT_FALSE(posted.names.contains("OpenFloatMindMap"));
}

// A link to a note of another notebook opens that notebook's whole map around the note in the
// floating map; the row's own place in the document stays as it was.
TEST_F(RowTaps, LinkToAnotherNotebookOpensItsWholeMapAndLeavesTheDocument)
{
    DigestTableViewCell *cell = nullptr;
    QPointF point;
    ASSERT_NO_FATAL_FAILURE(linkedRow({{"topicid", "OTHER"}}, &cell, &point));
    Posted posted;
    cell->tapCellMenuRightClick(point, false, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted.names.contains("OpenFloatMindMap"); }, 20000));
    const QVariantMap info = posted.last("OpenFloatMindMap");
    EXPECT_EQ(info.value("noteid"), "L");
    EXPECT_EQ(info.value("topicid"), "OTHER");
    EXPECT_TRUE(info.value("showAllTopic").toBool());
    // The document would have been turned a moment later; wait past that.
    QTest::qWait(1200);
    EXPECT_FALSE(posted.names.contains("OpenBookDigestView")) << "the tap turned the document too";
}

// A row scrolled away and taken again for a note coming into view keeps nothing under way for
// the note it showed: a tap's selection a moment later does not select the new note, and the
// audio button that spun for the old note's playing stops.
TEST_F(RowTaps, ARowTakenAgainKeepsNothingUnderWayForTheNoteItShowed)
{
    for (int i = 0; i < 60; ++i)
        add(QStringLiteral("n%1").arg(i),
            {{"notetitle", QStringLiteral("note %1").arg(i)},
             {"notes", QVariantList{QVariantMap{{"type", "AudioNote"}, {"audio", QStringLiteral("snd%1").arg(i)}}}}});
    save();
    load();
    auto *cell = qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    auto *audio = cell->findChild<AudioButton *>();
    ASSERT_NE(audio, nullptr);
    QPointer<DigestTableViewCell> tapped(cell);
    QlBookNote *note = cell->note();
    cell->tapCellMenuRightClick(QPointF(100, 10), false, false);
    audio->startSpin(); // as the note's playing started it
    list->scrollToRow({0, 59}, VirtualTableView::ScrollPosition::Bottom);
    QApplication::processEvents();
    ASSERT_TRUE(tapped);
    ASSERT_NE(tapped->note(), note) << "the row shows a note scrolled into view";
    EXPECT_FALSE(audio->isSpinning());
    QTest::qWait(300);
    QlBookNote *focus = list->getFocusNote();
    EXPECT_TRUE(!focus || focus == note) << qPrintable(focus->noteid());
}

TEST_F(RowTaps, DeckTapsResizeTheBoardAndSecondaryClicksOpenTheMenu)
{
    add("A", {{"notetitle", "Alpha"}, {"zindex", 32768}});
    save();
    fake.mode = 3;
    load();
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    Posted posted;
    cell->tapCellMenuRightClick(QPointF(100, 10), true, false);
    EXPECT_EQ(fake.splits, 1);
    EXPECT_FALSE(posted.names.contains("ActiveDigestNote"));
    cell->tapCellMenuRightClick(QPointF(100, 10), true, true);
    EXPECT_EQ(fake.splits, 1);
    EXPECT_TRUE(posted.names.contains("ActiveDigestNote"));
    EXPECT_TRUE(posted.names.contains("PopupMenuOnNote"));
    if (PopupActionMenu *m = PopupActionMenu::currentMenu())
        m->dismissAnimated(false);
}

// The audio button plays the note's audio (not over notes read aloud), shows the pause symbol
// while it sounds and the play symbol once it stopped; beside the document (display mode 1) it
// also brings the excerpt's place into view, whether or not it played.
TEST_F(RowTaps, TheAudioButtonSwapsItsSymbolAndGoesToTheExcerptBesideTheDocument)
{
    add("A", {{"notetitle", "Alpha"}, {"startpage", 3}, {"startpos", "1,2,3,4"},
              {"notes", QVariantList{QVariantMap{{"type", "AudioNote"}, {"audio", "nosuchsound"}}}}});
    save();
    struct Case
    {
        const char *name;
        int display;
        bool talking;
        bool opens;
    };
    const Case cases[] = {
        {"beside the document", 1, false, true},
        {"over notes read aloud", 1, true, true},
        {"outline alone", 0, false, false},
    };
    const QColor tint = QlWidgetHost::shared()->defaultTintColor();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.display = c.display;
        fake.talking = c.talking;
        load();
        DigestTableViewCell *cell = cellOf("A");
        ASSERT_NE(cell, nullptr);
        auto *audio = cell->findChild<AudioButton *>();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->image(), AudioButton::playImage(tint)) << "a bound row offers to play";
        Posted posted;
        cell->mediaBtnClicked(audio);
        if (c.talking) {
            EXPECT_FALSE(audio->isSpinning());
        } else {
            EXPECT_TRUE(audio->isSpinning());
            EXPECT_EQ(audio->image(), AudioButton::pauseImage(tint));
            // Nothing sounds (the recording is missing): the next check turns it back.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !audio->isSpinning(); }, 5000));
            EXPECT_EQ(audio->image(), AudioButton::playImage(tint));
        }
        if (c.opens) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return posted.names.contains("OpenBookDigestView"); }, 5000));
            EXPECT_EQ(posted.last("OpenBookDigestView").value("noteid"), "A");
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(posted.names.contains("OpenBookDigestView"));
        }
    }
}

// From the board's document search list a double click on a note of another notebook than the
// pane's takes the board to its root, on the library page of its study mode, before the note
// opens in its document; a tap in a list of several notebooks while the library shows puts the
// board on the list's page.
TEST_F(RowTaps, TheSearchListTakesTheBoardToTheLibraryPageOfTheNote)
{
    add("A", {{"notetitle", "Alpha"}, {"startpage", 3}, {"startpos", "1,2,3,4"}});
    save();
    load();
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    struct Case
    {
        const char *name;
        QString paneTopic;
        int roots;
        int contextIndex;
    };
    const Case cases[] = {{"another notebook", QStringLiteral("OTHER"), 1, 1},
                          {"the pane's notebook", QStringLiteral("T"), 0, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.searchList = list.get();
        fake.paneTopic = c.paneTopic;
        fake.mode = 2;
        fake.roots = 0;
        fake.contextIndex = -1;
        Posted posted;
        cell->doubleClick(QPointF(100, 10));
        EXPECT_EQ(fake.roots, c.roots);
        EXPECT_EQ(fake.contextIndex, c.contextIndex);
        EXPECT_TRUE(QTest::qWaitFor([&] { return posted.names.contains("OpenBookDigestView"); }, 5000));
    }
    fake.searchList = nullptr;
    fake.paneTopic = QStringLiteral("T");
    list->currTopic.clear();
    list->searchContextIndex = 1;
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "library showing" : "board showing");
        fake.boardHidden = hidden;
        fake.contextIndex = -1;
        cell->tapCellMenuRightClick(QPointF(100, 10), true, false);
        EXPECT_EQ(fake.contextIndex, hidden ? 1 : -1);
    }
}

// A double click in an outline that cannot be edited asks for outline editing and a second
// later focuses the list's note, naming the list the request comes from.
TEST_F(RowTaps, ADoubleClickWhereEditingIsOffFocusesTheNoteInItsList)
{
    add("A", {{"notetitle", "Alpha"}});
    save();
    load();
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    list->disableEdit = true;
    Posted posted;
    cell->doubleClick(QPointF(100, 10));
    EXPECT_TRUE(posted.names.contains("OutlineEdit"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return posted.names.contains("FocusNoteInDigestView"); }, 5000));
    EXPECT_EQ(posted.last("FocusNoteInDigestView").value("view").value<QObject *>(), list.get());
    list->disableEdit = false;
}

TEST_F(RowTaps, PageBadgeAndNotesOfOtherNotebooks)
{
    add("A", {{"notetitle", "Alpha"}, {"startpage", 12}, {"startpos", "1,2,3,4"}});
    add("X", {{"notetitle", "Elsewhere"}, {"topicid", "OTHER"}});
    save();
    load();
    DigestTableViewCell *cell = cellOf("A");
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->pageNoVisible());
    Posted posted;
    cell->tapCellMenuRightClick(cell->pageNoFrame().center(), true, false);
    EXPECT_TRUE(posted.names.contains("OpenReference"));
    EXPECT_FALSE(posted.names.contains("PopupMenuOnNote"));
    // A list of several notebooks opens the note in its document.
    list->currTopic.clear();
    cell->tapCellMenuRightClick(QPointF(100, 10), true, false);
    EXPECT_TRUE(cell->lockDoubleClick());
    EXPECT_EQ(posted.last("DonateNoteShortcut").value("openfrom").toInt(), 1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return posted.names.contains("OpenBookDigestView"); }, 20000));
    const QVariantMap open = posted.last("OpenBookDigestView");
    EXPECT_DOUBLE_EQ(open.value("delay").toDouble(), 0.8);
    EXPECT_TRUE(open.value("focusAlert").toBool());
    EXPECT_TRUE(open.value("FromNotebook").toBool());
}

// Masks on an excerpt picture of one page: the page area (0, 0)-(400, 200) shown as a picture
// of 400 × 200.
class RowMasks : public RowCommands
{
protected:
    void picture(const QVariantList &masks = {})
    {
        const QString hash = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        tool()->setMediaForHash(pngBytes(QSize(400, 200), Qt::white), hash);
        QVariantMap pic{{"paint", hash},
                        {"size", QSizeF(400, 200)},
                        {"selLst", QVariantList{QVariantMap{{"rect", QRectF(0, 0, 400, 200)},
                                                             {"imgRect", QRectF(0, 0, 400, 200)},
                                                             {"pageNo", 1},
                                                             {"rotation", 0}}}}};
        if (!masks.isEmpty())
            pic.insert("maskRects", masks);
        add("P", {{"notetitle", "Picture"}, {"highlight_pic", pic}});
        save();
        list->maskMode = true;
        load();
        list->setFoldScale(1.5);
    }
    QVariantList stored() { return tool()->getNoteFromId("P")->highlight_pic().value("maskRects").toList(); }
    QPointF onPicture(DigestTableViewCell *cell, QPointF viewPoint)
    {
        return cell->rowRectOf(&cell->highlightImgView()).topLeft() + viewPoint;
    }
    QRectF screenRect(int i)
    {
        DigestTableViewCell *cell = cellOf("P");
        return cell->getMaskScreenRectsOfNoteView(cell->note(), &cell->highlightImgView())
            .value(i).toMap().value("rect").toRectF();
    }
};

TEST_F(RowMasks, RectangleDragMoveResizeFlipAndUndo)
{
    picture();
    DigestTableViewCell *cell = cellOf("P");
    ASSERT_NE(cell, nullptr);
    ASSERT_FALSE(cell->highlightImgView().hidden);
    const QSizeF shown = cell->highlightImgView().frame.size();
    ASSERT_GT(shown.width(), 0);
    // A drag that barely moves makes a mask of about 10 × 10 around the start.
    ASSERT_TRUE(cell->beginDragMaskOnCell(onPicture(cell, QPointF(50, 40))));
    cell->draggingMaskOnCell(onPicture(cell, QPointF(52, 41)));
    cell->endDragMaskOnCell(false);
    ASSERT_EQ(stored().size(), 1);
    QRectF r = screenRect(0);
    EXPECT_NEAR(r.width(), 12, 0.5);
    EXPECT_NEAR(r.height(), 11, 0.5);
    // Move by the body.
    QCoreApplication::processEvents();
    cell = cellOf("P");
    ASSERT_TRUE(cell->beginDragMaskOnCell(onPicture(cell, r.center())));
    cell->draggingMaskOnCell(onPicture(cell, r.center() + QPointF(30, 20)));
    cell->endDragMaskOnCell(true); // a cancelled move is kept
    const QRectF moved = screenRect(0);
    EXPECT_NEAR(moved.x(), r.x() + 30, 0.5);
    EXPECT_NEAR(moved.y(), r.y() + 20, 0.5);
    // Resize by the bottom-right handle past the top-left corner: the rectangle flips.
    QCoreApplication::processEvents();
    cell = cellOf("P");
    ASSERT_TRUE(cell->beginDragMaskOnCell(onPicture(cell, moved.bottomRight())));
    cell->draggingMaskOnCell(onPicture(cell, moved.topLeft() - QPointF(20, 10)));
    cell->endDragMaskOnCell(false);
    const QRectF flipped = screenRect(0);
    EXPECT_GT(flipped.width(), 0);
    EXPECT_GT(flipped.height(), 0);
    EXPECT_NEAR(flipped.right(), moved.left(), 0.5);
    EXPECT_NEAR(flipped.left(), moved.left() - 20, 0.5);
    // One undo brings the moved mask back.
    QlUndoManager::sharedInstance()->undo();
    EXPECT_NEAR(screenRect(0).x(), moved.x(), 0.5);
}

// A tap on a mask offers its menu; its delete picture holds the screen's pixels at its 30 points
// (outline_ratio_tests runs this at a ratio of 2): drawn in pixels as points, it was blown up.
TEST_F(RowMasks, TheMaskMenusDeletePictureKeepsTheScreensPixels)
{
    picture();
    DigestTableViewCell *cell = cellOf("P");
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->beginDragMaskOnCell(onPicture(cell, QPointF(50, 40))));
    cell->draggingMaskOnCell(onPicture(cell, QPointF(90, 70)));
    cell->endDragMaskOnCell(false);
    ASSERT_EQ(stored().size(), 1);
    QCoreApplication::processEvents();
    cell = cellOf("P");
    ASSERT_TRUE(cell->tapMaskViewAtPos(cell->note(), &cell->highlightImgView(), screenRect(0).center()));
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    ASSERT_NE(menu, nullptr);
    QImage picture;
    for (const PopupActionMenuItemPtr &item : menu->items())
        if (item->tooltip() == QLatin1String("Delete the mask"))
            picture = item->image();
    menu->dismissAnimated(false);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.devicePixelRatio(), cell->devicePixelRatioF());
    EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(30, 30));
}

TEST_F(RowMasks, MovingKeepsMasksOfPagesOutsideThePicture)
{
    const QVariantMap offPage{{"rect", QRectF(10, 10, 30, 30)}, {"pageNo", 7}};
    picture({QVariantMap{{"rect", QRectF(100, 50, 40, 20)}, {"pageNo", 1}}, offPage});
    DigestTableViewCell *cell = cellOf("P");
    ASSERT_NE(cell, nullptr);
    const QRectF r = screenRect(0);
    ASSERT_FALSE(r.isNull());
    ASSERT_TRUE(cell->beginDragMaskOnCell(onPicture(cell, r.center())));
    cell->draggingMaskOnCell(onPicture(cell, r.center() + QPointF(10, 0)));
    cell->endDragMaskOnCell(false);
    const QVariantList masks = stored();
    ASSERT_EQ(masks.size(), 2);
    EXPECT_TRUE(masks.contains(offPage));
}

TEST(RowMaskOrder, GroupsThenPagesThenPreviousOrder)
{
    const QVariantList masks{QVariantMap{{"rect", QRectF(0, 0, 1, 1)}, {"pageNo", 2}, {"group", "B"}},
                             QVariantMap{{"rect", QRectF(1, 0, 1, 1)}, {"pageNo", 1}, {"group", "A"}},
                             QVariantMap{{"rect", QRectF(2, 0, 1, 1)}, {"pageNo", 3}},
                             QVariantMap{{"rect", QRectF(3, 0, 1, 1)}, {"pageNo", 1}, {"group", "B"}},
                             QVariantMap{{"rect", QRectF(4, 0, 1, 1)}, {"pageNo", 1}, {"group", "B"}}};
    QList<double> xs;
    for (const QVariant &v : DigestTableViewCell::sortedMaskRects(masks))
        xs << v.toMap().value("rect").toRectF().x();
    EXPECT_EQ(xs, (QList<double>{2, 1, 3, 4, 0}));
}

// A click on a word of an excerpt while the list shows masks hides that word, as the list
// hands its clicks to the row: no note menu opens over it.
TEST_F(RowMasks, AClickOnAWordInTheListMasksIt)
{
    add("T", {{"highlight_text", "alpha beta gamma"}});
    save();
    list->maskMode = true;
    load();
    list->setFoldScale(1.5);
    QCoreApplication::processEvents();
    DigestTableViewCell *cell = cellOf("T");
    ASSERT_NE(cell, nullptr);
    RowPart &label = cell->highlightLabel();
    const QList<QRectF> rects = cell->textCoordsForLabel(&label);
    const QPointF inRow = cell->rowRectOf(&label).topLeft() + rects.value(7).center();
    list->handleTap(QPointF(cell->mapTo(list->viewport(), inRow.toPoint())));
    EXPECT_EQ(tool()->getNoteFromId("T")->highlight_text(), "alpha **beta** gamma");
}

TEST_F(RowMasks, WordsToggleJoinAndCutOnExcerptText)
{
    add("T", {{"notetitle", "Words"}, {"highlight_text", "alpha beta gamma"}});
    save();
    list->maskMode = true;
    load();
    list->setFoldScale(1.5);
    auto tapWord = [&](const QString &word) {
        QCoreApplication::processEvents();
        DigestTableViewCell *cell = cellOf("T");
        EXPECT_NE(cell, nullptr);
        RowPart &label = cell->highlightLabel();
        EXPECT_FALSE(label.wordHints.isEmpty()); // mask mode outlines the words
        const QList<QRectF> rects = cell->textCoordsForLabel(&label);
        const int at = int(label.text.string().indexOf(word));
        const QRectF r = rects.value(at + 1);
        return cell->tapMaskViewAtPos(cell->note(), &label, r.center());
    };
    struct Step
    {
        const char *word;
        const char *text;
    };
    const Step steps[] = {{"beta", "alpha **beta** gamma"},
                          {"gamma", "alpha **beta gamma**"},
                          {"beta", "alpha beta **gamma**"}};
    for (const Step &s : steps) {
        EXPECT_TRUE(tapWord(s.word)) << s.word;
        EXPECT_EQ(tool()->getNoteFromId("T")->highlight_text(), s.text) << s.word;
    }
    // A drag from inside "alpha" to inside "beta" masks both words whole.
    QCoreApplication::processEvents();
    DigestTableViewCell *cell = cellOf("T");
    RowPart &label = cell->highlightLabel();
    const QList<QRectF> rects = cell->textCoordsForLabel(&label);
    const QPointF from = cell->rowRectOf(&label).topLeft() + rects.at(2).center();
    const QPointF to = cell->rowRectOf(&label).topLeft() + rects.at(7).center();
    ASSERT_TRUE(cell->beginDragMaskOnCell(from));
    cell->draggingMaskOnCell(to);
    EXPECT_EQ(cell->maskRange(), (TextRange{0, 10}));
    cell->endDragMaskOnCell(false);
    // Only a blank parts the dragged range from "gamma": the two join.
    EXPECT_EQ(tool()->getNoteFromId("T")->highlight_text(), "**alpha beta gamma**");
}

// A word masked where a note is shown reaches at once every row that shows the note: its own
// row and the rows whose comments link to it, whichever of them it is masked in. The
// notebook's delayed refresh is not waited for.
TEST_F(RowMasks, RowsLinkedToAMaskedNoteShowTheMaskAtOnce)
{
    list->maskMode = true;
    list->maskEmphasis = true;
    const auto shown = [&](const QString &id) {
        DigestTableViewCell *cell = cellOf(id);
        RowPart *part = !cell                ? nullptr
                        : id.startsWith('L') ? cell->subLabelMap().value(3)
                                             : &cell->highlightLabel();
        return part ? part->text.attributed() : AttributedString();
    };
    for (const bool maskWhereLinked : {false, true}) {
        SCOPED_TRACE(maskWhereLinked ? "masked where it is linked" : "masked in its own row");
        const QString M = maskWhereLinked ? QStringLiteral("M1") : QStringLiteral("M0");
        const QString L = maskWhereLinked ? QStringLiteral("L1") : QStringLiteral("L0");
        add(M, {{"highlight_text", "alpha beta gamma"}});
        add(L, {{"notetitle", "Linking"},
                {"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "corvanelle3app://note/" + M}}}}});
        save();
        load();
        list->setFoldScale(1.5);
        QCoreApplication::processEvents();
        DigestTableViewCell *where = cellOf(maskWhereLinked ? L : M);
        ASSERT_NE(where, nullptr);
        const QString other = maskWhereLinked ? M : L;
        ASSERT_NE(cellOf(other), nullptr);
        RowPart *label = maskWhereLinked ? where->subLabelMap().value(3) : &where->highlightLabel();
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(label->text.string(), "alpha beta gamma");
        QlBookNote *masked = tool()->getNoteFromId(M);
        const AttributedString before = shown(other);
        const QList<QRectF> rects = where->textCoordsForLabel(label);
        ASSERT_TRUE(where->tapMaskViewAtPos(masked, label, rects.value(7).center()));
        EXPECT_EQ(masked->highlight_text(), "alpha **beta** gamma");
        // No event is processed: the other row shows the mask already, as a list loaded
        // afresh shows it.
        const AttributedString now = shown(other);
        EXPECT_FALSE(now == before);
        list->reloadData();
        EXPECT_TRUE(now == shown(other));
    }
}

} // namespace

// A deck's card asks the title of the note it was made from. With titles in capitals that
// question reads in capitals as the note's title does in the outline, and the row is measured
// for the text it draws; the answer, an excerpt, and a question that is an excerpt keep their
// case.
TEST_F(ListRows, ADeckCardAsksItsNoteTitleAsTitlesAreShown)
{
    OwnApplication own;
    AppDelegate *app = own.app.get();
    const RowMetrics m = RowMetrics::forList(list.get(), 0);
    auto height = [&](const QString &text) {
        return rowtext::heightFromString(text, m.highlightFont, m.commentLabelWidth()).height();
    };
    // A title that takes more lines in capitals.
    QString title = "ill";
    while (height(title.toUpper()) <= height(title) && title.size() < 2000)
        title += " ill";
    const QString excerpt = "an excerpt of the page";
    // A card's parts are copies: the notes they link to were merged into it and are gone.
    // Question piece 1 of the note it was made from is the title, 2 the excerpt.
    auto part = [](const QString &text, int index) {
        return QVariantMap{{"type", "LinkNote"}, {"noteid", "merged" + text.left(3)}, {"q_htext", text},
                           {"questionIndex", index}};
    };
    const qint32 flashcard = qint32(QlNoteFlags::FlashcardMask);
    add("k1", {{"evernoteid", "titled"}, {"zindex", flashcard},
               {"notes", QVariantList{part(title, 1), part(excerpt, 0)}}});
    add("k2", {{"evernoteid", "plain"}, {"zindex", flashcard}, {"notes", QVariantList{part(excerpt, 2)}}});
    save();
    host.mode = 3;
    for (const bool uppercase : {true, false}) {
        app->rawSetUppercaseTitle(uppercase);
        load();
        ASSERT_TRUE(list->deckMode());
        struct Case
        {
            const char *card;
            QStringList shown;
        };
        const Case cases[] = {{"k1", {uppercase ? title.toUpper() : title, excerpt}}, {"k2", {excerpt}}};
        for (const Case &c : cases) {
            DigestTableViewCell *cell = cellOf(c.card);
            ASSERT_NE(cell, nullptr) << c.card << uppercase;
            QStringList shown;
            for (const auto &part : cell->commentParts())
                shown << part->text.string();
            EXPECT_EQ(shown, c.shown) << c.card << uppercase;
            // The row's height is the one measured without a row, at the case now drawn.
            QlBookNote *note = tool()->getNoteFromId(c.card);
            EXPECT_EQ(list->rowOfNoteId(c.card)->maxHeight,
                      DigestTableViewCell::getHeight(note, RowMetrics::forList(list.get(), 0), 0))
                << c.card << uppercase;
            // Its comments lie inside the block counted for them.
            const RowPart &last = *cell->commentParts().back();
            EXPECT_LE(last.frame.y() + last.text.layout(last.frame.width()),
                      DigestTableViewCell::getNoteHeight2(note, RowMetrics::forList(list.get(), 0)))
                << c.card << uppercase;
        }
    }
    own.app.reset();
}
