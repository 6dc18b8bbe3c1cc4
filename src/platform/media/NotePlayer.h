// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The process-wide player of a note's audio and video clips, as the panes call it. Media
// playback installs the real player at start-up; until then the stand-in plays nothing and
// says so: every request answers false and nothing is ever current. Main thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class NotePlayer
{
public:
    // The media bytes of a hash (the caller's media store); empty when missing.
    using MediaLoader = std::function<QByteArray(const QString &hash)>;

    virtual ~NotePlayer() = default;

    // Whether anything can be played at all.
    virtual bool isAvailable() const = 0;
    // The current audio: paused when it plays, played again when paused; another hash is
    // loaded and started. True when it now plays (or paused as asked).
    virtual bool playStopAudio(const QString &hash, const QString &noteid, const MediaLoader &load) = 0;
    // Pauses the playing item when it belongs to the list, else starts the list's first item.
    virtual bool playStopAudioList(const QStringList &hashes, const QString &noteid,
                                   const MediaLoader &load) = 0;
    // The hash playing now (empty when idle), the one held (also when paused), the position.
    virtual QString currentPlay() const = 0;
    virtual QString currentAudio() const = 0;
    virtual double currentTime() const = 0;
    // Explicit pause and resume of the current audio, whatever its state: pausing audio that
    // does not play and resuming audio that plays change nothing. False when nothing changed
    // (also while nothing can be played).
    virtual bool pauseAudio() { return false; }
    virtual bool resumeAudio() { return false; }
    // The list handed in last (empty when none) and stopping it: nothing is current after.
    virtual QStringList audioList() const { return {}; }
    virtual void stopPlay() {}
    // The last item of the list handed in last has played to its end (the item stays
    // current); cleared by the next list.
    virtual bool finished() const { return false; }

    static NotePlayer &sharedInstance();
    static void install(std::unique_ptr<NotePlayer> player);
};
