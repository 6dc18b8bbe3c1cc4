// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace store {
class Context;
}
class QlBook;
class QlBookConfig;
class QlBookNote;
class QlTopic;

// What the records need of the model tool. The records live below the database library, yet
// their derived values look other records up (a note's notebook, the note it refers to ...);
// this interface is the one way up. The database library implements it with QlModelTool and
// registers it when it initialises (tests call that registration too); until then forContext()
// answers nullptr and the records answer nil, NO or 0 for every lookup.
//
// A tool answers in the context it is bound to; every record it hands out belongs to that
// context and to its thread.
class QlModelToolApi
{
public:
    virtual ~QlModelToolApi();

    // The context this tool works in; nullptr when there is none.
    virtual store::Context *managedObjectContext() = 0;

    virtual QlTopic *getTopicFromId(const QString &topicid) = 0;
    virtual QlBook *getBookFromMd5(const QString &md5) = 0;
    virtual QlBookConfig *getBookConfigFromMd5AutoCreate(const QString &md5, bool autoCreate) = 0;
    virtual QString getBookMd5Title(const QString &md5) = 0;
    // Resolves the note's reference (switchReference) before answering.
    virtual QlBookNote *getNoteFromId(const QString &noteid) = 0;
    virtual QlBookNote *getNoteFromIdSwitchReference(const QString &noteid, bool switchRef) = 0;
    // Live notes whose origin id (`evernoteid`) is the id, in store order.
    virtual QList<QlBookNote *> getNotesByEvernoteId(const QString &evernoteid) = 0;

    // Sets the notebook's `syncdirty` and posts "TopicSetDirty" {"topicid"}.
    virtual void setTopicDirty(const QString &topicid) = 0;
    // The central deletion of a note by id; an unknown id changes nothing.
    virtual void deleteBookNote(const QString &noteid) = 0;
    // Drops a note made only to be merged into another at once (never saved, never shown, named
    // by no one): it leaves no trash copy and no undo step of its own.
    virtual void deleteTemporaryNote(QlBookNote *note);
    // Places a new note in its notebook's mind map.
    virtual void updateTopicMindlinksNewNote(const QString &topicid, QlBookNote *note) = 0;
    // Saves the tool's context; false when nothing was saved or the save failed.
    virtual bool savedb() = 0;

    // Whether the notebook has a visible note (neither hidden nor in the table of contents, or
    // a map sketch without page that has comments), and whether it has notes at all, apart from
    // empty annotations and sketches and hidden notes without page (and, when asked, apart
    // from table-of-contents notes).
    virtual bool hasNotesNotHidden(const QString &topicid) = 0;
    virtual bool hasNotesExcludeTOC(const QString &topicid, bool excludeTOC) = 0;

    // Media bytes by hash: the cache copy, else the media record's content.
    virtual QByteArray getMediaFromHash(const QString &hash) = 0;

    // When the note's next review is due; invalid when it is not scheduled. Review scheduling
    // overrides this; until it exists no note is scheduled.
    virtual QDateTime getDueDateOfNote(const QString &noteid) { return {}; }

    // Note trees, links and cards. The database's tool answers these with its own lookups of
    // the same names; this base answers nil and empty lists and stores nothing.
    // The note of the notebook whose `mindlinks` names the note; nullptr for a root.
    virtual QlBookNote *getParentNoteTopicid(const QString &noteid, const QString &topicid);
    // Notes in the order of the given ids; unknown ids are left out.
    virtual QList<QlBookNote *> getNotesFromIds(const QStringList &ids);
    // The note's id, then the ids of every note below it, each once.
    virtual QStringList getAllChildnotesOfNoteExcludeDraft(QlBookNote *note, bool excludeDraft);
    // Notes whose origin id is the id: only flashcard copies, or all but flashcard copies.
    virtual QList<QlBookNote *> getNotesByEvernoteIdOnlyFlashcard(const QString &evernoteid,
                                                                   bool only);
    virtual QList<QlBookNote *> getNotesByEvernoteIdExcludeFlashcard(const QString &evernoteid,
                                                                      bool exclude);
    // Stores media bytes under their hash.
    virtual void setMediaForHash(const QByteArray &bytes, const QString &hash);

    // A document's cover was stored anew (`md5`, `md5long` its two identities): a tool that
    // keeps covers drops its copy and tells whoever shows them. The default keeps nothing.
    virtual void bookCoverChanged(const QString &md5, const QString &md5long) {}

    // The interface status dictionary of this device (kept beside the store), and storing it.
    virtual QVariantMap interfaceStatus() { return {}; }
    virtual void setInterfaceStatus(const QVariantMap &status) {}

    // --- Media and document files for note forms (video clips, cards) ---
    // Whether a media record of the hash exists (storing: setMediaForHash above). The default
    // answers NO; QlModelTool's member of the same signature answers.
    virtual bool hasMedia(const QString &hash) { return false; }
    // Opens and closes one undo step of the window's undo manager for this tool's context,
    // with an info map ({"topicid"}). The defaults record nothing.
    virtual void beginUndoGroup(const QString &actionName, const QVariantMap &info) {}
    virtual void endUndoGroup() {}

    // The tool bound to a context (the process-wide tool for the calling thread's own context
    // of the main store, or nullptr context); nullptr while no implementation is registered.
    static std::shared_ptr<QlModelToolApi> forContext(store::Context *context);
    // The process-wide tool; nullptr while no implementation is registered.
    static std::shared_ptr<QlModelToolApi> globalTool();

    struct Implementation
    {
        std::function<std::shared_ptr<QlModelToolApi>(store::Context *)> forContext;
        std::function<std::shared_ptr<QlModelToolApi>()> global;
    };
    // Installs the implementation; thread-safe. A later call replaces an earlier one.
    static void registerImplementation(Implementation implementation);
};
