// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An in-memory note service for the sync pass: notebooks, linked notebooks (read-only ones
// refuse writes with PERMISSION_DENIED), notes with resources, application data and tags, one
// update counter for the account, ENML checked against our document type (code 11 when it
// does not validate), and a rate limit that can be set to strike after a number of calls.

#include <notesync/enml/NoteSyncService.h>

#include <QHash>
#include <QMap>
#include <QSet>

#include <functional>

class FakeNoteService : public NoteService::Service
{
public:
    FakeNoteService();
    ~FakeNoteService() override;

    QString consumerKey() override { return QStringLiteral("corvan-1234"); }
    QString userName() override { return m_user; }
    bool isChina() override { return false; }
    qint32 userId() override { return 77; }
    QString shard() override { return QStringLiteral("s1"); }

    NoteService::Error getUser(QString *username, QString *email) override;
    NoteService::Error listNotebooks(QList<NoteService::Notebook> *out) override;
    NoteService::Error listLinkedNotebooks(QList<NoteService::LinkedNotebook> *out) override;
    NoteService::Error getFilteredSyncChunk(qint32 afterUsn, int maxEntries,
                                            NoteService::SyncChunk *out) override;
    NoteService::Error getNotebook(const QString &guid, NoteService::Notebook *out) override;
    NoteService::Error createNotebook(const NoteService::Notebook &in, NoteService::Notebook *out) override;
    NoteService::Error updateNotebook(const NoteService::Notebook &in, qint32 *usn) override;
    NoteService::Error getLinkedNotebook(const QString &guid, NoteService::LinkedNotebook *out) override;
    NoteService::Error updateLinkedNotebook(const NoteService::LinkedNotebook &in, qint32 *usn) override;
    NoteService::Error setLinkedNotestore(const QString &linkedGuid, QString *notebookGuid) override;
    NoteService::Error getSyncState(qint32 *updateCount) override;
    NoteService::Error getLinkedSyncState(const QString &linkedGuid, qint32 *updateCount) override;
    NoteService::Error findNotesMetadata(const NoteService::NoteFilter &filter, int offset, int max,
                                         NoteService::MetaPage *out) override;
    NoteService::Error findNotes(const NoteService::NoteFilter &filter, int offset, int max,
                                 QList<Enml::Note> *out) override;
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

    // Test controls and inspection.
    QString addNotebook(const QString &name, const QString &stack = {});
    void removeLinkedNotebook(const QString &guid) { m_links.remove(guid); }
    // A linked notebook whose store cannot be opened (the owner's side is unreachable).
    void breakLinkedNotebook(const QString &guid) { m_links[guid].broken = true; }
    // Fails every call with a transport error while set.
    void setOffline(bool offline) { m_offline = offline; }
    QString addLinkedNotebook(const QString &notebookGuid, const QString &shareName, bool readOnly);
    QString addNote(const QString &notebookGuid, const QString &title, const QString &body,
                    const QList<Enml::Resource> &resources = {});
    // Edits a note as another client would (a new update number).
    void touchNote(const QString &guid, const std::function<void(Enml::Note &)> &change);
    void trashNote(const QString &guid);
    QList<Enml::Note> notesIn(const QString &notebookGuid, bool includeInactive = false) const;
    Enml::Note note(const QString &guid) const { return m_notes.value(guid); }
    QList<NoteService::Notebook> notebooks() const { return m_notebooks.values(); }
    // The next `calls` calls answer normally, then every call fails with the rate limit.
    void rateLimitAfter(int calls) { m_callsLeft = calls; }
    void liftRateLimit() { m_callsLeft = -1; }
    int writes() const { return m_writes; }
    // Called after each write the program makes, with the count so far (another client can
    // edit meanwhile).
    void setOnWrite(std::function<void(int)> hook) { m_onWrite = std::move(hook); }
    QString linkedStore() const { return m_current; }
    void setUserName(const QString &name) { m_user = name; }

private:
    NoteService::Error gate();
    NoteService::Error writeGate();
    qint32 bump() { return ++m_usn; }

    QString m_user = QStringLiteral("me");
    qint32 m_usn = 100;
    int m_callsLeft = -1;
    bool m_offline = false;
    int m_writes = 0;
    std::function<void(int)> m_onWrite;
    int m_serial = 0;
    QString m_current; // open linked notebook guid
    QMap<QString, NoteService::Notebook> m_notebooks;
    struct Link
    {
        NoteService::LinkedNotebook linked;
        QString notebookGuid;
        bool readOnly = false;
        bool broken = false;
    };
    QMap<QString, Link> m_links;
    QMap<QString, Enml::Note> m_notes;
};
