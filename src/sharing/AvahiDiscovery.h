// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PeerDiscovery.h"

#include <memory>

// Peer discovery over the Avahi daemon (DNS-SD on the system bus), its events taken on the
// Qt event loop. The client (a module, DnsSdModule.h) is loaded and connects on the first
// question, advertisement or search, so a start neither maps Avahi nor connects to the system
// bus. Without a daemon it is not available and waits for one to appear; an advertisement
// asked for meanwhile is published once it runs. Main thread.
class AvahiDiscovery final : public PeerDiscovery
{
    Q_OBJECT
public:
    AvahiDiscovery();
    ~AvahiDiscovery() override;

    bool isAvailable() const override;
    bool advertise(const QString &name, const QHostAddress &address, quint16 httpPort,
                   quint16 peerPort) override;
    void withdraw() override;

    struct State;

protected:
    void beginBrowse() override;
    void endBrowse() override;

private:
    // Loads the client's module and connects, once.
    void open() const;

    std::unique_ptr<State> d;
};
