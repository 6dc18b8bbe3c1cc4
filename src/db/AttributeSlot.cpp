// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AttributeSlot.h"

#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>

#include <QVariant>

namespace {

// Whether the record's class writes this attribute its own way: the keys its setValueForKey
// override does not hand straight to Record::setValueForKey.
bool writtenItsOwnWay(const store::Record &record, const QString &name)
{
    if (dynamic_cast<const QlBookNote *>(&record))
        return true; // a reference note passes most writes on to the note it shows
    if (dynamic_cast<const QlBook *>(&record))
        return name == QLatin1String("thumbnail");
    if (dynamic_cast<const QlTopic *>(&record))
        return name == QLatin1String("thumbnails");
    if (dynamic_cast<const QlMedia *>(&record))
        return name == QLatin1String("data");
    return false;
}

} // namespace

int AttributeSlot::indexIn(const store::Record &record)
{
    // Checking the name at the index found last is cheaper than hashing it, and stays right
    // for any other entity or model the slot meets. An entity's records are of one class.
    const store::EntityDescription &entity = record.entity();
    if (entity.name() != m_entity) {
        m_entity = entity.name();
        m_byName = writtenItsOwnWay(record, m_name);
    }
    if (m_byName)
        return -1;
    const QList<store::AttributeDescription> &attributes = entity.attributes();
    if (m_index < 0 || m_index >= attributes.size() || attributes.at(m_index).name != m_name)
        m_index = entity.indexOf(m_name);
    return m_index;
}

void AttributeSlot::set(store::Record *record, const QVariant &value)
{
    const int index = indexIn(*record);
    if (index < 0) {
        // The record's own write, or the warning of a write by name of a name it lacks.
        record->setValueForKey(m_name, value);
        return;
    }
    record->willChangeValueForKey(m_name);
    record->setPrimitiveValue(index, value);
    record->didChangeValueForKey(m_name);
}

void AttributeSlot::setText(store::Record *record, const QString &value)
{
    set(record, value.isNull() ? QVariant() : QVariant(value));
}
