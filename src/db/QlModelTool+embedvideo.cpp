// SPDX-License-Identifier: AGPL-3.0-or-later
// Embedding the clips of video notes into the notes themselves, strictly one after another.
#include "QlModelTool.h"

#include "DbQuery_p.h"

#include <model/QlBookNote.h>
#include <platform/store/Context.h>

#include <QPointer>

namespace {

// Walks the notes by id: each step looks its note up again in the context of the thread the
// previous embedding reported on, so no record crosses threads.
void embedFrom(std::shared_ptr<QList<QString>> ids, qsizetype at,
               QlModelTool::EmbedVideoCompletion completion)
{
    while (at < ids->size()) {
        const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlBookNote *note = tool->getNoteFromIdSwitchReference(ids->at(at), false);
        if (!note) {
            ++at; // gone meanwhile: nothing to embed
            continue;
        }
        note->embedVideoWithUndoEnableBlock(
            false, [ids, at, completion](bool success, const QString &error) {
                if (!success && !error.isEmpty()) {
                    completion(false, error);
                    return;
                }
                embedFrom(ids, at + 1, completion);
            });
        return;
    }
    completion(true, QString());
}

} // namespace

void QlModelTool::embedVideoInNotesBlock(const QList<QlBookNote *> &notes,
                                         EmbedVideoCompletion completion)
{
    if (!completion)
        completion = [](bool, const QString &) {};
    auto ids = std::make_shared<QList<QString>>();
    for (QlBookNote *note : notes)
        *ids << note->noteid();
    embedFrom(ids, 0, completion);
}

void QlModelTool::embedVideoInNotesOfTopicBlock(const QString &topicid, EmbedVideoCompletion completion)
{
    QList<QlBookNote *> notes;
    if (!topicid.isNull()) {
        for (store::Record *r : fetchRecords(dbquery::request(
                 QStringLiteral("BookNote"),
                 QStringLiteral("topicid = %@ and not noteid beginswith \"DELETED_\""), {topicid}))) {
            if (auto *n = dynamic_cast<QlBookNote *>(r))
                notes << n;
        }
    }
    embedVideoInNotesBlock(notes, std::move(completion));
}

void QlModelTool::embedVideoInNotesOfBookBlock(const QString &bookmd5, EmbedVideoCompletion completion)
{
    QList<QlBookNote *> notes;
    if (!bookmd5.isNull()) {
        for (store::Record *r : fetchRecords(dbquery::request(
                 QStringLiteral("BookNote"),
                 QStringLiteral("bookmd5 = %@ and not noteid beginswith \"DELETED_\""), {bookmd5}))) {
            if (auto *n = dynamic_cast<QlBookNote *>(r))
                notes << n;
        }
    }
    embedVideoInNotesBlock(notes, std::move(completion));
}
