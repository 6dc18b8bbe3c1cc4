// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Pages of an outside site (an online video's embedded player): they run with the site's
// origin, so they get nothing of ours. Each user agent has its own off-the-record profile
// without our scheme or file access; only http(s), data and blob requests go out; no
// downloads, windows or permissions; a navigation of any other scheme is refused (nothing is
// handed to the desktop).
//
// The page reports to its owner by dispatching on its document a "cvmessage" event whose
// detail is a message name, or a name, "|" and a number. A script of ours in a world of its
// own (the site's scripts cannot reach it or its web channel) hands it over; only the names
// the owner gave, with numeric data or none, pass. Main thread.

#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <optional>

class QWebEngineProfile;

namespace WebBase {

// The profile of site pages with this user agent (empty: the engine's own), made on first use.
QWebEngineProfile *siteProfile(const QString &userAgent);

} // namespace WebBase

class SitePage final : public QWebEnginePage
{
    Q_OBJECT
public:
    using MessageHandler = std::function<void(const QString &name, std::optional<double> data)>;

    SitePage(QWebEngineProfile *profile, QObject *parent);

    // The message names the page may send and who hears them (before the page is loaded).
    void setMessages(const QStringList &names, MessageHandler handler);
    // What the page's bridge hands over: checked, then passed to the handler.
    void receive(const QString &name, const QString &data);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
    }

private:
    QStringList m_names;
    MessageHandler m_handler;
};

// The object the bridge calls over the web channel.
class SiteMessageBridge final : public QObject
{
    Q_OBJECT
public:
    explicit SiteMessageBridge(SitePage *page) : QObject(page), m_page(page) {}
    Q_INVOKABLE void post(const QString &name, const QString &data) { m_page->receive(name, data); }

private:
    SitePage *m_page;
};
