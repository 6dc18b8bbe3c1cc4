// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Record.h"

#include "Context.h"
#include "FetchArena_p.h"
#include "Model.h"
#include "Sqlite_p.h"
#include "StoreLog.h"
#include "UndoManager.h"

#include <QMutex>
#include <QVarLengthArray>

namespace store {

// The row gets one slot per attribute in the entity's order, so an attribute's index is also its
// slot. Defaults go straight into the row without markDirty(), so a new record reports no
// changedValues(). The entity is kept by pointer and must outlive the record.
Record::Record(const EntityDescription &entity) : m_entity(&entity)
{
    const int n = int(entity.attributes().size());
    m_values = ValueRow(n);
    for (int i = 0; i < n; ++i) {
        const AttributeDescription &a = entity.attributes().at(i);
        if (a.defaultValue.isValid())
            m_values.set(i, detail::normalized(a.type, a.defaultValue));
    }
}

Record::~Record() = default;

// A throwing operator new may not return null, hence qBadAlloc() when the arena gives no memory.
void *Record::operator new(std::size_t size)
{
    void *memory = detail::FetchArena::allocate(detail::FetchArena::current(), size);
    if (!memory)
        qBadAlloc();
    return memory;
}

void Record::operator delete(void *record) noexcept
{
    detail::FetchArena::release(record);
}

// Dirty attributes of an unsaved insert do not count: that record is inserted, not updated.
bool Record::isUpdated() const
{
    return m_state == State::Saved && anyDirty();
}

bool Record::hasChanges() const
{
    return m_state == State::Inserted || m_state == State::Deleted || isUpdated();
}

QVariant Record::valueForKey(const QString &key)
{
    return primitiveValue(key);
}

void Record::setValueForKey(const QString &key, const QVariant &value)
{
    willChangeValueForKey(key);
    setPrimitiveValue(key, value);
    didChangeValueForKey(key);
}

QVariant Record::primitiveValue(const QString &key)
{
    // An unknown key gives a negative index, which the overload below answers with an invalid
    // QVariant.
    return primitiveValue(m_entity->indexOf(key));
}

void Record::setPrimitiveValue(const QString &key, const QVariant &value)
{
    const int index = m_entity->indexOf(key);
    if (index < 0) {
        qCWarning(lcStore) << "entity" << m_entity->name() << "has no attribute" << key;
        return;
    }
    setPrimitiveValue(index, value);
}

QVariant Record::primitiveValue(int index)
{
    if (index < 0 || index >= m_values.size())
        return {};
    fireFault();
    return m_values.at(index);
}

void Record::setPrimitiveValue(int index, const QVariant &value)
{
    if (index < 0 || index >= m_values.size())
        return;
    // The values must be loaded before the undo baseline and the stored row are taken from them
    // below.
    fireFault();
    const QVariant next = detail::normalized(m_entity->attributes().at(index).type, value);
    // The value before the first write since the last processing is what undo goes back to;
    // only a context that records undo needs it, only while it records (a write made with
    // registration off is no step of anyone's), and only for a record that undo does not
    // simply take away.
    if (m_context && !m_insertedSinceProcess) {
        // The contains() check lets the first write win: with 1 written to 2 and then 3, the
        // baseline stays 1.
        if (const UndoManager *undo = m_context->undoManager();
            undo && undo->isUndoRegistrationEnabled() && !(m_unsaved && m_unsaved->undoBaseline.contains(index)))
            unsaved().undoBaseline.insert(index, m_values.at(index));
    }
    // Must come before the set: while m_stored is Values, stored() is m_values itself, and
    // committedValues() would return the new value. Later writes find Own and change nothing here.
    keepStoredApart();
    m_values.set(index, next);
    ++m_changeCount;
    // The old and new values are not compared, so writing an equal value still marks the attribute
    // dirty and raises the count.
    markDirty(index);
    if (m_context)
        m_context->touched(this, &index, 1);
}

void Record::setPrimitiveValues(const Write *writes, qsizetype count)
{
    // Holds the valid indexes in write order, repeats included. With none, the call returns
    // without firing the fault.
    QVarLengthArray<int, 8> written;
    for (qsizetype k = 0; k < count; ++k) {
        if (writes[k].attributeIndex >= 0 && writes[k].attributeIndex < m_values.size())
            written.append(writes[k].attributeIndex);
    }
    if (written.isEmpty())
        return;
    fireFault();
    // As setPrimitiveValue() decides it for each write: nothing in between changes the switch.
    bool keepBaseline = false;
    if (m_context && !m_insertedSinceProcess) {
        const UndoManager *undo = m_context->undoManager();
        keepBaseline = undo && undo->isUndoRegistrationEnabled();
    }
    keepStoredApart();
    for (qsizetype k = 0; k < count; ++k) {
        const int index = writes[k].attributeIndex;
        if (index < 0 || index >= m_values.size())
            continue;
        const QVariant next = detail::normalized(m_entity->attributes().at(index).type, writes[k].value);
        // An index given twice keeps the value from before the first of its writes, as the second
        // finds the baseline present.
        if (keepBaseline && !unsaved().undoBaseline.contains(index))
            unsaved().undoBaseline.insert(index, m_values.at(index));
        m_values.set(index, next);
        ++m_changeCount;
        markDirty(index);
    }
    if (m_context)
        m_context->touched(this, written.constData(), written.size());
}

void Record::willChangeValueForKey(const QString &) {}
void Record::didChangeValueForKey(const QString &) {}
void Record::prepareForDeletion() {}
void Record::awakeFromFetch() {}

QVariantMap Record::changedValues()
{
    QVariantMap changes;
    fireFault();
    for (int i = 0; i < m_values.size(); ++i) {
        if (isDirty(i))
            changes.insert(m_entity->attributes().at(i).name, m_values.at(i));
    }
    return changes;
}

QVariantMap Record::committedValues()
{
    QVariantMap values;
    fireFault();
    // Taken after the fault has fired, since loading can change which row stored() refers to.
    const ValueRow &row = stored();
    for (int i = 0; i < row.size(); ++i)
        values.insert(m_entity->attributes().at(i).name, row.at(i));
    return values;
}

// While m_stored is Own, stored() reads through m_unsaved, so it must not be freed then;
// m_listedChanged likewise guards changeSeq. Set bits are counted because clearDirty() leaves the
// array at its full size.
void Record::dropUnsavedIfIdle()
{
    if (m_unsaved && m_stored != Stored::Own && m_unsaved->undoBaseline.isEmpty()
        && m_unsaved->insertSeq == 0 && m_unsaved->pendingSlot < 0 && !m_listedChanged
        && m_unsaved->dirty.count(true) == 0)
        m_unsaved.reset();
}

void Record::fireFault()
{
    if (!m_fault)
        return;
    // Cleared before loading, so reading a value during the load does not start another one.
    m_fault = false;
    if (m_context)
        m_context->loadValues(this);
}

namespace {
QMutex &registryLock()
{
    // Function-local statics are built on first use, so registerClass() also works from another
    // file's static initializers.
    static QMutex lock;
    return lock;
}
QHash<QString, Record::Factory> &registry()
{
    static QHash<QString, Record::Factory> factories;
    return factories;
}
} // namespace

void Record::registerClass(const QString &entity, Factory factory)
{
    QMutexLocker locker(&registryLock());
    // Registering an entity again replaces its earlier factory.
    registry().insert(entity, std::move(factory));
}

std::unique_ptr<Record> Record::create(const EntityDescription &entity)
{
    Factory factory;
    {
        QMutexLocker locker(&registryLock());
        // The factory is copied out and called after the lock is released: QMutex is not
        // recursive, so a factory that itself used the registry would deadlock.
        factory = registry().value(entity.name());
    }
    if (factory) {
        // A factory that returns null falls through to a plain Record, so the result is never
        // null.
        if (std::unique_ptr<Record> record = factory(entity))
            return record;
    }
    return std::make_unique<Record>(entity);
}

} // namespace store
