// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ManagedObjectCloner.h"

#include "QlModelTool.h"

#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <algorithm>

store::Record *ManagedObjectCloner::cloneInContext(store::Record *record, store::Context *target)
{
    return cloneInContextTool(record, target, nullptr);
}

store::Record *ManagedObjectCloner::cloneInContextTool(store::Record *record,
                                                       store::Context *target, QlModelTool *tool)
{
    if (!record || !target)
        return nullptr;
    const QString entityName = record->entity().name();
    store::Record *copy = target->insertNewObject(entityName);
    if (!copy)
        return nullptr;
    if (tool)
        tool->setTempNote(copy->objectId());
    QStringList names = copy->entity().attributeNames();
    auto isBlob = [](const QString &n) {
        return n == QLatin1String("data") || n == QLatin1String("thumbnail") ||
               n == QLatin1String("thumbnails");
    };
    // Names come in ascending order; the large values go last.
    std::stable_partition(names.begin(), names.end(),
                          [&isBlob](const QString &n) { return !isBlob(n); });
    for (const QString &name : names) {
        if (record->entity().indexOf(name) < 0)
            continue;
        copy->setValueForKey(name, record->valueForKey(name));
    }
    if (tool)
        tool->setTempNote({});
    return copy;
}
