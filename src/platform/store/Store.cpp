// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Store.h"

#include "LogCopier.h"
#include "Model.h"
#include "Sqlite_p.h"
#include "StoreLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <atomic>

namespace store {

using detail::Connection;
using detail::quoted;
using detail::indexName;

namespace {

const char kMetadataTable[] = "store_metadata";

QString columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
    case AttributeType::Date:
        return QStringLiteral("REAL");
    case AttributeType::Binary:
    case AttributeType::Transformable:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

// A DEFAULT clause for a column added to existing rows, so they read the attribute's default.
QString defaultClause(const AttributeDescription &a)
{
    const QVariant v = detail::normalized(a.type, a.defaultValue);
    if (!v.isValid())
        return {};
    switch (a.type) {
    case AttributeType::String: {
        QString s = v.toString();
        s.replace(QLatin1Char('\''), QLatin1String("''"));
        return QStringLiteral(" DEFAULT '%1'").arg(s);
    }
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return QStringLiteral(" DEFAULT %1").arg(v.toLongLong());
    case AttributeType::Boolean:
        return QStringLiteral(" DEFAULT %1").arg(v.toBool() ? 1 : 0);
    case AttributeType::Double:
        return QStringLiteral(" DEFAULT %1").arg(v.toDouble(), 0, 'g', 17);
    default:
        return {};
    }
}

Error storeError(const QString &path, const QString &reason, int code)
{
    return Error(QStringLiteral("cannot open store %1: %2").arg(path, reason), code);
}

// Checks the first bytes before SQLite touches the file, so a foreign file gets a clear reason.
// `wal`, when given, says whether the file is in WAL mode (its header's read and write versions
// are 2), as the main store is from its first opening on.
Result<void> checkHeader(const QString &path, bool *wal = nullptr)
{
    if (wal)
        *wal = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return storeError(path, file.errorString(), detail::OpenFailed);
    if (file.size() == 0)
        return {};   // SQLite treats an empty file as an empty database
    const QByteArray head = file.read(20);
    if (!head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return storeError(path, QStringLiteral("not an SQLite database"), detail::NotADatabase);
    if (wal)
        *wal = head.size() == 20 && head[18] == 2 && head[19] == 2;
    return {};
}

struct Schema
{
    bool hasMetadata = false;
    int version = 0;
    QString identifier;
    quint64 saveStamp = 0;
    QHash<QString, QSet<QString>> columns;   // table -> column names (lower case)
    QSet<QString> indexes;
    QSet<QString> triggers;                  // lower case
};

Result<Schema> readSchema(Connection &db)
{
    Schema schema;
    Result<detail::Statement> tables = db.prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    if (!tables)
        return tables.error();
    QStringList names;
    int rc;
    while ((rc = tables->step()) == SQLITE_ROW)
        names.append(tables->columnText(0));
    if (rc != SQLITE_DONE)
        return db.lastError(QStringLiteral("cannot read the schema"));
    for (const QString &name : names) {
        Result<detail::Statement> info = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(name)));
        if (!info)
            return info.error();
        QSet<QString> &cols = schema.columns[name.toLower()];
        while (info->step() == SQLITE_ROW)
            cols.insert(info->columnText(1).toLower());
    }
    Result<detail::Statement> idx = db.prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    if (!idx)
        return idx.error();
    while (idx->step() == SQLITE_ROW)
        schema.indexes.insert(idx->columnText(0).toLower());
    Result<detail::Statement> trg = db.prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'"));
    if (!trg)
        return trg.error();
    while (trg->step() == SQLITE_ROW)
        schema.triggers.insert(trg->columnText(0).toLower());

    schema.hasMetadata = schema.columns.contains(QString::fromLatin1(kMetadataTable));
    if (schema.hasMetadata) {
        Result<detail::Statement> meta = db.prepare(
            QStringLiteral("SELECT key, value FROM %1").arg(quoted(QString::fromLatin1(kMetadataTable))));
        if (!meta)
            return meta.error();
        while (meta->step() == SQLITE_ROW) {
            const QString key = meta->columnText(0);
            if (key == QLatin1String("version"))
                schema.version = int(meta->columnInt64(1));
            else if (key == QLatin1String("identifier"))
                schema.identifier = meta->columnText(1);
            else if (key == QLatin1String(Store::saveStampKey()))
                schema.saveStamp = meta->columnText(1).toULongLong();
        }
    }
    return schema;
}

// The connection's data version: it moves whenever another connection commits to the file.
qint64 dataVersion(Connection &db)
{
    Result<detail::Statement> version = db.prepare(QStringLiteral("PRAGMA data_version"));
    return version && version->step() == SQLITE_ROW ? version->columnInt64(0) : -1;
}

// The change stamps of an entity: its three triggers, named for what they watch so that a
// changed declaration replaces them.
struct StampTriggers
{
    QString prefix;   // every trigger of the entity's stamps starts with it
    QString names[3]; // insert, delete, update
    QString sql[3];
};

StampTriggers stampTriggers(const EntityDescription &e)
{
    StampTriggers t;
    const QString group = e.changeStampGroup();
    const QStringList watched = e.changeStampWatched();
    const QByteArray shape = (group + QLatin1Char(':') + watched.join(QLatin1Char(','))).toUtf8();
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(shape, QCryptographicHash::Md5).toHex().left(8));
    t.prefix = QStringLiteral("%1_%2_").arg(QLatin1String(kChangeStampTable), e.name());
    const QString table = quoted(QString::fromLatin1(kChangeStampTable));
    const QString entity = QStringLiteral("'%1'").arg(e.name()); // a validated identifier
    const QString g = quoted(group);
    // A fresh random stamp, not a count: a copy or a restored backup that goes its own way
    // never meets a stamp the other has given out.
    auto stamp = [&](const QString &row, const QString &when) {
        return QStringLiteral("INSERT INTO %1 (entity, value, stamp) SELECT %2, %3.%4, random() "
                              "WHERE %5 ON CONFLICT (entity, value) DO UPDATE SET stamp = excluded.stamp;")
            .arg(table, entity, row, g, when);
    };
    const QString newSet = QStringLiteral("NEW.%1 IS NOT NULL").arg(g);
    const QString oldSet = QStringLiteral("OLD.%1 IS NOT NULL").arg(g);
    const char *events[3] = {"insert", "delete", "update"};
    for (int i = 0; i < 3; ++i)
        t.names[i] = t.prefix + QLatin1String(events[i]) + QLatin1Char('_') + digest;
    t.sql[0] = QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
                   .arg(quoted(t.names[0]), quoted(e.name()), stamp(QStringLiteral("NEW"), newSet));
    t.sql[1] = QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
                   .arg(quoted(t.names[1]), quoted(e.name()), stamp(QStringLiteral("OLD"), oldSet));
    QStringList changed{QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(g)};
    for (const QString &a : watched)
        changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(quoted(a));
    const QString when = watched.isEmpty() ? QString()
                                           : QStringLiteral(" WHEN ") + changed.join(QLatin1String(" OR "));
    t.sql[2] = QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2%3 BEGIN %4 %5 END")
                   .arg(quoted(t.names[2]), quoted(e.name()), when, stamp(QStringLiteral("NEW"), newSet),
                        stamp(QStringLiteral("OLD"), oldSet + QStringLiteral(" AND OLD.%1 IS NOT NEW.%1").arg(g)));
    return t;
}

bool holdsStamps(const Schema &schema, const Model &model)
{
    for (const QString &name : model.entityNames()) {
        const EntityDescription &e = *model.entity(name);
        if (e.changeStampGroup().isEmpty())
            continue;
        const StampTriggers t = stampTriggers(e);
        for (const QString &n : t.names)
            if (!schema.triggers.contains(n.toLower()))
                return false;
    }
    return true;
}

// Whether a schema read from a file already holds the model: its version, the metadata,
// every table and column (indexes aside) and the change stamps' triggers.
bool holdsModel(const Schema &schema, const Model &model)
{
    if (!holdsStamps(schema, model))
        return false;
    if (!schema.hasMetadata || schema.version != model.version())
        return false;
    for (const QString &name : model.entityNames()) {
        auto table = schema.columns.constFind(name.toLower());
        if (table == schema.columns.constEnd())
            return false;
        for (const AttributeDescription &a : model.entity(name)->attributes()) {
            if (!table->contains(a.name.toLower()))
                return false;
        }
    }
    return true;
}

// The statements that keep the model's change stamps: their table, the triggers (replacing
// those of an earlier declaration) and a first stamp for every group rows already hold.
QStringList stampSteps(const Schema &schema, const Model &model)
{
    QStringList steps;
    const QString table = quoted(QString::fromLatin1(kChangeStampTable));
    bool any = false;
    for (const QString &name : model.entityNames()) {
        const EntityDescription &e = *model.entity(name);
        if (e.changeStampGroup().isEmpty())
            continue;
        any = true;
        const StampTriggers t = stampTriggers(e);
        bool complete = true;
        for (const QString &n : t.names)
            complete = complete && schema.triggers.contains(n.toLower());
        if (complete)
            continue;
        for (const QString &existing : schema.triggers)
            if (existing.startsWith(t.prefix.toLower()))
                steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(existing));
        for (const QString &sql : t.sql)
            steps << sql;
        if (schema.columns.contains(name.toLower()))
            steps << QStringLiteral("INSERT OR IGNORE INTO %1 (entity, value, stamp) SELECT '%2', %3, "
                                    "random() FROM %4 WHERE %3 IS NOT NULL GROUP BY %3")
                         .arg(table, e.name(), quoted(e.changeStampGroup()), quoted(e.name()));
    }
    if (any && !schema.columns.contains(QString::fromLatin1(kChangeStampTable)))
        steps.prepend(QStringLiteral("CREATE TABLE %1 (entity TEXT NOT NULL, value NOT NULL, stamp "
                                     "INTEGER NOT NULL, PRIMARY KEY (entity, value)) WITHOUT ROWID")
                          .arg(table));
    return steps;
}

// The statements that bring a file's schema up to the model; empty when it already fits.
// Without the change stamps' when `stamps` is off.
QStringList migrationSteps(const Schema &schema, const Model &model, bool stamps = true)
{
    QStringList steps;
    const QString pk = QString::fromLatin1(kPrimaryKeyColumn);
    if (!schema.hasMetadata)
        steps << QStringLiteral("CREATE TABLE %1 (key TEXT PRIMARY KEY, value)")
                     .arg(quoted(QString::fromLatin1(kMetadataTable)));
    for (const QString &name : model.entityNames()) {
        const EntityDescription &e = *model.entity(name);
        auto table = schema.columns.constFind(name.toLower());
        if (table == schema.columns.constEnd()) {
            QStringList cols{quoted(pk) + QLatin1String(" INTEGER PRIMARY KEY")};
            for (const AttributeDescription &a : e.attributes())
                cols << quoted(a.name) + QLatin1Char(' ') + columnType(a.type);
            steps << QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(name), cols.join(QLatin1String(", ")));
        } else {
            for (const AttributeDescription &a : e.attributes()) {
                if (!table->contains(a.name.toLower()))
                    steps << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3%4")
                                 .arg(quoted(name), quoted(a.name), columnType(a.type), defaultClause(a));
            }
        }
        for (const QStringList &keys : e.indexes()) {
            const QString index = indexName(e.name(), keys);
            if (schema.indexes.contains(index.toLower()))
                continue;
            QStringList cols;
            for (const QString &k : keys)
                cols << quoted(EntityDescription::indexAttribute(k))
                            + (EntityDescription::indexDescending(k) ? QLatin1String(" DESC") : QLatin1String(""));
            steps << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                         .arg(quoted(index), quoted(name), cols.join(QLatin1String(", ")));
        }
    }
    if (schema.version != model.version())
        steps << QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES ('version', %2)")
                     .arg(quoted(QString::fromLatin1(kMetadataTable))).arg(model.version());
    if (schema.identifier.isEmpty())
        steps << QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES ('identifier', '%2')")
                     .arg(quoted(QString::fromLatin1(kMetadataTable)),
                          QUuid::createUuid().toString(QUuid::WithoutBraces));
    // After the tables: the triggers stand on them and the first stamps read them.
    if (stamps)
        steps << stampSteps(schema, model);
    return steps;
}

Result<void> quickCheck(Connection &db, const QString &path)
{
    Result<detail::Statement> check = db.prepare(QStringLiteral("PRAGMA quick_check"));
    if (!check) {
        const int rc = sqlite3_errcode(db.handle()) & 0xff;
        if (rc == SQLITE_NOTADB)
            return storeError(path, QStringLiteral("not an SQLite database"), detail::NotADatabase);
        return storeError(path, QStringLiteral("damaged (%1)").arg(check.error().message), detail::Corrupt);
    }
    const int rc = check->step();
    if (rc != SQLITE_ROW) {
        if ((rc & 0xff) == SQLITE_NOTADB)
            return storeError(path, QStringLiteral("not an SQLite database"), detail::NotADatabase);
        return storeError(path, QStringLiteral("damaged (%1)").arg(QString::fromUtf8(sqlite3_errmsg(db.handle()))),
                          detail::Corrupt);
    }
    const QString first = check->columnText(0);
    if (first != QLatin1String("ok"))
        return storeError(path, QStringLiteral("damaged (%1)").arg(first), detail::Corrupt);
    return {};
}

// The main store's query planner gets statistics, sampled from a bounded number of rows so
// this takes milliseconds: without them it takes any equality term for a selective one
// ("groupnoteid IS NULL" holds for nearly every note) and walks nearly a whole table where a
// short list of ids would have led it to a handful of rows.
void gatherStatistics(Connection &db)
{
    // The statistics are the planner's, not the user's: written without waiting for the disk,
    // as every save of the main store is.
    db.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (Result<void> analyzed = db.exec(QStringLiteral("PRAGMA analysis_limit=1000; ANALYZE")); !analyzed)
        qCWarning(lcStore) << "planner statistics failed:" << analyzed.error().message;
}

} // namespace

namespace {

std::atomic<quint64> g_lastInstance{0};

// Observers of every store of the process, called from a copy taken under the lock so that an
// observer may add another. Made once and never freed: a store closed late in the program's
// exit still finds them.
template <typename Observer>
class ObserverTable
{
public:
    void add(Observer observer)
    {
        QMutexLocker locker(&m_lock);
        m_observers.push_back(std::move(observer));
    }

    std::vector<Observer> snapshot()
    {
        QMutexLocker locker(&m_lock);
        return m_observers;
    }

private:
    QMutex m_lock;
    std::vector<Observer> m_observers;
};

ObserverTable<Store::CommitObserver> &commitObservers()
{
    static auto *observers = new ObserverTable<Store::CommitObserver>;
    return *observers;
}

ObserverTable<Store::CloseObserver> &closeObservers()
{
    static auto *observers = new ObserverTable<Store::CloseObserver>;
    return *observers;
}

} // namespace

namespace {

// A connection that only reads. In a folder nobody may write, a store in WAL mode cannot make
// the shared-memory file its readers need; with no log beside it (the last writer closed
// cleanly) it is read as a file that does not change. A log left beside it is read through
// the shared-memory file that was left with it.
Result<std::unique_ptr<Connection>> openReading(const QString &path)
{
    Result<std::unique_ptr<Connection>> opened = Connection::open(path, SQLITE_OPEN_READONLY);
    const QFileInfo log(path + QStringLiteral("-wal"));
    const bool foldersWritable = QFileInfo(QFileInfo(path).absolutePath()).isWritable();
    if (foldersWritable || (log.exists() && log.size() > 0))
        return opened;
    const QString immutable =
        QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) + QStringLiteral("?immutable=1");
    return Connection::open(immutable, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

} // namespace

Store::Store(QString path, std::shared_ptr<const Model> model, StoreOptions options)
    : m_path(std::move(path)), m_model(std::move(model)), m_options(options),
      m_instance(g_lastInstance.fetch_add(1, std::memory_order_relaxed) + 1)
{
    // Asked while opening only: the store keeps nothing of its caller.
    m_options.beforeUpgrade = nullptr;
    // The log copier outlives the store while a context's connection does: connections keep it.
    if (m_options.journal == JournalMode::Wal && !m_options.readOnly)
        m_logCopier = std::make_shared<LogCopier>(m_path.toUtf8());
}

void Store::addCommitObserver(CommitObserver observer)
{
    commitObservers().add(std::move(observer));
}

void Store::noteSaveCommitted(Context &context, const SaveNotification &saved, quint64 before,
                              quint64 stamp)
{
    m_stampBeforeSave.store(before, std::memory_order_release);
    m_saveStamp.store(stamp, std::memory_order_release);
    const quint64 generation = m_saveGeneration.fetch_add(1, std::memory_order_acq_rel) + 1;
    for (const CommitObserver &observer : commitObservers().snapshot())
        observer(context, saved, generation);
}

Store::~Store()
{
    for (const CloseObserver &observer : closeObservers().snapshot())
        observer(m_instance);
}

void Store::addCloseObserver(CloseObserver observer)
{
    closeObservers().add(std::move(observer));
}

Result<std::shared_ptr<Store>> Store::open(const QString &path, std::shared_ptr<const Model> model,
                                           StoreOptions options)
{
    if (!model)
        return storeError(path, QStringLiteral("no model"), detail::InvalidModel);
    if (Result<void> valid = model->validate(); !valid)
        return storeError(path, valid.error().message, detail::InvalidModel);

    const bool exists = QFileInfo::exists(path);
    Schema schema;
    // The connection that checked the file, when it goes on to write it, and the data version
    // its reading of the schema saw.
    std::unique_ptr<Connection> checked;
    qint64 checkedVersion = -1;
    if (exists) {
        // Everything that may refuse the file is checked before anything is written, so a
        // refused file is left exactly as it was: over a read-only connection, or, for a file
        // in WAL mode that is to stay so (the main store at every start), over the connection
        // that then writes it, one connection and one reading of the schema fewer. Reading
        // writes nothing there, and that connection leaves the log as it found it when it closes
        // on a refusal, as a read-only one does.
        bool wal = false;
        if (Result<void> header = checkHeader(path, &wal); !header)
            return header.error();
        bool checkWithWriter = wal && !options.readOnly && options.journal == JournalMode::Wal;
        Result<std::unique_ptr<Connection>> probe =
            options.readOnly ? openReading(path)
                             : Connection::open(path, checkWithWriter ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
        if (!probe)
            return probe.error();
        if (checkWithWriter)
            sqlite3_db_config((*probe)->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (options.checkPages) {
            if (Result<void> check = quickCheck(**probe, path); !check)
                return check.error();
        }
        // Over the writing connection the schema is read in one transaction, with the data
        // version it was read at: unchanged under the writer's lock, the reading holds there.
        if (checkWithWriter && !(*probe)->exec(QStringLiteral("BEGIN")))
            checkWithWriter = false;
        Result<Schema> read = readSchema(**probe);
        if (checkWithWriter) {
            checkedVersion = read ? dataVersion(**probe) : -1;
            (*probe)->exec(QStringLiteral("COMMIT"));
        }
        if (!read)
            return storeError(path, read.error().message, detail::Corrupt);
        schema = read.value();
        if (schema.version > model->version())
            return storeError(path,
                              QStringLiteral("written by a newer version of the program (schema %1, this "
                                             "program knows %2)").arg(schema.version).arg(model->version()),
                              detail::NewerSchema);
        // The caller's notice of an upgrade, from the schema just read rather than from a
        // connection of its own: only a file that reads whole is announced, so a damaged one
        // gets its error alone.
        if (options.beforeUpgrade && !options.readOnly && !holdsModel(schema, *model) &&
            (options.checkPages || quickCheck(**probe, path)) && !options.beforeUpgrade())
            return storeError(path, QStringLiteral("its upgrade was not allowed to run"),
                              detail::UpgradeDeclined);
        if (checkWithWriter)
            checked = std::move(*probe);
    }
    if (options.readOnly) {
        if (!exists)
            return storeError(path, QStringLiteral("it does not exist and cannot be created here"),
                              detail::OpenFailed);
        // Nothing is written here, so nothing moves the change stamps either: missing ones are
        // no reason to refuse the file.
        if (!migrationSteps(schema, *model, false).isEmpty())
            return storeError(path, QStringLiteral("it needs an upgrade, which cannot be written here"),
                              detail::OpenFailed);
        auto store = std::shared_ptr<Store>(new Store(path, std::move(model), options));
        store->m_identifier = schema.identifier;
        store->m_saveStamp.store(schema.saveStamp, std::memory_order_relaxed);
        return store;
    }

    Result<std::unique_ptr<Connection>> opened =
        checked ? Result<std::unique_ptr<Connection>>(std::move(checked))
                : Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!opened)
        return opened.error();
    Connection &db = **opened;
    // From here on it is a writer: the last connection to close copies the log into the file.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    const QString mode = options.journal == JournalMode::Wal ? QStringLiteral("WAL") : QStringLiteral("DELETE");
    Result<detail::Statement> journal = db.prepare(QStringLiteral("PRAGMA journal_mode=%1").arg(mode));
    if (!journal)
        return journal.error();
    if (journal->step() != SQLITE_ROW || journal->columnText(0).compare(mode, Qt::CaseInsensitive) != 0)
        qCWarning(lcStore) << "store" << path << "keeps journal mode" << journal->columnText(0)
                           << "instead of" << mode;
    journal = detail::Statement();

    // Another process may have migrated between the probe and now: read again under the lock,
    // unless the connection that read it sees nothing committed since.
    if (Result<void> begin = db.exec(QStringLiteral("BEGIN IMMEDIATE")); !begin)
        return begin.error();
    Result<Schema> current = checkedVersion >= 0 && dataVersion(db) == checkedVersion
                                 ? Result<Schema>(schema)
                                 : readSchema(db);
    if (!current) {
        db.exec(QStringLiteral("ROLLBACK"));
        return current.error();
    }
    if (current->version > model->version()) {
        db.exec(QStringLiteral("ROLLBACK"));
        return storeError(path, QStringLiteral("written by a newer version of the program"), detail::NewerSchema);
    }
    const QStringList steps = migrationSteps(current.value(), *model);
    for (const QString &step : steps) {
        if (Result<void> done = db.exec(step); !done) {
            db.exec(QStringLiteral("ROLLBACK"));
            return storeError(path, QStringLiteral("migration failed: %1").arg(done.error().message),
                              detail::SqlFailed);
        }
    }
    if (exists && !steps.isEmpty())
        qCInfo(lcStore) << "store" << path << "migrated to model version" << model->version()
                        << "with" << steps.size() << "steps";
    if (Result<void> commit = db.exec(QStringLiteral("COMMIT")); !commit) {
        db.exec(QStringLiteral("ROLLBACK"));
        return commit.error();
    }

    // Without steps the schema read under the lock is the file's.
    Result<Schema> final = steps.isEmpty() ? std::move(current) : readSchema(db);
    if (!final)
        return final.error();
    auto store = std::shared_ptr<Store>(new Store(path, std::move(model), options));
    store->m_identifier = final->identifier;
    store->m_saveStamp.store(final->saveStamp, std::memory_order_relaxed);

    if (exists && options.journal == JournalMode::Wal) {
        if (options.statisticsLater)
            store->m_statisticsDue = true;
        else
            gatherStatistics(db);
    }
    if (options.vacuumOnOpen) {
        if (Result<void> vacuumed = db.exec(QStringLiteral("VACUUM")); !vacuumed)
            qCWarning(lcStore) << "vacuum on open failed:" << vacuumed.error().message;
    }
    if (options.journal == JournalMode::Wal) {
        sqlite3_db_release_memory(db.handle());
        store->m_opening = std::move(*opened);
    }
    return store;
}

void Store::refreshStatistics()
{
    if (!m_statisticsDue.exchange(false))
        return;
    if (std::lock_guard<std::mutex> locked(m_openingLock); m_opening) {
        gatherStatistics(*m_opening);
        return;
    }
    if (Result<std::unique_ptr<Connection>> db = Connection::open(m_path, SQLITE_OPEN_READWRITE))
        gatherStatistics(**db);
}

Result<bool> Store::hasIndex(const QString &name) const
{
    const auto ask = [&name, this](Connection &db) -> Result<bool> {
        Result<detail::Statement> present =
            db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
        if (!present)
            return present.error();
        present->bind(1, QVariant(name));
        const int rc = present->step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return db.lastError(QStringLiteral("cannot read the indexes of %1").arg(m_path));
        return rc == SQLITE_ROW;
    };
    if (std::lock_guard<std::mutex> locked(m_openingLock); m_opening)
        return ask(*m_opening);
    Result<std::unique_ptr<Connection>> db = Connection::open(
        m_path, m_options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    if (!db)
        return db.error();
    return ask(**db);
}

bool Store::isCompatible(const QString &path, const Model &model)
{
    if (!QFileInfo::exists(path))
        return true;
    if (!checkHeader(path))
        return false;
    Result<std::unique_ptr<Connection>> probe = Connection::open(path, SQLITE_OPEN_READONLY);
    if (!probe)
        return false;
    Result<Schema> schema = readSchema(**probe);
    return schema && holdsModel(*schema, model);
}

bool Store::needsMigration(const QString &path, const Model &model)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0 || isCompatible(path, model) || !checkHeader(path))
        return false;
    Result<std::unique_ptr<Connection>> probe = Connection::open(path, SQLITE_OPEN_READONLY);
    if (!probe || !quickCheck(**probe, path))
        return false;
    Result<Schema> schema = readSchema(**probe);
    return schema && schema->version <= model.version();
}

Result<void> Store::checkOpenable(const QString &path, const Model &model)
{
    if (!QFileInfo(path).isFile())
        return storeError(path, QStringLiteral("there is no such file"), detail::OpenFailed);
    if (QFileInfo(path).size() == 0)
        return storeError(path, QStringLiteral("the file is empty"), detail::NotADatabase);
    if (Result<void> header = checkHeader(path); !header)
        return header.error();
    Result<std::unique_ptr<Connection>> probe = Connection::open(path, SQLITE_OPEN_READONLY);
    if (!probe)
        return probe.error();
    if (Result<void> check = quickCheck(**probe, path); !check)
        return check.error();
    Result<Schema> schema = readSchema(**probe);
    if (!schema)
        return storeError(path, schema.error().message, detail::Corrupt);
    if (!schema->hasMetadata)
        return storeError(path, QStringLiteral("it is not a store of this program"),
                          detail::NotADatabase);
    if (schema->version > model.version())
        return storeError(path,
                          QStringLiteral("written by a newer version of the program (schema %1, "
                                         "this program knows %2)")
                              .arg(schema->version)
                              .arg(model.version()),
                          detail::NewerSchema);
    return {};
}

bool Store::setWriteAheadYield(const void *owner, std::function<void()> yield)
{
    std::lock_guard<std::mutex> guard(m_aheadLock);
    if (m_aheadOwner && m_aheadOwner != owner)
        return false;
    m_aheadOwner = owner;
    m_aheadYield = std::move(yield);
    return true;
}

void Store::clearWriteAheadYield(const void *owner)
{
    std::lock_guard<std::mutex> guard(m_aheadLock);
    if (m_aheadOwner == owner) {
        m_aheadOwner = nullptr;
        m_aheadYield = nullptr;
    }
}

void Store::yieldWriteAhead(const void *asker)
{
    std::lock_guard<std::mutex> guard(m_aheadLock);
    if (m_aheadYield && m_aheadOwner != asker)
        m_aheadYield();
}

Result<std::unique_ptr<detail::Connection>> Store::connect() const
{
    Result<std::unique_ptr<Connection>> opened =
        m_options.readOnly ? openReading(m_path) : Connection::open(m_path, SQLITE_OPEN_READWRITE);
    if (!opened)
        return opened.error();
    if (m_options.journal == JournalMode::Wal && !m_options.readOnly) {
        (*opened)->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        if (m_logCopier) {
            m_logCopier->attach((*opened)->handle());
            (*opened)->keepForHooks(m_logCopier);
        }
    }
    return opened;
}

Result<void> Store::vacuum()
{
    // Rows written ahead of a save hold the lock a vacuum needs: they give way, as for a save.
    yieldWriteAhead(nullptr);
    Result<std::unique_ptr<Connection>> db = connect();
    if (!db)
        return db.error();
    return (*db)->exec(QStringLiteral("VACUUM"));
}

Result<void> Store::copyTo(const QString &destination) const
{
    const QString partial = destination + QStringLiteral(".partial-")
                            + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QStringList companions{QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
    auto removeWithCompanions = [&](const QString &file) {
        QFile::remove(file);
        for (const QString &c : companions)
            QFile::remove(file + c);
    };
    {
        Result<std::unique_ptr<Connection>> db = connect();
        if (!db)
            return db.error();
        Result<detail::Statement> into = (*db)->prepare(QStringLiteral("VACUUM INTO ?1"));
        if (!into)
            return into.error();
        into->bind(1, partial);
        if (into->step() != SQLITE_DONE) {
            Error error = (*db)->lastError(QStringLiteral("cannot copy the store to %1").arg(destination));
            into = detail::Statement();
            removeWithCompanions(partial);
            return error;
        }
    }
    {
        Result<std::unique_ptr<Connection>> copy = Connection::open(partial, SQLITE_OPEN_READWRITE);
        if (!copy || !(*copy)->exec(QStringLiteral("PRAGMA journal_mode=DELETE"))) {
            removeWithCompanions(partial);
            return Error(QStringLiteral("cannot finish the copy %1").arg(partial), detail::SqlFailed);
        }
    }
    // Move the old destination and its companions aside first: a stale "-wal" beside the new
    // file would be replayed into it.
    const QString aside = destination + QStringLiteral(".old-")
                          + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const bool hadOld = QFileInfo::exists(destination);
    if (hadOld && !QFile::rename(destination, aside)) {
        removeWithCompanions(partial);
        return Error(QStringLiteral("cannot replace %1").arg(destination), detail::OpenFailed);
    }
    for (const QString &c : companions) {
        if (QFileInfo::exists(destination + c))
            QFile::rename(destination + c, aside + c);
    }
    if (!QFile::rename(partial, destination)) {
        if (hadOld)
            QFile::rename(aside, destination);
        for (const QString &c : companions) {
            if (QFileInfo::exists(aside + c))
                QFile::rename(aside + c, destination + c);
        }
        removeWithCompanions(partial);
        return Error(QStringLiteral("cannot move the copy to %1").arg(destination), detail::OpenFailed);
    }
    removeWithCompanions(aside);
    return {};
}

quint64 Store::readSaveStamp(sqlite3 *connection)
{
    if (!connection)
        return 0;
    const QByteArray sql =
        QByteArray("select value from store_metadata where key = '") + saveStampKey() + "'";
    quint64 value = 0;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(connection, sql.constData(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))).toULongLong();
    sqlite3_finalize(st);
    return value;
}

} // namespace store
