// SPDX-License-Identifier: AGPL-3.0-or-later
// Cloned notebook export: a notebook file holding a copy of a notebook under new ids.
#include "QlModelTool.h"

#include "DbQuery_p.h"
#include "ManagedObjectCloner.h"
#include "WholeStore_p.h"

#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

using dbquery::kMediaFlushBytes;

} // namespace

// Copies one notebook into a store file of its own under a fresh notebook id and fresh note ids.
// The notebook record goes in first, then its main document with the reading state, then notes,
// media and activities, with saves in between. Copying the notes fills a map from old to new ids.
// Links are rewritten only after the copying, inside the file, because a link may point to a note
// that is copied later and the map must be complete by then. The target path is touched only by
// the final rename.
bool QlModelTool::exportNotebookClonedStorePathNewTitle(const QString &topicid, const QString &path,
                                                        const QString &newTitle)
{
    store::Context *live = managedObjectContext();
    if (!live || path.isEmpty())
        return false;
    // Built under a working name and renamed onto the path when complete.
    const QString working = path + QStringLiteral(".partial");
    wholestore::removeWorkingFile(working);
    // Set once every save of the file went through: an incomplete file never replaces what the
    // path holds.
    bool written = false;
    // Being a lambda, the block gives every early return the same outcome: written stays false,
    // and the opened store is destroyed before the code below renames or removes its file.
    [&] {
        Result<wholestore::FileStore> opened = wholestore::openFileStore(working);
        if (!opened)
            return;
        store::Context *file = opened->context.get();
        QElapsedTimer clock;
        clock.start();

        QlTopic *topic = getTopicFromId(topicid);
        const QString newTopicId = wholestore::newUuid();
        if (topic) {
            auto *copy = dynamic_cast<QlTopic *>(ManagedObjectCloner::cloneInContext(topic, file));
            copy->setTopicid(newTopicId);
            // A null title keeps the source's title; an empty title that is not null replaces it.
            if (!newTitle.isNull())
                copy->setTitle(newTitle);
            copy->setSyncmode(1);
            for (const char *k : {"usn", "synchash", "author", "forumid"})
                copy->setValueForKey(QString::fromLatin1(k), QVariant());
        }
        // Documents and their reading states; a missing state gets defaults in the file only.
        QlBook *mainBook = topic ? getBookFromMd5(topic->localbookmd5()) : nullptr;
        QSet<QString> copiedDocs;
        auto copyDocument = [&](QlBook *book) {
            ManagedObjectCloner::cloneInContext(book, file);
            if (QlBookConfig *config = getBookConfigFromMd5AutoCreate(book->md5real(), false)) {
                ManagedObjectCloner::cloneInContext(config, file);
            } else {
                store::Record *fresh = file->insertNewObject(QStringLiteral("BookConfig"));
                fresh->setValueForKey(QStringLiteral("md5"), book->md5());
                if (!book->md5long().isEmpty())
                    fresh->setValueForKey(QStringLiteral("md5long"), book->md5long());
                fresh->setValueForKey(QStringLiteral("title"), QString(""));
                fresh->setValueForKey(QStringLiteral("currpage"), 1);
            }
            // Both forms of the identity are recorded, so a later note that names this document by
            // either one does not bring in a second copy.
            copiedDocs << book->md5();
            if (!book->md5long().isEmpty())
                copiedDocs << book->md5long();
        };
        if (mainBook)
            copyDocument(mainBook);

        QHash<QString, QString> map;
        map.reserve(1543);
        QStringList hashes;
        QSet<QString> seen;
        QStringList newIds;
        int count = 0;
        store::FetchRequest notesRequest =
            dbquery::request(QStringLiteral("BookNote"), QStringLiteral("topicid = %@"), {topicid});
        notesRequest.setSortDescriptors({{QStringLiteral("highlight_date"), false}});
        // Ids are listed first and each record is loaded in its turn, so the loop does not start
        // by loading the whole notebook.
        for (const store::ObjectId &id : fetchIds(notesRequest)) {
            auto *note = dynamic_cast<QlBookNote *>(live->existingObjectWithId(id));
            const QString oldId = wholestore::rawString(note, QStringLiteral("noteid"));
            if (!note || oldId.isEmpty())
                continue;
            // A reference note is written with what it shows; the live record is not touched.
            QlBookNote *shown = note->refNote();
            note->switchReference();
            store::Record *copy = ManagedObjectCloner::cloneInContext(note, file);
            note->setRefNote(shown);
            const QString newId = wholestore::newUuid();
            copy->setValueForKey(QStringLiteral("topicid"), newTopicId);
            copy->setValueForKey(QStringLiteral("noteid"), newId);
            for (const char *k : {"usn", "synchash", "syncapphash", "author"})
                copy->setValueForKey(QString::fromLatin1(k), QVariant());
            // If two notes share an old id, each copy still gets its own new id, but the map keeps
            // the later one, and links to the old id lead there.
            map.insert(oldId, newId);
            newIds << newId;
            const QString doc = wholestore::rawString(note, QStringLiteral("bookmd5"));
            // Further documents come along only when the notebook has a main document. A note
            // without a document, or with one already copied, adds nothing.
            if (mainBook && !doc.isEmpty() && !copiedDocs.contains(doc)) {
                if (QlBook *book = getBookFromMd5(doc))
                    copyDocument(book);
            }
            for (const QString &hash : wholestore::mediaHashesOfNote(note)) {
                if (!seen.contains(hash)) {
                    seen.insert(hash);
                    hashes << hash;
                }
            }
            // The count is tested before it grows, so the first note is saved at once and then
            // every 64th after it: 130 notes are saved after notes 1, 65 and 129, and the last one
            // by the save that follows the activities.
            if (count % 64 == 0) {
                wholestore::responsivePass(this, clock, 0);
                if (!wholestore::saveFileStore(file))
                    return;
            }
            ++count;
        }

        qint64 bytes = 0;
        for (const QVariantMap &row : getMediaObjectsFromHashList(hashes)) {
            store::Record *media =
                live->existingObjectWithId(row.value(dbquery::kObjectID).value<store::ObjectId>());
            if (!media)
                continue;
            if (store::Record *copy = ManagedObjectCloner::cloneInContext(media, file))
                bytes += copy->primitiveValue(QStringLiteral("data")).toByteArray().size();
            // The media bytes were loaded to be cloned; refreshing lets them go again. A record
            // with unsaved changes is left as it is.
            if (!media->hasChanges())
                live->refreshObject(media, false);
            if (bytes >= kMediaFlushBytes) {
                wholestore::responsivePass(this, clock, 0);
                if (!wholestore::saveFileStore(file))
                    return;
                // Emptying the whole context is possible because no record of the file is used
                // across this point: the passes below fetch the copies again.
                file->reset();
                bytes = 0;
            }
        }
        for (store::Record *activity : fetchRecords(dbquery::request(
                 QStringLiteral("Activity"), QStringLiteral("topicid = %@"), {topicid}))) {
            store::Record *copy = ManagedObjectCloner::cloneInContext(activity, file);
            copy->setValueForKey(QStringLiteral("topicid"), newTopicId);
            // An activity whose note was not copied gets a null note id, so it does not carry an
            // id that means nothing in this file.
            const QString old = activity->primitiveValue(QStringLiteral("noteid")).toString();
            copy->setValueForKey(QStringLiteral("noteid"),
                                 map.contains(old) ? QVariant(map.value(old)) : QVariant());
        }
        if (!wholestore::saveFileStore(file))
            return;

        // Links between the copies, rewritten inside the file.
        const std::shared_ptr<QlModelTool> fileTool = sharedInstanceWith(file);
        wholestore::fixNoteLinks(fileTool.get(), newIds, map, true);
        store::FetchRequest copies = dbquery::request(QStringLiteral("BookNote"),
                                                      QStringLiteral("topicid = %@"), {newTopicId});
        for (store::Record *r : fileTool->fetchRecords(copies)) {
            auto *copy = dynamic_cast<QlBookNote *>(r);
            if (!copy)
                continue;
            const QString links = copy->mindlinks();
            if (!links.isEmpty())
                copy->setMindlinks(wholestore::mapNoteIds(links, map));
            // Here groupnoteid is treated as a note id only for a map sketch with a negative
            // zindex. A value the map does not know stays unchanged.
            if (copy->mapSketch() && copy->zindex() < 0 && map.contains(copy->groupnoteid()))
                copy->setGroupnoteid(map.value(copy->groupnoteid()));
        }
        // The notebook copy is fetched again by its new id, since the context may have been reset
        // since it was made. There is none when the source notebook had no record.
        if (QlTopic *copy = fileTool->getTopicFromId(newTopicId)) {
            copy->setMindlinks(wholestore::mapNoteIds(copy->mindlinks(), map));
            if (copy->hasOptions())
                copy->setOptions(transTopicOptionAfterCloneNoteMap(copy->options(), map));
        }
        // The only place where written can become true, so a failure in any earlier save ends in
        // the cleanup below.
        written = wholestore::saveFileStore(file);
    }();
    if (!written) {
        wholestore::removeWorkingFile(working);
        return false;
    }
    // The working file lies in the same folder as the target, so the rename stays within one file
    // system and no data is copied: "a.corvanelles.partial" becomes "a.corvanelles".
    if (std::rename(QFile::encodeName(working).constData(), QFile::encodeName(path).constData()) !=
        0) {
        wholestore::removeWorkingFile(working);
        return false;
    }
    return true;
}
