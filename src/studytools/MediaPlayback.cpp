// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaPlayback.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/media/ClipVideoPlayer.h>
#include <platform/media/NotePlayer.h>

#include <QLoggingCategory>

// Plays a note's video or audio in the pane that suits the current layout, or through the
// NotePlayer when no pane does. playVideoOrAudio() remembers the note's id, and pausing and
// resuming act only for that note. The host supplies the layout and the video players afresh on
// each call, so no player pointers are stored here. isPlayingVideoOrAudio() forgets the note once
// nothing is left to play.
Q_LOGGING_CATEGORY(lcPlayback, "studytools.playback", QtInfoMsg)

namespace playback {

namespace {

const char *paneName(ClipPane pane)
{
    switch (pane) {
    case ClipPane::Outline: return "the notebook's outline";
    case ClipPane::SearchOutline: return "the search outline";
    case ClipPane::MindMap: return "the mind map";
    case ClipPane::NoteEditor: return "the note editor";
    case ClipPane::VideoView: return "the video view";
    case ClipPane::None: break;
    }
    return "no pane";
}

} // namespace

// The order of the tests is the priority. With display mode 1, study mode 2 and the search outline
// shown, the search outline wins over the mind map. Display mode 2 skips the first three and can
// reach only the editor or the video view.
ClipPane choosePane(const PaneState &s)
{
    const bool notebookShown = s.displayMode == 0 || s.displayMode == 1;
    if (notebookShown && s.studyMode == 3)
        return ClipPane::Outline;
    if (notebookShown && s.searchOutlineShown)
        return ClipPane::SearchOutline;
    if (notebookShown && s.studyMode == 2)
        return ClipPane::MindMap;
    // A side-notes review rules the editor out only while the editor is in book view mode.
    if (s.editorOpen && (s.displayMode == 1 || s.displayMode == 2) && s.editorHoldsNote
        && (!s.sideNotesReviewing || !s.editorBookViewMode))
        return ClipPane::NoteEditor;
    if (s.displayMode == 2 && s.readerVideoOfNote)
        return ClipPane::VideoView;
    return ClipPane::None;
}

MediaPlayback::MediaPlayback(PlaybackHost *host, NotePlayer *player)
    : m_host(host)
    , m_player(player)
{
}

NotePlayer &MediaPlayback::player() const
{
    // A player given to the constructor takes precedence over the shared one.
    return m_player ? *m_player : NotePlayer::sharedInstance();
}

bool MediaPlayback::audioActive() const
{
    return !player().currentPlay().isEmpty() && !player().audioList().isEmpty();
}

bool MediaPlayback::sameNote(QlBookNote *note) const
{
    // Compares ids, so another object for the same note matches; a null note or no remembered note
    // does not.
    return note && !m_noteid.isEmpty() && note->noteid() == m_noteid;
}

void MediaPlayback::playVideoOrAudio(QlBookNote *note)
{
    if (!note)
        return;
    const PaneState state = m_host->paneState(note);
    const ClipPane pane = choosePane(state);
    qCInfo(lcPlayback) << "note" << note->noteid() << "plays in" << paneName(pane) << "(display"
                       << state.displayMode << "study" << state.studyMode << ")";
    if (pane != ClipPane::None) {
        m_host->playInPane(pane, note->noteid());
    } else {
        const QStringList audio = note->getAudioLst();
        NotePlayer &p = player();
        // Read before stopPlay(), because the check below needs to know what was playing. If the
        // note has audio a and b and b was playing, it stops and nothing starts; audio of another
        // note is stopped and replaced.
        const QString was = p.currentPlay();
        if (!was.isEmpty())
            p.stopPlay();
        // A second request for the audio that plays only stops it.
        if (!audio.isEmpty() && !audio.contains(was)) {
            // The callback holds its own share of the tool, keeping it alive for as long as the
            // player may ask for media. Without a tool it gets empty data.
            std::shared_ptr<QlModelTool> tool = m_host->modelTool();
            p.playStopAudioList(audio, note->noteid(), [tool](const QString &hash) {
                return tool ? tool->getMediaFromHash(hash) : QByteArray();
            });
        }
    }
    // Set even when the note had nothing to play.
    m_noteid = note->noteid();
}

bool MediaPlayback::isPlayingVideoOrAudio()
{
    bool any = false;
    // A reader's player counts only when it is a one-time play, whereas a pane's player counts by
    // existing, even if paused.
    for (ClipVideoPlayer *p : m_host->readerPlayers())
        any = any || (p && p->oneTimePlay());
    for (ClipVideoPlayer *p : m_host->panePlayers())
        any = any || p;
    // Audio paused by a pause of the same note still counts: a resume will continue it.
    any = any || audioActive() || !player().currentAudio().isEmpty();
    // Something playing without a remembered note still gives false.
    if (any)
        return !m_noteid.isEmpty();
    m_noteid.clear();
    return false;
}

void MediaPlayback::pauseVideoOrAudio(QlBookNote *note)
{
    if (!sameNote(note))
        return;
    for (ClipVideoPlayer *p : m_host->readerPlayers())
        if (p && p->oneTimePlay() && p->playing())
            p->pause();
    for (ClipVideoPlayer *p : m_host->panePlayers())
        if (p && p->playing())
            p->pause();
    if (audioActive())
        player().pauseAudio();
}

void MediaPlayback::resumeVideoOrAudio(QlBookNote *note)
{
    if (!sameNote(note))
        return;
    // Unlike pausing, which reaches every matching player, this continues only the first one
    // found: readers, then panes, then audio.
    for (ClipVideoPlayer *p : m_host->readerPlayers()) {
        if (p && p->oneTimePlay()) {
            p->play();
            return;
        }
    }
    for (ClipVideoPlayer *p : m_host->panePlayers()) {
        if (p) {
            p->play();
            return;
        }
    }
    // Paused audio continues; audio that plays is left playing.
    if (!player().currentAudio().isEmpty() && player().currentPlay().isEmpty())
        player().resumeAudio();
}

void MediaPlayback::stopPlayVideo()
{
    // Goes by the NotePlayer alone; the clip players and the remembered note are left as they are.
    if (!player().currentPlay().isEmpty())
        player().stopPlay();
}

} // namespace playback
