// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClipVideoPlayer.h"

namespace {

// Keeps the one installed player factory in a function-local static, so it exists at first use;
// installFactory fills it, while available and create read it.
ClipVideoPlayer::Factory &factorySlot()
{
    static ClipVideoPlayer::Factory factory;
    return factory;
}

} // namespace

ClipVideoPlayer::~ClipVideoPlayer() = default;

void ClipVideoPlayer::installFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

bool ClipVideoPlayer::available()
{
    return bool(factorySlot());
}

ClipVideoPlayer *ClipVideoPlayer::create(bool online, QWidget *parent)
{
    return factorySlot() ? factorySlot()(online, parent) : nullptr;
}
