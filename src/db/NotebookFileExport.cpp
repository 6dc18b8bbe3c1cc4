// SPDX-License-Identifier: AGPL-3.0-or-later
// Notebook export into a notebook file (".corvanelles"): a single-file store of the notebook
// model holding one notebook (and, when asked, the notebooks its flashcards come from).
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
#include <QFileInfo>

#include <cstdio>

namespace {

using dbquery::kMediaFlushBytes;
using wholestore::removeWorkingFile;

} // namespace

// Writes one or more notebooks with their ids unchanged into a single store file. The entry points
// that take a path build the file under a working name, hand its context to one shared worker and
// rename the file when the worker succeeds; on failure the working file is removed and the target
// stays as it was. The worker copies the notebook, reading states, notes, media, activities and
// sync snapshots in that order, and may call itself for the notebooks that flashcards come from.
// It saves the file itself, so a true result means its records have been saved.
bool QlModelTool::exportNotebookStorePath(const QString &topicid, const QString &path)
{
    return exportNotebookStorePathUnlinkExportLinkNoteobookMediaSet(topicid, path, false, false,
                                                                    nullptr);
}

// Opens the working file and leaves the copying to the worker that takes a context. The options
// are passed on as they are, and mediaSet may be null.
bool QlModelTool::exportNotebookStorePathUnlinkExportLinkNoteobookMediaSet(const QString &topicid,
                                                                           const QString &path,
                                                                           bool unlink, bool linked,
                                                                           QSet<QString> *mediaSet)
{
    if (!managedObjectContext() || path.isEmpty())
        return false;
    // Built under a working name and renamed onto the path when complete: a second export
    // into one path replaces the file, and a crash never leaves half a file there.
    const QString working = path + QStringLiteral(".partial");
    removeWorkingFile(working);
    bool written = false;
    {
        // The store lives only inside this block, so it is destroyed before its file is renamed or
        // removed.
        Result<wholestore::FileStore> file = wholestore::openFileStore(working);
        if (!file) {
            removeWorkingFile(working);
            return false;
        }
        written = exportNotebookManagedObjectContextNewUnlinkExportLinkNoteobookMediaSet(
            topicid, file->context.get(), unlink, linked, mediaSet);
    }
    // An incomplete file never replaces what the path holds.
    if (!written) {
        removeWorkingFile(working);
        return false;
    }
    if (std::rename(QFile::encodeName(working).constData(), QFile::encodeName(path).constData()) !=
        0) {
        removeWorkingFile(working);
        return false;
    }
    return true;
}

// All the notebooks go through one context into one file, in the order given. The first failure
// ends the loop and discards the whole file, including notebooks already written. An empty list is
// refused.
bool QlModelTool::exportNotebooksStorePath(const QStringList &topicids, const QString &path)
{
    if (!managedObjectContext() || path.isEmpty() || topicids.isEmpty())
        return false;
    const QString working = path + QStringLiteral(".partial");
    removeWorkingFile(working);
    bool written = true;
    {
        Result<wholestore::FileStore> file = wholestore::openFileStore(working);
        if (!file) {
            removeWorkingFile(working);
            return false;
        }
        for (const QString &topicid : topicids) {
            written = exportNotebookManagedObjectContextNewUnlinkExportLinkNoteobookMediaSet(
                topicid, file->context.get(), false, false, nullptr);
            if (!written)
                break;
        }
    }
    // The rename is tried only when every notebook was written, because the test stops at the
    // first true part. A failed rename leads to the same cleanup.
    if (!written
        || std::rename(QFile::encodeName(working).constData(), QFile::encodeName(path).constData())
               != 0) {
        removeWorkingFile(working);
        return false;
    }
    return true;
}

// Needs an open file context, which the caller keeps and closes. A notebook id without a record is
// no failure: the notes, activities and snapshots filed under that id are still copied.
bool QlModelTool::exportNotebookManagedObjectContextNewUnlinkExportLinkNoteobookMediaSet(
    const QString &topicid, store::Context *file, bool unlink, bool linked, QSet<QString> *mediaSet)
{
    store::Context *live = managedObjectContext();
    if (!live || !file)
        return false;
    QElapsedTimer clock;
    clock.start();

    if (QlTopic *topic = getTopicFromId(topicid)) {
        store::Record *copy = ManagedObjectCloner::cloneInContext(topic, file);
        if (copy && unlink) {
            for (const char *key : {"evernoteid", "ischina", "islink", "author"})
                copy->setValueForKey(QString::fromLatin1(key), QVariant());
        }
    }
    const QString mainDoc =
        getTopicInfoFromIdPropertiesToFetch(topicid, {QStringLiteral("localbookmd5")})
            .value(QStringLiteral("localbookmd5"))
            .toString();

    // Reading states by document identity. A document without one gets a default state in
    // the file only: the live database is read, never written.
    QSet<QString> copiedConfigs;
    // Copies the reading state of a document once per call. A state in the live store is cloned;
    // if there is none but the document is known, a default one is built from the document's
    // identities; if neither exists, nothing is written and the identity is not recorded.
    auto copyConfig = [&](const QString &md5) {
        if (md5.isEmpty() || copiedConfigs.contains(md5))
            return;
        QString md5Short, md5Long;
        if (QlBookConfig *config = getBookConfigFromMd5AutoCreate(md5, false)) {
            store::Record *copy = ManagedObjectCloner::cloneInContext(config, file);
            md5Short = wholestore::rawString(copy, QStringLiteral("md5"));
            md5Long = wholestore::rawString(copy, QStringLiteral("md5long"));
        } else if (QlBook *book = getBookFromMd5(md5)) {
            store::Record *fresh = file->insertNewObject(QStringLiteral("BookConfig"));
            md5Short = book->md5();
            md5Long = book->md5long();
            fresh->setValueForKey(QStringLiteral("md5"), md5Short);
            if (!md5Long.isEmpty())
                fresh->setValueForKey(QStringLiteral("md5long"), md5Long);
            fresh->setValueForKey(QStringLiteral("title"), QString(""));
            fresh->setValueForKey(QStringLiteral("currpage"), 1);
        } else {
            return;
        }
        // The identity asked for and both forms found are recorded. After a note that names a
        // document by its short form, a note that names it by its long form finds the work done.
        copiedConfigs << md5;
        if (!md5Short.isEmpty())
            copiedConfigs << md5Short;
        if (!md5Long.isEmpty())
            copiedConfigs << md5Long;
    };
    // The main document comes first because it may have no note that would bring in its reading
    // state.
    copyConfig(mainDoc);

    // Every note of the notebook, with or without a document.
    store::FetchRequest notesRequest =
        dbquery::request(QStringLiteral("BookNote"), QStringLiteral("topicid = %@"), {topicid});
    notesRequest.setSortDescriptors({{QStringLiteral("highlight_date"), false}});
    QStringList hashes;
    QSet<QString> seenHashes;
    QStringList linkedTopics;
    for (const store::ObjectId &id : fetchIds(notesRequest)) {
        auto *note = dynamic_cast<QlBookNote *>(live->existingObjectWithId(id));
        if (!note)
            continue;
        // A reference note is written with what it shows now; the resolved target is only
        // held in memory, so the live record is not touched.
        QlBookNote *previousRef = note->refNote();
        note->switchReference();
        store::Record *copy = ManagedObjectCloner::cloneInContext(note, file);
        note->setRefNote(previousRef);
        if (copy && unlink)
            copy->setValueForKey(QStringLiteral("evernoteid"), QVariant());
        copyConfig(wholestore::rawString(note, QStringLiteral("bookmd5")));
        // A flashcard's evernoteid is looked up as the id of the note it was made from, and that
        // note's topicid gives the source notebook. If the lookup finds nothing, the name is empty
        // and is skipped below.
        if (note->flashcard()) {
            const QString origin = wholestore::rawString(note, QStringLiteral("evernoteid"));
            const QString sourceTopic =
                getNoteInfoFromIdPropertiesToFetch(origin, {QStringLiteral("topicid")})
                    .value(QStringLiteral("topicid"))
                    .toString();
            // The notebook being exported is left out, and each source is listed once, however
            // many cards come from it.
            if (linked && !sourceTopic.isEmpty() && sourceTopic != topicid &&
                !linkedTopics.contains(sourceTopic))
                linkedTopics << sourceTopic;
        }
        for (const QString &hash : wholestore::mediaHashesOfNote(note)) {
            if (!seenHashes.contains(hash)) {
                seenHashes.insert(hash);
                hashes << hash;
            }
        }
        wholestore::responsivePass(this, clock, 3.0);
    }

    // Media one record at a time, the file saved and emptied every 20 MiB.
    qint64 bytes = 0;
    QList<store::Record *> pending;
    for (const QVariantMap &row : getMediaObjectsFromHashList(hashes)) {
        // With a set given, the caller receives the hashes and no media record of this notebook is
        // written to the file.
        if (mediaSet) {
            mediaSet->insert(row.value(QStringLiteral("md5")).toString());
            continue;
        }
        store::Record *media =
            live->existingObjectWithId(row.value(dbquery::kObjectID).value<store::ObjectId>());
        if (!media)
            continue;
        if (store::Record *copy = ManagedObjectCloner::cloneInContext(media, file)) {
            pending << copy;
            bytes += copy->primitiveValue(QStringLiteral("data")).toByteArray().size();
        }
        if (!media->hasChanges())
            live->refreshObject(media, false);
        if (bytes >= kMediaFlushBytes) {
            wholestore::responsivePass(this, clock, 0);
            if (!wholestore::saveFileStore(file))
                return false;
            // Once saved, the copies can drop their bytes. Only the media copies are refreshed
            // here; the rest of the context, which belongs to the caller, is left alone.
            for (store::Record *copy : std::as_const(pending))
                file->refreshObject(copy, false);
            pending.clear();
            bytes = 0;
        }
    }

    for (store::Record *activity : fetchRecords(dbquery::request(
             QStringLiteral("Activity"), QStringLiteral("topicid = %@"), {topicid})))
        ManagedObjectCloner::cloneInContext(activity, file);
    if (!unlink) {
        for (store::Record *snapshot : fetchRecords(dbquery::request(
                 QStringLiteral("BookNoteSync"), QStringLiteral("topicid = %@"), {topicid})))
            ManagedObjectCloner::cloneInContext(snapshot, file);
    }
    // This covers the notes and the media since the last flush. It comes before the linked
    // notebooks, each of which saves for itself.
    if (!wholestore::saveFileStore(file))
        return false;

    // The nested call gets false for linked, so this goes one level deep: if cards of A come from
    // B and cards of B from C, the file holds A and B but not C. A null set means that the media
    // of B are written to the file.
    for (const QString &other : std::as_const(linkedTopics)) {
        if (!exportNotebookManagedObjectContextNewUnlinkExportLinkNoteobookMediaSet(
                other, file, unlink, false, nullptr))
            return false;
    }
    return true;
}
