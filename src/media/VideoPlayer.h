// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The player interface every video player offers (the local one over QtMultimedia, the online
// one over an embedded web player), beyond what the panes reach through ClipVideoPlayer.
//
// Two kinds of time: a document time is seconds in the source video; a media time is the
// document time less videoOffset(), which is not zero only for an embedded excerpt whose first
// picture lies at that offset in the source. starttime, endtime, seekToTime() and the times
// reported to the reader are document times; currentTime() and the control bar's are media
// times.
//
// Notifications posted, object the player: "VideoPlayerDidReachEnd" (media or clip end),
// "VideoPlayerTimeJumped" (the position moved other than by playing), "PlayNoteVideo"
// {"noteid", "containerid" when set} (a clip ended and a next note exists), "CloseNoteVideo"
// {"delay": 3} (play ended, nothing chained, no loop, auto-close allowed), "PlayStateChanged"
// (the rate changed). Main thread only.

#include <platform/media/ClipVideoPlayer.h>

#include <QImage>
#include <QPointer>
#include <QVariantMap>
#include <QVector>

#include <functional>

class QlBookNote;
class QlModelTool;

namespace QlVideoExcerpt {
struct MediaFacts;
}

namespace media {

class AudioControlView;

class VideoPlayer : public ClipVideoPlayer
{
    Q_OBJECT
public:
    explicit VideoPlayer(QWidget *parent = nullptr);
    ~VideoPlayer() override;

    // The media played: a file path, or an address for the online player.
    virtual QString url() const = 0;
    // Clip start (seeks there unless a one-time clip plays) and end; the public fields
    // starttime and endtime set before play() are taken up there.
    virtual void setStarttime(double seconds) = 0;
    virtual void setEndtime(double seconds) = 0;
    // The clip end; duration + offset while none is set.
    virtual double endTime() const = 0;
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    virtual double videoOffset() const { return 0; }
    // A one-time clip plays from its start to its end and stops; turning it off clears the end
    // and pauses.
    bool oneTimePlay() const override { return m_oneTime; }
    virtual void setOneTimePlay(bool on);
    // Exact seeks: the first ends a one-time clip and refreshes the overlays; the second only
    // seeks and calls `done` when there.
    virtual void seekToTime(double seconds) = 0;
    virtual void seekToTime(double seconds, std::function<void()> done) = 0;
    // Where the picture lies inside the player.
    virtual QRectF videoRect() const = 0;
    // One picture at a media time (the placeholder of a sound-only file when none); the block
    // form hands it over later on the main thread.
    virtual QImage imageFromTime(double mediaSeconds) = 0;
    virtual void imageFromTime(double mediaSeconds, std::function<void(const QImage &)> block) = 0;

    bool loopPlay = false;
    bool inBookView = false;
    // Whether a chained note still exists, and starting the group's audio after the last
    // clip; by default both go to the process's model tool and shared audio player.
    std::function<bool(const QString &noteid)> hasNote;
    std::function<void(const QStringList &hashes, const QString &noteid)> playAudioList;

    AudioControlView *audioController() const;
    void createAudioController() override;
    QRectF audioControllerRect() const override;

    // The locked playback rate shared by every player: the first read rounds the stored
    // "quillon_videorate" down to 2, 1.5, 1.25, 1, 0.75 or 0.5 (below 0.5, or missing: 1);
    // setting keeps the value (0 means normal speed) and stores it. "LockRateChanged" tells
    // the players.
    static double lockRate();
    static void setLockRate(double rate);
    // Forgets the value read, so the next read takes the stored one again (tests).
    static void resetLockRateForTesting();

    // The picture of a sound-only clip.
    static QImage audioWaveImage();
    // What stands for the picture of a sound-only document, in its player and its library
    // cell alike: the cover art the file carries, else the sound-only picture, larger, with
    // the title under it (the file's title tag, else its name). Null for a file with pictures
    // of its own. Blocks: reads the file.
    static QImage soundDocumentPicture(const QString &path);
    // The same from the file's facts already read.
    static QImage soundDocumentPicture(const QString &path, const QlVideoExcerpt::MediaFacts &facts);
    // The sound-only picture, larger, with `title` under it. Reads nothing.
    static QImage soundPicture(const QString &title);
    // The mask rectangles a played note shows over its whole clip, whatever the collection
    // holds (the "highlight_pic" "maskRects" of maskNoteFor); false when there is no such
    // note. The study mode and notebook come from the board of the player's window.
    static bool playedNoteMasks(const QWidget *player, const QString &noteid,
                                QVector<QVariantMap> *masks);
    // The note whose masks the review shows for a played note: the note itself, except in the
    // exercise study mode (3) when its group note is not a flashcard; then the review copy of
    // the group in `currentNotebook` (its "evernoteid" names the group) is looked at, and the
    // first note linked from its comments whose "paint" equals the played note's is taken.
    static QlBookNote *maskNoteFor(QlModelTool &tool, QlBookNote *played, int studyMode,
                                   const QString &currentNotebook);
    // The notebook whose clip collection a played note outside a document view shows: its
    // own, but in the exercise study mode the current one when the note is not a flashcard
    // and has no strokes of its own.
    static QString strokesNotebookFor(QlBookNote *played, int studyMode,
                                      const QString &currentNotebook);

    // Told about ten times a second while a player outside a document view plays, so the
    // document view of the same video can show where (its temporary pointer).
    using ClipPlayFollower = std::function<void(VideoPlayer *player)>;
    static void setClipPlayFollower(ClipPlayFollower follower);
    static void clipPlayTick(VideoPlayer *player);

protected:
    void post(const QString &name, const QVariantMap &info = {});
    // The end of a clip: "VideoPlayerDidReachEnd", a pause unless it loops, then the group's
    // next clip ("PlayNoteVideo"; answers true) or else `rewind` (told whether a one-time clip
    // ended) and the group's audio.
    bool endClip(const std::function<void(bool oneTime)> &rewind);
    // Closes the player in 3 seconds ("CloseNoteVideo") unless it loops, handed over to the
    // next clip or stays open.
    void closeAfterClip(bool handedOver);
    // A played note's own strokes and masks for its clip, in the board's collection form, its
    // drawing too when `withDrawing`; empty when it has none.
    static QVariantMap ownStrokesOf(const QString &noteid, bool withDrawing);
    bool m_oneTime = false;
    // The bar lies below the player, outside its bounds: it is a sibling in the player's
    // parent that follows the player's geometry and visibility, so it shows and takes clicks.
    bool eventFilter(QObject *watched, QEvent *e) override;
    void placeAudioController();

private:
    QPointer<AudioControlView> m_bar;
};

// The online player plays in a web view, so it comes with the web views' module: its maker and
// whether one of its players plays in a document view are installed as the module loads.
struct OnlinePlayers
{
    std::function<VideoPlayer *(QWidget *parent)> make;
    std::function<bool()> playing;
    static OnlinePlayers &installed();
    // A new online player, the module loaded first; nullptr when it cannot be.
    static VideoPlayer *create(QWidget *parent);
    // No player can play before the module has loaded.
    static bool anyPlaying();
};

} // namespace media
