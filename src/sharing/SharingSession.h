// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "NotebookTransfer.h"
#include "PeerDiscovery.h"
#include "PeerLink.h"
#include "SharingIdentity.h"
#include "SharingRequestHandler.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <memory>

class FolderWebUploader;
class HttpServer;
class QNetworkAccessManager;
class QTcpServer;

// Keeps the machine from idling while sharing is on ("org.freedesktop.ScreenSaver" Inhibit);
// without a session bus or such a service nothing happens.
class IdleInhibitor final
{
public:
    IdleInhibitor() = default;
    ~IdleInhibitor();
    void inhibit(const QString &reason);
    void release();
    bool isHeld() const { return m_held; }

private:
    std::shared_ptr<quint32> m_cookie;
    bool m_held = false;
};

// The sharing state of one window: off at every start; turned on for one address, it makes a
// new pairing code and opens the sharing server and the file manager on that address only,
// and for nearby devices the peer listener and the server paired devices fetch from as well.
// Off closes them all (transfers under way are cut after 30 s), withdraws the advertisement,
// drops the peer connection and voids the code. Main thread.
class SharingSession final : public QObject
{
    Q_OBJECT
public:
    explicit SharingSession(QObject *parent = nullptr);
    ~SharingSession() override;

    // The window's session, made on first use as a child of the window. A widget stands for its
    // top-level window.
    static SharingSession *forWindow(QObject *window);
    // The same, never made: nullptr until something of the window asked for it.
    static SharingSession *existingForWindow(QObject *window);

    void setLibrary(const SharingLibrary &library);
    const SharingLibrary &library() const { return m_library; }
    // Preferred ports (settings "sharing/httpPort", "sharing/peerPort"; a busy one gives way to
    // the next free one). 0 takes any free port (tests).
    void setPorts(quint16 httpPort, quint16 peerPort, quint16 fileManagerPort = 0);
    void setDeviceName(const QString &name) { m_deviceName = name; }
    QString deviceName() const { return m_deviceName; }
    void setGraceMs(int ms) { m_graceMs = ms; }
    // How long a device that dialled in may take over its TLS handshake and over its first
    // frame (which proves the pairing code); until then it holds no slot. Set before turnOn.
    void setUnpairedDeadlineMs(int ms) { m_unpairedDeadlineMs = ms; }
    // Devices that dialled in and have not proved the code yet.
    int unpairedPeers() const { return int(m_unpaired.size()); }
    static constexpr int kUnpairedDeadlineMs = 5000;
    static constexpr int kMaxUnpairedPeers = 8;
    static constexpr int kMaxUnpairedPerAddress = 4;
    // The certificate shown to paired devices (default: the installation's).
    void setIdentity(const SharingIdentity &identity) { m_identity = identity; }
    const SharingIdentity &identity() const { return m_identity; }
    // The port paired devices fetch from (TLS); the browser port is httpPort().
    quint16 peerHttpsPort() const;
    // The paired device's certificate fingerprint, to compare on both screens.
    QString peerFingerprint() const;

    // Addresses sharing can be turned on for: the up, non-loopback IPv4 addresses of the
    // machine, in interface order; loopback last.
    static QList<QHostAddress> candidateAddresses();
    static QHostAddress defaultAddress();
    // The address to announce: the sharing address while on, else the first up non-loopback
    // IPv4 address, else "0.0.0.0".
    QString localAddressText() const;

    // Who sharing is for. A browser reaches the library's pages and the file manager; a nearby
    // device pairs through the peer listener and fetches over TLS, listeners a browser never
    // uses, so they stay closed while sharing is for browsers only.
    enum class Reach { Browsers, NearbyDevices };
    bool turnOn(const QHostAddress &address = {}, Reach reach = Reach::NearbyDevices);
    // While on for browsers only, opens what nearby devices need too (the pairing dialog shown,
    // or a pairing from this side); true when they are open.
    bool openToNearbyDevices();
    bool isOpenToNearbyDevices() const { return m_peerServer != nullptr; }
    void turnOff();
    bool isOn() const { return !m_token.isEmpty(); }
    QString token() const { return m_token; }
    QHostAddress address() const { return m_address; }
    quint16 httpPort() const;
    quint16 peerPort() const;
    // "http://<address>:<port>/?t=<code>" while on; empty when off.
    QString pairingUrl() const;
    // The file manager of the documents folder (setting "sharing/fileManagerPort", 8000): its
    // address with the code while on and listening, else empty.
    QString fileManagerUrl() const;
    quint16 fileManagerPort() const;
    FolderWebUploader *fileManager() const { return m_uploader.get(); }
    QString lastError() const { return m_lastError; }

    // Pairs with the device whose pairing address the user typed or scanned.
    void connectToPeer(const QString &pairingUrl);
    PeerLink *link() const { return m_link; }
    bool bonjourConnected() const;
    QString friendBonjourName() const;
    QString bonjourVersion() const;
    // Ends the peer connection.
    void setupForNewGame();

    // A notebook request handed over from another device (its JSON message and the address it
    // came from): taken, and the user asked, only while sharing is on and that device is the
    // paired one; false otherwise (nothing is fetched from a device nobody paired with).
    bool takeHandOff(const QString &messageBody, const QString &address);
    // Continuing a notebook on the paired device: it asks ("handoff_request"); this side, once
    // the user allows it, answers with the address to fetch from ("handoff_address"). Only
    // while on and paired; false when refused or nothing was sent.
    bool canAnswerContinuation() const { return isOn() && bonjourConnected(); }
    bool answerContinuation();
    bool requestContinuation();

    // Offers notebooks to the connected peer (the newer protocol).
    bool sendNotebooks(const QStringList &topicids, const QString &shareName);
    // Offers one notebook to an older peer: exports it for the peer to fetch, then sends the
    // older offer with its documents.
    bool sendNotebookToOlderPeer(const QString &topicid);

    SharingRequestHandler *handler() const { return m_handler.get(); }
    NotebookTransfer *transfer() const { return m_transfer.get(); }
    bool idleInhibited() const { return m_idle.isHeld(); }

Q_SIGNALS:
    void stateChanged(bool on);
    void connectionOpened(const QString &peerAddress);
    void connectionClosed();
    void pairingFailed(const QString &message);
    // Uploads from a browser: bytes so far of the announced length, then the files stored.
    void uploadProgress(qint64 received, qint64 total, const QString &fileName);
    void uploadFinished(const QStringList &storedPaths);
    // The paired device asks to continue a notebook of this window (the window's board asks
    // the user through "shareOnLocalNetwork:").
    void continuationRequested();
    // The paired device answered a continuation request; `address` is its socket's address,
    // whatever the message claims.
    void continuationAnswered(const QString &address);

private:
    void adopt(PeerLink *link);
    void linkOpened(PeerLink *link, const QString &peerAddress);
    bool admitsUnpaired(const QHostAddress &from, int handshaking, int fromThere) const;
    // The advertisement is up while sharing is on and no peer is connected.
    void advertise();
    void startFileManager();
    // The TLS server and the peer listener on `address`; on failure neither stays open and
    // lastError says why.
    bool openPeerListeners(const QHostAddress &address);
    void acceptPeer();

    SharingLibrary m_library;
    quint16 m_preferredHttp = 8080;
    quint16 m_preferredPeer = 8081;
    quint16 m_preferredFiles = 8000;
    int m_graceMs = 30000;
    QString m_deviceName;
    QString m_token;
    QHostAddress m_address;
    QString m_lastError;
    QString m_uploadName; // the file part of the upload under way, as the browser names it
    std::unique_ptr<SharingRequestHandler> m_handler;
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<HttpServer> m_https;
    std::unique_ptr<FolderWebUploader> m_uploader;
    std::unique_ptr<HttpServer> m_files;
    SharingIdentity m_identity = SharingIdentity::installation();
    QHash<QString, QString> m_pins; // peer address → fingerprint seen at pairing
    std::unique_ptr<QTcpServer> m_peerServer;
    std::unique_ptr<NotebookTransfer> m_transfer;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<PeerLink> m_link;
    QList<PeerLink *> m_unpaired;
    int m_unpairedDeadlineMs = kUnpairedDeadlineMs;
    IdleInhibitor m_idle;
};
