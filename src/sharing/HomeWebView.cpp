// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HomeWebView.h"

#include "HomeWebPages.h"
#include "SharingIdentity.h"
#include "SharingSession.h"

#include <model/QlBook.h>
#include <web/WebProfiles.h>

#include <QBuffer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlScheme>

namespace {

// The scheme of our home links, known to the web engine before it starts so a click on one
// reaches the page's navigation check (an unknown scheme would go to the desktop instead).
void registerHomeScheme()
{
    if (QWebEngineUrlScheme::schemeByName("quillon").name().isEmpty()) {
        QWebEngineUrlScheme scheme("quillon");
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}
Q_CONSTRUCTOR_FUNCTION(registerHomeScheme)

} // namespace

// Adds the paired device's code to requests for its sharing server, and to no other.
class HomeWebView::PeerCode final : public QWebEngineUrlRequestInterceptor
{
public:
    explicit PeerCode(HomeWebView *view) : QWebEngineUrlRequestInterceptor(view), m_view(view) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl peer = m_view->peerHome();
        const QUrl url = info.requestUrl();
        if (peer.isEmpty() || url.scheme() != QLatin1String("https") || url.host() != peer.host() ||
            url.port() != peer.port())
            return;
        SharingSession *session = m_view->m_session;
        if (session && session->link())
            info.setHttpHeader("Authorization", "Bearer " + session->link()->peerToken().toLatin1());
    }

private:
    HomeWebView *m_view;
};

class HomeWebView::Page final : public QWebEnginePage
{
public:
    Page(QWebEngineProfile *profile, HomeWebView *view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return url.scheme() == QLatin1String("https") && url.host() == m_view->peerHome().host();
        return !m_view->takeNavigation(url);
    }

private:
    HomeWebView *m_view;
};

HomeWebView::HomeWebView(SharingSession *session, std::function<QlModelTool *()> tool, QWidget *parent)
    : QWebEngineView(parent), m_session(session), m_tool(std::move(tool))
{
    setAccessibleName(tr("Library home"));
    auto *page = new Page(WebProfiles::browsingProfile(), this);
    m_interceptor = new PeerCode(this);
    page->setUrlRequestInterceptor(m_interceptor);
    // The paired device's pages come over TLS with its own certificate: taken when it is the
    // one pinned at pairing, refused otherwise.
    connect(page, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError &error) {
        QWebEngineCertificateError e = error;
        const QList<QSslCertificate> chain = e.certificateChain();
        const QString pin = m_session ? m_session->peerFingerprint() : QString();
        const QUrl peer = peerHome();
        if (!pin.isEmpty() && !chain.isEmpty() && e.url().host() == peer.host() && e.url().port() == peer.port() &&
            SharingIdentity::fingerprintOf(chain.first()) == pin)
            e.acceptCertificate();
        else
            e.rejectCertificate();
    });
    setPage(page);
    // The list of nearby devices follows discovery; a page showing it is drawn again.
    auto follow = [this](const QList<FoundPeer> &found) {
        QStringList names;
        for (const FoundPeer &peer : found)
            names << peer.name;
        m_services = names;
        if (isVisible() && m_ownPage && m_showingFriends)
            showFriends();
    };
    connect(PeerDiscovery::instance(), &PeerDiscovery::servicesUpdated, this, follow);
    follow(PeerDiscovery::instance()->services());
    if (m_session) {
        // Made once a device is paired already (the Browse button), it browses that device.
        if (m_session->bonjourConnected() && m_session->link())
            m_friendsIP = m_session->link()->peerAddress().toString();
        connect(m_session, &SharingSession::connectionOpened, this, [this] {
            if (m_session && m_session->link())
                m_friendsIP = m_session->link()->peerAddress().toString();
            if (isVisible() && !m_ownPage)
                showFriends();
        });
        connect(m_session, &SharingSession::connectionClosed, this, [this] {
            m_friendsIP.clear();
            if (isVisible() && !m_ownPage)
                showHome();
        });
    }
}

HomeWebView::~HomeWebView()
{
    if (page())
        page()->setUrlRequestInterceptor(nullptr);
}

void HomeWebView::setServices(const QStringList &names)
{
    m_services = names;
}

QUrl HomeWebView::peerHome() const
{
    if (m_friendsIP.isEmpty() || !m_session || !m_session->link() || m_session->link()->peerHttpPort() <= 0)
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_friendsIP);
    url.setPort(m_session->link()->peerHttpPort());
    url.setPath(QStringLiteral("/quillon_home.html"));
    return url;
}

void HomeWebView::showOwn(const QString &html)
{
    m_ownPage = true;
    m_showingFriends = false;
    setHtml(html, QUrl(QStringLiteral("quillon://quillon/home")));
}

void HomeWebView::showHome(bool shelf)
{
    QlModelTool *tool = m_tool ? m_tool() : nullptr;
    const QString user = m_session && m_session->library().userName ? m_session->library().userName() : QString();
    showOwn(HomeWebPages::homePage(tool, shelf, user, [](QlBook *book) {
        // Covers travel inside the page: no file of the library is opened to the view.
        const QImage cover = book->thumbnail();
        if (cover.isNull())
            return QString();
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        cover.scaledToWidth(140, Qt::SmoothTransformation).save(&png, "PNG");
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.data().toBase64());
    }));
}

void HomeWebView::showFriends()
{
    const QUrl peer = peerHome();
    if (!peer.isEmpty()) {
        m_ownPage = false;
        load(peer);
        return;
    }
    showOwn(HomeWebPages::friendsPage(m_services));
    m_showingFriends = true;
}

bool HomeWebView::takeNavigation(const QUrl &url)
{
    if (url.scheme() == QLatin1String("data") || url == QUrl(QStringLiteral("quillon://quillon/home")))
        return false; // our own page being shown
    const HomeWebPages::Link link = HomeWebPages::parseLink(url);
    if (link.kind != HomeWebPages::Link::None) {
        if (!m_ownPage)
            return true; // our links are followed only on our pages
        switch (link.kind) {
        case HomeWebPages::Link::Book:
            Q_EMIT openBook(link.value);
            break;
        case HomeWebPages::Link::Friend: {
            bool ok = false;
            const uint n = link.value.toUInt(&ok);
            if (ok && n < uint(m_services.size()))
                Q_EMIT connectToFriend(int(n));
            break;
        }
        case HomeWebPages::Link::FriendsIndex:
            showFriends();
            break;
        case HomeWebPages::Link::HomeIndex:
            showHome(false);
            break;
        case HomeWebPages::Link::BooksView:
            showHome(true);
            break;
        case HomeWebPages::Link::LocalSearch:
            Q_EMIT localSearch(link.value);
            break;
        case HomeWebPages::Link::None:
            break;
        }
        return true;
    }
    // Only the paired device's pages load here; anything else stays out.
    const QUrl peer = peerHome();
    if (!peer.isEmpty() && url.scheme() == QLatin1String("https") && url.host() == peer.host() &&
        url.port() == peer.port()) {
        // A document picked on its pages is fetched into the library (the transfer checks
        // the certificate pinned at pairing and the document's identity), not shown here.
        const QString path = url.path();
        if (path.startsWith(QLatin1String("/bookmd5s/"))) {
            const QString identity = path.mid(10);
            if (m_session && m_session->transfer()->fetchDocument(identity))
                Q_EMIT documentRequested(identity);
            return true;
        }
        m_ownPage = false;
        return false;
    }
    return true;
}

void HomeWebView::setHandlers(Handlers handlers)
{
    if (handlers.openBook)
        connect(this, &HomeWebView::openBook, this, handlers.openBook);
    if (handlers.connectToFriend)
        connect(this, &HomeWebView::connectToFriend, this, handlers.connectToFriend);
    if (handlers.localSearch)
        connect(this, &HomeWebView::localSearch, this, handlers.localSearch);
    if (handlers.documentRequested)
        connect(this, &HomeWebView::documentRequested, this, handlers.documentRequested);
}

void installHomeWebView()
{
    HomePage::setMaker([](SharingSession *session, std::function<QlModelTool *()> tool, QWidget *parent) -> HomePage * {
        return new HomeWebView(session, std::move(tool), parent);
    });
}
