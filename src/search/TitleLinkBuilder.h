// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Builds title-link dictionaries off the main thread. The titles are read from the database
// on the main thread (cheap); normalising them and making the trie (the costly part) runs on
// a worker, and the result comes back on the main thread. Only the newest request is
// delivered: a build overtaken by a later one is dropped, so the owner keeps showing its old
// dictionary until the newest one is swapped in. Main thread only.

#include "CVDictionaryTool.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class SerialQueue;

class TitleLinkBuilder final : public QObject
{
    Q_OBJECT
public:
    explicit TitleLinkBuilder(QObject *parent = nullptr);
    ~TitleLinkBuilder() override;

    // The builder of an owner, made as its child on first use.
    static TitleLinkBuilder *of(QObject *owner);

    using Done = std::function<void(TitleLinkDictionary)>;
    void build(TitleLinkSource source, Done done);
    // Requests made so far; the one with this number is the one that will be delivered.
    int generation() const { return m_generation; }

private:
    std::unique_ptr<SerialQueue> m_queue;
    int m_generation = 0;
    std::shared_ptr<std::atomic<int>> m_latest; // read by the worker to skip stale builds
};
