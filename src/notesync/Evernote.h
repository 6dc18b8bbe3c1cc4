// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <notesync/EdamTypes.h>
#include <notesync/ServiceReply.h>

#include <QMutex>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class WorkerThread;

// The one gateway to the note service's note store and user store. Every call is a blocking
// request/response over HTTPS (the service's binary protocol) and answers a value or a
// ServiceError; nothing is thrown. Make them off the main thread: from an operation on the
// note-service queue, or through runAsync().
//
// Calls on the "current" store go to the linked notebook opened with setLinkedNotestore()
// while one is open, otherwise to the user's own note store. The open linked notebook is
// process-wide state: only correct because the queue runs one operation at a time, and each
// operation that opens one closes it (setLinkedNotestore({})) before it ends, also on failure.
// A linked notebook's store address comes from the service and receives the token: it is used
// only when it is https on the service's own host (EvernoteSession::isTrustedStoreUrl).
class Evernote
{
public:
    static Evernote &sharedInstance();
    Evernote();
    ~Evernote();
    Evernote(const Evernote &) = delete;
    Evernote &operator=(const Evernote &) = delete;

    // --- Session questions (any thread) ---
    bool isChina() const;
    bool isAuthenticated() const;
    QString consumerKey() const;
    QString authToken() const;
    // The linked notebook's token ("" for a public notebook) while one is open.
    std::optional<QString> authTokenLink() const;
    bool hasLinkedStore() const;

    // --- The user's own note store ---
    ServiceReply<std::vector<edam::Notebook>> listNotebooks();
    ServiceReply<edam::Notebook> getNotebook(const QString &guid);
    ServiceReply<edam::Notebook> getDefaultNotebook();
    ServiceReply<int32_t> updateNotebook(const edam::Notebook &notebook);
    ServiceReply<int32_t> updateLinkedNotebook(const edam::LinkedNotebook &notebook);
    // Also replaces the cached list getLinkedNotebook() answers from.
    ServiceReply<std::vector<edam::LinkedNotebook>> listLinkedNotebooks();
    ServiceReply<int32_t> expungeLinkedNotebook(const QString &guid);
    ServiceReply<edam::SyncChunk> getFilteredSyncChunkMaxEntriesFilter(
        int32_t afterUsn, int32_t maxEntries, const edam::SyncChunkFilter &filter);
    ServiceReply<edam::SyncState> getSyncState();
    ServiceReply<edam::SharedNotebook> createSharedNotebookEmailWrite(const QString &notebookGuid,
                                                                      const QString &email,
                                                                      bool write);
    ServiceReply<edam::LinkedNotebook> createLinkedNotebookUsernameShareKeyShard(
        const QString &shareName, const QString &username, const QString &shareKey,
        const QString &shardId);
    ServiceReply<ServiceDone> sendMessageToSharedNotebookMembersMessage(const QString &notebookGuid,
                                                                        const QString &message);
    // The user store's getUser with the session token.
    ServiceReply<edam::User> getUser();
    ServiceReply<QString> userName();
    ServiceReply<edam::PublicUserInfo> getPublicUserInfo(const QString &username);

    // --- A linked notebook's own store, with the user's token ---
    ServiceReply<edam::SyncState> getLinkedSyncState(const edam::LinkedNotebook &notebook);
    ServiceReply<edam::SyncChunk> getLinkedSyncChunkAfterUSNMaxEntries(
        const edam::LinkedNotebook &notebook, int32_t afterUsn, int32_t maxEntries);

    // --- The current store ---
    ServiceReply<edam::NoteList> findNotesOffsetMaxcnt(const edam::NoteFilter &filter,
                                                       int32_t offset, int32_t maxNotes);
    // Metadata with the update sequence numbers only.
    ServiceReply<edam::NotesMetadataList> findNotesMetadataOffsetMaxcnt(
        const edam::NoteFilter &filter, int32_t offset, int32_t maxNotes);
    // Metadata with the fields a result spec asks for (the note picker's title and dates).
    ServiceReply<edam::NotesMetadataList> findNotesMetadataOffsetMaxcntSpec(
        const edam::NoteFilter &filter, int32_t offset, int32_t maxNotes,
        const edam::NotesMetadataResultSpec &spec);
    ServiceReply<edam::Note> getNoteContentRecognition(const QString &guid, bool content,
                                                       bool recognition);
    ServiceReply<QString> getNoteContent(const QString &guid);
    ServiceReply<QStringList> getNoteTagNames(const QString &guid);
    ServiceReply<edam::Note> createNote(const edam::Note &note);
    ServiceReply<edam::Note> updateNote(const edam::Note &note);
    ServiceReply<ServiceDone> deleteNote(const QString &guid);
    ServiceReply<edam::Notebook> createNotebook(const edam::Notebook &notebook);
    ServiceReply<int32_t> setNoteApplicationDataEntryKeyValue(const QString &guid,
                                                              const QString &key,
                                                              const QString &value);
    ServiceReply<QString> getNoteApplicationDataEntryKey(const QString &guid, const QString &key);
    ServiceReply<edam::Resource> getResource(const QString &guid);
    // hash: the MD5 as 32 hexadecimal characters.
    ServiceReply<edam::Resource> getResourceByHashNote(const QString &hash, const QString &noteGuid);

    // --- Linked notebooks ---
    // Opens the linked notebook's store for the current-store calls and answers the guid of the
    // notebook it shows in its owner's account. Empty guid, or one the user does not have:
    // closes it and answers "". A refused or missing notebook (user or not-found error) is
    // logged and answers "" with the link left as it was; system and transport errors are the
    // caller's.
    ServiceReply<QString> setLinkedNotestore(const QString &linkedGuid);
    // From the cached list (listed once when empty); nullopt when unknown or on failure.
    std::optional<edam::LinkedNotebook> getLinkedNotebook(const QString &linkedGuid);

    // Runs `work` on the client's own worker, one request after another in order; `work`
    // hands its result back with runOnMainThread(). For the main thread's lists and choosers.
    void runAsync(std::function<void()> work);

    // Seconds a request may take (60 by default).
    void setTimeout(int seconds) { m_timeoutSeconds = seconds; }
    // Tests: drops the cached linked notebooks and the open one.
    void resetForTesting();

private:
    struct Link
    {
        QUrl storeUrl;
        QString token;
    };
    QUrl currentStoreUrl() const;
    QString currentToken() const;

    mutable QMutex m_mutex;
    std::vector<edam::LinkedNotebook> m_linkNotebooks;
    std::optional<Link> m_link;
    int m_timeoutSeconds = 60;
    std::unique_ptr<WorkerThread> m_worker;
    std::deque<std::function<void()>> m_asyncJobs;
    bool m_inAsync = false; // on the worker only
};
