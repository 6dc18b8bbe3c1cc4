// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>

class QObject;

// A selector held as a value ("boxed"), the second form a menu dictionary's "selector" may
// take besides the plain string. Both forms name the same command.
struct QlSelector
{
    QString name;
    bool operator==(const QlSelector &other) const { return name == other.name; }
};
Q_DECLARE_METATYPE(QlSelector)

// The commands a menu dictionary may send. A row names a target ("object") and a selector;
// the selector runs only when the target registered a command under that name, so a
// dictionary can never reach an arbitrary method of its target. Registrations end with the
// target. Main thread only.
namespace QlMenuCommands {

using Handler = std::function<void(const QVariant &argument)>;

// Registers (or replaces) the command `selector` of `target`.
void registerCommand(QObject *target, const QString &selector, Handler handler);
void unregisterCommand(QObject *target, const QString &selector);
bool isRegistered(const QObject *target, const QString &selector);

// The value a dictionary stores for a boxed selector.
QVariant boxedSelector(const QString &name);
// The selector a dictionary value names: a string, or a boxed selector; empty otherwise.
QString resolveSelector(const QVariant &selector);
// The QObject a dictionary's "object" holds, or nullptr.
QObject *targetOf(const QVariant &object);
// The value a dictionary stores for a target.
QVariant object(QObject *target);

// Sends the command with one argument. False, and nothing runs, when the target or the
// selector is missing or the target registered no such command.
bool send(const QVariant &object, const QVariant &selector, const QVariant &argument);

} // namespace QlMenuCommands
