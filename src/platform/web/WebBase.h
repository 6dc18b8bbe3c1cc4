// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The base every web view of the application stands on: our URL scheme, registered before
// any web engine class exists, served by one handler from the folder of each request (paths
// contained in it; MathJax, CKEditor and the web channel script from the system); one
// off-the-record profile without network access (every request not of our scheme is blocked);
// and page to native calls over QWebChannel. Main thread. Include only where web views are made.

#include <QString>

#include <functional>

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
// A file of an overlay that a load may ask for while it is still being written (our page of a
// chapter, made on a worker as the navigation starts): a request for it waits for releaseFile
// instead of finding it missing or half written. A request that comes before the release runs
// `makeHere` on the main thread, which makes the file unless another thread has begun to.
// `path` is the file's path as the overlay's folder was given plus its path inside it.
void holdFile(const QString &path, std::function<void()> makeHere);
// The file is complete (or will never be): requests waiting for it are served as any other,
// after the caller has returned. Any thread; nothing for a file not held.
void releaseFile(const QString &path);

} // namespace WebBase
