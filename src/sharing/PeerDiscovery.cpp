// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PeerDiscovery.h"
#include <platform/foundation/ProviderSlot.h>

#include <QCollator>
#include <QUrl>

#include <algorithm>

namespace {

class NoDiscovery final : public PeerDiscovery
{
public:
    bool isAvailable() const override { return false; }
    bool advertise(const QString &, const QHostAddress &, quint16, quint16) override { return false; }
    void withdraw() override {}

protected:
    void beginBrowse() override {}
    void endBrowse() override {}
};

std::unique_ptr<PeerDiscovery> &discoveryInstanceSlot()
{
    static std::unique_ptr<PeerDiscovery> slot = std::make_unique<NoDiscovery>();
    return slot;
}

// DNS-SD compares instance names without regard to case.
bool sameInstance(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString FoundPeer::pairingAddress() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.toString());
    url.setPort(httpPort);
    url.setPath(QStringLiteral("/"));
    // The address ends in an open "t=" value, ready for text to be appended. QUrl puts the
    // brackets around an IPv6 host.
    return url.toString() + QStringLiteral("?t=");
}

PeerDiscovery::~PeerDiscovery() = default;

PeerDiscovery *PeerDiscovery::instance()
{
    return discoveryInstanceSlot().get();
}

void PeerDiscovery::setInstance(std::unique_ptr<PeerDiscovery> discovery)
{
    discoveryInstanceSlot() = discovery ? std::move(discovery) : std::make_unique<NoDiscovery>();
}

PROVIDER_SLOT("PeerDiscovery", [] { return !PeerDiscovery::instance() || dynamic_cast<NoDiscovery *>(PeerDiscovery::instance()); });

void PeerDiscovery::startBrowsing()
{
    if (m_browsing)
        return;
    // Set before beginBrowse(), so that a device reported during that call is not ignored.
    m_browsing = true;
    beginBrowse();
}

void PeerDiscovery::stopBrowsing()
{
    if (!m_browsing)
        return;
    // Cleared before endBrowse(), so that reports made while the search stops cannot refill the
    // list.
    m_browsing = false;
    endBrowse();
    m_services.clear();
    m_seenAt.clear();
    Q_EMIT servicesUpdated(m_services);
}

void PeerDiscovery::serviceFound(const FoundPeer &peer, bool moreComing, int where)
{
    if (!m_browsing)
        return;
    // This device's own advertisement is left out; while no local name is set, nothing is
    // filtered.
    if (m_localName.isEmpty() || !sameInstance(peer.name, m_localName)) {
        m_seenAt[peer.name.toLower()].insert(where);
        // The same device seen again (another interface, a new address) replaces its row.
        auto it = std::find_if(m_services.begin(), m_services.end(), [&](const FoundPeer &p) {
            return sameInstance(p.name, peer.name);
        });
        if (it != m_services.end())
            *it = peer;
        else
            m_services.append(peer);
    }
    // The list goes out once per batch, even when the last entry was this device itself.
    if (!moreComing)
        sortAndReload();
}

void PeerDiscovery::serviceRemoved(const QString &name, bool moreComing, int where)
{
    if (!m_browsing)
        return;
    if (m_localName.isEmpty() || !sameInstance(name, m_localName)) {
        // A device that left one network but is still seen on another stays listed.
        const auto seen = m_seenAt.find(name.toLower());
        // Seen on 1 and 2, a device removed from 1 leaves {2} and stays; removed from 2 as well,
        // it loses its entry and its row.
        if (seen != m_seenAt.end()) {
            seen->remove(where);
            if (seen->isEmpty())
                m_seenAt.erase(seen);
        }
        if (!m_seenAt.contains(name.toLower()))
            m_services.removeIf([&](const FoundPeer &p) { return sameInstance(p.name, name); });
    }
    if (!moreComing)
        sortAndReload();
}

void PeerDiscovery::clearServices()
{
    m_seenAt.clear();
    if (!m_browsing || m_services.isEmpty())
        return;
    m_services.clear();
    Q_EMIT servicesUpdated(m_services);
}

void PeerDiscovery::setLocalServiceName(const QString &name)
{
    if (name == m_localName)
        return;
    m_localName = name;
    // A restart drops a row that now bears the local name and lets a device with the former name
    // appear.
    if (m_browsing) {
        stopBrowsing();
        startBrowsing();
    }
}

void PeerDiscovery::sortAndReload()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_services.begin(), m_services.end(),
                     [&](const FoundPeer &a, const FoundPeer &b) { return collator.compare(a.name, b.name) < 0; });
    Q_EMIT servicesUpdated(m_services);
}
