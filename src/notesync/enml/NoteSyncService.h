// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the two-way note sync asks of the note service, in plain values: notebooks, linked
// notebooks, note metadata, notes with their resources, application data entries, tags and the
// account's update count. Every call answers a ServiceError; a failed call leaves its outputs
// untouched. The calls on notes go to the linked notebook opened with setLinkedNotestore while
// one is open, else to the user's own store (one open at a time, process-wide: callers close it
// in every outcome, see LinkedNotebookScope).
//
// Implemented over the service facade; tests put a fake in its place. Blocking calls: never on
// the main thread.

#include "EnmlNote.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace NoteService {

// The service's error codes the sync reacts to.
enum Code : int {
    BadDataFormat = 2,
    PermissionDenied = 3,
    DataConflict = 10,
    EnmlValidation = 11,
    RateLimitReached = 19,
};

struct Error
{
    enum class Kind { None, User, System, NotFound, Transport, Other };
    Kind kind = Kind::None;
    int code = 0;
    int rateLimitDuration = 0; // seconds, for RateLimitReached
    QString message;

    bool ok() const { return kind == Kind::None; }
    bool isUser(int c) const { return kind == Kind::User && code == c; }
    bool isRateLimit() const { return kind == Kind::System && code == RateLimitReached; }
    static Error none() { return {}; }
    static Error of(Kind kind, int code, const QString &message)
    {
        Error e;
        e.kind = kind;
        e.code = code;
        e.message = message;
        return e;
    }
    // The service's answer for an identifier it does not know ("Note.guid").
    static Error notFound(const QString &what) { return of(Kind::NotFound, 0, what); }
};

struct Notebook
{
    QString guid;
    QString name;
    QString stack;
    qint32 updateSequenceNum = 0;
};

struct LinkedNotebook
{
    QString guid;
    QString shareName;
    QString username;
    QString uri;
    qint32 updateSequenceNum = 0;
};

// What one filtered sync chunk (notes, notebooks and resources after an update number) names.
struct SyncChunk
{
    qint32 updateCount = 0;
    qint32 chunkHighUSN = 0;
    QStringList noteNotebookGuids;  // the notebook of each note in the chunk
    QStringList notebookGuids;      // each notebook in the chunk
    QStringList resourceNoteGuids;  // the note of each resource in the chunk
    int entries() const
    {
        return int(noteNotebookGuids.size() + notebookGuids.size() + resourceNoteGuids.size());
    }
};

struct NoteMeta
{
    QString guid;
    qint32 updateSequenceNum = 0;
};

struct MetaPage
{
    QList<NoteMeta> notes;
    int startIndex = 0;
    int totalNotes = 0;
};

struct NoteFilter
{
    QString notebookGuid;
    QString words;
    bool inactive = false;
    // Newest change first (the service's order by update sequence number, descending).
    bool byUpdateSequence = false;
};

class Service
{
public:
    virtual ~Service();

    virtual QString consumerKey() = 0;
    virtual QString userName() = 0;
    virtual bool isChina() = 0;
    // The signed-in user's numeric id and shard, for note link addresses.
    virtual qint32 userId() = 0;
    virtual QString shard() = 0;

    virtual Error getUser(QString *username, QString *email) = 0;
    virtual Error listNotebooks(QList<Notebook> *out) = 0;
    virtual Error listLinkedNotebooks(QList<LinkedNotebook> *out) = 0;
    // Notes, notebooks and resources changed after the number, at most maxEntries of them.
    virtual Error getFilteredSyncChunk(qint32 afterUsn, int maxEntries, SyncChunk *out) = 0;
    virtual Error getNotebook(const QString &guid, Notebook *out) = 0;
    virtual Error createNotebook(const Notebook &in, Notebook *out) = 0;
    virtual Error updateNotebook(const Notebook &in, qint32 *usn) = 0;
    virtual Error getLinkedNotebook(const QString &guid, LinkedNotebook *out) = 0;
    virtual Error updateLinkedNotebook(const LinkedNotebook &in, qint32 *usn) = 0;
    // Opens the linked notebook's store (guid) or closes it (empty); answers the guid of the
    // notebook it shows, empty when it cannot be opened.
    virtual Error setLinkedNotestore(const QString &linkedGuid, QString *notebookGuid) = 0;
    virtual Error getSyncState(qint32 *updateCount) = 0;
    virtual Error getLinkedSyncState(const QString &linkedGuid, qint32 *updateCount) = 0;

    virtual Error findNotesMetadata(const NoteFilter &filter, int offset, int max,
                                    MetaPage *out) = 0;
    virtual Error findNotes(const NoteFilter &filter, int offset, int max,
                            QList<Enml::Note> *out) = 0;
    // With content: the ENML and the resources' bodies; with recognition also their
    // recognition indexes.
    virtual Error getNote(const QString &guid, bool withContent, bool withRecognition,
                          Enml::Note *out) = 0;
    virtual Error createNote(const Enml::Note &note, Enml::Note *out) = 0;
    virtual Error updateNote(const Enml::Note &note, Enml::Note *out) = 0;
    virtual Error deleteNote(const QString &guid) = 0;
    // NotFound when the note has no entry under the key.
    virtual Error getNoteApplicationDataEntry(const QString &guid, const QString &key,
                                              QString *value) = 0;
    virtual Error setNoteApplicationDataEntry(const QString &guid, const QString &key,
                                              const QString &value, qint32 *usn) = 0;
    virtual Error getNoteTagNames(const QString &guid, QStringList *names) = 0;
};

// Closes the open linked notebook when it leaves scope, whatever happened.
class LinkedNotebookScope
{
public:
    explicit LinkedNotebookScope(Service *service) : m_service(service) {}
    ~LinkedNotebookScope()
    {
        QString ignored;
        m_service->setLinkedNotestore(QString(), &ignored);
    }
    LinkedNotebookScope(const LinkedNotebookScope &) = delete;
    LinkedNotebookScope &operator=(const LinkedNotebookScope &) = delete;

private:
    Service *m_service;
};

} // namespace NoteService
