// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptingService.h"

#include "../AppDelegate.h"
#include "../AppLog.h"
#include "../QlPanes.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDateTime>

namespace {

// The name is only compared with its owner in registerOnSessionBus(), whereas the path is used
// twice: registerOn() exports the object there and the destructor takes it away again, so both
// have to use the same constant.
const QString kScriptingService = QStringLiteral("com.ambrex.Corvanelle");
const QString kScriptingPath = QStringLiteral("/Scripting");

// Answers pass through busValue() first, so null entries are gone before the reply is marshalled.
// An invalid answer becomes an empty dictionary, not an error.
QVariantMap asMap(const QVariant &value)
{
    return scriptbus::busValue(value).toMap();
}

// Converts item by item so that length and order stay as the command gave them: an item that is no
// dictionary becomes an empty one, where busValue() on the whole list would drop an invalid item
// and shift the rest.
QList<QVariantMap> asMaps(const QVariant &value)
{
    QList<QVariantMap> maps;
    for (const QVariant &item : value.toList())
        maps << asMap(item);
    return maps;
}

// Used as the fallback provider of the constructor. The controller is looked up at each call, so
// the service holds no pointer to it; the result is null while there is no application delegate.
QObject *mainRootController()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->rootViewController() : nullptr;
}

} // namespace

namespace scriptbus {

// Strips the D-Bus wrappers from an incoming value, at any depth, so that the commands see
// ordinary Qt values. A variant holding an array of "A" and "B" comes out as a QVariantList of two
// strings; a structure becomes a list of its members in order.
QVariant plainValue(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plainValue(qvariant_cast<QDBusVariant>(value).variant());
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        // Must stay const: on a non-const QDBusArgument, calls such as beginStructure() pick the
        // overloads that write an argument instead of those that read one.
        const QDBusArgument arg = qvariant_cast<QDBusArgument>(value);
        switch (arg.currentType()) {
        case QDBusArgument::ArrayType: {
            QVariantList list;
            arg.beginArray();
            while (!arg.atEnd())
                list << plainValue(arg.asVariant());
            arg.endArray();
            return list;
        }
        case QDBusArgument::StructureType: {
            QVariantList list;
            arg.beginStructure();
            while (!arg.atEnd())
                list << plainValue(arg.asVariant());
            arg.endStructure();
            return list;
        }
        case QDBusArgument::MapType: {
            QVariantMap map;
            arg.beginMap();
            while (!arg.atEnd()) {
                arg.beginMapEntry();
                // Each asVariant() moves the read position on, so the key has to be read before
                // the item. Both are read even for an entry that is then left out because its key
                // is not a string; otherwise the next entry would start in the wrong place.
                const QVariant key = plainValue(arg.asVariant());
                const QVariant item = plainValue(arg.asVariant());
                arg.endMapEntry();
                if (key.typeId() == QMetaType::QString)
                    map.insert(key.toString(), item);
            }
            arg.endMap();
            return map;
        }
        default:
            return plainValue(arg.asVariant());
        }
    }
    // A list or map that Qt has already unpacked can still hold wrapped items, hence the descent
    // into both.
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant &item : value.toList())
            list << plainValue(item);
        return list;
    }
    if (value.typeId() == QMetaType::QVariantMap)
        return plainMap(value.toMap());
    return value;
}

// Keeps every key, also one whose value is invalid, unlike the map branch of busValue().
QVariantMap plainMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), plainValue(it.value()));
    return out;
}

// The outgoing counterpart of plainValue(). D-Bus has no null, so invalid items are left out of
// maps and lists at every level: the list 1, invalid, "a" is sent as 1, "a". Empty maps and lists
// are valid values and stay.
QVariant busValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QVariant item = busValue(it.value());
            if (item.isValid())
                out.insert(it.key(), item);
        }
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &item : value.toList()) {
            const QVariant converted = busValue(item);
            if (converted.isValid())
                out << converted;
        }
        return out;
    }
    // With the conversion to UTC the text ends in "Z" and does not depend on the local zone: 10:00
    // at two hours ahead of UTC is sent as 08:00Z.
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    case QMetaType::QString:
        // D-Bus strings cannot be null; an absent text is the empty one.
        return value.toString().isNull() ? QString(QLatin1String("")) : value.toString();
    default:
        // A typed null turns into an invalid variant here, which is what the map and list branches
        // test for.
        return value.isNull() ? QVariant() : value;
    }
}

} // namespace scriptbus

ScriptingService::ScriptingService(ScriptCommands::DragObjectProvider dragObject, QObject *parent)
    : QObject(parent)
    , m_commands(dragObject ? std::move(dragObject) : ScriptCommands::DragObjectProvider(mainRootController))
{
    // QtDBus can only marshal the list-of-dictionaries return type once it is registered, so this
    // has to happen before registerOn() exports the slots.
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

ScriptingService::~ScriptingService()
{
    // The name is set only after a successful registerOn(). A service that found the path taken
    // therefore does not unregister the object that holds it.
    if (!m_connectionName.isEmpty())
        QDBusConnection(m_connectionName).unregisterObject(kScriptingPath);
}

bool ScriptingService::registerOn(const QDBusConnection &connection)
{
    // registerObject() is not const, so it needs a copy; copies of a QDBusConnection refer to the
    // same connection. Only slots marked scriptable are exported.
    QDBusConnection bus(connection);
    if (!bus.isConnected() || !bus.registerObject(kScriptingPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    m_connectionName = bus.name();
    return true;
}

// This connection must already own the service name, as nothing here requests it. Answers null
// without a bus, when another connection owns the name, or when the path is taken.
ScriptingService *ScriptingService::registerOnSessionBus(QObject *parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    // Only the instance that owns the application's name answers scripts.
    if (bus.interface()->serviceOwner(kScriptingService).value() != bus.baseService())
        return nullptr;
    // The empty provider selects mainRootController().
    auto *service = new ScriptingService({}, parent);
    if (!service->registerOn(bus)) {
        qCWarning(lcApp) << "scripting: the object path" << kScriptingPath << "is taken";
        delete service;
        return nullptr;
    }
    return service;
}

// Call it after the command, which is what leaves a failure to take. Once an error reply is sent,
// QtDBus ignores the slot's return value, so callers can still return their answer. A direct C++
// call gets that return value only.
void ScriptingService::answerFailure()
{
    const std::optional<ScriptCommands::Failure> failure = m_commands.takeFailure();
    if (failure && calledFromDBus())
        sendErrorReply(failure->name, failure->message);
}

// The slots that only read do not call answerFailure(); a script sees an empty answer instead of
// an error. The variant parameter lets it pass the id in any D-Bus type, and the command judges
// it.
QVariantMap ScriptingService::FetchNoteById(const QDBusVariant &noteid)
{
    return asMap(m_commands.fetchNoteById(scriptbus::plainValue(noteid.variant())));
}

QVariantMap ScriptingService::FetchNotebookById(const QDBusVariant &topicid)
{
    return asMap(m_commands.fetchNotebookById(scriptbus::plainValue(topicid.variant())));
}

QList<QVariantMap> ScriptingService::FetchNoteLinksById(const QDBusVariant &noteid)
{
    return asMaps(m_commands.fetchNoteLinksById(scriptbus::plainValue(noteid.variant())));
}

QList<QVariantMap> ScriptingService::SearchNotebook(const QDBusVariant &text,
                                                    const QVariantMap &arguments)
{
    return asMaps(m_commands.searchNotebook(scriptbus::plainValue(text.variant()),
                                            scriptbus::plainMap(arguments)));
}

QList<QVariantMap> ScriptingService::SearchNoteInNotebook(const QDBusVariant &topicid,
                                                          const QVariantMap &arguments)
{
    return asMaps(m_commands.searchNoteInNotebook(scriptbus::plainValue(topicid.variant()),
                                                  scriptbus::plainMap(arguments)));
}

// The ids arrive as one variant, so an array sent by the script becomes a QVariantList in
// plainValue() before the command sees it.
QList<QVariantMap> ScriptingService::FetchDictionariesOfNotes(const QDBusVariant &noteids,
                                                              const QVariantMap &arguments)
{
    return asMaps(m_commands.fetchDictionariesOfNotes(scriptbus::plainValue(noteids.variant()),
                                                      scriptbus::plainMap(arguments)));
}

QVariantMap ScriptingService::CreateNoteInNotebook(const QDBusVariant &topicid)
{
    const QVariantMap answer =
        asMap(m_commands.createNoteInNotebook(scriptbus::plainValue(topicid.variant())));
    answerFailure();
    return answer;
}

// Nothing is returned, so the error reply is the only sign a script gets that the command failed.
void ScriptingService::AppendCommentToNote(const QDBusVariant &text, const QVariantMap &arguments)
{
    m_commands.appendCommentToNote(scriptbus::plainValue(text.variant()),
                                   scriptbus::plainMap(arguments));
    answerFailure();
}

void ScriptingService::AddChildNotesToNote(const QDBusVariant &noteids,
                                           const QVariantMap &arguments)
{
    m_commands.addChildNotesToNote(scriptbus::plainValue(noteids.variant()),
                                   scriptbus::plainMap(arguments));
    answerFailure();
}

void ScriptingService::DragNotesToNote(const QDBusVariant &noteids, const QVariantMap &arguments)
{
    m_commands.dragNotesToNote(scriptbus::plainValue(noteids.variant()),
                               scriptbus::plainMap(arguments));
    answerFailure();
}

void ScriptingService::DeleteNotes(const QDBusVariant &noteids)
{
    m_commands.deleteNotes(scriptbus::plainValue(noteids.variant()));
    answerFailure();
}

QList<QVariantMap> ScriptingService::Notebooks()
{
    return asMaps(m_commands.notebooks());
}

QList<QVariantMap> ScriptingService::Documents()
{
    return asMaps(m_commands.documents());
}

QList<QVariantMap> ScriptingService::NotebookNotes(const QDBusVariant &topicid)
{
    return asMaps(m_commands.notebookNotes(scriptbus::plainValue(topicid.variant())));
}

QList<QVariantMap> ScriptingService::NoteComments(const QDBusVariant &noteid)
{
    return asMaps(m_commands.noteComments(scriptbus::plainValue(noteid.variant())));
}

QList<QVariantMap> ScriptingService::NoteLinks(const QDBusVariant &noteid)
{
    return asMaps(m_commands.noteLinks(scriptbus::plainValue(noteid.variant())));
}

// A false answer and an error are separate: without a recorded failure the script receives false
// as a normal reply.
bool ScriptingService::SetNoteProperty(const QDBusVariant &noteid, const QString &name,
                                       const QDBusVariant &value)
{
    const bool answer = m_commands.setNoteProperty(scriptbus::plainValue(noteid.variant()), name,
                                                   scriptbus::plainValue(value.variant()));
    answerFailure();
    return answer;
}

// The index is passed on in the type the script sent, so a number and a decimal string such as
// QlComment::commentIndex() gives both reach the command unchanged.
bool ScriptingService::SetCommentText(const QDBusVariant &noteid, const QDBusVariant &index,
                                      const QDBusVariant &text)
{
    const bool answer = m_commands.setCommentText(scriptbus::plainValue(noteid.variant()),
                                                  scriptbus::plainValue(index.variant()),
                                                  scriptbus::plainValue(text.variant()));
    answerFailure();
    return answer;
}
