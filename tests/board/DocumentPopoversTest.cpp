// SPDX-License-Identifier: AGPL-3.0-or-later
// The notebook summary request, the pane's popovers giving way to the notebook view, and the
// replay of a drawing recorded with an audio comment.
#include "DocumentPaneFixture.h"
#include "FitzFixtures.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <app/ui/QlUINavigationBar.h>
#include <board/DocumentPaneParts.h>
#include <board/QlUISummaryController.h>
#include <app/ui/QlUIView.h>
#include <db/QlModelTool.h>
#include <editor/HighlightViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/PopoverWindow.h>
#include <platform/ui/ViewController.h>
#include <reader/BookTocModel.h>
#include <reader/BookViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QAbstractButton>
#include <QTreeView>
#include <QGraphicsOpacityEffect>
#include <functional>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>
#include <TestWait.h>

namespace {

const QString kSummaryDoc = QStringLiteral("cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd");
const QString kSummaryTopic = QStringLiteral("SUMMARY");

} // namespace

TEST(NotebookSummary, RequestCarriesWhatTheActiveViewHas)
{
    PaneFixture f;
    NotificationRecorder switched(QStringLiteral("BookTopicSwitch"));
    NotificationRecorder popped(QStringLiteral("PopNotebook"));
    // Nothing open: only the sender and the arrow.
    f.pane->popSummary(f.pane->fNavigationBar()->booksBtn());
    EXPECT_TRUE(switched.infos.isEmpty());
    ASSERT_EQ(popped.infos.size(), 1);
    EXPECT_EQ(popped.infos.last().keys(), (QStringList{QStringLiteral("arrow"), QStringLiteral("sender")}));

    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    const int switches = int(switched.infos.size());
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("GoNotebook"), f.pane, {});
    EXPECT_EQ(int(switched.infos.size()), switches + 1);
    const QVariantMap request = popped.infos.last();
    EXPECT_EQ(request.value(QStringLiteral("arrow")).toInt(), 1);
    EXPECT_EQ(request.value(QStringLiteral("sender")).value<QObject *>(),
              f.pane->fNavigationBar()->booksBtn());
    EXPECT_EQ(request.value(QStringLiteral("topicid")).toString(), kSummaryTopic);
    EXPECT_EQ(request.value(QStringLiteral("bookmd5")).toString(), kSummaryDoc);
}

TEST(NotebookSummary, PopoversGiveWayToTheNotebook)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    QlUIDetailViewController *pane = f.pane;
    auto openBoth = [&] {
        pane->popContents(nullptr);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("OpenFileExport"), pane,
            {{QStringLiteral("view"), QVariant::fromValue<QObject *>(pane->view())}});
        ASSERT_NE(pane->topicSwitchPopover(), nullptr);
    };
    // Both slots hold a popover: the contents and the export menu.
    openBoth();
    ASSERT_NE(pane->popover(), nullptr);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("PopNotebook"), pane, {});
    EXPECT_EQ(pane->popover(), nullptr);
    EXPECT_EQ(pane->topicSwitchPopover(), nullptr);

    openBoth();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DismissSummary"), pane, {});
    EXPECT_EQ(pane->popover(), nullptr);
    EXPECT_EQ(pane->topicSwitchPopover(), nullptr);

    // The full-screen switch is stored each time.
    const bool before = pane->fullScreenSummary();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ZoomNotebookView"), pane, {});
    EXPECT_EQ(f.defaults().boolForKey(QStringLiteral("FullscreenSummary")), pane->fullScreenSummary());
    EXPECT_NE(pane->fullScreenSummary(), before);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ZoomNotebookView"), pane, {});
    EXPECT_EQ(pane->fullScreenSummary(), before);

    // Without the style panel's library the reading-style popover does not open.
    EXPECT_FALSE(pane->fontChanged(nullptr));
}

// The contents kept open beside the notes: the popover goes and the window's summary panel is
// handed the summary itself, shown; the contents button then closes it.
TEST(NotebookSummary, KeptOpenTheContentsGoToTheWindowsPanel)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    QlUIDetailViewController *pane = f.pane;
    f.window->show();
    QList<QVariantMap> shown;
    QList<QVariantMap> stopped;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("BookSummary"), nullptr,
                                                     [&](const Notification &n) { shown << n.userInfo; });
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("StopBookSummary"), nullptr,
                                                     [&](const Notification &n) { stopped << n.userInfo; });
    pane->popContents(nullptr);
    ASSERT_NE(pane->popover(), nullptr);
    auto *keep = pane->summaryController()->view()->findChild<QAbstractButton *>(QStringLiteral("summaryDockButton"));
    ASSERT_NE(keep, nullptr);
    EXPECT_FALSE(keep->accessibleName().isEmpty());
    keep->click();
    EXPECT_EQ(pane->popover(), nullptr);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().value(QStringLiteral("summaryController")).value<QObject *>(),
              static_cast<QObject *>(pane->summaryController()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(pane->summaryController()->view());
    EXPECT_TRUE(pane->summaryViewShown()) << "the closed popover took the contents with it";
    EXPECT_TRUE(keep->isHidden()) << "kept open, the contents offer no second keeping";
    // A theme change closes them (they were dressed in the old colours).
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("RefreshTheme"), nullptr);
    ASSERT_EQ(stopped.size(), 1) << "the contents kept open keep the old theme's colours";
    EXPECT_FALSE(stopped.first().value(QStringLiteral("force")).toBool());
    stopped.clear();
    pane->togglePopContents(nullptr);
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_FALSE(stopped.first().value(QStringLiteral("force")).toBool());
    EXPECT_FALSE(pane->summaryViewShown());
}

TEST(NotebookSummary, ContentsOpenedAgainBeforeTheOldPopoverGoesKeepTheirLists)
{
    // Removing a bookmark, or choosing a list, right after the contents were closed opens
    // them again before the closed popover is deleted: its going took the lists out of the
    // new popover, which stood empty.
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    QlUIDetailViewController *pane = f.pane;
    f.window->show();
    pane->popContents(nullptr);
    pane->popContents(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(pane->popover(), nullptr);
    EXPECT_TRUE(pane->summaryViewShown());
    // Closed for good, the contents come back under the pane, hidden.
    pane->dismissPopover();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pane->summaryViewShown());
    EXPECT_EQ(pane->summaryController()->view()->parentWidget(), pane->fSkUIView());
}

// "ClearContentsView" from the pane's window fades the summary overlay out, takes the focus from the search field and closes the pane's popover; from another
// window it changes nothing.
TEST(NotebookSummary, ClearingTheContentsViewFadesTheOverlayOut)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    QlUIDetailViewController *pane = f.pane;
    QlUIView *root = pane->fSkUIView();
    // The overlay the root window lays over the pane while it shows a summary.
    QWidget summary(root);
    QWidget gray(root);
    root->setFSummaryView(&summary);
    root->setFGrayView(&gray);
    const QList<QWidget *> overlay{&summary, &gray};
    auto opacity = [](QWidget *w) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    pane->popContents(nullptr);
    ASSERT_NE(pane->popover(), nullptr);
    QWidget elsewhere;
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ClearContentsView"),
                                                              &elsewhere, {});
    QTest::qWait(350);
    EXPECT_NE(pane->popover(), nullptr);
    for (QWidget *w : overlay) {
        EXPECT_EQ(opacity(w), 1.0);
    }

    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ClearContentsView"),
                                                              pane, {});
    EXPECT_EQ(pane->popover(), nullptr);
    WAIT_FOR(opacity(overlay[0]) == 0.0 && opacity(overlay[1]) == 0.0, 10000);
    if (QWidget *field = root->fSearchBar()) {
        EXPECT_FALSE(field->hasFocus());
    }
    root->setFSummaryView(nullptr);
    root->setFGrayView(nullptr);
}

TEST(NotebookSummary, ReadingStyleSizes)
{
    EXPECT_EQ(QlUIDetailViewController::bookStyleSize(true, false, 0), QSize(350, 157));
    EXPECT_EQ(QlUIDetailViewController::bookStyleSize(false, true, 0), QSize(350, 247));
    EXPECT_EQ(QlUIDetailViewController::bookStyleSize(false, false, 5), QSize(350, 510));
}

// The contents and reading-style popovers are asked for by the board's bar buttons (outside
// the pane's view), by menu items (no button) and by views of other windows: each opens, pointing
// at the button when it lies in the pane's window.
TEST(NotebookSummary, ContentsAndStylesOpenFromAnySender)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    QlUIDetailViewController *pane = f.pane;
    auto &makers = DocumentPaneMakers::installed();
    const auto before = makers.bookStyle;
    makers.bookStyle = [](int *fonts) {
        *fonts = 2;
        return new ViewController;
    };
    QWidget otherWindow;
    auto *otherButton = new QWidget(&otherWindow);
    otherWindow.show();
    struct Sender
    {
        const char *name;
        QWidget *widget;
        bool pointedAt;
    };
    const Sender senders[] = {{"contentsBtn", f.board->contentsBtn, true},
                              {"moreBtn", f.board->moreBtn, true},
                              {"none", nullptr, false},
                              {"otherWindow", otherButton, false}};
    for (const Sender &s : senders) {
        SCOPED_TRACE(s.name);
        if (s.widget && s.pointedAt)
            s.widget->show();
        pane->popContents(s.widget);
        auto *contents = qobject_cast<QlUIPopoverController *>(pane->popover());
        ASSERT_NE(contents, nullptr);
        EXPECT_TRUE(contents->isPopoverVisible());
        EXPECT_EQ(contents->popover()->placement().arrow != PopoverArrow::None, s.pointedAt);
        pane->dismissPopover();

        ASSERT_TRUE(pane->fontChanged(s.widget));
        auto *styles = qobject_cast<QlUIPopoverController *>(pane->popover());
        ASSERT_NE(styles, nullptr);
        EXPECT_TRUE(styles->isPopoverVisible());
        // A PDF's panel, in the colour of its pages.
        ViewController *panel = styles->contentViewController();
        EXPECT_EQ(panel->preferredContentSize(), QSize(350, 247));
        EXPECT_TRUE(panel->view()->autoFillBackground());
        EXPECT_EQ(panel->view()->palette().color(QPalette::Window),
                  AppDelegate::sharedInstance()->color(QlTheme::Role::BookPage));
        EXPECT_EQ(styles->popover()->placement().arrow != PopoverArrow::None, s.pointedAt);
        pane->dismissPopover();
    }
    // On the dark theme's pages the panel's words stay readable.
    AppDelegate::sharedInstance()->setCurrentTheme(QStringLiteral("Gray"));
    ASSERT_TRUE(pane->fontChanged(nullptr));
    const QPalette dark = qobject_cast<QlUIPopoverController *>(pane->popover())
                              ->contentViewController()->view()->palette();
    EXPECT_TRUE(QlTheme::isDark(dark.color(QPalette::Window)));
    EXPECT_GE(QlTheme::contrastRatio(dark.color(QPalette::WindowText), dark.color(QPalette::Window)), 4.5);
    pane->dismissPopover();
    // So are the contents' rows.
    pane->popContents(nullptr);
    const QPalette rows = pane->contentsTable()->palette();
    EXPECT_TRUE(QlTheme::isDark(rows.color(QPalette::Base)));
    EXPECT_GE(QlTheme::contrastRatio(rows.color(QPalette::Text), rows.color(QPalette::Base)), 4.5);
    pane->dismissPopover();
    AppDelegate::sharedInstance()->setCurrentTheme(QStringLiteral("Default"));
    makers.bookStyle = before;
}

TEST(ActionListReplay, OverlayComesWithPlayStaysOnPauseAndGoesOnStop)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    QlUIDetailViewController *pane = f.pane;
    const QVariantList actions{QVariantMap{{QStringLiteral("bookmd5"), kSummaryDoc},
                                           {QStringLiteral("pageNo"), 1}}};
    // Pausing or stopping without a replay does nothing.
    pane->pauseActionList();
    pane->stopActionList();
    EXPECT_EQ(pane->actionsPlayController(), nullptr);

    pane->playActionList(actions, 12.0);
    QPointer<HighlightViewController> overlay = pane->actionsPlayController();
    ASSERT_NE(overlay, nullptr);
    // Not at once: the first replay waits for the overlay to be in place (checked before any
    // event runs, since a loaded machine may take the wait while the pane is resized below).
    EXPECT_FALSE(overlay->replaying());
    QWidget *view = overlay->view();
    EXPECT_EQ(view->parentWidget(), pane->view());
    EXPECT_EQ(view->geometry(), pane->view()->rect());
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    // It keeps covering the pane as the pane's size changes.
    const QSize was = pane->view()->size();
    pane->view()->resize(was - QSize(120, 80));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), pane->view()->rect());
    pane->view()->resize(was);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->geometry(), pane->view()->rect());
    // The first replay starts once the overlay is in place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->replaying(); }, 20000));
    // Later requests use the same overlay at once.
    pane->playActionList(actions, 20.0);
    EXPECT_EQ(pane->actionsPlayController(), overlay);
    pane->pauseActionList();
    EXPECT_EQ(pane->actionsPlayController(), overlay);
    EXPECT_FALSE(overlay->replaying());
    pane->stopActionList();
    EXPECT_EQ(pane->actionsPlayController(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isNull(); }, 20000));
}

// The replay follows the pen: when the next stroke lies on a page out of sight, the reader
// turns to it as the stroke's time comes.
TEST(ActionListReplay, TurnsToThePageThePenIsAboutToDrawOn)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic, 30));
    BookViewController *reader = f.pane->fBookViewController();
    ASSERT_EQ(PaneFixture::pageOf(reader), 1);
    const auto point = [](double t) {
        return QVariantMap{{QStringLiteral("touchPoint"), QPointF(200, 300)},
                           {QStringLiteral("timestamp"), t},
                           {QStringLiteral("force"), 0.0},
                           {QStringLiteral("penSize"), 2.0}};
    };
    const QVariantList actions{QVariantMap{{QStringLiteral("bookmd5"), kSummaryDoc},
                                           {QStringLiteral("pageNo"), 25},
                                           {QStringLiteral("startPoint"), point(20.5)},
                                           {QStringLiteral("endPoint"), point(21.0)},
                                           {QStringLiteral("lineWidth"), 2.0},
                                           {QStringLiteral("brushColor"), QStringLiteral("0 0 0 1")}}};
    f.pane->playActionList(actions, 20.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaneFixture::pageOf(reader) == 25; }, 20000))
        << "the reader stays on page " << PaneFixture::pageOf(reader);
    f.pane->stopActionList();
}

// The text selection bubble is the window's tip bubble (the one a press outside closes, which
// the window's journey checks): a choice and Escape close it, as they close the popovers.
TEST(TextSelectionBubble, ClosesOnAChoiceAndOnEscape)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    QWidget *anchor = f.board->viewNamed(QStringLiteral("textHighlightBtn"));
    ASSERT_TRUE(anchor);
    const struct
    {
        const char *how;
        std::function<void()> close;
    } cases[] = {
        {"a choice", [&] { f.pane->textSelectModeChg(1); }},
        {"Escape",
         [&] {
             NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"),
                                                                      f.board.get());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // A bubble closed a moment ago does not open again at once.
        f.shell.clock = f.shell.clock.addSecs(1);
        f.pane->textSelectMode(anchor);
        QPointer<QWidget> tip = f.board->bookToolTip();
        ASSERT_TRUE(tip && tip->isVisible());
        c.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tip || !tip->isVisible(); }, 3000));
        EXPECT_EQ(f.board->bookToolTip(), nullptr);
    }
}

// The contents popover lists the document's own entries, not only its two section headings;
// the mark of a closed branch opens it in place, the entries stay shown when the contents are
// read again, and a click on an entry shows its page.
TEST(NotebookSummary, ContentsPopoverListsTheEntriesAndGoesToOne)
{
    PaneFixture f;
    const QString md5 = QStringLiteral("babababababababababababababababa");
    const QString topic = QStringLiteral("OUTLINED");
    f.addBook(md5, 3)->setCurrenttopicid(topic);
    // Opening (page 1) holds Part (page 2), which holds Detail (page 3); then Closing (page 3).
    fixtures::writePdf(
        QlModelTool::allPathNameForPathFile(QString()), md5 + QStringLiteral(".pdf"),
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         "<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>",
         "<< /Title (Opening) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] /First 9 0 R "
         "/Last 9 0 R /Count 1 >>",
         "<< /Title (Closing) /Parent 6 0 R /Prev 7 0 R /Dest [5 0 R /Fit] >>",
         "<< /Title (Part) /Parent 7 0 R /Dest [4 0 R /Fit] /First 10 0 R /Last 10 0 R "
         "/Count -1 >>",
         "<< /Title (Detail) /Parent 9 0 R /Dest [5 0 R /Fit] >>"});
    f.addTopic(topic, md5);
    ASSERT_TRUE(f.pane->goToItem(md5, topic, QString()));
    BookViewController *reader = f.pane->fBookViewController();
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->currPageNo(), 1);

    f.window->show();
    f.pane->popContents(nullptr);
    QAbstractItemView *table = f.pane->contentsTable();
    ASSERT_TRUE(testwait::waitUntil([&] { return table->isVisible(); }, 2000));
    QAbstractItemModel *model = table->model();
    ASSERT_NE(model, nullptr);
    const QModelIndex contents = model->index(0, 0);
    const auto entry = [&](const QString &title) {
        for (int row = 0; row < model->rowCount(contents); ++row) {
            const QModelIndex e = model->index(row, 0, contents);
            if (e.data().toString() == title)
                return e;
        }
        return QModelIndex();
    };
    const auto shownRect = [&](const QString &title) {
        const QModelIndex e = entry(title);
        const QRect r = e.isValid() ? table->visualRect(e) : QRect();
        return table->viewport()->rect().contains(r.center()) ? r : QRect();
    };
    // The root (the document's name), Opening, Part (closed) and Closing.
    ASSERT_TRUE(testwait::waitUntil([&] { return model->rowCount(contents) == 4; }, 3000));
    const QRect part = shownRect(QStringLiteral("Part"));
    ASSERT_FALSE(part.isEmpty()) << "the entries are not shown in the table";
    EXPECT_FALSE(shownRect(QStringLiteral("Closing")).isEmpty());
    EXPECT_FALSE(entry(QStringLiteral("Detail")).isValid());

    // Part's mark sits after two levels of indentation.
    const int level = entry(QStringLiteral("Part")).data(BookTocModel::LevelRole).toInt();
    const QRect mark = TOCCell::markRect(part, level);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, mark.center());
    ASSERT_TRUE(testwait::waitUntil([&] { return !shownRect(QStringLiteral("Detail")).isEmpty(); },
                                    2000));
    EXPECT_EQ(reader->currPageNo(), 1) << "the mark went to its entry's page";
    EXPECT_TRUE(table->isVisible());

    // Contents read again keep their entries shown.
    static_cast<BookTocModel *>(model)->reload();
    EXPECT_TRUE(testwait::waitUntil([&] { return !shownRect(QStringLiteral("Detail")).isEmpty(); },
                                    2000))
        << "after a reset the table shows its section headings only";

    const QRect detail = shownRect(QStringLiteral("Detail"));
    ASSERT_FALSE(detail.isEmpty());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      QPoint(detail.left() + detail.width() / 2, detail.center().y()));
    EXPECT_TRUE(testwait::waitUntil([&] { return reader->currPageNo() == 3; }, 2000))
        << "the reader shows page " << reader->currPageNo();
}

// The contents popover remembers the board's display mode it was opened from, and its title
// row is dressed as the popover's bar: the header colour behind the tabs.
TEST(NotebookSummary, ContentsStartFromTheBoardsDisplayModeUnderAHeaderBar)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(kSummaryDoc, kSummaryTopic));
    QlUIDetailViewController *pane = f.pane;
    f.window->show();
    for (int display : {1, 2}) {
        f.board->setDisplayMode(display);
        pane->popContents(nullptr);
        ASSERT_NE(pane->summaryController(), nullptr);
        EXPECT_EQ(pane->summaryController()->startDisplayMode(), display);
        pane->dismissPopover();
    }
    QWidget *title = pane->summaryController()->titleView();
    ASSERT_NE(title, nullptr);
    AppDelegate *app = AppDelegate::sharedInstance();
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(title->autoFillBackground());
    EXPECT_EQ(title->palette().color(QPalette::Window), app->color(QlTheme::Role::BookHeader));
}
