// SPDX-License-Identifier: AGPL-3.0-or-later
// Lookups of notebooks, documents, reading states, tags and parent notes.
#include "QlModelTool.h"

#include "QlObjectCache.h"

#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>

#include <platform/foundation/NotificationCenter.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

using store::CompareOp;
using store::FetchRequest;
using store::Predicate;

namespace {

// Serves other entities besides notebooks, such as Book, BookTag and BookNote. The args fill the
// %@ marks in order.
FetchRequest topicsRequest(const QString &entity, const QString &format, const QVariantList &args)
{
    FetchRequest request(entity);
    request.setPredicateFormat(format, args);
    return request;
}

// Records of another type are dropped without notice, so the result can be shorter than the input.
template<typename T>
QList<T *> asList(const QList<store::Record *> &records)
{
    QList<T *> out;
    for (store::Record *r : records) {
        if (auto *typed = dynamic_cast<T *>(r))
            out << typed;
    }
    return out;
}

// Looks at the first record only. If that one has another type the answer is null, even if a
// fitting record follows.
template<typename T>
T *firstOf(const QList<store::Record *> &records)
{
    return records.isEmpty() ? nullptr : dynamic_cast<T *>(records.first());
}

// The length alone picks the column: an id of 64 characters is looked up in md5long, one of any
// other length in md5.
QString identityKey(const QString &md5)
{
    return md5.size() == 64 ? QStringLiteral("md5long") : QStringLiteral("md5");
}

// Only the "$$$CATEGORY" prefix counts. "Physics" is plain and "$$$CATEGORY2$$$Physics" is not,
// and a name with some other "$$$" prefix also passes as plain.
bool isPlainTag(const QString &name)
{
    return !name.startsWith(QLatin1String("$$$CATEGORY"));
}

QVariantList toVariantList(const QStringList &list)
{
    return QVariantList(list.begin(), list.end());
}

} // namespace

// Returns the child ids in their stored order, each once and without empty parts: "a|b||a" gives a
// and b.
QStringList QlModelTool::mindlinksToArray(const QString &mindlinks)
{
    const QList<QStringView> parts = QStringView(mindlinks).split(u'|', Qt::SkipEmptyParts);
    QStringList ids;
    ids.reserve(parts.size());
    // Long lists (a root with hundreds of children) are told apart through a set, short ones by
    // looking back.
    constexpr qsizetype kScanned = 8;
    // The views point into the text of mindlinks and are valid only while that text lives. The
    // returned ids are made with toString, so they do not depend on it.
    QSet<QStringView> seen;
    if (parts.size() > kScanned)
        seen.reserve(parts.size());
    for (QStringView id : parts) {
        if (parts.size() > kScanned) {
            if (seen.contains(id))
                continue;
            seen.insert(id);
        } else if (ids.contains(id)) {
            continue;
        }
        ids << id.toString();
    }
    return ids;
}

QlTopic *QlModelTool::getTopicFromId(const QString &topicid)
{
    if (topicid.isNull())
        return nullptr;
    // A notebook the cache holds is answered without building and running its fetch (a
    // notebook's topicid is its own), while no other connection has committed since it was
    // read: one may have deleted it, which this context learns only when it takes that save in.
    if (QlObjectCache *cache = objsCache(); cache && isMainThread()) {
        store::Context *context = managedObjectContext();
        if (auto *held = dynamic_cast<QlTopic *>(cache->objectByKey(
                context, QStringLiteral("Topic"), QStringLiteral("topicid"), topicid));
            held && context->isAsLastRead(held))
            return held;
    }
    FetchRequest request(QStringLiteral("Topic"));
    request.setPredicate(Predicate::compare(QStringLiteral("topicid"), CompareOp::Equal, topicid));
    return dynamic_cast<QlTopic *>(
        fetchOneCached(request, objsCache(), QStringLiteral("topicid"), false));
}

// Gives the chosen properties as plain values, with no record for the caller to hold. A null id
// and an unknown notebook both give an empty map.
QVariantMap QlModelTool::getTopicInfoFromIdPropertiesToFetch(const QString &topicid,
                                                             const QStringList &properties)
{
    if (topicid.isNull())
        return {};
    FetchRequest request =
        topicsRequest(QStringLiteral("Topic"), QStringLiteral("topicid = %@"), {topicid});
    request.setPropertiesToFetch(properties);
    request.setFetchLimit(1);
    const QList<QVariantMap> rows = fetchRows(request);
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

// A taglist may hold ids of several categories. A flashcard deck shows those of category 3,
// another notebook those of category 2, and plain tags show on both. Ids without a tag record drop
// out, and the order is that of the fetch, not of the taglist.
QList<QlBookTag *> QlModelTool::getTopicTags(QlTopic *topic)
{
    if (!topic)
        return {};
    const QStringList ids = topic->taglist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return {};
    const QString category = topic->isFlashcardDeck() ? QStringLiteral("$$$CATEGORY3$$$")
                                                      : QStringLiteral("$$$CATEGORY2$$$");
    QList<QlBookTag *> tags;
    // The id list is wrapped in a QVariant so that it fills the single %@ as one value. Passed
    // bare, it could be taken for the argument list itself, with each id as a separate argument.
    for (QlBookTag *tag : asList<QlBookTag>(
             fetchRecords(topicsRequest(QStringLiteral("BookTag"), QStringLiteral("tagid in %@"),
                                        {QVariant(toVariantList(ids))})))) {
        const QString name = tag->tagname();
        if (name.startsWith(category) || isPlainTag(name))
            tags << tag;
    }
    return tags;
}

// Accepts either form of the id; identityKey chooses the column to compare.
QlBook *QlModelTool::getBookFromMd5(const QString &md5)
{
    if (md5.isNull())
        return nullptr;
    FetchRequest request(QStringLiteral("Book"));
    request.setPredicate(Predicate::compare(identityKey(md5), CompareOp::Equal, md5));
    return dynamic_cast<QlBook *>(
        fetchOneCached(request, objsCache(), QStringLiteral("md5"), false));
}

// Compares the file name alone. If books in several folders share the name, one of them is
// returned and nothing here decides which; getBookByFilePath also takes the folder into account.
QlBook *QlModelTool::getBookFromFile(const QString &file)
{
    FetchRequest request =
        topicsRequest(QStringLiteral("Book"), QStringLiteral("file = %@"), {file});
    request.setFetchLimit(1);
    return firstOf<QlBook>(fetchRecords(request));
}

// A book at the top level may have no path or an empty one, so an empty argument matches both.
// Lookup and existence test share this request and so agree on what counts as the same place.
static FetchRequest bookByFileRequest(const QString &file, const QString &path)
{
    return path.isEmpty()
               ? topicsRequest(QStringLiteral("Book"),
                               QStringLiteral("file = %@ and (path = nil or path = \"\")"), {file})
               : topicsRequest(QStringLiteral("Book"), QStringLiteral("file = %@ and path = %@"),
                               {file, path});
}

QlBook *QlModelTool::getBookByFilePath(const QString &file, const QString &path)
{
    FetchRequest request = bookByFileRequest(file, path);
    request.setFetchLimit(1);
    return firstOf<QlBook>(fetchRecords(request));
}

// Asks for two columns of one row, which answers the question without loading the book.
bool QlModelTool::hasBookByFilePath(const QString &file, const QString &path)
{
    FetchRequest request = bookByFileRequest(file, path);
    request.setPropertiesToFetch({QStringLiteral("md5"), QStringLiteral("md5long")});
    request.setFetchLimit(1);
    return !fetchRows(request).isEmpty();
}

// The lock is held for the cache accesses only and not during the fetch, so a slow read does not
// block other threads. Two threads may then load the same cover, and the later insert replaces the
// earlier one.
QImage QlModelTool::getBookThumb(const QString &md5)
{
    if (md5.isNull())
        return {};
    {
        QMutexLocker locker(&m_thumbLock);
        auto it = m_bookThumbCache.constFind(md5);
        if (it != m_bookThumbCache.constEnd())
            return *it;
    }
    QlBook *book = getBookFromMd5(md5);
    const QImage thumb = book ? book->thumbnail() : QImage();
    // A missing cover is not remembered, so the next request looks again and finds one that was
    // added in the meantime.
    if (thumb.isNull())
        return {};
    QMutexLocker locker(&m_thumbLock);
    m_bookThumbCache.insert(md5, thumb);
    return thumb;
}

// Drops the cover under both ids, since the cache may hold it under either one. The shared
// instance has a cache of its own and is cleared too, after which a single notification reports
// all changes gathered so far.
void QlModelTool::bookCoverChanged(const QString &md5, const QString &md5long)
{
    QStringList ids;
    for (const QString &id : {md5, md5long})
        if (!id.isEmpty())
            ids << id;
    if (ids.isEmpty())
        return;
    auto drop = [&ids](QlModelTool *tool) {
        QMutexLocker locker(&tool->m_thumbLock);
        for (const QString &id : ids)
            tool->m_bookThumbCache.remove(id);
    };
    drop(this);
    if (const std::shared_ptr<QlModelTool> global = globalInstance(); global && global.get() != this)
        drop(global.get());
    // Gathered across threads and posted once the event loop is back.
    static QMutex pendingLock;
    static QStringList pending;
    bool first = false;
    {
        QMutexLocker locker(&pendingLock);
        // Only the call that finds the list empty schedules a post. If three covers change before
        // the event loop runs, the first call schedules and the other two just add their ids, so
        // observers get one notification with three ids.
        first = pending.isEmpty();
        const QString shown = md5long.isEmpty() ? md5 : md5long;
        if (!pending.contains(shown))
            pending << shown;
    }
    if (!first || !QCoreApplication::instance())
        return;
    // The queued call runs on the thread of the application object, whichever thread reported the
    // change.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            QStringList ids;
            {
                QMutexLocker locker(&pendingLock);
                // Swapping empties the list under the lock, so the next change schedules a new
                // post. The notification goes out after the lock is released, because an observer
                // that reports another cover change would otherwise block on this mutex.
                ids.swap(pending);
            }
            if (!ids.isEmpty())
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("RefreshBookThumbmails"), nullptr, {{QStringLiteral("bookmd5s"), ids}});
        },
        Qt::QueuedConnection);
}

// Loads many covers with one fetch so that later getBookThumb calls find them in the cache. Books
// whose id is already held are excluded by the request itself.
void QlModelTool::loadBooksThumbnails(const QStringList &md5s)
{
    QStringList cached;
    {
        // The keys are copied so that the lock is free during the fetch.
        QMutexLocker locker(&m_thumbLock);
        cached = m_bookThumbCache.keys();
    }
    const QVariantList wanted = toVariantList(md5s);
    const QVariantList have = toVariantList(cached);
    const FetchRequest request = topicsRequest(
        QStringLiteral("Book"),
        QStringLiteral("(md5long in %@ or md5 in %@) and not (md5long in %@ or md5 in %@)"),
        {wanted, wanted, have, have});
    for (QlBook *book : asList<QlBook>(fetchRecords(request))) {
        const QImage thumb = book->thumbnail();
        if (thumb.isNull())
            continue;
        // The lock is taken anew for each cover, after the image has been read, so other threads
        // can use the cache between two books.
        QMutexLocker locker(&m_thumbLock);
        m_bookThumbCache.insert(book->md5real(), thumb);
    }
}

QString QlModelTool::getBookTitle(QlBook *book)
{
    return book ? getBookMd5Title(book->md5real()) : QString();
}

// The title of the config comes first. If it is empty, the file name without its last extension is
// used: "Report.v2.pdf" gives "Report.v2".
QString QlModelTool::getBookMd5Title(const QString &md5)
{
    if (md5.isNull())
        return {};
    if (QlBookConfig *config = getBookConfigFromMd5(md5)) {
        if (config->title().isEmpty()) {
            QlBook *book = getBookFromMd5(md5);
            // The derived title is written to the config, so this getter can change a record. It
            // does not save; the change stays in the context until something else does.
            config->setTitle(book ? QFileInfo(book->file()).completeBaseName()
                                  : QString(QLatin1String("")));
        }
        return config->title();
    }
    QlBook *book = getBookFromMd5(md5);
    return book ? QFileInfo(book->file()).completeBaseName() : QString();
}

// Fetches all matches and not just one, because it also clears up duplicates: the first config
// stays and the others are deleted. This happens with autoCreate off as well, so even a plain
// lookup can leave unsaved deletions in the context.
QlBookConfig *QlModelTool::getBookConfigFromMd5AutoCreate(const QString &md5, bool autoCreate)
{
    if (md5.isNull())
        return nullptr;
    FetchRequest request(QStringLiteral("BookConfig"));
    request.setPredicate(Predicate::compare(identityKey(md5), CompareOp::Equal, md5));
    const QList<QlBookConfig *> found = asList<QlBookConfig>(fetchRecords(request));
    if (found.isEmpty()) {
        if (!autoCreate)
            return nullptr;
        // A config is made only for a book that exists; for an unknown id the answer is null even
        // with autoCreate on.
        QlBook *book = getBookFromMd5(md5);
        return book ? getConfigOfBook(book) : nullptr;
    }
    store::Context *context = managedObjectContext();
    for (int i = 1; i < found.size(); ++i) {
        qCInfo(lcDb).noquote() << QStringLiteral("Duplicate:%1").arg(found.at(i)->title());
        context->deleteObject(found.at(i));
    }
    return found.first();
}

QList<QlBookTag *> QlModelTool::getBookTags()
{
    return asList<QlBookTag>(fetchRecords(FetchRequest(QStringLiteral("BookTag"))));
}

// Category 2 selects "$$$CATEGORY2$$$Physics" and "Physics" but neither another category nor any
// other name that starts with "$$$". A number outside 1 to 3 returns all tags unfiltered.
QList<QlBookTag *> QlModelTool::getBookTagsByHomeIndex(int category)
{
    if (category < 1 || category > 3)
        return getBookTags();
    const QString format =
        QStringLiteral("tagname beginswith \"$$$CATEGORY%1$$$\" or not tagname beginswith \"$$$\"")
            .arg(category);
    return asList<QlBookTag>(fetchRecords(topicsRequest(QStringLiteral("BookTag"), format, {})));
}

// The counterpart of getTopicTags for documents: the ids come from the book's config, and category
// 1 and plain tags are kept. A book without a config has no tags, and none is made for it here.
QList<QlBookTag *> QlModelTool::getBookTags(QlBook *book)
{
    if (!book)
        return {};
    QlBookConfig *config = getBookConfigFromMd5(book->md5real());
    if (!config)
        return {};
    const QStringList ids = config->taglist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return {};
    QList<QlBookTag *> tags;
    for (QlBookTag *tag : asList<QlBookTag>(
             fetchRecords(topicsRequest(QStringLiteral("BookTag"), QStringLiteral("tagid in %@"),
                                        {QVariant(toVariantList(ids))})))) {
        const QString name = tag->tagname();
        if (name.startsWith(QLatin1String("$$$CATEGORY1$$$")) || isPlainTag(name))
            tags << tag;
    }
    return tags;
}

QlBookTag *QlModelTool::getBookTag(const QString &tagid)
{
    if (tagid.isNull())
        return nullptr;
    FetchRequest request =
        topicsRequest(QStringLiteral("BookTag"), QStringLiteral("tagid = %@"), {tagid});
    request.setFetchLimit(1);
    return firstOf<QlBookTag>(fetchRecords(request));
}

// Looks for a tag that names this one among its taglinks. Several tags may do so; the limit of one
// returns a single parent, and getTagLinkers returns them all.
QlBookTag *QlModelTool::getParentBookTag(const QString &tagid)
{
    if (tagid.isNull())
        return nullptr;
    FetchRequest request = topicsRequest(QStringLiteral("BookTag"),
                                         QStringLiteral("taglinks contains[cd] %@"), {tagid});
    request.setFetchLimit(1);
    return firstOf<QlBookTag>(fetchRecords(request));
}

QlBookNote *QlModelTool::getParentNote(const QString &noteid)
{
    QlBookNote *note = getNoteFromId(noteid);
    return note ? getParentNoteTopicid(noteid, note->topicid()) : nullptr;
}

// While the parent map of a notebook is loaded, the main thread answers from it alone. A note
// missing from the map has no parent, and no fetch follows to check. Other threads always ask the
// store.
QlBookNote *QlModelTool::getParentNoteTopicid(const QString &noteid, const QString &topicid)
{
    if (noteid.isNull())
        return nullptr;
    if (isMainThread() && m_topicParentMap.contains(topicid)) {
        // value() gives an empty map for an unknown note. Its objectID is then null, and the test
        // below returns null.
        const QVariantMap row = m_topicParentMap.value(topicid).value(noteid);
        const store::ObjectId id = row.value(QStringLiteral("objectID")).value<store::ObjectId>();
        store::Context *context = managedObjectContext();
        if (id.isNull() || !context)
            return nullptr;
        return dynamic_cast<QlBookNote *>(context->objectWithId(id));
    }
    // The noteid condition keeps a note that lists itself from being returned as its own parent.
    FetchRequest request = topicsRequest(
        QStringLiteral("BookNote"),
        QStringLiteral(
            "mindlinks contains[cd] %@ and noteid != %@ and topicid = %@ and (zindex & 1024) == 0"),
        {noteid, noteid, topicid});
    request.setFetchLimit(1);
    return firstOf<QlBookNote>(fetchRecords(request));
}

bool QlModelTool::hasParentNoteTopicid(const QString &noteid, const QString &topicid)
{
    if (noteid.isNull())
        return false;
    // Each entry in the map was fetched with its objectID, so the presence of that key shows that
    // a parent was found.
    if (isMainThread() && m_topicParentMap.contains(topicid))
        return m_topicParentMap.value(topicid).value(noteid).contains(QStringLiteral("objectID"));
    FetchRequest request = topicsRequest(
        QStringLiteral("BookNote"),
        QStringLiteral("mindlinks contains[cd] %@ and topicid = %@ and (zindex & 1024) == 0"),
        {noteid, topicid});
    request.setFetchLimit(1);
    return !fetchIds(request).isEmpty();
}

// Prepares many parent lookups in one notebook with a single fetch. The map is keyed by child: a
// note P with the children "a|b" is stored under a and under b. It stays until
// endCacheMindlinksOfTopic drops it, so each call needs its counterpart.
void QlModelTool::beginCacheMindlinksOfTopic(const QString &topicid)
{
    if (!isMainThread() || topicid.isNull())
        return;
    // Only notes with a child list name parents; leaves, most of a notebook, are not read.
    FetchRequest request = topicsRequest(QStringLiteral("BookNote"),
                                         QStringLiteral("topicid = %@ and mindlinks != nil"),
                                         {topicid});
    request.setPropertiesToFetch({QStringLiteral("objectID"), QStringLiteral("noteid"),
                                  QStringLiteral("mindlinks"), QStringLiteral("zindex")});
    request.setSortDescriptors({{QStringLiteral("note_date"), false}});
    QHash<QString, QVariantMap> parents;
    for (const QVariantMap &row : fetchRows(request)) {
        if (QlNoteFlags::wordFromValue(row.value(QStringLiteral("zindex"))) < 0)
            continue;
        for (const QString &child : row.value(QStringLiteral("mindlinks"))
                                        .toString()
                                        .split(QLatin1Char('|'), Qt::SkipEmptyParts))
            parents.insert(child, row);
    }
    m_topicParentMap.insert(topicid, parents);
}

// The map is read and changed on the main thread only in these methods, which is why it needs no
// lock. A call from another thread does nothing.
void QlModelTool::endCacheMindlinksOfTopic(const QString &topicid)
{
    if (isMainThread())
        m_topicParentMap.remove(topicid);
}
