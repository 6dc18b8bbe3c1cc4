// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one player of note audio in the process: the audio comments of notes and the audio
// media a note lists. It plays media by hash (the caller hands in the loader of its store),
// plays a list one item after another, toggles pause and resume when the playing item is
// asked for again, posts "AudioPlayStart" when sound starts or resumes and "AudioPlayEnd" when
// a toggle pauses it or an item ends (object: the player; stopping posts nothing), and replays
// the handwriting recorded with an audio comment ("actions") in step with the sound.
//
// Items play from a private temporary file through QtMultimedia; AAC in CAF, which the
// pinned back end cannot open, is decoded with FFmpeg and played as PCM. Without a sound
// device both keep time silently. Main thread only; installed as the process's NotePlayer.

#include <platform/media/NotePlayer.h>

#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>

namespace media {

// Where recorded handwriting is replayed: the document pane of the active window. Until one
// is installed nothing replays.
class ActionListPlayer
{
public:
    virtual ~ActionListPlayer() = default;
    virtual void playActionList(const QVariantList &actions, double timestamp) = 0;
    virtual void pauseActionList() = 0;
    virtual void stopActionList() = 0;
};

class SoundItem;

class QlAudioPlayer final : public QObject, public NotePlayer
{
    Q_OBJECT
public:
    // The comment list of a note by id (empty when there is no such note).
    using NoteComments = std::function<QVariantList(const QString &noteid)>;

    QlAudioPlayer();
    ~QlAudioPlayer() override;

    // The installed shared player, made and installed on first use.
    static QlAudioPlayer *sharedInstance();

    bool isAvailable() const override { return true; }
    bool playStopAudio(const QString &hash, const QString &noteid, const MediaLoader &load) override;
    bool playStopAudioList(const QStringList &hashes, const QString &noteid,
                           const MediaLoader &load) override;
    QString currentPlay() const override;
    QString currentAudio() const override { return m_currentAudio; }
    double currentTime() const override;
    bool pauseAudio() override;
    bool resumeAudio() override;
    QStringList audioList() const override { return m_audioLst; }
    void stopPlay() override;

    // The note passed with the list, and whether the list's last item has played to its end.
    QString noteId() const { return m_noteid; }
    bool finished() const override { return m_finished; }
    // Seconds of the loaded item, and moving its position.
    double duration() const;
    void setCurrentTime(double seconds);
    // Seconds of media bytes; 0 when they cannot be read as audio.
    static double durationOf(const QByteArray &bytes);

    // Brings the handwriting replay in line with the sound: plays it from the position while
    // an item sounds, else pauses (pause) or stops it.
    void refreshActionList(bool pause = false);
    // The draw actions recorded with an audio comment of a note: the first "AudioNote" entry
    // with this "audio" and an "actions" hash, read as a JSON array; empty when none parses.
    QVariantList getActionMedia(const QString &hash, const QString &noteid) const;

    // Stops and lets go of the loaded item (before the application goes away).
    void releaseSound();

    void setActionListPlayer(ActionListPlayer *player) { m_actions = player; }
    void setNoteComments(NoteComments comments) { m_comments = std::move(comments); }

private:
    bool toggleCurrent();
    void itemFinished(bool ok);
    void postNotification(const QString &name);

    std::unique_ptr<SoundItem> m_item;
    QString m_currentAudio;
    QString m_currentNoteId;
    QStringList m_audioLst;
    QString m_noteid;
    MediaLoader m_load;     // the list's loader
    MediaLoader m_itemLoad; // the current item's loader (its handwriting media)
    bool m_finished = false;
    ActionListPlayer *m_actions = nullptr;
    NoteComments m_comments;
};

} // namespace media
