// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteIdIndex.h"

#include "DbQuery_p.h"
#include "WholeStore_p.h"

#include <platform/store/Model.h>

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QVariant>

#include <sqlite3.h>

#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcNoteIdIndex, "db.noteids")

namespace noteidindex {

namespace {

struct Db
{
    sqlite3 *handle = nullptr;
    ~Db() { sqlite3_close(handle); }

    Error error(const QString &what) const
    {
        return Error(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(handle))));
    }

    Result<void> exec(const QString &sql) const
    {
        if (sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return error(sql);
        return {};
    }
};

// One statement with text binds; rows come back as strings (or 64-bit keys).
class Query
{
public:
    Query(const Db &db, const QString &sql)
    {
        if (sqlite3_prepare_v2(db.handle, sql.toUtf8().constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    int step() { return sqlite3_step(m_stmt); }
    qint64 key(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column)) : QString();
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

struct Row
{
    qint64 key;
    QString noteid;
    QString topicid;
};

QString pk()
{
    return QString::fromLatin1(store::kPrimaryKeyColumn);
}

Result<std::vector<Row>> sharedIdRows(const Db &db)
{
    Query rows(db, QStringLiteral("SELECT %1, noteid, topicid FROM BookNote WHERE noteid IN "
                                  "(SELECT noteid FROM BookNote WHERE noteid <> '' GROUP BY noteid "
                                  "HAVING count(*) > 1) ORDER BY noteid, %1")
                       .arg(pk()));
    if (!rows.ok())
        return db.error(QStringLiteral("cannot look for shared note ids"));
    std::vector<Row> out;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW)
        out.push_back({rows.key(0), rows.text(1), rows.text(2)});
    if (rc != SQLITE_DONE)
        return db.error(QStringLiteral("cannot look for shared note ids"));
    return out;
}

// Points the notes and the root list of one notebook at a note's new id, as import does for
// the notes it renames.
Result<void> followInNotebook(const Db &db, const QString &topicid, const QString &oldId,
                              const QString &newId)
{
    const QHash<QString, QString> map{{oldId, newId}};
    for (const QString &column : {QStringLiteral("groupnoteid"), QStringLiteral("evernoteid")}) {
        Query update(db, QStringLiteral("UPDATE BookNote SET %1 = ?1 WHERE topicid = ?2 AND %1 = ?3")
                             .arg(column));
        update.bind(1, newId);
        update.bind(2, topicid);
        update.bind(3, oldId);
        if (!update.ok() || update.step() != SQLITE_DONE)
            return db.error(QStringLiteral("cannot point %1 at a new note id").arg(column));
    }
    for (const QString &table : {QStringLiteral("BookNote"), QStringLiteral("Topic")}) {
        std::vector<std::pair<qint64, QString>> changed;
        {
            Query lists(db, QStringLiteral("SELECT %1, mindlinks FROM %2 WHERE topicid = ?1 AND "
                                           "instr(mindlinks, ?2) > 0")
                                .arg(pk(), table));
            lists.bind(1, topicid);
            lists.bind(2, oldId);
            if (!lists.ok())
                return db.error(QStringLiteral("cannot read the note lists of %1").arg(table));
            while (lists.step() == SQLITE_ROW) {
                const QString before = lists.text(1);
                const QString after = wholestore::mapNoteIds(before, map);
                if (after != before)
                    changed.emplace_back(lists.key(0), after);
            }
        }
        for (const auto &[key, links] : changed) {
            Query update(db, QStringLiteral("UPDATE %1 SET mindlinks = ?1 WHERE %2 = ?2").arg(table, pk()));
            update.bind(1, links);
            update.bind(2, key);
            if (!update.ok() || update.step() != SQLITE_DONE)
                return db.error(QStringLiteral("cannot rewrite the note lists of %1").arg(table));
        }
    }
    return {};
}

Result<int> reidentify(const Db &db)
{
    Result<std::vector<Row>> rows = sharedIdRows(db);
    if (!rows)
        return rows.error();
    int renamed = 0;
    const Row *oldest = nullptr;
    for (const Row &row : *rows) {
        if (!oldest || oldest->noteid != row.noteid) {
            oldest = &row;   // rows come by id, then by age: the first keeps the id
            continue;
        }
        const QString fresh = wholestore::newUuid();
        const QString id = row.noteid.startsWith(dbquery::kTrashPrefix) ? dbquery::toTrashId(fresh) : fresh;
        Query update(db, QStringLiteral("UPDATE BookNote SET noteid = ?1 WHERE %1 = ?2").arg(pk()));
        update.bind(1, id);
        update.bind(2, row.key);
        if (!update.ok() || update.step() != SQLITE_DONE)
            return db.error(QStringLiteral("cannot give a note a new id"));
        // In one notebook, the references cannot tell the two apart: they stay with the oldest.
        if (row.topicid != oldest->topicid && !row.topicid.isEmpty()) {
            if (Result<void> followed = followInNotebook(db, row.topicid, row.noteid, id); !followed)
                return followed.error();
        }
        qCWarning(lcNoteIdIndex) << "a note shared the id" << row.noteid << "with an older one; it is now" << id;
        ++renamed;
    }
    return renamed;
}

} // namespace

QString indexName()
{
    return QStringLiteral("BookNote_noteid_unique");
}

Result<int> ensureUniqueNoteIds(const QString &path)
{
    auto db = std::make_unique<Db>();
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db->handle, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        return db->error(QStringLiteral("cannot open %1").arg(path));
    sqlite3_busy_timeout(db->handle, 5000);
    {
        Query present(*db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
        present.bind(1, indexName());
        if (!present.ok())
            return db->error(QStringLiteral("cannot read the indexes of %1").arg(path));
        if (present.step() == SQLITE_ROW)
            return 0;
    }
    if (Result<void> begin = db->exec(QStringLiteral("BEGIN IMMEDIATE")); !begin)
        return begin.error();
    Result<int> renamed = reidentify(*db);
    if (renamed) {
        if (Result<void> indexed =
                db->exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON BookNote (noteid) "
                                        "WHERE noteid <> ''")
                             .arg(indexName()));
            !indexed)
            renamed = indexed.error();
    }
    if (!renamed) {
        db->exec(QStringLiteral("ROLLBACK"));
        return renamed.error();
    }
    if (Result<void> commit = db->exec(QStringLiteral("COMMIT")); !commit) {
        db->exec(QStringLiteral("ROLLBACK"));
        return commit.error();
    }
    return renamed;
}

} // namespace noteidindex
