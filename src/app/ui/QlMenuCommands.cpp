// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlMenuCommands.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

// Keeps a table from target objects to named handlers and runs a handler when a menu row's object
// and selector values name a registered pair. Registering fills the table; sending turns both
// values back into a pointer and a string, then looks them up. A target's entry goes when the
// target is destroyed. The functions share the one table without a lock.
Q_LOGGING_CATEGORY(lcMenuCommands, "app.menu")

namespace QlMenuCommands {
namespace {

struct Entry
{
    QPointer<QObject> guard; // tells a dead target from a new object at its address
    QHash<QString, Handler> commands;
};

QHash<const QObject *, Entry> &registry()
{
    static QHash<const QObject *, Entry> map;
    return map;
}

} // namespace

void registerCommand(QObject *target, const QString &selector, Handler handler)
{
    if (!target || selector.isEmpty() || !handler)
        return;
    auto &map = registry();
    auto it = map.find(target);
    // An entry whose guard has gone null belongs to a dead object at the same address. It is
    // replaced whole, so the new object does not inherit the old commands.
    if (it == map.end() || !it->guard) {
        Entry entry;
        entry.guard = target;
        it = map.insert(target, entry);
        // Connected only when an entry is made, so more commands for the same target add no second
        // connection. The lambda uses the pointer purely as a key.
        QObject::connect(target, &QObject::destroyed, [target] { registry().remove(target); });
    }
    it->commands.insert(selector, std::move(handler));
}

void unregisterCommand(QObject *target, const QString &selector)
{
    auto it = registry().find(target);
    // The entry stays even with no commands left, so a later registration reuses its guard and its
    // connection.
    if (it != registry().end())
        it->commands.remove(selector);
}

bool isRegistered(const QObject *target, const QString &selector)
{
    auto it = registry().constFind(target);
    return it != registry().constEnd() && it->guard && it->commands.contains(selector);
}

QVariant boxedSelector(const QString &name)
{
    return QVariant::fromValue(QlSelector{name});
}

QString resolveSelector(const QVariant &selector)
{
    if (selector.typeId() == QMetaType::QString)
        return selector.toString();
    if (selector.canConvert<QlSelector>() && selector.userType() == qMetaTypeId<QlSelector>())
        return selector.value<QlSelector>().name;
    return {};
}

QObject *targetOf(const QVariant &object)
{
    if (object.userType() == QMetaType::QObjectStar)
        return object.value<QObject *>();
    // Takes variants that hold a pointer to a QObject subclass, whose type id differs from that of
    // a plain QObject pointer.
    if (object.canConvert<QObject *>())
        return object.value<QObject *>();
    return nullptr;
}

QVariant object(QObject *target)
{
    return QVariant::fromValue(target);
}

bool send(const QVariant &objectValue, const QVariant &selectorValue, const QVariant &argument)
{
    QObject *target = targetOf(objectValue);
    const QString selector = resolveSelector(selectorValue);
    if (!target || selector.isEmpty())
        return false;
    auto it = registry().constFind(target);
    if (it == registry().constEnd() || !it->guard || !it->commands.contains(selector)) {
        // The target is not dereferenced: a dictionary may outlive the object it names.
        qCWarning(lcMenuCommands) << "no command" << selector << "registered for its target";
        return false;
    }
    // A copy: the handler may unregister itself or close the menu that holds the target.
    const Handler handler = it->commands.value(selector);
    handler(argument);
    return true;
}

} // namespace QlMenuCommands
