// SPDX-License-Identifier: AGPL-3.0-or-later
// Side-notes entries: card heights in both passes, link cards, the width steps, taps, the
// address rules of hot words and link cards, placement of the card and badges, and drops.

#include "FootNoteFixture.h"

#include <outline/HtmlCommentRenderer.h>
#include <app/HostDragDrop.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <sidenotes/SideNotesSettings.h>
#include <platform/text/TextAttributes.h>
#include <sidenotes/FootNoteFrameView.h>
#include <sidenotes/FootNoteView_p.h>
#include <widgets/BadgeView.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QAbstractScrollArea>
#include <QTest>
#include <MediaPictures.h>
#include <TestWait.h>

using namespace sntest;
using dbtest::nid;

namespace {

const QString kText = QStringLiteral("TextNote");

QVariantMap text(const QString &t)
{
    return {{QStringLiteral("type"), kText}, {QStringLiteral("text"), t}};
}

// A comment whose whole text is a note's address becomes a link row rather than a text row.
QVariantMap noteLink(int n)
{
    return text(QStringLiteral("corvanelle3app://note/") + nid(n));
}

} // namespace

class FootNoteViewTest : public FootNoteFixture
{
};

// ----- Heights -----

// Cards without a title line: their heights do not depend on fonts. Each case is measured at
// construction and built afterwards; both passes must give the same natural height.
TEST_F(FootNoteViewTest, HeightsOfUntitledCardsInBothPasses)
{
    // A note whose only part is a drawing and whose position cannot be read: its link rows
    // have neither text nor picture.
    makeNote(QStringLiteral("bare"),
             {{"startpos", "not|a"}, {"highlight_pic", QVariantMap{{"drawing", "d"}}}});
    struct Case
    {
        const char *what;
        QVariantList comments;
        double width;
        // Expected originHeight(), which is the card's height plus 10. The 36-point minimum
        // therefore reads 46, and two links give 11 + 44 + 10 = 65 for the card and 75 here.
        double origin;
    };
    // In the 262-wide entry the card is 262 − 32 = 230 wide and its text column 230 − 30 = 200.
    // The 100 × 400 picture is limited by its height: 80 / 400 = 0.2, hence 20 × 80, and 11 + 80 +
    // 15 + 10 = 116.
    const Case cases[] = {
        // 14 − 3 for the list, nothing shown, the 36-point minimum.
        {"empty text comment", {text(QString())}, 300, 46},
        {"comment of a card question", {QVariantMap{{"type", kText}, {"text", "q"},
                                                    {"multiquestionindices", QVariantList{0}}}},
         300, 46},
        {"text that is not a string", {QVariantMap{{"type", kText}, {"text", 42}}}, 300, 46},
        {"audio and sketch comments have no row",
         {QVariantMap{{"type", "SketchNote"}, {"subType", "PKDrawing"}, {"drawing", "d"}}}, 300, 46},
        // 11 + two 22-point link rows + 10.
        {"two note links", {noteLink(6), noteLink(7)}, 300, 75},
        // A linked note whose position cannot be read still gets its row.
        {"link to a note without text or position", {text("corvanelle3app://note/bare")}, 300, 53},
        // Rich comment without a stored size: 120 shown + 15.
        {"rich comment without size",
         {QVariantMap{{"type", "HtmlNote"}, {"html", "<b>x</b>"}, {"text", "x"}}}, 300, 156},
        // 100 × 400 picture in a 200-wide text column (entry 262): 20 × 80.
        {"tall picture",
         {QVariantMap{{"type", "PaintNote"}, {"paint", "nohash"}, {"size", QSizeF(100, 400)}}},
         262, 116},
        {"picture without height",
         {QVariantMap{{"type", "PaintNote"}, {"paint", "nohash"}, {"size", QSizeF(100, 0)}}},
         262, 46},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case's name goes into the note id, so it must differ from case to case.
        QlBookNote *note =
            makeNote(QStringLiteral("case-") + QString::fromUtf8(c.what), {{"notes", c.comments}});
        FootNoteView *v = entry(note, c.width);
        // Construction alone has measured the card; nothing has been built yet.
        EXPECT_DOUBLE_EQ(v->originHeight(), c.origin);
        EXPECT_FALSE(v->hasResource());
        EXPECT_TRUE(v->noteFrameView()->findChildren<QWidget *>().isEmpty())
            << "the measuring pass makes no content";
        v->fillResource();
        EXPECT_TRUE(v->hasResource());
        // Building must not move the height, or entries laid out from the measured values would
        // overlap or leave gaps once filled.
        EXPECT_DOUBLE_EQ(v->originHeight(), c.origin);
        EXPECT_DOUBLE_EQ(v->cardFrame().height() + 10, c.origin);
        v->clearResource();
        EXPECT_FALSE(v->hasResource());
    }
}

// Cards with a title: each case against the same title alone, so the title's own height
// cancels out.
TEST_F(FootNoteViewTest, HeightsAgainstTheTitleAlone)
{
    const QString title = QStringLiteral("Photosynthesis");
    QlBookNote *alone = makeNote(QStringLiteral("alone"), {{"notetitle", title}});
    // The title card is 29 + th, where th is the height of the title line: the 80 + th of the
    // two-link card less the 51 it adds.
    const double base = entry(alone)->originHeight();
    // The differences below cancel th only while no card falls to the 36-point minimum. With a
    // clamped height, a delta such as −3 would no longer show.
    EXPECT_GE(base, 46);

    struct Case
    {
        const char *what;
        QVariantList comments;
        // Difference from the title-only card. Having a comment list takes off 3 and its rows add
        // to that: two links give −3 + 44 + 10 = 51, the unreadable rich text −3 + 10 = 7, and the
        // capped rich comment −3 + 120 + 15 = 132.
        double delta;
    };
    const Case cases[] = {
        // Two note-link rows: 14 + 15 + th − 3 + 2 × 22 + 10 = 80 + th.
        {"two note links", {noteLink(6), noteLink(7)}, 51},
        {"empty comment", {text(QString())}, -3},
        // An unreadable rich text keeps an empty row that adds 10.
        {"unreadable rtf",
         {QVariantMap{{"type", "HtmlNote"}, {"text", "t"}, {"rtf", QByteArray("not rtf")}}}, 7},
        {"rich comment 1000 × 4000",
         {QVariantMap{{"type", "HtmlNote"}, {"html", "<p>x</p>"}, {"htmlSize", QSizeF(1000, 4000)}}},
         -3 + 120 + 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The title is the same in every case and wraps at the same width, which is what lets its
        // height cancel out.
        QlBookNote *note = makeNote(QStringLiteral("t-") + QString::fromUtf8(c.what),
                                    {{"notetitle", title}, {"notes", c.comments}});
        FootNoteView *v = entry(note);
        EXPECT_DOUBLE_EQ(v->originHeight() - base, c.delta);
        v->fillResource();
        EXPECT_DOUBLE_EQ(v->originHeight() - base, c.delta);
    }
    // Audio adds 47 in every size class and the button exists only once built.
    QlBookNote *withAudio = makeNote(QStringLiteral("audio"),
                                     {{"notetitle", title},
                                      {"notes", QVariantList{QVariantMap{{"type", "AudioNote"},
                                                                         {"audio", "h1"}}}}});
    FootNoteView *a = entry(withAudio);
    // The −3 of the comment list applies here as well, although the audio comment has no row in
    // it.
    EXPECT_DOUBLE_EQ(a->originHeight() - base, -3 + 47);
    // The measured height already includes the button's 47 points while the button itself is still
    // null, so callers have to check audio() before the content is built.
    EXPECT_EQ(a->audio(), nullptr);
    a->fillResource();
    ASSERT_NE(a->audio(), nullptr);
    EXPECT_FALSE(a->noteFrameView()->clipsToBounds());
}

TEST_F(FootNoteViewTest, TextRowsAreCappedAndTitleRulesHold)
{
    // A long comment is shown at most 120 points high.
    QString longText;
    // A thousand characters, far more than fit in 120 points at this width.
    for (int i = 0; i < 200; ++i)
        longText += QStringLiteral("word ");
    QlBookNote *note = makeNote(QStringLiteral("long"), {{"notes", QVariantList{text(longText)}}});
    FootNoteView *v = entry(note);
    // The list starts at 11, the capped row takes 120, then 10 below the row and the 10 that
    // originHeight() adds to the card: 151.
    EXPECT_DOUBLE_EQ(v->originHeight(), 11 + 120 + 10 + 10);
    v->fillResource();
    ASSERT_EQ(v->textRows().size(), 1);
    EXPECT_EQ(v->textRows().first()->height(), 120);
    // With neither title nor excerpt, the entry takes its accessible name from the comment.
    EXPECT_EQ(v->accessibleName().left(4), QStringLiteral("word"));
    // Named by the excerpt before any comment.
    QlBookNote *excerpted = makeNote(QStringLiteral("excerpted"),
                                     {{"highlight_text", "The excerpt"}, {"notes", QVariantList{text("c")}}});
    // The name is asked of an entry that was only measured, so it must not depend on the built
    // labels.
    EXPECT_EQ(entry(excerpted)->accessibleName(), QStringLiteral("The excerpt"));

    // No title, no comments, no links: the dimmed "NoteHighlight" text.
    QlBookNote *empty = makeNote(QStringLiteral("empty"), {{"highlight_text", "excerpt"}});
    FootNoteView *e = entry(empty);
    e->fillResource();
    // The title label belongs to the content, so fillResource() has to run before it can be read.
    ASSERT_NE(e->titleLabel(), nullptr);
    EXPECT_EQ(e->titleLabel()->text(), FootNoteView::localized("NoteHighlight"));
    EXPECT_EQ(e->accessibleName(), QStringLiteral("excerpt"));

    // An empty title with comments: no title line at all.
    QlBookNote *commented = makeNote(QStringLiteral("commented"), {{"notes", QVariantList{text("c")}}});
    FootNoteView *c = entry(commented);
    c->fillResource();
    // Both a missing label and one without height are accepted. What matters is the next check:
    // the first comment starts at 11, with no room kept for a title.
    EXPECT_TRUE(c->titleLabel() == nullptr || c->titleLabel()->height() == 0);
    EXPECT_EQ(c->textRows().first()->y(), 11);
}

TEST_F(FootNoteViewTest, TextsDrawInTheirColoursInsideTheColumnsScrollArea)
{
    // The column lists its entries in a scroll area's viewport, as here.
    QAbstractScrollArea area(column.get());
    // A viewport's background role is Base, and a child without roles of its own then draws its
    // text with the role Text. A label coloured only through WindowText would lose its colour
    // here, though it would show it directly in the column.
    area.setGeometry(0, 0, 400, 800);
    struct Case
    {
        const char *what;
        QVariantMap values;
    };
    const Case cases[] = {
        {"untitled, the dimmed prompt", {{"highlight_text", "excerpt"}}},
        {"titled", {{"notetitle", "A title"}}},
        {"with a comment", {{"notetitle", "A title"}, {"notes", QVariantList{text("A comment")}}}},
        {"with a note link", {{"notes", QVariantList{noteLink(6)}}}},
    };
    area.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built by hand because entry() would make the column the parent and so miss the
        // viewport's roles.
        FootNoteView *v = new FootNoteView(makeNote(QString::fromLatin1(c.what), c.values),
                                           QRectF(0, 100, 300, 1), area.viewport());
        v->fillResource();
        v->show();
        const QList<QLabel *> labels = v->findChildren<QLabel *>();
        // Without this, a card that made no labels would pass the loop below without a single
        // check.
        ASSERT_FALSE(labels.isEmpty());
        for (QLabel *l : labels) {
            // A label without text, such as one holding a picture, has no text colour to compare.
            if (l->text().isEmpty())
                continue;
            // A label draws with the colour of its foreground role.
            EXPECT_EQ(l->palette().color(l->foregroundRole()), l->palette().color(QPalette::WindowText))
                << l->text().toStdString();
        }
    }
    // The prompt of an untitled note is drawn dimmed, not black.
    FootNoteView *untitled = new FootNoteView(makeNote(QStringLiteral("dim"), {}),
                                              QRectF(0, 100, 300, 1), area.viewport());
    untitled->fillResource();
    untitled->show();
    QCoreApplication::processEvents();
    ASSERT_NE(untitled->titleLabel(), nullptr);
    // Grabbing renders the label through its real palette and roles, so this checks the drawn
    // colour and not just the stored one.
    const QImage shown = untitled->titleLabel()->grab().toImage();
    // Starts at white and keeps the lowest grey value found. Black text would bring it close to 0,
    // while dimmed text stays above 120.
    int darkest = 255;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            darkest = std::min(darkest, qGray(shown.pixel(x, y)));
    EXPECT_GT(darkest, 120);
}

TEST_F(FootNoteViewTest, LinkRowsComeAfterEveryCommentRow)
{
    // The link is the first comment on purpose: rows laid out simply in the order of the notes
    // would put its button on top.
    QlBookNote *note = makeNote(QStringLiteral("mixed"),
                                {{"notes", QVariantList{noteLink(6), text("first"), text("second")}}});
    FootNoteView *v = entry(note);
    v->fillResource();
    const QList<FootNoteTextView *> rows = v->textRows();
    ASSERT_EQ(rows.size(), 2);
    // One button only, so the two text comments got none.
    ASSERT_EQ(v->btnMap().size(), 1);
    QAbstractButton *button = v->btnMap().keys().first();
    EXPECT_GT(button->y(), rows.last()->y());
    // The map leads from a row's button to the id of the note it opens, which is how a click finds
    // its target.
    EXPECT_EQ(v->btnMap().value(button), nid(6));
    EXPECT_TRUE(button->text().startsWith(QStringLiteral("six")));
    EXPECT_FALSE(button->accessibleName().isEmpty());

    // A tap on the row opens the linked note 0.1 s later.
    Recorder rec;
    button->click();
    // Still zero straight after the click, so the notification is posted from a timer and not
    // inside click().
    EXPECT_EQ(rec.count(QStringLiteral("OpenBookDigestView")), 0);
    WAIT_FOR_EQ(rec.count(QStringLiteral("OpenBookDigestView")), 1, 20000);
    const QVariantMap info = rec.last(QStringLiteral("OpenBookDigestView"));
    EXPECT_EQ(info.value(QStringLiteral("noteid")).toString(), nid(6));
    // Note 6 opens on its page. A missing value would read as false as well; the true case is in
    // RenderToPdfModeDrawsEverythingAtOnce.
    EXPECT_FALSE(info.value(QStringLiteral("MindMap")).toBool());
}

// A linked note shown by its picture covers its row in the screen's pixels (sidenotes_ratio_tests
// runs this at a ratio of 2): a picture scaled to the row's points is blown up again, blurred.
TEST_F(FootNoteViewTest, ALinkedNotesPictureKeepsTheScreensPixels)
{
    // The picture goes into the notebook's real media store, because the row has to load it by its
    // hash.
    const QString hash = testpictures::storeMedia(*tool(), testpictures::filled({400, 60}, Qt::darkBlue));
    makeNote(QStringLiteral("pictured"), {{"highlight_pic", QVariantMap{{"paint", hash}, {"size", QSizeF(400, 60)}}}});
    QlBookNote *note =
        makeNote(QStringLiteral("linking"), {{"notes", QVariantList{text("corvanelle3app://note/pictured")}}});
    FootNoteView *v = entry(note);
    v->fillResource();
    // The picture of a comment row bears the accessible name "Picture". Leaving that name out
    // finds the link row's label instead.
    QLabel *picture = nullptr;
    for (QLabel *l : v->noteFrameView()->findChildren<QLabel *>())
        if (!l->pixmap().isNull() && l->accessibleName() != QLatin1String("Picture"))
            picture = l;
    ASSERT_NE(picture, nullptr);
    const QPixmap shown = picture->pixmap();
    // A pixmap with the screen's ratio holds that many pixels per point. One with ratio 1 on a
    // screen of ratio 2 would be stretched to twice its size.
    EXPECT_EQ(shown.devicePixelRatio(), picture->devicePixelRatioF());
    // Covering the row: as wide or as high as it, and no smaller either way.
    const QSizeF points = shown.deviceIndependentSize(), row = picture->size();
    EXPECT_GE(points.width(), row.width() - 1);
    EXPECT_GE(points.height(), row.height() - 1);
    // The smaller overhang must be under a point, so the picture is no larger than covering needs.
    // A row of 220 × 22, for instance, scales 400 × 60 by 0.55 to 220 × 33: overhangs of 0 and 11,
    // the smaller being 0.
    EXPECT_LT(std::min(points.width() - row.width(), points.height() - row.height()), 1);
}

TEST_F(FootNoteViewTest, PictureRowKeepsAspectWithinEightyPoints)
{
    QlBookNote *note = makeNote(
        QStringLiteral("pic"),
        {{"notes", QVariantList{QVariantMap{{"type", "PaintNote"}, {"paint", "nohash"},
                                            {"size", QSizeF(100, 400)}}}}});
    // An entry of 262 leaves a text column 200 wide, so it is the height limit and not the width
    // that decides the scale.
    FootNoteView *v = entry(note, 262);
    v->fillResource();
    QLabel *picture = nullptr;
    for (QLabel *l : v->noteFrameView()->findChildren<QLabel *>())
        if (l->accessibleName() == QLatin1String("Picture"))
            picture = l;
    ASSERT_NE(picture, nullptr);
    // The row starts 15 points inside the card and 11 below its top, and the picture stays at the
    // left edge instead of being centred.
    EXPECT_EQ(picture->geometry(), QRect(15, 11, 20, 80));
}

// Heights are kept between measurements: asked again in another order, after other fonts and
// widths, every answer is still what a fresh label of that text gives, and an attributed
// text is not taken for another with the same characters in other sizes.
TEST_F(FootNoteViewTest, RememberedHeightsMatchAFreshLabel)
{
    const QString words = QStringLiteral("a title long enough to wrap over several lines of a "
                                         "narrow column, and then some more words");
    struct Case
    {
        double size;
        double width;
        QString text;
    };
    // Neighbouring cases differ in a single respect, so a remembered height found by too little of
    // its key shows up: the font size alone, then the text alone. A width of 100.6 is measured as
    // 100, and the doubled text at width 40 is there for the 200-point limit.
    const QList<Case> cases{{12, 100, words}, {12, 220, words}, {18, 100, words},
                            {18, 100, words.left(20)}, {12, 100.6, words}, {12, 40, words + words}};
    // The reference is a new label for each call, so nothing remembered can reach it. PlainText
    // keeps the label from guessing at markup in the text.
    const auto fresh = [](const QFont &font, const QString &t, int width) {
        QLabel label;
        label.setFont(font);
        label.setWordWrap(true);
        label.setTextFormat(Qt::PlainText);
        label.setText(t);
        return double(std::min(200, label.heightForWidth(width)));
    };
    for (int round = 0; round < 2; ++round) {
        for (qsizetype i = 0; i < cases.size(); ++i) {
            // The second round runs backwards, from index 5 to 0, so each answer is asked for
            // again after different fonts and widths than the first time.
            const Case &c = cases.at(round ? cases.size() - 1 - i : i);
            SCOPED_TRACE((QString::number(c.size) + QLatin1Char('/') + QString::number(c.width)).toStdString());
            const QFont font = footnote::systemFont(c.size);
            EXPECT_DOUBLE_EQ(footnote::boundedTextHeight(font, c.text, c.width),
                             fresh(font, c.text, int(c.width)));
        }
    }
    const QFont font = footnote::systemFont(12);
    // Both strings have the same characters and are measured with the same base font and width.
    // Only the size attribute tells them apart, so it has to count when a remembered height is
    // looked up.
    AttributedString small(words, {{TextAttribute::FontSize, 8.0}});
    AttributedString large(words, {{TextAttribute::FontSize, 30.0}});
    const double hSmall = footnote::textRowHeight(font, {}, small, 100);
    const double hLarge = footnote::textRowHeight(font, {}, large, 100);
    EXPECT_GT(hLarge, hSmall);
    // Asked again after the other string has been measured, when a shared entry would return the
    // height of the large text.
    EXPECT_DOUBLE_EQ(footnote::textRowHeight(font, {}, small, 100), hSmall);
    EXPECT_DOUBLE_EQ(footnote::textRowHeight(font, {}, large, 100), hLarge);
}

TEST_F(FootNoteViewTest, RichRowRendersAtTheCappedHeight)
{
    QlBookNote *note = makeNote(
        QStringLiteral("rich"),
        {{"notes", QVariantList{QVariantMap{{"type", "HtmlNote"}, {"html", "<p>x</p>"},
                                            {"htmlSize", QSizeF(1000, 4000)}}}}});
    // Text width 100: entry 162.
    FootNoteView *v = entry(note, 162);
    v->fillResource();
    ASSERT_EQ(v->richRows().size(), 1);
    FootNoteScrollImage *row = v->richRows().first();
    // The visible row is capped at 120 while its content is taller, so the rest is reached by
    // scrolling.
    EXPECT_EQ(row->height(), 120);
    // Scaling 1000 × 4000 to a width of 100 would give 400. The content has 204.8, so its height
    // has a limit of its own, apart from the 120 of the row.
    EXPECT_NEAR(row->size().height(), 204.8, 1e-3);
    EXPECT_DOUBLE_EQ(row->size().width(), 100);
}

// ----- Width steps -----

TEST_F(FootNoteViewTest, WidthStepsChooseSizesAndCardWidth)
{
    EXPECT_EQ(FootNoteView::sizeClassForWidth(50), FootNoteView::SizeClass::Collapsed);
    struct Step
    {
        int width;
        FootNoteView::SizeClass sizeClass;
        double titleSize;
        double commentSize;
    };
    // The size class follows the width of the panel, not that of the entry: the 160 column has an
    // entry of only 136 and is still Normal.
    const Step steps[] = {{160, FootNoteView::SizeClass::Normal, 12, 12},
                          {300, FootNoteView::SizeClass::Wide, 15, 14},
                          {450, FootNoteView::SizeClass::Wide, 15, 14}};
    QlBookNote *note = makeNote(QStringLiteral("w"), {{"notetitle", "Title"},
                                                      {"notes", QVariantList{text("comment")}}});
    for (const Step &s : steps) {
        SCOPED_TRACE(s.width);
        // Must be set before the entry is made, because the first measurement already depends on
        // the size class.
        host.width = s.width;
        EXPECT_EQ(FootNoteView::sizeClassForWidth(s.width), s.sizeClass);
        FootNoteView *v = entry(note, s.width - 24);
        v->fillResource();
        // The card keeps 16 points free on each side of the entry. For the 160 column that is 136
        // − 32 = 104.
        EXPECT_DOUBLE_EQ(v->cardFrame().width(), s.width - 24 - 32);
        EXPECT_DOUBLE_EQ(v->cardFrame().x(), 16);
        ASSERT_NE(v->titleLabel(), nullptr);
        EXPECT_DOUBLE_EQ(v->titleLabel()->font().pointSizeF(), s.titleSize);
        ASSERT_EQ(v->textRows().size(), 1);
        EXPECT_DOUBLE_EQ(v->textRows().first()->font().pointSizeF(), s.commentSize);
    }
    // Collapsed: a blank title, no comments, no minimum; audio still counts.
    host.width = 40;
    QlBookNote *audio = makeNote(
        QStringLiteral("ca"), {{"notetitle", "T"},
                               {"notes", QVariantList{text("c"), QVariantMap{{"type", "AudioNote"},
                                                                             {"audio", "h"}}}}});
    FootNoteView *plain = entry(note, 40);
    FootNoteView *withAudio = entry(audio, 40);
    plain->fillResource();
    EXPECT_EQ(plain->titleLabel()->text(), QStringLiteral(" "));
    EXPECT_TRUE(plain->textRows().isEmpty());
    // Below the 46 that the minimum card gives in the wider classes.
    EXPECT_LT(plain->originHeight(), 46);
    // Exactly 47, without the −3 that a comment list costs in a wide card, since a collapsed card
    // lays out no list.
    EXPECT_DOUBLE_EQ(withAudio->originHeight() - plain->originHeight(), 47);
}

// ----- Link cards -----

TEST_F(FootNoteViewTest, LinkCards)
{
    QString twoHundred(200, QLatin1Char('x'));
    struct Case
    {
        const char *what;
        QVariantMap link;
        // The text a label must show and, up to 200 characters, the accessible name. The long
        // footnote is cut to 150 characters plus three dots, 153 in all, so its name is not cut
        // again.
        QString shown;
    };
    const Case cases[] = {
        {"web link without text shows its address",
         {{"type", "LaunchURL"}, {"URL", "https://example.org/a"}}, "https://example.org/a"},
        {"web link with text", {{"type", "LaunchURL"}, {"URL", "https://e.org"}, {"text", "Example"}},
         "Example"},
        {"footnote without contents and text shows its reference",
         {{"type", "FootNote"}, {"ref", "notes.xhtml#n1"}}, "notes.xhtml#n1"},
        {"long footnote", {{"type", "FootNote"}, {"contents", twoHundred}, {"text", "1"}},
         QString(150, QLatin1Char('x')) + "..."},
        {"page link", {{"type", "ScrollTo"}, {"pageNo", 12}},
         FootNoteView::localized("LinkPage").arg(12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FootNoteView *v = linkEntry(c.link);
        // Taken before the build, so that the comparison below covers both passes for link cards
        // too.
        const double measured = v->originHeight();
        v->fillResource();
        EXPECT_DOUBLE_EQ(v->originHeight(), measured);
        QStringList texts;
        // Searches all labels of the card, because which one holds the text depends on the type of
        // link.
        for (QLabel *l : v->noteFrameView()->findChildren<QLabel *>())
            texts << l->text();
        EXPECT_TRUE(texts.contains(c.shown)) << texts.join('|').toStdString();
        EXPECT_EQ(v->accessibleName(), c.shown.left(200));
        for (FootNoteTextView *row : v->textRows())
            EXPECT_LE(row->height(), 120);
        EXPECT_FALSE(v->focus());
        // Every build starts from the initial placement.
        EXPECT_DOUBLE_EQ(v->cardFrame().y(), -10);
    }
    // Any other type: a 15-point card.
    FootNoteView *other = linkEntry({{"type", "Launch"}, {"URL", "x"}});
    // The 15-point card and the usual 10 on top. The 36-point minimum does not apply to it.
    EXPECT_DOUBLE_EQ(other->originHeight(), 25);
    // A collapsed column shows a blank in every link card.
    host.width = 40;
    for (const Case &c : cases) {
        FootNoteView *v = linkEntry(c.link, 40);
        v->fillResource();
        // The type of link makes no difference here: the address, the footnote and the page label
        // are all replaced by the blank.
        for (QLabel *l : v->noteFrameView()->findChildren<QLabel *>())
            EXPECT_EQ(l->text(), QStringLiteral(" ")) << c.what;
    }
}

TEST_F(FootNoteViewTest, FootnoteLoadingState)
{
    // A footnote that points into a document and has no contents yet counts as still loading.
    QVariantMap link{{"type", "FootNote"}, {"ref", "n.xhtml#a"}, {"hasFragment", true}};
    EXPECT_FALSE(linkEntry(link)->loadingOver());
    // Contents alone end the loading state; the reference and the fragment flag remain in the
    // link.
    link.insert(QStringLiteral("contents"), QStringLiteral("The note"));
    EXPECT_TRUE(linkEntry(link)->loadingOver());
    EXPECT_TRUE(linkEntry({{"type", "LaunchURL"}, {"URL", "https://a.b"}})->loadingOver());
    // Web links and notes have nothing to wait for and report that they are done from the start.
    EXPECT_TRUE(entry(note(15))->loadingOver());
}

// ----- Addresses -----

TEST_F(FootNoteViewTest, AddressRules)
{
    using Route = FootNoteAddress::Route;
    struct Case
    {
        const char *address;
        Route route;
    };
    const Case cases[] = {
        {"https://example.org/page?q=1", Route::Web},
        {"http://example.org", Route::Web},
        {"HTTPS://EXAMPLE.ORG", Route::Web},
        {"  https://example.org  ", Route::Web},
        {"http://", Route::Refused},
        {"file:///etc/passwd", Route::Refused},
        {"javascript:alert(1)", Route::Refused},
        {"data:text/html,<script>x</script>", Route::Refused},
        {"ftp://example.org/file", Route::Refused},
        {"smb://server/share", Route::Refused},
        {"www.example.org", Route::Refused},
        {"", Route::Refused},
        {"corvanelle3app://note/abc", Route::AppLink},
        {"corvanelleapp://command/Delete", Route::AppLink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // A new recorder for each address, so the counts below belong to this case alone.
        Recorder rec;
        QObject sender;
        // open() both returns the route and posts the matching notification. A refused address
        // posts neither of the two checked here.
        EXPECT_EQ(FootNoteAddress::open(&sender, QString::fromUtf8(c.address)), c.route);
        EXPECT_EQ(rec.count(QStringLiteral("WebDownload")), c.route == Route::Web ? 1 : 0);
        EXPECT_EQ(rec.count(QStringLiteral("appCallFromUrl")), c.route == Route::AppLink ? 1 : 0);
        if (c.route == Route::AppLink) {
            const QString url = rec.last(QStringLiteral("appCallFromUrl")).value("url").toString();
            EXPECT_TRUE(url.startsWith(QStringLiteral("corvanelle3app://")));
            // A document's or note's link is not a command of the user's: data-changing
            // commands ask first.
            EXPECT_TRUE(rec.last(QStringLiteral("appCallFromUrl")).value("external").toBool());
        }
    }
}

TEST_F(FootNoteViewTest, HotWordsFollowTheAddressRulesAndReviewMode)
{
    QlBookNote *n = makeNote(QStringLiteral("hot"), {{"notes", QVariantList{text("see #tag")}}});
    FootNoteView *v = entry(n);
    FootNoteView *link = linkEntry({{"type", "FootNote"}, {"contents", "see https://a.org"}});
    Recorder rec;
    // The first argument is the kind of hot word: 1 is a tag, which starts a search, and 2 is an
    // address, which goes through the address rules.
    v->hotWordTapped(1, QStringLiteral("#tag"));
    EXPECT_EQ(rec.last(QStringLiteral("UpdateSearch")).value("text").toString(),
              QStringLiteral("#tag"));
    v->hotWordTapped(2, QStringLiteral("file:///home/user/.ssh/id_rsa"));
    v->hotWordTapped(2, QStringLiteral("https://a.org"));
    // Two addresses were tapped and one was posted: the file address was refused without a
    // notification.
    EXPECT_EQ(rec.count(QStringLiteral("WebDownload")), 1);
    // In review mode the footnote's hot words do nothing; the note's still search.
    host.review = 1;
    link->hotWordTapped(2, QStringLiteral("https://a.org"));
    link->hotWordTapped(1, QStringLiteral("#x"));
    EXPECT_EQ(rec.count(QStringLiteral("WebDownload")), 1);
    // Still the single search from the first tag; the link card's "#x" added none.
    EXPECT_EQ(rec.count(QStringLiteral("UpdateSearch")), 1);
    v->hotWordTapped(1, QStringLiteral("#y"));
    EXPECT_EQ(rec.count(QStringLiteral("UpdateSearch")), 2);
}

// ----- Taps -----

TEST_F(FootNoteViewTest, TapsOnCardsAndRows)
{
    // The mouse events further down need a visible card.
    column->show();
    QlBookNote *n = makeNote(QStringLiteral("tap"),
                             {{"notetitle", "Tap"},
                              {"notes", QVariantList{text("plain words"),
                                                     QVariantMap{{"type", "HtmlNote"},
                                                                 {"html", "<p>r</p>"}}}}});
    FootNoteView *v = entry(n);
    v->fillResource();
    // A filled card keeps its initial place until this call, so it comes after fillResource() and
    // before any pointer work.
    v->setFrameYOff(20);
    v->show();
    Recorder rec;

    // A text row reaches the card's tap 0.2 s later: the focus note first, then the editor.
    FootNoteTextView *row = v->textRows().first();
    // The point lies on plain words. A point on a hot word would go to that word's handler and
    // leave the card's tap alone.
    row->handleTapGesture(QPointF(2, 2));
    EXPECT_EQ(rec.count(QStringLiteral("PopupEditNote")), 0);
    EXPECT_TRUE(v->noteFrameView()->tapPending());
    WAIT_FOR_EQ(rec.count(QStringLiteral("PopupEditNote")), 1, 20000);
    // The focus note has been set once by the time the editor is asked for.
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("focus:tap")});
    const QVariantMap info = rec.last(QStringLiteral("PopupEditNote"));
    EXPECT_EQ(info.value("note").value<QlBookNote *>(), n);
    EXPECT_TRUE(info.value("hasNoteLine").toBool());
    // The sender is the card and not the entry, which matters to observers that filter by object
    // or place a popup beside it.
    EXPECT_EQ(rec.posts.last().object, v->noteFrameView());

    // A rich row reaches it at once.
    v->richRows().first()->handleTapGesture();
    // Counted without waiting, unlike the text row above.
    EXPECT_EQ(rec.count(QStringLiteral("PopupEditNote")), 2);

    // A double click on the card opens the editor once, with the pressed look gone.
    FootNoteFrameView *card = v->noteFrameView();
    // Four points in from the top right corner, above the first row and to the right of the text
    // column, so the card itself gets the press.
    const QPoint inCard(card->width() - 4, 4);
    QTest::mouseClick(card, Qt::LeftButton, {}, inCard);
    // The second press of a double click arrives as a double-click event.
    QTest::mouseDClick(card, Qt::LeftButton, {}, inCard);
    QTest::mouseRelease(card, Qt::LeftButton, {}, inCard);
    EXPECT_EQ(card->pressedOverlayCount(), 0);
    // The count goes from 2 to 3 for both presses together, so a double click does not open the
    // editor twice.
    WAIT_FOR_EQ(rec.count(QStringLiteral("PopupEditNote")), 3, 20000);

    // A press that ends outside the card is cancelled: no overlay left, no tap.
    QTest::mousePress(card, Qt::LeftButton, {}, inCard);
    // A press puts one overlay on the card. It has to go on every way out, whether release, double
    // click or cancel, or the card would stay dark.
    EXPECT_EQ(card->pressedOverlayCount(), 1);
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(-30, -30));
    EXPECT_EQ(card->pressedOverlayCount(), 0);
    // Waits longer than the 0.2 s delay of a row's tap, so a tap posted late would still be
    // counted.
    QTest::qWait(300);
    EXPECT_EQ(rec.count(QStringLiteral("PopupEditNote")), 3);

    // Review mode: nothing.
    host.review = 1;
    // Calls the tap directly, so it is the tap that checks review mode and not just the mouse
    // handling before it.
    card->doTap();
    EXPECT_EQ(rec.count(QStringLiteral("PopupEditNote")), 3);
}

// A card that reads "Add a comment" is that command: its tap asks the editor to start the
// new comment, so the first keys typed land in it. Any other card opens the editor as it was.
TEST_F(FootNoteViewTest, OnlyTheAddACommentCardStartsANewComment)
{
    column->show();
    struct Case
    {
        const char *name;
        QVariantMap values;
        double width;
        // Expected both as invitesComment() and as the "autoAddText" flag of the posted
        // notification, so the card's wording and the editor's behaviour cannot drift apart.
        bool startsComment;
    };
    const Case cases[] = {
        {"excerpt only", {{"highlight_text", "words on the page"}}, 300, true},
        {"nothing at all", {}, 300, true},
        {"titled", {{"notetitle", "Named"}}, 300, false},
        {"untitled with a comment", {{"notes", QVariantList{text("said already")}}}, 300, false},
        {"untitled with a child", {{"mindlinks", "child-note"}}, 300, false},
        // A collapsed column shows no invitation: the card is only a strip.
        {"excerpt only, collapsed column", {{"highlight_text", "words"}}, 40, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The running number keeps the ids unique while the case names stay readable in the trace.
        QlBookNote *note = makeNote(QStringLiteral("invite%1").arg(++n), c.values);
        // The size class comes from the host, so the collapsed case needs the width set here as
        // well as on the entry.
        host.width = c.width;
        FootNoteView *v = entry(note, c.width);
        v->fillResource();
        v->show();
        if (c.startsComment) {
            EXPECT_EQ(v->titleLabel()->text(), QStringLiteral("Add a comment"));
        }
        Recorder rec;
        v->noteFrameView()->doTap();
        // The notification is there as soon as doTap() returns. The delay of a tap lies in the
        // row's handling before it.
        ASSERT_EQ(rec.count(QStringLiteral("PopupEditNote")), 1);
        const QVariantMap info = rec.last(QStringLiteral("PopupEditNote"));
        EXPECT_EQ(info.value("note").value<QlBookNote *>(), note);
        EXPECT_EQ(info.value("autoAddText").toBool(), c.startsComment);
        EXPECT_EQ(v->invitesComment(), c.startsComment);
        // Deleting a child takes it out of the column, so no entry of an earlier case is left when
        // the next one starts.
        delete v;
    }
}

TEST_F(FootNoteViewTest, LinkCardTaps)
{
    Recorder rec;
    FootNoteView *web = linkEntry({{"type", "LaunchURL"}, {"URL", "https://example.org"}});
    web->noteFrameView()->doTap();
    // The order is part of the contract: the address goes out first, then the open editor and
    // popup are told to close.
    EXPECT_EQ(rec.names(), (QStringList{"WebDownload", "CancelEditNote", "CancelPopupLink"}));
    EXPECT_EQ(rec.last("WebDownload").value("url").toString(), QStringLiteral("https://example.org"));

    // Cleared so that the next check starts from nothing.
    rec.posts.clear();
    linkEntry({{"type", "LaunchURL"}, {"URL", "file:///etc/shadow"}})->noteFrameView()->doTap();
    linkEntry({{"type", "LaunchURL"}, {"URL", "javascript:alert(1)"}})->noteFrameView()->doTap();
    // A refused address ends the tap at once: the two closing notifications are not sent either,
    // and an open editor stays open.
    EXPECT_TRUE(rec.names().isEmpty()) << rec.names().join(',').toStdString();

    // A page link is opened through the host and not by a notification, so the recorder sees just
    // the two that close the popups.
    linkEntry({{"type", "ScrollTo"}, {"pageNo", 7}})->noteFrameView()->doTap();
    EXPECT_EQ(host.calls.last(), QStringLiteral("page:7"));
    EXPECT_EQ(rec.names(), (QStringList{"CancelEditNote", "CancelPopupLink"}));

    rec.posts.clear();
    // A footnote opens in a popup. The receiver gets the link's key and not its contents, and
    // nothing is told to close.
    linkEntry({{"type", "FootNote"}, {"ref", "r"}, {"key", "k1"}})->noteFrameView()->doTap();
    EXPECT_EQ(rec.names(), QStringList{"PopupLink"});
    EXPECT_EQ(rec.last("PopupLink").value("linkKey").toString(), QStringLiteral("k1"));
}

// ----- Placement, numbers, focus -----

TEST_F(FootNoteViewTest, PlacementConnectorAndBadges)
{
    QWidget reader;
    reader.resize(400, 600);
    // Page badges become children of this widget, so it must be known before the content is built.
    host.readerWidget = &reader;
    FootNoteView *v = entry(note(15));
    v->setXoff(60);
    v->fillResource();
    v->setNumber(3);
    v->setFrameYOff(40);
    EXPECT_FALSE(v->lineView()->flip());
    // With the card at 40 the connector runs from −0.5 to 50.5: from the anchor at 0 to 10 points
    // below the card's top, with half a point more at each end. It fills the 20 points to the left
    // of the entry.
    EXPECT_EQ(v->lineFrame(), QRectF(-20, -0.5, 20, 51));
    // The badge stands 10 above the top of the card, 40 − 10 = 30. Its x is half of its 22-point
    // width left of the card's right edge, so that edge runs through its middle.
    EXPECT_DOUBLE_EQ(v->badgeFrame().y(), 30);
    EXPECT_DOUBLE_EQ(v->badgeFrame().x(), v->cardFrame().right() - 11);
    EXPECT_EQ(v->badge()->badgeText(), QStringLiteral("3"));
    EXPECT_EQ(v->badge()->size(), QSize(22, 22));
    ASSERT_NE(v->badgeOnBook(), nullptr);
    // Being a child of the reader, this badge is neither hidden nor deleted along with the entry's
    // own children. The entry has to do both itself.
    EXPECT_EQ(v->badgeOnBook()->parentWidget(), &reader);

    // Card above the anchor: the connector flips.
    v->setFrameYOff(-80);
    EXPECT_TRUE(v->lineView()->flip());
    EXPECT_DOUBLE_EQ(v->cardFrame().y(), -80);

    // Badge lock keeps hidden badges hidden.
    v->closeFootBadge();
    host.lock = true;
    v->setNumber(4);
    EXPECT_TRUE(v->badge()->isHidden());
    host.lock = false;
    v->setNumber(4);
    EXPECT_FALSE(v->badge()->isHidden());
    // Renumbered badges read the new number, on screen and to screen readers.
    for (BadgeView *b : {v->badge(), v->badgeOnBook()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->badgeText(), QStringLiteral("4"));
        EXPECT_TRUE(b->accessibleName().contains(QStringLiteral("number 4")))
            << b->accessibleName().toStdString();
    }

    // Focus: a 2-point border in the mixed colour.
    v->setFocus(true);
    // The border is drawn by the view behind the card, so the focus shows there and not on the
    // card itself.
    auto *back = qobject_cast<FootNoteBackView *>(v->noteFrameView()->backView());
    ASSERT_NE(back, nullptr);
    EXPECT_DOUBLE_EQ(back->borderWidth(), 2);
    EXPECT_EQ(back->borderColor(), v->mixedColor());
    v->setFocus(false);
    EXPECT_DOUBLE_EQ(back->borderWidth(), 1);

    // No page badges with the in-app browser.
    host.browser = true;
    // Filling again rebuilds the content with the host's current answers, so a change of browser
    // state takes effect at the next fill.
    v->fillResource();
    EXPECT_EQ(v->badgeOnBook(), nullptr);
    EXPECT_NE(v->badge(), nullptr);
    // Dropping the content removes the page badge from the reader.
    host.browser = false;
    v->fillResource();
    // Exactly one after several fills: each new page badge replaces the previous one instead of
    // joining it.
    EXPECT_EQ(reader.findChildren<BadgeView *>().size(), 1);
    v->clearResource();
    // Objects given to deleteLater() go when the event loop handles them. No loop runs here, so
    // the deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(reader.findChildren<BadgeView *>().isEmpty());
}

TEST_F(FootNoteViewTest, HitTesting)
{
    QlBookNote *n = makeNote(QStringLiteral("hit"), {{"notetitle", "Hit"},
                                                     {"notes", QVariantList{text("row"), noteLink(6)}}});
    FootNoteView *v = entry(n);
    v->fillResource();
    v->setFrameYOff(0);
    // In the entry's coordinates, the ones hitTest() expects.
    const QRectF card = v->cardFrame();
    // The first row starts at (15, 11) in the card, so (2, 2) is bare card.
    EXPECT_EQ(v->hitTest(card.topLeft() + QPointF(2, 2)), v->noteFrameView());
    // Left of the card nothing is hit, so such a click can pass to whatever lies behind the entry.
    EXPECT_EQ(v->hitTest(QPointF(-15, 0)), nullptr);
    QAbstractButton *button = v->btnMap().keys().first();
    // A row's geometry is relative to the card, so the card's corner has to be added to reach the
    // entry's coordinates.
    EXPECT_EQ(v->hitTest(card.topLeft() + QRectF(button->geometry()).center()), button);
    FootNoteTextView *row = v->textRows().first();
    EXPECT_EQ(v->hitTest(card.topLeft() + QRectF(row->geometry()).center()), row);
    v->hide();
    // The same point hit the card before hide().
    EXPECT_EQ(v->hitTest(card.topLeft() + QPointF(2, 2)), nullptr);
}

// ----- Drops -----

TEST_F(FootNoteViewTest, DropsOnTheCard)
{
    column->show();
    FootNoteView *v = entry(note(15));
    v->fillResource();
    v->setFrameYOff(0);
    v->show();
    // A drag's location is given in the window's coordinates, so the card's centre goes from entry
    // to widget to window.
    const QPointF inCard =
        v->mapTo(v->window(), v->entryToWidget(v->cardFrame().center()).toPoint());
    QMimeData text;
    text.setText(QStringLiteral("dropped"));
    // The pasteboard travels as a QObject pointer, so the mime data must stay alive for as long as
    // the map is used.
    QVariantMap info{{"draggingPasteboard", QVariant::fromValue<QObject *>(&text)},
                     {"draggingLocation", inCard},
                     {"draggingFromSelection", true}};
    // The entry returns itself when it accepts the drag and null when it does not. Accepting also
    // draws the 1.5-point border, which stays until exitDragging().
    EXPECT_EQ(v->checkDragging(info), v);
    EXPECT_DOUBLE_EQ(v->noteFrameView()->dropBorderWidth(), 1.5);
    v->exitDragging(info);
    EXPECT_DOUBLE_EQ(v->noteFrameView()->dropBorderWidth(), 0);

    QVariantMap outside = info;
    // The offset of 500 is far more than the card's height.
    outside.insert("draggingLocation", inCard + QPointF(0, 500));
    EXPECT_EQ(v->checkDragging(outside), nullptr);

    QMimeData book;
    book.setData(pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink")), "doc");
    QVariantMap bookInfo = info;
    bookInfo.insert("draggingPasteboard", QVariant::fromValue<QObject *>(&book));
    // Refused by its data type alone, since the location and the other values are those accepted
    // above.
    EXPECT_EQ(v->checkDragging(bookInfo), nullptr);

    host.editable = false;
    EXPECT_EQ(v->checkDragging(info), nullptr);
    host.editable = true;

    Recorder rec;
    // Works without a checkDragging() call just before it, so performing a drop does not depend on
    // state left by hovering.
    EXPECT_TRUE(v->performDragOperation(info));
    const QVariantMap posted = rec.last(QStringLiteral("DragToNote"));
    EXPECT_EQ(posted.value("noteid").toString(), nid(15));
    // The posted map is not simply a copy of the drag's: this key is taken out, and the id of the
    // receiving note is put in.
    EXPECT_FALSE(posted.contains("draggingFromSelection"));

    // A link card has no note behind it to take the drop, so it neither lights up nor performs.
    FootNoteView *link = linkEntry({{"type", "LaunchURL"}, {"URL", "https://a.b"}});
    EXPECT_EQ(link->checkDragging(info), nullptr);
    EXPECT_FALSE(link->performDragOperation(info));
}

TEST_F(FootNoteViewTest, HelpersOfTheCard)
{
    // Entries that are blank after trimming do not count, which leaves "a" and "b ".
    EXPECT_EQ(FootNoteView::getLinksCount({" ", "a", "\n", "b "}), 2);
    // The connector curve leaves A level and arrives at B level.
    const QPainterPath path = LineView::pathFromPoint(QPointF(0, 0), QPointF(30, 60));
    // Elements 1 and 2 are the control points of the cubic curve. The first has the y of A and the
    // second the y of B, which makes both ends horizontal; they lie two thirds and one third of
    // the way across, at 20 and 10 of 30.
    EXPECT_EQ(path.elementAt(1), QPointF(20, 0));
    EXPECT_EQ(path.elementAt(2), QPointF(10, 60));
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QImage clipped = clipToRect(image, QRectF(0, 0, 40, 20));
    // The result has the size of the rectangle and not that of the source, whose lower half is
    // gone.
    EXPECT_EQ(clipped.size(), QSize(40, 20));
    EXPECT_EQ(clipped.pixelColor(5, 5), QColor(Qt::red));
}

TEST_F(FootNoteViewTest, TapOnAHotWordGoesToItsHandlerNotTheCard)
{
    column->show();
    QlBookNote *n = makeNote(QStringLiteral("hotlink"),
                             {{"notetitle", "Hot"}, {"notes", QVariantList{text("go https://example.org")}}});
    FootNoteView *v = entry(n);
    v->fillResource();
    v->show();
    FootNoteTextView *row = v->textRows().first();
    // The hot words are known as soon as the content is built, so a tap needs no earlier drawing.
    ASSERT_TRUE(row->hotWordsList().has_value());
    Recorder rec;
    // Over the address (right of "go "): the address opens, the card does not.
    const double x = QFontMetricsF(row->font()).horizontalAdvance(QStringLiteral("go ht"));
    row->handleTapGesture(QPointF(x, 5));
    EXPECT_EQ(rec.count(QStringLiteral("WebDownload")), 1);
    // A pending tap would open the editor 0.2 s later on top of the page just opened.
    EXPECT_FALSE(v->noteFrameView()->tapPending());
    // Over plain text: the card's tap.
    row->handleTapGesture(QPointF(2, 5));
    EXPECT_TRUE(v->noteFrameView()->tapPending());
}

namespace {

// Plays nothing; an empty name stands for silence. The first list request "plays" its first hash
// and the next one stops, so a second click on the same button ends playback.
struct FakePlayer : NotePlayer
{
    QString playing;
    QStringList asked;
    bool isAvailable() const override { return true; }
    bool playStopAudio(const QString &, const QString &, const MediaLoader &) override { return false; }
    bool playStopAudioList(const QStringList &hashes, const QString &, const MediaLoader &) override
    {
        asked = hashes;
        playing = playing.isEmpty() && !hashes.isEmpty() ? hashes.first() : QString();
        return true;
    }
    QString currentPlay() const override { return playing; }
    QString currentAudio() const override { return playing; }
    double currentTime() const override { return 0; }
};

} // namespace

TEST_F(FootNoteViewTest, AudioButtonPlaysAndAnimatesWhilePlaying)
{
    auto owned = std::make_unique<FakePlayer>();
    // install() takes ownership, so this plain pointer is kept to look at the player afterwards.
    FakePlayer *player = owned.get();
    NotePlayer::install(std::move(owned));
    QlBookNote *n = makeNote(QStringLiteral("sound"),
                             {{"notes", QVariantList{QVariantMap{{"type", "AudioNote"}, {"audio", "a1"}},
                                                     QVariantMap{{"type", "AudioNote"}, {"audio", "a2"}}}}});
    FootNoteView *v = entry(n);
    v->fillResource();
    ASSERT_NE(v->audio(), nullptr);
    EXPECT_FALSE(v->audio()->accessibleName().isEmpty());

    // While the speech reader reads, the button does nothing.
    host.speech = true;
    v->audio()->click();
    // The player was not even asked, so the speech check comes before the request and not inside
    // the player.
    EXPECT_TRUE(player->asked.isEmpty());
    host.speech = false;

    v->audio()->click();
    // Both recordings go out in one request, in the order of the comments.
    EXPECT_EQ(player->asked, (QStringList{"a1", "a2"}));
    // Runs the periodic check by hand instead of waiting for its timer. The animation follows what
    // the player reports, not the click.
    v->checkAudioPlayTimer();
    EXPECT_TRUE(v->audioAnimating());
    v->audio()->click(); // stops
    v->checkAudioPlayTimer();
    EXPECT_FALSE(v->audioAnimating());
}

// The number on the page shows only while its side note's column does: a column laid out but
// not shown, or hidden later, leaves no number beside no note; shown again, it brings it back.
TEST_F(FootNoteViewTest, PageNumbersGoAndComeWithTheColumn)
{
    QWidget reader;
    reader.resize(400, 600);
    host.readerWidget = &reader;
    // A widget is visible only if its parents are too. With the reader shown, the checks below
    // depend on the column alone.
    reader.show();
    FootNoteView *v = entry(note(15));
    v->setXoff(60);
    v->fillResource();
    v->setNumber(1);
    v->setFrameYOff(40);
    // The badge exists although the column is hidden: it is made with the content, and only its
    // visibility follows the column.
    ASSERT_NE(v->badgeOnBook(), nullptr);
    EXPECT_FALSE(v->badgeOnBook()->isVisible()) << "laid out in a column never shown";
    v->setNumber(2);
    EXPECT_FALSE(v->badgeOnBook()->isVisible()) << "renumbered in a column never shown";
    column->show();
    EXPECT_TRUE(v->badgeOnBook()->isVisible()) << "the column shown";
    column->hide();
    EXPECT_FALSE(v->badgeOnBook()->isVisible()) << "the column hidden";
    // Placing computes the badge's visibility again and must take the column into account, or
    // scrolling in a hidden column would bring the number back.
    v->setFrameYOff(80);
    EXPECT_FALSE(v->badgeOnBook()->isVisible()) << "placed again in the hidden column";
    column->show();
    EXPECT_TRUE(v->badgeOnBook()->isVisible()) << "the column shown again";
}

TEST_F(FootNoteViewTest, AuthorAndPageBadges)
{
    QWidget reader;
    reader.resize(300, 200);
    host.readerWidget = &reader;
    QlBookNote *n = makeNote(QStringLiteral("authored"), {{"notetitle", "By someone"}, {"author", "u1"}});
    // Inserted before the content is built, which is when the author's badge gets its text.
    host.shortNames.insert(QStringLiteral("u1"), QStringLiteral("Ann"));
    FootNoteView *v = entry(n);
    v->fillResource();
    ASSERT_NE(v->userBadge(), nullptr);
    EXPECT_EQ(v->userBadge()->badgeText(), QStringLiteral("Ann"));
    EXPECT_DOUBLE_EQ(v->userBadge()->badgeScaleFactor(), 0.8);

    // A page badge outside the reader's view is invisible.
    column->show();
    // Reader and column are both shown, so the position is the one remaining reason for the badge
    // to be hidden.
    reader.show();
    v->setFrameYOff(0);
    v->setEntryFrame(QRectF(0, 5000, 300, 1));
    // Moves the badge to the new anchor. At 5000 it lies far below the reader's 200 points.
    v->setFrameYOff(0);
    ASSERT_NE(v->badgeOnBook(), nullptr);
    EXPECT_FALSE(v->badgeOnBook()->isVisible());

    // The user's choice hides page badges altogether.
    UserDefaults::standardUserDefaults()->setBoolForKey(true, SideNotesSettings::kHideNumberOnBook);
    // The setting is read while the content is built, so an entry already filled has to be filled
    // again.
    v->fillResource();
    EXPECT_EQ(v->badgeOnBook(), nullptr);
    // The defaults are shared by the whole process, so a value left behind would take the page
    // badges from later tests.
    UserDefaults::standardUserDefaults()->removeObjectForKey(SideNotesSettings::kHideNumberOnBook);
}

TEST_F(FootNoteViewTest, LongTitleWordsShrinkTheFontWithinLimits)
{
    // The Normal class, whose titles start at 12 points. The entry of 136 leaves 136 − 32 − 30 =
    // 74 points for a word.
    host.width = 160;
    QlBookNote *n = makeNote(QStringLiteral("longword"), {{"notetitle", "Photosynthesis"}});
    FootNoteView *v = entry(n, 136);
    v->fillResource();
    const QFont f = v->titleLabel()->font();
    // A range and not an exact size, because how far the word must shrink depends on the installed
    // font.
    EXPECT_LE(f.pointSizeF(), 12);
    EXPECT_GE(f.pointSizeF(), 10);
    QlBookNote *huge = makeNote(QStringLiteral("hugeword"), {{"notetitle", QString(80, QLatin1Char('W'))}});
    FootNoteView *h = entry(huge, 136);
    h->fillResource();
    // Eighty capitals do not fit into 74 points at any readable size, so the shrinking ends at its
    // lower limit of 10.
    EXPECT_DOUBLE_EQ(h->titleLabel()->font().pointSizeF(), 10);
}

TEST_F(FootNoteViewTest, CardsReadAsButtonsThatOpenTheirNote)
{
    QlBookNote *n = makeNote(QStringLiteral("acc"), {{"notetitle", "Readable"}});
    FootNoteView *v = entry(n);
    v->fillResource();
    // Qt caches and owns this interface, so the test must not delete it.
    QAccessibleInterface *card = QAccessible::queryAccessibleInterface(v->noteFrameView());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::Button);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Readable"));
    ASSERT_NE(card->actionInterface(), nullptr);
    Recorder rec;
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Posted during doAction(), so a press from assistive technology behaves like doTap() and has
    // no delay.
    EXPECT_EQ(rec.count(QStringLiteral("PopupEditNote")), 1);
}

namespace {

// The comment picture maker of the web subsystem stands for itself here: any picture will do.
class SolidCommentRenderer final : public HtmlCommentRenderer
{
public:
    QImage render(const QVariantMap &, QSizeF size, const QColor &) override
    {
        // The image takes the requested size, so the row gets the proportions it asked for. The
        // comment's own data and the colour are ignored.
        QImage image(size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::gray);
        return image;
    }
};

} // namespace

// While the reader renders the document with its notes into a PDF: rich comments render at
// once and link rows are plain labels (buttons do not print).
TEST_F(FootNoteViewTest, RenderToPdfModeDrawsEverythingAtOnce)
{
    HtmlCommentRenderer::install(std::make_unique<SolidCommentRenderer>());
    // Set before the build, because the content takes a different form in this mode.
    host.sync = true;
    QlBookNote *n = makeNote(
        QStringLiteral("print"),
        {{"notes", QVariantList{QVariantMap{{"type", "HtmlNote"}, {"html", "<p>printed</p>"},
                                            {"text", "printed"}},
                                noteLink(15)}}});
    FootNoteView *v = entry(n);
    v->fillResource();
    ASSERT_EQ(v->richRows().size(), 1);
    // No event loop has run since fillResource(), so the picture must have been made within that
    // call. A page is painted right after the build and could not wait for it.
    EXPECT_FALSE(v->richRows().first()->image().isNull());
    ASSERT_EQ(v->btnMap().size(), 1);
    QAbstractButton *button = v->btnMap().keys().first();
    // The button is still made and kept in the map, so the link can be followed. It is hidden so
    // that the label stands in its place.
    EXPECT_TRUE(button->isHidden());
    bool printedLabel = false;
    for (QLabel *l : v->noteFrameView()->findChildren<QLabel *>())
        printedLabel |= l->text() == QStringLiteral("Free");
    EXPECT_TRUE(printedLabel);

    // A linked note without a page opens in the mind map.
    Recorder rec;
    // Called directly, since a hidden button cannot be pressed with the mouse.
    v->clickLink(button);
    WAIT_FOR_EQ(rec.count(QStringLiteral("OpenBookDigestView")), 1, 20000);
    EXPECT_TRUE(rec.last(QStringLiteral("OpenBookDigestView")).value("MindMap").toBool());
}
