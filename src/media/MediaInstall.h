// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace media {

// Start-up: pins the playback back end, installs the shared note audio player (replaying
// handwriting through the active window's document pane) and the maker of the panes' clip
// players, and the preferences of the online videos' sites.
void installMediaPlayers();

} // namespace media
