// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptModelBridge.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

namespace scriptmodel {

// Passes scripting's requests on to the model tool and to the notes, with a null note giving an
// empty answer or no change. Most functions are a single call; the one that computes something
// builds a child-to-parent table for a whole notebook from one row query. Nothing is kept between
// calls here.
QList<QlTopic *> notebooks(QlModelTool &tool)
{
    return tool.notebooksForAppScript();
}

QList<QlBook *> documents(QlModelTool &tool)
{
    return tool.documentsForAppleScript();
}

QList<QlBookNote *> notesOfNotebook(QlModelTool &tool, const QString &topicid)
{
    return tool.notesForAppScript(topicid);
}

void clearCaches(QlModelTool &tool)
{
    tool.clearAppleScriptCache();
}

QList<QlBookNote *> focusNotes(QlModelTool &tool, const QString &topicid, const QString &text)
{
    // Scripts search the whole notebook, never just the branch the user has in focus.
    return tool.getFocusNotesFromTopicFocusText(topicid, false, text);
}

QVariantList linkNotes(QlBookNote *note)
{
    return note ? note->linkNotes() : QVariantList();
}

QlBookNote *parentNote(QlModelTool &, QlBookNote *note)
{
    return note ? note->parentNote() : nullptr;
}

std::optional<QHash<QString, QString>> parentsInNotebook(QlModelTool &tool, const QString &topicid)
{
    store::Context *context = tool.managedObjectContext();
    // A missing context also answers nullopt, so a caller can tell "cannot say" from an empty
    // table, which means that no note has a parent.
    if (!context || context->hasChanges())
        return std::nullopt;
    // The notes the single look-up takes as parents: of the notebook, with children, no
    // summaries; the first one naming a note is its parent.
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(
        QStringLiteral("topicid = %@ and mindlinks != nil and (zindex & 1024) == 0"), {topicid});
    // The loop below reads just these two columns, so whole notes need not be fetched.
    request.setPropertiesToFetch({QStringLiteral("noteid"), QStringLiteral("mindlinks")});
    QHash<QString, QString> parents;
    for (const QVariantMap &row : tool.fetchRows(request)) {
        const QString parent = row.value(QStringLiteral("noteid")).toString();
        for (const QString &child :
             QlModelTool::mindlinksToArray(row.value(QStringLiteral("mindlinks")).toString())) {
            const QString key = child.toLower();
            // If P1 and then P2 both list A, the key "a" stays with P1. A note that lists itself
            // is skipped, so it cannot become its own parent. Keys are lower-cased, but the stored
            // parent id keeps its own spelling.
            if (key != parent.toLower() && !parents.contains(key))
                parents.insert(key, parent);
        }
    }
    return parents;
}

void addChild(QlModelTool &, QlBookNote *parent, QlBookNote *child)
{
    if (parent && child)
        parent->addChild(child);
}

void addNoteLink(QlBookNote *target, QlBookNote *note)
{
    if (target && note)
        target->addNoteLink(note);
}

QString makeTitle(const QString &text)
{
    return QlNoteMarkup::makeTitle(text);
}

} // namespace scriptmodel
