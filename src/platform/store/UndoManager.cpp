// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UndoManager.h"

#include "StoreLog.h"

#include <exception>

namespace store {

// Turns recorded callables into undo and redo steps kept as trees of groups. Opening a group
// pushes onto m_open, recording appends to the innermost one, and closing moves it into its parent
// or, at the outermost level, onto a stack as a step. Undo and redo take a step off their stack
// and run it backwards while a fresh group collects what its actions register, and that group
// becomes the opposite step. The checkpoint handler runs before the stacks are examined or groups
// change hands.
struct UndoManager::Group
{
    struct Item
    {
        // An item is either an action or a closed nested group; replay looks at group first and
        // calls action only when group is null.
        std::function<void()> action;
        std::unique_ptr<Group> group;
    };
    QString name;
    std::vector<Item> items;
    quint64 id = 0;   // given when it becomes a step
};

UndoManager::UndoManager() = default;
UndoManager::~UndoManager() = default;

void UndoManager::setLevelsOfUndo(int levels)
{
    m_levels = qMax(0, levels);
    if (m_levels > 0) {
        // The oldest steps sit at the front and go first: with five steps and a limit of 2, the
        // last two stay. The redo steps are trimmed the same way.
        while (int(m_undo.size()) > m_levels)
            m_undo.erase(m_undo.begin());
        while (int(m_redo.size()) > m_levels)
            m_redo.erase(m_redo.begin());
    }
}

void UndoManager::disableUndoRegistration()
{
    ++m_disabled;
}

void UndoManager::enableUndoRegistration()
{
    if (m_disabled == 0) {
        qCWarning(lcStore) << "undo registration enabled more often than disabled";
        return;
    }
    --m_disabled;
}

void UndoManager::checkpoint()
{
    if (!m_checkpoint)
        return;
    try {
        m_checkpoint();
    } catch (const std::exception &e) {
        qCWarning(lcStore) << "error:" << e.what();
    } catch (...) {
        qCWarning(lcStore) << "error: unknown exception while recording changes";
    }
}

void UndoManager::beginUndoGrouping()
{
    // Runs before the push, so pending changes are recorded in the surrounding group and not in
    // the new one.
    checkpoint();
    m_open.push_back(std::make_unique<Group>());
}

void UndoManager::endUndoGrouping()
{
    if (m_open.empty()) {
        qCWarning(lcStore) << "endUndoGrouping without an open group";
        return;
    }
    // Runs while the group is still open, so pending changes join it and can save it from being
    // dropped as empty below.
    checkpoint();
    std::unique_ptr<Group> group = std::move(m_open.back());
    m_open.pop_back();
    if (group->items.empty())
        return;
    if (!m_open.empty())
        m_open.back()->items.push_back({{}, std::move(group)});
    else
        pushStep(std::move(group), m_mode != Mode::Undoing);
}

void UndoManager::setActionName(const QString &name)
{
    // The front of m_open is the outermost group, so the name reaches the step from any nesting
    // depth. During a replay it is the inverse being collected.
    if (!m_open.empty())
        m_open.front()->name = name;
}

QString UndoManager::undoActionName() const
{
    return m_undo.empty() ? QString() : m_undo.back()->name;
}

QString UndoManager::redoActionName() const
{
    return m_redo.empty() ? QString() : m_redo.back()->name;
}

void UndoManager::registerUndo(std::function<void()> action)
{
    if (!isUndoRegistrationEnabled() || !action)
        return;
    if (m_open.empty()) {
        qCWarning(lcStore) << "undo action registered outside any group; dropped";
        return;
    }
    m_open.back()->items.push_back({std::move(action), nullptr});
    // Skipped during replay: the inverse actions registered by one redo would otherwise discard
    // the redo steps still waiting.
    if (m_mode == Mode::Normal)
        m_redo.clear();   // a new change makes the redo steps meaningless
}

bool UndoManager::canUndo() const
{
    return !m_undo.empty();
}

bool UndoManager::canRedo() const
{
    return !m_redo.empty();
}

void UndoManager::pushStep(std::unique_ptr<Group> group, bool toUndoStack)
{
    auto &stack = toUndoStack ? m_undo : m_redo;
    // Counting starts from 1, which leaves 0 free to mean no step.
    group->id = ++m_lastId;
    stack.push_back(std::move(group));
    if (m_levels > 0) {
        while (int(stack.size()) > m_levels)
            stack.erase(stack.begin());
    }
}

namespace {
bool runAction(const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcStore) << "error:" << e.what();
    } catch (...) {
        qCWarning(lcStore) << "error: unknown exception in an undo action";
    }
    return false;
}
} // namespace

bool UndoManager::replay(std::unique_ptr<Group> group, Mode mode)
{
    bool allRan = true;
    const Mode previous = m_mode;
    m_mode = mode;
    // Open groups are set aside so that the inverse is collected on its own, even when a nested
    // group is undone inside an open one.
    std::vector<std::unique_ptr<Group>> outer = std::move(m_open);
    m_open.clear();
    m_open.push_back(std::make_unique<Group>());
    m_open.front()->name = group->name;

    // Runs items last to first, descending into nested groups: A, [B, C], D runs as D, C, B, A.
    std::function<void(Group &)> run = [&](Group &g) {
        for (auto it = g.items.rbegin(); it != g.items.rend(); ++it) {
            // The action is called on the left of &&, so it still runs after an earlier one has
            // failed.
            if (it->group)
                run(*it->group);
            else
                allRan = runAction(it->action) && allRan;
        }
    };
    run(*group);
    // Must come before the mode and open groups are restored, so that changes the actions made but
    // have not yet registered reach the inverse.
    checkpoint();

    std::unique_ptr<Group> inverse = std::move(m_open.front());
    m_open = std::move(outer);
    m_mode = previous;
    // Nothing is pushed when the actions registered nothing, as when registration is off, so that
    // step cannot be replayed the other way.
    if (!inverse->items.empty())
        pushStep(std::move(inverse), mode == Mode::Redoing);
    return allRan;
}

bool UndoManager::undo()
{
    // If the lone group turns out empty, closing it adds no step and the step before it is undone.
    if (m_open.size() == 1)
        endUndoGrouping();
    if (!m_open.empty()) {
        qCWarning(lcStore) << "undo while nested groups are open; ignored";
        return true;
    }
    return undoNestedGroup();
}

bool UndoManager::undoNestedGroup()
{
    checkpoint();
    if (m_open.empty()) {
        if (m_undo.empty())
            return true;
        std::unique_ptr<Group> step = std::move(m_undo.back());
        m_undo.pop_back();
        return replay(std::move(step), Mode::Undoing);
    }
    // Inside an open group: undo its last closed nested group.
    auto &items = m_open.back()->items;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->group) {
            std::unique_ptr<Group> nested = std::move(it->group);
            // Removes the emptied item that `it` refers to: for index 1, std::next(it).base() is
            // begin() + 1. Items registered after the nested group stay.
            items.erase(std::next(it).base());
            return replay(std::move(nested), Mode::Undoing);
        }
    }
    return true;
}

bool UndoManager::redo()
{
    if (!m_open.empty()) {
        qCWarning(lcStore) << "redo while a group is open; ignored";
        return true;
    }
    // Comes before the test because a handler that records a change in a group of its own clears
    // m_redo.
    checkpoint();
    if (m_redo.empty())
        return true;
    std::unique_ptr<Group> step = std::move(m_redo.back());
    m_redo.pop_back();
    return replay(std::move(step), Mode::Redoing);
}

quint64 UndoManager::lastStepId() const
{
    return m_undo.empty() ? 0 : m_undo.back()->id;
}

bool UndoManager::reopenLastStep(quint64 step)
{
    // The test for 0 matters: lastStepId() is also 0 with no steps, and there would be no back()
    // to move.
    if (step == 0 || !m_open.empty() || m_mode != Mode::Normal || lastStepId() != step)
        return false;
    checkpoint();
    m_open.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    return true;
}

void UndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    m_open.clear();
    m_disabled = 0;
}

void UndoManager::removeAllSteps()
{
    m_undo.clear();
    m_redo.clear();
    // The groups themselves remain so that pending endUndoGrouping() calls still find their match.
    for (auto &group : m_open)
        group->items.clear();
}

} // namespace store
