// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "HomePage.h"

#include <QPointer>
#include <QStringList>
#include <QWebEngineView>

#include <functional>

class QlModelTool;
class SharingSession;

// The library's home web view: our home page, shelf and list of nearby devices, built here and
// shown from the program's resources, and the paired device's home page fetched from its
// sharing server, the pairing code sent to that server only. Links of our own scheme are
// followed only on our own pages.
// Installs the home page's maker (the web views' module, and tests that link this view).
void installHomeWebView();

class HomeWebView final : public QWebEngineView, public HomePage
{
    Q_OBJECT
public:
    HomeWebView(SharingSession *session, std::function<QlModelTool *()> tool, QWidget *parent = nullptr);
    ~HomeWebView() override;

    void setServices(const QStringList &names);
    // The paired device's address ("" while none).
    QString friendsIP() const { return m_friendsIP; }
    void showHome(bool shelf = false);
    // The paired device's home page, else the list of nearby devices.
    void showFriends();
    bool showingOwnPage() const { return m_ownPage; }

    QWidget *pageView() override { return this; }
    void showOwnHome() override { showHome(); }
    void showFriendsHome() override { showFriends(); }
    bool ownPageShown() const override { return m_ownPage; }
    void setHandlers(Handlers handlers) override;

    // What a navigation to `url` does; true when the view takes it itself (nothing loads).
    bool takeNavigation(const QUrl &url);

Q_SIGNALS:
    void openBook(const QString &identity);
    void connectToFriend(int index);
    void localSearch(const QString &query);
    // A document of the paired device is being fetched into the library.
    void documentRequested(const QString &identity);

private:
    class Page;
    class PeerCode;
    void showOwn(const QString &html);
    QUrl peerHome() const;

    QPointer<SharingSession> m_session;
    std::function<QlModelTool *()> m_tool;
    QStringList m_services;
    QString m_friendsIP;
    bool m_ownPage = false;
    bool m_showingFriends = false;
    PeerCode *m_interceptor = nullptr;
};
