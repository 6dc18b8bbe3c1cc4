// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Which note's media a study action plays, and pausing and resuming it: a note's clip plays
// in the pane that shows the note, otherwise the audio of its comments plays on the shared
// note player. The speech player and the card flips ask whether it still plays, pause it and
// resume it; pause and resume act only for the note played last. Main thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ClipVideoPlayer;
class NotePlayer;
class QlBookNote;
class QlModelTool;

namespace playback {

// The pane that plays a note's clip, the first that applies.
enum class ClipPane { None, Outline, SearchOutline, MindMap, NoteEditor, VideoView };

struct PaneState
{
    int displayMode = 2;
    int studyMode = 0;
    bool searchOutlineShown = false;
    // The side-notes column's note editor: open, holds the note, reviewing, document side.
    bool editorOpen = false;
    bool editorHoldsNote = false;
    bool sideNotesReviewing = false;
    bool editorBookViewMode = false;
    // The main reader shows a video whose identity matches the note's document.
    bool readerVideoOfNote = false;
};
ClipPane choosePane(const PaneState &state);

// What the board shows: its panes' players and where to send a clip.
class PlaybackHost
{
public:
    virtual ~PlaybackHost() = default;
    virtual PaneState paneState(QlBookNote *note) const = 0;
    // Posts "PlayNoteVideo" {"noteid"} to the pane (its object).
    virtual void playInPane(ClipPane pane, const QString &noteid) = 0;
    // The document readers' players (one-time play or not), and the map's, the outline's, the
    // search outline's and the note editor's players in that order (nullptr where none).
    virtual QList<ClipVideoPlayer *> readerPlayers() const = 0;
    virtual QList<ClipVideoPlayer *> panePlayers() const = 0;
    virtual std::shared_ptr<QlModelTool> modelTool() const = 0;
};

class MediaPlayback
{
public:
    // The player defaults to the process's shared note player.
    explicit MediaPlayback(PlaybackHost *host, NotePlayer *player = nullptr);

    void playVideoOrAudio(QlBookNote *note);
    void pauseVideoOrAudio(QlBookNote *note);
    // Resumes what the note's pause stopped: a clip plays again, paused audio continues.
    void resumeVideoOrAudio(QlBookNote *note);
    // Whether the note played last still plays (or is paused mid-way); forgets it otherwise.
    bool isPlayingVideoOrAudio();
    // "StopPlayVideo" from any window: the shared audio stops.
    void stopPlayVideo();

    QString playingNoteId() const { return m_noteid; }

private:
    NotePlayer &player() const;
    bool audioActive() const;
    bool sameNote(QlBookNote *note) const;

    PlaybackHost *m_host;
    NotePlayer *m_player;
    QString m_noteid;
};

} // namespace playback
