// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The note card: one or two notes as an editable card in the shared virtual list view. Each
// note is a section whose rows are its parts: title, excerpt, one row per comment, an add row
// for a new comment, then rows for the notes it links to. When the first note is a flashcard
// the card is a review card: section 0 the question (the flashcard), section 1 the answer (its
// source note), section 2 the review history.
//
// Rows are measured from the note alone before any row widget exists (cached per row), and
// only the row being edited holds a live text editor (NoteTextView); the others paint.
// Comments can be reordered and deleted in reordering mode, and a flashcard's question parts
// chosen in question editing; each change is one undo group. Edits are saved when the edit
// ends. Main thread only.

#include "CardGestures.h"
#include "CardPeeking.h"
#include "CardPicture.h"
#include "NoteCardCell.h"
#include "NoteCardHost.h"

#include <platform/foundation/DelayedCall.h>
#include <platform/text/AttributedString.h>
#include <platform/ui/GestureRouter.h>
#include <platform/ui/VirtualTableView.h>
#include <widgets/QlUIPopoverController.h>

#include <QCache>
#include <QDateTime>
#include <QMap>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class NoteCardCell;
class PopupActionMenu;
class QlBookNote;
class QlModelTool;
class QMenu;
class QlUIPopoverController;
class QTextEdit;
class RectCutFrameView;
class ClipVideoPlayer;
class QTextDocument;
namespace store {
class Record;
}

// The fonts and sizes the card measures and draws with. From the application's font
// settings by default; tests pin them to an installed family.
struct CardFonts
{
    double baseFontSize = 15; // B
    QString titleFontName;
    QString highlightFontName;
    QString commentFontName;
    static CardFonts fromSettings();
    QFont font(const QString &name, double size) const;
};

class NoteCardView : public VirtualTableView,
                     private VirtualTableSource,
                     private QlUIPopoverControllerDelegate
{
    Q_OBJECT
public:
    explicit NoteCardView(QWidget *parent = nullptr);
    ~NoteCardView() override;
    using VirtualTableView::numberOfRows;
    using VirtualTableView::numberOfSections;

    void setHost(NoteCardHost *host) { m_host = host ? host : NoteCardHost::unavailable(); }
    NoteCardHost *host() const { return m_host; }
    void setModelTool(std::shared_ptr<QlModelTool> tool) { m_tool = std::move(tool); }
    std::shared_ptr<QlModelTool> modelTool() const;
    void setFonts(const CardFonts &fonts) { m_fonts = fonts; m_heightCache.clear(); }
    const CardFonts &fonts() const { return m_fonts; }

    // ----- Content -----
    // Fewer than 3 notes (any number in popover mode); does not reload.
    void setNotes(const QList<QlBookNote *> &notes);
    QList<QlBookNote *> notes() const { return m_notes; }
    QlBookNote *noteForSection(int section) const;
    // Item i (1 to the card note's child notes + 2) is row i - 1 of the card note's section
    // (row 0 its title), in the card's coordinates; the null rectangle for any other item.
    QRectF itemRectOfIndex(int item) const;
    QlBookNote *lastNote() const { return m_notes.isEmpty() ? nullptr : m_notes.last(); }
    int lastNoteSection() const { return int(m_notes.size()) - 1; }
    QStringList mindlinksToArray(QlBookNote *note);
    QVariantMap reviewRecordAtIndex(int index) const;
    int reviewCount() const { return int(m_reviewList.size()); }
    // Reads the mask options of the card note's notebook again, empties the height, mask-map
    // and review-sketch state and reloads (after any change of shown content).
    void refresh();
    // The page colour and every row again in the current theme (the editor runs it on a change
    // of colours).
    void refreshTheme();

    // ----- Mask options and mask map -----
    // The options of the notebook of the card's first note (read when notes are set and at
    // every refresh; all off without notes).
    const CardPicture::MaskOptions &maskOptions() const { return m_maskOptions; }
    // The mask mode the text builders get for a section: its mask option while the notebook
    // shows emphasis as masks, else 0.
    int textMaskForSection(int section) const;
    // A flashcard card shows the parts it merged unmasked: their texts (by plain text trimmed)
    // as built without masks, and their pictures' masks (by picture hash). Null when the first
    // note is not a flashcard; built once until the next refresh.
    struct MaskMap
    {
        QHash<QString, AttributedString> texts;
        QHash<QString, QVariantList> rects;
    };
    const MaskMap *maskMap();
    // The mask map a section's rows use: none on the flashcard itself or while reordering.
    const MaskMap *rowMaskMap(int section);
    // The mask map's text for a text's plain form, else the text as built.
    AttributedString maskMapped(int section, const QString &text, const AttributedString &built);

    // ----- Modes -----
    void setPopoverMode(bool on) { m_popoverMode = on; }
    bool popoverMode() const { return m_popoverMode; }
    bool alwaysEditTitle() const { return m_alwaysEditTitle; }
    void setAlwaysEditTitle(bool on) { m_alwaysEditTitle = on; m_heightCache.clear(); }
    bool reorderEditing() const { return m_reorderEditing; }
    void setReorderEditing(bool on);
    bool questionEditing() const { return m_questionEditing; }
    void setQuestionEditing(bool on);
    bool isQAMode() const;
    bool isDisplayAnswer() const;
    bool isDisplayQuestion() const { return !isDisplayAnswer(); }
    bool isPainting() const;
    // The scale of the card's handwriting canvas: 1600 ÷ (card width − 80) while painting on a
    // card wider than 80, else 1. Set by every reload, so it follows the pen and the width.
    double canvasZoomScale() const { return m_canvasZoomScale; }
    // The pen is out and live ink is on: picture rows get a live ink layer that draws their
    // strokes, and their composed pictures leave the strokes out.
    bool liveInk() const;
    bool isNoteEditable(QlBookNote *note) const;
    bool isSectionEditable(int section) const { return isNoteEditable(noteForSection(section)); }
    bool isExtendIndexPath(TableIndex index) const;
    bool isReviewSection(int section) const { return section == 2 && !m_popoverMode; }
    // 2 for a flashcard (cloze test), else 0.
    int maskOptionForSection(int section) const;
    // 1.0; 1.2 on the question side in question and answer mode; 2.5 on a presentation screen.
    double fontScale() const;

    // ----- Table -----
    int sectionCount() const;
    int rowCount(int section) const;
    qreal heightForRow(TableIndex index);
    // Empties the height cache and the draft thumbnails (measured at the old width).
    void clearHeightCache()
    {
        m_heightCache.clear();
        m_draftThumbCache.clear();
    }
    bool hasCachedHeight(TableIndex index) const { return m_heightCache.contains(index); }
    void setCachedHeight(TableIndex index, qreal h) { m_heightCache.insert(index, new qreal(h)); }
    // Whether the shown counts differ from the data's.
    bool needReload() const;

    // ----- Comments: reordering, deleting, question choice -----
    bool canMoveRowAt(TableIndex index);
    bool canEditRowAt(TableIndex index);
    TableIndex targetIndexForMove(TableIndex from, TableIndex proposed);
    void moveCommentRow(TableIndex from, TableIndex to);
    void deleteCommentRow(TableIndex index);
    void editQuestion();
    void updateSelectionFromQuestion();
    void updateQuestionFromSelection();

    // ----- Gestures and taps -----
    // The card's recognisers (on its viewport's gesture router) by kind.
    GestureRecognizer *recognizer(CardGestures::Recognizer kind) const;
    // What lies under a viewport point and the modes the card is in, as the rules see them.
    CardGestures::Situation situationAt(QPointF viewportPoint, CardGestures::Recognizer kind);
    // A single tap at a viewport point: hot words, review drawings, peeking or flipping in a
    // review, playing a note's clip or audio, a draft map, then the image menu.
    void handleTapGesture(QPointF viewportPoint);
    // A double tap opens card drawing (not on a popover card, not while drawing).
    void handleDTapGesture();
    // A long press on the question side shows the masked part under it until released.
    void handleLongPress(GestureRecognizer::State state, QPointF viewportPoint);
    // A review tap in the card's coordinates (also handed over by the popup editor from beside
    // its pages): toggles the part under it, else reveals the next one, else flips the card.
    void tapCard(QPointF cardPoint);
    // The character a tap at a point of the text view means (the next one past a glyph's
    // middle).
    static int checkTapCharIndex(QPointF point, QTextEdit *view);
    // The row the image menu acts on: that of the last tap that reached it.
    TableIndex tapIndexPath() const { return m_tapIndexPath; }
    PopupActionMenu *imageMenu() const;
    // ----- A note's clip over its picture -----
    // Plays the note's clip (or the first clip its comments name) over its picture, or stops it
    // when it plays; a note without a playable clip plays or stops its audio. The container is
    // the card note the tap was on.
    void playWithNote(QlBookNote *note, QlBookNote *container = nullptr);
    // Where the note's picture shows in the viewport (its excerpt, or a comment naming it);
    // empty when it is not on screen.
    QRectF rectForLinkNote(QlBookNote *note);
    // Whether a viewport point lies on the shown picture of a clip note.
    bool isClickingVideo(QPointF viewportPoint);
    // Puts the player back over its picture (while scrolling its times stay).
    void refreshPlayer(bool scrolling = false);
    // The popup editor's card stops and removes its player.
    void stopPlayVideo();
    ClipVideoPlayer *playerView() const;

    // ----- Rectangle cuts (card drawing with the cut tool) -----
    // Pans dragging out a new cut and moving or resizing the cut's frame, and taps on it;
    // points in the viewport.
    void handleCreateRectCut(GestureRecognizer::State state, QPointF start, QPointF current);
    void handlePanRectCut(GestureRecognizer::State state, QPointF start, QPointF location);
    void handleTapRectCut(QPointF viewportPoint);
    // Removes the cut's strokes from the note.
    void deleteRectCut();
    // Ends the cut (reloads the card).
    void closeRectCut();
    // Puts the frame back on the cut's row after the rows were rebuilt.
    void refreshRectCut();
    bool editingRectCut() const { return m_rectCut.has_value(); }
    // The cut's row, selected strokes and rectangle (in the picture's coordinates), and the
    // frame shown (null while the row is off screen).
    TableIndex rectCutRow() const { return m_rectCut ? m_rectCut->row : TableIndex{-1, -1}; }
    QVariantList rectCutStrokes() const { return m_rectCut ? m_rectCut->strokes : QVariantList(); }
    QRectF rectCutRect() const { return m_rectCut ? m_rectCut->rect : QRectF(); }
    QWidget *rectCutFrame() const;
    std::optional<QRectF> rectCutFrameRect() const;
    // The given strokes without those of the cut.
    QVariantList realStrokes(const QVariantList &strokes) const;

    // ----- Text editing -----
    NoteTextView *editingTextView() const { return m_editingTextView; }
    // Starts editing the row's text (a NoteTextView in the row); nullptr when it takes none.
    NoteTextView *beginEditingRow(TableIndex index);
    // Ends the current edit (saving it).
    void resignTextView();
    void textViewDidBeginEditing(NoteTextView *view);
    void textViewDidChange(NoteTextView *view);
    void textViewDidEndEditing(NoteTextView *view);
    // Saving (true from the comment save when the comment was removed).
    void saveTextView(NoteTextView *view, bool deleteEmpty);
    void saveNoteTitleFromTextView(NoteTextView *view);
    void saveNoteHighlightFromTextView(NoteTextView *view);
    bool saveNoteCommentFromTextView(NoteTextView *view, bool deleteEmpty);
    void editPrevNoteItem(NoteTextView *view);
    void editNextNoteItem(NoteTextView *view);
    void editNoteTitle();
    QDateTime lastEditDate() const { return m_lastEditDate; }
    int lastEditIndex() const { return m_lastEditIndex; }
    // What the last save said to the user ("kept as a new comment"), for the host to show.
    QString lastSaveMessage() const { return m_lastSaveMessage; }

    // ----- Adding comments -----
    // Every add works on the last note. Focuses the add row (or the title, when the title
    // was edited last) for a new text comment.
    void addText();
    // Imports MP3 files as audio comments of the last note, each its own undo step; answers
    // how many were added (unreadable or empty files are skipped).
    int importAudioFiles(const QStringList &paths);
    // Asks for MP3 files and imports them.
    void addAudioFromFiles();
    // The popover editor's picture and recorder dialogs; false when not available.
    bool addImage(QWidget *sender = nullptr);
    bool addImageFromCamera(QWidget *sender = nullptr);
    bool addAudioFromMicrophone(QWidget *sender = nullptr);
    // The audio source menu ("Microphone", "MP3 Files") under the sender.
    // The audio source menu (Microphone, MP3 Files) in a popover at the sender.
    QlUIPopoverController *addAudio(QWidget *sender = nullptr);
    // After an import into a flashcard deck, at most once a day unless the user says yes:
    // asks whether to choose the new media as the card's front (question editing).
    bool shouldPromptQuestionEditing() const;
    void promptQuestionEditing();

    // ----- What rows show -----
    // The text with its hot words marked by the window's study board (hashtags included).
    AttributedString withHotWords(const AttributedString &text) const;
    // The hot word of a row's shown text under a point of the cell, if any.
    std::optional<CardGestures::HotWord> hotWordInText(const NoteCardCell *cell, QPointF inCell) const;
    // A click on a row's text that the card does not edit: opens the hot word under it
    // ("OpenHotword"); false when there is none or the text is being edited instead.
    // The row's link button: a popover card opens the linked note's title as a hot word; an
    // idea box in organising opens its map; otherwise the shell opens the note (in a deck,
    // the deck's own card made from it when there is one).
    void openLinkedNote(NoteCardCell *cell);
    bool openHotWordInText(const NoteCardCell *cell, QPointF inCell);
    // The document a row paints (title, excerpt, text comments, links, review text); null
    // for rows without text. Kept per row while the row is shown.
    std::shared_ptr<QTextDocument> documentForRow(TableIndex index, AttributedString *origText,
                                                  bool *attributed);
    // The text an editor edits for a row: the stored source text.
    AttributedString editableTextForRow(TableIndex index) const;
    // The composed picture of a row (background, mask, strokes), made on a worker; a null
    // image until it has come. `tag` is the row's request number.
    void requestPicture(NoteCardCell *cell, const QVariantMap &picture, int maskMode,
                        const QVariantList &maskRects = {},
                        const QVariantList &hotWordRanges = {});
    QImage cachedPicture(const QString &key) const;
    // A web comment (HTML without rich text) shows in a web view of its row; its measured
    // height, once the page reports it, replaces the estimate.
    void attachWebView(NoteCardCell *cell, const QVariantMap &comment);
    void webRowMeasured(TableIndex index, double contentHeight);
    // A link row to a draft map shows the map's thumbnail, drawn once per note while cached.
    void showDraftThumbnail(NoteCardCell *cell, const QString &noteId);
    void draftThumbnailDelivered(const QVariantMap &info);
    bool draftThumbnailPending(const QString &noteId) const { return m_draftThumbWaitMap.contains(noteId); }

    // A review record's drawing: shown expanded or as a strip (a click toggles), and copied
    // to the clipboard as drawing data.
    void toggleReviewSketch(TableIndex index);
    void copyReviewDrawing(TableIndex index);
    bool reviewSketchExpanded(TableIndex index) const { return m_reviewSketchExpandMap.value(index); }

    // The class-wide strokes cache is emptied (leaving the library, memory pressure).
    static void removeCache();
    // The texts behind the localisation keys the card uses.
    // The text of a key; a counted one ("%n day(s)") takes `n` in its right form.
    static QString localized(const char *key, int n = -1);
    // Card geometry: text measured at the card width less 80, plus 10.
    double contentWidth() const { return qMax(1.0, double(viewport()->width()) - 80); }
    // Text measures: attributed text at a width (2 × ceil(h / 2) + 20), plain text in a font
    // (empty gives 0; trimmed, wrapped at words).
    static double boundingHeightForWidth(double width, const AttributedString &text,
                                         const QFont &base);
    static double heightFromString(const QString &text, const QFont &font, double width);

    // ----- Peeking at a flashcard's masks (question side of a review) -----
    // Reveals the next masked part; test-only answers whether one remains.
    bool peepNext(bool testOnly);
    // Reveals every masked rectangle of the group.
    bool peepGroup(const QString &group);
    // Toggles the masked part under a viewport point.
    bool tapPoint(QPointF viewportPoint);
    // The revealed parts of a question row (until the card reloads).
    QList<int> peepIndexList(int row) const { return m_peep.value(row); }

    // ----- Image actions of a picture row -----
    // Opens card drawing (not on a popover card).
    void editImage();
    // Puts the row's picture on the clipboard: its drawing when it has one with content, else
    // the picture shown as PNG. False when the row has no cell.
    bool copyImage(TableIndex row);
    // Recognises the row picture's text and adds it as a text comment after the picture; the
    // note and row are taken when the request starts. False when nothing was started.
    bool ocrImage(TableIndex row);
    // Adds recognised text as a text comment of the note, after the picture on `row`, in one
    // "addNoteComment" step; nothing for empty text or a note gone meanwhile.
    bool insertRecognizedText(const QString &noteId, int row, const QString &text);

    // ----- Handwriting -----
    // Whether a point of the viewport lies on a row that takes ink; sets the pen's width scale.
    bool testTouch(QPointF viewportPoint);
    // Writes pending handwriting and answers whether handwriting changed the card since the
    // last call.
    bool closeDraw();
    // Writes the handwriting layer's draw actions into the notes: pen strokes in batches split
    // at pauses over 1 s, erasers in order (a long erase runs on a worker).
    void closeDrawInternal(bool reload = true);
    // Adds the strokes (row → stroke records) to the rows' pictures; empties the map.
    void saveStrokeMaps(QMap<TableIndex, QVariantList> &strokes);
    // Steps still waiting for an erase to finish.
    bool handwritingPending() const { return !m_inkSteps.isEmpty() || m_erasing; }
    bool inScroll() const { return m_inScroll; }

signals:
    // Handwriting was written into the notes (all pending steps done).
    void handwritingWritten();
    // A note changed; the host refreshes other panes (RefreshAfterDBChange is posted too).
    void noteChanged(const QString &noteid);
    void saveMessage(const QString &message);

protected:
    // Every reload sets the side and bottom insets from whether notes may be edited now.
    void willLayOutReload() override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyPageColour();
    friend class NoteCardCell;
    // VirtualTableSource
    int numberOfSections(VirtualTableView *) override { return sectionCount(); }
    int numberOfRows(VirtualTableView *, int section) override { return rowCount(section); }
    qreal rowHeight(VirtualTableView *, TableIndex index) override { return heightForRow(index); }
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override;
    qreal sectionHeaderHeight(VirtualTableView *, int section) override;
    QWidget *sectionHeaderWidget(VirtualTableView *, int section) override;
    void setRowSelected(VirtualTableView *, QWidget *, TableIndex, bool) override;
    bool canMoveRow(VirtualTableView *, TableIndex index) override { return canMoveRowAt(index); }
    void moveRow(VirtualTableView *, TableIndex from, TableIndex to) override
    {
        moveCommentRow(from, targetIndexForMove(from, to));
    }

    qreal computeHeight(TableIndex index);
    qreal commentHeight(QlBookNote *note, int k, double s);
    qreal linkRowHeight(QlBookNote *note, int i, double s);
    void configureCell(NoteCardCell *cell, TableIndex index);
    void attachLiveInk(NoteCardCell *cell, QlBookNote *note, TableIndex index);
    void applyOutline(NoteCardCell *cell, TableIndex index);
    void beginUndo(const QString &action, QlBookNote *note);
    // A reordered or shortened comment list set back in one undo group, then saved, the
    // notebook marked for sync, the panes told and the rows rebuilt.
    void setCommentsInUndoGroup(QlBookNote *note, const QVariantList &comments,
                                const QString &undoName);
    void endUndo();
    void commitNote(QlBookNote *note);
    void redisplayAfterEdit(TableIndex ended);
    // A full refresh on the next pass of the event loop: a save that rebuilt the card's
    // question, or removed a row, leaves its masks and measures out of date.
    void refreshSoon();
    AttributedString highlightTextFor(QlBookNote *note, const QString &text,
                                      const AttributedString *rtf, int mask, double scale,
                                      bool *attributed, int peepRow = -1) const;
    void scheduleRefreshDb(const QString &topicid);

    NoteCardHost *m_host;
    std::shared_ptr<QlModelTool> m_tool;
    CardFonts m_fonts;
    QList<QlBookNote *> m_notes;
    QList<store::Record *> m_reviewList;
    bool m_popoverMode = false;
    bool m_alwaysEditTitle = false;
    bool m_reorderEditing = false;
    bool m_questionEditing = false;
    QVariantMap m_maskMapInQuestionEditing;
    bool m_hasQuestionMaskMap = false;
    QCache<TableIndex, qreal> m_heightCache{1024};
    double m_canvasZoomScale = 1;
    QCache<QString, QStringList> m_mindlinksCache{3};
    QHash<TableIndex, bool> m_reviewSketchExpandMap;
    QHash<int, int> m_subnoteCountLockMap;

    // Editing state.
    QPointer<NoteTextView> m_editingTextView;
    TableIndex m_editingIndex{-1, -1};
    bool m_textViewDirty = false;
    bool m_textViewAllDirty = false;
    AttributedString m_textViewOrigContent;
    QDateTime m_textViewNoteDate;
    QString m_textViewNoteFields; // the edited item as it was when the edit began
    QDateTime m_lastEditDate;
    int m_lastEditIndex = -1;
    QString m_lastSaveMessage;
    QString m_refreshDbTopic;

    QCache<QString, QImage> m_draftThumbCache{256}; // at most 256 thumbnails
    QSet<QString> m_draftThumbWaitMap;
    QPointer<QlUIPopoverController> m_popover; // the audio source menu while it is open
    void dismissPopover();
    void popoverControllerDidDismissPopover(QlUIPopoverController *popover) override;
    CardPicture::MaskOptions m_maskOptions;
    std::optional<MaskMap> m_maskMap;
    void readMaskOptions();

    // Peeking: revealed mask indices by question row.
    QHash<int, QList<int>> m_peep;
    bool peeking() const;
    QList<CardPeeking::Row> peepRows();
    void redrawPeeked(const QList<int> &rows);

    // Handwriting.
    struct InkStep
    {
        QVariantMap eraser;
        QMap<TableIndex, QVariantList> strokes;
        bool reload = true;
    };
    // Pen input on the viewport or one of its rows goes to the handwriting layer.
    bool routeInk(QEvent *event, QWidget *from);
    void inkTouchEnded(QPointF viewportPoint);
    void runInkSteps();
    void startErase(const QVariantMap &action, bool reload);
    bool applyErase(QlBookNote *note, TableIndex row, const QVariant &before,
                    const QVariantList &kept);
    void finishWrite(bool reload);
    void inkStillLoading(TableIndex row);
    // A taller paint comment's picture redrawn onto a taller canvas, stored under its MD5.
    static void extendPaintImage(QVariantMap &picture, const QSizeF &oldSize, const QSizeF &newSize,
                                 QlModelTool &tool);
    QList<InkStep> m_inkSteps;
    bool m_erasing = false;
    bool m_inkDirty = false;
    bool m_inScroll = false;
    bool m_touchDrawable = false;
    bool m_inkDown = false;

    // Gestures.
    void setUpGestures();
    bool gestureShouldBegin(CardGestures::Recognizer kind, GestureRecognizer *g);
    void showImageMenu(const QStringList &actions, QPointF viewportPoint);
    QHash<int, GestureRecognizer *> m_recognizers;
    TableIndex m_tapIndexPath{-1, -1};
    QPointer<PopupActionMenu> m_imageMenu;

    // The clip player.
    QPointer<ClipVideoPlayer> m_playerView;
    void removePlayer();
    QStringList clipList(QlBookNote *container) const;
    void observeVideoNotifications();

    // Rectangle cuts.
    struct RectCut
    {
        TableIndex row;
        QVariantList strokes; // selected, in the order of the picture's list
        QRectF rect;          // in the picture's coordinates on the card
        QSizeF imgsize;       // the picture's stored size: its strokes' space
        QVariantList all;     // the picture's whole list
    };
    std::optional<RectCut> m_rectCut;
    QPointer<RectCutFrameView> m_rectCutFrame;
    QPointer<QWidget> m_createRectCutLayer;
    QPointF m_createStart;
    int m_startDragMode = 0; // 0 none, 1 moving the frame, 2 resizing it
    QPointF m_startDragMoveOffset;
    QPointF m_startDragSizeOffset;
    QRectF m_startDragRect;
    QRectF m_startDragViewFrame;
    QVariantMap cutPicture(QlBookNote *note, int row) const;
    TableIndex rectCutRowFor(QPointF start, QPointF current) const;
    QImage composeRowStrokes(NoteCardCell *cell, const QVariantList &strokes, bool withPicture) const;
    void startFloatAnnotation(NoteCardCell *cell);
    void dropRectCutFrame();
    void moveRectCut();
    void placeRectCut(NoteCardCell *cell, TableIndex index);
    void storeRectCutMove(NoteCardCell *cell);
    // Writes a changed stroke list into the row's picture in one undo group and saves; the
    // comment rule may change an image comment (false removes it). The whole new list, or
    // nullopt when nothing was written (no picture, or its ink has not arrived).
    std::optional<QVariantList> writeCutStrokes(
        QlBookNote *note, int row, const std::function<QVariantList(const QVariantList &)> &change,
        const std::function<bool(QVariantMap &, const QVariantList &)> &commentRule);

    // Composed pictures by request key.
    QCache<QString, QImage> m_pictureCache{64 * 1024 * 1024};
    QHash<QString, QList<QPointer<NoteCardCell>>> m_pictureWaiters;
};
