// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The application's network-reachability notifier. It keeps one block, which it runs each
// time the network goes from unreachable to reachable, and answers whether the network is
// reachable now. The system notifier follows the desktop's network information; where no
// backend reports reachability it says so once, answers reachable (it cannot tell otherwise)
// and never runs the block. Loading the backend takes a plug-in or two, so the system notifier
// loads it only when told to (watchSystem), once the first window is up. A notifier made with
// the plain constructor watches nothing: its owner (a test) reports the changes. Main thread
// only.
class Reachability : public QObject
{
    Q_OBJECT
public:
    explicit Reachability(QObject *parent = nullptr);
    ~Reachability() override;

    // A notifier for the system's reachability backend, which watchSystem loads; until then
    // it answers reachable.
    static std::unique_ptr<Reachability> system();
    // Loads the system's backend, when there is one, and follows it; once, and only for a
    // notifier made by system().
    void watchSystem();

    // Replaces the block; the most recently installed one alone runs.
    void setReachableBlock(std::function<void()> block);
    bool isReachable() const { return m_reachable; }
    // Whether something reports changes to this notifier (false: the block never runs).
    bool isWatching() const { return m_watching; }

    // A reachability reported by the source; the block runs when it turns reachable.
    void reachabilityChanged(bool reachable);

signals:
    // Every reported reachability, for observers beside the one block.
    void changed(bool reachable);

private:
    std::function<void()> m_block;
    bool m_reachable = true;
    bool m_watching = false;
    bool m_system = false;
};
