// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A small bar: play (pause in its place while playing), a position slider, the elapsed time
// on the left and the total on the right ("HH:mm:ss"). It controls either a note's audio item
// on the shared audio player (audioHash set: audio mode) or a video player's clip between
// startTime and endTime (media times; video mode), shown directly below the player.
//
// Audio mode refreshes every 0.5 s from "AudioPlayStart" to "AudioPlayEnd" and stops when its
// item no longer sounds (stopping the player posts nothing); video mode every 0.1 s while the
// player plays ("PlayStateChanged"), and on "VideoPlayerTimeJumped". Main thread only.

#include <platform/media/NotePlayer.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace media {

class VideoPlayer;
class QlAudioPlayer;

class AudioControlView : public QWidget
{
    Q_OBJECT
public:
    explicit AudioControlView(QWidget *parent = nullptr);
    ~AudioControlView() override;

    // Audio mode: the item and the loader of its store (this window's).
    void setAudioHash(const QString &hash, NotePlayer::MediaLoader load);
    QString audioHash() const { return m_audioHash; }
    void setPlayer(VideoPlayer *player);
    VideoPlayer *player() const { return m_player; }
    double startTime = 0;
    double endTime = 0;

    // Whether the reader speaks aloud now: play and pause do nothing then.
    void setSpeaking(std::function<bool()> speaking) { m_speaking = std::move(speaking); }
    // The audio player to use (the shared one by default).
    void setAudioPlayer(QlAudioPlayer *player) { m_audio = player; }

    void refreshButton();
    static QString stringFromInterval(double seconds);

    QToolButton *playButton() const { return m_play; }
    QToolButton *pauseButton() const { return m_pause; }
    QSlider *playSlider() const { return m_slider; }
    QLabel *curTime() const { return m_cur; }
    QLabel *allTime() const { return m_all; }
    bool timerRunning() const;
    // The slider's value as a fraction 0..1.
    double sliderValue() const;

    void playClick();
    void pauseClick();
    void sliderChanged(double value);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    QlAudioPlayer *audio() const;
    void startTimer(int ms);
    void stopTimer();
    void setSlider(double value);
    void setTimeText(QLabel *label, const QString &text);
    void fitTimeLabel(QLabel *label);

    QString m_audioHash;
    NotePlayer::MediaLoader m_load;
    QPointer<VideoPlayer> m_player;
    QlAudioPlayer *m_audio = nullptr;
    std::function<bool()> m_speaking;
    QToolButton *m_play;
    QToolButton *m_pause;
    QSlider *m_slider;
    QLabel *m_cur;
    QLabel *m_all;
    QTimer *m_timer;
    double m_itemDuration = 0; // read from the item's media while it is not loaded
    bool m_settingSlider = false;
};

} // namespace media
