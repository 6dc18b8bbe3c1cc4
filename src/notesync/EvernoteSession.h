// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QOAuth1;

// The client session of the note service: where the service is, who we are to it (consumer key
// and secret), and the account signed in (its token and note store address).
//
// The service's address, the China service's address and the consumer key are settings
// (NoteServiceSettings); the consumer secret lives in the keyring (set in Preferences) or, for
// a deployment that sets it so, a setting. All are empty unless set: no key is built in,
// and without them signing in says it is not set up. The token goes to the keyring only (never
// to settings, status or logs); the note store address and user id are not secret and live in
// the settings. Service addresses must be https, except on loopback (tests).
//
// Reading the state is thread-safe; sign-in and sign-out run on the main thread.
class EvernoteSession final : public QObject
{
    Q_OBJECT
public:
    static EvernoteSession &shared();

    // The service's base address from the settings (a bare host name means https), or an empty
    // URL when it is missing or not allowed.
    QUrl serviceUrl() const;
    QString host() const;
    QString consumerKey() const;
    // From the keyring (where Preferences keep it), else from the settings; never log it.
    QString consumerSecret() const;
    bool isConfigured() const;
    // Whether the session's host is the China service's host (a setting; never when unset).
    bool isChina() const;

    bool isAuthenticated() const;
    // The account's token; empty when signed out. Never log it.
    QString authToken() const;
    QUrl noteStoreUrl() const;
    QUrl userStoreUrl() const;
    int userId() const;

    // Whether an address may receive the token: https on the service's or the China service's
    // host (or a subdomain of one), or http(s) on loopback while the service is on loopback.
    bool isTrustedStoreUrl(const QUrl &url) const;
    // Whether an address is fine for the service itself: https, or http on loopback.
    static bool isSafeServiceUrl(const QUrl &url);

    // Opens the authorisation page (the system browser by default; tests inject their own).
    using BrowserOpener = std::function<bool(const QUrl &)>;
    static void setBrowserOpener(BrowserOpener opener);
    // Seconds a sign-in may take before it counts as cancelled (300 by default).
    void setSignInTimeout(int seconds) { m_signInTimeout = seconds; }

    // Runs the OAuth 1 sign-in (temporary credentials, the browser, the loopback callback,
    // token credentials). `done` gets true once signed in; false with a reason (never holding a
    // secret) when it failed, was refused or timed out. A second call while one runs fails.
    void authenticate(std::function<void(bool ok, const QString &why)> done);
    bool isAuthenticating() const { return m_oauth != nullptr; }
    // Forgets the account and removes the token from the keyring.
    void logout();

    // Tests: a signed-in state without the OAuth round trip.
    void setCredentialsForTesting(const QString &token, const QUrl &noteStoreUrl, int userId);

signals:
    void authenticationChanged();

private:
    EvernoteSession();
    void loadAccount();
    void finishSignIn(bool ok, const QString &why);
    bool storeAccount(const QVariantMap &tokens);

    mutable QMutex m_mutex;
    QString m_token;
    QUrl m_noteStoreUrl;
    int m_userId = 0;
    bool m_loaded = false;

    QOAuth1 *m_oauth = nullptr;
    std::function<void(bool, const QString &)> m_done;
    int m_signInTimeout = 300;
};
