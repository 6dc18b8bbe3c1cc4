// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PeerFrame.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QTcpSocket;
class QTimer;

// One peer connection of a window: announcements both ways, then user messages. The side that
// dials proves it holds the listener's pairing code in its first announcement; the listener
// drops a connection whose first frame does not carry it, or that stays silent.
class PeerLink final : public QObject
{
    Q_OBJECT
public:
    enum class Role { Dialling, Listening };
    struct Self
    {
        QString address; // this side's sharing address, as announced
        QString name;
        int httpPort = 0;
        QString token;     // this side's own pairing code (the peer fetches with it)
        QString peerToken; // dialling: the code the user was given for the listener
    };

    // Takes the socket over; a dialling link announces itself once the socket connects.
    PeerLink(QTcpSocket *socket, Role role, Self self, QObject *parent = nullptr);
    ~PeerLink() override;

    // True once both announcements have passed (what the send dialog calls connected).
    bool isConnected() const { return m_open; }
    QString friendName() const { return m_peer.name; }
    QString peerVersion() const { return m_peer.version; }
    // The peer's sharing server: the socket's address (never the announced one), its port and
    // its code.
    QHostAddress peerAddress() const;
    int peerHttpPort() const { return m_peer.httpPort; }
    // The SHA-256 fingerprint of the certificate the peer showed on this connection.
    QString peerFingerprint() const;
    QString peerToken() const { return m_peer.token; }

    // Sends a "QL1" frame: `info` plus "message" = kind. Nothing while not connected.
    bool sendUserMsg(const QString &kind, const QVariantMap &info);
    void close();

    // How long the peer may take to send its first frame, counted from now.
    void setFirstFrameDeadline(int ms);

    static constexpr int kFirstFrameTimeoutMs = 10000;

Q_SIGNALS:
    void opened(const QString &peerAddress);
    void userMessage(const QVariantMap &message);
    void closed();

private:
    void onConnected();
    void onReadyRead();
    void takeFrame(const PeerFrame::Frame &frame);
    void announce();
    void drop();

    QTcpSocket *m_socket;
    Role m_role;
    Self m_self;
    PeerFrame::Reader m_reader;
    PeerFrame::Announcement m_peer;
    bool m_open = false;
    bool m_heardFirst = false;
    bool m_closed = false;
    QTimer *m_firstFrameTimer = nullptr;
};
