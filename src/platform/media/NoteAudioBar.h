// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The bar an audio comment shows in a note's outline row or card: play (pause in its place
// while it sounds), a position slider, the elapsed and the total time, on the shared note
// player. Media playback installs the one factory that makes it for every pane; until it does
// none can be made and the panes keep a play button of their own. Main thread only.

#include "NotePlayer.h"

#include <QString>

#include <functional>

class QWidget;

class NoteAudioBar
{
public:
    // hash: the audio item's media hash; load reads its bytes from the pane's store.
    using Factory = std::function<QWidget *(const QString &hash, const NotePlayer::MediaLoader &load,
                                            QWidget *parent)>;
    static void installFactory(Factory factory);
    // Null while no factory is installed.
    static QWidget *create(const QString &hash, const NotePlayer::MediaLoader &load, QWidget *parent);
};
