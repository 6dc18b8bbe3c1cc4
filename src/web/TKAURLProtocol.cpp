// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TKAURLProtocol.h"

#include "WebCredentialDialog.h"

#include <platform/foundation/SecretStore.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>

#include <memory>

// Decides which web requests are handled here, tells the delegates registered for them how the
// load goes, and answers authentication challenges. Callers first register delegates by request in
// class-wide tables; the constructor of a protocol object looks up its own delegates there once,
// and the loading calls then pass events on to them. Challenges go through the login delegate,
// kept credentials and the credential dialog, in that order. WebCredentials keeps names and
// passwords by origin, in memory and, when asked, in the secret store. Class-wide state has one
// lock and the credential memory another.
Q_LOGGING_CATEGORY(lcInterception, "web.interception")

namespace {

// The constructor puts this header on its copy of the request, and canInitWithRequest turns down a
// request that carries it, so a request already being handled is not taken a second time.
constexpr char kMarker[] = "X-TKAURLProtocol";

// Two parallel lists: the object at index i belongs to the request at index i, so both must change
// together. Adding does not look for duplicates. The table takes no lock itself; its callers hold
// the class lock.
template<typename T>
struct RequestTable
{
    // Both lists exist from the first add until a removal leaves them empty.
    std::unique_ptr<QList<WebRequest>> requests;
    std::unique_ptr<QList<T>> objects;

    void add(const T &object, const WebRequest &request)
    {
        if (!requests) {
            requests = std::make_unique<QList<WebRequest>>();
            objects = std::make_unique<QList<T>>();
        }
        requests->append(request);
        objects->append(object);
    }
    // Removes the first equal request only, so a request added twice needs two removals. An
    // unknown request changes nothing.
    void remove(const WebRequest &request)
    {
        if (!requests)
            return;
        const qsizetype i = requests->indexOf(request);
        if (i < 0)
            return;
        requests->removeAt(i);
        objects->removeAt(i);
        // Dropping the empty lists is what makes tableExists answer false again.
        if (requests->isEmpty()) {
            requests.reset();
            objects.reset();
        }
    }
    int count() const { return requests ? int(requests->size()) : 0; }
    // The object of the first entry whose main document is the request's.
    T forMainDocument(const WebRequest &request) const
    {
        if (requests)
            for (qsizetype i = 0; i < requests->size(); ++i)
                if (requests->at(i).mainDocumentURL == request.mainDocumentURL)
                    return objects->at(i);
        return T{};
    }
};

// State shared by all protocol objects. Delegates are held as plain pointers and are not owned, so
// a delegate must be removed from its tables before it is destroyed. A sender is held by a guarded
// pointer, which turns null by itself.
struct ClassState
{
    int registerCount = 0;
    RequestTable<TKAURLProtocolDelegate *> download;
    RequestTable<TKAURLProtocolDelegate *> observer;
    RequestTable<TKAURLProtocolDelegate *> login;
    RequestTable<QPointer<QObject>> sender;
    std::unique_ptr<QStringList> trustedHosts;
    bool trustSelfSigned = false;
    int defaultPersistence = CredentialForSession;
};

ClassState &state()
{
    static ClassState s;
    return s;
}

// The class lock, re-entrant per thread: each thread counts its own holds and only the first
// takes the underlying lock, only the last gives it back.
QMutex &underlyingLock()
{
    static QMutex m;
    return m;
}
thread_local int lockCount = 0;

class ClassLock
{
public:
    // With two nested locks on one thread the count goes 1, 2, 1, 0; the mutex is taken at the
    // first step and released at the last. Locking the plain QMutex twice from one thread would
    // deadlock.
    ClassLock()
    {
        if (lockCount++ == 0)
            underlyingLock().lock();
    }
    ~ClassLock()
    {
        if (--lockCount == 0)
            underlyingLock().unlock();
    }
    // A copy would lower the count in its destructor without having raised it.
    ClassLock(const ClassLock &) = delete;
    ClassLock &operator=(const ClassLock &) = delete;
};

// Holds the function that asks the user. The default one opens the web credential dialog, filled
// with the name, password and persistence the protocol object has at that moment;
// setCredentialDialog replaces it for existing objects too.
TKAURLProtocol::CredentialDialog &credentialDialog()
{
    static TKAURLProtocol::CredentialDialog dialog = [](const TKAURLProtocol &p) {
        return runWebCredentialDialog(p.currentChallenge().url, p.Username(), p.Password(),
                                      p.CredentialsPresistance());
    };
    return dialog;
}

} // namespace

TKAURLProtocolDelegate::~TKAURLProtocolDelegate() = default;
// True lets the challenge go on to kept credentials and the dialog. An override that returns false
// decides by itself, and only then is its cancel flag read.
bool TKAURLProtocolDelegate::shouldPresentLoginDialogCancelAuthentication(TKAURLProtocol *, bool *)
{
    return true;
}
// False means there is no certificate, and the challenge is answered with ContinueWithout.
bool TKAURLProtocolDelegate::getCertificateCredentialForChallenge(TKAURLProtocol *,
                                                                  const AuthChallenge &)
{
    return false;
}
// True means the delegate takes over the download, so didReceiveResponse returns true and
// navigationDownloadStarted is not sent.
bool TKAURLProtocolDelegate::presentDownloadDialog(TKAURLProtocol *)
{
    return true;
}

// Registrations are counted: after two calls, one unregisterProtocol still leaves the protocol
// registered.
void TKAURLProtocol::registerProtocol()
{
    ClassLock lock;
    ++state().registerCount;
}

void TKAURLProtocol::unregisterProtocol()
{
    ClassLock lock;
    // The count stops at zero, so a surplus call cannot cancel out a later registration.
    if (state().registerCount > 0)
        --state().registerCount;
}

bool TKAURLProtocol::isRegistered()
{
    ClassLock lock;
    return state().registerCount > 0;
}

int TKAURLProtocol::registerCount()
{
    ClassLock lock;
    return state().registerCount;
}

// A null delegate or a request without an address is ignored, here and in the other add calls. The
// delegate stays the caller's.
void TKAURLProtocol::addDownloadDelegateForRequest(TKAURLProtocolDelegate *d, const WebRequest &r)
{
    if (!d || r.url.isEmpty())
        return;
    ClassLock lock;
    state().download.add(d, r);
}
void TKAURLProtocol::addObserverDelegateForRequest(TKAURLProtocolDelegate *d, const WebRequest &r)
{
    if (!d || r.url.isEmpty())
        return;
    ClassLock lock;
    state().observer.add(d, r);
}
void TKAURLProtocol::addLoginDelegateForRequest(TKAURLProtocolDelegate *d, const WebRequest &r)
{
    if (!d || r.url.isEmpty())
        return;
    ClassLock lock;
    state().login.add(d, r);
}
void TKAURLProtocol::addSenderObjectForRequest(QObject *s, const WebRequest &r)
{
    if (!s || r.url.isEmpty())
        return;
    ClassLock lock;
    state().sender.add(QPointer<QObject>(s), r);
}
void TKAURLProtocol::removeDownloadDelegateForRequest(const WebRequest &r)
{
    ClassLock lock;
    state().download.remove(r);
}
void TKAURLProtocol::removeObserverDelegateForRequest(const WebRequest &r)
{
    ClassLock lock;
    state().observer.remove(r);
}
void TKAURLProtocol::removeLoginDelegateForRequest(const WebRequest &r)
{
    ClassLock lock;
    state().login.remove(r);
}
void TKAURLProtocol::removeSenderObjectForRequest(const WebRequest &r)
{
    ClassLock lock;
    state().sender.remove(r);
}

// Answers 0 both before the first add and after the last removal, since the lists do not exist
// then.
int TKAURLProtocol::tableCount(Table table)
{
    ClassLock lock;
    switch (table) {
    case Table::Download: return state().download.count();
    case Table::Observer: return state().observer.count();
    case Table::Login: return state().login.count();
    case Table::Sender: return state().sender.count();
    }
    return 0;
}

bool TKAURLProtocol::tableExists(Table table)
{
    ClassLock lock;
    switch (table) {
    case Table::Download: return bool(state().download.requests);
    case Table::Observer: return bool(state().observer.requests);
    case Table::Login: return bool(state().login.requests);
    case Table::Sender: return bool(state().sender.requests);
    }
    return false;
}

// A host added twice is listed twice, and removeTrustedHost takes out one entry, so the exception
// holds until both are removed. Names are compared whole: an entry for a domain does not cover its
// subdomains.
void TKAURLProtocol::addTrustedHost(const QString &host)
{
    if (host.isEmpty())
        return;
    ClassLock lock;
    if (!state().trustedHosts)
        state().trustedHosts = std::make_unique<QStringList>();
    state().trustedHosts->append(host);
}

void TKAURLProtocol::removeTrustedHost(const QString &host)
{
    ClassLock lock;
    QStringList *hosts = state().trustedHosts.get();
    if (!hosts)
        return;
    for (qsizetype i = 0; i < hosts->size(); ++i) {
        if (hosts->at(i).compare(host, Qt::CaseInsensitive) == 0) {
            hosts->removeAt(i);
            break;
        }
    }
    if (hosts->isEmpty())
        state().trustedHosts.reset();
}

bool TKAURLProtocol::isTrustedHost(const QString &host)
{
    ClassLock lock;
    // Host names are case-insensitive: an exception the user made holds however it is spelt.
    return state().trustedHosts && state().trustedHosts->contains(host, Qt::CaseInsensitive);
}

void TKAURLProtocol::setTrustSelfSignedCertificates(bool on)
{
    ClassLock lock;
    state().trustSelfSigned = on;
}

bool TKAURLProtocol::getTrustSelfSignedCertificates()
{
    return state().trustSelfSigned;
}

// Starts as CredentialForSession and then follows the last choice accepted in the credential
// dialog.
int TKAURLProtocol::defaultCredentialPersistence()
{
    ClassLock lock;
    return state().defaultPersistence;
}

bool TKAURLProtocol::hasDownloadDelegateForRequest(const WebRequest &request)
{
    // Without this check, a request with no main document would match an entry that has none
    // either.
    if (request.mainDocumentURL.isEmpty())
        return false;
    ClassLock lock;
    const auto &t = state().download;
    if (t.requests)
        for (const WebRequest &r : *t.requests)
            if (r.mainDocumentURL == request.mainDocumentURL)
                return true;
    return false;
}

// Takes a request only while the protocol is registered, for http and https, when it does not
// carry the marker, and when a download delegate is registered for its main document. The scheme
// is compared in lower case.
bool TKAURLProtocol::canInitWithRequest(const WebRequest &request)
{
    if (!isRegistered())
        return false;
    const QString scheme = request.url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (request.hasHeader(kMarker))
        return false;
    return hasDownloadDelegateForRequest(request);
}

// Everything but HTML is a candidate, an image as well as an archive. The single exception needs
// both a pdf or epub name and the preview ending: paper.pdf with that ending answers false,
// paper.zip with the same ending answers true.
bool TKAURLProtocol::isDownloadCandidate(const WebResponse &response)
{
    if (response.mimeType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0)
        return false;
    const QString name = response.suggestedFilename.section(QLatin1Char('/'), -1);
    const QString ext = name.section(QLatin1Char('.'), -1).toLower();
    // The dot is checked separately because section returns the whole name when there is none: a
    // file called just "pdf" would otherwise pass as having that extension.
    const bool document = name.contains(QLatin1Char('.'))
                          && (ext == QLatin1String("pdf") || ext == QLatin1String("epub"));
    // A preview link shows the file in the page.
    if (document && response.url.toString().endsWith(QLatin1String("?dl&preview")))
        return false;
    return true;
}

void TKAURLProtocol::setCredentialDialog(CredentialDialog dialog)
{
    credentialDialog() = std::move(dialog);
}

// Lookups use the request as given, and the marker goes only on the stored copy. Take a page
// registered with its own address as main document: a request for the page finds m_main and the
// download delegate, and m_isMain is true. An image on that page finds the same m_main by its main
// document, but gets no download delegate, and m_isMain is false. Later changes to the tables do
// not reach an object already made.
TKAURLProtocol::TKAURLProtocol(const WebRequest &request)
{
    WebRequest marked = request;
    marked.setHeader(kMarker, QByteArray());
    m_request = marked;
    ClassLock lock;
    ClassState &s = state();
    if (s.download.requests) {
        for (qsizetype i = 0; i < s.download.requests->size(); ++i) {
            const WebRequest &r = s.download.requests->at(i);
            if (m_main.url.isEmpty() && r.mainDocumentURL == request.mainDocumentURL)
                m_main = r;
            // Only the main document's own load gets a download delegate.
            if (!m_download && r.url == request.url)
                m_download = s.download.objects->at(i);
        }
    }
    // These three are found by main document, so the page's images and other parts get them as
    // well.
    m_observer = s.observer.forMainDocument(request);
    m_login = s.login.forMainDocument(request);
    m_sender = s.sender.forMainDocument(request);
    m_isMain = !m_main.url.isEmpty() && m_main.url == m_request.url;
    m_persistence = s.defaultPersistence;
}

TKAURLProtocol::~TKAURLProtocol() = default;

void TKAURLProtocol::startLoading()
{
    if (m_download)
        m_download->navigationDownloadWillStart(this);
    if (m_observer)
        m_observer->contentDownloadWillStart(this);
}

// Clears the delegates, so notifications that come after this reach nobody. The credentials of
// this load are dropped too, while those held by WebCredentials stay.
void TKAURLProtocol::stopLoading()
{
    m_main = {};
    m_request = {};
    m_response = {};
    m_user.clear();
    m_password.clear();
    m_download = m_observer = m_login = nullptr;
    m_sender = nullptr;
}

void TKAURLProtocol::wasRedirectedToRequest(const WebRequest &request,
                                            const WebResponse &redirectResponse)
{
    WebRequest copy = request;
    // The marker comes off so that canInitWithRequest can accept the redirected request again. The
    // delegates and m_isMain keep the values found by the constructor.
    copy.removeHeader(kMarker);
    m_request = copy;
    m_response = redirectResponse;
}

// Returns whether the download delegate took the response over. It is offered only a candidate for
// the main document's own load. The observer hears of the start in both cases, the download
// delegate only when it did not take over.
bool TKAURLProtocol::didReceiveResponse(const WebResponse &response)
{
    m_response = response;
    bool taken = false;
    if (isDownloadCandidate(response) && m_download && m_isMain)
        taken = m_download->presentDownloadDialog(this);
    if (m_observer)
        m_observer->contentDownloadStarted(this);
    if (m_download && !taken)
        m_download->navigationDownloadStarted(this);
    return taken;
}

void TKAURLProtocol::didReceiveData(const QByteArray &data)
{
    if (m_download)
        m_download->navigationDownloadDataReceivedData(this, data);
    if (m_observer)
        m_observer->contentDownloadDataReceivedData(this, data);
}

void TKAURLProtocol::didFinishLoading()
{
    if (m_download)
        m_download->navigationDownloadFinished(this);
    if (m_observer)
        m_observer->contentDownloadFinished(this);
}

void TKAURLProtocol::didFailWithError(const QString &error)
{
    if (m_download)
        m_download->navigationDownloadFailedWithError(this, error);
    if (m_observer)
        m_observer->contentDownloadFailedWithError(this, error);
}

// Either the general switch for self-signed certificates or an exception for this host is enough.
// The download dialog asks here as well.
bool TKAURLProtocol::acceptsServerTrust(const QString &host)
{
    return getTrustSelfSignedCertificates() || isTrustedHost(host);
}

// Server trust and client certificates are settled first and never reach the dialog. For a name
// and password, the login delegate may decide; otherwise kept credentials are tried, and the user
// is asked last.
ChallengeAnswer TKAURLProtocol::didReceiveAuthenticationChallenge(const AuthChallenge &challenge)
{
    m_challenge = challenge;
    ChallengeAnswer answer;
    if (challenge.method == AuthChallenge::Method::ServerTrust) {
        answer.kind = acceptsServerTrust(challenge.url.host()) ? ChallengeAnswer::Kind::UseCredential
                                                               : ChallengeAnswer::Kind::ContinueWithout;
        return answer;
    }
    if (challenge.method == AuthChallenge::Method::ClientCertificate) {
        const bool has = m_login && m_login->getCertificateCredentialForChallenge(this, challenge);
        answer.kind = has ? ChallengeAnswer::Kind::UseCredential : ChallengeAnswer::Kind::ContinueWithout;
        return answer;
    }
    bool cancel = false;
    if (m_login && !m_login->shouldPresentLoginDialogCancelAuthentication(this, &cancel)) {
        if (cancel) {
            // Cancel outweighs credentials already held. Those are used only when both name and
            // password are filled in; a name alone leads to ContinueWithout.
            answer.kind = ChallengeAnswer::Kind::Cancel;
        } else if (!m_user.isEmpty() && !m_password.isEmpty()) {
            answer = {ChallengeAnswer::Kind::UseCredential, m_user, m_password, m_persistence};
        } else {
            answer.kind = ChallengeAnswer::Kind::ContinueWithout;
        }
        return answer;
    }
    // Kept credentials answer only their own scheme, host and port, and only a first attempt:
    // after a refusal the user is asked again.
    QString user, password;
    if (challenge.previousFailureCount == 0 && WebCredentials::find(challenge.url, &user, &password)) {
        m_user = user;
        m_password = password;
        return {ChallengeAnswer::Kind::UseCredential, user, password, m_persistence};
    }
    if (m_user.isEmpty())
        m_user = user;
    // A dialog may keep the event loop turning, so another challenge can come in while it is open.
    // That one goes on without credentials instead of opening a second dialog.
    if (m_dialogOpen) {
        answer.kind = ChallengeAnswer::Kind::ContinueWithout;
        return answer;
    }
    m_dialogOpen = true;
    // This method holds no class lock here, so other threads need not wait for the user's answer.
    const CredentialDialogResult result = credentialDialog()(*this);
    m_dialogOpen = false;
    // Result 1 accepts the entered credentials, 0 cancels, and other values continue without
    // credentials.
    if (result.result == 1) {
        m_user = result.user;
        m_password = result.password;
        // Values from 3 upwards become CredentialForSession; lower ones are taken as they are.
        m_persistence = result.persistence >= 3 ? CredentialForSession : result.persistence;
        {
            ClassLock lock;
            // Protocol objects made from now on start with this choice, which the constructor
            // copies.
            state().defaultPersistence = m_persistence;
        }
        WebCredentials::keep(challenge.url, m_user, m_password, m_persistence);
        return {ChallengeAnswer::Kind::UseCredential, m_user, m_password, m_persistence};
    }
    if (result.result == 0) {
        // Forgotten here so that the next dialog of this object does not open with the cancelled
        // entry.
        m_user.clear();
        m_password.clear();
        answer.kind = ChallengeAnswer::Kind::Cancel;
        return answer;
    }
    answer.kind = ChallengeAnswer::Kind::ContinueWithout;
    return answer;
}

void TKAURLProtocol::didCancelAuthenticationChallenge()
{
    m_user.clear();
    m_password.clear();
}

namespace WebCredentials {

namespace {

struct Kept
{
    QString user;
    QString password;
};

// Credentials by origin, for as long as the process runs. Take memoryLock around each use.
QHash<QString, Kept> &memory()
{
    static QHash<QString, Kept> m;
    return m;
}

QMutex &memoryLock()
{
    static QMutex m;
    return m;
}

// keep, find and forget must build the same key; with another prefix, entries already stored would
// no longer be found.
QString secretKey(const QString &origin)
{
    return QStringLiteral("web-credential ") + origin;
}

} // namespace

// Fills in the default port, so an https address without a port and the same one with 443 written
// out give the same text. Scheme and host are put in lower case, and path and user name play no
// part. Other schemes without a port get -1.
QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// Replaces what memory held for this origin. CredentialNone or an address without a host keeps
// nothing; CredentialPermanent writes to the secret store in addition to memory.
void keep(const QUrl &url, const QString &user, const QString &password, int persistence)
{
    const QString origin = originOf(url);
    if (url.host().isEmpty() || persistence == CredentialNone)
        return;
    {
        // The lock covers only the table; the secret store is reached after it has been released.
        QMutexLocker lock(&memoryLock());
        memory().insert(origin, {user, password});
    }
    if (persistence == CredentialPermanent) {
        const QByteArray value = QJsonDocument(QJsonObject{{QStringLiteral("user"), user},
                                                           {QStringLiteral("password"), password}})
                                     .toJson(QJsonDocument::Compact);
        // A failed write is only logged: the entry made in memory above still serves this session.
        if (!SecretStore::shared().write(secretKey(origin), QString::fromUtf8(value)))
            qCInfo(lcInterception) << "credentials kept for this session only: no keyring";
    }
}

// Memory is asked first, so credentials entered in this session win over stored ones. On false,
// both outputs are left as they were.
bool find(const QUrl &url, QString *user, QString *password)
{
    if (url.host().isEmpty())
        return false;
    const QString origin = originOf(url);
    {
        QMutexLocker lock(&memoryLock());
        auto it = memory().constFind(origin);
        if (it != memory().cend()) {
            *user = it->user;
            *password = it->password;
            return true;
        }
    }
    // What is read here is not copied into memory, so the next call reads the secret store again.
    const std::optional<QString> stored = SecretStore::shared().read(secretKey(origin));
    if (!stored)
        return false;
    const QJsonObject o = QJsonDocument::fromJson(stored->toUtf8()).object();
    // Text that does not parse as a JSON object ends up here as an empty object and counts as not
    // found.
    if (o.isEmpty())
        return false;
    *user = o.value(QStringLiteral("user")).toString();
    *password = o.value(QStringLiteral("password")).toString();
    return true;
}

// Clears both places; if the stored entry stayed, find would bring the credentials back.
void forget(const QUrl &url)
{
    const QString origin = originOf(url);
    {
        QMutexLocker lock(&memoryLock());
        memory().remove(origin);
    }
    SecretStore::shared().remove(secretKey(origin));
}

// Empties memory only: permanently kept credentials are still found through the secret store.
void clearMemory()
{
    QMutexLocker lock(&memoryLock());
    memory().clear();
}

} // namespace WebCredentials
