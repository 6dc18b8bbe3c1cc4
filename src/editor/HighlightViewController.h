// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The handwriting layer: a transparent controller laid over document pages (page drawing) or the
// popup editor's card (card drawing). It hosts the pen canvas (PaintGLView), feeds it pen input
// or buffers that input while the layer loads, switches between pen, highlighter, straight line
// and eraser with the paint settings kept in the user defaults, turns the canvas's draw actions
// into page or card-row coordinates for the annotation views under them, composes the pages'
// paint images and replays recorded actions in step with an audio recording.
//
// What lies under the layer (pages of a reader, rows of a card) is reached through a
// DrawSurface the creator installs. Main thread only.

#include "DrawActionTargets.h"
#include "PaintImages.h"

#include <app/QlPanes.h>
#include <cards/CardInkLayer.h>
#include <pageview/PageViewHosts.h>
#include <pageview/QlContextMenu.h>
#include <platform/ui/GestureRouter.h>

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class CCMetalView;
class PaintEditViewController;
class PaintGLView;
class QTimer;
struct Notification;

// One place a draw action lands: its converted form's keys ({"pageNo", "bookmd5"} or
// {"pageIndex", "noteid"}) and how paint-view points map there.
struct DrawTarget
{
    DrawAction::Placement placement;
};

// What lies under the layer.
class DrawSurface
{
public:
    virtual ~DrawSurface() = default;
    // The target under a paint-view point; nullopt for none or one that takes no ink.
    virtual std::optional<DrawTarget> targetAt(QPointF paintPoint) = 0;
    // The annotation view that shows actions placed at `where`; null when it is not loaded.
    virtual CCMetalView *annotationViewFor(const QVariantMap &where) = 0;
    // Before an annotation view redraws from the finished actions (page views set paint mode).
    virtual void prepareRedraw(CCMetalView *) {}

    // Replay of stored page actions. How a page point of a loaded page of the current document
    // maps into the paint view, and paint-view units per page unit; nullopt when not loaded.
    struct PageToPaint
    {
        std::function<QPointF(QPointF)> map;
        double scale = 1;
    };
    virtual std::optional<PageToPaint> pageToPaint(const QString &bookmd5, int pageNo)
    {
        Q_UNUSED(bookmd5)
        Q_UNUSED(pageNo)
        return std::nullopt;
    }
    virtual bool isCurrentDocument(const QString &bookmd5) const
    {
        Q_UNUSED(bookmd5)
        return false;
    }
    virtual QString currentTopicId() const { return {}; }
    // Shows the page around a rectangle of page coordinates.
    virtual void openPage(int pageNo, const QRectF &rect)
    {
        Q_UNUSED(pageNo)
        Q_UNUSED(rect)
    }
    // Closes what would hide the pages (the popup note editor when not reviewing).
    virtual void verifyBookVisible() {}
    // Display space of the pages for paint images.
    virtual PaintImages::PageDisplay pageDisplay() const { return {}; }
};

class HighlightViewController : public QlUIViewController,
                                public DrawingToolHost,
                                public CardInkLayer,
                                public PenToolController
{
    Q_OBJECT
public:
    explicit HighlightViewController(QObject *parent = nullptr);
    ~HighlightViewController() override;

    PaintEditViewController *paintController() const { return m_paintController; }
    PaintGLView *paintView() const;

    void setSurface(std::unique_ptr<DrawSurface> surface);
    DrawSurface *surface() const { return m_surface.get(); }

    bool cardEditMode() const { return m_cardEditMode; }
    void setCardEditMode(bool on) { m_cardEditMode = on; }
    bool onBook() const;
    void setOnBook(bool on);
    QDateTime lastActiveDate() const
    {
        return m_lastActiveMs ? QDateTime::fromMSecsSinceEpoch(m_lastActiveMs) : QDateTime();
    }
    void clearLastActiveDate() { m_lastActiveMs = 0; }

    // Where time comes from: the wall clock for replays, and the running recording's time when
    // one runs (nullopt otherwise). Tests install their own.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }
    void setRecordingTime(std::function<std::optional<double>()> f) { m_recordingTime = std::move(f); }
    // Where the placed forms of each stroke begun while a recording ran go once it is finished,
    // so that the recording keeps the drawing made during it.
    void setRecordedStrokes(std::function<void(const QVariantList &)> f) { m_recordedStrokes = std::move(f); }
    // Called as a stroke begins: a popover of the window's study board is dismissed.
    void setDismissPopover(std::function<void()> f) { m_dismissPopover = std::move(f); }

    // Touch input in the paint view's coordinates. For moves, the touch's coalesced samples in
    // order (one entry when the event has none).
    void ccTouchesBegan(const GesturePointerSet &touches, double timestamp);
    void ccTouchesMoved(const GesturePointerSet &coalesced, double timestamp);
    void ccTouchesEnded(const GesturePointerSet &coalesced, double timestamp);
    void ccTouchesCancelled();
    // Touch-buffer entries {"type", "touches"} waiting for the load to end.
    QVariantList tempTouches() const { return m_tempTouches; }

    void beginDelayLoading();
    void endDelayLoading();
    bool delayLoading() const { return m_delayLoading; }

    void penMode();
    void brushMode();
    void straightMode();
    void eraserMode() override;
    void refreshStraightMode();
    // "eraserMode", "brushMode" or "penMode".
    QString drawMode() const override;

    double lineWidth() const override;
    void setLineWidth(double w) override;
    double eraserWidth() const override;
    void setEraserWidth(double w) override;
    QColor lineColor() const override;
    void setLineColor(const QColor &c) override;
    bool autoDeselectEraser() const override { return m_autoDeselectEraser; }
    void setAutoDeselectEraser(bool on) override;
    // The palette: how many pens (highlighters) its owner keeps, and the object it posts with.
    void setPenCount(std::function<int(bool brush)> f) { m_penCount = std::move(f); }
    int penCount(bool brush) const override { return m_penCount ? m_penCount(brush) : 1; }
    QObject *notificationObject() override { return this; }

    // Draw actions and their targets.
    QVariantList drawActionListRaw() const;
    // Nullopt while the layer's view is hidden.
    std::optional<QVariantList> drawActionListInner() const;
    QVariantList drawActionList() const override;
    QVariantList cachedActionList() const { return m_cachedActionList; }
    void drawTempAction() override;
    void clearTempAction() override;
    void cacheDrawActionList() override;
    void clear() override;
    // The converted forms of one paint-view action for each of its targets.
    QVariantList convertedForms(const QVariantMap &action, bool inProgress);

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;

    // Paint images of the pages under a page layer.
    QList<PaintImages::Target> highlightObjectList() const { return m_targets; }
    void setHighlightObjectList(const QList<PaintImages::Target> &targets) { m_targets = targets; }
    void delayLoadImageFromNote();
    void loadImageFromNote();
    void saveToPaintNote();
    QList<PaintImages::Target> fetchPaintNotes(bool *saved);
    bool isDirty() const;

    // Replay of recorded page actions; returns the list handed to the canvas.
    QVariantList playDrawActionList(const QVariantList &actions, double timestamp);
    void checkPlayDrawActionList();
    void stopPlayDrawActionList();
    bool replaying() const { return !m_actionList.isEmpty() || m_replayStart > 0; }
    // Seconds until the pending replay check; negative when none is pending.
    double pendingCheckDelay() const;

    // DrawingToolHost: stroke input from the page views, in the coordinates of `view`.
    void touchesBegan(const QPointF &pos, QWidget *view) override;
    void touchesMoved(const QPointF &pos, QWidget *view) override;
    void touchesEnded(const QPointF &pos, QWidget *view) override;
    void touchesCancelled() override;
    void setLimitBounds(const QRectF &bounds) override;

    // CardInkLayer: pen input from the card, in the layer view's coordinates.
    QWidget *inkView() const override { return view(); }
    void inkBegan(const GesturePointerSet &touches, double timestamp) override
    {
        ccTouchesBegan(touches, timestamp);
    }
    void inkMoved(const GesturePointerSet &coalesced, double timestamp) override
    {
        ccTouchesMoved(coalesced, timestamp);
    }
    void inkEnded(const GesturePointerSet &coalesced, double timestamp) override
    {
        ccTouchesEnded(coalesced, timestamp);
    }
    void inkCancelled() override { ccTouchesCancelled(); }
    void setLineWidthScale(double scale) override;

    // The repository-wide switch for the annotation-view renderer; tests set it.
    void setMetalSupported(bool on) { m_metal = on; }
    bool metalSupported() const;

signals:
    // The canvas drew or the action lists changed.
    void actionsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadSettings();
    void annotationLineSettingChanged(const Notification *n);
    void refreshStraightModeNotified(const Notification *n);
    void replayTouchBuffer();
    void post(const QString &name, const QVariantMap &info = {});
    QVariantMap sampleOf(const GesturePointer &p, double timestamp) const;
    QList<DrawTarget> targetsOf(const QVariantMap &action);
    QVariantMap convertTemp(const QVariantMap &action, const DrawTarget &target);
    GesturePointerSet pointerAt(const QPointF &pos, QWidget *view) const;
    void noteActive();
    void forgetLiveTargets();
    void scheduleCheck(double seconds);
    void handOverRecorded(qint64 before, bool recorded);

    PaintEditViewController *m_paintController = nullptr;
    std::unique_ptr<DrawSurface> m_surface;
    bool m_cardEditMode = false;
    bool m_autoDeselectEraser = false;
    bool m_delayLoading = false;
    bool m_dirty = false;
    std::optional<bool> m_metal;
    qint64 m_lastActiveMs = 0; // wall-clock ms of the last touch; 0 for none
    // The pen stroke being drawn, placed on the targets under its start: the converted start and
    // settings once, and its moves converted as they come.
    struct LiveTarget
    {
        DrawTarget target;
        QPointer<CCMetalView> view;
        QVariantMap head;  // the converted start and settings
        QVariantMap shown; // head and the converted moves, as last handed to the view
    };
    QList<LiveTarget> m_liveTargets;
    bool m_liveTargetsKnown = false;
    bool m_liveStraight = false;
    QVariantList m_tempTouches;
    QVariantList m_cachedActionList;
    QHash<QString, QVariantList> m_movedPoints;
    QList<PaintImages::Target> m_targets;
    QTimer *m_loadTimer = nullptr;

    std::function<double()> m_clock;
    std::function<std::optional<double>()> m_recordingTime;
    std::function<void(const QVariantList &)> m_recordedStrokes;
    bool m_strokeRecorded = false; // the stroke in progress began while a recording ran
    std::function<void()> m_dismissPopover;
    std::function<int(bool)> m_penCount;

    // Replay.
    QVariantList m_actionList;
    double m_replayStart = 0;      // clock time the replay started; 0 when idle
    double m_timestampStart = 0;
    double m_lastJump = 0;
    double m_lastVerify = 0;
    QTimer *m_checkTimer = nullptr;
};
