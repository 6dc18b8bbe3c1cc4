// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlPanes.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>

#include <QLoggingCategory>
#include <QMetaObject>

// Runs the study board's commands by name. The groups fill a StudyCommandTable; a board's
// StudyCommands looks the name up there, asks the entry's Can and calls its Run with a
// StudyCommandCall. Presses come in through perform(), notifications through performWithInfo().
// The table is shared by the boards and held by reference, so it must outlive them, while what
// belongs to one board stays in its own StudyCommands.
Q_LOGGING_CATEGORY(lcStudyCommands, "studytools.commands", QtInfoMsg)

void StudyCommandTable::add(const QString &name, Run run, Can can)
{
    // The first group to add a name keeps it: if A and then B add "x", A's entry stays and
    // clashes() gains "x (A, B)".
    if (auto it = m_entries.constFind(name); it != m_entries.cend()) {
        m_clashes << name + QStringLiteral(" (") + it->group + QStringLiteral(", ") + m_group
                         + QLatin1Char(')');
        qCWarning(lcStudyCommands) << "two groups add" << name << it->group << m_group;
        return;
    }
    m_entries.insert(name, Entry{std::move(run), std::move(can), m_group});
}

const StudyCommandTable::Entry *StudyCommandTable::find(const QString &name) const
{
    // The result points into the hash, so it holds only until the next add().
    auto it = m_entries.constFind(name);
    return it == m_entries.cend() ? nullptr : &it.value();
}

StudyCommands::StudyCommands(QlUIZizidozevuController &board, const StudyCommandTable &table)
    : m_board(board)
    , m_table(table)
{
    // Commands are first asked for while the board builds its buttons: groups attach later.
    if (m_table.attaches().empty())
        return;
    // The queued call runs on a later pass, when these commands may be gone though the board lives
    // on. The weak pointer is copied into the lambda, so it can be tested without touching `this`.
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        &m_board,
        [this, alive] {
            if (alive.expired())
                return;
            for (const StudyCommandTable::Attach &attach : m_table.attaches())
                attach(*this);
        },
        Qt::QueuedConnection);
}

StudyCommands::~StudyCommands() = default;

bool StudyCommands::canPerform(const QString &command) const
{
    const StudyCommandTable::Entry *entry = m_table.find(command);
    return entry && (!entry->can || entry->can(*this));
}

bool StudyCommands::carriesOut(const QString &command) const
{
    // Tells only that the name is known; canPerform() may still refuse it for now.
    return m_table.find(command) != nullptr;
}

void StudyCommands::perform(const QString &command, QObject *sender)
{
    if (senderInOtherWindow(sender)) {
        qCWarning(lcStudyCommands) << command << "refused: its sender is in another window";
        return;
    }
    if (!canPerform(command))
        return;
    // find() cannot give null here, since canPerform() has just found the entry.
    m_table.find(command)->run(*this, StudyCommandCall{sender, {}, false});
}

void StudyCommands::performWithInfo(const QString &handler, const QVariantMap &info)
{
    // The board hands over only the notifications its window rule lets through.
    if (!canPerform(handler))
        return;
    m_table.find(handler)->run(*this, StudyCommandCall{nullptr, info, true});
}

QlWindow *StudyCommands::window() const
{
    return m_board.window();
}

bool StudyCommands::ownWindow(const Notification &notification) const
{
    return CheckNotify::checkNotifyObject(&m_board, &notification);
}

void StudyCommands::post(const QString &name, const QVariantMap &info) const
{
    NotificationCenter::defaultCenter()->postNotificationName(name, &m_board, info);
}

void StudyCommands::dismissRootPresented() const
{
    // Without a window the shell would answer with the active window's root.
    AppDelegate *app = AppDelegate::sharedInstance();
    if (QlRootController *root = app && window() ? app->rootViewController(window()) : nullptr)
        root->dismissModalViewController();
}

bool StudyCommands::senderInOtherWindow(QObject *sender) const
{
    if (!sender)
        return false;
    QlWindow *from = CheckNotify::windowOfObject(sender);
    QlWindow *own = window();
    // A window missing on either side does not count as another one: only two known, different
    // windows refuse the command.
    return from && own && from != own;
}

void installStudyCommands()
{
    BoardStudyCommands::setMaker([](QlUIZizidozevuController &board) {
        return std::make_unique<StudyCommands>(board, studyCommandTable());
    });
}
