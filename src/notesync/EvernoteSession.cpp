// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EvernoteSession.h"
#include "NoteSyncLog.h"

#include <app/NoteServiceSettings.h>
#include <platform/foundation/SecretStore.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/WebAddress.h>

#include <QDesktopServices>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth1>
#include <QOAuthHttpServerReplyHandler>
#include <QTimer>
#include <QUrlQuery>

// Holds the note service's sign-in state and decides which addresses may be contacted or given the
// token. Service settings are read afresh on each call, while the account (token, store address,
// user id) is loaded once, on first use, and then kept in members under m_mutex. authenticate()
// sets up the OAuth objects and returns; signals later lead to storeAccount(), which saves the
// account, and to finishSignIn(), which ends the attempt and reports to the caller. logout()
// undoes what storeAccount() saved. A non-null m_oauth marks a sign-in in progress.
Q_LOGGING_CATEGORY(lcNoteSync, "notesync")

namespace {

// The first is a keyring entry name, the other two are settings keys. Changing any of them makes
// an account saved earlier unreadable, so the user has to sign in again.
const QString kTokenSecret = QStringLiteral("notesync:token");
const QString kUserIdKey = QStringLiteral("quillon_evernoteuserid");
const QString kSessionHostKey = QStringLiteral("quillon_evernotesessionhost");

// Returns a reference to the one process-wide opener, so setBrowserOpener() can replace it by
// assignment.
EvernoteSession::BrowserOpener &browserOpener()
{
    static EvernoteSession::BrowserOpener opener = [](const QUrl &url) {
        return QDesktopServices::openUrl(url);
    };
    return opener;
}

// Reduces a typed address to its base: "h.test/a?b=1" becomes https on h.test with no path, query
// or fragment, while a scheme already given is kept. Blank text gives an empty URL, which callers
// treat as not set.
QUrl urlFromSetting(const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return {};
    QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text);
    url.setPath(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

EvernoteSession &EvernoteSession::shared()
{
    static EvernoteSession *session = new EvernoteSession; // lives for the process
    return *session;
}

EvernoteSession::EvernoteSession() = default;

bool EvernoteSession::isSafeServiceUrl(const QUrl &url)
{
    return WebAddress::isHttpsOrLocalHttp(url);
}

QUrl EvernoteSession::serviceUrl() const
{
    const QUrl url = urlFromSetting(UserDefaults::standardUserDefaults()->stringForKey(NoteServiceSettings::HostKey));
    // An address that is not allowed gives the same empty URL as a missing one, so isConfigured()
    // is false for both and no request is built from it.
    if (!url.isEmpty() && !isSafeServiceUrl(url)) {
        qCWarning(lcNoteSync) << "the note service address is neither https nor loopback";
        return {};
    }
    return url;
}

QString EvernoteSession::host() const
{
    return serviceUrl().host();
}

QString EvernoteSession::consumerKey() const
{
    return UserDefaults::standardUserDefaults()->stringForKey(NoteServiceSettings::ConsumerKeyKey);
}

QString EvernoteSession::consumerSecret() const
{
    // The keyring's, as Preferences keep it; a deployment's setting otherwise.
    if (const std::optional<QString> kept = SecretStore::shared().read(NoteServiceSettings::ConsumerSecretName);
        kept && !kept->isEmpty())
        return *kept;
    return UserDefaults::standardUserDefaults()->stringForKey(NoteServiceSettings::ConsumerSecretKey);
}

bool EvernoteSession::isConfigured() const
{
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    return !serviceUrl().isEmpty() && !defaults->stringForKey(NoteServiceSettings::ConsumerKeyKey).isEmpty()
           && !consumerSecret().isEmpty();
}

bool EvernoteSession::isChina() const
{
    const QString china =
        urlFromSetting(UserDefaults::standardUserDefaults()->stringForKey(NoteServiceSettings::ChinaHostKey)).host();
    // The emptiness check matters because host() is also empty when no service is set, and two
    // empty names would compare equal.
    return !china.isEmpty() && china.compare(host(), Qt::CaseInsensitive) == 0;
}

void EvernoteSession::loadAccount()
{
    // Under m_mutex.
    if (m_loaded)
        return;
    // Set before the checks below, so a load that finds no account is not repeated on every later
    // question.
    m_loaded = true;
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const QUrl store(defaults->stringForKey(NoteServiceSettings::NoteStoreKey));
    // An account signed in against another service address is not this session's.
    if (store.isEmpty()
        || defaults->stringForKey(kSessionHostKey) != urlFromSetting(defaults->stringForKey(NoteServiceSettings::HostKey)).toString())
        return;
    const std::optional<QString> token = SecretStore::shared().read(kTokenSecret);
    if (!token || token->isEmpty())
        return;
    // Members are assigned only after every check has passed, so a saved address without a token
    // leaves the session signed out.
    m_token = *token;
    m_noteStoreUrl = store;
    m_userId = int(defaults->integerForKey(kUserIdKey));
}

bool EvernoteSession::isAuthenticated() const
{
    // The lock is taken here because loadAccount() takes none itself; QMutex is not recursive, so
    // locking again inside it would deadlock. The const_cast lets a const question trigger the
    // lazy load.
    QMutexLocker lock(&m_mutex);
    const_cast<EvernoteSession *>(this)->loadAccount();
    return !m_token.isEmpty() && m_noteStoreUrl.isValid();
}

QString EvernoteSession::authToken() const
{
    QMutexLocker lock(&m_mutex);
    const_cast<EvernoteSession *>(this)->loadAccount();
    return m_token;
}

QUrl EvernoteSession::noteStoreUrl() const
{
    QMutexLocker lock(&m_mutex);
    const_cast<EvernoteSession *>(this)->loadAccount();
    return m_noteStoreUrl;
}

QUrl EvernoteSession::userStoreUrl() const
{
    QUrl url = serviceUrl();
    // The path is added only to a real base; otherwise the result would be a non-empty URL without
    // a host.
    if (!url.isEmpty())
        url.setPath(QStringLiteral("/edam/user"));
    return url;
}

int EvernoteSession::userId() const
{
    QMutexLocker lock(&m_mutex);
    const_cast<EvernoteSession *>(this)->loadAccount();
    return m_userId;
}

bool EvernoteSession::isTrustedStoreUrl(const QUrl &url) const
{
    const QUrl service = serviceUrl();
    if (service.isEmpty() || !url.isValid())
        return false;
    const QString host = url.host().toLower();
    const QString serviceHost = service.host().toLower();
    // With the service on loopback only loopback stores pass, and the China host is not consulted.
    if (WebAddress::isLoopbackHost(serviceHost))
        return WebAddress::isLoopbackHost(host) && (url.scheme() == QLatin1String("http")
                                        || url.scheme() == QLatin1String("https"));
    if (url.scheme() != QLatin1String("https"))
        return false;
    const QString chinaHost =
        urlFromSetting(UserDefaults::standardUserDefaults()->stringForKey(NoteServiceSettings::ChinaHostKey)).host().toLower();
    // The leading dot keeps the match on whole labels: for h.test, "a.h.test" passes and "xh.test"
    // does not. Unset hosts are skipped, since an empty one would equal the host of a URL that has
    // none.
    for (const QString &allowed : {serviceHost, chinaHost})
        if (!allowed.isEmpty() && (host == allowed || host.endsWith(QLatin1Char('.') + allowed)))
            return true;
    return false;
}

void EvernoteSession::setBrowserOpener(BrowserOpener opener)
{
    browserOpener() = std::move(opener);
}

void EvernoteSession::authenticate(std::function<void(bool, const QString &)> done)
{
    // The second caller is refused at once through its own callback; the running attempt's m_done
    // is not touched.
    if (m_oauth) {
        if (done)
            done(false, tr("A sign-in is already running."));
        return;
    }
    if (!isConfigured()) {
        if (done)
            done(false, tr("The note service is not set up: its address, consumer key and consumer "
                               "secret are missing (Preferences ▸ Evernote sync)."));
        return;
    }
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    // Stored before the first step that can fail, because finishSignIn() reports through it.
    m_done = std::move(done);
    auto *network = new QNetworkAccessManager(this);
    m_oauth = new QOAuth1(defaults->stringForKey(NoteServiceSettings::ConsumerKeyKey),
                          consumerSecret(), network, this);
    // The manager had to exist before the QOAuth1 that uses it; handing it over now means deleting
    // m_oauth deletes it too.
    network->setParent(m_oauth);
    m_oauth->setSignatureMethod(QOAuth1::SignatureMethod::Hmac_Sha1);
    QUrl base = serviceUrl();
    QUrl oauthUrl = base;
    oauthUrl.setPath(QStringLiteral("/oauth"));
    QUrl authorizeUrl = base;
    authorizeUrl.setPath(QStringLiteral("/OAuth.action"));
    m_oauth->setTemporaryCredentialsUrl(oauthUrl);
    m_oauth->setTokenCredentialsUrl(oauthUrl);
    m_oauth->setAuthorizationUrl(authorizeUrl);

    // The callback arrives on loopback only.
    auto *handler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, m_oauth);
    // Port 0 asks the system for any free port, so this fails only when none could be opened.
    if (!handler->isListening()) {
        finishSignIn(false, tr("No port on this computer is free for the service's answer."));
        return;
    }
    handler->setCallbackText(tr("Signed in. You may close this page."));
    m_oauth->setReplyHandler(handler);
    // The handlers compare this copy with m_oauth. After finishSignIn() the object lives on until
    // the event loop deletes it, and a late signal from it must not end a newer attempt.
    QOAuth1 *oauth = m_oauth;
    connect(handler, &QAbstractOAuthReplyHandler::tokensReceived, oauth,
            [this, oauth](const QVariantMap &tokens) {
                // The temporary credentials carry "oauth_callback_confirmed"; the final ones
                // carry the account's note store address.
                if (oauth != m_oauth || !tokens.contains(QStringLiteral("edam_noteStoreUrl")))
                    return;
                // Only a refusal ends the sign-in here; success is reported from the granted
                // signal below.
                if (!storeAccount(tokens))
                    finishSignIn(false, tr("The service answered with an address that is not allowed."));
            });
    connect(oauth, &QAbstractOAuth::authorizeWithBrowser, oauth, [this](const QUrl &url) {
        if (!browserOpener()(url))
            finishSignIn(false, tr("The browser could not be opened."));
    });
    connect(oauth, &QAbstractOAuth::granted, oauth, [this, oauth] {
        // The reason is passed even on success, where finishSignIn() replaces it with an empty
        // string.
        if (oauth == m_oauth)
            finishSignIn(isAuthenticated(), tr("The service's answer named no account."));
    });
    connect(oauth, &QAbstractOAuth::requestFailed, oauth, [this, oauth](QAbstractOAuth::Error) {
        if (oauth == m_oauth)
            finishSignIn(false, tr("The service refused the sign-in."));
    });
    // One failure may also arrive through requestFailed; whichever comes first clears m_oauth and
    // the other is ignored. A reply without an HTTP status, such as a failed connection, shows as
    // HTTP 0.
    connect(network, &QNetworkAccessManager::finished, oauth, [this, oauth](QNetworkReply *reply) {
        if (oauth == m_oauth && reply->error() != QNetworkReply::NoError)
            finishSignIn(false, tr("The service refused the sign-in (HTTP %1).")
                                    .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                                             .toInt()));
    });
    // The timer takes milliseconds, so the default 300 seconds become 300000. With oauth as its
    // context, it cannot fire once that object is gone.
    QTimer::singleShot(m_signInTimeout * 1000, oauth, [this, oauth] {
        if (oauth == m_oauth)
            finishSignIn(false, tr("The sign-in was not completed in time."));
    });
    m_oauth->grant();
}

bool EvernoteSession::storeAccount(const QVariantMap &tokens)
{
    const QString token =
        QUrl::fromPercentEncoding(tokens.value(QStringLiteral("oauth_token")).toByteArray());
    const QUrl store(QUrl::fromPercentEncoding(
        tokens.value(QStringLiteral("edam_noteStoreUrl")).toByteArray()));
    // Checked before anything is written, so a refused answer leaves the previous account as it
    // was.
    if (token.isEmpty() || !isTrustedStoreUrl(store))
        return false;
    const int userId = tokens.value(QStringLiteral("edam_userId")).toInt();
    if (!SecretStore::shared().write(kTokenSecret, token))
        qCWarning(lcNoteSync) << "the keyring did not take the token; it is kept for this session";
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setStringForKey(store.toString(), NoteServiceSettings::NoteStoreKey);
    defaults->setIntegerForKey(userId, kUserIdKey);
    // Saved in the normalised form that loadAccount() compares with, so retyping the same host
    // with a path still matches.
    defaults->setStringForKey(serviceUrl().toString(), kSessionHostKey);
    {
        QMutexLocker lock(&m_mutex);
        // Marks the account as loaded, so a later loadAccount() does not replace these values with
        // saved ones.
        m_loaded = true;
        m_token = token;
        m_noteStoreUrl = store;
        m_userId = userId;
    }
    return true;
}

void EvernoteSession::finishSignIn(bool ok, const QString &why)
{
    // Makes repeated calls harmless: only the first outcome of an attempt is reported.
    if (!m_oauth)
        return;
    QOAuth1 *oauth = m_oauth;
    m_oauth = nullptr;
    // Deferred because this usually runs inside a signal from the object or one of its children,
    // where deleting it directly would be unsafe.
    oauth->deleteLater();
    // Moved out and m_oauth cleared before the call, so the callback may itself start a new
    // sign-in.
    auto done = std::move(m_done);
    m_done = nullptr;
    if (!ok)
        qCInfo(lcNoteSync) << "sign-in failed:" << why;
    // Emitted for failed attempts as well, so listeners should ask isAuthenticated() rather than
    // assume a change.
    emit authenticationChanged();
    if (done)
        done(ok, ok ? QString() : why);
}

void EvernoteSession::logout()
{
    {
        QMutexLocker lock(&m_mutex);
        // Without this, a reader arriving before the saved entries are removed could load the old
        // account again.
        m_loaded = true;
        m_token.clear();
        m_noteStoreUrl = QUrl();
        m_userId = 0;
    }
    SecretStore::shared().remove(kTokenSecret);
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(NoteServiceSettings::NoteStoreKey);
    defaults->removeObjectForKey(kUserIdKey);
    defaults->removeObjectForKey(kSessionHostKey);
    // Emitted after the lock is released, since a directly connected slot that calls authToken()
    // would otherwise deadlock.
    emit authenticationChanged();
}

void EvernoteSession::setCredentialsForTesting(const QString &token, const QUrl &noteStoreUrl,
                                               int userId)
{
    QMutexLocker lock(&m_mutex);
    // Keeps loadAccount() from overwriting the given values. They stay in memory only, and no
    // change signal is sent.
    m_loaded = true;
    m_token = token;
    m_noteStoreUrl = noteStoreUrl;
    m_userId = userId;
}
