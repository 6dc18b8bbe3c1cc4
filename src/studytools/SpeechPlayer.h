// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Speaks one note's worth for the speech manager: its text line by line in the chosen
// language at the user's speed, with a pause after each line (a longer one after the first,
// so a flashcard can turn), then the note's recorded comments or its video clip. Pause,
// continue and stop reach whichever of the three is playing. Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QlBookNote;
class SpeechPlayer;
class SpeechSynthesizer;

class SpeechPlayerDelegate
{
public:
    virtual ~SpeechPlayerDelegate() = default;
    // One line was spoken.
    virtual void speechSynthesizerDidFinishUtterance(const QString &line) { (void)line; }
    // Text, recordings and clip are all done.
    virtual void speechSynthesizerDidFinishSpeaking(SpeechPlayer *player) { (void)player; }
};

// The players of recordings and clips the speech player hands on to after the text. The
// recordings go to the shared note player; clips to the window's study board, which plays
// each in the pane that shows its note.
class SpeechMedia
{
public:
    virtual ~SpeechMedia() = default;
    // Starts the list (or pauses it when it plays); false when nothing can play.
    virtual bool playStopAudioList(const QStringList &hashes, QlBookNote *note) = 0;
    // The list handed in last has played to its end.
    virtual bool audioFinished() const = 0;
    // The hash playing now; empty when idle.
    virtual QString currentPlay() const = 0;
    // Whether the list playing (or paused) is `hashes`.
    virtual bool isAudioList(const QStringList &hashes) const = 0;
    virtual void stopPlay() = 0;
    virtual bool playVideo(QlBookNote *note, QObject *window) = 0;
    virtual bool isPlayingVideo(QObject *window) const = 0;
    virtual void pauseVideo(QlBookNote *note, QObject *window) = 0;
    virtual void resumeVideo(QlBookNote *note, QObject *window) = 0;
};

namespace playback {
class MediaPlayback;
}
// The clip playback of a window's study board, or nullptr where the window has none.
using BoardPlaybackOf = std::function<playback::MediaPlayback *(QObject *window)>;
// Without a source: the board of the window through the application.
std::unique_ptr<SpeechMedia> makeSharedSpeechMedia(BoardPlaybackOf boardPlayback = {});

class SpeechPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SpeechPlayer(std::unique_ptr<SpeechMedia> media = makeSharedSpeechMedia(),
                          QObject *parent = nullptr);
    ~SpeechPlayer() override;

    SpeechPlayerDelegate *delegate() const { return m_delegate; }
    void setDelegate(SpeechPlayerDelegate *d) { m_delegate = d; }
    // The window the player serves (its notifications and clips).
    void setSceneWindowSource(std::function<QObject *()> source) { m_sceneWindow = std::move(source); }

    void startSpeaking(const QString &text, const QString &languageCode, const QStringList &audioList,
                       QlBookNote *note, double normalDelay, double firstDelay);
    // Pause and stop act at once: the speech service has no word boundary.
    void stopSpeaking();
    void pauseSpeaking();
    void continueSpeaking();
    bool paused() const { return m_paused; }
    bool speaking() const;

    SpeechSynthesizer *speechSynthesizer() const { return m_synth.get(); }
    QStringList utteranceLst() const { return m_lines; }
    SpeechMedia *media() const { return m_media.get(); }

private:
    void replaceSynthesizer();
    void silenceSynthesizer();
    void dropSynthesizer();
    void chooseVoiceAndRate(const QString &languageCode, qint64 speedIndex);
    void delayPlayNext();
    void armLineLimit();
    void lineTimedOut();
    void lineFinished();
    void playAfterText();
    void delayCheckAudioFinish();
    void delayCheckVideoFinish();
    void finished();
    QObject *sceneWindow() const { return m_sceneWindow ? m_sceneWindow() : nullptr; }

    std::unique_ptr<SpeechMedia> m_media;
    std::unique_ptr<SpeechSynthesizer> m_synth;
    SpeechPlayerDelegate *m_delegate = nullptr;
    std::function<QObject *()> m_sceneWindow;
    bool m_paused = false;
    QString m_languageCode;
    qint64 m_speedIndex = 0;
    QStringList m_lines;
    int m_lineCount = 0;
    double m_normalDelay = 0.1;
    double m_firstDelay = 0.1;
    QStringList m_audioList;
    QlBookNote *m_audioNote = nullptr;
    QlBookNote *m_videoNote = nullptr;
};
