// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ScriptCommands.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QVariantMap>

class QDBusConnection;

// The scripting interface on the session bus: object "/Scripting", interface
// "com.ambrex.Corvanelle.Scripting", on the connection that owns "com.ambrex.Corvanelle".
// share/dbus/com.ambrex.Corvanelle.Scripting.xml describes it for script writers.
//
// Every command takes its direct parameter as a variant (so that a script can pass a value of
// the wrong kind and be answered with nothing rather than a bus error) and, where the command
// has arguments, a dictionary of them. "Nothing" is an empty dictionary or an empty list.
// A change the store is not holding is never answered as done: a store open for reading only
// answers "com.ambrex.Corvanelle.Error.ReadOnly", a failed save
// "com.ambrex.Corvanelle.Error.NotSaved" (the change is pending, kept in memory).
// Arguments come from any program of the session: they are only ever looked up as ids, bound
// into store queries as values, or stored as note text.
class ScriptingService final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.ambrex.Corvanelle.Scripting")
public:
    explicit ScriptingService(ScriptCommands::DragObjectProvider dragObject = {},
                              QObject *parent = nullptr);
    ~ScriptingService() override;

    // Exports the object at "/Scripting" on the connection (until this object dies); false when
    // the path is taken or there is no bus.
    bool registerOn(const QDBusConnection &connection);

    // The service registered on the session bus when this process owns the application's
    // name (the primary instance), as a child of `parent`; nullptr otherwise.
    static ScriptingService *registerOnSessionBus(QObject *parent);

public slots:
    Q_SCRIPTABLE QVariantMap FetchNoteById(const QDBusVariant &noteid);
    Q_SCRIPTABLE QVariantMap FetchNotebookById(const QDBusVariant &topicid);
    Q_SCRIPTABLE QList<QVariantMap> FetchNoteLinksById(const QDBusVariant &noteid);
    Q_SCRIPTABLE QList<QVariantMap> SearchNotebook(const QDBusVariant &text,
                                                   const QVariantMap &arguments);
    Q_SCRIPTABLE QList<QVariantMap> SearchNoteInNotebook(const QDBusVariant &topicid,
                                                         const QVariantMap &arguments);
    Q_SCRIPTABLE QList<QVariantMap> FetchDictionariesOfNotes(const QDBusVariant &noteids,
                                                             const QVariantMap &arguments);
    Q_SCRIPTABLE QVariantMap CreateNoteInNotebook(const QDBusVariant &topicid);
    Q_SCRIPTABLE void AppendCommentToNote(const QDBusVariant &text, const QVariantMap &arguments);
    Q_SCRIPTABLE void AddChildNotesToNote(const QDBusVariant &noteids,
                                          const QVariantMap &arguments);
    Q_SCRIPTABLE void DragNotesToNote(const QDBusVariant &noteids, const QVariantMap &arguments);
    Q_SCRIPTABLE void DeleteNotes(const QDBusVariant &noteids);

    Q_SCRIPTABLE QList<QVariantMap> Notebooks();
    Q_SCRIPTABLE QList<QVariantMap> Documents();
    Q_SCRIPTABLE QList<QVariantMap> NotebookNotes(const QDBusVariant &topicid);
    Q_SCRIPTABLE QList<QVariantMap> NoteComments(const QDBusVariant &noteid);
    Q_SCRIPTABLE QList<QVariantMap> NoteLinks(const QDBusVariant &noteid);
    Q_SCRIPTABLE bool SetNoteProperty(const QDBusVariant &noteid, const QString &name,
                                      const QDBusVariant &value);
    Q_SCRIPTABLE bool SetCommentText(const QDBusVariant &noteid, const QDBusVariant &index,
                                     const QDBusVariant &text);

private:
    // Answers the bus call with the command's failure, if it had one, instead of its answer.
    void answerFailure();

    ScriptCommands m_commands;
    QString m_connectionName; // the connection the object is exported on
};

namespace scriptbus {
// A value received over the bus as plain Qt values: variants unwrapped, arrays as QVariantList
// (QStringList for arrays of strings), dictionaries as QVariantMap.
QVariant plainValue(const QVariant &value);
QVariantMap plainMap(const QVariantMap &map);
// A value made fit to send: nulls dropped from dictionaries and lists, dates as ISO 8601 text.
QVariant busValue(const QVariant &value);
} // namespace scriptbus
