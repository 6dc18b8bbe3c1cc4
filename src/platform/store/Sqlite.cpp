// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Sqlite_p.h"

#include "ColumnValue.h"

#include "StoreLog.h"
#include "ValueRow.h"

#include <platform/foundation/Archive.h>

#include <QDateTime>

#ifdef CORVANELLE_STORE_PREDICATES
#include "TextFold.h"

#endif

#include <cmath>
#include <limits>

namespace store::detail {

// Doubling each inner quote keeps the name one SQL identifier: a"b becomes "a""b" with the outer
// quotes added. The doubling comes first, so the outer pair is not doubled too.
QString quoted(const QString &identifier)
{
    QString out = identifier;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString indexName(const QString &entity, const QStringList &keys)
{
    QStringList parts;
    for (const QString &k : keys)
        parts << (k.startsWith(QLatin1Char('-')) ? k.mid(1) + QLatin1String("_desc") : k);
    return entity + QLatin1Char('_') + parts.join(QLatin1Char('_')) + QLatin1String("_idx");
}

Statement::Statement(Statement &&other) noexcept : m_stmt(other.m_stmt), m_cache(other.m_cache)
{
    // The emptied source makes its destructor return at once, so the handle is finalized or
    // released by one owner.
    other.m_stmt = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    // Without this test, assigning a statement to itself would give up its handle and then go on
    // to use it.
    if (this != &other) {
        this->~Statement();
        m_stmt = other.m_stmt;
        m_cache = other.m_cache;
        other.m_stmt = nullptr;
    }
    return *this;
}

// Ends the statement in one of three ways: nothing for an empty or moved-from object, finalize for
// one of its own, or return to the cache. The last goes through m_cache, so a statement from
// prepareCached() must be destroyed before its connection.
Statement::~Statement()
{
    if (!m_stmt)
        return;
    if (!m_cache) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // The reset ends the read or write the statement still holds open. It does not clear
    // parameters, so they are cleared separately; otherwise the next user of the same SQL would
    // inherit old values, and large blobs would stay in memory.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_cache->release(m_stmt);
}

// Dates are stored as seconds since 1970 with milliseconds as the fraction: 1500 ms becomes 1.5.
// column() and normalized() turn such numbers back the same way.
static double dateToColumn(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace store::detail

namespace store {

// Picks the column form from the variant's own type, with no attribute type to guide it. Parameter
// indexes start at 1, as in SQLite, while column indexes start at 0.
void bindColumnValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        sqlite3_bind_int64(statement, index, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        return;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // SQLite integers are signed 64-bit. A value above 9223372036854775807 is stored as a
        // floating-point number, which keeps its size but may lose low digits; a cast would make
        // it negative.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            sqlite3_bind_double(statement, index, value.toDouble());
        else
            sqlite3_bind_int64(statement, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(statement, index, value.toDouble());
        return;
    case QMetaType::QDateTime:
        if (value.toDateTime().isValid())
            sqlite3_bind_double(statement, index, detail::dateToColumn(value.toDateTime()));
        else
            sqlite3_bind_null(statement, index);
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // The byte array is local to this case, so SQLITE_TRANSIENT is needed to make SQLite copy
        // it before it goes away.
        sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
    }
    }
}

// Follows the type SQLite stored, not a declared attribute type, so a date comes back as a plain
// double and a boolean as an integer. NULL gives an invalid variant.
QVariant storedColumnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    default:
        return {};
    }
}

} // namespace store

namespace store::detail {

void Statement::bind(int index, const QVariant &value)
{
    bindColumnValue(m_stmt, index, value);
}

// Nil is bound as NULL before the type is looked at, so a nil transformable is never turned into
// an archive. Types without a case of their own go on to the generic overload.
void Statement::bind(int index, AttributeType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    switch (type) {
    case AttributeType::Transformable: {
        // An archive read and never decoded goes back as the bytes it was read as.
        const QByteArray bytes = ValueRow::isEncoded(value)
                                     ? ValueRow::encodedBytes(value)
                                     : Archive::encode(value);
        sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT);
        return;
    }
    case AttributeType::Binary: {
        // The conversion forces a blob even when the variant holds text, which the generic form
        // would store as TEXT.
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT);
        return;
    }
    default:
        bind(index, value);   // records hold values already in their type's form
        return;
    }
}

// One byte for each UTF-16 unit is enough, as the arena keeps nothing but ASCII text. The text is
// not scanned here, so "café" reserves 4 bytes although bindInPlace will end up leaving them
// unused.
qsizetype Statement::textRoom(AttributeType type, const QVariant &value)
{
    return type == AttributeType::String && value.metaType().id() == QMetaType::QString
               ? static_cast<const QString *>(value.constData())->size()
               : 0;
}

void Statement::bindInPlace(int index, AttributeType type, const QVariant &value, char *&arena)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    // The shortcuts below read the variant's storage through a cast, which is valid just for the
    // exact type tested. Any mismatch breaks out of the switch and takes the converting bind() at
    // the end.
    const int id = value.metaType().id();
    switch (type) {
    case AttributeType::String:
        if (id == QMetaType::QString) {
            const QString &text = *static_cast<const QString *>(value.constData());
            if (text.isEmpty()) {
                // Empty text has no room counted for it, so the arena pointer may be null here.
                // SQLite binds a null pointer as NULL, while the literal keeps the value an empty
                // string.
                sqlite3_bind_text64(m_stmt, index, "", 0, SQLITE_STATIC, SQLITE_UTF8);
                return;
            }
            // ASCII text is its own UTF-8; anything else takes the usual conversion.
            const ushort *from = text.utf16();
            const qsizetype size = text.size();
            qsizetype i = 0;
            // Checks and copies in one pass. If a character of 0x80 or more stops it, the bytes
            // written so far are abandoned: arena has not moved, so the next text overwrites them.
            while (i < size && from[i] < 0x80) {
                arena[i] = char(from[i]);
                ++i;
            }
            if (i == size) {
                sqlite3_bind_text64(m_stmt, index, arena, sqlite3_uint64(size), SQLITE_STATIC,
                                    SQLITE_UTF8);
                // The next text starts right after this one: "abc" moves the pointer by 3. No
                // terminator is written, since the length was given to SQLite.
                arena += size;
                return;
            }
        }
        break;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        if (id == QMetaType::LongLong) {
            sqlite3_bind_int64(m_stmt, index, *static_cast<const qint64 *>(value.constData()));
            return;
        }
        break;
    case AttributeType::Boolean:
        if (id == QMetaType::Bool) {
            sqlite3_bind_int64(m_stmt, index, *static_cast<const bool *>(value.constData()) ? 1 : 0);
            return;
        }
        break;
    case AttributeType::Double:
        if (id == QMetaType::Double) {
            sqlite3_bind_double(m_stmt, index, *static_cast<const double *>(value.constData()));
            return;
        }
        break;
    default:
        break;
    }
    bind(index, type, value);
}

// On connections made by Connection::open, extended result codes are on, so an error may be a code
// such as SQLITE_BUSY_SNAPSHOT; its low byte holds the primary code.
int Statement::step()
{
    return sqlite3_step(m_stmt);
}

QString Statement::columnText(int index) const
{
    // The text must be fetched before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted form. A NULL column gives an empty string
    // here, whereas column() gives an invalid variant.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, index));
}

QVariant Statement::column(int index, AttributeType type) const
{
    // The type is read first because SQLite leaves it undefined once another column call has
    // converted the value.
    const int kind = sqlite3_column_type(m_stmt, index);
    if (kind == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::String:
        return columnText(index);
    case AttributeType::Integer16:
        // Narrowing and then widening restores the sign: a stored 65535 is read as -1. The result
        // is still a qint64, the one integer form used in memory, and normalized() wraps in the
        // same way.
        return QVariant(qint64(qint16(sqlite3_column_int64(m_stmt, index))));
    case AttributeType::Integer32:
        return QVariant(qint64(qint32(sqlite3_column_int64(m_stmt, index))));
    case AttributeType::Integer64:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, index)));
    case AttributeType::Double:
        return QVariant(sqlite3_column_double(m_stmt, index));
    case AttributeType::Boolean:
        return QVariant(sqlite3_column_int64(m_stmt, index) != 0);
    case AttributeType::Date: {
        const double secs = sqlite3_column_double(m_stmt, index);
        // Most decimal fractions are inexact in a double, so the product can fall just under a
        // whole millisecond. Rounding keeps that millisecond where a plain cast would drop it.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secs * 1000.0)), Qt::UTC);
    }
    case AttributeType::Binary: {
        const void *data = sqlite3_column_blob(m_stmt, index);
        return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, index));
    }
    case AttributeType::Transformable: {
        const void *data = sqlite3_column_blob(m_stmt, index);
        const QByteArray bytes(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, index));
        Result<QVariant> decoded = Archive::decode(bytes);
        if (!decoded) {
            qCWarning(lcStore) << "unreadable transformable value, read as nil:"
                               << decoded.error().message;
            return {};
        }
        return decoded.value();
    }
    }
    return {};
}

// Cached statements belong to the connection and are finalized here. If a plain Statement is still
// alive, sqlite3_close_v2 delays the real close until it is finalized. m_hookData is a member, so
// it outlives this body.
Connection::~Connection()
{
    for (sqlite3_stmt *stmt : std::as_const(m_cache))
        sqlite3_finalize(stmt);
    if (m_db)
        sqlite3_close_v2(m_db);
}

namespace {
// SQLite's count of its own memory takes a process-wide lock on every allocation, and the store
// reads none of it. Turning it off is allowed only before SQLite's first use and while no other
// thread uses it, so it is done as the program is loaded, before main() starts any thread or
// any part of the program opens a database.
[[maybe_unused]] const bool g_sqliteUncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
} // namespace

Result<std::unique_ptr<Connection>> Connection::open(const QString &path, int flags)
{
    auto connection = std::make_unique<Connection>();
    connection->m_path = path;
    const QByteArray name = path.toUtf8();
    // The handle goes straight into the object because SQLite may hand one back even when opening
    // fails; the early return then closes it through the destructor. SQLITE_OPEN_NOMUTEX means two
    // threads must not use the connection at the same time. The caller's flags must supply the
    // access mode.
    const int rc = sqlite3_open_v2(name.constData(), &connection->m_db, flags | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // With no handle, as when memory runs out, there is no connection to ask for a message, so
        // the text comes from the result code.
        const QString reason = connection->m_db ? QString::fromUtf8(sqlite3_errmsg(connection->m_db))
                                                : QString::fromUtf8(sqlite3_errstr(rc));
        return Error(QStringLiteral("cannot open store %1: %2").arg(path, reason), OpenFailed);
    }
    sqlite3_extended_result_codes(connection->m_db, 1);
    // A statement that meets another connection's lock retries for up to 10000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(connection->m_db, 10000);
#ifdef CORVANELLE_STORE_PREDICATES
    registerStoreFunctions(connection->m_db);
#endif
    return connection;
}

// SQLite keeps the message of the latest call on the connection, so this must be called right
// after the failure, before another call replaces it.
Error Connection::lastError(const QString &what) const
{
    return Error(QStringLiteral("%1 (%2): %3").arg(what, m_path, QString::fromUtf8(sqlite3_errmsg(m_db))),
                 SqlFailed);
}

// Runs each statement in the text in turn and stops at the first failure. Those before it keep
// their effect unless the caller has opened a transaction and rolls it back.
Result<void> Connection::exec(const QString &sql)
{
    char *message = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_exec(m_db, text.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The three values are filled in by one arg() call, so a "%2" inside the SQL is not taken
        // for a placeholder.
        Error error(QStringLiteral("%1 (%2): %3").arg(sql.left(80), m_path,
                                                       QString::fromUtf8(message ? message : "")),
                    SqlFailed);
        // SQLite allocated the message, so it is freed with SQLite's own function, after the error
        // has taken its copy.
        sqlite3_free(message);
        return error;
    }
    return {};
}

// Compiles the first statement in the text and ignores anything after it. The result has no cache
// and finalizes itself.
Result<Statement> Connection::prepare(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        return lastError(QStringLiteral("cannot prepare \"%1\"").arg(sql.left(120)));
    return Statement(stmt);
}

bool Connection::inUse() const
{
    // Cached statements count from the moment they are handed out, even before a step. The loop
    // below adds plain ones, which count once stepped and until they are reset or run to
    // completion.
    if (!m_busy.isEmpty())
        return true;
    for (sqlite3_stmt *stmt = sqlite3_next_stmt(m_db, nullptr); stmt; stmt = sqlite3_next_stmt(m_db, stmt)) {
        if (sqlite3_stmt_busy(stmt))
            return true;
    }
    return false;
}

// The exact SQL text is the key, so a difference in spacing makes a separate entry. Values should
// be bound, not written into the text, or each value would add a statement.
Result<Statement> Connection::prepareCached(const QString &sql)
{
    if (sqlite3_stmt *stmt = m_cache.value(sql)) {
        // Sharing the handle would let the inner user reset the outer one's rows and replace its
        // parameters. The extra statement stays out of the cache and is finalized after use.
        if (m_busy.contains(stmt))
            return prepare(sql);
        m_busy.insert(stmt);
        return Statement(stmt, this);
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // The persistent flag tells SQLite the statement will be kept for long, so it avoids tying up
    // its small pool of fast memory.
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK)
        return lastError(QStringLiteral("cannot prepare \"%1\"").arg(sql.left(120)));
    m_cache.insert(sql, stmt);
    m_busy.insert(stmt);
    return Statement(stmt, this);
}

void Connection::trimCache(int limit)
{
    // An empty m_busy shows that no live Statement points into the cache, so finalizing leaves no
    // dangling handle. Past the limit the whole cache goes: with a limit of 50, 51 entries become
    // 0, not 50.
    if (m_cache.size() <= limit || !m_busy.isEmpty())
        return;
    for (sqlite3_stmt *stmt : std::as_const(m_cache))
        sqlite3_finalize(stmt);
    m_cache.clear();
}

QVariant normalized(AttributeType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    bool ok = true;
    switch (type) {
    case AttributeType::String:
        // Nearly every write of a text: the value as it is, not taken out and put back.
        if (value.metaType().id() == QMetaType::QString)
            return value;
        return value.toString();
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: {
        qint64 n = 0;
        const int id = value.metaType().id();
        if (id == QMetaType::UInt || id == QMetaType::ULongLong || id == QMetaType::ULong)
            n = qint64(value.toULongLong(&ok));
        else if (id == QMetaType::Double || id == QMetaType::Float)
            n = qint64(value.toDouble(&ok));
        else
            n = value.toLongLong(&ok);
        // Text that is not a number, such as "abc", becomes nil and not 0.
        if (!ok)
            return {};
        // Wraps to the width column() will read back, so a value is the same before saving and
        // after loading: for Integer32, 4294967295 becomes -1; for Integer16, 40000 becomes
        // -25536.
        if (type == AttributeType::Integer32)
            n = qint32(quint32(quint64(n)));   // keeps the bit pattern of 32-bit flag words
        else if (type == AttributeType::Integer16)
            n = qint16(quint16(quint64(n)));
        return QVariant(n);
    }
    case AttributeType::Double: {
        const double d = value.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    case AttributeType::Boolean:
        // Text needs its own rule because QVariant::toBool takes nearly any non-empty text as
        // true, "no" included. Here "YES", "true" and "2" are true, while "no", "0" and empty text
        // are false.
        if (value.metaType().id() == QMetaType::QString) {
            const QString s = value.toString();
            return QVariant(s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                            || s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
                            || s.toLongLong() != 0);
        }
        return QVariant(value.toBool());
    case AttributeType::Date: {
        QDateTime date = value.toDateTime();
        // What does not read as a date is tried as seconds since 1970, the column form: 1.5
        // becomes 1500 ms after the epoch. If that fails too, the value is nil.
        if (!date.isValid()) {
            const double secs = value.toDouble(&ok);
            if (!ok)
                return {};
            date = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secs * 1000.0)), Qt::UTC);
        }
        return date.toUTC();
    }
    case AttributeType::Binary:
        return value.toByteArray();
    // Kept as it is, since the typed bind() does the encoding when the value is written.
    case AttributeType::Transformable:
        return value;
    }
    return value;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // Invalid and null variants both count as nil. Nil equals nil and nothing else, so it differs
    // from 0 and from empty text.
    const bool aNil = !a.isValid() || a.isNull();
    const bool bNil = !b.isValid() || b.isNull();
    if (aNil || bNil)
        return aNil == bNil;
    // Text, the usual case, compared directly rather than through the type's comparison.
    if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString)
        return *static_cast<const QString *>(a.constData()) == *static_cast<const QString *>(b.constData());
    return a == b;
}

namespace {
// Gives each value its place in SQLite's order of storage classes. Dates rank with numbers because
// their column form is a number.
int rank(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
        return 1;
    case QMetaType::QString:
        return 2;
    default:
        return 3;
    }
}

double numberOf(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDateTime)
        return dateToColumn(v.toDateTime());
    return v.toDouble();
}
} // namespace

int compareValues(const QVariant &a, const QVariant &b)
{
    const int ra = rank(a), rb = rank(b);
    // Different classes are settled without looking at the values: the number 5 sorts before the
    // text "1".
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1: {
        const bool aInt = a.metaType().id() != QMetaType::Double && a.metaType().id() != QMetaType::QDateTime
                          && a.metaType().id() != QMetaType::Float;
        const bool bInt = b.metaType().id() != QMetaType::Double && b.metaType().id() != QMetaType::QDateTime
                          && b.metaType().id() != QMetaType::Float;
        // Whole numbers are compared as integers because a double cannot tell 9007199254740992
        // from 9007199254740993. If either side is a double or a date, both go through numberOf,
        // where a date counts as its seconds.
        if (aInt && bInt) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = numberOf(a), y = numberOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        const int c = a.toString().compare(b.toString(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        // Compares byte by byte; when one array is the start of the other, the shorter sorts
        // first.
        const int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    }
}

} // namespace store::detail
