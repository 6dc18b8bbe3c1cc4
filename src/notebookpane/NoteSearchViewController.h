// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notebook pane of a window's study board: the notebook's outline (DigestTableView), its
// mind map (MindMapScrollView) or both side by side, kept in step with the database after
// every change and routing the requests that open a note. One per window, made by the study
// board, which is its container controller. Other controllers of the window (study board,
// document pane, reader) are asked through the application's window registry each time and
// never kept. Main thread only.

#include "NotebookPaneBoard.h"

#include <app/QlPanes.h>
#include <outline/OutlineHost.h>

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

class Button;
class DigestTableView;
class QLabel;
class QlBookNote;
class QlModelTool;
class QlWindow;
struct Notification;
namespace mindmap {
class MindMapScrollView;
} // namespace mindmap

// The edit-bar buttons the study board builds and hands over (nullptr: the board has none).
struct NotebookPaneEditButtons
{
    Button *deleteBtn = nullptr, *cutBtn = nullptr, *linkBtn = nullptr, *regroupBtn = nullptr,
           *summaryBtn = nullptr, *mergeBtn = nullptr, *tagBtn = nullptr,
           *questionBtn = nullptr, *colorBtn = nullptr, *indentBtn = nullptr,
           *outdentBtn = nullptr, *copytoBtn = nullptr, *editmoreBtn = nullptr,
           *sortBtn = nullptr;
};

class NoteSearchViewController final : public QlUIViewController, public OutlineHost
{
    Q_OBJECT
public:
    // View modes of the hidden segmented controls.
    enum ViewIndex { OutlineIndex = 0, MindMapIndex = 1, HybridIndex = 2 };
    // Origin flags of a refresh: the view that made the change is not reloaded.
    enum RefreshOrigin { FromOutline = 1, FromMindMap = 2 };
    // A closed note view is kept this long for reuse.
    static constexpr int kCacheMs = 600 * 1000;
    static constexpr int kReloadMs = 100;
    static constexpr int kScrollToNoteMs = 200;
    static constexpr int kOpenDelayMs = 200;
    static constexpr double kNarrowWidth = 640;

    explicit NoteSearchViewController(QObject *parent = nullptr);
    ~NoteSearchViewController() override;

    // ----- State set by the study board -----
    QString currTopic() const { return m_currTopic; }
    // Stores the notebook, remembers the focus note and the hidden-notes state; reloads nothing.
    void setCurrTopic(const QString &topicid);
    QString currBook() const { return m_currBook; }
    void setCurrBook(const QString &md5) { m_currBook = md5; }
    void setEditButtons(const NotebookPaneEditButtons &buttons);
    const NotebookPaneEditButtons &editButtons() const { return m_edit; }
    bool hasHiddenNotes() const { return m_hasHiddenNotes; }
    bool visibleMap() const { return m_visibleMap; }
    QStringList topicList() const override { return m_topicList; }
    void setTopicList(const QStringList &list) { m_topicList = list; }
    bool syncLoadImages() const override { return m_syncLoadImages; }
    void setSyncLoadImages(bool on) { m_syncLoadImages = on; }
    QlBookNote *editingFootNote() const { return m_editingFootNote; }
    void setEditingFootNote(QlBookNote *note) { m_editingFootNote = note; }

    // ----- Views -----
    DigestTableView *noteTableView() const;
    mindmap::MindMapScrollView *noteMindMap() const;
    QWidget *cacheView() const { return m_cacheView; }
    QWidget *containerView() const { return m_containerView; }
    QWidget *outlineContainer() const { return m_outlineContainer; }
    QWidget *mindmapContainer() const { return m_mindmapContainer; }
    QWidget *focusContainer() const { return m_focusContainer; }
    Button *insertBtn() const { return m_insertBtn; }
    Button *ideaButton() const { return m_ideaButton; }
    Button *snippetBtn() const { return m_snippetBtn; }
    Button *dragBtn() const { return m_dragBtn; }
    Button *arrangeBtn() const { return m_arrangeBtn; }
    QWidget *snippetBack() const { return m_snippetBack; }
    QWidget *dragBack() const { return m_dragBack; }
    QWidget *arrangeBack() const { return m_arrangeBack; }
    QLabel *floatBtnView() const { return m_floatBtnView; }
    QWidget *statusView() const { return m_statusView; }

    // ----- View modes -----
    int segIndex() const { return m_seg; }
    int segHybridIndex() const { return m_segHybrid; }
    void setSegIndex(int index) { m_seg = index ? 1 : 0; }
    void setSegHybridIndex(int index) { m_segHybrid = qBound(0, index, 2); }
    bool mixMode() const { return m_mixMode; }
    void setMixMode(bool on) { m_mixMode = on; }
    bool isMixMode() const override;
    // The phone idiom is not served; narrow is the study board under 640 points.
    bool isNarrow() const;
    void switchView();
    void switchViewUseBookFocus(bool useBookFocus);
    void switchViewHybrid();
    void switchMindMap();
    void switchOutline();
    void showMindMap(const QList<QlBookNote *> &notes);
    void showTableView(const QList<QlBookNote *> &notes);
    void showNotebook(const QList<QlBookNote *> &notes);
    void updateFromStudyMode();
    void updateViewStatus();
    void closeMap();
    void clearCache();
    // How many times the cache was emptied (closing and reopening within moments keeps it).
    int clearCacheCount() const { return m_clearCacheCount; }
    void refreshAfterResize();
    void refreshEditBar();
    QColor mindmapColor() const;
    void refreshMindMapColor();
    void refreshTheme();
    void restorePos();
    void viewDidAppear();
    void viewDidDisappear();
    void didReceiveMemoryWarning();
    QString startNoteTableView() const { return m_startNoteTable; }
    QString startNoteMindMap() const { return m_startNoteMap; }
    // New views built since the pane was made (the view cache saves these).
    int outlinesBuilt() const { return m_outlinesBuilt; }
    int mapsBuilt() const { return m_mapsBuilt; }

    // ----- Layout -----
    void viewWillLayoutSubviews();
    void layoutIdea();
    void showBar(bool show);
    bool isEditing() const { return m_editing; }
    void setEditing(bool on) { m_editing = on; }

    // ----- Toolbar -----
    void updateUIStatus();

    // ----- Refresh and note opening -----
    void refreshAfterDBChange(const Notification &n);
    void reloadDigestNotes(const Notification &n);
    void refreshMapNotification(const Notification &n);
    void refreshTextLinks(const Notification &n);
    // The reload every refresh ends in. The notes of a burst are remembered; the last one is
    // selected and scrolled to.
    void refreshMap(QlBookNote *note, bool noupdate, int flags);
    void loadNotes(const QString &text);
    void bookTopicSwitch(const Notification &n);
    void openBookDigestView(const Notification &n);
    void delayOpenWithNote(const QVariantMap &request);
    void delayOpenNote(const QVariantMap &request);
    void focusInPopupEdit(const Notification &n);
    void updateMindMapPos(const QList<QlBookNote *> &notes);
    QStringList updateMindMapNotes() const { return m_updateMindMapNotes; }
    QDateTime draftUpdateTimeStamp() const { return m_draftUpdateTimeStamp; }
    QString lastUpdateTopic() const { return m_lastUpdateTopic; }
    // Reloads carried out (outline rows from the database, map node trees).
    int outlineReloads() const { return m_outlineReloads; }
    int mapReloads() const { return m_mapReloads; }
    int mapScrolls() const { return m_mapScrolls; }
    QString lastOutlineSelection() const { return m_lastOutlineSelection; }
    // Origin flags for a notification's object.
    int originFlags(const QObject *object, bool countSearchOutline) const;
    // Gives a note just made a free, visible place on the map; false when no map is on screen.
    bool initMindmapPosition(QlBookNote *note);

    // ----- OutlineHost: what the pane's outline reads -----
    int studyMode() const override;
    QString topicFocusNoteId() const override;
    QString currentBookMd5() const override { return m_currBook; }
    QString notebookPaneTopic() const override { return m_currTopic; }
    bool lockFocusNote() const override;
    bool clearTopicFocusNote() override;
    bool setTopicFocusNoteId(const QString &noteid) override;
    int displayMode() const override;
    void refreshMap(int flags) override;
    void dismissPopover() override;

    // ----- Whom the pane asks -----
    QlWindow *window() const;
    QlStudyBoard *studyBoard() const;
    NotebookPaneBoard *board() const;
    QlDocumentPane *documentPane() const;
    std::shared_ptr<QlModelTool> modelTool() const;
    // Resolves a note given as a note, an object id or a note id.
    QlBookNote *noteFromValue(const QVariant &value) const;
    // Notes given as a list of any of those forms (a "notes" entry); unknown ones are left out.
    QList<QlBookNote *> notesFromValue(const QVariant &value) const;
    // The study board's view width (the narrow rule), 0 without a board.
    double boardWidth() const;

protected:
    // Appearing, leaving the screen and resizes of the pane's view.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    void viewDidLoad();
    void observe();
    bool own(const Notification &n) const;
    void post(const QString &name, const QVariantMap &info = {});
    void buildOutline();
    void buildMap();
    void dropOutline();
    void dropMap();
    void scheduleFirstLoad(QWidget *view);
    void scheduleOutlineReload();
    void scheduleMapReload();
    void reloadOutlineNow(QlBookNote *select);
    void reloadMapNow();
    int storedMode() const;
    QWidget *makeView(QWidget *parent, const QString &name, const QRectF &frame);
    Button *makeButton(QWidget *parent, const QString &name, const QRectF &frame,
                       const QString &accessible);

    QString m_currTopic;
    QString m_currBook;
    QString m_lastFocusNoteId;
    QString m_lastUpdateTopic;
    QDateTime m_draftUpdateTimeStamp;
    QStringList m_topicList;
    QlBookNote *m_editingFootNote = nullptr;
    NotebookPaneEditButtons m_edit;
    bool m_hasHiddenNotes = false;
    bool m_visibleMap = false;
    bool m_syncLoadImages = false;
    bool m_mixMode = false;
    bool m_editing = false;
    bool m_inUpdateViewStatus = false;
    int m_seg = 1;
    int m_segHybrid = 1;

    QPointer<DigestTableView> m_table;
    QPointer<mindmap::MindMapScrollView> m_map;
    QPointer<QWidget> m_cacheView;
    QString m_startNoteTable; // note ids
    QString m_startNoteMap;
    int m_outlinesBuilt = 0;
    int m_clearCacheCount = 0;
    int m_mapsBuilt = 0;

    // The pending reloads of a burst: whether the outline reload selects a note (the last of
    // the burst), and the notes the map will scroll to.
    bool m_outlineReloadPending = false;
    bool m_mapReloadPending = false;
    QString m_outlineSelectNote; // empty: no selection
    QStringList m_updateMindMapNotes;
    int m_outlineReloads = 0;
    int m_mapReloads = 0;
    int m_mapScrolls = 0;
    QString m_lastOutlineSelection;

    QWidget *m_searchBarBackView = nullptr;
    QWidget *m_containerView = nullptr;
    QWidget *m_outlineContainer = nullptr;
    QWidget *m_mindmapContainer = nullptr;
    QWidget *m_focusContainer = nullptr;
    QWidget *m_focusContainerBorder = nullptr;
    Button *m_focusButton = nullptr;
    QWidget *m_shiftBack = nullptr;
    QWidget *m_selallBack = nullptr;
    QWidget *m_snippetBack = nullptr;
    QWidget *m_dragBack = nullptr;
    QWidget *m_arrangeBack = nullptr;
    Button *m_emptyBtn = nullptr;
    Button *m_selallBtn = nullptr;
    Button *m_snippetBtn = nullptr;
    Button *m_dragBtn = nullptr;
    Button *m_arrangeBtn = nullptr;
    QWidget *m_floatHolder = nullptr;
    QLabel *m_floatBtnView = nullptr;
    QLabel *m_tooltipView = nullptr;
    QLabel *m_topicLabel = nullptr;
    Button *m_ideaButton = nullptr;
    Button *m_insertBtn = nullptr;
    QWidget *m_statusView = nullptr;
};
