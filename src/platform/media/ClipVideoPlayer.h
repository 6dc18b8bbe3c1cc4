// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A player laid over a video clip's picture inside a pane (a card, a map node). Media playback
// installs the one factory that makes real players for every pane; until it does none can be
// made and the panes play the note's audio instead. Main thread only.

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QlBookNote;

class ClipVideoPlayer : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~ClipVideoPlayer() override;

    // The clip's document file and note; the range to play, in seconds, is set below.
    virtual void setUrlNote(const QString &path, QlBookNote *note) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool playing() const = 0;
    // Playing, or asked to play and not begun yet (a pipeline takes a moment to start): what a
    // second tap on the clip stops.
    virtual bool playingOrStarting() const { return playing(); }
    // Plays one range (a clip) rather than a whole video.
    virtual bool oneTimePlay() const { return true; }
    virtual void refreshAfterZoom(double zoom) { Q_UNUSED(zoom) }
    virtual void refreshStrokes() {}
    virtual void createAudioController() {}
    // Its audio controls in its own coordinates; empty without them.
    virtual QRectF audioControllerRect() const { return {}; }

    QString noteId;
    QString nextNoteId;
    QString nextContainerNoteId;
    double starttime = 0;
    double endtime = 0;
    int maskMode = 0;
    bool noAutoClose = false;
    QStringList audioLst;

    // online: the clip's document is an online video link ("cvvlink").
    using Factory = std::function<ClipVideoPlayer *(bool online, QWidget *parent)>;
    static void installFactory(Factory factory);
    static bool available();
    // Null while no factory is installed.
    static ClipVideoPlayer *create(bool online, QWidget *parent);
};
