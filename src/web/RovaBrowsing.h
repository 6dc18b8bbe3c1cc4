// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Installs the in-app browser and the off-screen page printer as the windows' web browsing.
// Call once at start-up, main thread.
void installWebBrowsing();

class QObject;
class QString;
class QWidget;

// Makes a document of the web page at `address`, as one shared from outside the browser: no
// notebook changes, no browser; the converter belongs to `owner` and goes when done.
void makeBookFromWebAddress(QWidget *window, QObject *owner, const QString &address);
