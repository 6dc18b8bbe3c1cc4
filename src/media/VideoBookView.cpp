// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoBookView.h"
#include "VideoPlayer.h"
#include "VideoPlayerView.h"
#include "VideoRangeSlider.h"
#include "VideoTimelineMath.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <platform/web/WebBrowsing.h>
#include <platform/ui/GestureRouter.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlWidgetHost.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSlider>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace media {

namespace {

// The height of the page bar the document pane lays along its bottom edge, over the reader.
constexpr int kPaneBarHeight = 40;

QColor bookViewColor(QlTheme::Role role)
{
    return QlTheme::color(role, QlWidgetHost::shared()->currentTheme());
}

void fillWidget(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// The zoom icon: a magnifier with a plus.
QPixmap zoomIcon(const QColor &c)
{
    // 60 pixels at ratio 2 give a canvas of 30 by 30 units, which is the size layoutView() gives
    // the icon's label. The coordinates below are in those units.
    QPixmap pm(60, 60);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, 1.6));
    p.drawEllipse(QRectF(7, 7, 12, 12));
    p.drawLine(QPointF(17.5, 17.5), QPointF(23, 23));
    p.drawLine(QPointF(10, 13), QPointF(16, 13));
    p.drawLine(QPointF(13, 10), QPointF(13, 16));
    return pm;
}

// The clip button's picture: a pair of scissors over a frame.
QIcon clipIcon(const QColor &normal, const QColor &selected)
{
    // Paints on 50 by 50 units (100 pixels at ratio 2), matching the icon size set on the button:
    // a rounded outline with a filled triangle inside it.
    auto draw = [](const QColor &c) {
        QPixmap pm(100, 100);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c, 2.2));
        p.drawRoundedRect(QRectF(9, 14, 32, 22), 3, 3);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(21, 20), QPointF(21, 30), QPointF(30, 25)}));
        return pm;
    };
    QIcon icon;
    // The two pictures are bound to the Off and On states, so the checkable button swaps them by
    // itself when its checked state changes.
    icon.addPixmap(draw(normal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(draw(selected), QIcon::Normal, QIcon::On);
    return icon;
}

// What a real reader and its window answer.
class ReaderVideoHost final : public VideoTimelineHost
{
public:
    // The reader is held by a guarded pointer, because this object can outlive it. Once the reader
    // is gone the answers fall back to defaults: an empty topic, nothing editable, study mode 1,
    // display mode 0.
    explicit ReaderVideoHost(BookViewController *reader) : m_reader(reader) {}
    QString currTopicId() const override { return m_reader ? m_reader->currTopicId() : QString(); }
    void updateFromVideoTime(double seconds) override
    {
        if (m_reader)
            m_reader->updateFromVideoTime(seconds);
    }
    bool isNoteEditable(QlBookNote *note) const override
    {
        // A null note is passed on as an empty id. layoutView() asks in this way to decide whether
        // the clip button is shown.
        return m_reader && m_reader->isNoteEditableInBookView(note ? note->noteid() : QString());
    }
    QlBookNote *createNewVideoNote(const QString &noteid, const QString &startpos,
                                   const QString &endpos) override
    {
        return m_reader ? m_reader->createNewVideoNote(noteid, startpos, endpos) : nullptr;
    }
    bool isPrimary() const override { return m_reader && ReaderHosts::isMainReader(m_reader); }
    int studyMode() const override { return m_reader ? ReaderHosts::board(m_reader)->studyMode() : 1; }
    int displayMode() const override
    {
        return m_reader ? ReaderHosts::board(m_reader)->displayMode() : 0;
    }
    bool cardHasNoteLine() const override
    {
        return m_reader && ReaderHosts::board(m_reader)->cardHasNoteLine();
    }
    bool addToMapMode() const override
    {
        return m_reader && ReaderHosts::board(m_reader)->addToMapMode();
    }
    bool noteMode() const override { return m_reader && ReaderHosts::pane(m_reader)->noteMode(); }
    bool noteEditorOpen() const override
    {
        return m_reader && ReaderHosts::pane(m_reader)->noteEditorOpen();
    }
    bool speaking() const override { return SpeechService::shared().speaking(); }
    bool researchMode() const override
    {
        // The browser of the reader's window, when it shows one.
        QWidget *v = m_reader ? m_reader->view() : nullptr;
        return v && WebBrowsing::loaded().browserModeOfWindow(v->window()) == 2;
    }
    QWidget *boardView() const override { return m_reader ? m_reader->boardView() : nullptr; }
    void refreshNotelineAsync(const QVariantMap &info, double delaySeconds) override
    {
        // Note mode is tested when the refresh is asked for, not again when the delayed call runs.
        if (!m_reader || !ReaderHosts::pane(m_reader)->noteMode())
            return;
        // The reader may be destroyed during the delay, so the callback holds a guarded pointer
        // and tests it. The parameters are copied for the same reason: the caller's map may be
        // gone by then. A delay of 0.25 seconds becomes 250 milliseconds.
        QPointer<BookViewController> reader(m_reader);
        QVariantMap params = info;
        params.insert(QStringLiteral("asyncUpdate"), true);
        DelayedCall::perform(m_reader, QStringLiteral("refreshNotelineAsync"),
                             int(delaySeconds * 1000), [reader, params] {
                                 if (reader)
                                     reader->refreshNoteline(params);
                             });
    }
    QObject *readerObject() const override { return m_reader; }
    void resizeLeft() override
    {
        if (m_reader)
            ReaderHosts::board(m_reader)->growMindMap();
    }
    void resizeRight() override
    {
        if (m_reader)
            ReaderHosts::board(m_reader)->growMindMap();
    }

private:
    QPointer<BookViewController> m_reader;
};

} // namespace

std::unique_ptr<VideoTimelineHost> makeReaderVideoHost(BookViewController *reader)
{
    return std::make_unique<ReaderVideoHost>(reader);
}

namespace {
// The process-wide list of views that the clip follower searches. Entries turn null by themselves
// when a view is destroyed, and build() clears those out when the next view is made, so readers of
// the list must expect nulls.
QList<QPointer<VideoBookView>> &liveBookViews()
{
    static QList<QPointer<VideoBookView>> views;
    return views;
}
} // namespace

void VideoBookView::install()
{
    // A clip of an open video played elsewhere shows on that video's timeline.
    VideoPlayer::setClipPlayFollower([](VideoPlayer *player) {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlBookNote *note = tool ? tool->getNoteFromId(player->noteId) : nullptr;
        if (!note)
            return;
        // The player is matched to views by document, not by note: each open view of the same
        // document shows the pointer. A view that has not been given a path yet has no timeline
        // and is passed over.
        const QString md5 = note->bookmd5();
        for (const QPointer<VideoBookView> &view : std::as_const(liveBookViews()))
            if (view && view->slider() && QlDocIdentity::isEqualToMd5(view->bookmd5(), md5))
                view->slider()->refreshTempPointerFromPlayer(player, false);
    });
    ReaderVideoMakers::installed().makeView = [](BookViewController *reader, bool online,
                                                 QWidget *parent) -> ReaderVideoView * {
        // The constructor completes even without a player, so success can be judged only
        // afterwards. Such a view is deleted and the caller gets null, as happens when no online
        // player can be made.
        auto *view = new VideoBookView(makeReaderVideoHost(reader), online, parent);
        if (!view->playerView()) {
            delete view;
            return nullptr;
        }
        return view;
    };
}

VideoBookView::VideoBookView(std::unique_ptr<VideoTimelineHost> host, bool online, QWidget *parent)
    : ReaderVideoView(parent), m_host(std::move(host))
{
    if (online) {
        // The online player, once installed, comes through the panes' player factory.
        ClipVideoPlayer *p = ClipVideoPlayer::create(true, this);
        // The factory returns the base type, but this view needs a VideoPlayer. Any other kind is
        // deleted at once, since it would otherwise stay behind as an unused child; deleting null
        // does nothing.
        m_player = qobject_cast<VideoPlayer *>(p);
        if (!m_player)
            delete p;
    } else {
        m_player = new VideoPlayerView(this);
    }
    build();
}

VideoBookView::VideoBookView(std::unique_ptr<VideoTimelineHost> host, VideoPlayer *player,
                             QWidget *parent)
    : ReaderVideoView(parent), m_host(std::move(host)), m_player(player)
{
    // Reparenting passes ownership of the player to this view, which destroys it with its other
    // children. A null player is accepted, and the methods below test for it.
    if (m_player)
        m_player->setParent(this);
    build();
}

VideoBookView::~VideoBookView()
{
    // Members such as m_host are destroyed before the base class deletes child widgets, so a
    // timeline left to its parent would still exist after its host. Timer and observers are
    // stopped first, so that none of them calls into a view being taken apart.
    m_clipUpdateTimer.stop();
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The timeline borrows the host: it goes first.
    delete m_slider;
    m_slider = nullptr;
}

void VideoBookView::build()
{
    liveBookViews().removeAll(nullptr);
    liveBookViews().append(this);
    setObjectName(QStringLiteral("VideoBookView"));
    resize(100, 100);
    if (m_player) {
        m_player->inBookView = true;
        m_player->setGeometry(rect());
        m_player->setAccessibleName(tr("Video"));
        // Scrubbing and pinching over the picture.
        GestureRouter *router = GestureRouter::routerForView(m_player);
        auto *pan = new PanGestureRecognizer;
        connect(pan, &GestureRecognizer::triggered, this, [this, pan](GestureRecognizer *g) {
            switch (g->state()) {
            case GestureRecognizer::State::Began:
                scrubBegan();
                break;
            case GestureRecognizer::State::Changed:
                scrubChanged(pan->translation().x());
                break;
            default:
                // Every state other than Began and Changed lands here, so a gesture that breaks
                // off also resumes a video that scrubBegan() paused.
                scrubEnded();
                break;
            }
        });
        router->addGestureRecognizer(pan);
        auto *pinch = new PinchGestureRecognizer;
        connect(pinch, &GestureRecognizer::triggered, this, [this, pinch](GestureRecognizer *g) {
            if (!m_slider)
                return;
            const auto phase = g->state() == GestureRecognizer::State::Began
                                   ? VideoRangeSlider::PinchPhase::Began
                               : g->state() == GestureRecognizer::State::Changed
                                   ? VideoRangeSlider::PinchPhase::Changed
                                   : VideoRangeSlider::PinchPhase::Ended;
            // The pinch is recognised over the picture but acts on the timeline, so its position
            // is converted to the timeline's coordinates.
            m_slider->handlePinch(phase, pinch->scale(), g->locationInView(m_slider).x());
        });
        router->addGestureRecognizer(pinch);
    }
    auto *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                        [this](const Notification &) { refreshTheme(); });
    // There is no sender filter, so the view also hears the post made by its own playWithNote().
    center->addObserver(this, QStringLiteral("StopPlayVideo"), nullptr,
                        [this](const Notification &) { stopPlayVideo(); });
    center->addObserver(this, QStringLiteral("PlayNoteVideo"), nullptr,
                        [this](const Notification &n) { playNoteVideo(n); });

    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("VideoToolbar"));
    m_zoomSlider = new QSlider(Qt::Horizontal, m_toolbar);
    m_zoomSlider->setRange(0, 800); // hundredths of the 0 … 8 exponent
    m_zoomSlider->setAccessibleName(tr("Timeline zoom"));
    // Dragging changes the scale continuously, while getMovieFrame() is called on release. Both
    // signals come from user interaction, so setValue() in refreshZoomSlider() does not start a
    // drag cycle.
    connect(m_zoomSlider, &QSlider::sliderMoved, this, [this](int v) { zoomChange(v); });
    connect(m_zoomSlider, &QSlider::sliderReleased, this, [this] { zoomChangeFinish(); });
    m_zoomIcon = new QLabel(m_toolbar);
    m_zoomIcon->setAlignment(Qt::AlignCenter);
    m_zoomIcon->setAccessibleName(tr("Zoom"));
    m_line = new QWidget(m_toolbar);
    m_lineBottom = new QWidget(m_toolbar);
    m_speed = new FlatSegmentedControl(QVariantList{tr("0.5"), tr("0.75"), tr("1x"), tr("1.25"),
                                                    tr("1.5x"), tr("2x")},
                                       false, m_toolbar);
    m_speed->setFontSize(12);
    m_speed->setCornerRadius(5);
    m_speed->setAccessibleName(tr("Playback rate"));
    // A Tab stop: the arrow keys choose the speed.
    m_speed->setFocusPolicy(Qt::StrongFocus);
    // Selected before the signal is connected: showing the current rate must not run
    // speedChanged(), which would announce a rate change that did not happen.
    m_speed->setSelectedSegmentIndex(timeline::segmentForRate(VideoPlayer::lockRate()));
    connect(m_speed, &FlatSegmentedControl::valueChanged, this, [this](int i) { speedChanged(i); });
    m_clipBack = new QWidget(this);
    // The round backing is decoration; clicks pass through it.
    m_clipBack->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_clipButton = new QToolButton(this);
    m_clipButton->setCheckable(true);
    m_clipButton->setAutoRaise(true);
    m_clipButton->setAccessibleName(tr("Record a clip"));
    m_clipButton->setToolTip(tr("Record a clip"));
    m_clipButton->setIconSize(QSize(50, 50));
    m_clipButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // A click and a screen reader's toggle both come here; the button then shows whether a
    // clip is being recorded, also when none could start.
    connect(m_clipButton, &QToolButton::toggled, this, [this](bool on) {
        // clipVideo() is itself a toggle, so it is called only when the button and the recording
        // disagree. Calling it when they already agree would flip the recording the wrong way.
        if (on != clipRecording())
            clipVideo();
        // Correcting the button inside its own toggled handler would enter the handler again,
        // hence the blocker. Without a timeline, for example, clipVideo() returns at once and the
        // button drops back to unchecked.
        const QSignalBlocker quiet(m_clipButton);
        m_clipButton->setChecked(clipRecording());
    });
    // This timer runs only while a clip is recorded; clipVideo() starts it and endClipRecording()
    // stops it.
    m_clipUpdateTimer.setInterval(100);
    connect(&m_clipUpdateTimer, &QTimer::timeout, this, [this] {
        if (m_slider)
            m_slider->updateClip();
    });
    // Runs for the life of the view, unlike the clip timer. followPlayer() returns early unless
    // the video is playing.
    m_followTimer.setInterval(100);
    connect(&m_followTimer, &QTimer::timeout, this, [this] { followPlayer(); });
    m_followTimer.start();
    m_loadTimer.setInterval(50);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] {
        // The duration is polled every 50 milliseconds, and the timer keeps running for as long as
        // it is still zero.
        if (duration() <= 0)
            return;
        m_loadTimer.stop();
        // The callbacks are moved out of the member before any is run, so one that changes
        // m_whenLoaded cannot disturb this loop, and none runs twice.
        const auto pending = std::exchange(m_whenLoaded, {});
        for (const auto &fn : pending)
            fn();
    });
    refreshTheme();
    layoutView();
}

// ---- Document ----

void VideoBookView::setUrl(const QString &path)
{
    // Each path gets a new timeline. m_bookNotes survives the old one and fills the new one below.
    delete m_slider;
    m_slider = nullptr;
    m_url = path;
    if (auto *local = qobject_cast<VideoPlayerView *>(m_player.data()))
        local->setUrl(path);
    else if (m_player) // the online player
        m_player->setUrlNote(path, nullptr);
    if (m_player)
        m_player->refreshStrokes();
    const double s = sliderHeight();
    const QRect r = rect();
    m_slider = new VideoRangeSlider(QRect(r.x(), int(r.y() + r.height() - s), r.width(), int(s)),
                                    m_player, m_host.get(), this);
    m_slider->bookView = this;
    // The document pane's page bar lies over the lowest 40 points of the pane.
    m_slider->setCoveredBottom(kPaneBarHeight);
    // Frames are extracted only for a local player whose file has a picture stream; sound-only
    // files and online videos get no frame source. The path is captured by value, so the source
    // does not depend on m_url.
    if (qobject_cast<VideoPlayerView *>(m_player.data()) && QlVideoExcerpt::hasPictureStream(path)) {
        m_slider->setFrameSource([path](double seconds, QSize size) {
            const QImage frame = QlVideoExcerpt::frameAtTime(path, seconds);
            // A null frame is returned as it is. Others are scaled to cover the requested size and
            // may exceed it on one side: a 200 by 100 picture asked for at 50 by 50 comes back as
            // 100 by 50.
            return frame.isNull() ? frame
                                  : frame.scaled(size, Qt::KeepAspectRatioByExpanding,
                                                 Qt::SmoothTransformation);
        });
    }
    m_slider->onScaleChanged = [this] { refreshZoomSlider(); };
    m_slider->onNoteAdded = [this](const QVariantMap &entry) {
        // Going through setBookNotes() updates both the timeline and m_bookNotes. Were the row
        // given to the timeline alone, the next setUrl() would rebuild without it.
        QList<QVariantMap> rows = bookNotes();
        rows.append(entry);
        setBookNotes(rows);
    };
    refreshTheme();
    m_slider->setBookNotes(m_bookNotes);
    m_slider->show();
    // layoutView() places the timeline only when the bounds differ from the last ones. Clearing
    // them makes it place the new timeline although the view itself has not changed size.
    m_lastBounds = QRect();
    layoutView();
    // The duration is known once the media is loaded: the strip is tiled again then, and the
    // play-position line stands where the player is, before it first plays.
    QPointer<VideoRangeSlider> slider(m_slider);
    // Another setUrl() may replace the timeline before the media is loaded. The guarded pointer
    // then turns null and the old callback does nothing.
    whenLoaded([slider] {
        if (!slider)
            return;
        slider->getMovieFrame();
        slider->refreshPointer(false);
    });
}

void VideoBookView::setBookNotes(const QList<QVariantMap> &notes)
{
    m_bookNotes = notes;
    if (m_slider)
        m_slider->setBookNotes(notes);
}

QList<QVariantMap> VideoBookView::bookNotes() const
{
    // The timeline's list is the current one while it exists; the member serves before the first
    // setUrl().
    return m_slider ? m_slider->bookNotes() : m_bookNotes;
}

double VideoBookView::duration() const
{
    return m_player ? m_player->duration() : 0;
}

void VideoBookView::whenLoaded(std::function<void()> fn)
{
    // With a known duration the callback runs at once, inside this call; otherwise it waits for
    // the polling timer. Callers must be ready for both.
    if (duration() > 0) {
        fn();
        return;
    }
    m_whenLoaded.append(std::move(fn));
    m_loadTimer.start();
}

void VideoBookView::seekToTime(double seconds)
{
    if (!m_player)
        return;
    m_player->seekToTime(seconds, [] {});
    // The place a video opens at is sought once its length is known, before it plays: the
    // line showed the start until then.
    if (m_slider)
        m_slider->showPointerAtTime(seconds);
}

double VideoBookView::currentTime() const
{
    return m_player ? m_player->currentTime() + m_player->videoOffset() : 0;
}

void VideoBookView::refreshPointer(bool scrollVisible)
{
    if (m_slider)
        m_slider->refreshPointer(scrollVisible);
}

void VideoBookView::followPlayer()
{
    if (!m_player || !m_slider || !m_player->playing())
        return;
    if (m_host)
        m_host->updateFromVideoTime(currentTime());
    m_slider->refreshPointer(true);
}

// ---- Saved position ----

void VideoBookView::saveSliderPos()
{
    if (!m_slider || m_bookmd5.isEmpty() || m_slider->contentWidth() <= 0)
        return;
    // Position and zoom are stored as ratios, so they fit a view of another width. Content 3000
    // wide at offset 600 in a view of 1000 is saved as off 0.2 and scale 3; a view of 500 restores
    // it as width 1500 and offset 300.
    const double off = m_slider->contentOffset() / m_slider->contentWidth();
    const double scale = m_slider->contentWidth() / std::max(1.0, m_slider->viewWidth());
    // The whole map is read, changed at one key and written back, which keeps the entries of other
    // documents.
    QVariantMap map = QlModelTool::getUiStatus().value(QStringLiteral("SliderPosMap")).toMap();
    map.insert(m_bookmd5, QVariantMap{{QStringLiteral("off"), off}, {QStringLiteral("scale"), scale}});
    QlModelTool::setUiStatusValue(QStringLiteral("SliderPosMap"), map);
}

void VideoBookView::loadSliderPos()
{
    if (!m_slider)
        return;
    const QVariantMap entry =
        QlModelTool::getUiStatus().value(QStringLiteral("SliderPosMap")).toMap().value(m_bookmd5).toMap();
    double off = entry.value(QStringLiteral("off")).toDouble();
    double scale = entry.value(QStringLiteral("scale")).toDouble();
    const double d = duration();
    if (m_slider->contentWidth() <= 0 || d <= 0)
        return;
    // A document without a saved entry reads as scale 0. The default then shows about 30 seconds
    // per view width: a video of 90 seconds gets scale 3, and one of 20 seconds fits whole at
    // scale 1.
    if (scale == 0) {
        scale = d > 30 ? d / 30 : 1;
        off = 0;
    }
    const double width = scale * m_slider->viewWidth();
    // A stored scale that is infinite or not a number is dropped here, before it reaches the
    // timeline's geometry.
    if (!std::isfinite(width))
        return;
    m_slider->setContentWidthOffset(width, off * width);
    m_slider->layoutSlider();
    m_slider->getMovieFrame();
    refreshZoomSlider();
}

void VideoBookView::loadPosFromNote(QlBookNote *note)
{
    if (!m_slider)
        return;
    m_slider->setFocusNote(note);
    m_slider->setCurrentPostion(m_slider->leftPosition());
}

// ---- Forwarded ----

QlBookNote *VideoBookView::highlightFromSelection()
{
    if (!m_slider)
        return nullptr;
    // The result is read back afterwards: it is whatever note the timeline has in focus once
    // highlight() returns, which may be none.
    m_slider->highlight();
    return m_slider->focusNote();
}

bool VideoBookView::isSelectionEmpty() const
{
    return !m_slider || m_slider->isSelectionEmpty();
}

QImage VideoBookView::selectionFrameImage()
{
    return m_slider && !m_slider->isSelectionEmpty() ? m_slider->currentImage() : QImage();
}

QlBookNote *VideoBookView::focusNote() const
{
    return m_slider ? m_slider->focusNote() : nullptr;
}

void VideoBookView::setFocusNote(QlBookNote *note)
{
    if (m_slider)
        m_slider->setFocusNote(note);
}

QlBookNote *VideoBookView::visibleFocusNote() const
{
    return m_slider ? m_slider->visibleFocusNote() : nullptr;
}

bool VideoBookView::doCommand(const QString &command)
{
    return m_slider && m_slider->doCommand(command);
}

void VideoBookView::updateNoteline(const QVariantMap &params)
{
    if (m_slider)
        m_slider->updateNoteline(params);
}

QlDropTarget *VideoBookView::dropTarget()
{
    return m_slider;
}

QWidget *VideoBookView::clipButtonView() const
{
    return m_clipButton;
}

QRectF VideoBookView::videoRect() const
{
    if (!m_player || !m_player->isVisible())
        return {};
    // The player reports the picture in its own coordinates, so it is moved into this view's. A
    // hidden player or one without a picture gives an empty rectangle.
    const QRectF picture = m_player->videoRect();
    if (picture.isEmpty())
        return {};
    return picture.translated(m_player->mapTo(this, QPoint(0, 0)));
}

QRect VideoBookView::playerViewRect() const
{
    if (!m_player)
        return rect();
    return QRect(m_player->mapTo(this, QPoint(0, 0)), m_player->size());
}

bool VideoBookView::isPlaying() const
{
    return m_player && m_player->playing();
}

void VideoBookView::playVideo()
{
    if (m_player)
        m_player->play();
}

void VideoBookView::pauseVideo()
{
    if (m_player)
        m_player->pause();
}

bool VideoBookView::onlinePlayerPlaying() const
{
    return OnlinePlayers::anyPlaying();
}

void VideoBookView::stopPlayVideo()
{
    if (!m_player)
        return;
    // Dropping one-time play as well as pausing ends the clip for good, so a later play is no
    // longer treated as the playing of a single note. hideEvent() relies on this too.
    if (m_player->playing())
        m_player->pause();
    if (m_player->oneTimePlay())
        m_player->setOneTimePlay(false);
}

// ---- Rate bar and zoom ----

void VideoBookView::speedChanged(int segment)
{
    // The rate is static in VideoPlayer, not kept per view, so the notification is what tells
    // others that it has changed.
    VideoPlayer::setLockRate(timeline::rateForSegment(segment));
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("LockRateChanged"), this);
}

bool VideoBookView::zoomSliderShown() const
{
    return !m_zoomSlider->isHidden();
}

void VideoBookView::zoomChange(int value)
{
    // The slider holds hundredths of a power of two: 0 gives scale 1, 300 gives 8, and the end at
    // 800 gives 256. refreshZoomSlider() is the inverse, and the two must change together.
    if (m_slider)
        m_slider->setSliderScale(std::pow(2.0, value / 100.0));
}

void VideoBookView::zoomChangeFinish()
{
    if (m_slider)
        m_slider->getMovieFrame();
}

void VideoBookView::refreshZoomSlider()
{
    if (!m_slider)
        return;
    // Scale 8 has logarithm 3 and puts the slider at 300. The small floor keeps the logarithm
    // finite for a zero scale, and scales below 1 or above 256 rest at the ends.
    const double v = std::clamp(std::log2(std::max(1e-9, m_slider->sliderScale())), 0.0, 8.0);
    // The slider only mirrors a scale that the timeline already has, so the change is kept from
    // listeners.
    const QSignalBlocker block(m_zoomSlider);
    m_zoomSlider->setValue(int(std::lround(v * 100)));
}

// ---- Layout ----

double VideoBookView::sliderHeight() const
{
    // In a short window the page bar and the timeline's scroll bar would lie over the strip's
    // foot: the timeline then takes the few points more it needs from the player.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return timeline::sliderHeight(height(), kPaneBarHeight + bar);
}

QRect VideoBookView::toolbarFrame() const
{
    return m_toolbar->geometry();
}

void VideoBookView::resizeEvent(QResizeEvent *e)
{
    ReaderVideoView::resizeEvent(e);
    layoutView();
}

void VideoBookView::hideEvent(QHideEvent *e)
{
    ReaderVideoView::hideEvent(e);
    stopPlayVideo();
}

// Stacks the player, a tool bar 30 high and the timeline from top to bottom. With a height of 600
// and a timeline of 150, the player gets 420, the bar begins at 420 and the timeline at 450. When
// there is too little height the player shrinks to nothing first.
void VideoBookView::layoutView()
{
    const QRect b = rect();
    const double s = sliderHeight();
    const int w = b.width(), h = b.height();
    const QRect playerFrame(b.x(), b.y(), w, std::max(0, int(h - s - 30)));
    if (m_player)
        m_player->setGeometry(playerFrame);
    m_toolbar->setGeometry(b.x(), int(b.y() + h - s - 30), w, 30);
    // At most 240, but negative in a view narrower than 50, which is why the widths derived from
    // it are held at zero or above.
    const double W = std::min(w - 50.0, 240.0);
    m_controlsWidth = W;
    const int study = m_host ? m_host->studyMode() : 1;
    // In study modes 0 and 1 the controls move 30 to the left. In a view 800 wide the speed
    // control then starts at 10, the zoom slider covers 560 to 740, and its icon follows from 740
    // to 770.
    const double l = (study == 0 || study == 1) ? -30 : 0;
    m_zoomSlider->setGeometry(QRectF(w - W + 30 + l, 0, std::max(0.0, W - 60), 30).toRect());
    m_speed->setGeometry(QRectF(40 + l, 3, std::max(0.0, W - 10), 24).toRect());
    m_zoomIcon->setGeometry(QRectF(w - 30 + l, 0, 30, 30).toRect());
    const bool hideZoom = W < 60 || w < 500;
    m_zoomSlider->setHidden(hideZoom);
    m_zoomIcon->setHidden(hideZoom);
    m_line->setGeometry(0, 0, w, 1);
    m_lineBottom->setGeometry(0, 29, w, 1);
    // Skipped when the bounds are unchanged, so a repeated layout leaves the timeline's geometry
    // alone. setUrl() resets m_lastBounds to get past this test.
    if (m_slider && b != m_lastBounds)
        m_slider->setGeometry(QRectF(b.x(), b.y() + h - s, w, s).toRect());
    m_lastBounds = b;
    // The backing is 60 by 60 and stands 20 in from the player's right and bottom edges.
    // QRect::right() is the last column inside, hence the added 1: a player 800 wide has right()
    // 799, so the backing covers 720 to 780.
    const QRect back(playerFrame.right() + 1 - 80, playerFrame.bottom() + 1 - 80, 60, 60);
    m_clipBack->setGeometry(back);
    m_clipButton->setGeometry(back.adjusted(5, 5, -5, -5));
    const bool editable = m_host && m_host->isNoteEditable(nullptr);
    m_clipBack->setVisible(editable);
    m_clipButton->setVisible(editable);
    // Raised in this order so that the button ends up above its backing, and both above the player
    // and the timeline.
    m_clipBack->raise();
    m_clipButton->raise();
    recolourClipBacking();
}

void VideoBookView::recolourClipBacking()
{
    QColor c = clipRecording() ? bookViewColor(QlTheme::Role::TintForSelected)
                               : bookViewColor(QlTheme::Role::BookPage);
    c.setAlphaF(clipRecording() ? 0.7 : 0.9);
    // Half the height makes the square a circle: 60 gives radius 30. The radius depends on the
    // geometry, so layoutView() calls this after placing the backing.
    const int r = m_clipBack->height() / 2;
    m_clipBack->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: %5px;")
                                  .arg(c.red())
                                  .arg(c.green())
                                  .arg(c.blue())
                                  .arg(c.alpha())
                                  .arg(r));
}

void VideoBookView::refreshTheme()
{
    const QColor text = bookViewColor(QlTheme::Role::Text);
    const QColor background = bookViewColor(QlTheme::Role::Background);
    const QColor margin = bookViewColor(QlTheme::Role::Margin);
    if (m_slider) {
        // The colours are plain fields, so all of them are assigned before the timeline's own
        // refreshTheme() is called. setUrl() calls this method again because a new timeline starts
        // without them.
        m_slider->backgroundColor = margin;
        QColor p = text;
        p.setAlphaF(0.5);
        m_slider->pointerColor = p;
        p.setAlphaF(0.2);
        m_slider->tempPointerColor = p;
        m_slider->refreshTheme();
    }
    fillWidget(m_toolbar, background);
    m_zoomIcon->setPixmap(zoomIcon(QlTheme::blend(text, background, 0.5)));
    const QColor line = QlTheme::blend(margin, text, 0.8);
    fillWidget(m_line, line);
    fillWidget(m_lineBottom, line);
    m_clipButton->setIcon(clipIcon(bookViewColor(QlTheme::Role::Tint),
                                   bookViewColor(QlTheme::Role::Notebook)));
    recolourClipBacking();
}

// ---- Scrubbing ----

void VideoBookView::scrubBegan()
{
    if (!m_player)
        return;
    m_dragTimeStart = currentTime();
    // Remembers whether this scrub paused the video, so that scrubEnded() resumes one that was
    // playing and leaves a paused one paused.
    m_dragPaused = false;
    if (m_player->playing()) {
        m_player->pause();
        m_dragPaused = true;
    }
}

void VideoBookView::scrubChanged(double translationX)
{
    if (!m_player)
        return;
    QPointer<VideoRangeSlider> slider(m_slider);
    // The translation is added to the time at which the drag began, not to the current time, so
    // successive events do not add up. Fifty points are one second: from 12 seconds, 100 to the
    // right seeks to 14, while 1000 to the left would give -8 and is held at 0.
    m_player->seekToTime(std::max(0.0, m_dragTimeStart + translationX / 50.0), [slider] {
        if (slider)
            slider->refreshPointer(true);
    });
}

void VideoBookView::scrubEnded()
{
    if (m_player && m_dragPaused)
        m_player->play();
    m_dragPaused = false;
    if (m_slider)
        m_slider->refreshPointer(true);
}

// ---- Clip recording ----

bool VideoBookView::clipRecording() const
{
    // The clock's validity is the recording state itself; there is no separate flag. Starting the
    // clock begins a recording and invalidating it ends one.
    return m_clipClock.isValid();
}

void VideoBookView::clipVideo()
{
    if (!m_player || !m_slider)
        return;
    if (!clipRecording()) {
        {
            // Checks the button without running its toggled handler, which would come back into
            // this method's caller. It matters when recording is started other than by the button.
            const QSignalBlocker quiet(m_clipButton);
            m_clipButton->setChecked(true);
        }
        // Notes whether the video was already playing. endClipRecording() pauses it only when the
        // recording was what started it.
        m_clipPlayingBack = m_player->playing();
        if (!m_clipPlayingBack)
            m_player->play();
        m_clipClock.start();
        auto *center = NotificationCenter::defaultCenter();
        // A jump in time breaks the continuous stretch being recorded, so it ends the clip. One
        // after 300 milliseconds is passed over, one after 700 is not.
        center->addObserver(this, QStringLiteral("VideoPlayerTimeJumped"), m_player,
                            [this](const Notification &) {
                                // Starting playback can jump: the first half second is ignored.
                                if (clipRecording() && m_clipClock.elapsed() >= 500)
                                    endClipRecording();
                            });
        center->addObserver(this, QStringLiteral("VideoPlayerDidReachEnd"), m_player,
                            [this](const Notification &) {
                                if (clipRecording())
                                    endClipRecording();
                            });
        m_slider->setFocusNote(nullptr);
        m_slider->beginClip();
        m_clipUpdateTimer.start();
        recolourClipBacking();
        return;
    }
    endClipRecording();
}

void VideoBookView::endClipRecording()
{
    // The button, a jump and the end of the video can each end a clip. This test makes a second
    // call harmless.
    if (!clipRecording())
        return;
    {
        const QSignalBlocker quiet(m_clipButton);
        m_clipButton->setChecked(false);
    }
    if (!m_clipPlayingBack && m_player)
        m_player->pause();
    auto *center = NotificationCenter::defaultCenter();
    // Removed by name and sender, so the observers that build() registered for theme, stop and
    // note playback stay in place.
    center->removeObserver(this, QStringLiteral("VideoPlayerTimeJumped"), m_player);
    center->removeObserver(this, QStringLiteral("VideoPlayerDidReachEnd"), m_player);
    // Has to come before recolourClipBacking(), which chooses its colour from clipRecording().
    m_clipClock.invalidate();
    m_clipUpdateTimer.stop();
    if (m_slider)
        m_slider->endClip();
    recolourClipBacking();
}

// ---- Playing notes ----

namespace {

// Reads a position of the form tag|value|factor and returns the product of its two numbers:
// "DA3DAVIV|120|0.5" gives 60 seconds. Another tag or fewer than three fields gives no value; a
// field that is not a number counts as 0.
std::optional<double> secondsOf(const QString &pos)
{
    const QStringList parts = pos.split(QLatin1Char('|'));
    if (parts.size() < 3 || parts.at(0) != QLatin1String("DA3DAVIV"))
        return std::nullopt;
    return parts.at(1).toDouble() * parts.at(2).toDouble();
}

bool isClip(QlBookNote *n)
{
    if (!n)
        return false;
    const auto s = secondsOf(n->startpos());
    const auto e = secondsOf(n->endpos());
    // Both ends must be video positions and the end must lie after the start, so a mere point in
    // time does not count as a clip.
    return s && e && *e > *s;
}

} // namespace

bool VideoBookView::playsWholeVideo() const
{
    // One-time play is what playWithNote() sets for a clip, so a playing clip does not count here.
    return m_player && m_player->playing() && !m_player->oneTimePlay();
}

// Plays a note's clip, or its audio when it has none. The clip's place in its group decides what
// follows: the next clip's id is left with the player, or the group's audio list after the last
// one. Notes of other documents are ignored.
void VideoBookView::playWithNote(QlBookNote *note)
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!note || !tool || !m_player)
        return;
    if (!QlDocIdentity::isEqualToMd5(note->bookmd5(), m_bookmd5))
        return;
    QlBookNote *clip = note;
    // A note without a video position that belongs to no group may head one: its first linked note
    // with a video position stands in for it. If none is found, clip remains the note itself, and
    // the audio branch at the end handles it.
    if (!note->startpos().startsWith(QLatin1String("DA3DAVIV"))) {
        if (note->groupnoteid().isEmpty()) {
            for (const QVariant &c : note->notes()) {
                const QString id = c.toMap().value(QStringLiteral("noteid")).toString();
                if (id.isEmpty())
                    continue;
                QlBookNote *n = tool->getNoteFromId(id);
                if (n && n->startpos().startsWith(QLatin1String("DA3DAVIV"))) {
                    clip = n;
                    break;
                }
            }
        }
    }
    const auto start = secondsOf(clip->startpos());
    const auto end = secondsOf(clip->endpos());
    if (start && end && *end > *start) {
        const QString clipId = clip->noteid();
        // When the head of the group cannot be found, the clip serves as its own group.
        QlBookNote *group = clip->groupnoteid().isEmpty() ? clip : tool->getNoteFromId(clip->groupnoteid());
        if (!group)
            group = clip;
        // The playing order is the head of the group, if it is a clip, then its linked clips as
        // listed. With head G and linked clips A and B the sequence is G, A, B: playing A makes B
        // the next, while playing B leaves next empty.
        QStringList sequence;
        if (isClip(group))
            sequence << group->noteid();
        for (const QVariant &c : group->notes()) {
            const QString id = c.toMap().value(QStringLiteral("noteid")).toString();
            if (!id.isEmpty() && isClip(tool->getNoteFromId(id)))
                sequence << id;
        }
        QString next;
        const int k = int(sequence.indexOf(clipId));
        if (sequence.size() >= 2 && k >= 0 && k + 1 < sequence.size())
            next = sequence.at(k + 1);
        // The group's audio is attached only when no clip follows, so it does not come between two
        // clips.
        const QStringList audio = next.isEmpty() ? group->getAudioLst() : QStringList();
        if (m_player->playing() && m_player->noteId == clipId && m_player->oneTimePlay())
            m_player->pause();
        // Posted before the player is set up, because stopPlayVideo() answers it by pausing and
        // clearing one-time play. Posted after setOneTimePlay(true), it would undo the clip being
        // started.
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("StopPlayVideo"), this);
        m_player->setStarttime(*start);
        m_player->setEndtime(*end);
        m_player->noteId = clipId;
        m_player->nextNoteId = next;
        m_player->audioLst = audio;
        m_player->setOneTimePlay(true);
        m_player->play();
        return;
    }
    m_player->pause();
    const QStringList list = clip->getAudioLst();
    NotePlayer &audio = NotePlayer::sharedInstance();
    // Read before stopPlay(), since the test below needs to know what was sounding. If it belongs
    // to this note's list, asking again just stops it; sound from elsewhere is stopped and this
    // note's list starts.
    const QString playing = audio.currentPlay();
    if (!playing.isEmpty())
        audio.stopPlay();
    // The loader holds its own copy of the shared pointer, so the store stays alive for as long as
    // the audio player keeps the loader.
    if (!list.isEmpty() && !list.contains(playing))
        audio.playStopAudioList(list, clip->noteid(), [tool](const QString &hash) {
            return tool->getMediaFromHash(hash);
        });
}

// Accepts posts from this view, from widgets inside it and from senders that are not widgets at
// all. An id that yields no note is ignored.
void VideoBookView::playNoteVideo(const Notification &n)
{
    // A player elsewhere (a card, a row, a map node) plays its own notes.
    if (auto *view = qobject_cast<QWidget *>(n.object))
        if (view != this && !isAncestorOf(view))
            return;
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    const QString id = n.userInfo.value(QStringLiteral("noteid")).toString();
    if (QlBookNote *note = tool ? tool->getNoteFromId(id) : nullptr)
        playWithNote(note);
}

} // namespace media
