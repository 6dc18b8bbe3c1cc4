// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The side-notes column of a window: the strip beside the document pages in which every note
// and document link of the visible pages stands as a card at the height of its excerpt. One
// controller per window; the document pane owns it (through the board's adapter) and shows
// its view under the pages.
//
// The controller keeps one entry per note or link the reader reports ("UpdateNoteline"),
// measured once and kept across updates; the entries are rows of a placed list view whose
// tops come from the placement rules (SideNotesPlacement), and only cards near the visible
// part of the column are built. What a card shows is the footnote views' business
// (FootNoteView through NoteLineEntryViews; tests and benchmarks may register others).
//
// The controller also answers what the popup note editor (EditorNotesColumn) and the page
// views (SideNotesHost) ask of the column, keeps the review and mark modes, the column width
// steps, and the hooks the inline input and the popups build on. Main thread only.

#include "sidenotes/FootNoteHost.h"
#include "sidenotes/SideNotesPlacement.h"

#include <editor/EditorNotesColumn.h>
#include <pageview/PageEditHosts.h>
#include <pageview/PageViewHosts.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/VirtualTableView.h>

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class BookViewController;
class Button;
class GestureRecognizer;
class NoteEditView;
class NoteLineInput;
class NoteLinePopups;
class NoteLineRecolour;
class QlDropTarget;
class QlBookNote;
class QLabel;
class QPushButton;
class QWheelEvent;
class TapGestureRecognizer;
struct Notification;

// One note or document link of the visible pages, kept across updates by its key.
struct NoteLineEntry
{
    QString key;           // the note's id, or the link's page-and-rectangle key
    QString noteid;        // empty for a link
    QVariantMap link;      // the link dictionary for a link entry
    QlBookNote *note = nullptr; // borrowed from the main context; null for a link
    // The entry's view (NoteLineEntryViews::make), kept while the entry lives; it sits in a
    // row of the column's list only while its card is in the visible band.
    QPointer<QWidget> view;
    double anchor = 0;     // the excerpt's height in column coordinates (the strip)
    double xoff = 0;       // the excerpt's horizontal place, for the page badge
    bool focus = false;
    bool isFocusNote = false; // the reader's focus note itself (not only its group)
    // Hidden entries take no part. Decided when the entry's anchor is in the visible area
    // (elsewhere it takes no part anyway) and again at every update.
    bool hidden = false;
    bool shownKnown = false;
    QString startpos;  // the note's position string and highlight date, for ties
    qint64 dateMs = 0;
    double originHeight = 0; // natural height: card + 10 (from the measuring pass)
    int updateTick = 0;      // the update that last confirmed the entry
    // Filled by each layout.
    double top = 0;        // the card's top in column coordinates
    double height = 0;     // the (possibly squeezed) room the card was given
    double yoff = 0;       // floor(top - anchor)
    int number = 0;        // 1… while in range, else 0
    bool inRange = false;

    bool isLink() const { return noteid.isEmpty(); }
};

// How entries look: the footnote views register this. An entry's view is made once, with
// the measuring pass, and kept across updates ("NotesDirty" makes it anew); its content is
// built (fillResource) only while its card is in the visible band and released when it
// leaves.
//
// Where a view stands: the column's list gives each built entry a row from 16 points inside
// the column's left edge to its right edge (the number badge overhangs the card), from 10
// points above the card's top, `originHeight` high; the view is put into that row and placed with place(), whose `strip`
// is the entry's one-point strip (its anchor) in the row's coordinates, the card hanging
// `entry.yoff` below it. The connector from the excerpt to the card is drawn by the column.
class NoteLineEntryViews
{
public:
    virtual ~NoteLineEntryViews() = default;
    // The entry's view after the measuring pass, for a column `width` wide, made inside
    // `parent` (hidden, in the column); owned by the caller. Null when the entry cannot be
    // shown (it then takes no part).
    virtual QWidget *make(const NoteLineEntry &entry, double width, QWidget *parent) = 0;
    // Natural height: card + 10.
    virtual double originHeight(QWidget *view) const = 0;
    // False while a link's content has not arrived: the entry is made anew at the next update.
    virtual bool loadingOver(QWidget *view) const
    {
        Q_UNUSED(view)
        return true;
    }
    virtual bool hasResource(QWidget *view) const = 0;
    virtual void fillResource(QWidget *view) = 0;
    virtual void clearResource(QWidget *view) = 0;
    // Number (0: none), focus, xoff, badges, and the card at `entry.yoff` from `strip`.
    virtual void place(QWidget *view, const NoteLineEntry &entry, const QRectF &strip,
                       bool badgesOpen) = 0;
    // The card in the view's own coordinates: taps there belong to the card.
    virtual QRectF cardRect(QWidget *view) const = 0;
};

class NoteLineViewController : public ViewController,
                               public EditorNotesColumn,
                               public SideNotesHost,
                               public FootNoteHost,
                               public PageImageCache,
                               private VirtualTableSource
{
    Q_OBJECT
public:
    explicit NoteLineViewController(QObject *parent = nullptr);
    ~NoteLineViewController() override;

    // The controller of the window that holds `view` (null when none).
    static NoteLineViewController *forView(const QWidget *view);

    // Another look for the entries (tests, benchmarks); null: the footnote views.
    static void setEntryViews(std::shared_ptr<NoteLineEntryViews> views);
    static NoteLineEntryViews *entryViews();

    // ----- Views -----
    QWidget *notelinePane() const { return m_notelinePane; }
    QWidget *notelineView() const { return m_notelineView; }
    VirtualTableView *entryList() const { return m_list; }
    QWidget *statusView() const { return m_statusView; }
    QWidget *statusViewBottom() const { return m_statusViewBottom; }
    QPushButton *notesButton() const;
    QWidget *paneSwitch() const;
    void setSwitchOpen(bool open);
    // The reader whose pages the column follows (the sender of the last "UpdateNoteline").
    BookViewController *reader() const override;
    void setReader(BookViewController *reader);

    // The study board's outline lies inside the column; the reader does not rebuild the
    // column meanwhile. No outline is placed there yet: false.
    bool marginOutline() const { return false; }
    // What the study board tells the column about its list button: the board's study mode,
    // whether its document display is narrow, whether the document pane's bars show, whether
    // it presents, and its notes outline while that lies in the column (else null).
    struct ListButtonFacts
    {
        int studyMode = 0;
        bool narrowBookDisplay = false;
        bool barsShown = false;
        bool presentationDisplay = false;
        QWidget *outline = nullptr;
    };
    // The board's notes-list command, which the list button runs, and the facts above; the
    // button stays hidden until both are given.
    void setListButton(std::function<void(QObject *sender)> command,
                       std::function<ListButtonFacts()> facts);
    void updateNotesButtonHidden();
    // The board laid the document pane out again (a change of view): the popup editor's card
    // folded over the pane for Book goes to the pane's new place.
    void documentPaneLaidOut();
    void layoutColumn();

    // ----- Images kept for the window (note pictures by media hash, rendered cards) -----
    // At most kImageCacheCount images; the oldest unused one goes first. Emptied on memory
    // warnings, theme changes and when the study board returns to the library.
    static constexpr int kImageCacheCount = 32;
    QImage image(const QString &key) const override;
    void setImage(const QString &key, const QImage &image) override;
    int imageCacheCount() const { return int(m_imageCache.count()); }
    void clearImageCache() { m_imageCache.clear(); }
    // The memory warning: drops what can be made again.
    void didReceiveMemoryWarning();

    // ----- Width steps (0: 160, 1: 300, 2: 450 points) -----
    void refreshWidth(int index);
    void incWidth();
    void decWidth();
    // Enables the width buttons by the stored width.
    void refreshButtons();
    // The optional width buttons (SideNotesSettings::kWidthButtons when the view loads); null
    // without them. Hidden while a popup is open.
    QPushButton *incWidthButton() const;
    QPushButton *decWidthButton() const;
    void setWidthButtonsHidden(bool hidden);

    // ----- Modes -----
    int reviewMode() const override { return m_reviewMode; }
    void setReviewMode(int mode) override;
    int markMode() const override { return m_markMode; }
    void setMarkMode(int mode);
    bool reviewFromHome() const override { return m_reviewFromHome; }
    void setReviewFromHome(bool on) override { m_reviewFromHome = on; }
    QDateTime reviewStartDate() const { return m_reviewStartDate; }
    bool dbDirtyInReview() const { return m_dbDirtyInReview; }
    void setDBDirtyInReview() override { m_dbDirtyInReview = true; }
    bool badgeLock() const override { return m_badgeLock; }
    bool lastTitleFocus() const { return m_lastTitleFocus; }
    void setLastTitleFocus(bool on) { m_lastTitleFocus = on; }
    QVariantMap reviewNoteState(const QString &noteid) const override;
    void setReviewNoteState(const QString &noteid, const QVariantMap &state) override;
    void clearReviewNoteStates() override { m_reviewNoteStates.clear(); }
    QStringList tempReviewNoteIds() const { return m_tempReviewNoteIds; }
    void setTempReviewNoteIds(const QStringList &ids);

    // ----- Study list (filled by the note listing) -----
    NoteInfoList noteInfoLst() const override { return m_noteInfoLst; }
    void setNoteInfoLst(const NoteInfoList &list) override;
    QVariantMap noteInfoParams() const { return m_noteInfoParams; }
    void setNoteInfoParams(const QVariantMap &params) { m_noteInfoParams = params; }
    QString searchFilter() const override { return m_searchFilter; }
    void setSearchFilterText(const QString &filter) { m_searchFilter = filter; }
    void resortNoteInfoLst() override;
    // Makes the study list again (NoteLineListing); a test may put a hook in its place.
    static void setListNotesHook(std::function<void(NoteLineViewController *)> hook);
    void listNotes();

    // ----- Popups (NoteLinePopups opens and closes them) -----
    // The only place a popup note editor is made; the popups place it in the study board.
    NoteEditView *createNoteEditView(const QRectF &frame, bool hasNoteLine, bool needsFlip);
    NoteEditView *noteEditView() const;
    QWidget *linkPopupView() const;
    bool noteEditorOpen() const;
    bool linkPopupOpen() const { return linkPopupView() != nullptr; }
    bool hasNoteEditView() const override { return noteEditorOpen(); }
    // The key of the note or link the open popup shows (the editor may page to another note).
    QString popupKey() const;
    void setPopupKey(const QString &key) override { m_editorPopupKey = key; }
    bool lockDigestPos() const override;

    // ----- Inline input, popups, recolouring and drops -----
    NoteLineInput *input() const { return m_input.get(); }
    NoteLinePopups *popups() const { return m_popups.get(); }
    NoteLineRecolour *recolour() const { return m_recolour.get(); }
    // The key of the entry being commented inline, empty when none.
    QString editingKey() const;
    // Ends inline input (a typed comment is saved).
    void endFootNoteEditing();
    // The drop target of the column (the board asks it while a drag crosses the window).
    QlDropTarget *dropTarget() const;
    // Starts inline input on a new note's entry (the reader asks 0.5 s after adding one);
    // the column is rebuilt first when the note has no entry yet.
    void checkNewNoteEditing(QlBookNote *note);
    // Lets the popup editor find its window's column, reader and study board.
    static void installEditorHosts();

    // ----- What the entry views ask of their column -----
    double marginPanelWidth() const override;
    QWidget *readerView() const override;
    bool hasWebDownloadController() const override;
    bool setEditingFootNoteView(FootNoteView *view) override;

    // ----- Entries -----
    const NoteLineEntry *entry(const QString &key) const;
    QStringList entryKeys() const { return m_entries.keys(); }
    // The key of the entry showing the note (by id), empty when none.
    QString findFootNoteKey(const QString &noteid) const;
    // The top of the entry's card (its place after the last layout) in `in`'s coordinates;
    // null `in`: the column's.
    double cardTopIn(const NoteLineEntry &e, const QWidget *in) const;
    // The entry's view while it stands in the column (its card in the visible band), else null.
    QWidget *cardWidget(const QString &key) const;
    // The key of an entry view, empty for anything else.
    QString keyOfView(const QWidget *view) const;
    int updateTick() const { return m_updateTick; }
    // Where the connector from an entry's excerpt meets its card now, in the column's root
    // view (it follows the card while it slides); null while the entry shows no card.
    QPointF connectorEnd(const QString &key) const;
    // The entries taking part in the last layout, in vertical order.
    QStringList placedKeys() const { return m_placedKeys; }
    bool hasVisibleNotes() const;

    // Applies one "UpdateNoteline" user info ({"noteline": entries, "params": {...}}) from
    // `reader` (null: the entries carry no focus, the visible area is the column).
    void updateNoteline(const QVariantMap &info, BookViewController *reader);
    // Animated: the cards slide to their new places (the end state is set at once in the
    // entries; only the rows' frames move over time).
    void reLayoutAllFootviews(bool animated = false);
    void closeAllFootBadge();
    void openAllFootBadge();
    // Forgets every note of the column and closes its popups.
    void resetNoteline();

signals:
    // The entry views were placed again (tests and the popup handlers follow the cards).
    void laidOut();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wheelThePages(const QWheelEvent &wheel);
    // VirtualTableSource
    int numberOfRows(VirtualTableView *, int) override;
    qreal rowHeight(VirtualTableView *, TableIndex index) override;
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override;
    qreal placedRowTop(VirtualTableView *, TableIndex index) override;

    void observe();
    void makeWindowParts();
    void makeWidthButtons();
    void styleWidthButtons();
    void repostFloatingEditor();
    QWidget *boardView() const;
    bool mine(const Notification &n) const;
    void refreshTheme();
    void switchNoteLine();
    void escapeCommand();
    bool gestureShouldBegin(GestureRecognizer *g) const;
    void handleTap();
    void handleDoubleTap();
    // A page note on the page beside a point of the window, or null.
    QlBookNote *addPageNoteAt(QPointF windowPoint);
    double columnWidth() const;
    void makeView(NoteLineEntry &e);
    void dropView(NoteLineEntry &e);
    QRectF stripInRow(const NoteLineEntry &e) const;
    QRectF visibleArea() const;
    void applyPlacement();
    void syncRows(bool animated = false);
    void releaseContent();
    void decideShown(NoteLineEntry &e) const;
    void paintConnectors(QWidget *on);

    QPointer<QWidget> m_notelinePane;
    QPointer<QWidget> m_notelineView;
    QPointer<VirtualTableView> m_list;
    QPointer<QWidget> m_connectors;
    QPointer<QWidget> m_parking;
    QPointer<Button> m_paneSwitch;
    QPointer<QWidget> m_statusView;
    QPointer<QWidget> m_statusViewBottom;
    QPointer<QWidget> m_notesButtonBack;
    QPointer<QPushButton> m_notesButton;
    std::function<void(QObject *)> m_listCommand;
    std::function<ListButtonFacts()> m_listFacts;
    QPointer<QPushButton> m_incWidthBtn;
    QPointer<QPushButton> m_decWidthBtn;
    bool m_widthButtonsHidden = false;
    QPointer<BookViewController> m_reader;
    TapGestureRecognizer *m_tapG = nullptr;
    TapGestureRecognizer *m_dtapG = nullptr;

    QHash<QString, NoteLineEntry> m_entries;
    QStringList m_placedKeys; // the entries taking part, in vertical order
    QStringList m_rowKeys;    // the list's rows: one per entry, kept while it lives
    QHash<QString, int> m_rowOf;
    QList<QPointer<QWidget>> m_pendingRelease;
    QString m_frontKey;       // the focus card laid over all others
    int m_updateTick = 0;
    double m_measuredWidth = 0;

    int m_reviewMode = 0;
    int m_markMode = 0;
    bool m_reviewFromHome = false;
    bool m_dbDirtyInReview = false;
    bool m_badgeLock = false;
    bool m_hideLinks = false;
    bool m_lastTitleFocus = false;
    bool m_lockDigestPos = false;
    bool m_switchOpen = false;
    QDateTime m_reviewStartDate;
    QHash<QString, QVariantMap> m_reviewNoteStates;
    QStringList m_tempReviewNoteIds;
    NoteInfoList m_noteInfoLst;
    QVariantMap m_noteInfoParams;
    QString m_searchFilter;

    QString m_editorPopupKey;
    QCache<QString, QImage> m_imageCache;
    // The window as the input, popups and drops see it (declared in the wiring file).
    class WindowLink;
    friend class WindowLink;
    std::unique_ptr<WindowLink> m_windowLink;
    std::unique_ptr<NoteLineInput> m_input;
    std::unique_ptr<NoteLinePopups> m_popups;
    std::unique_ptr<NoteLineRecolour> m_recolour;
};
