// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace store {

// Records undoable actions in nested groups and replays them. One top-level group is one undo
// step; at most levelsOfUndo() steps are kept (0: no limit). Registration is a counted switch:
// every disableUndoRegistration() needs its own enableUndoRegistration() before actions are
// recorded again; removeAllActions() resets it to on.
//
// An action is a callable. While it runs during undo, whatever it registers (directly, or
// through a context recording the changes it makes) lands in the redo step, and the other way
// round during redo, so an action re-registers its own inverse. A context bound to this manager
// is asked to process its pending changes (the checkpoint handler) whenever a group opens or
// closes and around each undo and redo, so its changes land in the right group.
//
// Actions that throw are caught and logged. Use on one thread.
class UndoManager
{
public:
    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    void setLevelsOfUndo(int levels);
    int levelsOfUndo() const { return m_levels; }

    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    void beginUndoGrouping();
    void endUndoGrouping();       // closing a group that is not open is ignored (and logged)
    int groupingLevel() const { return int(m_open.size()); }

    // Names the step being built (the top-level open group); a nested group that sets a name
    // replaces the outer one's.
    void setActionName(const QString &name);
    QString undoActionName() const;
    QString redoActionName() const;

    // Records an action into the innermost open group. Ignored while registration is off, and
    // (with a warning) when no group is open.
    void registerUndo(std::function<void()> action);

    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return m_mode == Mode::Undoing; }
    bool isRedoing() const { return m_mode == Mode::Redoing; }

    // Each answers false when an action of the step threw (the rest of the step still ran),
    // true otherwise, also when there was nothing to do.
    // Closes a lone top-level group if one is open, then undoes the last step.
    bool undo();
    // Undoes the last complete group: the last step at level 0, or the last nested group
    // closed inside the open group.
    bool undoNestedGroup();
    bool redo();

    // Names the last step at level 0 as no other step is named: a step added, undone or redone
    // takes a new name. 0 when there is no step to undo.
    quint64 lastStepId() const;
    // Opens the last step again as the one open group, so that what is registered next joins it
    // and one undo takes back both: only while that step is still `step` and no group is open.
    // Answers false and opens nothing otherwise. The step keeps its name; endUndoGrouping
    // closes it.
    bool reopenLastStep(quint64 step);

    // Forgets every undo and redo step, closes open groups and turns registration on.
    void removeAllActions();
    // Forgets every undo and redo step but keeps open groups (emptied) and the registration
    // switch as they are: for a context that discards its changes.
    void removeAllSteps();

    void setCheckpointHandler(std::function<void()> handler) { m_checkpoint = std::move(handler); }

private:
    struct Group;
    enum class Mode { Normal, Undoing, Redoing };

    void checkpoint();
    void pushStep(std::unique_ptr<Group> group, bool toUndoStack);
    bool replay(std::unique_ptr<Group> group, Mode mode);

    int m_levels = 0;
    int m_disabled = 0;
    quint64 m_lastId = 0;
    Mode m_mode = Mode::Normal;
    std::vector<std::unique_ptr<Group>> m_undo;
    std::vector<std::unique_ptr<Group>> m_redo;
    std::vector<std::unique_ptr<Group>> m_open;   // innermost last
    std::function<void()> m_checkpoint;
};

} // namespace store
