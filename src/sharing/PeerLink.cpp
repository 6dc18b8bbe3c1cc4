// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PeerLink.h"

#include "SharingIdentity.h"
#include "SharingToken.h"

#include <QSslSocket>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSharingPeer, "corvanelle.sharing.peer")

PeerLink::PeerLink(QTcpSocket *socket, Role role, Self self, QObject *parent)
    : QObject(parent), m_socket(socket), m_role(role), m_self(std::move(self))
{
    // The link owns the socket from here on, and it is destroyed with the link.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &PeerLink::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &PeerLink::drop);
    connect(socket, &QTcpSocket::errorOccurred, this, [this] { drop(); });
    m_firstFrameTimer = new QTimer(this);
    m_firstFrameTimer->setSingleShot(true);
    connect(m_firstFrameTimer, &QTimer::timeout, this, [this] {
        if (!m_open) {
            qCInfo(lcSharingPeer) << "peer stayed silent; dropped";
            drop();
        }
    });
    // The time runs from construction, so for a dialler it also covers connecting and the TLS
    // handshake.
    m_firstFrameTimer->start(kFirstFrameTimeoutMs);
    // Only the dialler speaks unasked, once its socket is ready. If it is ready already, the
    // announcement still waits for the event loop, so the creator can connect to the signals
    // before a failed write emits closed().
    if (role == Role::Dialling) {
        auto *tls = qobject_cast<QSslSocket *>(socket);
        if (tls && !tls->isEncrypted())
            connect(tls, &QSslSocket::encrypted, this, &PeerLink::onConnected);
        else if (!tls && socket->state() != QAbstractSocket::ConnectedState)
            connect(socket, &QTcpSocket::connected, this, &PeerLink::onConnected);
        else
            QTimer::singleShot(0, this, &PeerLink::onConnected);
    }
}

// Restarts the wait with `ms` counted from this call; once a first frame has been taken it does
// nothing.
void PeerLink::setFirstFrameDeadline(int ms)
{
    if (!m_heardFirst)
        m_firstFrameTimer->start(ms);
}

PeerLink::~PeerLink()
{
    m_closed = true; // no signals from a dying link
}

QHostAddress PeerLink::peerAddress() const
{
    return m_socket->peerAddress();
}

QString PeerLink::peerFingerprint() const
{
    auto *tls = qobject_cast<QSslSocket *>(m_socket);
    return tls ? SharingIdentity::fingerprintOf(tls->peerCertificate()) : QString();
}

void PeerLink::onConnected()
{
    announce();
}

void PeerLink::announce()
{
    PeerFrame::Announcement a;
    a.address = m_self.address;
    a.name = m_self.name;
    a.version = PeerFrame::kProtocolVersion;
    a.httpPort = m_self.httpPort;
    a.token = m_self.token;
    // Only the dialler has to prove the pairing, so a listener leaves this field empty.
    a.yourToken = m_role == Role::Dialling ? m_self.peerToken : QString();
    const QByteArray frame = PeerFrame::encode(PeerFrame::kAnnouncementTag, a.payload());
    if (m_socket->write(frame) != frame.size())
        drop();
}

void PeerLink::onReadyRead()
{
    const QList<PeerFrame::Frame> frames = m_reader.feed(m_socket->readAll());
    for (const PeerFrame::Frame &frame : frames) {
        // One read can complete several frames, and handling one may close the link; those after
        // it are then ignored.
        if (m_closed)
            return;
        takeFrame(frame);
    }
}

void PeerLink::takeFrame(const PeerFrame::Frame &frame)
{
    // The first frame decides whether the link opens: anything but a valid announcement ends it.
    // Frames the reader dropped never get here, so they neither count as the first nor stop the
    // timer.
    if (!m_heardFirst) {
        m_heardFirst = true;
        std::optional<PeerFrame::Announcement> a;
        if (frame.tag == QLatin1String(PeerFrame::kAnnouncementTag))
            a = PeerFrame::Announcement::parse(frame.payload);
        // The listener answers only a dialler that holds its code.
        // Both sides show a certificate; without one nothing could be pinned.
        if (!a || peerFingerprint().isEmpty() ||
            (m_role == Role::Listening && !SharingToken::matches(a->yourToken, m_self.token))) {
            qCInfo(lcSharingPeer) << "unpaired peer refused from" << m_socket->peerAddress().toString();
            return drop();
        }
        m_peer = *a;
        // The answer goes out before the link opens, because the dialler refuses a first frame
        // that is not an announcement.
        if (m_role == Role::Listening)
            announce();
        // Set before opened() is emitted, so a handler can already call sendUserMsg().
        m_open = true;
        m_firstFrameTimer->stop();
        Q_EMIT opened(peerAddress().toString());
        return;
    }
    if (frame.tag == QLatin1String(PeerFrame::kAnnouncementTag)) {
        if (std::optional<PeerFrame::Announcement> a = PeerFrame::Announcement::parse(frame.payload)) {
            // Name and version may change; the code and the port stay those of the pairing.
            m_peer.name = a->name;
            m_peer.version = a->version;
        }
        return;
    }
    QJsonParseError error;
    // A message that is not a JSON object is ignored and the link stays open.
    const QJsonDocument doc = QJsonDocument::fromJson(frame.payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    Q_EMIT userMessage(doc.object().toVariantMap());
}

// True means the socket took the whole frame, not that the peer has received it.
bool PeerLink::sendUserMsg(const QString &kind, const QVariantMap &info)
{
    if (!m_open || m_closed)
        return false;
    const QByteArray frame = PeerFrame::encodeUserMessage(kind, info);
    if (frame.isEmpty())
        return false;
    if (m_socket->write(frame) != frame.size()) {
        drop();
        return false;
    }
    return true;
}

// Closing does not flush: abort() discards what the socket has not yet sent, including a message
// just queued.
void PeerLink::close()
{
    drop();
}

void PeerLink::drop()
{
    if (m_closed)
        return;
    // Set before abort(), which can emit disconnected and so call drop() again; the check above
    // then returns, and closed() is emitted once.
    m_closed = true;
    m_open = false;
    m_socket->abort();
    Q_EMIT closed();
}
