// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ObjectId.h"
#include "ValueRow.h"

#include <QBitArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <initializer_list>
#include <memory>

namespace store {

class Context;
class EntityDescription;

// A managed record: the values of one row of an entity, owned by the context it was fetched
// into or inserted into. Borrow records while their context lives, on the context's thread;
// other threads get the objectId() and look the record up in their own context.
//
// Subclasses (one per entity, registered with registerClass) add typed accessors and may
// override valueForKey()/setValueForKey() to give a key custom behaviour; generic code (the
// record cloner, archives) goes through those two so the custom behaviour applies. Plain C++
// members of a subclass are transient: never stored.
//
// Writes: setValueForKey() = willChangeValueForKey + setPrimitiveValue + didChangeValueForKey.
// setPrimitiveValue() alone also records the change for saving and undo; the will/did hooks are
// for subclasses that want to observe writes.
class Record
{
public:
    // A record not in any context yet; insert it with Context::insertObject().
    explicit Record(const EntityDescription &entity);
    virtual ~Record();
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    // Records made while a fetch has its arena set take their memory there, side by side in the
    // order of its rows (see FetchArena); any other from the heap.
    static void *operator new(std::size_t size);
    static void operator delete(void *record) noexcept;

    const EntityDescription &entity() const { return *m_entity; }
    const ObjectId &objectId() const { return m_id; }
    Context *context() const { return m_context; }

    bool isInserted() const { return m_state == State::Inserted; }
    bool isDeleted() const { return m_state == State::Deleted || m_state == State::Gone; }
    bool isFault() const { return m_fault; }
    bool isUpdated() const;               // saved record with unsaved value changes
    bool hasChanges() const;              // inserted, deleted or updated

    // Key-value access by attribute name; overridable for custom accessors.
    virtual QVariant valueForKey(const QString &key);
    virtual void setValueForKey(const QString &key, const QVariant &value);

    // Raw access to the stored value (fires a fault). Unknown keys read nil and are not written.
    // Values are held in the attribute type's in-memory form (see AttributeType.h).
    QVariant primitiveValue(const QString &key);
    void setPrimitiveValue(const QString &key, const QVariant &value);
    QVariant primitiveValue(int attributeIndex);
    void setPrimitiveValue(int attributeIndex, const QVariant &value);
    // One attribute's new value, for setPrimitiveValues().
    struct Write
    {
        int attributeIndex;
        QVariant value;
    };
    // Writes several attributes in turn exactly as setPrimitiveValue() of each would (the same
    // values, undo, change marks, save and notifications), with the record's values loaded,
    // its undo switch read and its context told once: a refresh writes several attributes of
    // every note of a chapter. Indexes out of range are skipped.
    void setPrimitiveValues(const Write *writes, qsizetype count);
    void setPrimitiveValues(std::initializer_list<Write> writes)
    {
        setPrimitiveValues(writes.begin(), qsizetype(writes.size()));
    }
    // The stored value as the record holds it, not copied (fires a fault); nil for an index out
    // of range. For passes reading one attribute of many records: the reference lasts until
    // this record's values next change.
    const QVariant &heldValue(int attributeIndex)
    {
        if (attributeIndex < 0 || attributeIndex >= m_values.size())
            return ValueRow::nil();
        if (m_fault)
            fireFault();
        return m_values.at(attributeIndex);
    }
    // heldValue() of several attributes, with the fault checked and the row looked up once;
    // each reference lasts as heldValue()'s does.
    void heldValues(const int *attributeIndexes, const QVariant **values, int count)
    {
        if (m_fault)
            fireFault();
        m_values.atEach(attributeIndexes, values, count);
    }
    // Ask for the memory a read of the record's values touches, so a pass over many records
    // fetches their scattered memory side by side: prefetchRecord() some records ahead, then
    // prefetchValues() (which reads the record) once that has arrived.
    void prefetchRecord() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_values);
        __builtin_prefetch(reinterpret_cast<const char *>(&m_values) + sizeof m_values - 1);
    }
    void prefetchValues() const { m_values.prefetch(); }

    // Hooks around a write through setValueForKey(); the default does nothing.
    virtual void willChangeValueForKey(const QString &key);
    virtual void didChangeValueForKey(const QString &key);
    // Called once when the record is deleted from its context, before the delete is saved.
    virtual void prepareForDeletion();
    // Called after values were loaded from the store into the record.
    virtual void awakeFromFetch();

    // Counts the changes of the values held in memory, whatever made them: writes, fetches,
    // faults, saves, rollbacks, refreshes and merges. A reader that kept the count knows the
    // values are the same while it is unchanged (without reading or comparing them).
    quint64 changeCount() const { return m_changeCount; }

    // Attributes changed since the last save, with their new values.
    QVariantMap changedValues();
    // The values last read from or written to the store.
    QVariantMap committedValues();

    // Registry of record classes: a fetch of an entity makes records of the registered class
    // (plain Record when none). Thread-safe.
    using Factory = std::function<std::unique_ptr<Record>(const EntityDescription &)>;
    static void registerClass(const QString &entity, Factory factory);
    static std::unique_ptr<Record> create(const EntityDescription &entity);

private:
    friend class Context;
    enum class State : quint8 { Detached, Inserted, Saved, Deleted, Gone };

    void fireFault();

    // What a record holds only while it has changes not saved or not processed yet, or is an
    // unsaved insert: most records of a large notebook are read and never written, and each held
    // these (some 90 bytes) for nothing.
    struct Unsaved
    {
        ValueRow stored;                     // the stored row while it differs (see stored())
        QBitArray dirty;                     // attributes written since the last save; empty: none
        QHash<int, QVariant> undoBaseline;   // values before writes not yet processed
        quint64 insertSeq = 0;               // order of an unsaved insert; 0 when not one
        qsizetype pendingSlot = -1;          // place among its entity's unsaved inserts; -1 when not one
        quint64 changeSeq = 0;               // order in the context's list of saved records with changes
    };
    Unsaved &unsaved()
    {
        if (!m_unsaved)
            m_unsaved = std::make_unique<Unsaved>();
        return *m_unsaved;
    }
    // Lets them go once nothing in them is held any more.
    void dropUnsavedIfIdle();
    quint64 insertSeq() const { return m_unsaved ? m_unsaved->insertSeq : 0; }
    qsizetype pendingSlot() const { return m_unsaved ? m_unsaved->pendingSlot : -1; }
    quint64 changeSeq() const { return m_unsaved ? m_unsaved->changeSeq : 0; }
    void setInsertSeq(quint64 seq)
    {
        if (seq != 0 || m_unsaved)
            unsaved().insertSeq = seq;
    }
    void setPendingSlot(qsizetype slot)
    {
        if (slot >= 0 || m_unsaved)
            unsaved().pendingSlot = slot;
    }
    // The change flags: an attribute written since the last save.
    bool isDirty(int index) const
    {
        return m_unsaved && index < m_unsaved->dirty.size() && m_unsaved->dirty.testBit(index);
    }
    bool anyDirty() const { return m_unsaved && m_unsaved->dirty.count(true) > 0; }
    void markDirty(int index)
    {
        QBitArray &dirty = unsaved().dirty;
        if (dirty.size() != m_values.size())
            dirty.resize(m_values.size());
        dirty.setBit(index);
    }
    void markAllDirty() { unsaved().dirty.fill(true, m_values.size()); }
    void clearDirty(int index)
    {
        if (m_unsaved && index < m_unsaved->dirty.size())
            m_unsaved->dirty.clearBit(index);
    }
    void clearAllDirty()
    {
        if (m_unsaved)
            m_unsaved->dirty.clear();
    }
    bool hasUndoBaseline() const { return m_unsaved && !m_unsaved->undoBaseline.isEmpty(); }
    void clearUndoBaseline()
    {
        if (m_unsaved)
            m_unsaved->undoBaseline.clear();
    }

    // The values last read from or written to the store: none for a record never saved (or a
    // fault); while the record has no unsaved writes, its values themselves, so most records
    // of a large notebook hold one row; from the first write on, a row of their own.
    enum class Stored : quint8 { None, Values, Own };
    const ValueRow &stored() const
    {
        return m_stored == Stored::Values ? m_values : m_stored == Stored::Own ? m_unsaved->stored : s_noRow;
    }
    bool hasStored() const { return m_stored != Stored::None; }
    // The stored row becomes the values as they are now.
    void storeValues()
    {
        if (m_unsaved)
            m_unsaved->stored.clear();
        m_stored = Stored::Values;
    }
    void clearStored()
    {
        if (m_unsaved)
            m_unsaved->stored.clear();
        m_stored = Stored::None;
    }
    void setStored(ValueRow row)
    {
        unsaved().stored = std::move(row);
        m_stored = Stored::Own;
    }
    ValueRow &ownStored()
    {
        Q_ASSERT(m_stored == Stored::Own);
        return m_unsaved->stored;
    }
    // Before the values change while they are the stored row: the stored row keeps what they
    // were (sharing their storage until the change copies it, as a row's copy does).
    void keepStoredApart()
    {
        if (m_stored == Stored::Values)
            setStored(m_values);
    }
    static inline const ValueRow s_noRow{};

    const EntityDescription *m_entity;
    Context *m_context = nullptr;
    ObjectId m_id;
    State m_state = State::Detached;
    Stored m_stored = Stored::None;
    bool m_fault = false;
    bool m_touched = false;          // in the context's list of records written since processing
    bool m_listedChanged = false;    // in the context's list of saved records with changes
    // Inserted (or brought back) since the last processing: undo takes the whole record away,
    // so its writes need no values to go back to.
    bool m_insertedSinceProcess = false;
    ValueRow m_values;
    std::unique_ptr<Unsaved> m_unsaved;   // null while it would hold nothing
    quint64 m_changeCount = 0;       // see changeCount()
    // The store's data version (as this context's connection counts other connections'
    // commits) before the stored row was read: while it has not moved, the stored row is the
    // snapshot. -1 when unknown.
    qint64 m_readVersion = -1;
};

// Registers T (constructible from an EntityDescription) as the class of an entity's records.
template<typename T>
void registerRecordClass(const QString &entity)
{
    Record::registerClass(entity, [](const EntityDescription &e) { return std::make_unique<T>(e); });
}

} // namespace store
