// SPDX-License-Identifier: AGPL-3.0-or-later
// The tutorial's home and pager: layouts, page colours, the filled page template and which
// movie runs.

#include <guidance/TutorialController.h>
#include <platform/web/NotePage.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QWheelEvent>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>

using namespace guidance;

namespace {

void tutorialWait(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QList<bool> playing(TutorialPageController *pager);

// Paging animates: waits (up to 20 s, for a loaded machine) until the movies playing are
// `expected`.
bool playingBecomes(TutorialPageController *pager, const QList<bool> &expected)
{
    QDeadlineTimer deadline(20000);
    while (playing(pager) != expected && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return playing(pager) == expected;
}

QList<bool> playing(TutorialPageController *pager)
{
    QList<bool> out;
    for (int k = 0; k < 4; ++k)
        out << pager->page(k)->videoView()->isPlaying();
    return out;
}

TEST(Tutorial, AHomeOf800By600PlacesThePictureAndTheFourSteps)
{
    TutorialHomeController home;
    home.resize(800, 644); // a bar of 44 above the home
    home.show();
    ASSERT_EQ(home.homeView()->size(), QSize(800, 600));
    EXPECT_EQ(home.logoImage()->geometry(), QRect(0, 0, 800, 450));
    const QRect expected[] = {{0, 450, 400, 75}, {400, 450, 400, 75}, {0, 525, 400, 75}, {400, 525, 400, 75}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(home.stepButton(k)->geometry(), expected[k]) << k;
        EXPECT_FALSE(home.stepButton(k)->accessibleName().isEmpty());
    }
    EXPECT_EQ(home.horizontalLine()->geometry(), QRect(0, 525, 800, 1));
    EXPECT_EQ(home.verticalLine()->geometry(), QRect(400, 450, 1, 150));
}

// The colour of the most opaque pixel of a button's picture as it shows now.
QColor pictureColour(const QPushButton *button)
{
    const QImage image = button->icon().pixmap(button->iconSize()).toImage();
    QColor best;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); !best.isValid() || c.alpha() > best.alpha())
                best = c;
    return best.alpha() == 255 ? best.toRgb() : QColor();
}

TEST(Tutorial, EachStepShowsItsPictureInTheTintAndInTheSelectionColourWhilePressed)
{
    TutorialHomeController home;
    home.resize(800, 644);
    home.show();
    const QColor tint = pictureColour(home.stepButton(0));
    ASSERT_TRUE(tint.isValid()) << "the first step shows no picture";
    const QColor selected = TutorialHomeController::selectionColor().toRgb();
    ASSERT_NE(tint, selected);
    for (int k = 0; k < 4; ++k) {
        QPushButton *b = home.stepButton(k);
        EXPECT_EQ(pictureColour(b), tint) << k;
        for (int other = 0; other < k; ++other)
            EXPECT_NE(TutorialHomeController::stepImage(k), TutorialHomeController::stepImage(other)) << k << other;
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_EQ(pictureColour(b).rgb(), selected.rgb()) << k;
        b->setDown(false);
        emit b->released();
        EXPECT_EQ(pictureColour(b), tint) << k;
    }
    EXPECT_FALSE(home.pagerShown()); // pressed, never clicked

    // The pager's arrows are pictures in the tint too, greyed at the first and last page.
    TutorialPageController *pager = home.pageController();
    home.step(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pager->prevButton()->isEnabled(); }, 20000));
    for (QPushButton *arrow : {pager->prevButton(), pager->nextButton()}) {
        EXPECT_TRUE(arrow->text().isEmpty());
        EXPECT_FALSE(arrow->icon().isNull());
    }
    const QImage back = pager->prevButton()->icon().pixmap(28, 28, QIcon::Disabled).toImage();
    const QImage forward = pager->nextButton()->icon().pixmap(28, 28, QIcon::Normal).toImage();
    EXPECT_NE(back, forward);
    EXPECT_EQ(pictureColour(pager->nextButton()), tint);
}

TEST(Tutorial, APageOf640By800ShowsTheMovieAboveTheText)
{
    TutorialPageView page;
    page.resize(640, 800);
    page.show();
    EXPECT_EQ(page.videoView()->geometry(), QRect(0, 0, 640, 360));
    EXPECT_EQ(QRect(page.webView()->geometry()), QRect(0, 360, 640, 440));
}

TEST(Tutorial, ColoursAndTheTemplateAreFilledByName)
{
    EXPECT_EQ(TutorialPageView::hexColor(QColor(255, 255, 255)), "#FFFFFF");
    EXPECT_EQ(TutorialPageView::hexColor(QColor::fromRgbF(0.5, 0.5, 0.5)), "#7F7F7F");
    EXPECT_EQ(TutorialPageView::hexColor(QColor::fromRgbF(1, 0, 0.5)), "#FF007F");
    EXPECT_EQ(TutorialPageView::hexColor(QColor(Qt::gray).toHsv()).size(), 7);

    const QString filled = TutorialPageView::fillTemplate(
        "<body style='background:{{pageColor}};color:{{textColor}}'><div style='width:{{contentWidth}}'>{{text}}</div>",
        "#FFFFFF", "#000000", "100%", "50% off {{pageColor}} %1 %s");
    EXPECT_EQ(filled, "<body style='background:#FFFFFF;color:#000000'><div style='width:100%'>"
                      "50% off {{pageColor}} %1 %s</div>");

    TutorialPageView page;
    page.loadContent("A stray % sign");
    EXPECT_TRUE(page.html().contains("A stray % sign"));
    EXPECT_TRUE(page.html().contains("width: 100%"));
    EXPECT_FALSE(page.html().contains("{{"));
}

TEST(Tutorial, AStepOpensThePagerWhereOnlyTheCurrentMovieRuns)
{
    TutorialHomeController home;
    home.resize(800, 644);
    home.show();
    TutorialPageController *pager = home.pageController();
    EXPECT_TRUE(home.closeButton()->isVisible()) << "the home has a way out";
    home.step(2);
    EXPECT_TRUE(home.pagerShown());
    EXPECT_TRUE(home.skipButton()->isVisible());
    EXPECT_FALSE(home.closeButton()->isVisible()) << "Skip takes its place";
    EXPECT_EQ(home.skipButton()->accessibleName(), "Skip");
    EXPECT_TRUE(playingBecomes(pager, {false, false, true, false}));
    EXPECT_EQ(pager->index(), 2);
    EXPECT_EQ(pager->title(), "Organizing");
    EXPECT_TRUE(pager->prevButton()->isEnabled());
    EXPECT_TRUE(pager->nextButton()->isEnabled());
    EXPECT_EQ(pager->scrollView()->horizontalScrollBar()->value(), 2 * pager->width());

    pager->nextNote();
    EXPECT_TRUE(playingBecomes(pager, {false, false, false, true}));
    EXPECT_FALSE(pager->nextButton()->isEnabled());
    pager->nextNote(); // nothing past the last page
    tutorialWait(350);
    EXPECT_EQ(pager->index(), 3);

    // A swipe to the second page makes it current once the scrolling is quiet.
    pager->scrollView()->horizontalScrollBar()->setValue(1 * pager->width());
    EXPECT_EQ(pager->index(), 3);
    EXPECT_TRUE(playingBecomes(pager, {false, true, false, false}));
    EXPECT_EQ(pager->index(), 1);
    EXPECT_EQ(pager->title(), "Note Taking");

    // A swipe that stops between two pages settles on the nearer one.
    pager->scrollView()->horizontalScrollBar()->setValue(pager->width() * 23 / 10);
    EXPECT_TRUE(playingBecomes(pager, {false, false, true, false}));
    EXPECT_EQ(pager->index(), 2);
    EXPECT_EQ(pager->scrollView()->horizontalScrollBar()->value(), 2 * pager->width());
    pager->scrollView()->horizontalScrollBar()->setValue(pager->width() * 7 / 10);
    EXPECT_TRUE(playingBecomes(pager, {false, true, false, false}));
    EXPECT_EQ(pager->scrollView()->horizontalScrollBar()->value(), pager->width());

    // A sideways wheel over a page's movie swipes to the next page.
    {
        QWidget *movie = pager->page(1)->videoView();
        const QPointF at(movie->width() / 2.0, movie->height() / 2.0);
        QWheelEvent wheel(at, movie->mapToGlobal(at), QPoint(), QPoint(-240, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(movie, &wheel);
        EXPECT_TRUE(playingBecomes(pager, {false, false, true, false}));
        EXPECT_EQ(pager->index(), 2);
        EXPECT_EQ(pager->scrollView()->horizontalScrollBar()->value(), 2 * pager->width());
        pager->setIndex(1);
        EXPECT_TRUE(playingBecomes(pager, {false, true, false, false}));
    }

    // A wheel turned slowly, one notch (half a page) at a time with the scrolling quiet in
    // between, moves a page a notch in the way it turns, also where the width is odd.
    for (const int width : {800, 801}) {
        home.resize(width, 644);
        tutorialWait(50);
        pager->setIndex(1);
        ASSERT_TRUE(playingBecomes(pager, {false, true, false, false})) << width;
        QWidget *movie = pager->page(1)->videoView();
        struct Notch
        {
            int dx;
            int page;
        };
        for (const Notch n : {Notch{-120, 2}, Notch{-120, 3}, Notch{120, 2}, Notch{120, 1}}) {
            movie = pager->page(pager->index())->videoView();
            const QPointF at(movie->width() / 2.0, movie->height() / 2.0);
            QWheelEvent wheel(at, movie->mapToGlobal(at), QPoint(), QPoint(n.dx, 0), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(movie, &wheel);
            QList<bool> expected{false, false, false, false};
            expected[n.page] = true;
            EXPECT_TRUE(playingBecomes(pager, expected)) << width << " to " << n.page;
            EXPECT_EQ(pager->scrollView()->horizontalScrollBar()->value(), n.page * pager->width())
                << width << " to " << n.page;
        }
    }
    home.resize(800, 644);
    tutorialWait(50);
    pager->setIndex(1);
    ASSERT_TRUE(playingBecomes(pager, {false, true, false, false}));

    // A resized window keeps the current page in view.
    home.resize(900, 700);
    tutorialWait(50);
    EXPECT_EQ(pager->scrollView()->horizontalScrollBar()->value(), pager->width());
    EXPECT_EQ(pager->page(1)->x(), pager->width());

    // The arrow keys turn the pages as the arrows do, with the focus on a page's text or on
    // the bar's buttons, and stop at the ends.
    struct Key
    {
        QWidget *focus;
        Qt::Key key;
        int page;
    };
    for (const Key k : {Key{pager->page(1)->webView(), Qt::Key_Right, 2}, Key{home.backButton(), Qt::Key_Right, 3},
                        Key{home.skipButton(), Qt::Key_Right, 3}, Key{pager->nextButton(), Qt::Key_Left, 2},
                        Key{pager->page(2)->webView(), Qt::Key_Left, 1}}) {
        k.focus->setFocus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : k.focus, k.key);
        QList<bool> expected{false, false, false, false};
        expected[k.page] = true;
        EXPECT_TRUE(playingBecomes(pager, expected)) << k.focus->objectName().toStdString() << " to " << k.page;
        tutorialWait(250);
    }

    // Out of range only pauses.
    pager->refreshPlay(7);
    EXPECT_EQ(playing(pager), (QList<bool>{false, false, false, false}));

    // Back on the home, Close ends the tutorial.
    QTest::mouseClick(home.backButton(), Qt::LeftButton);
    ASSERT_TRUE(home.closeButton()->isVisible());
    QTest::mouseClick(home.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(home.isVisible());
}

// The step a user opens first shows its text on screen, not only in its page: its web view
// was filled while the home showed, and a page shown where it was placed then stayed blank.
// Read from the screen (what the window composes), above the arrows.
TEST(Tutorial, TheFirstPageOpenedDrawsItsTextClearOfTheArrows)
{
    for (const int step : {0, 2}) {
        TutorialHomeController home;
        home.resize(800, 644);
        home.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
        TutorialPageController *pager = home.pageController();
        int loaded = 0;
        for (int k = 0; k < 4; ++k) {
            auto *view = qobject_cast<QWebEngineView *>(pager->page(k)->webView());
            ASSERT_NE(view, nullptr);
            QObject::connect(view, &QWebEngineView::loadFinished, &home, [&loaded](bool ok) { loaded += ok; });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded == 4; }, 60000)) << step;
        tutorialWait(300); // the home as a user sees it before choosing
        home.step(step);
        QList<bool> expected{false, false, false, false};
        expected[step] = true;
        ASSERT_TRUE(playingBecomes(pager, expected)) << step;
        QWidget *text = pager->page(step)->webView();
        const QPoint at = text->mapTo(&home, QPoint(0, 0));
        // The heading and the paragraph's first line, clear of the arrows at the bottom.
        const QRect band(at, QSize(text->width(), std::min(70, text->height())));
        const auto shades = [&] {
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(home.winId(), band.x(), band.y(), band.width(), band.height())
                                    .toImage();
            QSet<QRgb> seen;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    seen.insert(shot.pixel(x, y));
            return seen.size();
        };
        // Anti-aliased text brings many shades; an unpainted area has one or two.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shades() > 10; }, 10000)) << step << ": " << shades();

        // No word runs under the round arrows over the page's lower corners: the lines of the
        // text stand between them.
        NotePage *notePage = NotePage::of(text);
        ASSERT_NE(notePage, nullptr);
        QVariant edges;
        notePage->runScript(QStringLiteral("(() => { const r = document.createRange();"
                                           " r.selectNodeContents(document.querySelector('.content'));"
                                           " const b = r.getBoundingClientRect(); return [b.left, b.right]; })()"),
                            [&edges](const QVariant &v) { edges = v; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return edges.isValid(); }, 10000)) << step;
        const QVariantList lines = edges.toList();
        ASSERT_EQ(lines.size(), 2) << step;
        const int left = pager->prevButton()->mapTo(&home, QPoint(pager->prevButton()->width(), 0)).x() - at.x();
        const int right = pager->nextButton()->mapTo(&home, QPoint(0, 0)).x() - at.x();
        EXPECT_GT(lines.at(0).toDouble(), left) << step;
        EXPECT_LT(lines.at(1).toDouble(), right) << step;
    }
}

TEST(Tutorial, Screenshots)
{
    const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set CORVANELLE_SCREENSHOTS to write the tutorial's pictures";
    QDir().mkpath(folder);
    TutorialHomeController home;
    home.resize(800, 644);
    home.show();
    tutorialWait(300);
    home.grab().save(QDir(folder).filePath("tutorial-home.png"));
    home.step(1);
    tutorialWait(2500);
    home.grab().save(QDir(folder).filePath("tutorial-page.png"));
}

} // namespace
