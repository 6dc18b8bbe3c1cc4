// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptBridge.h"

#include "AddonLog.h"

#include <app/AppDelegate.h>
#include <platform/foundation/UserDefaults.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSManagedValue>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace addons {

namespace {

// Stops a script call that runs past its time. The engine's interrupt flag is the one thing
// another thread may touch. Arming costs two atomic stores: the thread polls while calls come,
// and sleeps once none has come for a second.
class CallWatchdog final : public QThread
{
public:
    // The clock starts before the thread does, so run() only ever reads it.
    CallWatchdog() { m_clock.start(); }
    // The engine whose code runs now: the one to interrupt.
    void setRunning(QJSEngine *engine) { m_engine.store(engine, std::memory_order_release); }
    // m_quit changes under the mutex, so run() cannot miss it between testing it and starting to
    // wait. wait() then joins the thread before the members it uses are destroyed.
    ~CallWatchdog() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        wait();
    }
    // No clock is read here: the thread times a call from when it first sees it (within one
    // poll), which keeps arming to a few atomic stores.
    void arm(int ms)
    {
        // Milliseconds to nanoseconds: 5000 becomes 5,000,000,000, which does not fit 32 bits,
        // hence the cast before the product. The limit and the cleared m_fired are stored ahead of
        // m_armed, whose release store publishes them to the thread.
        m_limitNs.store(qint64(ms) * 1000000, std::memory_order_relaxed);
        m_fired.store(false, std::memory_order_relaxed);
        m_generation.fetch_add(1, std::memory_order_release);
        m_armed.store(true, std::memory_order_release);
        // Only a sleeping thread has to be woken; a polling one looks again within 20 ms by
        // itself.
        if (m_idle.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cv.notify_all();
        }
    }
    // Answers whether the call was interrupted.
    bool disarm()
    {
        // m_fired is left set until the next arm(), so the answer belongs to the call that has
        // just ended.
        m_armed.store(false, std::memory_order_release);
        return m_fired.load(std::memory_order_acquire);
    }

protected:
    // Holds the mutex except while waiting. With a limit of 5000 ms, a call first seen at 100 ms
    // is interrupted at the first poll from 5100 ms on, so a call may run slightly past its limit
    // but is not cut short.
    void run() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // 0 stands for no call: arm() raises the generation before it sets m_armed, so the first
        // call is number 1.
        quint64 seen = 0;      // the call being timed
        qint64 seenSince = 0;  // when it was first seen
        qint64 lastBusy = 0;
        while (!m_quit) {
            const qint64 now = m_clock.nsecsElapsed();
            const bool armed = m_armed.load(std::memory_order_acquire);
            if (armed)
                lastBusy = now;
            // Nothing armed for a second: sleep without a timeout until arm() or the destructor
            // notifies. lastBusy is set anew on waking, or the old value would send the thread
            // straight back to sleep.
            if (!armed && now - lastBusy > qint64(1000) * 1000000) {
                m_idle.store(true, std::memory_order_release);
                m_cv.wait(lock, [this] { return m_quit || m_armed.load(std::memory_order_acquire); });
                m_idle.store(false, std::memory_order_release);
                lastBusy = m_clock.nsecsElapsed();
                continue;
            }
            m_cv.wait_for(lock, std::chrono::milliseconds(20));
            if (!m_armed.load(std::memory_order_acquire))
                continue;
            const quint64 generation = m_generation.load(std::memory_order_acquire);
            const qint64 t = m_clock.nsecsElapsed();
            // A new generation restarts the timing. Many short calls in a row, each ended before
            // the next poll, therefore never add up to one long call.
            if (generation != seen) {
                seen = generation;
                seenSince = t;
                continue;
            }
            // m_armed and the generation are read again right before firing, because the timed
            // call may have ended, or another begun, since the poll started.
            if (t - seenSince >= m_limitNs.load(std::memory_order_relaxed) &&
                m_armed.load(std::memory_order_acquire) &&
                generation == m_generation.load(std::memory_order_acquire)) {
                // Stored before the engine is interrupted, so that disarm(), reached once the
                // script has stopped, finds it set.
                m_fired.store(true, std::memory_order_release);
                if (QJSEngine *engine = m_engine.load(std::memory_order_acquire))
                    engine->setInterrupted(true);
                // The same call counts as new at the next poll. If it is still running after
                // another full limit, it is interrupted again.
                seen = 0;
            }
        }
    }

private:
    std::atomic<QJSEngine *> m_engine{nullptr};
    QElapsedTimer m_clock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<qint64> m_limitNs{0};
    // Counts the calls armed so far and so tells two calls apart that both find m_armed set.
    std::atomic<quint64> m_generation{0};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_idle{false};
    // Not atomic: read and written under m_mutex only.
    bool m_quit = false;
};

// One add-on's engine: its global object, its "Vessa" namespace and its classes are its own, so
// no add-on can replace what another sees (a built-in, a class) or list another's classes.
struct EngineState
{
    QString addonId; // empty: the engine of code outside any add-on
    QJSEngine *engine = nullptr;
    VessaScriptingSupport *support = nullptr;
    QJSValue vessa;
    QJSValue helpers;
    QJSValue global;
    std::unique_ptr<QJSManagedValue> managedGlobal; // cheaper to set `self` on
    // `self` and the calls in progress in this engine; each lives on a caller's frame or in the
    // instance that makes the call, for longer than the call.
    QList<const QJSValue *> selves;
    bool selfStale = false; // `self` still names the receiver of the last outermost call
};

// The bridge's shared state, one for the whole process. scopes and running are stacks: whoever
// appends an entry removes it again before returning, and the last entry is the code running now.
struct BridgeState
{
    // Keyed by add-on id, with the empty id for code outside any add-on. The states are held by
    // pointer, so references from engineState stay valid while the table grows.
    QHash<QString, EngineState *> engines;
    CallWatchdog *watchdog = nullptr;
    // Pointers to scopes that live on callers' frames or in a caller's chain; they must outlive
    // their entry here.
    QList<const AddonScope *> scopes;
    QList<QJSEngine *> running; // the engines of the guarded steps in progress, innermost last
    QString lastAddon;          // the add-on whose engine was entered last
    // How many guarded steps are nested. At 0 the next one is the outermost and owns the watchdog.
    int depth = 0;
};

BridgeState &state()
{
    static BridgeState s;
    return s;
}

EngineState &engineState(const QString &addonId);

// The engine of the add-on whose code runs now (the scope bound last).
EngineState &current()
{
    const BridgeState &s = state();
    return engineState(s.scopes.isEmpty() ? QString() : s.scopes.last()->addonId);
}

// The namespace, built by a script function from the support object's global name.
const char kNamespace[] = R"JS(
var support = this["${CLASS_NAME}"];
var ns = {
  defineClass: function (d, im, sm) {
    return support.defineClass(d, im == null ? {} : im, sm == null ? {} : sm);
  },
  define: function (d, im, sm) {
    support.dump("`define` is deprecated, use `defineClass` instead.");
    return support.defineClass(d, im, sm);
  },
  require: function (name) { support.require(name); return undefined; },
  exports: {},
  newAddon: null,
  module_class: null,
  selector: function (t) { return support.selector(t); },
  dispatch_async: function (q, b) { support.dispatch_async(q, b); },
  dispatch_get_global_queue: function (p, f) { return support.dispatch_get_global_queue(p, f); },
  dispatch_get_main_queue: function () { return support.dispatch_get_main_queue(); },
  log: function (fmt) { support.log(fmt, Array.prototype.slice.call(arguments, 1)); },
  dump: function (v) { support.dump(v); }
};
// They name the add-on whose code runs now, whichever was loaded last.
Object.defineProperty(ns, "main_path", { enumerable: true,
  get: function () { return support.scopePath(); }, set: function (v) {} });
Object.defineProperty(ns, "addon_id", { enumerable: true,
  get: function () { return support.scopeId(); }, set: function (v) {} });
return ns;
)JS";

// Classes are plain script objects: static members on the class, instance members on the
// prototype of its instances, both tables kept as given.
const char kHelpers[] = R"JS(
({
  makeClass: function (support, runtimeName, name, base, superCls, im, sm, addonPath, addonId) {
    var proto = Object.create(superCls ? superCls.__instanceProto : Object.prototype);
    var cls = superCls ? Object.create(superCls) : {};
    if (im) for (var k in im) proto[k] = im[k];
    if (sm) for (var s in sm) cls[s] = sm[s];
    Object.defineProperty(cls, "instanceMembers", { value: im, enumerable: true });
    Object.defineProperty(cls, "staticMembers", { value: sm, enumerable: true });
    Object.defineProperty(cls, "__name", { value: name });
    Object.defineProperty(cls, "__runtimeName", { value: runtimeName });
    Object.defineProperty(cls, "__base", { value: base });
    Object.defineProperty(cls, "__super", { value: superCls || null });
    Object.defineProperty(cls, "__addonPath", { value: addonPath });
    Object.defineProperty(cls, "__addonId", { value: addonId });
    Object.defineProperty(cls, "__instanceProto", { value: proto });
    Object.defineProperty(cls, "new", { value: function () { return support.instantiate(cls); } });
    return cls;
  },
  newInstance: function (cls) {
    var o = Object.create(cls.__instanceProto);
    Object.defineProperty(o, "__class", { value: cls });
    return o;
  },
  attach: function (o, nativeObject) {
    Object.defineProperty(o, "__native", { value: nativeObject });
    Object.defineProperty(o, "window", { get: function () { return nativeObject.window; } });
    ["addLabel", "addButton", "addTextField", "addWebView"].forEach(function (n) {
      if (typeof nativeObject[n] === "function")
        Object.defineProperty(o, n, { value: function () {
          return nativeObject[n].apply(nativeObject, arguments); } });
    });
    if ("title" in nativeObject)
      Object.defineProperty(o, "title", { get: function () { return nativeObject.title; },
                                          set: function (t) { nativeObject.title = t; } });
  },
  describe: function (v) {
    if (v === undefined) return "undefined";
    if (v === null) return "null";
    if (typeof v === "string") return v;
    if (typeof v === "function") return "function";
    if (typeof v === "object") {
      if (v.__runtimeName) return v.__name;
      try { var j = JSON.stringify(v); if (j !== undefined) return j; } catch (e) {}
    }
    return String(v);
  }
})
)JS";

// Looks in the engine of the add-on running now. A QJSValue cannot move between engines, so the
// arguments passed to the helper must belong to that same engine.
QJSValue helper(const char *name)
{
    return current().helpers.property(QLatin1String(name));
}

// Only reports; the caller decides what to answer in place of the error.
void logError(const QJSValue &error)
{
    // The engine names files by URL; the log names them by path.
    QString file = error.property(QStringLiteral("fileName")).toString();
    if (const QUrl url(file); url.isLocalFile())
        file = url.toLocalFile();
    qCWarning(lcAddons).noquote()
        << "script error:" << error.toString() << "at"
        << file + QLatin1Char(':') + error.property(QStringLiteral("lineNumber")).toString();
}

} // namespace

VessaScriptingSupport::VessaScriptingSupport(QObject *parent) : QObject(parent) {}

// Makes the namespace object of each new engine.
struct VessaEngineMaker
{
    static VessaScriptingSupport *make(QObject *parent) { return new VessaScriptingSupport(parent); }
};

namespace {

// Finds the engine of an add-on, or builds it on first use: support object, helpers, "Vessa"
// namespace, then the extra modules. Main thread only, since the engines and the state are used
// without locks.
EngineState &engineState(const QString &addonId)
{
    BridgeState &s = state();
    if (EngineState *known = s.engines.value(addonId))
        return *known;
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // One watchdog serves all engines and starts with the first of them. It is deleted and its
    // pointer cleared when the application quits, which is why guarded() tests the pointer each
    // time.
    if (!s.watchdog) {
        s.watchdog = new CallWatchdog;
        s.watchdog->start();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete state().watchdog;
            state().watchdog = nullptr;
        });
    }
    auto *e = new EngineState;
    e->addonId = addonId;
    // Entered in the table before it is filled. The set-up below can ask for the current engine,
    // and without this entry that would start building a second one.
    s.engines.insert(addonId, e);
    e->engine = new QJSEngine(qApp);
    e->engine->setObjectName(QStringLiteral("addon:") + addonId);
    e->engine->installExtensions(QJSEngine::ConsoleExtension);
    e->support = VessaEngineMaker::make(e->engine);
    QJSEngine *engine = e->engine;
    // What the modules set up below asks for is this engine, whatever runs now.
    const AddonScope making{QString(), addonId, {}, {}};
    // current() now answers this engine even if another add-on's script caused it to be made. The
    // scope lives on this frame, so it is taken off again before the return.
    s.scopes.append(&making);
    // The random part, 32 hex digits, keeps the property name from clashing with a script's own
    // globals. kNamespace gets the name in place of its placeholder.
    const QString global = QStringLiteral("__Vessa_VessaScriptingSupport$") +
                           QUuid::createUuid().toString(QUuid::Id128).toUpper();
    QJSValue supportValue = engine->newQObject(e->support);
    // Stated outright so that script garbage collection never deletes the support object; it is a
    // child of the engine and goes with it.
    engine->setObjectOwnership(e->support, QJSEngine::CppOwnership);
    engine->globalObject().setProperty(global, supportValue);
    e->helpers = engine->evaluate(QString::fromUtf8(kHelpers));
    QString body = QString::fromUtf8(kNamespace);
    body.replace(QStringLiteral("${CLASS_NAME}"), global);
    // The wrapping function makes the final `return ns` legal and keeps `support` and `ns` local,
    // so neither becomes a global of the add-on.
    const QJSValue maker = engine->evaluate(QStringLiteral("(function () {") + body +
                                            QStringLiteral("})"));
    // Called with the global object as `this`, because the body finds the support object through
    // this["..."].
    e->vessa = maker.callWithInstance(engine->globalObject());
    if (e->vessa.isError())
        logError(e->vessa);
    engine->globalObject().setProperty(QStringLiteral("Vessa"), e->vessa);
    engine->globalObject().setProperty(QStringLiteral("self"), QJSValue(QJSValue::NullValue));
    e->global = engine->globalObject();
    e->managedGlobal = std::make_unique<QJSManagedValue>(e->global, engine);
    // These come last: "Vessa" and `self` exist by now, and the new engine's scope is still bound.
    addFoundationSupport(engine);
    addInterfaceSupport(engine);
    addCorvanelleSupport(engine);
    s.scopes.removeLast();
    return *e;
}

} // namespace

// The engine of the scope bound last, or that of the empty id when none is bound. The answer
// changes as scopes come and go, so code that works later must bind its scope again.
QJSEngine *VessaScriptingSupport::globalContext()
{
    return current().engine;
}

// Builds the engine if that add-on has none yet, unlike contexts(), which lists only those that
// exist.
QJSEngine *VessaScriptingSupport::contextOf(const QString &addonId)
{
    return engineState(addonId).engine;
}

// Unlike globalContext(), still names the add-on entered last after its scope has ended; before
// the first entry it is the engine of the empty id.
QJSEngine *VessaScriptingSupport::lastContext()
{
    return engineState(state().lastAddon).engine;
}

// In no particular order, as the table is a hash.
QList<QJSEngine *> VessaScriptingSupport::contexts()
{
    QList<QJSEngine *> out;
    for (EngineState *e : std::as_const(state().engines))
        out << e->engine;
    return out;
}

VessaScriptingSupport *VessaScriptingSupport::instance()
{
    return current().support;
}

// A copy, so dispatch_async can keep it after the frame that bound the scope is gone.
AddonScope VessaScriptingSupport::currentScope()
{
    const BridgeState &s = state();
    return s.scopes.isEmpty() ? AddonScope() : *s.scopes.last();
}

// Binds the scope for as long as fn runs. The stack holds the scope's address and not a copy, so
// the caller's object has to live until fn returns.
void VessaScriptingSupport::withScope(const AddonScope &scope, const std::function<void()> &fn)
{
    engineState(scope.addonId); // made before the scope is bound
    BridgeState &s = state();
    s.scopes.append(&scope);
    s.lastAddon = scope.addonId;
    fn();
    s.scopes.removeLast();
}

// Scripts read this as main_path: null, not an empty string, when no add-on path is bound.
QJSValue VessaScriptingSupport::scopePath()
{
    const AddonScope scope = currentScope();
    return scope.path.isEmpty() ? QJSValue(QJSValue::NullValue) : QJSValue(scope.path);
}

QJSValue VessaScriptingSupport::scopeId()
{
    const AddonScope scope = currentScope();
    return scope.addonId.isEmpty() ? QJSValue(QJSValue::NullValue) : QJSValue(scope.addonId);
}

namespace {
int g_timeoutCalls = 0;
// Milliseconds allowed for one outermost call, used until the setting has been read.
int g_timeout = 5000;
} // namespace

// At 0 the next callTimeout() reads the setting again, since 0 % 256 is 0.
void VessaScriptingSupport::reloadSettings()
{
    g_timeoutCalls = 0;
}

int VessaScriptingSupport::callTimeout()
{
    // Read again every few hundred calls (they come by the thousand during a layout), or
    // when told the settings changed.
    if (g_timeoutCalls++ % 256 != 0)
        return g_timeout;
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app ? app->defaults() : nullptr;
    const QString key = QStringLiteral("quillon_addon_calltimeout");
    // No stored value gives 5000, a stored 10 is raised to 50, and 8000 is taken as it is. The
    // floor keeps a tiny or negative setting from stopping every call.
    g_timeout = !d || d->objectForKey(key).isNull() ? 5000
                                                    : std::max(50, int(d->integerForKey(key)));
    return g_timeout;
}

namespace {

// Runs one guarded step of script code: the outermost one arms the watchdog.
template<typename Fn>
QJSValue guarded(Fn &&fn)
{
    BridgeState &s = state();
    QJSEngine *engine = current().engine;
    // A script that calls native code that calls a script again nests these steps. Only the
    // outermost is timed, so all the inner ones share its limit.
    const bool outer = s.depth == 0;
    s.running.append(engine);
    // Named before arming, so the thread has an engine to interrupt. An inner step replaces it
    // with its own engine, as that is where code now runs.
    if (s.watchdog)
        s.watchdog->setRunning(engine);
    if (outer && s.watchdog)
        s.watchdog->arm(VessaScriptingSupport::callTimeout());
    ++s.depth;
    QJSValue result = fn();
    --s.depth;
    s.running.removeLast();
    // Back to the caller's engine, whose script goes on from here; null once nothing runs.
    if (s.watchdog)
        s.watchdog->setRunning(s.running.isEmpty() ? nullptr : s.running.last());
    bool interrupted = false;
    // The flags are cleared only when the outermost step ends, and in all engines, because
    // interruptNow() sets them all and a flag left set would stop the next call as well.
    if (outer) {
        interrupted = s.watchdog && s.watchdog->disarm();
        for (EngineState *e : std::as_const(s.engines))
            e->engine->setInterrupted(false);
    }
    // Tested ahead of isError(), as a stopped call also ends in an error. A stopped call answers
    // null, a failed one undefined, so callers can tell them apart.
    if (interrupted) {
        qCWarning(lcAddons) << "a script call ran too long and was stopped";
        return QJSValue(QJSValue::NullValue);
    }
    // Covers thrown errors and also a script that simply returns an Error object; isError() does
    // not distinguish them.
    if (result.isError()) {
        logError(result);
        return QJSValue();
    }
    return result;
}

} // namespace

// Runs a whole program in the engine of the scope's add-on. The answer is the program's last
// value, undefined after an error or null when it was stopped.
QJSValue VessaScriptingSupport::evaluate(const AddonScope &scope, const QString &program,
                                         const QString &fileName)
{
    EngineState &s = engineState(scope.addonId);
    QJSEngine *engine = s.engine;
    // `self` may still name the receiver of the last finished call. Top-level code must not see
    // it, so it is cleared, but only when no call is in progress in this engine, whose `self`
    // would be lost.
    if (s.selves.isEmpty() && s.selfStale) {
        s.managedGlobal->setProperty(QStringLiteral("self"), QJSValue(QJSValue::NullValue));
        s.selfStale = false;
    }
    QJSValue result;
    withScope(scope, [&] {
        result = guarded([&] {
            // The engine makes the file's URL from its path itself.
            return engine->evaluate(program, fileName);
        });
    });
    return result;
}

// Runs one function with the global `self` set to selfValue. It uses the current engine, so the
// caller binds the scope of the function's add-on first, as callChain, invokeMembers and
// dispatch_async do. Anything not callable answers undefined.
QJSValue VessaScriptingSupport::call(const QJSValue &function, const QJSValue &selfValue,
                                     const QJSValueList &args, const QJSValue &thisObject)
{
    if (!function.isCallable())
        return {};
    EngineState &s = current();
    static const QString selfName = QStringLiteral("self");
    s.selves.append(&selfValue);
    s.managedGlobal->setProperty(selfName, selfValue);
    // Members come with their receiver as `this`; blocks from dispatch_async come without one and
    // are called plainly.
    QJSValue result = guarded([&] {
        return thisObject.isUndefined() ? function.call(args)
                                        : function.callWithInstance(thisObject, args);
    });
    // With receivers A and then B in progress, the end of B's call leaves A last in the list, and
    // `self` becomes A again.
    s.selves.removeLast();
    // After the outermost call `self` is left as it is: no script runs until the next call sets
    // it or an evaluation outside any call clears it. Nested calls restore their caller's.
    if (!s.selves.isEmpty())
        s.managedGlobal->setProperty(selfName, *s.selves.last());
    else
        s.selfStale = true;
    return result;
}

namespace {

// Finds the class behind a receiver: an instance names it in "__class", and a class is its own
// answer and sets isClass. Anything else gives undefined.
QJSValue classOf(const QJSValue &receiver, bool *isClass)
{
    *isClass = false;
    if (!receiver.isObject())
        return {};
    QJSValue cls = receiver.property(QStringLiteral("__class"));
    if (cls.isObject())
        return cls;
    if (receiver.property(QStringLiteral("__runtimeName")).isString()) {
        *isClass = true;
        return receiver;
    }
    return {};
}

} // namespace

// Collects the member tables that apply to the receiver: static ones for a class, instance ones
// for an instance. The chain stays empty for a value that is neither.
MemberChain VessaScriptingSupport::chainOf(const QJSValue &receiver)
{
    MemberChain chain;
    bool isClass = false;
    const QJSValue cls = classOf(receiver, &isClass);
    if (!cls.isObject())
        return chain;
    const QString table = isClass ? QStringLiteral("staticMembers")
                                  : QStringLiteral("instanceMembers");
    // Walks from the class up to its last superclass, whose "__super" is null. Prepending turns
    // the order round: for C under B under A the tables are A, B, C.
    for (QJSValue c = cls; c.isObject(); c = c.property(QStringLiteral("__super"))) {
        const QJSValue members = c.property(table);
        if (members.isObject())
            chain.tables.prepend(members);
    }
    chain.scope.path = cls.property(QStringLiteral("__addonPath")).toString();
    // The engine a class lives in is that of the add-on that defined it.
    const QJSValue id = cls.property(QStringLiteral("__addonId"));
    // Without an id the folder's name serves as one: the path /x/abc gives "abc".
    chain.scope.addonId = id.isString() ? id.toString() : QFileInfo(chain.scope.path).fileName();
    return chain;
}

// Calls the member of this name in each table that has one, superclass first, so a subclass adds
// to the inherited member and does not replace it. The last call gives the result. A member that
// fails does not keep the next from running.
QJSValue VessaScriptingSupport::callChain(const MemberChain &chain, const QJSValue &receiver,
                                          const QString &name, const QJSValueList &args,
                                          bool *found)
{
    QJSValue result;
    bool any = false;
    for (const QJSValue &members : chain.tables) {
        const QJSValue member = members.property(name);
        if (!member.isCallable())
            continue;
        // The scope is bound once, at the first match, for all the calls that follow. When no
        // table has the member, no scope is touched.
        if (!any) {
            any = true;
            engineState(chain.scope.addonId);
            state().scopes.append(&chain.scope);
            state().lastAddon = chain.scope.addonId;
        }
        result = call(member, receiver, args, receiver);
    }
    if (any)
        state().scopes.removeLast();
    // Lets the caller tell a missing member from one that returned undefined.
    if (found)
        *found = any;
    return result;
}

// As callChain, for members the caller has already looked up, in the order they are to run. A
// count of 0 gives undefined; the scope and the receiver must outlive the calls.
QJSValue VessaScriptingSupport::invokeMembers(const AddonScope &scope, const QJSValue *members,
                                             int count, const QJSValue &receiver,
                                             const QJSValueList &args)
{
    engineState(scope.addonId);
    state().scopes.append(&scope);
    state().lastAddon = scope.addonId;
    QJSValue result;
    for (int i = 0; i < count; ++i)
        result = call(members[i], receiver, args, receiver);
    state().scopes.removeLast();
    return result;
}

// Follows the same chain as callMember, so true means that callMember would run at least one
// function.
bool VessaScriptingSupport::hasMember(const QJSValue &receiver, const QString &name)
{
    for (const QJSValue &members : chainOf(receiver).tables)
        if (members.property(name).isCallable())
            return true;
    return false;
}

QString VessaScriptingSupport::addonPathOf(const QJSValue &receiver)
{
    bool isClass = false;
    return classOf(receiver, &isClass).property(QStringLiteral("__addonPath")).toString();
}

QJSValue VessaScriptingSupport::callMember(const QJSValue &receiver, const QString &name,
                                           const QJSValueList &args)
{
    return callChain(chainOf(receiver), receiver, name, args);
}

// Joins the parts of a selector in camel case: "notebook:willOpen:" becomes "notebookWillOpen".
// The first part keeps its case, and empty parts, such as the one after the last colon, are
// dropped.
QString VessaScriptingSupport::scriptName(const QString &selector)
{
    const QStringList parts = selector.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString name;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        if (i > 0 && !part.isEmpty())
            part[0] = part[0].toUpper();
        name += part;
    }
    return name;
}

// Native objects give their class name; everything else goes through the script helper, which
// leaves strings as they are, names classes and writes other objects as JSON where it can.
QString VessaScriptingSupport::describe(const QJSValue &value)
{
    if (value.isQObject() && value.toQObject())
        return QString::fromLatin1(value.toQObject()->metaObject()->className());
    return helper("describe").call({value}).toString();
}

// Takes either a wrapped native object or a script instance, whose "__native" was set by attach.
// Null for other values, and for a wrapper whose object has been deleted.
QObject *VessaScriptingSupport::nativeOf(const QJSValue &value)
{
    if (value.isQObject())
        return value.toQObject();
    if (value.isObject()) {
        const QJSValue n = value.property(QStringLiteral("__native"));
        if (n.isQObject())
            return n.toQObject();
    }
    return nullptr;
}

// Reaches all engines, since nested calls may have several of them in progress; guarded() clears
// the flags when the outermost step ends.
void VessaScriptingSupport::interruptNow()
{
    for (EngineState *e : std::as_const(state().engines))
        e->engine->setInterrupted(true);
}

// A name registered again replaces the earlier maker.
void VessaScriptingSupport::registerBase(const QString &name, NativeMaker maker)
{
    m_bases.insert(name, std::move(maker));
}

// Reads declarations such as "Foo : Bar <P>", which gives Foo under Bar; "Foo<P>" and "Foo" both
// fall under NSObject. An empty name or an unknown superclass gives null and defines nothing.
QJSValue VessaScriptingSupport::defineClass(const QJSValue &declaration,
                                            const QJSValue &instanceMembers,
                                            const QJSValue &staticMembers)
{
    const QString text = declaration.toString();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const qsizetype angle = text.indexOf(QLatin1Char('<'));
    const QString name = (colon >= 0 ? text.left(colon)
                                     : (angle >= 0 ? text.left(angle) : text)).trimmed();
    QString superName = colon >= 0 ? text.mid(colon + 1, angle > colon ? angle - colon - 1 : -1)
                                         .trimmed()
                                   : QString();
    if (superName.isEmpty())
        superName = QStringLiteral("NSObject");
    if (name.isEmpty())
        return QJSValue(QJSValue::NullValue);
    // Protocols name no behaviour here; they are parsed and set aside.
    QJSValue superCls(QJSValue::NullValue);
    QString base;
    // Registered bases are looked up first, so a script class that shares the name of a base
    // cannot take its place as a superclass.
    if (m_bases.contains(superName) || superName == QLatin1String("NSObject")) {
        base = superName;
    } else if (m_classesByName.contains(superName)) {
        // The native base is handed down, so instantiate() finds the same maker however deep the
        // subclass.
        superCls = m_classesByName.value(superName);
        base = superCls.property(QStringLiteral("__base")).toString();
    } else {
        qCInfo(lcAddons) << "no class to subclass:" << superName;
        return QJSValue(QJSValue::NullValue);
    }
    // The random suffix lets the same class name be defined twice without the two sharing a
    // global.
    const QString runtimeName =
        name + QLatin1Char('$') + QUuid::createUuid().toString(QUuid::Id128).toUpper();
    QJSEngine *engine = globalContext();
    const QJSValue cls = helper("makeClass").call(
        {engine->toScriptValue(static_cast<QObject *>(this)), runtimeName, name, base, superCls,
         instanceMembers, staticMembers, currentScope().path, currentScope().addonId});
    // This helper call does not go through guarded(), so its error is handled here.
    if (cls.isError()) {
        logError(cls);
        return QJSValue(QJSValue::NullValue);
    }
    engine->globalObject().setProperty(QStringLiteral("__Vessa_") + runtimeName, cls);
    // The latest definition of a name is the one later declarations subclass; classes already
    // derived from an earlier one keep it.
    m_classesByName.insert(name, cls);
    return cls;
}

// Makes the script object first, then the native object its base asks for, and ties the two
// together. Anything that is not a class gives null.
QJSValue VessaScriptingSupport::instantiate(const QJSValue &cls)
{
    if (!cls.isObject() || !cls.property(QStringLiteral("__runtimeName")).isString())
        return QJSValue(QJSValue::NullValue);
    QJSValue instance = helper("newInstance").call({cls});
    const QString base = cls.property(QStringLiteral("__base")).toString();
    const auto maker = m_bases.value(base);
    // A base without a maker, or a maker that answers null, leaves a plain script object without
    // "__native" or `window`.
    if (maker) {
        // The maker sees the instance before attach has run, so it cannot use the instance's
        // `window` or "__native" yet.
        QObject *native = maker(instance);
        if (native) {
            QJSEngine *engine = globalContext();
            // The native object belongs to the C++ side: collecting its script wrapper must not
            // delete it.
            engine->setObjectOwnership(native, QJSEngine::CppOwnership);
            helper("attach").call({instance, engine->newQObject(native)});
        }
    }
    return instance;
}

// Runs another script of the add-on in the same global scope, so what it declares stays visible to
// the caller; its value is not returned. Nothing is remembered, so requiring a name twice runs it
// twice.
QJSValue VessaScriptingSupport::require(const QJSValue &nameValue)
{
    const AddonScope scope = currentScope();
    const QString name = nameValue.toString();
    if (scope.path.isEmpty() || name.isEmpty() || QDir::isAbsolutePath(name))
        return {};
    // "lib/util" means lib/util.js under the add-on's folder, and a missing file resolves to an
    // empty path. The slash in the comparison below matters: without it a root of /x/abc would
    // also accept /x/abc2/a.js.
    const QString root = QFileInfo(scope.path).canonicalFilePath();
    const QString file = QFileInfo(scope.path + QLatin1Char('/') + name +
                                   QStringLiteral(".js"))
                             .canonicalFilePath();
    // Only a script of the running add-on's own folder, links resolved.
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/'))) {
        qCInfo(lcAddons) << "require outside the add-on's folder refused:" << name;
        return {};
    }
    QFile f(file);
    // At most 16 MiB, that is 16,777,216 bytes.
    if (f.size() > (qint64(16) << 20) || !f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QJSEngine *engine = globalContext();
    // Usually nested in the script that asked, so the loading counts against that call's time.
    guarded([&] { return engine->evaluate(text, file); });
    return {};
}

void VessaScriptingSupport::dispatch_async(const QJSValue &, const QJSValue &block)
{
    if (!block.isCallable())
        return;
    // Every queue runs its blocks later on the main thread: the engine lives there, and a
    // block then never races the window's own work.
    const QJSValue self = globalContext()->globalObject().property(QStringLiteral("self"));
    // Kept by value along with `self`: when the block runs, this call's frame is gone and other
    // code may have been bound since.
    const AddonScope scope = currentScope();
    // The support object is the timer's context, so a block still waiting is dropped with it.
    // withScope binds the add-on again, so that call() finds the right engine.
    QTimer::singleShot(0, this, [block, self, scope] {
        withScope(scope, [&] { call(block, self, {}); });
    });
}

// A queue is only a descriptive object; dispatch_async ignores it.
QJSValue VessaScriptingSupport::dispatch_get_global_queue(int priority, uint)
{
    QJSValue queue = globalContext()->newObject();
    queue.setProperty(QStringLiteral("label"), QStringLiteral("global"));
    queue.setProperty(QStringLiteral("priority"), priority);
    return queue;
}

QJSValue VessaScriptingSupport::dispatch_get_main_queue()
{
    QJSValue queue = globalContext()->newObject();
    queue.setProperty(QStringLiteral("label"), QStringLiteral("main"));
    return queue;
}

// Replaces each "%@" with the next argument and copies all other text, other percent signs
// included. "a %@ b %@" with the single argument 1 gives "a 1 b (null)"; surplus arguments are
// left out.
void VessaScriptingSupport::log(const QJSValue &format, const QJSValue &arguments)
{
    const QString text = format.toString();
    QString out;
    const int count = arguments.property(QStringLiteral("length")).toInt();
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('@')) {
            out += next < count ? describe(arguments.property(quint32(next))) : QStringLiteral("(null)");
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    qCInfo(lcAddons).noquote() << out;
}

void VessaScriptingSupport::dump(const QJSValue &value)
{
    qCInfo(lcAddons).noquote() << describe(value);
}

QJSValue VessaScriptingSupport::selector(const QJSValue &text)
{
    // A selector is its text here: whatever takes one takes the name.
    return QJSValue(text.toString());
}

} // namespace addons
