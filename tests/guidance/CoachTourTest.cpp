// SPDX-License-Identifier: AGPL-3.0-or-later
// The guided tours over a real window with the real root controller, library home, study
// board and its panes: where each step's cut-out stands, what each step does, the slot and
// the end of a tour.

#include "../rootwindow/RootFixture.h"

#include <app/QlCoachTaskManager.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <guidance/CoachMarksView.h>
#include <guidance/GuidedTours.h>
#include <guidance/TutorialController.h>
#include <guidance/VideoGuideController.h>
#include <media/QlUIVideoPlayerController.h>
#include <rootwindow/QlUIRootViewController.h>
#include <widgets/BubbleTooltipView.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUITopicSwitchController.h>
#include <library/ShelfLayout.h>
#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/ui/Button.h>
#include <platform/ui/VirtualTableView.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>


using guidance::GuidedTours;

namespace {

void tourWait(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void clickOverlay(CoachMarksView *view)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
}

class Tours : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coach = QlCoachTaskManager::sharedInstance();
        tours = std::make_shared<GuidedTours>(coach);
        tours->setScene(f.scene());
        coach->setTours(tours);
        window()->resize(1200, 800);
        window()->show();
        tourWait(50);
    }
    // The sample notebook over a document of the corpus, as the tours open it.
    QString makeSampleNotebook()
    {
        QFile corpus(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"));
        EXPECT_TRUE(corpus.open(QIODevice::ReadOnly));
        const QString path = f.writeFile(QStringLiteral("Sample.pdf"), corpus.readAll());
        f.root()->populate(false);
        f.waitForScans();
        const QString md5 = QlDocIdentity::BookMd5FromPath(path);
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        store::Context *context = tool->managedObjectContext();
        auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(QString::fromLatin1(guidance::kSampleTopicId));
        topic->setTitle(QStringLiteral("Sample notebook"));
        topic->setLocalbookmd5(md5);
        EXPECT_TRUE(context->save().ok());
        return md5;
    }
    void TearDown() override
    {
        if (CoachMarksView *v = tours->overlay())
            v->cleanup();
        tourWait(300);
        coach->setTours(nullptr);
        coach->clearTourSlots();
        coach->setStaging(false);
    }
    QWidget *window() const { return f.scene()->window(); }
    QRectF frame(QWidget *w) const { return GuidedTours::frameIn(w, window()); }

    RootFixture f;
    QlCoachTaskManager *coach = nullptr;
    std::shared_ptr<GuidedTours> tours;
};

TEST_F(Tours, TheImportTourPointsAtTheLibraryAndOpensThenClosesTheImportMenu)
{
    QlUIBookShelfViewController *home = f.root()->fShelfController();
    ASSERT_NE(home, nullptr);
    home->goNoteBook();
    QlUITopicSwitchController *books = home->fBooksController();
    ASSERT_TRUE(coach->startTour(QlCoachTours::BookImport));
    CoachMarksView *overlay = tours->overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(coach->isPlaying());
    EXPECT_EQ(coach->tourSlot(QlCoachTours::BookImport), overlay);
    EXPECT_EQ(overlay->parentWidget(), window());
    EXPECT_EQ(overlay->geometry(), window()->rect());
    EXPECT_EQ(overlay->accessibleName(), "Guided tour");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(overlay)->role(), QAccessible::Dialog);

    struct Step
    {
        const char *caption;
        QRectF rect;
        int shape;
    };
    const QRectF B = frame(books->addButton());
    const Step steps[] = {
        {"Switch to 'Books' panel", GuidedTours::square80(frame(home->homeButton(shelf::Documents))), 1},
        {"You can click the '+' button and import some books", B, 0},
        // The import menu as it opened (set below): the rectangle left of the add button's
        // right edge stood off the window beside it.
        {"Choose how books are imported", QRectF(), 0},
        {"Click the book item to open", QRectF(frame(books->collectionView()).topLeft(), QSizeF(210, 260)), 0},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(overlay->currentIndex(), i);
        EXPECT_EQ(overlay->currentMark().value("caption").toString(), steps[i].caption);
        if (i == 0) {
            // The tab stands on the window's left edge: its circle stays inside the window
            // (a part of it stood off the edge), round the tab all the same.
            const QRectF tab = frame(home->homeButton(shelf::Documents));
            const QRectF lit = overlay->cutout();
            EXPECT_EQ(lit.size(), QSizeF(80, 80));
            EXPECT_TRUE(QRectF(window()->rect()).contains(lit)) << lit.x() << ", " << lit.y();
            EXPECT_EQ(lit.center().y(), tab.center().y());
            EXPECT_LE(lit.left(), tab.left());
            EXPECT_GE(lit.right(), tab.right());
        } else if (i == 2) {
            ASSERT_NE(f.root()->popover(), nullptr);
            EXPECT_EQ(overlay->cutout(), frame(f.root()->popover()));
            EXPECT_TRUE(QRectF(window()->rect()).contains(overlay->cutout()));
            EXPECT_FALSE(overlay->captionRect().intersects(overlay->cutout()));
        } else {
            EXPECT_EQ(overlay->cutout(), steps[i].rect);
        }
        EXPECT_EQ(overlay->currentMark().value("shape").toInt(), steps[i].shape);
        if (i == 1) {
            EXPECT_EQ(home->currentHomeIndex(), int(shelf::Documents));
        }
        if (i == 2) {
            EXPECT_NE(f.root()->popover(), nullptr); // the import menu is open
            tourWait(300);
            EXPECT_TRUE(overlay->isVisible());
            EXPECT_EQ(window()->children().last(), overlay); // and still covered
        }
        if (i == 3) {
            EXPECT_EQ(f.root()->popover(), nullptr); // closed again
        }
        const QString shots = qEnvironmentVariable("CORVANELLE_SCREENSHOTS");
        if (!shots.isEmpty() && i < 3) {
            QDir().mkpath(shots);
            window()->grab().save(QDir(shots).filePath(QStringLiteral("tour-import-step%1.png").arg(i + 1)));
        }
        if (i < 3)
            clickOverlay(overlay);
    }
    // A second start while one plays is ignored.
    EXPECT_FALSE(coach->startTour(QlCoachTours::OutlineAndMindmap));
    EXPECT_EQ(tours->overlay(), overlay);

    if (const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        window()->grab().save(QDir(folder).filePath("tour-import-step4.png"));
    }
    QPointer<CoachMarksView> gone = overlay;
    clickOverlay(overlay);
    EXPECT_FALSE(coach->isPlaying());
    EXPECT_EQ(coach->tourSlot(QlCoachTours::BookImport), nullptr);
    tourWait(100);
    EXPECT_TRUE(gone.isNull());
}

// Started over an open notebook, the import tour takes the window back to the library it talks
// about: it closed the notebook only, and circled a Documents tab and a "+" lying under the
// emptied board, which a screen reader did not offer either.
TEST_F(Tours, TheImportTourOverANotebookBringsBackTheLibrary)
{
    QlUIBookShelfViewController *home = f.root()->fShelfController();
    ASSERT_NE(home, nullptr);
    QWidget *tab = home->homeButton(shelf::Documents);
    ASSERT_NE(tab, nullptr);
    f.board()->setViewHidden(false);
    ASSERT_FALSE(readerReaches(window(), tab)) << "the board covers the library";

    ASSERT_TRUE(coach->startTour(QlCoachTours::BookImport));
    CoachMarksView *overlay = tours->overlay();
    ASSERT_NE(overlay, nullptr);
    // The board fades out before it goes, under the tour.
    QDeadlineTimer deadline(5000);
    while (!f.board()->isViewHidden() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(f.board()->isViewHidden());
    EXPECT_TRUE(home->view()->isEnabled());
    EXPECT_TRUE(readerReaches(window(), tab)) << "the tab the first step circles is read";
    EXPECT_EQ(tours->overlay(), overlay);
    EXPECT_EQ(overlay->currentIndex(), 0);
    EXPECT_EQ(window()->children().last(), overlay) << "the tour stays over the library";
}

TEST_F(Tours, TheOutlineTourOpensTheSampleAndSquaresTheMap)
{
    makeSampleNotebook();
    ASSERT_TRUE(coach->startTour(QlCoachTours::OutlineAndMindmap));
    // Staging: no overlay yet, and no second tour may start.
    EXPECT_TRUE(coach->isStaging());
    EXPECT_FALSE(coach->isPlaying());
    EXPECT_FALSE(coach->startTour(QlCoachTours::Flashcards));
    QDeadlineTimer deadline(20000);
    while (!tours->overlay() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    CoachMarksView *overlay = tours->overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(coach->isStaging());
    EXPECT_EQ(f.board()->currTopic(), QString::fromLatin1(guidance::kSampleTopicId));
    EXPECT_TRUE(coach->isPlaying());
    // Every step shown points at an element this window has; the others were passed over.
    QStringList shown;
    for (int guard = 0; guard < 12 && !overlay->cleanedUp(); ++guard) {
        const QVariantMap mark = overlay->currentMark();
        shown << mark.value("caption").toString().section('\n', 0, 0);
        EXPECT_FALSE(mark.value("skip").toBool());
        if (const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            window()->grab().save(QDir(folder).filePath(QStringLiteral("tour-outline-step%1.png").arg(overlay->currentIndex() + 1)));
        }
        // The second step switches the board to the notebook it talks about.
        if (overlay->currentIndex() >= 1) {
            EXPECT_EQ(f.board()->displayMode(), 0);
        }
        if (mark.value("caption").toString().startsWith("Organize in Mindmap")) {
            EXPECT_EQ(overlay->cutout().size(), QSizeF(280, 280));
            QWidget *map = window()->findChild<QWidget *>("noteMindMap");
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(overlay->cutout().center(), frame(map).center());
        }
        clickOverlay(overlay);
    }
    EXPECT_TRUE(shown.contains("Organize in Mindmap")) << shown.join('|').toStdString();
    EXPECT_FALSE(coach->isPlaying());
}

// A message the window shows while a tour plays, over the whole window, lies under the tour's
// overlay, dimmed with the rest: shown after the overlay, it stood above it, undimmed. The
// message shown before the tour comes under it too.
TEST_F(Tours, AMessageShownDuringATourLiesUnderItsOverlay)
{
    f.root()->showHUD(QStringLiteral("Before the tour"), QString(), QImage(), QRect(), 5.0, 0.9, nullptr, nullptr);
    ASSERT_TRUE(coach->startTour(QlCoachTours::BookImport));
    CoachMarksView *overlay = tours->overlay();
    ASSERT_NE(overlay, nullptr);
    const auto topmost = [this]() -> QWidget * {
        const QObjectList children = window()->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            auto *w = qobject_cast<QWidget *>(*it);
            if (w && !w->isWindow() && w->isVisible())
                return w;
        }
        return nullptr;
    };
    EXPECT_EQ(topmost(), overlay);
    f.root()->showHUD(QStringLiteral("During the tour"), QString(), QImage(), QRect(), 5.0, 0.9, nullptr, nullptr);
    auto *shown = qobject_cast<QWidget *>(window()->children().last());
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown, overlay) << "the message is a child of the window";
    tourWait(50);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(topmost(), overlay) << "the message stands above the tour";
    // Once the tour is over the window's messages are on top again.
    overlay->cleanup();
    f.root()->showHUD(QStringLiteral("After the tour"), QString(), QImage(), QRect(), 5.0, 0.9, nullptr, nullptr);
    tourWait(50);
    EXPECT_NE(topmost(), overlay);
}

TEST_F(Tours, EscapeEndsATourAndAClosedWindowEmptiesItsSlot)
{
    ASSERT_TRUE(coach->startTour(QlCoachTours::BookImport));
    CoachMarksView *overlay = tours->overlay();
    ASSERT_NE(overlay, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &escape);
    EXPECT_TRUE(overlay->cleanedUp());
    EXPECT_FALSE(coach->isPlaying());
    tourWait(50);

    // An overlay torn down with its window leaves no stale slot behind.
    ASSERT_TRUE(coach->startTour(QlCoachTours::BookImport));
    ASSERT_TRUE(coach->isPlaying());
    delete tours->overlay();
    EXPECT_FALSE(coach->isPlaying());
    EXPECT_TRUE(coach->startTour(QlCoachTours::BookImport));
}

TEST_F(Tours, StepsWhoseElementsThisWindowLacksArePassedOver)
{
    // The highlight tour without the sample notebook: whatever is shown has a real place.
    ASSERT_TRUE(coach->startTour(QlCoachTours::HighlightAndCorvanelle));
    QDeadlineTimer deadline(20000);
    while (!tours->overlay() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    CoachMarksView *overlay = tours->overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(f.board()->displayMode(), 2);
    for (int guard = 0; guard < 8 && !overlay->cleanedUp(); ++guard) {
        EXPECT_FALSE(overlay->cutout().isNull()) << overlay->caption().toStdString();
        clickOverlay(overlay);
    }
    EXPECT_TRUE(overlay->cleanedUp());
}

} // namespace

namespace {

TEST_F(Tours, SkippingTheTutorialShowsANewUserWhereDocumentsComeIn)
{
    struct Case
    {
        int addedFiles;
        bool tip;
    };
    QlUIBookShelfViewController *home = f.root()->fShelfController();
    ASSERT_NE(home, nullptr);
    for (const Case c : {Case{0, true}, Case{2, false}}) {
        SCOPED_TRACE(c.addedFiles);
        home->goNoteBook();
        coach->setTaskAddFileCount(c.addedFiles);
        ASSERT_TRUE(coach->tours().showTutorial(window()));
        QPointer<QWidget> tutorial = f.root()->presentedView();
        auto *shown = qobject_cast<guidance::TutorialHomeController *>(tutorial.data());
        ASSERT_NE(shown, nullptr) << "the root presents the tutorial";
        shown->skipButton()->click();
        tourWait(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(tutorial.isNull()) << "the presented screen closed";
        EXPECT_EQ(f.root()->presentedView(), nullptr);
        QWidget *tip = f.root()->walkThroughTip();
        EXPECT_EQ(tip != nullptr && tip->isVisible(), c.tip);
        if (c.tip) {
            EXPECT_EQ(home->currentHomeIndex(), int(shelf::Documents));
            auto *bubble = qobject_cast<BubbleTooltipView *>(tip);
            ASSERT_NE(bubble, nullptr);
            EXPECT_EQ(bubble->targetView(), home->fBooksController()->addButton());
            EXPECT_EQ(bubble->parentWidget(), home->fBooksController()->view());
            // The window's one tip slot holds it: the next tip, or a press that closes tips,
            // takes it away.
            EXPECT_EQ(f.board()->bookToolTip(), bubble);
            EXPECT_EQ(bubble->font().pointSizeF(), 18);
            EXPECT_EQ(bubble->requestedWidth(), 300);
            EXPECT_FALSE(bubble->accessibleName().isEmpty());
            if (const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS"); !folder.isEmpty()) {
                tourWait(600); // grown in
                window()->grab().save(QDir(folder).filePath("walkthrough-tip.png"));
            }
            bubble->hideAnimated(false);
            tourWait(50);
        } else {
            EXPECT_EQ(home->currentHomeIndex(), int(shelf::Notebooks)) << "the library stays where it was";
        }
    }
    coach->setTaskAddFileCount(0);
}

TEST_F(Tours, TheRootsVideoGuideClosesThePopoverAndPresentsTheGuideBesideItsPlayer)
{
    QlUIBookShelfViewController *home = f.root()->fShelfController();
    home->goBook();
    f.root()->addBook(home->fBooksController()->addButton());
    ASSERT_NE(f.root()->popover(), nullptr);
    ASSERT_TRUE(f.root()->videoUserGuide());
    EXPECT_EQ(f.root()->popover(), nullptr);
    QPointer<QWidget> sheet = f.root()->presentedView();
    ASSERT_NE(sheet.data(), nullptr);
    EXPECT_EQ(sheet->objectName(), "videoGuideSheet");
    EXPECT_TRUE(sheet->isVisible());
    const QSize W = window()->size();
    EXPECT_EQ(sheet->size(), QSize(int(W.width() - 100.0 * W.width() / W.height()), W.height() - 100));
    EXPECT_NE(sheet->findChild<guidance::VideoGuideController *>(), nullptr);
    EXPECT_NE(sheet->findChild<media::QlUIVideoPlayerController *>(), nullptr);
    auto *close = sheet->findChild<QPushButton *>("videoGuideClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), "Close");
    close->click();
    tourWait(100);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(f.root()->presentedView(), nullptr);
}

} // namespace

namespace {

// A delegate whose first step points at an element and follows it.
struct FollowingSteps final : CoachMarksDelegate
{
    void coachMarksViewWillNavigateToIndex(CoachMarksView *view, int index, QVariantMap &mark) override
    {
        if (index == 0) {
            mark.insert(QStringLiteral("rect"), QRectF(element->geometry()).adjusted(-10, -10, 10, 10));
            view->followElement(element, [](const QRectF &r) { return r.adjusted(-10, -10, 10, 10); });
        }
    }
    void coachMarksViewDidCleanup(CoachMarksView *) override {}
    QWidget *element = nullptr;
};

// A step that puts the keys into a pane of the window, as opening the side notes' editor does.
struct FocusTakingSteps final : CoachMarksDelegate
{
    void coachMarksViewWillNavigateToIndex(CoachMarksView *, int index, QVariantMap &) override
    {
        if (index == 1)
            field->setFocus(Qt::OtherFocusReason);
    }
    void coachMarksViewDidCleanup(CoachMarksView *) override {}
    QWidget *field = nullptr;
};

} // namespace

// An element still moving when its step starts (a panel sliding in) takes the step's cut-out
// with it until the step ends; the next step's cut-out stays where that step put it.
TEST(CoachMarks, TheCutoutFollowsAMovingElementUntilItsStepEnds)
{
    QWidget window;
    window.resize(600, 400);
    auto *element = new QWidget(&window);
    element->setGeometry(100, 300, 80, 40);
    window.show();
    FollowingSteps steps;
    steps.element = element;
    auto *overlay = new CoachMarksView(&window, {QVariantMap{{"caption", "first"}},
                                                 QVariantMap{{"caption", "second"}, {"rect", QRectF(5, 5, 10, 10)}}});
    overlay->setDelegate(&steps);
    overlay->start();
    EXPECT_EQ(overlay->cutout(), QRectF(90, 290, 100, 60));
    element->move(100, 120); // where the slide ends
    tourWait(3 * CoachMarksView::kFollowIntervalMs);
    EXPECT_EQ(overlay->cutout(), QRectF(90, 110, 100, 60));
    overlay->next();
    element->move(300, 50);
    tourWait(3 * CoachMarksView::kFollowIntervalMs);
    EXPECT_EQ(overlay->cutout(), QRectF(5, 5, 10, 10));
    overlay->cleanup();
}

// Keys pressed in the window step the tour on and Escape leaves it, also after a step put the
// keys into one of the window's panes.
TEST(CoachMarks, KeysStepAndLeaveTheTourAfterAStepFocusedAPane)
{
    QWidget window;
    window.resize(600, 400);
    auto *field = new QLineEdit(&window);
    field->setGeometry(10, 10, 200, 30);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    FocusTakingSteps steps;
    steps.field = field;
    auto *overlay = new CoachMarksView(&window, {QVariantMap{{"caption", "first"}},
                                                 QVariantMap{{"caption", "second"}},
                                                 QVariantMap{{"caption", "third"}}});
    overlay->setDelegate(&steps);
    overlay->start();
    auto press = [](Qt::Key key) {
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
        tourWait(20);
    };
    press(Qt::Key_Space);
    EXPECT_EQ(overlay->caption(), "second");
    EXPECT_EQ(QApplication::focusWidget(), overlay) << "the pane the step focused kept the keys";
    press(Qt::Key_Return);
    EXPECT_EQ(overlay->caption(), "third");
    EXPECT_TRUE(field->text().isEmpty()) << "a key of the tour was typed into the pane";
    press(Qt::Key_Escape);
    EXPECT_TRUE(overlay->cleanedUp());
}

// The caption stands on its step's side of the cut-out, on the other side when its own has no
// room, and beside a cut-out as tall as the window; it never covers the element it names, nor
// what the step keeps in view besides it (the menu the step opened, the rows it talks about)
// while any side has room for both.
TEST(CoachMarks, TheCaptionStandsClearOfItsCutout)
{
    QWidget window;
    window.resize(1200, 800);
    window.show();
    struct Case
    {
        const char *what;
        QRectF rect;
        int position;
        bool arrow;
        CoachMarksView::CaptionSide side;
        QList<QRectF> keepClear = {};
        bool clearKept = true;
    };
    const Case cases[] = {
        {"a button in the middle, caption below", QRectF(500, 300, 80, 80), 0, false, CoachMarksView::Below},
        {"a button in the middle, caption above", QRectF(500, 300, 80, 80), 2, true, CoachMarksView::Above},
        {"a tool bar at the window's top, caption above", QRectF(600, 40, 450, 40), 2, true, CoachMarksView::Below},
        {"a bar at the window's bottom, caption below", QRectF(100, 740, 300, 50), 0, false, CoachMarksView::Above},
        {"a column below the bars, caption below", QRectF(880, 80, 320, 720), 0, false, CoachMarksView::Above},
        {"a column as tall as the window on the right", QRectF(880, 0, 320, 800), 0, false, CoachMarksView::Left},
        {"a column as tall as the window on the left", QRectF(0, 0, 320, 800), 2, true, CoachMarksView::Right},
        {"an excerpt with its menu just under it, caption below", QRectF(700, 150, 370, 80), 0, false,
         CoachMarksView::Below, {QRectF(620, 236, 580, 36)}},
        {"an excerpt with its menu just over it, caption above", QRectF(300, 400, 370, 80), 2, false,
         CoachMarksView::Above, {QRectF(250, 356, 580, 36)}},
        {"the middle outline row under the bars, caption below past the rows", QRectF(0, 110, 1200, 32), 0, true,
         CoachMarksView::Below, {QRectF(0, 78, 1200, 160)}},
        {"a row right under the bars, caption above: no room, so below past the rows", QRectF(0, 80, 1200, 32), 2,
         true, CoachMarksView::Below, {QRectF(0, 50, 1200, 160)}},
        {"a row of a half-wide outline filling the height, caption beside the rows", QRectF(0, 380, 600, 32), 0,
         false, CoachMarksView::Right, {QRectF(0, 0, 600, 800)}},
        {"rows filling the window: the caption gives them up, not the cut-out", QRectF(500, 300, 80, 80), 0, false,
         CoachMarksView::Below, {QRectF(0, 0, 1200, 800)}, false},
        {"a card filling most of the window, caption above: no side has room at full width, so narrower beside it",
         QRectF(240, 30, 720, 740), 2, false, CoachMarksView::Left},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap mark{{"caption", "Notetaking on margin side"}, {"rect", c.rect}, {"position", c.position}};
        if (c.arrow)
            mark.insert("showArrow", true);
        QVariantList clear;
        for (const QRectF &r : c.keepClear)
            clear << r;
        if (!clear.isEmpty())
            mark.insert("keepClear", clear);
        auto *overlay = new CoachMarksView(&window, {mark});
        overlay->start();
        EXPECT_EQ(overlay->captionSide(), c.side);
        EXPECT_FALSE(overlay->captionRect().intersects(c.rect));
        EXPECT_TRUE(QRectF(window.rect()).contains(overlay->captionRect()));
        if (c.clearKept) {
            for (const QRectF &r : c.keepClear)
                EXPECT_FALSE(overlay->captionRect().intersects(r)) << "over what the step keeps in view";
        }
        overlay->cleanup();
    }
}

// A step may learn what its caption must keep in view only after it shows (rows loaded a
// moment later): the caption moves off them then.
TEST(CoachMarks, TheCaptionMovesOffWhatAStepKeepsInViewLater)
{
    QWidget window;
    window.resize(1200, 800);
    window.show();
    const QRectF row(0, 110, 1200, 32), rows(0, 78, 1200, 160);
    auto *overlay = new CoachMarksView(&window, {QVariantMap{{"caption", "Organize in Outline"}, {"rect", row}, {"position", 0}}});
    overlay->start();
    ASSERT_TRUE(overlay->captionRect().intersects(rows)) << "the case shows nothing without the later areas";
    overlay->setKeepClear({rows});
    EXPECT_FALSE(overlay->captionRect().intersects(rows));
    EXPECT_EQ(overlay->captionSide(), CoachMarksView::Below);
    overlay->cleanup();
}

// What reads the screen finds where each step lights the window, and its shape, and where the
// caption stands: children of the overlay that follow the step and take no clicks.
TEST(CoachMarks, TheLitAreaAndTheCaptionAreThereForWhatReadsTheScreen)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    struct Case
    {
        QRectF rect;
        int shape;
        const char *shapeName;
    };
    const Case cases[] = {
        {QRectF(100, 100, 80, 80), 1, "oval"},
        {QRectF(300, 200, 200.5, 40), 0, "rounded rectangle"},
        {QRectF(10, 500, 300, 60), 2, "rectangle"},
        {QRectF(), 0, nullptr},
    };
    QList<QVariantMap> marks;
    for (const Case &c : cases)
        marks << QVariantMap{{"caption", "Multiple selection editing"}, {"rect", c.rect}, {"shape", c.shape}};
    auto *overlay = new CoachMarksView(&window, marks);
    overlay->start();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(overlay);
    ASSERT_NE(face, nullptr);
    const auto child = [face](const QString &name) -> QAccessibleInterface * {
        for (int i = 0; i < face->childCount(); ++i)
            if (QAccessibleInterface *c = face->child(i); c && c->text(QAccessible::Name) == name)
                return c;
        return nullptr;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        QAccessibleInterface *lit = child(QStringLiteral("Lit area"));
        QAccessibleInterface *caption = child(QStringLiteral("Tour caption"));
        ASSERT_NE(lit, nullptr);
        ASSERT_NE(caption, nullptr);
        if (c.shapeName) {
            EXPECT_FALSE(lit->state().invisible);
            EXPECT_EQ(lit->rect(), c.rect.toAlignedRect().translated(window.mapToGlobal(QPoint())));
            EXPECT_EQ(lit->text(QAccessible::Description), QString::fromLatin1(c.shapeName));
        } else {
            EXPECT_TRUE(lit->state().invisible) << "a step without a cut-out lights nothing";
        }
        EXPECT_EQ(caption->rect(), overlay->captionRect().toAlignedRect().translated(window.mapToGlobal(QPoint())));
        EXPECT_EQ(caption->text(QAccessible::Description), QStringLiteral("Multiple selection editing"));
        // A click on the lit area is the overlay's: it goes on to the next step.
        const int index = overlay->currentIndex();
        EXPECT_EQ(overlay->childAt(c.rect.center().toPoint()), nullptr);
        overlay->setCutout(c.rect.translated(5, 5));
        if (c.shapeName) {
            EXPECT_EQ(lit->rect().topLeft(), (c.rect.translated(5, 5).toAlignedRect().topLeft() + window.mapToGlobal(QPoint())));
        }
        overlay->next();
        if (!overlay->cleanedUp()) {
            EXPECT_EQ(overlay->currentIndex(), index + 1);
        }
    }
    EXPECT_TRUE(overlay->cleanedUp());
}
