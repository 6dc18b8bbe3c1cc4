// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PeerDiscovery.h"

#include <QHostAddress>
#include <QString>

#include <functional>

// The DNS-SD client over the Avahi daemon is a module of its own, loaded the first time
// discovery is asked whether it runs, to advertise or to search: a start maps none of Avahi's
// libraries. The interface is plain C++ with callbacks, so the module needs nothing from the
// program. Main thread.
class DnsSdClient
{
public:
    // What the daemon tells; each may be empty.
    struct Events
    {
        std::function<void(bool running)> runningChanged;
        // `where`: the network (an interface and protocol) a device is seen on.
        std::function<void(const FoundPeer &peer, int where)> found;
        std::function<void(const QString &name, int where)> removed;
        // Everything found is gone (the daemon went away).
        std::function<void()> cleared;
        // The name the own advertisement was registered under.
        std::function<void(const QString &name)> published;
        // Whether a search is wanted (it starts once the daemon runs).
        std::function<bool()> browsing;
    };

    virtual ~DnsSdClient() = default;
    virtual bool running() const = 0;
    // False without a client to advertise through.
    virtual bool advertise(const QString &name, const QHostAddress &address, quint16 httpPort,
                           quint16 peerPort) = 0;
    virtual void withdraw() = 0;
    virtual void beginBrowse() = 0;
    virtual void endBrowse() = 0;
};

struct DnsSdTable
{
    static constexpr int Version = 1;
    int version;
    // Connects to the daemon at once (the first state is told from inside).
    DnsSdClient *(*makeClient)(DnsSdClient::Events events);
};
