// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Reads a list of notes aloud, one after another, through the speech player: for each its
// title, excerpt and comment texts, then its recorded comments or video clip. It moves the
// window's focus to the note being read, turns a flashcard after its question, waits for
// pending text recognition, and lets the panes pause, continue, step, jump and stop. It also
// speaks a single text, such as a selection. One manager serves the process; it drives one
// window at a time and posts with that window as object. Main thread only.

#include "SpeechPlayer.h"

#include <platform/media/SpeechService.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

class QlBookNote;
struct Notification;

// The speech language code of a language identifier ("en", "zh-Hans", "pt-BR" …): the table
// of the languages the speech voices cover; empty for any other.
QString bcp47LanguageCodeForIdentifier(const QString &identifier);

// What the manager reads from the window and the store. Tests give their own.
class SpeechManagerContext
{
public:
    virtual ~SpeechManagerContext() = default;
    // A note of the store `near` lives in, by identity.
    virtual QlBookNote *noteFromId(QlBookNote *near, const QString &noteid) const = 0;
    // The note a notification names: its record, its object id (the map and the outline name
    // notes so) or its identity.
    virtual QlBookNote *noteFromValue(const QVariant &value) const = 0;
    virtual bool hasBook(const QString &bookmd5) const = 0;
    virtual bool networkReachable() const = 0;
    // Text recognitions running for the window's study board.
    virtual int ocringCount(QObject *window) const = 0;
    // The window's note column reviews and its editor shows a card's question.
    virtual bool reviewQuestionShowing(QObject *window) const = 0;
    virtual QObject *studyBoardView(QObject *window) const = 0;
    virtual void dismissPopupMenu() {}
    // The language identifier of a text ("en", "zh-Hant" …), empty when unknown.
    virtual QString guessLanguage(const QString &text) const = 0;
};

std::unique_ptr<SpeechManagerContext> makeWindowSpeechContext();

class SpeechManager final : public QObject, public SpeechService, private SpeechPlayerDelegate
{
    Q_OBJECT
public:
    explicit SpeechManager(std::unique_ptr<SpeechManagerContext> context,
                           std::unique_ptr<SpeechPlayer> player = nullptr, QObject *parent = nullptr);
    ~SpeechManager() override;

    static SpeechManager *sharedInstance();

    // SpeechService
    bool available() const override { return true; }
    bool speaking() const override { return m_listSet; }
    bool paused() const override { return m_paused; }
    bool canPrev() const override { return m_index > 0; }
    bool canNext() const override { return m_index < m_notes.size() - 1; }
    QString speakingTopicId() const override;
    void setSceneWindow(QObject *window) override { m_sceneWindow = window; }
    bool startSpeechNotes(const QList<QlBookNote *> &notes, QlBookNote *start) override;
    void stopSpeech() override;
    void pauseSpeech() override;
    void continueSpeech() override;
    void prevSpeech() override;
    void nextSpeech() override;
    void lockNoteSwitch(double seconds) override;
    bool playText(const QString &text, const QString &languageText) override;

    void unlockNoteSwitch() { m_noteSwitchLocked = false; }
    void changeSpeechIndex(const QString &noteid);
    QObject *sceneWindow() const { return m_sceneWindow; }
    int speechIndex() const { return m_index; }
    const QList<QlBookNote *> &speechNotes() const { return m_notes; }
    QString detectedLanguageCode() const { return m_detectedLanguageCode; }
    // The language the user fixed, empty for "detect". It is read from the defaults at each use:
    // the general preferences store it there, and a new choice applies from the next note.
    QString languageCode() const;
    void setLanguageCode(const QString &code);
    bool noteSwitchLocked() const { return m_noteSwitchLocked; }
    SpeechPlayer *speechSynthesizer() const { return m_player.get(); }

    // The language of a text by the table (the guess of the whole text).
    QString languageCodeForString(const QString &text) const;
    // The text read for the note at an index with the note that gave it its recordings, its
    // recordings and its clip note (exposed for tests).
    struct Material
    {
        QString text;
        QStringList audioList;
        QlBookNote *audioHolder = nullptr;
        QlBookNote *videoNote = nullptr;
    };
    Material materialOf(QlBookNote *note) const;

private:
    void speechSynthesizerDidFinishUtterance(const QString &line) override;
    void speechSynthesizerDidFinishSpeaking(SpeechPlayer *player) override;
    void detectLanguage(QlBookNote *start);
    bool playSpeechNotes();
    bool playSpeechOfNoteIndex(int index);
    void delayCheckNext();
    void post(const QString &name, const QVariantMap &info = {});
    void observe();
    void onFocusNotification(const Notification &n, bool byNoteObject);
    bool isLibraryVideoClip(QlBookNote *note) const;

    std::unique_ptr<SpeechManagerContext> m_context;
    std::unique_ptr<SpeechPlayer> m_player;
    QList<QlBookNote *> m_notes;
    bool m_listSet = false;
    int m_index = 0;
    bool m_paused = false;
    bool m_canceled = false;
    QString m_detectedLanguageCode;
    bool m_noteSwitchLocked = false;
    int m_utteranceIndex = 0;
    bool m_firingOCRWait = false;
    QSet<QString> m_ocrNotes;
    QPointer<QObject> m_sceneWindow;
    QObject m_observer;
};
