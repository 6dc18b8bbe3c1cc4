// SPDX-License-Identifier: AGPL-3.0-or-later
#include "HashtagIndex.h"

#include "AsyncTaskManager.h"
#include "Fts5Query.h"
#include "QlModelTool.h"

#include <model/QlAppServices.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

namespace {

const QString kHashtagsKey = QStringLiteral("quillon_hashtags");
const QString kSpotlightKey = QStringLiteral("quillon_enablespotlight");

std::unique_ptr<HashtagSearchIndex> &indexSlot()
{
    static std::unique_ptr<HashtagSearchIndex> index;
    return index;
}

Archive::Types listTypes()
{
    return Archive::Type::List | Archive::Type::String | Archive::Type::Null;
}

void storeHashtags(const QStringList &hashtags)
{
    UserDefaults::standardUserDefaults()->setObjectForKey(
        Archive::encode(QVariantList(hashtags.begin(), hashtags.end())), kHashtagsKey);
}

} // namespace

HashtagItem HashtagItem::forHashtag(const QString &hashtag)
{
    const QString word = QCoreApplication::translate("Hashtag", "Hashtag");
    return {QStringLiteral("Hashtag:%1").arg(hashtag),
            QStringLiteral("Ambrel.Tamsel.Hashtag"),
            hashtag,
            {hashtag.mid(1), word, QStringLiteral("Tag")},
            word};
}

HashtagSearchIndex::~HashtagSearchIndex() = default;

HashtagSearchIndex *HashtagSearchIndex::defaultIndex()
{
    if (!indexSlot())
        indexSlot() = std::make_unique<Fts5HashtagIndex>(
            QlAppServices::instance().dbPath() + QStringLiteral("/quillon_hashtagindex.sqlite"));
    return indexSlot().get();
}

void HashtagSearchIndex::setDefaultIndex(std::unique_ptr<HashtagSearchIndex> index)
{
    indexSlot() = std::move(index);
}

struct Fts5HashtagIndex::Db
{
    sqlite3 *handle = nullptr;
    ~Db() { sqlite3_close(handle); }
};

Fts5HashtagIndex::Fts5HashtagIndex(QString path)
    : m_path(std::move(path))
{}

Fts5HashtagIndex::~Fts5HashtagIndex() = default;

Result<void> Fts5HashtagIndex::open()
{
    if (m_db)
        return {};
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    auto db = std::make_unique<Db>();
    if (sqlite3_open(QFile::encodeName(m_path).constData(), &db->handle) != SQLITE_OK)
        return Error(QStringLiteral("The hashtag index %1 cannot be opened: %2")
                         .arg(m_path, QString::fromUtf8(sqlite3_errmsg(db->handle))));
    char *error = nullptr;
    const int rc =
        sqlite3_exec(db->handle,
                     "create virtual table if not exists hashtag_items using fts5("
                     "identifier unindexed, domain unindexed, title, keywords, description)",
                     nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        return Error(
            QStringLiteral("The hashtag index %1 cannot be set up: %2").arg(m_path, message));
    m_db = std::move(db);
    return {};
}

Result<void> Fts5HashtagIndex::deleteIdentifiers(const QStringList &identifiers)
{
    if (Result<void> opened = open(); !opened)
        return opened;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db->handle, "delete from hashtag_items where identifier = ?", -1, &st,
                           nullptr) != SQLITE_OK)
        return Error(QString::fromUtf8(sqlite3_errmsg(m_db->handle)));
    sqlite3_exec(m_db->handle, "begin", nullptr, nullptr, nullptr);
    for (const QString &id : identifiers) {
        const QByteArray utf8 = id.toUtf8();
        sqlite3_bind_text(st, 1, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(m_db->handle, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error(QString::fromUtf8(sqlite3_errmsg(m_db->handle)));
    return {};
}

Result<void> Fts5HashtagIndex::indexItems(const QList<HashtagItem> &items)
{
    if (Result<void> opened = open(); !opened)
        return opened;
    QStringList ids;
    for (const HashtagItem &item : items)
        ids << item.identifier;
    // Indexing an identifier again replaces its item.
    if (Result<void> removed = deleteIdentifiers(ids); !removed)
        return removed;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db->handle, "insert into hashtag_items values (?, ?, ?, ?, ?)", -1,
                           &st, nullptr) != SQLITE_OK)
        return Error(QString::fromUtf8(sqlite3_errmsg(m_db->handle)));
    sqlite3_exec(m_db->handle, "begin", nullptr, nullptr, nullptr);
    for (const HashtagItem &item : items) {
        const QByteArray values[] = {
            item.identifier.toUtf8(), item.domain.toUtf8(), item.title.toUtf8(),
            item.keywords.join(QLatin1Char(' ')).toUtf8(), item.contentDescription.toUtf8()};
        for (int i = 0; i < 5; ++i)
            sqlite3_bind_text(st, i + 1, values[i].constData(), values[i].size(), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(m_db->handle, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error(QString::fromUtf8(sqlite3_errmsg(m_db->handle)));
    return {};
}

QStringList Fts5HashtagIndex::search(const QString &text, int limit)
{
    QStringList words =
        text.split(QRegularExpression(QStringLiteral("[\\s#]+")), Qt::SkipEmptyParts);
    if (words.isEmpty() || !open())
        return {};
    const QString match = fts5::allOf(words, true);
    if (match.isEmpty())
        return {};
    sqlite3_stmt *st = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(m_db->handle,
                           "select identifier from hashtag_items where hashtag_items match ? order "
                           "by rank limit ?",
                           -1, &st, nullptr) != SQLITE_OK)
        return out;
    const QByteArray query = match.toUtf8();
    sqlite3_bind_text(st, 1, query.constData(), query.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, limit);
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

HashtagUpdateOperation::HashtagUpdateOperation()
{
    const QByteArray stored = UserDefaults::standardUserDefaults()->dataForKey(kHashtagsKey);
    if (stored.isEmpty())
        return;
    if (Result<QVariant> decoded = Archive::decode(stored, listTypes())) {
        for (const QVariant &v : decoded->toList())
            m_hashtags << v.toString();
    }
}

void HashtagUpdateOperation::setHashtags(const QStringList &hashtags)
{
    m_hashtags = hashtags;
    storeHashtags(hashtags);
}

QString HashtagUpdateOperation::indexStatePath()
{
    return QlAppServices::instance().dbPath() + QStringLiteral("/quillon_tagspotlight1.mdb");
}

void HashtagUpdateOperation::main()
{
    QStringList previous;
    for (const QString &tag : std::as_const(m_hashtags)) {
        if (!tag.isEmpty())
            previous << tag;
    }
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    // Records cached by earlier work on this thread would hide what is stored now.
    if (store::Context *context = tool->managedObjectContext(); context && !context->hasChanges())
        context->reset();
    QStringList current;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QVariantMap &row : tool->getTopicsInfo({QStringLiteral("hashtags")})) {
        for (const QString &tag :
             row.value(QStringLiteral("hashtags")).toString().split(space, Qt::SkipEmptyParts)) {
            if (!current.contains(tag))
                current << tag;
        }
    }

    if (UserDefaults::standardUserDefaults()->boolForKey(kSpotlightKey)) {
        QSet<QString> indexed;
        if (Result<QVariant> state = Archive::readFile(indexStatePath(), listTypes())) {
            for (const QVariant &v : state->toList())
                indexed << v.toString();
        }
        QList<HashtagItem> fresh;
        QSet<QString> currentIds;
        for (const QString &tag : std::as_const(current)) {
            const HashtagItem item = HashtagItem::forHashtag(tag);
            currentIds << item.identifier;
            if (!indexed.contains(item.identifier))
                fresh << item;
        }
        const QSet<QString> stale = indexed - currentIds;
        if (!stale.isEmpty() || !fresh.isEmpty()) {
            HashtagSearchIndex *index = HashtagSearchIndex::defaultIndex();
            const bool ok =
                index->deleteIdentifiers(QStringList(stale.begin(), stale.end())).ok() &&
                index->indexItems(fresh).ok();
            // The state file describes what the index holds; a failed update is tried again.
            if (ok) {
                QVariantList ids;
                for (const QString &tag : std::as_const(current))
                    ids << HashtagItem::forHashtag(tag).identifier;
                QDir().mkpath(QFileInfo(indexStatePath()).absolutePath());
                (void)Archive::writeFile(indexStatePath(), ids);
            }
        }
    }

    const QSet<QString> before(previous.begin(), previous.end());
    const QSet<QString> after(current.begin(), current.end());
    if (before != after) {
        AsyncTaskManager::performBlockOnMain([current] { storeHashtags(current); });
        m_hashtags = current;
    }
}
