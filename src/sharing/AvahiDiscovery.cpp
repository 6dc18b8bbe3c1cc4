// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AvahiDiscovery.h"

#include "DnsSdModule.h"

#include <platform/foundation/Modules.h>

#include <QSignalBlocker>

struct AvahiDiscovery::State
{
    // Made on the first question, advertisement or search, not at a start; null when the
    // module is not there.
    std::unique_ptr<DnsSdClient> client;
    bool opened = false;
};

namespace {

const DnsSdTable *dnsSd()
{
    static const DnsSdTable *const table =
        loadModuleTable<DnsSdTable>(QStringLiteral("corvanelle_dns_sd"), "corvanelle_dns_sd", true);
    return table;
}

} // namespace

AvahiDiscovery::AvahiDiscovery() : d(std::make_unique<State>())
{
}

AvahiDiscovery::~AvahiDiscovery()
{
    d->client.reset();
}

void AvahiDiscovery::open() const
{
    if (d->opened)
        return;
    d->opened = true;
    const DnsSdTable *table = dnsSd();
    if (!table)
        return;
    auto *self = const_cast<AvahiDiscovery *>(this);
    DnsSdClient::Events events;
    events.runningChanged = [self](bool on) { Q_EMIT self->availabilityChanged(on); };
    events.found = [self](const FoundPeer &peer, int where) { self->serviceFound(peer, false, where); };
    events.removed = [self](const QString &name, int where) { self->serviceRemoved(name, false, where); };
    events.cleared = [self] { self->clearServices(); };
    events.published = [self](const QString &name) { self->setLocalServiceName(name); };
    events.browsing = [self] { return self->isBrowsing(); };
    // Nobody was told whether discovery runs before this: the client's first state is the
    // answer, not a change (a change told here would reach a caller still asking).
    const QSignalBlocker quiet(self);
    d->client.reset(table->makeClient(std::move(events)));
}

bool AvahiDiscovery::isAvailable() const
{
    open();
    return d->client && d->client->running();
}

bool AvahiDiscovery::advertise(const QString &name, const QHostAddress &address, quint16 httpPort, quint16 peerPort)
{
    if (name.isEmpty() || address.isNull() || !httpPort || !peerPort)
        return false;
    open();
    return d->client && d->client->advertise(name, address, httpPort, peerPort);
}

void AvahiDiscovery::withdraw()
{
    if (d->client)
        d->client->withdraw();
    setLocalServiceName(QString());
}

void AvahiDiscovery::beginBrowse()
{
    open();
    if (d->client)
        d->client->beginBrowse();
}

void AvahiDiscovery::endBrowse()
{
    if (d->client)
        d->client->endBrowse();
}
