// SPDX-License-Identifier: AGPL-3.0-or-later
// Outline rows: level indents, heights without a row (the edge cases as one table), the fold
// threshold, card outlines, badge texts, render keys and pending renders, comment part
// positions and tags, hit-test margins, and search marks across case and accents.
#include "../db/OrderingFixture.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <outline/RowMetrics.h>
#include <platform/foundation/SerialQueue.h>

#include <QBuffer>
#include <QImage>
#include <QTest>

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

class Rows : public OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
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
        int studyMode() const override { return 2; }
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
    QTest::qWaitFor([&] { return !list->waitingMap().contains(key); }, 5000);
    EXPECT_FALSE(list->waitingMap().contains(key));
    EXPECT_TRUE(second->highlightImgView().image.isNull());
    EXPECT_TRUE(cell->highlightImgView().image.isNull()); // its request was cancelled
    delete second;
    // A new row renders anew; one made after that shows the cached picture at once.
    DigestTableViewCell *third = bindAnother();
    QTest::qWaitFor([&] { return !third->highlightImgView().image.isNull(); }, 5000);
    EXPECT_FALSE(third->highlightImgView().image.isNull());
    ASSERT_NE(list->imageCache().object(key), nullptr);
    EXPECT_FALSE(list->waitingMap().contains(key));
    DigestTableViewCell *fourth = bindAnother();
    EXPECT_FALSE(fourth->highlightImgView().image.isNull());
    EXPECT_FALSE(list->waitingMap().contains(key));
}

} // namespace
