// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The application's network-reachability notifier. It keeps one block, which it runs each
// time the network goes from unreachable to reachable, and answers whether the network is
// reachable now. The system notifier follows the desktop's network information; where no
// backend reports reachability it says so once, answers reachable (it cannot tell otherwise)
// and never runs the block. A notifier made with the plain constructor watches nothing: its
// owner (a test) reports the changes. Main thread only.
class Reachability : public QObject
{
    Q_OBJECT
public:
    explicit Reachability(QObject *parent = nullptr);
    ~Reachability() override;

    // Loads the system's reachability backend when there is one.
    static std::unique_ptr<Reachability> system();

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
};
