// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The player of local video: the media framework's playback with its pictures handed over, each
// painted by this widget together with what notes show over it at that moment (VideoOverlays)
// and the multiply-blend tint of non-default themes, in one paint (no native video window), so
// an offscreen grab shows what users see.
//
// It plays a document file, or the excerpt embedded in a note (its media cache file, copied
// into this process's private "clips" folder), plays a clip once and stops at its end, chains
// to the next clip of a group, starts the group's audio after the last clip, keeps the locked
// rate, and follows the position with a 16 ms timer (the overlay slots, the clip end, and
// jumps of the position). Frames are cut with FFmpeg on a worker. Main thread only.

#include "VideoOverlays.h"
#include "VideoPlayer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class MediaPlayback;

namespace media {

class VideoPlayerView final : public VideoPlayer
{
    Q_OBJECT
public:
    explicit VideoPlayerView(QWidget *parent = nullptr);
    ~VideoPlayerView() override;

    // Opens a document file; without one, the note's embedded excerpt ("highlight_pic":
    // "video" hash, "video_offset", "video_ext").
    void setUrlNote(const QString &path, QlBookNote *note) override;
    void setUrl(const QString &path);
    // Opens an embedded excerpt's cache file directly (what setUrlNote does for a note).
    void openExcerpt(const QString &hash, double offset, const QString &extension);

    QString url() const override { return m_url; }
    void play() override;
    void pause() override;
    bool playing() const override;
    bool playingOrStarting() const override;
    void setStarttime(double seconds) override;
    void setEndtime(double seconds) override;
    double endTime() const override;
    double duration() const override;
    double currentTime() const override;
    double videoOffset() const override { return m_offset; }
    void seekToTime(double seconds) override;
    void seekToTime(double seconds, std::function<void()> done) override;
    QRectF videoRect() const override;
    QImage imageFromTime(double mediaSeconds) override;
    void imageFromTime(double mediaSeconds, std::function<void(const QImage &)> block) override;
    void refreshStrokes() override;

    // The overlay collection (also what the stroke source answers).
    void setStrokesInfo(const QVariantMap &info);
    const VideoOverlays &overlays() const { return m_overlays; }
    // Repaints the overlays for the current position.
    void refreshMasks();
    // What the overlay shows now.
    const OverlayContent &shownOverlays() const { return m_shown; }
    // Whether the media is loaded (duration known, seeks apply).
    bool isLoaded() const;
    double playbackRate() const;

    // Where the player asks for its overlay collection: the board of its window answers from
    // its cache (nullopt while loading; "RefreshPlayerStrokes" follows). Process-wide.
    using StrokeSource = std::function<std::optional<QVariantMap>(VideoPlayerView *player)>;
    static void setStrokeSource(StrokeSource source);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void open(const QString &path);
    void observe();
    void reachedEnd();
    void rateChanged();
    void timeJumped();
    void applyFields();
    void lockRateChanged();
    void frameArrived(const QImage &frame);
    // The accessible description: "Playing m:ss" or "Paused m:ss", in document time.
    void describePosition(double seconds, bool isPlaying);
    void loadSoundPicture();
    double mediaPosition() const;
    QString excerptCopy(const QString &hash, const QString &extension) const;
    // The played note's own strokes, masks and drawing for its clip; empty when it has none.
    QVariantMap noteOwnStrokes() const;

    std::unique_ptr<MediaPlayback> m_player;
    QString m_url;
    QImage m_frame;
    // What a sound-only file shows in place of pictures (null for a video, or until read).
    QImage m_soundPicture;
    QSize m_videoSize;
    double m_offset = 0;
    double m_forwardEnd = -1; // media seconds; negative: none
    std::optional<double> m_pendingSeek;
    double m_appliedStart = 0;
    double m_appliedEnd = 0;
    bool m_inObserve = false;
    int m_followTicks = 0;
    bool m_endHandled = false;
    // Loads tried again before and after the first load, whether one waits to start, whether
    // the reloaded source goes on from where the old one stopped, whether the old one is being
    // let go, and whether the user last asked to play (kept across a retried load).
    int m_loadRetries = 0;
    int m_resumeRetries = 0;
    bool m_reloadPending = false;
    bool m_resuming = false;
    bool m_dropping = false;
    bool m_loadedOnce = false;
    bool m_playWanted = false;
    // The last error was not answered by loading the file again.
    bool m_failed = false;
    double m_lastRate = 0;
    // Jumps: where the position was at the last tick and when.
    double m_lastPos = -1;
    QElapsedTimer m_tickClock;
    // The second and state the accessible description last told (-1: none yet).
    int m_describedSecond = -1;
    bool m_describedPlaying = false;
    QTimer m_observer;
    VideoOverlays m_overlays;
    OverlayContent m_shown;
    // Where a clip stopped at its end (document seconds): the play halts a tick or so past
    // it, and the last picture keeps what was drawn over the clip until the position moves.
    std::optional<double> m_heldEnd;
    double m_heldAt = 0; // media seconds the player rested at
    QString m_noteid;
};

} // namespace media
