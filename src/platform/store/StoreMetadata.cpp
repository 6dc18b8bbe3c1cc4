// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StoreMetadata.h"

#include "Sqlite_p.h"
#include "Store.h"

#include <sqlite3.h>

namespace store::metadata {

namespace {

// Compared exactly, case included: "version" is refused while "Version" passes as a caller's key.
// An empty key counts as the store's own too.
bool storesOwn(const QString &key)
{
    return key.isEmpty() || key == QLatin1String("version") || key == QLatin1String("identifier") ||
           key == QLatin1String(Store::saveStampKey());
}

Error refused(const QString &key)
{
    return Error(QStringLiteral("the metadata key \"%1\" is the store's own").arg(key));
}

} // namespace

Result<QString> value(const Store &store, const QString &key)
{
    if (storesOwn(key))
        return refused(key);
    // Declared before the statement, so the statement, destroyed in reverse order, goes while its
    // connection is still open.
    Result<std::unique_ptr<detail::Connection>> db = store.connect();
    if (!db)
        return db.error();
    Result<detail::Statement> read =
        (*db)->prepare(QStringLiteral("SELECT value FROM store_metadata WHERE key = ?1"));
    if (!read)
        return read.error();
    read->bind(1, QVariant(key));
    const int rc = read->step();
    // No row is a success with an empty string; an error means the read itself failed.
    if (rc == SQLITE_DONE)
        return QString();
    if (rc != SQLITE_ROW)
        return (*db)->lastError(QStringLiteral("cannot read the metadata of %1").arg(store.path()));
    return read->columnText(0);
}

// Calls no noteSaveCommitted(), so this write does not count as a save there: observers are not
// told of the new value.
Result<void> setValue(Store &store, const QString &key, const QString &value)
{
    if (storesOwn(key))
        return refused(key);
    // Asked before the yield below, so a refused write makes nobody roll back rows.
    if (store.readOnly())
        return Error(QStringLiteral("%1 is open for reading only").arg(store.path()));
    // Rows written ahead of a save hold the write lock: they give way, as for a save.
    store.yieldWriteAhead(nullptr);
    Result<std::unique_ptr<detail::Connection>> db = store.connect();
    if (!db)
        return db.error();
    // Replacing relies on `key` being unique in the table; without that, a second row would be
    // added.
    Result<detail::Statement> write = (*db)->prepare(
        QStringLiteral("INSERT OR REPLACE INTO store_metadata (key, value) VALUES (?1, ?2)"));
    if (!write)
        return write.error();
    write->bind(1, QVariant(key));
    write->bind(2, QVariant(value));
    if (write->step() != SQLITE_DONE)
        return (*db)->lastError(QStringLiteral("cannot write the metadata of %1").arg(store.path()));
    return {};
}

} // namespace store::metadata
