// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePlayer.h"
#include <platform/foundation/ProviderSlot.h>
#include <typeinfo>

namespace {

// What a program without media playback gets (tests of the panes below it): nothing plays,
// and every request says so. The program installs the shared audio player at start-up.
class UnavailablePlayer final : public NotePlayer
{
public:
    bool isAvailable() const override { return false; }
    bool playStopAudio(const QString &, const QString &, const MediaLoader &) override { return false; }
    bool playStopAudioList(const QStringList &, const QString &, const MediaLoader &) override
    {
        return false;
    }
    QString currentPlay() const override { return {}; }
    QString currentAudio() const override { return {}; }
    double currentTime() const override { return 0; }
};

std::unique_ptr<NotePlayer> &slot()
{
    static std::unique_ptr<NotePlayer> player = std::make_unique<UnavailablePlayer>();
    return player;
}

} // namespace

NotePlayer &NotePlayer::sharedInstance()
{
    return *slot();
}

void NotePlayer::install(std::unique_ptr<NotePlayer> player)
{
    if (player)
        slot() = std::move(player);
}

PROVIDER_SLOT("NotePlayer", [] { const auto &held = *slot(); return typeid(held) == typeid(UnavailablePlayer); });
