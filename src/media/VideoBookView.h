// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The page view of a video document in the reader: the player over most of the view, a
// 30-point toolbar with the playback-rate bar and the timeline's zoom slider, the timeline
// (VideoRangeSlider) along the bottom, and a round clip button over the player's bottom-right
// corner that records a range while the video plays. It plays notes as clips of their video
// (merged clips one after another, then the group's audio), scrubs the video by dragging over
// the player (50 points a second) and keeps the timeline's zoom and scroll position per
// document in the interface status ("SliderPosMap"). Main thread only.

#include "VideoTimelineHost.h"

#include <reader/ReaderVideo.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

class FlatSegmentedControl;
class QLabel;
class QSlider;
class QToolButton;
struct Notification;

namespace media {

class VideoPlayer;
class VideoRangeSlider;

class VideoBookView final : public ReaderVideoView
{
    Q_OBJECT
public:
    // The player is made here: the online one for a link document (null when none can be
    // made; check player()).
    VideoBookView(std::unique_ptr<VideoTimelineHost> host, bool online, QWidget *parent = nullptr);
    // Over a given player (tests).
    VideoBookView(std::unique_ptr<VideoTimelineHost> host, VideoPlayer *player,
                  QWidget *parent = nullptr);
    ~VideoBookView() override;

    // Installs the maker the reader calls for video documents.
    static void install();

    VideoPlayer *playerView() const { return m_player; }
    VideoRangeSlider *slider() const { return m_slider; }
    VideoTimelineHost *host() const { return m_host.get(); }
    QString bookmd5() const { return m_bookmd5; }
    QString url() const { return m_url; }

    // ReaderVideoView
    void setBookmd5(const QString &md5) override { m_bookmd5 = md5; }
    void setTopicid(const QString &topicid) override { m_topicid = topicid; }
    void setUrl(const QString &path) override;
    void setBookNotes(const QList<QVariantMap> &notes) override;
    QList<QVariantMap> bookNotes() const override;
    void loadSliderPos() override;
    void saveSliderPos() override;
    double duration() const override;
    void whenLoaded(std::function<void()> fn) override;
    void seekToTime(double seconds) override;
    double currentTime() const override;
    void loadPosFromNote(QlBookNote *note) override;
    void refreshPointer(bool scrollVisible) override;
    QlBookNote *highlightFromSelection() override;
    bool isSelectionEmpty() const override;
    QImage selectionFrameImage() override;
    QlBookNote *focusNote() const override;
    void setFocusNote(QlBookNote *note) override;
    QlBookNote *visibleFocusNote() const override;
    void clearFocus() override { setFocusNote(nullptr); }
    bool doCommand(const QString &command) override;
    void updateNoteline(const QVariantMap &params) override;
    void stopPlayVideo() override;
    QlDropTarget *dropTarget() override;

    // The rate bar, zoom and clip recording.
    FlatSegmentedControl *speedSegControl() const { return m_speed; }
    void speedChanged(int segment);
    QSlider *zoomSlider() const { return m_zoomSlider; }
    bool zoomSliderShown() const;
    void zoomChange(int value);
    void zoomChangeFinish();
    void refreshZoomSlider();
    QToolButton *clipButton() const { return m_clipButton; }
    QWidget *clipButtonView() const override;
    QRectF videoRect() const override;
    QRect playerViewRect() const override;
    bool isPlaying() const override;
    void playVideo() override;
    void pauseVideo() override;
    bool onlinePlayerPlaying() const override;
    bool clipRecording() const;
    void clipVideo();
    double sliderHeight() const;
    // The toolbar's frame and the width its controls share.
    QRect toolbarFrame() const override;
    double toolbarControlsWidth() const { return m_controlsWidth; }

    // Scrubbing over the player: began, moved by a horizontal translation, ended.
    void scrubBegan();
    void scrubChanged(double translationX);
    void scrubEnded();

    // Plays a note as a clip of this video (or its audio, for a note without one).
    void playWithNote(QlBookNote *note) override;
    bool playsWholeVideo() const override;
    void refreshTheme();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void build();
    void layoutView();
    void playNoteVideo(const Notification &n);
    void endClipRecording();
    void recolourClipBacking();
    void followPlayer();

    std::unique_ptr<VideoTimelineHost> m_host;
    QPointer<VideoPlayer> m_player;
    VideoRangeSlider *m_slider = nullptr;
    QString m_url;
    QString m_bookmd5;
    QString m_topicid;
    QList<QVariantMap> m_bookNotes;
    QWidget *m_toolbar = nullptr;
    QSlider *m_zoomSlider = nullptr;
    QLabel *m_zoomIcon = nullptr;
    QWidget *m_line = nullptr;
    QWidget *m_lineBottom = nullptr;
    FlatSegmentedControl *m_speed = nullptr;
    QWidget *m_clipBack = nullptr;
    QToolButton *m_clipButton = nullptr;
    QRect m_lastBounds;
    double m_controlsWidth = 0;
    double m_dragTimeStart = 0;
    bool m_dragPaused = false;
    bool m_clipPlayingBack = false;
    QElapsedTimer m_clipClock; // valid while recording a clip
    QTimer m_clipUpdateTimer;
    QTimer m_followTimer;
    QTimer m_loadTimer;
    QList<std::function<void()>> m_whenLoaded;
};

// What the timeline asks of a real reader and its window.
std::unique_ptr<VideoTimelineHost> makeReaderVideoHost(BookViewController *reader);

} // namespace media
