// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteAudioBar.h"

namespace {

NoteAudioBar::Factory &audioBarFactory()
{
    // Built on first use, so a factory can be installed even during static initialisation; it
    // starts empty, the state create() answers with null.
    static NoteAudioBar::Factory factory;
    return factory;
}

} // namespace

void NoteAudioBar::installFactory(Factory factory)
{
    audioBarFactory() = std::move(factory);
}

QWidget *NoteAudioBar::create(const QString &hash, const NotePlayer::MediaLoader &load, QWidget *parent)
{
    return audioBarFactory() ? audioBarFactory()(hash, load, parent) : nullptr;
}
