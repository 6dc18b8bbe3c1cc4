// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The study board's commands that live above the board: one StudyCommands object per board,
// made on the board's first use and gone with it, finds each command by its name in one
// table that the command groups fill. A group is one file with one function,
// `void addXxxCommands(StudyCommandTable &)`, listed once in StudyCommandGroups.cpp; what a
// group keeps between calls lives in a state object per board (StudyCommands::state<T>()).
// Main thread only.

#include <board/BoardPanes.h>

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <typeindex>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct Notification;
class QlUIZizidozevuController;
class QlWindow;

class StudyCommands;

// What one call hands a command: the control that was pressed (nullptr when the program asks)
// and, for a notification's handler, the notification's user info.
struct StudyCommandCall
{
    QObject *sender = nullptr;
    QVariantMap info;
    bool fromNotification = false;
};

class StudyCommandTable
{
public:
    using Run = std::function<void(StudyCommands &, const StudyCommandCall &)>;
    // Whether the command can run now; a command without one always can.
    using Can = std::function<bool(const StudyCommands &)>;
    struct Entry
    {
        Run run;
        Can can;
        // The group that added it, for the messages about clashes.
        QString group;
    };

    // Run once for each board's commands on the pass after they were made (the board is built
    // by then): for a group that must hear its notifications before any command runs.
    using Attach = std::function<void(StudyCommands &)>;
    void addAttach(Attach attach) { m_attaches.push_back(std::move(attach)); }
    const std::vector<Attach> &attaches() const { return m_attaches; }

    // The group's name is set while its add function runs (see StudyCommandGroups.cpp).
    void beginGroup(const QString &group) { m_group = group; }
    // A second command of the same name is refused and noted in clashes().
    void add(const QString &name, Run run, Can can = {});
    const Entry *find(const QString &name) const;
    QStringList names() const { return m_entries.keys(); }
    // "name (group, group)" for each name two groups tried to add.
    QStringList clashes() const { return m_clashes; }

private:
    QHash<QString, Entry> m_entries;
    std::vector<Attach> m_attaches;
    QStringList m_clashes;
    QString m_group;
};

// Every group's commands, built once.
const StudyCommandTable &studyCommandTable();

class StudyCommands final : public BoardStudyCommands
{
public:
    StudyCommands(QlUIZizidozevuController &board, const StudyCommandTable &table);
    ~StudyCommands() override;

    bool canPerform(const QString &command) const override;
    bool carriesOut(const QString &command) const override;
    void perform(const QString &command, QObject *sender) override;
    void performWithInfo(const QString &handler, const QVariantMap &info) override;

    QlUIZizidozevuController &board() const { return m_board; }
    // The board's window (nullptr while its view is in none).
    QlWindow *window() const;
    // A notification belongs to this board's window (the rule of every observer).
    bool ownWindow(const Notification &notification) const;
    // Posts with the board as object, so observers can tell the window.
    void post(const QString &name, const QVariantMap &info = {}) const;
    // Closes, without animation, what the window's root presents: a command that opens a
    // chooser of its own clears the window first.
    void dismissRootPresented() const;

    // A group's state for this board, made on first use (from the commands object when the
    // type takes one). It goes with the board; its destructor must not call the board.
    template <class T>
    T &state()
    {
        auto it = m_states.find(std::type_index(typeid(T)));
        if (it == m_states.end()) {
            std::shared_ptr<T> made;
            if constexpr (std::is_constructible_v<T, StudyCommands &>)
                made = std::make_shared<T>(*this);
            else
                made = std::make_shared<T>();
            it = m_states.emplace(std::type_index(typeid(T)), made).first;
        }
        return *static_cast<T *>(it->second.get());
    }

private:
    // A control of another window never drives this board.
    bool senderInOtherWindow(QObject *sender) const;

    QlUIZizidozevuController &m_board;
    const StudyCommandTable &m_table;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
    // Lets a deferred attach know the commands are still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Installs the maker of every board's commands; installStudyTools() calls it.
void installStudyCommands();
