// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Reading notes aloud, as every pane asks for it: the notebook pane starts and stops a
// reading, the board's speech bar steps and pauses it, the popup editor holds the focus
// still while the user pages, the readers speak a selection, and the lists hold back their
// own playback while notes are read. The study tools install the one speech manager at
// start-up; until then the stand-in reads nothing and says so (false). Main thread only.

#include <QList>
#include <QString>

class QObject;
class QlBookNote;

class SpeechService
{
public:
    virtual ~SpeechService();

    virtual bool available() const { return false; }
    // A list of notes is being read.
    virtual bool speaking() const { return false; }
    virtual bool paused() const { return false; }
    virtual bool canPrev() const { return false; }
    virtual bool canNext() const { return false; }
    // The notebook of the first note read.
    virtual QString speakingTopicId() const { return {}; }
    // The window whose panes the reading drives (its notifications carry it).
    virtual void setSceneWindow(QObject *window) { (void)window; }

    // Reads the notes from `start` (or the first); false when reading is not available.
    virtual bool startSpeechNotes(const QList<QlBookNote *> &notes, QlBookNote *start)
    {
        (void)notes;
        (void)start;
        return false;
    }
    virtual void stopSpeech() {}
    virtual void pauseSpeech() {}
    virtual void continueSpeech() {}
    virtual void prevSpeech() {}
    virtual void nextSpeech() {}
    // Reading does not move the focus for this long.
    virtual void lockNoteSwitch(double seconds) { (void)seconds; }
    // Speaks one text in the language of `languageText`; false when speech is not available.
    virtual bool playText(const QString &text, const QString &languageText)
    {
        (void)text;
        (void)languageText;
        return false;
    }

    static SpeechService &shared();
    // The service is borrowed; nullptr restores the stand-in.
    static void install(SpeechService *service);
};
