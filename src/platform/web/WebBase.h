// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The base every web view of the application stands on: our URL scheme, registered before
// any web engine class exists, served by one handler from the folder of each request (paths
// contained in it; MathJax, CKEditor and the web channel script from the system); one
// off-the-record profile without network access (every request not of our scheme is blocked);
// and page to native calls over QWebChannel. Main thread. Include only where web views are made.

#include <QString>

class QWebEngineProfile;

namespace WebBase {

// Registers the scheme; call before the QApplication is made (main, test mains). Safe to
// call more than once.
void registerScheme();
// The shared profile (made on first use).
QWebEngineProfile *profile();
// Serves a folder under a new host name; answers the base address
// "corvanelle-note://<host>/". The folder stays the caller's.
QString serveFolder(const QString &folder);
// As serveFolder, with a second folder laid over it: a path found in `overlay` is served from
// there, any other from `folder` (both path-contained). Pages of ours placed beside a book's
// files this way leave the book's folder untouched.
QString serveFolderWithOverlay(const QString &folder, const QString &overlay);
void stopServing(const QString &baseUrl);

} // namespace WebBase
