// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TitleLinkBuilder.h"

#include <platform/foundation/SerialQueue.h>

#include <QCoreApplication>
#include <QPointer>

TitleLinkBuilder::TitleLinkBuilder(QObject *parent)
    : QObject(parent),
      m_queue(std::make_unique<SerialQueue>()),
      m_latest(std::make_shared<std::atomic<int>>(0))
{
}

TitleLinkBuilder::~TitleLinkBuilder() = default;

TitleLinkBuilder *TitleLinkBuilder::of(QObject *owner)
{
    // Direct children only, so a builder belonging to an object deeper under the owner is not
    // taken for the owner's.
    auto *builder = owner->findChild<TitleLinkBuilder *>(QString(), Qt::FindDirectChildrenOnly);
    return builder ? builder : new TitleLinkBuilder(owner);
}

void TitleLinkBuilder::build(TitleLinkSource source, Done done)
{
    const int generation = ++m_generation;
    // The worker compares against this shared atomic, so it need not touch the builder, whose
    // m_generation belongs to the main thread.
    m_latest->store(generation);
    QPointer<TitleLinkBuilder> self(this);
    m_queue->async([self, generation, latest = m_latest, source = std::move(source),
                    done = std::move(done)] {
        // A request already overtaken is not built at all.
        if (latest->load() != generation)
            return;
        auto built = std::make_shared<TitleLinkDictionary>();
        *built = CVDictionaryTool::build(source);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, built, done] {
                // Checked again on the main thread: if request 2 arrives while 1 is being built, 1
                // has passed the worker's test but is dropped here. A builder destroyed meanwhile
                // leaves self null.
                if (self && generation == self->m_generation && done)
                    done(std::move(*built));
            },
            Qt::QueuedConnection);
    });
}
