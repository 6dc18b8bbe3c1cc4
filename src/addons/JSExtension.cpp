// SPDX-License-Identifier: AGPL-3.0-or-later
#include "JSExtension.h"

#include "ScriptBridge.h"
#include "ScriptExports.h"

#include <app/ui/QlMenuCommands.h>
#include <platform/ui/ViewController.h>

#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJSEngine>

namespace addons {

// Carries the application's events to one script-defined add-on and brings its answers back. The
// constructor resolves the class chain of the script instance once and keeps its member tables in
// a second form for lookup(). Events go through callback(), except the frequent layout event,
// which uses lookup() so that it can stop early. Answers are checked for their kind, and one of
// the wrong kind becomes an empty value. The window is exported to the script on first demand, and
// this object has to delete that export.
JSExtension::JSExtension(const QJSValue &instance, QObject *parent)
    : QObject(parent), m_instance(instance), m_chain(VessaScriptingSupport::chainOf(instance)),
      m_engine(VessaScriptingSupport::contextOf(m_chain.scope.addonId))
{
    for (const QJSValue &members : m_chain.tables)
        m_tables.emplace_back(members, m_engine);
}

// Takes at most one callable from each table, in chain order, and returns how many it stored.
// Callables beyond capacity are left out, so the count never exceeds the caller's array.
int JSExtension::lookup(const QString &name, QJSValue *out, int capacity) const
{
    int n = 0;
    for (const QJSManagedValue &members : m_tables) {
        QJSValue member = members.property(name);
        if (member.isCallable() && n < capacity)
            out[n++] = std::move(member);
    }
    return n;
}

bool JSExtension::has(const QString &name) const
{
    for (const QJSValue &members : m_chain.tables)
        if (members.property(name).isCallable())
            return true;
    return false;
}

JSExtension::~JSExtension()
{
    // The script engine does not own the export, so it has to be deleted here; if none was made,
    // the pointer is null and this does nothing.
    delete m_windowExport.data();
}

QString JSExtension::addonId() const
{
    return QFileInfo(m_path).fileName();
}

// The export wraps one particular window, so it is dropped along with the cached script value when
// the window changes; windowValue() makes a new pair on the next request.
void JSExtension::setWindow(UIKitBridgeAppDelegate *window)
{
    m_window = window;
    delete m_windowExport.data();
    m_windowValue = QJSValue();
}

QJSValue JSExtension::windowValue()
{
    if (!m_window)
        return QJSValue(QJSValue::NullValue);
    if (!m_windowExport) {
        m_windowExport = new WindowExport(m_window);
        // Keeps the garbage collector from deleting the export, which setWindow() and the
        // destructor delete.
        m_engine->setObjectOwnership(m_windowExport, QJSEngine::CppOwnership);
        m_windowValue = m_engine->newQObject(m_windowExport);
    }
    return m_windowValue;
}

QJSValue JSExtension::callback(const QString &name, const QJSValueList &args)
{
    // The base class does nothing; only a member of the script's class adds behaviour.
    return VessaScriptingSupport::callChain(m_chain, m_instance, name, args);
}

void JSExtension::sceneWillConnect()
{
    callback(QStringLiteral("sceneWillConnect"));
}

void JSExtension::sceneDidDisconnect()
{
    callback(QStringLiteral("sceneDidDisconnect"));
}

void JSExtension::sceneWillResignActive()
{
    callback(QStringLiteral("sceneWillResignActive"));
}

void JSExtension::sceneDidBecomeActive()
{
    callback(QStringLiteral("sceneDidBecomeActive"));
}

void JSExtension::notebookWillOpen(const QString &topicid)
{
    callback(QStringLiteral("notebookWillOpen"), {topicid});
}

void JSExtension::notebookWillClose(const QString &topicid)
{
    callback(QStringLiteral("notebookWillClose"), {topicid});
}

void JSExtension::documentDidOpen(const QString &md5)
{
    callback(QStringLiteral("documentDidOpen"), {md5});
}

void JSExtension::documentWillClose(const QString &md5)
{
    callback(QStringLiteral("documentWillClose"), {md5});
}

void JSExtension::controllerWillLayoutSubviews(QObject *controller)
{
    // Sent at the end of every layout pass: the members are looked up once, and nothing is
    // made for an add-on without one.
    static const QString name = QStringLiteral("controllerWillLayoutSubviews");
    static const QString classNameKey = QStringLiteral("className");
    QJSValue members[2];
    const int count = lookup(name, members, 2);
    if (count == 0)
        return;
    // Scripts see the controller's kind by its class name only; the controller itself stays
    // out of their reach.
    QJSValue info = m_engine->newObject();
    // Class names are converted once per class and shared by all instances, since this runs at
    // every layout pass. A null controller has the null key and an empty name.
    static QHash<const QMetaObject *, QString> names;
    const QMetaObject *meta = controller ? controller->metaObject() : nullptr;
    auto it = names.find(meta);
    if (it == names.end())
        it = names.insert(meta, meta ? QString::fromLatin1(meta->className()) : QString());
    info.setProperty(classNameKey, *it);
    VessaScriptingSupport::invokeMembers(m_chain.scope, members, count, m_instance, {info});
}

QVariantList JSExtension::additionalShortcutKeys()
{
    const QJSValue result = callback(QStringLiteral("additionalShortcutKeys"));
    return result.isArray() ? result.toVariant().toList() : QVariantList();
}

QVariant JSExtension::queryShortcutKeyWithKeyFlags(const QString &input, qint64 flags)
{
    // The flags go over as a double, JavaScript's number type, which holds whole numbers exactly
    // up to 2^53.
    const QJSValue result =
        callback(QStringLiteral("queryShortcutKeyWithKeyFlags"), {input, double(flags)});
    return result.isObject() ? result.toVariant() : QVariant();
}

void JSExtension::processShortcutKeyWithKeyFlags(const QString &input, qint64 flags)
{
    callback(QStringLiteral("processShortcutKeyWithKeyFlags"), {input, double(flags)});
}

QVariantMap JSExtension::queryAddonCommandStatus()
{
    const QJSValue result = callback(QStringLiteral("queryAddonCommandStatus"));
    if (!result.isObject() || result.isArray())
        return {};
    QVariantMap status;
    const QJSValue image = result.property(QStringLiteral("image"));
    if (image.isString())
        status.insert(QStringLiteral("image"), image.toString());
    const QJSValue selector = result.property(QStringLiteral("selector"));
    if (selector.isString())
        status.insert(QStringLiteral("selector"), selector.toString());
    const QJSValue target = result.property(QStringLiteral("object"));
    // The button's target: an instance of a defined class gets a command for the selector
    // that runs the member of its script name; nothing else can be reached by name.
    QObject *native = VessaScriptingSupport::nativeOf(target);
    // A target that is itself a wrapped native object is left out, as is one without a selector;
    // the status then carries no "object".
    if (native && selector.isString() && !target.isQObject()) {
        const QString member = VessaScriptingSupport::scriptName(selector.toString());
        // The lambda keeps its own copy of target, which holds the script object alive for as long
        // as the command keeps the lambda.
        QlMenuCommands::registerCommand(native, selector.toString(),
                                        [target, member](const QVariant &) {
                                            VessaScriptingSupport::callMember(target, member, {});
                                        });
        status.insert(QStringLiteral("object"), QlMenuCommands::object(native));
    }
    // Undefined means the script said nothing, and the key stays out. Other values follow
    // JavaScript truth: 0 gives false, the text "no" gives true.
    for (const char *key : {"checked", "disabled"}) {
        const QJSValue v = result.property(QLatin1String(key));
        if (!v.isUndefined())
            status.insert(QLatin1String(key), v.toBool());
    }
    return status;
}

QVariant JSExtension::additionalTitleLinksOfNotebook(const QString &topicid)
{
    // An empty topic id reaches the script as null rather than as an empty text.
    const QJSValue result =
        callback(QStringLiteral("additionalTitleLinksOfNotebook"),
                 {topicid.isEmpty() ? QJSValue(QJSValue::NullValue) : QJSValue(topicid)});
    return result.isArray() ? result.toVariant() : QVariant();
}

ViewController *JSExtension::viewControllerForTitleLink(const QString &title)
{
    const QJSValue result = callback(QStringLiteral("viewControllerForTitleLink"), {title});
    // The cast gives null when the native object is not a ViewController, so the caller has to
    // expect null.
    return qobject_cast<ViewController *>(VessaScriptingSupport::nativeOf(result));
}

void registerExtensionBase()
{
    VessaScriptingSupport *support = VessaScriptingSupport::instance();
    QJSEngine *engine = VessaScriptingSupport::globalContext();
    // The factory makes a JSExtension as the native side of a script instance. The engine is its
    // parent, so it is deleted with the engine if nothing deletes it earlier.
    support->registerBase(QStringLiteral("JSExtension"),
                          [engine](const QJSValue &instance) -> QObject * {
                              return new JSExtension(instance, engine);
                          });
}

} // namespace addons
