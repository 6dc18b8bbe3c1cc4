// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LibraryUpgrades.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlMedia.h>
#include <model/QlTopic.h>
#include <platform/foundation/ProviderSlot.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Store.h>
#include <platform/store/StoreMetadata.h>

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>

// Holds repairs and conversions that run over a whole library through the caller's QlModelTool,
// plus a slot through which other code reports whether a cloud download is under way. The two
// repairs first work out which records are wrong, change just those, and save once at the end if
// anything changed. The media conversion saves in batches as it goes, because its records can
// carry a lot of data. Without a managed object context these functions change nothing.
Q_LOGGING_CATEGORY(lcLibraryUpgrades, "corvanelle.library.upgrades")

namespace libraryupgrades {

namespace {
// The function-local static is built on first use, so the slot exists even when code running
// during static initialisation reaches for it. It is returned by reference because the setter
// assigns through it.
std::function<bool()> &downloadingSlot()
{
    static std::function<bool()> slot;
    return slot;
}
} // namespace

PROVIDER_SLOT("libraryupgrades::setCloudDownloading", [] { return !downloadingSlot(); });

void setCloudDownloading(std::function<bool()> downloading)
{
    // Replaces the earlier callback; an empty function clears the slot, and cloudDownloading()
    // then answers false.
    downloadingSlot() = std::move(downloading);
}

bool cloudDownloading()
{
    const std::function<bool()> &downloading = downloadingSlot();
    // Calling an empty std::function throws, so the slot is tested before the call, and no
    // provider means no download.
    return downloading && downloading();
}

// Frees notes that point at a group whose own list does not name them. One grouped query counts
// the notes per group id, so full notes are loaded just for groups that look wrong. Returns how
// many notes were freed.
int fixMergedGroups(QlModelTool &tool)
{
    store::Context *context = tool.managedObjectContext();
    if (!context)
        return 0;
    const QString kGroup = QStringLiteral("groupnoteid");
    store::FetchRequest groups(QlBookNote::entityName());
    groups.setPredicateFormat(QStringLiteral("groupnoteid != nil"));
    groups.setPropertiesToFetch({kGroup});
    groups.setPropertiesToGroupBy({kGroup});
    groups.addCount(kGroup, QStringLiteral("count"));
    int freed = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QVariantMap &row : tool.fetchRows(groups)) {
        const qint64 count = row.value(QStringLiteral("count")).toLongLong();
        const QString groupid = row.value(kGroup).toString();
        if (count < kRepairGroupSize || groupid.isEmpty())
            continue;
        QlBookNote *group = tool.getNoteFromId(groupid);
        // When the group note no longer exists this set stays empty, so every note still pointing
        // at that id is freed.
        QSet<QString> listed;
        if (group) {
            for (const QVariant &entry : group->notes()) {
                const QString id = entry.toMap().value(QStringLiteral("noteid")).toString();
                if (!id.isEmpty())
                    listed.insert(id);
            }
        }
        // More notes claim the group than it lists: 30 claiming against 12 listed goes on to the
        // repair, 12 against 12 stops here.
        if (count <= listed.size())
            continue;
        qCWarning(lcLibraryUpgrades).noquote() << QStringLiteral("err_note:%1").arg(groupid);
        for (QlBookNote *note : tool.getNotesInGroup(groupid)) {
            if (listed.contains(note->noteid()))
                continue;
            note->setGroupnoteid(QString());
            note->setNote_date(now);
            ++freed;
        }
    }
    if (freed > 0)
        tool.savedb();
    return freed;
}

// Makes a card due again when its repetition records are all visited and the latest one not
// written by a review can be found. A card is a note id and notebook id pair. Returns the number
// restored, 0 when there was nothing to do, or -1 when the save failed.
int restoreReviewsMarkedSeen(QlModelTool &tool)
{
    store::Context *context = tool.managedObjectContext();
    if (!context)
        return 0;
    const QString kRepetition = QStringLiteral("SpacedRepetition");
    const QString kNote = QStringLiteral("noteid");
    const QString kTopic = QStringLiteral("topicid");
    const QString kInfo = QStringLiteral("info");
    const QString kId = QStringLiteral("objectID");
    const auto keyOf = [&](const QVariantMap &row) {
        return std::make_pair(row.value(kNote).toString(), row.value(kTopic).toString());
    };
    // Cards that still have an unvisited repetition are collected first and skipped below, so no
    // card ends up with a second pending record.
    QSet<std::pair<QString, QString>> scheduled;
    {
        store::FetchRequest pending(QStringLiteral("Activity"));
        pending.setPredicateFormat(QStringLiteral("action = %@ and (visited = NO or visited = nil)"),
                                   {kRepetition});
        pending.setPropertiesToFetch({kNote, kTopic});
        for (const QVariantMap &row : tool.fetchRows(pending))
            scheduled.insert(keyOf(row));
    }
    store::FetchRequest done(QStringLiteral("Activity"));
    done.setPredicateFormat(QStringLiteral("action = %@ and visited = YES"), {kRepetition});
    done.setPropertiesToFetch(
        {kId, kNote, kTopic, kInfo, QStringLiteral("newtext"), QStringLiteral("newmedia")});
    // Per card, the last record made that no review wrote.
    QHash<std::pair<QString, QString>, store::ObjectId> lastSeen;
    for (const QVariantMap &row : tool.fetchRows(done)) {
        const auto key = keyOf(row);
        if (key.first.isEmpty() || scheduled.contains(key))
            continue;
        const QVariant media = row.value(QStringLiteral("newmedia"));
        // An empty map counts as no media, just like a missing or null value.
        const bool noMedia = !media.isValid() || media.isNull() ||
                             (media.typeId() == QMetaType::QVariantMap && media.toMap().isEmpty());
        if (!row.value(QStringLiteral("newtext")).toString().isEmpty() || !noMedia)
            continue;
        QJsonParseError error;
        const QJsonDocument info = QJsonDocument::fromJson(row.value(kInfo).toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !info.isObject())
            continue;
        const QJsonObject fields = info.object();
        // The info object tells the records apart: any of the three review fields rules a record
        // out, and one without "ivl" is not taken either.
        if (fields.contains(QStringLiteral("ease")) || fields.contains(QStringLiteral("timeInterval")) ||
            fields.contains(QStringLiteral("weakReview")) || !fields.contains(QStringLiteral("ivl")))
            continue;
        const store::ObjectId id = row.value(kId).value<store::ObjectId>();
        auto found = lastSeen.find(key);
        if (found == lastSeen.end())
            lastSeen.insert(key, id);
        else if (id.key() > found->key())
            *found = id;
    }
    int restored = 0;
    for (auto it = lastSeen.cbegin(); it != lastSeen.cend(); ++it) {
        // A record of the note's earlier notebook belongs to that life, as the queries say.
        QlBookNote *note = tool.getNoteFromIdSwitchReference(it.key().first, false);
        if (!note || note->topicid() != it.key().second)
            continue;
        store::Record *record = context->existingObjectWithId(*it);
        if (!record)
            continue;
        record->setValueForKey(QStringLiteral("visited"), false);
        ++restored;
    }
    if (restored > 0 && !tool.savedb())
        return -1;
    return restored;
}

// Runs the repair above once per store, guarded by a metadata key. Returns -1 when it did not run
// or did not complete, so 0 means it ran and found nothing.
int restoreReviewsMarkedSeenOnce(QlModelTool &tool)
{
    store::Context *context = tool.managedObjectContext();
    store::Store *file = context ? context->store() : nullptr;
    if (!file || file->readOnly())
        return -1;
    const QString key = QString::fromLatin1(kReviewsRestoredKey);
    const Result<QString> ran = store::metadata::value(*file, key);
    // A failed read of the key is treated like a key already set: the repair is not attempted on a
    // guess.
    if (!ran || !ran->isEmpty())
        return -1;
    const int restored = restoreReviewsMarkedSeen(tool);
    if (restored < 0)
        return -1;
    // The key is written only after the repair has saved, so a failed save leaves it unset and a
    // later call tries again.
    if (Result<void> noted = store::metadata::setValue(*file, key, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        !noted) {
        // Running again finds nothing more to give back: the cards given back are pending.
        qCWarning(lcLibraryUpgrades) << "the review repair could not be recorded:" << noted.error().message;
        return -1;
    }
    if (restored > 0)
        qCInfo(lcLibraryUpgrades) << restored << "cards taken out of review by the activity feed are due again";
    return restored;
}

RelocationCounts relocateMedia(QlModelTool &tool, bool toFiles, const std::function<void(int)> &progress)
{
    RelocationCounts counts;
    store::Context *context = tool.managedObjectContext();
    if (!context)
        return counts;
    // Only ids are gathered up front; each object is looked up again when its turn comes, and one
    // that has gone is skipped but still counts towards progress.
    const QList<store::ObjectId> media = tool.allMedias();
    QList<store::ObjectId> topics, books;
    for (QlTopic *t : tool.getTopics())
        topics << t->objectId();
    for (QlBook *b : tool.getBooks())
        books << b->objectId();
    const qint64 total = media.size() + topics.size() + books.size();
    qint64 done = 0;
    int lastPercent = -1;
    qint64 bytes = 0;
    auto advance = [&] {
        // The percentage is taken before the count goes up, so four items report 0, 25, 50 and 75.
        // Repeats of the same percentage are not passed on.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        ++done;
        if (percent > lastPercent) {
            lastPercent = percent;
            if (progress)
                progress(percent);
        }
    };
    for (const store::ObjectId &id : media) {
        if (auto *m = dynamic_cast<QlMedia *>(context->existingObjectWithId(id))) {
            // The size is read before the conversion, while the data is still in its old place.
            bytes += m->data().size();
            toFiles ? m->upgrade() : m->deupgrade();
            ++counts.media;
            if (bytes > kSaveAfterBytes) {
                tool.savedb();
                bytes = 0;
            }
            // Rows already written need not stay in memory.
            if (!m->hasChanges())
                context->refreshObject(m, false);
        }
        advance();
    }
    // Topics and books are charged a flat kRecordBytes each, on top of whatever the media loop
    // left unsaved. The save comes before the conversion, so the current record falls into the
    // next batch.
    auto record = [&](store::Record *r, auto &&convert) {
        if (bytes > kSaveAfterBytes - kRecordBytes) {
            tool.savedb();
            bytes = 0;
        } else {
            bytes += kRecordBytes;
        }
        if (r)
            convert(r);
        advance();
    };
    for (const store::ObjectId &id : topics) {
        record(context->existingObjectWithId(id), [&](store::Record *r) {
            if (auto *t = dynamic_cast<QlTopic *>(r)) {
                toFiles ? t->upgrade() : t->deupgrade();
                ++counts.notebooks;
            }
        });
    }
    for (const store::ObjectId &id : books) {
        record(context->existingObjectWithId(id), [&](store::Record *r) {
            if (auto *b = dynamic_cast<QlBook *>(r)) {
                toFiles ? b->upgrade() : b->deupgrade();
                ++counts.documents;
            }
        });
    }
    // Writes the last batch, which stayed below the threshold.
    tool.savedb();
    return counts;
}

} // namespace libraryupgrades
