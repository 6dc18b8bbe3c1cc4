// SPDX-License-Identifier: AGPL-3.0-or-later
// Tag membership: the documents and notebooks filed under a tag and its sub-tags, the pseudo
// tags "Uncategorized" and "$$$Folders", and adding or removing a tag on items.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

using dbquery::recordsOf;

namespace {

// Both tree walks test for this id before they call getBookTag, so it is answered by a scan of the
// items instead of a lookup of a stored tag.
const QString kUncategorized = QStringLiteral("Uncategorized");
const QString kFolders = QStringLiteral("$$$Folders");
// The test runs on the joined text, such as "a|b|c", and not on its parts. Code that edits a
// taglist therefore splits it and compares whole ids.
const QString kTaglistHas = QStringLiteral("taglist contains %@");

using dbquery::splitTags;

// Compares whole ids: "a|b" shares with the set {b} but not with {bc}. An id in the taglist that
// the set lacks counts for nothing.
bool sharesTag(const QString &taglist, const QSet<QString> &tags)
{
    for (const QString &t : splitTags(taglist)) {
        if (tags.contains(t))
            return true;
    }
    return false;
}

} // namespace

QList<QlBookConfig *> QlModelTool::getBookConfigsByTag(const QString &tagid)
{
    if (tagid.isNull() || !managedObjectContext())
        return {};
    return recordsOf<QlBookConfig>(
        fetchRecords(dbquery::request(QStringLiteral("BookConfig"), kTaglistHas, {tagid})));
}

// The tag is kept on the config, so the way to the documents goes from tag to configs to their
// md5real ids to books. Sub-tags are not followed here; getAllBooksByTag does that.
QList<QlBook *> QlModelTool::getBooksByTag(const QString &tagid)
{
    QStringList md5s;
    for (QlBookConfig *c : getBookConfigsByTag(tagid))
        md5s << c->md5real();
    return recordsOf<QlBook>(fetchRecords(booksRequest(md5s)));
}

// md5real yields one id per config, and it may match either column of a book, so the same list is
// bound twice, once for each %@.
store::FetchRequest QlModelTool::booksRequest(const QStringList &md5s)
{
    store::FetchRequest request =
        dbquery::request(QStringLiteral("Book"), QStringLiteral("md5 in %@ or md5long in %@"),
                         {dbquery::listValue(md5s), dbquery::listValue(md5s)});
    request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
    return request;
}

QList<QlTopic *> QlModelTool::getTopicsByTag(const QString &tagid)
{
    if (tagid.isNull() || !managedObjectContext())
        return {};
    return recordsOf<QlTopic>(
        fetchRecords(dbquery::request(QStringLiteral("Topic"), kTaglistHas, {tagid})));
}

// Fetches the same notebooks as getTopicsByTag, but as rows of two values. The topicid has to stay
// among them: the tree walk tells rows apart by it, and without it every row after the first would
// look like a duplicate and be dropped.
QList<QVariantMap> QlModelTool::getTopicsByTagAsID(const QString &tagid)
{
    if (tagid.isNull() || !managedObjectContext())
        return {};
    store::FetchRequest request = dbquery::request(QStringLiteral("Topic"), kTaglistHas, {tagid});
    request.setPropertiesToFetch({QStringLiteral("topicid"), QStringLiteral("forumowner")});
    return fetchRows(request);
}

// Collects the ids of the tags that count for one category. With category 2, "$$$CATEGORY2$$$Math"
// and a plain "Math" are kept, while "$$$CATEGORY1$$$Art" is left out.
QSet<QString> QlModelTool::getBookTagSet(int category)
{
    store::FetchRequest request(QStringLiteral("BookTag"));
    request.setPropertiesToFetch({QStringLiteral("tagid"), QStringLiteral("tagname")});
    const QString prefix = QStringLiteral("$$$CATEGORY%1$$$").arg(category);
    QSet<QString> ids;
    for (const QVariantMap &row : fetchRows(request)) {
        const QString name = row.value(QStringLiteral("tagname")).toString();
        if (name.startsWith(prefix) || !name.startsWith(QStringLiteral("$$$CATEGORY")))
            ids.insert(row.value(QStringLiteral("tagid")).toString());
    }
    return ids;
}

// Starts the walk with a fresh visited set. An empty optional means there is no context or no such
// tag; an empty list means the tag exists but nothing is filed under it.
std::optional<QList<QlBookConfig *>> QlModelTool::getAllBookConfigsByTag(const QString &tagid)
{
    QSet<QString> requested;
    return getAllBookConfigsByTagTagRequestSet(tagid, requested);
}

// Walks the tag tree depth first. The requested set is shared by the whole walk, so links that
// form a ring end: if A links B and B links A, the second visit to A adds nothing.
std::optional<QList<QlBookConfig *>>
QlModelTool::getAllBookConfigsByTagTagRequestSet(const QString &tagid, QSet<QString> &requested)
{
    if (requested.contains(tagid))
        return QList<QlBookConfig *>();
    if (!tagid.isNull())
        requested.insert(tagid);
    if (!managedObjectContext())
        return std::nullopt;
    // Reads all configs and keeps those without a tag of category 1 or a plain tag. A config that
    // carries only ids outside that set, for example of a notebook category, therefore counts as
    // uncategorized.
    if (tagid == kUncategorized) {
        const QSet<QString> tags = getBookTagSet(1);
        QList<QlBookConfig *> result;
        for (QlBookConfig *c : recordsOf<QlBookConfig>(
                 fetchRecords(store::FetchRequest(QStringLiteral("BookConfig"))))) {
            if (!sharesTag(c->taglist(), tags))
                result << c;
        }
        return result;
    }
    QlBookTag *tag = getBookTag(tagid);
    if (!tag)
        return std::nullopt;
    const QStringList children = splitTags(tag->taglinks());
    QList<QlBookConfig *> result;
    QSet<QString> seen;
    // Keeps the first config for each md5real. As the tag's own configs are added before those of
    // the children, a document filed under both keeps its earlier place.
    auto add = [&](QlBookConfig *c) {
        const QString key = c->md5real();
        if (seen.contains(key))
            return;
        seen.insert(key);
        result << c;
    };
    for (QlBookConfig *c : getBookConfigsByTag(tagid))
        add(c);
    for (const QString &child : children) {
        const auto sub = getAllBookConfigsByTagTagRequestSet(child, requested);
        // A link to a tag that has no record yields an empty optional. It is passed over, so one
        // stale link does not cost the results of the other children.
        if (sub) {
            for (QlBookConfig *c : *sub)
                add(c);
        }
    }
    return result;
}

QList<QlBook *> QlModelTool::getAllBooksByTag(const QString &tagid)
{
    return recordsOf<QlBook>(fetchRecords(allBooksByTagRequest(tagid)));
}

// Runs the same request as getAllBooksByTag but returns only the two ids of each book, which
// spares the caller the full records.
QList<QVariantMap> QlModelTool::getAllBooksByTagAsID(const QString &tagid)
{
    store::FetchRequest request = allBooksByTagRequest(tagid);
    request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
    return fetchRows(request);
}

// Builds the request for both the record and the row form, so the two agree on filter and order.
// The folder pseudo tag lists books by path and does not touch tags at all.
store::FetchRequest QlModelTool::allBooksByTagRequest(const QString &tagid)
{
    if (tagid == kFolders) {
        const QString folder = folderInsideDocuments(
            UserDefaults::standardUserDefaults()->stringForKey(
                QStringLiteral("quillon_currentdirectory")));
        // An empty folder name stands for the top level, whose books may have either no path or an
        // empty one, so both are matched.
        store::FetchRequest request =
            folder.isEmpty()
                ? dbquery::request(QStringLiteral("Book"),
                                   QStringLiteral("path = nil or path = \"\""))
                : dbquery::request(QStringLiteral("Book"), QStringLiteral("path = %@"), {folder});
        request.setSortDescriptors({{QStringLiteral("lastvisit"), false}});
        return request;
    }
    QStringList md5s;
    // An unknown tag is turned into an empty list here, so the callers get a request without ids
    // and cannot tell it from a tag with no documents.
    for (QlBookConfig *c : getAllBookConfigsByTag(tagid).value_or(QList<QlBookConfig *>()))
        md5s << c->md5real();
    return booksRequest(md5s);
}

namespace {

// The notebooks of a tag and its sub-tags, each once, the tag's own first; as records or rows.
template<typename Item, typename Own, typename Uncat, typename IdOf>
std::optional<QList<Item>> topicsByTag(QlModelTool &tool, const QString &tagid,
                                       QSet<QString> &requested, const Own &own,
                                       const Uncat &uncategorized, const IdOf &idOf)
{
    // The same walk as for the configs, written once for records and rows. The caller supplies
    // three functions: one fetches a tag's own items, one answers "Uncategorized", and one gives
    // the id by which duplicates are found.
    if (requested.contains(tagid))
        return QList<Item>();
    if (!tagid.isNull())
        requested.insert(tagid);
    if (!tool.managedObjectContext())
        return std::nullopt;
    if (tagid == kUncategorized)
        return uncategorized();
    QlBookTag *tag = tool.getBookTag(tagid);
    if (!tag)
        return std::nullopt;
    const QStringList children = splitTags(tag->taglinks());
    QList<Item> result;
    // This set is new at each level, while requested spans the whole walk. The first removes items
    // filed under several tags, the second stops tags from being visited twice.
    QSet<QString> seen;
    auto add = [&](const Item &item) {
        const QString id = idOf(item);
        if (seen.contains(id))
            return;
        seen.insert(id);
        result << item;
    };
    for (const Item &item : own(tagid))
        add(item);
    for (const QString &child : children) {
        const std::optional<QList<Item>> sub =
            topicsByTag<Item>(tool, child, requested, own, uncategorized, idOf);
        if (sub) {
            for (const Item &item : *sub)
                add(item);
        }
    }
    return result;
}

} // namespace

// exerciseMode matters only for "Uncategorized", where it picks category 3 instead of 2. For a
// real tag both modes give the same list.
std::optional<QList<QlTopic *>> QlModelTool::getAllTopicsByTagExerciseMode(const QString &tagid,
                                                                           bool exerciseMode)
{
    QSet<QString> requested;
    return topicsByTag<QlTopic *>(
        *this, tagid, requested, [this](const QString &id) { return getTopicsByTag(id); },
        [this, exerciseMode]() {
            const QSet<QString> tags = getBookTagSet(exerciseMode ? 3 : 2);
            QList<QlTopic *> result;
            for (QlTopic *t :
                 recordsOf<QlTopic>(fetchRecords(store::FetchRequest(QStringLiteral("Topic"))))) {
                if (!sharesTag(t->taglist(), tags))
                    result << t;
            }
            return result;
        },
        [](QlTopic *t) { return t->topicid(); });
}

std::optional<QList<QVariantMap>>
QlModelTool::getAllTopicsByTagExerciseModeAsID(const QString &tagid, bool exerciseMode)
{
    QSet<QString> requested;
    return topicsByTag<QVariantMap>(
        *this, tagid, requested, [this](const QString &id) { return getTopicsByTagAsID(id); },
        [this, exerciseMode]() {
            const QSet<QString> tags = getBookTagSet(exerciseMode ? 3 : 2);
            store::FetchRequest request(QStringLiteral("Topic"));
            // The taglist is fetched as well because the test below needs it, so these rows carry
            // one value more than those found through a real tag.
            request.setPropertiesToFetch({QStringLiteral("topicid"), QStringLiteral("forumowner"),
                                          QStringLiteral("taglist")});
            QList<QVariantMap> result;
            for (const QVariantMap &row : fetchRows(request)) {
                if (!sharesTag(row.value(QStringLiteral("taglist")).toString(), tags))
                    result << row;
            }
            return result;
        },
        [](const QVariantMap &row) { return row.value(QStringLiteral("topicid")).toString(); });
}

// Finds the record whose taglist is to be edited. A book is replaced by its config, which is
// created when missing, so tagging a book can add a config. Null or another type gives null, and
// the callers skip it.
store::Record *QlModelTool::taggedRecordOf(store::Record *item)
{
    if (auto *config = dynamic_cast<QlBookConfig *>(item))
        return config;
    if (auto *book = dynamic_cast<QlBook *>(item))
        return getBookConfigFromMd5AutoCreate(book->md5real(), true);
    if (auto *topic = dynamic_cast<QlTopic *>(item))
        return topic;
    return nullptr;
}

void QlModelTool::addTagToBooks(const QString &tagid, const QList<store::Record *> &items)
{
    if (tagid.isEmpty() || !managedObjectContext())
        return;
    for (store::Record *item : items) {
        store::Record *record = taggedRecordOf(item);
        if (!record)
            continue;
        // Splitting an empty taglist gives one empty entry. With "x" added, the list is "" and
        // "x", and the removal of empty parts below leaves just "x". In the same way "a||b"
        // becomes "a|b|x".
        QStringList tags = record->valueForKey(QStringLiteral("taglist"))
                               .toString()
                               .split(QLatin1Char('|'));
        if (tags.contains(tagid))
            continue;
        tags << tagid;
        tags.removeAll(QString());
        record->setValueForKey(QStringLiteral("taglist"),
                               tags.isEmpty() ? QVariant() : QVariant(tags.join(QLatin1Char('|'))));
        // Only notebooks are marked as changed here; for a config the new taglist is all that is
        // written.
        if (auto *topic = dynamic_cast<QlTopic *>(record))
            setTopicDirty(topic->topicid());
    }
    // One save covers the whole batch.
    savedb();
}

void QlModelTool::removeTagFromBooks(const QString &tagid, const QList<store::Record *> &items)
{
    if (!managedObjectContext())
        return;
    for (store::Record *item : items) {
        store::Record *record = taggedRecordOf(item);
        if (!record)
            continue;
        const QVariant stored = record->valueForKey(QStringLiteral("taglist"));
        if (stored.isNull() || !stored.isValid())
            continue;
        QStringList tags = stored.toString().split(QLatin1Char('|'));
        // The search compares whole entries. deleteBookTag passes items found by a text match, so
        // an item may hold the tagid only inside a longer id, and then no entry is removed.
        const qsizetype at = tags.indexOf(tagid);
        if (at >= 0)
            tags.removeAt(at);
        tags.removeAll(QString());
        // When the last tag goes, a null value is stored and not an empty text, so the next call
        // sees no taglist and skips the record.
        record->setValueForKey(QStringLiteral("taglist"),
                               tags.isEmpty() ? QVariant() : QVariant(tags.join(QLatin1Char('|'))));
        if (auto *topic = dynamic_cast<QlTopic *>(record))
            setTopicDirty(topic->topicid());
    }
    savedb();
}
