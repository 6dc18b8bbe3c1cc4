// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Internals shared by the store's sources: RAII over SQLite handles and the conversion of
// attribute values between their in-memory and column forms. Not part of the public headers.

#include "AttributeType.h"

#include <platform/foundation/Result.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include <sqlite3.h>

namespace store::detail {

// Error codes of Error::code for store failures.
enum ErrorCode : int {
    NotADatabase = 1,   // the file is not an SQLite database
    Corrupt,            // quick_check failed
    NewerSchema,        // written by a newer model version
    OpenFailed,         // SQLite could not open the file
    SqlFailed,          // a statement failed
    InvalidModel,       // the model has bad names
    BadRequest,         // a fetch names an unknown entity or key, or its predicate is bad
    UpgradeDeclined,    // the caller did not let an upgrade of the file run
};

QString quoted(const QString &identifier);   // "name" for SQL text (names are validated first)
// The name of the index the model's keys of an entity make ("BookNote_note_date_idx",
// "BookNote_highlight_date_desc_idx" for the key "-highlight_date").
QString indexName(const QString &entity, const QStringList &keys);

class Connection;

// A prepared statement: finalized when destroyed, or reset and handed back when it came from
// a connection's cache.
class Statement
{
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt *stmt, Connection *cache = nullptr) : m_stmt(stmt), m_cache(cache) {}
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    sqlite3_stmt *get() const { return m_stmt; }
    void bind(int index, const QVariant &value);                       // generic form
    void bind(int index, AttributeType type, const QVariant &value);   // column form of a type
    // As bind(index, type, value), for a row written many times over: numbers are bound
    // straight from their variants, and text that is plain ASCII is copied to `arena`, where
    // SQLite reads it in place instead of taking a copy of its own. `arena` must have room for
    // every such text of the row (textRoom) and stay as it is until the row is stepped.
    void bindInPlace(int index, AttributeType type, const QVariant &value, char *&arena);
    // The room bindInPlace may take in the arena for a value.
    static qsizetype textRoom(AttributeType type, const QVariant &value);
    int step();                                                        // SQLITE_ROW / DONE / error
    void reset() { sqlite3_reset(m_stmt); }                            // ready to step again
    QVariant column(int index, AttributeType type) const;
    qint64 columnInt64(int index) const { return sqlite3_column_int64(m_stmt, index); }
    QString columnText(int index) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    Connection *m_cache = nullptr;
};

// One SQLite connection. Statements prepared through prepareCached() live as long as the
// connection; a statement still in use (a fetch re-entered from a record hook) is not handed
// out twice: the second caller gets a statement of its own.
class Connection
{
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens 'path'; 'create' allows making a new file. Sets the busy timeout and registers the
    // store's SQL functions.
    static Result<std::unique_ptr<Connection>> open(const QString &path, int flags);

    sqlite3 *handle() const { return m_db; }
    Result<void> exec(const QString &sql);
    Result<Statement> prepare(const QString &sql);
    Result<Statement> prepareCached(const QString &sql);
    // Drops cached statements when more than 'limit' are kept and none is in use.
    void trimCache(int limit);
    // Whether a statement of the connection is handed out or stepped and not reset yet.
    bool inUse() const;
    Error lastError(const QString &what) const;
    QString path() const { return m_path; }
    // Something the connection's hooks point at, kept alive until the connection is closed.
    void keepForHooks(std::shared_ptr<void> owner) { m_hookData = std::move(owner); }

private:
    sqlite3 *m_db = nullptr;
    std::shared_ptr<void> m_hookData;
    QString m_path;
    friend class Statement;
    void release(sqlite3_stmt *stmt) { m_busy.remove(stmt); }

    QHash<QString, sqlite3_stmt *> m_cache;
    QSet<sqlite3_stmt *> m_busy;
};

// Brings a value into the in-memory form of an attribute type (see AttributeType.h): integers
// become qint64 (32-bit and 16-bit ones sign-extended), booleans bool, dates UTC QDateTime.
// Values that cannot be converted become nil.
QVariant normalized(AttributeType type, const QVariant &value);

// Equality of two in-memory values of one type, as the store sees it.
bool sameValue(const QVariant &a, const QVariant &b);

// Order of two in-memory values as SQLite orders their column forms: nil first, then numbers,
// then text (code unit order), then blobs. Returns <0, 0, >0.
int compareValues(const QVariant &a, const QVariant &b);

} // namespace store::detail
