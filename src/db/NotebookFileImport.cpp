// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotebookFileImport.h"
#include <platform/foundation/ProviderSlot.h>

#include "AsyncTaskManager.h"
#include "DbQuery_p.h"
#include "ManagedObjectCloner.h"
#include "QlModelTool.h"
#include "WholeStore_p.h"

#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlMedia.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/foundation/MainThread.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>

// Brings the notebooks of a store file into the live database in two steps. Preparing copies the
// file to a private folder, checks its notebook identifiers and lists what would be imported and
// what is already here; running then takes that plan and merges or replaces notebook by notebook.
// Between the two a caller can ask the user which of these to do. An import with a progress
// callback can be stopped, so it holds its changes unsaved until the end, while one without saves
// on the way. A separate entry point copies one notebook's notes under new ids into a chosen
// notebook.
Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

using dbquery::kMediaFlushBytes;
using dbquery::kNoteid;
using dbquery::kNoteDate;

// The static inside the function is created on the first call, so the slot can be used whatever
// order the program's other static objects are set up in.
std::unique_ptr<NotebookImportAsker> &askerSlot()
{
    static std::unique_ptr<NotebookImportAsker> asker;
    return asker;
}

// Reads just two columns, so a large notebook is listed without loading its notes. Rows with the
// same note id collapse into one entry, that of the last row read.
QHash<QString, store::ObjectId> idsByNoteid(QlModelTool *tool, const QString &topicid)
{
    store::FetchRequest request =
        dbquery::request(QStringLiteral("BookNote"), QStringLiteral("topicid = %@"), {topicid});
    request.setPropertiesToFetch({dbquery::kObjectID, kNoteid});
    QHash<QString, store::ObjectId> map;
    for (const QVariantMap &row : tool->fetchRows(request))
        map.insert(row.value(kNoteid).toString(),
                   row.value(dbquery::kObjectID).value<store::ObjectId>());
    return map;
}

// Ids of the file's notes that notes of other notebooks already have here. Two records would
// share an id, and a later delete or trash move by id would hit the live note; the incoming
// notes get new ids instead (a trash copy keeps its prefix).
QHash<QString, QString> idsTakenElsewhere(QlModelTool *tool, const QString &topicid,
                                          const QStringList &incoming)
{
    QHash<QString, QString> renamed;
    // The ids are asked for 500 at a time to keep the IN list short: 1200 ids make queries of 500,
    // 500 and 200.
    for (qsizetype at = 0; at < incoming.size(); at += 500) {
        const QStringList chunk = incoming.mid(at, 500);
        for (store::Record *r : tool->fetchRecords(dbquery::request(
                 QStringLiteral("BookNote"), QStringLiteral("noteid IN %@"),
                 {dbquery::listValue(chunk)}))) {
            // A record of this same notebook is no clash, since importOne settles those by date.
            // An id already renamed keeps its first new id even if several other records hold it.
            const QString id = r->primitiveValue(kNoteid).toString();
            if (r->primitiveValue(QStringLiteral("topicid")).toString() == topicid ||
                renamed.contains(id))
                continue;
            const QString fresh = wholestore::newUuid();
            renamed.insert(id, id.startsWith(dbquery::kTrashPrefix) ? dbquery::toTrashId(fresh)
                                                                  : fresh);
        }
    }
    return renamed;
}

// Two activities count as the same when time, note id and action all agree. The separator keeps
// the parts from running together: without it, "12" followed by "3" would equal "1" followed by
// "23".
QString activityKey(store::Record *activity)
{
    return QString::number(
               activity->primitiveValue(QStringLiteral("time")).toDateTime().toMSecsSinceEpoch()) +
           QChar(0x1f) + activity->primitiveValue(kNoteid).toString() + QChar(0x1f) +
           activity->primitiveValue(QStringLiteral("action")).toString();
}

// What an import that saves only at its end has brought in so far: media rows read only the
// store, so the hashes taken are kept here, and the media files written beside the store that
// were not there before, for a stop to remove.
struct UnsavedImport
{
    QSet<QString> mediaHashes;
    QStringList sideFiles;
};

// One notebook of the file into the live context. `carryOn` is asked as the notes are copied,
// with the share of them done; when it answers false the copy stops there and importOne answers
// false, leaving its changes unsaved. With `unsaved` the import may still be stopped after
// this notebook: nothing is saved here (the caller saves once at the end).
bool importOne(QlModelTool *tool, QlModelTool *fileTool, const QString &topicid, bool merge,
               QStringList &warnings, const std::function<bool(double)> &carryOn,
               UnsavedImport *unsaved = nullptr)
{
    // A stoppable import must not save here, because what has been saved can no longer be rolled
    // back.
    const bool saveOnTheWay = unsaved == nullptr;
    store::Context *live = tool->managedObjectContext();
    store::Context *file = fileTool->managedObjectContext();
    QElapsedTimer clock;
    clock.start();
    // A notebook that the file does not hold is passed over with true; false is kept for a stop.
    QlTopic *fileTopic = fileTool->getTopicFromId(topicid);
    if (!fileTopic)
        return true;

    QlTopic *liveTopic = tool->getTopicFromId(topicid);
    // The live record survives only a merge into a notebook that exists. Replacing deletes it and
    // clones the file's record, and merging into a notebook that is not here yet also clones.
    const bool keepLiveRecord = merge && liveTopic;
    QlTopic *topic = liveTopic;
    if (!keepLiveRecord) {
        if (liveTopic)
            live->deleteObject(liveTopic);
        topic = dynamic_cast<QlTopic *>(ManagedObjectCloner::cloneInContext(fileTopic, live));
        if (!topic)
            return true;
    }
    topic->setDate(QDateTime::currentDateTimeUtc());
    topic->setSyncdirty(true);

    QHash<QString, store::ObjectId> liveNotes = idsByNoteid(tool, topicid);
    if (!merge) {
        for (const store::ObjectId &id : std::as_const(liveNotes)) {
            if (store::Record *old = live->existingObjectWithId(id))
                live->deleteObject(old);
        }
        // With the map emptied, every note of the file counts as new below, so none is compared
        // with a note that was just deleted.
        liveNotes.clear();
    }

    const QHash<QString, store::ObjectId> fileNotes = idsByNoteid(fileTool, topicid);
    QStringList incoming;
    for (auto it = fileNotes.begin(); it != fileNotes.end(); ++it) {
        // Ids that this notebook already has are left out: those notes meet their live version in
        // the loop below and keep their id.
        if (!liveNotes.contains(it.key()))
            incoming << it.key();
    }
    const QHash<QString, QString> renamed = idsTakenElsewhere(tool, topicid, incoming);
    QStringList hashes;
    QSet<QString> seen;
    QStringList added;
    QStringList copied;
    qsizetype done = 0;
    for (auto it = fileNotes.begin(); it != fileNotes.end(); ++it) {
        // The callback is asked at every 256th note. With 1000 notes that is at 256, 512 and 768,
        // with the shares 0.256, 0.512 and 0.768; with fewer than 256 it is not asked here at all,
        // and run still asks once before it saves.
        if (carryOn && ++done % 256 == 0 && !carryOn(double(done) / double(fileNotes.size())))
            return false;
        if (!wholestore::isSafeIdentifier(it.key())) {
            warnings << QStringLiteral("A note with the unusable identifier \"%1\" was left out.")
                            .arg(it.key().left(80));
            continue;
        }
        auto *fileNote = dynamic_cast<QlBookNote *>(file->existingObjectWithId(it.value()));
        if (!fileNote)
            continue;
        // Notes without a clash keep the id they have in the file.
        const QString id = renamed.value(it.key(), it.key());
        bool copy = true;
        if (liveNotes.contains(id)) {
            store::Record *liveNote = live->existingObjectWithId(liveNotes.value(id));
            if (liveNote) {
                const QDateTime mine = liveNote->primitiveValue(kNoteDate).toDateTime();
                const QDateTime theirs = fileNote->primitiveValue(kNoteDate).toDateTime();
                // The newer version wins. The live note stays if it has a date and the file's note
                // has none or an earlier one. With equal dates, or no date on the live note, the
                // file's version replaces it.
                if (mine.isValid() && (!theirs.isValid() || mine > theirs))
                    copy = false;
                else
                    live->deleteObject(liveNote);
            }
        } else {
            // Remembers the notes that were not in this notebook before, under their final ids;
            // the merge of the root list below depends on it.
            added << id;
        }
        if (copy) {
            if (store::Record *clone = ManagedObjectCloner::cloneInContext(fileNote, live)) {
                clone->setValueForKey(kNoteid, id);
                copied << id;
            }
        }
        // Hashes are gathered even when the live note is kept, so media whose content was lost
        // here can still be restored from the file.
        for (const QString &hash : wholestore::mediaHashesOfNote(fileNote)) {
            if (!seen.contains(hash)) {
                seen.insert(hash);
                hashes << hash;
            }
        }
        // The file's note is not needed after this, so its values are let go before the next one
        // is loaded.
        file->refreshObject(fileNote, false);
        wholestore::responsivePass(tool, clock, 3.0);
    }
    if (!renamed.isEmpty()) {
        // Only the notes cloned by this import have their links rewritten. A live notebook record
        // that was kept does not get the new ids this way, since its own list refers to notes that
        // were here before.
        wholestore::followRenamedIds(tool, copied, renamed);
        if (!keepLiveRecord)
            wholestore::followRenamedIdsInTopic(topic, renamed);
    }
    if (keepLiveRecord) {
        // The live root list stays; roots of the file that are new here join at its end, so
        // the notes just brought in are reachable in the map.
        QStringList roots = QlModelTool::mindlinksToArray(topic->mindlinks());
        // The file's ids are mapped first because the list of added notes holds the final ids.
        // With live roots A and B and file roots A, C and D, where D was already here as a child
        // note, the result is A, B, C: D stays where the live map has it.
        for (const QString &id : QlModelTool::mindlinksToArray(
                 wholestore::mapNoteIds(fileTopic->mindlinks(), renamed))) {
            if (added.contains(id) && !roots.contains(id))
                roots << id;
        }
        topic->setMindlinks(QlModelTool::arrayToMindlinks(roots));
    }

    // Media: a file record is taken only when its bytes have its hash. A live record of the
    // same hash already holds those very bytes unless its own content was lost.
    QHash<QString, QList<store::ObjectId>> liveMedia;
    // One hash can have several live records, so each hash keeps a list.
    for (const QVariantMap &row : tool->getMediaObjectsFromHashList(hashes))
        liveMedia[row.value(QStringLiteral("md5")).toString()]
            << row.value(dbquery::kObjectID).value<store::ObjectId>();
    qint64 bytesSinceSave = 0;
    QList<store::Record *> pending;
    for (const QVariantMap &row : fileTool->getMediaObjectsFromHashList(hashes)) {
        const QString hash = row.value(QStringLiteral("md5")).toString();
        store::Record *media =
            file->existingObjectWithId(row.value(dbquery::kObjectID).value<store::ObjectId>());
        // In an unsaved import the live lookup above does not show media brought in by an earlier
        // notebook of the same file, so the recorded hashes stop a second copy of an image that
        // two notebooks share.
        if (!media || (unsaved && unsaved->mediaHashes.contains(hash)))
            continue;
        const QByteArray bytes = media->valueForKey(QStringLiteral("data")).toByteArray();
        if (!QlDocIdentity::isByteHash(hash) || !wholestore::bytesMatchHash(bytes, hash)) {
            warnings
                << QStringLiteral(
                       "Media %1: its content does not have this hash; the database keeps its own.")
                       .arg(hash.left(64));
            file->refreshObject(media, false);
            continue;
        }
        bool liveIntact = false;
        for (const store::ObjectId &id : liveMedia.value(hash)) {
            store::Record *mine = live->existingObjectWithId(id);
            // After the first intact record no more bytes are read, as the test stops early, but
            // the loop goes on so that each unchanged record is refreshed.
            liveIntact =
                liveIntact ||
                (mine && wholestore::bytesMatchHash(
                             mine->valueForKey(QStringLiteral("data")).toByteArray(), hash));
            if (mine && !mine->hasChanges())
                live->refreshObject(mine, false);
        }
        // An intact live record makes the copy needless. Otherwise the live records of this hash
        // are replaced by the file's.
        if (liveIntact) {
            file->refreshObject(media, false);
            continue;
        }
        // Noted before the clone is made: afterwards a side file could exist because of this very
        // import, and a stop would then not know that it has to be removed.
        if (unsaved) {
            unsaved->mediaHashes.insert(hash);
            const QString store = QlStorePaths::storePathOf(live);
            const QString side = QlStorePaths::sideFilePath(store, hash);
            if (!side.isEmpty() && QlStorePaths::isMainStore(store) && !QFileInfo::exists(side))
                unsaved->sideFiles << side;
        }
        // The entry is true only while the old records are deleted and the new one is cloned;
        // nothing returns between setting and clearing it.
        live->userInfo().insert(QStringLiteral("lockMediaDeletion"), true);
        for (const store::ObjectId &id : liveMedia.value(hash)) {
            if (store::Record *mine = live->existingObjectWithId(id))
                live->deleteObject(mine);
        }
        if (store::Record *copy = ManagedObjectCloner::cloneInContext(media, live))
            pending << copy;
        live->userInfo().insert(QStringLiteral("lockMediaDeletion"), false);
        bytesSinceSave += bytes.size();
        file->refreshObject(media, false);
        // The total counts the bytes taken since the last save. Saving here lets the copies give
        // up their content, so a file with many images does not stay in memory as a whole.
        if (saveOnTheWay && bytesSinceSave > kMediaFlushBytes) {
            wholestore::responsivePass(tool, clock, 0);
            tool->savedb();
            for (store::Record *copy : std::as_const(pending)) {
                // A copy that still has changes, for example because the save did not go through,
                // keeps them.
                if (!copy->hasChanges())
                    live->refreshObject(copy, false);
            }
            pending.clear();
            bytesSinceSave = 0;
        }
    }

    // Activities meet by time, note and action, so a merge never doubles a review.
    const QList<store::Record *> liveActivities = tool->fetchRecords(
        dbquery::request(QStringLiteral("Activity"), QStringLiteral("topicid = %@"), {topicid}));
    // A merge collects the keys of the live activities to compare with. A replacement deletes
    // those activities, so the set stays empty and each activity of the file is taken.
    QSet<QString> liveActivityKeys;
    for (store::Record *activity : liveActivities) {
        if (merge)
            liveActivityKeys << activityKey(activity);
        else
            live->deleteObject(activity);
    }
    const QList<store::Record *> fileActivities = fileTool->fetchRecords(dbquery::request(
        QStringLiteral("Activity"), QStringLiteral("topicid = %@"), {topicid}));
    // Must come before the comparison, because the key contains the note id, and before the clone,
    // so that the activity arrives with the id its note now has.
    wholestore::followRenamedIdsInRecords(fileActivities, renamed); // the private copy only
    for (store::Record *activity : fileActivities) {
        if (!liveActivityKeys.contains(activityKey(activity)))
            ManagedObjectCloner::cloneInContext(activity, live);
    }

    const QList<store::Record *> fileSnapshots = fileTool->fetchRecords(dbquery::request(
        QStringLiteral("BookNoteSync"), QStringLiteral("topicid = %@"), {topicid}));
    // If the file brings no snapshots, the live ones stay, in a replacement too.
    if (!fileSnapshots.isEmpty()) {
        if (!merge) {
            for (store::Record *old : tool->fetchRecords(dbquery::request(
                     QStringLiteral("BookNoteSync"), QStringLiteral("topicid = %@"), {topicid})))
                live->deleteObject(old);
        }
        wholestore::followRenamedIdsInRecords(fileSnapshots, renamed);
        for (store::Record *snapshot : fileSnapshots) {
            // Looks for a snapshot of the same note whatever notebook it is filed under, so the
            // incoming one takes its place. The deletion test passes over a record that the loop
            // above has already deleted.
            if (store::Record *old =
                    tool->getNoteSyncFromId(snapshot->primitiveValue(kNoteid).toString());
                old && !old->isDeleted())
                live->deleteObject(old);
            ManagedObjectCloner::cloneInContext(snapshot, live);
        }
    }

    // Reading states only for documents this database does not know at all; their identities
    // name cover files, so they must have the shape of an identity.
    for (store::Record *config :
         fileTool->fetchRecords(store::FetchRequest(QStringLiteral("BookConfig")))) {
        // The long form of the identity is preferred, and the short form is used when there is no
        // long one.
        QString md5 = config->primitiveValue(QStringLiteral("md5long")).toString();
        if (md5.isEmpty())
            md5 = config->primitiveValue(QStringLiteral("md5")).toString();
        if (!QlStorePaths::isSafeSideFileName(md5)) {
            warnings
                << QStringLiteral(
                       "A reading state with the malformed document identity \"%1\" was left out.")
                       .arg(md5.left(80));
            continue;
        }
        // A state that is already here wins, so the reading position in the live database is not
        // overwritten by the file's.
        if (tool->getBookConfigFromMd5(md5))
            continue;
        ManagedObjectCloner::cloneInContext(config, live);
    }

    if (!keepLiveRecord)
        topic->setThumbnails(fileTopic->thumbnails());
    // The import is saved before the coordinates are upgraded, and the second save writes what the
    // upgrade changed. For a stoppable import, run does the same for all its notebooks together.
    if (saveOnTheWay) {
        if (live->hasChanges())
            tool->savedb();
        tool->upgradeCoordsDataTopicBlock({topicid}, {});
        if (live->hasChanges())
            tool->savedb();
    }

    QObject *object = tool;
    // The notebook id is captured by value, so the block does not depend on this function's
    // variables.
    AsyncTaskManager::performBlockOnMain([object, topicid] {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateHashtags"),
                                                                  object);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshSpotLightOfTopic"), object,
            {{QStringLiteral("topicid"), topicid}});
    });
    return true;
}

} // namespace

NotebookImportAsker::~NotebookImportAsker() = default;

// The slot keeps ownership, and the result is null until an asker has been set.
NotebookImportAsker *NotebookImportAsker::instance()
{
    return askerSlot().get();
}

// Takes ownership and destroys the previous asker, so a pointer obtained from instance() earlier
// must not be used after this call.
void NotebookImportAsker::setInstance(std::unique_ptr<NotebookImportAsker> asker)
{
    askerSlot() = std::move(asker);
}

PROVIDER_SLOT("NotebookImportAsker", [] { return !askerSlot(); });

// Reads the live database without changing it, so a plan can be dropped at no cost. The plan
// shares ownership of the temporary folder, and the private copy is deleted with the last plan
// that refers to it. Every error is returned before a plan exists.
Result<NotebookImportPlan> NotebookFileImport::prepare(const QString &path, QlModelTool *tool)
{
    if (!tool || !tool->managedObjectContext())
        return Error(QStringLiteral("The notebook database is not open."));
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        return Error(QStringLiteral("There is no notebook file at %1.").arg(path));
    const QString temporary = AppFolders::processTemporaryFolder();
    if (temporary.isEmpty())
        return Error(
            QStringLiteral("There is no private temporary folder to import %1 in.").arg(name));
    NotebookImportPlan plan;
    plan.folder = std::make_shared<QTemporaryDir>(temporary + QStringLiteral("/import-XXXXXX"));
    plan.privateCopy = plan.folder->filePath(QStringLiteral("import.corvanelles"));
    // The folder is tested first, so nothing is copied when it could not be created.
    if (!plan.folder->isValid() || !QFile::copy(path, plan.privateCopy))
        return Error(QStringLiteral("Could not read the notebook file %1.").arg(name));
    // QFile::copy gives the copy the permissions of the source. A read-only source would leave a
    // copy that cannot be written, and the import changes ids in it; other users get no access.
    QFile::setPermissions(plan.privateCopy, QFile::ReadOwner | QFile::WriteOwner);

    Result<wholestore::FileStore> file = wholestore::openFileStore(plan.privateCopy);
    if (!file) {
        // The reason names the file opened, the private copy; the user knows only their own.
        QString reason = file.error().message;
        reason.replace(plan.privateCopy, QFileInfo(path).absoluteFilePath());
        return Error(QStringLiteral("%1 is not a readable notebook file: %2").arg(name, reason));
    }
    const std::shared_ptr<QlModelTool> fileTool =
        QlModelTool::sharedInstanceWith(file->context.get());

    store::FetchRequest topics(QStringLiteral("Topic"));
    topics.setPropertiesToFetch(
        {QStringLiteral("topicid"), QStringLiteral("forumid"), QStringLiteral("title")});
    QStringList candidates;
    // Each notebook of the file either becomes a candidate or is passed over, and one bad
    // identifier costs only that notebook, not the import.
    for (const QVariantMap &row : fileTool->fetchRows(topics)) {
        const QString id = row.value(QStringLiteral("topicid")).toString();
        // A notebook id names its cover file beside the store.
        if (!QlStorePaths::isSafeSideFileName(id)) {
            plan.warnings
                << QStringLiteral(
                       "The notebook \"%1\" has the unusable identifier \"%2\" and was left out.")
                       .arg(row.value(QStringLiteral("title")).toString().left(80), id.left(80));
            continue;
        }
        // Notes without a notebook record also count as an existing notebook, since a replacement
        // would delete them.
        const bool exists = tool->hasNotes(id) || tool->hasTopic(id);
        // A notebook with a forumid is taken only when it is not here yet; one that exists is
        // passed over without a warning.
        if (exists && !row.value(QStringLiteral("forumid")).toString().isEmpty())
            continue;
        if (candidates.contains(id))
            continue;
        candidates << id;
        if (exists) {
            // The title is read from the live database, so the question to the user names the
            // notebook as it is called here.
            const QString title =
                tool->getTopicInfoFromIdPropertiesToFetch(id, {QStringLiteral("title")})
                    .value(QStringLiteral("title"))
                    .toString();
            plan.existingTitles << title;
        }
    }
    // The warnings are added to the error because there will be no plan to carry them.
    if (candidates.isEmpty())
        return Error((QStringList(QStringLiteral("%1 holds no notebook to import.").arg(name)) +
                      plan.warnings)
                         .join(QLatin1Char(' ')));
    if (candidates.size() > 1) {
        // A deck (newest note a flashcard) sorts after the notebooks its cards come from.
        QHash<QString, QDateTime> dates;
        for (const QString &id : std::as_const(candidates)) {
            // A notebook without a dated note starts at the epoch and so sorts first. With an
            // empty notebook E, a notebook N last changed in May and a deck D, the order is E, N,
            // D. The last one is also the notebook whose id run returns.
            QDateTime date = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
            if (QlBookNote *newest = fileTool->getNewestNoteFrom(id)) {
                if (newest->flashcard())
                    date = QDateTime::currentDateTimeUtc();
                else if (newest->note_date().isValid())
                    date = newest->note_date();
            }
            dates.insert(id, date);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&dates](const QString &a, const QString &b) {
                             return dates.value(a) < dates.value(b);
                         });
    }
    plan.topicIds = candidates;
    return plan;
}

// Carries out a plan and returns the id of its last notebook. With a callback, nothing is saved
// until every notebook is copied and the callback has agreed one last time. Without one, each
// notebook is saved as it is finished, so an error later does not take back the earlier ones.
Result<QString> NotebookFileImport::run(const NotebookImportPlan &plan, bool merge,
                                        QlModelTool *tool, QStringList *warnings,
                                        const std::function<bool(double)> &carryOn)
{
    if (!tool || !tool->managedObjectContext())
        return Error(QStringLiteral("The notebook database is not open."));
    Result<wholestore::FileStore> file = wholestore::openFileStore(plan.privateCopy);
    if (!file)
        return Error(
            QStringLiteral("The notebook file could not be opened: %1").arg(file.error().message));
    const std::shared_ptr<QlModelTool> fileTool =
        QlModelTool::sharedInstanceWith(file->context.get());
    QStringList messages = plan.warnings;
    const double count = double(plan.topicIds.size());
    // A stoppable import saves once, after its last chance to stop: a stop then leaves the
    // store and the media folder as they were, earlier notebooks of the file included.
    UnsavedImport unsaved;
    // A null pointer here tells importOne to save as it goes.
    UnsavedImport *written = carryOn ? &unsaved : nullptr;
    store::Context *live = tool->managedObjectContext();
    // Drops the unsaved changes and then the side files that were not there before the import.
    // Files that already lay beside the store are not on the list and stay.
    const auto undo = [&] {
        live->rollback();
        for (const QString &side : std::as_const(unsaved.sideFiles))
            QFile::remove(side);
    };
    for (qsizetype i = 0; i < plan.topicIds.size(); ++i) {
        std::function<bool(double)> within;
        // Turns the share within one notebook into a share of the whole: halfway through the
        // second of four notebooks gives (1 + 0.5) / 4 = 0.375. The lambda refers to the loop
        // index and is used only within this round. An empty plan does not get here, so there is
        // no division by zero.
        if (carryOn)
            within = [&](double share) { return carryOn((double(i) + share) / count); };
        if (!importOne(tool, fileTool.get(), plan.topicIds.at(i), merge, messages, within,
                       written)) {
            if (written)
                undo();
            return Error(QStringLiteral("The import was stopped."), kImportStopped);
        }
    }
    if (written) {
        // The last point at which a stop can still undo everything, and for small notebooks the
        // only one.
        if (!carryOn(1.0)) {
            undo();
            return Error(QStringLiteral("The import was stopped."), kImportStopped);
        }
        // A failed save is undone like a stop, but the error does not carry the stop code, so a
        // caller can tell the two apart.
        if (live->hasChanges() && !tool->savedb()) {
            undo();
            return Error(QStringLiteral("The imported notebook could not be saved."));
        }
        // Runs once the import itself is saved; the changes it makes are saved separately.
        tool->upgradeCoordsDataTopicBlock(plan.topicIds, {});
        if (live->hasChanges())
            tool->savedb();
    }
    for (const QString &message : std::as_const(messages))
        qCWarning(lcDb).noquote() << message;
    // Reached only by an import that succeeded: after a stop or an error the caller's list is left
    // unchanged.
    if (warnings)
        *warnings << messages;
    return plan.topicIds.isEmpty() ? QString() : plan.topicIds.last();
}

// Imports without asking: merge alone decides what happens to notebooks that exist. The result is
// null when the file was refused, the run failed or the notebook cannot be found afterwards.
QlTopic *NotebookFileImport::importNotebookFromStorePath(QlModelTool *tool, const QString &path,
                                                         bool merge)
{
    Result<NotebookImportPlan> plan = prepare(path, tool);
    if (!plan) {
        qCWarning(lcDb).noquote() << plan.error().message;
        return nullptr;
    }
    Result<QString> main = run(*plan, merge, tool);
    return main && !main->isEmpty() ? tool->getTopicFromId(*main) : nullptr;
}

// The block is called once on every path, with null for a refusal, a cancel or a failure. The
// refusal text is cleared at the start and filled only when the file could not be prepared, so an
// empty text with a null notebook does not mean that the file was refused.
void NotebookFileImport::importNotebookFromStorePathMergeTopicBlock(
    QlModelTool *tool, const QString &path, bool merge, const std::function<void(QlTopic *)> &block,
    QString *refusal)
{
    if (refusal)
        refusal->clear();
    Result<NotebookImportPlan> plan = prepare(path, tool);
    if (!plan) {
        qCWarning(lcDb).noquote() << plan.error().message;
        if (refusal)
            *refusal = plan.error().message;
        if (block)
            block(nullptr);
        return;
    }
    // Without a block nobody is asked and the merge argument stands. With one, the user is asked
    // only if a notebook of the file is already here.
    if (block && plan->someExist()) {
        // Cancel is the starting value, so nothing is replaced when the call comes from another
        // thread or no asker is set.
        ImportChoice choice = ImportChoice::Cancel;
        if (!onMainThread())
            qCWarning(lcDb)
                << "import of an existing notebook cancelled: the question is asked on the main "
                   "thread before the work starts";
        else if (NotebookImportAsker *asker = NotebookImportAsker::instance())
            choice = asker->askReplaceMergeOrCancel(plan->existingTitles);
        if (choice == ImportChoice::Cancel) {
            block(nullptr);
            return;
        }
        // The answer overrides the argument the caller passed.
        merge = choice == ImportChoice::Merge;
    }
    Result<QString> main = run(*plan, merge, tool);
    QlTopic *topic = main && !main->isEmpty() ? tool->getTopicFromId(*main) : nullptr;
    if (block)
        block(topic);
}

// Copies the notes of the file's first notebook, in plan order, into a target chosen by topicid:
// an existing notebook, a new one under the given id, or, for a null id, a new one under a
// generated id. Notes that the target already has are not removed.
bool NotebookFileImport::importNotebookStorePath(QlModelTool *tool, const QString &topicid,
                                                 const QString &path)
{
    Result<NotebookImportPlan> plan = prepare(path, tool);
    if (!plan)
        return false;
    Result<wholestore::FileStore> file = wholestore::openFileStore(plan->privateCopy);
    if (!file)
        return false;
    const std::shared_ptr<QlModelTool> fileTool =
        QlModelTool::sharedInstanceWith(file->context.get());
    store::Context *live = tool->managedObjectContext();
    // The list has a first entry because prepare returns an error when it finds no notebook.
    QlTopic *source = fileTool->getTopicFromId(plan->topicIds.first());
    if (!source)
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QlTopic *target = topicid.isNull() ? nullptr : tool->getTopicFromId(topicid);
    if (target) {
        // An existing target takes over just these four values here; its title and document stay
        // its own.
        for (const char *key : {"evernoteid", "synchash", "usn", "delnotes"})
            target->setValueForKey(QString::fromLatin1(key),
                                   source->valueForKey(QString::fromLatin1(key)));
    } else if (!topicid.isNull()) {
        target = dynamic_cast<QlTopic *>(ManagedObjectCloner::cloneInContext(source, live));
        target->setTopicid(topicid);
        target->setDate(now);
        target->setSyncdirty(true);
    } else {
        // Only the document, title and thumbnails are taken from the source; the dates start now.
        target = dynamic_cast<QlTopic *>(live->insertNewObject(QStringLiteral("Topic")));
        target->setTopicid(wholestore::newUuid());
        target->setDate(now);
        target->setLastvisit(now);
        target->setLocalbookmd5(source->localbookmd5());
        target->setTitle(source->title());
        target->setThumbnails(source->thumbnails());
        target->setSyncdirty(true);
    }
    // The target takes the place of the other notebooks that share its document, author, ischina
    // and evernoteid: they get a historydate, which puts them out of the live notebooks. One that
    // already has such a date keeps it. A null id or a link notebook skips this step.
    if (!topicid.isNull() && !target->valueForKey(QStringLiteral("islink")).toBool()) {
        for (QlTopic *other : tool->getTopicsOfBookAuthorIschinaEvernoteid(
                 target->localbookmd5(), target->valueForKey(QStringLiteral("author")),
                 target->valueForKey(QStringLiteral("ischina")),
                 target->valueForKey(QStringLiteral("evernoteid")))) {
            if (other != target && other->historydate().isNull())
                other->setHistorydate(now);
        }
    }
    const QString targetId = target->topicid();
    QHash<QString, QString> map;
    map.reserve(1543);
    const QHash<QString, store::ObjectId> fileNotes =
        idsByNoteid(fileTool.get(), source->topicid());
    for (auto it = fileNotes.begin(); it != fileNotes.end(); ++it) {
        auto *note = dynamic_cast<QlBookNote *>(file->context->existingObjectWithId(it.value()));
        if (!note)
            continue;
        store::Record *copy = ManagedObjectCloner::cloneInContext(note, live);
        const QString fresh = wholestore::newUuid();
        copy->setValueForKey(QStringLiteral("topicid"), targetId);
        copy->setValueForKey(kNoteid, fresh);
        // The map takes the file's id to the fresh one; the activities, links and options below
        // are all translated with it.
        map.insert(it.key(), fresh);
        for (const QString &hash : wholestore::mediaHashesOfNote(note)) {
            if (tool->hasMedia(hash))
                continue;
            // Media are taken only when the database does not have the hash yet and the bytes in
            // the file really match it.
            store::Record *media = fileTool->getMediaObjectFromHash(hash);
            if (media && QlDocIdentity::isByteHash(hash) &&
                wholestore::bytesMatchHash(media->valueForKey(QStringLiteral("data")).toByteArray(),
                                           hash))
                ManagedObjectCloner::cloneInContext(media, live);
        }
    }
    for (store::Record *activity : fileTool->fetchRecords(dbquery::request(
             QStringLiteral("Activity"), QStringLiteral("topicid = %@"), {source->topicid()}))) {
        store::Record *copy = ManagedObjectCloner::cloneInContext(activity, live);
        copy->setValueForKey(QStringLiteral("topicid"), targetId);
        const QString old = activity->primitiveValue(kNoteid).toString();
        // An activity whose note was not copied gets a null note id.
        copy->setValueForKey(kNoteid, map.contains(old) ? QVariant(map.value(old)) : QVariant());
    }
    // Only the copy's own links: notes of other notebooks may carry the very same old ids.
    for (auto it = map.begin(); it != map.end(); ++it)
        tool->replaceAllMindLinkersNewNoteIdTopicid(it.key(), it.value(), targetId);
    // Done after all notes are copied, because the options can name any of them and the map must
    // be complete.
    target->setOptions(QlModelTool::transTopicOptionAfterCloneNoteMap(target->options(), map));
    target->setThumbnails(source->thumbnails());
    if (live->hasChanges())
        tool->savedb();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("UpdateHashtags"),
                                                              tool);
    return true;
}
