// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The browser's request interception: which requests belong to a registered page, who is told
// about their loads, how main documents that are files (PDF, EPUB …) are taken away from the
// page to be downloaded as documents, and how authentication challenges and server
// certificates are answered.
//
// The tables are class-wide (one copy for the process) and guarded by one class lock that is
// re-entrant per thread. A page registers its main request with its delegates; every request
// whose main document is a registered one is "taken": an interceptor object follows it and
// tells the delegates about its moments. On the web engine the moments come from these
// signals (BrowserInterception wires them):
//   will start   QWebEngineUrlRequestInterceptor::interceptRequest
//   started      a main document's response (QWebEngineProfile::downloadRequested for a file
//                the page does not show; QWebEnginePage::loadStarted for a shown page)
//   data         none: the engine hands no body bytes out (the file download reads its own)
//   finished     QWebEnginePage::loadFinished(true)
//   failed       QWebEnginePage::loadFinished(false)
// Credentials: "Don't save" answers this challenge only, "Temporary" keeps them in memory for
// the process, "Permanent" in the keyring (SecretStore); each only for the scheme, host and
// port they were typed for. Nothing of them is ever logged.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class TKAURLProtocol;

// A request as the interception sees it: its address, the address of the page's main document
// it belongs to, and its header fields (a field present with an empty value counts).
struct WebRequest
{
    QUrl url;
    QUrl mainDocumentURL;
    QHash<QByteArray, QByteArray> headers;

    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    void setHeader(const QByteArray &name, const QByteArray &value) { headers.insert(name.toLower(), value); }
    void removeHeader(const QByteArray &name) { headers.remove(name.toLower()); }
    bool operator==(const WebRequest &o) const
    {
        return url == o.url && mainDocumentURL == o.mainDocumentURL && headers == o.headers;
    }
};

struct WebResponse
{
    QUrl url;
    QString mimeType;
    QString suggestedFilename; // the server's name, as sent (untrusted)
    qint64 expectedContentLength = -1;
};

// Platform credential persistence: 0 none ("Don't save"), 1 the session ("Temporary"),
// 2 permanent ("Permanent").
enum CredentialPersistence { CredentialNone = 0, CredentialForSession = 1, CredentialPermanent = 2 };

struct AuthChallenge
{
    enum class Method { ServerTrust, ClientCertificate, Other };
    Method method = Method::Other;
    QUrl url; // where the challenge came from: its scheme, host and port
    QString realm;
    int previousFailureCount = 0;
};

struct ChallengeAnswer
{
    enum class Kind { UseCredential, Cancel, ContinueWithout, Nothing };
    Kind kind = Kind::Nothing;
    QString user;
    QString password;
    int persistence = CredentialForSession;
};

// All operations are optional: the defaults are the "not implemented" answers.
class TKAURLProtocolDelegate
{
public:
    virtual ~TKAURLProtocolDelegate();
    virtual bool shouldPresentLoginDialogCancelAuthentication(TKAURLProtocol *, bool *cancel);
    // Client certificates: none by default, so the challenge goes on without one.
    virtual bool getCertificateCredentialForChallenge(TKAURLProtocol *, const AuthChallenge &);
    virtual bool presentDownloadDialog(TKAURLProtocol *);
    virtual void navigationDownloadWillStart(TKAURLProtocol *) {}
    virtual void navigationDownloadStarted(TKAURLProtocol *) {}
    virtual void navigationDownloadDataReceivedData(TKAURLProtocol *, const QByteArray &) {}
    virtual void navigationDownloadFinished(TKAURLProtocol *) {}
    virtual void navigationDownloadFailedWithError(TKAURLProtocol *, const QString &) {}
    virtual void contentDownloadWillStart(TKAURLProtocol *) {}
    virtual void contentDownloadStarted(TKAURLProtocol *) {}
    virtual void contentDownloadDataReceivedData(TKAURLProtocol *, const QByteArray &) {}
    virtual void contentDownloadFinished(TKAURLProtocol *) {}
    virtual void contentDownloadFailedWithError(TKAURLProtocol *, const QString &) {}
};

// What the credential dialog answers: result 0 cancelled, 1 accepted, -1 no answer.
struct CredentialDialogResult
{
    int result = -1;
    QString user;
    QString password;
    int persistence = CredentialForSession;
};

class TKAURLProtocol final
{
public:
    enum class Table { Download, Observer, Login, Sender };

    // Class operations; each takes the class lock.
    static void registerProtocol();
    static void unregisterProtocol();
    static bool isRegistered();
    static int registerCount();

    static void addDownloadDelegateForRequest(TKAURLProtocolDelegate *delegate, const WebRequest &request);
    static void addObserverDelegateForRequest(TKAURLProtocolDelegate *delegate, const WebRequest &request);
    static void addLoginDelegateForRequest(TKAURLProtocolDelegate *delegate, const WebRequest &request);
    static void addSenderObjectForRequest(QObject *sender, const WebRequest &request);
    static void removeDownloadDelegateForRequest(const WebRequest &request);
    static void removeObserverDelegateForRequest(const WebRequest &request);
    static void removeLoginDelegateForRequest(const WebRequest &request);
    static void removeSenderObjectForRequest(const WebRequest &request);
    // Tests and checks: entries in a table, and whether its lists exist at all.
    static int tableCount(Table table);
    static bool tableExists(Table table);

    // Hosts whose server certificates the user chose to accept; compared without case.
    static void addTrustedHost(const QString &host);
    static void removeTrustedHost(const QString &host);
    static bool isTrustedHost(const QString &host);
    // Accept every server certificate: off at start, turned on only from a user setting.
    static void setTrustSelfSignedCertificates(bool on);
    static bool getTrustSelfSignedCertificates();
    static int defaultCredentialPersistence();

    static bool hasDownloadDelegateForRequest(const WebRequest &request);
    static bool canInitWithRequest(const WebRequest &request);
    static WebRequest canonicalRequestForRequest(const WebRequest &request) { return request; }

    // The candidate rule: whether a main document's response should be offered as a file.
    static bool isDownloadCandidate(const WebResponse &response);

    // The dialog that asks for credentials (main thread, modal). Tests replace it.
    using CredentialDialog = std::function<CredentialDialogResult(const TKAURLProtocol &)>;
    static void setCredentialDialog(CredentialDialog dialog);

    // One interceptor for one taken request.
    explicit TKAURLProtocol(const WebRequest &request);
    ~TKAURLProtocol();
    TKAURLProtocol(const TKAURLProtocol &) = delete;
    TKAURLProtocol &operator=(const TKAURLProtocol &) = delete;

    void startLoading();
    void stopLoading();
    // The engine followed a redirect to `request` (the marker is dropped from it).
    void wasRedirectedToRequest(const WebRequest &request, const WebResponse &redirectResponse);
    // Answers whether the download delegate took the response as a file download.
    bool didReceiveResponse(const WebResponse &response);
    void didReceiveData(const QByteArray &data);
    void didFinishLoading();
    void didFailWithError(const QString &error);
    // Server trust: whether the certificate is accepted without evaluation.
    static bool acceptsServerTrust(const QString &host);
    ChallengeAnswer didReceiveAuthenticationChallenge(const AuthChallenge &challenge);
    void didCancelAuthenticationChallenge();

    WebRequest mainURLRequest() const { return m_main; }
    WebRequest URLRequest() const { return m_request; }
    WebResponse URLResponse() const { return m_response; }
    QString Username() const { return m_user; }
    QString Password() const { return m_password; }
    bool IsLoadingMainDocument() const { return m_isMain; }
    int CredentialsPresistance() const { return m_persistence; }
    TKAURLProtocolDelegate *DownloadDelegate() const { return m_download; }
    TKAURLProtocolDelegate *ObserverDelegate() const { return m_observer; }
    TKAURLProtocolDelegate *LoginDelegate() const { return m_login; }
    QObject *SenderObject() const { return m_sender; }
    AuthChallenge currentChallenge() const { return m_challenge; }

private:
    WebRequest m_main;
    WebRequest m_request;
    WebResponse m_response;
    QString m_user;
    QString m_password;
    bool m_isMain = false;
    int m_persistence = CredentialForSession;
    TKAURLProtocolDelegate *m_download = nullptr;
    TKAURLProtocolDelegate *m_observer = nullptr;
    TKAURLProtocolDelegate *m_login = nullptr;
    QPointer<QObject> m_sender;
    AuthChallenge m_challenge;
    bool m_dialogOpen = false;
};

// Credentials the user chose to keep, by the scheme, host and port they were typed for.
namespace WebCredentials {
// "https://host:443": the key credentials are kept under (lower case, default ports filled).
QString originOf(const QUrl &url);
void keep(const QUrl &url, const QString &user, const QString &password, int persistence);
// The kept credentials for exactly this origin, if any.
bool find(const QUrl &url, QString *user, QString *password);
void forget(const QUrl &url);
// Tests: forgets what memory holds.
void clearMemory();
} // namespace WebCredentials
