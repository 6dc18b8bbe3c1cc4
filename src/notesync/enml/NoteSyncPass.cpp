// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncPass.h"

#include "ActivityStream.h"
#include "EnmlNoteReader.h"
#include "EnmlNoteWriter.h"
#include "NoteSyncChanges.h"
#include "NotebookCover.h"

#include <db/QlModelTool.h>
#include <model/QlDocIdentity.h>
#include <model/QlBookNote.h>
#include <model/QlJsonCompat.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QUuid>

// Brings one notebook into step with its service notebook, or imports chosen service notes.
// syncNotebookMain settles the binding, then applies service deletions, service changes, local
// deletions and uploads in that order, and ends with links, activity streams and a catch-up read.
// Errors that must end the work travel as Stop, thrown by refuse() and check(), to the two entry
// points. The steps share m_cache (full service notes), m_links and m_waitingLinks (links that
// wait for other notes) and m_syncNoteMap (notes whose last-exchanged copy is still to be
// written).
Q_LOGGING_CATEGORY(lcNotePass, "notesync.pass", QtWarningMsg)

namespace {

using SvcError = NoteService::Error;

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// An unset value reads as an empty string. A cleared synchash therefore differs from a non-empty
// digest, and the note counts as changed.
QString str(store::Record *r, const char *key)
{
    return r->valueForKey(QString::fromLatin1(key)).toString();
}

// An unset value reads as 0, so a note never exchanged does not raise the point of the pass.
qint64 num(store::Record *r, const char *key)
{
    return r->valueForKey(QString::fromLatin1(key)).toLongLong();
}

void setValue(store::Record *r, const char *key, const QVariant &value)
{
    r->setValueForKey(QString::fromLatin1(key), value);
}

// A resource can carry a higher number than its note: a note at 40 with resources at 38 and 45
// gives 45.
qint32 highestUsn(const Enml::Note &note)
{
    qint32 u = note.updateSequenceNum;
    for (const Enml::Resource &r : note.resources)
        u = std::max(u, r.updateSequenceNum);
    return u;
}

} // namespace

// The consumer key is read here already, so the service must not be null.
NoteSyncPass::NoteSyncPass(NoteService::Service *service, QlModelTool *tool,
                           UserDefaults *defaults, const QString &topicid, Report report)
    : m_service(service), m_tool(tool), m_defaults(defaults), m_topicid(topicid),
      m_report(std::move(report)), m_key(service->consumerKey())
{
    m_syncNoteMap.reserve(1543);
    m_cache.reserve(1543);
}

NoteSyncPass::~NoteSyncPass() = default;

QString NoteSyncPass::serviceCopyTitle(const QString &title)
{
    return QCoreApplication::translate("ServiceCopyTitle", "%1 (note service copy)").arg(title);
}

// Stops the work for a reason found here rather than on the service. The handlers tell this case
// by the refusal text not being empty, so the message must never be empty.
void NoteSyncPass::refuse(const QString &message)
{
    throw Stop{{}, message};
}

// Returns only on success. Callers that can live with a kind of error, such as NotFound, have to
// test for it before they call this.
void NoteSyncPass::check(const SvcError &error)
{
    if (!error.ok())
        throw Stop{error, {}};
}

// --- Lookups ---

QlBookNote *NoteSyncPass::getNoteByEvernoteId(const QString &guid, const QString &topicid)
{
    // An empty guid must not reach the prefix search below.
    if (guid.isEmpty())
        return nullptr;
    store::FetchRequest request(QlBookNote::entityName());
    // A full guid has 36 characters, as in 8-4-4-4-12 with hyphens; a shorter one is searched as a
    // prefix without regard to case. The clean-up of duplicates below is limited to full guids,
    // because different notes may share a prefix.
    if (guid.size() < 36)
        request.setPredicateFormat(QStringLiteral("topicid = %@ and evernoteid beginswith[c] %@"),
                                   {topicid, guid});
    else
        request.setPredicateFormat(QStringLiteral("topicid = %@ and evernoteid = %@"), {topicid, guid});
    const QList<store::Record *> found = m_tool->fetchRecords(request);
    if (found.isEmpty())
        return nullptr;
    // Later notes bound to the same service note are left from earlier runs: they go to the
    // Trash, not out of existence.
    if (guid.size() >= 36)
        for (qsizetype i = 1; i < found.size(); ++i)
            m_tool->deleteBookNoteClearTopicHashtagsUndoDisableTrash(
                static_cast<QlBookNote *>(found.at(i))->noteid(), false, false, false);
    return static_cast<QlBookNote *>(found.first());
}

const Enml::Note *NoteSyncPass::getEvernoteFromGuid(const QString &guid)
{
    // The pointer answered leads into m_cache. Later inserts or dropCached may end its life, so
    // callers copy the note before they do further work with the service.
    auto it = m_cache.find(guid);
    if (it != m_cache.end())
        return &it.value();
    Enml::Note note;
    const SvcError error = m_service->getNote(guid, true, true, &note);
    // Null tells the caller that the service has no such note. That answer is not cached, so the
    // next call asks again.
    if (error.kind == SvcError::Kind::NotFound)
        return nullptr;
    check(error);
    return &m_cache.insert(guid, note).value();
}

store::Record *NoteSyncPass::getNoteSynced(QlBookNote *note)
{
    // The copy holds the fields as they were last exchanged and serves as the base when both sides
    // have changed. It is null for a note that has none.
    store::FetchRequest request(QStringLiteral("BookNoteSync"));
    request.setPredicateFormat(QStringLiteral("noteid = %@"), {note->noteid()});
    request.setFetchLimit(1);
    const QList<store::Record *> found = m_tool->fetchRecords(request);
    return found.isEmpty() ? nullptr : found.first();
}

// Searches by service guid rather than note id, so that the copy can be found after the note
// itself has been deleted here.
store::Record *NoteSyncPass::getNoteSyncFromEvernoteId(const QString &guid)
{
    if (guid.isEmpty())
        return nullptr;
    store::FetchRequest request(QStringLiteral("BookNoteSync"));
    request.setPredicateFormat(QStringLiteral("evernoteid = %@"), {guid});
    request.setFetchLimit(1);
    const QList<store::Record *> found = m_tool->fetchRecords(request);
    return found.isEmpty() ? nullptr : found.first();
}

// Marks the note as exchanged by setting both digests to its present state. Call it after the last
// change to the note, or the note looks changed again. The copy itself is written later by
// clearSyncedNotes.
void NoteSyncPass::syncNote(QlBookNote *note)
{
    setValue(note, "synchash", note->contentHash());
    setValue(note, "syncapphash", note->appHash());
    m_syncNoteMap.insert(note->noteid(), note);
}

// Stores the values the notes have now, not those at the time of syncNote, so changes made to a
// registered note in between become part of the base.
void NoteSyncPass::clearSyncedNotes()
{
    // Among these, mindlinks and evernoteid are read back here: the link rules compare the first,
    // and getNoteSyncFromEvernoteId searches by the second.
    static const char *const fields[] = {"notetitle", "mindlinks", "mindpos", "highlight_style",
                                         "notes",     "highlight_text", "highlight_pic",
                                         "startpos",  "startpage", "endpos", "endpage",
                                         "highlights", "groupnoteid", "topicid", "evernoteid"};
    store::Context *ctx = m_tool->managedObjectContext();
    for (QlBookNote *note : std::as_const(m_syncNoteMap)) {
        store::Record *copy = getNoteSynced(note);
        if (!copy) {
            // The first exchange of a note makes its copy; later ones overwrite it, which keeps
            // one copy for a note id.
            copy = ctx->insertNewObject(QStringLiteral("BookNoteSync"));
            setValue(copy, "noteid", note->noteid());
        }
        for (const char *field : fields)
            setValue(copy, field, note->valueForKey(QString::fromLatin1(field)));
    }
    m_syncNoteMap.clear();
}

// A failed save is logged and does not stop the pass.
void NoteSyncPass::save()
{
    store::Context *ctx = m_tool->managedObjectContext();
    if (ctx && ctx->hasChanges()) {
        const auto saved = ctx->save();
        if (!saved.ok())
            qCWarning(lcNotePass) << "save err:" << saved.error().message;
    }
}

// Makes the notes look never sent. Their old guids and numbers belong to a notebook that is gone,
// and the upload step then creates them anew.
void NoteSyncPass::resetNotesByTopicId(const QString &topicid)
{
    store::FetchRequest request(QlBookNote::entityName());
    request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid});
    for (store::Record *note : m_tool->fetchRecords(request)) {
        setValue(note, "evernoteid", QVariant());
        setValue(note, "usn", QVariant());
        setValue(note, "synchash", QVariant());
        setValue(note, "syncapphash", QVariant());
    }
}

// --- Metadata of the service notes changed above the point ---

QList<NoteService::NoteMeta> NoteSyncPass::changedMetadata(bool inactive,
                                                            const QString &notebookGuid,
                                                            qint64 point)
{
    NoteService::NoteFilter filter;
    filter.notebookGuid = notebookGuid;
    filter.inactive = inactive;
    // The loop can end early because the highest update numbers come first: once a page reaches
    // the point, later pages hold nothing new.
    filter.byUpdateSequence = true;
    QList<NoteService::NoteMeta> above;
    int offset = 0;
    for (;;) {
        if (m_cancelled)
            break;
        NoteService::MetaPage page;
        check(m_service->findNotesMetadata(filter, offset, 1000, &page));
        bool below = false;
        for (const NoteService::NoteMeta &m : page.notes) {
            // With the point at 120, a page of 130, 125 and 118 adds the first two and ends the
            // search.
            if (m.updateSequenceNum <= point)
                below = true;
            else
                above.append(m);
        }
        // Counts the notes received rather than the 1000 asked for, since the service may send
        // smaller pages.
        offset = page.startIndex + int(page.notes.size());
        // The test for an empty page keeps the loop from asking forever when the total is higher
        // than what can be read.
        if (below || page.notes.isEmpty() || offset >= page.totalNotes)
            break;
    }
    // Lowest first: the point then covers only what was applied.
    std::sort(above.begin(), above.end(), [](const auto &a, const auto &b) {
        return a.updateSequenceNum < b.updateSequenceNum;
    });
    return above;
}

// --- The pass ---

bool NoteSyncPass::syncNotebookMain()
{
    // May be null. This is tested inside the try block, so that a missing notebook takes the same
    // way out as other refusals.
    QlTopic *topic = m_tool->getTopicFromId(m_topicid);
    NoteService::LinkedNotebook linked;
    bool haveLinked = false;
    try {
        NoteService::LinkedNotebookScope scope(m_service);
        if (!topic)
            refuse(QStringLiteral("No notebook"));
        qCInfo(lcNotePass) << "begin sync:" << topic->title();
        // Starts with the links an unfinished earlier pass has left; this pass adds its own to
        // them.
        m_links = NoteLinks::storedLinks(m_defaults, m_topicid);
        if (m_report.beginSyncTopic)
            m_report.beginSyncTopic(m_topicid);

        NoteService::Notebook notebook;
        bool haveNotebook = false;
        QString guid;
        const QString bound = str(topic, "evernoteid");
        if (!bound.isEmpty() && topic->valueForKey(QStringLiteral("islink")).toBool()) {
            haveLinked = m_service->getLinkedNotebook(bound, &linked).ok();
            if (haveLinked) {
                // A rate limit is passed on as such, so that the caller learns how long to wait.
                // Other failures show in the guid staying empty, which is refused below.
                const SvcError opened = m_service->setLinkedNotestore(bound, &guid);
                if (opened.isRateLimit())
                    check(opened);
            }
            if (!haveLinked || guid.isEmpty())
                refuse(QStringLiteral("Can not connect linknotebook"));
            m_linked = true;
            setValue(topic, "author", linked.username);
            setValue(topic, "ischina", m_service->isChina());
        } else if (!bound.isEmpty()) {
            // A missing notebook is no error yet: what it means depends on the author recorded for
            // it, as tested below.
            const SvcError got = m_service->getNotebook(bound, &notebook);
            if (got.kind == SvcError::Kind::NotFound)
                qCInfo(lcNotePass) << "NotFound:" << got.message;
            else
                check(got);
            haveNotebook = got.ok();
            const QString author = str(topic, "author");
            if (haveNotebook) {
                // Records the account and the service region once. Later passes use the pair to
                // tell a deleted notebook from one that belongs to another account.
                if (author.isEmpty()) {
                    setValue(topic, "author", m_service->userName());
                    setValue(topic, "ischina", m_service->isChina());
                }
            } else if (!author.isEmpty()
                       && (author != m_service->userName()
                           || topic->valueForKey(QStringLiteral("ischina")).toBool()
                                  != m_service->isChina())) {
                // Not finding another account's notebook is to be expected and does not mean it
                // was deleted, so the binding is kept and the pass refused.
                refuse(QStringLiteral("Can not sync notebook of other users"));
            } else {
                // The account's own notebook is gone from the service. With the binding cleared,
                // syncTopic creates a new one and the notes are uploaded into it.
                setValue(topic, "evernoteid", QVariant());
                setValue(topic, "author", QVariant());
                setValue(topic, "ischina", QVariant());
            }
            guid = str(topic, "evernoteid");
        }

        // Read before the steps below alter notes and numbers, so it describes what the user
        // changed and not what this pass does.
        const NoteSyncChanges changes = NoteSyncChanges::find(m_tool, m_topicid);
        store::FetchRequest notesRequest(QlBookNote::entityName());
        // Notes merged into another note have a groupnoteid and are not uploaded as service notes
        // of their own from this list.
        notesRequest.setPredicateFormat(QStringLiteral("topicid = %@ and groupnoteid = nil"),
                                        {m_topicid});
        notesRequest.setSortDescriptors({store::SortDescriptor{QStringLiteral("usn"), false}});
        QList<QlBookNote *> local;
        for (store::Record *r : m_tool->fetchRecords(notesRequest))
            local.append(static_cast<QlBookNote *>(r));
        // There is neither a service notebook to read nor a note to send, so no empty notebook is
        // created.
        if (str(topic, "evernoteid").isEmpty() && local.isEmpty())
            refuse(QStringLiteral("No notes found in book"));

        syncTopic(topic, haveNotebook ? &notebook : nullptr, haveLinked ? &linked : nullptr);
        if (guid.isEmpty())
            guid = str(topic, "evernoteid");

        // Computed after syncTopic, which clears the numbers when it creates a new notebook; the
        // point is then 0. For local notes at 120, 95 and unset it is 120.
        qint64 point = 0;
        for (QlBookNote *note : local)
            point = std::max(point, num(note, "usn"));

        // Service deletions.
        for (const NoteService::NoteMeta &m : changedMetadata(true, guid, point)) {
            // A note without a last-exchanged copy is not deleted here on the word of the service.
            if (changes.newGuids.contains(m.guid))
                continue;
            if (QlBookNote *x = getNoteByEvernoteId(m.guid, m_topicid)) {
                // The id is copied first, since the note is deleted while its id is still in use.
                const QString id = x->noteid();
                m_tool->removeAllMindLinkers(id);
                // A note merged into another one stays as part of that note and loses only its
                // mind-map links.
                if (x->groupnoteid().isEmpty()) {
                    // Taken off the list so that the upload step does not send the deleted note
                    // back to the service.
                    local.removeAll(x);
                    m_tool->deleteBookNoteClearTopicHashtagsUndoDisableTrash(id, false, false, false);
                }
                ++m_download;
            }
        }
        // Service changes, lowest first.
        qint64 applied = point;
        for (const NoteService::NoteMeta &m : changedMetadata(false, guid, point)) {
            const Enml::Note *full = getEvernoteFromGuid(m.guid);
            // A note deleted here is not brought back by a change on the service; the deletion is
            // sent further down.
            if (!full || highestUsn(*full) <= point || changes.deletedGuids.contains(m.guid))
                continue;
            // A copy, because updateNoteForEverNote may drop the cached note the pointer leads to.
            const Enml::Note copy = *full;
            if (updateNoteForEverNote(copy, false))
                ++m_download;
            // Runs even when the note itself was not updated, as recognition data may be all that
            // is new.
            if (recognizeNoteForEverNote(copy))
                ++m_recognize;
            // Marks how far service changes have been read, including notes that were passed over.
            // catchUp goes on from this number.
            applied = std::max<qint64>(applied, highestUsn(copy));
        }
        // Local deletions.
        for (const QString &k : changes.deletedGuids) {
            const SvcError deleted = m_service->deleteNote(k);
            // The service refused or no longer has the note; the pass goes on with the next
            // deletion.
            if (deleted.kind == SvcError::Kind::User || deleted.kind == SvcError::Kind::NotFound)
                continue;
            check(deleted);
            QlBookNote *x = getNoteByEvernoteId(k, m_topicid);
            // A merged note still exists here under that guid and is marked as exchanged.
            // Otherwise the copy left behind by the deleted note is removed.
            if (x && !x->groupnoteid().isEmpty())
                syncNote(x);
            else if (store::Record *copy = getNoteSyncFromEvernoteId(k))
                m_tool->managedObjectContext()->deleteObject(copy);
            ++m_upload;
        }
        // Uploads.
        local.append(m_extraUploads);
        m_extraUploads.clear();
        try {
            for (QlBookNote *note : std::as_const(local)) {
                // Earlier steps may have deleted a note that is still on the list.
                if (note->isDeleted())
                    continue;
                if (updateEverNoteForNote(note, guid))
                    ++m_upload;
            }
        } catch (const Stop &stop) {
            // Only a linked notebook without the right to write is handled here; other errors go
            // on to the outer handler.
            if (!(m_linked && stop.error.isUser(NoteService::PermissionDenied)))
                throw;
            // A read-only shared notebook: notes changed on both sides take the service's
            // version; the others keep their local changes for a later pass.
            const auto dirty = m_dirty;
            // updateNoteForEverNote may append to this list, so the loop walks a copy and the list
            // starts empty.
            m_dirty.clear();
            for (const auto &[service, noteid] : dirty) {
                // With the digest set to the present content, the local edit no longer counts as a
                // content change when the service's version is applied below.
                if (QlBookNote *note = m_tool->getNoteFromId(noteid))
                    setValue(note, "synchash", note->contentHash());
                if (updateNoteForEverNote(service, false))
                    ++m_download;
            }
        }
        // Has to follow the uploads: links are written with service guids, and new notes get
        // theirs only when they are created.
        clearSync(topic, false);
        if (!m_linked && !guid.isEmpty())
            commitActivityStream(guid);
        catchUp(guid, applied);

        qint32 updateCount = 0;
        // Read after the uploads, so the number reported covers this pass's own writing too.
        check(m_linked ? m_service->getLinkedSyncState(bound, &updateCount)
                       : m_service->getSyncState(&updateCount));
        save();
        qCInfo(lcNotePass).nospace() << "sync finished:" << topic->title() << " upload: " << m_upload
                                     << " download: " << m_download << " recognize: " << m_recognize;
        if (m_download && m_report.refreshAfterDBChange)
            m_report.refreshAfterDBChange(m_topicid);
        m_tool->clearHashtagsOfTopic(m_topicid);
        QVariantMap result{{QStringLiteral("usn"), updateCount},
                           {QStringLiteral("topicid"), m_topicid},
                           {QStringLiteral("upload"), m_upload},
                           {QStringLiteral("download"), m_download},
                           {QStringLiteral("recognize"), m_recognize}};
        if (m_linked)
            result.insert(QStringLiteral("islink"), true);
        if (!m_failedNotes.isEmpty())
            result.insert(QStringLiteral("failed"), m_failedNotes);
        if (m_report.syncUsn)
            m_report.syncUsn(result);
        return true;
    } catch (const Stop &stop) {
        if (!stop.refusal.isEmpty()) {
            m_failure = stop.refusal;
            qCInfo(lcNotePass) << "refused:" << stop.refusal;
            // Undoes what is still unsaved, such as the author set before the refusal.
            m_tool->managedObjectContext()->rollback();
            if (m_report.syncUsn)
                m_report.syncUsn({{QStringLiteral("usn"), 0}, {QStringLiteral("topicid"), m_topicid}});
            return false;
        }
        m_failure = stop.error.message;
        qCWarning(lcNotePass) << "Sync topic error: error code" << stop.error.code << stop.error.message
                              << (topic ? topic->title() : QString());
        // A rate limit is a pause rather than a failure, so the progress made is kept. The links
        // are applied without service calls, since further calls would meet the same limit.
        if (stop.error.isRateLimit() && topic) {
            clearSync(topic, true);
            save();
            if (m_download && m_report.refreshAfterDBChange)
                m_report.refreshAfterDBChange(m_topicid);
            if (m_report.rateLimitReached)
                m_report.rateLimitReached(double(stop.error.rateLimitDuration));
        } else {
            // Drops only what has not been saved. Notes finished before the error were saved one
            // by one and stay.
            m_tool->managedObjectContext()->rollback();
        }
        return false;
    }
}

// --- One note up ---

Enml::Note NoteSyncPass::insertLinksToEvernote(const QString &lines, const Enml::Note &saved,
                                               bool *ok)
{
    *ok = false;
    // Reads the note back to get its content and resources. The answer to a create or update call
    // is not relied on for them.
    const Enml::Note *full = getEvernoteFromGuid(saved.guid);
    if (!full)
        return saved;
    Enml::Note out = *full;
    // The document wrapper is taken off and put back around the longer body, so that the links end
    // up inside the closing tag.
    out.content = Enml::header() + EnmlNoteReader::processENML(full->content) + lines + Enml::footer();
    Enml::Note updated;
    const SvcError error = m_service->updateNote(out, &updated);
    // Dropped whatever the outcome: after an update the cached content and number are out of date.
    dropCached(saved.guid);
    // The note itself is on the service already, only its links are refused. ok stays false and
    // the caller keeps working with the earlier answer.
    if (error.kind == SvcError::Kind::User) {
        qCWarning(lcNotePass) << "EDAMUserException:" << error.message;
        return saved;
    }
    check(error);
    *ok = true;
    return updated;
}

// Sends content and application data independently, each when its digest differs, and answers true
// when either was sent. A note whose links must wait for a child is left unregistered, with its
// old digest, until clearSync completes it.
bool NoteSyncPass::updateEverNoteForNote(QlBookNote *p, const QString &notebookGuid)
{
    bool result = false;
    bool registered = true;
    if (str(p, "synchash") != p->contentHash()) {
        Enml::Note target;
        bool existing = false;
        if (!p->evernoteid().isEmpty()) {
            if (const Enml::Note *e = getEvernoteFromGuid(p->evernoteid())) {
                // A service note that was moved to another notebook or to the trash is not written
                // to; the local note gets a new one instead.
                if (e->notebookGuid.compare(notebookGuid, Qt::CaseInsensitive) == 0 && e->active) {
                    target = *e;
                    existing = true;
                }
            }
        }
        if (!existing) {
            target = Enml::Note{};
            target.notebookGuid = notebookGuid;
            // Clearing syncapphash as well makes the second half of this method send the
            // application data to the new service note.
            for (const char *key : {"usn", "synchash", "syncapphash", "evernoteid"})
                setValue(p, key, QVariant());
        }
        bool childMissing = false;
        const QString lines = NoteLinks::linkLines(p->mindlinks(), m_tool, m_service->userId(),
                                                   m_service->shard(), &childMissing);
        const Enml::Note written = EnmlNoteWriter(m_tool).generateENMLFromNote(p, lines);
        // These fields and the two below are set on the note as fetched, so its other properties
        // go back to the service unchanged.
        target.title = written.title;
        target.content = written.content;
        target.resources = written.resources;
        target.tagNames = written.tagNames;
        target.active = true;
        target.updated = QDateTime::currentMSecsSinceEpoch();

        Enml::Note saved;
        const SvcError error = existing ? m_service->updateNote(target, &saved)
                                     : m_service->createNote(target, &saved);
        // The cached version is older than what was just sent, and a later read would write old
        // content back.
        if (existing)
            dropCached(target.guid);
        bool refused = false;
        if (error.isUser(NoteService::EnmlValidation)) {
            // Counts as sent, so it is not sent again until it changes, but it is named.
            qCWarning(lcNotePass) << "Error content is:" << target.content << "----" << error.message;
            // The title is reported in the result of the pass, so the user can be told which note
            // was not taken.
            m_failedNotes.append(p->getNoteTitle());
            saved = target;
            refused = true;
        } else {
            if (!error.ok())
                qCWarning(lcNotePass) << "Error content is:" << target.title << error.message;
            check(error);
            if (!existing) {
                p->setEvernoteid(saved.guid);
                qCInfo(lcNotePass) << "created note" << saved.guid;
            }
        }
        // When a child has no guid yet, the links wait for clearSync at the end of the pass. For a
        // new note whose children are all on the service they are written at once.
        if (!refused && !p->mindlinks().isEmpty() && (childMissing || !existing)) {
            bool ok = false;
            Enml::Note linkedNote = saved;
            if (!childMissing) {
                const QString again = NoteLinks::linkLines(p->mindlinks(), m_tool, m_service->userId(),
                                                           m_service->shard());
                linkedNote = again.isEmpty() ? saved : insertLinksToEvernote(again, saved, &ok);
                if (again.isEmpty())
                    ok = true;
            }
            if (!ok) {
                // Keeps the links as they were when the note was sent, for use after the remaining
                // notes have their guids.
                m_waitingLinks.insert(p->noteid(), {saved, p->mindlinks()});
                registered = false;
            } else {
                // Only now does the content count as sent. In the waiting case above the old
                // digest stays, so that a pass stopped before clearSync sends the note again.
                setValue(p, "synchash", p->contentHash());
                setValue(p, "usn", linkedNote.updateSequenceNum);
            }
        } else {
            setValue(p, "synchash", p->contentHash());
            // A refused note got no new number from the service and keeps the one it had.
            if (!refused)
                setValue(p, "usn", saved.updateSequenceNum);
        }
        result = !refused;
    }
    // Application data hangs on a service note. A new note that was refused has no guid, so
    // nothing is sent for it.
    if (!p->evernoteid().isEmpty() && str(p, "syncapphash") != p->appHash()) {
        qint32 usn = 0;
        const SvcError error = m_service->setNoteApplicationDataEntry(
            p->evernoteid(), m_key, QString::fromUtf8(EnmlNoteWriter::appDataJson(p)), &usn);
        check(error);
        // Writing the entry gives the service note a new number. Recording it lets catchUp
        // recognise the version as this pass's own.
        setValue(p, "usn", usn);
        dropCached(p->evernoteid());
        result = true;
    }
    if (!p->evernoteid().isEmpty())
        setValue(p, "syncapphash", p->appHash());
    if (registered)
        m_syncNoteMap.insert(p->noteid(), p);
    // Saved after each note: if the pass stops later, the guid of a note just created is not lost
    // and the note is not created twice.
    save();
    return result;
}

// --- One note down ---

void NoteSyncPass::keepServiceCopy(const Enml::Note &full, const QVariantMap &appData)
{
    auto *copy = dynamic_cast<QlBookNote *>(
        m_tool->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    if (!copy)
        return;
    // A new id, because the local note in conflict keeps the old one.
    copy->setNoteid(newUuid());
    copy->setTopicid(m_topicid);
    QVariantMap data = appData;
    // Without these two keys the copy cannot take over the local note's identity or its place in a
    // merged note.
    data.remove(QStringLiteral("noteid"));
    data.remove(QStringLiteral("groupnoteid"));
    QlTopic *topic = m_tool->getTopicFromId(m_topicid);
    EnmlNoteReader(m_tool).applyNote(copy, nullptr, data, full, topic ? topic->localbookmd5() : QString());
    // Set after applyNote, so that the marked title is the one that stays.
    copy->setNotetitle(serviceCopyTitle(EnmlNoteReader::cleanTitle(full.title)));
    // The copy has no service guid, so the upload step creates a new service note for it.
    m_extraUploads.append(copy);
}

// Applies a service note to its local note, or to a new one. False means no note was updated: the
// program's own notes, a note without content, or a conflict kept as a copy. With clone set, a new
// note is made even if one is bound to the guid already. written is set only when the answer is
// true.
bool NoteSyncPass::updateNoteForEverNote(const Enml::Note &m, bool clone, QlBookNote **written)
{
    // Activity streams are only collected here and read at the end of clearSync. A stream whose
    // number is not above the one recorded for its author has been read before.
    if (m.contentClass == ActivityStream::contentClass(m_key)) {
        const QString author = ActivityStream::authorOfTitle(m.title);
        const QString mark = QStringLiteral("%1_%2").arg(m_topicid, author);
        if (!author.isEmpty() && m_report.actsyncinfo.value(mark).toLongLong() < m.updateSequenceNum)
            m_streams.append(m);
        return false;
    }
    // Other notes of the program's own classes are not book notes and must not turn into local
    // notes.
    if (m.contentClass.startsWith(m_key + QStringLiteral(".Quillon.")))
        return false;

    QString value;
    const SvcError entry = m_service->getNoteApplicationDataEntry(m.guid, m_key, &value);
    if (entry.kind == SvcError::Kind::NotFound) {
        value.clear();
        // The service note has lost its data or never had it. The local note's data is written
        // back and then used below as if it had been read, so positions and style are not taken as
        // removed.
        if (QlBookNote *x = clone ? nullptr : getNoteByEvernoteId(m.guid, m_topicid)) {
            value = QString::fromUtf8(EnmlNoteWriter::appDataJson(x));
            qint32 usn = 0;
            const SvcError written = m_service->setNoteApplicationDataEntry(m.guid, m_key, value, &usn);
            // A read-only shared notebook keeps the note without our data; reading goes on.
            if (!written.isUser(NoteService::PermissionDenied))
                check(written);
            dropCached(m.guid);
        }
    } else {
        check(entry);
    }
    // Missing or undecodable data becomes an empty map, and the note is then read from its content
    // alone.
    const QVariantMap d = value.isEmpty()
                              ? QVariantMap()
                              : QlJsonCompat::dictionaryFromJSONData(value.toUtf8()).value_or(QVariantMap());

    const Enml::Note *fullPtr = getEvernoteFromGuid(m.guid);
    if (!fullPtr || fullPtr->content.isEmpty())
        return false;
    // Copied out of the cache, because the calls below may change it.
    const Enml::Note full = *fullPtr;

    QlBookNote *p = clone ? nullptr : getNoteByEvernoteId(m.guid, m_topicid);
    const QString wanted = d.value(QStringLiteral("noteid")).toString();
    // A local note that lost its binding is found again by the id in the application data. It must
    // be in this notebook and bound to no other service note, so that neither a foreign nor a
    // bound note is taken over.
    if (!p && !clone && NotebookCover::isIdentifier(wanted)) {
        QlBookNote *named = m_tool->getNoteFromIdSwitchReference(wanted, false);
        if (named && named->topicid() == m_topicid && named->evernoteid().isEmpty()) {
            p = named;
            p->setEvernoteid(m.guid);
        }
    }
    bool fresh = false;
    if (!p) {
        p = dynamic_cast<QlBookNote *>(
            m_tool->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
        if (!p)
            return false;
        // The service's identifier is taken only when it has the shape of ours and no note
        // has it yet: an import must never give a new note the id of an existing one.
        const bool free = NotebookCover::isIdentifier(wanted)
                          && !m_tool->getNoteFromIdSwitchReference(wanted, false);
        p->setNoteid(free ? wanted : newUuid());
        p->setTopicid(m_topicid);
        p->setEvernoteid(m.guid);
        fresh = true;
    }
    store::Record *base = nullptr;
    // The digests show changes here since the last exchange, so both sides have changed and a base
    // is needed to merge. The pair is remembered in case the notebook turns out to be read-only.
    if (!fresh && !(str(p, "synchash") == p->contentHash() && str(p, "syncapphash") == p->appHash())) {
        m_dirty.append({m, p->noteid()});
        base = getNoteSynced(p);
        if (!base) {
            // Changed on both sides with nothing to merge against: the local note is uploaded,
            // and the service's version stays beside it as a copy.
            keepServiceCopy(full, d);
            return false;
        }
    }
    QlTopic *topic = m_tool->getTopicFromId(m_topicid);
    const QString baseLinks = base ? str(base, "mindlinks") : QString();
    const EnmlNoteReader::Result read = EnmlNoteReader(m_tool).applyNote(
        p, base, d, full, topic ? topic->localbookmd5() : QString());
    if (!read.links.isEmpty()) {
        // Links left from an unfinished pass may be in the entry already, so new ones are added
        // without doubles. The map is stored at once and survives an interruption.
        QStringList &entryLinks = m_links[m.guid];
        for (const QString &g : read.links)
            if (!entryLinks.contains(g))
                entryLinks.append(g);
        NoteLinks::storeLinks(m_defaults, m_topicid, m_links);
    }
    // The rule may drop this note's entry in favour of local links. The stored map then has to
    // follow, or a later pass would apply the dropped links.
    const bool hadLinks = m_links.contains(m.guid);
    NoteLinks::applyRuleOnUpdate(p, baseLinks, base != nullptr, m_links);
    if (hadLinks && !m_links.contains(m.guid))
        NoteLinks::storeLinks(m_defaults, m_topicid, m_links);

    QStringList tags;
    const SvcError tagged = m_service->getNoteTagNames(m.guid, &tags);
    // Tags are an extra: a refusal is logged and the note is still taken.
    if (tagged.kind == SvcError::Kind::User)
        qCInfo(lcNotePass) << "Download tags error: error code" << tagged.code;
    else
        check(tagged);
    // Service tags that cannot be written as a hashtag are left out.
    for (const QString &name : std::as_const(tags))
        if (EnmlNoteReader::isHashtagName(name))
            p->addHashtag(QLatin1Char('#') + name);

    // A merged note is not marked as exchanged. Its digests still differ, so the upload step sends
    // the merged result to the service.
    if (!base) {
        setValue(p, "usn", m.updateSequenceNum);
        syncNote(p);
    }
    m_tool->addBookToTopic(p->bookmd5(), m_topicid);
    // Saved note by note, so that an error further on does not undo what was read.
    save();
    if (written)
        *written = p;
    return true;
}

// Takes the service's recognition result for a note that already exists here. The index is stored
// as media under its MD5, so equal data is stored once, and the note keeps the hash and the plain
// text.
bool NoteSyncPass::recognizeNoteForEverNote(const Enml::Note &m)
{
    if (m.contentClass.startsWith(m_key + QStringLiteral(".Quillon.")))
        return false;
    QlBookNote *p = getNoteByEvernoteId(m.guid, m_topicid);
    if (!p)
        return false;
    const Enml::Note *full = getEvernoteFromGuid(m.guid);
    if (!full)
        return false;
    const EnmlNoteReader::Recognition r = EnmlNoteReader::recognitionOf(*full);
    if (!r.found)
        return false;
    const QString hash = QlDocIdentity::dataMD5(r.indexes);
    if (!m_tool->hasMedia(hash))
        m_tool->setMediaForHash(r.indexes, hash);
    p->setRecognize_media(hash);
    p->setRecognize_text(r.text);
    // The number is only ever raised. With the note at 40 and its recognition at 45 it becomes 45,
    // so the next pass does not read the same result again.
    if (r.updateSequenceNum > num(p, "usn"))
        setValue(p, "usn", r.updateSequenceNum);
    return true;
}

// --- End of a pass ---

// Our uploads carry update numbers above everything applied so far, so a change another
// client made meanwhile would sit below the next pass's point and never be fetched: what
// changed on the service since the changes were read, and is not our own writing, is applied
// now.
void NoteSyncPass::catchUp(const QString &notebookGuid, qint64 applied)
{
    if (notebookGuid.isEmpty())
        return;
    for (const NoteService::NoteMeta &m : changedMetadata(false, notebookGuid, applied)) {
        // Covers and activity streams written by this pass have no book note to compare numbers
        // with, so they are known by guid.
        if (m_ownNotes.contains(m.guid))
            continue;
        QlBookNote *mine = getNoteByEvernoteId(m.guid, m_topicid);
        if (mine && num(mine, "usn") == m.updateSequenceNum)
            continue; // the version we wrote
        // The cached version may date from before the other client's change.
        dropCached(m.guid);
        const Enml::Note *full = getEvernoteFromGuid(m.guid);
        if (!full)
            continue;
        const Enml::Note copy = *full;
        if (updateNoteForEverNote(copy, false))
            ++m_download;
        if (recognizeNoteForEverNote(copy))
            ++m_recognize;
    }
    // Needed a second time: the notes read here were registered after clearSync had written its
    // copies.
    clearSyncedNotes();
}

// Closes the exchange of links, copies and streams. With onlyLocal it stops before the steps that
// call the service, as needed after a rate limit.
void NoteSyncPass::clearSync(QlTopic *topic, bool onlyLocal)
{
    const QList<QlBookNote *> touched = NoteLinks::applyCollected(
        m_links, m_tool, topic->topicid(), [this](QlBookNote *n) { return getNoteSynced(n); });
    // The links applied came from the service, so they must not make the notes look changed here.
    for (QlBookNote *n : touched)
        syncNote(n);
    // Only after the links are in the notes may the stored map go; until then it is what a later
    // pass would start from.
    NoteLinks::removeLinks(m_defaults, topic->topicid());
    if (onlyLocal) {
        // Notes still in m_waitingLinks keep their old digest and are sent again by a later pass.
        clearSyncedNotes();
        return;
    }
    for (auto it = m_waitingLinks.begin(); it != m_waitingLinks.end(); ++it) {
        QlBookNote *note = m_tool->getNoteFromId(it.key());
        if (!note || note->evernoteid().isEmpty())
            continue;
        // By now the uploads are done and new children have their guids, so lines that had to be
        // left out before can be written.
        const QString lines = NoteLinks::linkLines(it->mindlinks, m_tool, m_service->userId(),
                                                   m_service->shard());
        // Marks the note as exchanged, and registers its copy, before the links are sent; the
        // update number follows only when the service has taken them.
        syncNote(note);
        bool ok = false;
        const Enml::Note r = insertLinksToEvernote(lines, it->saved, &ok);
        if (ok)
            setValue(note, "usn", r.updateSequenceNum);
    }
    m_waitingLinks.clear();
    clearSyncedNotes();
    const QList<Enml::Note> streams = m_streams;
    m_streams.clear();
    for (const Enml::Note &stream : streams)
        updateActivityStream(stream);
}

void NoteSyncPass::updateActivityStream(const Enml::Note &m)
{
    const Enml::Note *full = getEvernoteFromGuid(m.guid);
    if (!full)
        return;
    const QString author = ActivityStream::authorOfTitle(m.title);
    if (author.isEmpty())
        return;
    ActivityStream::readStream(m_tool, full->content, m.title, m_topicid);
    // The pair of notebook and author is the key that updateNoteForEverNote looks up, so this
    // number keeps the same stream from being read again.
    if (m_report.syncActUsn)
        m_report.syncActUsn(QStringLiteral("%1_%2").arg(m_topicid, author), m.updateSequenceNum);
}

// Writes the user's own activity as one note per author, updating the one found by title or
// creating it. A refusal by the service ends this step and not the pass.
void NoteSyncPass::commitActivityStream(const QString &notebookGuid)
{
    const QString author = m_service->userName();
    if (author.isEmpty())
        return;
    NoteService::NoteFilter filter;
    filter.notebookGuid = notebookGuid;
    filter.words = QStringLiteral("contentClass:%1").arg(ActivityStream::contentClass(m_key));
    QList<Enml::Note> found;
    const SvcError searched = m_service->findNotes(filter, 0, 10, &found);
    if (searched.kind == SvcError::Kind::User) {
        qCWarning(lcNotePass) << "EDAMUserException:" << searched.message;
        return;
    }
    check(searched);
    const QString content = ActivityStream::streamContent(m_tool, m_topicid, author);
    Enml::Note stream;
    bool existing = false;
    for (const Enml::Note &n : found) {
        // The search also finds streams of other authors. The title must start with this user's
        // name followed by a dot.
        const QStringList parts = n.title.split(QLatin1Char('.'));
        if (parts.size() > 1 && parts.first() == author) {
            stream = n;
            existing = true;
            break;
        }
    }
    if (!existing && content == Enml::header() + Enml::footer())
        return; // nothing of ours to tell
    if (existing) {
        const Enml::Note *current = getEvernoteFromGuid(stream.guid);
        if (current && current->content == content)
            return; // unchanged: no new update number for the other installations to read
    }
    if (!existing) {
        stream.notebookGuid = notebookGuid;
        stream.active = true;
    }
    stream.contentClass = ActivityStream::contentClass(m_key);
    stream.content = content;
    stream.title = ActivityStream::titleOfAuthor(author);
    // The stream is text only, so resources of a note found by the search are not sent back with
    // it.
    stream.resources.clear();
    Enml::Note saved;
    const SvcError written = existing ? m_service->updateNote(stream, &saved)
                                   : m_service->createNote(stream, &saved);
    if (existing)
        dropCached(stream.guid);
    if (written.kind == SvcError::Kind::User) {
        qCWarning(lcNotePass) << "EDAMUserException:" << written.message;
        return;
    }
    check(written);
    // Lets catchUp skip the note, whose number is above what has been applied.
    m_ownNotes.insert(saved.guid);
    // Recorded like a stream that was read, so that the next pass does not read back the user's
    // own activity.
    if (m_report.syncActUsn)
        m_report.syncActUsn(QStringLiteral("%1_%2").arg(m_topicid, author), saved.updateSequenceNum);
}

// --- The notebook and its cover ---

NoteService::Notebook NoteSyncPass::createNotebookNamed(const QString &title)
{
    // The counter runs 0, 2, 3 and so on up to the last one allowed: the first try is for the
    // plain title, and 1 is left out.
    for (int counter = 0; counter <= NotebookCover::LastConflictCounter; counter = counter ? counter + 1 : 2) {
        NoteService::Notebook wanted;
        wanted.name = NotebookCover::notebookName(title, counter);
        wanted.stack = NotebookCover::appStack();
        NoteService::Notebook made;
        const SvcError error = m_service->createNotebook(wanted, &made);
        // Only a name already in use leads to the next try; another error would come back for each
        // name and ends the pass.
        if (error.isUser(NoteService::DataConflict))
            continue;
        if (error.isUser(NoteService::BadDataFormat))
            qCWarning(lcNotePass) << "bad notebook name" << wanted.name.toUtf8().toHex();
        check(error);
        return made;
    }
    // Every name was taken: the notebook's pass stops rather than go on with a notebook the
    // service never made.
    SvcError conflict;
    // Shaped like an error from the service, so the entry points handle it on their usual path.
    conflict.kind = SvcError::Kind::User;
    conflict.code = NoteService::DataConflict;
    conflict.message = QStringLiteral("No free notebook name for \"%1\"").arg(title);
    throw Stop{conflict, {}};
}

// Updates the cover note found in the notebook, or creates one. The notebook can be used without
// it, so a refusal is logged and the pass goes on.
void NoteSyncPass::createTopicCover(QlTopic *topic, const NoteService::Notebook &notebook)
{
    NoteService::NoteFilter filter;
    filter.notebookGuid = notebook.guid;
    filter.words = NotebookCover::searchWords(m_key);
    QList<Enml::Note> found;
    SvcError error = m_service->findNotes(filter, 0, 10, &found);
    if (error.kind == SvcError::Kind::User) {
        qCWarning(lcNotePass) << "EDAMUserException:" << error.message;
        return;
    }
    check(error);
    const NotebookCover::Cover cover = NotebookCover::coverOf(topic);
    Enml::Note note = found.isEmpty() ? Enml::Note{} : found.first();
    const bool existing = !found.isEmpty();
    if (!existing) {
        note.notebookGuid = notebook.guid;
        note.active = true;
    }
    note.contentClass = NotebookCover::contentClass(m_key);
    // This entry carries the notebook's identity. NotebookBinding reads it on an installation that
    // has no local notebook for it yet.
    note.applicationData = {{m_key, cover.appDataValue}};
    note.content = cover.note.content;
    note.resources = cover.note.resources;
    note.title = cover.note.title;
    Enml::Note saved;
    error = existing ? m_service->updateNote(note, &saved) : m_service->createNote(note, &saved);
    if (existing)
        dropCached(note.guid);
    if (error.kind == SvcError::Kind::User) {
        qCWarning(lcNotePass) << "EDAMUserException:" << error.message;
        return;
    }
    check(error);
    // The cover is no book note, so catchUp has to pass it over by guid.
    m_ownNotes.insert(saved.guid);
    // Raised to the cover's number, so that syncTopic does not later take our own cover for a
    // newer one.
    if (saved.updateSequenceNum > num(topic, "usn"))
        setValue(topic, "usn", saved.updateSequenceNum);
}

// Works in one of three ways. An unbound notebook is created on the service with its cover; one
// changed here is renamed there; otherwise the service's newer title and cover are taken over. A
// local change therefore wins over one on the service.
void NoteSyncPass::syncTopic(QlTopic *topic, NoteService::Notebook *notebook,
                             NoteService::LinkedNotebook *linked)
{
    if (str(topic, "evernoteid").isEmpty()) {
        setValue(topic, "usn", QVariant());
        setValue(topic, "delnotes", QVariant());
        setValue(topic, "synchash", QVariant());
        // Has to happen before the notes' numbers are read for the point, so that nothing of the
        // old service notebook counts.
        resetNotesByTopicId(topic->topicid());
        const NoteService::Notebook made = createNotebookNamed(topic->title());
        createTopicCover(topic, made);
        setValue(topic, "evernoteid", made.guid);
        if (made.updateSequenceNum > num(topic, "usn"))
            setValue(topic, "usn", made.updateSequenceNum);
        // Taken after the binding is in place, so that the next pass finds the notebook unchanged.
        setValue(topic, "synchash", topic->contentHash());
        setValue(topic, "author", m_service->userName());
        setValue(topic, "ischina", m_service->isChina());
        return;
    }
    // True means the service refused and the caller should leave the matter; success answers
    // false. Other errors do not return but stop the pass.
    auto quietly = [this](const SvcError &e) {
        if (e.kind == SvcError::Kind::User || e.kind == SvcError::Kind::NotFound)
            return true;
        check(e);
        return false;
    };
    if (str(topic, "synchash") != topic->contentHash()) {
        for (int counter = 0; counter <= NotebookCover::LastConflictCounter;
             counter = counter ? counter + 1 : 2) {
            const QString name = NotebookCover::notebookName(topic->title(), counter);
            qint32 usn = 0;
            SvcError e;
            if (linked) {
                // Changes the name on a copy, so the other properties are sent back as they were
                // read.
                NoteService::LinkedNotebook renamed = *linked;
                renamed.shareName = name;
                e = m_service->updateLinkedNotebook(renamed, &usn);
            } else if (notebook) {
                NoteService::Notebook renamed = *notebook;
                renamed.name = name;
                e = m_service->updateNotebook(renamed, &usn);
            } else {
                return;
            }
            // The name belongs to another notebook, so the next counter is tried.
            if (e.isUser(NoteService::DataConflict))
                continue;
            if (quietly(e))
                return; // refused (read-only): tried again next pass
            if (usn > num(topic, "usn"))
                setValue(topic, "usn", usn);
            if (!linked)
                createTopicCover(topic, *notebook);
            // Set only after the service has taken the name; until then the differing digest makes
            // later passes try again.
            setValue(topic, "synchash", topic->contentHash());
            return;
        }
        return;
    }
    const qint32 serviceUsn = linked ? linked->updateSequenceNum
                                     : (notebook ? notebook->updateSequenceNum : 0);
    if (num(topic, "usn") < serviceUsn) {
        topic->setTitle(linked ? linked->shareName : notebook->name);
        if (!linked)
            setValue(topic, "usn", serviceUsn);
        setValue(topic, "synchash", topic->contentHash());
    }
    NoteService::NoteFilter filter;
    if (notebook)
        filter.notebookGuid = notebook->guid;
    filter.words = NotebookCover::searchWords(m_key);
    QList<Enml::Note> found;
    if (quietly(m_service->findNotes(filter, 0, 10, &found)))
        return;
    // The recorded number is at least that of the cover found, so its content was written or read
    // here before.
    if (found.isEmpty() || found.first().updateSequenceNum <= num(topic, "usn"))
        return;
    Enml::Note full;
    // The search result only tells that there is a newer cover; its content and resources have to
    // be fetched.
    if (quietly(m_service->getNote(found.first().guid, true, false, &full)))
        return;
    NotebookCover::readCover(topic, full);
    setValue(topic, "usn", found.first().updateSequenceNum);
}

// --- Import ---

bool NoteSyncPass::impoartMain(const QStringList &guids, const QString &rootNoteid)
{
    // Imports copies of the given service notes into the notebook, under the root note if there is
    // one.
    QlTopic *topic = m_tool->getTopicFromId(m_topicid);
    QlBookNote *root = rootNoteid.isEmpty() ? nullptr : m_tool->getNoteFromId(rootNoteid);
    try {
        if (!topic)
            refuse(QStringLiteral("No notebook"));
        QList<QlBookNote *> unbound;
        for (const QString &guid : guids) {
            const Enml::Note *full = getEvernoteFromGuid(guid);
            if (!full)
                continue;
            QlBookNote *p = nullptr;
            const Enml::Note copy = *full;
            // Passing true makes a new note even when one is already bound to the guid, so an
            // import does not overwrite existing notes.
            if (!updateNoteForEverNote(copy, true, &p) || !p)
                continue;
            syncNote(p);
            if (root)
                root->addNoteLink(p);
            else
                unbound.append(p);
        }
        clearSync(topic, false);
        // Has to come after clearSync, which finds notes by their service guid to resolve links.
        // Without the guid the imported copies are independent notes and no longer follow the
        // originals.
        for (QlBookNote *p : unbound)
            p->setEvernoteid(QString());
        // Asked before save(), after which nothing would be pending any more.
        const bool changed = m_tool->managedObjectContext()->hasChanges();
        save();
        if (changed && m_report.refreshAfterDBChange)
            m_report.refreshAfterDBChange(m_topicid);
        if (m_report.importFinished)
            m_report.importFinished(changed);
        return changed;
    } catch (const Stop &stop) {
        m_failure = stop.refusal.isEmpty() ? stop.error.message : stop.refusal;
        qCWarning(lcNotePass) << "Sync topic error: error code" << stop.error.code << m_failure;
        m_tool->managedObjectContext()->rollback();
        if (stop.error.isRateLimit() && m_report.rateLimitReached)
            m_report.rateLimitReached(double(stop.error.rateLimitDuration));
        // Reported after a failure as well, so that a caller waiting for the end of the import
        // always gets an answer.
        if (m_report.importFinished)
            m_report.importFinished(false);
        return false;
    }
}
