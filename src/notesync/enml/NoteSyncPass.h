// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Keeps one notebook in step with its note-service notebook, one service note per note, both
// ways: local changes are uploaded, service changes applied (merged field by field against the
// last-exchanged copy where both sides changed), deletions travel both ways; the notebook's own
// data travels in its cover note, links between notes as note links, the activity feed as
// stream notes. The same machinery imports chosen service notes into a notebook.
//
// Runs on the queue's worker thread, in that thread's context of the model tool it is given;
// what it must tell the manager goes through the callbacks of Report, which the caller runs on
// the main thread. Service changes are applied lowest update number first, so a pass cut short
// (rate limit) leaves the point below what it did not apply and the next pass fetches the rest.

#include "EnmlNote.h"
#include "NoteLinks.h"
#include "NoteSyncService.h"

#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <atomic>
#include <functional>

class QlBookNote;
class QlModelTool;
class QlTopic;
class UserDefaults;
namespace store {
class Record;
}

class NoteSyncPass
{
public:
    struct Report
    {
        std::function<void(const QString &topicid)> beginSyncTopic;
        // The per-notebook result: "usn", "topicid", "upload", "download", "recognize",
        // "islink" (linked notebooks only) and "failed" (titles of notes the service refused).
        std::function<void(const QVariantMap &result)> syncUsn;
        std::function<void(double seconds)> rateLimitReached;
        std::function<void(const QString &topicid)> refreshAfterDBChange;
        // Read mark of an activity stream: "<topicid>_<author>" to its update number.
        std::function<void(const QString &key, qint64 usn)> syncActUsn;
        std::function<void(bool ok)> importFinished;
        // The read marks as they stood when the pass started.
        QVariantMap actsyncinfo;
    };

    NoteSyncPass(NoteService::Service *service, QlModelTool *tool, UserDefaults *defaults,
                 const QString &topicid, Report report);
    ~NoteSyncPass();
    NoteSyncPass(const NoteSyncPass &) = delete;
    NoteSyncPass &operator=(const NoteSyncPass &) = delete;

    // The pass of the notebook. False when it was refused or stopped by a service error (the
    // message says which); the manager then hears syncUsn only for a refusal.
    bool syncNotebookMain();
    // Copies the service notes into the notebook, under the root note when one is given
    // (its id; the notes stay bound), else unbound copies.
    bool impoartMain(const QStringList &guids, const QString &rootNoteid);

    QString failure() const { return m_failure; }
    QStringList failedNotes() const { return m_failedNotes; }
    int uploads() const { return m_upload; }
    int downloads() const { return m_download; }
    int recognitions() const { return m_recognize; }

    // Set from another thread to stop before the next page of service changes.
    void cancel() { m_cancelled = true; }

    // Title mark of the copy kept when a note changed on both sides without a merge base.
    static QString serviceCopyTitle(const QString &title);

private:
    struct Stop
    {
        NoteService::Error error;
        QString refusal;
    };
    [[noreturn]] void refuse(const QString &message);
    void check(const NoteService::Error &error);

    QlBookNote *getNoteByEvernoteId(const QString &guid, const QString &topicid);
    const Enml::Note *getEvernoteFromGuid(const QString &guid);
    void dropCached(const QString &guid) { m_cache.remove(guid); }
    store::Record *getNoteSynced(QlBookNote *note);
    store::Record *getNoteSyncFromEvernoteId(const QString &guid);
    void syncNote(QlBookNote *note);
    void clearSyncedNotes();
    void clearSync(QlTopic *topic, bool onlyLocal);
    void catchUp(const QString &notebookGuid, qint64 applied);
    void save();

    bool updateEverNoteForNote(QlBookNote *note, const QString &notebookGuid);
    bool updateNoteForEverNote(const Enml::Note &meta, bool clone, QlBookNote **written = nullptr);
    bool recognizeNoteForEverNote(const Enml::Note &meta);
    void keepServiceCopy(const Enml::Note &full, const QVariantMap &appData);
    Enml::Note insertLinksToEvernote(const QString &lines, const Enml::Note &saved, bool *ok);

    void syncTopic(QlTopic *topic, NoteService::Notebook *notebook,
                   NoteService::LinkedNotebook *linked);
    void createTopicCover(QlTopic *topic, const NoteService::Notebook &notebook);
    NoteService::Notebook createNotebookNamed(const QString &title);
    void resetNotesByTopicId(const QString &topicid);

    void updateActivityStream(const Enml::Note &meta);
    void commitActivityStream(const QString &notebookGuid);

    QList<NoteService::NoteMeta> changedMetadata(bool inactive, const QString &notebookGuid,
                                                 qint64 point);

    NoteService::Service *m_service;
    QlModelTool *m_tool;
    UserDefaults *m_defaults;
    QString m_topicid;
    Report m_report;
    QString m_key;

    QList<std::pair<Enml::Note, QString>> m_dirty; // service note, local note id
    QList<Enml::Note> m_streams;
    NoteLinks::LinkMap m_links;
    struct WaitingLinks
    {
        Enml::Note saved;
        QString mindlinks;
    };
    QHash<QString, WaitingLinks> m_waitingLinks;
    QHash<QString, QlBookNote *> m_syncNoteMap;
    QHash<QString, Enml::Note> m_cache;
    QList<QlBookNote *> m_extraUploads;
    QSet<QString> m_ownNotes; // cover and stream notes written by this pass

    QString m_failure;
    QStringList m_failedNotes;
    int m_upload = 0;
    int m_download = 0;
    int m_recognize = 0;
    bool m_linked = false;
    std::atomic<bool> m_cancelled{false};
};
