// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BrowserInterception.h"

#include <QAuthenticator>
#include <QLoggingCategory>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

// Feeds one page's engine events to TKAURLProtocol objects and passes their decisions back. A
// request that the rules take gets its own protocol; the one for the registered main address is
// kept in m_mainProtocol, so that later downloads, challenges and the end of the load reach the
// same object. When a download or challenge arrives and no kept protocol fits m_main,
// mainProtocol() makes one.
Q_LOGGING_CATEGORY(lcBrowserHook, "web.interception.page")

BrowserInterception::BrowserInterception(QWebEnginePage *page) : QWebEngineUrlRequestInterceptor(page), m_page(page)
{
    page->setUrlRequestInterceptor(this);
    // Downloads are announced by the profile, which several pages can share, so
    // onDownloadRequested drops those of other pages.
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *d) { onDownloadRequested(d); });
    connect(page, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl &url, QAuthenticator *a) { onAuthenticationRequired(url, a); });
    // Assigning an empty authenticator cancels the proxy's challenge; no credentials are looked up
    // for proxies.
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl &, QAuthenticator *a, const QString &) { *a = QAuthenticator(); });
    connect(page, &QWebEnginePage::certificateError, this,
            [this](const QWebEngineCertificateError &e) { onCertificateError(e); });
    connect(page, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        if (m_mainProtocol && m_mainProtocol->DownloadDelegate())
            m_mainProtocol->DownloadDelegate()->navigationDownloadStarted(m_mainProtocol.get());
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!m_mainProtocol)
            return;
        if (ok)
            m_mainProtocol->didFinishLoading();
        else
            m_mainProtocol->didFailWithError(QStringLiteral("The page did not load"));
        m_challengeCount = 0;
    });
}

BrowserInterception::~BrowserInterception()
{
    // This object is a child of the page. When the page itself is being destroyed, the QPointer is
    // already null here and the page is not touched.
    if (m_page)
        m_page->setUrlRequestInterceptor(nullptr);
}

void BrowserInterception::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    WebRequest request;
    request.url = info.requestUrl();
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    request.mainDocumentURL = mainFrame ? info.requestUrl() : info.firstPartyUrl();
    if (!TKAURLProtocol::canInitWithRequest(request))
        return;
    ++m_taken;
    auto protocol = std::make_unique<TKAURLProtocol>(request);
    protocol->startLoading();
    // Only the protocol of the registered main address outlives this call; any other is destroyed
    // on return.
    if (mainFrame && request.url == m_main.url)
        m_mainProtocol = std::move(protocol);
}

TKAURLProtocol &BrowserInterception::mainProtocol()
{
    // One interceptor per page load keeps what the user typed for it.
    if (!m_mainProtocol || !(m_mainProtocol->mainURLRequest() == m_main))
        m_mainProtocol = std::make_unique<TKAURLProtocol>(m_main);
    return *m_mainProtocol;
}

void BrowserInterception::onDownloadRequested(QWebEngineDownloadRequest *download)
{
    if (!download || download->page() != m_page)
        return;
    // The engine never saves anything itself: what the user takes is downloaded by us.
    const WebResponse response{download->url(), download->mimeType(), download->suggestedFileName(),
                               download->totalBytes() > 0 ? download->totalBytes() : -1};
    // The response was filled in beforehand, with -1 for a size that is zero or unknown.
    // Cancelling before the next check means that the engine saves nothing even when no main
    // request is registered.
    download->cancel();
    if (m_main.url.isEmpty())
        return;
    TKAURLProtocol &protocol = mainProtocol();
    // A file served from another address than the protocol's request is reported as a redirect
    // first, so that the response follows a request for the address it came from.
    if (download->url() != protocol.URLRequest().url)
        protocol.wasRedirectedToRequest({download->url(), download->url(), {}}, {});
    protocol.didReceiveResponse(response);
}

void BrowserInterception::onAuthenticationRequired(const QUrl &url, QAuthenticator *authenticator)
{
    const QString origin = WebCredentials::originOf(url);
    // Counts repeated challenges of one origin: the first after a different origin gives 0, the
    // next 1, then 2. The protocol receives this as previousFailureCount.
    if (WebCredentials::originOf(m_lastChallengeOrigin) == origin)
        ++m_challengeCount;
    else
        m_challengeCount = 0;
    m_lastChallengeOrigin = url;
    // With no main request registered, a temporary protocol answers. It is declared at this level
    // because the reference below must stay valid until the answer is read.
    std::unique_ptr<TKAURLProtocol> alone;
    if (m_main.url.isEmpty())
        alone = std::make_unique<TKAURLProtocol>(WebRequest{url, url, {}});
    TKAURLProtocol &protocol = alone ? *alone : mainProtocol();
    AuthChallenge challenge;
    challenge.url = url;
    challenge.realm = authenticator->realm();
    challenge.previousFailureCount = m_challengeCount;
    const ChallengeAnswer answer = protocol.didReceiveAuthenticationChallenge(challenge);
    if (answer.kind == ChallengeAnswer::Kind::UseCredential) {
        authenticator->setUser(answer.user);
        authenticator->setPassword(answer.password);
        return;
    }
    // Cancelled or unanswered: the page gets the server's refusal.
    *authenticator = QAuthenticator();
}

void BrowserInterception::onCertificateError(const QWebEngineCertificateError &error)
{
    // Accepting and rejecting are not const, so they go through a copy, which shares its state
    // with the signal's object. The host alone decides; the error type is only logged.
    QWebEngineCertificateError e = error;
    if (TKAURLProtocol::acceptsServerTrust(error.url().host())) {
        e.acceptCertificate();
        return;
    }
    qCInfo(lcBrowserHook) << "refused a certificate that does not verify:" << error.type();
    e.rejectCertificate();
}
