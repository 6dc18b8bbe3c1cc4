// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoPlayerView.h"
#include <platform/foundation/ProviderSlot.h>
#include "MediaBackend.h"

#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <model/QlStorePaths.h>
#include <model/QlVideoExcerpt.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/media/MediaPlayback.h>
#include <widgets/QlWidgetHost.h>

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <utility>

namespace media {

namespace {

// A position that moved by more than this beyond what playing explains is a jump.
constexpr double kJumpSeconds = 1.0;
// How often a failed pipeline is loaded again, before its first load and after it.
constexpr int kReloadTries = 2;

VideoPlayerView::StrokeSource &strokeSource()
{
    static VideoPlayerView::StrokeSource source;
    return source;
}

QString currentTheme()
{
    return QlWidgetHost::shared()->currentTheme();
}

} // namespace

void VideoPlayerView::setStrokeSource(StrokeSource source)
{
    strokeSource() = std::move(source);
}

PROVIDER_SLOT("media::VideoPlayerView::setStrokeSource", [] { return !strokeSource(); });

VideoPlayerView::VideoPlayerView(QWidget *parent) : VideoPlayer(parent)
{
    setAccessibleName(tr("Video player"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_observer.setInterval(16);
    connect(&m_observer, &QTimer::timeout, this, &VideoPlayerView::observe);
}

VideoPlayerView::~VideoPlayerView()
{
    m_observer.stop();
    if (m_player)
        m_player->stop();
}

void VideoPlayerView::setUrl(const QString &path)
{
    setUrlNote(path, nullptr);
}

void VideoPlayerView::setUrlNote(const QString &path, QlBookNote *note)
{
    m_offset = 0;
    if (!path.isEmpty()) {
        open(path);
    } else if (note) {
        const QVariantMap pic = note->highlight_pic();
        const QString hash = pic.value(QStringLiteral("video")).toString();
        if (!hash.isEmpty())
            openExcerpt(hash, pic.value(QStringLiteral("video_offset")).toDouble(),
                        pic.value(QStringLiteral("video_ext")).toString());
    }
    if (note)
        m_noteid = note->noteid();
    auto *center = NotificationCenter::defaultCenter();
    center->removeObserver(this, QStringLiteral("RefreshTheme"));
    center->removeObserver(this, QStringLiteral("LockRateChanged"));
    center->removeObserver(this, QStringLiteral("RefreshPlayerStrokes"));
    center->addObserver(this, QStringLiteral("RefreshTheme"), nullptr,
                        [this](const Notification &) { update(); });
    center->addObserver(this, QStringLiteral("LockRateChanged"), nullptr,
                        [this](const Notification &) { lockRateChanged(); });
    center->addObserver(this, QStringLiteral("RefreshPlayerStrokes"), nullptr,
                        [this](const Notification &n) {
                            // Another window's board speaks of its own players.
                            if (!strokeSource() || !CheckNotify::checkNotifyObject(this, &n))
                                return;
                            if (std::optional<QVariantMap> info = strokeSource()(this)) {
                                // The collection arrived: masks now, and a refresh still
                                // waiting from before has nothing left to do.
                                DelayedCall::cancel(this, QStringLiteral("refreshMasks"));
                                setStrokesInfo(*info);
                            }
                        });
}

QString VideoPlayerView::excerptCopy(const QString &hash, const QString &extension) const
{
    QString cache = QlStorePaths::mediaCachePath(hash);
    if (cache.isEmpty())
        return {};
    if (!QFileInfo::exists(cache)) {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlMedia *record = tool ? tool->getMediaObjectFromHash(hash) : nullptr;
        if (record)
            cache = record->saveCache();
    }
    // The extension comes with the note from other devices: letters and digits only.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString ext = safe.match(extension).hasMatch() ? extension : QStringLiteral("mp4");
    // A private folder of this process: no other user can place or read a copy there.
    const QString folder = QlStorePaths::processTempFolder(QStringLiteral("clips"));
    if (folder.isEmpty() || cache.isEmpty())
        return {};
    const QString copy = folder + QLatin1Char('/') + QFileInfo(cache).fileName() + QLatin1Char('.') + ext;
    if (!QFileInfo::exists(copy))
        QFile::copy(cache, copy);
    return QFileInfo::exists(copy) ? copy : QString();
}

void VideoPlayerView::openExcerpt(const QString &hash, double offset, const QString &extension)
{
    const QString copy = excerptCopy(hash, extension);
    if (copy.isEmpty())
        return;
    open(copy);
    m_offset = std::isfinite(offset) && offset > 0 ? offset : 0;
}

void VideoPlayerView::open(const QString &path)
{
    pinMediaBackend();
    m_observer.stop();
    if (m_player)
        m_player->stop();
    // The framework's objects are the view's children: the tests reach them to stand in for a
    // pipeline that fails. Made before the old one goes, so the old one's pending answers, which
    // compare addresses, never take the new one for it.
    m_player = MediaFramework::makePlayback(true, true, this);
    m_url = path;
    m_loadRetries = 0;
    m_resumeRetries = 0;
    m_reloadPending = false;
    m_resuming = false;
    m_dropping = false;
    m_loadedOnce = false;
    m_playWanted = false;
    m_failed = false;
    m_frame = QImage();
    m_videoSize = QSize();
    m_forwardEnd = -1;
    m_oneTime = false;
    m_pendingSeek.reset();
    m_appliedStart = starttime = 0;
    m_appliedEnd = endtime = 0;
    m_endHandled = false;
    m_heldEnd.reset();
    m_lastRate = 0;
    m_lastPos = -1;
    m_overlays.resetTimeSlot();
    if (!m_player) {
        // Nothing can play without the media framework: the view stays black.
        update();
        return;
    }
    MediaPlayback::Events &events = m_player->events();
    events.pictureArrived = [this](const QImage &frame) { frameArrived(frame); };
    events.statusChanged = [this](MediaPlayback::Status s) {
        if (s == MediaPlayback::Status::Loaded && !m_dropping) {
            m_loadedOnce = true;
            // A stopped pipeline shows no picture: pausing it brings up the first
            // one, and later seeks show theirs.
            if (m_player->state() == MediaPlayback::State::Stopped)
                m_player->pause();
            // A pipeline that has only just loaded ignores a seek (a start set before
            // the load, or where a reloaded one stopped): it goes there at the next
            // turn, and a reloaded one plays on from there.
            if (m_pendingSeek || m_resuming) {
                const bool resumed = std::exchange(m_resuming, false);
                QTimer::singleShot(0, this, [this, resumed, player = m_player.get()] {
                    if (m_player.get() != player)
                        return;
                    if (m_pendingSeek) {
                        m_player->setPosition(qint64(std::llround(*m_pendingSeek * 1000)));
                        m_pendingSeek.reset();
                    }
                    if (resumed && m_playWanted)
                        m_player->play();
                });
            }
        }
        if (s == MediaPlayback::Status::EndOfMedia && !m_endHandled)
            reachedEnd();
    };
    // On a busy machine a decoding pipeline can fail to start (its picture sink waits on this
    // thread for only so long): before the first load the file then seems unplayable, after it
    // (a loop's next round, a seek) the picture stops where it was and no end ever comes. A
    // file that is there is loaded again, from where it stopped, a few times before the error
    // stands; a play that reaches its end gives the tries back.
    events.errorOccurred = [this, player = m_player.get()](MediaPlayback::Error error,
                                                           const QString &) {
        if (m_reloadPending)
            return;
        int &tries = m_loadedOnce ? m_resumeRetries : m_loadRetries;
        if (error != MediaPlayback::Error::Resource || !QFileInfo(m_url).isFile() ||
            tries >= kReloadTries) {
            m_failed = true;
            return;
        }
        ++tries;
        m_reloadPending = true;
        // Held from now on, so the wait shows no jump and a seek meanwhile still counts.
        if (m_loadedOnce && !m_pendingSeek)
            m_pendingSeek = mediaPosition();
        QTimer::singleShot(200, this, [this, player, resume = m_loadedOnce] {
            if (m_player.get() != player)
                return;
            m_reloadPending = false;
            if (!resume && m_loadedOnce)
                return;
            // Letting the old source go reports it loaded once more: what is held is
            // for the new one.
            m_dropping = true;
            m_player->setSource(QString());
            m_dropping = false;
            m_resuming = resume;
            m_player->setSource(m_url);
            if (m_playWanted && !resume)
                m_player->play();
        });
    };
    events.stateChanged = [this](MediaPlayback::State) { rateChanged(); };
    events.rateChanged = [this](double) { rateChanged(); };
    m_player->setSource(path);
    m_observer.start();
    loadSoundPicture();
    update();
}

void VideoPlayerView::loadSoundPicture()
{
    // A sound-only file has no picture to show: its cover, or the sound picture with its title,
    // stands in its place. Reading the file takes a while, so a file named as a sound shows the
    // sound picture with its name at once rather than black, and the cover or tagged title
    // replaces it once read (on the pool; dropped when another file was opened meanwhile).
    const QString path = m_url;
    const QFileInfo file(path);
    const bool namedAsSound = QlVideoExcerpt::isSoundOnlyExtension(file.suffix());
    m_soundPicture = namedAsSound ? soundPicture(file.completeBaseName()) : QImage();
    const QPointer<VideoPlayerView> self(this);
    ThreadPool::shared().start([self, path, namedAsSound] {
        const QlVideoExcerpt::MediaFacts facts = QlVideoExcerpt::mediaFacts(path);
        const QImage picture = soundDocumentPicture(path, facts);
        // A file named as a sound that has pictures after all shows them instead.
        const bool drop = picture.isNull() && namedAsSound && facts.pictures;
        if (picture.isNull() && !drop)
            return;
        runOnMainThread(nullptr, [self, path, picture] {
            if (!self || self->m_url != path)
                return;
            self->m_soundPicture = picture;
            self->update();
        });
    });
}

bool VideoPlayerView::isLoaded() const
{
    if (!m_player)
        return false;
    switch (m_player->status()) {
    case MediaPlayback::Status::Loaded:
    case MediaPlayback::Status::Buffering:
    case MediaPlayback::Status::Buffered:
    case MediaPlayback::Status::EndOfMedia:
        return true;
    default:
        return false;
    }
}

double VideoPlayerView::playbackRate() const
{
    return m_player ? m_player->playbackRate() : 0;
}

void VideoPlayerView::applyFields()
{
    if (endtime != m_appliedEnd)
        setEndtime(endtime);
    if (starttime != m_appliedStart)
        setStarttime(starttime);
}

bool VideoPlayerView::event(QEvent *e)
{
    // Leaving its window pauses the player; its time and rate observation end with it and
    // come back only with the next opening.
    if (e->type() == QEvent::ParentChange && !parentWidget() && m_player) {
        m_player->pause();
        m_observer.stop();
        m_player->events().stateChanged = nullptr;
        m_player->events().rateChanged = nullptr;
    }
    return VideoPlayer::event(e);
}

void VideoPlayerView::play()
{
    if (!m_player)
        return;
    applyFields();
    m_endHandled = false;
    m_heldEnd.reset();
    m_playWanted = true;
    m_failed = false;
    m_player->play();
}

void VideoPlayerView::pause()
{
    m_playWanted = false;
    if (m_player)
        m_player->pause();
}

bool VideoPlayerView::playing() const
{
    return m_player && m_player->state() == MediaPlayback::State::Playing
           && m_player->error() == MediaPlayback::Error::None;
}

bool VideoPlayerView::playingOrStarting() const
{
    // A pipeline being loaded again after it failed counts as starting; one given up on not.
    return playing() || (m_playWanted && m_player && !m_failed);
}

void VideoPlayerView::setStarttime(double seconds)
{
    starttime = m_appliedStart = seconds;
    if (playing() && m_oneTime)
        return;
    const double media = seconds - m_offset;
    m_endHandled = false;
    m_heldEnd.reset();
    if (!isLoaded()) {
        m_pendingSeek = media;
    } else if (m_player) {
        m_pendingSeek.reset(); // the newest seek wins over one held for the load
        m_player->setPosition(qint64(std::llround(media * 1000)));
    }
    m_lastPos = media;
    refreshMasks();
}

void VideoPlayerView::setEndtime(double seconds)
{
    endtime = m_appliedEnd = seconds;
    m_forwardEnd = seconds > m_offset ? seconds - m_offset : -1;
}

double VideoPlayerView::endTime() const
{
    return (m_forwardEnd < 0 ? duration() : m_forwardEnd) + m_offset;
}

double VideoPlayerView::duration() const
{
    return m_player ? m_player->duration() / 1000.0 : 0;
}

double VideoPlayerView::mediaPosition() const
{
    if (m_pendingSeek)
        return *m_pendingSeek;
    return m_player ? m_player->position() / 1000.0 : 0;
}

double VideoPlayerView::currentTime() const
{
    return mediaPosition();
}

void VideoPlayerView::seekToTime(double seconds)
{
    if (m_oneTime)
        setOneTimePlay(false);
    seekToTime(seconds, nullptr);
    refreshMasks();
    timeJumped();
}

void VideoPlayerView::seekToTime(double seconds, std::function<void()> done)
{
    if (!m_player)
        return;
    const double media = std::max(0.0, seconds - m_offset);
    m_endHandled = false;
    m_heldEnd.reset();
    m_lastPos = media;
    if (!isLoaded()) {
        m_pendingSeek = media;
    } else {
        m_pendingSeek.reset();
        m_player->setPosition(qint64(std::llround(media * 1000)));
    }
    if (done)
        QTimer::singleShot(0, this, std::move(done));
}

QRectF VideoPlayerView::videoRect() const
{
    const QSizeF video = m_videoSize.isValid() ? QSizeF(m_videoSize) : QSizeF();
    if (video.isEmpty())
        return rect();
    QSizeF fit = video.scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
}

QImage VideoPlayerView::imageFromTime(double mediaSeconds)
{
    const QImage image = m_url.isEmpty() ? QImage() : QlVideoExcerpt::frameAtTime(m_url, mediaSeconds);
    return image.isNull() ? audioWaveImage() : image;
}

void VideoPlayerView::imageFromTime(double mediaSeconds, std::function<void(const QImage &)> block)
{
    // Decoded on the shared pool (with no thread to be had, here); the picture comes back
    // through the event loop, and is dropped when the view has gone meanwhile.
    const QPointer<VideoPlayerView> self(this);
    const QString path = m_url;
    ThreadPool::shared().start([self, path, mediaSeconds, block = std::move(block)]() mutable {
        const QImage image =
            path.isEmpty() ? QImage() : QlVideoExcerpt::frameAtTime(path, mediaSeconds);
        runOnMainThread(nullptr, [self, image, block = std::move(block)] {
            if (self && block)
                block(image.isNull() ? audioWaveImage() : image);
        });
    });
}

QVariantMap VideoPlayerView::noteOwnStrokes() const
{
    return ownStrokesOf(noteId.isEmpty() ? m_noteid : noteId, true);
}

void VideoPlayerView::refreshStrokes()
{
    std::optional<QVariantMap> info;
    if (strokeSource())
        info = strokeSource()(this);
    // Until the board's collection arrives a played note shows its own.
    if (!info || info->value(QStringLiteral("notesArray")).toList().isEmpty()) {
        const QVariantMap own = noteOwnStrokes();
        if (!own.isEmpty())
            info = own;
    }
    if (info)
        setStrokesInfo(*info);
    // A later request replaces one still waiting, so a burst refreshes once.
    DelayedCall::perform(this, QStringLiteral("refreshMasks"), 200, [this] { refreshMasks(); });
}

void VideoPlayerView::setStrokesInfo(const QVariantMap &info)
{
    m_overlays.setStrokesInfo(info);
    m_shown = OverlayContent();
    refreshMasks();
}

void VideoPlayerView::refreshMasks()
{
    double t = mediaPosition() + m_offset;
    if (m_heldEnd) {
        if (!m_playWanted && std::fabs(mediaPosition() - m_heldAt) < kJumpSeconds)
            t = *m_heldEnd;
        else
            m_heldEnd.reset();
    }
    m_overlays.refreshTimeSlot(t);
    m_shown = m_overlays.contentAt(t);
    playedNoteMasks(this, noteId.isEmpty() ? m_noteid : noteId, &m_shown.maskRects);
    update();
}

void VideoPlayerView::observe()
{
    if (!m_player)
        return;
    const double pos = mediaPosition();
    const bool isPlaying = playing();
    if (isPlaying && m_overlays.refreshTimeSlot(pos + m_offset)) {
        m_shown = m_overlays.contentAt(pos + m_offset);
        playedNoteMasks(this, noteId.isEmpty() ? m_noteid : noteId, &m_shown.maskRects);
        update();
    }
    if (isPlaying && m_forwardEnd >= 0 && pos >= m_forwardEnd && !m_endHandled) {
        reachedEnd();
        return;
    }
    if (m_lastPos >= 0 && m_tickClock.isValid() && !m_pendingSeek) {
        const double ran = isPlaying ? m_tickClock.nsecsElapsed() / 1e9 * playbackRate() : 0;
        if (std::fabs(pos - (m_lastPos + ran)) > kJumpSeconds)
            timeJumped();
    }
    m_lastPos = pos;
    m_tickClock.start();
    describePosition(pos + m_offset, isPlaying);
    if (isPlaying && !inBookView && ++m_followTicks % 6 == 0)
        clipPlayTick(this);
}

void VideoPlayerView::describePosition(double seconds, bool isPlaying)
{
    // A screen reader hears where in the document the player is; the words change once a
    // second at most.
    const int whole = std::isfinite(seconds) && seconds > 0 ? int(seconds) : 0;
    if (whole == m_describedSecond && isPlaying == m_describedPlaying)
        return;
    m_describedSecond = whole;
    m_describedPlaying = isPlaying;
    const QString time =
        QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    const QString text = isPlaying ? tr("Playing %1").arg(time) : tr("Paused %1").arg(time);
    setAccessibleDescription(text);
}

void VideoPlayerView::timeJumped()
{
    post(QStringLiteral("VideoPlayerTimeJumped"));
    refreshMasks();
}

void VideoPlayerView::reachedEnd()
{
    m_endHandled = true;
    m_resumeRetries = 0;
    const double clipEnd = m_forwardEnd; // ending the clip clears it
    const bool chained = endClip([this, clipEnd](bool wasOneTime) {
        if (starttime <= 0 || (!wasOneTime && m_forwardEnd < 0)) {
            if (m_player)
                m_player->setPosition(0);
            m_lastPos = 0;
        } else if (clipEnd >= 0 && !m_playWanted) {
            m_heldEnd = clipEnd + m_offset;
            m_heldAt = mediaPosition();
            refreshMasks();
        }
    });
    closeAfterClip(chained);
}

void VideoPlayerView::rateChanged()
{
    if (m_inObserve || !m_player)
        return;
    m_inObserve = true;
    const double rate = playing() ? m_player->playbackRate() : 0;
    const double locked = lockRate();
    if (rate != 0 && locked != 0 && locked != rate)
        m_player->setPlaybackRate(locked);
    m_inObserve = false;
    const double now = playing() ? m_player->playbackRate() : 0;
    if (now == m_lastRate)
        return;
    m_lastRate = now;
    update();
    post(QStringLiteral("PlayStateChanged"));
}

void VideoPlayerView::lockRateChanged()
{
    if (!playing())
        return;
    const double locked = lockRate();
    m_player->setPlaybackRate(locked != 0 ? locked : 1);
}

void VideoPlayerView::frameArrived(const QImage &frame)
{
    if (frame.isNull())
        return;
    m_frame = frame;
    m_videoSize = m_frame.size();
    update();
}

void VideoPlayerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QString theme = currentTheme();
    if (m_lastRate != 0) {
        // A tinted frame around the picture while it plays.
        QColor tint = QlTheme::color(QlTheme::Role::Tint, theme);
        tint.setAlphaF(0.2f);
        p.fillRect(rect(), tint);
    }
    const QRectF picture = videoRect();
    if (!m_soundPicture.isNull()) {
        // The sound's picture kept whole in the middle, on its own background colour (a
        // pipeline may hand a sound-only file blank frames: they are not its picture).
        p.fillRect(picture, m_soundPicture.pixelColor(0, 0));
        const QSizeF fit = QSizeF(m_soundPicture.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(picture.center() - QPointF(fit.width() / 2, fit.height() / 2), fit),
                    m_soundPicture);
    } else if (!m_frame.isNull()) {
        p.drawImage(picture, m_frame);
    } else {
        p.fillRect(picture, Qt::black);
    }
    p.save();
    p.translate(picture.topLeft());
    VideoOverlays::paint(&p, picture.size(), m_shown, maskMode, OverlayColors::fromTheme());
    p.restore();
    if (QlTheme::normalizedName(theme) != QLatin1String("Default")) {
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(rect(), QlTheme::color(QlTheme::Role::HighlightBlend, theme));
    }
}

void VideoPlayerView::resizeEvent(QResizeEvent *)
{
    refreshMasks();
}

} // namespace media
