// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ManagedObjectCloner.h"

#include "QlModelTool.h"

#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QVarLengthArray>


store::Record *ManagedObjectCloner::cloneInContext(store::Record *record, store::Context *target)
{
    return cloneInContextTool(record, target, nullptr);
}

store::Record *ManagedObjectCloner::cloneInContextTool(store::Record *record,
                                                       store::Context *target, QlModelTool *tool)
{
    return cloneInContextToolLeavingOut(record, target, tool, {});
}

store::Record *ManagedObjectCloner::cloneInContextToolLeavingOut(store::Record *record,
                                                                 store::Context *target,
                                                                 QlModelTool *tool,
                                                                 const QStringList &leftOut)
{
    if (!record || !target)
        return nullptr;
    const QString entityName = record->entity().name();
    store::Record *copy = target->insertNewObject(entityName);
    if (!copy)
        return nullptr;
    if (tool)
        tool->setTempNote(copy->objectId());
    const store::EntityDescription &from = record->entity();
    const store::EntityDescription &to = copy->entity();
    // Within one model both sides share the description, so its places serve both: no name
    // is looked up per value on the copy's side.
    const bool sameShape = &from == &to;
    const QList<store::AttributeDescription> &attributes = to.attributes();
    auto isBlob = [](const QString &n) {
        return n == QLatin1String("data") || n == QLatin1String("thumbnail") ||
               n == QLatin1String("thumbnails");
    };
    // The places of the values left out, found once for the record rather than per value.
    QVarLengthArray<bool, 64> skipped(attributes.size(), false);
    for (const QString &name : leftOut)
        if (const int i = to.indexOf(name); i >= 0 && i < skipped.size())
            skipped[i] = true;
    auto copyValue = [&](int i) {
        if (skipped[i])
            return;
        const QString &name = attributes.at(i).name;
        if (!sameShape && from.indexOf(name) < 0)
            return;
        const QVariant value = record->valueForKey(name);
        // A fresh copy already holds nothing where the original holds nothing; most of a
        // note's values are empty, and bulk copies (trash, clones, files) write thousands.
        // Large values keep their setters, which do more than store the value.
        if (value.isNull() && !isBlob(name) && copy->primitiveValue(i).isNull())
            return;
        copy->setValueForKey(name, value);
    };
    // Names come in ascending order; the large values go last.
    for (int i = 0; i < attributes.size(); ++i)
        if (!isBlob(attributes.at(i).name))
            copyValue(i);
    for (int i = 0; i < attributes.size(); ++i)
        if (isBlob(attributes.at(i).name))
            copyValue(i);
    if (tool)
        tool->setTempNote({});
    return copy;
}
