// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The shared note player as tests stand it in: it is always there, sounds what it is last asked
// to play until it is stopped, and keeps what it was asked. Tests install it once and read it
// through the pointer they kept (the installed player outlives each test).

#include <platform/media/NotePlayer.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class RecordingPlayer final : public NotePlayer
{
public:
    explicit RecordingPlayer(QString sounding = {}) : sounding(std::move(sounding)) {}

    bool isAvailable() const override { return true; }
    bool playStopAudio(const QString &hash, const QString &, const MediaLoader &) override
    {
        sounding = hash;
        return true;
    }
    bool playStopAudioList(const QStringList &hashes, const QString &, const MediaLoader &) override
    {
        lists << hashes;
        sounding = hashes.value(0);
        return true;
    }
    QString currentPlay() const override { return sounding; }
    QString currentAudio() const override { return sounding; }
    double currentTime() const override { return 0; }
    void stopPlay() override
    {
        ++stops;
        sounding.clear();
    }

    QString sounding;          // the audio playing now, empty when idle
    QList<QStringList> lists;  // every list it was asked to play, in order
    int stops = 0;
};
