// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteIdIndex.h"

#include "DbQuery_p.h"
#include "WholeStore_p.h"

#include "QlModelTool.h"

#include <platform/store/Context.h>
#include <platform/store/Model.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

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

// Gives each newer note of a shared id a fresh one, in a context of its own over the store, and
// points its own notebook's references at it the way import points them at notes it renames:
// child lists, groups, linked notes, note links in comments, the root list and options, the
// activities and the sync snapshots. Saved in one transaction.
Result<int> reidentify(const Db &db, const std::shared_ptr<store::Store> &store)
{
    Result<std::vector<Row>> rows = sharedIdRows(db);
    if (!rows)
        return rows.error();
    if (rows->empty())
        return 0;
    Result<std::unique_ptr<store::Context>> made = store::Context::create(store);
    if (!made)
        return made.error();
    store::Context &context = *made.value();
    const std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstanceWith(&context);

    // Every id is told apart first, so the lookups below find one note per id.
    int renamed = 0;
    QHash<QString, QHash<QString, QString>> byNotebook;   // topicid → old id → new id
    const Row *oldest = nullptr;
    for (const Row &row : *rows) {
        if (!oldest || oldest->noteid != row.noteid) {
            oldest = &row;   // rows come by id, then by age: the first keeps the id
            continue;
        }
        store::Record *note = context.existingObjectWithId(
            store::ObjectId(store->identifier(), QStringLiteral("BookNote"), row.key));
        if (!note)
            return Error(QStringLiteral("cannot read the note %1").arg(row.noteid));
        const QString fresh = wholestore::newUuid();
        const QString id = row.noteid.startsWith(dbquery::kTrashPrefix) ? dbquery::toTrashId(fresh) : fresh;
        note->setValueForKey(dbquery::kNoteid, id);
        // In one notebook, the references cannot tell the two apart: they stay with the oldest.
        if (row.topicid != oldest->topicid && !row.topicid.isEmpty())
            byNotebook[row.topicid].insert(row.noteid, id);
        qCWarning(lcNoteIdIndex) << "a note shared the id" << row.noteid << "with an older one; it is now" << id;
        ++renamed;
    }
    for (auto it = byNotebook.cbegin(); it != byNotebook.cend(); ++it) {
        const QVariantList topic{it.key()};
        const QString inNotebook = QStringLiteral("topicid = %@");
        QStringList noteIds;
        for (store::Record *note : tool->fetchRecords(dbquery::request(QStringLiteral("BookNote"), inNotebook, topic)))
            noteIds << note->primitiveValue(dbquery::kNoteid).toString();
        wholestore::followRenamedIds(tool.get(), noteIds, it.value());
        wholestore::followRenamedIdsInTopic(tool->getTopicFromId(it.key()), it.value());
        for (const QString &entity : {QStringLiteral("Activity"), QStringLiteral("BookNoteSync")})
            wholestore::followRenamedIdsInRecords(
                tool->fetchRecords(dbquery::request(entity, inNotebook, topic)), it.value());
    }
    if (Result<void> saved = context.save(); !saved)
        return saved.error();
    return renamed;
}

} // namespace

QString indexName()
{
    return QStringLiteral("BookNote_noteid_unique");
}

Result<int> ensureUniqueNoteIds(const std::shared_ptr<store::Store> &store)
{
    if (!store)
        return 0;
    // Asked at every start: the store's own connection answers without reading the schema
    // again, and only a missing index needs a connection of this check's own.
    Result<bool> present = store->hasIndex(indexName());
    if (!present)
        return present.error();
    if (*present)
        return 0;
    const QString path = store->path();
    auto db = std::make_unique<Db>();
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db->handle, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        return db->error(QStringLiteral("cannot open %1").arg(path));
    sqlite3_busy_timeout(db->handle, 5000);
    // The new ids and what follows them are saved first; a kill before the index leaves notes
    // that no longer share ids, and the next opening only adds the index.
    Result<int> renamed = reidentify(*db, store);
    if (!renamed)
        return renamed.error();
    if (Result<void> indexed =
            db->exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON BookNote (noteid) "
                                    "WHERE noteid <> ''")
                         .arg(indexName()));
        !indexed)
        return indexed.error();
    return renamed;
}

} // namespace noteidindex
