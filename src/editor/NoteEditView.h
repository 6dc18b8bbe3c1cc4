// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The popup note editor of a window: a panel laid over the study workspace that shows a list
// of notes, one per page, as editable cards (NoteCardView), with a bottom toolbar, a top bar
// and paging controls.
//
// Only the window's side-notes column creates it, one at a time, with the frame the editor
// covers in its future parent and the options of the request; the column then hands it the
// notes (refreshNoteList). In note-line mode the panel is a floating card of limited size that
// can be dragged and remembers its position per editor size and display mode; otherwise it
// fills the frame.
//
// Pages: only the pages that touch the visible part of the horizontal paging strip exist,
// each holding one card; the page in the middle of the visible area is the current page and
// its card `noteEditor()`. The other panes learn of a page change through notifications
// ("FocusNoteInDigestView", "OpenBookDigestView") shortly after it.
//
// Geometry is in points in the editor's coordinates; the panel's frame is in the editor's,
// the pages' in the paging strip's content coordinates. Main thread only.

#include "CardMiniMap.h"
#include "EditorNotesColumn.h"

#include <app/HostDragDrop.h>
#include <app/QlUIKeyProcess.h>
#include <cards/NoteCardHost.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <memory>

class AppPrompts;
struct AlertRequest;
class Button;
class HighlightViewController;
namespace CardTools {
class State;
struct Effect;
}
class ViewController;
class FlatSegmentedControl;
class InlineCommentEditor;
class NoteCardView;
class NoteEditViewHost;
class QCheckBox;
class QlUIPopoverController;
class QLabel;
class QTimer;
class SelectionPanGesture;
class TapGestureRecognizer;
struct Notification;

// A page of the paging strip: holds one card, which fills it.
class FlashPageView final : public QWidget
{
    Q_OBJECT
public:
    explicit FlashPageView(QWidget *parent = nullptr);
    NoteCardView *card() const;
    void setCard(NoteCardView *card);
    // The side flag of a review page: shown means the question side, hidden the answer side;
    // null when the page is not in question and answer form.
    QWidget *flipView() const { return m_flipView; }
    void setFlipView(QWidget *view) { m_flipView = view; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<NoteCardView> m_card;
    QPointer<QWidget> m_flipView;
};

class NoteEditView : public QWidget,
                     public NoteCardHost,
                     public QlUIKeyProcess,
                     public QlDropTarget,
                     private ZoomingScrollViewDelegate
{
    Q_OBJECT
public:
    // The height of the card-mode bar across the editor's top, which is also the strip a card
    // folded for Book keeps showing over the document pane; the flag and review comment
    // buttons standing on it are squares of its height. Pixels.
    static constexpr int kCardStripHeight = 46;

    struct Options
    {
        bool hasNoteLine = false; // note-line mode: a floating, draggable panel
        bool needsFlip = false;   // turn the card to its answer side after opening
    };

    // `frame`: the rectangle the editor covers in its future parent. The window services are
    // those of the active window (the opener makes its window active while it builds this).
    NoteEditView(const QRectF &frame, const Options &options, QWidget *parent = nullptr);
    ~NoteEditView() override;

    // Cancels pending delayed calls and closes the popover before leaving the parent.
    void removeFromSuperview();

    bool hasNoteLine() const { return m_noteLineMode; }
    bool modalMode() const { return m_modalMode; }
    // Modal: the editor dims the window behind it and takes every touch.
    void setModalMode(bool on);
    bool fromNotebook() const { return m_fromNotebook; }
    void setFromNotebook(bool on) { m_fromNotebook = on; }
    bool bookViewMode() const { return m_bookViewMode; }
    void setBookViewMode(bool on) { m_bookViewMode = on; }
    void setRectcutMode(bool on) { m_rectcutMode = on; }
    double yOff() const { return m_yOff; }
    void setYOff(double y) { m_yOff = y; }
    bool lockScrollUpdate() const { return m_lockScrollUpdate; }
    void setLockScrollUpdate(bool on) { m_lockScrollUpdate = on; }
    bool sketchEnabled() const { return false; }
    double markWidth() const { return m_markWidth; }
    bool longLan() const { return m_longLan; }
    bool inComment() const { return m_inComment; }
    QDateTime cardStartDate() const { return m_cardStartDate; }
    // The margin of the flip animation, set at each construction.
    static double flipMargin();

    // ----- Layout and position -----
    void layoutSubviews();
    // The frame the editor takes over a document pane lying at `pane` (in the editor's
    // parent): the pane's own, or, with the card folded to its strip for Book, the same size
    // moved up until only the strip shows at the pane's top.
    QRect frameOverDocumentPane(QRect pane) const;
    // The document pane moved or took another size (a change of view, a resize): a card folded
    // to its strip goes with it, the strip at the pane's top again and the review control and
    // answer buttons below it. An unfolded card stays where it is.
    void followDocumentPane();
    // The document pane was hidden (the notebook alone) or shown again: the editor lying over
    // it goes and comes back with it, its card kept, never left over the list beside it.
    void setDocumentPaneShown(bool shown);
    // Lie over the document pane `pane` (a widget inside the editor's parent): take its place
    // and keep it, move and size with it, hide and show with it.
    void lieOverDocumentPane(QWidget *pane);
    // The panel's frame in note-line mode: centred in the study board's bounds, 520 wide and
    // up to 560 high (450 on a phone), shrinking by 10 on each side to at least 300 × 200;
    // the largest centred square on a presentation screen.
    static QRectF noteLinePanelFrame(const QRectF &boardBounds, bool presentation, bool phone);
    // The side margin of the card in review mode for a panel of width w.
    static double reviewMargin(double w);
    // The remembered panel frame for this editor size and display mode in a stored position
    // list (JSON text), or a null rectangle when none applies.
    static QRectF restoredPanelFrame(const QString &storedList, const QRectF &editorBounds,
                                     int displayMode, const QRectF &panelFrame);
    // Dragging the panel (editor coordinates).
    void panBegan(QPointF point);
    void panChanged(QPointF point);
    void panEnded();
    void zoomEdit();
    void refreshNoteList(const NoteInfoList &list);

    // ----- Pages -----
    void tilepages();
    QRectF frameForPageAtIndex(int index) const;
    int findIndexOfNote(const QString &noteid) const;
    int findIndexOfDigest(const NoteCardView *card) const;
    bool isDisplayingPageForIndex(int index) const;
    NoteCardView *findDigestViewOfIndex(int index) const;
    bool isInVisiblePages(const NoteCardView *card) const;
    void prevNote();
    void nextNote();
    void prevPage();
    void nextPage();
    bool scrollToNote(const QString &noteid);
    void setFlagged();
    void refreshEditable();
    void refreshItemsEdit() override { refreshEditable(); }
    void delayOpenDigest();
    NoteInfoList noteInfoLst() const { return m_noteInfoLst; }
    int noteInfoIndex() const { return m_noteInfoIndex; }
    QList<FlashPageView *> visiblePages() const;
    QString commentText() const { return m_commentText; }
    void setCommentText(const QString &text) { m_commentText = text; }

    // ----- Text editing -----
    void addText();
    void addTitle();
    // The comment button: adds text, or ends an open inline edit with saving.
    void addTextAction();
    // Opens the inline comment editor for a new comment of the card's last note; false (with
    // a message) when no inline editor is available or there is no note.
    bool startNoteEditMode();
    // The same on comment `index` of the note: a text or rich comment is loaded into the
    // inline editor through the shared comment editor (which then saves into that comment);
    // an index outside the list, or another kind of comment, starts a new comment; a rich
    // comment holding media opens nothing (false).
    bool startNoteEditMode(QlBookNote *note, int index) override;
    bool editsRichComments() const override { return true; }
    void endNoteEditMode(bool save);
    bool isCommenting() const { return m_commentController != nullptr; }
    bool writing() const;
    InlineCommentEditor *commentController() const { return m_commentController.get(); }
    // Where the open inline edit saves: the note and the comment index (-1: a new comment).
    QString inlineTargetNoteId() const { return m_inlineTargetNoteId; }
    int inlineTargetIndex() const { return m_inlineTargetIndex; }
    void editModeAction();
    void editMode();
    // The card as a review leaves it: no question cover, its card modes and Edit button back,
    // the editor's own layout.
    void showOutsideReview();
    // The card-mode bar's colours in a review or outside one.
    void applyCardModeLook(bool review);
    // Every control, the frame and the cards in the current theme's colours, as an editor
    // opened in it shows them (run on "RefreshTheme").
    void refreshTheme();
    // A plain-look picture from the editor's images (none for an empty name), given again in
    // the new tint when the colours change.
    static void setButtonLook(Button *button, const QString &image);

    // ----- Controls -----
    NoteCardView *noteEditor() const override;
    QWidget *editFrameView() const { return m_editFrameView; }
    QWidget *editFrameViewContainer() const { return m_editFrameViewContainer; }
    QWidget *toolbarView() const { return m_toolbarView; }
    QWidget *paintContainer() const { return m_paintContainer; }
    ZoomingScrollView *pagesView() const { return m_pagesView; }
    QWidget *drawBar() const { return m_drawBar; }
    QWidget *dragHandler() const { return m_dragHandler; }
    QWidget *cardModeBack() const { return m_cardModeBack; }
    FlatSegmentedControl *cardMode() const { return m_cardMode; }
    FlatSegmentedControl *testResult() const { return m_testResult; }
    QCheckBox *titleSwitch() const { return m_titleSwitch; }
    QLabel *titleSwitchLabel() const { return m_titleSwitchLabel; }
    Button *commentButton() const { return m_commentButton; }
    Button *doneButton() const { return m_doneButton; }
    Button *paintButton() const { return m_paintButton; }
    Button *audioButton() const { return m_audioButton; }
    Button *imageButton() const { return m_imageButton; }
    Button *tagButton() const { return m_tagButton; }
    Button *reorderButton() const { return m_reorderButton; }
    Button *questionButton() const { return m_questionButton; }
    Button *zoomEditButton() const { return m_zoomEditButton; }
    Button *moreButton() const { return m_moreButton; }
    Button *zoomPaintButton() const { return m_zoomPaintButton; }
    Button *floatButton() const { return m_floatButton; }
    Button *closeButton() const { return m_closeButton; }
    Button *splitButton() const { return m_splitButton; }
    Button *titleButton() const { return m_titleButton; }
    Button *cardEditButton() const { return m_cardEditButton; }
    Button *prevButton() const { return m_prevButton; }
    Button *nextButton() const { return m_nextButton; }
    Button *prevButton2() const { return m_prevButton2; }
    Button *nextButton2() const { return m_nextButton2; }
    Button *flagButton() const { return m_flagButton; }
    Button *cardCommentButton() const { return m_cardCommentButton; }
    Button *hardButton() const { return m_hardButton; }
    Button *goodButton() const { return m_goodButton; }
    Button *easyButton() const { return m_easyButton; }
    Button *undoButton() const { return m_undoButton; }
    Button *redoButton() const { return m_redoButton; }
    Button *eraserButton() const { return m_eraserButton; }
    Button *paletteButton() const { return m_paletteButton; }
    Button *rectcutButton() const { return m_rectcutButton; }
    QList<Button *> penButtonList() const { return m_penButtonList; }
    QList<Button *> brushButtonList() const { return m_brushButtonList; }
    QVariantList penInfoList() const { return m_penInfoList; }
    QVariantList brushInfoList() const { return m_brushInfoList; }

    // ----- What the cards ask of their editor -----
    int studyMode() const override;
    int contextIndex() const override;
    QString notebookPaneTopic() const override;
    void setReviewingNote(QlBookNote *note) override;
    bool presentationDisplay() const override;
    bool cardHasNoteLine() const override;
    QWidget *menuView() const override;
    bool isQAMode() const override;
    bool studyAnswer() const override;
    bool paintController() const override { return m_paintActive; }
    // ----- Card drawing -----
    CardInkLayer *paintLayer() const override;
    HighlightViewController *highlightController() const { return m_highlight; }
    CardTools::State *drawTools() const { return m_tools.get(); }
    void goToPreviousTool() override;
    void startCardDrawing() override { addPaint(nullptr); }
    bool isSpeaking() const override;
    void penDraw(Button *button);
    void brushDraw(Button *button);
    void eraserDraw();
    void rectcutDraw();
    // Opens the palette at the button, or closes it when open.
    void paletteDraw(Button *button);
    QWidget *paletteMenu() const;
    // Undo and redo of card drawing only.
    void undoDraw();
    void redoDraw();
    void refreshUndoRedo();
    // Whether the drawing has a step of its own to undo or redo (what its buttons offer).
    bool canUndoDraw() const;
    bool canRedoDraw() const;
    void showDrawingStep();
    // The colour marks of the pen and highlighter buttons, from their entries.
    void refreshPenColor();
    void refreshBrushColor();
    // Zooms the editor to full size while drawing, or back.
    void zoomPaint();
    bool paintZoomed() const { return !m_backFrame.isNull(); }
    // The shaded strips beside the card pages while drawing.
    QWidget *leftGrayView() const { return m_leftGrayView; }
    QWidget *rightGrayView() const { return m_rightGrayView; }
    bool rectcutMode() const override { return m_rectcutMode; }
    int reviewMode() const override;
    bool isNoteEditable(QlBookNote *note) const override;
    // A picture file or a recording for a comment of the note, through the shared comment
    // editor; false when that surface is not available.
    bool addPictureComment(QlBookNote *note, int index, QWidget *anchor) override;
    bool recordAudioComment(QlBookNote *note, int index, QWidget *anchor) override;
    // The card's questions (after media were added to a deck's card) are asked as the
    // editor's own alerts; its question editing starts and ends on the editor's card.
    int runPrompt(const QString &message, const QStringList &buttons) override;
    bool editQuestion(NoteCardView *card, bool finish) override;

    // The handwriting layer is open over the card (the drawing tools set it).
    void setPaintActive(bool on) { m_paintActive = on; }

    // ----- Adding pictures, recordings, idea boxes and add-on comments -----
    // Picture, recording and note-service commands are anchored at the pressed button, else at
    // the button the more menu was opened from (set by the menu), else at the more button.
    void setMoreSender(QObject *sender) { m_moreSender = sender; }
    // Ends typing with saving, then asks the card for a picture on the next event-loop turn.
    void addImage(QObject *sender);
    // Keeps typing open; asks the card for a recording 0.2 s later.
    void addAudio(QObject *sender);
    // A new draft note linked from the card's first note, opened as a draft mind map.
    void addIdeaBox();
    // Notes from the note service: not available until that service exists.
    void addEvernote(QObject *sender);
    // The note service's chooser over the editor and the import of the notes picked there,
    // installed by the note-service library; without them the command says it is not
    // available. The import ends with "EvernoteImportFinished" naming the editor as requester.
    using NoteServiceChooser = std::function<bool(QWidget *over)>;
    using NoteServiceImport = std::function<bool(const QStringList &guids, const QString &topicid,
                                                 const QString &rootNoteId, QObject *requester)>;
    static NoteServiceChooser &noteServiceChooser();
    static NoteServiceImport &noteServiceImport();
    // A new rich comment of the add-on editor registered for the tag on the card's last note.
    void addExtension(const QString &tag);
    // Opens the add-on editor of the tag on comment `index` of the note (a new comment when the
    // index is outside the list or names no rich comment of that tag); its completion saves.
    void editNoteSubIndexCommentTag(QlBookNote *note, int index, const QString &tag);
    // A card's rich comment row asks for its add-on editor.
    bool editAddonComment(QlBookNote *note, int index, const QString &tag) override
    {
        editNoteSubIndexCommentTag(note, index, tag);
        return true;
    }
    // The add-on's editing page while it is shown, else null.
    ViewController *htmlCommentController() const;
    // True when the add-on editor was open and is now closed.
    bool closeHtmlCommentController();

    // The texts behind the localisation keys the editor shows.
    static QString localized(const char *key);

    // ----- Review test -----
    // The answer buttons: select Hard, Good or Easy and record it (recordAnswer).
    void checkHard();
    void checkGood();
    void checkEasy();
    // Records the selected answer of the current card with the scheduler, remembers it in the
    // column's review state and moves on; on the last card asks how to go on.
    void recordAnswer();
    // The answer buttons follow the answer control and name the next interval of each answer.
    void updateTestResultStatus();
    // Where the review stopped in the deck: the current card, or the given note.
    void saveProgress();
    void saveFlashcardsProgress(const QString &noteid);
    // "2d", "12h": an interval in days as the answer buttons show it.
    static QString intervalLabel(double days);
    bool studyDirty() const { return m_studyDirty; }
    // The time source of the time spent on a card (tests set their own).
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const;
    // The alerts' answerer (null: the application's prompts).
    void setPrompts(std::shared_ptr<AppPrompts> prompts) { m_prompts = std::move(prompts); }
    // Asks through the alerts' answerer, else the application's, else the desktop's.
    int runAlert(const AlertRequest &request);

    // ----- Card sides and card mode -----
    void createFlip(FlashPageView *page);
    void closeFlip(FlashPageView *page);
    // The current page shows its question, or its answer, during a review.
    bool studyQuestion() const override;
    // A card's review tap turns the card to its answer.
    void flipFlashcard() override { flipWithAnimation(); }
    void flip();
    void flipWithAnimation(bool immediate = false);
    void questionSide();
    void questionSaved(const Notification *n = nullptr);
    void switchCardMode();
    void refreshCardMode(bool hide);
    void innerSwitchCardMode();
    void showCardTitle();
    void updateCardMode();
    void titleSwitchChanged();
    // The page of the current card; null without one.
    FlashPageView *currentPage() const;

    // ----- Note commands and the more menu -----
    // A number argument names the card's note of that section (0 the card's own note, 1 its
    // source note); without one each command takes its default note.
    // The more menu for section 0, or for section 1 (the answer's source note).
    void moreMenu(QObject *sender, int section = 0);
    // The menu's rows and, in exercise mode, its sections.
    QVariantList moreMenuRows(int section, QVariantList *sections = nullptr) const;
    QlUIPopoverController *menuPopover() const;
    void dismissMenu();
    // Takes the pen palette off the window.
    void closePaletteMenu();
    void copyUrl(const QVariant &param = {});
    void copyLink(const QVariant &param = {});
    void copyReference(const QVariant &param = {});
    void cutNote(const QVariant &param = {});
    void paste(const QVariant &param = {});
    void removeHighlight(const QVariant &param = {});
    void unmerge(const QVariant &param = {});
    // To the trash with undo, without asking; the editor closes and pages to a neighbour.
    void deleteNote(const QVariant &param = {});
    void changeTag();
    void reorder();
    void doneReorder();
    void editQuestion();
    void doneEditQuestion();
    void goMindMap();
    // Opens the card's note in its document: ends a running review, returns the board to the
    // library and opens the notebook and document at the note.
    void read();
    // Actions that no control of the editor is bound to (other panes and add-ons call them).
    // The card's notes go to observers as object ids ("notes") and identities ("noteids").
    void share();
    void shareNote(QObject *sender = nullptr);
    void goMargin();
    void goTableview();
    void goMindmapView();
    void changeColor();
    // Reads the notes aloud through the notebook pane; says so when that is not available.
    void speech(QObject *sender = nullptr);
    // Paging while reading aloud holds the reading's note switches for a moment.
    void holdSpeechOnPage();
    // Mark mode of a review on a wide editor (the editor is rebuilt), else the hashtags.
    void mark();
    // Mark mode: the window's hashtag chooser for the current card, at the editor's right edge.
    void delayUpdateHashtags();
    QWidget *hashtagPanel() const { return m_hashtagPanel; }
    // Starts card drawing: the handwriting layer over the card and the drawing bar.
    void addPaint(QObject *sender = nullptr);
    // The review comment panel beside the card, on or off (remembered across editors).
    void commentCards();
    void refreshCommentCards();

    // ----- Closing, splitting and zooming -----
    // Leaves whichever single task is open (add-on editor, question editing, reordering,
    // drawing). `sender` is the Done button when pressed; commands that end a task on their
    // own way pass none, which keeps the "drawing was last" setting.
    void done(QObject *sender = nullptr);
    // The close button: turns a flipped card back outside a review, else closes the add-on
    // editor when open, else closes the editor.
    void closeNoteEditAction();
    // Asks the owner to close the editor ("CancelEditNote"); a review ends first, saving the
    // deck progress and, after recorded answers, the database.
    void closeNoteEdit();
    // Escape: the inline comment editor, then the shared comment popover, then the editor.
    void escapeCommand(const Notification &n);
    // A comment stored by the popover editor closes an editor opened to add just that.
    void createSubNote(const Notification &n);
    // Attached beside the notes column or floating: the owner rebuilds the editor.
    void toggleSplit();
    void goFloat();
    // After the window was zoomed: the pages are laid out again (main window only when the
    // argument is not a notification).
    void zoomNoteEdit(const Notification *n = nullptr);
    void titleClick();
    void resizeEditFrame(const QRectF &frame);
    // The frame to return to after drawing zoomed to the full window; null when not zoomed.
    QRectF backFrame() const { return m_backFrame; }
    void setBackFrame(const QRectF &frame) { m_backFrame = frame; }
    qint64 currTool() const { return m_currTool; }
    void setCurrTool(qint64 tool) { m_currTool = tool; }
    qint64 lastTool() const { return m_lastTool; }

    // ----- Keyboard commands (window key routing) -----
    // Command strings (or arrow and page key names) with the window's modifier word.
    bool canProcessKeyDown(const QString &input, int flags, bool *checked) override;
    void keyDown(const QString &input, int flags) override;

    // ----- Drops -----
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;

    // ----- Presses and gestures -----
    // Whether a press at the point (editor coordinates) reaches the editor at all: a floating
    // editor that does not dim the window leaves presses beside its panel to the views below.
    bool takesPressAt(QPointF point) const;
    // The panel's frame in the editor's coordinates.
    QRectF editFrameInEditor() const;
    // Whether the tap recognisers would start for a tap at the point (editor coordinates).
    bool tapMayBegin(QPointF point) const;
    bool reviewTapMayBegin(QPointF point) const;
    void handleTap(QPointF point);
    void handleReviewTap(QPointF point);
    // The paging strip turns pages only for a mainly horizontal move.
    static bool pagesPanMayBegin(QPointF velocity);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Commits the card drawing in progress; true when it changed something.
    virtual bool closeDraw();

private:
    void connectDrawTools();
    void applyToolEffect(const CardTools::Effect &effect, Button *anchor);
    void updateDrawButtons();
    // Places the drawing bar's buttons for the editor's present width.
    void arrangePenBrushes();
    void endPaintLayer();

    // ZoomingScrollViewDelegate (the paging strip)
    void scrollViewDidScroll(ZoomingScrollView *) override;
    void scrollViewWillBeginDragging(ZoomingScrollView *) override;

    void buildControls(double w, double h, double e, int studyMode, bool presentation);
    // The theme's colours on what buildControls made and on the frame around the panel.
    void applyControlColours();
    void applyFrameColours();
    void restorePosition();
    void savePosition();
    // The map card over the card area (its frame and, while reviewing, rounded corners).
    void placeMiniMap();
    void layoutTestButtons(double w, double h, double m);
    // The answers' plates at the size the last layout gave them, in the theme's colours.
    void applyAnswerPlates();
    // Folded to its strip, the editor shows only its bottom: the answer buttons, which keep
    // their place on screen below it, are held by the editor's parent meanwhile.
    void placeAnswerButtons();
    void returnAnswerButtons();
    void configurePage(FlashPageView *page, int index);
    FlashPageView *makePage();
    void pageChanged(NoteCardView *card);
    // Stops the clip and the note audio a card being left plays.
    void stopLeavingCardMedia(NoteCardView *leaving);
    void attachCard(NoteCardView *card, bool attach);
    void updateCounter();
    void commitDrawingLater();
    void saveReviewComment(QlBookNote *note);
    void saveInlineText(InlineCommentEditor &editor, const QString &noteid, int index);
    // Points the shared comment editor at the inline edit's note and comment.
    void targetPopoverEditor(QlBookNote *note, int index);
    void postHud(const QString &message);
    // A HUD over the given rectangle of the editor.
    void postHud(const QString &message, const QRectF &frame);
    bool miniMapShowing() const;
    void closePopover(const Notification &n);
    void importNotesFromEvernote(const Notification &n);
    void evernoteImportFinished(const Notification &n);
    void post(const QString &name, const QVariantMap &info = {});
    EditorNotesColumn *column() const;
    static ZoomingScrollView *makePagingStrip(QWidget *parent);
    void setupGestures();
    void updateHitMask();
    void repaintViewsBeneath(const QRegion &region);
    TapGestureRecognizer *m_tapG = nullptr;
    TapGestureRecognizer *m_tapGForReview = nullptr;
    QList<QlBookNote *> cardNotes(QlBookNote *note) const;
    QVariantList cardNoteList() const;
    QStringList cardNoteIds() const;

    NoteEditViewHost *m_services = nullptr;

    // Modes.
    bool m_noteLineMode = false;
    bool m_modalMode = false;
    // The floating panel's corner radius; 0 where it is square.
    double m_panelRadius = 0;
    bool m_fromNotebook = false;
    bool m_bookViewMode = false;
    // The parent holding the answer buttons while folded, and where the edit frame lies in it.
    QPointer<QWidget> m_answersHolder;
    QPoint m_answersOffset;
    // Hidden because the document pane it lies over was, to be shown again with it.
    bool m_hiddenWithPane = false;
    bool m_rectcutMode = false;
    double m_markWidth = 0;
    bool m_longLan = false;
    bool m_inComment = false;
    bool m_cardModeInReview = false; // which look the card-mode bar last took
    QSizeF m_answerPlateSize;
    QVariantList m_sysHashtags;
    double m_yOff = -1000;
    bool m_paintActive = false;
    bool m_presentation = false;

    // Pages.
    NoteInfoList m_noteInfoLst;
    int m_noteInfoIndex = 0;
    QSet<FlashPageView *> m_visiblePages;
    bool m_lockScrollUpdate = false;
    // A layout skipped while the window was in the background, run when it comes to the front.
    bool m_layoutDeferred = false;

    // Review.
    mutable bool m_isQAMode = false;
    bool m_studyDirty = false;
    QDateTime m_cardStartDate;
    QString m_commentText;
    QByteArray m_commentDrawing;

    // Drawing tools.
    qint64 m_penIndex = 0;
    qint64 m_brushIndex = 0;
    QVariantList m_penInfoList;
    QVariantList m_brushInfoList;
    QList<Button *> m_penButtonList;
    HighlightViewController *m_highlight = nullptr;
    std::unique_ptr<CardTools::State> m_tools;
    QTimer *m_undoStatusTimer = nullptr;
    QString m_startPaintNoteHash;
    QPointer<QWidget> m_paletteMenu;
    QPointer<QWidget> m_leftGrayView;
    QPointer<QWidget> m_rightGrayView;
    bool m_drawToolsConnected = false;
    QList<Button *> m_brushButtonList;
    QRectF m_backFrame;
    qint64 m_currTool = 0;
    qint64 m_lastTool = 0;

    // Text editing.
    QTimer *m_timer = nullptr;
    bool m_autoCloseMode = false;
    bool m_doneButtonClicked = false;
    std::unique_ptr<InlineCommentEditor> m_commentController;

    // Adding.
    void showHtmlCommentController(ViewController *page);
    QPointer<QObject> m_moreSender;
    QPointer<QObject> m_htmlCommentController; // a ViewController
    QString m_inlineTargetNoteId;
    int m_inlineTargetIndex = -1;

    // Review test and card sides.
    void setupReview(bool needsFlip);
    void answerWith(int segment);
    void lastCardReached();
    QlBookNote *firstNote() const;
    QlBookNote *lastNote() const;
    Clock m_clock;
    QlBookNote *commandTarget(const QVariant &param, bool last) const;
    void registerMenuCommands();
    void copyFinished(const QString &message);
    void setSingleTask(bool on);
    // Shows or hides a button of the bottom toolbar. While one task holds the toolbar the
    // wish is kept for the task's end, so the task's own tools stay alone in the bar.
    void setToolbarButtonVisible(QWidget *button, bool visible);
    void syncReviewCommentView();
    QPointer<QlUIPopoverController> m_popover;
    bool m_noteServiceChooserOpen = false;
    QList<QPointer<QWidget>> m_singleTaskHidden;
    bool m_singleTask = false;
    std::shared_ptr<AppPrompts> m_prompts;
    std::unique_ptr<CardMiniMap> m_mindmapController;
    int m_cardModeShown = 0;

    // Dragging.
    QPointF m_startPoint;
    QPointF m_startViewOright;
    bool m_dragging = false;

    // Views.
    QWidget *m_editFrameViewContainer = nullptr;
    QWidget *m_editFrameView = nullptr;
    QWidget *m_toolbarView = nullptr;
    QWidget *m_paintContainer = nullptr;
    ZoomingScrollView *m_pagesView = nullptr;
    QPointer<NoteCardView> m_noteEditor;
    QWidget *m_drawBar = nullptr;
    QWidget *m_dragHandler = nullptr;
    QWidget *m_cardModeBack = nullptr;
    QWidget *m_reviewCommentView = nullptr;
    QPointer<QWidget> m_hashtagPanel;
    SelectionPanGesture *m_panG = nullptr;
    FlatSegmentedControl *m_cardMode = nullptr;
    FlatSegmentedControl *m_testResult = nullptr;
    QCheckBox *m_titleSwitch = nullptr;
    QLabel *m_titleSwitchLabel = nullptr;
    Button *m_commentButton = nullptr;
    Button *m_doneButton = nullptr;
    Button *m_paintButton = nullptr;
    Button *m_audioButton = nullptr;
    Button *m_imageButton = nullptr;
    Button *m_tagButton = nullptr;
    Button *m_reorderButton = nullptr;
    Button *m_questionButton = nullptr;
    Button *m_zoomEditButton = nullptr;
    Button *m_moreButton = nullptr;
    Button *m_zoomPaintButton = nullptr;
    Button *m_floatButton = nullptr;
    Button *m_closeButton = nullptr;
    Button *m_splitButton = nullptr;
    Button *m_titleButton = nullptr;
    Button *m_cardEditButton = nullptr;
    Button *m_prevButton = nullptr;
    Button *m_nextButton = nullptr;
    Button *m_prevButton2 = nullptr;
    Button *m_nextButton2 = nullptr;
    Button *m_flagButton = nullptr;
    Button *m_cardCommentButton = nullptr;
    Button *m_hardButton = nullptr;
    Button *m_goodButton = nullptr;
    Button *m_easyButton = nullptr;
    Button *m_undoButton = nullptr;
    Button *m_redoButton = nullptr;
    Button *m_eraserButton = nullptr;
    Button *m_paletteButton = nullptr;
    Button *m_rectcutButton = nullptr;
};
