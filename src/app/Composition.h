// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QVariantMap>

#include <optional>

class AppDelegate;
namespace media {
class VideoPlayer;
}

// What the program installs around its delegate's launch: the panes' makers and the libraries'
// providers before the delegate exists, and the services that need the open store after it has
// launched. The program and the tests that check what it holds both call these, in this order:
//   composeBeforeLaunch(); AppDelegate d; d.applicationWillFinishLaunching();
//   d.applicationDidFinishLaunching(); composeAfterLaunch(d); ... decomposeAtExit();
void composeBeforeLaunch();
void composeAfterLaunch(AppDelegate &delegate);
// Stops what composeAfterLaunch started, before the delegate goes.
void decomposeAtExit();

// The web views' makers (pages, the browser, EPUB chapters, online video, the home page), which
// need the web engine: the web views' module runs this as it loads, on first use; a test program
// that links them may run it in place of composeBeforeLaunch's stand-ins.
void composeWebViews();

// Page notes' menus research with the browser of their window (composeBeforeLaunch runs it).
void composePageNoteBrowsing();

// What a player's notebook's clips drew, from the board of the player's window.
std::optional<QVariantMap> boardVideoStrokes(const media::VideoPlayer *player);
