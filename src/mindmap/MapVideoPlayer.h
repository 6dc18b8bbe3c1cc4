// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A player laid over a video clip inside a map node. Media playback installs the factory that
// makes real players; until it does none can be made and the map plays no clip (a note's
// audio still goes to the note player). Main thread only.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QlBookNote;

namespace mindmap {

class MapVideoPlayer : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~MapVideoPlayer() override;

    // The clip's document file and note; the range to play, in seconds.
    virtual void setUrlNote(const QString &path, QlBookNote *note) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool playing() const = 0;
    // Plays one range (a clip) rather than a whole video.
    virtual bool oneTimePlay() const { return true; }
    virtual void refreshAfterZoom(double zoom) { Q_UNUSED(zoom) }
    virtual void refreshStrokes() {}

    QString noteId;
    QString nextNoteId;
    QString nextContainerNoteId;
    double starttime = 0;
    double endtime = 0;
    QStringList audioLst;

    // online: the clip's document is an online video link.
    using Factory = std::function<MapVideoPlayer *(bool online, QWidget *parent)>;
    static void installFactory(Factory factory);
    static bool available();
    // Null while no factory is installed.
    static MapVideoPlayer *create(bool online, QWidget *parent);

    // A clip's time range: "DA3DAVIV|a|b[|...]" gives a x b seconds; nullopt otherwise.
    static bool clipTime(const QString &pos, double *seconds);
    // Both ends of the note are clip times and the end lies after the start.
    static bool playableClip(QlBookNote *note);
    static bool isClip(QlBookNote *note);
};

} // namespace mindmap
