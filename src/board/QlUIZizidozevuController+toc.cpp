// SPDX-License-Identifier: AGPL-3.0-or-later
// Work the board hands to the general background worker: the table of contents of the open
// notebook's child mind maps, and the update of a card deck whose source notes changed. Only
// ids and plain dictionaries cross back to the main thread, where a result is dropped when
// another notebook opened meanwhile.
#include "QlUIZizidozevuController.h"
#include "BoardServices.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <search/CVDictionaryTool.h>
#include <search/TitleLinkBuilder.h>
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
// rather than one per note, then walked depth first. A note already built under another
// parent is shown there too, from what was built (never fetched or walked again); a note on
// the path being walked is a cycle of stored links (synced or damaged maps) and is cut there,
// so the walk always ends.
void addChildren(QVariantMap &node, QlModelTool &tool, bool checkDraft,
                 QlUIZizidozevuController::TocWalk &walk)
{
    if (checkDraft && (node.value(QStringLiteral("zindex")).toLongLong() & kDraftBit))
        return;
    const QStringList links =
        QlModelTool::mindlinksToArray(node.value(QStringLiteral("mindlinks")).toString());
    QStringList fetch;
    for (const QString &id : links) {
        if (!walk.path.contains(id) && !walk.built.contains(id) && !fetch.contains(id))
            fetch << id;
    }
    QHash<QString, QVariantMap> found;
    if (!fetch.isEmpty()) {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicate(store::Predicate::in(QStringLiteral("noteid"),
                                                  QVariantList(fetch.cbegin(), fetch.cend())));
        request.setPropertiesToFetch(kTocProperties);
        for (const QVariantMap &row : tool.fetchRows(request))
            found.insert(row.value(QStringLiteral("noteid")).toString(), row);
    }
    QVariantList children;
    for (const QString &id : links) {
        if (walk.path.contains(id))
            continue;
        if (auto done = walk.built.constFind(id); done != walk.built.cend()) {
            children << done.value();
            continue;
        }
        auto it = found.constFind(id);
        if (it == found.cend())
            continue; // a deleted child leaves its siblings in place
        QVariantMap child = it.value();
        walk.path.insert(id);
        addChildren(child, tool, checkDraft, walk);
        walk.path.remove(id);
        walk.built.insert(id, child);
        children << child;
    }
    if (!children.isEmpty())
        node.insert(QStringLiteral("childrenContents"), children);
}

} // namespace btoc

QVariantMap QlUIZizidozevuController::fetchTOCInfo(const QString &noteid, QlModelTool &tool,
                                                   bool checkDraft, TocWalk &walk)
{
    if (noteid.isEmpty() || walk.path.contains(noteid))
        return {};
    if (auto done = walk.built.constFind(noteid); done != walk.built.cend())
        return done.value();
    QVariantMap node = tool.getNoteInfoFromIdPropertiesToFetch(noteid, btoc::kTocProperties);
    if (node.isEmpty())
        return {};
    walk.path.insert(noteid);
    btoc::addChildren(node, tool, checkDraft, walk);
    walk.path.remove(noteid);
    walk.built.insert(noteid, node);
    return node;
}

QVariantList QlUIZizidozevuController::tocListOfTopic(const QString &topicid, QlModelTool &tool)
{
    QlTopic *topic = tool.getTopicFromId(topicid);
    const QString heads =
        topic ? topic->options().value(QStringLiteral("tocChildMindMapList")).toString()
              : QString();
    QVariantList list;
    TocWalk walk;
    for (const QString &noteid : QlModelTool::mindlinksToArray(heads)) {
        const QVariantMap node = fetchTOCInfo(noteid, tool, false, walk);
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
    // Each card is checked again as it is rebuilt: an edit made since the list was drawn up
    // keeps the user's version.
    for (const QVariantMap &item : items) {
        if (QlBookNote *card = tool->getNoteFromId(item.value(QStringLiteral("noteid")).toString()))
            tool->updateCardDeckNote(card);
    }
    tool->savedb();
    tool->setTopicDirty(topicid);
    if (undo)
        undo->endUndoGroup();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), nullptr, {{QStringLiteral("topicid"), topicid}});
}

// ---- Title links ----

namespace btoc {

// The notebooks a notebook's options name as title sources, into `sources`; `own` is the
// notebook the own-titles choice stands for.
void addOwnSources(const QVariantMap &options, const QString &own, QStringList &sources)
{
    auto add = [&sources](const QString &id) {
        if (!id.isEmpty() && !sources.contains(id))
            sources << id;
    };
    if (!options.contains(QStringLiteral("selfDictionary"))
        || options.value(QStringLiteral("selfDictionary")).toBool()
        || options.contains(QStringLiteral("dictNotesInfo")))
        add(own);
    for (const QVariant &id : options.value(QStringLiteral("dicTopics")).toList())
        add(id.toString());
}

QVariantMap sourceEntry(const QString &topicid, const QVariantMap &options, bool forceSelf)
{
    QVariantMap entry{{QStringLiteral("topicid"), topicid},
                      {QStringLiteral("index"), options.value(QStringLiteral("dictIndex")).toInt()}};
    const QVariant self = options.value(QStringLiteral("selfDictionary"));
    entry.insert(QStringLiteral("selfDictionary"), forceSelf || !self.isValid() || self.toBool());
    if (options.contains(QStringLiteral("dictNotesInfo")))
        entry.insert(QStringLiteral("dictNotesInfo"), options.value(QStringLiteral("dictNotesInfo")));
    return entry;
}

} // namespace btoc

void QlUIZizidozevuController::refreshTextLinks(const QString &topicid)
{
    auto tool = modelTool();
    QlTopic *topic = tool && !topicid.isEmpty() ? tool->getTopicFromId(topicid) : nullptr;
    const QVariantMap options = topic ? topic->options() : QVariantMap();
    QStringList sources;
    if (options.value(QStringLiteral("enableTextLinks")).toBool()) {
        btoc::addOwnSources(options, topicid, sources);
        // A card deck also takes the titles its cards' notebooks choose (their own titles
        // standing for the deck's).
        if (m_studyMode == 3 && tool) {
            for (const QVariantMap &row : tool->getAssociatedTopicsOfCardDeck(topicid)) {
                const QVariantMap o =
                    QlNoteFlags::optionsFromJson(row.value(QStringLiteral("forumowner")).toString())
                        .value_or(QVariantMap());
                btoc::addOwnSources(o, topicid, sources);
            }
        }
    }
    QVariantList entries;
    if (sources.size() == 1 && topic && sources.first() == topic->topicid()) {
        entries << btoc::sourceEntry(topicid, options, false);
    } else if (!sources.isEmpty() && tool) {
        for (const QVariantMap &row : tool->getTopicsInfoInIdList(
                 {QStringLiteral("topicid"), QStringLiteral("forumowner")}, sources)) {
            const QString id = row.value(QStringLiteral("topicid")).toString();
            const QVariantMap o =
                QlNoteFlags::optionsFromJson(row.value(QStringLiteral("forumowner")).toString())
                    .value_or(QVariantMap());
            // Another notebook without chosen branches gives all its titles.
            const bool noBranches = o.value(QStringLiteral("dictNotesInfo")).toList().isEmpty();
            entries << btoc::sourceEntry(id, o, noBranches && id != currTopic());
        }
    }
    m_dictionaryTopics = entries;
    rebuildHotwordsDictionary(topicid);
}

void QlUIZizidozevuController::rebuildHotwordsDictionary(const QString &topicid)
{
    auto tool = modelTool();
    QVariantList additional;
    for (BoardAddon *addon : BoardAddons::extensionsOf(window())) {
        const QVariant titles = addon->additionalTitleLinksOfNotebook(topicid);
        if (titles.typeId() == QMetaType::QVariantList || titles.typeId() == QMetaType::QStringList)
            additional << titles.toList();
    }
    // The titles are read here; the trie is made on a worker and swapped in when it is ready
    // (the views keep the old one until then), after which they redraw their title links.
    TitleLinkSource source = CVDictionaryTool::readTitles(m_dictionaryTopics, additional, tool.get());
    TitleLinkBuilder::of(this)->build(std::move(source), [this](TitleLinkDictionary built) {
        m_hotwordsDictionary = std::move(built.trie);
        m_titleIndexMap = std::move(built.titleIndexMap);
        m_pluralMap = std::move(built.pluralMap);
        refreshHotWordsOfDocuments();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshTextLinks"), this, {{QStringLiteral("topicid"), currTopic()}});
    });
}
