// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The two-way sync's view of the note service, answered by the facade: its records turned
// into the sync's plain values and back, its errors into the sync's error values. Blocking,
// like the facade: on the queue's thread only.

#include <notesync/enml/NoteSyncService.h>

// Answers the sync's questions on behalf of one user. CheckOperation, BindingOperation and
// PassOperation each build an instance at the start of their work on the queue's thread, from the
// user map they copied when they were constructed, and lend its address to the check, binding or
// pass they run. Questions of identity return a plain value and have no way to report a failure;
// the calls from getUser on return an error value and hand their data back through the pointers.
// The operations also put a LinkedNotebookScope over the same object, so the instance must outlive
// that scope.
class FacadeNoteService final : public NoteService::Service
{
public:
    // The signed-in user as the manager knows them ("username", "userid", "shardid").
    explicit FacadeNoteService(const QVariantMap &userInfo);
    ~FacadeNoteService() override;

    QString consumerKey() override;
    QString userName() override { return m_userName; }
    bool isChina() override;
    qint32 userId() override { return m_userId; }
    QString shard() override { return m_shard; }

    NoteService::Error getUser(QString *username, QString *email) override;
    NoteService::Error listNotebooks(QList<NoteService::Notebook> *out) override;
    NoteService::Error listLinkedNotebooks(QList<NoteService::LinkedNotebook> *out) override;
    NoteService::Error getFilteredSyncChunk(qint32 afterUsn, int maxEntries,
                                            NoteService::SyncChunk *out) override;
    NoteService::Error getNotebook(const QString &guid, NoteService::Notebook *out) override;
    NoteService::Error createNotebook(const NoteService::Notebook &in,
                                      NoteService::Notebook *out) override;
    // Only a number comes back here, while createNotebook fills a whole notebook; a caller that
    // needs the stored record has to ask for it with getNotebook.
    NoteService::Error updateNotebook(const NoteService::Notebook &in, qint32 *usn) override;
    NoteService::Error getLinkedNotebook(const QString &guid,
                                         NoteService::LinkedNotebook *out) override;
    NoteService::Error updateLinkedNotebook(const NoteService::LinkedNotebook &in,
                                            qint32 *usn) override;
    // Two different guids are in play: the linked notebook's goes in, and the guid of the notebook
    // behind it comes out. They are both plain strings, so the compiler will not catch a mix-up.
    NoteService::Error setLinkedNotestore(const QString &linkedGuid, QString *notebookGuid) override;
    NoteService::Error getSyncState(qint32 *updateCount) override;
    NoteService::Error getLinkedSyncState(const QString &linkedGuid, qint32 *updateCount) override;
    NoteService::Error findNotesMetadata(const NoteService::NoteFilter &filter, int offset,
                                         int max, NoteService::MetaPage *out) override;
    NoteService::Error findNotes(const NoteService::NoteFilter &filter, int offset, int max,
                                 QList<Enml::Note> *out) override;
    // The two flags ask for the content and the recognition data separately, so a caller can leave
    // out either one.
    NoteService::Error getNote(const QString &guid, bool withContent, bool withRecognition,
                               Enml::Note *out) override;
    NoteService::Error createNote(const Enml::Note &note, Enml::Note *out) override;
    NoteService::Error updateNote(const Enml::Note &note, Enml::Note *out) override;
    NoteService::Error deleteNote(const QString &guid) override;
    NoteService::Error getNoteApplicationDataEntry(const QString &guid, const QString &key,
                                                   QString *value) override;
    NoteService::Error setNoteApplicationDataEntry(const QString &guid, const QString &key,
                                                   const QString &value, qint32 *usn) override;
    NoteService::Error getNoteTagNames(const QString &guid, QStringList *names) override;

private:
    QString m_userName;
    // Zero until the constructor sets it, so the id is defined even when the map carries none.
    qint32 m_userId = 0;
    QString m_shard;
};
