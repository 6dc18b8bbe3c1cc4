// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The two profiles web views of this subsystem stand on.
// - The note profile: the web base's offline one (our scheme only, nothing from the network),
//   for note HTML and our own pages.
// - The browsing profile: the network, with cookies and the HTTP cache kept in "WebBrowsing"
//   of the application's cache folder, for the in-app browser, the hot-word page and web
//   thumbnails. Its pages get no web channel and no objects or scheme of ours; only http(s)
//   and inline data (data, blob, ws(s)) requests go out, and a page on this computer that the
//   in-app browser opened shows the pictures, style sheets, fonts and scripts of its own folder. Scripts of ours run in the
//   application world (runJavaScript with QWebEngineScript::ApplicationWorld) and answer
//   through their callbacks. Downloads are cancelled unless a handler of downloadRequested
//   accepts them; the built-in PDF viewer is off, so a PDF arrives as a download.
// Main thread.

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace WebProfiles {

QWebEngineProfile *noteProfile();
// Made on first use; its storage and cache folders follow the cache folder of that moment.
QWebEngineProfile *browsingProfile();
// Where the browsing profile keeps cookies and its cache.
QString browsingFolder();

// Whether a browsing page may load the address: http and https with a host, and about:blank.
// Every other scheme (files, our own links, mail, anything handed to the desktop) is refused.
bool mayBrowse(const QUrl &url);

} // namespace WebProfiles

// A page of the browsing profile: refuses navigation to addresses mayBrowse refuses, every
// permission the site asks for, and new windows (override createWindow to take them).
class BrowsingPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit BrowsingPage(QObject *parent = nullptr);

signals:
    // A navigation that was refused, with its address (for a message, never to open it).
    void navigationRefused(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};
