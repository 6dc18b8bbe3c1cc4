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

#include <QDateTime>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcLibraryUpgrades, "corvanelle.library.upgrades")

namespace libraryupgrades {

namespace {
std::function<bool()> &downloadingSlot()
{
    static std::function<bool()> slot;
    return slot;
}
} // namespace

PROVIDER_SLOT("libraryupgrades::setCloudDownloading", [] { return !downloadingSlot(); });

void setCloudDownloading(std::function<bool()> downloading)
{
    downloadingSlot() = std::move(downloading);
}

bool cloudDownloading()
{
    const std::function<bool()> &downloading = downloadingSlot();
    return downloading && downloading();
}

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
        QSet<QString> listed;
        if (group) {
            for (const QVariant &entry : group->notes()) {
                const QString id = entry.toMap().value(QStringLiteral("noteid")).toString();
                if (!id.isEmpty())
                    listed.insert(id);
            }
        }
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

RelocationCounts relocateMedia(QlModelTool &tool, bool toFiles, const std::function<void(int)> &progress)
{
    RelocationCounts counts;
    store::Context *context = tool.managedObjectContext();
    if (!context)
        return counts;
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
    tool.savedb();
    return counts;
}

} // namespace libraryupgrades
