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
        const QVariant value = record->valueForKey(name);
        // A fresh copy already holds nothing where the original holds nothing; most of a
        // note's values are empty, and bulk copies (trash, clones, files) write thousands.
        // Large values keep their setters, which do more than store the value.
        if (value.isNull() && !isBlob(name) && copy->primitiveValue(name).isNull())
            continue;
        copy->setValueForKey(name, value);
    }
    if (tool)
        tool->setTempNote({});
    return copy;
}
