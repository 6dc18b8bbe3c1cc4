// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A player laid over a clip note's picture on a card. Media playback installs the factory that
// makes real players; until it does none can be made, and a tap on a clip plays its note's
// audio instead. Main thread only.

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QlBookNote;

class CardVideoPlayer : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~CardVideoPlayer() override;

    // The clip's document file and note.
    virtual void setUrlNote(const QString &path, QlBookNote *note) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool playing() const = 0;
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
    using Factory = std::function<CardVideoPlayer *(bool online, QWidget *parent)>;
    static void installFactory(Factory factory);
    static bool available();
    // Null while no factory is installed.
    static CardVideoPlayer *create(bool online, QWidget *parent);
};
