// SPDX-License-Identifier: AGPL-3.0-or-later
// The DNS-SD client over the Avahi daemon, and the entry of the module it is built into
// (AvahiDiscovery.cpp loads it). It takes nothing from the program.
#include "DnsSdModule.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

// Runs an Avahi client on the Qt event loop and hands what it learns to the callbacks in
// DnsSdClient::Events. The library's sockets and timers reach Qt through kQtPoll, so its callbacks
// arrive from a notifier, from a timer or from inside a call into Avahi.
// AvahiSession::clientChanged() steers the rest: once the daemon runs it publishes the wanted
// advertisement and starts a wanted search, and after a lost connection it has a new client built
// on the next turn. A found service goes from browsed() through a resolver to resolved(), which
// reports the peer.
Q_LOGGING_CATEGORY(lcAvahi, "corvanelle.sharing.discovery")

// Avahi's watches and timeouts on the Qt event loop: the library declares these two types and
// leaves their definition to whoever provides the poll functions.
struct AvahiWatch
{
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    // The event delivered last, kept because Avahi may ask for it through qtWatchGetEvents() while
    // its callback runs.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

struct AvahiTimeout
{
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    QTimer *timer = nullptr;
};

namespace {

void fireWatch(AvahiWatch *w, AvahiWatchEvent event)
{
    w->happened = event;
    // The callback may free the watch: nothing of it is touched afterwards.
    w->callback(w, w->fd, event, w->userdata);
}

void watchSetEvents(AvahiWatch *w, AvahiWatchEvent events)
{
    // Qt has no notifier for a hang-up or an error here; both make the descriptor readable, so the
    // read notifier covers them and they are reported as AVAHI_WATCH_IN.
    w->read->setEnabled(events & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR));
    w->write->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch *qtWatchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->read, &QSocketNotifier::activated, w->read, [w] { fireWatch(w, AVAHI_WATCH_IN); });
    QObject::connect(w->write, &QSocketNotifier::activated, w->write, [w] { fireWatch(w, AVAHI_WATCH_OUT); });
    // A new notifier starts enabled. Without this the write one would fire on nearly each turn, as
    // a socket can mostly take data.
    watchSetEvents(w, events);
    return w;
}

void qtWatchUpdate(AvahiWatch *w, AvahiWatchEvent events)
{
    watchSetEvents(w, events);
}

AvahiWatchEvent qtWatchGetEvents(AvahiWatch *w)
{
    return w->happened;
}

void qtWatchFree(AvahiWatch *w)
{
    // Possibly from inside the notifier's own signal: the notifiers go later, the watch now.
    for (QSocketNotifier *n : {w->read, w->write}) {
        // Disabled at once, since the descriptor may be closed before the deferred deletion; the
        // disconnect cuts off the lambda, which holds the pointer deleted below.
        n->setEnabled(false);
        QObject::disconnect(n, nullptr, nullptr, nullptr);
        n->deleteLater();
    }
    delete w;
}

// Arms the timer for an absolute time; a null `tv` leaves the timeout stopped until the next
// update.
void timeoutArm(AvahiTimeout *t, const struct timeval *tv)
{
    t->timer->stop();
    if (!tv)
        return;
    const AvahiUsec age = avahi_age(tv); // how long ago the deadline was; negative = ahead
    // Microseconds become milliseconds, rounded up past the deadline: 2500 us ahead is an age of
    // -2500, so 2500 / 1000 + 1 = 3 ms. A deadline already reached fires on the next turn. The cap
    // of one day, 86,400,000 ms, keeps the value within an int.
    t->timer->start(age >= 0 ? 0 : int(std::min<AvahiUsec>(-age / 1000 + 1, 24ll * 3600 * 1000)));
}

AvahiTimeout *qtTimeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    // The callback may free the timeout, so nothing of `t` may be used after it.
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
    timeoutArm(t, tv);
    return t;
}

void qtTimeoutUpdate(AvahiTimeout *t, const struct timeval *tv)
{
    timeoutArm(t, tv);
}

void qtTimeoutFree(AvahiTimeout *t)
{
    t->timer->stop();
    QObject::disconnect(t->timer, nullptr, nullptr, nullptr);
    // Deleted later because this can run from inside the timer's own signal.
    t->timer->deleteLater();
    delete t;
}

// Filled by position, in the order AvahiPoll declares its members. The first is the userdata, not
// needed as each watch and timeout carries its own state. Clients keep a pointer to this table, so
// it must outlive them.
const AvahiPoll kQtPoll = {nullptr,         qtWatchNew,      qtWatchUpdate, qtWatchGetEvents,
                           qtWatchFree,     qtTimeoutNew,    qtTimeoutUpdate, qtTimeoutFree};

// The interface holding `address`, so the record is published there only; a loopback address
// (tests) is published everywhere, as the daemon never uses loopback itself.
// Which network a report comes from: a device is listed while it is seen on any.
int placeOf(AvahiIfIndex iface, AvahiProtocol protocol)
{
    // Packs both into one number: the protocol is -1, 0 or 1, so adding one gives 0 to 2, which
    // fits below the factor 4. Interface 3 with IPv4 (0) gives 13, with IPv6 (1) it gives 14.
    return int(iface) * 4 + int(protocol + 1);
}

// An address found on no interface also gives AVAHI_IF_UNSPEC. isEqual() lets an IPv4 address
// match its IPv4-mapped IPv6 form, which == would not.
AvahiIfIndex interfaceOf(const QHostAddress &address)
{
    if (address.isLoopback())
        return AVAHI_IF_UNSPEC;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (entry.ip().isEqual(address))
                return iface.index();
    return AVAHI_IF_UNSPEC;
}

// One connection to the daemon and what hangs on it. Group, browser and resolvers belong to
// `client` and must not be used after it is freed; the wanted advertisement is kept apart from
// them, so it survives a change of client.
class AvahiSession final : public DnsSdClient
{
public:
    // Called from the body, when the members are ready: the first state is told from inside
    // makeClient().
    explicit AvahiSession(Events events) : events(std::move(events)) { makeClient(); }
    ~AvahiSession() override { dropClient(); }

    bool running() const override { return isRunning; }
    bool advertise(const QString &newName, const QHostAddress &newAddress, quint16 newHttpPort,
                   quint16 newPeerPort) override
    {
        // True means the advertisement was taken, not that it is on the network: while the daemon
        // is away publish() does nothing, and clientChanged() calls it again later.
        if (!client)
            return false;
        if (advertised && name != newName)
            publishedName.clear();
        advertised = true;
        name = newName.left(63); // the longest DNS label
        address = newAddress;
        httpPort = newHttpPort;
        peerPort = newPeerPort;
        publish();
        return true;
    }
    void withdraw() override
    {
        // Cleared first, so that neither a returning daemon nor a queued publish() puts the record
        // back. The group is emptied but kept for the next advertisement.
        advertised = false;
        if (group)
            avahi_entry_group_reset(group);
    }
    void beginBrowse() override
    {
        if (!browser) // a client running at once started the search itself
            makeBrowser();
    }
    void endBrowse() override { freeBrowser(); }

    Events events;
    // Where the next turn's work is queued: it goes with the client.
    QObject context;
    // Can be set while no daemon runs; `isRunning` tells whether the client can be used for
    // publishing and searching.
    AvahiClient *client = nullptr;
    AvahiEntryGroup *group = nullptr;
    AvahiServiceBrowser *browser = nullptr;
    // Those still waiting for an answer: resolved() takes its own out, freeBrowser() frees the
    // rest.
    QList<AvahiServiceResolver *> resolvers;
    bool isRunning = false;

    // The advertisement asked for (kept to publish again after the daemon comes back).
    bool advertised = false;
    QString name;
    // The name tried or registered last, which differs from `name` after a collision; empty makes
    // publish() start from `name`.
    QString publishedName;
    QHostAddress address;
    quint16 httpPort = 0;
    quint16 peerPort = 0;

    void makeClient()
    {
        int error = 0;
        // With AVAHI_CLIENT_NO_FAIL a missing daemon is no error: the client waits for one to
        // appear.
        client = avahi_client_new(&kQtPoll, AVAHI_CLIENT_NO_FAIL, &AvahiSession::clientChanged, this, &error);
        if (!client)
            qCInfo(lcAvahi) << "no Avahi client:" << avahi_strerror(error);
    }

    void dropClient()
    {
        // Browser and resolvers go before the client they were made from.
        freeBrowser();
        group = nullptr; // freed with the client
        if (client)
            avahi_client_free(client);
        client = nullptr;
        setRunning(false);
    }

    void setRunning(bool on)
    {
        if (isRunning == on)
            return;
        // Stored before the callback, so a listener that asks running() gets the new answer.
        isRunning = on;
        if (events.runningChanged)
            events.runningChanged(on);
    }

    static void clientChanged(AvahiClient *c, AvahiClientState state, void *userdata)
    {
        auto *self = static_cast<AvahiSession *>(userdata);
        // publish() and makeBrowser() below need the pointer before avahi_client_new() has
        // returned it.
        if (!self->client)
            self->client = c; // called from inside avahi_client_new
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Comes first, as publish() and makeBrowser() do nothing until `isRunning` is set.
            self->setRunning(true);
            self->publish();
            // This state can come again while a search is on; a second browser would lose the
            // pointer to the first.
            if (self->events.browsing && self->events.browsing() && !self->browser)
                self->makeBrowser();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host's own name is being settled: the records are taken back, and the next
            // running state publishes them again.
            if (self->group)
                avahi_entry_group_reset(self->group);
            break;
        case AVAHI_CLIENT_FAILURE:
            // Queued because the client must not be freed inside its own callback. The old finds
            // are cleared before the new client is made, so nothing it reports is wiped.
            if (avahi_client_errno(c) == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away: wait for the next one.
                QTimer::singleShot(0, &self->context, [self] {
                    self->dropClient();
                    if (self->events.cleared)
                        self->events.cleared();
                    self->makeClient();
                });
            } else {
                qCWarning(lcAvahi) << "Avahi client failed:" << avahi_strerror(avahi_client_errno(c));
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->setRunning(false);
            break;
        }
    }

    // Reached from advertise(), from a running daemon and after a collision. It does nothing until
    // an advertisement is wanted and the daemon runs.
    void publish()
    {
        if (!advertised || !isRunning || !client)
            return;
        if (!group)
            group = avahi_entry_group_new(client, &AvahiSession::groupChanged, this);
        if (!group)
            return;
        // The group still holds the previous record, which must go before the new one is added.
        if (!avahi_entry_group_is_empty(group))
            avahi_entry_group_reset(group);
        if (publishedName.isEmpty())
            publishedName = name;
        // The service's own port is `peerPort`, so the HTTP port travels as text: 8080 becomes
        // "http=8080", which resolved() reads back.
        const QByteArray http = "http=" + QByteArray::number(httpPort);
        const QByteArray version = "txtvers=" + QByteArray::number(1);
        // A collision known to the daemon is returned at once: "Tablet" is followed by "Tablet
        // #2", then "Tablet #3", with at most twenty tries.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QByteArray instance = publishedName.toUtf8();
            const int r = avahi_entry_group_add_service(group, interfaceOf(address), AVAHI_PROTO_INET,
                                                        AvahiPublishFlags(0), instance.constData(), PeerDiscovery::kServiceType,
                                                        nullptr, nullptr, peerPort, http.constData(), version.constData(),
                                                        static_cast<const char *>(nullptr));
            if (r == AVAHI_ERR_COLLISION) {
                rename();
                continue;
            }
            if (r < 0) {
                qCWarning(lcAvahi) << "advertisement refused:" << avahi_strerror(r);
                return;
            }
            // Only starts the registration; groupChanged() hears whether the name was established.
            avahi_entry_group_commit(group);
            return;
        }
    }

    void rename()
    {
        // The string comes from Avahi's allocator, hence avahi_free().
        char *other = avahi_alternative_service_name(publishedName.toUtf8().constData());
        publishedName = QString::fromUtf8(other);
        avahi_free(other);
    }

    static void groupChanged(AvahiEntryGroup *g, AvahiEntryGroupState state, void *userdata)
    {
        auto *self = static_cast<AvahiSession *>(userdata);
        // While avahi_entry_group_new() runs `group` is still null, so such early calls are let
        // through; one from another group is ignored.
        if (g != self->group && self->group)
            return;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            if (self->events.published)
                self->events.published(self->publishedName);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another device took the name: publish under the next one ("name #2").
            self->rename();
            // The next turn is outside this group's callback, where publish() can reset it.
            QTimer::singleShot(0, &self->context, [self] { self->publish(); });
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            qCWarning(lcAvahi) << "advertisement failed";
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    void makeBrowser()
    {
        if (!client || !isRunning)
            return;
        browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, PeerDiscovery::kServiceType, nullptr,
                                            AvahiLookupFlags(0), &AvahiSession::browsed, this);
        if (!browser)
            qCWarning(lcAvahi) << "no browser:" << avahi_strerror(avahi_client_errno(client));
    }

    // Frees the open resolvers too, so no peer is reported after a search has ended.
    void freeBrowser()
    {
        for (AvahiServiceResolver *r : std::as_const(resolvers))
            avahi_service_resolver_free(r);
        resolvers.clear();
        if (browser)
            avahi_service_browser_free(browser);
        browser = nullptr;
    }

    static void browsed(AvahiServiceBrowser *, AvahiIfIndex iface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char *name, const char *type, const char *domain, AvahiLookupResultFlags,
                        void *userdata)
    {
        auto *self = static_cast<AvahiSession *>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            // The browser gives just a name; address, port and text record need a resolver. A
            // device on two networks comes here twice, with different places.
            if (AvahiServiceResolver *r = avahi_service_resolver_new(self->client, iface, protocol, name, type, domain,
                                                                     AVAHI_PROTO_INET, AvahiLookupFlags(0),
                                                                     &AvahiSession::resolved, self))
                self->resolvers.append(r);
            break;
        case AVAHI_BROWSER_REMOVE:
            if (self->events.removed)
                self->events.removed(QString::fromUtf8(name), placeOf(iface, protocol));
            break;
        case AVAHI_BROWSER_FAILURE:
            qCWarning(lcAvahi) << "browsing failed:" << avahi_strerror(avahi_client_errno(self->client));
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW:
            break;
        }
    }

    static void resolved(AvahiServiceResolver *r, AvahiIfIndex iface, AvahiProtocol protocol, AvahiResolverEvent event,
                         const char *name, const char *, const char *, const char *, const AvahiAddress *a,
                         uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<AvahiSession *>(userdata);
        // Taken out before any callback: if the listener ends the search, freeBrowser() must not
        // free this resolver, which is freed below.
        self->resolvers.removeOne(r);
        if (event == AVAHI_RESOLVER_FOUND && a) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, a);
            FoundPeer peer;
            peer.name = QString::fromUtf8(name);
            peer.address = QHostAddress(QString::fromLatin1(text));
            peer.peerPort = port;
            if (AvahiStringList *entry = avahi_string_list_find(txt, "http")) {
                char *key = nullptr;
                char *value = nullptr;
                if (avahi_string_list_get_pair(entry, &key, &value, nullptr) == 0 && value) {
                    bool ok = false;
                    const uint http = QByteArray(value).toUInt(&ok);
                    // "8080" is taken; "0", "70000" and "abc" are not, and the peer then fails the
                    // check below.
                    if (ok && http > 0 && http <= 65535)
                        peer.httpPort = quint16(http);
                }
                avahi_free(key);
                avahi_free(value);
            }
            // A record without a sharing port cannot be paired with: not listed.
            if (!peer.address.isNull() && peer.httpPort && peer.peerPort)
                if (self->events.found)
                    self->events.found(peer, placeOf(iface, protocol));
        }
        avahi_service_resolver_free(r);
    }
};

DnsSdClient *makeDnsSdClient(DnsSdClient::Events events)
{
    return new AvahiSession(std::move(events));
}

// Lives as long as the module is loaded, as the loader keeps a pointer to it.
const DnsSdTable table{DnsSdTable::Version, &makeDnsSdClient};

} // namespace

// C linkage keeps the symbol's name plain; it must match the string AvahiDiscovery.cpp looks up.
extern "C" Q_DECL_EXPORT const void *corvanelle_dns_sd()
{
    return &table;
}
