// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptModelBridge.h"

#include "../AppLog.h"

#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/store/FetchRequest.h>

#include <QDateTime>
#include <QRegularExpression>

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
    // TODO: QlBookNote's own link list once the note model has it. Links carrying a path are
    // read without their path here.
    static const QRegularExpression first(
        QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));
    static const QRegularExpression any(QStringLiteral("corvanelle3app://note/[a-zA-Z0-9\\-\\$]+"));
    static const QRegularExpression pathCode(QStringLiteral("/path/[a-zA-Z0-9\\-_=]+"));
    QVariantList entries;
    if (!note)
        return entries;
    for (const QVariant &item : note->notes()) {
        const QVariantMap comment = item.toMap();
        if (comment.value(QStringLiteral("type")).toString() != QLatin1String("TextNote"))
            continue;
        QString text = comment.value(QStringLiteral("text")).toString();
        text.replace(QLatin1String("corvanelleapp://"), QLatin1String("corvanelle3app://"));
        if (!text.contains(QLatin1String("corvanelle3app")))
            continue;
        const QRegularExpressionMatch match = first.match(text);
        if (!match.hasMatch())
            continue;
        const QString id = match.captured(0).mid(QStringLiteral("corvanelle3app://note/").size());
        const QString rest = text.mid(match.capturedEnd(0));
        bool summary = false;
        if (rest.startsWith(QLatin1String("/summary/0"))) {
            summary = true;
            text.remove(QStringLiteral("/summary/0"));
        } else if (rest.startsWith(QLatin1String("/path/"))) {
            text.remove(text.indexOf(pathCode, match.capturedEnd(0)),
                        pathCode.match(text, match.capturedEnd(0)).capturedLength(0));
        }
        text.remove(any);
        const QVariantMap entry{{QStringLiteral("noteid"), id},
                                {QStringLiteral("linktext"), text.trimmed()},
                                {QStringLiteral("summary"), summary}};
        if (!entries.contains(entry))
            entries << entry;
    }
    return entries;
}

QlBookNote *parentNote(QlModelTool &tool, QlBookNote *note)
{
    if (!note || note->noteid().isEmpty())
        return nullptr;
    return tool.getParentNoteTopicid(note->noteid(), note->topicid());
}

void addChild(QlModelTool &tool, QlBookNote *parent, QlBookNote *child)
{
    // TODO: QlBookNote::addChild once the note model's tree operations exist.
    if (!parent || !child || child->noteid().isEmpty())
        return;
    const QString id = child->noteid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (QlBookNote *old = parentNote(tool, child)) {
        QStringList ids = QlModelTool::mindlinksToArray(old->mindlinks());
        ids.removeAll(id);
        old->setMindlinks(ids.join(QLatin1Char('|')));
        old->setNote_date(now);
    }
    QStringList ids = QlModelTool::mindlinksToArray(parent->mindlinks());
    if (ids.contains(id))
        return;
    ids << id;
    parent->setMindlinks(ids.join(QLatin1Char('|')));
    parent->setNote_date(now);
}

void addNoteLink(QlBookNote *target, QlBookNote *note)
{
    // TODO: QlBookNote's merge once the note model has it; until then nothing is merged.
    if (target && note)
        qCInfo(lcApp) << "scripting: merging notes is not available yet";
}

QString makeTitle(const QString &text)
{
    QString title = text;
    title.remove(QLatin1Char('\r'));
    title.remove(QLatin1Char('\n'));
    title = title.trimmed();
    if (title.size() > 250)
        title.truncate(250);
    return title;
}

} // namespace scriptmodel
