// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteSyncCheck.h"

#include "NotebookCover.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QDateTime>
#include <QImage>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

// Asks the service what changed and gives changed service notebooks a local counterpart.
// SyncCheck::run reads one sync chunk and then the linked notebooks; a failed call passes through
// must() as a CheckStop that run() itself catches. NotebookBinding::run keeps its errors in a
// value instead, so that it can skip one notebook and go on, and it saves its records together or
// rolls them back together. Both switch the one service object to linked note stores and have to
// switch it back before they go on.
Q_LOGGING_CATEGORY(lcNoteCheck, "notesync.check", QtWarningMsg)

using SvcErr = NoteService::Error;

namespace {

// Thrown inside run() only: a failed call ends the step.
struct CheckStop
{
    // Read by the catch in run() for the kind, the message and the rate-limit wait.
    SvcErr error;
};

// Turns an error value into an exception, so run() can read as a plain list of calls. Use it
// inside the try block of run() only, as nothing else here catches CheckStop.
void must(const SvcErr &e)
{
    if (!e.ok())
        throw CheckStop{e};
}

} // namespace

SyncCheck::SyncCheck(NoteService::Service *service, QlModelTool *tool, QVariantMap info,
                     Callbacks callbacks)
    : m_service(service), m_tool(tool), m_info(std::move(info)), m_callbacks(std::move(callbacks))
{
}

// The result is filled step by step. After a failure it keeps the keys inserted so far, such as
// "userinfo", but "usn" goes back to the old value so that the change is looked for again.
QVariantMap SyncCheck::run()
{
    const qint32 last = qint32(m_info.value(QStringLiteral("lastsyncusn")).toLongLong());
    QVariantMap result;
    QVariantMap linkedMap = m_info.value(QStringLiteral("linkedmaps")).toMap();
    try {
        NoteService::LinkedNotebookScope scope(m_service);
        if (m_info.value(QStringLiteral("requestUserInfo")).toBool()) {
            QString name, email;
            must(m_service->getUser(&name, &email));
            result.insert(QStringLiteral("userinfo"),
                          QVariantMap{{QStringLiteral("username"), name}, {QStringLiteral("email"), email}});
        }
        NoteService::SyncChunk chunk;
        must(m_service->getFilteredSyncChunk(last, 100, &chunk));
        qCInfo(lcNoteCheck) << "chunk notes" << chunk.noteNotebookGuids.size() << "notebooks"
                            << chunk.notebookGuids.size() << "resources" << chunk.resourceNoteGuids.size()
                            << "updateCount" << chunk.updateCount << "high" << chunk.chunkHighUSN;
        result.insert(QStringLiteral("usn"), chunk.updateCount);
        // When the account's count has not moved, "notebooks" is left out of the result, but the
        // linked notebooks below are still checked, as they have counts of their own.
        if (chunk.updateCount > last) {
            QList<NoteService::Notebook> notebooks;
            must(m_service->listNotebooks(&notebooks));
            // Notebooks outside the program's stack hold other notes of the user; changes to notes
            // in them are ignored.
            QSet<QString> app;
            for (const NoteService::Notebook &nb : notebooks)
                if (nb.stack == NotebookCover::appStack())
                    app.insert(nb.guid);
            QSet<QString> changed;
            // A chunk of 100 entries has reached the limit asked for and may be cut short, so its
            // lists cannot be trusted to be complete and the whole stack is taken. With 99 entries
            // the lists are used one by one. A first check, with last at 0, also takes the whole
            // stack.
            if (chunk.entries() > 99 || last <= 0) {
                changed = app;
            } else {
                for (const QString &g : chunk.noteNotebookGuids)
                    if (app.contains(g))
                        changed.insert(g);
                // Taken without the stack test that the notes above go through; NotebookBinding
                // passes over a notebook in which it finds no cover identity.
                for (const QString &g : chunk.notebookGuids)
                    changed.insert(g);
                // The chunk names the note of a changed resource but not its notebook, so the note
                // has to be fetched to learn it.
                for (const QString &noteGuid : chunk.resourceNoteGuids) {
                    Enml::Note note;
                    must(m_service->getNote(noteGuid, false, false, &note));
                    if (app.contains(note.notebookGuid))
                        changed.insert(note.notebookGuid);
                }
            }
            result.insert(QStringLiteral("notebooks"), QStringList(changed.begin(), changed.end()));
        }

        const QVariantMap lastLinked = m_info.value(QStringLiteral("lastlinksyninfo")).toMap();
        QList<NoteService::LinkedNotebook> linked;
        must(m_service->listLinkedNotebooks(&linked));
        store::FetchRequest localRequest(QStringLiteral("Topic"));
        localRequest.setPredicateFormat(QStringLiteral("islink = YES"));
        const QList<store::Record *> localLinked = m_tool->fetchRecords(localRequest);
        bool mapChanged = false;
        for (const NoteService::LinkedNotebook &l : linked) {
            // A link whose notebook is already known is not opened again, which saves a service
            // call per link.
            if (linkedMap.contains(l.guid))
                continue;
            QString shown;
            const SvcErr opened = m_service->setLinkedNotestore(l.guid, &shown);
            QString ignored;
            // Called before the result of the opening is judged, because must() may throw and
            // would leave the service on the linked store.
            m_service->setLinkedNotestore(QString(), &ignored);
            // A refusal or a missing notebook concerns this link alone and counts as success here.
            // With nothing shown, the link stays out of linkedMap and is tried again by the next
            // check.
            must(opened.kind == SvcErr::Kind::User || opened.kind == SvcErr::Kind::NotFound ? SvcErr{} : opened);
            qCInfo(lcNoteCheck) << "linked notebook" << l.guid << "shows" << shown;
            if (!shown.isEmpty()) {
                linkedMap.insert(l.guid, shown);
                mapChanged = true;
            }
        }
        QList<NoteService::LinkedNotebook> kept;
        for (const NoteService::LinkedNotebook &l : linked)
            if (linkedMap.contains(l.guid))
                kept.append(l);
        // Brings links to the same notebook next to each other, the one with the highest update
        // number last, as the loop below needs.
        std::sort(kept.begin(), kept.end(), [&linkedMap](const auto &a, const auto &b) {
            const QString ma = linkedMap.value(a.guid).toString(), mb = linkedMap.value(b.guid).toString();
            return ma != mb ? ma < mb : a.updateSequenceNum < b.updateSequenceNum;
        });
        QSet<QString> shadowed;
        // Runs backwards so that removing an element leaves the earlier indexes valid. With links
        // of numbers 5 and 9 to one notebook, 5 is shadowed and 9 kept. The signed index makes
        // lists of no or one element skip the loop.
        for (qsizetype i = kept.size() - 2; i >= 0; --i) {
            if (linkedMap.value(kept[i].guid) == linkedMap.value(kept[i + 1].guid)) {
                shadowed.insert(kept[i].guid);
                kept.removeAt(i);
            }
        }
        QStringList changedLinked;
        for (const NoteService::LinkedNotebook &l : std::as_const(kept)) {
            if (!lastLinked.contains(l.guid))
                qCInfo(lcNoteCheck) << "null usn:" << l.guid;
            // A link not seen before reads as 0, so a count above 0 marks it as changed.
            const qint64 stored = lastLinked.value(l.guid).toLongLong();
            qint32 count = 0;
            const SvcErr state = m_service->getLinkedSyncState(l.guid, &count);
            // A link that refuses its state is passed over without ending the check; it is then
            // not reported as changed.
            if (state.kind == SvcErr::Kind::User || state.kind == SvcErr::Kind::NotFound) {
                qCInfo(lcNoteCheck) << "linked sync state" << state.message;
                continue;
            }
            must(state);
            if (stored != count)
                changedLinked.append(l.guid);
        }
        result.insert(QStringLiteral("linkednotebooks"), changedLinked);
        // Reached only when no call above has failed, so links first opened in a failed check are
        // opened again next time.
        if (mapChanged && m_callbacks.setLinkedmaps)
            m_callbacks.setLinkedmaps(linkedMap);

        // Only a link gone from the account, or shadowed by a newer one, takes its notebook
        // with it: one that failed to open this time stays.
        QSet<QString> present;
        for (const NoteService::LinkedNotebook &l : linked)
            present.insert(l.guid);
        for (store::Record *t : localLinked) {
            const QString guid = t->valueForKey(QStringLiteral("evernoteid")).toString();
            // A record without a guid is bound to no link and says nothing about one, so it is
            // kept.
            if (guid.isEmpty() || (present.contains(guid) && !shadowed.contains(guid)))
                continue;
            const QString topicid = t->valueForKey(QStringLiteral("topicid")).toString();
            qCInfo(lcNoteCheck) << "deleteTopic:" << topicid;
            if (m_callbacks.deleteTopic)
                m_callbacks.deleteTopic(topicid);
        }
    } catch (const CheckStop &stop) {
        // Replaces the count inserted earlier, if there was one. Without this the caller would
        // take the changes of the failed check as seen.
        result.insert(QStringLiteral("usn"), last);
        qCWarning(lcNoteCheck) << "sync check failed:" << stop.error.message;
        if (stop.error.kind == SvcErr::Kind::Transport)
            result.insert(QStringLiteral("networkfailed"), true);
        if (stop.error.isRateLimit() && m_callbacks.rateLimitReached)
            m_callbacks.rateLimitReached(double(stop.error.rateLimitDuration));
    }
    return result;
}

NotebookBinding::NotebookBinding(NoteService::Service *service, QlModelTool *tool,
                                 QStringList notebooks, QStringList linkedNotebooks,
                                 Callbacks callbacks)
    : m_service(service), m_tool(tool), m_notebooks(std::move(notebooks)),
      m_linked(std::move(linkedNotebooks)), m_callbacks(std::move(callbacks))
{
}

// Errors are sorted by reach: a missing notebook is reported as deleted, a refusal skips that
// notebook, and other errors end the run and undo it. The service store is switched back before
// this sorting, since its branches leave the loop body.
QStringList NotebookBinding::run()
{
    QStringList made;
    store::Context *ctx = m_tool->managedObjectContext();
    const QString key = m_service->consumerKey();
    bool completed = true;
    {
        NoteService::LinkedNotebookScope scope(m_service);
        // The set handles a guid present in both lists once; the test below then treats it as
        // linked.
        QSet<QString> all(m_notebooks.begin(), m_notebooks.end());
        for (const QString &g : m_linked)
            all.insert(g);
        for (const QString &guid : std::as_const(all)) {
            const bool isLinked = m_linked.contains(guid);
            QString title, searched;
            SvcErr e;
            if (isLinked) {
                NoteService::LinkedNotebook l;
                e = m_service->getLinkedNotebook(guid, &l);
                if (e.ok()) {
                    title = l.shareName;
                    // The link's own guid is not the guid of the notebook it shows. The search
                    // below needs the latter, which comes back in searched, while the local
                    // notebook is bound to the former.
                    e = m_service->setLinkedNotestore(guid, &searched);
                }
            } else {
                NoteService::Notebook nb;
                e = m_service->getNotebook(guid, &nb);
                title = nb.name;
                searched = guid;
            }
            QImage thumbnail;
            QVariantMap identity;
            if (e.ok() && !searched.isEmpty()) {
                NoteService::NoteFilter filter;
                filter.notebookGuid = searched;
                filter.words = NotebookCover::searchWords(key);
                QList<Enml::Note> found;
                e = m_service->findNotes(filter, 0, 10, &found);
                if (e.ok() && !found.isEmpty()) {
                    Enml::Note cover;
                    // Holds the outcome of the last call made for the cover. A refusal or a
                    // missing entry leaves the identity empty and the notebook is skipped below; a
                    // more serious error is passed on to e and ends the run.
                    SvcErr got = m_service->getNote(found.first().guid, true, false, &cover);
                    QString value;
                    if (got.ok()) {
                        if (!cover.resources.isEmpty())
                            thumbnail.loadFromData(cover.resources.first().body);
                        got = m_service->getNoteApplicationDataEntry(cover.guid, key, &value);
                    }
                    if (got.kind == SvcErr::Kind::NotFound || got.kind == SvcErr::Kind::User)
                        qCInfo(lcNoteCheck) << "Resource not found:" << got.message;
                    else if (!got.ok())
                        e = got;
                    else
                        identity = NotebookCover::coverIdentity(value);
                }
            }
            QString ignored;
            // Has to stand before the tests below, whose continue and break would otherwise skip
            // it.
            m_service->setLinkedNotestore(QString(), &ignored);
            if (e.kind == SvcErr::Kind::NotFound) {
                qCInfo(lcNoteCheck) << "EDAMNotFoundException:" << e.message;
                if (m_callbacks.deleteTopic)
                    m_callbacks.deleteTopic(guid);
                continue;
            }
            if (e.kind == SvcErr::Kind::User) {
                qCInfo(lcNoteCheck) << "Binding topic error: error code" << e.code;
                continue;
            }
            if (!e.ok()) {
                qCWarning(lcNoteCheck) << "binding stopped:" << e.message;
                if (e.isRateLimit() && m_callbacks.rateLimitReached)
                    m_callbacks.rateLimitReached(double(e.rateLimitDuration));
                completed = false;
                break;
            }
            const QString bookmd5 = identity.value(QStringLiteral("bookmd5")).toString();
            // Without a document in the cover's identity there is nothing to build a local
            // notebook from.
            if (bookmd5.isEmpty())
                continue;
            QlBook *book = m_tool->getBookFromMd5(bookmd5);
            QlTopic *bound = m_tool->getTopicFromEvernoteId(guid);
            const QString named = identity.value(QStringLiteral("topicid")).toString();
            // The notebook named by the cover may exist here without being bound to this guid.
            // Binding it again avoids a second notebook for the same content.
            if (!bound && !named.isEmpty()) {
                bound = m_tool->getTopicFromId(named);
                if (bound) {
                    bound->setValueForKey(QStringLiteral("evernoteid"), guid);
                    bound->setEvernotedirty(true);
                    made.append(named);
                }
            }
            if (bound)
                continue;
            auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
            // The cover's id is reused so that the notebook keeps its identity. It is free at this
            // point: had getTopicFromId found a notebook of that id, the loop would have gone on
            // above.
            const QString id = named.isEmpty()
                                   ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                   : named;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            topic->setTopicid(id);
            topic->setDate(now);
            topic->setLocalbookmd5(bookmd5);
            topic->setTitle(title);
            topic->setValueForKey(QStringLiteral("evernoteid"), guid);
            topic->setValueForKey(QStringLiteral("syncdirty"), true);
            topic->setEvernotedirty(true);
            topic->setValueForKey(QStringLiteral("lastvisit"), now);
            topic->setValueForKey(QStringLiteral("syncmode"), 2);
            if (isLinked)
                topic->setValueForKey(QStringLiteral("islink"), true);
            // The picture from the cover note is preferred, with the document's own thumbnail as
            // the fallback.
            if (!thumbnail.isNull())
                topic->setThumbnails({thumbnail});
            else if (book && !book->thumbnail().isNull())
                topic->setThumbnails({book->thumbnail()});
            // Taken after the fields are set, so that syncTopic in the notebook's pass sees no
            // local change and does not rename the service notebook.
            topic->setValueForKey(QStringLiteral("synchash"), topic->contentHash());
            made.append(id);
        }
    }
    if (completed) {
        if (ctx->hasChanges()) {
            const auto saved = ctx->save();
            if (!saved.ok())
                qCWarning(lcNoteCheck) << "save err:" << saved.error().message;
        }
    } else {
        // The rollback also undoes bindings made for earlier notebooks of this run, so their ids
        // must not be answered either.
        ctx->rollback();
        made.clear();
    }
    if (m_callbacks.syncEvernote)
        m_callbacks.syncEvernote();
    return made;
}
