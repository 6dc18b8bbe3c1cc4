// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

// A copy of the program another device advertises: its name, the address its record resolved
// to, the sharing server's port (pairing starts there) and the peer listener's port.
struct FoundPeer
{
    QString name;
    QHostAddress address;
    quint16 httpPort = 0;
    quint16 peerPort = 0;

    // "http://<address>:<port>/?t=": the pairing address without the code, which never
    // travels in an advertisement; the user types the code the other device shows.
    QString pairingAddress() const;
    bool operator==(const FoundPeer &other) const = default;
};

// Finding peers on the network and advertising this window's listeners. The list of found
// peers is kept here: the own advertisement is never listed, a burst of changes gives one
// update after its last change, and the list is sorted by name, case-insensitively. The
// DNS-SD implementation registers itself at start-up; the stand-in says it is not available,
// finds nothing and advertises nothing. Main thread.
class PeerDiscovery : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kServiceType = "_wiquillon._tcp";

    ~PeerDiscovery() override;
    virtual bool isAvailable() const = 0;
    // Advertises the window's listeners on the network interface holding `address`; false
    // when that cannot be done.
    virtual bool advertise(const QString &name, const QHostAddress &address, quint16 httpPort,
                           quint16 peerPort) = 0;
    virtual void withdraw() = 0;

    void startBrowsing();
    // Stops and empties the list (one update saying so).
    void stopBrowsing();
    bool isBrowsing() const { return m_browsing; }
    const QList<FoundPeer> &services() const { return m_services; }
    // The name the own advertisement was registered under ("" while none).
    QString localServiceName() const { return m_localName; }

    static PeerDiscovery *instance();
    static void setInstance(std::unique_ptr<PeerDiscovery> discovery);

Q_SIGNALS:
    void servicesUpdated(const QList<FoundPeer> &services);
    void availabilityChanged(bool available);

protected:
    virtual void beginBrowse() = 0;
    virtual void endBrowse() = 0;
    // Called by implementations as their browser reports; `moreComing` holds back the update.
    // `where` tells apart the networks a device is seen on (an interface and protocol): it
    // leaves the list only once it is gone from every one.
    void serviceFound(const FoundPeer &peer, bool moreComing, int where = 0);
    void serviceRemoved(const QString &name, bool moreComing, int where = 0);
    // Everything found is gone (the daemon went away).
    void clearServices();
    // A new own name while browsing starts the search again.
    void setLocalServiceName(const QString &name);

private:
    void sortAndReload();

    QList<FoundPeer> m_services;
    // Where each listed device is seen, by its name folded to lower case.
    QHash<QString, QSet<int>> m_seenAt;
    QString m_localName;
    bool m_browsing = false;
};
