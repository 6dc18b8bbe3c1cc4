// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Reachability.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

#include <utility>

// Tracks whether the network is reachable and runs one stored block when it comes back. Reports
// from the system backend or from an owner both go through reachabilityChanged(), which updates
// the state, runs the block on a change from unreachable to reachable, and then emits the signal.
Q_LOGGING_CATEGORY(lcReachability, "app.reachability", QtInfoMsg)

namespace {

// Unknown counts as reachable: a request may still succeed, and failures report themselves.
bool reachableState(QNetworkInformation::Reachability r)
{
    return r == QNetworkInformation::Reachability::Online
           || r == QNetworkInformation::Reachability::Unknown;
}

} // namespace

Reachability::Reachability(QObject *parent)
    : QObject(parent)
{
}

Reachability::~Reachability() = default;

std::unique_ptr<Reachability> Reachability::system()
{
    auto notifier = std::make_unique<Reachability>();
    notifier->m_system = true;
    return notifier;
}

void Reachability::watchSystem()
{
    // Clears the flag as it tests it, so a second call returns here, even if the first found no
    // backend.
    if (!std::exchange(m_system, false))
        return;
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    // Fetched again because loading may have failed and left no instance.
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcReachability) << "No network information backend reports reachability;"
                                  " network changes will not be noticed.";
        return;
    }
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { reachabilityChanged(reachableState(r)); });
    // Only a network gone while nothing watched is news: reachable was the answer until now.
    m_watching = true;
    // Reported as a normal change, so observers hear of it and the next return of the network runs
    // the block.
    if (!reachableState(info->reachability()))
        reachabilityChanged(false);
}

void Reachability::setReachableBlock(std::function<void()> block)
{
    m_block = std::move(block);
}

void Reachability::reachabilityChanged(bool reachable)
{
    m_watching = true;
    // Compared before the state is overwritten. Reports of false, true, true run the block once,
    // at the first true.
    const bool became = reachable && !m_reachable;
    // Stored before the block runs, so isReachable() already answers true inside it.
    m_reachable = reachable;
    if (became && m_block) {
        // A copy: the block may install another.
        const std::function<void()> block = m_block;
        block();
    }
    emit changed(reachable);
}
