// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardVideoPlayer.h"

namespace {

// Keeps one shared player factory in a function-local static, built on first use; while it is
// empty, available() is false and create() returns null.
CardVideoPlayer::Factory &factorySlot()
{
    static CardVideoPlayer::Factory factory;
    return factory;
}

} // namespace

CardVideoPlayer::~CardVideoPlayer() = default;

void CardVideoPlayer::installFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

bool CardVideoPlayer::available()
{
    return bool(factorySlot());
}

CardVideoPlayer *CardVideoPlayer::create(bool online, QWidget *parent)
{
    return factorySlot() ? factorySlot()(online, parent) : nullptr;
}
