// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapFixture.h"

#include <mindmap/MapBoardHost.h>
#include <mindmap/MediaGeometry.h>
#include <mindmap/NodePainter.h>
#include <mindmap/TextMeasure.h>
#include <model/QlBookNote.h>
#include <platform/text/TextAttributes.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <optional>
#include <thread>
#include <vector>

using namespace mindmap;

namespace maptest {
namespace {

class MeasureTest : public MapFixture
{
};

TEST_F(MeasureTest, EmptyNoteIs120HighWithA40PointTitle)
{
    NodePtr n = nodeFor(addNote(1));
    EXPECT_TRUE(n->content().emptyNote);
    EXPECT_DOUBLE_EQ(n->content().noteTextHeight, 40);
    EXPECT_DOUBLE_EQ(n->frame().height(), 120);
    EXPECT_EQ(n->content().labelFrame(), QRectF(48, 40, 700 - 96, 40));
    EXPECT_DOUBLE_EQ(n->drawState()->frame.height(), 120);
}

TEST_F(MeasureTest, MeasuredHeightsAreEvenWithTwentyPointsMargin)
{
    const QFont f = MapEnvironment::font(kFont, 40);
    const QSizeF one = TextMeasure::heightFromString(QStringLiteral("word"), f, 600);
    EXPECT_EQ(int(one.height()) % 2, 0);
    EXPECT_GT(one.height(), 40);
    const QSizeF two = TextMeasure::heightFromString(QStringLiteral("word\nword"), f, 600);
    EXPECT_GT(two.height(), one.height() + 30);
    EXPECT_DOUBLE_EQ(TextMeasure::heightFromString(QString(), f, 600).height(), 0);
    // Only the first 10,240 characters count.
    const QString longText = QString(10240, QLatin1Char('x'));
    EXPECT_DOUBLE_EQ(TextMeasure::heightFromString(longText + QString(5000, 'x'), f, 600).height(),
                     TextMeasure::heightFromString(longText, f, 600).height());
}

TEST_F(MeasureTest, TitleAndExcerptHeights)
{
    NodePtr excerptOnly = nodeFor(addNote(1, {{"highlight_text", "an excerpt"}}));
    EXPECT_DOUBLE_EQ(excerptOnly->content().noteTextHeight, 16);
    const double eh = excerptOnly->content().highlightTextHeight;
    EXPECT_GT(eh, 20);
    EXPECT_DOUBLE_EQ(excerptOnly->frame().height(), eh + 80 + 16 + 40);

    NodePtr titled = nodeFor(addNote(2, {{"notetitle", "Title"}}));
    EXPECT_GT(titled->content().noteTextHeight, 20);
    EXPECT_DOUBLE_EQ(titled->frame().height(), titled->content().noteTextHeight + 80);
}

TEST_F(MeasureTest, PictureExcerptCountsAtMostDoubleSize)
{
    struct Case
    {
        QSizeF size;
        double factor;
    } cases[] = {{{1208, 300}, 0.5}, {{200, 100}, 2}, {{604, 100}, 1}};
    int n = 1;
    for (const Case &c : cases) {
        QlBookNote *note = addNote(n++);
        note->setHighlight_pic({{"size", c.size}, {"image", QByteArray("x")}});
        NodePtr node = nodeFor(note);
        EXPECT_DOUBLE_EQ(node->frame().height(),
                         80 + c.size.height() * c.factor + node->content().noteTextHeight + 40)
            << c.size.width();
    }
}

TEST_F(MeasureTest, CommentAreas)
{
    QlBookNote *note = addNote(1, {{"notetitle", "T"}});
    note->setNotes(QVariantList{
        QVariantMap{{"type", "HtmlNote"}, {"text", "web"}, {"htmlSize", QSizeF(1000, 4000)}},
        QVariantMap{{"type", "PaintNote"}, {"size", QSizeF(100, 20000)}},
        QVariantMap{{"type", "TextNote"}, {"text", "plain words"}},
        QVariantMap{{"type", "AudioNote"}, {"hash", "abc"}},
        QVariantMap{{"type", "HtmlNote"}, {"text", "bad"}, {"rtf", QByteArray("not rich text")}},
    });
    NodePtr node = MindMapNote::create(tool(), env());
    node->setFrame(QRectF(0, 0, 496, 100)); // 400-point comment areas
    node->setNote(note);
    const std::vector<QRectF> &areas = node->content().subRectArr;
    ASSERT_EQ(areas.size(), 5u);
    EXPECT_NEAR(areas[0].height(), 819.2, 1e-9);
    EXPECT_DOUBLE_EQ(areas[1].height(), 5000);
    EXPECT_DOUBLE_EQ(areas[1].y(), areas[0].bottom() + 20);
    EXPECT_DOUBLE_EQ(areas[2].x(), 48);
    EXPECT_DOUBLE_EQ(areas[2].width(), 400);
    EXPECT_EQ(areas[3], QRectF(0, 0, 0, 0));
    EXPECT_DOUBLE_EQ(areas[4].height(), 300); // unreadable rich text keeps the fixed height
    EXPECT_DOUBLE_EQ(node->frame().height(), areas[4].bottom() + 20 + 10);
    // The plain text comment keeps no entry of its own; its part is still found at its area.
    EXPECT_FALSE(node->content().heightMap.contains(QStringLiteral("plain words")));
    const NodeLabel plain = node->labelOfSubIndex(3 + 2);
    EXPECT_TRUE(plain.valid);
    EXPECT_EQ(plain.text, QStringLiteral("plain words"));
    EXPECT_EQ(plain.rect, areas[2].translated(node->frame().topLeft()));
}

// The rendered page of a rich comment without a stored size: a white band 600 wide and 300
// high, the page's content drawn as black rows from `top` to `bottom` (excluded), the band's
// right edge clear when `narrowed`.
QImage renderedPage(int top, int bottom, bool narrowed = false, QColor page = Qt::white)
{
    QImage image(600, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, narrowed ? 540 : 600, 300), page);
    if (bottom > top)
        p.fillRect(QRect(10, top, 200, bottom - top), Qt::black);
    return image;
}

TEST_F(MeasureTest, ARenderedRichCommentLosesTheEmptyBandBelowItsContent)
{
    struct Case
    {
        const char *name;
        QImage page;
        int height; // kept
    };
    const Case cases[] = {
        {"a line: its top margin again below it", renderedPage(8, 40), 48},
        {"content down to the band's end", renderedPage(8, 300), 300},
        {"content narrowed to fit the band", renderedPage(0, 300, true), 300},
        {"a page of nothing", renderedPage(0, 0), 300},
        {"a dark page", renderedPage(20, 100, false, QColor(30, 30, 30)), 120},
        {"content at the very top", renderedPage(0, 30), 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage trimmed = trimRichCommentBand(c.page);
        EXPECT_EQ(trimmed.size(), QSize(600, c.height));
        EXPECT_EQ(trimmed, c.page.copy(0, 0, 600, c.height)) << "the band's top kept as it was";
    }
}

// A rich comment without a stored size is 300 high until its page is rendered, then as high as
// the rendered picture draws at the comment's width.
TEST_F(MeasureTest, ARichCommentWithoutAStoredSizeTakesItsRenderedHeight)
{
    const QString html = QStringLiteral("<p>web words</p><img src=\"x.png\">");
    QlBookNote *note = addNote(1, {{"notetitle", "T"}});
    note->setNotes(QVariantList{
        QVariantMap{{"type", "HtmlNote"}, {"text", "web words"}, {"html", html}},
        QVariantMap{{"type", "TextNote"}, {"text", "after it"}},
    });
    auto measured = [&] {
        NodePtr node = MindMapNote::create(tool(), env());
        node->setFrame(QRectF(0, 0, 496, 100)); // 400-point comment areas
        node->setNote(note);
        return node;
    };
    NodePtr before = measured();
    EXPECT_DOUBLE_EQ(before->content().subRectArr[0].height(), 300);
    const QString path = richCommentImagePath(html, QStringLiteral("web words"), 400);
    ASSERT_FALSE(path.isEmpty());
    QDir().mkpath(QFileInfo(path).path());
    // The picture is made at the screen's scale: its size counts, not its pixels.
    ASSERT_TRUE(renderedPage(8, 40).copy(0, 0, 600, 48).save(path, "PNG"));
    NodePtr after = measured();
    EXPECT_DOUBLE_EQ(after->content().subRectArr[0].height(), 400.0 * 48 / 600);
    EXPECT_DOUBLE_EQ(after->content().subRectArr[1].y(), after->content().subRectArr[0].bottom() + 20);
    EXPECT_DOUBLE_EQ(before->frame().height() - after->frame().height(), 300 - 32);
    // Another width is another picture, not yet rendered.
    EXPECT_FALSE(renderedRichCommentHeight(html, QStringLiteral("web words"), 500).has_value());
    QFile::remove(path);
}

// A comment's picture written again at the same width (the page changed, rendered anew) is
// measured from the new file, and a picture removed counts as not rendered: the size read from
// a file is kept only while the file stands as it was read.
TEST_F(MeasureTest, ARichCommentsHeightFollowsItsPictureFileRewrittenOrRemoved)
{
    const QString html = QStringLiteral("<p>rewritten words</p>");
    const QString text = QStringLiteral("rewritten words");
    const QString path = richCommentImagePath(html, text, 400);
    ASSERT_FALSE(path.isEmpty());
    QDir().mkpath(QFileInfo(path).path());
    struct Stage
    {
        const char *name;
        int pictureHeight; // 0: the file removed
        std::optional<double> height;
    };
    const Stage stages[] = {
        {"first picture", 48, 400.0 * 48 / 600},
        {"written again taller", 96, 400.0 * 96 / 600},
        {"written again shorter", 30, 400.0 * 30 / 600},
        {"removed", 0, std::nullopt},
        {"written once more", 60, 400.0 * 60 / 600},
    };
    QDateTime stamp = QDateTime::currentDateTime().addSecs(-100);
    for (const Stage &stage : stages) {
        SCOPED_TRACE(stage.name);
        if (stage.pictureHeight) {
            ASSERT_TRUE(renderedPage(8, 40).copy(0, 0, 600, stage.pictureHeight).save(path, "PNG"));
            // Each write a second apart, as a file system with coarse times would stamp them.
            stamp = stamp.addSecs(1);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        for (int again = 0; again < 2; ++again) {
            const std::optional<double> h = renderedRichCommentHeight(html, text, 400);
            ASSERT_EQ(h.has_value(), stage.height.has_value());
            if (h) {
                EXPECT_DOUBLE_EQ(*h, *stage.height);
            }
        }
    }
    QFile::remove(path);
}

// A node keeps one measured entry for each comment text, found by its text: comments given in
// any order, a text repeated, texts that sort before and after one another. Rich comments (of a
// stored page size), since a plain text comment keeps none.
TEST_F(MeasureTest, CommentEntriesHoldOneEntryForEachTextFoundByTheText)
{
    struct Case
    {
        const char *name;
        QStringList comments;
        QStringList entries; // in the order of their texts
    };
    const Case cases[] = {
        {"one", {"only"}, {"only"}},
        {"reversed", {"gamma", "beta", "alpha"}, {"alpha", "beta", "gamma"}},
        {"repeated", {"same", "other", "same"}, {"other", "same"}},
        {"prefixes", {"ab", "a", "abc", "b"}, {"a", "ab", "abc", "b"}},
        {"lines", {"two\nlines", "two lines"}, {"two\nlines", "two lines"}},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantList list;
        for (const QString &text : c.comments)
            list << QVariantMap{{"type", "HtmlNote"}, {"text", text}, {"htmlSize", QSizeF(400, 100)}};
        QlBookNote *note = addNote(n++);
        note->setNotes(list);
        NodePtr node = MindMapNote::create(tool(), env());
        node->setFrame(QRectF(0, 0, 496, 100));
        node->setNote(note);
        const CommentEntries &entries = node->content().heightMap;
        QStringList keys;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            keys << it.key();
            EXPECT_GT(it->height, 0) << qPrintable(it.key());
            EXPECT_EQ(it->attrString.string(), it.key());
        }
        EXPECT_EQ(keys, c.entries);
        EXPECT_EQ(entries.size(), c.entries.size());
        for (const QString &text : c.entries) {
            EXPECT_TRUE(entries.contains(text)) << qPrintable(text);
            EXPECT_EQ(entries.value(text).attrString.string(), text);
        }
        for (const QString &absent : {QStringLiteral(""), QStringLiteral("zzz"), QStringLiteral("0")}) {
            EXPECT_FALSE(entries.contains(absent));
            EXPECT_TRUE(entries.find(absent) == entries.end());
            EXPECT_EQ(entries.value(absent).height, 0);
        }
    }
}

TEST_F(MeasureTest, QuestionModeHasNoCommentAreas)
{
    QlBookNote *note = addNote(1, {{"notetitle", "T"}, {"highlight_text", "answer"}});
    note->setNotes(QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "c"}}});
    NodePtr node = MindMapNote::create(tool(), env());
    NodeFlags flags;
    flags.questionMode = true;
    node->setFlags(flags);
    node->setNote(note);
    EXPECT_TRUE(node->content().subRectArr.empty());
    EXPECT_TRUE(node->content().noteString.isEmpty());
}

TEST_F(MeasureTest, CacheNodeIsRefusedWhenAModeDiffers)
{
    QlBookNote *note = addNote(1, {{"highlight_text", "cached text"}});
    NodePtr first = nodeFor(note);
    note->setHighlight_text(QStringLiteral("a much longer text that wraps onto more lines than "
                                           "the first one did, so it measures taller by far"));
    NodePtr reused = MindMapNote::create(tool(), env());
    reused->setFrame(QRectF(0, 0, 700, 100));
    reused->setNoteCacheFrom(note, first.get());
    EXPECT_DOUBLE_EQ(reused->frame().height(), first->frame().height());

    NodePtr refused = MindMapNote::create(tool(), env());
    refused->setFrame(QRectF(0, 0, 700, 100));
    NodeFlags flags;
    flags.textFirst = true;
    refused->setFlags(flags);
    refused->setNoteCacheFrom(note, first.get());
    EXPECT_GT(refused->frame().height(), first->frame().height());
}

TEST_F(MeasureTest, LinkedNoteAnswersUpToTenPointsOutside)
{
    QlBookNote *target = addNote(2, {{"highlight_text", "target"}});
    QlBookNote *note = addNote(1, {{"notetitle", "T"}});
    note->setNotes(QVariantList{QVariantMap{{"type", "LinkNote"}, {"noteid", nid(2)}, {"q_htext", "target"}}});
    Q_UNUSED(target)
    NodePtr node = nodeFor(note);
    node->setFrame(QRectF(1000, 2000, node->frame().width(), node->frame().height()));
    ASSERT_TRUE(node->content().linkNotesMap().contains(nid(2)));
    const QRectF area = node->content().linkNotesMap().value(nid(2)).translated(1000, 2000);
    EXPECT_TRUE(node->linkNoteFromPos(area.topLeft() - QPointF(9, 9)).has_value());
    EXPECT_FALSE(node->linkNoteFromPos(area.topLeft() - QPointF(11, 0)).has_value());
    EXPECT_EQ(node->linkNoteFromPos(area.center())->rect, area);
}

// What only some nodes have (a picture excerpt and its masks, a linked note's place and look)
// stays with the node through a refresh of its badge, and comes into a node that reuses its
// measures; a node without them gets none from another's.
TEST_F(MeasureTest, PicturesMasksAndLinksStayThroughARefreshAndAReuse)
{
    addNote(9, {{"highlight_text", "target"}});
    QlBookNote *linked = addNote(8);
    linked->setHighlight_pic({{"size", QSizeF(300, 150)}, {"image", QByteArray("y")}});
    QlBookNote *pictured = addNote(1, {{"notetitle", "T"}});
    pictured->setHighlight_pic({{"size", QSizeF(200, 100)},
                                {"image", QByteArray("x")},
                                {"maskRects", QVariantList{QRectF(1, 2, 3, 4), QRectF(5, 6, 7, 8)}}});
    pictured->setNotes(QVariantList{
        QVariantMap{{"type", "LinkNote"}, {"noteid", nid(9)}, {"q_htext", "target"}},
        QVariantMap{{"type", "LinkNote"}, {"noteid", nid(8)}, {"q_hpic", QVariantMap{{"size", QSizeF(300, 150)}}}},
    });
    QlBookNote *plain = addNote(2, {{"notetitle", "plain"}, {"highlight_text", "words"}});
    struct Case
    {
        QlBookNote *note;
        bool hasExtras;
    } cases[] = {{pictured, true}, {plain, false}};
    for (const Case &c : cases) {
        NodePtr node = nodeFor(c.note);
        const NodeContent before = node->content();
        EXPECT_EQ(!before.maskRects().isEmpty() && !before.highlightPic().isEmpty() &&
                      before.linkNotesMap().size() == 2 && before.lnkMap().contains(nid(8)),
                  c.hasExtras)
            << c.note->noteid().toStdString();
        node->refreshBadge();
        NodePtr reused = MindMapNote::create(tool(), env());
        reused->setFrame(QRectF(0, 0, 700, 100));
        reused->setNoteCacheFrom(c.note, node.get());
        for (const NodeContent *after : {&node->content(), &reused->content()}) {
            EXPECT_EQ(after->highlightPic(), before.highlightPic());
            EXPECT_EQ(after->maskRects(), before.maskRects());
            EXPECT_EQ(after->linkNotesMap(), before.linkNotesMap());
            EXPECT_EQ(after->lnkMap(), before.lnkMap());
            EXPECT_EQ(after->labelFrame(), before.labelFrame());
        }
        EXPECT_DOUBLE_EQ(reused->frame().height(), node->frame().height());
    }
    NodePtr other = MindMapNote::create(tool(), env());
    other->setFrame(QRectF(0, 0, 700, 100));
    other->setNote(plain);
    EXPECT_TRUE(other->content().maskRects().isEmpty());
    EXPECT_TRUE(other->content().lnkMap().isEmpty());
}

TEST_F(MeasureTest, BadgeFontFollowsTextLength)
{
    struct Case
    {
        QVariantMap values;
        double size;
    } cases[] = {{{{"startpage", 7}, {"startpos", "1,2"}}, 28.8},
                 {{{"startpage", 12345678}, {"startpos", "1,2"}}, 12},
                 {{{"startpage", 123}, {"startpos", "1,2"}}, 24}};
    int n = 1;
    for (const Case &c : cases) {
        NodePtr node = nodeFor(addNote(n++, c.values));
        EXPECT_DOUBLE_EQ(node->content().badgeFontSize(), c.size) << node->content().badgeText.toStdString();
    }
}

// A node's badge names its page, its place on the page or its clip's time, and in a shared
// notebook the short name the study board knows its author by.
TEST_F(MeasureTest, BadgeTextIsThePositionOrTheAuthorsShortName)
{
    struct Members : MapBoardHost
    {
        QString memberShortName(const QWidget *, const QString &authorId) override
        {
            return authorId == QLatin1String("member-1") ? QStringLiteral("AB") : QString();
        }
    };
    MapBoardHost::install(std::make_unique<Members>());
    const struct
    {
        const char *what;
        QVariantMap values;
        QString badge;
    } cases[] = {
        {"page position", {{"startpage", 7}, {"startpos", "10.5,20,3"}}, "7"},
        {"page position with a last newline", {{"startpage", 7}, {"startpos", "10.5,20\n"}}, "7"},
        {"no page position", {{"startpage", 7}, {"startpos", "10.5,,20"}}, ""},
        {"clip time", {{"startpage", 1}, {"startpos", "DA3DAVIV|600|0.25"}}, "2:30"},
        {"place on the page", {{"startpage", 7}, {"startpos", "a|b|0.5"}}, "7:50"},
        {"two parts", {{"startpage", 7}, {"startpos", "a|0.5"}}, ""},
        {"known author", {{"startpage", 7}, {"startpos", "1,2"}, {"author", "member-1"}}, "AB"},
        {"known author, no page", {{"author", "member-1"}}, "AB"},
        {"unknown author", {{"startpage", 7}, {"startpos", "1,2"}, {"author", "member-2"}}, "7"},
    };
    int n = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NodePtr node = nodeFor(addNote(n++, c.values));
        EXPECT_EQ(node->content().badgeText, c.badge);
    }
    MapBoardHost::install(nullptr);
}

TEST_F(MeasureTest, PaintPaddingAndNullRectangles)
{
    const QSizeF padded = paintNotePaddedSize(QSizeF(100, 400));
    EXPECT_NEAR(padded.width(), 100 + 80 * 100.0 / 400, 1e-4);
    EXPECT_NEAR(padded.height(), 480, 1e-4);
    EXPECT_NEAR(paintNotePaddedSize(QSizeF(100, 100)).height(), 150, 1e-9);
    EXPECT_TRUE(isNullRect(nullRect()));
    EXPECT_FALSE(isNullRect(QRectF(0, 0, 0, 0)));
}

} // namespace
} // namespace maptest

namespace maptest {
namespace {

TEST(FontScale, SizesAreCutToWholePointsAndLongTextsMeasuredWhenAsked)
{
    // A sized run, a run with a family only, and a run without a font.
    AttributedString text(QStringLiteral("ab"), {{TextAttribute::FontSize, 13.0}});
    text.append(AttributedString(QStringLiteral("cd"), {{TextAttribute::FontFamily, kFont}}));
    text.append(QStringLiteral("ef"));
    const AttributedString scaled = TextMeasure::withFontScale(text, 2.5);
    EXPECT_DOUBLE_EQ(scaled.attributeAt(TextAttribute::FontSize, 0).toDouble(), 32);
    EXPECT_DOUBLE_EQ(scaled.attributeAt(TextAttribute::FontSize, 3).toDouble(), 30);
    EXPECT_EQ(scaled.attributeAt(TextAttribute::FontFamily, 3).toString(), kFont);
    // The label's own font, sized already, stays the font of a run that names none.
    EXPECT_FALSE(scaled.attributeAt(TextAttribute::FontSize, 5).isValid());
    EXPECT_EQ(scaled.string(), text.string());

    const QFont f = MapEnvironment::font(kFont, 20);
    const AttributedString longText(QString(12000, QLatin1Char('x')));
    EXPECT_GT(TextMeasure::boundingHeightForWidth(300, longText, f, false).height(),
              TextMeasure::boundingHeightForWidth(300, longText, f).height());
}

// A map too large to lay out every text first opens on estimates: they must stay near the
// measured heights (or the trees jump when measured) and count lines as the layout does.
TEST_F(MeasureTest, EstimatedHeightsCountParagraphsAndStayNearTheMeasuredOnes)
{
    const QFont f = MapEnvironment::font(kFont, 40);
    auto estimate = [&](const QString &text, double width = 600) {
        return TextMeasure::estimatedHeightForWidth(width, text, f).height();
    };
    auto measured = [&](const QString &text, double width = 600) {
        return TextMeasure::boundingHeightForWidth(width, AttributedString(text), f).height();
    };
    EXPECT_DOUBLE_EQ(estimate(QString()), measured(QString()));
    const double line = estimate(QStringLiteral("word")) - 20;
    EXPECT_GT(line, 30);
    EXPECT_EQ(int(estimate(QStringLiteral("word"))) % 2, 0);
    // Breaks as the layout takes them: each starts a line, "\r\n" is one, a last one none.
    EXPECT_NEAR(estimate(QStringLiteral("a\nb\nc")) - 20, 3 * line, 2);
    EXPECT_DOUBLE_EQ(estimate(QStringLiteral("a\r\nb")), estimate(QStringLiteral("a\nb")));
    EXPECT_DOUBLE_EQ(estimate(QStringLiteral("word\n")), estimate(QStringLiteral("word")));
    EXPECT_NEAR(estimate(QStringLiteral("a\n\nb")) - 20, 3 * line, 2);

    const QString latin =
        QStringLiteral("The quick brown fox jumps over the lazy dog again. ").repeated(4);
    const QString cjk =
        QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa8\xe4\xbb\xae\xe5\x90\x8d")
            .repeated(12);
    const QString arabic =
        QString::fromUtf8(
            "\xd9\x86\xd8\xb5 \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a \xd9\x82\xd8\xb5\xd9\x8a\xd8\xb1 ")
            .repeated(12);
    const struct
    {
        const char *what;
        QString text;
        double width;
    } cases[] = {
        {"one short line", QStringLiteral("Title"), 600},
        {"a wrapped paragraph", latin, 600},
        {"the same, narrower", latin, 300},
        {"paragraphs", latin + QLatin1Char('\n') + latin.left(40) + QLatin1Char('\n') + latin, 600},
        {"wide script", cjk, 600},
        {"right-to-left script", arabic, 600},
    };
    for (const auto &c : cases) {
        const double m = measured(c.text, c.width), e = estimate(c.text, c.width);
        EXPECT_NEAR(e, m, 0.3 * m + line) << c.what << ": estimated " << e << ", measured " << m;
    }
    // Wide characters take about two widths each: the same count wraps to more lines.
    EXPECT_GT(estimate(cjk), estimate(QString(cjk.size(), QLatin1Char('x'))));

    // The measuring threads estimate as the main thread does, many at once and in fonts no
    // thread has asked for yet (a font's figures are worked out once for all of them).
    std::vector<QFont> fonts;
    for (const double size : {40.0, 17.0, 23.5, 31.0})
        fonts.push_back(MapEnvironment::font(kFont, size));
    QFont bold = fonts[1];
    bold.setBold(true);
    fonts.push_back(bold);
    std::vector<std::vector<double>> onThreads(8);
    std::vector<std::thread> threads;
    for (std::vector<double> &out : onThreads)
        threads.emplace_back([&out, &fonts, &latin] {
            for (const QFont &font : fonts)
                out.push_back(TextMeasure::estimatedHeightForWidth(300, latin, font).height());
        });
    for (std::thread &t : threads)
        t.join();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        const double here = TextMeasure::estimatedHeightForWidth(300, latin, fonts[i]).height();
        for (const std::vector<double> &out : onThreads)
            EXPECT_DOUBLE_EQ(out[i], here) << "font " << i;
    }
    EXPECT_GT(onThreads[0][3], onThreads[0][1]);
}

} // namespace
} // namespace maptest
