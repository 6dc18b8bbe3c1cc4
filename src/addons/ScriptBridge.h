// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QHash>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QJSEngine;

namespace addons {

// The add-on on whose behalf script code runs: every file, database and archive call of the
// bridge is held to its folders. Bound around each call into an add-on (its "main.js", its
// callbacks, its deferred blocks), so a callback of one add-on never reads another's files.
struct AddonScope
{
    QString path;      // the add-on's folder
    QString addonId;   // its folder name
    QString picked;    // a file the user chose in this call's dialog, readable and writable
    QString granted;   // a folder handed to this call (an editor's working folder), the same
};

// The member tables of a defined class and its superclasses (superclass first), and the scope
// of the add-on that defined it: what a native call on an instance looks members up in.
struct MemberChain
{
    QList<QJSValue> tables;
    AddonScope scope;
};

// The script engines of the add-ons, one each, and their "Vessa" namespaces (class definition,
// require, queues, logging). Main thread only; a call running longer than the setting
// "quillon_addon_calltimeout" (milliseconds, absent: 5000) is interrupted and yields null.
class VessaScriptingSupport final : public QObject
{
    Q_OBJECT
public:
    // The engine of the add-on whose code runs now (the scope bound last); outside any add-on
    // the host's own. Each add-on has its own engine, made with its modules on first use and
    // kept for the life of the process.
    static QJSEngine *globalContext();
    // The engine of one add-on by its folder name.
    static QJSEngine *contextOf(const QString &addonId);
    // The engine of the add-on entered last (tests read what its scripts left there).
    static QJSEngine *lastContext();
    static QList<QJSEngine *> contexts();
    // The namespace object of the engine that runs now.
    static VessaScriptingSupport *instance();

    // The scope code runs in now; empty outside add-on code.
    static AddonScope currentScope();
    // Runs fn with scope bound (and Vessa.main_path / Vessa.addon_id naming it).
    static void withScope(const AddonScope &scope, const std::function<void()> &fn);

    // Evaluates a script file's text as the add-on of `scope`; a thrown error is logged and
    // yields undefined.
    static QJSValue evaluate(const AddonScope &scope, const QString &program,
                             const QString &fileName);
    // Calls a script function with `self` set to selfValue (restored afterwards), guarded by
    // the watchdog. A thrown error is logged; the answer is then undefined.
    static QJSValue call(const QJSValue &function, const QJSValue &selfValue,
                         const QJSValueList &args, const QJSValue &thisObject = QJSValue());
    // A native call of the member `name` on an instance (or a class) of a defined class: the
    // superclass's member runs first, then the class's own; the last answer is the result.
    // `self` is the receiver throughout and the scope that of the add-on that defined the class.
    static QJSValue callMember(const QJSValue &receiver, const QString &name,
                               const QJSValueList &args);
    static bool hasMember(const QJSValue &receiver, const QString &name);
    // Calls members looked up before, in order, as the add-on of `scope`; the last answer.
    static QJSValue invokeMembers(const AddonScope &scope, const QJSValue *members, int count,
                                  const QJSValue &receiver, const QJSValueList &args);
    static MemberChain chainOf(const QJSValue &receiver);
    // callMember over a chain worked out before; `found` says whether any member ran.
    static QJSValue callChain(const MemberChain &chain, const QJSValue &receiver,
                              const QString &name, const QJSValueList &args,
                              bool *found = nullptr);
    // The add-on folder of the class of an instance or class; empty when none.
    static QString addonPathOf(const QJSValue &receiver);

    // A selector's script name: its parts joined, each after the first upper-cased at its
    // first letter, the colons dropped ("queryShortcutKey:withKeyFlags:" gives
    // "queryShortcutKeyWithKeyFlags").
    static QString scriptName(const QString &selector);
    // The textual form of a value for the log.
    static QString describe(const QJSValue &value);
    // Registers the native object a JS instance stands for (an add-on instance or view
    // controller), so results holding the instance reach native code.
    static QObject *nativeOf(const QJSValue &value);

    // Interrupts the call in progress (the watchdog; tests).
    static void interruptNow();
    // Milliseconds a call may run.
    static int callTimeout();
    // The time limit is read again at the next call.
    static void reloadSettings();

    // --- the members of the namespace ---
    Q_INVOKABLE QJSValue defineClass(const QJSValue &declaration, const QJSValue &instanceMembers,
                                     const QJSValue &staticMembers);
    Q_INVOKABLE QJSValue require(const QJSValue &name);
    Q_INVOKABLE void dispatch_async(const QJSValue &queue, const QJSValue &block);
    Q_INVOKABLE QJSValue dispatch_get_global_queue(int priority, uint flags);
    Q_INVOKABLE QJSValue dispatch_get_main_queue();
    Q_INVOKABLE void log(const QJSValue &format, const QJSValue &arguments);
    Q_INVOKABLE void dump(const QJSValue &value);
    Q_INVOKABLE QJSValue selector(const QJSValue &text);
    // Makes a new instance of a defined class (the class's "new").
    Q_INVOKABLE QJSValue instantiate(const QJSValue &cls);
    // Vessa.main_path and Vessa.addon_id: the running add-on's folder and name, or null.
    Q_INVOKABLE QJSValue scopePath();
    Q_INVOKABLE QJSValue scopeId();

    // Native bases a declaration may name, each with a maker of its native object.
    using NativeMaker = std::function<QObject *(const QJSValue &instance)>;
    void registerBase(const QString &name, NativeMaker maker);

private:
    friend struct VessaEngineMaker;
    explicit VessaScriptingSupport(QObject *parent = nullptr);
    QHash<QString, QJSValue> m_classesByName; // the latest class of each declared name
    QHash<QString, NativeMaker> m_bases;
};

// Adds the platform's exports (files, timer, JSON, observers, alert, the view controller) and
// the application's (records, database, application, add-on base, SQLite, archives) to the
// engine. Defined beside their adapters.
void addFoundationSupport(QJSEngine *engine);
void addInterfaceSupport(QJSEngine *engine);
void addCorvanelleSupport(QJSEngine *engine);

} // namespace addons
