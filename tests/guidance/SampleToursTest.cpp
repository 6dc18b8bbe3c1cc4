// SPDX-License-Identifier: AGPL-3.0-or-later
// The tours over a real window whose library imported the sample content the program ships
// (made at build time): what the samples hold, and the steps that work on the sample
// notebook, its document and its excerpt note.

#include "../rootwindow/RootFixture.h"

#include <app/QlCoachTaskManager.h>
#include <app/DocumentImport.h>
#include <app/SampleContent.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/UserGuideWindow.h>
#include <app/WindowStartup.h>
#include <board/DocumentPaneParts.h>
#include <board/NoteLineColumn.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <editor/NoteEditViewHost.h>
#include <guidance/CoachMarksView.h>
#include <guidance/GuidedTours.h>
#include <media/MediaInstall.h>
#include <media/VideoBookView.h>
#include <media/VideoPlayerView.h>
#include <model/QlDocIdentity.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <outline/DigestTableView.h>
#include <pageview/PageEditHosts.h>
#include <pageview/PageViewHosts.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>
#include <reader/ReaderVideo.h>
#include <sidenotes/FootNoteEntryViews.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PopupActionMenu.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using guidance::GuidedTours;

namespace {

void sampleWait(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <typename Pred>
bool sampleWaitFor(Pred done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void sampleClick(CoachMarksView *view)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &release);
}

void sampleShot(QWidget *window, const QString &name)
{
    if (const QString folder = qEnvironmentVariable("CORVANELLE_SCREENSHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

// The window's start-up imports the samples from the folder the build made.
struct SampleFolder
{
    SampleFolder() { WindowStartup::setSampleFolder(QStringLiteral(CORVANELLE_SAMPLES_DIR)); }
    ~SampleFolder() { WindowStartup::setSampleFolder(QString()); }
};

// The side-notes column with its entry views, as the program installs them before its first
// window: the card and flashcard tours open their cards in the column's note editor.
struct ProgramSideNotes
{
    ProgramSideNotes()
    {
        installNoteLineColumn();
        installFootNoteViews();
        // Video documents open in the reader through the media library's page view.
        media::installMediaPlayers();
        media::VideoBookView::install();
    }
    ~ProgramSideNotes()
    {
        DocumentPaneMakers::installed().sideNotes = {};
        PageViewHosts::shared().sideNotes = {};
        PageEditHosts::shared().imageCache = {};
        NoteEditViewHost::setProvider({});
        NoteLineViewController::setEntryViews(nullptr);
        ReaderVideoMakers::installed().makeView = {};
    }
};

// The card filter as the study tools show it: a panel of the filter's choices under the
// control it opens from, closed on request.
class CardFilterPanel final : public NotebookPaneServices
{
public:
    bool showCardFilterPanel(QWidget *view, const QRect &anchor, const QString &, const QString &,
                             FilterChosen) override
    {
        dismissCardFilterPanel();
        QWidget *window = view ? view->window() : nullptr;
        if (!window)
            return false;
        m_choices = new QWidget(window);
        m_choices->setObjectName(QStringLiteral("cardFilterChoices"));
        const QRect wanted(anchor.center().x() - 160, anchor.bottom() + 13, 320, 480);
        m_choices->setGeometry(wanted.intersected(window->rect().adjusted(6, 6, -6, -6)));
        m_choices->show();
        m_choices->raise();
        return true;
    }
    void dismissCardFilterPanel() override { delete m_choices; }

private:
    QPointer<QWidget> m_choices;
};

class SampleTours : public ::testing::Test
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
        f.waitForScans();
        sampleWait(50);
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QStringLiteral("appCallFromUrl"), nullptr,
            [this](const Notification &n) { links << n.userInfo.value(QStringLiteral("url")).toUrl().toString(); });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        if (CoachMarksView *v = tours->overlay())
            v->cleanup();
        sampleWait(300);
        coach->setTours(nullptr);
        coach->clearTourSlots();
        coach->setStaging(false);
    }
    QWidget *window() const { return f.scene()->window(); }
    QRectF frame(const QWidget *w) const { return GuidedTours::frameIn(w, window()); }
    CoachMarksView *startAndWait(QlCoachTours::Tour tour)
    {
        EXPECT_TRUE(coach->startTour(tour));
        sampleWaitFor([this] { return tours->overlay() != nullptr; }, 6000);
        return tours->overlay();
    }
    BookViewController *reader() const
    {
        auto *pane = qobject_cast<QlUIDetailViewController *>(f.board()->detailController());
        return pane ? pane->fBookViewController() : nullptr;
    }
    QlUIDetailViewController *documentPane() const
    {
        return qobject_cast<QlUIDetailViewController *>(f.board()->detailController());
    }
    NoteEditView *noteEditor() const
    {
        QlUIDetailViewController *pane = documentPane();
        auto *column = pane ? dynamic_cast<NoteLineColumn *>(pane->fNoteLineController()) : nullptr;
        NoteLineViewController *controller = column ? column->controller() : nullptr;
        return controller ? controller->noteEditView() : nullptr;
    }
    // Where the excerpt focus puts the cut-out: the sample note's selections on the page
    // view, in window coordinates, grown by 30.
    QRectF expectedExcerptCutout() const
    {
        QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(QString::fromLatin1(samplecontent::kSampleNoteId));
        PDFPageScrollView *page = reader() ? reader()->currPageView() : nullptr;
        PDFPageView *view = page ? page->imageView() : nullptr;
        if (!note || !view)
            return {};
        QRectF united;
        EXPECT_FALSE(note->userData().toMap().value(QStringLiteral("selLst")).toList().isEmpty())
            << "the page worked out the excerpt's selection";
        for (const QVariant &v : note->userData().toMap().value(QStringLiteral("selLst")).toList()) {
            const QRectF r = view->cvtRectToView(v.toMap().value(QStringLiteral("rect")).toRectF());
            const QRectF w(QPointF(view->mapTo(window(), r.topLeft().toPoint())), r.size());
            united = united.isNull() ? w : united.united(w);
        }
        return united.adjusted(-30, -30, 30, 30);
    }
    // Whether the step lights the title of the window's menu that holds `command`, which it
    // points at where this board has no button for it: the whole title, inside the window
    // (the menu bar lies along its top edge, and a circle round a title stood half above it).
    ::testing::AssertionResult lightsMenuTitle(CoachMarksView *overlay, const char *command) const
    {
        const QRectF title = GuidedTours::menuTitleFor(QString::fromLatin1(command), window());
        if (title.isNull())
            return ::testing::AssertionFailure() << "the window's menus hold no " << command;
        const QRectF lit = overlay->cutout();
        const bool oval = overlay->currentMark().value(QStringLiteral("shape")).toInt() == 1;
        if (!lit.contains(title) || oval)
            return ::testing::AssertionFailure() << "the cut-out " << qPrintable(rectText(lit))
                                                 << (oval ? " (an oval)" : "") << " does not hold the title "
                                                 << qPrintable(rectText(title));
        if (!QRectF(window()->rect()).contains(lit))
            return ::testing::AssertionFailure() << "the cut-out " << qPrintable(rectText(lit))
                                                 << " stands outside the window";
        if (overlay->captionRect().intersects(title))
            return ::testing::AssertionFailure() << "the caption stands over the title";
        return ::testing::AssertionSuccess();
    }
    static QString rectText(const QRectF &r)
    {
        return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    // The button the notebook's search field draws for its card filter, when shown.
    QWidget *cardFilterButton() const
    {
        QLineEdit *bar = f.board()->fSearchViewController()->searchBar();
        if (!bar || !bar->isVisibleTo(window()))
            return nullptr;
        for (auto *b : bar->findChildren<QToolButton *>()) {
            if (b->defaultAction() && b->defaultAction()->text() == QStringLiteral("Card filter") && b->isVisibleTo(window()))
                return b;
        }
        return nullptr;
    }
    // A shown element of the window by object name, or none.
    QWidget *shownChild(const char *name) const
    {
        for (QWidget *w : window()->findChildren<QWidget *>(QString::fromLatin1(name)))
            if (w->isVisibleTo(window()))
                return w;
        return nullptr;
    }
    // The 80-point square over the menu item `offset` points from the open menu's left edge.
    QRectF expectedMenuSquare(double offset) const
    {
        PopupActionMenu *menu = PopupActionMenu::currentMenu();
        if (!menu)
            return {};
        const QRectF M = frame(menu);
        const double c = (80 - M.height()) / 2;
        return QRectF(M.x() + offset - c, M.y() - c, 80, 80);
    }

    void playHighlightTour(const QString &shotPrefix);

    SampleFolder samples;
    ProgramSideNotes sideNotes;
    RootFixture f;
    QlCoachTaskManager *coach = nullptr;
    std::shared_ptr<GuidedTours> tours;
    QObject observer;
    QStringList links;
};

TEST_F(SampleTours, TheImportedSamplesHoldWhatTheToursOpen)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlTopic *topic = tool->getTopicFromId(QString::fromLatin1(samplecontent::kSampleTopicId));
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(topic->localbookmd5(), QString::fromLatin1(samplecontent::kSampleDocumentId));
    EXPECT_NE(tool->getBookFromMd5(QString::fromLatin1(samplecontent::kSampleDocumentId)), nullptr)
        << "the sample document is in the library";
    // Its own document once, and the notebook once among the document's notebooks.
    EXPECT_EQ(topic->books().size(), 1);
    EXPECT_TRUE(tool->getRefTopicsOfBook(QString::fromLatin1(samplecontent::kSampleDocumentId)).isEmpty())
        << "the sample notebook also listed as one that refers to its own document";
    QlBookNote *note = tool->getNoteFromId(QString::fromLatin1(samplecontent::kSampleNoteId));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->topicid(), topic->topicid());
    EXPECT_EQ(note->startpage(), 1);
    EXPECT_FALSE(note->highlight_text().isEmpty());
    EXPECT_NE(note->startpos(), note->endpos()) << "an excerpt of text on its page";
    // The user guide reopened at the end of every tour is a note of the imported guide.
    ASSERT_TRUE(f.root()->hasUserManual());
    f.root()->userManual(nullptr);
    ASSERT_TRUE(sampleWaitFor([this] { return !links.isEmpty(); }, 2000));
    EXPECT_EQ(links.first(), QStringLiteral("corvanelle3app://note/621FA1FB-0316-4561-8FAF-CC527480C34B"));
}

// The first start files the samples' videos with the documents: the user guide's video folder
// with the introduction in it, each a sample of the library, and they play in the reader.
TEST_F(SampleTours, TheSampleVideosAreFiledInTheLibraryAndPlay)
{
    const QDir folder(f.shell.documents() + QStringLiteral("/Corvanelle 3 User Guide videos"));
    // (The library keeps an identity file beside each.)
    const QStringList files = folder.entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("1 Importing documents.mp4"),
                                  QStringLiteral("2 Highlights and side notes.mp4"),
                                  QStringLiteral("3 Organizing in the outline.mp4"),
                                  QStringLiteral("4 Organizing in the mind map.mp4"),
                                  QStringLiteral("5 Studying flashcards.mp4"),
                                  QStringLiteral("Introduction to Corvanelle 3.mp4")}));
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString md5 = QlDocIdentity::BookMd5FromPath(folder.filePath(name));
        ASSERT_FALSE(md5.isEmpty());
        EXPECT_TRUE(DocumentImport::isSampleIdentity(md5));
        EXPECT_TRUE(sampleWaitFor([&] { return tool->getBookFromMd5(md5) != nullptr; }, 10000))
            << "the library lists it";
    }
    for (const QString &name : {QStringLiteral("Introduction to Corvanelle 3.mp4"), QStringLiteral("5 Studying flashcards.mp4")}) {
        SCOPED_TRACE(name.toStdString());
        const QString md5 = QlDocIdentity::BookMd5FromPath(folder.filePath(name));
        f.root()->delayOpenBook({{QStringLiteral("bookmd5"), md5}});
        ASSERT_TRUE(sampleWaitFor([this] { return reader() && reader()->videoBookView(); }, 10000)) << "opened as a video";
        auto *view = dynamic_cast<media::VideoBookView *>(reader()->videoBookView());
        ASSERT_NE(view, nullptr);
        auto *player = qobject_cast<media::VideoPlayerView *>(view->playerView());
        ASSERT_NE(player, nullptr);
        player->play();
        EXPECT_TRUE(sampleWaitFor([player] { return player->duration() > 1.0 && player->currentTime() > 0.2; }, 15000))
            << "duration " << player->duration() << " at " << player->currentTime();
        sampleShot(window(), QStringLiteral("sample-video-") + name.section(QLatin1Char('.'), 0, 0));
        player->pause();
        f.board()->goRoot(QVariant());
        sampleWait(300);
    }
}

// The highlight tour played to its end: every step points at what its caption names, and
// its end closes the excerpt's menu and shows the user guide.
void SampleTours::playHighlightTour(const QString &shotPrefix)
{
    CoachMarksView *overlay = startAndWait(QlCoachTours::HighlightAndCorvanelle);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(f.board()->currTopic(), QString::fromLatin1(samplecontent::kSampleTopicId));
    QStringList shown;
    for (int guard = 0; guard < 8 && !overlay->cleanedUp(); ++guard) {
        const QString caption = overlay->currentMark().value(QStringLiteral("caption")).toString();
        shown << caption;
        SCOPED_TRACE(caption.toStdString());
        sampleWait(500);
        sampleShot(window(), shotPrefix + QStringLiteral("-step%1").arg(overlay->currentIndex() + 1));
        // A caption never covers what it names.
        EXPECT_FALSE(overlay->captionRect().intersects(overlay->cutout()));
        if (caption == QLatin1String("Switch to Book view mode")) {
            // The split handle's arrow that widens the document, with the notebook shown.
            QWidget *widen = window()->findChild<QWidget *>(
                f.board()->rightMapMode() ? QStringLiteral("resizeRightBtn") : QStringLiteral("resizeLeftBtn"));
            ASSERT_NE(widen, nullptr);
            EXPECT_TRUE(widen->isVisibleTo(window()));
            EXPECT_EQ(widen->accessibleName(), QStringLiteral("Widen the document"));
            EXPECT_NE(f.board()->displayMode(), 2) << "the notebook is shown";
            EXPECT_EQ(overlay->cutout(), GuidedTours::square80(frame(widen)));
            // The whole handle, in the middle of the board: on the window's edge (the notebook
            // shown alone) half of it and of the circle round its arrow stood off the screen.
            EXPECT_TRUE(QRectF(window()->rect()).contains(frame(widen->parentWidget())))
                << "the handle stands at " << frame(widen->parentWidget()).x() << " in a window "
                << window()->width() << " wide";
            EXPECT_TRUE(QRectF(window()->rect()).contains(overlay->cutout()));
        }
        if (caption == QLatin1String("Use highlight tools to make highlights")) {
            // The document alone, and the clip tools it shows.
            EXPECT_EQ(f.board()->displayMode(), 2);
            QWidget *tools = f.board()->viewNamed(QStringLiteral("clipBar"));
            ASSERT_NE(tools, nullptr);
            EXPECT_TRUE(tools->isVisibleTo(window()));
            EXPECT_EQ(overlay->cutout(), frame(tools));
        }
        if (caption == QLatin1String("Leave the new highlight in focus")) {
            EXPECT_EQ(overlay->cutout(), expectedExcerptCutout());
            ASSERT_NE(PopupActionMenu::currentMenu(), nullptr) << "the excerpt's menu is open";
            EXPECT_FALSE(overlay->captionRect().intersects(frame(PopupActionMenu::currentMenu())))
                << "the caption stands over the excerpt's menu";
        }
        if (caption == QLatin1String("Click the menu item to start notetaking on margin side")) {
            EXPECT_EQ(overlay->cutout(), expectedMenuSquare(0));
        }
        if (caption == QLatin1String("Notetaking on margin side")) {
            // The whole side-notes column, once it stands where it opened to.
            SideNotesColumn *column = documentPane()->fNoteLineController();
            ASSERT_NE(column, nullptr);
            QWidget *view = column->view();
            ASSERT_TRUE(sampleWaitFor([&] { return view->isVisibleTo(window()); }, 2000));
            sampleWait(300);
            const QRectF expected = frame(view).intersected(frame(f.board()->view()));
            EXPECT_EQ(overlay->cutout(), expected);
            EXPECT_GT(expected.height(), frame(f.board()->view()).height() * 0.8);
            EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr) << "the menu's item has done its work";
        }
        sampleClick(overlay);
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Switch to Book view mode"),
                                  QStringLiteral("Use highlight tools to make highlights"),
                                  QStringLiteral("Leave the new highlight in focus"),
                                  QStringLiteral("Click the menu item to start notetaking on margin side"),
                                  QStringLiteral("Notetaking on margin side")}))
        << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(coach->isPlaying());
    // The user guide opens 0.2 s after the end, as Help ▸ User Guide shows it: the guide built
    // into the program, not the library's guide notebook.
    const auto guideShown = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<UserGuideWindow *>(w) && w->isVisible())
                return true;
        return false;
    };
    EXPECT_FALSE(guideShown());
    ASSERT_TRUE(sampleWaitFor(guideShown, 2000));
    EXPECT_TRUE(links.isEmpty());
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<UserGuideWindow *>(w))
            w->close();
    sampleWait(700);
}

TEST_F(SampleTours, TheHighlightTourPointsAtWhatEachStepNamesRunAfterRun)
{
    // From the library, again over the board the first run left, and from the notebook shown
    // alone (where the side notes are hidden while the steps are made).
    playHighlightTour(QStringLiteral("tour-highlight"));
    playHighlightTour(QStringLiteral("tour-highlight-again"));
    // As View ▸ Notebook shows it.
    f.board()->keyDown(QStringLiteral("FullNotesMode"), 0);
    sampleWait(300);
    ASSERT_EQ(f.board()->displayMode(), 0);
    playHighlightTour(QStringLiteral("tour-highlight-from-notebook"));
    // Organizing, where the split's handle shows, with the notebook alone: the handle stands
    // on the window's edge; in a large window and in a small one.
    for (const QSize size : {QSize(1200, 800), QSize(1024, 640)}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        f.board()->setStudyMode(2);
        f.board()->keyDown(QStringLiteral("FullNotesMode"), 0);
        sampleWait(500);
        ASSERT_EQ(f.board()->displayMode(), 0);
        playHighlightTour(QStringLiteral("tour-highlight-organizing-notebook-%1").arg(size.width()));
    }
    window()->resize(1200, 800);
}

// Escape at a step that has the excerpt's menu open ends the tour and closes that menu: the
// window leaves a menu open while a tour plays, and it stood on over the page after the tour.
TEST_F(SampleTours, LeavingATourClosesTheExcerptsMenuItOpened)
{
    struct Case
    {
        QlCoachTours::Tour tour;
        int leaveAt;
    };
    for (const Case c : {Case{QlCoachTours::HighlightAndCorvanelle, 2}, Case{QlCoachTours::HighlightAndCorvanelle, 3},
                         Case{QlCoachTours::EditCard, 0}, Case{QlCoachTours::EditCard, 1}}) {
        SCOPED_TRACE(testing::Message() << "tour " << c.tour << " left at step " << c.leaveAt + 1);
        CoachMarksView *overlay = startAndWait(c.tour);
        ASSERT_NE(overlay, nullptr);
        while (!overlay->cleanedUp() && overlay->currentIndex() < c.leaveAt)
            sampleClick(overlay);
        ASSERT_EQ(overlay->currentIndex(), c.leaveAt);
        ASSERT_NE(PopupActionMenu::currentMenu(), nullptr) << "the excerpt's menu is open";
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(overlay, &escape);
        EXPECT_FALSE(coach->isPlaying());
        EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
        sampleWait(700);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<UserGuideWindow *>(w))
                w->close();
    }
}

TEST_F(SampleTours, TheCardTourChoosesItsModeByTheBoardsWidthAndOpensTheEditor)
{
    struct Case
    {
        int boardWidth;
        int mode;
    };
    for (const Case c : {Case{639, 2}, Case{640, 1}}) {
        SCOPED_TRACE(c.boardWidth);
        QWidget *board = f.board()->view();
        ASSERT_NE(board, nullptr);
        window()->resize(c.boardWidth + (window()->width() - board->width()), 800);
        sampleWait(50);
        ASSERT_EQ(board->width(), c.boardWidth);
        CoachMarksView *overlay = startAndWait(QlCoachTours::EditCard);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(f.board()->displayMode(), c.mode);
        if (c.mode == 2) {
            EXPECT_EQ(overlay->cutout(), expectedExcerptCutout());
        }
        overlay->cleanup();
        sampleWait(700);
        EXPECT_FALSE(coach->isPlaying());
    }

    // In a large window and in a small one.
    for (const QSize size : {QSize(1200, 800), QSize(1024, 640)}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        sampleWait(50);
        CoachMarksView *overlay = startAndWait(QlCoachTours::EditCard);
        ASSERT_NE(overlay, nullptr);
        // Stepped as a reader would: each caption is on screen a moment before the click, long
        // enough for the editor to have come in.
        QList<int> shown;
        for (int guard = 0; guard < 9 && !overlay->cleanedUp(); ++guard) {
            const QString caption = overlay->currentMark().value(QStringLiteral("caption")).toString();
            SCOPED_TRACE(caption.toStdString());
            const int index = overlay->currentIndex();
            shown << index + 1;
            sampleWait(400);
            sampleShot(window(), QStringLiteral("tour-card-step%1").arg(index + 1));
            NoteEditView *editor = noteEditor();
            if (index == 0) {
                EXPECT_EQ(overlay->cutout(), expectedExcerptCutout());
                // The caption names the excerpt's menu: it stood over it.
                ASSERT_NE(PopupActionMenu::currentMenu(), nullptr);
                EXPECT_FALSE(overlay->captionRect().intersects(frame(PopupActionMenu::currentMenu())))
                    << "the caption stands over the excerpt's menu";
            }
            if (index == 1) {
                EXPECT_EQ(overlay->cutout(), expectedMenuSquare(50));
            }
            if (index == 2) {
                EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
                ASSERT_NE(editor, nullptr) << "the excerpt opened in the note editor";
                // The bottom of that editor, where its comment, tag and picture buttons are.
                ASSERT_NE(editor->moreButton(), nullptr);
                const QRectF P = frame(editor->moreButton()->parentWidget());
                EXPECT_EQ(overlay->cutout(), QRectF(P.x(), P.bottom() - 60, P.width(), 70));
                ASSERT_NE(editor->noteEditor(), nullptr);
                ASSERT_FALSE(editor->noteEditor()->notes().isEmpty());
                EXPECT_EQ(editor->noteEditor()->notes().first()->noteid(), QString::fromLatin1(samplecontent::kSampleNoteId));
            }
            if (index == 3) {
                ASSERT_NE(editor, nullptr);
                NoteCardView *card = editor->noteEditor();
                ASSERT_NE(card, nullptr);
                const QRectF item = card->itemRectOfIndex(1);
                const QRectF inWindow(QPointF(card->mapTo(window(), item.topLeft().toPoint())), item.size());
                EXPECT_EQ(overlay->cutout(), inWindow.adjusted(-20, -20, 20, 20));
            }
            if (index == 4 || index == 5) {
                // The card itself, whose question side the two steps talk about; the second shows it.
                ASSERT_NE(editor, nullptr);
                EXPECT_EQ(overlay->cutout(), frame(editor->noteEditor()).adjusted(-20, -20, 20, 20));
            }
            if (index == 6) {
                // The question settings: the card lets the user pick its question. The cut-out is
                // the card as the editor shows it, and the caption stands clear of it; a fixed
                // rectangle in the board's middle filled a small window, the caption over the card.
                ASSERT_NE(editor, nullptr);
                EXPECT_TRUE(editor->noteEditor()->questionEditing());
                const QRectF card = frame(editor->noteEditor()).intersected(frame(editor));
                ASSERT_FALSE(card.isEmpty());
                EXPECT_TRUE(overlay->cutout().contains(card));
                EXPECT_TRUE(frame(f.board()->view()).contains(overlay->cutout()));
                EXPECT_FALSE(overlay->captionRect().intersects(card)) << "the caption over the card";
                EXPECT_TRUE(QRectF(window()->rect()).contains(overlay->captionRect()));
                EXPECT_EQ(overlay->parentWidget()->children().last(), overlay) << "brought to the front";
            }
            sampleClick(overlay);
        }
        EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_FALSE(coach->isPlaying());
        // The end closes the editor.
        EXPECT_TRUE(sampleWaitFor([this] { return noteEditor() == nullptr; }, 2000));
        sampleWait(700);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<UserGuideWindow *>(w))
                w->close();
    }
}

TEST_F(SampleTours, TheFlashcardTourStudiesTheSampleCards)
{
    NotebookPaneServices::install(std::make_shared<CardFilterPanel>());
    struct Reset
    {
        ~Reset() { NotebookPaneServices::install(nullptr); }
    } reset;
    // The document with its side notes, where the cards open.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ChangeCurrentTopic"), f.root(),
        {{QStringLiteral("topicid"), QString::fromLatin1(samplecontent::kSampleTopicId)},
         {QStringLiteral("bookmd5"), QString::fromLatin1(samplecontent::kSampleDocumentId)}});
    ASSERT_TRUE(sampleWaitFor([this] { return f.board()->currTopic() == QString::fromLatin1(samplecontent::kSampleTopicId); }, 4000));
    f.board()->setDisplayMode(1);
    sampleWait(100);
    CoachMarksView *overlay = startAndWait(QlCoachTours::Flashcards);
    ASSERT_NE(overlay, nullptr);
    QList<int> shown;
    for (int guard = 0; guard < 8 && !overlay->cleanedUp(); ++guard) {
        const QString caption = overlay->currentMark().value(QStringLiteral("caption")).toString();
        SCOPED_TRACE(caption.toStdString());
        const int index = overlay->currentIndex();
        shown << index + 1;
        sampleWait(400);
        sampleShot(window(), QStringLiteral("tour-flashcards-step%1").arg(index + 1));
        if (index == 0) {
            // The board has no flashcards button: the notebook's card filter, where a review
            // starts, stands in, where the Cards menu's title did; without the notebook's
            // search field, the menu's title.
            QWidget *filter = cardFilterButton();
            if (filter)
                EXPECT_EQ(overlay->cutout(), GuidedTours::square80(frame(filter))) << "the card filter button";
            else
                EXPECT_TRUE(lightsMenuTitle(overlay, "FlashcardsPlay")) << "the Cards menu, where cards are played";
        }
        if (index == 1) {
            // The filter's choices in the card filter as it opened, which the caption names.
            QWidget *choices = shownChild("cardFilterChoices");
            ASSERT_NE(choices, nullptr) << "the card filter opened";
            sampleWaitFor([&] { return overlay->cutout() == frame(choices); }, 2000);
            EXPECT_EQ(overlay->cutout(), frame(choices));
        }
        if (index == 2) {
            // Playing in question and answer: the Cards menu's Play; the card filter has no
            // study button.
            EXPECT_TRUE(lightsMenuTitle(overlay, "FlashcardsPlay"));
        }
        if (index == 3) {
            EXPECT_EQ(shownChild("cardFilterChoices"), nullptr) << "the card filter stays over the card under review";
            // Turning the card over: the board's Flip button, else the Cards menu's Turn Over;
            // the document pane's corner holds nothing to turn the card with.
            QWidget *flip = shownChild("flashcardsFlipBtn");
            if (flip)
                EXPECT_EQ(overlay->cutout(), GuidedTours::square80(frame(flip)));
            else
                EXPECT_TRUE(lightsMenuTitle(overlay, "FlashcardFlip"));
            NoteEditView *editor = noteEditor();
            ASSERT_NE(editor, nullptr) << "studying opened the cards in the note editor";
            EXPECT_TRUE(editor->studyQuestion()) << "a card on its question side";
        }
        if (index == 4) {
            NoteEditView *editor = noteEditor();
            ASSERT_NE(editor, nullptr);
            EXPECT_FALSE(editor->studyQuestion()) << "the card turned to its answer";
            // The caption speaks of rating the review: the cut-out holds the three answers,
            // where it held the middle one alone. The editor slid in a step ago; on a busy
            // machine it may stand still only now, and the cut-out follows it there.
            const auto holdsAnswers = [&] {
                for (QWidget *b : {editor->hardButton(), editor->goodButton(), editor->easyButton()})
                    if (!b->isVisibleTo(window()) || !overlay->cutout().contains(frame(b)))
                        return false;
                return true;
            };
            sampleWaitFor(holdsAnswers, 2000);
            for (QWidget *b : {editor->hardButton(), editor->goodButton(), editor->easyButton()}) {
                EXPECT_TRUE(b->isVisibleTo(window())) << qPrintable(b->accessibleName());
                EXPECT_TRUE(overlay->cutout().contains(frame(b))) << qPrintable(b->accessibleName());
                EXPECT_FALSE(overlay->captionRect().intersects(frame(b))) << qPrintable(b->accessibleName());
            }
        }
        if (index == 5) {
            QWidget *speech = shownChild("flashcardsTTSBtn");
            if (speech)
                EXPECT_EQ(overlay->cutout(), GuidedTours::square80(frame(speech)));
            else
                EXPECT_TRUE(lightsMenuTitle(overlay, "FlashcardSpeech"));
        }
        sampleClick(overlay);
    }
    EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(coach->isPlaying());
    EXPECT_TRUE(sampleWaitFor([this] { return noteEditor() == nullptr; }, 2000)) << "the end closes the editor";
    // The editor closes at once; the board goes back to the document with side notes half a
    // second later, which a busy machine may draw out.
    sampleWaitFor([this] { return f.board()->displayMode() == 1; }, 4000);
    EXPECT_EQ(f.board()->displayMode(), 1);

    // Left by Escape while the card filter it opened is shown, the tour takes it along.
    for (int leaveAt : {1, 2}) {
        SCOPED_TRACE(leaveAt + 1);
        overlay = startAndWait(QlCoachTours::Flashcards);
        ASSERT_NE(overlay, nullptr);
        while (!overlay->cleanedUp() && overlay->currentIndex() < leaveAt)
            sampleClick(overlay);
        ASSERT_EQ(overlay->currentIndex(), leaveAt);
        ASSERT_NE(shownChild("cardFilterChoices"), nullptr);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(overlay, &escape);
        EXPECT_FALSE(coach->isPlaying());
        EXPECT_EQ(shownChild("cardFilterChoices"), nullptr) << "the card filter stays after the tour";
        sampleWait(700);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<UserGuideWindow *>(w))
                w->close();
    }

    // With the document alone the notebook's pane is out of the window; the filter opens in
    // the window all the same, at the Cards menu.
    f.board()->setDisplayMode(2);
    sampleWait(600);
    overlay = startAndWait(QlCoachTours::Flashcards);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(lightsMenuTitle(overlay, "FlashcardsPlay"));
    sampleClick(overlay);
    EXPECT_EQ(overlay->currentIndex(), 1) << "the step of the filter was passed over";
    QWidget *choices = shownChild("cardFilterChoices");
    ASSERT_NE(choices, nullptr) << "the card filter opened where no one sees it";
    EXPECT_EQ(overlay->cutout(), frame(choices));
    overlay->cleanup();
    EXPECT_EQ(shownChild("cardFilterChoices"), nullptr);
    sampleWait(700);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<UserGuideWindow *>(w))
            w->close();
}

TEST_F(SampleTours, TheOutlineTourSelectsTheMiddleRowOfTheSampleOutlineAndSearchesItsTag)
{
    // The notebook's search bar is there only while organizing; the board has no new-group
    // button, so that step is passed over; the view switch is the View menu's.
    struct Case
    {
        int studyMode;
        QList<int> shown;
    };
    for (const Case &c : {Case{0, {1, 2, 3, 4, 5, 7, 8}}, Case{2, {1, 2, 3, 4, 5, 7, 8, 9}}}) {
        SCOPED_TRACE(c.studyMode);
        f.board()->setStudyMode(c.studyMode);
        CoachMarksView *overlay = startAndWait(QlCoachTours::OutlineAndMindmap);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(f.board()->currTopic(), QString::fromLatin1(samplecontent::kSampleTopicId));
        QList<int> shown;
        for (int guard = 0; guard < 12 && !overlay->cleanedUp(); ++guard) {
            const int index = overlay->currentIndex();
            SCOPED_TRACE(index + 1);
            shown << index + 1;
            sampleWait(200);
            if (index == 2 || index == 3) {
                EXPECT_EQ(f.board()->displayMode(), 0);
                auto *table = window()->findChild<DigestTableView *>(QStringLiteral("noteTableView"));
                ASSERT_NE(table, nullptr);
                const QList<TableIndex> rows = table->indexesForVisibleRows();
                ASSERT_GE(rows.size(), 2) << "the sample's outline has rows to choose from";
                const TableIndex middle = rows.at((rows.size() - 1) / 2);
                // The step selects its row after its own short delay, which a busy machine
                // stretches beyond the pause above.
                sampleWaitFor([&] { return table->selIndexPath() == middle; }, 3000);
                EXPECT_EQ(table->selIndexPath(), middle);
                const QRect row = table->frameForRow(middle);
                EXPECT_EQ(overlay->cutout(), QRectF(QPointF(table->viewport()->mapTo(window(), row.topLeft())), QSizeF(row.size())));
                // The caption talks about the rows: it stood over the first ones.
                for (const TableIndex &shown : rows) {
                    const QRect r = table->frameForRow(shown);
                    const QRectF inWindow(QPointF(table->viewport()->mapTo(window(), r.topLeft())), QSizeF(r.size()));
                    EXPECT_FALSE(overlay->captionRect().intersects(inWindow.intersected(frame(table->viewport()))))
                        << "the caption over row " << shown.row;
                }
            }
            if (index == 4) {
                QWidget *map = window()->findChild<QWidget *>(QStringLiteral("noteMindMap"));
                ASSERT_NE(map, nullptr);
                EXPECT_EQ(overlay->cutout(), QRectF(frame(map).center() - QPointF(140, 140), QSizeF(280, 280)));
            }
            if (index == 0) {
                // Organizing, the split handle's arrow that widens the notebook; reading, the
                // View menu, which holds the notebook view.
                QWidget *arrow = window()->findChild<QWidget *>(
                    f.board()->rightMapMode() ? QStringLiteral("resizeLeftBtn") : QStringLiteral("resizeRightBtn"));
                if (c.studyMode == 2) {
                    ASSERT_NE(arrow, nullptr);
                    EXPECT_TRUE(arrow->isVisibleTo(window()));
                    EXPECT_EQ(arrow->accessibleName(), QStringLiteral("Widen the notebook"));
                    EXPECT_EQ(overlay->cutout(), GuidedTours::square80(frame(arrow)));
                } else {
                    EXPECT_TRUE(lightsMenuTitle(overlay, "FullNotesMode"));
                }
            }
            if (index == 1) {
                // The board has no outline and mind map switch: organizing, the notebook
                // bar's Outline button, which shows the outline; reading, the View menu.
                QWidget *outline = window()->findChild<QWidget *>(QStringLiteral("searchOrganizeBtn"));
                if (c.studyMode == 2) {
                    ASSERT_NE(outline, nullptr);
                    ASSERT_TRUE(outline->isVisibleTo(window()));
                    EXPECT_EQ(overlay->cutout(), GuidedTours::square80(frame(outline)));
                } else {
                    EXPECT_TRUE(lightsMenuTitle(overlay, "OutlineMode"));
                }
            }
            if (index == 7) {
                EXPECT_TRUE(f.board()->fSearchViewController()->isEditing()) << "multiple selection on";
                // The caption names what the selection bar does: the cut-out holds its buttons,
                // colour, tags, merge and regroup among them, and little besides (it lit an empty
                // strip out to the map's Select button, the bar's first buttons left out).
                QWidget *bar = shownChild("organizeEditBar");
                ASSERT_NE(bar, nullptr);
                sampleWaitFor([&] { return overlay->cutout().contains(frame(bar)); }, 2000);
                QRectF buttons;
                for (auto *b : bar->findChildren<QAbstractButton *>()) {
                    if (!b->isVisibleTo(window()))
                        continue;
                    SCOPED_TRACE(b->accessibleName().toStdString());
                    EXPECT_TRUE(overlay->cutout().contains(frame(b)));
                    buttons = buttons.isNull() ? frame(b) : buttons.united(frame(b));
                }
                ASSERT_TRUE(buttons.contains(frame(shownChild("colorBtn"))));
                const QRectF lit = overlay->cutout();
                EXPECT_LE(lit.width() * lit.height(), 2 * buttons.width() * buttons.height());
                EXPECT_FALSE(overlay->captionRect().intersects(buttons));
            }
            if (index == 8) {
                QLineEdit *bar = f.board()->fSearchViewController()->searchBar();
                ASSERT_NE(bar, nullptr);
                EXPECT_EQ(bar->text(), QStringLiteral("#mindmap"));
                EXPECT_EQ(overlay->cutout(), frame(bar));
            }
            sampleShot(window(), QStringLiteral("tour-outline-sample%1-step%2").arg(c.studyMode).arg(index + 1));
            sampleClick(overlay);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(coach->isPlaying());
        // The end clears the search.
        EXPECT_TRUE(f.board()->fSearchViewController()->searchBar()->text().isEmpty());
        sampleWait(300);
    }
}

TEST_F(SampleTours, TheOutlineOfTheSampleGivesItsPinchHintToNewUsers)
{
    struct Case
    {
        int pinches;
        bool temporary;
        bool hint;
    };
    QObject hud;
    QList<QVariantMap> hints;
    NotificationCenter::defaultCenter()->addObserver(&hud, QStringLiteral("ShowHUD"), nullptr, [&](const Notification &n) {
        if (n.userInfo.value(QStringLiteral("prompt_name")).toString().startsWith(QLatin1String("OutlinePinchPrompt")))
            hints << n.userInfo;
    });
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ChangeCurrentTopic"), f.root(),
        {{QStringLiteral("topicid"), QString::fromLatin1(samplecontent::kSampleTopicId)},
         {QStringLiteral("bookmd5"), QString::fromLatin1(samplecontent::kSampleDocumentId)}});
    ASSERT_TRUE(sampleWaitFor([this] { return f.board()->currTopic() == QString::fromLatin1(samplecontent::kSampleTopicId); }, 4000));
    NoteSearchViewController *pane = f.board()->fSearchViewController();
    ASSERT_NE(pane, nullptr);
    for (const Case c : {Case{2, false, true}, Case{3, false, false}, Case{3, true, true}}) {
        SCOPED_TRACE(c.pinches * 10 + c.temporary);
        coach->setTaskOutlinePinchCount(c.pinches);
        coach->setTempShowCoachMark(c.temporary);
        hints.clear();
        f.board()->setDisplayMode(0);
        pane->setSegHybridIndex(0);
        pane->switchViewHybrid();
        ASSERT_NE(window()->findChild<QWidget *>(QStringLiteral("noteTableView")), nullptr);
        // A new outline loads its rows on the next turn; the view status that follows sees them.
        sampleWait(300);
        pane->switchViewHybrid();
        sampleWait(1500);
        EXPECT_TRUE(hints.isEmpty()) << "not before 2 s";
        sampleWait(1000);
        ASSERT_EQ(hints.size(), c.hint ? 1 : 0);
        if (c.hint) {
            EXPECT_EQ(hints.first().value(QStringLiteral("prompt_name")).toString(), QStringLiteral("OutlinePinchPrompt1"));
            EXPECT_EQ(hints.first().value(QStringLiteral("duration")).toDouble(), 2.5);
            // The display draws a picture it is handed, not a picture's name.
            const QImage picture = hints.first().value(QStringLiteral("image")).value<QImage>();
            EXPECT_FALSE(picture.isNull()) << "the hint shows no picture";
            EXPECT_EQ(hints.first().value(QStringLiteral("frame")).toRect(),
                      frame(window()->findChild<QWidget *>(QStringLiteral("noteTableView"))).toRect());
        }
        // A board showing only the document gives no hint.
        f.board()->setDisplayMode(2);
        pane->switchViewHybrid();
        hints.clear();
        sampleWait(2300);
        EXPECT_TRUE(hints.isEmpty());
    }
    coach->setTaskOutlinePinchCount(0);
    coach->setTempShowCoachMark(false);
    NotificationCenter::defaultCenter()->removeObserver(&hud);
}

} // namespace
