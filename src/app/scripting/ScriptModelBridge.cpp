// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptModelBridge.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <platform/store/FetchRequest.h>

#include <QDateTime>

#include <algorithm>

namespace scriptmodel {

QList<QlTopic *> notebooks(QlModelTool &tool)
{
    // getTopics() already answers the live notebooks newest visit first.
    return tool.getTopics();
}

QList<QlBook *> documents(QlModelTool &tool)
{
    QList<QlBook *> books = tool.getBooks();
    // Documents never visited go last, whatever the store's order of nil dates.
    std::stable_sort(books.begin(), books.end(), [](QlBook *a, QlBook *b) {
        const QDateTime da = a->lastvisit(), db = b->lastvisit();
        if (da.isValid() != db.isValid())
            return da.isValid();
        return da > db;
    });
    return books;
}

QList<QlBookNote *> notesOfNotebook(QlModelTool &tool, const QString &topicid)
{
    // TODO: the model tool's cached scripting list once it offers one; this fetches afresh.
    if (topicid.isEmpty())
        return {};
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(
        QStringLiteral("topicid = %@ and (zindex & (536870912+8192)) == 0 and "
                       "not (noteid beginswith \"DELETED_\")"),
        {topicid});
    request.setSortDescriptors({{QStringLiteral("note_date"), false}});
    QList<QlBookNote *> notes;
    for (store::Record *record : tool.fetchRecords(request)) {
        if (auto *note = dynamic_cast<QlBookNote *>(record)) {
            note->switchReference();
            notes << note;
        }
    }
    return notes;
}

void clearCaches(QlModelTool &)
{
    // Nothing is cached yet: notesOfNotebook() and the element lists fetch on every request.
}

QList<QlBookNote *> focusNotes(QlModelTool &tool, const QString &topicid, const QString &text)
{
    // TODO: the model tool's focus-notes filter (its full query grammar) once it exists; the
    // plain note search answers the word part of it meanwhile.
    if (topicid.isEmpty())
        return {};
    return tool.searchNoteTopicidOffsetMaxcnt(text, topicid, 0, 0);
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
