// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

class QlBookNote;
class QlModelTool;

// The script commands. Each takes the command's direct parameter and its arguments (keyed
// "SearchType", "SearchText", "WithImage", "WithJson", "TargetNote", "DragType") as plain
// values, acts through the process-wide model tool on the main thread, and answers a value or
// an invalid QVariant for "nothing". A parameter or argument of another kind than the command
// takes makes it answer nothing and change nothing. Notes are named by note id, notebooks by
// notebook id, lists of notes by lists of note ids (other items are skipped); four-character
// codes are unsigned 32-bit numbers.
//
// Answers: a note or notebook is its property dictionary; FetchNoteLinksById answers the link
// entries; FetchDictionariesOfNotes the notes' records keyed by four-character codes.
class ScriptCommands final
{
public:
    // The object "DragToNote" is posted with: the main window's root controller. Tests and
    // windowless runs may leave it empty (the notification then has no object).
    using DragObjectProvider = std::function<QObject *()>;

    explicit ScriptCommands(DragObjectProvider dragObject = {});

    QVariant fetchNoteById(const QVariant &noteid);
    QVariant fetchNotebookById(const QVariant &topicid);
    QVariant fetchNoteLinksById(const QVariant &noteid);
    QVariant searchNotebook(const QVariant &text, const QVariantMap &arguments);
    QVariant searchNoteInNotebook(const QVariant &topicid, const QVariantMap &arguments);
    QVariant fetchDictionariesOfNotes(const QVariant &noteids, const QVariantMap &arguments);
    QVariant createNoteInNotebook(const QVariant &topicid);
    void appendCommentToNote(const QVariant &text, const QVariantMap &arguments);
    void addChildNotesToNote(const QVariant &noteids, const QVariantMap &arguments);
    void dragNotesToNote(const QVariant &noteids, const QVariantMap &arguments);
    void deleteNotes(const QVariant &noteids);

    // Read access to the elements: the application's notebooks and documents, a notebook's
    // notes, a note's comments and links (property dictionaries; empty when there are none or
    // the name is not a string).
    QVariantList notebooks();
    QVariantList documents();
    QVariantList notebookNotes(const QVariant &topicid);
    QVariantList noteComments(const QVariant &noteid);
    QVariantList noteLinks(const QVariant &noteid);
    // Writable note properties ("notetitle_as", "highlight_text_as", "colorTypeForScript",
    // "fillTypeForScript") and a comment's text. Answer whether the value was taken.
    bool setNoteProperty(const QVariant &noteid, const QString &name, const QVariant &value);
    bool setCommentText(const QVariant &noteid, const QVariant &index, const QVariant &text);

    // Why the last command's change is not in the store although its values were taken: the
    // store is open for reading only (nothing was changed), or the save failed (the change is
    // kept in memory and saved again later). The bus answers it as an error instead of the
    // command's answer. Taking it clears it.
    struct Failure
    {
        QString name;    // a D-Bus error name
        QString message;
    };
    std::optional<Failure> takeFailure();

private:
    bool refuseReadOnly(QlModelTool &tool);
    void save(QlModelTool &tool, const QString &topicid = {});
    QlBookNote *resolveTarget(QlModelTool &tool, const QVariantMap &arguments);

    DragObjectProvider m_dragObject;
    std::optional<Failure> m_failure;
};
