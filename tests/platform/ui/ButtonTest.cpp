// SPDX-License-Identifier: AGPL-3.0-or-later
// State buttons: per-state values with fallback, fitting size and inset placement.
#include <platform/ui/Button.h>

#include <QFontMetricsF>

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage square(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

TEST(Button, StatesFallBackToNormal)
{
    Button b;
    b.setImage(square(10), Button::State::Normal);
    b.setSelected(true);
    EXPECT_EQ(b.currentState(), Button::State::Selected);
    EXPECT_FALSE(b.imageRect().isEmpty()); // the normal image shows for the selected state
    b.setEnabled(false);
    EXPECT_EQ(b.currentState(), Button::State::Disabled);
}

// A state's picture given as a maker is made once, when the state is first drawn or asked for;
// a picture set after it takes its place. The hover background likewise.
TEST(Button, PicturesGivenAsMakersAreMadeOnceWhenFirstShown)
{
    Button b;
    b.resize(40, 40);
    b.setImage(square(10), Button::State::Normal);
    int pressedMade = 0, hoverMade = 0;
    b.setImageMaker([&] { ++pressedMade; return square(20); }, Button::State::Highlighted);
    b.setHoverBackgroundMaker([&] { ++hoverMade; return square(40); });
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    b.render(&canvas);
    EXPECT_EQ(pressedMade, 0); // neither pressed nor hovered yet
    EXPECT_EQ(hoverMade, 0);
    b.setDown(true);
    EXPECT_EQ(b.imageRect().size(), QSizeF(20, 20)); // the pressed picture, made for its size
    b.render(&canvas);
    EXPECT_EQ(b.image(Button::State::Highlighted).width(), 20);
    EXPECT_EQ(pressedMade, 1);
    EXPECT_EQ(b.hoverBackgroundImage().width(), 40);
    EXPECT_EQ(b.hoverBackgroundImage().width(), 40);
    EXPECT_EQ(hoverMade, 1);

    b.setImageMaker([&] { ++pressedMade; return square(30); }, Button::State::Highlighted);
    b.setImage(square(12), Button::State::Highlighted);
    EXPECT_EQ(b.image(Button::State::Highlighted).width(), 12);
    EXPECT_EQ(pressedMade, 1);
    // A maker that makes nothing leaves the state showing the normal picture.
    b.setImageMaker([] { return QImage(); }, Button::State::Highlighted);
    EXPECT_EQ(b.imageRect().size(), QSizeF(10, 10));
}

TEST(Button, FittingSizeHoldsImageTitleAndContentInsets)
{
    Button b;
    b.setImage(square(20));
    const QSizeF plain = b.fittingSize();
    EXPECT_EQ(plain, QSizeF(20, 20));
    b.setContentEdgeInsets(QMarginsF(9, 0, 0, 4));
    EXPECT_EQ(b.fittingSize(), QSizeF(29, 24));
    b.setTitle(QStringLiteral("Copy"));
    EXPECT_GT(b.fittingSize().width(), 29);
}

// A one-line title wider than its button keeps its start and ends in "…" inside the room the
// button gives it (all its width over an image above or below, less an image beside it).
TEST(Button, ATitleTooWideEndsInAnEllipsisInsideTheButton)
{
    const QString title = QStringLiteral("Corvanelle Notebook Sample");
    struct Case
    {
        const char *name;
        int width;
        bool image, stacked;
        bool cut;
    };
    const Case cases[] = {
        {"room enough", 400, false, false, false},
        {"narrow, no image", 90, false, false, true},
        {"narrow, image beside", 120, true, false, true},
        {"narrow, image below", 120, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Button b;
        b.setTitleFont(QFont(QString(), 13));
        b.setTitle(title);
        if (c.image)
            b.setImage(square(20));
        b.resize(c.width, 50);
        if (c.stacked)
            b.setTitleEdgeInsets(QMarginsF(-20, -30, 0, 0)); // the title moved over the image
        const QString shown = b.shownTitle();
        if (!c.cut) {
            EXPECT_EQ(shown, title);
            continue;
        }
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(title.startsWith(shown.chopped(1))) << shown.toStdString();
        const double room = c.width - (c.image && !c.stacked ? 20 : 0);
        EXPECT_LE(QFontMetricsF(QFont(QString(), 13)).horizontalAdvance(shown), room);
    }
    // A title of several lines is left as it is.
    Button lines;
    lines.setTitle(QStringLiteral("First line\nSecond line of the title"));
    lines.resize(40, 60);
    EXPECT_EQ(lines.shownTitle(), QStringLiteral("First line\nSecond line of the title"));
}

// A bar of buttons that reads from the left: image and title start at the content's left
// edge, a long title wraps onto the lines it is given and ends in "…" on the last, each line
// inside the button.
TEST(Button, LeftAlignedTitlesWrapOntoTheirLines)
{
    const QString title = QStringLiteral("Focus: the second chapter of the notebook, on its "
                                         "causes and on what came of them");
    const QFont font(QString(), 13);
    const QFontMetricsF fm(font);
    struct Case
    {
        const char *name;
        int lines;
        int width;
        int shownLines;
        bool cut;
    };
    const int whole = int(std::ceil(fm.horizontalAdvance(title)));
    const Case cases[] = {
        {"one line, cut", 1, 200, 1, true},
        {"two lines, cut on the second", 2, 200, 2, true},
        {"two lines, all of it", 2, whole * 3 / 4 + 30, 2, false},
        {"room for one line", 2, whole + 40, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Button b;
        b.setTitleFont(font);
        b.setTitle(title);
        b.setContentEdgeInsets(QMarginsF(15, 8, 15, 8));
        b.setContentHorizontalAlignment(Qt::AlignLeft);
        b.setTitleLines(c.lines);
        b.resize(c.width, 60);
        const QString shown = b.shownTitle();
        const QStringList lines = shown.split(QLatin1Char('\n'));
        EXPECT_EQ(int(lines.size()), c.shownLines) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut) << shown.toStdString();
        for (const QString &line : lines)
            EXPECT_LE(fm.horizontalAdvance(line), c.width - 30) << line.toStdString();
        EXPECT_TRUE(title.startsWith(lines.first().chopped(c.cut && c.shownLines == 1 ? 1 : 0)));
        EXPECT_EQ(b.titleRect().left(), 15);
    }
    // Centred by default, as every other button.
    Button centred;
    centred.setTitleFont(font);
    centred.setTitle(QStringLiteral("Done"));
    centred.resize(300, 40);
    EXPECT_NEAR(centred.titleRect().center().x(), 150, 1);
}

TEST(Button, EdgeInsetsShiftByHalfTheirDifference)
{
    Button b;
    b.resize(100, 40);
    b.setImage(square(20));
    const QRectF centred = b.imageRect();
    EXPECT_EQ(centred, QRectF(40, 10, 20, 20));
    b.setImageEdgeInsets(QMarginsF(-6, 0, 0, 0));
    EXPECT_EQ(b.imageRect(), centred.translated(-3, 0));
    b.setImageEdgeInsets(QMarginsF(10, -8, -10, 8)); // the stacked layout: right and up
    EXPECT_EQ(b.imageRect(), centred.translated(10, -8));
}

} // namespace
