// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptModelBridge.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>

namespace scriptmodel {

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
