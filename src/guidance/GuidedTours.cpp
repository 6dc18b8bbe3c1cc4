// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GuidedTours.h"

#include "TutorialController.h"
#include "VideoGuideController.h"

#include <app/AppDelegate.h>
#include <app/SampleContent.h>
#include <app/ShellServices.h>
#include <app/QlWindow.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/UserGuideWindow.h>
#include <platform/ui/Button.h>
#include <platform/ui/VirtualTableView.h>
#include <board/NoteLineColumn.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <library/QlUIBookShelfViewController.h>
#include <library/QlUITopicSwitchController.h>
#include <library/ShelfLayout.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <outline/DigestTableView.h>
#include <cards/NoteCardView.h>
#include <editor/NoteEditView.h>
#include <sidenotes/NoteLineViewController.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/NotificationCenter.h>
#include <reader/BookViewController.h>
#include <rootwindow/QlUIRootViewController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PopupActionMenu.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QAction>
#include <QToolButton>

namespace guidance {

const char *const kSampleTopicId = samplecontent::kSampleTopicId;
const char *const kSampleNoteId = samplecontent::kSampleNoteId;
const char *const kSampleDocumentId = samplecontent::kSampleDocumentId;

namespace {

const char *const kTourEvents[] = {"CoachMarkBookImport", "CoachMarkHighlightAndCorvanelle",
                                   "CoachMarkEditCard", "CoachMarkFlashcards",
                                   "CoachMarkOutlineAndMindmap"};

QVariantMap tourMark(const QRectF &rect, const char *caption, int shape, int position)
{
    QVariantMap m{{QStringLiteral("rect"), rect},
                  {QStringLiteral("caption"), QString::fromUtf8(caption)},
                  {QStringLiteral("position"), position}};
    if (shape != 0)
        m.insert(QStringLiteral("shape"), shape);
    return m;
}

QVariantMap withArrow(QVariantMap m, const char *image)
{
    m.insert(QStringLiteral("showArrow"), true);
    m.insert(QStringLiteral("arrowImageName"), QString::fromLatin1(image));
    return m;
}

void skipStep(QVariantMap &mark)
{
    mark.insert(QStringLiteral("skip"), true);
}

// The circle round an element, as a shape for pointAt.
std::function<QRectF(const QRectF &)> circleIn(const QWidget *window)
{
    QPointer<const QWidget> guard = window;
    return [guard](const QRectF &frame) { return GuidedTours::circleAround(frame, guard); };
}

// What the step's caption must leave in view besides its cut-out.
void keepClear(QVariantMap &mark, const QRectF &area)
{
    if (area.isEmpty())
        return;
    QVariantList areas = mark.value(QStringLiteral("keepClear")).toList();
    areas << area;
    mark.insert(QStringLiteral("keepClear"), areas);
}

// A step's element: its frame, or the step is passed over when the window has no such element.
void pointAt(QVariantMap &mark, const QWidget *w, const QWidget *window,
             const std::function<QRectF(const QRectF &)> &shape = {})
{
    if (!w || !window) {
        skipStep(mark);
        return;
    }
    const QRectF frame = GuidedTours::frameIn(w, window);
    mark.insert(QStringLiteral("rect"), shape ? shape(frame) : frame);
}

// A menu's title standing in for a step's element: the title, a little larger, as a rounded
// cut-out kept inside the window. The menu bar lies along the window's top edge, and a circle
// round a title stood half above it, cut off.
void pointAtMenuTitle(QVariantMap &mark, const QRectF &title, const QWidget *window)
{
    mark.insert(QStringLiteral("rect"), GuidedTours::aroundMenuTitle(title, window));
    mark.remove(QStringLiteral("shape"));
}

// A step's element (an 80-point square around it), or, on a board without it, the title of
// the menu holding its command; passed over when neither is there.
void pointAtOrMenu(QVariantMap &mark, const QWidget *w, const char *command, const QWidget *window)
{
    if (w) {
        pointAt(mark, w, window, circleIn(window));
        return;
    }
    const QRectF menu = GuidedTours::menuTitleFor(QString::fromLatin1(command), window);
    if (menu.isNull())
        skipStep(mark);
    else
        pointAtMenuTitle(mark, menu, window);
}

QlUIRootViewController *rootOf(UIKitBridgeAppDelegate *scene)
{
    return scene ? qobject_cast<QlUIRootViewController *>(scene->rootViewController()) : nullptr;
}

QlUIZizidozevuController *boardOf(UIKitBridgeAppDelegate *scene)
{
    return scene ? qobject_cast<QlUIZizidozevuController *>(scene->zizidozevuController()) : nullptr;
}

QlUIDetailViewController *documentPaneOf(UIKitBridgeAppDelegate *scene)
{
    QlUIZizidozevuController *board = boardOf(scene);
    return board ? qobject_cast<QlUIDetailViewController *>(board->detailController()) : nullptr;
}

BookViewController *readerOf(UIKitBridgeAppDelegate *scene)
{
    QlUIDetailViewController *pane = documentPaneOf(scene);
    return pane ? pane->fBookViewController() : nullptr;
}

NoteSearchViewController *notebookPaneOf(UIKitBridgeAppDelegate *scene)
{
    QlUIZizidozevuController *board = boardOf(scene);
    return board ? board->fSearchViewController() : nullptr;
}

// The note editor of the document pane's side-notes column, when one is open.
NoteEditView *noteEditorOf(UIKitBridgeAppDelegate *scene)
{
    QlUIDetailViewController *pane = documentPaneOf(scene);
    auto *column = pane ? dynamic_cast<NoteLineColumn *>(pane->fNoteLineController()) : nullptr;
    NoteLineViewController *controller = column ? column->controller() : nullptr;
    return controller ? controller->noteEditView() : nullptr;
}

QWidget *boardViewOf(UIKitBridgeAppDelegate *scene)
{
    QlUIZizidozevuController *board = boardOf(scene);
    return board ? board->view() : nullptr;
}

} // namespace

GuidedTours::GuidedTours(QlCoachTaskManager *coach, QObject *parent)
    : QObject(parent)
    , m_coach(coach)
{
}

GuidedTours::~GuidedTours() = default;

void GuidedTours::setScene(UIKitBridgeAppDelegate *scene)
{
    m_scene = scene;
}

void GuidedTours::install()
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    coach->setTours(std::make_shared<GuidedTours>(coach));
}

QRectF GuidedTours::square80(const QRectF &r)
{
    return QRectF(r.center().x() - 40, r.center().y() - 40, 80, 80);
}

QRectF GuidedTours::menuTitleFor(const QString &command, const QWidget *window)
{
    const QMenuBar *bar = window ? window->findChild<QMenuBar *>() : nullptr;
    if (!bar || !bar->isVisibleTo(window))
        return {};
    for (QAction *top : bar->actions()) {
        const QMenu *menu = top->menu();
        if (!menu)
            continue;
        for (const QAction *item : menu->actions()) {
            if (item->property("Command").toString() == command) {
                const QRect r = bar->actionGeometry(top);
                return QRectF(QPointF(bar->mapTo(window, r.topLeft())), QSizeF(r.size()));
            }
        }
    }
    return {};
}

QRectF GuidedTours::circleAround(const QRectF &frame, const QWidget *window)
{
    // An element on the window's edge (the library's tabs along its left side) had a part of
    // its circle off the window, cut off: the circle moves in as far as it must.
    QRectF c = square80(frame);
    if (!window)
        return c;
    const QRectF room(window->rect());
    if (c.width() <= room.width())
        c.moveLeft(qBound(room.left(), c.left(), room.right() - c.width()));
    if (c.height() <= room.height())
        c.moveTop(qBound(room.top(), c.top(), room.bottom() - c.height()));
    return c;
}

QRectF GuidedTours::aroundMenuTitle(const QRectF &title, const QWidget *window)
{
    const QRectF around = title.adjusted(-8, -4, 8, 4);
    return window ? around.intersected(QRectF(window->rect())) : around;
}

QRectF GuidedTours::frameIn(const QWidget *w, const QWidget *window)
{
    if (!w || !window)
        return {};
    return QRectF(QPointF(w->mapTo(window, QPoint(0, 0))), QSizeF(w->size()));
}

UIKitBridgeAppDelegate *GuidedTours::scene() const
{
    if (m_scene)
        return m_scene;
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return nullptr;
    return app->activeDelegate() ? app->activeDelegate() : app->uikitBridgeApp();
}

QWidget *GuidedTours::window() const
{
    UIKitBridgeAppDelegate *s = scene();
    return s ? static_cast<QWidget *>(s->window()) : nullptr;
}

QWidget *GuidedTours::named(const char *name) const
{
    // The study board holds every pane whose elements the tours name by object name; the
    // library beside it has elements of the same names that the tours never mean.
    return visibleChild(boardViewOf(scene()), name);
}

QWidget *GuidedTours::visibleChild(QWidget *scope, const char *name) const
{
    QWidget *w = window();
    if (!w || !scope || !scope->isVisibleTo(w))
        return nullptr;
    for (QWidget *c : scope->findChildren<QWidget *>(QString::fromLatin1(name))) {
        if (c->isVisibleTo(w))
            return c;
    }
    return nullptr;
}

bool GuidedTours::startTour(Tour tour)
{
    if (m_coach->isStaging() || m_coach->isPlaying() || !window())
        return false;
    m_coach->setStaging(true);
    m_tour = tour;
    if (QlUIRootViewController *root = rootOf(scene()))
        root->dismissPopover();
    if (tour == BookImport) {
        // The tour is about the library: the window goes back to it as by the board's Library
        // button. Closing the notebook alone left the board, emptied, over the library, and
        // the tour's steps circled a Documents tab and a "+" no one could see.
        QlUIZizidozevuController *board = boardOf(scene());
        AppDelegate *app = AppDelegate::sharedInstance();
        if (board && !board->isViewHidden() && app && scene())
            app->goRootHome(QVariant(), scene()->window());
        present(tour);
        return true;
    }
    beginWithSample(tour, tour == HighlightAndCorvanelle || tour == EditCard ? 1.0 : 0.2);
    return true;
}

void GuidedTours::beginWithSample(Tour tour, double delay)
{
    // The sample notebook opens with its document; missing samples are imported first (and
    // a missing document brings a rescan of the library). Still without the notebook the tour
    // plays over the window as it stands.
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString topicId = QString::fromLatin1(kSampleTopicId);
    const QString documentId = QString::fromLatin1(kSampleDocumentId);
    QlTopic *topic = tool ? tool->getTopicFromId(topicId) : nullptr;
    const bool hasDocument = tool && tool->getBookFromMd5(documentId);
    if (tool && (!topic || !hasDocument)) {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->importSampleNotebooks();
        if (!hasDocument) {
            if (QlUIRootViewController *root = rootOf(scene()))
                root->populate(false);
        }
        topic = tool->getTopicFromId(topicId);
    }
    QVariantMap info;
    if (topic) {
        info.insert(QStringLiteral("topicid"), topic->topicid());
        info.insert(QStringLiteral("bookmd5"), topic->localbookmd5());
    }
    QPointer<GuidedTours> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, info, tour, delay] {
            if (!self)
                return;
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ChangeCurrentTopic"),
                                                                      self.data(), info);
            AsyncTaskManager::performBlockDelay(
                [self, tour] {
                    if (self)
                        self->present(tour);
                },
                delay);
        },
        0);
}

void GuidedTours::present(Tour tour)
{
    QWidget *w = window();
    if (!w) {
        m_coach->setStaging(false);
        return;
    }
    m_steps = stepsOf(tour);
    QList<QVariantMap> marks;
    for (const TourStep &s : std::as_const(m_steps))
        marks << s.mark;
    auto *overlay = new CoachMarksView(w, marks);
    overlay->setEnableSkipButton(false);
    overlay->setEnableContinueLabel(false);
    overlay->setDelegate(this);
    m_overlay = overlay;
    m_coach->setTourSlot(tour, overlay);
    m_coach->setStaging(false);
    // A window closed under the tour takes the overlay with it; the slot empties by itself.
    overlay->start();
}

void GuidedTours::bringToFront(double delay)
{
    QPointer<CoachMarksView> overlay = m_overlay;
    AsyncTaskManager::performBlockDelay(
        [overlay] {
            if (overlay) {
                overlay->raise();
                overlay->setFocus(Qt::OtherFocusReason);
            }
        },
        delay);
}

QList<TourStep> GuidedTours::stepsOf(Tour tour)
{
    QWidget *w = window();
    UIKitBridgeAppDelegate *s = scene();
    QlUIRootViewController *root = rootOf(s);
    QlUIZizidozevuController *board = boardOf(s);
    QList<TourStep> steps;
    const QRectF none;

    if (tour == BookImport) {
        QlUIBookShelfViewController *home = root ? root->fShelfController() : nullptr;
        QlUITopicSwitchController *books = home ? home->fBooksController() : nullptr;
        QWidget *tab = home ? static_cast<QWidget *>(home->homeButton(shelf::Documents)) : nullptr;
        QWidget *add = books ? books->addButton() : nullptr;
        QWidget *grid = books ? static_cast<QWidget *>(books->collectionView()) : nullptr;
        const QRectF A = tab ? circleAround(frameIn(tab, w), w) : none;
        const QRectF B = frameIn(add, w);
        const QRectF C(B.right() - 250, B.bottom(), 250, 200);
        const QRectF D(frameIn(grid, w).topLeft(), QSizeF(210, 260));
        QPointer<QWidget> pAdd = add;
        steps << TourStep{tourMark(A, "Switch to 'Books' panel", 1, 0), [tab](QVariantMap &m) {
                              if (!tab)
                                  skipStep(m);
                          }};
        steps << TourStep{tourMark(B, "You can click the '+' button and import some books", 0, 0),
                          [home, pAdd](QVariantMap &m) {
                              if (home && home->currentHomeIndex() != shelf::Documents)
                                  home->goBook();
                              if (!pAdd)
                                  skipStep(m);
                          }};
        steps << TourStep{tourMark(C, "Choose how books are imported", 0, 0), [this, root, pAdd](QVariantMap &m) {
                              if (!root || !pAdd) {
                                  skipStep(m);
                                  return;
                              }
                              root->addBook(pAdd);
                              // The import menu as it opened: the add button stands near the
                              // window's left edge, and the fixed rectangle left of the
                              // button's right edge stood mostly off the window, beside the
                              // menu.
                              if (QWidget *menu = root->popover(); menu && menu->isVisibleTo(window())) {
                                  pointAt(m, menu, window());
                                  if (m_overlay)
                                      m_overlay->followElement(menu);
                              }
                              bringToFront(0.2);
                          }};
        steps << TourStep{tourMark(D, "Click the book item to open", 0, 0), [root, grid](QVariantMap &m) {
                              if (root)
                                  root->dismissPopover();
                              if (!grid)
                                  skipStep(m);
                          }};
        return steps;
    }

    if (tour == HighlightAndCorvanelle) {
        if (BookViewController *reader = readerOf(s))
            reader->setPageAtIndex(0);
        const QRectF R = frameIn(root ? root->view() : nullptr, w);
        const QRectF D(R.right() - 50, R.bottom() - 50, 50, 50);
        // The document alone comes from the arrow of the split handle that widens the
        // document, shown while the notebook stands beside it: the step brings the notebook
        // beside the document when the board shows the document alone, circles that arrow,
        // and the switch happens as the user goes on, so that the arrow is on screen while
        // its caption talks about it. Without the handle (a board too narrow to split) the
        // View menu's title stands in, and the switch happens at once.
        steps << TourStep{tourMark(none, "Switch to Book view mode", 1, 0), [this, board, w](QVariantMap &mk) {
                              QWidget *widen = splitArrow(true);
                              if (!widen && board) {
                                  bool checked = false;
                                  if (board->canProcessKeyDown(QStringLiteral("SideNotesMode"), 0, &checked))
                                      board->keyDown(QStringLiteral("SideNotesMode"), 0);
                                  // Once the board splits, the handle is on its way to the
                                  // middle; the cut-out follows it there.
                                  widen = board->displayMode() == 1 ? splitArrow(true, true) : nullptr;
                              }
                              if (!widen) {
                                  if (board)
                                      board->setDisplayMode(2);
                                  pointAtOrMenu(mk, named("bookBtn"), "BookMode", w);
                                  return;
                              }
                              pointAt(mk, widen, w, circleIn(w));
                              // The split settles a moment after the switch.
                              if (m_overlay)
                                  m_overlay->followElement(widen, circleIn(w));
                          }};
        // The tools that make highlights: the document's clip tools while the board shows
        // them, else the button that brings them (Take notes).
        steps << TourStep{withArrow(tourMark(none, "Use highlight tools to make highlights", 0, 2),
                                    "highlight_coachmark"),
                          [this, board, w](QVariantMap &mk) {
                              showDocumentAlone(board);
                              QWidget *tools = named("clipBar");
                              if (!tools)
                                  tools = named("notetakeBtn");
                              pointAt(mk, tools, w);
                              if (tools && m_overlay)
                                  m_overlay->followElement(tools);
                          }};
        steps << TourStep{tourMark(none, "Leave the new highlight in focus", 0, 2),
                          [this](QVariantMap &mk) { excerptFocus(mk); }};
        steps << TourStep{tourMark(D, "Click the menu item to start notetaking on margin side", 1, 2),
                          [this](QVariantMap &mk) { menuSquare(mk, 0); }};
        // The side-notes column as it stands once the new side note opened in it, looked for
        // then: the column may be hidden while the steps are made (the notebook shown alone
        // or beside the document), and a tour started from there passed this step over.
        steps << TourStep{tourMark(none, "Notetaking on margin side", 0, 0), [this, s, w](QVariantMap &mk) {
                              // The menu's item has done its work: the menu goes, as a click
                              // on it closes it, and does not stay over the moved page.
                              dismissTourMenu();
                              QlUIDetailViewController *pane = documentPaneOf(s);
                              if (!pane || !pane->bookmark()) {
                                  skipStep(mk);
                                  return;
                              }
                              SideNotesColumn *column = pane->fNoteLineController();
                              QWidget *view = column ? column->view() : nullptr;
                              QWidget *bv = boardViewOf(s);
                              if (!view || !bv) {
                                  skipStep(mk);
                                  return;
                              }
                              const QRectF board = frameIn(bv, w);
                              const auto withinBoard = [board](const QRectF &r) { return r.intersected(board); };
                              pointAt(mk, view, w, withinBoard);
                              if (m_overlay)
                                  m_overlay->followElement(view, withinBoard);
                          }};
        return steps;
    }

    if (tour == EditCard) {
        QWidget *boardView = boardViewOf(s);
        if (board)
            board->setDisplayMode(!boardView || boardView->width() < 640 ? 2 : 1);
        if (BookViewController *reader = readerOf(s))
            reader->setPageAtIndex(0);
        steps << TourStep{tourMark(none, "Select a note from highlight\nYou can also select from Outline or Mindmap", 0, 0),
                          [this](QVariantMap &mk) { excerptFocus(mk); }};
        steps << TourStep{tourMark(none, "Start editing note in card form", 1, 2),
                          [this](QVariantMap &mk) { menuSquare(mk, 50); }};
        steps << TourStep{tourMark(none, "Add comments, tags and more editing features", 0, 2), [s, w](QVariantMap &mk) {
                              if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
                                  menu->dismissAnimated(false);
                              BookViewController *reader = readerOf(s);
                              QlUIDetailViewController *pane = documentPaneOf(s);
                              if (!reader || !pane || !reader->pdfFocusNote()) {
                                  skipStep(mk);
                                  return;
                              }
                              reader->noteHighlightAddText(true);
                              // The bottom of the editor the excerpt opened in, where its
                              // comment, tag and picture buttons are; the document pane's
                              // bottom when the editor stands in it or did not open.
                              NoteEditView *editor = noteEditorOf(s);
                              QWidget *bar = editor && editor->moreButton() ? editor->moreButton()->parentWidget() : nullptr;
                              QWidget *around = bar && bar->isVisibleTo(w) ? bar : pane->view();
                              const QRectF P = frameIn(around, w);
                              mk.insert(QStringLiteral("rect"), QRectF(P.x(), P.bottom() - 60, P.width(), 70));
                          }};
        // The card's title item, the question mark and the question-side edit button of the
        // note editor.
        steps << TourStep{tourMark(none, "Enter the title of the note here", 0, 2), [this, w](QVariantMap &mk) {
                              NoteEditView *editor = noteEditorOf(scene());
                              NoteCardView *card = editor ? editor->noteEditor() : nullptr;
                              const QRectF item = card ? card->itemRectOfIndex(1) : QRectF();
                              if (item.isNull()) {
                                  skipStep(mk);
                                  return;
                              }
                              // Followed: the editor may still be laying its card out as the
                              // step begins, and the title item moves with it.
                              QPointer<NoteCardView> guard = card;
                              const auto titleItem = [guard, w](const QRectF &) {
                                  if (!guard)
                                      return QRectF();
                                  const QRectF at = guard->itemRectOfIndex(1);
                                  return QRectF(QPointF(guard->mapTo(w, at.topLeft().toPoint())), at.size())
                                      .adjusted(-20, -20, 20, 20);
                              };
                              mk.insert(QStringLiteral("rect"), titleItem(QRectF()));
                              if (m_overlay)
                                  m_overlay->followElement(card, titleItem);
                          }};
        // The editor has no question-mark or question-side edit button of its own: the card
        // itself shows its question side, and the next step opens the question's editing.
        steps << TourStep{tourMark(none, "View the question side of the card", 0, 0), [this, w](QVariantMap &mk) {
                              NoteEditView *editor = noteEditorOf(scene());
                              QWidget *card = editor ? editor->noteEditor() : nullptr;
                              pointAt(mk, card && card->isVisibleTo(w) ? card : nullptr, w,
                                      [](const QRectF &r) { return r.adjusted(-20, -20, 20, 20); });
                          }};
        steps << TourStep{tourMark(none, "Edit the question side of the card", 0, 0), [this, w](QVariantMap &mk) {
                              NoteEditView *editor = noteEditorOf(scene());
                              if (editor)
                                  editor->questionSide();
                              QWidget *card = editor ? editor->noteEditor() : nullptr;
                              pointAt(mk, card && card->isVisibleTo(w) ? card : nullptr, w,
                                      [](const QRectF &r) { return r.adjusted(-20, -20, 20, 20); });
                          }};
        steps << TourStep{tourMark(none, "Select one or several parts of the note as the question of the card.\nUse a rectangular or lasso to blur any portion of the card", 0, 2),
                          [this, w](QVariantMap &mk) {
                              NoteEditView *editor = noteEditorOf(scene());
                              QWidget *bv = boardViewOf(scene());
                              if (!editor || !bv) {
                                  skipStep(mk);
                                  return;
                              }
                              // The editor's question settings: the card lets the user pick
                              // the parts that form its question. The cut-out is the card as
                              // the editor shows it; a fixed rectangle in the board's middle
                              // filled a small window, and the caption found no room but over
                              // the card.
                              editor->editQuestion();
                              QPointer<NoteEditView> guard = editor;
                              QPointer<QWidget> board = bv;
                              const auto shownCard = [guard, board, w](const QRectF &) {
                                  if (!guard || !board)
                                      return QRectF();
                                  QWidget *card = guard->noteEditor();
                                  const QRectF editorFrame = frameIn(guard, w);
                                  const QRectF r = card && card->isVisibleTo(w) ? frameIn(card, w).intersected(editorFrame)
                                                                               : editorFrame;
                                  return r.adjusted(-10, -10, 10, 10).intersected(frameIn(board, w));
                              };
                              mk.insert(QStringLiteral("rect"), shownCard(QRectF()));
                              if (m_overlay)
                                  m_overlay->followElement(editor, shownCard);
                              bringToFront(0.2);
                          }};
        return steps;
    }

    if (tour == Flashcards) {
        // Cards are played from the board's flashcards button; the desktop board has none, and
        // the notebook's search field's card filter button, whose filter starts the review,
        // stands in; without either, the Cards menu's title does.
        QWidget *review = named("reviewBtn");
        if (!review)
            review = cardFilterButton();
        const QRectF V = review ? frameIn(review, w) : menuTitleFor(QStringLiteral("FlashcardsPlay"), w);
        const bool anchored = !V.isNull();
        const double x0 = V.x() + (V.width() - 200) / 2, y0 = V.bottom() + 10;
        const QRectF A = review ? circleAround(V, w) : aroundMenuTitle(V, w), P(x0, y0 + 150, 200, 300),
                     Q(x0 - 10, y0 - 10, 220, V.height() + 20);
        NoteSearchViewController *pane = notebookPaneOf(s);
        steps << TourStep{tourMark(A, "Start Flashcards playing", review ? 1 : 0, 0), [anchored](QVariantMap &mk) {
                              if (!anchored)
                                  skipStep(mk);
                          }};
        steps << TourStep{tourMark(P, "You could set the filter options before or after starting", 0, 2),
                          [this, pane, review, anchored, V](QVariantMap &mk) {
                              if (!pane || !anchored) {
                                  skipStep(mk);
                                  return;
                              }
                              if (review)
                                  pane->flashcards(review);
                              else
                                  pane->flashcardsAt(V.toRect());
                              // The filter's choices, in the card filter as it opened; the
                              // cut-out was a fixed rectangle across the filter's middle.
                              QWidget *choices = visibleChild(window(), "cardFilterChoices");
                              if (!choices) {
                                  skipStep(mk);
                                  return;
                              }
                              pointAt(mk, choices, window());
                              if (m_overlay)
                                  m_overlay->followElement(choices);
                              bringToFront(0.2);
                          }};
        // Playing the cards in question and answer: the Cards menu's Play. The card filter has
        // no study button, and the rectangle under the filter's button stood over the
        // filter's heading.
        steps << TourStep{tourMark(Q, "Study Flashcards in default question / answer mode", 0, 0), [w](QVariantMap &mk) {
                              pointAtOrMenu(mk, nullptr, "FlashcardsPlay", w);
                          }};
        steps << TourStep{tourMark(P, "Switch between question and answer", 1, 2), [this, s, pane, w](QVariantMap &mk) {
                              if (!pane || !documentPaneOf(s)) {
                                  skipStep(mk);
                                  return;
                              }
                              // The filter is set: it closes as the review starts, or it
                              // stood over the card under review and on after the tour.
                              NotebookPaneServices::shared()->dismissCardFilterPanel();
                              pane->study();
                              // Turning the card over: the board's Flip button while its card
                              // bar shows, else the Cards menu's Turn Over. The corner of the
                              // document pane it circled holds nothing here, and its circle
                              // stood half off the window.
                              pointAtOrMenu(mk, named("flashcardsFlipBtn"), "FlashcardFlip", w);
                          }};
        steps << TourStep{tourMark(P, "You can rate the review result, Corvanelle will automatically remind you to review again according to the learning curve at the appropriate time", 0, 2),
                          [this, w](QVariantMap &mk) {
                              NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("FlipFlashcard"), this);
                              // The rating buttons, Hard, Good and Easy, all three: the answer
                              // control stays hidden behind them, and its frame, narrower,
                              // lit the middle one alone.
                              NoteEditView *editor = noteEditorOf(scene());
                              QPointer<NoteEditView> guard = editor;
                              const auto answers = [guard, w](const QRectF &fallback) {
                                  QRectF all;
                                  if (guard) {
                                      for (QWidget *b : {static_cast<QWidget *>(guard->hardButton()),
                                                         static_cast<QWidget *>(guard->goodButton()),
                                                         static_cast<QWidget *>(guard->easyButton())}) {
                                          if (b && b->isVisibleTo(w))
                                              all = all.isNull() ? frameIn(b, w) : all.united(frameIn(b, w));
                                      }
                                  }
                                  return (all.isNull() ? fallback : all).adjusted(-10, -10, 10, 10);
                              };
                              pointAt(mk, editor ? editor->testResult() : nullptr, w, answers);
                              // The editor may still be sliding in (it opened a step ago, and a
                              // busy machine draws the slide late): the hole goes with it.
                              if (editor && editor->testResult() && m_overlay)
                                  m_overlay->followElement(editor->testResult(), answers);
                          }};
        steps << TourStep{tourMark(P, "Autoplay the flashcards with Text to Speech", 1, 0), [this, w](QVariantMap &mk) {
                              // Reading aloud: the board's flashcard bar's button beside Flip,
                              // else the Cards menu's Read Aloud.
                              pointAtOrMenu(mk, named("flashcardsTTSBtn"), "FlashcardSpeech", w);
                          }};
        return steps;
    }

    // Outline and mind map.
    // The notebook view: the split handle's arrow that widens the notebook while the board
    // shows it (the next step makes the switch), else the View menu's Notebook.
    QWidget *notebookBtn = splitArrow(false);
    if (!notebookBtn)
        notebookBtn = named("notebookBtn");
    const QRectF notebookMenu = menuTitleFor(QStringLiteral("FullNotesMode"), w);
    const QRectF A = notebookBtn ? circleAround(frameIn(notebookBtn, w), w)
                     : notebookMenu.isNull() ? none
                                             : aroundMenuTitle(notebookMenu, w);
    NoteSearchViewController *pane = notebookPaneOf(s);
    QPointer<QWidget> notebookArrow = notebookBtn;
    steps << TourStep{tourMark(A, "Switch to notebook view to organize notes", notebookBtn ? 1 : 0, 0), [this, A, notebookArrow, w](QVariantMap &mk) {
                          if (A.isNull())
                              skipStep(mk);
                          else if (notebookArrow && m_overlay)
                              m_overlay->followElement(notebookArrow, circleIn(w));
                      }};
    steps << TourStep{tourMark(A, "Switch between Outline view and Mindmap view", 0, 0), [this, board, pane, w](QVariantMap &mk) {
                          if (board)
                              board->setDisplayMode(0);
                          if (pane) {
                              pane->setSegHybridIndex(0);
                              pane->switchViewHybrid();
                          }
                          QWidget *seg = named("segControl");
                          QWidget *bv = boardViewOf(scene());
                          if (!seg || !bv) {
                              // The desktop's switch is the notebook bar's Outline button,
                              // which shows the notebook's outline over its mind map.
                              if (QWidget *outline = named("searchOrganizeBtn")) {
                                  pointAt(mk, outline, w, circleIn(w));
                                  return;
                              }
                              // The View menu's Outline and Mind Map choices, without the switch.
                              const QRectF menu = menuTitleFor(QStringLiteral("OutlineMode"), w);
                              if (menu.isNull())
                                  skipStep(mk);
                              else
                                  pointAtMenuTitle(mk, menu, w);
                              return;
                          }
                          const QRectF G = frameIn(seg, w);
                          const double W = bv->width() - 2 * seg->x();
                          mk.insert(QStringLiteral("rect"), QRectF(G.x(), G.y(), W, G.height()).adjusted(-10, -10, 10, 10));
                      }};
    steps << TourStep{withArrow(tourMark(A, "Organize in Outline\nSwipe to Indent / Outdent", 0, 0), "outline_coachmark1"),
                      [this](QVariantMap &mk) { outlineRow(mk); }};
    steps << TourStep{withArrow(tourMark(A, "Organize in Outline\nLongPress drag to change order", 0, 2), "outline_coachmark2"),
                      [this](QVariantMap &mk) { outlineRow(mk); }};
    steps << TourStep{withArrow(tourMark(A, "Organize in Mindmap\nDrag to change hierarchy or position", 1, 2), "mindmap_coachmark"),
                      [this, pane, w](QVariantMap &mk) {
                          if (pane) {
                              pane->setSegHybridIndex(1);
                              pane->switchViewHybrid();
                          }
                          pointAt(mk, named("noteMindMap"), w,
                                  [](const QRectF &r) { return square80(r).adjusted(-100, -100, 100, 100); });
                      }};
    steps << TourStep{tourMark(A, "Create a new empty note in Outline and Mindmap\nYou can add comments or highlight later", 1, 0),
                      [this, w](QVariantMap &mk) { pointAt(mk, named("newgroupBtn"), w, circleIn(w)); }};
    // Multiple selection: the board's edit button, or the map's Select notes button.
    const auto selectButton = [this] {
        QWidget *edit = named("editBtn");
        return edit ? edit : named("snippetBtn");
    };
    steps << TourStep{tourMark(A, "Multiple selection editing", 0, 0),
                      [selectButton, w](QVariantMap &mk) { pointAt(mk, selectButton(), w); }};
    steps << TourStep{tourMark(A, "You can change color,add tags,merge,regroup,clone", 0, 0), [this, pane, w, selectButton](QVariantMap &mk) {
                          QWidget *edit = selectButton();
                          if (!pane || !edit) {
                              skipStep(mk);
                              return;
                          }
                          const QRectF editFrame = frameIn(edit, w);
                          pane->edit();
                          // The bar of what a selection can do, its colour button first, as
                          // it shows with the editing. Its Select button stands apart at the
                          // map's corner, and the two together lit an empty strip between
                          // them, the bar's first buttons left out.
                          QWidget *color = named("colorBtn");
                          QWidget *bar = color ? color->parentWidget() : nullptr;
                          if (bar && bar->isVisibleTo(w)) {
                              pointAt(mk, bar, w);
                              if (m_overlay)
                                  m_overlay->followElement(bar);
                              return;
                          }
                          mk.insert(QStringLiteral("rect"), color ? editFrame.united(frameIn(color, w)) : editFrame);
                      }};
    steps << TourStep{tourMark(A, "You can also multi-select by search", 0, 0), [this, board, pane, w](QVariantMap &mk) {
                          bool checked = false;
                          if (board && board->canProcessKeyDown(QStringLiteral("NotebookSearch"), 0, &checked))
                              board->keyDown(QStringLiteral("NotebookSearch"), 0);
                          QLineEdit *bar = pane ? pane->searchBar() : nullptr;
                          if (!pane || !bar || !bar->isVisibleTo(w)) {
                              skipStep(mk);
                              return;
                          }
                          bar->setText(QStringLiteral("#mindmap"));
                          pane->loadNotes(bar->text());
                          // Both the pane's own popover (the tag suggestions its search bar
                          // opened) and the board's it shows through.
                          pane->dismissPanePopover(false);
                          pane->dismissPopover();
                          mk.insert(QStringLiteral("rect"), frameIn(bar, w));
                          bringToFront(0.5);
                      }};
    return steps;
}

QWidget *GuidedTours::cardFilterButton() const
{
    // The field draws its trailing action as a button of its own.
    NoteSearchViewController *pane = notebookPaneOf(scene());
    QLineEdit *bar = pane ? pane->searchBar() : nullptr;
    QWidget *w = window();
    if (!bar || !w || !bar->isVisibleTo(w))
        return nullptr;
    for (auto *b : bar->findChildren<QToolButton *>()) {
        if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String("searchBookmark")
            && b->isVisibleTo(w))
            return b;
    }
    return nullptr;
}

QWidget *GuidedTours::splitArrow(bool widensDocument, bool whereverItStands) const
{
    // The split handle's arrow that widens the document is the left one while the notebook is
    // on the left, the right one once the notebook moved to the right; the other widens the
    // notebook.
    auto *board = boardOf(scene());
    if (!board)
        return nullptr;
    QWidget *arrow = named(board->rightMapMode() == widensDocument ? "resizeRightBtn" : "resizeLeftBtn");
    // The handle stands half off the window's edge with the notebook or the document alone,
    // one arrow inside the window and one outside: an arrow on a handle the window cuts is
    // not one to point at (its circle stood half off the screen).
    QWidget *w = window();
    QWidget *handle = arrow ? arrow->parentWidget() : nullptr;
    if (!arrow || !w || !handle)
        return nullptr;
    if (!whereverItStands && !QRectF(w->rect()).contains(frameIn(handle, w)))
        return nullptr;
    return arrow;
}

void GuidedTours::showDocumentAlone(QlUIZizidozevuController *board)
{
    if (!board)
        return;
    // Through the split, as the handle's arrow does, so the board keeps the document alone
    // when it lays itself out again.
    board->setBookSplitMode(2);
    if (board->displayMode() != 2)
        board->setDisplayMode(2);
}

void GuidedTours::dismissTourMenu()
{
    PopupActionMenu *menu = m_tourMenu;
    m_tourMenu = nullptr;
    if (menu && menu == PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
}

void GuidedTours::excerptFocus(QVariantMap &mark)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookNote *note = tool ? tool->getNoteFromId(QString::fromLatin1(kSampleNoteId)) : nullptr;
    BookViewController *reader = readerOf(scene());
    QWidget *w = window();
    if (!note || !reader || !w) {
        // Nothing to focus: the step keeps its rectangle, or is passed over without one.
        if (mark.value(QStringLiteral("rect")).toRectF().isNull())
            skipStep(mark);
        return;
    }
    reader->setPdfFocusNoteAndOpenContextMenu(note);
    // The tour opened it, so the tour's end closes it (the window leaves a menu open while a
    // tour plays).
    m_tourMenu = PopupActionMenu::currentMenu();
    // The caption goes clear of the menu, which the step's words are about; it stood over the
    // menu's items.
    if (m_tourMenu && m_tourMenu->isVisible())
        keepClear(mark, frameIn(m_tourMenu, w));
    PDFPageScrollView *page = reader->currPageView();
    PDFPageView *view = page ? page->imageView() : nullptr;
    QRectF united;
    const QVariantList selections = note->userData().toMap().value(QStringLiteral("selLst")).toList();
    for (const QVariant &v : selections) {
        if (!view)
            break;
        const QRectF r = view->cvtRectToView(v.toMap().value(QStringLiteral("rect")).toRectF());
        const QRectF inWindow(QPointF(view->mapTo(w, r.topLeft().toPoint())), r.size());
        united = united.isNull() ? inWindow : united.united(inWindow);
    }
    if (!united.isNull())
        mark.insert(QStringLiteral("rect"), united.adjusted(-30, -30, 30, 30));
}

void GuidedTours::menuSquare(QVariantMap &mark, double offset)
{
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    QWidget *w = window();
    if (!menu || !menu->isVisible() || !w) {
        skipStep(mark);
        return;
    }
    const QRectF M = frameIn(menu, w);
    const double c = (80 - M.height()) / 2;
    mark.insert(QStringLiteral("rect"), QRectF(M.x() + offset - c, M.y() - c, 80, 80));
}

void GuidedTours::outlineRow(QVariantMap &mark)
{
    auto *table = qobject_cast<DigestTableView *>(named("noteTableView"));
    if (!table || !window()) {
        skipStep(mark);
        return;
    }
    const QRectF row = selectMiddleRow(table);
    if (!row.isNull()) {
        mark.insert(QStringLiteral("rect"), row);
        // The caption talks about the rows: it stands clear of them all, not over the first.
        keepClear(mark, visibleRowsFrame(table));
        return;
    }
    // An outline made a moment ago (the view switch of a step passed over just before) loads
    // its rows on the next turn: the step keeps its start rectangle until they are there.
    QPointer<GuidedTours> self(this);
    QPointer<CoachMarksView> overlay = m_overlay;
    QPointer<DigestTableView> outline = table;
    const int index = overlay ? overlay->currentIndex() : -1;
    AsyncTaskManager::performBlockDelay(
        [self, overlay, outline, index] {
            if (!self || !overlay || !outline || overlay->cleanedUp() || overlay->currentIndex() != index)
                return;
            const QRectF later = self->selectMiddleRow(outline);
            if (!later.isNull()) {
                overlay->setCutout(later);
                overlay->setKeepClear({self->visibleRowsFrame(outline)});
            }
        },
        0.1);
}

QRectF GuidedTours::visibleRowsFrame(DigestTableView *table) const
{
    QWidget *w = window();
    QRectF rows;
    if (!w || !table)
        return rows;
    for (const TableIndex &index : table->indexesForVisibleRows()) {
        const QRect frame = table->frameForRow(index);
        const QRectF inWindow(QPointF(table->viewport()->mapTo(w, frame.topLeft())), QSizeF(frame.size()));
        rows = rows.isNull() ? inWindow : rows.united(inWindow);
    }
    // The line under them that adds a row goes with them.
    if (QWidget *footer = table->tableFooterView(); footer && !rows.isNull() && footer->isVisibleTo(w))
        rows = rows.united(frameIn(footer, w));
    // Rows partly scrolled out count only where the outline shows them.
    return rows.intersected(frameIn(table->viewport(), w));
}

QRectF GuidedTours::selectMiddleRow(DigestTableView *table) const
{
    QWidget *w = window();
    if (!w)
        return {};
    table->setContentOffset(0);
    const QList<TableIndex> rows = table->indexesForVisibleRows();
    if (rows.isEmpty())
        return {};
    const TableIndex middle = rows.at((rows.size() - 1) / 2);
    table->setSelIndexPathReloadShift(middle, false, false);
    const QRect frame = table->frameForRow(middle);
    return QRectF(QPointF(table->viewport()->mapTo(w, frame.topLeft())), QSizeF(frame.size()));
}

void GuidedTours::coachMarksViewWillNavigateToIndex(CoachMarksView *view, int index, QVariantMap &markDef)
{
    if (view != m_overlay || m_coach->tourSlot(m_tour) != view || index < 0 || index >= m_steps.size())
        return;
    if (m_steps.at(index).onArrival)
        m_steps.at(index).onArrival(markDef);
}

void GuidedTours::coachMarksViewDidCleanup(CoachMarksView *view)
{
    if (view != m_overlay)
        return;
    endTour(m_tour);
    m_overlay = nullptr;
    m_steps.clear();
    m_coach->clearTourSlots();
    // The user guide, as Help ▸ User Guide shows it: the guide installed with the program
    // beside the window, else the library's guide notebook. That notebook has no document, and
    // opened over the tour's document it left the board empty.
    QPointer<UIKitBridgeAppDelegate> s = scene();
    QPointer<QWidget> w = window();
    AsyncTaskManager::performBlockDelay(
        [s, w] {
            if (w && UserGuideWindow::showGuide(w))
                return;
            QlUIRootViewController *root = rootOf(s);
            if (root && root->hasUserManual())
                root->userManual(nullptr);
        },
        0.2);
}

void GuidedTours::endTour(Tour tour)
{
    UIKitBridgeAppDelegate *s = scene();
    // The excerpt's menu a step opened goes with the tour, however it ends (Escape included):
    // it stood on over the page after the tour.
    dismissTourMenu();
    if (tour == OutlineAndMindmap) {
        if (NoteSearchViewController *pane = notebookPaneOf(s)) {
            if (QLineEdit *bar = pane->searchBar()) {
                bar->clear();
                bar->clearFocus();
            }
            pane->loadNotes(QString());
            if (pane->isEditing())
                pane->edit();
        }
    } else if (tour == HighlightAndCorvanelle) {
        QPointer<UIKitBridgeAppDelegate> guard = s;
        AsyncTaskManager::performBlockDelay(
            [guard] {
                QlUIDetailViewController *pane = documentPaneOf(guard);
                if (SideNotesColumn *column = pane ? pane->fNoteLineController() : nullptr)
                    column->endFootNoteEditing();
            },
            0.5);
    } else if (tour == Flashcards) {
        NotebookPaneServices::shared()->dismissCardFilterPanel();
        if (NoteEditView *editor = noteEditorOf(s))
            editor->closeNoteEdit();
        QPointer<UIKitBridgeAppDelegate> guard = s;
        AsyncTaskManager::performBlockDelay(
            [guard] {
                QWidget *bv = boardViewOf(guard);
                if (bv && bv->width() >= 640)
                    boardOf(guard)->setDisplayMode(1);
            },
            0.5);
    } else if (tour == EditCard) {
        if (QlUIRootViewController *root = rootOf(s))
            root->dismissModalViewController();
        QObject *self = this;
        AsyncTaskManager::performBlockDelay(
            [self] {
                NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CancelEditNote"), self);
            },
            0.5);
    }
    m_coach->reportTourEvent(QString::fromLatin1(kTourEvents[tour]));
}

bool GuidedTours::showTutorial(QWidget *w)
{
    QWidget *parent = w ? w : window();
    if (!parent)
        return false;
    auto *home = new TutorialHomeController(parent);
    home->setAttribute(Qt::WA_DeleteOnClose);
    if (QlUIRootViewController *root = rootOf(scene()))
        root->presentModalViewController(home);
    else
        home->show();
    return true;
}

bool GuidedTours::showVideoGuide(QWidget *w)
{
    QWidget *parent = w ? w : window();
    if (!parent)
        return false;
    if (QlUIRootViewController *root = rootOf(scene()))
        root->dismissPopover();
    QWidget *guide = VideoGuideController::present(parent);
    if (QlUIRootViewController *root = rootOf(scene()); root && guide)
        root->presentModalViewController(guide);
    return guide != nullptr;
}

} // namespace guidance
