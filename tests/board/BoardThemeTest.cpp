// SPDX-License-Identifier: AGPL-3.0-or-later
// The board's colours in each theme, the tool strips by study mode, and which buttons work.
#include "BoardFixture.h"

#include <app/QlTheme.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRouter.h>
#include <widgets/ShadowPlate.h>

#include <QGraphicsDropShadowEffect>

#include <gtest/gtest.h>

namespace {

QColor background(BoardFixture &f, const char *name)
{
    return f.board->viewNamed(QString::fromLatin1(name))->palette().color(QPalette::Window);
}

} // namespace

class BoardTheme : public testing::TestWithParam<const char *>
{
};

TEST_P(BoardTheme, ToolStripsFollowTheStudyMode)
{
    BoardFixture f;
    f.shell.app->setCurrentTheme(QString::fromLatin1(GetParam()));
    f.make();
    const QColor page = f.shell.app->color(QlTheme::Role::BookPage);
    const QColor header = f.shell.app->color(QlTheme::Role::BookHeader);
    f.board->setStudyMode(2);
    for (const char *bar : {"drawBar", "clipBar", "notetakeNavigationBar"})
        EXPECT_EQ(background(f, bar), page) << bar;
    EXPECT_EQ(f.board->viewNamed("notetakeNavigationBar")->property("cornerRadius").toInt(), 10);
    f.board->setStudyMode(1);
    for (const char *bar : {"drawBar", "clipBar", "notetakeNavigationBar"})
        EXPECT_EQ(background(f, bar), header) << bar;
    EXPECT_EQ(f.board->viewNamed("notetakeNavigationBar")->property("cornerRadius").toInt(), 0);
    EXPECT_EQ(background(f, "studyNavigationBar"),
              f.shell.app->color(QlTheme::Role::DarkBookHeader));
    EXPECT_EQ(background(f, "lineView"),
              QlTheme::blend(f.shell.app->color(QlTheme::Role::Text),
                             f.shell.app->color(QlTheme::Role::Background), 0.05));
}

TEST_P(BoardTheme, SplitLineTakesTheFlashcardColourWhileReviewing)
{
    BoardFixture f;
    f.shell.app->setCurrentTheme(QString::fromLatin1(GetParam()));
    f.make();
    const QColor back = f.shell.app->color(QlTheme::Role::Background);
    EXPECT_EQ(background(f, "splitBorderLine"),
              QlTheme::blend(back, f.shell.app->color(QlTheme::Role::Text), 0.8));
    f.pane->reviewing = true;
    f.board->refreshTheme();
    EXPECT_EQ(background(f, "splitBorderLine"),
              QlTheme::blend(back, f.shell.app->color(QlTheme::Role::Flashcard), 0.2));
}

// Where the button paints anything, drawn alone on a transparent ground.
static QRect paintedArea(Button *b)
{
    QImage out(b->size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    b->render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect area;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (qAlpha(out.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

TEST_P(BoardTheme, EditBarButtonsDrawTheirPictureOnce)
{
    BoardFixture f;
    f.shell.app->setCurrentTheme(QString::fromLatin1(GetParam()));
    f.make();
    f.board->setStudyMode(2);
    auto check = [&](const char *when) {
        for (const char *name : {"colorBtn", "tagBtn", "questionBtn", "mergeBtn", "regroupBtn",
                                 "cutBtn", "deleteBtn", "editmoreBtn", "indentBtn", "outdentBtn",
                                 "copytoBtn", "sortBtn"}) {
            auto *b = qobject_cast<Button *>(f.board->viewNamed(QString::fromLatin1(name)));
            ASSERT_TRUE(b) << name;
            b->resize(44, 44);
            ASSERT_FALSE(b->image().isNull()) << name << " " << when;
            // A glyph beside the picture drew the command a second time, in another colour.
            const QRect painted = paintedArea(b);
            const QRect picture = b->imageRect().toAlignedRect().adjusted(-1, -1, 1, 1);
            EXPECT_TRUE(picture.contains(painted))
                << name << " " << when << ": paints " << painted.x() << "," << painted.y() << " "
                << painted.width() << "x" << painted.height() << " outside its picture at "
                << picture.x() << "," << picture.y() << " " << picture.width() << "x"
                << picture.height();
        }
    };
    check("once made");
    // A theme change refreshes the board and the notebook pane, in either order.
    f.shell.app->setCurrentTheme(QStringLiteral("Sepia"));
    f.board->refreshTheme();
    check("after the board's theme refresh");
}

// The text buttons answer the pointer as the theme says: the cloze button and the review's
// Done show a hover plate, the cloze button stands on a tinted plate pressed or on, and the
// tab strip's Manage turns the selection tint under the pointer. The reading-aloud bar is a
// rounded panel edged in the tint.
TEST_P(BoardTheme, TextButtonsAnswerThePointerAndTheSpeechBarIsEdged)
{
    BoardFixture f;
    f.shell.app->setCurrentTheme(QString::fromLatin1(GetParam()));
    f.make();
    const QColor tint = f.shell.app->color(QlTheme::Role::Tint);
    const QColor selected = f.shell.app->color(QlTheme::Role::TintForSelected);
    auto button = [&f](const char *name) {
        return qobject_cast<Button *>(f.board->viewNamed(QString::fromLatin1(name)));
    };
    for (const char *name : {"clozeBtn", "flashcardsDoneBtn"}) {
        ASSERT_TRUE(button(name)) << name;
        EXPECT_FALSE(button(name)->hoverBackgroundImage().isNull()) << name;
    }
    Button *cloze = button("clozeBtn");
    for (const Button::State state : {Button::State::Highlighted, Button::State::Selected}) {
        const QImage plate = cloze->backgroundImage(state);
        ASSERT_FALSE(plate.isNull());
        // Filled in the middle, clear in the top tenth.
        const QPoint middle(plate.width() / 2, plate.height() / 2);
        EXPECT_EQ(QColor(plate.pixel(middle)).rgb(), selected.rgb());
        EXPECT_EQ(qAlpha(plate.pixel(plate.width() / 2, 1)), 0);
    }
    EXPECT_EQ(button("booksTabBarAddButton")->hoverTitleColor(), selected);
    const QString sheet = f.board->viewNamed("speechToolbar")->styleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("border: 1px solid %1").arg(tint.name(QColor::HexArgb))))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("border-radius: 5px"))) << sheet.toStdString();
    // The resize button of organise mode stands on a soft shadow rounded as it is.
    ShadowPlate *plate = ShadowPlate::of(f.board->viewNamed("resizeBtn"));
    ASSERT_NE(plate, nullptr);
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(plate->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), 10);
    EXPECT_NEAR(shadow->color().alphaF(), 0.35 * QlTheme::color(QlTheme::Role::Shadow, GetParam()).alphaF(), 0.01);
    EXPECT_DOUBLE_EQ(plate->cornerRadius(), f.board->viewNamed("resizeBtn")->height() / 2.0);
}

INSTANTIATE_TEST_SUITE_P(Board, BoardTheme, testing::Values("Default", "Gray"));

TEST(BoardThemeAway, AThemeChosenWhileTheBoardIsAwayIsOnItWhenItComesBack)
{
    BoardFixture f;
    f.make();
    f.board->setViewHidden(true); // the library is up
    f.shell.app->setCurrentTheme(QStringLiteral("Gray"));
    f.board->refreshTheme();
    f.board->setViewHidden(false);
    EXPECT_EQ(background(f, "studyNavigationBar"),
              f.shell.app->color(QlTheme::Role::DarkBookHeader));
    EXPECT_EQ(background(f, "topPanel"), f.shell.app->color(QlTheme::Role::Background));
}

TEST(BoardButtons, OnlyCommandsSomebodyCarriesOutAreEnabled)
{
    BoardFixture f;
    QlUIZizidozevuController &b = f.make();
    // The board's own (modes, the way home, the search commands) and the document pane's tools.
    for (const char *name :
         {"notetakeBtn", "notetakeDoneBtn", "rootBtn", "readBtn", "eraserBtn", "searchBtn",
          "docModeReviewBtn", "studyModeReviewBtn"})
        EXPECT_TRUE(b.viewNamed(QString::fromLatin1(name))->isEnabled()) << name;
    // The study commands are not there yet, and the edit bar's Delete waits for notes chosen in
    // the notebook pane: their buttons say so by being disabled.
    for (const char *name : {"exportBtn", "clozeBtn", "deleteBtn"})
        EXPECT_FALSE(b.viewNamed(QString::fromLatin1(name))->isEnabled()) << name;
    // Undo follows the document pane.
    EXPECT_FALSE(b.viewNamed("undoBtn")->isEnabled());
    f.pane->undoable = true;
    b.delayRefreshUndoRedo();
    EXPECT_TRUE(b.viewNamed("undoBtn")->isEnabled());
    EXPECT_TRUE(b.viewNamed("undoBtn2")->isEnabled());
    static_cast<Button *>(b.viewNamed("undoBtn"))->click();
    EXPECT_EQ(f.pane->calls, QStringList{"undo"});
}

TEST(BoardGestures, DoubleTapOnTheBoardIsAnnounced)
{
    BoardFixture f;
    f.make();
    auto *doubleTap = f.board->view()->findChild<GestureRecognizer *>(QStringLiteral("dtapG"));
    ASSERT_NE(doubleTap, nullptr);
    NotificationRecorder taps(QStringLiteral("DoubleClickZizidozevu"));
    const GesturePointerSet at{GesturePointer{0, QPointF(300, 300), QPointF(300, 300)}};
    qint64 time = 1000;
    GestureRouter *router = GestureRouter::routerForView(f.board->view());
    auto doubleClick = [&] {
        for (int i = 0; i < 2; ++i) {
            router->pointersBegan(at, time);
            router->pointersEnded(at, time + 50);
            time += 100;
        }
        time += 2000;
    };
    // Only while the double-click check is on, and not over the text view that watches
    // double clicks itself.
    doubleClick();
    EXPECT_TRUE(taps.infos.isEmpty());
    f.board->setEnableDoubleClickCheck(true);
    QWidget check(f.board->view());
    check.setGeometry(250, 250, 100, 100);
    check.show();
    f.board->setDoubleClickCheckTextView(&check);
    doubleClick();
    EXPECT_TRUE(taps.infos.isEmpty());
    check.hide();
    doubleClick();
    ASSERT_EQ(taps.infos.size(), 1);
    // The outline and the map read "pos" and convert it from the board's view, the object.
    EXPECT_EQ(taps.infos.first().value("pos").toPointF(), QPointF(300, 300));
    EXPECT_EQ(taps.objects.first(), static_cast<const QObject *>(f.board->rootView()));
}

TEST(BoardButtons, PicturesComeFromTheBoardsOwnTemplates)
{
    QImage textBox;
    {
        BoardFixture f;
        QlUIZizidozevuController &b = f.make();
        for (const char *name : {"undoBtn", "rootBtn", "eraserBtn", "resizeLeftBtn", "penBtn0"}) {
            auto *button = static_cast<Button *>(b.viewNamed(QString::fromLatin1(name)));
            EXPECT_FALSE(button->image().isNull()) << name;
            EXPECT_TRUE(button->title().isEmpty()) << name;
        }
        textBox = static_cast<Button *>(b.viewNamed("textBtn"))->image();
    }
    // The text-or-picture button follows its setting.
    BoardFixture g;
    g.defaults().setBoolForKey(true, "quillon_textimagemode");
    QlUIZizidozevuController &other = g.make();
    EXPECT_NE(static_cast<Button *>(other.viewNamed("textBtn"))->image(), textBox);
}
