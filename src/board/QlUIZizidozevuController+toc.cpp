// SPDX-License-Identifier: AGPL-3.0-or-later
// Work the board hands to the general background worker: the table of contents of the open
// notebook's child mind maps, and the update of a card deck whose source notes changed. Only
// ids and plain dictionaries cross back to the main thread, where a result is dropped when
// another notebook opened meanwhile.
#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>

#include <QHash>
#include <QPointer>
#include <QSet>

namespace btoc {

const QStringList kTocProperties = {QStringLiteral("noteid"), QStringLiteral("mindlinks"),
                                    QStringLiteral("bookmd5"), QStringLiteral("startpage"),
                                    QStringLiteral("zindex")};
constexpr qint64 kDraftBit = 0x8000000;

} // namespace btoc

namespace btoc {

// The nodes of a note's children, in the order of its links: fetched in one query per parent
// rather than one per note, then walked depth first.
void addChildren(QVariantMap &node, QlModelTool &tool, bool checkDraft, QSet<QString> &visited)
{
    if (checkDraft && (node.value(QStringLiteral("zindex")).toLongLong() & kDraftBit))
        return;
    QStringList ids;
    for (const QString &id :
         QlModelTool::mindlinksToArray(node.value(QStringLiteral("mindlinks")).toString())) {
        if (!visited.contains(id))
            ids << id;
    }
    if (ids.isEmpty())
        return;
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicate(
        store::Predicate::in(QStringLiteral("noteid"), QVariantList(ids.cbegin(), ids.cend())));
    request.setPropertiesToFetch(kTocProperties);
    QHash<QString, QVariantMap> found;
    for (const QVariantMap &row : tool.fetchRows(request))
        found.insert(row.value(QStringLiteral("noteid")).toString(), row);
    QVariantList children;
    for (const QString &id : std::as_const(ids)) {
        // Each note once: stored links may form a cycle (synced or damaged maps), and a walk
        // without a record of visited notes would never end.
        if (visited.contains(id))
            continue;
        auto it = found.find(id);
        if (it == found.end())
            continue; // a deleted child leaves its siblings in place
        visited.insert(id);
        QVariantMap child = it.value();
        addChildren(child, tool, checkDraft, visited);
        children << child;
    }
    if (!children.isEmpty())
        node.insert(QStringLiteral("childrenContents"), children);
}

} // namespace btoc

QVariantMap QlUIZizidozevuController::fetchTOCInfo(const QString &noteid, QlModelTool &tool,
                                                   bool checkDraft, QSet<QString> &visited)
{
    if (noteid.isEmpty() || visited.contains(noteid))
        return {};
    QVariantMap node = tool.getNoteInfoFromIdPropertiesToFetch(noteid, btoc::kTocProperties);
    if (node.isEmpty())
        return {};
    visited.insert(noteid);
    btoc::addChildren(node, tool, checkDraft, visited);
    return node;
}

QVariantList QlUIZizidozevuController::tocListOfTopic(const QString &topicid, QlModelTool &tool)
{
    QlTopic *topic = tool.getTopicFromId(topicid);
    const QString heads =
        topic ? topic->options().value(QStringLiteral("tocChildMindMapList")).toString()
              : QString();
    QVariantList list;
    QSet<QString> visited;
    for (const QString &noteid : QlModelTool::mindlinksToArray(heads)) {
        const QVariantMap node = fetchTOCInfo(noteid, tool, false, visited);
        if (!node.isEmpty())
            list << node;
    }
    return list;
}

void QlUIZizidozevuController::loadChildMindMapTOC(const QString &topicid)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto tool = modelTool();
    if (!app || !tool || !app->asyncTaskManager())
        return;
    QPointer<QlUIZizidozevuController> self(this);
    app->asyncTaskManager()->performBlockDbTool(
        [self, topicid] {
            // The worker's own context: the tool answers with it on this thread.
            std::shared_ptr<QlModelTool> worker = QlModelTool::globalInstance();
            const QVariantList list = worker ? tocListOfTopic(topicid, *worker) : QVariantList();
            AsyncTaskManager::performBlockOnMain([self, topicid, list] {
                if (!self || self->currTopic() != topicid)
                    return;
                self->m_tocNoteList = list;
                self->postFromBoard(QStringLiteral("RefreshNoteTOC"));
            });
        },
        tool);
}

void QlUIZizidozevuController::checkDeckUpdate()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    auto tool = modelTool();
    const QString topicid = currTopic();
    if (!app || !tool || !app->asyncTaskManager() || topicid.isEmpty())
        return;
    // The worker reads what is saved.
    tool->savedb();
    QPointer<QlUIZizidozevuController> self(this);
    app->asyncTaskManager()->performBlockDbTool(
        [self, topicid] {
            std::shared_ptr<QlModelTool> worker = QlModelTool::globalInstance();
            const QList<QVariantMap> items =
                worker ? worker->checkCardDeckTopicUpdate(topicid) : QList<QVariantMap>();
            if (items.isEmpty())
                return;
            AsyncTaskManager::performBlockOnMain([self, topicid, items] {
                if (!self || self->currTopic() != topicid)
                    return;
                self->postFromBoard(
                    QStringLiteral("WaitHUD"),
                    {{QStringLiteral("text"),
                      tr("Found notes update, will update flashcards (%1)").arg(items.size())}});
                AsyncTaskManager::performBlockDelay(
                    [self, topicid, items] {
                        if (!self)
                            return;
                        if (self->currTopic() == topicid)
                            self->applyDeckUpdate(topicid, items);
                        // The banner always goes.
                        self->postFromBoard(QStringLiteral("StopWaitHUD"));
                    },
                    0.2);
            });
        },
        tool);
}

void QlUIZizidozevuController::applyDeckUpdate(const QString &topicid,
                                               const QList<QVariantMap> &items)
{
    auto tool = modelTool();
    if (!tool)
        return;
    QlUndoManager *undo = QlUndoManager::sharedInstanceWithWindow(window());
    if (undo)
        undo->beginUndoGroup(QStringLiteral("updateDeck"), {{QStringLiteral("topicid"), topicid}});
    for (const QVariantMap &item : items) {
        QlBookNote *card = tool->getNoteFromId(item.value(QStringLiteral("noteid")).toString());
        if (!card)
            continue;
        QVariantList keep;
        QVariantList questions;
        const QVariantList comments = card->notes();
        for (const QVariant &c : comments) {
            const QVariantMap comment = c.toMap();
            if (comment.value(QStringLiteral("type")).toString() == QLatin1String("LinkNote")) {
                const QString linked = comment.value(QStringLiteral("noteid")).toString();
                if (!linked.isEmpty() && tool->getNoteFromId(linked))
                    tool->deleteBookNote(linked);
                continue;
            }
            if (comment.contains(QStringLiteral("questionIndex"))) {
                if (const int q = comment.value(QStringLiteral("questionIndex")).toInt())
                    questions << q;
                continue;
            }
            keep << comment;
        }
        const QVariantMap mask = card->maskMap().toMap();
        QlBookNote *source = tool->getNoteFromId(card->evernoteid());
        if (source) {
            if (item.value(QStringLiteral("auto")).toBool())
                source->copyToFlashcardNewMaskMap(card, mask);
            else
                source->copyToFlashcardIndicesMaskMap(card, questions, mask);
        }
        if (!keep.isEmpty())
            card->setNotesAndUpdateMediaList(card->notes() + keep);
        card->setNote_date(QDateTime::currentDateTimeUtc());
    }
    tool->savedb();
    tool->setTopicDirty(topicid);
    if (undo)
        undo->endUndoGroup();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr, {{QStringLiteral("topicid"), topicid}});
}
