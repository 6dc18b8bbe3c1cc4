// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

class AppDelegate;

// What the program installs around its delegate's launch: the panes' makers and the libraries'
// providers before the delegate exists, and the services that need the open store after it has
// launched. The program and the tests that check what it holds both call these, in this order:
//   composeBeforeLaunch(); AppDelegate d; d.applicationWillFinishLaunching();
//   d.applicationDidFinishLaunching(); composeAfterLaunch(d); ... decomposeAtExit();
void composeBeforeLaunch();
void composeAfterLaunch(AppDelegate &delegate);
// Stops what composeAfterLaunch started, before the delegate goes.
void decomposeAtExit();
