// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapSketchMedia.h"
#include <platform/foundation/ProviderSlot.h>

#include "MapSketchCells.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>

namespace mindmap {

// Decides which media hashes left by sketch saves can go, and holds the object that removes media.
// The guard gathers hashes from undo records, then filters candidates against that set and against
// the stored notes. Both the guard and the removal slot are process-wide, and undo records must be
// remembered before candidates are checked, or their hashes count as free.
void SketchMediaRemoval::removeMedias(const QStringList &) {}

namespace {
std::unique_ptr<SketchMediaRemoval> &slot()
{
    static std::unique_ptr<SketchMediaRemoval> removal;
    return removal;
}
} // namespace

void SketchMediaRemoval::install(std::unique_ptr<SketchMediaRemoval> removal)
{
    slot() = std::move(removal);
}

SketchMediaRemoval *SketchMediaRemoval::installed()
{
    static SketchMediaRemoval standIn;
    return slot() ? slot().get() : &standIn;
}

PROVIDER_SLOT("mindmap::SketchMediaRemoval", [] { return !slot(); });

void SketchMediaGuard::remember(const QVariantMap &record)
{
    for (const char *key : {"oldSubNotes", "newSubNotes"})
        for (const QString &h : sketchCellHashes(record.value(QLatin1String(key)).toList()))
            m_undo.insert(h);
}

QStringList SketchMediaGuard::unreferenced(QlModelTool &tool, const QStringList &hashes) const
{
    QStringList out;
    for (const QString &h : hashes) {
        // The set lookup comes first because it spares a store fetch for each hash an undo record
        // holds.
        if (m_undo.contains(h))
            continue;
        store::FetchRequest request(QlBookNote::entityName());
        request.setPredicate(store::Predicate::contains(QStringLiteral("media_list"), h));
        // One note naming the hash is enough to keep it.
        request.setFetchLimit(1);
        if (!tool.fetchIds(request).isEmpty())
            continue;
        out.append(h);
    }
    return out;
}

SketchMediaGuard &sketchMediaGuard()
{
    static SketchMediaGuard guard;
    return guard;
}

} // namespace mindmap
