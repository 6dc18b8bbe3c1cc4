// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notes search pane of a study board: a search field above an outline of notes, a top and
// a bottom bar of outline commands, and a place for the document pane's text-search results.
// It shows the notes of the current notebook, the document search, or the notes of all
// notebooks (the two segmented controls choose). The board holds two instances (the notes
// search and the search in documents) and places them; everything above the pane goes
// through its QuickSearchHost. Main thread only.

#include "QuickSearchHost.h"
#include "QuickSearchLayout.h"

#include <platform/ui/ViewController.h>

#include <QPointer>
#include <QRectF>
#include <QVariantMap>

#include <functional>

class Button;
class DigestTableView;
class ForumMindMapController;
class FlatSegmentedControl;
class PanGestureRecognizer;
class PopupActionMenu;
class QlUIPopoverController;
class QLineEdit;
class QlBookNote;
struct Notification;

class NoteQuickSearchController : public ViewController
{
    Q_OBJECT
public:
    explicit NoteQuickSearchController(QuickSearchHost *host = nullptr, QObject *parent = nullptr);
    ~NoteQuickSearchController() override;

    QuickSearchHost *host() const { return m_host; }

    // Configuration set by the board before the pane shows.
    bool marginMode() const { return m_marginMode; }
    void setMarginMode(bool on) { m_marginMode = on; }
    bool popoverSearch() const { return m_popoverSearch; }
    void setPopoverSearch(bool on) { m_popoverSearch = on; }
    bool selectTextOnAppear() const { return m_selectTextOnAppear; }
    void setSelectTextOnAppear(bool on) { m_selectTextOnAppear = on; }
    // Rounds the corners of the pane and of its container (0: square), kept through resizes.
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    QWidget *containerView() const { return m_container; }
    DigestTableView *tableView() const { return m_table; }
    QLineEdit *searchBar() const { return m_searchBar; }
    FlatSegmentedControl *segControl() const { return m_segControl; }
    FlatSegmentedControl *researchSegControl() const { return m_researchSegControl; }
    QWidget *dragHandler() const { return m_dragHandler; }
    // The status strips above and below show only while the pane is docked beside the board.
    void setStatusViewsHidden(bool hidden);
    // A command button or bar by its object name ("filterButton" …).
    QWidget *control(const QString &name) const;

    bool searchBookMode() const { return m_searchBookMode; }
    bool isDirty() const { return m_dirty; }
    // YES only when the stored field is on, the outline is editable and the board organises.
    bool zoomMode() const;
    quicksearch::Mode mode() const;

    // ----- Search text -----
    static QString getSearchText(const QString &key, const QString &topicid);
    static void setSearchText(const QString &text, const QString &key, const QString &topicid);
    // The typing path: store, then reload once typing pauses.
    void searchTextDidChange(const QString &text);
    // A text from another component, applied at once.
    void changeText(const QString &text);
    // Gives the text to the outline (and in notes mode to the mind map) and reloads.
    void loadNotes(const QString &text);
    void beginEditing();
    void endEditing();

    // ----- Modes and commands -----
    void switchMode(QObject *sender);
    void edit(QObject *sender);
    void done();
    void snippet();
    void toggleMultiEdit();
    void multiEdit();
    void cancelSelect();
    // Publishes the current search as a shortcut activity of the window ("SetShortcutUserActivity").
    void delaySetShortcut();
    // Narrows the notebook to the search text's matches and closes the pane.
    void focus();
    // The contents menu (`tocButton`): notes with the document's table of contents, and
    // organising the notebook in the outline.
    void organize();
    void toggleToc();
    void goOutline();
    // The operation menu (`operationButton`) of the all-notebooks search: snippet rows and
    // multi-selection; empty in the document contents mode.
    void menuOperation();
    // The more menu: multi-selection through the notebook pane, search focus and emphasis
    // marking. No button of the pane opens it; a right click on its bars does, hanging it
    // from `at` (pane coordinates; the pane's middle when null).
    void more(const QPoint &at = {});
    QlUIPopoverController *popover() const;
    // The copy-mode menu at the copy button: reference, clone or cut the selected notes.
    void cpyNotes();
    PopupActionMenu *copyMenu() const;
    // 0 clone, 1 cut, 2 reference: the selected notes, in outline order, on the clipboard;
    // answers the number of items placed.
    int cpyNotesMode(int mode);
    void mask();
    void doneMask();
    void toggleMaskMode();
    void toggleSyncTitle();
    void toggleZoomMode();
    void toggleSwipe();
    void toggleAll();
    void multiEditModeChange();
    // Sets up the outline for the mode and reloads it when needed.
    void refresh();

    // The small map docked under the outline for a note opened from the all-notebooks search.
    void openMindMap(const Notification &n);
    void closeMindMap();
    ForumMindMapController *mindmapController() const;
    // Annotation changes list the document's annotations again while the document search
    // shows with an empty text.
    void annotationsDirty(const Notification &n);
    void refreshAnnotationSearch();
    bool annotationsAreDirty() const { return m_annotationsDirty; }

    // Resizing by dragging the bottom edge of the floating panel.
    bool panShouldBegin(QPointF startInView) const;
    void panBegan(QPointF startInView);
    void panChanged(QPointF locationInView);
    void panEnded();

    // The keyboard frame in the pane's view (empty: none).
    void setKeyboardFrame(const QRectF &frame);

    // How the pane puts work off (default: cancel-then-perform on the main thread). Tests
    // run the steps when they choose.
    using Scheduler = std::function<void(const QString &name, int delayMs, std::function<void()>)>;
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }
    using Canceller = std::function<void()>;
    void setCanceller(Canceller cancelAll) { m_cancelAll = std::move(cancelAll); }

signals:
    // After every layout pass (tests and screenshots).
    void laidOut();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Button *makeButton(const char *name, const QString &title, const QString &tooltip,
                       const QString &image, void (NoteQuickSearchController::*action)());
    void observe(const char *name, std::function<void(const Notification &)> handler,
                 QObject *object = nullptr);
    void post(const QString &name, const QVariantMap &info = {});
    void refreshTheme();
    // The rounded plates behind the on and pressed states of the Emphasis, Select and Sync title
    // toggles, at the buttons' sizes.
    void refreshTogglePlates();
    void applyControlRules();
    void applyCommonRules();
    void setHidden(const char *name, bool hidden);
    bool isHidden(const char *name) const;
    void storeTyped(const QString &text);
    // Puts a text into the field without its signals, remembers it and enables focusing.
    void putText(const QString &text);
    void schedule(const QString &name, int delayMs, std::function<void()> step);
    void cancelScheduled();
    QString currentTopic() const;
    int studyMode() const;
    void filter();
    // The card filter panel's choice: the field shows it and the notes are searched at once.
    void filterChosen(const QString &text);
    void closeOutline();
    void showUnavailable(const QString &what);
    QlBookNote *visibleFocusNote() const;
    // The pane's window is one the application has put behind.
    bool inBackground();
    // Closes the pane's menu popover, if one is open.
    void closePopover();
    // Shows the outline's focus note again once the board has laid itself out.
    void focusAfterLayout(int delayMs);
    // A menu of command rows in the pane's popover, hanging from `anchor` (from the pane's
    // middle when it is hidden).
    void presentMenu(const QVariantList &rows, int rowHeight, QWidget *anchor, const QString &name);
    void presentMenuFrom(const QVariantList &rows, int rowHeight, const QRect &from, const QString &name);
    void appearInBookMode();
    void layers();

    QuickSearchHost *m_host;
    QPointer<QWidget> m_container;
    DigestTableView *m_table = nullptr;
    QLineEdit *m_searchBar = nullptr;
    FlatSegmentedControl *m_segControl = nullptr;
    FlatSegmentedControl *m_researchSegControl = nullptr;
    QWidget *m_operationBar = nullptr;
    QWidget *m_statusView = nullptr;
    QWidget *m_statusViewBottom = nullptr;
    QWidget *m_dragHandler = nullptr;
    QHash<QString, QWidget *> m_controls;
    PanGestureRecognizer *m_panG = nullptr;
    QPointer<PopupActionMenu> m_copyMenu;
    QPointer<QlUIPopoverController> m_popover;
    QPointer<ForumMindMapController> m_mindmapController;

    bool m_marginMode = false;
    double m_cornerRadius = 0;
    bool m_popoverSearch = false;
    bool m_selectTextOnAppear = false;
    bool m_dirty = false;
    bool m_digestInited = false;
    bool m_searchBookMode = false;
    QString m_searchBookTopic;
    QString m_searchBookMd5;
    QString m_searchTopicMd5;
    bool m_annotationsDirty = false;
    bool m_searchEditing = false;
    bool m_zoomField = false;
    QRectF m_keyboard;
    double m_panOffset = 0;
    Scheduler m_schedule;
    Canceller m_cancelAll;
};
