// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The timeline under a video document: a horizontally scrolling, zoomable strip over the
// whole video with frame thumbnails (or wave tiles), the clip notes as coloured boxes with
// their titles, a time scale, the playback pointer and a temporary pointer for another player
// of the same video, the selected range with its two grips, and a time bubble.
//
// Geometry, in points. The content is `sliderScale` times the view's width B (1 to 1,024);
// content x = view x + contentOffset(). The strip starts 10 points into the content and is
// W = content width − 20 wide and 60 high at y = (H − 60) / 4; a fraction f of the duration
// lies at content x 10 + f × W. Everything but the grips and the bubble (self-drawn child
// widgets) is painted by the viewport in one pass.
//
// The selection is two fractions of the duration: empty when left > right (written 1, 0), a
// point when equal, a range otherwise; it belongs to the focus note when one is set. The
// public leftPosition()/rightPosition() answer seconds.
//
// Thumbnails are cut by a frame source (FFmpeg on the document file) on the timeline's own
// thread pool; each request carries the tiling it was made for and a delivery for an older
// tiling is dropped. Without a frame source (online videos) or for a frame that cannot be
// made, tiles show the wave picture. The owner waits for running requests when it dies.
//
// Main thread only, except the frame source.

#include "VideoTimelineHost.h"

#include <app/HostDragDrop.h>
#include <platform/store/ObjectId.h>
#include <widgets/PopupActionMenu.h>

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class GestureRecognizer;
class LongPressGestureRecognizer;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class QLabel;
class QScrollBar;
class QlBookNote;
class SelectionPanGesture;
class TapGestureRecognizer;
class ThreadPool;

namespace media {

class VideoPlayer;
class VideoRangeLeftGrip;
class VideoRangeRightGrip;
class VideoRangeTimeBubble;

// One clip note on the timeline.
struct TimelineNote
{
    QVariantMap row;        // the fetched properties
    store::ObjectId objectID;
    QString noteid;
    double start = 0;       // fractions of the duration
    double end = 0;
    QString style;
    QString title;          // the group note's title for a note of a group
};

class VideoRangeSlider : public QAbstractScrollArea, public QlDropTarget
{
    Q_OBJECT
public:
    // The picture at a time of the document, at most `size` pixels; null when none can be made.
    // Called on worker threads.
    using FrameSource = std::function<QImage(double seconds, QSize size)>;

    VideoRangeSlider(const QRect &frame, VideoPlayer *player, VideoTimelineHost *host,
                     QWidget *parent = nullptr);
    ~VideoRangeSlider() override;

    VideoPlayer *videoPlayer() const { return m_player; }
    VideoTimelineHost *host() const { return m_host; }
    void setFrameSource(FrameSource source);
    bool hasFrameSource() const { return bool(m_frameSource); }
    // What the document view is told when the timeline changes its own scale, and when a
    // new clip note is added (it hands the longer list back through setBookNotes).
    std::function<void()> onScaleChanged;
    std::function<void(const QVariantMap &entry)> onNoteAdded;
    // The document view; the note line is given in its coordinates.
    QPointer<QWidget> bookView;

    // ---- Geometry, zoom, scrolling ----
    double duration() const { return m_durationSeconds; }
    double durationSeconds() const { return m_durationSeconds; }
    double contentWidth() const { return m_contentWidth; }
    double contentOffset() const { return m_offset; }
    void setContentWidthOffset(double width, double offset);
    double sliderScale() const;
    void setSliderScale(double scale);
    // The bar that scrolls a content wider than the view. It lies just above the covered
    // bottom (below); it shows only while there is something to scroll to, and takes no height
    // from the strip.
    QScrollBar *scrollBar() const { return m_scrollBar; }
    // The lowest `height` points of the timeline lie under a bar its host lays over its bottom
    // edge: the scroll bar stands above them and the pointers end where they begin.
    void setCoveredBottom(int height);
    // Where the pointers end, in view coordinates: above the covered bottom, never above the
    // strip's foot.
    double pointerBottom() const;
    double viewWidth() const;
    double viewHeight() const;
    // The strip in content coordinates.
    QRectF stripRect() const;
    double stripWidth() const { return stripRect().width(); }
    // Content x of a fraction, and the fraction at a view point.
    double xOfFraction(double f) const;
    double fractionAtViewX(double viewX) const;
    void layoutSlider();
    // Pinch steps: began / changed with the scale since the start / ended.
    enum class PinchPhase { Began, Changed, Ended };
    void handlePinch(PinchPhase phase, double scale, double viewX);
    // Seeks the player and scrolls there unless scrolling is locked.
    void setCurrentPostion(double seconds);
    double currentPostion() const;
    void refreshPointer(bool scrollVisible = false);
    // The play-position line at a time of the whole video, without scrolling to it.
    void showPointerAtTime(double seconds);
    // Another player of this video (a clip played elsewhere): its time plus its offset.
    void refreshTempPointerFromPlayer(VideoPlayer *player, bool scrollVisible = false);
    double pointerX() const { return m_pointerX; }         // content x; < 0 hidden
    double tempPointerX() const { return m_tempPointerVisible ? m_tempPointerX : -1; }
    bool lockScroll() const { return m_lockScroll; }
    void setLockScroll(bool on) { m_lockScroll = on; }
    bool lockScrollVisible() const { return m_lockScrollVisible; }
    bool lockTilePages() const { return m_lockTilePages; }
    void lockAutoScroll();
    void beginAutoLock();
    void commitAutoLock();
    // The scroll view was scrolled (by the user or by us).
    void scrollViewDidScroll();
    void scrollViewWillBeginDragging();
    void scrollViewDidEndDragging();

    // ---- Colours ----
    QColor pointerColor;
    QColor tempPointerColor;
    QColor backgroundColor;
    void refreshTheme();

    // ---- Time bubble ----
    VideoRangeTimeBubble *popoverBubble() const { return m_bubble; }
    QString bubbleText() const;
    double bubbleAlpha() const { return m_bubbleAlpha; }
    void setPopoverBubbleSizeHeight(double w, double h);
    void showBubble();
    void hideBubble();
    void setTimeLabel();
    void setTimeLabelForPos(double seconds);
    QString trimIntervalStr() const;

    // ---- Thumbnails ----
    void getMovieFrame();
    void tilePages();
    int tileCount() const { return int(m_times.size()); }
    QList<int> tileIndexes() const;
    bool hasTile(int index) const { return m_tiles.contains(index); }
    // Whether the tile shows the wave picture.
    bool isWaveTile(int index) const;
    int pendingRequests() const { return int(m_timeRequestSet.size()); }
    int requestsMade() const { return m_requestsMade; }
    const std::vector<double> &tileTimes() const { return m_times; }
    // Waits for outstanding frames (benchmarks and tests).
    void waitForTiles();

    // ---- Selection (VideoRangeSlider+selection.cpp) ----
    double leftFraction() const { return m_left; }
    double rightFraction() const { return m_right; }
    void setSelection(double left, double right);
    double leftPosition() const { return m_left * m_durationSeconds; }
    double rightPosition() const { return m_right * m_durationSeconds; }
    bool selectionShown() const;
    void updateFromSelection();
    bool leftShouldBegin(QPointF viewPoint) const;
    bool rightShouldBegin(QPointF viewPoint) const;
    // Gesture handlers, points in the view's coordinates.
    void leftPan(PinchPhase phase, QPointF start, QPointF current);
    void rightPan(PinchPhase phase, QPointF start, QPointF current);
    void gripPan(bool right, PinchPhase phase, QPointF start, QPointF current);
    void selectPan(PinchPhase phase, QPointF start, QPointF current);
    void tap(QPointF viewPoint);
    void doubleTap(QPointF viewPoint);
    // The secondary click: the menu of what lies under the pointer, the note's or the
    // selection's, without the tap's delayed focus and play.
    void secondaryClick(QPointF viewPoint);
    bool draggingSelection() const { return m_draggingSelection; }
    void beginClip();
    void updateClip();
    void endClip();
    void playOneTime();
    bool lockOneTimePlay() const { return m_lockOneTimePlay; }
    bool isSelectionEmpty() const;
    bool canPerformAction(const QString &action) const;
    void copy();
    // Makes a clip note of the selection; `done` gets the note (null when none was made).
    void highlight(std::function<void(QlBookNote *)> done = {});
    void highlightType(int queuePosition);
    void textHighlight();
    void sketchHighlight();
    QImage currentImage();
    QRectF currentSelectRect() const;

    // ---- Notes (VideoRangeSlider+notes.cpp) ----
    void setBookNotes(const QList<QVariantMap> &notes);
    QList<QVariantMap> bookNotes() const;
    const std::vector<TimelineNote> &timelineNotes() const { return m_notes; }
    // The note whose box (widened by 10 points) is under a view point on the strip.
    QlBookNote *noteFromPos(QPointF viewPoint) const;
    int entryIndexAt(QPointF viewPoint, int from = 0) const;
    QlBookNote *focusNote() const;
    void setFocusNote(QlBookNote *note, bool force = false);
    QlBookNote *visibleFocusNote() const;
    void updateSelColor();
    QColor selectionColor() const { return m_selColor; }
    void delayFocusNote();
    void syncFocus(bool commit);
    void refreshContextualMenu();
    QRectF lastContextMenuRect() const { return m_lastContextMenuRect; }
    PopupActionMenu *currentMenu() const { return m_menu; }
    QSet<QString> oldHashes() const { return m_oldHashes; }
    // How a box is drawn for a style: stroke width, stroke colour, fill colour.
    struct BoxLook
    {
        double lineWidth = 0;
        QColor stroke;
        QColor fill;
    };
    static BoxLook boxLook(const QString &style, const QString &theme);

    // ---- Clip notes (VideoRangeSlider+clips.cpp) ----
    void delayEmbedVideo(const QString &noteid);
    // Schedules delayEmbedVideo() two seconds on, the note's cut marked pending meanwhile.
    void scheduleEmbedVideo(const QString &noteid);
    static QString getHighlightStyleFromColorTypeFillType(int color, int fill);
    void setColorTypeRefreshNoteRawColorType(int n, bool refresh, bool raw);
    void setColorType(int position) { setColorTypeRefreshNoteRawColorType(position, true, false); }
    void setFillType(int fill);
    void updateFocusNoteStyle();
    static QImage getColorImageSelected(const QColor &color, bool selected);
    void clearPlay();
    bool lockFocusInPopupEdit() const { return m_lockFocusInPopupEdit; }

    // ---- Commands (VideoRangeSlider+commands.cpp) ----
    PopupActionMenu *createMenuForNote(QlBookNote *note);
    // The titles (or tooltips) of a note menu's items, in order (what the menu offers).
    static QStringList menuItemNames(PopupActionMenu *menu);
    // The words a note menu row shows for its key ("LinkNote" reads "Link"); the key itself
    // when it has none.
    static QString noteMenuText(const QString &key);
    void noteHighlight();
    void paintHighlight();
    void editFocusNote(const QString &mode);
    void goPalette();
    void editHashtags(QObject *sender = nullptr);
    void actionHighlight();
    void sendHighlight();
    void goToMindMap();
    void addToReview();
    void reviewNote();
    void delHighlight();
    void linkNoteTo();
    void dragHighlight();
    void goWikiNoteUpdate(bool update);
    bool doCommand(const QString &command);
    // The focus note's group note, or the note; null when the group note is missing.
    QlBookNote *targetNote() const;

    // ---- Drops, note line (VideoRangeSlider+drops.cpp) ----
    QlBookNote *hitNote(QPointF viewPoint) const { return noteFromPos(viewPoint); }
    bool testDragToNoteFromDragInfo(QlBookNote *note, const QVariantMap &info) const;
    void setDropNote(QlBookNote *note);
    bool hasDropOutline() const { return m_dropIndex >= 0; }
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;
    void updateNoteline(const QVariantMap &params);
    // The visible time scale: (content x, label) per tick.
    struct Tick
    {
        double x;
        QString label;
    };
    QList<Tick> timeScaleTicks() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    friend class VideoRangeSliderPainter;
    void createRecognizers();
    void placeOverlays();
    void syncScrollBar();
    void deliverTile(quint64 tiling, int index, double time, QImage image, bool wave);
    QImage waveTile(QSize size) const;
    QlBookNote *noteOfEntry(const TimelineNote &entry) const;
    void postNamed(const QString &name, const QVariantMap &info = {});
    TimelineClock &clock() const { return TimelineClock::shared(); }
    void scrollToOffset(double o);
    QPointF toStrip(QPointF viewPoint) const;
    bool insideStrip(QPointF stripPoint) const;
    void createClipNote(double d, double l, double r, const QString &topicid,
                        const QImage &picture, std::function<void(QlBookNote *)> done);
    void showMenu(PopupActionMenu *menu, bool playOnce);

    QPointer<VideoPlayer> m_player;
    VideoTimelineHost *m_host = nullptr;
    FrameSource m_frameSource;
    double m_durationSeconds = 0;
    double m_contentWidth = 0;
    double m_offset = 0;
    bool m_syncingBar = false;
    QScrollBar *m_scrollBar = nullptr;
    int m_coveredBottom = 0;
    void placeScrollBar();
    // Selection.
    double m_left = 1;
    double m_right = 0;
    double m_panOff = 0;
    QPointF m_longPressStart;
    bool m_draggingSelection = false;
    bool m_lockOneTimePlay = false;
    bool m_lockFocusInPopupEdit = false;
    // Pointers.
    double m_pointerX = -1;
    double m_tempPointerX = -1;
    bool m_tempPointerVisible = false;
    // Locks.
    bool m_lockScroll = false;
    bool m_lockScrollVisible = false;
    bool m_lockTilePages = false;
    double m_startPinchContentOffset = 0;
    double m_startPinchContentSize = 0;
    double m_startPinchViewOffset = 0;
    // Bubble.
    VideoRangeTimeBubble *m_bubble = nullptr;
    QLabel *m_bubbleText = nullptr;
    double m_bubbleAlpha = 0;
    double m_bubbleX = 0;
    // Grips.
    VideoRangeLeftGrip *m_leftThumb = nullptr;
    VideoRangeRightGrip *m_rightThumb = nullptr;
    QColor m_selColor;
    // Thumbnails.
    std::vector<double> m_times;
    QSet<int> m_timeRequestSet;
    QHash<int, QImage> m_tiles;
    QSet<int> m_waveTiles;
    quint64 m_tiling = 0;
    int m_requestsMade = 0;
    // Frames are decoded on two threads that end after 30 s without work; when the system
    // refuses threads, on the main thread rather than never.
    std::unique_ptr<ThreadPool> m_pool;
    std::shared_ptr<std::atomic<bool>> m_stop;
    // Notes.
    std::vector<TimelineNote> m_notes;
    mutable QlBookNote *m_focusNote = nullptr;
    store::ObjectId m_focusId;
    QString m_focusNoteid;
    QColor m_noSelColor;
    QRectF m_lastContextMenuRect;
    QPointer<PopupActionMenu> m_menu;
    QSet<QString> m_oldHashes;
    // Notes whose cut this timeline has marked pending (see QlVideoExcerpt::setCutPending).
    QSet<QString> m_pendingCuts;
    int m_dropIndex = -1;
    // Recognisers.
    SelectionPanGesture *m_leftPan = nullptr;
    SelectionPanGesture *m_rightPan = nullptr;
    SelectionPanGesture *m_selectPan = nullptr;
    LongPressGestureRecognizer *m_selectLong = nullptr;
    TapGestureRecognizer *m_tap = nullptr;
    TapGestureRecognizer *m_dtap = nullptr;
    PinchGestureRecognizer *m_pinch = nullptr;
};

} // namespace media
