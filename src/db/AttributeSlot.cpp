// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AttributeSlot.h"

#include <platform/store/Model.h>
#include <platform/store/Record.h>

#include <QVariant>

int AttributeSlot::indexIn(const store::EntityDescription &entity)
{
    // Checking the name at the index found last is cheaper than hashing it, and stays right
    // for any other entity or model the slot meets.
    const QList<store::AttributeDescription> &attributes = entity.attributes();
    if (m_index < 0 || m_index >= attributes.size() || attributes.at(m_index).name != m_name)
        m_index = entity.indexOf(m_name);
    return m_index;
}

void AttributeSlot::set(store::Record *record, const QVariant &value)
{
    const int index = indexIn(record->entity());
    if (index < 0) {
        record->setValueForKey(m_name, value); // warns as a write by name does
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
