// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One row of the outline list: a note's title, its excerpt (text, or a picture cut from a
// page), one part per comment, its level indent, fold marker, colour strip and page badge; a
// folded row shows the note's question part on one line instead.
//
// The row draws its texts, pictures and overlays itself (RowPart), in the coordinates its
// parts would have as views: the content box in row coordinates, the title, excerpt box and
// comment container in the content box, the excerpt text and picture in the excerpt box,
// comment parts in the comment container. What a user presses (fold control, audio button,
// reference button) is a child widget with an accessible name.
//
// Rows are made by the list for visible rows only and bound once to the list (initCell); a row
// that leaves the view is taken again for the next row that comes into it (prepareForReuse,
// then setNote binds it to that row's note). Heights are class functions of a note and a
// RowMetrics, so the list sizes every row before any row exists. Main thread only.

#include "RowMetrics.h"
#include "RowText.h"

#include <platform/ui/VirtualTableView.h>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioButton;
class PopupActionMenu;
class Button;
class DigestTableView;
class QlBookNote;
class QlModelTool;

// Something the row draws in place of a view: a text label, a picture or an audio bar, with
// the overlays drawn over it (paths in the part's own coordinates).
struct RowPart
{
    enum class Kind { Label, Picture, Audio };
    Kind kind = Kind::Label;
    int tag = 0;    // 1024 + i for the part of comment i
    QRectF frame;   // in its parent's coordinates (see the row's comment)
    bool hidden = true;
    QColor background;
    // Labels
    rowtext::Text text;
    bool hotWordLabel = false;
    QVariantList hotWords; // {"range": TextRange list [loc, len], "hotWord", "string", "rectList"}
    int maxLines = 0;      // 0: any number; 1: one line
    // Pictures
    QImage image;
    QString renderKey;
    bool shadow = false;
    bool videoMark = false;
    bool aspectFit = false; // drawn whole at its own proportions (the folded line's picture)
    // The picture at `pixels` when it is much larger than that, scaled down by averaging and
    // kept until the picture or the size changes; otherwise the picture itself.
    const QImage &imageAt(QSize pixels) const;
    // Audio
    QString audioHash;
    bool audioBar = false; // a bar of media playback shows it, which draws itself
    // Overlays
    QPainterPath frameOutline;  // mask-mode frame around a picture
    QPainterPath textOutlines;  // mask-mode text areas of a picture
    QPainterPath wordHints;     // mask-mode word outlines of a label
    QPainterPath underlines;    // text masks on a picture
    QPainterPath masks;         // picture masks with their handles
    QPainterPath textFill;      // text masks filled
    QPainterPath searchMarks;   // search words on a picture
    QColor maskFill;
    QColor maskLayerFill;
    QList<std::pair<QRectF, QString>> groupLabels;
    mutable QImage scaledImage;
    mutable qint64 scaledFrom = 0;

    bool hasShapeLayer() const
    {
        return !frameOutline.isEmpty() || !textOutlines.isEmpty() || !wordHints.isEmpty() ||
               !underlines.isEmpty() || !masks.isEmpty() || !textFill.isEmpty();
    }
    QRectF bounds() const { return {QPointF(0, 0), frame.size()}; }
};

// Decorations of a linked comment: a bar left of it and a round badge at its right edge.
struct RowLinkDecoration
{
    QRectF bar;
    QRectF badge;
    bool idea = false;
    bool showBar = false;
    bool showBadge = false;
};

class DigestTableViewCell : public QWidget
{
    Q_OBJECT
public:
    // A new row's height, before the list gives it its own.
    static constexpr int kInitialHeight = 150;
    explicit DigestTableViewCell(QWidget *parent = nullptr);
    ~DigestTableViewCell() override;

    // ----- Record and binding -----
    void initCell(DigestTableView *list);
    // Back to how a new row starts, for another row of the same list: no note, no selection,
    // hover, swipe, edit target, drag, search marks or pending calls of the row it showed.
    void prepareForReuse();
    // Nothing under way holds the row to the note it shows (a mask drag, its open menu).
    bool canBeReused() const;
    using PartHeights = RowPartHeights;
    // The row's heights as the list measured them, unfolded and folded, and the parts of the
    // unfolded one with the measures they were taken at: a binding at those measures places
    // its parts at these heights instead of measuring the note's texts again.
    void setMeasuredHeights(double maxHeight, double minHeight)
    {
        m_measuredHeights = std::pair<double, double>(maxHeight, minHeight);
    }
    void setMeasuredParts(const PartHeights &parts, std::shared_ptr<const RowMetrics> measures)
    {
        m_measuredParts = parts;
        m_partMeasures = std::move(measures);
    }
    // The content view's colour: the list's alternating row colours (clear in deck lists). A
    // clear colour lets the list behind show, so the row then paints as a transparent widget.
    void setContentColor(const QColor &c);
    // Exercise lists show each row as a card: a rounded page-coloured card on the card outline,
    // its edge darker when the card is due.
    void setCardLook(bool on) { m_cardLook = on; }
    bool cardLook() const { return m_cardLook; }
    // The card's corner radius and edge colour, as painted.
    double cardLookRadius() const;
    QColor cardLookEdgeColor() const;
    void setTableView(DigestTableView *list) { m_table = list; }
    DigestTableView *tableView() const { return m_table; }
    void setNote(QlBookNote *note);
    QlBookNote *note() const { return m_note; }
    bool hasChildren() const { return m_hasChildren; }
    void setHasChildren(bool has) { m_hasChildren = has; }
    bool toc() const { return m_toc; }
    void setToc(bool toc) { m_toc = toc; }
    bool due() const { return m_due; }
    void setDue(bool due) { m_due = due; }
    bool hasReferences() const { return m_hasReferences; }
    int level() const { return m_level; }
    void setLevel(int level) { m_level = level; }
    // Makes the note's popup editor follow this row when it shows another note.
    void checkActiveNoteCard();
    // Posts "OpenReference" at the button's centre.
    void tapReference(QWidget *button);
    // The row's audio button: plays or stops the note's audio through the player.
    void mediaBtnClicked(QObject *sender);
    void checkAudioPlayTimer();
    // Plays or stops one audio comment through the note player.
    void playAudioComment(const QString &hash);
    void unlockDoubleClick() { m_lockDoubleClick = false; }
    // A swipe slides the row's content sideways; far enough, the delete view shows behind it.
    void setSwipeOffset(double offset)
    {
        m_swipeOffset = offset;
        update();
    }
    double swipeOffset() const { return m_swipeOffset; }
    void setDeleteViewShown(bool shown)
    {
        m_deleteViewShown = shown;
        update();
    }
    bool deleteViewShown() const { return m_deleteViewShown; }
    // A drop goes onto this row's note: a blue frame.
    void setDropFrame(bool on)
    {
        m_dropFrame = on;
        update();
    }
    bool dropFrame() const { return m_dropFrame; }
    // The place a moved row will land: drawn empty.
    void setPlaceholder(bool on)
    {
        m_placeholder = on;
        update();
    }

    // ----- Heights (class functions; any RowMetrics of the list's width) -----
    static int getHeight(QlBookNote *note, const RowMetrics &m, int mode);
    static PartHeights partHeights(QlBookNote *note, const RowMetrics &m);
    // The unfolded height of a row of these parts.
    static int heightOf(const PartHeights &parts, const RowMetrics &m);
    static int getDefaultHeight() { return 24; }
    static QString getNoteTitle(QlBookNote *note);
    static QString getNoteHighlight(QlBookNote *note);
    static int getNoteHeight(QlBookNote *note, const RowMetrics &m);
    static int getHighlightHeight(QlBookNote *note, const RowMetrics &m);
    static int getNoteHeight2(QlBookNote *note, const RowMetrics &m);
    // The excerpt font: the excerpt-font setting at the base size + 1.
    static QFont highlightFont();

    // ----- Layout -----
    // The indent of the note's level in its list (0 without a list).
    double getLevelWidth(QlBookNote *note) const;
    // The fold ratio and whether the row shows its folded line at its current height.
    bool isFolded() const;
    void updateHit();
    // The selection look of the row at the index, which the row shows or is about to.
    void updateHitAt(TableIndex index);
    void selHighlight(bool on);
    void selNote(bool on);
    bool highlightSelected() const { return m_highlightSel; }
    bool noteSelected() const { return m_noteSel; }
    // A list that ticks rows (editing with multiple selection) shows each row's tick box at its
    // left end, ticked while the row is chosen; the fold marker moves right of it.
    bool showsTickBox() const;
    bool ticked() const { return m_ticked; }
    QRectF tickBoxFrame() const;
    QRectF foldMarkerFrame() const;
    // Ticks or unticks the row as a click on its tick box does.
    void tapTickBox();
    static constexpr double kTickShift = 14;
    // The background of a selected row (invalid: the content colour) and its card border.
    QColor backColor() const { return m_backColor; }
    double cardBorderWidth() const { return m_cardBorderWidth; }
    // The card outline, in row coordinates.
    QRectF cardBoundaryPathBounds() const;
    void levelClick();

    // ----- Parts, for hit tests and tests -----
    QRectF boundFrame() const { return m_boundFrame; }
    QRectF containerFrame() const { return m_containerFrame; }
    QRectF highlightViewFrame() const { return m_highlightViewFrame; }
    RowPart &noteLabel() { return m_noteLabel; }
    RowPart &highlightLabel() { return m_highlightLabel; }
    RowPart &highlightImgView() { return m_highlightImg; }
    RowPart &highlightLabelMin() { return m_highlightLabelMin; }
    RowPart &highlightImgViewMin() { return m_highlightImgMin; }
    RowPart &noteLabelPrompt() { return m_noteLabelPrompt; }
    RowPart &commentLabelPrompt() { return m_commentLabelPrompt; }
    const std::vector<std::unique_ptr<RowPart>> &commentParts() const { return m_comments; }
    RowPart *viewWithTag(int tag) const;
    // The part's rectangle in row coordinates.
    QRectF rowRectOf(const RowPart *part) const;
    QPointF rowPointToPart(const RowPart *part, QPointF rowPoint) const;
    QRectF pageNoFrame() const { return m_pageNoFrame; }
    bool pageNoVisible() const { return m_pageNoVisible && m_pageNoAlpha > 0; }
    double pageNoAlpha() const { return m_pageNoAlpha; }
    QString pageBadgeText() const { return m_badgeText; }
    QString pageButtonImage() const { return m_badgeButtonImage; }
    QColor stripColor() const { return m_stripColor; }
    bool mediaVisible() const { return m_mediaVisible; }

    // ----- Comments -----
    void fillNoteContainer(QlBookNote *note);
    QHash<QString, QVariantList> hotWordsMap() const { return m_hotWordsMap; }
    QHash<QString, QRectF> linkNotesMap() const { return m_linkNotesMap; }
    QHash<int, RowPart *> subLabelMap() const { return m_subLabelMap; }
    const std::vector<RowLinkDecoration> &linkDecorations() const { return m_linkDecorations; }
    // The 30 × 25 fold marker: a dot (0), a triangle down (1) or right (2), blank otherwise.
    static QImage levelPointImage(int state);

    // ----- Page badge -----
    // The position text of a note's badge: its page (with the document number from study
    // mode 2 on), its time in an EPUB or video, or empty.
    static QString positionText(QlBookNote *source, int bookIndex, int studyMode);
    // "h:mm:ss" or "m:ss".
    static QString durationText(double seconds);
    static QString initialsOf(const QString &name);
    static double badgeScale(const QString &text);

    // ----- Renders -----
    static QString renderKey(const QVariantMap &inputs);
    // Picture identity: same image, strokes and drawing.
    static bool compareBetweenImage1Image2(const QVariantMap &a, const QVariantMap &b);
    // Render results (main thread): {"data" or "image", "param" (the part's tag, -1 for the
    // excerpt picture, -2 the folded picture), "key", "hash", "size"}.
    void didLoadImage(const QVariantMap &result);
    void didLoadPaint2(const QVariantMap &result);
    void didLoadHtml(const QVariantMap &result);
    bool isLiveForCallback() const;

    // ----- Text geometry -----
    // Removes the label's word hints and, in mask mode, outlines its words.
    void generateTextCoordsForLabel(RowPart *label);
    // One rectangle per character of the label, in its coordinates (empty when not laid out).
    QList<QRectF> textCoordsForLabel(RowPart *label);
    // The line pieces of a range: character rectangles joined while they link.
    static QList<QRectF> rectListFromRange(TextRange range, const QList<QRectF> &coords);
    // Toggles the word under the point in a list of masked ranges (nothing under it: the list
    // as it was).
    static QList<TextRange> tapMaskTextCoordsMaskRangeListAtPos(
        const QString &text, const QList<QRectF> &coords,
        const std::optional<QList<TextRange>> &list, QPointF pos);

    // ----- Hit tests and search marks -----
    bool checkTapCharIndex(QPointF rowPoint);
    int checkTapCharIndexTextLabel(QPointF labelPoint, RowPart *label);
    RowPart *labelOfSubIndex(int subIndex);
    // The part a folded line shows: the title, or the excerpt or comment of a note without one;
    // 0 when the row is not folded to a line.
    int foldedLineSubIndex() const;
    QString checkTapHotWords(QPointF rowPoint, int *hotWord);
    void processHotStringHotWordWinPos(const QString &string, int hotWord, QPointF winPos);
    // Opens the hot word under the point, if there is one.
    bool openHotWordAt(QPointF rowPoint);
    void searchWords(const QStringList &words);
    void searchWordsInLabel(const QStringList &words, RowPart *label);
    void searchWordsInImageView(const QStringList &words, RowPart *view, QlBookNote *note);
    RowPart *lastLabelClick() const { return m_lastLabelClick; }
    int lastLabelClickIndex() const { return m_lastLabelClickIndex; }
    int lastNoteSubIndex() const { return m_lastNoteSubIndex; }
    // The item the next edit opens on, with the caret at clickIndex.
    void setEditTarget(int subIndex, int clickIndex)
    {
        m_lastNoteSubIndex = subIndex;
        m_lastLabelClickIndex = clickIndex;
        m_lastLabelClick = labelOfSubIndex(subIndex);
    }

    // ----- Menu and note commands -----
    struct MenuEntry
    {
        QString image;   // an icon item ("editcard", "color", ...), or
        QString title;   // a title item (a text key)
        QString tooltip; // a text key, or empty
        std::function<void()> action;
        bool enabled = true; // false: shown greyed (the command is not available)
    };
    // The items of the note's menu for the list's modes, in menu order.
    QList<MenuEntry> menuEntriesForNote(QlBookNote *note);
    // The menu (kept by the row), or null when no item qualifies.
    PopupActionMenu *createMenuForNote(QlBookNote *note);
    // Opens the menu, or starts an edit on a second click (rectangle in list coordinates).
    void openMenuAtRect(QRectF listRect, bool rightClick = false);
    QRectF lastContextMenuRect() const { return m_lastContextMenuRect; }
    void doCommand(const QString &command);
    void commentNote();
    void gotoHighlight();
    void editNoteTitle();
    void goPalette();
    void editHashtags();
    void sendHighlight();
    void goToMindMap();
    void moveNoteTo();
    void copyNoteTo();
    void refNoteTo();
    void toggleCopyMode();
    void linkNoteTo();
    void pasteToNote();
    void swipeLeft();
    void swipeRight();
    void deleteNote();
    void goMindMap();
    void addToReview();
    void reviewNote();
    void ocrForNote();
    void textFirstForNote();
    void clearMask();
    void focusCurrentNote();
    void goWikiNote(bool update);
    // Colour: raw, a colour index; otherwise a position in the recent-colour queue.
    void setColorTypeRawColorType(int color, bool raw);
    void setColorType(int position) { setColorTypeRawColorType(position, false); }
    static QString getHighlightStyleFromColorTypeFillType(int colorType, int fillType);
    // Posts the open-in-document request ("OpenBookDigestView") with the row as object.
    void delayOpenBookDigest(QVariantMap info);
    // Schedules in-place editing at a point in list coordinates; whether it was scheduled.
    bool startEditAtPoint(QPointF listPoint);
    // The rectangle (list coordinates) touches the leading 30 points of a shown prompt.
    bool checkDirectComment(QRectF listRect);

    // ----- Taps (points in row coordinates) -----
    void tapCellMenuRightClick(QPointF point, bool menu, bool rightClick);
    void doubleClick(QPointF point);
    void delayOpenFloat();
    QString floatLinkNoteId() const { return m_floatLinkNoteId; }
    bool lockDoubleClick() const { return m_lockDoubleClick; }
    bool hasShapeLayer(const RowPart *part) const;
    // Where the row shows the note (its excerpt picture, or a linked comment), row coordinates.
    QRectF rectForLinkNote(QlBookNote *note) const;

    // ----- Cloze masks -----
    bool beginDragMaskOnCell(QPointF rowPoint);
    void draggingMaskOnCell(QPointF rowPoint);
    void endDragMaskOnCell(bool cancelled);
    bool checkDragable(QPointF rowPoint);
    bool tapMaskViewAtPos(QlBookNote *note, RowPart *view, QPointF pos)
    {
        return tapMaskViewAtPosDragRange(note, view, pos, {-1, 0});
    }
    // A tap toggles the word under the point (a picture first offers its mask menu); a range
    // with a location applies a dragged range. Whether the tap was taken.
    bool tapMaskViewAtPosDragRange(QlBookNote *note, RowPart *view, QPointF pos, TextRange range);
    bool dragMaskViewStartPosEndPos(QlBookNote *note, RowPart *view, QPointF start, QPointF end);
    bool beginDragRectViewAtPos(QlBookNote *note, RowPart *view, QPointF pos);
    QSet<QString> groups() const;
    void recalcHeight();
    // Mask geometry between a picture part and the pages it was cut from.
    QVariantList getMaskRectsOfNoteViewMaskRectGroup(QlBookNote *note, const RowPart *view,
                                                     QRectF viewRect, const QString &group) const;
    QVariantList getMaskScreenRectsOfNoteView(QlBookNote *note, const RowPart *view) const;
    QList<QRectF> getTextCoordsOfNoteViewAttributedText(QlBookNote *note, const RowPart *view,
                                                        const AttributedString &text) const;
    // Sorted by group (none first), then page, keeping the order of equals.
    static QVariantList sortedMaskRects(const QVariantList &masks);
    TextRange maskRange() const { return m_maskRange; }
    QRectF maskRect() const { return m_maskRect; }
    bool dragging() const { return m_maskOnView != nullptr; }
    const QPainterPath &dragPath() const { return m_dragPath; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class RowPainter;
    void resetParts();
    void bind();
    void layoutRow();
    void buildBadges();
    void requestExcerptPicture(const QVariantMap &picture, double displayHeight);
    RowPart *addTextSubNote(const QString &text, QlBookNote *note, double y, bool highlightFont,
                            bool disableHotWords);
    RowPart *addRtfSubNote(const AttributedString &text, QlBookNote *note, double y,
                           bool noHashtags, bool disableHotWords);
    RowPart *placeCommentLabel(std::unique_ptr<RowPart> part, double y, double height, bool hotWords,
                               bool hashtags);
    RowPart *addHtmlSubNote(const QVariantMap &comment, QlBookNote *note, double y,
                            bool disableHotWords);
    RowPart *addPaintSubNote(const QVariantMap &picture, QlBookNote *note, double y,
                             bool nullMode, bool isHighlight, const QVariantList &hotWords);
    void requestPicture(RowPart *part, const QVariantMap &picture, QlBookNote *note);
    void requestPictureFor(RowPart *part, int param, const QVariantMap &picture, QlBookNote *note);
    void requestHtml(RowPart *part, const QVariantMap &comment, QSizeF renderSize);
    RowPart *partOfParam(int param);
    void drawPictureMasks(RowPart *part, QlBookNote *note);
    void refreshPromptVisibility(bool unfolded);
    int commentCount() const;
    RowMetrics metrics() const;
    void openInDocument(const QVariantMap &info, int delayMs);
    void openNoteInDocument(QlBookNote *note, int delayMs, double focusDelay, bool focusAlert);
    bool refusedListCommand(const QString &command);
    QlBookNote *groupOrSelf() const;
    QlBookNote *linkedNoteOfComment(const RowPart *part) const;
    QString linkNoteAt(QPointF rowPoint) const;
    void showMaskMenu(QlBookNote *note, int index, QPointF rowPoint);
    void saveMaskRects(QlBookNote *note, const QVariantList &masks, const QString &undoNoteId);
    void applyLabelMasks(QlBookNote *note, RowPart *view, const QList<TextRange> &ranges,
                         const QString &marked);
    std::shared_ptr<QlModelTool> tool() const;
    void paintPart(class QPainter &p, const RowPart &part, QPointF origin) const;
    void paintTickBox(class QPainter &p) const;
    void placeFoldButton();

    QPointer<DigestTableView> m_table;
    QlBookNote *m_note = nullptr;
    int m_level = 0;
    bool m_hasChildren = false;
    bool m_toc = false;
    bool m_due = false;
    bool m_hasReferences = false;
    bool m_highlightSel = false;
    bool m_noteSel = false;
    bool m_ticked = false;
    bool m_hover = false;
    bool m_lockDoubleClick = false;
    double m_swipeOffset = 0;
    bool m_deleteViewShown = false;
    bool m_placeholder = false;
    bool m_dropFrame = false;
    bool m_bound = false;
    std::optional<std::pair<double, double>> m_measuredHeights;
    std::optional<PartHeights> m_measuredParts;
    std::shared_ptr<const RowMetrics> m_partMeasures;
    quint64 m_generation = 0; // a new binding: results asked for earlier are dropped
    // The row's metrics while a binding runs: its parts and comments ask for them again and
    // again, and each time they read the list's settings and walk the note's parents.
    std::optional<RowMetrics> m_bindingMetrics;
    QColor m_contentColor;
    bool m_cardLook = false;
    int m_maskOption = 0;

    // Geometry (see the class comment for coordinates)
    QRectF m_boundFrame;
    double m_boundAlpha = 1;
    QRectF m_highlightViewFrame;
    bool m_highlightViewHidden = true;
    QRectF m_highlightHeaderFrame;
    bool m_highlightHeaderHidden = true;
    double m_highlightHeaderAlpha = 1;
    QRectF m_containerFrame;
    bool m_containerHidden = true;
    QRectF m_highlightViewMinFrame;
    bool m_foldedLine = false; // the folded line (noteLabelMin and highlightViewMin) shows
    QRectF m_topBorder;
    bool m_topBorderHidden = false;
    QRectF m_levelPointFrame;
    bool m_levelPointHidden = false;
    int m_levelPointTag = 0;
    QRectF m_cardBoundary;
    double m_cardRadius = 8;
    double m_cardBorderWidth = 0;
    QRectF m_backFrame;
    QColor m_backColor;
    QColor m_stripColor;
    bool m_stripShown = false;
    QRectF m_pageNoFrame;
    bool m_pageNoVisible = true;
    double m_pageNoAlpha = 1;
    QString m_badgeText;
    QString m_badgeButtonImage;
    QRectF m_mediaFrame;
    bool m_mediaVisible = false;
    double m_rowHeightSoFar = 0;

    RowPart m_noteLabel;
    RowPart m_noteLabelPrompt;
    RowPart m_commentLabelPrompt;
    RowPart m_highlightLabel;
    RowPart m_highlightImg;
    RowPart m_highlightLabelMin;
    RowPart m_highlightImgMin;
    std::vector<std::unique_ptr<RowPart>> m_comments;
    std::vector<RowLinkDecoration> m_linkDecorations;
    QHash<QString, QVariantList> m_hotWordsMap;
    QHash<QString, QRectF> m_linkNotesMap; // in container coordinates (frame grown by 5)
    QHash<int, RowPart *> m_subLabelMap;
    QVariantList m_rangesOfHotWords;

    // Hit state
    RowPart *m_lastLabelClick = nullptr;
    int m_lastLabelClickIndex = 0;
    int m_lastNoteSubIndex = 0;

    // Menu, taps and masks
    std::unique_ptr<PopupActionMenu> m_menu;
    QRectF m_lastContextMenuRect;
    QString m_floatLinkNoteId;
    QString m_flashLinkId;
    RowPart *m_maskOnView = nullptr;
    QlBookNote *m_maskOnNote = nullptr;
    QPointF m_maskStart;
    TextRange m_maskRange{-1, 0};
    QRectF m_maskRect;
    QPainterPath m_dragPath;
    std::optional<QVariantList> m_draggingMaskRects;
    int m_draggingMaskRectsIndex = -1;
    bool m_draggingMaskRectsResize = false;
    QPointF m_draggingMaskRectsPivotOffset;
    QPointF m_draggingMaskRectsResizePoint;

    // Child controls
    // The bars of audio comments (a play button of its own without media playback).
    QList<std::pair<QPointer<QWidget>, int>> m_audioButtons;
    Button *m_levelBtn = nullptr;
    AudioButton *m_mediaBtn = nullptr;
    QWidget *m_pageNoView = nullptr;
};
