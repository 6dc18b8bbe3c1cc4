// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SharingSession.h"

#include "BoundedSslServer.h"
#include "FolderWebUploader.h"
#include "HttpServer.h"
#include "PeerLink.h"
#include "SharingToken.h"
#include "UploadReader.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QSettings>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QUuid>
#include <QWidget>

// Runs one window's library sharing: a browser server, a file manager server, and a TLS pair made
// of a download server and a peer listener for nearby devices. Turning it on binds these to one
// address under a fresh pairing code, and turning it off undoes everything in a fixed order. A
// peer link arrives through the listener or by dialling a pairing address. Either way it becomes
// the single adopted link, whose messages feed the hand-off signals or the notebook transfer.
// Sessions share a count that starts and stops device browsing for the whole process. The screen
// saver inhibition follows the session's on and off state.
Q_LOGGING_CATEGORY(lcSharing, "corvanelle.sharing")

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Sessions that are on: devices are looked for while any is.
int s_sessionsOn = 0;

// A notebook title as one safe file-name segment.
QString shareSegment(const QString &title)
{
    // Keeps at most 100 characters and turns everything but letters, digits, spaces and hyphens
    // into underscores, so no slash or dot survives: "Bio/Chem: 1" becomes "Bio_Chem_ 1". A title
    // that is empty or only spaces falls back to "Notebook".
    QString out;
    for (QChar c : title.left(100))
        out += (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("Notebook") : out;
}

} // namespace

IdleInhibitor::~IdleInhibitor()
{
    release();
}

// Asks for the inhibition without waiting for the answer, so the window does not stall on the bus.
// The cookie stays 0 until the reply fills it in; a second call while held does nothing.
void IdleInhibitor::inhibit(const QString &reason)
{
    if (m_held)
        return;
    m_held = true;
    // A new shared cookie for each hold. The reply handler has only a weak reference to it, so an
    // answer that belongs to an earlier, already released hold cannot write into a later one.
    m_cookie = std::make_shared<quint32>(0);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                       kScreenSaverService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Corvanelle") << reason;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    std::weak_ptr<quint32> cookie = m_cookie;
    // The watcher is its own context object, so this handler still runs when the inhibitor has
    // been released or destroyed and can hand back a cookie nobody holds any more.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [cookie](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<quint32> reply = *w;
        w->deleteLater();
        if (reply.isError())
            return;
        if (auto held = cookie.lock()) {
            *held = reply.value();
            return;
        }
        // Released before the answer came: give the cookie back at once.
        QDBusMessage un = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                         kScreenSaverService, QStringLiteral("UnInhibit"));
        un << reply.value();
        QDBusConnection::sessionBus().asyncCall(un);
    });
}

void IdleInhibitor::release()
{
    if (!m_held)
        return;
    m_held = false;
    // Zero means no cookie has arrived: the bus was absent, the call failed, or the reply is
    // pending. Nothing is sent then; in the pending case, dropping the shared cookie below makes
    // the reply handler return it.
    const quint32 cookie = m_cookie ? *m_cookie : 0;
    m_cookie.reset();
    if (!cookie)
        return;
    QDBusMessage un = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                     kScreenSaverService, QStringLiteral("UnInhibit"));
    un << cookie;
    QDBusConnection::sessionBus().asyncCall(un);
}

SharingSession::SharingSession(QObject *parent)
    : QObject(parent), m_transfer(std::make_unique<NotebookTransfer>()),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    QSettings settings;
    // The saved ports are read once, here. setPorts() replaces them for this session without
    // writing the settings.
    m_preferredHttp = quint16(settings.value(QStringLiteral("sharing/httpPort"), 8080).toUInt());
    m_preferredPeer = quint16(settings.value(QStringLiteral("sharing/peerPort"), 8081).toUInt());
    m_preferredFiles = quint16(settings.value(QStringLiteral("sharing/fileManagerPort"), 8000).toUInt());
    m_deviceName = QSysInfo::machineHostName();
    // The transfer knows nothing of the link, so its answers pass through here. With no link at
    // that moment the answer is dropped.
    connect(m_transfer.get(), &NotebookTransfer::answerPeer, this,
            [this](const QString &kind, const QVariantMap &info) {
                if (m_link)
                    m_link->sendUserMsg(kind, info);
            });
}

SharingSession::~SharingSession()
{
    // Without this a session destroyed while on would leave the shared count too high, and
    // browsing for devices would never stop.
    turnOff();
}

namespace {

// A window's panes ask with one of their views: the session belongs to the top-level window,
// so that every pane of it reaches the one that is on and paired.
QObject *sessionOwner(QObject *window)
{
    if (window && window->isWidgetType())
        return static_cast<QWidget *>(window)->window();
    return window;
}

} // namespace

// Looks up without creating. Only direct children of the top-level window with the fixed object
// name count, so forWindow() must set both the parent and the name for later lookups to succeed.
SharingSession *SharingSession::existingForWindow(QObject *window)
{
    QObject *owner = sessionOwner(window);
    return owner ? owner->findChild<SharingSession *>(QStringLiteral("sharingSession"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

SharingSession *SharingSession::forWindow(QObject *window)
{
    if (!window)
        return nullptr;
    if (SharingSession *session = existingForWindow(window))
        return session;
    // Parented to the top-level window, not to the pane that asked, so the session outlives a
    // closed pane and ends with the window.
    auto *session = new SharingSession(sessionOwner(window));
    session->setObjectName(QStringLiteral("sharingSession"));
    return session;
}

void SharingSession::setLibrary(const SharingLibrary &library)
{
    // A handler already serving keeps the copy it was given in turnOn(), so a library set while
    // sharing is on reaches it only at the next turnOn(). The transfer takes the new tool and
    // folder at once.
    m_library = library;
    m_transfer->setTool(library.tool);
    m_transfer->setDocumentsFolder(library.documentsFolder);
}

void SharingSession::setPorts(quint16 httpPort, quint16 peerPort, quint16 fileManagerPort)
{
    // Open listeners stay where they are; the new numbers count from the next time each one is
    // opened.
    m_preferredHttp = httpPort;
    m_preferredPeer = peerPort;
    m_preferredFiles = fileManagerPort;
}

// Lists the IPv4 addresses of interfaces that are up and running, with loopback ones last. The
// list is never empty, since loopback is added when none was found, so defaultAddress() yields a
// network address if there is one and loopback otherwise.
QList<QHostAddress> SharingSession::candidateAddresses()
{
    QList<QHostAddress> found;
    QList<QHostAddress> loopback;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || !(iface.flags() & QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            (a.isLoopback() ? loopback : found).append(a);
        }
    }
    if (loopback.isEmpty())
        loopback.append(QHostAddress(QHostAddress::LocalHost));
    return found + loopback;
}

QHostAddress SharingSession::defaultAddress()
{
    return candidateAddresses().value(0);
}

QString SharingSession::localAddressText() const
{
    // While on, this is the address really bound, which may not be the first candidate. While off
    // it is a preview of what the default would be, leaving loopback out because other devices
    // cannot reach it.
    if (isOn())
        return m_address.toString();
    for (const QHostAddress &a : candidateAddresses())
        if (!a.isLoopback())
            return a.toString();
    return QStringLiteral("0.0.0.0");
}

quint16 SharingSession::httpPort() const
{
    return m_http ? m_http->port() : 0;
}

quint16 SharingSession::peerHttpsPort() const
{
    return m_https ? m_https->port() : 0;
}

QString SharingSession::peerFingerprint() const
{
    return m_link ? m_link->peerFingerprint() : QString();
}

quint16 SharingSession::peerPort() const
{
    return m_peerServer ? m_peerServer->serverPort() : 0;
}

quint16 SharingSession::fileManagerPort() const
{
    return m_files ? m_files->port() : 0;
}

QString SharingSession::fileManagerUrl() const
{
    // Empty also while sharing is on but the file manager found no port, since startFileManager()
    // then drops its server.
    if (!isOn() || !m_files)
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_address.toString());
    url.setPort(m_files->port());
    url.setPath(QStringLiteral("/"));
    url.setQuery(QStringLiteral("t=") + m_token);
    return url.toString();
}

QString SharingSession::pairingUrl() const
{
    if (!isOn())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_address.toString());
    url.setPort(httpPort());
    url.setPath(QStringLiteral("/"));
    // The "t" item is what connectToPeer() on the other device reads back as the pairing code, so
    // both must keep the same name.
    url.setQuery(QStringLiteral("t=") + m_token);
    return url.toString();
}

// Opens the listeners first and sets the session's state only after they succeed. A failure leaves
// sharing off with the reason in m_lastError. Calling it while on restarts with a new code, which
// makes links shown earlier useless.
bool SharingSession::turnOn(const QHostAddress &address, Reach reach)
{
    if (isOn())
        turnOff();
    m_lastError.clear();
    const QHostAddress chosen = address.isNull() ? defaultAddress() : address;
    // The address may come from an earlier choice, and a network can have gone away since, so it
    // must still be among the current candidates.
    if (chosen.isNull() || !candidateAddresses().contains(chosen)) {
        m_lastError = tr("This address belongs to no network connection of this computer");
        return false;
    }
    const QString token = SharingToken::make();
    // The handler asks for the code on each use instead of copying it, which lets it be created
    // before m_token is set further down.
    m_handler = std::make_unique<SharingRequestHandler>(m_library, [this] { return m_token; });
    m_http = std::make_unique<HttpServer>();
    m_http->setMaxBodySize(m_library.maxUpload);
    m_http->setBodyFolder(QlStorePaths::processTempFolder(QStringLiteral("sharing-uploads")));
    SharingRequestHandler *handler = m_handler.get();
    m_http->setGate([handler](const HttpRequest &r) { return handler->gate(r); });
    m_http->setHandler([handler](const HttpRequest &r) { return handler->handle(r); });
    m_http->setBodyReader([handler](const HttpRequest &r) { return handler->bodyReaderFor(r); });
    // Progress carries the file name last announced by the handler; it is empty between an
    // upload's start and its first named file, and again after the end.
    m_http->setBodyProgress([this](const HttpRequest &r, qint64 received) {
        Q_EMIT uploadProgress(received, r.bodyLength, m_uploadName);
    });
    // The window names the file being received beside the share done.
    connect(handler, &SharingRequestHandler::uploadStarted, this, [this] { m_uploadName.clear(); });
    connect(handler, &SharingRequestHandler::uploadFileName, this,
            [this](const QString &name) { m_uploadName = name; });
    connect(handler, &SharingRequestHandler::uploadFinished, this, [this](const QStringList &stored) {
        m_uploadName.clear();
        Q_EMIT uploadFinished(stored);
    });
    if (!m_http->listen(chosen, m_preferredHttp)) {
        m_lastError = tr("No free port for the sharing server");
        // The server goes before the handler because its callbacks hold a bare pointer to the
        // handler.
        m_http.reset();
        m_handler.reset();
        return false;
    }
    // openPeerListeners() has already cleaned up its own servers when it fails, so only the
    // browser server and handler are left to undo here.
    if (reach == Reach::NearbyDevices && !openPeerListeners(chosen)) {
        m_http->close(0);
        m_http.reset();
        m_handler.reset();
        return false;
    }
    // Set before the calls below: the file manager listens on m_address, and advertise() checks
    // that the session is on.
    m_token = token;
    m_address = chosen;
    // Uploads are written under temporary names; a program that ended during one left them.
    if (s_sessionsOn == 0 && !m_library.documentsFolder.isEmpty())
        UploadReader::removeLeftovers(m_library.documentsFolder);
    startFileManager();
    // Present only when opened for nearby devices. For browsers alone this is skipped, and
    // openToNearbyDevices() does it later if asked.
    if (m_peerServer)
        m_handler->setPeerInfo(m_peerServer->serverPort(), m_deviceName);
    advertise();
    // The count is compared before it goes up, so only the first session of the process starts
    // browsing. turnOff() lowers it once for each session that was on.
    if (s_sessionsOn++ == 0)
        PeerDiscovery::instance()->startBrowsing();
    m_idle.inhibit(tr("Sharing the library"));
    qCInfo(lcSharing) << "sharing on" << chosen.toString() << "code" << SharingToken::masked(m_token)
                      << (m_peerServer ? "for browsers and nearby devices" : "for browsers");
    Q_EMIT stateChanged(true);
    return true;
}

// Opens both the TLS download server and the peer listener, or neither. The address is a parameter
// because turnOn() calls this before m_address is set. The browser server is left to the caller in
// every outcome.
bool SharingSession::openPeerListeners(const QHostAddress &address)
{
    SharingRequestHandler *handler = m_handler.get();
    if (!handler)
        return false;
    if (!m_identity.isValid()) {
        m_lastError = tr("This computer's sharing certificate could not be made");
        return false;
    }
    // Paired devices fetch over TLS with our certificate; the browser page stays on plain HTTP.
    m_https = std::make_unique<HttpServer>();
    m_https->setTls(m_identity.serverConfiguration());
    m_https->setMaxBodySize(0);
    // Paired devices only fetch from here, so posts are refused with 405 ahead of the handler's
    // own gate, which would let uploads through to be judged there.
    m_https->setGate([handler](const HttpRequest &r) -> std::optional<HttpResponse> {
        if (r.method == QLatin1String("POST"))
            return HttpResponse::text(405, QStringLiteral("Method not allowed"));
        return handler->gate(r);
    });
    m_https->setHandler([handler](const HttpRequest &r) { return handler->handle(r); });
    // Port 0 lets the system choose. Nobody has to know it beforehand, because peerHttpsPort() is
    // passed to the other side in PeerLink::Self.
    if (!m_https->listen(address, 0)) {
        m_lastError = tr("No free port for the sharing server");
        m_https.reset();
        return false;
    }
    // Devices still in their handshake count among the unpaired ones.
    auto *peerServer = new BoundedSslServer([this](QSslSocket *socket) {
        int handshaking = 0, fromThere = 0;
        // Counts the listener's other live sockets, overall and from the same address. The new
        // socket is left out, so the limits are compared with what was there before it.
        for (QSslSocket *other : m_peerServer->findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly)) {
            if (other == socket || other->state() == QAbstractSocket::UnconnectedState)
                continue;
            ++handshaking;
            fromThere += other->peerAddress().isEqual(socket->peerAddress());
        }
        return !bonjourConnected() && admitsUnpaired(socket->peerAddress(), handshaking, fromThere);
    });
    peerServer->setSslConfiguration(m_identity.serverConfiguration());
    peerServer->setHandshakeTimeout(m_unpairedDeadlineMs);
    // Must be stored before listening starts, since the admission callback above looks through
    // m_peerServer for its sockets.
    m_peerServer.reset(peerServer);
    connect(m_peerServer.get(), &QTcpServer::pendingConnectionAvailable, this, &SharingSession::acceptPeer);
    m_transfer->setTlsConfiguration(m_identity.clientConfiguration());
    bool listening = false;
    // Tries the preferred port and the 20 after it: 8081 means 8081 to 8101. A preference of 0
    // gives a single try with a port chosen by the system.
    for (int i = 0; i < (m_preferredPeer ? 21 : 1) && !listening; ++i)
        listening = m_peerServer->listen(address, quint16(m_preferredPeer ? m_preferredPeer + i : 0));
    if (!listening) {
        m_lastError = tr("No free port for the peer listener");
        m_peerServer.reset();
        m_https->close(0);
        m_https.reset();
        return false;
    }
    return true;
}

// Widens sharing that is already on for browsers without changing its address or code. Returns
// true at once if the listeners exist; a failure to open them leaves the browser side running.
bool SharingSession::openToNearbyDevices()
{
    if (!isOn())
        return false;
    if (m_peerServer)
        return true;
    if (!openPeerListeners(m_address))
        return false;
    m_handler->setPeerInfo(m_peerServer->serverPort(), m_deviceName);
    advertise();
    qCInfo(lcSharing) << "sharing on" << m_address.toString() << "opened to nearby devices";
    return true;
}

void SharingSession::turnOff()
{
    // Taken first because the steps below clear what isOn() goes by. A session that was off must
    // neither lower the shared count nor report a change.
    const bool wasOn = isOn();
    // The link goes before withdraw() below, since its closed slot may advertise the session again
    // and that has to be taken back.
    if (m_link)
        setupForNewGame();
    // Walks a copy, because closing a link can run the slot that removes it from m_unpaired.
    for (PeerLink *link : QList<PeerLink *>(m_unpaired))
        link->close();
    m_unpaired.clear();
    if (m_peerServer) {
        m_peerServer->close();
        m_peerServer.reset();
    }
    if (m_http) {
        m_http->close(m_graceMs);
        m_http.reset();
    }
    if (m_https) {
        m_https->close(m_graceMs);
        m_https.reset();
    }
    if (m_files) {
        m_files->close(m_graceMs);
        m_files.reset();
    }
    if (m_uploader)
        m_uploader.release()->deleteLater(); // may still serve a download in its grace period
    if (m_handler) {
        m_handler->clearOffers();
        // The handler may still serve a transfer in its grace period; it goes with the server.
        m_handler.release()->deleteLater();
    }
    if (wasOn) {
        PeerDiscovery::instance()->withdraw();
        if (--s_sessionsOn == 0)
            PeerDiscovery::instance()->stopBrowsing();
    }
    // Running transfers are stopped before the peer's address and code are forgotten.
    m_transfer->cancel();
    m_transfer->setPeer({});
    m_token.clear();
    m_address = QHostAddress();
    m_idle.release();
    if (wasOn) {
        qCInfo(lcSharing) << "sharing off";
        Q_EMIT stateChanged(false);
    }
}

void SharingSession::startFileManager()
{
    // Without a documents folder there is nothing to manage, so sharing runs without this server
    // and fileManagerUrl() stays empty.
    if (m_library.documentsFolder.isEmpty())
        return;
    QDir().mkpath(m_library.documentsFolder);
    m_uploader = std::make_unique<FolderWebUploader>(m_library.documentsFolder, [this] { return m_token; });
    m_uploader->setAllowHiddenItems(true);
    m_uploader->setAllowedFileExtensions(FolderWebUploader::pageExtensions());
    m_files = std::make_unique<HttpServer>();
    m_files->setMaxBodySize(m_library.maxUpload);
    m_files->setBodyFolder(QlStorePaths::processTempFolder(QStringLiteral("sharing-uploads")));
    FolderWebUploader *uploader = m_uploader.get();
    m_files->setGate([uploader](const HttpRequest &r) { return uploader->gate(r); });
    m_files->setHandler([uploader](const HttpRequest &r) { return uploader->handle(r); });
    m_files->setBodyReader([uploader](const HttpRequest &r) { return uploader->bodyReaderFor(r); });
    if (!m_files->listen(m_address, m_preferredFiles)) {
        // The sharing server still serves; the page says the file manager is missing.
        qCWarning(lcSharing) << "Error starting HTTP Server: no free port for the file manager";
        m_files.reset();
        m_uploader.reset();
    }
}

void SharingSession::advertise()
{
    // Announces only a session that can take a peer: on, not linked, and with its listener open.
    // Callers need not check, so it is called after turning on, after widening and after a link
    // closes.
    if (isOn() && !m_link && m_http && m_peerServer)
        PeerDiscovery::instance()->advertise(m_deviceName, m_address, m_http->port(), m_peerServer->serverPort());
}

bool SharingSession::admitsUnpaired(const QHostAddress &from, int handshaking, int fromThere) const
{
    // Adds the unpaired links from this address to the handshakes counted by the caller. The
    // listener calls this before the handshake, acceptPeer() again after it with zeros, as the
    // device may have lost its place meanwhile. Both limits exclude the newcomer: with a limit of
    // 4, three present still admit one more.
    for (PeerLink *link : m_unpaired)
        fromThere += link->peerAddress().isEqual(from);
    const bool fits = m_unpaired.size() + handshaking < kMaxUnpairedPeers && fromThere < kMaxUnpairedPerAddress;
    if (!fits)
        qCInfo(lcSharing) << "peer connection from" << from.toString() << "refused: too many unpaired";
    return fits;
}

void SharingSession::acceptPeer()
{
    // Takes all waiting connections, since one signal may stand for several.
    while (QTcpSocket *socket = m_peerServer->nextPendingConnection()) {
        // One paired device at a time; a device still proving its code holds no slot, so a
        // silent one cannot keep the right one out.
        if (bonjourConnected() || !isOn() || !admitsUnpaired(socket->peerAddress(), 0, 0)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The last field is empty because a listening side knows no code of the other device yet;
        // the dialling side fills it with the code from the pairing address.
        PeerLink::Self self{m_address.toString(), m_deviceName, peerHttpsPort(), m_token, {}};
        auto *link = new PeerLink(socket, PeerLink::Role::Listening, self, this);
        link->setFirstFrameDeadline(m_unpairedDeadlineMs);
        m_unpaired.append(link);
        connect(link, &PeerLink::opened, this, [this, link](const QString &peerAddress) {
            m_unpaired.removeAll(link);
            if (m_link) {
                link->close(); // another pairing came first
                return;
            }
            // The link is already open, so adopt() does not connect its opened signal again and
            // linkOpened() has to be called by hand.
            adopt(link);
            linkOpened(link, peerAddress);
        });
        connect(link, &PeerLink::closed, this, [this, link] {
            m_unpaired.removeAll(link);
            // The adopted link is deleted by the closed slot from adopt(). That slot was connected
            // later and runs after this one, so m_link still tells the two apart here.
            if (link != m_link)
                link->deleteLater();
        });
    }
}

void SharingSession::linkOpened(PeerLink *link, const QString &peerAddress)
{
    // A device seen before must show the certificate it was first paired with.
    const QString host = link->peerAddress().toString();
    const QString seen = link->peerFingerprint();
    // An address with no pin yet is accepted and its fingerprint stored, so the first pairing
    // decides what later ones must show.
    const QString pinned = m_pins.value(host);
    if (!pinned.isEmpty() && pinned != seen) {
        qCWarning(lcSharing) << "a paired device showed another certificate; refused";
        Q_EMIT pairingFailed(tr("The device at %1 shows a different certificate than before").arg(host));
        link->close();
        return;
    }
    m_pins.insert(host, seen);
    PeerDiscovery::instance()->withdraw(); // one peer at a time: no longer offered
    m_transfer->setPeer({link->peerAddress(), link->peerHttpPort(), link->peerToken(), seen});
    Q_EMIT connectionOpened(peerAddress);
}

void SharingSession::adopt(PeerLink *link)
{
    // Set before a dialled link is open, so a pairing arriving through the listener meanwhile is
    // turned away. Callers that need an open link must ask bonjourConnected().
    m_link = link;
    if (!link->isConnected())
        connect(link, &PeerLink::opened, this,
                [this, link](const QString &peerAddress) { linkOpened(link, peerAddress); });
    connect(link, &PeerLink::userMessage, this, [this, link](const QVariantMap &message) {
        const QString kind = message.value(QStringLiteral("message")).toString();
        // Hand-off messages count only from the current, connected link. Every other kind goes to
        // the transfer, which sorts it out by itself.
        if (kind == QLatin1String("handoff_request")) {
            if (link == m_link && link->isConnected())
                Q_EMIT continuationRequested();
            return;
        }
        if (kind == QLatin1String("handoff_address")) {
            // Reports the address the link really comes from, not the one written in the message.
            if (link == m_link && link->isConnected())
                Q_EMIT continuationAnswered(link->peerAddress().toString());
            return;
        }
        m_transfer->processShareNotebook(message);
    });
    connect(link, &PeerLink::closed, this, [this, link] {
        // Noted before m_link is cleared, because advertise() refuses while a link is set and the
        // signal is meant only for the link in use.
        const bool wasOpen = m_transfer && link == m_link;
        if (link == m_link) {
            m_link = nullptr;
            m_transfer->setPeer({});
        }
        link->deleteLater();
        if (wasOpen) {
            advertise();
            Q_EMIT connectionClosed();
        }
    });
}

// Pairs in two steps: an HTTP request to the other device's "/peer" route learns its listener
// port, then a TLS link is dialled there. Failures before the link is dialled are reported through
// pairingFailed.
void SharingSession::connectToPeer(const QString &pairingUrl)
{
    const QUrl url = QUrl::fromUserInput(pairingUrl.trimmed());
    const QString peerToken = QUrlQuery(url).queryItemValue(QStringLiteral("t"));
    if (!isOn()) {
        Q_EMIT pairingFailed(tr("Turn sharing on first"));
        return;
    }
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty() || !SharingToken::isWellFormed(peerToken)) {
        Q_EMIT pairingFailed(tr("This is not a pairing address"));
        return;
    }
    // This side's TLS server is where the paired device fetches from.
    if (!openToNearbyDevices()) {
        Q_EMIT pairingFailed(m_lastError);
        return;
    }
    if (m_link)
        setupForNewGame();
    QUrl peerUrl = url;
    peerUrl.setPath(QStringLiteral("/peer"));
    // The code leaves the address and travels in the bearer header instead.
    peerUrl.setQuery(QString());
    QNetworkRequest request(peerUrl);
    request.setRawHeader("Authorization", "Bearer " + peerToken.toLatin1());
    request.setTransferTimeout(10000);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, peerUrl, peerToken] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // At most 4096 bytes are read. A longer or malformed answer does not parse, gives port 0
        // and ends as a device that could not be reached.
        const QJsonObject info = QJsonDocument::fromJson(reply->read(4096)).object();
        const int port = info.value(QStringLiteral("peerPort")).toInt();
        // The range is checked before the port is narrowed to 16 bits. Sharing may also have been
        // turned off while the request was under way.
        if (status != 200 || port <= 0 || port > 65535 || !isOn()) {
            Q_EMIT pairingFailed(status == 403 ? tr("The pairing code was refused")
                                               : tr("The device could not be reached"));
            return;
        }
        auto *socket = new QSslSocket;
        socket->setSslConfiguration(m_identity.clientConfiguration());
        PeerLink::Self self{m_address.toString(), m_deviceName, peerHttpsPort(), m_token, peerToken};
        auto *link = new PeerLink(socket, PeerLink::Role::Dialling, self, this);
        // Adopted before connecting, so the opened and closed slots are in place when the
        // handshake ends.
        adopt(link);
        socket->connectToHostEncrypted(peerUrl.host(), quint16(port));
    });
}

bool SharingSession::bonjourConnected() const
{
    return m_link && m_link->isConnected();
}

QString SharingSession::friendBonjourName() const
{
    return m_link ? m_link->friendName() : QString();
}

QString SharingSession::bonjourVersion() const
{
    return m_link ? m_link->peerVersion() : QString();
}

void SharingSession::setupForNewGame()
{
    if (PeerLink *link = m_link)
        link->close();
}

bool SharingSession::takeHandOff(const QString &messageBody, const QString &address)
{
    const QHostAddress from(address);
    // Text that is not a numeric address gives a null one and is refused. isEqual() also matches
    // an IPv4 address with its IPv6-mapped form, which a plain comparison would not.
    if (!isOn() || !bonjourConnected() || from.isNull() || !m_link->peerAddress().isEqual(from)) {
        qCInfo(lcSharing) << "hand-off from an unpaired device refused";
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(messageBody.toUtf8());
    const QVariantMap message = doc.object().toVariantMap();
    // A body that is not a JSON object gives an empty map and fails here. True means the message
    // was passed on, not that its notebooks have arrived.
    if (message.value(QStringLiteral("message")).toString() != QLatin1String("handoff_notebooks"))
        return false;
    m_transfer->processShareNotebook(message);
    return true;
}

bool SharingSession::answerContinuation()
{
    if (!canAnswerContinuation()) {
        qCInfo(lcSharing) << "continuation refused: sharing is off or no device is paired";
        return false;
    }
    SharingPrompts *prompts = m_transfer->prompts();
    if (!prompts || !prompts->allowContinuation(friendBonjourName())) {
        qCInfo(lcSharing) << "continuation not allowed";
        return false;
    }
    // The prompt ran the event loop: the pair may have broken meanwhile.
    if (!canAnswerContinuation())
        return false;
    return m_link->sendUserMsg(QStringLiteral("handoff_address"),
                               {{QStringLiteral("address"), m_address.toString()},
                                {QStringLiteral("port"), peerHttpsPort()}});
}

// The other side raises continuationRequested for this message; its answer comes back later as
// "handoff_address" and raises continuationAnswered here.
bool SharingSession::requestContinuation()
{
    if (!canAnswerContinuation())
        return false;
    return m_link->sendUserMsg(QStringLiteral("handoff_request"), {});
}

// Sends only the notebook ids and a name, unlike sendNotebookToOlderPeer(), which exports a file
// first and offers it for download.
bool SharingSession::sendNotebooks(const QStringList &topicids, const QString &shareName)
{
    if (!bonjourConnected() || topicids.isEmpty())
        return false;
    return m_link->sendUserMsg(QStringLiteral("share_notebooks"),
                               {{QStringLiteral("notebooks"), topicids},
                                {QStringLiteral("sharename"), shareName}});
}

bool SharingSession::sendNotebookToOlderPeer(const QString &topicid)
{
    QlModelTool *tool = m_library.tool ? m_library.tool() : nullptr;
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!bonjourConnected() || !topic || !m_handler || m_library.exportFolder.isEmpty())
        return false;
    const QString shareName = shareSegment(topic->title());
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The offered name joins the title and the identifier, while the file on disk carries only the
    // identifier. Two offers of one notebook therefore do not collide, and the message below holds
    // both parts as "sharename" and "share_guid".
    const QString fileName = shareName + QLatin1Char('_') + guid + QStringLiteral(".corvanelles");
    QDir().mkpath(m_library.exportFolder);
    const QString path = QDir(m_library.exportFolder).filePath(QStringLiteral("offer-%1.corvanelles").arg(guid));
    // Exported before it is offered, so the handler is never given a path with no file behind it.
    if (!tool->exportNotebookStorePath(topicid, path))
        return false;
    m_handler->offerFile(fileName, path);
    QVariantList bookfiles;
    QStringList identities;
    if (!topic->localbookmd5().isEmpty())
        identities << topic->localbookmd5();
    // The list is split at "|" and empty parts are dropped, so "a||b" gives a and b.
    identities += topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString &md5 : identities) {
        QlBook *book = tool->getBookFromMd5(md5);
        const QString file = book ? book->absolutePathIn(m_library.documentsFolder) : QString();
        // Books unknown to the library or without a file on disk are left out, so the offer names
        // only documents that were present when it was made.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        bookfiles.append(QVariantMap{{QStringLiteral("md5"), book->md5real()},
                                     {QStringLiteral("file"), book->pathFile()},
                                     {QStringLiteral("size"), QFileInfo(file).size()}});
    }
    QVariantMap offer;
    offer.insert(QStringLiteral("bookfiles"), bookfiles);
    offer.insert(QStringLiteral("sharename"), shareName);
    offer.insert(QStringLiteral("bookmd5"), topic->localbookmd5());
    offer.insert(QStringLiteral("share_guid"), guid);
    offer.insert(QStringLiteral("share_filesize"), QFileInfo(path).size());
    offer.insert(QStringLiteral("currentversion"), NotebookTransfer::currentModelName());
    offer.insert(QStringLiteral("username"), topic->valueForKey(QStringLiteral("author")).toString());
    offer.insert(QStringLiteral("ischina"), topic->valueForKey(QStringLiteral("ischina")).toInt());
    return m_link->sendUserMsg(QStringLiteral("share_notebook"), offer);
}
