// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BenchNotes.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QDateTime>
#include <QDir>

namespace benchnotes {

bool openMainStore(const QString &folder)
{
    auto opened = store::Store::open(QDir(folder).filePath(QStringLiteral("Corvanelles.sqlite")),
                                     QlDataModel::managedObjectModel(), {store::JournalMode::Wal});
    if (!opened.ok())
        return false;
    QlModelTool::setMainStore(opened.value());
    return true;
}

QlTopic *newTopic(store::Context *ctx, const QString &topicid, const QString &title)
{
    auto *topic = dynamic_cast<QlTopic *>(ctx->insertNewObject(QStringLiteral("Topic")));
    topic->setTopicid(topicid);
    topic->setTitle(title);
    return topic;
}

QlBookNote *newNote(store::Context *ctx, const QString &topicid, const QString &noteid, int n)
{
    static const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    auto *note = dynamic_cast<QlBookNote *>(ctx->insertNewObject(QStringLiteral("BookNote")));
    note->setPrimitiveValue(QStringLiteral("noteid"), noteid);
    note->setPrimitiveValue(QStringLiteral("topicid"), topicid);
    note->setPrimitiveValue(QStringLiteral("notetitle"), QStringLiteral("Note %1").arg(n));
    note->setPrimitiveValue(QStringLiteral("note_date"), base.addSecs(n));
    note->setPrimitiveValue(QStringLiteral("highlight_date"), base.addSecs(n));
    return note;
}

} // namespace benchnotes
