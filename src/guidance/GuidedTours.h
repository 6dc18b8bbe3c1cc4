// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The five guided tours over the real panes of the main window, the tutorial and the video
// guide, installed into the shared coach task manager at start-up. A tour drives the window
// into the state each step talks about, then points at the element that step names; an
// element that this window does not have is passed over, never imitated. One tour at a time:
// a start while another stages or plays is ignored.
//
// Elements this window does not make, whose steps are therefore passed over: the study
// board's document-mode, notebook-mode and review buttons (bookBtn, notebookBtn, reviewBtn),
// its own search bar, multiple-selection edit button and new-group button (editBtn,
// newgroupBtn; the board keeps these fields empty, and its edit bar is lent to the notebook
// pane without them), and the note editor's question mark, question-side edit button and
// speech button (questionMark, editButton, speechButton; the editor's own controls are a
// fixed set without them). Elements are looked for inside the study board, or inside its
// open note editor, never in the library beside it. The notebook pane's view switches
// (segControl, segControlHybrid) exist but stay hidden.

#include <app/QlCoachTaskManager.h>

#include "CoachMarksView.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

class DigestTableView;
class PopupActionMenu;
class QlUIZizidozevuController;
class UIKitBridgeAppDelegate;

namespace guidance {

// Identities of the sample content the tours open.
extern const char *const kSampleTopicId;
extern const char *const kSampleNoteId;
extern const char *const kSampleDocumentId;

struct TourStep
{
    QVariantMap mark;                              // the definition the overlay copies
    std::function<void(QVariantMap &)> onArrival;  // drives the window, sets "rect" or "skip"
};

class GuidedTours final : public QObject, public QlCoachTours, public CoachMarksDelegate
{
    Q_OBJECT
public:
    explicit GuidedTours(QlCoachTaskManager *coach, QObject *parent = nullptr);
    ~GuidedTours() override;

    // Makes the tours, the tutorial and the video guide the shared manager's.
    static void install();

    bool isAvailable() const override { return true; }
    bool startTour(Tour tour) override;
    bool showTutorial(QWidget *window) override;
    bool showVideoGuide(QWidget *window) override;

    // The window the tours play over (the active one by default).
    void setScene(UIKitBridgeAppDelegate *scene);
    CoachMarksView *overlay() const { return m_overlay; }
    // The steps of a tour as they stand for the window now (before any arrival).
    QList<TourStep> stepsOf(Tour tour);

    void coachMarksViewWillNavigateToIndex(CoachMarksView *view, int index, QVariantMap &markDef) override;
    void coachMarksViewDidCleanup(CoachMarksView *view) override;

    // Geometry of the steps.
    static QRectF square80(const QRectF &r);
    // The 80-point square centred on an element, moved inside the window where it stood partly
    // outside.
    static QRectF circleAround(const QRectF &frame, const QWidget *window);
    static QRectF frameIn(const QWidget *w, const QWidget *window);
    // The menu bar's title of the menu that holds `command`, in the window's coordinates;
    // null without a menu bar or such an item.
    static QRectF menuTitleFor(const QString &command, const QWidget *window);
    // The cut-out round a menu's title: the title a little larger, inside the window.
    static QRectF aroundMenuTitle(const QRectF &title, const QWidget *window);

private:
    UIKitBridgeAppDelegate *scene() const;
    QWidget *window() const;
    // A shown element of the study board by object name.
    QWidget *named(const char *name) const;
    QWidget *visibleChild(QWidget *scope, const char *name) const;
    void beginWithSample(Tour tour, double delay);
    void present(Tour tour);
    void bringToFront(double delay);
    void endTour(Tour tour);
    // The split handle's arrow that widens the document (or the notebook) when the whole
    // handle is on screen, or, asked so, wherever the shown handle stands.
    QWidget *splitArrow(bool widensDocument, bool whereverItStands = false) const;
    // The notebook search field's card filter button when on screen.
    QWidget *cardFilterButton() const;
    void showDocumentAlone(QlUIZizidozevuController *board);
    // Closes the excerpt's menu a step opened, when it is still the one shown.
    void dismissTourMenu();
    void excerptFocus(QVariantMap &mark);
    void menuSquare(QVariantMap &mark, double offset);
    void outlineRow(QVariantMap &mark);
    // Selects the middle one of the outline's visible rows; its frame in the window, or the
    // null rectangle while the outline shows no row.
    QRectF selectMiddleRow(DigestTableView *table) const;
    // The outline's rows on screen with the line under them, together, in the window.
    QRectF visibleRowsFrame(DigestTableView *table) const;

    QlCoachTaskManager *m_coach;
    QPointer<UIKitBridgeAppDelegate> m_scene;
    QPointer<CoachMarksView> m_overlay;
    QPointer<PopupActionMenu> m_tourMenu;
    QList<TourStep> m_steps;
    Tour m_tour = BookImport;
};

} // namespace guidance
