// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QlBookNote;
class QlModelTool;
namespace store {
class Context;
class UndoManager;
} // namespace store

// The undo manager of a window: every change a user makes becomes one named undo step.
//
// Editing code opens a group (beginUndoGroup), changes records through the model tool and
// closes it (endUndoGroup) on the same thread. Groups nest; a whole outermost group is one
// step; undo registration of the main context is on only while a group is open, so changes made
// outside groups leave no steps; closing the outermost group saves. Each opening registers an
// undo record (the info map plus "action") that comes back to undoAction()/redoAction() when
// the step is undone or redone; those refresh the reader for some actions, re-apply page-sketch
// comment lists (which the context cannot record), and post "RefreshAfterUndoRedo".
//
// Threads: the depth counter, the queue and the flags belong to the main thread. A group
// opened on a worker thread records nothing and does not touch the depth; it only counts its
// own nesting on that thread, and its outermost close saves the worker's context.
class QlUndoManager final : public QObject
{
    Q_OBJECT
public:
    // A manager over a tool (the process-wide tool when nullptr).
    explicit QlUndoManager(std::shared_ptr<QlModelTool> tool = nullptr, QObject *parent = nullptr);
    ~QlUndoManager() override;

    // The one shared manager, over the process-wide tool; every window and context uses it.
    static QlUndoManager *sharedInstance();
    static QlUndoManager *sharedInstanceWithWindow(QObject *window);
    static QlUndoManager *sharedInstanceWith(store::Context *context);

    std::shared_ptr<QlModelTool> dbTool() const { return m_dbTool; }
    void setDbTool(std::shared_ptr<QlModelTool> tool) { m_dbTool = std::move(tool); }

    // --- Groups ---
    void beginUndoGroup(const QString &actionName, const QVariantMap &info = {});
    // The step the last outermost group made, while it is still the one Undo takes back next;
    // 0 when there is none or a group is open.
    quint64 lastStep() const;
    // As beginUndoGroup, but the outermost group goes on with `step` while that is still the
    // step Undo takes back next, so one Undo takes back both edits (a new note and the title
    // first typed into it) under the first one's name; otherwise it is a step of its own.
    void beginUndoGroupJoining(quint64 step, const QString &actionName,
                               const QVariantMap &info = {});
    void endUndoGroup() { endUndoGroup(true); }
    // Closes the innermost open group; the outermost close saves when `save` is true.
    void endUndoGroup(bool save);
    // Opens a group with {"topicid": notebook} (an empty info when `notebook` is not a
    // string), runs the function and closes the group.
    void undoGroupingInNotebookBlock(const QString &actionName, const QVariant &notebook,
                                     const std::function<void()> &block);
    // Forgets every step, saves, and returns to the starting state (registration off). Call
    // outside any group.
    void clearAll();
    // Main-thread depth of open groups.
    int refCount() const { return m_refCount; }

    // --- Undo and redo ---
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const;
    QString redoActionName() const;
    QString lastActionName() const { return m_lastActionName; }
    bool disableActionNotify() const { return m_disableActionNotify; }
    void setDisableActionNotify(bool on) { m_disableActionNotify = on; }

    // Record handlers, called while a step is undone or redone.
    void undoAction(const QVariantMap &record);
    void redoAction(const QVariantMap &record);

    // Posts "FocusNoteInDigestView" with this object and `info`.
    void delayFocusNote(const QVariantMap &info);
    // Marks the record's notebook dirty, posts "OpenBookDigestView" {"topicid", "noteid",
    // "noselect": false} and, when the note exists, focuses it 0.2 s later. The delayed
    // "FocusNoteInDigestView" carries the note as {"note": its object id, "noteid"}: records
    // must not outlive the moment they were looked up in.
    void delayRefreshUndoRedo(const QVariantMap &record);

private:
    store::Context *context() const;
    store::UndoManager *platformManager() const;
    void openGroup(const QString &actionName, const QVariantMap &info, quint64 joining);
    void handleRecord(const QVariantMap &record, bool undoing);
    void replay(bool undoing);
    // After a step is undone or redone: the changed notes' notebooks list their tags again.
    void followNotesHashtags(const QList<QlBookNote *> &notes);

    int m_refCount = 0;
    bool m_undoDisabled = false;
    QVariantList m_mediaQ;
    bool m_disableActionNotify = false;
    QString m_lastActionName;
    std::shared_ptr<QlModelTool> m_dbTool;
};

// One group of a manager held for a scope: it closes when the scope ends, whichever return
// ends it, so a step can never stay open and swallow the unrelated edits that follow (undo
// would then take them back together). It closes only what it opened: a group that was never
// opened (no manager) closes nothing, not a group around it.
class QlUndoGroup
{
public:
    QlUndoGroup() = default;
    QlUndoGroup(QlUndoManager *manager, const QString &actionName, const QVariantMap &info = {})
    {
        open(manager, actionName, info);
    }
    ~QlUndoGroup() { close(); }
    QlUndoGroup(const QlUndoGroup &) = delete;
    QlUndoGroup &operator=(const QlUndoGroup &) = delete;

    // Opens the group on `manager` (nothing when null); a group already open is closed first.
    void open(QlUndoManager *manager, const QString &actionName, const QVariantMap &info = {})
    {
        close();
        if (!manager)
            return;
        manager->beginUndoGroup(actionName, info);
        m_manager = manager;
    }
    // Opens it as QlUndoManager::beginUndoGroupJoining does.
    void openJoining(QlUndoManager *manager, quint64 step, const QString &actionName,
                     const QVariantMap &info = {})
    {
        close();
        if (!manager)
            return;
        manager->beginUndoGroupJoining(step, actionName, info);
        m_manager = manager;
    }
    // Closes it now (the outermost close saves when `save` is true); then nothing more.
    void close(bool save = true)
    {
        if (QlUndoManager *manager = m_manager) {
            m_manager = nullptr;
            manager->endUndoGroup(save);
        }
    }
    bool isOpen() const { return m_manager; }

private:
    QPointer<QlUndoManager> m_manager;
};
